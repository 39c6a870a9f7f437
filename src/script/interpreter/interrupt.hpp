// Interrupting a long evaluation: an embedding program installs a check on the thread
// that evaluates, and the evaluator polls it at every loop iteration and every call of a
// user function. The check itself runs only about every 10 ms, so polling stays cheap.
// A worker of the pool evaluating part of a run installs the run's check for that part
// (so the check must answer on any thread); a thread without one is never interrupted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/error.hpp"

namespace korvane::script {

class InterruptCheck {
 public:
  virtual ~InterruptCheck() = default;
  // Nothing to do, or the error that ends the evaluation.
  virtual Result<void> check() = 0;
};

// The check installed on this thread, nullptr when there is none.
InterruptCheck* installed_interrupt_check();

// Installs `check` on this thread for the life of the scope (nullptr: none); the check
// installed before comes back afterwards. Installing the check already installed
// changes nothing.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck& check) : InterruptScope(&check) {}
  explicit InterruptScope(InterruptCheck* check);
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  ~InterruptScope();

 private:
  InterruptCheck* saved_;
};

// How long evaluation runs between two runs of the installed check.
inline constexpr std::chrono::milliseconds kInterruptInterval{10};

// The evaluator's poll: the installed check's error once its interval has passed, and
// that error again at every later poll while the check stays installed.
Result<void> poll_interrupt();

struct ThreadInterrupt;  // the thread's interrupt state (interrupt.cpp)

// poll_interrupt for a loop that polls at every iteration: it finds the thread's
// interrupt state once, when it is made, and polls exactly as poll_interrupt does.
class InterruptPoller {
 public:
  InterruptPoller();
  Result<void> poll();

 private:
  ThreadInterrupt* state_;
};

// The error an installed check returns when it stops the run: Generic "Evaluation
// interrupted".
KorvaneError interrupted_error();

// Whether `error` ends the whole evaluation wherever it arises: the interrupt's error or
// a depth guard's (is_depth_guard_failure). A construct that otherwise keeps a failure to
// itself (an interpolated placeholder, a sample point of a plot) passes these on at once.
bool ends_evaluation(const KorvaneError& error);

// poll_interrupt before a step of work that costs about as much as `polls` loop
// iterations (a step too long to poll within).
Result<void> poll_interrupt_after(std::size_t polls);

// The symbolic engine polls at every step of its walks (each node simplified, each
// recursion level entered, each term of a sum collected): steps of some tens of
// nanoseconds, far more and far shorter than loop iterations. Its poll counts them down
// in place and polls for real (poll_interrupt_after) once every kEngineStepsPerPoll
// steps, and at every step once a poll on the thread has failed.
inline constexpr std::uint32_t kEngineStepsPerPoll = 1024;

namespace detail {

struct EngineSteps {
  std::uint32_t left = kEngineStepsPerPoll;  // steps before the next real poll
  bool failed = false;  // a poll on this thread failed; the thread's state keeps its error
};
inline constinit thread_local EngineSteps engine_steps;

Result<void> poll_after_engine_steps();
Result<void> remembered_failure();

}  // namespace detail

// The engine's poll of one step. A build with KORVANE_NO_ENGINE_POLLS defined leaves the
// engine's polls out (to measure what they cost, benchmarks/engine_poll_bench.py).
inline Result<void> poll_engine_step() {
#ifdef KORVANE_NO_ENGINE_POLLS
  return {};
#else
  if (--detail::engine_steps.left != 0) [[likely]] return {};
  return detail::poll_after_engine_steps();
#endif
}

// The error a poll on this thread gave, without polling: a step that cannot fail (the
// simplification of a tree) stops early at a failed poll and leaves it to this, which a
// statement reads before it commits anything.
inline Result<void> interrupt_failure() {
  if (!detail::engine_steps.failed) [[likely]] return {};
  return detail::remembered_failure();
}

// Whether a poll on this thread failed, for the engine's walks (false in a build without
// the engine's polls).
inline bool engine_interrupted() {
#ifdef KORVANE_NO_ENGINE_POLLS
  return false;
#else
  return detail::engine_steps.failed;
#endif
}

}  // namespace korvane::script
