/*
 * Renders templates held in memory through TemplateEngine and compares the output, or the error
 * message, exactly. Files hands the engine its loader, Register adds a filter and a function, and
 * the TemplateTest fixture ties them together: Render stores a text as t.html and renders it,
 * Expect runs a table of such texts, and Error returns the message of a failed render. The tests
 * go from single variables and filters to inheritance, errors and size limits, and end with
 * templates that change between and during renders.
 */
#include "template/template.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zk {
namespace {

// Templates kept in memory; may be changed while other threads render.
class Files {
 public:
  explicit Files(std::map<std::string, std::string> files = {}) : files_(std::move(files)) {}

  void Set(const std::string& name, std::string text) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(text);
  }

  // The loader keeps a pointer to this object, so Files must outlive the engine that uses it. An
  // empty optional means there is no such template, which the engine reports as "template not
  // found".
  TemplateEngine::Loader Loader() {
    return [this](const std::string& name) -> std::optional<std::string> {
      std::lock_guard lock(mutex_);
      auto it = files_.find(name);
      if (it == files_.end()) return std::nullopt;
      // The copy is made while the lock is still held, so a later Set cannot change a text that is
      // already being rendered.
      return it->second;
    };
  }

 private:
  // Guards files_ both in Set and in the loader, which may run on different threads.
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

// An engine with what the application registers: a trans filter and a url function.
void Register(TemplateEngine& engine) {
  // The T(...) around the text makes it visible in the output that the filter ran and on what.
  // Declaring that it takes no argument is what turns trans:'x' into a syntax error.
  engine.AddFilter("trans",
                   [](const Json& v, const Json*) -> Json {
                     return v.is_string() ? "T(" + v.get<std::string>() + ")" : "";
                   },
                   {.arg = FilterArg::kNone});
  engine.AddFunction("url", [](const std::vector<Json>& args) {
    // The empty check comes first, since args[0] must not be read from an empty list. The
    // exception leaves the engine as a TemplateError that names the tag and the line.
    if (args.empty() || args[0] != "route") throw std::invalid_argument("no such route");
    std::string path = "http://127.0.0.1:8080/r";
    // dump() writes the value as JSON, so a string keeps its double quotes: the arguments 1 and
    // 'x' add /1/"x". Those quotes and the & of the query let the tests see whether the result
    // gets escaped.
    for (std::size_t i = 1; i < args.size(); ++i) path += "/" + args[i].dump();
    return path + "?a=1&b=2";
  });
}

// The value s holds the five characters that HTML escaping changes, in 14 characters altogether.
// The name is Cyrillic, so its length in characters differs from its length in bytes. Many
// expected outputs depend on these values, so add new ones instead of changing them.
Json Context() {
  return Json::parse(R"({
    "s": "<a href='x'>&\"",
    "name": "Зерова",
    "n": 42, "f": 1.5, "zero": 0, "t": true, "nul": null, "empty": "",
    "l": ["a", "<b>", "c"],
    "nums": [3, 1, 2],
    "pairs": [["x", 1], ["y", 2]],
    "d": {"k1": "v1", "k2": "v2"},
    "deep": {"a": {"b": [{"c": "found"}]}},
    "layout": "base.html"
  })");
}

// The first field is usually template text, but in tests that store their templates beforehand it
// is a template name. The second is the output or the whole error message.
struct Case {
  const char* tmpl;
  const char* want;
};

class TemplateTest : public ::testing::Test {
 protected:
  TemplateTest() : engine_(files_.Loader()) { Register(engine_); }

  // Uses the same name t.html each time, so it also relies on the engine noticing that the text
  // has changed. A TemplateError passes through to the caller.
  std::string Render(const std::string& text, const Json& ctx = Context()) {
    files_.Set("t.html", text);
    return engine_.Render("t.html", ctx);
  }

