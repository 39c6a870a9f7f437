// DimensionList: the entries of a unit, a short vector of (symbol, exponent) pairs
// sorted by the symbols' bytes, that keeps up to four entries inside the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/units/fraction.hpp"

namespace korvane {

// Byte-wise comparisons of symbols. Symbols are short, so a plain loop beats a call to
// the library's memcmp.
inline int compare_symbols(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t k = 0; k < common; ++k) {
    const auto x = static_cast<unsigned char>(a[k]);
    const auto y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool same_symbol(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return false;
  return true;
}

// One factor of a unit: a base-unit symbol and its exponent.
struct DimensionEntry {
  std::string symbol;
  Fraction exponent;
  // The entry's share of the unit's id (see `RationalUnit::calculate_id`), set by the
  // unit that holds the entry, so that entries that `mul` and `div` copy unchanged are
  // not hashed again.
  std::uint64_t digest = 0;

  bool operator==(const DimensionEntry& other) const {
    return exponent == other.exponent && same_symbol(symbol, other.symbol);
  }
};

// The entries of a unit. Up to four live inside the object, so every named unit is
// built, copied and merged without allocating; beyond four they move to the heap. The
// inline entries and the heap vector share their storage: a unit is part of every
// quantity, and a small quantity is cheap to make.
class DimensionList {
 public:
  static constexpr std::size_t kInline = 4;

  DimensionList() noexcept {}
  DimensionList(const DimensionList& other);
  DimensionList(DimensionList&& other) noexcept;
  DimensionList& operator=(const DimensionList& other);
  DimensionList& operator=(DimensionList&& other) noexcept;
  ~DimensionList() { clear(); }

  // Room for `count` entries, so that pushes up to there allocate at most once.
  void reserve(std::size_t count);
  void push_back(const DimensionEntry& entry) { emplace_back(entry); }
  void push_back(DimensionEntry&& entry) { emplace_back(std::move(entry)); }
  void clear() noexcept;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const DimensionEntry* begin() const { return data(); }
  const DimensionEntry* end() const { return data() + size_; }
  const DimensionEntry& operator[](std::size_t i) const { return data()[i]; }
  std::span<const DimensionEntry> view() const { return {data(), size_}; }

  bool operator==(const DimensionList& other) const {
    if (size_ != other.size_) return false;
    const DimensionEntry* mine = data();
    const DimensionEntry* theirs = other.data();
    for (std::size_t i = 0; i < size_; ++i)
      if (!(mine[i] == theirs[i])) return false;
    return true;
  }

 private:
  using HeapEntries = std::vector<DimensionEntry>;

  const DimensionEntry* data() const { return on_heap_ ? heap_.data() : inline_; }
  void move_from(DimensionList& other) noexcept;
  template <class Entry>
  void emplace_back(Entry&& entry);
  void move_to_heap(std::size_t capacity);

  std::size_t size_ = 0;
  bool on_heap_ = false;  // which member of the union lives
  union {
    DimensionEntry inline_[kInline];  // the first size_ are alive
    HeapEntries heap_;                // every entry once there are more than kInline
  };
};

// Symbol -> exponent, ordered by the symbols' bytes.
using DimensionMap = std::map<std::string, Fraction>;

template <class Entry>
void DimensionList::emplace_back(Entry&& entry) {
  if (!on_heap_ && size_ == kInline) move_to_heap(2 * kInline);
  if (on_heap_)
    heap_.push_back(std::forward<Entry>(entry));
  else
    new (&inline_[size_]) DimensionEntry(std::forward<Entry>(entry));
  ++size_;
}

}  // namespace korvane
