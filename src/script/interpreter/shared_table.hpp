// Guarded<T>: one table that copies of an interpreter share, behind its own mutex. The
// lock is taken only for a lookup or a change, never while a callable runs.
#pragma once

#include <mutex>
#include <utility>

namespace korvane::script {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // `action(table)` under the lock; its result is returned (copy out what you need).
  template <class F>
  decltype(auto) with(F&& action) {
    const std::lock_guard lock(mutex_);
    return std::forward<F>(action)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace korvane::script
