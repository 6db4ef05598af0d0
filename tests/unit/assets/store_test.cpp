/*
 * Builds a small store in memory and checks how names are looked up, how stored gzip streams are
 * inflated and which errors come back. Fixture compresses short texts with gzipOf, damages some of
 * the results and lays entries over them for an AssetStore. The tests then read those entries
 * through Asset, AssetInfo, AssetCompressed and AssetKept. The entries are views into Fixture's
 * own strings, so the strings are declared first and must stay unchanged while the store is in
 * use.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "template/assets.hpp"

namespace zk {
namespace {

// Compresses in one call. Adding 16 to the window bits makes zlib write a gzip header and trailer
// in place of its own.
std::string gzipOf(std::string_view data) {
  z_stream zs{};
  EXPECT_EQ(
      deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY),
      Z_OK);
  // deflateBound gives the largest size the output can reach, so a single deflate with Z_FINISH
  // gets to Z_STREAM_END; the string is then cut to the bytes written.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

constexpr std::string_view kCss = "body { color: #123; }\n";
constexpr std::string_view kHome =
    "{% extends \"master.html\" %}\n{% block container %}{% endblock %}";
constexpr std::string_view kIni = "[home]\ntitle = Нүүр\n";

// A small store: three good files, an empty one, and entries damaged in the ways a stored
// stream can be.
struct Fixture {
  std::string css = gzipOf(kCss);
  std::string home = gzipOf(kHome);
  std::string ini = gzipOf(kIni);
  std::string empty = gzipOf("");
  // Members are initialised in the order they are declared, so css is already filled when this
  // runs. It works on a copy and leaves the good stream intact.
  std::string badCrc = [this] {
    std::string s = css;
    s[s.size() - 8] ^= 1;  // first byte of the CRC-32 trailer
    return s;
  }();
  std::string trailing = css + "junk";
  // The truncated entry loses 5 of the 8 trailer bytes, so its compressed data is whole but its
  // checksum can't be read. The short and long entries share the good 22-byte css stream and
  // differ only in the recorded size, 23 and 21.
  std::array<AssetEntry, 10> entries{{
      {"assets/css/kiosk.css", css, std::int64_t(kCss.size()), 1688440475},
      {"templates/home.html", home, std::int64_t(kHome.size()), 1688440476},
      {"locales/mn-MN/locale_mn-MN.ini", ini, std::int64_t(kIni.size()), 1688440477},
      {"assets/img/empty.svg", empty, 0, 1688440478},
      {"bad/not-gzip", "plain text, not gzip", 20, 0},
      {"bad/truncated", std::string_view(css).substr(0, css.size() - 5), std::int64_t(kCss.size()),
       0},
      {"bad/crc", badCrc, std::int64_t(kCss.size()), 0},
      {"bad/trailing", trailing, std::int64_t(kCss.size()), 0},
      {"bad/short", css, std::int64_t(kCss.size()) + 1, 0},
      {"bad/long", css, std::int64_t(kCss.size()) - 1, 0},
  }};
  AssetStore store{entries};
};

// GoogleTest makes a new object for each test, so bytes kept by AssetStore in one test are not
// there in the next.
class AssetStoreTest : public ::testing::Test, protected Fixture {};

TEST_F(AssetStoreTest, AssetReturnsTheUncompressedBytes) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"assets/css/kiosk.css", kCss},
      {"assets\\css\\kiosk.css", kCss},  // Windows separators find the same entry
      {"assets/css\\kiosk.css", kCss},
      {"templates/home.html", kHome},
      {"locales/mn-MN/locale_mn-MN.ini", kIni},
      {"assets/img/empty.svg", ""},
  };
  for (const auto& [name, want] : cases) {
    auto got = store.Asset(name);
    ASSERT_TRUE(got) << name << ": " << got.error().message;
    EXPECT_EQ(got.value(), want) << name;
  }
}

// A folder, a leading slash or dot, a doubled slash and a different case all miss: only
// backslashes are translated. The message repeats the name as the caller wrote it, backslash
// included.
TEST_F(AssetStoreTest, OnlyExactNamesAreFound) {
  for (std::string name :
       {"assets/css", "assets/css/", "/assets/css/kiosk.css", "./assets/css/kiosk.css",
        "Assets/css/kiosk.css", "assets//css/kiosk.css", "", "assets\\nothing.css"}) {
    auto bytes = store.Asset(name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error().code, AssetErrc::NotFound);
    EXPECT_EQ(bytes.error().message, "Asset " + name + " not found");

    auto info = store.AssetInfo(name);
    ASSERT_FALSE(info) << name;
    EXPECT_EQ(info.error().code, AssetErrc::NotFound);
    EXPECT_EQ(info.error().message, "AssetInfo " + name + " not found");

    auto stored = store.AssetCompressed(name);
    ASSERT_FALSE(stored) << name;
    // AssetCompressed reports a miss with the same "Asset" prefix as Asset, while AssetInfo has
    // its own.
    EXPECT_EQ(stored.error().message, "Asset " + name + " not found");
  }
}

TEST_F(AssetStoreTest, AssetInfoDescribesTheFile) {
  auto info = store.AssetInfo("templates\\home.html");
  ASSERT_TRUE(info) << info.error().message;
  // The name comes from the entry, with forward slashes, and not from the question.
  EXPECT_EQ(info.value().name, "templates/home.html");
  EXPECT_EQ(info.value().size, std::int64_t(kHome.size()));
  EXPECT_EQ(info.value().mode, 0666u);
  EXPECT_EQ(info.value().modTime.time_since_epoch().count(), 1688440476);
  EXPECT_FALSE(info.value().IsDir());

  auto empty = store.AssetInfo("assets/img/empty.svg");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().size, 0);
}

// Each damage has its own cause text, the last two from comparing the inflated length with the
// recorded one.
TEST_F(AssetStoreTest, DamagedEntriesFailWithTheCause) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bad/not-gzip", "incorrect header check"},
      {"bad/truncated", "unexpected EOF"},
      {"bad/crc", "incorrect data check"},
      {"bad/trailing", "data after the end of the stream"},
      {"bad/short", "shorter than recorded"},
      {"bad/long", "longer than recorded"},
  };
  for (const auto& [name, cause] : cases) {
    const std::string read = "Read \"" + name + "\": " + cause;
    auto bytes = store.Asset(name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error().code, AssetErrc::Unreadable);
    EXPECT_EQ(bytes.error().message, "Asset " + name + " can't read by error: " + read);

    // AssetInfo must fail on the same entries, so it can't answer from the recorded size alone.
    auto info = store.AssetInfo(name);
    ASSERT_FALSE(info) << name;
    EXPECT_EQ(info.error().code, AssetErrc::Unreadable);
    EXPECT_EQ(info.error().message, "AssetInfo " + name + " can't read by error: " + read);
  }
}

TEST_F(AssetStoreTest, ErrorsNameTheFileAsAskedAndQuoteItInTheReadCause) {
  auto bytes = store.Asset("bad\\crc");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message,
            "Asset bad\\crc can't read by error: Read \"bad/crc\": incorrect data check");

  // Called directly because no entry has such a name: the quote and the backslash get a backslash
  // before them, and byte 1 is shown as \x01.
  auto quoted = decompressAsset("", "a\"b\\c\x01", 0);
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().message, "Read \"a\\\"b\\\\c\\x01\": unexpected EOF");
}

TEST_F(AssetStoreTest, NamesListEveryEntry) {
  std::vector<std::string> want;
  // Damaged entries are listed too, and comparing vectors fixes the order as that of the entries.
  for (const AssetEntry& e : entries) want.emplace_back(e.name);
  EXPECT_EQ(store.AssetNames(), want);
  EXPECT_TRUE(AssetStore({}).AssetNames().empty());
}

TEST_F(AssetStoreTest, CompressedGivesTheStoredStreamItself) {
  auto stored = store.AssetCompressed("assets\\css\\kiosk.css");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value().name, "assets/css/kiosk.css");
  // Equal pointers show that the caller gets a view of the stored bytes and not a copy.
  EXPECT_EQ(stored.value().gzip.data(), css.data());
  EXPECT_EQ(stored.value().gzip.size(), css.size());
  EXPECT_EQ(stored.value().size, std::int64_t(kCss.size()));
  EXPECT_EQ(stored.value().modTime, 1688440475);
}

// AssetKept returns a view, so the bytes behind it must not move while the store lives. An equal
// data pointer on a second call shows that both spellings of a name share one kept copy.
TEST_F(AssetStoreTest, KeptBytesAreInflatedOnceAndStayPut) {
  auto first = store.AssetKept("assets/css/kiosk.css");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first.value(), kCss);
  for (const char* name : {"assets/css/kiosk.css", "assets\\css\\kiosk.css"}) {
    auto again = store.AssetKept(name);
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(again.value().data(), first.value().data()) << name;
  }
  for (std::string name : {"templates/home.html", "assets/img/empty.svg"}) {
    auto other = store.AssetKept(name);
    ASSERT_TRUE(other) << name;
    EXPECT_EQ(other.value(), store.Asset(name).value());
  }
  EXPECT_EQ(first.value(), kCss);  // others kept later leave it where it was

  auto missing = store.AssetKept("assets/css");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Asset assets/css not found");
  // A damaged entry gives the same error text here as through Asset.
  auto damaged = store.AssetKept("bad/crc");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message,
            "Asset bad/crc can't read by error: Read \"bad/crc\": incorrect data check");
}

TEST_F(AssetStoreTest, CallersOwnTheirCopy) {
  auto first = store.Asset("assets/css/kiosk.css");
  ASSERT_TRUE(first);
  std::string mine = std::move(first).value();
  mine.assign("changed");
  auto again = store.Asset("assets/css/kiosk.css");
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), kCss);
  // The stored stream must still equal a fresh compression of the same text, so the change reached
  // neither the entry nor later reads.
  EXPECT_EQ(css, gzipOf(kCss));
}

}  // namespace
}  // namespace zk
