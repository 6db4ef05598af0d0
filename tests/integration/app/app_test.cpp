// The production application over the embedded store, served on a real socket: static files,
// folders that are not listed, pages in the kiosk's current language, the language endpoints, who
// may call the kiosk and the headers every answer carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <regex>
#include <set>
#include <thread>

#include "../../support/process.hpp"
#include "app/app.hpp"
#include "core/globals.hpp"
#include "settings/registry.hpp"
#include "support/startup.hpp"
#include "template/assets.hpp"

namespace zk {
namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = boost::asio::ip::tcp;

// One answer as a client sees it. Header names are kept as the server spells them and compare by
// case, so a lookup must use that spelling. A test that reads a missing header through at() gets
// an exception, which fails it.
struct Answer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
};

// Each test gets its own registry file, app, server, port and server thread, and talks to the app
// over TCP. The registry path, CurLocale and the start-up settings are shared by the whole
// process, so these tests cannot run side by side in one process.
class ProductionApp : public ::testing::Test {
 protected:
  // The registry file and the menu address have to be in place before BuildApp, which reads its
  // settings while it builds. The server comes last, because it needs the finished router.
  void SetUp() override {
    SetRegistryFile((dir.path() / "registry.db").string());
    // The start-up menu fetch must fail at once: nothing listens there.
    setenv("ZERKIOSK_MONITOR_URL", "http://127.0.0.1:9", 1);
    app = BuildApp(true);
    // Rendered with no data; tests read the versioned links and the translated prompt in it.
    app->router.get("/test-page",
                    [this](http::Context& c) { c.render("pre_master.html", Json::object()); });
    // This template is served because it has inline scripts, which the nonce test needs.
    app->router.get("/test-scripted-page",
                    [this](http::Context& c) { c.render("home.html", Json::object()); });
    // Port 0 lets the system pick a free port, so a kiosk already running on this machine does not
    // get in the way.
    http::ServerOptions options = KioskServerOptions("127.0.0.1:0");
    // The renderer reaches the app through the fixture, so the app must live as long as the server
    // can still render.
    options.renderer = [this](const std::string& name, const Json& data) {
      return app->Render(name, data);
    };
    server = std::make_unique<http::Server>(app->router, options);
    // Runs on the test's own thread, so the port is known before the server thread starts and
    // before a test connects.
    port = server->listen();
    thread = std::thread([this] { server->run(); });
  }
  void TearDown() override {
    // stop() has to come before join(): run() would otherwise not return and the join would wait
    // forever. A thread destroyed without being joined would end the whole process.
    server->stop();
    thread.join();
    // Changed only after the server thread has ended, so no handler is using the registry
    // meanwhile.
    SetRegistryFile("");
  }

  // The raw request as it stands; the answer read as one to `method`.
  Answer send_raw(const std::string& raw, bhttp::verb method = bhttp::verb::get) {
    // For requests send() cannot express: its set() replaces a field of the same name, so a
    // repeated field has to be written by hand.
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(socket, boost::asio::buffer(raw));
    return read_answer(socket, method);
  }

  // For a single answer on a connection. The buffer is dropped on return, with any bytes already
  // read beyond that answer.
  static Answer read_answer(tcp::socket& socket, bhttp::verb method) {
    beast::flat_buffer buffer;
    return read_answer(socket, buffer, method);
  }

  // The next answer; buffer keeps what came after it.
  static Answer read_answer(tcp::socket& socket, beast::flat_buffer& buffer, bhttp::verb method) {
    bhttp::response_parser<bhttp::string_body> parser;
    // An answer to HEAD announces a Content-Length but has no body. Without skip the parser would
    // wait for bytes that never come.
    parser.skip(method == bhttp::verb::head);
    // Without an error code argument a failed or cut-off read throws, so the test fails instead of
    // seeing half an answer.
    bhttp::read(socket, buffer, parser);
    const auto& res = parser.get();
    Answer a{static_cast<int>(res.result_int()), res.body(), {}};
    // A field that is sent twice keeps its last value here.
    for (const auto& field : res)
      a.headers[std::string(field.name_string())] = std::string(field.value());
    return a;
  }

