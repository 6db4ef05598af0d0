/*
 * Renders a parsed template by walking its node tree and appending text to an output string.
 * Rendering first follows extends up to the topmost template and walks that one's nodes, while
 * each block is looked up from the most derived template upwards. Expressions yield values that
 * borrow from the context, the template or a variable where they can, so variables must outlive
 * what borrows from them. The current template, output target, escaping mode and block are shared
 * state, swapped for a scope and put back when it ends. Steps, size and nesting are checked along
 * the way, and exceeding a limit throws.
 */
#include "template/template_render.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "template/template_values.hpp"

namespace zk::tmpl {
namespace {

// Failed lookups borrow this null, so they yield an ordinary Value whose address stays valid for
// the whole render.
const Json kUndefined;

// A value being rendered: borrowed from the context, a variable or the template, or owned (a
// filter's result), together with its autoescape safety.
class Value {
 public:
  Value() = default;
  static Value Ref(const Json& j, bool safe = false) {
    Value v;
    v.ref_ = &j;
    v.safe = safe;
    return v;
  }
  static Value Own(Json j, bool safe = false) {
    Value v;
    v.own_ = std::move(j);
    v.safe = safe;
    return v;
  }

  // A default-constructed Value has no reference, so it reads as an owned null.
  const Json& get() const { return ref_ ? *ref_ : own_; }
  bool owned() const { return ref_ == nullptr; }
  Json& own() { return own_; }
  // Moves only from an owned value; a borrowed one is copied, leaving the context or variable
  // intact.
  Json Take() && { return ref_ ? *ref_ : std::move(own_); }

  bool safe = false;

 private:
  // Null means own_ holds the value. It must not point at own_: after a move it would still aim at
  // the old object.
  const Json* ref_ = nullptr;
  Json own_;
};

// Restores a variable when the scope ends.
template <class T>
class Restore {
 public:
  // The old value goes back in the destructor, so it is also restored when an exception unwinds
  // the scope.
  Restore(T& var, T value) : var_(var), saved_(std::exchange(var, std::move(value))) {}
  ~Restore() { var_ = std::move(saved_); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& var_;
  T saved_;
};

// Returns a pointer into parent, valid only while parent lives unchanged, or null for a missing
// key, an index out of range or a scalar parent.
template <class J>  // Json or const Json
J* FindChild(J& parent, const Segment& seg) {
  if (parent.is_object()) {
    auto it = parent.find(seg.key);
    return it == parent.end() ? nullptr : &*it;
  }
  if (parent.is_array() && seg.index && *seg.index < parent.size()) return &parent[*seg.index];
  return nullptr;
}

// Copies the entries: {"a": 1, "b": 2} becomes [["a", 1], ["b", 2]], which a for with two
// variables can unpack.
Json Items(const Json& object) {
  Json out = Json::array();
  for (const auto& [key, value] : object.items()) out.push_back(Json::array({key, value}));
  return out;
}

class Renderer {
 public:
  Renderer(const Json& context, const TemplateSource& load, const TemplateLimits& limits,
           std::string& out)
      : root_(context), load_(load), limits_(limits), out_(&out) {}

  // Renders t, or the top of its extends chain with t's blocks in place.
  void RenderTemplate(std::shared_ptr<const Template> t) {
    Nest nest(*this);
    std::vector<std::shared_ptr<const Template>> chain{std::move(t)};
    // Each parent name is evaluated with its child as the current template, so errors point at
    // that child's extends line. If a extends b and b extends a, the chain holds a and b when the
    // name a turns up again, and rendering fails before loading it.
    while (chain.back()->extends) {
      Restore<const Template*> at(tmpl_, chain.back().get());
      line_ = chain.back()->extends_line;
      std::string name = Text(Eval(*chain.back()->extends).get());
      if (std::any_of(chain.begin(), chain.end(), [&](const auto& c) { return c->name == name; }))
        Fail("extends loop through " + Quoted(name));
      chain.push_back(Load(name));
    }
    Restore<const Template*> at(tmpl_, chain.back().get());
    // An include gets its own chain and no current block, so its blocks resolve among its own
    // parents and block.super cannot reach the includer's block.
    Restore<const Chain*> in(chain_, &chain);
    Restore<std::optional<BlockAt>> outside(block_, std::nullopt);
    RenderNodes(chain.back()->nodes);
  }

