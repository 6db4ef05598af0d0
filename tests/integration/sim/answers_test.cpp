// Answer templates: variables, case selection and fragments.
#include "sim/answers.hpp"

#include <gtest/gtest.h>

namespace zk::sim {
namespace {

// The values differ in type on purpose, so the cases can tell a kept number or boolean from its
// text.
const Json kVars = {{"id", "77"}, {"n", 4}, {"flag", true}, {"msisdn", "88110001"}};
// The fragment contains a variable itself, so using it shows that fragments are expanded too and
// not pasted in as they are.
const Json kFragments = {{"ok", {{"code", "000"}, {"msg", "Амжилттай"}, {"id", "${id}"}}}};

TEST(Answers, ExpandsVariablesCasesAndFragments) {
  struct Case {
    const char* spec;
    const char* expected;
  };
  // Keys beside "$use" are laid over the fragment. With "ok", the code "000" becomes "001", a null
  // msg removes that key, id still expands to "77", and the new key extra lands at the end.
  const Case cases[] = {
      {R"("${id}")", R"("77")"},
      {R"("${n}")", "4"},  // a whole string keeps the variable's type
      {R"("${flag}")", "true"},
      {R"("RQ${id}-${n}")", R"("RQ77-4")"},
      {R"("${missing}")", R"("")"},
      {R"("x${missing}y")", R"("xy")"},
      {R"("${id")", R"("${id")"},  // unterminated: left as it is
      {R"(["${id}", {"a": "${n}"}, 5, null])", R"(["77",{"a":4},5,null])"},
      {R"({"$by": "msisdn", "cases": {"88110001": {"hit": "${id}"}}, "default": 0})",
       R"({"hit":"77"})"},
      {R"({"$by": "id", "cases": {"1": 1}, "default": {"miss": true}})", R"({"miss":true})"},
      {R"({"$by": "id", "cases": {}})", "null"},
      {R"({"$by": "n", "cases": {"4": "number keys read as text"}})",
       R"("number keys read as text")"},
      {R"({"$use": "ok"})", R"({"code":"000","msg":"Амжилттай","id":"77"})"},
      {R"({"$use": "ok", "code": "001", "msg": null, "extra": 1})",
       R"({"code":"001","id":"77","extra":1})"},
      {R"({"$use": "nothing", "a": 1})", R"({"a":1})"},
      {R"({"outer": {"$by": "msisdn", "cases": {"88110001": {"$use": "ok"}}}})",
       R"({"outer":{"code":"000","msg":"Амжилттай","id":"77"}})"},
  };
  // Comparing dumped text checks key order and types as well: 4 and "4" would differ.
  for (const auto& [spec, expected] : cases)
    EXPECT_EQ(expand(Json::parse(spec), kVars, kFragments).dump(), expected) << spec;
}

TEST(Answers, CommonVariablesAreLocalTimeAndAGrowingNumber) {
  const Json first = common_vars();
  const Json second = common_vars();
  EXPECT_EQ(first["now14"].get<std::string>().size(), 14u);
  EXPECT_EQ(first["now"].get<std::string>().size(), 19u);
  // Both values come from one call, so midnight falling between two calls cannot make them
  // disagree.
  EXPECT_EQ(first["now"].get<std::string>().substr(0, 10), first["date"].get<std::string>());
  // seq is text and is converted before comparing. The difference is exactly 1 only while nothing
  // else calls common_vars in between.
  EXPECT_EQ(std::stoll(second["seq"].get<std::string>()),
            std::stoll(first["seq"].get<std::string>()) + 1);
}

}  // namespace
}  // namespace zk::sim
