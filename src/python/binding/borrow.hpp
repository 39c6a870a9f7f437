// Per-instance borrow flags: a call that reads an object holds a shared borrow, a call
// that modifies it the exclusive one; a conflicting call fails at once, never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace korvane::python {

class BorrowFlag {
 public:
  bool try_shared() {
    std::int32_t current = state_.load(std::memory_order_relaxed);
    while (current != kExclusive) {
      if (state_.compare_exchange_weak(current, current + 1, std::memory_order_acquire)) return true;
    }
    return false;
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
  // No writer holds the flag now. For an object of a class that no entry point writes,
  // this check stands in for a shared borrow (without its two atomic updates): no
  // writer can start during the read, so the answer stays true until the read ends.
  bool free_of_writer() const { return state_.load(std::memory_order_acquire) != kExclusive; }
  bool try_exclusive();
  void release_exclusive() { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::int32_t kExclusive = -1;
  std::atomic<std::int32_t> state_{0};  // 0 free, n > 0 readers, -1 a writer
};

// Holds a shared borrow; `take` raises RuntimeError "Already mutably borrowed".
class SharedBorrow {
 public:
  SharedBorrow() = default;
  SharedBorrow(SharedBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  SharedBorrow& operator=(SharedBorrow&& other) noexcept {
    std::swap(flag_, other.flag_);
    return *this;
  }
  ~SharedBorrow() {
    if (flag_ != nullptr) flag_->release_shared();
  }
  bool take(BorrowFlag& flag) {
    if (!flag.try_shared()) return refuse();
    if (flag_ != nullptr) flag_->release_shared();
    flag_ = &flag;
    return true;
  }

 private:
  static bool refuse();  // raises the RuntimeError, false

  BorrowFlag* flag_ = nullptr;
};

// Holds the exclusive borrow; `take` raises RuntimeError "Already borrowed".
class ExclusiveBorrow {
 public:
  ExclusiveBorrow() = default;
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->release_exclusive();
  }
  bool take(BorrowFlag& flag);

 private:
  BorrowFlag* flag_ = nullptr;
};

}  // namespace korvane::python
