// Node: the symbolic expression tree. Nodes are immutable and shared by reference, so
// copying a tree copies one handle; every node caches its height, its unfolded size and
// a structural hash that agrees with `Node::eq`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/units/rational.hpp"

namespace korvane::symbolic {

enum class NodeKind : std::uint8_t {
#define KORVANE_NODE_KIND(index, name, arity, word) name = index,
#include "script/symbolic/node_kinds.inc"
};

inline constexpr std::size_t kNodeKindCount = 0
#define KORVANE_NODE_KIND(index, name, arity, word) +1
#include "script/symbolic/node_kinds.inc"
    ;

// The kind's name as the debug text writes it ("Number", "Arcsin").
std::string_view kind_name(NodeKind kind);
// The word the text form writes for a one-argument function ("asin"); empty otherwise.
std::string_view function_word(NodeKind kind);
namespace detail {
// Per kind, whether it is one of the one-argument functions (those with a function word).
inline constexpr bool kIsFunction[] = {
#define KORVANE_NODE_KIND(index, name, arity, word) sizeof(word) > 1,
#include "script/symbolic/node_kinds.inc"
};
// The shapes of the kind list's arity column: leaf, one child, two children, a list.
enum class Arity : std::uint8_t { k0, k1, k2, kN };
inline constexpr Arity kArity[] = {
#define KORVANE_NODE_KIND(index, name, arity, word) Arity::k##arity,
#include "script/symbolic/node_kinds.inc"
};
inline Arity arity(NodeKind kind) { return kArity[static_cast<std::size_t>(kind)]; }
}  // namespace detail

// The 22 one-argument functions, Sin to Sqrt.
inline bool is_function(NodeKind kind) { return detail::kIsFunction[static_cast<std::size_t>(kind)]; }

class Node;

namespace detail {
// The facts every node caches, first in each node's storage (see node.cpp), with what
// the most used accessors read: the value of a Number and where the children stand.
struct NodeHeader {
  std::atomic<std::uint32_t> refs{1};
  NodeKind kind;
  bool contains_nan = false;
  std::uint32_t height = 1;
  std::uint64_t size = 1;
  std::uint64_t hash = 0;
  double value = 0.0;
  const Node* first_child = nullptr;
  std::size_t child_count = 0;

  explicit NodeHeader(NodeKind k) : kind(k) {}
};
struct NodeData;

// The internal fault of asking a node of `kind` for `what` (a payload it lacks).
[[noreturn]] void wrong_kind(std::string_view what, NodeKind kind);
}  // namespace detail

class Node {
 public:
  // Factories, one per shape. `function` takes any of the 22 one-argument kinds.
  static Node number(double value);
  static Node symbol(std::string name);
  static Node quantity(std::string name, RationalUnit unit);
  static Node add(std::vector<Node> terms);
  static Node mul(std::vector<Node> factors);
  static Node sub(Node left, Node right);
  static Node div(Node left, Node right);
  static Node pow(Node base, Node exponent);
  static Node equation(Node left, Node right);
  static Node function(NodeKind kind, Node argument);
  static Node integral(Node integrand, std::string variable);

