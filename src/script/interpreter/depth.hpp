// How deep the evaluation on this thread has gone: levels of nested expression
// evaluation and nested user-function calls, each with its fixed ceiling, and the check
// of the thread's stack that both make before going a level deeper. A parallel element
// carries the depth of its for-expression over to the worker that evaluates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/thread/stack.hpp"

namespace korvane::script {

inline constexpr std::size_t kMaxEvalDepth = 10000;  // nested evaluations
inline constexpr std::size_t kMaxCallDepth = 1000;   // nested user-function calls
// Stack kept free below the deepest evaluation: an evaluation between two checks (a
// built-in, a unit parse) must fit in it, also in sanitizer builds.
inline constexpr std::size_t kEvalStackReserve = 64 * 1024;

struct EvalDepth {
  std::size_t nesting = 0;
  std::size_t calls = 0;
};

// What the evaluation on this thread keeps: its depth, and the floor of its stack once
// read. They share one thread-local object, so that a level's depth check and stack
// check reach the thread's storage once.
struct ThreadEvaluation {
  EvalDepth depth;
  std::uintptr_t stack_floor = thread::detail::kFloorUnread;
};

inline ThreadEvaluation& this_thread_evaluation() {
  thread_local ThreadEvaluation state;
  return state;
}

// This thread's depth.
inline EvalDepth& current_depth() { return this_thread_evaluation().depth; }

// One more level of `Field` on this thread while it lives.
template <std::size_t EvalDepth::*Field>
class DepthLevel {
 public:
  DepthLevel() : depth_(current_depth()) { ++(depth_.*Field); }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;
  ~DepthLevel() { --(depth_.*Field); }

 private:
  EvalDepth& depth_;  // this thread's, held so that leaving the level needs no second lookup
};
using NestingLevel = DepthLevel<&EvalDepth::nesting>;
using CallLevel = DepthLevel<&EvalDepth::calls>;

// While it lives, this thread evaluates at the depth it was given (a parallel element
// at its for-expression's); the thread's own depth comes back when it ends.
class DepthCarried {
 public:
  explicit DepthCarried(EvalDepth carried) : saved_(current_depth()) { current_depth() = carried; }
  DepthCarried(const DepthCarried&) = delete;
  DepthCarried& operator=(const DepthCarried&) = delete;
  ~DepthCarried() { current_depth() = saved_; }

 private:
  EvalDepth saved_;
};

// The failures of the depth guards (depth.cpp): Generic "Evaluation nests deeper than
// 10000 levels", "Maximum call depth of 1000 exceeded in '{function}'" and "Evaluation
// nests too deeply for this thread's stack".
KorvaneError nesting_too_deep_error();
KorvaneError call_too_deep_error(std::string_view function);
KorvaneError stack_exhausted_error();

// Whether `error` is one of the three above. These end the whole evaluation: a construct
// that otherwise keeps a failure to itself (an interpolated placeholder) passes them on,
// so that a runaway recursion stops at once instead of retrying at every level.
bool is_depth_guard_failure(const KorvaneError& error);

// stack_exhausted_error() when less than the reserve is left.
inline Result<void> check_eval_stack() {
  std::uintptr_t& floor = this_thread_evaluation().stack_floor;
  if (floor == thread::detail::kFloorUnread) [[unlikely]] floor = thread::stack_floor();
  if (thread::stack_left_above(floor, kEvalStackReserve)) return {};
  return std::unexpected(stack_exhausted_error());
}

}  // namespace korvane::script
