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

// Generic "Expression nests deeper than 512 levels" or "Expression grows beyond
// 1000000 nodes" when `node` passes a limit. Constant time: the facts are cached.
Result<void> check_limits(const Node& node);

// `node` itself when it is within the limits, else the error of `check_limits`.
Result<Node> within_limits(Node node);

}  // namespace korvane::symbolic
