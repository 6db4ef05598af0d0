/*
 * Looks up gzip-packed files by name in a fixed table and inflates them, checking the length
 * against the one recorded. Asset and AssetInfo go through load, which finds the entry and
 * decompresses it; AssetCompressed stops after the lookup, and AssetKept stores what load gave it.
 * The table and the name index do not change after construction, so only the cache of kept files
 * needs the mutex. The free functions forward to one store over the embedded table.
 */
#include "template/assets.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace zk {
namespace {

// The name in double quotes, with quotes, backslashes and control bytes escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20; they pass through
  // unchanged, while a newline becomes \x0a.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

// Owns an inflate state for the length of one call.
class Inflater {
 public:
  // zs_ is declared before ok_ and so is zeroed by the time inflateInit2 reads it.
  Inflater() : ok_(inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK) {}  // gzip wrapper only
  ~Inflater() {
    if (ok_) inflateEnd(&zs_);
  }
  // zlib's state points back at its z_stream, so a copy would not work and would end the same
  // state twice.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return zs_; }

 private:
  z_stream zs_{};
  bool ok_;
};

AssetError unreadable(std::string cause) {
  return {AssetErrc::Unreadable, std::move(cause)};
}

// The `size` bytes of one gzip stream, or why they cannot be had.
AssetResult<std::string> inflateExactly(std::string_view gzip, std::size_t size) {
  Inflater inflater;
  if (!inflater.ok()) return unreadable("cannot start the decompressor");
  z_stream& zs = inflater.stream();
  // One spare output byte tells "longer than recorded" apart from "exactly as recorded".
  std::string out(size + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  zs.avail_in = static_cast<uInt>(gzip.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // With a recorded size of 5 the buffer holds 6 bytes: a 5-byte file ends with total_out 5, a
  // 6-byte one ends with 6, and a longer one fills the buffer without reaching the end. A
  // truncated stream also misses the end but leaves output space, which is how the two messages
  // are told apart.
  const int rc = inflate(&zs, Z_FINISH);
  if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) return unreadable(zs.msg ? zs.msg : "corrupt data");
  if (rc != Z_STREAM_END) {
    return unreadable(zs.avail_out == 0 ? "longer than recorded" : "unexpected EOF");
  }
  if (zs.avail_in != 0) return unreadable("data after the end of the stream");
  if (zs.total_out != size) {
    return unreadable(zs.total_out > size ? "longer than recorded" : "shorter than recorded");
  }
  out.resize(size);
  return out;
}

AssetFileInfo infoOf(const AssetEntry& entry) {
  return {std::string(entry.name), entry.size, 0666,
          std::chrono::sys_seconds{std::chrono::seconds{entry.modTime}}};
}

std::string canonical(std::string_view name) {
  std::string s(name);
  std::ranges::replace(s, '\\', '/');
  return s;
}

AssetError notFound(std::string_view what, std::string_view name) {
  return {AssetErrc::NotFound, std::string(what) + " " + std::string(name) + " not found"};
}

}  // namespace

// The upper bound leaves room for the spare byte: size 4294967294 asks for a buffer of 4294967295,
// the most a 32-bit count can hold.
AssetResult<std::string> decompressAsset(std::string_view gzip, std::string_view name,
                                         std::int64_t size) {
  // zlib counts in 32 bits.
  auto out = size < 0 || size >= UINT_MAX || gzip.size() > UINT_MAX
                 ? AssetResult<std::string>(unreadable("size out of range"))
                 : inflateExactly(gzip, static_cast<std::size_t>(size));
  if (!out) return unreadable("Read " + quoted(name) + ": " + out.error().message);
  return out;
}

AssetStore::AssetStore(std::span<const AssetEntry> entries) : entries_(entries) {
  // Keys are views into the table's names, and emplace keeps the first entry if a name occurs
  // twice.
  for (const AssetEntry& entry : entries_) byName_.emplace(entry.name, &entry);
}

const AssetEntry* AssetStore::find(std::string_view name) const {
  auto it = byName_.find(canonical(name));
  return it == byName_.end() ? nullptr : it->second;
}

AssetResult<std::pair<std::string, AssetFileInfo>> AssetStore::load(std::string_view what,
                                                                    std::string_view name) const {
  const AssetEntry* entry = find(name);
  if (!entry) return notFound(what, name);
  auto bytes = decompressAsset(entry->gzip, entry->name, entry->size);
  if (!bytes) {
    // A truncated file reads as: Asset a.css can't read by error: Read "a.css": unexpected EOF.
    return unreadable(std::string(what) + " " + std::string(name) +
                      " can't read by error: " + bytes.error().message);
  }
  return std::pair{std::move(bytes).value(), infoOf(*entry)};
}

AssetResult<std::string> AssetStore::Asset(std::string_view name) const {
  auto loaded = load("Asset", name);
  if (!loaded) return loaded.error();
  return std::move(loaded).value().first;
}

AssetResult<AssetFileInfo> AssetStore::AssetInfo(std::string_view name) const {
  auto loaded = load("AssetInfo", name);
  if (!loaded) return loaded.error();
  return std::move(loaded).value().second;
}

std::vector<std::string> AssetStore::AssetNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const AssetEntry& entry : entries_) names.emplace_back(entry.name);
  return names;
}

AssetResult<AssetEntry> AssetStore::AssetCompressed(std::string_view name) const {
  const AssetEntry* entry = find(name);
  if (!entry) return notFound("Asset", name);
  return *entry;
}

AssetResult<std::string_view> AssetStore::AssetKept(std::string_view name) const {
  const AssetEntry* entry = find(name);
  if (!entry) return notFound("Asset", name);
  // Held while inflating too, so two first callers do not both do the work; a failure is not
  // stored and the next call tries again.
  std::lock_guard lock(keptMutex_);
  if (const auto kept = kept_.find(entry); kept != kept_.end())
    return std::string_view(kept->second);
  auto loaded = load("Asset", name);
  if (!loaded) return loaded.error();
  // The view points at the string inside the map node, which stays put when the map grows; nothing
  // erases from kept_.
  return std::string_view(kept_.emplace(entry, std::move(loaded).value().first).first->second);
}

const AssetStore& EmbeddedAssets() {
  // Built on the first call, and once even when threads race for it.
  static const AssetStore store(detail::EmbeddedAssetEntries());
  return store;
}

AssetResult<std::string> Asset(std::string_view name) {
  return EmbeddedAssets().Asset(name);
}

AssetResult<AssetFileInfo> AssetInfo(std::string_view name) {
  return EmbeddedAssets().AssetInfo(name);
}

std::vector<std::string> AssetNames() {
  return EmbeddedAssets().AssetNames();
}

AssetResult<AssetEntry> AssetCompressed(std::string_view name) {
  return EmbeddedAssets().AssetCompressed(name);
}

AssetResult<std::string_view> AssetKept(std::string_view name) {
  return EmbeddedAssets().AssetKept(name);
}

}  // namespace zk
