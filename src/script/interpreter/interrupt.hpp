// Interrupting a long evaluation: an embedding program installs a check on the thread
// that evaluates, and the evaluator polls it at every loop iteration and every call of a
// user function. The check itself runs only about every 10 ms, so polling stays cheap;
// a thread without an installed check (a worker of the pool) is never interrupted.
#pragma once

#include <chrono>

#include "core/error.hpp"

namespace korvane::script {

class InterruptCheck {
 public:
  virtual ~InterruptCheck() = default;
  // Nothing to do, or the error that ends the evaluation.
  virtual Result<void> check() = 0;
};

// Installs `check` on this thread for the life of the scope; the check installed before
// comes back afterwards.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck& check);
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  ~InterruptScope();

 private:
  InterruptCheck* saved_;
};

// How long evaluation runs between two runs of the installed check.
inline constexpr std::chrono::milliseconds kInterruptInterval{10};

// The evaluator's poll: the installed check's error once its interval has passed.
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

}  // namespace korvane::script