  void Expect(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      try {
        EXPECT_EQ(Render(c.tmpl), c.want) << c.tmpl;
      } catch (const TemplateError& e) {
        ADD_FAILURE() << c.tmpl << " threw: " << e.what();
      }
    }
  }

  // Renders what is already stored under the name, so the caller must set the text first. A render
  // that succeeds gives "(no error)", which then shows up as a plain mismatch.
  std::string Error(const std::string& name) {
    try {
      engine_.Render(name, Context());
    } catch (const TemplateError& e) {
      return e.what();
    }
    return "(no error)";
  }

  // Must stay declared before engine_: members are built in this order and destroyed in reverse,
  // and the engine's loader points into files_.
  Files files_;
  TemplateEngine engine_;
};

// A path that leads nowhere prints nothing instead of failing, be it an unknown name, an index
// past the end (l.9) or a member of a number (n.x). True prints as a word while None prints
// nothing, which is why one expected text ends in a blank. An object prints as JSON, which is then
// escaped.
TEST_F(TemplateTest, Variables) {
  Expect({
      {"plain text {", "plain text {"},
      {"{{ n }} {{n}} {{ f }} {{ t }} {{ zero }}", "42 42 1.5 True 0"},
      {"[{{ nul }}|{{ missing }}|{{ d.missing }}|{{ l.9 }}|{{ n.x }}]", "[||||]"},
      {"{{ deep.a.b.0.c }} {{ l.1 }} {{ d.k2 }}", "found &lt;b&gt; v2"},
      {"{{ d }}", "{&quot;k1&quot;:&quot;v1&quot;,&quot;k2&quot;:&quot;v2&quot;}"},
      {"{{ 'lit' }} {{ \"dq\" }} {{ 7 }} {{ -2.5 }} {{ True }} {{ None }}", "lit dq 7 -2.5 True "},
      {"{{ 'it\\'s' }}", "it's"},
      {"{{ name }}", "Зерова"},
  });
}

// Data is escaped, while literals in the template are not, even as the argument of default.
// Escaping happens once however often escape is applied. The safe mark survives lower but is lost
// in upper, and the result of trans is escaped even for a literal. The length of s is 14 because
// filters see the raw text, not the longer escaped one.
TEST_F(TemplateTest, AutoescapeAndSafety) {
  Expect({
      {"{{ s }}", "&lt;a href=&#x27;x&#x27;&gt;&amp;&quot;"},
      {"{{ s|safe }}", "<a href='x'>&\""},
      {"{{ s|escape }}|{{ s|escape|escape }}",
       "&lt;a href=&#x27;x&#x27;&gt;&amp;&quot;|"
       "&lt;a href=&#x27;x&#x27;&gt;&amp;&quot;"},
      {"{{ s|safe|escape }}", "<a href='x'>&\""},
      {"{% autoescape off %}{{ s }}{% endautoescape %}{{ s|length }}", "<a href='x'>&\"14"},
      {"{% autoescape off %}{% autoescape on %}{{ l.1 }}{% endautoescape %}{% endautoescape %}",
       "&lt;b&gt;"},
      {"{{ '<i>' }}|{{ missing|default:'<i>' }}|{{ l.1|default:'x' }}", "<i>|<i>|&lt;b&gt;"},
      {"{{ s|safe|lower }}|{{ s|safe|upper }}",
       "<a href='x'>&\"|&lt;A HREF=&#x27;X&#x27;&gt;&amp;&quot;"},
      {"{{ '<b>'|trans }}", "T(&lt;b&gt;)"},
  });
}

