// The read-only store of every file the pages need (templates, language files, styles, scripts,
// fonts, images), packed into the executable at build time, each file gzip-compressed.
//
// Names are paths below the source tree with forward slashes ("assets/css/kiosk.css",
// "templates/home.html"); they are case-sensitive and folders are not entries. Lookups turn
// backslashes into forward slashes and normalise nothing else.
//
// Errors are returned, not thrown: every lookup answers an AssetResult that holds either the value
// or an AssetError whose message is the text to log or show.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zk {

// One packed file as the packer wrote it; the views point into the program image.
struct AssetEntry {
  std::string_view name;
  std::string_view gzip;     // RFC 1952 stream
  std::int64_t size = 0;     // uncompressed
  std::int64_t modTime = 0;  // source file's modification time, seconds since the epoch
};

// What the static file server needs to know about a file.
struct AssetFileInfo {
  std::string name;
  std::int64_t size = 0;
  std::uint32_t mode = 0666;
  std::chrono::sys_seconds modTime{};
  bool IsDir() const { return false; }
};

enum class AssetErrc { NotFound, Unreadable };

struct AssetError {
  AssetErrc code;
  std::string message;
};

template <class T>
class AssetResult {
 public:
  AssetResult(T value) : v_(std::move(value)) {}
  AssetResult(AssetError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  // Only when !ok().
  const AssetError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AssetError> v_;
};

// Inflates one entry; a corrupt stream fails with `Read "<name>": <cause>`.
AssetResult<std::string> decompressAsset(std::string_view gzip, std::string_view name,
                                         std::int64_t size);

// A store over a table of entries that outlives it. Every call decompresses again and hands the
// caller its own copy, so nobody can alter what is stored.
class AssetStore {
 public:
  explicit AssetStore(std::span<const AssetEntry> entries);

  // The uncompressed bytes, or "Asset <name> not found" / "Asset <name> can't read by error: ...".
  AssetResult<std::string> Asset(std::string_view name) const;
  // The file information (the file is inflated too, so a corrupt entry fails here as well), or
  // "AssetInfo <name> not found" / "AssetInfo <name> can't read by error: ...".
  AssetResult<AssetFileInfo> AssetInfo(std::string_view name) const;
  // Every name, in table order (the packer writes them sorted).
  std::vector<std::string> AssetNames() const;
  // The entry as stored, for answering with Content-Encoding: gzip without inflating;
  // "Asset <name> not found" when there is none.
  AssetResult<AssetEntry> AssetCompressed(std::string_view name) const;
  // The uncompressed bytes, inflated on the first call and kept: a view that stays valid as long
  // as the store, for answering without inflating again. Fails as Asset() does.
  AssetResult<std::string_view> AssetKept(std::string_view name) const;

 private:
  // Both bytes and information, as every accessor produces them; errors begin with `what`.
  AssetResult<std::pair<std::string, AssetFileInfo>> load(std::string_view what,
                                                          std::string_view name) const;
  const AssetEntry* find(std::string_view name) const;

  std::span<const AssetEntry> entries_;
  std::unordered_map<std::string_view, const AssetEntry*> byName_;
  mutable std::mutex keptMutex_;
  mutable std::unordered_map<const AssetEntry*, std::string> kept_;  // nodes never move
};

// The store built into this executable, and the same operations over it.
const AssetStore& EmbeddedAssets();
AssetResult<std::string> Asset(std::string_view name);
AssetResult<AssetFileInfo> AssetInfo(std::string_view name);
std::vector<std::string> AssetNames();
AssetResult<AssetEntry> AssetCompressed(std::string_view name);
AssetResult<std::string_view> AssetKept(std::string_view name);

namespace detail {
// Defined by the generated source.
std::span<const AssetEntry> EmbeddedAssetEntries();
}  // namespace detail

}  // namespace zk
