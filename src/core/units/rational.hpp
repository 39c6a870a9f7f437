// RationalUnit: a product of base-unit symbols raised to exact rational powers, with a
// scale to the coherent unit, an affine offset, an identity digest and a display name.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/small_vector.hpp"
#include "core/units/dimension_list.hpp"
#include "core/units/fraction.hpp"

namespace korvane {

// One base symbol and its exponent, the symbol viewed in text that outlives it: a
// unit's entry before the unit is built, without a copy of the symbol or a digest.
struct SymbolPower {
  std::string_view symbol;
  Fraction exponent;
};

// Powers of distinct symbols in the order of the symbols' bytes, none of them zero: the
// entries of a unit under construction.
using SymbolPowers = SmallVector<SymbolPower, 4>;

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

  // A unit of `powers` (sorted by symbol bytes, distinct, none zero) with the given
  // scale and offset and no display name.
  static RationalUnit from_powers(std::span<const SymbolPower> powers, double scale, double offset);
  // The entries as powers that view this unit's symbols.
  SymbolPowers powers() const;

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

  // The same operations where exponents may leave 64 bits (units from user input): see
  // `exact_product` and its siblings below.
  friend Result<RationalUnit> exact_product(const RationalUnit& a, const RationalUnit& b);
  friend Result<RationalUnit> exact_quotient(const RationalUnit& a, const RationalUnit& b);
  friend Result<RationalUnit> exact_power(const RationalUnit& unit, std::int64_t num, std::int64_t den);

  // The unit's text: its display name; else a named SI unit with a prefix chosen by
  // the scale (kN, µF, MHz); else `base_repr`.
  std::string repr() const;
  // The entries alone, such as "kg * m * s^-2" or "m^1/2"; empty when dimensionless.
  std::string base_repr() const;
  // Whether `repr` names the scale: by a display name, or by a prefix before a named
  // SI unit. Otherwise the text is `base_repr`, which shows no scale.
  bool repr_names_scale() const;

  DimensionMap dimensions_map() const;

  // The structural text, part of a symbolic tree's debug text, such as
  //   RationalUnit { dimensions: [("m", (1, 1))], scale: 1.0, offset: 0.0, id: 7, display_name: None }
  std::string debug() const;

  // Identity: the same entries and the same bits of scale and offset (so 0.0 and -0.0
  // differ and a NaN scale equals itself); the display name takes no part. `id` is
  // compared first as the quick refusal; it is an XOR of digests, which a crafted set
  // of symbols can bring to any value, so the entries always decide.
  bool operator==(const RationalUnit& other) const;

  // Feeds id, scale bits and offset bits, in this order, into a hasher.
  template <class Hasher>
  void hash_into(Hasher& hasher) const;

 private:
  template <bool Divide>
  const std::string* combine_into(const RationalUnit& other, RationalUnit& result) const;
  const std::string* power_into(std::int64_t num, std::int64_t den, Fraction power, RationalUnit& result) const;

  DimensionList dimensions_;
  double scale_ = 1.0;
  double offset_ = 0.0;
  std::uint64_t id_ = 0;
  std::optional<std::string> display_name_;
};

// `num`/`den` in lowest terms, or the error "Exponent {num}/{den} does not fit 64-bit
// integers" (Generic). `den` must not be zero.
Result<Fraction> exact_exponent(std::int64_t num, std::int64_t den);

// a * b, a / b and unit ^ (num/den) (den not zero), where the throwing members would
// meet an exponent beyond 64 bits: the error "Exponent of '{symbol}' does not fit
// 64-bit integers" (Generic) names the first such symbol, in symbol order.
Result<RationalUnit> exact_product(const RationalUnit& a, const RationalUnit& b);
Result<RationalUnit> exact_quotient(const RationalUnit& a, const RationalUnit& b);
Result<RationalUnit> exact_power(const RationalUnit& unit, std::int64_t num, std::int64_t den);

// Every exponent of `powers` times num/den (den not zero), in place, as `exact_power`
// does with the same checks and errors; exponents that become zero are dropped, and the
// count of those kept (moved to the front, in order) is returned.
Result<std::size_t> raise_powers(std::span<SymbolPower> powers, std::int64_t num, std::int64_t den);

// The exponents of a product and quotient of many factors, summed per symbol in one flat
// table as the factors arrive and sorted once at the end, so that N factors cost
// O(N log N) where a chain of `exact_product` calls costs O(N^2). Factors are applied in
// order, with the checks and the error of `exact_product` and `exact_quotient` at the
// factor where an exponent leaves 64 bits. The symbols are views: the text they view
// must outlive the sums.
class PowerSums {
 public:
  PowerSums() = default;
  // The sums of `first` alone (sorted, distinct).
  explicit PowerSums(std::span<const SymbolPower> first);

  // The running sums plus the powers of `factor` (sorted, distinct), or minus them.
  Result<void> apply(std::span<const SymbolPower> factor, bool divide);

  // The sums in symbol order without the zero ones.
  SymbolPowers finish() &&;

  // Every sum zero: the product so far has no dimensions.
  bool all_zero() const;

 private:
  // A symbol's sum, with the symbol's first eight bytes as a big-endian word (zeros past
  // its end): one comparison of words tells most symbols apart, and orders them.
  struct Sum {
    std::uint64_t lead;
    SymbolPower power;
  };

  // The sum of `symbol`, added as 0 when it is new.
  Fraction& sum_of(std::string_view symbol);
  // `slots_` made afresh, at most a quarter full.
  void rebuild_index();

  // Up to this many symbols are found by a scan of the sums; beyond, through `slots_`.
  static constexpr std::size_t kScanned = 8;

  SmallVector<Sum, 8> sums_;  // in the order the symbols first came
  // An open-addressing index of sums_ once it outgrows the scan: a position plus one
  // per used slot, 0 for a free one; a power of two long and at most half full.
  std::vector<std::uint32_t> slots_;
};

// A product and quotient of many units built in one pass over `PowerSums`, the scales
// multiplied and divided in order; the units applied are kept whole while their symbols
// are summed.
class UnitProduct {
 public:
  explicit UnitProduct(RationalUnit first) : first_(std::move(first)) {}

  // The running product times `factor`, or divided by it.
  Result<void> apply(const RationalUnit& factor, bool divide);

  // The product: the first unit itself, display name and offset included, when nothing
  // was applied; otherwise the merged entries, the scales multiplied and divided in
  // order, offset 0 and no display name.
  RationalUnit finish() &&;

 private:
  RationalUnit first_;
  bool started_ = false;
  double scale_ = 1.0;
  std::forward_list<RationalUnit> kept_;  // the units whose symbols `sums_` views
  PowerSums sums_;
};

// The hash-table hasher of units, consistent with operator==.
struct RationalUnitHash {
  std::size_t operator()(const RationalUnit& unit) const;
};

inline std::uint64_t double_bits(double value) { return std::bit_cast<std::uint64_t>(value); }

template <class Hasher>
void RationalUnit::hash_into(Hasher& hasher) const {
  hasher.write_u64(id_);
  hasher.write_u64(double_bits(scale_));
  hasher.write_u64(double_bits(offset_));
}

}  // namespace korvane
