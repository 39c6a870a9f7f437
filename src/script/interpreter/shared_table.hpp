// Guarded<T>: one table that copies of an interpreter share, behind its own mutex. The
// lock is taken only for a lookup or a change, never while a callable runs; a table
// that is empty says so without the lock, so a lookup in it can be skipped.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace korvane::script {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...), empty_(empty_of(value_)) {}

  // `action(table)` under the lock; its result is returned (copy out what you need).
  template <class F>
  decltype(auto) with(F&& action) {
    const std::lock_guard lock(mutex_);
    const EmptyNote note(*this);  // after the action, while the lock is still held
    return std::forward<F>(action)(value_);
  }

  // Whether the table was empty when its last change ended (a table without `empty()`
  // never says so). A lookup that finds it empty finds nothing, as one under the lock
  // taken at that moment would have.
  bool known_empty() const { return empty_.load(std::memory_order_acquire); }

 private:
  static bool empty_of(const T& value) {
    if constexpr (requires { value.empty(); }) {
      return value.empty();
    } else {
      return false;
    }
  }
  struct EmptyNote {
    explicit EmptyNote(Guarded& owner) : table(owner) {}
    EmptyNote(const EmptyNote&) = delete;
    EmptyNote& operator=(const EmptyNote&) = delete;
    ~EmptyNote() { table.empty_.store(empty_of(table.value_), std::memory_order_release); }
    Guarded& table;
  };

  std::mutex mutex_;
  T value_;
  std::atomic<bool> empty_;
};

}  // namespace korvane::script
