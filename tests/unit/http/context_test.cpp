#include "http/context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/form.hpp"

namespace zk::http {
namespace {

struct PageForm {
  std::string Phone;
  std::string Amount;
  std::string DbRefNo;
  int Count = 0;
  bool Paid = false;
  double Rate = 0;
  std::vector<std::string> Tags;
};
ZK_RECORD(PageForm, ZK_FIELD(Phone, "phone"), ZK_FIELD(Amount, "amount"),
          ZK_FIELD(DbRefNo, "db_ref_no"), ZK_FIELD(Count, "count"), ZK_FIELD(Paid, "paid"),
          ZK_FIELD(Rate, "rate"), ZK_OMITEMPTY(Tags, "tags"));

struct InfoReq {
  std::string Phone;
  int Count = 0;
};
ZK_RECORD(InfoReq, ZK_FIELD(Phone, "phone"), ZK_OMITEMPTY(Count, "count"));

std::optional<std::string> bind(const std::string& text, PageForm& form) {
  return bind_form(parse_urlencoded(text), form);
}

TEST(UrlEncoding, DecodesEscapesAndPlus) {
  EXPECT_EQ(percent_decode("%2e%2E/a+b%20c", false), "../a+b c");
  EXPECT_EQ(percent_decode("a+b", true), "a b");
  EXPECT_EQ(percent_decode("%D0%B0", false), "\xD0\xB0");
  // Broken escapes stay as they are.
  EXPECT_EQ(percent_decode("100%", false), "100%");
  EXPECT_EQ(percent_decode("%4", false), "%4");
  EXPECT_EQ(percent_decode("%zz%4g", false), "%zz%4g");
  EXPECT_EQ(percent_encode("a b/~-._%\xD0"), "a%20b%2F~-._%25%D0");
  EXPECT_EQ(percent_encode_path("a b/c"), "a%20b/c");
}

TEST(UrlEncoding, ParsesPairs) {
  const FormValues expected = {{"a", "1"}, {"b", "x y"}, {"c", ""}, {"d", "e=f"}, {"%zz", "A"}};
  EXPECT_EQ(parse_urlencoded("a=1&b=x+y&&c&d=e=f&%zz=%41"), expected);
  EXPECT_TRUE(parse_urlencoded("").empty());
}

TEST(FormBinding, MatchesMemberNamesWithoutRegardToCase) {
  PageForm form;
  form.DbRefNo = "kept";
  EXPECT_EQ(bind("phone=88001122&AMOUNT=5%27000&count=-3&PAID=on&rate=1.5", form), std::nullopt);
  EXPECT_EQ(form.Phone, "88001122");
  EXPECT_EQ(form.Amount, "5'000");
  EXPECT_EQ(form.DbRefNo, "kept");  // not posted
  EXPECT_EQ(form.Count, -3);
  EXPECT_TRUE(form.Paid);
  EXPECT_EQ(form.Rate, 1.5);
}

TEST(FormBinding, FirstValueOfARepeatedNameCounts) {
  PageForm form;
  EXPECT_EQ(bind("Phone=1&phone=2&PHONE=3", form), std::nullopt);
  EXPECT_EQ(form.Phone, "1");
}

TEST(FormBinding, EmptyValuesReadAsZero) {
  PageForm form;
  form.Count = 7;
  form.Paid = true;
  EXPECT_EQ(bind("Count=&Paid=", form), std::nullopt);
  EXPECT_EQ(form.Count, 0);
  EXPECT_FALSE(form.Paid);
}

TEST(FormBinding, FailuresNameTheProblem) {
  const std::pair<const char*, const char*> cases[] = {
      {"Phone=1&Unknown=2", "form: PageForm has no field \"Unknown\""},
      {"Count=abc", "form: cannot bind \"abc\" to field Count of type int32"},
      {"Count=1x", "form: cannot bind \"1x\" to field Count of type int32"},
      {"Count=99999999999", "form: cannot bind \"99999999999\" to field Count of type int32"},
      {"Paid=maybe", "form: cannot bind \"maybe\" to field Paid of type bool"},
      {"Rate=fast", "form: cannot bind \"fast\" to field Rate of type float64"},
      {"Tags=a", "form: cannot bind \"a\" to field Tags of type []string"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    PageForm form;
    EXPECT_EQ(bind(text, form), std::optional<std::string>(error));
  }
}

class ContextTest : public ::testing::Test {
 protected:
  Context make(const std::string& target, const std::string& body = {},
               const std::string& content_type = {}) {
    Headers headers;
    if (!content_type.empty()) headers.add("Content-Type", content_type);
    request = make_request("POST", target, std::move(headers), body);
    return Context(request, {{"pk", "12"}}, renderer);
  }

  Request request;
  Renderer renderer;
};

TEST_F(ContextTest, ReadsRequestParts) {
  Context c = make("/x/12?a=1&b=two+words&a=2", "payload", "text/plain");
  EXPECT_EQ(c.method(), "POST");
  EXPECT_EQ(c.path(), "/x/12");
  EXPECT_EQ(c.body(), "payload");
  EXPECT_EQ(c.header("content-type"), "text/plain");
  EXPECT_EQ(c.header("X-Missing"), "");
  EXPECT_EQ(c.query("a"), "1");
  EXPECT_EQ(c.query("b"), "two words");
  EXPECT_EQ(c.query("c"), "");
  EXPECT_EQ(c.param("pk"), "12");
  EXPECT_EQ(c.int_param("pk"), 12);
  EXPECT_THROW(c.param("nope"), std::out_of_range);
}

TEST_F(ContextTest, BindsFormBodyBeforeQuery) {
  Context c = make("/p?Phone=fromquery&DbRefNo=20240101120000", "phone=frombody&amount=100",
                   "application/x-www-form-urlencoded; charset=UTF-8");
  PageForm form;
  EXPECT_EQ(c.bind_form(form), std::nullopt);
  EXPECT_EQ(form.Phone, "frombody");
  EXPECT_EQ(form.Amount, "100");
  EXPECT_EQ(form.DbRefNo, "20240101120000");
}

TEST_F(ContextTest, IgnoresBodiesThatAreNoForm) {
  Context c = make("/p?Phone=q", "Bogus=1", "application/json");
  PageForm form;
  EXPECT_EQ(c.bind_form(form), std::nullopt);
  EXPECT_EQ(form.Phone, "q");
}

TEST_F(ContextTest, UnknownPostedNameFailsBinding) {
  Context c = make("/p", "Phone=1&Extra=2", "application/x-www-form-urlencoded");
  PageForm form;
  EXPECT_EQ(c.bind_form(form), std::optional<std::string>("form: PageForm has no field \"Extra\""));
}

TEST_F(ContextTest, DecodesJsonBodyOrGivesTheDecoderText) {
  InfoReq req;
  EXPECT_EQ(make("/j", R"({"phone":"88","count":2})").decode_json(req), std::nullopt);
  EXPECT_EQ(req.Phone, "88");
  EXPECT_EQ(req.Count, 2);

  EXPECT_EQ(make("/j", R"({"phone":5})").decode_json(req),
            std::optional<std::string>(
                "json: cannot unmarshal number into field InfoReq.phone of type string"));
  const auto syntax = make("/j", "{bad").decode_json(req);
  ASSERT_TRUE(syntax.has_value());
  EXPECT_NE(syntax->find("syntax error"), std::string::npos) << *syntax;
  EXPECT_TRUE(make("/j", "").decode_json(req).has_value());
}

TEST_F(ContextTest, AnswersCarryStatusTypeAndCharset) {
  struct Case {
    std::function<void(Context&)> answer;
    int status;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {[](Context& c) {
         c.json(InfoReq{"88", 0});
       },
       200, "application/json; charset=UTF-8", R"({"phone":"88"})"},
      {[](Context& c) {
         c.json(Json{{"b", 1}, {"a", "ü"}}, 201);
       },
       201, "application/json; charset=UTF-8", "{\"b\":1,\"a\":\"ü\"}"},
      {[](Context& c) { c.json(Json("\xFF")); }, 200, "application/json; charset=UTF-8",
       "\"\xEF\xBF\xBD\""},
      {[](Context& c) { c.text("bad body", 400); }, 400, "text/plain; charset=UTF-8", "bad body"},
      {[](Context& c) { c.html("<p>hi</p>"); }, 200, "text/html; charset=UTF-8", "<p>hi</p>"},
      {[](Context& c) { c.bytes("image/png", "PNG"); }, 200, "image/png", "PNG"},
      {[](Context& c) { c.status(204); }, 204, "", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body);
    Context c = make("/a");
    test.answer(c);
    EXPECT_EQ(c.response().status, test.status);
    EXPECT_EQ(c.response().content_type, test.type);
    EXPECT_EQ(c.response().body, test.body);
  }
}

TEST_F(ContextTest, RedirectSetsLocation) {
  Context c = make("/a");
  c.redirect("/zerova/home");
  EXPECT_EQ(c.response().status, 302);
  EXPECT_EQ(c.response().headers.get("Location"), "/zerova/home");
}

TEST_F(ContextTest, ServesFilesFromDisk) {
  const auto dir = std::filesystem::path(ZK_TEST_BINARY_DIR) / "http_context_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "promo.MP4", std::ios::binary) << "video bytes";
  Context c = make("/a");
  c.file(dir / "promo.MP4");
  EXPECT_EQ(c.response().status, 200);
  EXPECT_EQ(c.response().content_type, "video/mp4");
  EXPECT_EQ(c.response().body, "video bytes");
  c.file(dir / "missing.mp4");
  EXPECT_EQ(c.response().status, 404);
  c.file(dir);  // a folder is no file
  EXPECT_EQ(c.response().status, 404);
}

TEST_F(ContextTest, RenderAnswersPageOrTheRendererError) {
  renderer = [](const std::string& name, const Json& data) -> Page {
    if (name == "broken.html") throw std::runtime_error("template broken.html: unexpected '%}'");
    Page page{name + ":" + data.dump(), {}};
    page.headers.add("Content-Security-Policy", "script-src 'nonce-1'");
    return page;
  };
  Context c = make("/a");
  c.render("home.html", Json{{"glTour", "kiosk"}});
  EXPECT_EQ(c.response().status, 200);
  EXPECT_EQ(c.response().content_type, "text/html; charset=UTF-8");
  EXPECT_EQ(c.response().body, R"(home.html:{"glTour":"kiosk"})");
  EXPECT_EQ(c.response().headers.get("Content-Security-Policy"), "script-src 'nonce-1'");

  c.render("broken.html", Json::object());
  EXPECT_EQ(c.response().status, 500);
  EXPECT_EQ(c.response().content_type, "text/plain; charset=UTF-8");
  EXPECT_EQ(c.response().body, "template broken.html: unexpected '%}'");
}

TEST_F(ContextTest, RenderWithoutRendererIs500) {
  Context c = make("/a");
  c.render("home.html", Json::object());
  EXPECT_EQ(c.response().status, 500);
  EXPECT_EQ(c.response().body, "no template renderer");
}

}  // namespace
}  // namespace zk::http