 private:
  struct Binding {
    std::string_view name;
    Value value;
  };
  // The extends chain being rendered, the most derived template first.
  using Chain = std::vector<std::shared_ptr<const Template>>;
  // The block being rendered: its name and the chain level of the definition in use.
  struct BlockAt {
    std::string_view name;
    std::size_t level;
  };

  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    // Templates and node lists each take a level. The outermost template is level 1 and its nodes
    // level 2; a template included directly from there is level 3 and its nodes level 4, so that
    // include needs a max_depth of at least 4.
    explicit Nest(Renderer& r) : r_(r) {
      if (++r_.depth_ > r_.limits_.max_depth)
        r_.Fail("templates nested more than " + std::to_string(r_.limits_.max_depth) +
                " deep (include loop?)");
    }
    ~Nest() { --r_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Renderer& r_;
  };

  [[noreturn]] void Fail(const std::string& message) const {
    // No template is current until RenderTemplate has chosen one, so a failure in the outermost
    // Nest has no name or line to report.
    if (!tmpl_) throw TemplateError(message);
    ThrowAt(tmpl_->name, line_, message);
  }

  // Runs before each node and each loop pass. The count is never reset, so includes and
  // block.super draw on the same budget.
  void Step() {
    if (++steps_ > limits_.max_steps)
      Fail("rendering took more than " + std::to_string(limits_.max_steps) + " steps");
    if (out_->size() > limits_.max_size)
      Fail("output larger than " + std::to_string(limits_.max_size) + " bytes");
  }

  std::shared_ptr<const Template> Load(const std::string& name) {
    auto t = load_(name);
    if (!t) Fail("template not found: " + name);
    return t;
  }

  void RenderNodes(const NodeList& nodes) {
    Nest nest(*this);
    // Calls with an "as" name push variables while the list runs; popping to this mark ends them
    // with the body.
    const std::size_t mark = bindings_.size();
    for (const Node& node : nodes) {
      line_ = node.line;
      Step();
      std::visit([this](const auto& n) { Visit(n); }, node.kind);
    }
    PopBindings(mark);
  }

  void PopBindings(std::size_t mark) {
    while (bindings_.size() > mark) bindings_.pop_back();
  }

  // Each value is evaluated before any is bound, as in Django's with.
  void Bind(const std::vector<Assignment>& vars) {
    std::vector<Value> values;
    values.reserve(vars.size());
    // Evaluating in a separate pass means that a=b b=a swaps the two: both sides still see the
    // outer variables.
    for (const auto& v : vars) values.push_back(Eval(v.value));
    for (std::size_t i = 0; i < vars.size(); ++i)
      bindings_.push_back({vars[i].name, std::move(values[i])});
  }

  const Binding* FindBinding(std::string_view name) const {
    // Searches from the innermost end, so an inner variable hides an outer one of the same name.
    auto it = std::find_if(bindings_.rbegin(), bindings_.rend(),
                           [&](const Binding& b) { return b.name == name; });
    return it == bindings_.rend() ? nullptr : &*it;
  }

  void Output(const Value& v) {
    const Json& j = v.get();
    // Numbers, booleans and null skip escaping, as their text has no HTML characters. Containers
    // need it because their JSON has quotes: ["a"] comes out as [&quot;a&quot;].
    if (v.safe || !autoescape_ || !(j.is_string() || j.is_structured())) {
      AppendText(j, *out_);
    } else if (j.is_string()) {
      AppendEscaped(j.get_ref<const std::string&>(), *out_);
    } else {
      AppendEscaped(Text(j), *out_);
    }
  }

  void Visit(const TextNode& n) { *out_ += n.text; }
  void Visit(const VarNode& n) { Output(Eval(n.expr)); }

