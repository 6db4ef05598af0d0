/*
 * Checks the router from registration to answer: matching, redirects, route options, error
 * answers, and the addresses built from route names. The fixture registers a set of routes whose
 * handlers answer with their own tag, and call sends a made-up request through handle_request, so
 * the body or Location tells which route was taken. Tests that need other routes add them to the
 * fixture's router or build one of their own. The last tests go the other way, from a route name
 * and values to an address.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "http/context.hpp"
#include "http/server.hpp"

namespace zk::http {
namespace {

// Every handler answers its own tag and its parameters, so a case shows which route served it.
Handler tagged(std::string tag) {
  // The tag is captured by copy because the handler runs long after tagged has returned.
  return [tag](Context& c) {
    std::string body = tag;
    for (const auto& name : {"pk", "name", "*"}) {
      try {
        // param throws out_of_range for a name the matched route does not have, so only the
        // route's own parameters are added. For /users/bold/edit the body becomes "user
        // name=bold".
        body += std::string(" ") + name + "=" + c.param(name);
      } catch (const std::out_of_range&) {
      }
    }
    c.text(body);
  };
}

// GoogleTest builds a new fixture for each test, so a test may add or configure routes without
// changing what the others see.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    router.get("/", tagged("root"), "root");
    router.post("/fwd", tagged("fwd"));
    auto ajax = router.group("/ajax");
    ajax.get("/get_promo_video/{pk:int}", tagged("promo"), "promo");
    auto tvxa = router.group("/tvxa");
    tvxa.get("", tagged("tvxa home"), "tvxa");
    tvxa.get("/charge", tagged("tvxa charge"));
    router.group("/zerova/ajax").post("/info", tagged("info"), "info");
    // The same method and path are registered twice on purpose: the first registration must
    // answer, and configure must reach both.
    router.group("/kv90/ajax").post("/pass-kv90createnumber", tagged("first"));
    router.group("/kv90/ajax").post("/pass-kv90createnumber", tagged("second"));
    router.get("/users/{name}/edit", tagged("user"), "user");
    router.get("/files/*", tagged("files"), "files");
  }

  // Goes through handle_request rather than the router alone, so redirects, 400 and 404 answers
  // and the error-answer handler take part as well.
  Response call(const std::string& method, const std::string& target) const {
    return handle_request(router, make_request(method, target, {}, {}), renderer);
  }

  Router router;
  Renderer renderer;
};

TEST_F(RouterTest, RoutesByMethodAndPathInRegistrationOrder) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* answer;  // body, or Location for redirects
  };
  // A run of slashes and backslashes at the start shrinks to one slash, while a backslash further
  // in is kept, as /a\b/ shows. An empty segment does not count as a parameter value, so
  // /users//edit is not found. The star in the files route also matches nothing at all, which
  // gives an empty value for /files.
  const Case cases[] = {
      {"GET", "/", 200, "root"},
      {"POST", "/fwd", 200, "fwd"},
      {"GET", "/tvxa", 200, "tvxa home"},
      {"GET", "/tvxa/charge?x=1", 200, "tvxa charge"},
      {"POST", "/zerova/ajax/info", 200, "info"},
      {"POST", "/kv90/ajax/pass-kv90createnumber", 200, "first"},
      {"GET", "/users/bold/edit", 200, "user name=bold"},
      {"GET", "/files", 200, "files *="},
      {"GET", "/files/a/b.css", 200, "files *=a/b.css"},
      // Trailing slashes: 307 keeps POST and PUT bodies, 301 for the rest; query kept.
      {"GET", "/tvxa/", 301, "/tvxa"},
      {"POST", "/zerova/ajax/info/", 307, "/zerova/ajax/info"},
      {"PUT", "/zerova/ajax/info/", 307, "/zerova/ajax/info"},
      {"DELETE", "/tvxa/", 301, "/tvxa"},
      {"GET", "//tvxa//", 301, "/tvxa"},
      {"GET", "///", 301, "/"},
      {"GET", "/tvxa/?a=1", 301, "/tvxa?a=1"},
      {"GET", "//evil.example/", 301, "/evil.example"},
      // A browser reads backslashes as slashes: the location must not name another host.
      {"GET", "/\\evil.example/", 301, "/evil.example"},
      {"GET", "/\\/\\evil.example//", 301, "/evil.example"},
      {"GET", "/a\\b/", 301, "/a\\b"},
      // Not found: unknown path, or a path that exists only under another method.
      {"GET", "/zerova/ajax/info", 404, "Not Found"},
      {"POST", "/tvxa", 404, "Not Found"},
      {"HEAD", "/zerova/ajax/info", 404, "Not Found"},
      // HEAD takes the GET route (the server leaves the body out).
      {"HEAD", "/", 200, "root"},
      {"HEAD", "/users/bold/edit", 200, "user name=bold"},
      {"GET", "/nothing", 404, "Not Found"},
      {"GET", "/tvxa/charge/more", 404, "Not Found"},
      {"GET", "/filesx", 404, "Not Found"},
      {"GET", "/users//edit", 404, "Not Found"},
      {"GET", "*", 400, "Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Response r = call(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    // Integer division makes 3 of both 301 and 307. A redirect is judged by its Location and must
    // have an empty body.
    const bool redirect = r.status / 100 == 3;
    EXPECT_EQ(redirect ? r.headers.get("Location") : r.body, c.answer);
    EXPECT_TRUE(!redirect || r.body.empty());
  }
}

TEST_F(RouterTest, IntParameterAcceptsOnlySigned32BitDecimals) {
  // The limits are those of a signed 32-bit number, so 2147483647 passes and 2147483648 does not.
  // The handler gets the text as written: 007 stays 007. The escape %31 is refused even though it
  // decodes to the digit 1.
  const std::pair<const char*, bool> cases[] = {
      {"3", true},           {"-5", true},          {"0", true},           {"007", true},
      {"2147483647", true},  {"-2147483648", true}, {"2147483648", false}, {"-2147483649", false},
      {"3000000000", false}, {"abc", false},        {"5a", false},         {"+5", false},
      {"-", false},          {"1.5", false},        {"%31", false},
  };
  for (const auto& [segment, ok] : cases) {
    SCOPED_TRACE(segment);
    const Response r = call("GET", std::string("/ajax/get_promo_video/") + segment);
    EXPECT_EQ(r.status, ok ? 200 : 404);
    EXPECT_EQ(r.body, ok ? std::string("promo pk=") + segment : "Not Found");
  }
}

TEST_F(RouterTest, ConfigureSetsTheOptionsOfEveryRegistrationOfARoute) {
  const RouteOptions held{Lane::held, 1024};
  router.configure("POST", "/kv90/ajax/pass-kv90createnumber", held);
  // The loop meets both registrations of the configured path, so setting only the first one would
  // fail here. The other routes must keep the worker lane and no body limit of their own.
  for (const Route& route : router.routes()) {
    const bool configured = route.pattern == "/kv90/ajax/pass-kv90createnumber";
    EXPECT_EQ(route.options.lane, configured ? Lane::held : Lane::worker) << route.pattern;
    EXPECT_EQ(route.options.body_limit, configured ? held.body_limit : std::nullopt)
        << route.pattern;
  }
  // Method and path must both match a registered route: this path exists, but only for POST.
  EXPECT_THROW(router.configure("GET", "/zerova/ajax/info", held), std::invalid_argument);
  EXPECT_THROW(router.configure("POST", "/zerova/ajax/nothing", held), std::invalid_argument);
}

TEST_F(RouterTest, ContextReadsIntParameter) {
  Router r;
  // int_param gives a number, not text, so the handler can calculate with it: -21 times 2 is -42.
  r.get("/v/{pk:int}", [](Context& c) { c.text(std::to_string(c.int_param("pk") * 2)); });
  EXPECT_EQ(handle_request(r, make_request("GET", "/v/-21", {}, {}), renderer).body, "-42");
}

TEST_F(RouterTest, HandlerWithoutAnswerSendsEmpty200) {
  Router r;
  r.get("/quiet", [](Context&) {});
  const Response res = handle_request(r, make_request("GET", "/quiet", {}, {}), renderer);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "");
}

// The error-answer handler sees 404 and 500 answers, the 404 of an unrouted request included, and
// may replace them; other answers never reach it.
TEST_F(RouterTest, ErrorAnswersGoThroughTheErrorAnswerHandler) {
  router.get("/broken", [](Context& c) { c.text("template failed", 500); });
  router.post("/refused", [](Context& c) { c.text("bad body", 400); });
  // Both arguments are read from the current response before text replaces it, so the new body can
  // quote the old one and the status stays the same.
  router.on_error_answer([](Context& c) {
    c.text("dressed " + std::to_string(c.response().status) + " " + c.response().body,
           c.response().status);
  });
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/nowhere", 404, "dressed 404 Not Found"},
      {"POST", "/", 404, "dressed 404 Not Found"},
      {"GET", "/broken", 500, "dressed 500 template failed"},
      {"POST", "/refused", 400, "bad body"},
      {"GET", "/tvxa/charge", 200, "tvxa charge"},
  };
  for (const auto& c : cases) {
    const Response res = call(c.method, c.target);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
  }
}

TEST(RouterPatterns, MalformedPatternsAreRejected) {
  for (const char* pattern :
       {"", "tvxa", "/a//b", "/a/*/b", "/{x", "/{}", "/{x:float}", "/a*", "/{x}y"}) {
    SCOPED_TRACE(pattern);
    Router router;
    EXPECT_THROW(router.add("GET", pattern, [](Context&) {}), std::invalid_argument);
  }
}