// Default replaces any false value, so zero gives "z". Length counts characters: 6 for the
// Cyrillic name, though it takes 12 bytes. Add treats '2' and '-3' as numbers, joins texts and
// lists, and gives nothing for a text and a number; the largest 64-bit integer plus 1 turns into a
// floating-point value instead of wrapping. A number passes through join unchanged, and list items
// are escaped when joined.
TEST_F(TemplateTest, Filters) {
  Expect({
      {"{{ missing|default:'-' }} {{ zero|default:'z' }} {{ n|default:'z' }} {{ empty|default:n }}",
       "- z 42 42"},
      {"{{ name|length }} {{ l|length }} {{ d|length }} {{ missing|length }} {{ n|length }}",
       "6 3 2 0 0"},
      {"{{ 'abc Өгөх ü ӏ'|upper }}|{{ 'ЗЕРОВА Ü ÀÉ XY'|lower }}|{{ n|upper }}",
       "ABC ӨГӨХ Ü Ӏ|зерова ü àé xy|42"},
      {"{{ 2|add:3 }} {{ '2'|add:'-3' }} {{ 'a'|add:'b' }} {{ 1.5|add:1 }} {{ 'a'|add:1 }}|"
       "{{ l|add:nums|length }} {{ 9223372036854775807|add:1 }}",
       "5 -1 ab 2.5 |6 9.223372036854776e+18"},
      {"{{ l|join:', ' }} {{ nums|join:'' }} {{ n|join:'-' }}", "a, &lt;b&gt;, c 312 42"},
      {"{{ 'Зерова'|trans }} {{ n|trans }}.", "T(Зерова) ."},
  });
}

TEST_F(TemplateTest, EscapeJs) {
  // A braced list of pairs that start with a string becomes a JSON object, here with the single
  // key v. The bytes E2 80 A8 and E2 80 A9 are the characters U+2028 and U+2029, which JavaScript
  // treats as line ends. The last letter is outside ASCII too but needs no escape. The result
  // holds nothing that HTML escaping would change.
  Json ctx = {{"v", "a'b\"c\\<>&=-;`\n\x01\xE2\x80\xA8\xE2\x80\xA9ö"}};
  EXPECT_EQ(Render("{{ v|escapejs }}", ctx),
            "a\\u0027b\\u0022c\\u005C\\u003C\\u003E\\u0026\\u003D\\u002D\\u003B\\u0060"
            "\\u000A\\u0001\\u2028\\u2029ö");
}

TEST_F(TemplateTest, NumberFormats) {
  struct NumCase {
    Json value;
    const char* arg;  // nullptr: no argument
    const char* want;
  };
  // Without an argument one decimal is shown and dropped when the value is whole: 34.26 gives
  // 34.3, 34.0 gives 34. A positive argument fixes the number of decimals, and a negative one
  // drops them only for whole values, so -3 turns 34.26 into 34.260 but 34.0 into 34. Halves round
  // away from zero as the decimal digits read: 2.675 gives 2.68 although its binary value is
  // slightly lower. A result that rounds to zero loses its minus sign, and an argument that is no
  // number leaves the value as it was.
  const std::vector<NumCase> floats = {
      {34.23234, nullptr, "34.2"},
      {34.0, nullptr, "34"},
      {34.26, nullptr, "34.3"},
      {34.23234, "3", "34.232"},
      {34, "3", "34.000"},
      {34.0, "-3", "34"},
      {34.26, "-3", "34.260"},
      {2.675, "2", "2.68"},
      {9.99, "1", "10.0"},
      {39.56, "0", "40"},
      {-0.04, nullptr, "0.0"},
      {-1.25, "1", "-1.3"},
      {"12.5", "0", "13"},
      {"abc", nullptr, ""},
      {nullptr, nullptr, ""},
      {1.5, "x", "1.5"},
      {1e20, "1", "100000000000000000000.0"},
  };
  for (const auto& c : floats) {
    // Builds the filter's argument, so "3" makes floatformat:'3' and a null pointer leaves out the
    // colon as well.
    const std::string arg = c.arg ? std::string(":'") + c.arg + "'" : "";
    EXPECT_EQ(Render("{{ v|floatformat" + arg + " }}", {{"v", c.value}}), c.want) << c.value << arg;
  }
  // Only the whole part is grouped, so -1234.5 becomes -1,234.5. The argument replaces the comma,
  // and since the output is escaped, an apostrophe appears as &#x27;. Text that is no number comes
  // back unchanged.
  const std::vector<NumCase> grouped = {
      {1234567, nullptr, "1,234,567"}, {-1234.5, nullptr, "-1,234.5"},
      {100, nullptr, "100"},           {"1000000", "'", "1&#x27;000&#x27;000"},
      {"abc", nullptr, "abc"},         {0, nullptr, "0"},
  };
  for (const auto& c : grouped) {
    // Double quotes are needed here, because one of the separators is itself a single quote.
    const std::string arg = c.arg ? std::string(":\"") + c.arg + "\"" : "";
    EXPECT_EQ(Render("{{ v|intcomma" + arg + " }}", {{"v", c.value}}), c.want) << c.value << arg;
  }
}

