// The depth limit of the code generators' walks over user-shaped trees: a tree deeper
// than this (binding inlining can deepen the parser's trees) is refused with a message
// instead of overflowing the stack.
#pragma once

#include <cstddef>
#include <string>

#include "core/thread/stack.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

inline constexpr std::size_t kMaxCodegenDepth = 4000;

// Nothing while `depth` is within the limit and the stack has room, else the refusal.
inline Generated<void> check_depth(std::size_t depth) {
  if (depth <= kMaxCodegenDepth && thread::stack_left(64 * 1024)) return {};
  return refuse("The expression nests deeper than 4000 levels, more than code generation follows");
}

}  // namespace korvane::script::codegen
