// The store built into this binary against the files it was packed from: our own files below
// web/ and the libraries that web/vendor.txt takes from node_modules.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "template/assets.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Both halves of the comparison start here: web/ for our own files and node_modules for the
// libraries.
const fs::path kSource = ZK_SOURCE_DIR;

// Binary mode keeps the bytes as they are on disk, since the comparisons are byte for byte. A file
// that can't be opened fails the test but still returns an empty string, so the caller carries on.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes a path relative to web/, so a dot folder above the source tree doesn't hide everything.
// One dotted part is enough: assets/.cache/a.js is hidden as well as assets/.a.js.
bool hidden(const fs::path& relative) {
  for (const fs::path& part : relative) {
    if (part.string().starts_with('.')) return true;
  }
  return false;
}

// Store name -> source file, as the build is meant to pack them.
std::map<std::string, fs::path> expectedSources() {
  std::map<std::string, fs::path> sources;
  const fs::path web = kSource / "web";
  for (const char* folder : {"assets", "locales", "templates"}) {
    if (!fs::exists(web / folder)) continue;
    for (const auto& item : fs::recursive_directory_iterator(web / folder)) {
      const fs::path relative = item.path().lexically_relative(web);
      if (item.is_regular_file() && !hidden(relative)) sources[relative.string()] = item.path();
    }
  }
  std::ifstream manifest(web / "vendor.txt");
  // A line such as "jquery/dist/jquery.min.js -> assets/js/jquery-3.3.1.min.js" gives the path
  // below node_modules first and the store name second. Comments, blank lines and whatever else
  // doesn't match are passed over.
  const std::regex line(R"(^([^ #]+) -> ([^ ]+)$)");
  std::smatch m;
  for (std::string text; std::getline(manifest, text);) {
    // Runs after the folder scan, so a manifest line replaces a file of ours with the same store
    // name.
    if (std::regex_match(text, m, line)) sources[m[2]] = kSource / "node_modules" / m[1].str();
  }
  return sources;
}

TEST(EmbeddedAssets, NamesAreUniqueAndBelowTheThreeFolders) {
  const auto names = AssetNames();
  // A set drops duplicates, so the sizes agree only when no name occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with("assets/") || name.starts_with("locales/") ||
                name.starts_with("templates/"))
        << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
  }
}

TEST(EmbeddedAssets, EveryEntryEqualsItsSourceFile) {
  const auto sources = expectedSources();
  std::set<std::string> want;
  for (const auto& [name, path] : sources) want.insert(name);
  const auto names = AssetNames();
  // Comparing whole sets catches both a file that was not packed and an entry whose source is
  // gone.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
  for (const auto& [name, path] : sources) {
    auto bytes = Asset(name);
    ASSERT_TRUE(bytes) << bytes.error().message;
    // Compared inside EXPECT_TRUE so that a mismatch prints the two names and not the contents of
    // both files.
    EXPECT_TRUE(bytes.value() == readFile(path)) << name << " differs from " << path;

    auto info = AssetInfo(name);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info.value().size, std::int64_t(fs::file_size(path))) << name;
    EXPECT_EQ(info.value().mode, 0666u);
  }
}

TEST(EmbeddedAssets, OwnFilesCarryTheirModificationTime) {
  for (const auto& [name, path] : expectedSources()) {
    // Library files come from node_modules and are left out; their times are not checked.
    if (!path.string().starts_with((kSource / "web").string())) continue;
    // The store keeps whole seconds, so the file's time is rounded down: 10.9 s counts as 10 s.
    const auto mtime = std::chrono::floor<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(fs::last_write_time(path)));
    auto info = AssetInfo(name);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info.value().modTime, mtime) << name;
  }
}

TEST(EmbeddedAssets, CarriesTheLibrariesThePagesLoad) {
  auto jquery = Asset("assets/js/jquery-3.3.1.min.js");
  ASSERT_TRUE(jquery) << jquery.error().message;
  // The banner pins the release that the store name promises; the next check ties the bytes to the
  // installed package.
  EXPECT_TRUE(jquery.value().starts_with("/*! jQuery v3.3.1"));
  EXPECT_TRUE(jquery.value() == readFile(kSource / "node_modules/jquery/dist/jquery.min.js"));

  for (const char* name :
       {"assets/css/bootstrap.min.css", "assets/css/owl.carousel.css",
        "assets/css/video-js.min.css", "assets/js/bootstrap.min.js",
        "assets/js/owl.carousel.min.js", "assets/js/signature_pad.min.js", "assets/js/video.min.js",
        "assets/js/es6-shim.js", "assets/js/html2canvas.min.js", "assets/js/qrious.min.js",
        "assets/js/qrcode.min.js", "assets/js/easy.qrcode.js",
        "assets/fonts/glyphicons-halflings-regular.woff2"}) {
    auto stored = AssetCompressed(name);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_TRUE(stored.value().gzip.starts_with("\x1f\x8b")) << name;  // RFC 1952 magic
  }
}

}  // namespace
}  // namespace zk