TEST_F(TemplateTest, IfOperatorsAndPrecedence) {
  // Values of different kinds are neither equal nor ordered, so both n < 'x' and n > 'x' are
  // false, but 42 equals 42.0. A missing name equals None. For a list, in compares whole items:
  // 'b' is not found because the item is "<b>". With zero and zero or t the result is true, as and
  // is taken first; the other grouping, zero and (zero or t), would be false.
  const std::vector<std::pair<const char*, bool>> conds = {
      {"n", true},
      {"zero", false},
      {"missing", false},
      {"empty", false},
      {"l", true},
      {"nul", false},
      {"n == 42", true},
      {"n == 42.0", true},
      {"n == '42'", false},
      {"n != 41", true},
      {"n < 50", true},
      {"n > 50", false},
      {"n <= 42", true},
      {"n >= 43", false},
      {"'abc' < 'abd'", true},
      {"n < 'x'", false},
      {"n > 'x'", false},
      {"'b' in l", false},
      {"'c' in l", true},
      {"'c' not in l", false},
      {"'k1' in d", true},
      {"'Зер' in name", true},
      {"1 in n", false},
      {"missing == None", true},
      {"nul == None", true},
      {"t == True", true},
      {"not n", false},
      {"not not n", true},
      {"not zero and n", true},
      {"zero or n", true},
      {"zero or zero or t", true},
      {"n and zero", false},
      {"t and t and zero", false},
      {"zero and zero or t", true},  // and binds tighter than or
      {"t or t and zero", true},
      {"not zero == 1", true},  // not (zero == 1)
      {"not 'a' in l", false},  // not ('a' in l)
      {"l|length == 3", true},
      {"d.k1 == 'v1' and nums.0 > nums.1", true},
  };
  for (const auto& [cond, want] : conds) {
    EXPECT_EQ(Render(std::string("{% if ") + cond + " %}T{% else %}F{% endif %}"), want ? "T" : "F")
        << cond;
  }
  // Only the first branch that holds is rendered, and without an else nothing at all may come out.
  // An else belongs to the innermost open if.
  Expect({
      {"{% if zero %}a{% elif missing %}b{% elif n %}c{% else %}d{% endif %}", "c"},
      {"{% if zero %}a{% elif missing %}b{% endif %}.", "."},
      {"{% if t %}{% if zero %}x{% else %}y{% endif %}{% endif %}", "y"},
  });
}

