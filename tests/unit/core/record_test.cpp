/*
 * Checks how records turn into JSON and back, how strict the JSON parsers are, and how application
 * errors get their texts. Inner and Sample are declared with ZK_RECORD and cover the member types,
 * so encode and decode can be tried on each. Failures must arrive as DecodeError, usually with an
 * exact text. The AppError tests also depend on the start-up mode and CurLocale, which the whole
 * process shares.
 */
#include "core/record.hpp"

#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "core/config_record.hpp"
#include "core/globals.hpp"
#include "support/startup.hpp"

namespace zk {
namespace {

struct Inner {
  std::string Code;
};
ZK_RECORD(Inner, ZK_OMITEMPTY(Code, "code"));

struct Sample {
  std::string Name;
  bool Flag = false;
  std::int32_t Count = 0;
  double Ratio = 0;
  std::vector<std::string> Tags;
  std::map<std::string, std::string> Extra;
  std::optional<std::int64_t> Maybe;
  Inner Nested;
  Json Any;
};
// The order here is the order of the keys in the output. Only name is written even when empty.
ZK_RECORD(Sample, ZK_FIELD(Name, "name"), ZK_OMITEMPTY(Flag, "flag"), ZK_OMITEMPTY(Count, "count"),
          ZK_OMITEMPTY(Ratio, "ratio"), ZK_OMITEMPTY(Tags, "tags"), ZK_OMITEMPTY(Extra, "extra"),
          ZK_OMITEMPTY(Maybe, "maybe"), ZK_OMITEMPTY(Nested, "nested"), ZK_OMITEMPTY(Any, "any"));

TEST(Record, EncodesInDeclaredOrderAndOmitsEmpty) {
  // A nested record is never left out, even with all its members empty: it becomes {}.
  EXPECT_EQ(encode(Sample{}).dump(), R"({"name":"","nested":{}})");
  // The keys inside Any stay as inserted, z before a.
  Sample s{"n", true, 3, 0.5, {"a"}, {{"k", "v"}}, 7, {"x"}, Json{{"z", 1}, {"a", 2}}};
  EXPECT_EQ(encode(s).dump(),
            R"({"name":"n","flag":true,"count":3,"ratio":0.5,"tags":["a"],"extra":{"k":"v"},)"
            R"("maybe":7,"nested":{"code":"x"},"any":{"z":1,"a":2}})");
}

TEST(Record, EmptyAnyValuesAreOmitted) {
  for (const Json& empty : {Json(), Json(""), Json::object(), Json::array()}) {
    Sample s;
    s.Any = empty;
    EXPECT_EQ(encode(s).dump(), R"({"name":"","nested":{}})") << empty.dump();
  }
  Sample s;
  // In a free JSON value 0 counts as content, although a plain number member such as Count is
  // omitted at 0.
  s.Any = 0;
  EXPECT_EQ(encode(s).dump(), R"({"name":"","nested":{},"any":0})");
}

TEST(Record, RoundTrips) {
  Sample s{"n", true, -3, 1.25, {"a", "b"}, {{"k", "v"}}, 9, {"x"}, Json::array({1, "2"})};
  Sample back;
  decode(encode(s).dump(), back);
  // Compares the encoded forms, since Sample has no equality operator of its own.
  EXPECT_EQ(encode(back), encode(s));
}

// Members without a key in the text keep what they held, so BindIP stays at its default. Text
// after the first JSON value is ignored.
TEST(Record, DecodesOverDefaultsIgnoringUnknownKeysAndTrailingText) {
  MiniSvrConfig c;
  decode(R"({"bind_port":"7000","other":1} trailing garbage)", c);
  EXPECT_EQ(c.BindIP, "0.0.0.0");
  EXPECT_EQ(c.BindPort, "7000");
}

TEST(Record, KeysMatchExactlyFirstThenWithoutCase) {
  Inner in;
  decode(R"({"CODE":"upper"})", in);
  EXPECT_EQ(in.Code, "upper");
  // The exact key wins although the other spelling comes first in the text.
  decode(R"({"CODE":"upper","code":"exact"})", in);
  EXPECT_EQ(in.Code, "exact");
}

TEST(Record, NullLeavesMemberUnchanged) {
  Sample s;
  s.Name = "kept";
  s.Maybe = 1;
  decode(R"({"name":null,"maybe":null})", s);
  EXPECT_EQ(s.Name, "kept");
  // An optional member is the exception: null empties it, while the plain string above keeps its
  // value.
  EXPECT_FALSE(s.Maybe.has_value());
}

// The text names the path to the member, as in Sample.nested.code, and the type it wanted. A whole
// number too large for int32, such as 3000000000, is quoted, but 1.5 is not.
TEST(Record, ErrorTexts) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"name":5})", "json: cannot unmarshal number into field Sample.name of type string"},
      {R"({"flag":"yes"})", "json: cannot unmarshal string into field Sample.flag of type bool"},
      {R"({"count":1.5})", "json: cannot unmarshal number into field Sample.count of type int32"},
      {R"({"count":3000000000})",
       "json: cannot unmarshal number 3000000000 into field Sample.count of type int32"},
      {R"({"tags":"a"})", "json: cannot unmarshal string into field Sample.tags of type []string"},
      {R"({"nested":[]})", "json: cannot unmarshal array into field Sample.nested of type Inner"},
      {R"({"nested":{"code":true}})",
       "json: cannot unmarshal bool into field Sample.nested.code of type string"},
      {R"([1])", "json: cannot unmarshal array into value of type Sample"},
  };
  for (const auto& c : cases) {
    Sample s;
    try {
      decode(std::string_view(c.json), s);
      // Without this a text that decodes by mistake would pass the test unnoticed.
      ADD_FAILURE() << c.json << " decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.json;
    }
  }
}