  Node(const Node& other) noexcept;
  Node(Node&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  Node& operator=(const Node& other) noexcept {
    Node copy(other);
    std::swap(data_, copy.data_);
    return *this;
  }
  Node& operator=(Node&& other) noexcept {
    detail::NodeHeader* old = std::exchange(data_, std::exchange(other.data_, nullptr));
    if (old != nullptr) release(old);
    return *this;
  }
  // Releases the tree without recursion, however deep it is.
  ~Node() {
    if (data_ != nullptr) release(data_);
  }

  NodeKind kind() const { return data_->kind; }
  bool is(NodeKind kind) const { return data_->kind == kind; }
  // True for a Number node holding exactly `value` (so 0 matches -0, NaN nothing).
  bool is_number(double value) const { return data_->kind == NodeKind::Number && data_->value == value; }


  // Payload access; asking a node of another kind is an internal fault.
  double value() const {                   // Number
    if (data_->kind != NodeKind::Number) detail::wrong_kind("a number value", data_->kind);
    return data_->value;
  }
  const std::string& name() const;         // Symbol, Quantity
  const RationalUnit& unit() const;        // Quantity
  const std::string& variable() const;     // Integral
  // The children in order: the terms or factors of Add and Mul, both operands of the
  // two-operand kinds, the argument of a function, the integrand of an Integral.
  std::span<const Node> children() const { return {data_->first_child, data_->child_count}; }
  const Node& left() const { return operand(0, detail::Arity::k2, "a left operand"); }  // first of Sub, Div, Pow, Equation
  const Node& right() const { return operand(1, detail::Arity::k2, "a right operand"); }  // second of the same
  const Node& arg() const { return operand(0, detail::Arity::k1, "an argument"); }  // of a function, integrand of an Integral

  // The same kind and payload over new children (as many as `children()` has, any
  // number for Add and Mul).
  Node with_children(std::vector<Node> children) const;

  // Levels from this node down to its deepest leaf (a leaf is 1).
  std::uint32_t height() const { return data_->height; }
  // Nodes of the tree written out in full, shared subtrees counted every time they
  // occur; saturates at the largest 64-bit value.
  std::uint64_t unfolded_size() const { return data_->size; }
  // A hash that equal nodes (`eq`) share.
  std::uint64_t hash() const { return data_->hash; }
  // Some Number in the tree is NaN (and so the tree equals nothing, itself included).
  bool contains_nan() const { return data_->contains_nan; }
  // Both handles hold the very same node.
  bool same_node(const Node& other) const { return data_ == other.data_; }

  // Structural equality: same kinds and payloads; numbers as floats (NaN equals
  // nothing, 0 equals -0); Quantity units by id and the bits of scale and offset.
  // The same node and nodes of different hashes are told apart here, inline.
  bool eq(const Node& other) const {
    if (data_ == other.data_) return !data_->contains_nan;
    return data_->hash == other.data_->hash && eq_same_hash(other);
  }
  // A copy; nodes are immutable, so it shares the tree.
  Node clone() const { return *this; }

  // The compact debug text, such as Add([Number(1.0), Symbol("x")]).
  std::string debug() const;

  // The canonical display text, read back by the symbolic and script parsers.
  std::string to_kvn_string() const;
  // The display text as an owned text (the same as `to_kvn_string`).
  std::string to_string() const { return to_kvn_string(); }

  // The one normaliser: an equivalent tree, smaller, in canonical order. Never fails.
  Node simplify() const;
  // The factored form: factors shared by every term of a sum pulled out in front of it,
  // repeated bases of a product merged into one power. Never fails.
  Node factor() const;

  // The unit of the expression from its Quantity nodes; nothing when unknown.
  Result<std::optional<RationalUnit>> infer_unit() const;

  // Adds every Symbol name, Quantity name and Integral variable to `names`.
  void free_symbols(std::set<std::string>& names) const;
  // The tree mentions `variable` as a Symbol, a Quantity or an Integral variable.
  bool depends_on(std::string_view variable) const;
  // (a, b) when the tree reads as a * variable + b with numeric a and b.
  std::optional<std::pair<double, double>> linear_coeff(std::string_view variable) const;

  // The derivative with respect to `variable`, the name `dependent` (when given) taken
  // as an unknown function of it (y gives y'). Built by the rules, not simplified.
  Result<Node> diff_node_implicit(std::string_view variable,
                                  std::optional<std::string_view> dependent = std::nullopt) const;
  // The n-th derivative, simplified after each step; n = 0 gives the node itself.
  Result<Node> diff_node_n(std::string_view variable, std::uint64_t n) const;
  // `derivative`, the n-th derivative of this node by `variable`; the error of
  // check_real_constants where a constant part of this node has no real value (every
  // derivative of sqrt(-4) is undefined, none is 0); else Generic "Derivative of order n
  // of … by … overflows: a coefficient passes the range of double" where it holds a
  // number that is not finite and this node holds none (1000! in the 1000th derivative
  // of x^1000).
  Result<Node> finite_derivative(Node derivative, std::string_view variable, std::uint64_t n) const;
  // What `target` equals when this equation holds (an expression E reads as E = 0).
  Result<Node> solve_equation(std::string_view target) const;
  // An antiderivative with respect to `variable`, built by the rules, not simplified.
  Result<Node> integrate_node(std::string_view variable) const;

  // Every free occurrence of the name `variable` (a Symbol or a Quantity of that name)
  // replaced by `replacement`, which is not searched again; an Integral over `variable`
  // binds it and stays as it is. Structural: nothing is simplified. Never fails; the
  // result may pass the engine's limits, which its user checks.
  Node subst(std::string_view variable, const Node& replacement) const;
  // The Taylor polynomial in `variable` about `point` up to and including the power
  // `order` (at most kMaxSeriesOrder), simplified; "Series of … does not exist" when
  // a coefficient is not finite (sqrt(x) about 0).
  Result<Node> series(std::string_view variable, const Node& point, std::uint64_t order) const;

 private:
  Node() = default;  // the empty handle, only inside node storage
  explicit Node(detail::NodeHeader* data) : data_(data) {}
  detail::NodeData& data() const;
  // Drops one handle of `data`, freeing every node whose last handle that was.
  static void release(detail::NodeHeader* header);
  // `eq` for two distinct nodes of one hash.
  bool eq_same_hash(const Node& other) const;
  // Child `index` of a node whose kind has arity `arity`; else the fault of asking for `what`.
  const Node& operand(std::size_t index, detail::Arity arity, std::string_view what) const {
    if (detail::arity(data_->kind) != arity) detail::wrong_kind(what, data_->kind);
    return data_->first_child[index];
  }
  static Node make(std::unique_ptr<detail::NodeData> data);
  friend struct detail::NodeData;

  detail::NodeHeader* data_ = nullptr;
};

// The debug text of `node` (its `debug()`), the key by which sums and products sort.
std::string sort_key(const Node& node);
// Compares the debug texts of two nodes byte by byte (<0, 0, >0) without building them.
int compare_debug_text(const Node& a, const Node& b);
// a's debug text sorts before b's.
inline bool debug_text_less(const Node& a, const Node& b) { return compare_debug_text(a, b) < 0; }
// Sorts by debug text, keeping nodes with equal texts in their order.
void sort_canonical(std::vector<Node>& nodes);
// sort_canonical for a list that may be long, polling the interrupt between steps of a
// few thousand comparisons: false, with the nodes in some order, at a failed poll.
bool sort_canonical_interruptible(std::vector<Node>& nodes);

// The text of `node` for an operand position that needs binding level `level` (1 sum,
// 2 product, 3 dividend, 4 divisor or power operand), wrapped in parentheses when the
// node binds more loosely.
std::string to_kvn_string_parenthesized(const Node& node, int level);

// `name` is `stem` followed by nothing but primes, none included (y, y' and y'' for y).
bool is_primed(std::string_view name, std::string_view stem);

// Whether two expressions may be added: both units inferred; unknown passes; known
// units must match, else IncompatibleDimensions in "Add".
Result<void> check_add_compat(const Node& a, const Node& b);

}  // namespace korvane::symbolic

// Display: the canonical text; width, fill and precision are ignored.
template <>
struct fmt::formatter<korvane::symbolic::Node> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <class Context>
  auto format(const korvane::symbolic::Node& node, Context& ctx) const {
    const std::string text = node.to_kvn_string();
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