// For the first of three items counter0 is 0, revcounter 3 and revcounter0 2, which gives
// "032True". Reversed walks the list backwards without sorting it: 3, 1, 2 becomes 213. A missing
// value or a number counts as an empty list. Over an object, one loop name gets the key and two
// get key and value, with or without .items. The loop name and forloop are gone after the loop.
TEST_F(TemplateTest, ForLoops) {
  Expect({
      {"{% for x in l %}{{ forloop.counter }}{{ x }}{% if not forloop.last %},{% endif %}{% endfor "
       "%}",
       "1a,2&lt;b&gt;,3c"},
      {"{% for x in nums %}{{ forloop.counter0 }}{{ forloop.revcounter }}{{ forloop.revcounter0 }}"
       "{{ forloop.first }} {% endfor %}",
       "032True 121False 210False "},
      {"{% for x in nums reversed %}{{ x }}{% endfor %}", "213"},
      {"{% for x in missing %}x{% empty %}none{% endfor %}|{% for x in zero %}{% empty %}e{% "
       "endfor %}",
       "none|e"},
      {"{% for k, v in d.items %}{{ k }}={{ v }};{% endfor %}", "k1=v1;k2=v2;"},
      {"{% for k in d %}{{ k }};{% endfor %}{% for k, v in d %}{{ v }};{% endfor %}",
       "k1;k2;v1;v2;"},
      {"{% for p in d.items %}{{ p.0 }}{% endfor %}", "k1k2"},
      {"{% for a, b in pairs %}{{ a }}{{ b }}{% endfor %}", "x1y2"},
      {"{% for a in l %}{% for b in nums %}{{ forloop.parentloop.counter }}{{ forloop.counter }} "
       "{% endfor %}{% endfor %}",
       "11 12 13 21 22 23 31 32 33 "},
      {"{% for x in l %}{% endfor %}[{{ x }}{{ forloop.counter }}]", "[]"},
      {"{% for x in pairs %}{% for y in x %}{{ y }}{% endfor %}{% endfor %}", "x1y2"},
  });
}

// The values of a with are all worked out before any name is set: in n=1 m=n, m still gets the
// outer 42, hence "142". What stands inside a comment is not parsed, so broken tags are fine
// there. The url tag escapes what it prints, but "as" stores the raw text, whose & counts as one
// character in the length of 34. A name stored that way ends with the enclosing block.
TEST_F(TemplateTest, WithCommentsAndFunctions) {
  Expect({
      {"{% with a=d.k1 b='x' %}{{ a }}{{ b }}{% endwith %}[{{ a }}]", "v1x[]"},
      {"{% with n=1 m=n %}{{ n }}{{ m }}{% endwith %}", "142"},
      {"{% with d.k2 as v %}{{ v }}{% endwith %}", "v2"},
      {"{% with h=s|safe %}{{ h }}{% endwith %}", "<a href='x'>&\""},
      {"a{# {{ nope }} #}b{% comment 'why' %}{{ bad {% if %}{% endcomment %}c", "abc"},
      {"{% url 'route' 1 'x' %}", "http://127.0.0.1:8080/r/1/&quot;x&quot;?a=1&amp;b=2"},
      {"{% if t %}{% url 'route' n as u %}{{ u|length }}{% endif %}[{{ u }}]", "34[]"},
  });
}

TEST_F(TemplateTest, InheritanceAcrossTwoLevels) {
  // The block inner sits inside body, so a page can replace the inner one while a template in
  // between wraps the outer one. The block foot asks for a parent although it is the topmost, and
  // gets an empty text.
  files_.Set("base.html",
             "<title>{% block title %}Base{% endblock %}</title>"
             "{% block body %}[{% block inner %}i{% endblock inner %}]{% endblock %}"
             "{% block foot %}{{ block.super }}f{% endblock %}");
  files_.Set("mid.html",
             "{% extends 'base.html' %}{% block title %}Mid-{{ block.super }}{% endblock %}"
             "{% block body %}<{{ block.super }}>{% endblock %}");
  // Each block.super goes up one level: the page asks mid.html, which asks base.html, giving
  // "Page-Mid-Base". The body comes from mid.html, wrapped around the base's brackets, with the
  // page's own inner block inside them.
  EXPECT_EQ(Render("{% extends 'mid.html' %}outside {{ n }} is ignored"
                   "{% block title %}Page-{{ block.super }}{% endblock %}"
                   "{% block inner %}{{ s }}{% endblock %}"),
            "<title>Page-Mid-Base</title><[&lt;a href=&#x27;x&#x27;&gt;&amp;&quot;]>f");
  // The parent's name may come from a variable; layout holds "base.html", so mid.html plays no
  // part here.
  EXPECT_EQ(Render("{% extends layout %}{% block inner %}{% for x in nums %}{{ x }}{% endfor %}"
                   "{% endblock %}"),
            "<title>Base</title>[312]f");
  EXPECT_EQ(Render("{% block a %}{{ block.super }}x{% endblock %}"), "x");
}

