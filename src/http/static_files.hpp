// Static directories: a URL prefix served from a FileSource.
//
// The handler decodes the rest of the path once and refuses anything that could leave the
// source ("..", ".", empty segments, backslashes, NUL, absolute names) with 404 before the source
// sees it. Files carry Last-Modified when the source knows the time, and a matching
// If-Modified-Since is answered 304. A source may hand over stored gzip bytes to a browser that
// accepts gzip. A source whose files change only with the program names their version; a request
// that carries it (`?v=<version>`, as the pages link the files) may be cached for good, since a new
// version comes with new links.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace zk::http {

using Clock = std::chrono::system_clock;

struct StaticFile {
  std::string body;
  std::optional<std::string_view> static_body;  // in place of body: bytes that outlive us
  bool gzipped = false;  // the bytes are gzip of the file, sent with Content-Encoding: gzip
  std::optional<Clock::time_point> mod_time;
};

class FileSource {
 public:
  virtual ~FileSource() = default;
  // The file at a clean relative name ("kiosk.css", "sub/a.png"); nothing when there is none.
  // With accept_gzip the source may answer its stored gzip bytes instead.
  virtual std::optional<StaticFile> open(const std::string& name, bool accept_gzip) const = 0;
  // Whether open() may answer gzip bytes (the answers then vary by Accept-Encoding).
  virtual bool serves_gzip() const { return false; }
  // What changes whenever any file of the source does; "" when files may change at any time.
  virtual std::string version() const { return {}; }
  // Whether the files are in memory, so that serving them never blocks.
  virtual bool in_memory() const { return false; }
};

// A directory on disk. Symbolic links that lead outside the root are refused.
class DiskSource : public FileSource {
 public:
  explicit DiskSource(std::filesystem::path root);
  std::optional<StaticFile> open(const std::string& name, bool accept_gzip) const override;

 private:
  std::filesystem::path root_;
};

// An in-memory store, reached through callbacks (file names are "folder/name" with forward
// slashes; folders are not entries).
// Both kinds of bytes must outlive every answer (the store built into the program keeps them):
// they are sent uncopied.
struct StoreCallbacks {
  // The uncompressed bytes, for clients that do not take gzip.
  std::function<std::optional<std::string_view>(const std::string& name)> bytes;
  std::function<std::optional<Clock::time_point>(const std::string& name)> mod_time;
  // Optional: the stored gzip bytes, so they need not be inflated and compressed again. They
  // must outlive every answer (the store built into the program): they are sent uncopied.
  std::function<std::optional<std::string_view>(const std::string& name)> gzip_bytes;
};

class StoreSource : public FileSource {
 public:
  // Serves the store's names below `folder` (e.g. "assets/css"); `version` as
  // FileSource::version().
  StoreSource(StoreCallbacks callbacks, std::string folder, std::string version = {});
  std::optional<StaticFile> open(const std::string& name, bool accept_gzip) const override;
  bool serves_gzip() const override { return static_cast<bool>(callbacks_.gzip_bytes); }
  std::string version() const override { return version_; }
  bool in_memory() const override { return true; }

 private:
  std::string full_name(const std::string& name) const;

  StoreCallbacks callbacks_;
  std::string folder_;
  std::string version_;
};

// The Cache-Control of a file requested with its source's version.
inline constexpr std::string_view kCacheForever = "public, max-age=31536000, immutable";

// A GET handler for routes ending in "*": serves the parameter "*" from `source`. A folder is not
// found: its file names are nobody's business.
Handler static_handler(std::shared_ptr<const FileSource> source);
// Registers GET prefix + "/*" (which also matches the prefix itself) to static_handler, on the
// I/O thread when the source is in memory.
void add_static(Router& router, const std::string& prefix,
                std::shared_ptr<const FileSource> source);

// A whole file, or nothing when it is no regular file or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// By extension, case-insensitive; "application/octet-stream" for unknown ones.
std::string content_type_for(std::string_view file_name);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), as Last-Modified and If-Modified-Since use it.
std::string format_http_date(Clock::time_point time);
std::optional<Clock::time_point> parse_http_date(std::string_view text);

}  // namespace zk::http
