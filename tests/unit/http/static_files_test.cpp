/*
 * Checks the serving of static files from two kinds of source, a folder on disk and a store
 * reached through callbacks. add_static mounts a source under a path prefix, and requests then go
 * through the router as in normal use. The tests cover content types, dates and conditional
 * requests, stored gzip, long-term caching, and the refusal of names that lead out of the folder.
 * A spy source shows that such names are stopped before a source is asked.
 */
#include "http/static_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "http/context.hpp"
#include "http/server.hpp"

namespace zk::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both constants name one instant, as a clock value and as header text, so they must be changed
// together.
const Clock::time_point kModTime = Clock::from_time_t(1688476475);  // 2023-07-04 13:14:35 UTC
const std::string kModTimeText = "Tue, 04 Jul 2023 13:14:35 GMT";

Response get(const Router& router, const std::string& target, Headers headers = {}) {
  return handle_request(router, make_request("GET", target, std::move(headers), {}), Renderer{});
}

Headers header(const std::string& name, const std::string& value) {
  Headers h;
  h.add(name, value);
  return h;
}

TEST(ContentTypes, ByExtension) {
  // The last extension decides: a.min.js is a script and a.css.map is JSON. Letter case does not
  // matter, and an unknown or missing extension falls back to plain bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html; charset=UTF-8"},
      {"a.css", "text/css; charset=UTF-8"},
      {"a.min.js", "text/javascript; charset=UTF-8"},
      {"a.json", "application/json; charset=UTF-8"},
      {"a.css.map", "application/json; charset=UTF-8"},
      {"a.txt", "text/plain; charset=UTF-8"},
      {"a.svg", "image/svg+xml; charset=UTF-8"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.JPG", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.ico", "image/x-icon"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},
      {"a.eot", "application/vnd.ms-fontobject"},
      {"a.mp4", "video/mp4"},
      {"a.webm", "video/webm"},
      {"a.exe", "application/octet-stream"},
      {"README", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(HttpDates, FormatAndParse) {
  // HTTP dates hold whole seconds, so the 999 ms are cut off, not rounded up to 13:14:36.
  EXPECT_EQ(format_http_date(kModTime + 999ms), kModTimeText);
  EXPECT_EQ(parse_http_date(kModTimeText), kModTime);
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), Clock::from_time_t(784111777));
  // In turn: empty, no date at all, an unknown month name, a zone other than GMT, and a day out of
  // range. Each gives nullopt instead of an exception.
  for (const char* bad : {"", "yesterday", "Tue, 04 Jly 2023 13:14:35 GMT",
                          "Tue, 04 Jul 2023 13:14:35 CET", "Tue, 32 Jul 2023 13:14:35 GMT"})
    EXPECT_EQ(parse_http_date(bad), std::nullopt) << bad;
}

// A directory tree with a secret beside the served root and a link leading to it.
class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: CTest runs the cases of this file in parallel.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    base = fs::path(ZK_TEST_BINARY_DIR) / "http_static_disk_test" / test->name();
    // Clears what an earlier run left behind; create_symlink would throw if the link already
    // existed.
    fs::remove_all(base);
    fs::create_directories(base / "assets/css/sub");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the first request.
    std::ofstream(base / "assets/css/kiosk.css") << "body{}";
    std::ofstream(base / "assets/css/sub/deep.css") << "p{}";
    std::ofstream(base / "secret.txt") << "secret";
    // The link lies inside the served folder but its target does not, so a check of the name alone
    // would let it through.
    fs::create_symlink(base / "secret.txt", base / "assets/css/link.css");
    add_static(router, "/css", std::make_shared<DiskSource>(base / "assets/css"));
  }

  fs::path base;
  Router router;
};

TEST_F(DiskTest, ServesFilesBelowTheRoot) {
  const Response r = get(router, "/css/kiosk.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/css; charset=UTF-8");
  EXPECT_EQ(r.body, "body{}");
  EXPECT_FALSE(r.headers.get("Last-Modified").empty());
  EXPECT_EQ(get(router, "/css/sub/deep.css").body, "p{}");
  // %65 is the letter e: the name is decoded before the file is looked up.
  EXPECT_EQ(get(router, "/css/sub/de%65p.css").body, "p{}");
}

