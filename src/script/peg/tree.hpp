// The result of a successful parse: the source text and its parse nodes (rule, byte
// span, children, line and column), read through lightweight node views.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/peg/state.hpp"

namespace korvane::peg {

struct NodeData {
  std::size_t start;
  std::size_t end;
  std::size_t next;    // index just past the subtree
  std::size_t line;    // 1 + line feeds before the node
  std::size_t column;  // 1 + code points since the last line feed
  RuleId rule;
};

// Nodes in pre-order: the children of node i follow it, up to its `next`.
struct TreeData {
  std::string source;
  std::vector<NodeData> nodes;
};

// Turns the node queue of a finished parse into tree data: shared entries are written
// out from the node store, dropped wrappers are left out (their children take their
// place), and every node gets its line and column. `interrupted`, when given, is asked
// every kEntriesPerInterruptPoll entries: true ends the building with nothing.
TreeData build_tree(std::string_view source, const std::vector<QueuedNode>& queue,
                    const std::vector<QueuedNode>& node_store);
std::optional<TreeData> build_tree(std::string_view source, const std::vector<QueuedNode>& queue,
                                   const std::vector<QueuedNode>& node_store, bool (*interrupted)());

// Entries written between two questions to the `interrupted` of build_tree.
inline constexpr std::size_t kEntriesPerInterruptPoll = 4096;

template <class R>
class BasicNodeRange;

template <class R>
class BasicNode {
 public:
  BasicNode(const TreeData* tree, std::size_t index) : tree_(tree), index_(index) {}

  R rule() const { return static_cast<R>(data().rule); }
  std::string_view text() const { return std::string_view(tree_->source).substr(start(), end() - start()); }
  std::size_t start() const { return data().start; }
  std::size_t end() const { return data().end; }
  std::size_t line() const { return data().line; }
  std::size_t column() const { return data().column; }
  BasicNodeRange<R> children() const { return {tree_, index_ + 1, data().next}; }

  friend bool operator==(const BasicNode& a, const BasicNode& b) {
    return a.tree_ == b.tree_ && a.index_ == b.index_;
  }

 private:
  const NodeData& data() const { return tree_->nodes[index_]; }
  const TreeData* tree_;
  std::size_t index_;
};

// Sibling nodes from `first` up to `last` (an index past the last sibling's subtree).
template <class R>
class BasicNodeRange {
 public:
  class iterator {
   public:
    using value_type = BasicNode<R>;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    iterator(const TreeData* tree, std::size_t index) : tree_(tree), index_(index) {}
    BasicNode<R> operator*() const { return {tree_, index_}; }
    iterator& operator++() {
      index_ = tree_->nodes[index_].next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    const TreeData* tree_ = nullptr;
    std::size_t index_ = 0;
  };

  BasicNodeRange(const TreeData* tree, std::size_t first, std::size_t last) : tree_(tree), first_(first), last_(last) {}
  iterator begin() const { return {tree_, first_}; }
  iterator end() const { return {tree_, last_}; }
  bool empty() const { return first_ == last_; }
  std::size_t size() const { return static_cast<std::size_t>(std::distance(begin(), end())); }
  std::vector<BasicNode<R>> to_vector() const { return {begin(), end()}; }

 private:
  const TreeData* tree_;
  std::size_t first_;
  std::size_t last_;
};

// Owns the source and the nodes; node views stay valid while the tree lives, also
// across moves of the tree.
template <class R>
class BasicTree {
 public:
  explicit BasicTree(TreeData data) : data_(std::make_unique<TreeData>(std::move(data))) {}

  std::string_view source() const { return data_->source; }
  // The nodes produced at the top level of the parse, in source order.
  BasicNodeRange<R> top_level() const { return {data_.get(), 0, data_->nodes.size()}; }
  std::size_t node_count() const { return data_->nodes.size(); }

 private:
  std::unique_ptr<TreeData> data_;
};

}  // namespace korvane::peg