  void Visit(const IfNode& n) {
    for (const auto& branch : n.branches) {
      if (Test(branch.cond)) {
        RenderNodes(branch.body);
        return;
      }
    }
    RenderNodes(n.otherwise);
  }

  void Visit(const ForNode& n) {
    // Must stay alive for the whole loop, since the loop variables may borrow elements from it.
    const Value seq = Eval(n.sequence);
    const Json& items = seq.get();
    // Strings, numbers and null count as zero items and so render the empty branch.
    const std::size_t count = items.is_structured() ? items.size() : 0;
    if (count == 0) {
      RenderNodes(n.empty);
      return;
    }
    const std::size_t mark = bindings_.size();
    const Binding* parent = FindBinding("forloop");
    Json loop = {{"counter", 0},     {"counter0", 0}, {"revcounter", 0},
                 {"revcounter0", 0}, {"first", true}, {"last", false}};
    // A copy is enough: the outer loop's counters do not change while this inner loop runs.
    if (parent) loop["parentloop"] = parent->value.get();
    bindings_.push_back({"forloop", Value::Own(std::move(loop))});
    // This reference survives the pushes below and in the body because deque elements keep their
    // addresses.
    Json& forloop = bindings_.back().value.own();
    const std::size_t first_var = bindings_.size();
    for (const auto& name : n.vars) bindings_.push_back({name, Value()});

    for (std::size_t i = 0; i < count; ++i) {
      // Charges the pass itself, so a loop with an empty body still uses up steps.
      Step();
      // Reversing changes only which item is picked; the counters still run upwards. With three
      // items the first pass takes index 2 but has counter 1, revcounter 3 and revcounter0 2.
      BindLoopVars(items, n.reversed ? count - 1 - i : i, first_var, n.vars.size());
      forloop["counter"] = i + 1;
      forloop["counter0"] = i;
      forloop["revcounter"] = count - i;
      forloop["revcounter0"] = count - i - 1;
      forloop["first"] = i == 0;
      forloop["last"] = i + 1 == count;
      RenderNodes(n.body);
    }
    PopBindings(mark);
  }

  // An array element, unpacked over several variables when it is an array itself; or an object
  // entry: its key, and its value when there is a second variable.
  void BindLoopVars(const Json& items, std::size_t at, std::size_t first, std::size_t n) {
    auto bind = [&](std::size_t k, Value v) { bindings_[first + k].value = std::move(v); };
    if (items.is_array()) {
      const Json& item = items[at];
      if (n == 1) return bind(0, Value::Ref(item));
      // Over two variables, [1, 2, 3] gives 1 and 2, [1] gives 1 and null, and a plain 5 gives two
      // nulls.
      for (std::size_t k = 0; k < n; ++k)
        bind(k, Value::Ref(item.is_array() && k < item.size() ? item[k] : kUndefined));
      return;
    }
    // Adding an offset to begin() needs object_t to have random-access iterators; a std::map would
    // not compile here.
    const auto& entry = *(items.get_ref<const Json::object_t&>().begin() + at);
    bind(0, Value::Own(entry.first));
    for (std::size_t k = 1; k < n; ++k) bind(k, Value::Ref(k == 1 ? entry.second : kUndefined));
  }

  void Visit(const WithNode& n) {
    const std::size_t mark = bindings_.size();
    Bind(n.vars);
    RenderNodes(n.body);
    PopBindings(mark);
  }

  void Visit(const BlockNode& n) { RenderBlock(n.name, 0); }

  // Renders the first definition of the block from chain level `from` up; nothing when no
  // template from there on defines it. Looked up as met: most blocks are rendered once.
  void RenderBlock(std::string_view name, std::size_t from) {
    // With a child at level 0 and its base at level 1 both defining a block, level 0 is used. Its
    // block.super starts at level 1, and a block.super there starts at level 2, past the end, and
    // gives nothing.
    for (std::size_t level = from; level < chain_->size(); ++level) {
      const Template& t = *(*chain_)[level];
      const auto it = t.blocks.find(name);
      if (it == t.blocks.end()) continue;
      Restore<std::optional<BlockAt>> in(block_, BlockAt{name, level});
      Restore<const Template*> within(tmpl_, &t);
      RenderNodes(it->second->body);
      return;
    }
  }

