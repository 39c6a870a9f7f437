// DimensionList: copies and moves between the inline entries and the heap.
#include "core/units/dimension_list.hpp"

namespace korvane {

DimensionList::DimensionList(const DimensionList& other) {
  if (other.on_heap_) {
    new (&heap_) HeapEntries(other.heap_);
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
    new (&heap_) HeapEntries(std::move(other.heap_));
    on_heap_ = true;
    size_ = heap_.size();
    other.clear();
    return;
  }
  for (std::size_t i = 0; i < other.size_; ++i) new (&inline_[i]) DimensionEntry(std::move(other.inline_[i]));
  size_ = other.size_;
  other.clear();
}

void DimensionList::clear() noexcept {
  if (on_heap_) {
    heap_.~HeapEntries();
    on_heap_ = false;
  } else {
    for (std::size_t i = 0; i < size_; ++i) inline_[i].~DimensionEntry();
  }
  size_ = 0;
}

void DimensionList::reserve(std::size_t count) {
  if (on_heap_)
    heap_.reserve(count);
  else if (count > kInline)
    move_to_heap(count);
}

// The vector is filled beside the list first: it takes the storage of the entries it
// receives.
void DimensionList::move_to_heap(std::size_t capacity) {
  HeapEntries entries;
  entries.reserve(capacity);
  for (std::size_t i = 0; i < size_; ++i) entries.push_back(std::move(inline_[i]));
  for (std::size_t i = 0; i < size_; ++i) inline_[i].~DimensionEntry();
  new (&heap_) HeapEntries(std::move(entries));
  on_heap_ = true;
}

}  // namespace korvane