TEST_F(TemplateTest, IncludeSeesTheCurrentContext) {
  files_.Set("item.html", "<{{ x }}{{ forloop.counter }}{{ extra|default:'' }}>");
  // This pair uses the same block name as the page that includes it. The expected "outercB" shows
  // that an included template resolves its blocks on its own and does not mix them with the outer
  // page's.
  files_.Set("child.html",
             "{% extends 'base.html' %}{% block b %}c{{ block.super }}{% endblock %}");
  files_.Set("base.html", "{% block b %}B{% endblock %}");
  // An included template sees the loop variables around it, while names given by with last only
  // for the include, so the later extra prints nothing. Outside a loop forloop.counter is empty,
  // which leaves "<42!>".
  Expect({
      {"{% for x in l %}{% include 'item.html' %}{% endfor %}", "<a1><&lt;b&gt;2><c3>"},
      {"{% include 'item.html' with x=n extra='!' %}{{ extra }}", "<42!>"},
      {"{% block b %}outer{% include 'child.html' %}{% endblock %}", "outercB"},
  });
}

TEST_F(TemplateTest, SyntaxErrorsNameTemplateAndLine) {
  const std::vector<Case> cases = {
      {"a\n{% if n %}\nb", "t.html:2: unclosed block 'if'"},
      {"{% for x in l %}{% if t %}{% endfor %}",
       "t.html:1: unexpected 'endfor', expected 'elif' or 'else' or 'endif'"},
      {"x\n\n{% endif %}", "t.html:3: unexpected 'endif'"},
      {"{% bogus %}", "t.html:1: unknown tag 'bogus'"},
      {"\n{{ n|nope }}", "t.html:2: unknown filter 'nope'"},
      {"{{ n|upper:1 }}", "t.html:1: filter 'upper' takes no argument"},
      {"{{ n|default }}", "t.html:1: filter 'default' needs an argument"},
      {"{{ n|trans:'x' }}", "t.html:1: filter 'trans' takes no argument"},
      {"ok\n{{ n", "t.html:2: unclosed tag '{{'"},
      {"{% if n", "t.html:1: unclosed tag '{%'"},
      {"{# x", "t.html:1: unclosed tag '{#'"},
      {"{{ }}", "t.html:1: empty variable tag"},
      {"{% %}", "t.html:1: empty tag"},
      {"{{ n m }}", "t.html:1: unexpected 'm'"},
      {"{{ a..b }}", "t.html:1: bad variable name 'a..b'"},
      {"{{ n @ }}", "t.html:1: unexpected character '@'"},
      {"{{ 'abc }}", "t.html:1: unterminated string"},
      {"{% if %}{% endif %}", "t.html:1: missing condition in 'if'"},
      {"{% if n == %}{% endif %}", "t.html:1: missing value in 'if'"},
      {"{% if n m %}{% endif %}", "t.html:1: unexpected 'm' in 'if'"},
      {"{% if and %}{% endif %}", "t.html:1: unexpected 'and' in 'if'"},
      {"{% if n %}{% else x %}{% endif %}", "t.html:1: unexpected 'x' in 'else'"},
      {"{% for x of l %}{% endfor %}", "t.html:1: expected 'in' in 'for'"},
      {"{% for x.y in l %}{% endfor %}", "t.html:1: expected loop variable, got 'x.y' in 'for'"},
      {"{% with a %}{% endwith %}", "t.html:1: expected name=value in 'with'"},
      {"{% with a=%}{% endwith %}", "t.html:1: missing value in 'with'"},
      {"{% autoescape maybe %}{% endautoescape %}",
       "t.html:1: expected 'on' or 'off' in 'autoescape'"},
      {"{{ n }}{% extends 'base.html' %}", "t.html:1: 'extends' must be the first tag"},
      {"{% block a %}{% endblock %}\n{% block a %}{% endblock %}",
       "t.html:2: block 'a' defined twice"},
      {"{% block a %}{% endblock b %}", "t.html:1: name does not match block 'a' in 'endblock'"},
      {"\n{% comment %}{{ x }}", "t.html:2: unclosed block 'comment'"},
      {"{% endcomment %}", "t.html:1: unexpected 'endcomment'"},
  };
  for (const auto& c : cases) {
    files_.Set("t.html", c.tmpl);
    EXPECT_EQ(Error("t.html"), c.want) << c.tmpl;
  }
  // One opening tag per line lets the line number show which tag hit the limit. None of them is
  // closed, yet the depth is reported first, because it is found while the tags are still being
  // read.
  std::string deep;
  for (int i = 0; i < 101; ++i) deep += "{% if n %}\n";
  files_.Set("t.html", deep);
  EXPECT_EQ(Error("t.html"), "t.html:100: tags nested more than 100 deep");
}

