// RationalUnit: identity, arithmetic by sorted merges, and the text forms.
#include "core/units/rational.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/siphash.hpp"
#include "core/sorted_merge.hpp"

namespace korvane {

// --- RationalUnit ----------------------------------------------------------------

namespace {

// Absolute tolerance of 1e-9, so a scale of 1.0000000001 counts as one but 1.000001 does not.
bool near_one(double scale) { return std::fabs(scale - 1.0) < 1e-9; }

// A dimensionless partner of scale 1 lets the other operand keep its name.
bool is_neutral(const RationalUnit& unit) { return unit.is_dimensionless() && near_one(unit.scale()); }

// An entry with its digest.
DimensionEntry make_entry(std::string symbol, Fraction exponent) {
  // The digest is taken before `symbol` is moved into the entry; after the move the string would
  // no longer hold the symbol's bytes.
  const std::uint64_t digest = RationalUnit::entry_digest(symbol, exponent);
  return {std::move(symbol), exponent, digest};
}

// The id from the digests the entries carry.
std::uint64_t id_of(const DimensionList& dimensions) {
  // XOR of the stored digests gives the same value as `calculate_id` without rehashing any symbol.
  // The order of entries does not matter, and an empty list yields 0.
  std::uint64_t id = 0;
  for (const DimensionEntry& entry : dimensions) id ^= entry.digest;
  return id;
}

// Merges two sorted lists into `out` (empty), adding the exponents of shared symbols
// (or subtracting b's, with b's lone entries negated). Symbols compare by bytes; zero
// exponents vanish. Entries copied unchanged keep their digests. Returns the symbol
// whose exponent would leave 64 bits (`out` is then incomplete), or null.
template <bool Subtract>
const std::string* merge(const DimensionList& a, const DimensionList& b, DimensionList& out) {
  // Set by a callback that meets an overflow. It points at a symbol inside `a` or `b`, so it is
  // valid only while those lists live unchanged.
  const std::string* overflowed = nullptr;
  merge_sorted(
      a, b, [](const DimensionEntry& x, const DimensionEntry& y) { return compare_symbols(x.symbol, y.symbol); },
      [&](const DimensionEntry& x) {
        out.push_back(x);
        return true;
      },
      [&](const DimensionEntry& y) {
        if constexpr (Subtract) {
          // Negation can fail: for example, a numerator of INT64_MIN has no 64-bit negative.
          const std::optional<Fraction> negated = checked_negation(y.exponent);
          // The comma expression records the symbol and returns false in one statement, signalling
          // the failure to `merge_sorted`.
          if (!negated) return (overflowed = &y.symbol, false);
          // The negated exponent is a new entry, so `make_entry` computes its digest afresh.
          out.push_back(make_entry(y.symbol, *negated));
        } else {
          out.push_back(y);
        }
        return true;
      },
      [&](const DimensionEntry& x, const DimensionEntry& y) {
        // Both entries carry the same symbol here, so the one from `x` is used to name an
        // overflow.
        const std::optional<Fraction> sum =
            Subtract ? checked_difference(x.exponent, y.exponent) : checked_sum(x.exponent, y.exponent);
        if (!sum) return (overflowed = &x.symbol, false);
        // Opposite exponents cancel. For example, m^2 merged with m^-2 leaves no m entry at all,
        // which keeps lists free of zero exponents.
        if (!sum->is_zero()) out.push_back(make_entry(x.symbol, *sum));
        return true;
      });
  return overflowed;
}

// Each exponent of `entries` times `power`, in order: `keep(entry, exponent)` receives
// the products that are not zero. Returns the entry whose product leaves 64 bits, or null.
template <class Entry, class Keep>
const Entry* raise_each(std::span<const Entry> entries, Fraction power, Keep keep) {
  // Entries are visited in order, so for sorted input the first overflowing entry is the first in
  // symbol order. Stored exponents are never zero, so a product is zero only when `power` is zero,
  // and then every entry is dropped.
  for (const Entry& entry : entries) {
    const std::optional<Fraction> exponent = checked_product(entry.exponent, power);
    if (!exponent) return &entry;
    if (!exponent->is_zero()) keep(entry, *exponent);
  }
  return nullptr;
}

// The user-facing error used by the `exact_*` functions and `raise_powers`.
KorvaneError exponent_out_of_range(std::string_view symbol) {
  return KorvaneError::generic(fmt::format("Exponent of '{}' does not fit 64-bit integers", symbol));
}

// The throwing path for `mul`, `div` and `pow`, where an overflowing exponent is treated as an
// internal fault rather than a user error.
[[noreturn]] void exponent_fault() { throw InternalFault("unit exponent arithmetic overflows 64-bit integers"); }

// The named SI units that `repr` recognises, by their sorted integer dimension lists.
struct Signature {
  std::string_view symbol;
  std::size_t count;
  std::array<std::pair<std::string_view, std::int64_t>, 4> entries;
};

// Each list follows the byte order of its symbols ("A" < "cd" < "kg" < "m" < "mol" < "s"), the
// same order a unit's entries keep, so `matches` can compare position by position. `count` says
// how many of the four slots are used.
constexpr Signature kSignatures[] = {
    {"Hz", 1, {{{"s", -1}}}},
    {"kat", 2, {{{"mol", 1}, {"s", -1}}}},
    {"lx", 2, {{{"cd", 1}, {"m", -2}}}},
    {"C", 2, {{{"A", 1}, {"s", 1}}}},
    {"T", 3, {{{"A", -1}, {"kg", 1}, {"s", -2}}}},
    {"Pa", 3, {{{"kg", 1}, {"m", -1}, {"s", -2}}}},
    {"N", 3, {{{"kg", 1}, {"m", 1}, {"s", -2}}}},
    {"J", 3, {{{"kg", 1}, {"m", 2}, {"s", -2}}}},
    {"W", 3, {{{"kg", 1}, {"m", 2}, {"s", -3}}}},
    {"H", 4, {{{"A", -2}, {"kg", 1}, {"m", 2}, {"s", -2}}}},
    {"\u03a9", 4, {{{"A", -2}, {"kg", 1}, {"m", 2}, {"s", -3}}}},
    {"N/C", 4, {{{"A", -1}, {"kg", 1}, {"m", 1}, {"s", -3}}}},
    {"Wb", 4, {{{"A", -1}, {"kg", 1}, {"m", 2}, {"s", -2}}}},
    {"V", 4, {{{"A", -1}, {"kg", 1}, {"m", 2}, {"s", -3}}}},
    {"S", 4, {{{"A", 2}, {"kg", -1}, {"m", -2}, {"s", 3}}}},
    {"F", 4, {{{"A", 2}, {"kg", -1}, {"m", -2}, {"s", 4}}}},
};

// The size check comes first, so indexing `signature.entries` never goes past `count`. A unit with
// a fractional exponent or an extra symbol fails the match.
bool matches(const Signature& signature, const DimensionList& dimensions) {
  if (dimensions.size() != signature.count) return false;
  for (std::size_t i = 0; i < signature.count; ++i) {
    const DimensionEntry& entry = dimensions[i];
    const auto& [symbol, exponent] = signature.entries[i];
    if (entry.symbol != symbol || entry.exponent != Fraction{exponent, 1}) return false;
  }
  return true;
}

std::optional<std::string_view> named_symbol(const DimensionList& dimensions) {
  for (const Signature& signature : kSignatures)
    if (matches(signature, dimensions)) return signature.symbol;
  return std::nullopt;
}

// The prefix whose band holds `scale`, tested in a fixed order; none for a NaN.
std::optional<std::string_view> prefix_for(double scale) {
  struct Band {
    double value;
    double tolerance;
    std::string_view prefix;
  };
  static constexpr Band kBands[] = {
      {1.0, 1e-9, ""},   {1e3, 1e-6, "k"},  {1e6, 1e-3, "M"},        {1e9, 1.0, "G"},
      {1e12, 1e3, "T"},  {1e-3, 1e-9, "m"}, {1e-6, 1e-12, "\u00b5"}, {1e-9, 1e-15, "n"},
  };
  for (const Band& band : kBands)
    if (std::fabs(scale - band.value) < band.tolerance) return band.prefix;
  return std::nullopt;
}

}  // namespace

// A base unit starts with its own symbol as its display name and the id of its single entry.
RationalUnit RationalUnit::base(std::string_view symbol) {
  RationalUnit unit;
  unit.dimensions_.push_back(make_entry(std::string(symbol), Fraction{1, 1}));
  unit.id_ = id_of(unit.dimensions_);
  unit.display_name_ = std::string(symbol);
  return unit;
}

RationalUnit RationalUnit::new_from_dimensions(const DimensionMap& dimensions) {
  RationalUnit unit;
  // A map iterates in the byte order of its keys: the list comes out sorted.
  for (const auto& [symbol, exponent] : dimensions) {
    // Reducing before hashing makes 2/4 and 1/2 give the same digest and id, and compare equal.
    const Fraction reduced = Fraction::reduced(exponent.num, exponent.den);
    if (!reduced.is_zero()) unit.dimensions_.push_back(make_entry(symbol, reduced));
  }
  unit.id_ = id_of(unit.dimensions_);
  return unit;
}

// Entries are copied from the views into owned strings. The order, distinctness and non-zero
// exponents are taken as given, not checked or reduced.
RationalUnit RationalUnit::from_powers(std::span<const SymbolPower> powers, double scale, double offset) {
  RationalUnit unit;
  unit.dimensions_.reserve(powers.size());
  for (const SymbolPower& power : powers) unit.dimensions_.push_back(make_entry(std::string(power.symbol), power.exponent));
  unit.scale_ = scale;
  unit.offset_ = offset;
  unit.id_ = id_of(unit.dimensions_);
  return unit;
}

// The returned symbols view this unit's strings. They stay valid only while the unit lives
// unchanged, which is why `UnitProduct` keeps the units it applies.
SymbolPowers RationalUnit::powers() const {
  SymbolPowers powers;
  powers.reserve(dimensions_.size());
  for (const DimensionEntry& entry : dimensions_) powers.push_back({entry.symbol, entry.exponent});
  return powers;
}

std::uint64_t RationalUnit::entry_digest(std::string_view symbol, Fraction exponent) {
  // The entry's bytes laid out once and hashed in one pass; symbols are short, so they
  // fit the buffer on the stack nearly always.
  constexpr std::size_t kTail = 17;  // 0xFF, then the two exponent parts
  const auto lay_out = [&](char* bytes) {
    for (std::size_t i = 0; i < symbol.size(); ++i) bytes[i] = symbol[i];  // short: no call to copy
    char* tail = bytes + symbol.size();
    // The 0xFF byte marks where the symbol's bytes end and the numbers begin.
    tail[0] = static_cast<char>(0xFF);
    for (int i = 0; i < 8; ++i) {
      // Shifting by whole bytes writes little-endian bytes whatever the host order. A negative
      // numerator goes through its two's-complement bits, so -2 becomes FE FF FF FF FF FF FF FF.
      tail[1 + i] = static_cast<char>(static_cast<std::uint64_t>(exponent.num) >> (8 * i));
      tail[9 + i] = static_cast<char>(static_cast<std::uint64_t>(exponent.den) >> (8 * i));
    }
  };
  const std::size_t size = symbol.size() + kTail;
  std::array<char, 64> local;
  // Symbols of up to 47 bytes fit, since 47 + 17 = 64.
  if (size <= local.size()) {
    lay_out(local.data());
    return siphash13(std::string_view(local.data(), size));
  }
  // Longer symbols are laid out on the heap with the same bytes, so the digest does not depend on
  // which buffer was used.
  std::string heap(size, '\0');
  lay_out(heap.data());
  return siphash13(heap);
}

// Recomputes each digest from the symbol and exponent, rather than reading a stored one, so it
// needs no precomputed digests.
std::uint64_t RationalUnit::calculate_id(std::span<const DimensionEntry> entries) {
  std::uint64_t id = 0;
  for (const DimensionEntry& entry : entries) id ^= entry_digest(entry.symbol, entry.exponent);
  return id;
}

// The product or quotient, or the symbol whose exponent leaves 64 bits.
template <bool Divide>
const std::string* RationalUnit::combine_into(const RationalUnit& other, RationalUnit& result) const {
  // On overflow, `result` is left part-built; every caller discards it.
  if (const std::string* bad = merge<Divide>(dimensions_, other.dimensions_, result.dimensions_)) return bad;
  // The offset stays at its default of 0, whatever the operands' offsets.
  result.scale_ = Divide ? scale_ / other.scale_ : scale_ * other.scale_;
  result.id_ = id_of(result.dimensions_);
  // A name is kept only beside a neutral partner. For example, km times a dimensionless unit of
  // scale 1 keeps "km". When dividing, a neutral left side would make an inverse, so it does not
  // lend the right side's name.
  if (is_neutral(other))
    result.display_name_ = display_name_;
  else if (!Divide && is_neutral(*this))
    result.display_name_ = other.display_name_;
  return nullptr;
}

// The power num/den, `power` in lowest terms, or the symbol whose exponent leaves 64 bits.
const std::string* RationalUnit::power_into(std::int64_t num, std::int64_t den, Fraction power,
                                            RationalUnit& result) const {
  // An entry whose exponent is unchanged (power 1) keeps its digest; any other exponent needs a
  // fresh digest.
  const DimensionEntry* bad = raise_each(dimensions_.view(), power, [&](const DimensionEntry& entry, Fraction exponent) {
    if (exponent == entry.exponent)
      result.dimensions_.push_back(entry);
    else
      result.dimensions_.push_back(make_entry(entry.symbol, exponent));
  });
  if (bad != nullptr) return &bad->symbol;
  // The scale uses the caller's num/den as doubles, which has the same value as the reduced
  // `power`. For example, km squared gets scale 1000^2 = 1e6.
  result.scale_ = std::pow(scale_, static_cast<double>(num) / static_cast<double>(den));
  result.id_ = id_of(result.dimensions_);
  return nullptr;
}

RationalUnit RationalUnit::mul(const RationalUnit& other) const {
  RationalUnit result;
  // The throwing counterpart of `exact_product`.
  if (combine_into<false>(other, result) != nullptr) exponent_fault();
  return result;
}

RationalUnit RationalUnit::div(const RationalUnit& other) const {
  RationalUnit result;
  if (combine_into<true>(other, result) != nullptr) exponent_fault();
  return result;
}

RationalUnit RationalUnit::pow(std::int64_t num, std::int64_t den) const {
  RationalUnit result;
  // Here `Fraction::reduced` is used without the overflow check that `exact_exponent` applies.
  if (power_into(num, den, Fraction::reduced(num, den), result) != nullptr) exponent_fault();
  return result;
}

Result<Fraction> exact_exponent(std::int64_t num, std::int64_t den) {
  if (const std::optional<Fraction> power = checked_reduced(num, den)) return *power;
  return std::unexpected(
      KorvaneError::generic(fmt::format("Exponent {}/{} does not fit 64-bit integers", num, den)));
}

Result<RationalUnit> exact_product(const RationalUnit& a, const RationalUnit& b) {
  RationalUnit result;
  if (const std::string* bad = a.combine_into<false>(b, result)) return std::unexpected(exponent_out_of_range(*bad));
  return result;
}

Result<RationalUnit> exact_quotient(const RationalUnit& a, const RationalUnit& b) {
  RationalUnit result;
  if (const std::string* bad = a.combine_into<true>(b, result)) return std::unexpected(exponent_out_of_range(*bad));
  return result;
}

Result<RationalUnit> exact_power(const RationalUnit& unit, std::int64_t num, std::int64_t den) {
  // The exponent itself is checked first, so an exponent that cannot be reduced is reported before
  // any entry is raised.
  KORVANE_TRY(const Fraction power, exact_exponent(num, den));
  RationalUnit result;
  if (const std::string* bad = unit.power_into(num, den, power, result))
    return std::unexpected(exponent_out_of_range(*bad));
  return result;
}

// --- PowerSums and UnitProduct -----------------------------------------------------

Result<std::size_t> raise_powers(std::span<SymbolPower> powers, std::int64_t num, std::int64_t den) {
  KORVANE_TRY(const Fraction power, exact_exponent(num, den));
  // `kept` never passes the position being read, and each new value is built before it is stored,
  // so compacting in place is sound. On error, the front of `powers` may already be rewritten.
  std::size_t kept = 0;
  const SymbolPower* bad = raise_each(std::span<const SymbolPower>(powers), power,
                                      [&](const SymbolPower& entry, Fraction exponent) {
                                        powers[kept++] = {entry.symbol, exponent};
                                      });
  if (bad != nullptr) return std::unexpected(exponent_out_of_range(bad->symbol));
  return kept;
}

namespace {

// The first eight bytes of `symbol` as a big-endian word, zeros past its end.
std::uint64_t lead_of(std::string_view symbol) {
  // For example, "kg" gives 0x6B67000000000000. Comparing two leads as integers orders symbols as
  // their first eight bytes do.
  std::uint64_t lead = 0;
  const std::size_t count = std::min<std::size_t>(symbol.size(), 8);
  for (std::size_t i = 0; i < count; ++i)
    lead |= static_cast<std::uint64_t>(static_cast<unsigned char>(symbol[i])) << (56 - 8 * i);
  return lead;
}

// A symbol's hash for the index: its lead, length and any bytes past the lead, mixed
// (MurmurHash3's finaliser) so that every bit of them reaches the low bits.
std::size_t slot_hash(std::uint64_t lead, std::string_view symbol) {
  // XOR with the length separates symbols whose leads match only because of zero padding. Bytes
  // past the lead are folded in with the 64-bit FNV prime before the final mixing.
  std::uint64_t h = lead ^ symbol.size();
  for (std::size_t i = 8; i < symbol.size(); ++i) h = (h ^ static_cast<unsigned char>(symbol[i])) * 0x100000001B3ULL;
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDULL;
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ULL;
  return static_cast<std::size_t>(h ^ (h >> 33));
}

}  // namespace

// Each symbol of `first` starts a sum at its exponent; the symbols are taken to be distinct.
PowerSums::PowerSums(std::span<const SymbolPower> first) {
  for (const SymbolPower& power : first) sum_of(power.symbol) = power.exponent;
}

Fraction& PowerSums::sum_of(std::string_view symbol) {
  const std::uint64_t lead = lead_of(symbol);
  if (slots_.empty()) {
    // The cheap lead comparison rules out most symbols before the full symbol comparison runs.
    for (Sum& sum : sums_)
      if (sum.lead == lead && same_symbol(sum.power.symbol, symbol)) return sum.power.exponent;
    sums_.push_back({lead, {symbol, Fraction{0, 1}}});
    // The ninth symbol switches lookups to the index. The returned reference lasts only until the
    // next insertion, since `push_back` can move the sums.
    if (sums_.size() > kScanned) rebuild_index();
    return sums_[sums_.size() - 1].power.exponent;
  }
  // The mask is valid because `slots_` is always a power of two long.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = slot_hash(lead, symbol) & mask;; slot = (slot + 1) & mask) {
    // A free slot means the symbol is absent. The stored position is offset by one so that 0 can
    // mark a free slot.
    if (slots_[slot] == 0) {
      sums_.push_back({lead, {symbol, Fraction{0, 1}}});
      slots_[slot] = static_cast<std::uint32_t>(sums_.size());
      // The table is rebuilt once it is more than half full. For example, 9 sums get bit_ceil(36)
      // = 64 slots, and the next rebuild comes at the 33rd sum. Because the table never fills, the
      // probe loop always ends.
      if (2 * sums_.size() > slots_.size()) rebuild_index();
      return sums_[sums_.size() - 1].power.exponent;
    }
    Sum& sum = sums_[slots_[slot] - 1];
    if (sum.lead == lead && same_symbol(sum.power.symbol, symbol)) return sum.power.exponent;
  }
}