  // {{ block.super }}: the next definition up the chain, or nothing at the top.
  std::string RenderSuper() {
    std::string text;
    if (block_) {
      // Redirects output into text, so the parent block is captured as a value that filters can
      // still work on.
      Restore<std::string*> into(out_, &text);
      RenderBlock(block_->name, block_->level + 1);
    }
    return text;
  }

  void Visit(const IncludeNode& n) {
    // The name is evaluated before the include's variables are bound, so it cannot refer to them.
    auto t = Load(Text(Eval(n.name).get()));
    const std::size_t mark = bindings_.size();
    Bind(n.vars);
    RenderTemplate(std::move(t));
    PopBindings(mark);
  }

  // A function's result is bound to its "as" name until the end of the enclosing body.
  void Visit(const CallNode& n) {
    std::vector<Json> args;
    args.reserve(n.args.size());
    // Functions receive bare JSON, so a value's safe mark is lost here.
    for (const auto& a : n.args) args.push_back(Eval(a).Take());
    std::string result;
    try {
      result = (*n.fn)(args);
    } catch (const std::exception& e) {
      Fail(Quoted(n.name) + ": " + e.what());
    }
    if (n.as_var) {
      bindings_.push_back({*n.as_var, Value::Own(std::move(result))});
    } else {
      // The result carries no safe mark, so autoescape applies to it.
      Output(Value::Own(std::move(result)));
    }
  }

  void Visit(const AutoescapeNode& n) {
    Restore<bool> mode(autoescape_, n.on);
    RenderNodes(n.body);
  }

  bool Test(const Cond& c) {
    // all_of and any_of stop at the first child that decides the result, so later operands are not
    // evaluated.
    auto test = [this](const Cond& child) { return Test(child); };
    switch (c.op) {
      case Cond::Op::kTest:
        return Truthy(Eval(c.operands[0]).get());
      case Cond::Op::kNot:
        return !Test(c.children[0]);
      case Cond::Op::kAnd:
        return std::all_of(c.children.begin(), c.children.end(), test);
      case Cond::Op::kOr:
        return std::any_of(c.children.begin(), c.children.end(), test);
      default:
        break;
    }
    // These locals keep owned results alive while a and b refer into them.
    const Value lhs = Eval(c.operands[0]), rhs = Eval(c.operands[1]);
    const Json &a = lhs.get(), &b = rhs.get();
    switch (c.op) {
      case Cond::Op::kEq:
        return Equal(a, b);
      case Cond::Op::kNe:
        return !Equal(a, b);
      case Cond::Op::kLt:
        return Less(a, b);
      case Cond::Op::kGt:
        return Less(b, a);
      case Cond::Op::kLe:
        // Values without an order can still be equal: null <= null is true although null < null is
        // false.
        return Less(a, b) || Equal(a, b);
      case Cond::Op::kGe:
        return Less(b, a) || Equal(a, b);
      case Cond::Op::kIn:
        return Contains(b, a);
      case Cond::Op::kNotIn:
        return !Contains(b, a);
      default:
        return false;
    }
  }

  Value Eval(const FilterExpr& e) {
    Value v = EvalOperand(e.operand);
    for (const FilterCall& call : e.filters) v = Apply(call, std::move(v));
    return v;
  }

  Value EvalOperand(const Operand& op) {
    switch (op.kind) {
      case Operand::Kind::kLiteral:
        return Value::Ref(op.literal, true);  // literals are the template author's own text
      case Operand::Kind::kBlockSuper:
        // Marked safe because the block's nodes have already been through Output; escaping again
        // would turn &lt; into &amp;lt;.
        return Value::Own(RenderSuper(), true);
      case Operand::Kind::kVariable:
        break;
    }
    return Lookup(op.path);
  }

