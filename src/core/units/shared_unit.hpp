// SharedUnit: a unit held by reference count, so that the many quantities of one unit
// (the items of a vector, the results of a loop) keep one copy of it instead of one
// each. The unit is never changed once made; the plain dimensionless unit is one
// process-wide value that copies share without counting.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "core/units/rational.hpp"

namespace korvane {

class SharedUnit {
 public:
  // The plain dimensionless unit.
  SharedUnit() noexcept : block_(&dimensionless_block()) {}
  // A copy of `unit` (the dimensionless one shared, any other in a block of its own).
  SharedUnit(const RationalUnit& unit);  // NOLINT: a unit converts implicitly
  SharedUnit(RationalUnit&& unit);       // NOLINT

  SharedUnit(const SharedUnit& other) noexcept : block_(other.block_) { retain(); }
  SharedUnit(SharedUnit&& other) noexcept : block_(std::exchange(other.block_, &dimensionless_block())) {}
  SharedUnit& operator=(const SharedUnit& other) noexcept {
    SharedUnit(other).swap(*this);
    return *this;
  }
  SharedUnit& operator=(SharedUnit&& other) noexcept {
    SharedUnit(std::move(other)).swap(*this);
    return *this;
  }
  ~SharedUnit() { release(); }

  void swap(SharedUnit& other) noexcept { std::swap(block_, other.block_); }

  const RationalUnit& operator*() const noexcept { return block_->unit; }
  const RationalUnit* operator->() const noexcept { return &block_->unit; }

 private:
  struct Block {
    std::atomic<std::size_t> refs;
    bool counted;  // false only for the dimensionless block
    RationalUnit unit;
  };

  static Block& dimensionless_block() noexcept;
  // Read from the block itself: every copy and every drop asks, and the block is at hand.
  bool counted() const noexcept { return block_->counted; }
  void retain() const noexcept {
    if (counted()) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (counted() && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  Block* block_;
};

}  // namespace korvane