TEST(RouterPatterns, GroupRootAndSlashJoin) {
  Router router;
  // Within a group both "/" and "" stand for the prefix itself. The stored pattern has no closing
  // slash, in line with the redirects that strip it from requests.
  router.group("/tvxa").get(
      "/", [](Context&) {}, "a");
  router.group("/kv90").get(
      "", [](Context&) {}, "b");
  EXPECT_EQ(router.find("a")->pattern, "/tvxa");
  EXPECT_EQ(router.find("b")->pattern, "/kv90");
  // An unknown name gives a null pointer, so callers must check before they use the result.
  EXPECT_EQ(router.find("c"), nullptr);
  EXPECT_EQ(router.find(""), nullptr);
}

TEST_F(RouterTest, UrlBuildsAbsoluteAddressesOfNamedRoutes) {
  const UrlBuilder url(router);
  EXPECT_EQ(url("root", {}), "http://127.0.0.1:8080/");
  EXPECT_EQ(url("info", {}), "http://127.0.0.1:8080/zerova/ajax/info");
  EXPECT_EQ(url("tvxa", {}), "http://127.0.0.1:8080/tvxa");
  EXPECT_EQ(url("promo", {"3"}), "http://127.0.0.1:8080/ajax/get_promo_video/3");
  // A value for a named parameter has to stay one segment, so its slash is escaped: "a b/c"
  // becomes a%20b%2Fc. The star in the next case may span segments and keeps its slashes.
  EXPECT_EQ(url("user", {"a b/c"}), "http://127.0.0.1:8080/users/a%20b%2Fc/edit");
  EXPECT_EQ(url("files", {"css/a b.css"}), "http://127.0.0.1:8080/files/css/a%20b.css");
  // An empty rest drops the slash before it as well, which gives an address that is served without
  // a redirect.
  EXPECT_EQ(url("files", {""}), "http://127.0.0.1:8080/files");
  EXPECT_EQ(UrlBuilder(router, "http://h:1")("info", {}), "http://h:1/zerova/ajax/info");
}

TEST_F(RouterTest, UrlRejectsUnknownNamesAndBadValues) {
  const UrlBuilder url(router);
  // Turns the exception into its text so that the whole message can be compared. A call that does
  // not throw yields "no error", which matches none of the expected messages.
  const auto message = [&](const char* name, std::vector<std::string> values) -> std::string {
    try {
      url(name, values);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message("nope", {}), "url: no route named \"nope\"");
  EXPECT_EQ(message("promo", {}), "url: route \"promo\" takes 1 values, got 0");
  EXPECT_EQ(message("info", {"x"}), "url: route \"info\" takes 0 values, got 1");
  // Building an address applies the same 32-bit range as matching does, so it cannot produce a
  // link that its own route would refuse.
  EXPECT_EQ(message("promo", {"3000000000"}),
            "url: route \"promo\" needs an integer for pk, got \"3000000000\"");
}

}  // namespace
}  // namespace zk::http
