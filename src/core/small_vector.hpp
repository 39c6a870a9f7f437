// SmallVector: a vector of trivially copyable items whose first N live inside the
// object, so that short lists are built, copied and merged without allocating.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace korvane {

template <class T, std::size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);

 public:
  SmallVector() noexcept = default;
  SmallVector(const SmallVector& other) { assign(other.view()); }
  SmallVector(SmallVector&& other) noexcept { take(other); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~SmallVector() = default;

  // Room for `count` items in all, so that pushes up to there do not allocate.
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<T[]>(count);
    std::copy_n(data(), size_, grown.get());
    heap_ = std::move(grown);
    capacity_ = count;
  }

  void push_back(const T& item) {
    if (size_ == capacity_) reserve(2 * capacity_);
    data()[size_++] = item;
  }

  // Keeps the first `count` items (at most the size).
  void truncate(std::size_t count) { size_ = std::min(size_, count); }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  std::span<const T> view() const { return {data(), size_}; }
  // True while the items live inside the object.
  bool is_inline() const { return !heap_; }

 private:
  // Replaces the items with copies of `items` (not a view into this vector).
  void assign(std::span<const T> items) {
    size_ = 0;
    reserve(items.size());
    std::copy(items.begin(), items.end(), data());
    size_ = items.size();
  }

  // Takes the items of `other`, leaving it empty.
  void take(SmallVector& other) noexcept {
    if (other.heap_) {
      heap_ = std::move(other.heap_);
      capacity_ = other.capacity_;
    } else {
      heap_.reset();
      capacity_ = N;
      std::copy_n(other.inline_, other.size_, inline_);
    }
    size_ = other.size_;
    other.size_ = 0;
    other.capacity_ = N;
  }

  std::size_t size_ = 0;
  std::size_t capacity_ = N;
  std::unique_ptr<T[]> heap_;  // every item once there are more than fit inline
  T inline_[N];
};

}  // namespace korvane