  Value Lookup(const std::vector<Segment>& path) {
    Value v = Value::Ref(kUndefined);
    if (const Binding* b = FindBinding(path.front().key)) {
      // The safe mark covers the variable as a whole, so x may be safe while x.name is not. A
      // variable bound to null still hides a context key of the same name.
      v = Value::Ref(b->value.get(), b->value.safe && path.size() == 1);
    } else if (root_.is_object()) {
      if (auto it = root_.find(path.front().key); it != root_.end()) v = Value::Ref(*it);
    }
    for (std::size_t i = 1; i < path.size(); ++i) v = Child(std::move(v), path[i]);
    return v;
  }

  // A key of an object, an index of an array, or an object's items as [key, value] pairs.
  static Value Child(Value parent, const Segment& seg) {
    // An owned parent dies when this returns, so its child is moved out; borrowing it would leave
    // a dangling reference.
    if (parent.owned()) {
      if (Json* child = FindChild(parent.own(), seg)) return Value::Own(std::move(*child));
    } else if (const Json* child = FindChild(parent.get(), seg)) {
      return Value::Ref(*child);
    }
    // Reached only when the object has no key called items, so a real key wins over the pairs.
    if (parent.get().is_object() && seg.key == "items") return Value::Own(Items(parent.get()));
    return Value::Ref(kUndefined);
  }

  Value Apply(const FilterCall& call, Value v) {
    const FilterEntry& f = *call.filter;
    switch (f.special) {
      case Special::kSafe:
        v.safe = true;
        return v;
      case Special::kEscape: {
        // Escapes at once, whatever the autoescape mode, and marks the result safe so that Output
        // does not escape it twice.
        if (v.safe) return v;
        std::string text;
        AppendEscaped(Text(v.get()), text);
        return Value::Own(std::move(text), true);
      }
      case Special::kDefault:
        // The fallback is evaluated only for a falsy value, which includes 0 and "" as well as a
        // missing variable.
        return Truthy(v.get()) ? std::move(v) : EvalOperand(*call.arg);
      case Special::kNone:
        break;
    }
    const Value arg = call.arg ? EvalOperand(*call.arg) : Value();
    Json result;
    try {
      result = f.fn(v.get(), call.arg ? &arg.get() : nullptr);
    } catch (const std::exception& e) {
      Fail("filter " + Quoted(call.name) + ": " + e.what());
    }
    // Strings are measured in bytes, arrays and objects by their number of direct elements.
    if ((result.is_string() ? result.get_ref<const std::string&>().size() : result.size()) >
        limits_.max_size)
      Fail("filter " + Quoted(call.name) + " made a value larger than the size limit");
    const bool safe = f.options.output == FilterOutput::kSafe ||
                      (f.options.output == FilterOutput::kKeepsSafety && v.safe);
    return Value::Own(std::move(result), safe);
  }

  const Json& root_;
  const TemplateSource& load_;
  const TemplateLimits& limits_;
  // A pointer rather than a reference, so that RenderSuper can switch the target.
  std::string* out_;
  const Template* tmpl_ = nullptr;
  int line_ = 0;
  // Variables from for, with, include ... with and "as", innermost last. A deque keeps their
  // addresses while more are pushed, so values may borrow from outer ones.
  std::deque<Binding> bindings_;
  const Chain* chain_ = nullptr;
  std::optional<BlockAt> block_;  // for block.super
  bool autoescape_ = true;
  int depth_ = 0;
  std::size_t steps_ = 0;
};

}  // namespace

// Uses a fresh Renderer, so variables and step counts do not carry over between calls. Text
// already in out counts towards max_size, and if rendering throws, out keeps what was appended
// before the error.
void Render(std::shared_ptr<const Template> t, const Json& context, const TemplateSource& load,
            const TemplateLimits& limits, std::string& out) {
  Renderer(context, load, limits, out).RenderTemplate(std::move(t));
}

}  // namespace zk::tmpl
