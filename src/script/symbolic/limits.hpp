// The engine's limits on the trees it works on. Every recursive walk of the engine
// goes as deep as the tree, so a tree past these limits is refused where it enters
// (a parse, a value from outside) or where an operation's result grows past them.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// Levels from the root to the deepest leaf.
inline constexpr std::uint32_t kMaxDepth = 512;
// Nodes of a tree written out in full (shared subtrees counted each time).
inline constexpr std::uint64_t kMaxNodes = 1'000'000;
// Rounds of differentiation of one n-th derivative.
inline constexpr std::uint64_t kMaxDerivativeOrder = 1000;
// The highest power of a Taylor series: 170! is the largest factorial a double holds.
inline constexpr std::uint64_t kMaxSeriesOrder = 170;

// Generic "Expression nests deeper than 512 levels" or "Expression grows beyond
// 1000000 nodes" when `node` passes a limit. Constant time: the facts are cached.
Result<void> check_limits(const Node& node);

// The limit errors: the depth and size messages above, and Generic "Expression nests
// too deep for the thread's stack" when a recursion nears the end of the stack.
KorvaneError depth_limit_error();
KorvaneError size_limit_error();
KorvaneError stack_limit_error();
// Whether `error` is one of the limit errors. Operations that drop the error of a step
// (and try something else) still pass these on: a limit ends the whole operation.
bool is_limit_error(const KorvaneError& error);

// `node` itself when it is within the limits, else the error of `check_limits`.
Result<Node> within_limits(Node node);

}  // namespace korvane::symbolic