TEST_F(TemplateTest, RenderErrors) {
  // Throws an ordinary exception, to show that the engine turns it into a TemplateError with
  // template, line and filter name.
  engine_.AddFilter("boom",
                    [](const Json&, const Json*) -> Json { throw std::runtime_error("bad"); });
  files_.Set("loop-a.html", "{% extends 'loop-b.html' %}");
  files_.Set("loop-b.html", "\n{% extends 'loop-a.html' %}");
  files_.Set("self.html", "x{% include 'self.html' %}");
  files_.Set("gone-parent.html", "{% extends 'gone.html' %}");
  const std::vector<Case> cases = {
      {"missing.html", "template not found: missing.html"},
      {"loop-a.html", "loop-b.html:2: extends loop through 'loop-a.html'"},
      {"self.html", "self.html:1: templates nested more than 200 deep (include loop?)"},
      {"gone-parent.html", "gone-parent.html:1: template not found: gone.html"},
  };
  // Here the cases hold template names, whose texts are stored above.
  for (const auto& c : cases) EXPECT_EQ(Error(c.tmpl), c.want) << c.tmpl;

  const std::vector<Case> inline_cases = {
      {"a\n{% include 'gone.html' %}", "t.html:2: template not found: gone.html"},
      {"\n\n{{ n|boom }}", "t.html:3: filter 'boom': bad"},
      {"{% url 'elsewhere' %}", "t.html:1: 'url': no such route"},
      {"{% include n %}", "t.html:1: template not found: 42"},
  };
  for (const auto& c : inline_cases) {
    files_.Set("t.html", c.tmpl);
    EXPECT_EQ(Error("t.html"), c.want) << c.tmpl;
  }
  // Names of built-in tags cannot be taken, closing tags included. This is refused on
  // registration, hence std::invalid_argument and not a TemplateError.
  EXPECT_THROW(engine_.AddFunction("if", [](const std::vector<Json>&) { return ""; }),
               std::invalid_argument);
  EXPECT_THROW(engine_.AddFunction("endblock", [](const std::vector<Json>&) { return ""; }),
               std::invalid_argument);
}

