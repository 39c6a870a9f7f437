// RationalUnit: a product of base-unit symbols raised to exact rational powers, with a
// scale to the coherent unit, an affine offset, an identity digest and a display name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/units/fraction.hpp"

namespace korvane {

// One factor of a unit: a base-unit symbol and its exponent.
struct DimensionEntry {
  std::string symbol;
  Fraction exponent;
  // The entry's share of the unit's id (see `RationalUnit::calculate_id`), set by the
  // unit that holds the entry, so that entries that `mul` and `div` copy unchanged are
  // not hashed again.
  std::uint64_t digest = 0;

  bool operator==(const DimensionEntry& other) const {
    return symbol == other.symbol && exponent == other.exponent;
  }
};

// The entries of a unit. Up to four live inside the object, so every named unit is
// built, copied and merged without allocating; beyond four they move to the heap.
class DimensionList {
 public:
  static constexpr std::size_t kInline = 4;

  DimensionList() noexcept {}
  DimensionList(const DimensionList& other);
  DimensionList(DimensionList&& other) noexcept;
  DimensionList& operator=(const DimensionList& other);
  DimensionList& operator=(DimensionList&& other) noexcept;
  ~DimensionList() { clear(); }

  void push_back(const DimensionEntry& entry) { emplace_back(entry); }
  void push_back(DimensionEntry&& entry) { emplace_back(std::move(entry)); }
  void clear() noexcept;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const DimensionEntry* begin() const { return data(); }
  const DimensionEntry* end() const { return data() + size_; }
  const DimensionEntry& operator[](std::size_t i) const { return data()[i]; }
  std::span<const DimensionEntry> view() const { return {data(), size_}; }

  bool operator==(const DimensionList& other) const;

 private:
  const DimensionEntry* data() const { return on_heap_ ? heap_.data() : inline_; }
  void move_from(DimensionList& other) noexcept;
  template <class Entry>
  void emplace_back(Entry&& entry);
  void move_to_heap();

  std::size_t size_ = 0;
  bool on_heap_ = false;
  std::vector<DimensionEntry> heap_;  // holds every entry once there are more than kInline
  union {
    DimensionEntry inline_[kInline];
  };
};

// Symbol -> exponent, ordered by the symbols' bytes.
using DimensionMap = std::map<std::string, Fraction>;

class RationalUnit {
 public:
  // The dimensionless unit: no entries, scale 1, offset 0, id 0, no display name.
  RationalUnit() = default;

  // The unit of one base symbol: symbol^1, scale 1, offset 0, displayed as the symbol.
  static RationalUnit base(std::string_view symbol);

  // A coherent unit (scale 1, offset 0, no display name) from symbol -> exponent;
  // zero exponents are dropped. Exponents are brought to lowest terms; a zero
  // denominator is an internal fault.
  static RationalUnit new_from_dimensions(const DimensionMap& dimensions);

  // The identity of a dimension list: XOR over the entries of SipHash-1-3 (keys 0) of
  // symbol bytes, 0xFF, numerator and denominator (little-endian). 0 when empty.
  static std::uint64_t calculate_id(std::span<const DimensionEntry> entries);
  // One entry's term of that XOR.
  static std::uint64_t entry_digest(std::string_view symbol, Fraction exponent);

  const DimensionList& dimensions() const { return dimensions_; }
  double scale() const { return scale_; }
  double offset() const { return offset_; }
  std::uint64_t id() const { return id_; }
  const std::optional<std::string>& display_name() const { return display_name_; }
  bool is_dimensionless() const { return dimensions_.empty(); }

  void set_scale(double scale) { scale_ = scale; }
  void set_offset(double offset) { offset_ = offset; }
  void set_display_name(std::optional<std::string> name) { display_name_ = std::move(name); }

  // Product and quotient: exponents merged per symbol, scales multiplied or divided,
  // offset 0. A display name survives only beside a dimensionless partner of scale 1
  // (for `div`, only the left one).
  RationalUnit mul(const RationalUnit& other) const;
  RationalUnit div(const RationalUnit& other) const;

  // Every exponent times num/den, the scale raised to num/den, offset 0, no display
  // name. A zero denominator is an internal fault.
  RationalUnit pow(std::int64_t num, std::int64_t den) const;

  // The unit's text: its display name; else a named SI unit with a prefix chosen by
  // the scale (kN, µF, MHz); else `base_repr`.
  std::string repr() const;
  // The entries alone, such as "kg * m * s^-2" or "m^1/2"; empty when dimensionless.
  std::string base_repr() const;

  DimensionMap dimensions_map() const;

  // Identity: same `id` and the same bits of scale and offset (so 0.0 and -0.0 differ
  // and a NaN scale equals itself). Entries take part through `id`; the display name
  // takes no part.
  bool operator==(const RationalUnit& other) const;

  // Feeds id, scale bits and offset bits, in this order, into a hasher.
  template <class Hasher>
  void hash_into(Hasher& hasher) const;

 private:
  DimensionList dimensions_;
  double scale_ = 1.0;
  double offset_ = 0.0;
  std::uint64_t id_ = 0;
  std::optional<std::string> display_name_;
};

// The hash-table hasher of units, consistent with operator==.
struct RationalUnitHash {
  std::size_t operator()(const RationalUnit& unit) const;
};

std::uint64_t double_bits(double value);

template <class Entry>
void DimensionList::emplace_back(Entry&& entry) {
  if (!on_heap_ && size_ == kInline) move_to_heap();
  if (on_heap_)
    heap_.push_back(std::forward<Entry>(entry));
  else
    new (&inline_[size_]) DimensionEntry(std::forward<Entry>(entry));
  ++size_;
}

template <class Hasher>
void RationalUnit::hash_into(Hasher& hasher) const {
  hasher.write_u64(id_);
  hasher.write_u64(double_bits(scale_));
  hasher.write_u64(double_bits(offset_));
}

}  // namespace korvane