TEST_F(DiskTest, NothingOutsideTheRootAndNoListings) {
  // The targets mix plain and escaped dots (%2e), slashes (%2f) and backslashes (%5c), a zero
  // byte, the link, folders and a missing file. They all get the same answer, so a client cannot
  // tell a forbidden name from one that does not exist.
  for (const char* target : {
           "/css/../secret.txt",
           "/css/sub/../../secret.txt",
           "/css/%2e%2e/secret.txt",
           "/css/%2E%2E/secret.txt",
           "/css/..%2fsecret.txt",
           "/css/sub%2f..%2f..%2fsecret.txt",
           "/css/%2fetc%2fpasswd",
           "/css//etc/passwd",
           "/css/..%5csecret.txt",
           "/css/sub%5c..%5c..%5csecret.txt",
           "/css/./kiosk.css",
           "/css/kiosk.css%00.png",
           "/css/link.css",
           "/css",
           "/css/sub",
           "/css/missing.css",
       }) {
    SCOPED_TRACE(target);
    const Response r = get(router, target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not Found");
  }
}

TEST_F(DiskTest, UnchangedFileAnswers304) {
  // The file was written just now, so its time is taken from a first answer instead of a constant.
  const auto last_modified = get(router, "/css/kiosk.css").headers.get("Last-Modified");
  const Response r = get(router, "/css/kiosk.css", header("If-Modified-Since", last_modified));
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(r.body, "");
}

// Records every name it is asked for, to show what the handler lets through.
class SpySource : public FileSource {
 public:
  // Finds nothing on purpose. A clean name therefore also ends in 404, and only the recorded names
  // show whether the source was reached.
  std::optional<StaticFile> open(const std::string& name, bool) const override {
    asked.push_back(name);
    return std::nullopt;
  }
  // Mutable because open is const and still has to record.
  mutable std::vector<std::string> asked;
};

TEST(StaticHandler, UncleanNamesNeverReachTheSource) {
  Router router;
  const auto spy = std::make_shared<SpySource>();
  add_static(router, "/js", spy);
  for (const char* target : {"/js/../a", "/js/%2e%2e/a", "/js/a/%2E%2E", "/js/.%2e/a", "/js/%2fa",
                             "/js//a", "/js/a%2f", "/js/a%5cb", "/js/./a", "/js/a%00"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get(router, target).status, 404);
    // The list is not cleared between targets, so it must stay empty throughout the loop.
    EXPECT_TRUE(spy->asked.empty());
  }
  get(router, "/js/sub/kiosk%20v2.js");
  // The source gets the name without the /js prefix and already decoded, with %20 turned into a
  // space.
  EXPECT_EQ(spy->asked, (std::vector<std::string>{"sub/kiosk v2.js"}));
}

// The gzip member holds a marker such as GZ-PNG, not compressed data; it only has to differ from
// bytes so that a test can see which one was sent.
struct StoredFile {
  std::string bytes;
  std::string gzip;
};

// An in-memory store like the embedded one: names below folders, gzip bytes kept beside.
class StoreTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture and return views into its files map, so the entries must
  // stay unchanged while a response that refers to them is in use.
  StoreCallbacks callbacks(bool with_gzip) {
    StoreCallbacks cb;
    cb.bytes = [this](const std::string& name) -> std::optional<std::string_view> {
      const auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second.bytes;
    };
    cb.mod_time = [this](const std::string& name) -> std::optional<Clock::time_point> {
      return files.contains(name) ? std::optional(kModTime) : std::nullopt;
    };
    // Without this callback the source has no gzip to offer, although the map holds some for each
    // file.
    if (with_gzip)
      cb.gzip_bytes = [this](const std::string& name) -> std::optional<std::string_view> {
        const auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second.gzip;
      };
    return cb;
  }

  // The three mounts share one store. /img and /static overlap, so one file can be reached through
  // a narrow and a wide folder, and /css is the mount without gzip.
  void SetUp() override {
    add_static(router, "/img", std::make_shared<StoreSource>(callbacks(true), "assets/img"));
    add_static(router, "/static", std::make_shared<StoreSource>(callbacks(true), "assets"));
    add_static(router, "/css", std::make_shared<StoreSource>(callbacks(false), "assets/css"));
  }

  // The template lies outside assets, which gives the attempts to leave the folder a real entry to
  // hit.
  std::map<std::string, StoredFile> files = {
      {"assets/img/back.png", {"PNG", "GZ-PNG"}},
      {"assets/img/a&b.svg", {"<svg/>", "GZ-SVG"}},
      {"assets/img/icons/call.svg", {"<svg id=call/>", "GZ-CALL"}},
      {"assets/css/kiosk.css", {"body{}", "GZ-CSS"}},
      {"templates/home.html", {"<html>", "GZ-HTML"}},
  };
  Router router;
};

TEST_F(StoreTest, ServesFilesWithLastModified) {
  const Response r = get(router, "/img/back.png");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "image/png");
  EXPECT_EQ(r.payload(), "PNG");
  EXPECT_EQ(r.payload().data(), files.at("assets/img/back.png").bytes.data());  // not copied
  EXPECT_EQ(r.headers.get("Last-Modified"), kModTimeText);
  // Sent with the plain bytes too: a shared cache has to know that another Accept-Encoding may get
  // other bytes.
  EXPECT_EQ(r.headers.get("Vary"), "Accept-Encoding");
  EXPECT_FALSE(r.headers.contains("Content-Encoding"));
  EXPECT_EQ(get(router, "/img/icons/call.svg").payload(), "<svg id=call/>");
  EXPECT_EQ(get(router, "/static/css/kiosk.css").payload(), "body{}");
  EXPECT_EQ(get(router, "/img/a%26b.svg").payload(), "<svg/>");
}

