// The node storage: factories, cached facts, release without recursion, equality.
#include "script/symbolic/node.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace korvane::symbolic {
namespace detail {

// One immutable node. `pair` holds the children of the fixed-arity kinds, `list` those
// of Add and Mul.
struct NodeData : NodeHeader {
  // The name of a Symbol or Quantity, or the variable of an Integral; empty for other kinds.
  std::string text;
  // Set only for Quantity nodes, and read through `unit()` only after its kind check.
  std::unique_ptr<const RationalUnit> unit;
  // Slots a kind does not use keep the empty handle; `children()` never exposes them, and
  // `release` skips them because `detach` gives null.
  Node pair[2];
  std::vector<Node> list;
  // Links nodes waiting to be freed inside `Node::release`, so no separate queue is allocated.
  NodeData* next_to_release = nullptr;

  explicit NodeData(NodeKind k) : NodeHeader(k) {}

  std::span<const Node> children() const;

  // Empties the handle so that its destructor later releases nothing; the caller takes over the
  // one reference it held.
  static NodeData* detach(Node& node) { return static_cast<NodeData*>(std::exchange(node.data_, nullptr)); }
};

}  // namespace detail

namespace {

using detail::NodeData;
using detail::wrong_kind;

using detail::Arity;

struct KindInfo {
  std::string_view name;
  std::string_view word;
};

// One row per kind from node_kinds.inc, indexed by the NodeKind value through `info`.
constexpr std::array<KindInfo, kNodeKindCount> kKinds = {{
#define KORVANE_NODE_KIND(index, name, arity, word) {#name, word},
#include "script/symbolic/node_kinds.inc"
}};

// The rows must stand in index order: the table above is indexed by the enum.
constexpr bool rows_in_index_order() {
  constexpr int indices[] = {
#define KORVANE_NODE_KIND(index, name, arity, word) index,
#include "script/symbolic/node_kinds.inc"
  };
  // Every index must equal its row position, and the row count must equal kNodeKindCount.
  for (int i = 0; i < static_cast<int>(std::size(indices)); ++i)
    if (indices[i] != i) return false;
  return std::size(indices) == kNodeKindCount;
}
static_assert(rows_in_index_order());

const KindInfo& info(NodeKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // Folds `v` into `h` in a way that depends on order, so the same children in another order hash
  // differently.
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t finish(std::uint64_t h) {
  // Spreads every input bit over the whole word before the hash is stored.
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Equal numbers hash alike: both zeros as +0, every NaN alike.
std::uint64_t number_hash(double value) {
  // Catches -0 as well, since -0 == 0, matching `eq`, which treats the zeros as equal.
  if (value == 0) return 0;
  if (std::isnan(value)) return 0x7FF8000000000000ULL;
  return std::bit_cast<std::uint64_t>(value);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // Sizes stop at the largest 64-bit value instead of wrapping round to a small count.
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::unique_ptr<NodeData> new_data(NodeKind kind) { return std::make_unique<NodeData>(kind); }

}  // namespace

std::span<const Node> detail::NodeData::children() const {
  switch (detail::arity(kind)) {
    case Arity::k0: return {};
    // One-argument kinds use only pair[0]; pair[1] stays the empty handle.
    case Arity::k1: return {pair, 1};
    case Arity::k2: return {pair, 2};
    case Arity::kN: return list;
  }
  return {};
}

std::string_view kind_name(NodeKind kind) { return info(kind).name; }
std::string_view function_word(NodeKind kind) { return info(kind).word; }

void detail::wrong_kind(std::string_view what, NodeKind kind) {
  throw InternalFault(fmt::format("symbolic node: {} asked of a {} node", what, kind_name(kind)));
}

// Fills the cached facts from the payload and the children, then hands out the handle.
Node Node::make(std::unique_ptr<NodeData> data) {
  // Seeds with the kind, so a Sin and a Cos over the same argument hash apart.
  std::uint64_t h = mix(0x5EED, static_cast<std::uint64_t>(data->kind));
  switch (data->kind) {
    case NodeKind::Number:
      h = mix(h, number_hash(data->value));
      data->contains_nan = std::isnan(data->value);
      break;
    case NodeKind::Symbol: h = mix(h, text_hash(data->text)); break;
    case NodeKind::Quantity:
      h = mix(h, text_hash(data->text));
      h = mix(h, data->unit->id());
      h = mix(h, double_bits(data->unit->scale()));
      h = mix(h, double_bits(data->unit->offset()));
      break;
    case NodeKind::Integral: h = mix(h, text_hash(data->text)); break;
    default: break;
  }
  // The header caches where the children stand; `pair` and `list` are never changed after this
  // point, so the pointer stays valid for the node's life.
  const std::span<const Node> children = data->children();
  data->first_child = children.data();
  data->child_count = children.size();
  std::uint32_t height = 0;
  std::uint64_t size = 1;
  for (const Node& child : children) {
    // Reached only through the used slots, so an unused pair[1] is never tested here.
    if (child.data_ == nullptr) throw InternalFault("symbolic node built from an empty handle");
    height = std::max(height, child.data_->height);
    size = saturating_add(size, child.data_->size);
    data->contains_nan = data->contains_nan || child.data_->contains_nan;
    h = mix(h, child.data_->hash);
  }
  // A leaf gets height 1 and Add(x, Pow(x, 2)) gets 3; at the largest 32-bit value the height
  // stays put instead of wrapping to 0.
  data->height = height == std::numeric_limits<std::uint32_t>::max() ? height : height + 1;
  data->size = size;
  data->hash = finish(h);
  // The handle takes over the single reference the header starts with.
  return Node(data.release());
}

Node Node::number(double value) {
  auto data = new_data(NodeKind::Number);
  data->value = value;
  return make(std::move(data));
}

Node Node::symbol(std::string name) {
  auto data = new_data(NodeKind::Symbol);
  data->text = std::move(name);
  return make(std::move(data));
}

Node Node::quantity(std::string name, RationalUnit unit) {
  auto data = new_data(NodeKind::Quantity);
  data->text = std::move(name);
  data->unit = std::make_unique<const RationalUnit>(std::move(unit));
  return make(std::move(data));
}

namespace {

std::unique_ptr<NodeData> list_data(NodeKind kind, std::vector<Node> items) {
  auto data = new_data(kind);
  data->list = std::move(items);
  return data;
}

std::unique_ptr<NodeData> pair_data(NodeKind kind, Node a, Node b) {
  auto data = new_data(kind);
  data->pair[0] = std::move(a);
  data->pair[1] = std::move(b);
  return data;
}

}  // namespace

Node Node::add(std::vector<Node> terms) { return make(list_data(NodeKind::Add, std::move(terms))); }
Node Node::mul(std::vector<Node> factors) { return make(list_data(NodeKind::Mul, std::move(factors))); }
Node Node::sub(Node left, Node right) { return make(pair_data(NodeKind::Sub, std::move(left), std::move(right))); }
Node Node::div(Node left, Node right) { return make(pair_data(NodeKind::Div, std::move(left), std::move(right))); }
Node Node::pow(Node base, Node exponent) {
  return make(pair_data(NodeKind::Pow, std::move(base), std::move(exponent)));
}
Node Node::equation(Node left, Node right) {
  return make(pair_data(NodeKind::Equation, std::move(left), std::move(right)));
}

Node Node::function(NodeKind kind, Node argument) {
  if (!is_function(kind)) wrong_kind("a function node", kind);
  auto data = new_data(kind);
  data->pair[0] = std::move(argument);
  return make(std::move(data));
}

Node Node::integral(Node integrand, std::string variable) {
  auto data = new_data(NodeKind::Integral);
  data->pair[0] = std::move(integrand);
  data->text = std::move(variable);
  return make(std::move(data));
}

Node Node::with_children(std::vector<Node> children) const {
  const NodeKind k = kind();
  switch (detail::arity(k)) {
    case Arity::kN: return make(list_data(k, std::move(children)));
    case Arity::k0:
      // Leaves accept only an empty list and come back as the same node.
      if (!children.empty()) break;
      return *this;
    case Arity::k1:
      if (children.size() != 1) break;
      // An Integral keeps its variable; other one-argument kinds go through `function`, which
      // checks the kind again.
      if (k == NodeKind::Integral) return integral(std::move(children[0]), data().text);
      return function(k, std::move(children[0]));
    case Arity::k2:
      if (children.size() != 2) break;
      return make(pair_data(k, std::move(children[0]), std::move(children[1])));
  }
  // Reached only when the child count does not fit the kind's arity.
  throw InternalFault(fmt::format("symbolic node: {} rebuilt with {} children", kind_name(k), children.size()));
}

Node::Node(const Node& other) noexcept : data_(other.data_) {
  // The source handle already holds a reference, so the count is at least 1 and only the increment
  // itself has to be atomic.
  if (data_ != nullptr) data_->refs.fetch_add(1, std::memory_order_relaxed);
}

// Nodes whose last handle goes are chained through `next_to_release` and freed one
// by one, their children's handles detached first, so no release recurses.
void Node::release(detail::NodeHeader* header) {
  // Only the call that drops the last reference goes on to free the node.
  if (header->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  NodeData* pending = static_cast<NodeData*>(header);
  pending->next_to_release = nullptr;
  while (pending != nullptr) {
    NodeData* current = pending;
    pending = current->next_to_release;
    // A child whose last reference was held here is pushed onto the chain and not freed at once.
    // Each node is freed in one loop round, so the call stack stays flat however deep the tree is.
    auto release_child = [&pending](Node& child) {
      NodeData* data = NodeData::detach(child);
      if (data != nullptr && data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        data->next_to_release = pending;
        pending = data;
      }
    };
    for (Node& child : current->pair) release_child(child);
    // Fixed-arity kinds have an empty `list`, and list kinds have empty `pair` slots, so both
    // loops run for every kind.
    for (Node& child : current->list) release_child(child);
    // All children are detached by now, so the NodeData destructor destroys only empty handles and
    // starts no further release.
    delete current;
  }
}

// Every header is created by `new_data` as part of a NodeData, so the downcast holds.
detail::NodeData& Node::data() const { return *static_cast<NodeData*>(data_); }

const std::string& Node::name() const {
  if (data_->kind != NodeKind::Symbol && data_->kind != NodeKind::Quantity) wrong_kind("a name", data_->kind);
  return data().text;
}

const RationalUnit& Node::unit() const {
  if (data_->kind != NodeKind::Quantity) wrong_kind("a unit", data_->kind);
  return *data().unit;
}

const std::string& Node::variable() const {
  if (data_->kind != NodeKind::Integral) wrong_kind("a variable", data_->kind);
  return data().text;
}

bool Node::eq_same_hash(const Node& other) const {
  const NodeData& a = data();
  const NodeData& b = other.data();
  // A NaN anywhere makes the nodes unequal. A size mismatch ends the walk early, before any child
  // is compared.
  if (a.kind != b.kind || a.size != b.size || a.contains_nan || b.contains_nan) return false;
  switch (a.kind) {
    // Compared with ==, so 0 matches -0, as `number_hash` requires.
    case NodeKind::Number: return a.value == b.value;
    case NodeKind::Symbol: return a.text == b.text;
    case NodeKind::Quantity: return a.text == b.text && *a.unit == *b.unit;
    case NodeKind::Integral:
      // Integrals compare their variables first, then fall through so their integrands are
      // compared as children.
      if (a.text != b.text) return false;
      break;
    default: break;
  }
  const std::span<const Node> left = a.children();
  const std::span<const Node> right = b.children();
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (!left[i].eq(right[i])) return false;
  return true;
}

}  // namespace korvane::symbolic
