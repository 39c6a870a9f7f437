// The guard of the engine's fallible recursions (differentiation, integration, solving,
// parsing): every level entered counts against kMaxDepth, and the thread's real stack
// is checked, so a recursion ends with a limit error instead of overflowing; each level
// polls the thread's interrupt check too, so a long one ends promptly when asked.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/symbolic/limits.hpp"

namespace korvane::symbolic {

class RecursionGuard {
 public:
  // Bytes kept free below the deepest level for the walks that run there unguarded (the
  // simplifier, equality, the symbol queries), over the subtree at hand: the deeper the
  // level, the shorter that subtree. With it a tree at the depth limit differentiates
  // on a 1 MiB stack even in a sanitizer build.
  static constexpr std::size_t kStackReserve = 128 * 1024;

  RecursionGuard() = default;

  // One open level; leaving its scope closes it.
  class Level {
   public:
    explicit Level(RecursionGuard* guard) : guard_(guard) {}
    Level(Level&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    Level& operator=(Level&&) = delete;
    ~Level() {
      if (guard_ != nullptr) --guard_->depth_;
    }

   private:
    RecursionGuard* guard_;
  };

  // Opens one level more: `depth_limit_error` past kMaxDepth levels, `stack_limit_error`
  // when less than the reserve is left on the stack.
  Result<Level> enter();

  std::uint32_t depth() const { return depth_; }

 private:
  std::uint32_t depth_ = 0;
};

// `step` applied to each of `nodes` in order: the results, or the first error, or
// `size_limit_error` as soon as the results, with one node for their parent, outgrow
// kMaxNodes (the terms of a sum's derivative or antiderivative).
template <class Step>
Result<std::vector<Node>> map_within_size(std::span<const Node> nodes, Step&& step) {
  std::vector<Node> results;
  results.reserve(nodes.size());
  std::uint64_t size = 1;
  for (const Node& node : nodes) {
    KORVANE_TRY(Node result, step(node));
    size += result.unfolded_size();
    if (size > kMaxNodes) return std::unexpected(size_limit_error());
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace korvane::symbolic