TEST_F(StoreTest, ConditionalRequests) {
  // A file counts as unchanged when its time is not later than the given one: 13:14:35 and
  // 13:14:36 give 304, 13:14:34 gives 200. A date that cannot be read is ignored and the file is
  // sent.
  const std::pair<std::string, int> cases[] = {
      {kModTimeText, 304},
      {"Tue, 04 Jul 2023 13:14:36 GMT", 304},
      {"Tue, 04 Jul 2023 13:14:34 GMT", 200},
      {"not a date", 200},
  };
  for (const auto& [since, status] : cases) {
    SCOPED_TRACE(since);
    const Response r = get(router, "/img/back.png", header("If-Modified-Since", since));
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.payload(), status == 200 ? "PNG" : "");
    EXPECT_EQ(r.headers.get("Last-Modified"), kModTimeText);
  }
}

TEST_F(StoreTest, StoredGzipGoesToBrowsersThatAcceptIt) {
  // A quality of zero means that the client refuses gzip, however many decimals it has. The coding
  // name is compared without regard to case.
  const std::pair<const char*, bool> cases[] = {
      {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true}, {"gzip;q=0", false},
      {"gzip;q=0.000", false},     {"deflate, br", false},         {"", false},
  };
  for (const auto& [accept, gzipped] : cases) {
    SCOPED_TRACE(accept);
    const Response r = get(router, "/img/back.png", header("Accept-Encoding", accept));
    EXPECT_EQ(r.payload(), gzipped ? "GZ-PNG" : "PNG");
    EXPECT_EQ(r.headers.get("Content-Encoding"), gzipped ? "gzip" : "");
    // The type stays that of the file itself; gzip shows only in Content-Encoding.
    EXPECT_EQ(r.content_type, "image/png");
    EXPECT_EQ(r.headers.get("Vary"), "Accept-Encoding");
  }
}

TEST_F(StoreTest, NoGzipWhenTheSourceCannotGiveIt) {
  const Response r = get(router, "/css/kiosk.css", header("Accept-Encoding", "gzip"));
  EXPECT_EQ(r.payload(), "body{}");
  EXPECT_FALSE(r.headers.contains("Content-Encoding"));
  // The answer here does not depend on Accept-Encoding, so there is nothing for a cache to tell
  // apart.
  EXPECT_FALSE(r.headers.contains("Vary"));
}

TEST_F(StoreTest, FoldersAreNotListed) {
  for (const char* folder : {"/img", "/img/icons", "/static", "/static/css", "/css"}) {
    SCOPED_TRACE(folder);
    const Response r = get(router, folder);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find("back.png"), std::string::npos);
  }
  // "/img/" itself is redirected to the folder.
  const Response r = get(router, "/img/");
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.headers.get("Location"), "/img");
}

TEST_F(StoreTest, FilesAskedWithTheSourceVersionAreCachedForGood) {
  add_static(router, "/v", std::make_shared<StoreSource>(callbacks(true), "assets/img", "b1"));
  // The v parameter must equal the version given to the source, wherever it stands in the query.
  // The /img source was built without a version, so neither v=b1 nor an empty v makes its files
  // cacheable for good. A wrong version still serves the file, just without the header.
  const std::pair<const char*, bool> cases[] = {
      {"/v/back.png?v=b1", true},  {"/v/back.png?x=1&v=b1", true}, {"/v/back.png", false},
      {"/v/back.png?v=b0", false}, {"/v/back.png?v=", false},      {"/img/back.png?v=b1", false},
      {"/img/back.png?v=", false},
  };
  for (const auto& [target, forever] : cases) {
    SCOPED_TRACE(target);
    const Response r = get(router, target);
    EXPECT_EQ(r.payload(), "PNG");
    EXPECT_EQ(r.headers.get("Cache-Control"), forever ? kCacheForever : "");
    EXPECT_EQ(r.headers.get("Last-Modified"), kModTimeText);
  }
  const Response r = get(router, "/v/back.png?v=b1", header("If-Modified-Since", kModTimeText));
  // The 304 repeats the caching header, so a revalidated copy keeps its long life.
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(r.headers.get("Cache-Control"), kCacheForever);
}

TEST_F(DiskTest, DiskFilesAreNeverCachedForGood) {
  EXPECT_EQ(get(router, "/css/kiosk.css?v=").headers.get("Cache-Control"), "");
}

TEST_F(StoreTest, NothingOutsideTheFolder) {
  // Several targets point at names that exist in the store, such as assets/css/kiosk.css seen from
  // /img. Dots are refused even when the path would end inside the folder, as with
  // icons/../back.png. /img/ico is only the beginning of a folder name and must not match it.
  for (const char* target :
       {"/img/missing.png", "/img/%2e%2e/css/kiosk.css", "/img/../css/kiosk.css",
        "/img/icons/%2e%2e%2fback.png", "/css/..%2f..%2ftemplates%2fhome.html", "/img/back.png/x",
        "/img/ico", "/static/templates"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get(router, target).status, 404);
  }
}

}  // namespace
}  // namespace zk::http
