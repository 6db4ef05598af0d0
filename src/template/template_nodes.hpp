// The parsed form of a template: a tree of nodes that the renderer walks. Built once per
// template text and shared read-only between rendering threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "template/template.hpp"

namespace zk::tmpl {

// Filters whose effect is on safety, or that return one of their operands unchanged, are run by
// the renderer itself.
enum class Special { kNone, kSafe, kEscape, kDefault };

struct FilterEntry {
  TemplateEngine::Filter fn;
  FilterOptions options;
  Special special = Special::kNone;
};

struct Registry {
  std::unordered_map<std::string, FilterEntry> filters;
  std::unordered_map<std::string, TemplateEngine::Function> functions;
};

// One step of a dotted lookup: an object key, or an array index when the step is all digits.
struct Segment {
  std::string key;
  std::optional<std::size_t> index;
};

struct Operand {
  enum class Kind { kLiteral, kVariable, kBlockSuper };
  Kind kind = Kind::kLiteral;
  Json literal;
  std::vector<Segment> path;
};

struct FilterCall {
  const FilterEntry* filter;
  std::string name;
  std::optional<Operand> arg;
};

struct FilterExpr {
  Operand operand;
  std::vector<FilterCall> filters;
};

// Condition of if/elif. and/or are n-ary, so a long chain does not make a deep tree.
struct Cond {
  enum class Op { kTest, kNot, kAnd, kOr, kEq, kNe, kLt, kGt, kLe, kGe, kIn, kNotIn };
  Op op = Op::kTest;
  std::vector<FilterExpr> operands;  // kTest: one; comparisons: two
  std::vector<Cond> children;        // kNot: one; kAnd, kOr: two or more
};

struct Assignment {
  std::string name;
  FilterExpr value;
};

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  std::string text;
};
struct VarNode {
  FilterExpr expr;
};
struct IfNode {
  struct Branch {
    Cond cond;
    NodeList body;
  };
  std::vector<Branch> branches;
  NodeList otherwise;
};
struct ForNode {
  std::vector<std::string> vars;
  FilterExpr sequence;
  bool reversed = false;
  NodeList body;
  NodeList empty;
};
struct WithNode {
  std::vector<Assignment> vars;
  NodeList body;
};
struct BlockNode {
  std::string name;
  NodeList body;
};
struct IncludeNode {
  FilterExpr name;
  std::vector<Assignment> vars;
};
struct CallNode {
  const TemplateEngine::Function* fn;
  std::string name;
  std::vector<FilterExpr> args;
  std::optional<std::string> as_var;
};
struct AutoescapeNode {
  bool on = true;
  NodeList body;
};

struct Node {
  std::variant<TextNode, VarNode, IfNode, ForNode, WithNode, BlockNode, IncludeNode, CallNode,
               AutoescapeNode>
      kind;
  int line = 0;
};

struct Template {
  std::string name;
  std::string source;
  std::optional<FilterExpr> extends;
  int extends_line = 0;
  NodeList nodes;
  // Every block of the template, nested ones included, by name; points into nodes.
  std::unordered_map<std::string_view, const BlockNode*> blocks;
};

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

inline std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

[[noreturn]] inline void ThrowAt(std::string_view name, int line, std::string_view message) {
  throw TemplateError(std::string(name) + ":" + std::to_string(line) + ": " + std::string(message));
}

}  // namespace zk::tmpl
