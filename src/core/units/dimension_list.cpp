// DimensionList: copies and moves between the inline entries and the heap.
#include "core/units/dimension_list.hpp"

namespace korvane {

DimensionList::DimensionList(const DimensionList& other) {
  if (other.on_heap_) {
    heap_ = other.heap_;
    on_heap_ = true;
    size_ = heap_.size();
    return;
  }
  try {
    for (const DimensionEntry& entry : other) {
      new (&inline_[size_]) DimensionEntry(entry);
      ++size_;
    }
  } catch (...) {
    clear();
    throw;
  }
}

DimensionList::DimensionList(DimensionList&& other) noexcept { move_from(other); }

DimensionList& DimensionList::operator=(const DimensionList& other) {
  if (this != &other) {
    DimensionList copy(other);
    clear();
    move_from(copy);
  }
  return *this;
}

DimensionList& DimensionList::operator=(DimensionList&& other) noexcept {
  if (this != &other) {
    clear();
    move_from(other);
  }
  return *this;
}

// Takes over the entries of `other`, leaving it empty. This list must be empty.
void DimensionList::move_from(DimensionList& other) noexcept {
  if (other.on_heap_) {
    heap_ = std::move(other.heap_);
    on_heap_ = true;
    size_ = heap_.size();
    other.heap_.clear();
    other.on_heap_ = false;
    other.size_ = 0;
    return;
  }
  for (std::size_t i = 0; i < other.size_; ++i) new (&inline_[i]) DimensionEntry(std::move(other.inline_[i]));
  size_ = other.size_;
  other.clear();
}

void DimensionList::clear() noexcept {
  if (on_heap_) {
    heap_.clear();
    on_heap_ = false;
  } else {
    for (std::size_t i = 0; i < size_; ++i) inline_[i].~DimensionEntry();
  }
  size_ = 0;
}

void DimensionList::move_to_heap() {
  heap_.reserve(2 * kInline);
  for (std::size_t i = 0; i < size_; ++i) heap_.push_back(std::move(inline_[i]));
  for (std::size_t i = 0; i < size_; ++i) inline_[i].~DimensionEntry();
  on_heap_ = true;
}

}  // namespace korvane
