// The recursion guard's depth count and stack check.
#include "script/symbolic/recursion_guard.hpp"

#include "core/thread/stack.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::symbolic {

Result<RecursionGuard::Level> RecursionGuard::enter() {
  if (depth_ >= kMaxDepth) return std::unexpected(depth_limit_error());
  if (!thread::stack_left(kStackReserve)) return std::unexpected(stack_limit_error());
  KORVANE_CHECK(script::poll_engine_step());
  ++depth_;
  return Level(this);
}

}  // namespace korvane::symbolic
