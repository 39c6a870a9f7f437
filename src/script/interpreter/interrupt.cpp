// The per-thread interrupt check and its poll.
#include "script/interpreter/interrupt.hpp"

#include <optional>
#include <string_view>
#include <variant>

#include "script/interpreter/depth.hpp"

namespace korvane::script {

struct ThreadInterrupt {
  InterruptCheck* check = nullptr;
  std::optional<KorvaneError> failure;  // what the check gave when it failed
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

// Keeps the error of a failed check for every later poll of the thread, the engine's too.
void remember_failure(ThreadInterrupt& state, const KorvaneError& error) {
  state.failure = error;
  detail::engine_steps.failed = true;
  detail::engine_steps.left = 1;
}

void forget_failure(ThreadInterrupt& state) {
  state.failure.reset();
  detail::engine_steps.failed = false;
}

}  // namespace

InterruptCheck* installed_interrupt_check() { return this_thread_interrupt().check; }

// A check installed again (a chunk of a parallel loop that the run's own thread takes)
// keeps its clock: short chunks must not put its next run off for ever.
InterruptScope::InterruptScope(InterruptCheck* check) : saved_(this_thread_interrupt().check) {
  ThreadInterrupt& state = this_thread_interrupt();
  if (check == state.check) return;
  state.check = check;
  forget_failure(state);
  detail::engine_steps.left = kEngineStepsPerPoll;
  state.countdown = kPollsPerClockRead;
  state.due = std::chrono::steady_clock::now() + kInterruptInterval;
}

InterruptScope::~InterruptScope() {
  ThreadInterrupt& state = this_thread_interrupt();
  if (state.check == saved_) return;
  state.check = saved_;
  forget_failure(state);
}

Result<void> poll_interrupt() { return InterruptPoller().poll(); }

InterruptPoller::InterruptPoller() : state_(&this_thread_interrupt()) {}

Result<void> InterruptPoller::poll() {
  ThreadInterrupt& state = *state_;
  if (state.failure) return std::unexpected(*state.failure);
  if (state.check == nullptr || --state.countdown > 0) return {};
  state.countdown = kPollsPerClockRead;
  const auto now = std::chrono::steady_clock::now();
  if (now < state.due) return {};
  state.due = now + kInterruptInterval;
  Result<void> checked = state.check->check();
  if (!checked) remember_failure(state, checked.error());
  return checked;
}

Result<void> poll_interrupt_after(std::size_t polls) {
  ThreadInterrupt& state = this_thread_interrupt();
  state.countdown = polls >= state.countdown ? 1 : state.countdown - static_cast<unsigned>(polls);
  return poll_interrupt();
}

Result<void> detail::poll_after_engine_steps() {
  Result<void> polled = poll_interrupt_after(kEngineStepsPerPoll);
  engine_steps.left = polled ? kEngineStepsPerPoll : 1;
  return polled;
}

Result<void> detail::remembered_failure() {
  const ThreadInterrupt& state = this_thread_interrupt();
  if (state.failure) return std::unexpected(*state.failure);
  return {};
}

KorvaneError interrupted_error() { return KorvaneError::generic(std::string(kInterrupted)); }

bool ends_evaluation(const KorvaneError& error) {
  if (is_depth_guard_failure(error)) return true;
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  return generic != nullptr && generic->text == kInterrupted;
}

}  // namespace korvane::script