  // One request on a connection of its own, closed on return. Nothing carries over between calls
  // on the client's side, so whatever persists between two calls is the kiosk's state.
  Answer send(bhttp::verb method, const std::string& target, const std::string& body = {},
              const std::map<std::string, std::string>& headers = {}) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // 11 is Beast's notation for HTTP/1.1.
    bhttp::request<bhttp::string_body> req{method, target, 11};
    req.set(bhttp::field::host, "127.0.0.1");
    // set() replaces, so a Host among the headers takes the place of the default one above.
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    req.prepare_payload();
    bhttp::write(socket, req);
    return read_answer(socket, method);
  }

  // Members are destroyed in reverse order: the server goes before the app whose router and
  // renderer it uses, and the folder with the registry file goes last.
  testing::TempDir dir;
  std::unique_ptr<App> app;
  std::unique_ptr<http::Server> server;
  unsigned short port = 0;
  std::thread thread;
};

TEST_F(ProductionApp, ServesStaticFilesFromTheStore) {
  const Answer css = send(bhttp::verb::get, "/css/kiosk.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, Asset("assets/css/kiosk.css").value());
  EXPECT_EQ(css.headers.at("Content-Type"), "text/css; charset=UTF-8");
  EXPECT_EQ(send(bhttp::verb::get, "/static/js/kiosk.js").body,
            Asset("assets/js/kiosk.js").value());
  // The stored gzip bytes go out as they are, with their own length.
  const Answer gzipped = send(bhttp::verb::get, "/js/kiosk.js", {}, {{"Accept-Encoding", "gzip"}});
  // Beast does not unpack a body, so the comparison below is with the compressed bytes themselves.
  EXPECT_EQ(gzipped.headers.at("Content-Encoding"), "gzip");
  EXPECT_EQ(gzipped.body, AssetCompressed("assets/js/kiosk.js").value().gzip);
  EXPECT_EQ(gzipped.headers.at("Content-Length"), std::to_string(gzipped.body.size()));

  const Answer listing = send(bhttp::verb::get, "/img/");
  EXPECT_EQ(listing.status, 301) << "the slash redirect comes first";
  for (const char* folder : {"/static", "/static/img", "/js", "/css", "/img", "/fonts"}) {
    SCOPED_TRACE(folder);
    const Answer answer = send(bhttp::verb::get, folder);
    EXPECT_EQ(answer.status, 404) << "a folder is not listed";
    // A listing would show file names such as kiosk.css, so the word must not turn up in the
    // refusal.
    EXPECT_EQ(answer.body.find("kiosk"), std::string::npos) << answer.body;
  }

  EXPECT_EQ(send(bhttp::verb::get, "/css/none.css").status, 404);
  // The client sends the dots as written, so it is the server that has to keep the path inside the
  // folder.
  EXPECT_EQ(send(bhttp::verb::get, "/js/../templates/home.html").status, 404);
}

TEST_F(ProductionApp, PagesLinkStaticFilesWithTheStoreVersion) {
  const std::string page = send(bhttp::verb::get, "/test-page").body;
  std::smatch link;
  ASSERT_TRUE(
      std::regex_search(page, link, std::regex(R"re(src="/js/kiosk\.js\?v=([0-9a-f]{16})")re")))
      << page;
  // The version taken from the script's link must also stand in the stylesheet's: it belongs to
  // the store as a whole, not to one file.
  const std::string version = link[1];
  EXPECT_NE(page.find("/css/kiosk.css?v=" + version), std::string::npos);

  const Answer kept = send(bhttp::verb::get, "/js/kiosk.js?v=" + version);
  EXPECT_EQ(kept.body, Asset("assets/js/kiosk.js").value());
  // 31536000 seconds are 365 days. Keeping a file that long is right only because a changed store
  // gives its files new addresses.
  EXPECT_EQ(kept.headers.at("Cache-Control"), "public, max-age=31536000, immutable");
  // Any other address of the file is checked again as before.
  for (const std::string target : {"/js/kiosk.js", "/js/kiosk.js?v=0123456789abcdef"}) {
    // Neither a missing nor an unknown version may earn the long lifetime, or a browser would hold
    // on to old content under an address that stays the same.
    const Answer checked = send(bhttp::verb::get, target);
    EXPECT_EQ(checked.body, kept.body);
    EXPECT_FALSE(checked.headers.contains("Cache-Control")) << target;
    EXPECT_TRUE(checked.headers.contains("Last-Modified")) << target;
  }
}

TEST_F(ProductionApp, PagesFollowTheKioskLanguage) {
  const Answer english = send(bhttp::verb::get, "/test-page");
  EXPECT_EQ(english.status, 200);
  EXPECT_EQ(english.headers.at("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_NE(english.body.find("Are you there?"), std::string::npos);

  // The language is set on one connection and read on others without any cookie: it belongs to the
  // kiosk, not to a browser session.
  const Answer set = send(bhttp::verb::post, "/ajax/set-locale", R"({"locale":"mn-MN"})");
  EXPECT_EQ(set.body, R"({"locale":"mn-MN"})");
  EXPECT_EQ(send(bhttp::verb::post, "/ajax/get-locale").body, R"({"locale":"mn-MN"})");
  EXPECT_NE(send(bhttp::verb::get, "/test-page").body.find("Та байна уу?"), std::string::npos);

  // Any code is accepted and echoed; pages then fall back to English.
  EXPECT_EQ(send(bhttp::verb::post, "/ajax/set-locale", R"({"locale":"de-DE"})").body,
            R"({"locale":"de-DE"})");
  EXPECT_NE(send(bhttp::verb::get, "/test-page").body.find("Are you there?"), std::string::npos);

  // A body that is not JSON stores what was decoded: nothing.
  EXPECT_EQ(send(bhttp::verb::post, "/ajax/set-locale", "not json").body, R"({"locale":""})");
  EXPECT_EQ(CurLocale.get(), "");
  EXPECT_NE(send(bhttp::verb::get, "/test-page").body.find("Are you there?"), std::string::npos);
}

TEST_F(ProductionApp, RouteTableSemantics) {
  EXPECT_EQ(send(bhttp::verb::get, "/ajax/get-locale").status, 404) << "exists only for POST";
  const Answer redirect = send(bhttp::verb::post, "/ajax/get-locale/");
  // 307 makes the client repeat the POST with its body; the GET below gets a 301.
  EXPECT_EQ(redirect.status, 307);
  EXPECT_EQ(redirect.headers.at("Location"), "/ajax/get-locale");
  // A browser reads a backslash as a slash: the location must stay on this host.
  const Answer away = send(bhttp::verb::get, "/\\evil.example/");
  EXPECT_EQ(away.status, 301);
  // The literal holds a single backslash. The path loses it and the trailing slash, which leaves
  // one leading slash; two would make the browser take the rest for a host name.
  EXPECT_EQ(away.headers.at("Location"), "/evil.example");
}

// The kiosk's browser opens its pages as localhost or a loopback address. Any other site it opens
// can reach the kiosk too, under a name of its own that resolves to 127.0.0.1 or by a cross-site
// post: those requests are refused before they do anything.
TEST_F(ProductionApp, AnswersOnlyTheKiosksOwnPages) {
  // The refusal text is compared only where the status is not 200.
  struct Case {
    std::string host;
    std::string origin;  // none when empty
    int status;
    std::string refusal;
  };
  const std::string at = ":" + std::to_string(port);
  const std::string other_host = "Host not allowed";
  const std::string other_origin = "Cross-origin request refused";
  // Accepted: host names in any case, with or without a port, and loopback addresses. Refused:
  // names that merely begin or end like an accepted one, and a port that is not a number. A
  // foreign host is reported before its origin is looked at. The origin must match the host in
  // scheme, name and port, so localhost and the loopback address do not stand for each other.
  const std::vector<Case> cases = {
      {"127.0.0.1" + at, "", 200, ""},
      {"127.0.0.1" + at, "http://127.0.0.1" + at, 200, ""},
      {"localhost" + at, "http://localhost" + at, 200, ""},
      {"LocalHost", "", 200, ""},
      {"127.8.9.10" + at, "", 200, ""},
      {"[::1]" + at, "http://[::1]" + at, 200, ""},
      {"evil.example" + at, "", 403, other_host},
      {"evil.example" + at, "http://evil.example" + at, 403, other_host},
      {"localhost.evil.example" + at, "", 403, other_host},
      {"127.0.0.1.evil.example", "", 403, other_host},
      {"192.0.2.7" + at, "", 403, other_host},
      {"127.0.0.1:http", "", 403, other_host},
      {"", "", 403, other_host},
      {"127.0.0.1" + at, "http://evil.example", 403, other_origin},
      {"127.0.0.1" + at, "null", 403, other_origin},
      {"127.0.0.1" + at, "http://localhost" + at, 403, other_origin},
      {"127.0.0.1" + at, "https://127.0.0.1" + at, 403, other_origin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " from " + c.origin);
    // Reset for each case, since an accepted one leaves its own language behind. The unchanged
    // value is the proof that a refused request did nothing.
    CurLocale.set("en-US");
    std::map<std::string, std::string> headers = {{"Host", c.host}};
    if (!c.origin.empty()) headers["Origin"] = c.origin;
    const Answer answer =
        send(bhttp::verb::post, "/ajax/set-locale", R"({"locale":"kr-KR"})", headers);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(CurLocale.get(), "kr-KR");
    } else {
      EXPECT_EQ(answer.body, c.refusal);
      EXPECT_EQ(CurLocale.get(), "en-US") << "the handler did not run";
    }
  }
  // The guard covers static files too, not just the handlers.
  EXPECT_EQ(send(bhttp::verb::get, "/css/kiosk.css", {}, {{"Host", "evil.example"}}).status, 403);
}

// Two Host or two Origin fields leave open which one the guard and a handler each read.
TEST_F(ProductionApp, TwoHostOrOriginFieldsAreRefused) {
  const std::string ours = "127.0.0.1:" + std::to_string(port);
  const std::string body = R"({"locale":"kr-KR"})";
  // Both orders are tried, and also two equal fields: repetition alone is enough for a refusal,
  // whatever the values.
  for (const std::string& fields :
       {"Host: " + ours + "\r\nHost: evil.example\r\n",
        "Host: evil.example\r\nHost: " + ours + "\r\n",
        "Host: " + ours + "\r\nHost: " + ours + "\r\n",
        "Host: " + ours + "\r\nOrigin: http://" + ours + "\r\nOrigin: http://evil.example\r\n",
        "Host: " + ours + "\r\nOrigin: http://" + ours + "\r\nOrigin: http://" + ours + "\r\n"}) {
    SCOPED_TRACE(fields);
    CurLocale.set("en-US");
    const Answer answer = send_raw("POST /ajax/set-locale HTTP/1.1\r\n" + fields +
                                   "Content-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(CurLocale.get(), "en-US") << "the handler did not run";
  }
}

// HEAD gets what GET would, without the body.
TEST_F(ProductionApp, HeadAnswersLikeGetWithoutTheBody) {
  for (const char* target : {"/css/kiosk.css", "/static/js/kiosk.js", "/test-page", "/nothing"}) {
    SCOPED_TRACE(target);
    const Answer get = send(bhttp::verb::get, target);
    const Answer head = send(bhttp::verb::head, target);
    EXPECT_EQ(head.status, get.status);
    EXPECT_EQ(head.headers.at("Content-Type"), get.headers.at("Content-Type"));
    // The length announced is that of the body GET would send, not the zero bytes that follow.
    EXPECT_EQ(head.headers.at("Content-Length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.body, "");
  }
  // The connection goes on after a HEAD answer: no body bytes were left on it.
  const std::string host = "Host: 127.0.0.1\r\n";
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(socket,
                     boost::asio::buffer("HEAD /css/kiosk.css HTTP/1.1\r\n" + host +
                                         "\r\nGET /css/kiosk.css HTTP/1.1\r\n" + host + "\r\n"));
  // Both requests go out in one write, so reading the first answer may already take in part of the
  // second. The two reads must share this buffer or those bytes would be lost. Body bytes left
  // after the HEAD answer would break the parsing of the next one.
  beast::flat_buffer buffer;
  EXPECT_EQ(read_answer(socket, buffer, bhttp::verb::head).body, "");
  EXPECT_EQ(read_answer(socket, buffer, bhttp::verb::get).body,
            Asset("assets/css/kiosk.css").value());
}

TEST_F(ProductionApp, AnswersCarryTheSecurityHeaders) {
  // A rendered page, a static file and a missing address: the headers must not depend on which
  // part of the server answers.
  for (const char* target : {"/test-page", "/css/kiosk.css", "/nothing"}) {
    SCOPED_TRACE(target);
    const Answer answer = send(bhttp::verb::get, target);
    EXPECT_EQ(answer.headers.at("X-Frame-Options"), "DENY");
    EXPECT_EQ(answer.headers.at("X-Content-Type-Options"), "nosniff");
    const std::string policy = answer.headers.at("Content-Security-Policy");
    // The closing semicolon pins the end of a directive: a further source after 'self' would make
    // the search fail.
    for (const char* directive : {"default-src 'self';", "object-src 'none';",
                                  "form-action 'self';", "frame-ancestors 'none'"})
      EXPECT_NE(policy.find(directive), std::string::npos) << directive << " in " << policy;
  }
}

// The script sources a policy admits: its script-src directive.
std::string scriptSources(const std::string& policy) {
  // The capture stops at the next semicolon. A policy without the directive gives an empty text,
  // which fails both comparisons below.
  std::smatch sources;
  return std::regex_search(policy, sources, std::regex("script-src ([^;]*)")) ? sources[1].str()
                                                                              : "";
}

// A page's inline scripts run because they carry the nonce of its answer, fresh on every answer;
// no other inline script would (a text a customer typed, shown back), nor on any other answer.
TEST_F(ProductionApp, OnlyThePagesOwnInlineScriptsRun) {
  std::set<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    const Answer page = send(bhttp::verb::get, "/test-scripted-page");
    ASSERT_EQ(page.status, 200) << page.body;
    std::smatch nonce;
    const std::string sources = scriptSources(page.headers.at("Content-Security-Policy"));
    // The whole directive has to match, so any additional source, 'unsafe-inline' for one, fails
    // here. 32 hex digits make a nonce of 128 bits.
    ASSERT_TRUE(std::regex_match(sources, nonce, std::regex("'self' 'nonce-([0-9a-f]{32})'")))
        << sources;
    nonces.insert(nonce[1]);
    // The lookahead passes over script tags with a src attribute; those are admitted by 'self' and
    // need no nonce.
    const std::regex inlineScript("<script(?![^>]*\\bsrc=)[^>]*>");
    int scripts = 0;
    for (auto tag = std::sregex_iterator(page.body.begin(), page.body.end(), inlineScript);
         tag != std::sregex_iterator(); ++tag, ++scripts)
      EXPECT_NE(tag->str().find("nonce=\"" + nonce[1].str() + "\""), std::string::npos)
          << tag->str();
    // Without this count a page that lost its inline scripts would pass with nothing checked.
    EXPECT_GT(scripts, 0) << "the page has no inline script to check";
  }
  // The set drops duplicates, so two answers leave two entries only if their nonces differ.
  EXPECT_EQ(nonces.size(), 2u) << "a nonce used twice";
  for (const char* target : {"/css/kiosk.css", "/nothing", "/ajax/get-locale"})
    EXPECT_EQ(scriptSources(send(bhttp::verb::get, target).headers.at("Content-Security-Policy")),
              "'self'")
        << target;
}

TEST(ListenAddress, LoopbackUnlessChosen) {
  const char* chosen = std::getenv("ZERKIOSK_LISTEN");
  // Copied at once, because changing the environment may invalidate the pointer getenv returned.
  const std::string kept = chosen ? chosen : "";
  unsetenv("ZERKIOSK_LISTEN");
  EXPECT_EQ(ListenAddress(), "127.0.0.1:8080");
  // The variable is read on each call, so the new value shows without a restart.
  setenv("ZERKIOSK_LISTEN", "0.0.0.0:9000", 1);
  EXPECT_EQ(ListenAddress(), "0.0.0.0:9000");
  if (kept.empty())
    unsetenv("ZERKIOSK_LISTEN");
  else
    setenv("ZERKIOSK_LISTEN", kept.c_str(), 1);
}

// A browser that opens a page the kiosk does not have, or one that fails, gets the kiosk's error
// page with the status kept; whoever does not ask for HTML keeps the plain answer.
TEST_F(ProductionApp, PageNavigationsGetTheErrorPage) {
  // Added while the server is already running and still found, so the server works on the app's
  // own router. Its template does not exist, which makes rendering fail.
  app->router.get("/broken-page",
                  [](http::Context& c) { c.render("no-such-template.html", Json::object()); });
  const std::map<std::string, std::string> browser = {
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"}};
  // Accepts anything but does not name HTML, which is not enough to get the error page.
  const std::map<std::string, std::string> script = {
      {"Accept", "application/json, text/javascript, */*; q=0.01"}};
  struct Case {
    bhttp::verb method;
    const char* target;
    std::map<std::string, std::string> headers;
    int status;
    const char* content_type;
    const char* shows;
  };
  // The last row shows the limit of the rule: a 400 from a route that exists stays plain text even
  // for a browser.
  const Case cases[] = {
      {bhttp::verb::get, "/zerova/nowhere", browser, 404, "text/html", "Хуудас олдсонгүй."},
      {bhttp::verb::post, "/zerova/nowhere", browser, 404, "text/html", "Хуудас олдсонгүй."},
      {bhttp::verb::get, "/broken-page", browser, 500, "text/html", "Алдаа гарлаа."},
      {bhttp::verb::post, "/zerova/ajax/nowhere", script, 404, "text/plain", "Not Found"},
      {bhttp::verb::get, "/zerova/nowhere", {}, 404, "text/plain", "Not Found"},
      {bhttp::verb::get, "/broken-page", script, 500, "text/plain", "no-such-template.html"},
      {bhttp::verb::post, "/ajax/insert-card", browser, 400, "text/plain", ""},
  };
  for (const auto& c : cases) {
    const Answer answer = send(c.method, c.target, "{", c.headers);
    const std::string what = std::string(c.target) + " " + std::to_string(c.headers.size());
    EXPECT_EQ(answer.status, c.status) << what;
    EXPECT_TRUE(answer.headers.at("Content-Type").starts_with(c.content_type)) << what;
    EXPECT_NE(answer.body.find(c.shows), std::string::npos) << what << ": " << answer.body;
    // The marker must be present exactly when HTML is expected. Converting one side to std::string
    // compares the texts; two plain pointers would compare addresses.
    EXPECT_EQ(answer.body.find("id_error_home") != std::string::npos,
              c.content_type == std::string("text/html"))
        << what;
  }
}

TEST_F(ProductionApp, StartupSettingsAndCredential) {
  // The registry file is new for this test, so no mode has been stored yet.
  EXPECT_EQ(Startup()->Tour, "kiosk") << "an empty TOURSIM means the standard kiosk";
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "")
      << "no login installed, nothing written";
  WriteRegistry("installSettings", "OperatorUser", "kiosk01");
  WriteRegistry("installSettings", "OperatorPassword", "s3cret");
  WriteRegistry("kioskSettings", "TOURSIM", "Kiosk");
  // Called for its effect on the registry and the start-up settings; the app it returns is
  // dropped. The running server keeps the one from SetUp.
  BuildApp(true);
  EXPECT_EQ(ReadRegistry("kioskSettings", "KioskUser"), "a2lvc2swMTpzM2NyZXQ=");
  // The capital letter survives: the stored mode is not folded to the standard "kiosk".
  EXPECT_EQ(Startup()->Tour, "Kiosk") << "modes compare exactly";
}

}  // namespace
}  // namespace zk
