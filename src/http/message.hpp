// The request a handler sees and the response it builds: plain values, no sockets and no Boost,
// so handler code compiles quickly and can be tested without a server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zk::http {

// Content types of the answers we build. Text always names its charset.
inline constexpr std::string_view kTextPlain = "text/plain; charset=UTF-8";
inline constexpr std::string_view kTextHtml = "text/html; charset=UTF-8";
inline constexpr std::string_view kApplicationJson = "application/json; charset=UTF-8";

// Header fields in arrival order; lookup ignores case, as HTTP field names do.
class Headers {
 public:
  void add(std::string name, std::string value);
  // The first value of `name`, or "" when absent.
  std::string get(std::string_view name) const;
  bool contains(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, e.g. "/zerova/unit?x=1"
  std::string path;    // target before '?', still percent-encoded
  std::string query;   // target after '?', raw
  Headers headers;
  std::string body;
};

// Splits target into path and query.
Request make_request(std::string method, std::string target, Headers headers, std::string body);

struct Response {
  int status = 200;
  std::string content_type;  // empty: no Content-Type (e.g. 304 or a redirect)
  Headers headers;           // anything else: Location, Last-Modified, ...
  std::string body;
  // Bytes that outlive every answer (files built into the program), sent in place of `body`
  // without being copied.
  std::optional<std::string_view> static_body;

  std::string_view payload() const { return static_body ? *static_body : body; }
};

// Case-insensitive ASCII comparison, for header names and tokens.
bool iequals(std::string_view a, std::string_view b);

}  // namespace zk::http