TEST(Record, SyntaxErrorsAndNumbersBeyondRangeAreDecodeErrors) {
  Sample s;
  // 1e999 is far beyond the largest double, about 1.8e308.
  for (const char* text : {"", "not json", "{\"name\":", "{\"name\":1e999}"}) {
    EXPECT_THROW(decode(std::string_view(text), s), DecodeError) << text;
  }
}

// `levels` arrays, or objects holding the next one under "k", one inside the other.
std::string Nested(std::size_t levels, bool objects) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? R"({"k":)" : "[";
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

// The limit is spelled out here while the tests use kMaxJsonDepth, so the two must change
// together.
const std::string kTooDeep = "json: nesting deeper than 64 levels";

TEST(Record, NestingStopsAtTheDepthLimit) {
  for (const bool objects : {false, true}) {
    // Both parsers must stop at the same depth, for arrays and for objects alike.
    for (const auto parse : {parse_first_value, parse_json}) {
      SCOPED_TRACE(objects ? "objects" : "arrays");
      const Json deepest = parse(Nested(kMaxJsonDepth, objects));
      EXPECT_EQ(deepest.dump(), Nested(kMaxJsonDepth, objects));
      try {
        parse(Nested(kMaxJsonDepth + 1, objects));
        ADD_FAILURE() << "one level past the limit parsed";
      } catch (const DecodeError& e) {
        EXPECT_EQ(e.what(), kTooDeep);
      }
    }
  }
}

TEST(Record, HostileTextsAreDecodeErrors) {
  // The brackets are never closed, so the depth error has to come while reading, before the
  // missing end is noticed.
  const std::string deep(100'000, '[');
  struct Case {
    std::string json;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Built, the deep value would be copied recursively when the object grows for "name".
      {R"({"any":)" + deep + std::string(100'000, ']') + R"(,"name":"x"})", kTooDeep},
      {deep, kTooDeep},
      {R"({"ratio":1e400})", "number overflow parsing '1e400'"},
      {R"({"any":[-1e400]})", "number overflow parsing '-1e400'"},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters, because the first case is over 200,000 long.
    SCOPED_TRACE(c.json.substr(0, 40));
    Sample s;
    try {
      decode(c.json, s);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// parse_json allows blanks around the value but nothing else, while parse_first_value stops after
// the first value and leaves the rest.
TEST(Record, ParseJsonWantsTheWholeText) {
  EXPECT_EQ(parse_json(" {\"a\":[1]} \n").dump(), R"({"a":[1]})");
  EXPECT_EQ(parse_first_value(R"({"a":1} {"b":2})").dump(), R"({"a":1})");
  EXPECT_THROW(parse_json(R"({"a":1} {"b":2})"), DecodeError);
  EXPECT_THROW(parse_json(""), DecodeError);
}

TEST(Record, RepeatedKeysKeepTheirPlaceAndTakeTheLastValue) {
  EXPECT_EQ(parse_json(R"({"a":1,"b":2,"a":[3]})").dump(), R"({"a":[3],"b":2})");
}

// The response text is looked up from the code U007, as no message is passed in.
TEST(AppError, SerialisedFormHasEmptyExceptionAndNoMsg) {
  EXPECT_EQ(encode(AppErrorToJSON(NewAppError("network", "U007"))).dump(),
            R"({"status":false,"response":{"response_code":"U007",)"
            R"("response_msg":"Halvora API response Time out.","Exception":{}}})");
}

TEST(AppError, MessageByModeAndLocale) {
  struct Case {
    const char* tour;
    const char* locale;
    const char* code;
    const char* message;
  };
  // The locale picks the language only in mode "toursim": "kiosk" with en-US and "adkiosk" with
  // ch-CH both give Mongolian. An empty code gets the same text as U100.
  const Case cases[] = {
      {"toursim", "en-US", "U007", "Halvora API response Time out."},
      {"toursim", "en-US", "U100",
       "Failed. Error! Not currently available. Zerova contact center: 2424, 70009090"},
      {"toursim", "kr-KR", "U100",
       "실패 오류! 현재 사용할 수 없습니다. 제로바 문의센터: 2424, 70009090"},
      {"toursim", "ch-CH", "U100", "未成功. 发生错误！ 现在无法使用。咨询热线: 2424, 70009090"},
      {"toursim", "mn-MN", "U100",
       "Алдаа! Одоогоор ашиглах боломжгүй байна. Зерова лавлах төв: 2424, 70009090"},
      {"kiosk", "en-US", "U100",
       "Алдаа! Одоогоор ашиглах боломжгүй байна. Зерова лавлах төв: 2424, 70009090"},
      {"adkiosk", "ch-CH", "",
       "Алдаа! Одоогоор ашиглах боломжгүй байна. Зерова лавлах төв: 2424, 70009090"},
  };
  for (const auto& c : cases) {
    test::UseKioskMode(c.tour);
    CurLocale.set(c.locale);
    const AppError e = NewAppError("runtime", c.code, "cause");
    EXPECT_EQ(e.Message, c.message) << c.tour << " " << c.locale << " " << c.code;
    EXPECT_EQ(e.ErrType, "runtime");
    EXPECT_EQ(e.Error, "cause");
  }
  // Clears the mode and locale of the last case, which later tests in this process would otherwise
  // see.
  test::UseKioskMode("");
  CurLocale.set("");
  // Adding or removing an error code means changing this count.
  EXPECT_EQ(errorMsgMap.size(), 9u);
}

}  // namespace
}  // namespace zk
