#include "template/template_parse.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <span>
#include <unordered_set>
#include <utility>

namespace zk::tmpl {
namespace {

// Deeper nesting is surely a mistake, and the parser and renderer recurse per level.
constexpr int kMaxNesting = 100;

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view s) {
  auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

int CountLines(std::string_view s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

struct Token {
  enum class Kind { kText, kVar, kTag };
  Kind kind;
  std::string_view body;  // the text, or the trimmed inside of {{ }} / {% %}
  int line;
};

// Splits template text into text runs, variables and tags. {# #} comments and
// {% comment %} sections are dropped here, so nothing inside them is ever parsed.
class Lexer {
 public:
  Lexer(std::string_view name, std::string_view source) : name_(name), src_(source) {}

  std::vector<Token> Run() {
    while (pos_ < src_.size()) {
      std::size_t open = FindOpening();
      if (open > pos_) {
        tokens_.push_back({Token::Kind::kText, src_.substr(pos_, open - pos_), line_});
        Advance(open);
      }
      if (open < src_.size()) ReadTag();
    }
    return std::move(tokens_);
  }

 private:
  std::size_t FindOpening() const {
    for (auto at = src_.find('{', pos_); at != std::string_view::npos;
         at = src_.find('{', at + 1)) {
      if (at + 1 < src_.size() &&
          std::string_view("{%#").find(src_[at + 1]) != std::string_view::npos)
        return at;
    }
    return src_.size();
  }

  void ReadTag() {
    const char kind = src_[pos_ + 1];
    const std::string_view closer = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
    const auto close = src_.find(closer, pos_ + 2);
    if (close == std::string_view::npos) {
      ThrowAt(name_, line_, std::string("unclosed tag '{") + kind + "'");
    }
    const auto body = Trim(src_.substr(pos_ + 2, close - pos_ - 2));
    const int line = line_;
    Advance(close + 2);
    if (kind == '#') return;
    if (kind == '%' && body.substr(0, body.find_first_of(kBlanks)) == "comment") {
      SkipComment(line);
      return;
    }
    tokens_.push_back({kind == '{' ? Token::Kind::kVar : Token::Kind::kTag, body, line});
  }

  void SkipComment(int line) {
    for (auto open = src_.find("{%", pos_); open != std::string_view::npos;
         open = src_.find("{%", open + 2)) {
      const auto close = src_.find("%}", open + 2);
      if (close == std::string_view::npos) break;
      if (Trim(src_.substr(open + 2, close - open - 2)) == "endcomment") {
        Advance(close + 2);
        return;
      }
    }
    ThrowAt(name_, line, "unclosed block 'comment'");
  }

  void Advance(std::size_t to) {
    line_ += CountLines(src_.substr(pos_, to - pos_));
    pos_ = to;
  }

  std::string_view name_;
  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> tokens_;
};

struct Lexeme {
  enum class Kind { kWord, kString, kNumber, kPunct };
  Kind kind;
  std::string text;  // strings without their quotes and escapes
};

bool IsWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsWordChar(char c) {
  return IsWordStart(c) || IsDigit(c) || c == '.';
}

// Splits the inside of a tag into words (names and dotted paths), literals and operators.
class TagSplitter {
 public:
  TagSplitter(std::string_view name, int line, std::string_view body)
      : name_(name), line_(line), s_(body) {}

  std::vector<Lexeme> Run() {
    std::vector<Lexeme> out;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (kBlanks.find(c) != std::string_view::npos) {
        ++i_;
      } else if (c == '"' || c == '\'') {
        out.push_back({Lexeme::Kind::kString, ReadString(c)});
      } else if (IsWordStart(c)) {
        out.push_back({Lexeme::Kind::kWord, std::string(Span(IsWordChar))});
      } else if (IsDigit(c) || (c == '-' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) {
        out.push_back({Lexeme::Kind::kNumber, ReadNumber()});
      } else {
        out.push_back({Lexeme::Kind::kPunct, ReadPunct()});
      }
    }
    return out;
  }

 private:
  template <class Pred>
  std::string_view Span(Pred pred) {
    const auto start = i_;
    while (i_ < s_.size() && pred(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  std::string ReadString(char quote) {
    std::string text;
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] == quote) {
        ++i_;
        return text;
      }
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
      text += s_[i_];
    }
    ThrowAt(name_, line_, "unterminated string");
  }

  std::string ReadNumber() {
    const auto start = i_;
    if (s_[i_] == '-') ++i_;
    Span(IsDigit);
    if (i_ + 1 < s_.size() && s_[i_] == '.' && IsDigit(s_[i_ + 1])) {
      ++i_;
      Span(IsDigit);
    }
    return std::string(s_.substr(start, i_ - start));
  }

  std::string ReadPunct() {
    static constexpr std::array<std::string_view, 10> kOps = {"==", "!=", "<=", ">=", "<",
                                                              ">",  "|",  ":",  ",",  "="};
    for (auto op : kOps) {
      if (s_.substr(i_, op.size()) == op) {
        i_ += op.size();
        return std::string(op);
      }
    }
    ThrowAt(name_, line_, std::string("unexpected character '") + s_[i_] + "'");
  }

  std::string_view name_;
  int line_;
  std::string_view s_;
  std::size_t i_ = 0;
};

std::string Describe(const Lexeme& l) {
  return l.kind == Lexeme::Kind::kString ? "\"" + l.text + "\"" : Quoted(l.text);
}

Json NumberLiteral(const std::string& text) {
  const char* end = text.data() + text.size();
  if (text.find('.') == std::string::npos) {
    std::int64_t n = 0;
    if (std::from_chars(text.data(), end, n).ec == std::errc()) return n;
  }
  double d = 0;
  std::from_chars(text.data(), end, d);
  return d;
}

// Reads values, filter chains and conditions from the lexemes of one tag.
class ExprReader {
 public:
  ExprReader(std::span<const Lexeme> lex, const Registry& registry, std::string_view tmpl, int line,
             std::string_view what)
      : lex_(lex), registry_(registry), tmpl_(tmpl), line_(line), what_(what) {}

  bool AtEnd() const { return pos_ == lex_.size(); }
  void Skip(std::size_t n) { pos_ = std::min(lex_.size(), pos_ + n); }

  bool TakeWord(std::string_view word) { return Take(Lexeme::Kind::kWord, word); }
  bool TakePunct(std::string_view punct) { return Take(Lexeme::Kind::kPunct, punct); }

  // A plain name: no dots, not a literal.
  std::string TakeName(std::string_view role) {
    if (AtEnd()) Fail("missing " + std::string(role));
    const Lexeme& l = lex_[pos_];
    if (l.kind != Lexeme::Kind::kWord || l.text.find('.') != std::string::npos)
      Fail("expected " + std::string(role) + ", got " + Describe(l));
    ++pos_;
    return l.text;
  }

  Operand ReadOperand() {
    if (AtEnd()) Fail("missing value");
    const Lexeme& l = lex_[pos_++];
    switch (l.kind) {
      case Lexeme::Kind::kString:
        return {Operand::Kind::kLiteral, l.text, {}};
      case Lexeme::Kind::kNumber:
        return {Operand::Kind::kLiteral, NumberLiteral(l.text), {}};
      case Lexeme::Kind::kWord:
        return WordOperand(l);
      case Lexeme::Kind::kPunct:
        break;
    }
    Fail("unexpected " + Describe(l));
  }

  FilterExpr ReadFilterExpr() {
    FilterExpr expr{ReadOperand(), {}};
    while (TakePunct("|")) {
      std::string name = TakeName("filter name");
      auto it = registry_.filters.find(name);
      if (it == registry_.filters.end()) Fail("unknown filter " + Quoted(name));
      std::optional<Operand> arg;
      if (TakePunct(":")) arg = ReadOperand();
      const FilterArg wants = it->second.options.arg;
      if (arg && wants == FilterArg::kNone) Fail("filter " + Quoted(name) + " takes no argument");
      if (!arg && wants == FilterArg::kRequired)
        Fail("filter " + Quoted(name) + " needs an argument");
      expr.filters.push_back({&it->second, std::move(name), std::move(arg)});
    }
    return expr;
  }

  // or < and < not < comparisons, as in Django.
  Cond ReadCond() { return ReadChain(Cond::Op::kOr, "or", &ExprReader::ReadAnd); }

  // "a=b c=d", or the older "b as a".
  std::vector<Assignment> ReadAssignments() {
    std::vector<Assignment> out;
    if (pos_ + 1 < lex_.size() && lex_[pos_ + 1].kind == Lexeme::Kind::kPunct &&
        lex_[pos_ + 1].text == "=") {
      while (!AtEnd()) {
        std::string name = TakeName("variable name");
        if (!TakePunct("=")) Fail("expected '=' after " + Quoted(name));
        out.push_back({std::move(name), ReadFilterExpr()});
      }
    } else {
      FilterExpr value = ReadFilterExpr();
      if (!TakeWord("as")) Fail("expected name=value");
      out.push_back({TakeName("variable name"), std::move(value)});
    }
    return out;
  }

  void ExpectEnd() {
    if (!AtEnd()) Fail("unexpected " + Describe(lex_[pos_]));
  }

  [[noreturn]] void Fail(const std::string& message) const {
    ThrowAt(tmpl_, line_, what_.empty() ? message : message + " in " + Quoted(what_));
  }

 private:
  bool Take(Lexeme::Kind kind, std::string_view text) {
    if (AtEnd() || lex_[pos_].kind != kind || lex_[pos_].text != text) return false;
    ++pos_;
    return true;
  }

  bool PeekWord(std::string_view word, std::size_t ahead = 0) const {
    const auto at = pos_ + ahead;
    return at < lex_.size() && lex_[at].kind == Lexeme::Kind::kWord && lex_[at].text == word;
  }

  Operand WordOperand(const Lexeme& l) {
    if (l.text == "True") return {Operand::Kind::kLiteral, true, {}};
    if (l.text == "False") return {Operand::Kind::kLiteral, false, {}};
    if (l.text == "None") return {Operand::Kind::kLiteral, nullptr, {}};
    if (l.text == "and" || l.text == "or" || l.text == "not" || l.text == "in")
      Fail("unexpected " + Describe(l));
    if (l.text == "block.super") return {Operand::Kind::kBlockSuper, {}, {}};
    Operand op{Operand::Kind::kVariable, {}, {}};
    std::string_view rest = l.text;
    while (true) {
      const auto dot = rest.find('.');
      const auto key = rest.substr(0, dot);
      if (key.empty()) Fail("bad variable name " + Describe(l));
      Segment seg{std::string(key), std::nullopt};
      std::size_t index = 0;
      if (IsDigit(key.front()) &&
          std::from_chars(key.data(), key.data() + key.size(), index).ptr == key.end())
        seg.index = index;
      op.path.push_back(std::move(seg));
      if (dot == std::string_view::npos) return op;
      rest.remove_prefix(dot + 1);
    }
  }

  Cond ReadChain(Cond::Op op, std::string_view word, Cond (ExprReader::*next)()) {
    Cond first = (this->*next)();
    if (!PeekWord(word)) return first;
    Cond chain{op, {}, {}};
    chain.children.push_back(std::move(first));
    while (TakeWord(word)) chain.children.push_back((this->*next)());
    return chain;
  }

  Cond ReadAnd() { return ReadChain(Cond::Op::kAnd, "and", &ExprReader::ReadNot); }

  Cond ReadNot() {
    bool negate = false;
    while (TakeWord("not")) negate = !negate;
    Cond c = ReadComparison();
    if (!negate) return c;
    Cond n{Cond::Op::kNot, {}, {}};
    n.children.push_back(std::move(c));
    return n;
  }

  Cond ReadComparison() {
    static constexpr std::array<std::pair<std::string_view, Cond::Op>, 6> kOps = {{
        {"==", Cond::Op::kEq},
        {"!=", Cond::Op::kNe},
        {"<", Cond::Op::kLt},
        {">", Cond::Op::kGt},
        {"<=", Cond::Op::kLe},
        {">=", Cond::Op::kGe},
    }};
    Cond c{Cond::Op::kTest, {}, {}};
    c.operands.push_back(ReadFilterExpr());
    if (PeekWord("not") && PeekWord("in", 1)) {
      pos_ += 2;
      c.op = Cond::Op::kNotIn;
    } else if (TakeWord("in")) {
      c.op = Cond::Op::kIn;
    } else {
      auto op = std::find_if(kOps.begin(), kOps.end(), [&](auto& o) { return TakePunct(o.first); });
      if (op == kOps.end()) return c;
      c.op = op->second;
    }
    c.operands.push_back(ReadFilterExpr());
    return c;
  }

  std::span<const Lexeme> lex_;
  std::size_t pos_ = 0;
  const Registry& registry_;
  std::string_view tmpl_;
  int line_;
  std::string_view what_;
};

// A tag split into lexemes; the first is its name.
struct Tag {
  std::vector<Lexeme> lex;
  int line = 0;
  const std::string& name() const { return lex.front().text; }
};

// Tags that only continue or close another one.
constexpr std::array<std::string_view, 9> kInnerTags = {"elif",     "else",          "endif",
                                                        "empty",    "endfor",        "endwith",
                                                        "endblock", "endautoescape", "endcomment"};

template <class F>
void ForEachBody(const Node& node, F&& f) {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, IfNode>) {
          for (const auto& b : n.branches) f(b.body);
          f(n.otherwise);
        } else if constexpr (std::is_same_v<T, ForNode>) {
          f(n.body);
          f(n.empty);
        } else if constexpr (requires { n.body; }) {
          f(n.body);
        }
      },
      node.kind);
}

