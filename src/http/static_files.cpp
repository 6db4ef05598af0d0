/*
 * Answers GET requests for files below a route prefix, taking the bytes from a folder on disk or
 * from callbacks. The handler that add_static registers cleans the wildcard part of the path, asks
 * its FileSource for that name, and builds a 200, a 304 or a 404 from what comes back. A source
 * reports a missing file as nothing rather than throwing, and may hand over gzip bytes only when
 * told the client takes them. The date written to Last-Modified comes back in If-Modified-Since,
 * so the formatter and the parser must agree on one layout.
 */
#include "http/static_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "http/context.hpp"
#include "http/form.hpp"
#include "http/replies.hpp"

namespace zk::http {

namespace fs = std::filesystem;

namespace {

// Indexed by tm_wday and, below, tm_mon, which count from zero at Sunday and January, so the order
// matters.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::pair<std::string_view, std::string_view> kContentTypes[] = {
    {"html", kTextHtml},
    {"css", "text/css; charset=UTF-8"},
    {"js", "text/javascript; charset=UTF-8"},
    {"json", kApplicationJson},
    {"map", kApplicationJson},
    {"txt", kTextPlain},
    {"svg", "image/svg+xml; charset=UTF-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The decoded name below the prefix, or nothing when it could reach outside the source.
std::optional<std::string> clean_name(std::string_view raw) {
  // Decoding comes before the checks, so that "%2e%2e" is seen as "..".
  std::string name = percent_decode(raw, false);
  if (name.empty()) return name;  // the folder itself
  // The explicit length keeps the NUL in the set; from a plain literal the view would end before
  // it.
  if (name.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) return std::nullopt;
  std::string_view rest = name;
  for (;;) {
    const auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    // An empty segment also refuses a leading slash, which would make root / name drop the root,
    // as well as "a//b" and "a/".
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) return name;
    rest.remove_prefix(slash + 1);
  }
}

// Whether Accept-Encoding admits gzip (a q-value of zero refuses it).
bool accepts_gzip(std::string_view header) {
  // The first gzip item decides. For "br, gzip;q=0.5" the first item is skipped and the second
  // leaves "0.5", whose 5 is neither zero nor dot, so gzip is admitted; "gzip;q=0.000" leaves
  // nothing else and is refused.
  while (!header.empty()) {
    const auto comma = header.find(',');
    const auto item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    const auto semi = item.find(';');
    if (!iequals(trim(item.substr(0, semi)), "gzip")) continue;
    if (semi == std::string_view::npos) return true;
    const auto param = trim(item.substr(semi + 1));
    return !param.starts_with("q=") ||
           param.substr(2).find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

Response file_response(StaticFile file, const std::string& name, const Headers& request,
                       bool varies, bool versioned) {
  Response r{200, content_type_for(name), {}, std::move(file.body), file.static_body};
  if (file.mod_time) {
    const auto last_modified = format_http_date(*file.mod_time);
    // A date that does not parse yields nothing, and the whole file is sent.
    const auto since = parse_http_date(request.get("If-Modified-Since"));
    // HTTP dates have whole seconds.
    if (since && std::chrono::floor<std::chrono::seconds>(*file.mod_time) <= *since)
      r = not_modified(last_modified);
    else
      r.headers.add("Last-Modified", last_modified);
  }
  // A 304 has replaced the whole response by now and carries no body to describe.
  if (file.gzipped && r.status == 200) r.headers.add("Content-Encoding", "gzip");
  // Added to plain answers too, so that a cache does not give one client's encoding to another.
  if (varies) r.headers.add("Vary", "Accept-Encoding");
  if (versioned) r.headers.add("Cache-Control", std::string(kCacheForever));
  return r;
}

Response serve(const FileSource& source, std::string_view raw, const Context& c) {
  const auto name = clean_name(raw);
  if (!name) return not_found();
  const Headers& request = c.request().headers;
  const auto version = source.version();
  // An empty version never counts, or a request without "v" could match it and be cached for good.
  const bool versioned = !version.empty() && c.query("v") == version;
  if (auto file = source.open(*name, accepts_gzip(request.get("Accept-Encoding"))))
    return file_response(std::move(*file), *name, request, source.serves_gzip(), versioned);
  return not_found();
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  // With ec, a missing path gives false instead of throwing; folders stop here too.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // For an empty file this sets failbit on out alone, so the result is an empty string, not
  // nothing.
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

DiskSource::DiskSource(fs::path root) : root_(std::move(root)) {}

std::optional<StaticFile> DiskSource::open(const std::string& name, bool) const {
  if (name.empty()) return std::nullopt;
  std::error_code ec;
  const auto root = fs::canonical(root_, ec);
  if (ec) return std::nullopt;
  // Resolves links and "..", and fails when the file does not exist.
  const auto path = fs::canonical(root / name, ec);
  if (ec) return std::nullopt;
  // A symbolic link inside the root must not lead out of it.
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // The comparison goes by path component: with root /srv/www, /srv/www-old/x differs at the third
  // name and is refused, though it passes as a string prefix.
  if (r != root.end()) return std::nullopt;
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  StaticFile file{std::move(*bytes), std::nullopt, false, std::nullopt};
  // Without a readable time the file is still served, just without Last-Modified.
  if (const auto time = fs::last_write_time(path, ec); !ec)
    file.mod_time =
        std::chrono::time_point_cast<Clock::duration>(fs::file_time_type::clock::to_sys(time));
  return file;
}

StoreSource::StoreSource(StoreCallbacks callbacks, std::string folder, std::string version)
    : callbacks_(std::move(callbacks)), folder_(std::move(folder)), version_(std::move(version)) {}

std::string StoreSource::full_name(const std::string& name) const {
  if (folder_.empty()) return name;
  return name.empty() ? folder_ : folder_ + "/" + name;
}

std::optional<StaticFile> StoreSource::open(const std::string& name, bool accept_gzip) const {
  if (name.empty()) return std::nullopt;
  const auto full = full_name(name);
  // A lambda, so the time is asked for only once bytes were found.
  const auto mod_time = [&] {
    return callbacks_.mod_time ? callbacks_.mod_time(full) : std::nullopt;
  };
  // Falls through to the plain bytes when the store has no gzip form. Either way they travel as
  // static_body, uncopied into body, and must stay valid until the answer is written.
  if (accept_gzip && callbacks_.gzip_bytes)
    if (auto gzip = callbacks_.gzip_bytes(full)) return StaticFile{{}, *gzip, true, mod_time()};
  if (const auto bytes = callbacks_.bytes(full)) return StaticFile{{}, *bytes, false, mod_time()};
  return std::nullopt;
}

Handler static_handler(std::shared_ptr<const FileSource> source) {
  return [source = std::move(source)](Context& c) { c.reply(serve(*source, c.param("*"), c)); };
}

void add_static(Router& router, const std::string& prefix,
                std::shared_ptr<const FileSource> source) {
  // Must be read before source is moved below. Disk reads can block, and on the I/O thread they
  // would hold up every session.
  const Lane lane = source->in_memory() ? Lane::io : Lane::worker;
  router.add("GET", prefix + "/*", static_handler(std::move(source)), {}, {lane, {}});
}

std::string content_type_for(std::string_view file_name) {
  // The last dot counts: "app.min.js" gives "js".
  const auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto ext = file_name.substr(dot + 1);
    for (const auto& [e, type] : kContentTypes)
      if (iequals(e, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string format_http_date(Clock::time_point time) {
  const std::time_t t = Clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<Clock::time_point> parse_http_date(std::string_view text) {
  // sscanf needs a terminated string, which a view does not promise.
  const std::string s(text);
  char day[4] = {}, month[4] = {}, zone[4] = {};
  std::tm tm{};
  int year = 0;
  if (std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s", day, &tm.tm_mday, month, &year,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone) != 8 ||
      std::string_view(zone) != "GMT")
    return std::nullopt;
  const auto m = std::find_if(kMonths.begin(), kMonths.end(),
                              [&](const char* name) { return std::string_view(name) == month; });
  // Second 60 allows for a leap second.
  if (m == kMonths.end() || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  tm.tm_mon = static_cast<int>(m - kMonths.begin());
  tm.tm_year = year - 1900;
  // timegm reads the fields as UTC, where mktime would apply the local zone. A day past the
  // month's end rolls over: 31 Feb 2023 becomes 3 March.
  return Clock::from_time_t(timegm(&tm));
}

}  // namespace zk::http