TEST(TemplateLimits, BoundStepsOutputAndValueSize) {
  Files files(
      {{"steps.html",
        "{% for a in l %}{% for b in l %}{% for c in l %}{% endfor %}"
        "{% endfor %}{% endfor %}"},
       {"output.html", "{% for a in l %}{% for b in l %}0123456789{% endfor %}{% endfor %}"},
       {"value.html",
        "{% with a=s|add:s %}{% with b=a|add:a %}{{ b|add:b }}"
        "{% endwith %}{% endwith %}"},
       {"join.html", "{{ l|join:s }}"}});
  // Each template passes just one limit. Three nested loops over ten items make 1000 rounds
  // against 500 steps and print nothing. Two loops writing 10 bytes a round pass 64 bytes in the
  // seventh. Doubling a text of 10 gives 20, 40 and then 80. Joining ten numbers with a separator
  // of 10 needs 90 for the separators alone.
  TemplateEngine engine(files.Loader(), {.max_depth = 200, .max_steps = 500, .max_size = 64});
  const Json ctx = {{"l", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}, {"s", "abcdefghij"}};
  const std::vector<Case> cases = {
      {"steps.html", "steps.html:1: rendering took more than 500 steps"},
      {"output.html", "output.html:1: output larger than 64 bytes"},
      {"value.html", "value.html:1: filter 'add' made a value larger than the size limit"},
      {"join.html", "join.html:1: filter 'join': result larger than the size limit"},
  };
  for (const auto& c : cases) {
    try {
      engine.Render(c.tmpl, ctx);
      // Reached only if no limit stopped the render; without it such a case would pass unnoticed.
      ADD_FAILURE() << c.tmpl << " rendered";
    } catch (const TemplateError& e) {
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }
}

TEST_F(TemplateTest, ChangedTemplateIsPickedUpByTheNextRender) {
  files_.Set("base.html", "[{% block b %}{% endblock %}]");
  files_.Set("page.html", "{% extends 'base.html' %}{% block b %}one{% endblock %}");
  EXPECT_EQ(engine_.Render("page.html", Context()), "[one]");
  // Only the parent changes, so the engine must check the whole chain for new text and not just
  // the page it was asked for.
  files_.Set("base.html", "({% block b %}{% endblock %})");
  EXPECT_EQ(engine_.Render("page.html", Context()), "(one)");
  // A broken new text gives an error, not the last good output, and the next correct text renders
  // again.
  files_.Set("page.html", "{% extends 'base.html' %}{% block b %}{% endblock %");
  EXPECT_EQ(Error("page.html"), "page.html:1: unclosed tag '{%'");
  files_.Set("page.html", "{% extends 'base.html' %}{% block b %}two{% endblock %}");
  EXPECT_EQ(engine_.Render("page.html", Context()), "(two)");
}

TEST_F(TemplateTest, ConcurrentRendersWhileTemplatesChange) {
  files_.Set("base.html", "<{% block b %}{% endblock %}>");
  files_.Set("row.html", "{{ x }}{% if not forloop.last %},{% endif %}");
  files_.Set("page.html",
             "{% extends 'base.html' %}{% block b %}{% for x in nums %}"
             "{% include 'row.html' %}{% endfor %}{% endblock %}");
  // The readers are joined before this is set, so the parent template may keep changing through
  // all of their renders.
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int i = 0; !stop; ++i)
      files_.Set("base.html",
                 i % 2 ? "<{% block b %}{% endblock %}>" : "({% block b %}{% endblock %})");
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad = 0;
  for (int t = 0; t < 6; ++t) {
    // Six threads share one engine with no lock of their own, 300 renders each.
    readers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        const std::string out = engine_.Render("page.html", Context());
        // Either version is fine, but a mix such as "<3,1,2)" would mean that one render saw two
        // texts. Misses are counted in an atomic and checked once on the main thread.
        if (out != "<3,1,2>" && out != "(3,1,2)") ++bad;
      }
    });
  }
  for (auto& r : readers) r.join();
  stop = true;
  // A std::thread destroyed without being joined ends the program, and the writer uses stop and
  // files_, which must still exist while it runs.
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace zk
