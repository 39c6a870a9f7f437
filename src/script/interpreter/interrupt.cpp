// The per-thread interrupt check and its poll.
#include "script/interpreter/interrupt.hpp"

#include <string_view>
#include <variant>

#include "script/interpreter/depth.hpp"

namespace korvane::script {

struct ThreadInterrupt {
  InterruptCheck* check = nullptr;
  unsigned countdown = 0;  // polls left before the clock is read again
  std::chrono::steady_clock::time_point due{};
};

namespace {

constexpr std::string_view kInterrupted = "Evaluation interrupted";

// Polls between two readings of the clock: a loop iteration costs a microsecond or more,
// so the clock is read at least every few hundred microseconds.
constexpr unsigned kPollsPerClockRead = 64;

ThreadInterrupt& this_thread_interrupt() {
  thread_local ThreadInterrupt state;
  return state;
}

}  // namespace

InterruptScope::InterruptScope(InterruptCheck& check) : saved_(this_thread_interrupt().check) {
  ThreadInterrupt& state = this_thread_interrupt();
  state.check = &check;
  state.countdown = kPollsPerClockRead;
  state.due = std::chrono::steady_clock::now() + kInterruptInterval;
}

InterruptScope::~InterruptScope() { this_thread_interrupt().check = saved_; }

Result<void> poll_interrupt() { return InterruptPoller().poll(); }

InterruptPoller::InterruptPoller() : state_(&this_thread_interrupt()) {}

Result<void> InterruptPoller::poll() {
  ThreadInterrupt& state = *state_;
  if (state.check == nullptr || --state.countdown > 0) return {};
  state.countdown = kPollsPerClockRead;
  const auto now = std::chrono::steady_clock::now();
  if (now < state.due) return {};
  state.due = now + kInterruptInterval;
  return state.check->check();
}

KorvaneError interrupted_error() { return KorvaneError::generic(std::string(kInterrupted)); }

bool ends_evaluation(const KorvaneError& error) {
  if (is_depth_guard_failure(error)) return true;
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  return generic != nullptr && generic->text == kInterrupted;
}

}  // namespace korvane::script