void PowerSums::rebuild_index() {
  // Four times the count, rounded up to a power of two, leaves the table at most a quarter full
  // after a rebuild.
  slots_.assign(std::bit_ceil(4 * sums_.size()), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < sums_.size(); ++i) {
    std::size_t slot = slot_hash(sums_[i].lead, sums_[i].power.symbol) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

// On error, sums for earlier symbols of the same factor have already changed.
Result<void> PowerSums::apply(std::span<const SymbolPower> factor, bool divide) {
  // Entries come sorted, so the first symbol to overflow is the one a merge would name.
  for (const SymbolPower& power : factor) {
    // A symbol new to the sums starts at 0, so dividing by m^2 first gives m^-2.
    Fraction& sum = sum_of(power.symbol);
    const std::optional<Fraction> next =
        divide ? checked_difference(sum, power.exponent) : checked_sum(sum, power.exponent);
    if (!next) return std::unexpected(exponent_out_of_range(power.symbol));
    sum = *next;
  }
  return {};
}

// Sums that reached zero stay in the table until `finish`, so the size alone cannot answer this.
bool PowerSums::all_zero() const {
  return std::all_of(sums_.begin(), sums_.end(), [](const Sum& sum) { return sum.power.exponent.is_zero(); });
}

SymbolPowers PowerSums::finish() && {
  // Zero sums are moved out before sorting, so only the surviving sums are sorted.
  Sum* const end = std::remove_if(sums_.begin(), sums_.end(), [](const Sum& sum) { return sum.power.exponent.is_zero(); });
  // Leads compare like the first eight bytes of each symbol, and `compare_symbols` settles ties,
  // giving the same order as a sorted merge.
  std::sort(sums_.begin(), end, [](const Sum& a, const Sum& b) {
    if (a.lead != b.lead) return a.lead < b.lead;
    return compare_symbols(a.power.symbol, b.power.symbol) < 0;
  });
  SymbolPowers sorted;
  sorted.reserve(static_cast<std::size_t>(end - sums_.begin()));
  for (const Sum* sum = sums_.begin(); sum != end; ++sum) sorted.push_back(sum->power);
  return sorted;
}

// The first unit enters the sums only on the first `apply`, so a product with nothing applied can
// return `first_` untouched. Elements of a `forward_list` never move, so the symbols viewed by
// `sums_` stay valid.
Result<void> UnitProduct::apply(const RationalUnit& factor, bool divide) {
  if (!started_) {
    started_ = true;
    // Only the scale is carried over; the first unit's offset and display name take no part.
    scale_ = first_.scale();
    sums_ = PowerSums(kept_.emplace_front(first_).powers().view());
  }
  KORVANE_CHECK(sums_.apply(kept_.emplace_front(factor).powers().view(), divide));
  scale_ = divide ? scale_ / factor.scale() : scale_ * factor.scale();
  return {};
}

RationalUnit UnitProduct::finish() && {
  // Nothing was applied, so the first unit is returned whole, with its name and offset.
  if (!started_) return std::move(first_);
  return RationalUnit::from_powers(std::move(sums_).finish().view(), scale_, 0.0);
}

// For example, dimensions kg m s^-2 with scale 1000 give "kN"; with scale 2 no band matches, so
// the result is "kg * m * s^-2".
std::string RationalUnit::repr() const {
  if (display_name_) return *display_name_;
  if (const auto symbol = named_symbol(dimensions_)) {
    if (const auto prefix = prefix_for(scale_)) return std::string(*prefix) + std::string(*symbol);
  }
  return base_repr();
}

// Mirrors the first two branches of `repr`.
bool RationalUnit::repr_names_scale() const {
  return display_name_ || (named_symbol(dimensions_) && prefix_for(scale_));
}

// An exponent of 1 is left out, a fraction is shown as "^1/2", and a negative integer as "^-2".
std::string RationalUnit::base_repr() const {
  std::string text;
  for (const DimensionEntry& entry : dimensions_) {
    if (!text.empty()) text += " * ";
    text += entry.symbol;
    const Fraction& e = entry.exponent;
    if (e.den != 1)
      text += fmt::format("^{}/{}", e.num, e.den);
    else if (e.num != 1)
      text += fmt::format("^{}", e.num);
  }
  return text;
}

DimensionMap RationalUnit::dimensions_map() const {
  DimensionMap map;
  for (const DimensionEntry& entry : dimensions_) map.emplace(entry.symbol, entry.exponent);
  return map;
}

// The cheap id and bit comparisons come first; the entry lists decide last.
bool RationalUnit::operator==(const RationalUnit& other) const {
  return id_ == other.id_ && double_bits(scale_) == double_bits(other.scale_) &&
         double_bits(offset_) == double_bits(other.offset_) && dimensions_ == other.dimensions_;
}

// Only id, scale and offset are hashed. Equal units have equal entries and so equal ids, which
// keeps the hash consistent with `==`.
std::size_t RationalUnitHash::operator()(const RationalUnit& unit) const {
  SipHasher13 hasher;
  unit.hash_into(hasher);
  return static_cast<std::size_t>(hasher.finish());
}

}  // namespace korvane