using NodeKind = decltype(Node::kind);

class Parser {
 public:
  using TagParser = NodeKind (Parser::*)(const Tag&);
  static const std::array<std::pair<std::string_view, TagParser>, 6> kTags;

  Parser(Template& t, const Registry& registry)
      : t_(t), registry_(registry), tokens_(Lexer(t.name, t.source).Run()) {}

  void Run() {
    t_.nodes = ParseNodes(nullptr, {}, nullptr);
    IndexBlocks(t_.nodes);
  }

 private:
  using Ends = std::initializer_list<std::string_view>;

  // Parses up to a tag named in ends (stored in *end), or to the end of the text when opener is
  // null.
  NodeList ParseNodes(const Tag* opener, Ends ends, Tag* end) {
    if (++depth_ > kMaxNesting) {
      ThrowAt(t_.name, opener->line,
              "tags nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    NodeList nodes;
    while (next_ < tokens_.size()) {
      const Token& tok = tokens_[next_++];
      if (tok.kind == Token::Kind::kText) {
        nodes.push_back({TextNode{std::string(tok.body)}, tok.line});
        continue;
      }
      if (tok.kind == Token::Kind::kVar) {
        nodes.push_back({VarNode{ParseVar(tok)}, tok.line});
        continue;
      }
      Tag tag = Split(tok);
      if (std::find(ends.begin(), ends.end(), tag.name()) != ends.end()) {
        *end = std::move(tag);
        --depth_;
        return nodes;
      }
      if (tag.name() == "extends") {
        ParseExtends(tag, opener == nullptr && OnlyText(nodes));
      } else {
        nodes.push_back({ParseTag(tag, ends), tag.line});
      }
    }
    if (opener) ThrowAt(t_.name, opener->line, "unclosed block " + Quoted(opener->name()));
    --depth_;
    return nodes;
  }

  static bool OnlyText(const NodeList& nodes) {
    return std::all_of(nodes.begin(), nodes.end(),
                       [](const Node& n) { return std::holds_alternative<TextNode>(n.kind); });
  }

  Tag Split(const Token& tok) const {
    Tag tag{TagSplitter(t_.name, tok.line, tok.body).Run(), tok.line};
    if (tag.lex.empty()) ThrowAt(t_.name, tok.line, "empty tag");
    if (tag.lex.front().kind != Lexeme::Kind::kWord)
      ThrowAt(t_.name, tok.line, "expected a tag name, got " + Describe(tag.lex.front()));
    return tag;
  }

  // Reads the tag's arguments, or its first count arguments.
  ExprReader Reader(const Tag& tag, std::size_t count = std::dynamic_extent) const {
    return ExprReader(std::span<const Lexeme>(tag.lex).subspan(1, count), registry_, t_.name,
                      tag.line, tag.name());
  }

  FilterExpr ParseVar(const Token& tok) const {
    auto lex = TagSplitter(t_.name, tok.line, tok.body).Run();
    ExprReader r(lex, registry_, t_.name, tok.line, {});
    if (r.AtEnd()) ThrowAt(t_.name, tok.line, "empty variable tag");
    FilterExpr expr = r.ReadFilterExpr();
    r.ExpectEnd();
    return expr;
  }

  void ParseExtends(const Tag& tag, bool first) {
    if (!first || t_.extends) ThrowAt(t_.name, tag.line, "'extends' must be the first tag");
    ExprReader r = Reader(tag);
    t_.extends = r.ReadFilterExpr();
    r.ExpectEnd();
    t_.extends_line = tag.line;
  }

  NodeKind ParseTag(const Tag& tag, Ends ends) {
    const std::string& name = tag.name();
    for (const auto& [tag_name, parse] : kTags) {
      if (tag_name == name) return (this->*parse)(tag);
    }
    if (auto fn = registry_.functions.find(name); fn != registry_.functions.end())
      return ParseCall(tag, fn->second);
    if (std::find(kInnerTags.begin(), kInnerTags.end(), name) == kInnerTags.end())
      ThrowAt(t_.name, tag.line, "unknown tag " + Quoted(name));
    std::string message = "unexpected " + Quoted(name);
    for (auto e = ends.begin(); e != ends.end(); ++e)
      message += (e == ends.begin() ? ", expected " : " or ") + Quoted(*e);
    ThrowAt(t_.name, tag.line, message);
  }

  void ExpectBare(const Tag& tag) const { Reader(tag).ExpectEnd(); }

  Cond ParseCondition(const Tag& tag) const {
    ExprReader r = Reader(tag);
    if (r.AtEnd()) r.Fail("missing condition");
    Cond c = r.ReadCond();
    r.ExpectEnd();
    return c;
  }

  NodeKind ParseIf(const Tag& tag) {
    IfNode node;
    Tag end;
    Cond cond = ParseCondition(tag);
    node.branches.push_back({std::move(cond), ParseNodes(&tag, {"elif", "else", "endif"}, &end)});
    while (end.name() == "elif") {
      Cond next = ParseCondition(end);
      node.branches.push_back({std::move(next), ParseNodes(&tag, {"elif", "else", "endif"}, &end)});
    }
    if (end.name() == "else") {
      ExpectBare(end);
      node.otherwise = ParseNodes(&tag, {"endif"}, &end);
    }
    ExpectBare(end);
    return node;
  }

  NodeKind ParseFor(const Tag& tag) {
    ForNode node;
    ExprReader r = Reader(tag);
    do {
      node.vars.push_back(r.TakeName("loop variable"));
    } while (r.TakePunct(","));
    if (!r.TakeWord("in")) r.Fail("expected 'in'");
    node.sequence = r.ReadFilterExpr();
    node.reversed = r.TakeWord("reversed");
    r.ExpectEnd();
    Tag end;
    node.body = ParseNodes(&tag, {"empty", "endfor"}, &end);
    if (end.name() == "empty") {
      ExpectBare(end);
      node.empty = ParseNodes(&tag, {"endfor"}, &end);
    }
    ExpectBare(end);
    return node;
  }

  NodeKind ParseWith(const Tag& tag) {
    ExprReader r = Reader(tag);
    if (r.AtEnd()) r.Fail("missing assignment");
    WithNode node{r.ReadAssignments(), {}};
    Tag end;
    node.body = ParseNodes(&tag, {"endwith"}, &end);
    ExpectBare(end);
    return node;
  }

  NodeKind ParseBlock(const Tag& tag) {
    ExprReader r = Reader(tag);
    BlockNode node{r.TakeName("block name"), {}};
    r.ExpectEnd();
    if (!block_names_.insert(node.name).second)
      ThrowAt(t_.name, tag.line, "block " + Quoted(node.name) + " defined twice");
    Tag end;
    node.body = ParseNodes(&tag, {"endblock"}, &end);
    ExprReader e = Reader(end);
    if (!e.AtEnd() && e.TakeName("block name") != node.name)
      e.Fail("name does not match block " + Quoted(node.name));
    e.ExpectEnd();
    return node;
  }

  NodeKind ParseInclude(const Tag& tag) {
    ExprReader r = Reader(tag);
    IncludeNode node{r.ReadFilterExpr(), {}};
    if (r.TakeWord("with")) node.vars = r.ReadAssignments();
    r.ExpectEnd();
    return node;
  }

  NodeKind ParseAutoescape(const Tag& tag) {
    ExprReader r = Reader(tag);
    AutoescapeNode node;
    if (r.TakeWord("off")) {
      node.on = false;
    } else if (!r.TakeWord("on")) {
      r.Fail("expected 'on' or 'off'");
    }
    r.ExpectEnd();
    Tag end;
    node.body = ParseNodes(&tag, {"endautoescape"}, &end);
    ExpectBare(end);
    return node;
  }

  // {% name arg ... [as var] %}
  CallNode ParseCall(const Tag& tag, const TemplateEngine::Function& fn) const {
    CallNode node{&fn, tag.name(), {}, std::nullopt};
    std::size_t count = tag.lex.size() - 1;
    if (count >= 2 && tag.lex[count - 1].kind == Lexeme::Kind::kWord &&
        tag.lex[count - 1].text == "as") {
      count -= 2;
      ExprReader name = Reader(tag);
      name.Skip(count + 1);
      node.as_var = name.TakeName("variable name");
    }
    ExprReader r = Reader(tag, count);
    while (!r.AtEnd()) node.args.push_back(r.ReadFilterExpr());
    return node;
  }

  void IndexBlocks(const NodeList& nodes) {
    for (const Node& n : nodes) {
      if (const auto* block = std::get_if<BlockNode>(&n.kind))
        t_.blocks.emplace(block->name, block);
      ForEachBody(n, [&](const NodeList& body) { IndexBlocks(body); });
    }
  }

  Template& t_;
  const Registry& registry_;
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  int depth_ = 0;
  std::unordered_set<std::string> block_names_;
};

const std::array<std::pair<std::string_view, Parser::TagParser>, 6> Parser::kTags = {{
    {"if", &Parser::ParseIf},
    {"for", &Parser::ParseFor},
    {"with", &Parser::ParseWith},
    {"block", &Parser::ParseBlock},
    {"include", &Parser::ParseInclude},
    {"autoescape", &Parser::ParseAutoescape},
}};

}  // namespace

bool IsBuiltinTag(std::string_view name) {
  return name == "extends" || name == "comment" ||
         std::any_of(Parser::kTags.begin(), Parser::kTags.end(),
                     [&](const auto& tag) { return tag.first == name; }) ||
         std::find(kInnerTags.begin(), kInnerTags.end(), name) != kInnerTags.end();
}

std::shared_ptr<const Template> ParseTemplate(std::string name, std::string source,
                                              const Registry& registry) {
  auto t = std::make_shared<Template>();
  t->name = std::move(name);
  t->source = std::move(source);
  Parser(*t, registry).Run();
  return t;
}

}  // namespace zk::tmpl
