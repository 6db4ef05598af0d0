// Routes: method + path pattern -> handler, matched in registration order.
//
// Pattern segments are literals, "{name}" (any non-empty segment), "{name:int}" (optional minus
// and decimal digits fitting a signed 32-bit integer) or a final "*" (zero or more remaining
// segments, available as the parameter "*"). A path that matches no route under the request's
// method is not found, even when it exists under another method, except that HEAD takes the GET
// route when it has none of its own (the server then sends the answer without its body).
// Registering the same method and pattern twice is allowed; the first registration wins.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zk::http {

class Context;

using Handler = std::function<void(Context&)>;

// Path parameters of a match, by name, values as they appeared in the path.
using Params = std::vector<std::pair<std::string, std::string>>;

namespace detail {
// One parsed pattern segment: a literal, or a parameter and its name.
struct Segment {
  enum class Kind { literal, any, integer, rest };
  Kind kind;
  std::string text;
};
}  // namespace detail

// Where the server runs a route's handler.
enum class Lane {
  // On the I/O thread itself: answers from memory, and handlers that defer what they wait for
  // (Context::defer). Neither may block.
  io,
  worker,  // the shared worker pool
  // A pool of its own, for handlers that wait long on a peer: however many of them wait, the
  // other routes keep their workers.
  held,
  // A pool of its own, for the calls to the same peers that answer at once (the polls of a
  // running payment): however many held calls wait, they do not wait behind them.
  quick,
};

struct RouteOptions {
  Lane lane = Lane::worker;
  std::optional<std::size_t> body_limit;  // the server's limit when not set
  // When set, at most this many of the route's requests are read and handled at once; the
  // others wait in arrival order, their bodies not yet read. For routes whose bodies or work
  // take much memory.
  std::optional<std::size_t> at_once = std::nullopt;
};

struct Route {
  std::string method;
  std::string pattern;  // e.g. "/ajax/get_promo_video/{pk:int}"
  std::string name;     // for url(); may be empty
  Handler handler;
  std::vector<detail::Segment> segments;  // the parsed pattern
  RouteOptions options;
};

struct Match {
  const Route& route;
  Params params;
};

class RouteGroup;

class Router {
 public:
  // Throws std::invalid_argument for a malformed pattern (a programming error).
  void add(std::string method, std::string pattern, Handler handler, std::string name = {},
           RouteOptions options = {});
  void get(std::string pattern, Handler handler, std::string name = {});
  void post(std::string pattern, Handler handler, std::string name = {});

  // Sets the options of every route registered under method and pattern. Throws
  // std::invalid_argument when there is none, so a table of options cannot name a route that
  // went away.
  void configure(std::string_view method, std::string_view pattern, RouteOptions options);

  // Routes under a common prefix, e.g. group("/zerova").post("/ajax/info", ...).
  RouteGroup group(std::string prefix);

  // The first route matching method and (percent-encoded) path.
  std::optional<Match> match(std::string_view method, std::string_view path) const;

  // The first route registered under `name`, or null.
  const Route* find(std::string_view name) const;

  const std::vector<Route>& routes() const { return routes_; }

  // Gets every answer of status 404 or 500 (a request no route matches included) and every JSON
  // answer, with the context that holds it, and may replace it: e.g. a page for a browser instead
  // of a plain-text status, or of the JSON a page route answers when it cannot make its page.
  void on_error_answer(Handler handler) { error_answer_ = std::move(handler); }
  // Hands such an answer to that handler, when one is set.
  void finish(Context& context) const;
  bool has_error_answer() const { return static_cast<bool>(error_answer_); }

 private:
  std::vector<Route> routes_;
  Handler error_answer_;
};

class RouteGroup {
 public:
  RouteGroup(Router& router, std::string prefix);
  // The path is appended to the prefix; "" or "/" names the prefix itself.
  void add(std::string method, std::string path, Handler handler, std::string name = {});
  void get(std::string path, Handler handler, std::string name = {});
  void post(std::string path, Handler handler, std::string name = {});

 private:
  Router& router_;
  std::string prefix_;
};

// A path longer than "/" that ends in a slash is answered with a redirect to the path with its
// leading and trailing slashes reduced to one leading slash; the query is kept. Nothing for
// any other path. Browsers read a backslash as a slash, so a leading run of both is reduced too:
// the location always stays a path on this host.
std::optional<std::string> slash_redirect_location(std::string_view path, std::string_view query);
// 307 keeps the method and body of POST and PUT; 301 for the rest.
int slash_redirect_status(std::string_view method);

// Absolute addresses of named routes (the templates' url function):
// url("promo", {"3"}) -> "http://127.0.0.1:8080/ajax/get_promo_video/3".
class UrlBuilder {
 public:
  explicit UrlBuilder(const Router& router, std::string base = "http://127.0.0.1:8080");
  // Fills the pattern's parameters in order. Throws std::invalid_argument for an unknown name,
  // a wrong number of values or a value an int parameter rejects.
  std::string operator()(std::string_view name, const std::vector<std::string>& values) const;

 private:
  const Router& router_;
  std::string base_;
};

}  // namespace zk::http
