// RationalUnit: identity, arithmetic, display names, text forms and inline storage.
#include "core/units/rational.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"

namespace korvane {
namespace {

// One entry of a test unit: a symbol with exponent num/den. The den defaults to 1, so a whole
// exponent needs only two values.
struct Exp {
  const char* symbol;
  std::int64_t num;
  std::int64_t den = 1;
};

// Goes through a DimensionMap, so a repeated symbol keeps only its last exponent. The scale is set
// after construction, which leaves offset and display name at their defaults.
RationalUnit unit(std::initializer_list<Exp> entries, double scale = 1.0) {
  DimensionMap map;
  for (const Exp& e : entries) map[e.symbol] = Fraction{e.num, e.den};
  RationalUnit u = RationalUnit::new_from_dimensions(map);
  u.set_scale(scale);
  return u;
}

// Same as unit, and then sets a display name, which the identity tests show takes no part in
// equality.
RationalUnit named(std::initializer_list<Exp> entries, const char* name, double scale = 1.0) {
  RationalUnit u = unit(entries, scale);
  u.set_display_name(name);
  return u;
}

TEST(RationalUnit, IdOfMetreIsTheDigestOfItsEighteenBytes) {
  // Going by the test name, the eighteen bytes are "m", the 0xff separator and the little-endian
  // 64-bit numerator and denominator. base("m") must give the same id, so it builds the same
  // single entry m^1.
  EXPECT_EQ(unit({{"m", 1}}).id(), 0x24EE0BC2521D2E1DULL);
  EXPECT_EQ(RationalUnit::base("m").id(), 0x24EE0BC2521D2E1DULL);
}

// Expected ids from CPython 3.11 with PYTHONHASHSEED=0, whose bytes hash is SipHash-1-3
// with zero keys: the XOR over the entries of
//   hash(symbol.encode() + b"\xff" + struct.pack("<qq", num, den)) % 2**64
TEST(RationalUnit, IdsAgreeWithCPythonSipHash) {
  struct Row {
    const char* name;
    RationalUnit unit;
    std::uint64_t id;
  };
  // An empty list XORs to nothing, so "dimensionless" expects 0. "five entries" goes past the four
  // entries that the storage test keeps inline.
  const Row rows[] = {
      {"s^-2", unit({{"s", -2}}), 0x66F38B394E8A1D92ULL},
      {"newton", unit({{"m", 1}, {"s", -2}, {"kg", 1}}), 0x8096D3071BB39E08ULL},
      {"m^1/2", unit({{"m", 1, 2}}), 0xCAF85A0782E802BDULL},
      {"s^-3/2", unit({{"s", -3, 2}}), 0x0999AD12E5DF20C7ULL},
      {"farad", unit({{"s", 4}, {"m", -2}, {"kg", -1}, {"A", 2}}), 0x30AC2A2C1DBFECA3ULL},
      {"non-ASCII symbol", unit({{"\u03a9", 1}}), 0xAC4F676AA77D3D67ULL},
      {"mol^-1/3", unit({{"mol", -1, 3}}), 0x5AE15DAD8DB92846ULL},
      {"64-bit extremes", unit({{"x", std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()}}),
       0xD23E9B190A75DBF6ULL},
      {"five entries", unit({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}), 0xFDF8AFE6564541BAULL},
      {"dimensionless", unit({}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // SCOPED_TRACE labels any failure with the row name, so one loop can check every row.
    EXPECT_EQ(row.unit.id(), row.id);
  }
}

TEST(RationalUnit, IdentityIsIdPlusTheBitsOfScaleAndOffset) {
  const RationalUnit m = unit({{"m", 1}});
  const RationalUnit km = unit({{"m", 1}}, 1000.0);
  // The id depends only on the entries, so a scale of 1000 leaves it unchanged while equality
  // still tells m from km.
  EXPECT_EQ(m.id(), km.id());
  EXPECT_NE(m, km);
  EXPECT_EQ(m, named({{"m", 1}}, "metre"));

  // Scale is compared by bit pattern. 0.0 and -0.0 differ here though they are equal as doubles,
  // and NaN equals itself here though NaN != NaN as doubles.
  EXPECT_NE(unit({{"m", 1}}, 0.0), unit({{"m", 1}}, -0.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(unit({{"m", 1}}, nan), unit({{"m", 1}}, nan));

  RationalUnit kelvin = unit({{"K", 1}});
  // The copy differs from kelvin only in its offset.
  RationalUnit celsius = kelvin;
  celsius.set_offset(273.15);
  EXPECT_NE(kelvin, celsius);
  // The hash agrees wherever equality does, and also separates units that differ only in offset.
  EXPECT_EQ(RationalUnitHash{}(m), RationalUnitHash{}(named({{"m", 1}}, "metre")));
  EXPECT_NE(RationalUnitHash{}(kelvin), RationalUnitHash{}(celsius));
}

TEST(RationalUnit, EntriesSortByTheirBytesAndZeroExponentsVanish) {
  // Entries are ordered by their bytes, so uppercase A and K come before cd and kg. The entry s
  // with exponent 0 is dropped.
  const RationalUnit u = unit({{"mol", 1}, {"m", 1}, {"kg", 1}, {"K", 1}, {"cd", 1}, {"A", 1}, {"s", 0}});
  EXPECT_EQ(u.base_repr(), "A * K * cd * kg * m * mol");
  // Exponents are reduced to lowest terms with a positive denominator: 2/4 becomes 1/2, and -3/-6
  // becomes 1/2.
  EXPECT_EQ(unit({{"m", 2, 4}, {"s", -3, -6}}).base_repr(), "m^1/2 * s^1/2");
  // A lone zero exponent leaves no entries at all, so the unit is dimensionless, has id 0 and an
  // empty text form.
  const RationalUnit none = unit({{"m", 0}});
  EXPECT_TRUE(none.is_dimensionless());
  EXPECT_EQ(none.id(), 0u);
  EXPECT_EQ(none.repr(), "");
}

TEST(RationalUnit, BaseUnitIsDisplayedAsItsSymbol) {
  // base gives exponent 1 and uses the symbol itself as the display name, with neutral scale and
  // offset.
  const RationalUnit rad = RationalUnit::base("rad");
  EXPECT_EQ(rad.display_name(), "rad");
  EXPECT_EQ(rad.base_repr(), "rad");
  EXPECT_EQ(rad.scale(), 1.0);
  EXPECT_EQ(rad.offset(), 0.0);
}

TEST(RationalUnit, ProductQuotientAndPowerMergeExponentsExactly) {
  struct Row {
    const char* name;
    RationalUnit result;
    const char* entries;
    double scale;
  };
  const RationalUnit m = unit({{"m", 1}});
  const RationalUnit km = unit({{"m", 1}}, 1000.0);
  const RationalUnit s = unit({{"s", 1}});
  // Worked rows: 1/3 + 1/6 = 3/6 = 1/2. (m^2 s^-1)^(-3/2) gives m^-3 s^3/2 with scale 4^(-3/2) =
  // 0.125. (2/3)(3/4) = 1/2. Power 0 resets scale 1000 to 1. An empty entries text means every
  // exponent cancelled.
  const Row rows[] = {
      {"opposite powers cancel", m.mul(unit({{"m", -1}}, 3.0)), "", 3.0},
      {"halves add to one", unit({{"m", 1, 2}}).mul(unit({{"m", 1, 2}})), "m", 1.0},
      {"thirds and sixths meet at the common multiple", unit({{"m", 1, 3}}).mul(unit({{"m", 1, 6}})), "m^1/2", 1.0},
      {"a lone right factor is copied", m.mul(s), "m * s", 1.0},
      {"a lone left factor is copied", unit({{"s", 1}}).mul(unit({{"A", 1}})), "A * s", 1.0},
      {"scales multiply", km.mul(km), "m^2", 1e6},
      {"quotient negates a lone right factor", m.div(s), "m * s^-1", 1.0},
      {"quotient subtracts shared exponents", unit({{"m", 3}, {"s", -1}}).div(unit({{"m", 1}, {"s", -1}})), "m^2", 1.0},
      {"quotient divides scales", m.div(km), "", 1e-3},
      {"square root", unit({{"m", 2}}).pow(1, 2), "m", 1.0},
      {"power zero is dimensionless with scale one", unit({{"m", 2}}, 1000.0).pow(0, 1), "", 1.0},
      {"negative fractional power", unit({{"m", 2}, {"s", -1}}, 4.0).pow(-3, 2), "m^-3 * s^3/2", 0.125},
      {"power of a fraction cross-reduces", unit({{"m", 2, 3}}).pow(3, 4), "m^1/2", 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result.base_repr(), row.entries);
    EXPECT_EQ(row.result.scale(), row.scale);
    // Product, quotient and power all yield offset zero.
    EXPECT_EQ(row.result.offset(), 0.0);
    // The stored id must equal a fresh calculate_id over the resulting entries, so each operation
    // keeps the id in step with its entries.
    EXPECT_EQ(row.result.id(), RationalUnit::calculate_id(row.result.dimensions().view()));
  }
  // Cancelling to no entries gives id 0, the same as a unit built empty.
  EXPECT_EQ(m.mul(unit({{"m", -1}})).id(), 0u);
}

TEST(RationalUnit, DisplayNameSurvivesOnlyBesideANeutralPartner) {
  RationalUnit celsius = named({{"K", 1}}, "degC");
  celsius.set_offset(273.15);
  // The neutral partner: dimensionless with scale exactly 1.
  const RationalUnit one = unit({});
  const RationalUnit newton = named({{"kg", 1}, {"m", 1}, {"s", -2}}, "N");
  struct Row {
    const char* name;
    RationalUnit result;
    std::optional<std::string> display_name;
  };
  // A name survives a product only when the other factor is dimensionless with scale within 1e-9
  // of 1. In a quotient, only a left name over a neutral divisor survives. A power drops the name
  // even for exponent 1/1.
  const Row rows[] = {
      {"affine unit times one keeps its name", celsius.mul(one), "degC"},
      {"one times a named unit takes the right name", one.mul(newton), "N"},
      {"named unit over one keeps the left name", newton.div(one), "N"},
      {"one over a named unit has no name", one.div(newton), std::nullopt},
      {"two named units lose their names", newton.mul(celsius), std::nullopt},
      {"a scaled partner is not neutral", newton.mul(unit({}, 2.0)), std::nullopt},
      {"within 1e-9 of one is neutral", newton.mul(unit({}, 1.0 + 5e-10)), "N"},
      {"beyond 1e-9 of one is not", newton.mul(unit({}, 1.0 + 2e-9)), std::nullopt},
      {"a power has no name", newton.pow(1, 1), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result.display_name(), row.display_name);
  }
  // Even where the name survives, the 273.15 offset does not.
  EXPECT_EQ(celsius.mul(one).offset(), 0.0);
}

TEST(RationalUnit, TextFormNamesSiUnitsWithPrefixBands) {
  const std::initializer_list<Exp> force = {{"kg", 1}, {"m", 1}, {"s", -2}};
  struct Row {
    RationalUnit unit;
    const char* text;
  };
  // A scale near a power of ten gets an SI prefix. The rows put the cut between relative
  // deviations of 0.9e-9 (kN) and 1.1e-9 (base entries). A scale of 2, a NaN scale, or an extra K
  // falls back to base entries. A display name takes precedence even at scale 7. Fractional
  // exponents print as num/den.
  const Row rows[] = {
      {unit(force, 1000.0), "kN"},
      {unit(force, 1e-3), "mN"},
      {unit(force, 2.0), "kg * m * s^-2"},
      {unit(force, 1.0), "N"},
      {unit({{"A", 2}, {"kg", -1}, {"m", -2}, {"s", 4}}, 1e-6), "\u00b5F"},
      {unit({{"s", -1}}, 1e6), "MHz"},
      {unit({{"kg", 1}, {"m", 2}, {"s", -3}}, 1e9 + 0.5), "GW"},
      {unit({{"kg", 1}, {"m", 2}, {"s", -3}}, 1e12 + 500.0), "TW"},
      {unit({{"A", 1}, {"s", 1}}, 1e-9), "nC"},
      {unit({{"A", -2}, {"kg", 1}, {"m", 2}, {"s", -3}}), "\u03a9"},
      {unit({{"A", -1}, {"kg", 1}, {"m", 1}, {"s", -3}}), "N/C"},
      {unit({{"mol", 1}, {"s", -1}}), "kat"},
      {unit({{"cd", 1}, {"m", -2}}), "lx"},
      {unit({{"A", -1}, {"kg", 1}, {"s", -2}}), "T"},
      {unit({{"A", 2}, {"kg", -1}, {"m", -2}, {"s", 3}}), "S"},
      {unit({{"m", 1, 2}}), "m^1/2"},
      {unit({{"s", -3, 2}}), "s^-3/2"},
      {unit(force, 1000.0 + 0.9e-6), "kN"},
      {unit(force, 1000.0 + 1.1e-6), "kg * m * s^-2"},
      {unit(force, std::numeric_limits<double>::quiet_NaN()), "kg * m * s^-2"},
      {unit({{"kg", 1}, {"m", 1}, {"s", -2}, {"K", 1}}), "K * kg * m * s^-2"},
      {named(force, "newton", 7.0), "newton"},
      {unit({}), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.unit.repr(), row.text);
  }
}

TEST(RationalUnit, DimensionsMapRebuildsAnEqualUnit) {
  const RationalUnit u = unit({{"m", 1, 2}, {"s", -2}, {"kg", 1}});
  // dimensions_map returns the entries keyed by symbol, so the lookup of m gives the reduced 1/2.
  const DimensionMap map = u.dimensions_map();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("m"), (Fraction{1, 2}));
  // Rebuilding from the map must give an equal unit, with the same id, scale and offset.
  EXPECT_EQ(RationalUnit::new_from_dimensions(map), u);
}

TEST(RationalUnit, ListsMoveFromInlineToHeapStorageBeyondFourEntries) {
  const RationalUnit four = unit({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}});
  // A fifth entry pushes the list past four, which by the test name moves it to heap storage.
  const RationalUnit five = four.mul(unit({{"e", 1}}));
  EXPECT_EQ(four.base_repr(), "a * b * c * d");
  EXPECT_EQ(five.base_repr(), "a * b * c * d * e");
  EXPECT_EQ(five, unit({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}}));
  // Dividing out c brings the list back to four entries, with order kept.
  EXPECT_EQ(five.div(unit({{"c", 1}})).base_repr(), "a * b * d * e");

  // Copies and moves across both storages keep every entry.
  RationalUnit copy = five;
  // These moves and assignments cover each storage pair: heap into new, inline over heap, heap
  // over inline, and heap moved over inline.
  RationalUnit moved = std::move(copy);
  EXPECT_EQ(moved.dimensions(), five.dimensions());
  moved = four;
  EXPECT_EQ(moved.dimensions(), four.dimensions());
  moved = five;
  EXPECT_EQ(moved.dimensions(), five.dimensions());
  RationalUnit target = four;
  target = std::move(moved);
  EXPECT_EQ(target.dimensions(), five.dimensions());
  // A list moved from is empty and takes new entries of either storage.
  RationalUnit source = five;
  RationalUnit taken = std::move(source);
  // The test requires a moved-from list to be empty and still assignable from either storage.
  EXPECT_TRUE(source.dimensions().empty());
  source = four;
  EXPECT_EQ(source.dimensions(), four.dimensions());
  source = std::move(taken);
  EXPECT_EQ(source.dimensions(), five.dimensions());
}

TEST(RationalUnit, ExponentOverflowIsAnInternalFault) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // kMax + 1 overflows, as does -kMax - 2 from dividing by m^2, and (2^62)·2 = 2^63 is beyond
  // kMax. A zero denominator in pow also throws. The plain operations throw InternalFault rather
  // than returning an error.
  EXPECT_THROW((void)unit({{"m", kMax}}).mul(unit({{"m", 1}})), InternalFault);
  EXPECT_THROW((void)unit({{"m", -kMax}}).div(unit({{"m", 2}})), InternalFault);
  EXPECT_THROW((void)unit({{"m", std::int64_t{1} << 62}}).pow(2, 1), InternalFault);
  EXPECT_THROW((void)unit({{"m", 1}}).pow(1, 0), InternalFault);
  // (kMax - 1) + 1 lands exactly on kMax and is kept.
  EXPECT_EQ(unit({{"m", kMax - 1}}).mul(unit({{"m", 1}})).dimensions()[0].exponent, (Fraction{kMax, 1}));
}

TEST(RationalUnit, ExactOperationsReportTheSymbolWhoseExponentLeaves64Bits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // A success is rendered as its entries in angle brackets and a failure as its error text, so
  // both kinds compare as one string.
  const auto message = [](const Result<RationalUnit>& result) {
    return result ? "<" + result->base_repr() + ">" : result.error().display();
  };
  struct Row {
    const char* name;
    Result<RationalUnit> result;
    std::string expected;
  };
  // Only m overflows in the product row; a and z each come from one side. Negating a lone kMin
  // overflows even with no shared symbol. (2^61)·2 = 2^62 still fits. The exponent 1/kMin would
  // need -kMin to make its denominator positive, so the whole exponent is named.
  const Row rows[] = {
      {"product", exact_product(unit({{"a", 1}, {"m", kMax}}), unit({{"m", 1}, {"z", kMax}})),
       "Exponent of 'm' does not fit 64-bit integers"},
      {"product at the edge", exact_product(unit({{"m", kMax - 1}}), unit({{"m", 1}})),
       "<m^9223372036854775807>"},
      {"quotient by a lone minimum", exact_quotient(unit({{"s", 1}}), unit({{"m", kMin}})),
       "Exponent of 'm' does not fit 64-bit integers"},
      {"quotient", exact_quotient(unit({{"m", -kMax}}), unit({{"m", 2}})),
       "Exponent of 'm' does not fit 64-bit integers"},
      {"power", exact_power(unit({{"m", std::int64_t{1} << 62}}), 2, 1),
       "Exponent of 'm' does not fit 64-bit integers"},
      {"power at the edge", exact_power(unit({{"m", std::int64_t{1} << 61}}), 2, 1), "<m^4611686018427387904>"},
      {"power without lowest terms", exact_power(unit({{"m", 1}}), 1, kMin),
       "Exponent 1/-9223372036854775808 does not fit 64-bit integers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(message(row.result), row.expected);
  }
  // Away from the limits the exact forms are the plain ones, display names included.
  const RationalUnit km = RationalUnit::base("m"), neutral;
  // neutral is default-constructed, so the product keeps the name of the base unit just as mul
  // does.
  EXPECT_EQ(exact_product(km, neutral)->display_name(), km.mul(neutral).display_name());
  EXPECT_EQ(*exact_quotient(km, unit({{"s", 1}})), km.div(unit({{"s", 1}})));
}

// Symbols whose entry digests (exponent 1) XOR to zero, found by Gaussian elimination
// over GF(2): any 65 digests of 64 bits hold such a subset.
std::vector<std::string> symbols_with_digests_xoring_to_zero() {
  // digest is the XOR of the entry digests of the candidates whose indices are set in members.
  struct Row {
    std::uint64_t digest;
    std::bitset<80> members;
  };
  // Slot b holds a row whose highest set bit is b. Each new digest is XORed with the slot at its
  // top bit until it finds an empty slot or reaches zero.
  std::array<std::optional<Row>, 64> basis;  // by highest set bit
  std::vector<std::string> candidates;
  // Eighty candidates exceed the 64 independent rows a 64-bit basis can hold, so a zero digest
  // must appear by the 65th candidate.
  for (std::size_t i = 0; i < 80; ++i) {
    candidates.push_back("q" + std::to_string(i));
    Row row{RationalUnit::entry_digest(candidates.back(), Fraction{1, 1}), {}};
    row.members.set(i);
    while (row.digest != 0) {
      // This is the index of the highest set bit: for digest 1<<5, countl_zero is 58, and 63 - 58
      // = 5.
      const int bit = 63 - std::countl_zero(row.digest);
      if (!basis[bit]) {
        basis[bit] = row;
        break;
      }
      row.digest ^= basis[bit]->digest;
      row.members ^= basis[bit]->members;
    }
    // A zero digest means the candidates named in members XOR to zero. members always includes i,
    // because basis rows only hold earlier indices.
    if (row.digest == 0) {
      std::vector<std::string> chosen;
      for (std::size_t k = 0; k <= i; ++k)
        if (row.members.test(k)) chosen.push_back(candidates[k]);
      return chosen;
    }
  }
  return {};
}

TEST(RationalUnit, EqualityComparesEntriesNotJustTheDigestOfThem) {
  const std::vector<std::string> symbols = symbols_with_digests_xoring_to_zero();
  ASSERT_GT(symbols.size(), 1u);
  DimensionMap map;
  for (const std::string& symbol : symbols) map.emplace(symbol, Fraction{1, 1});
  const RationalUnit crafted = RationalUnit::new_from_dimensions(map);
  const RationalUnit dimensionless;
  // crafted's entry digests XOR to zero, so its id matches the dimensionless unit's 0. Equality
  // must still tell them apart by comparing entries.
  EXPECT_EQ(crafted.id(), dimensionless.id());
  EXPECT_NE(crafted, dimensionless);
  // The hash may collide; hash tables then tell the two apart by equality.
  std::unordered_set<RationalUnit, RationalUnitHash> set{crafted, dimensionless};
  EXPECT_EQ(set.size(), 2u);
}

TEST(UnitProduct, OnePassGivesWhatTheChainOfProductsGives) {
  struct Step {
    RationalUnit unit;
    bool divide;
  };
  const std::vector<Step> steps = {
      {unit({{"m", 2}, {"s", -1}}, 3.0), false}, {unit({{"kg", 1}, {"m", -2}}, 0.5), false},
      {unit({{"s", -1}, {"A", 1}}, 7.0), true},  {unit({{"m", 1}}, 1e3), true},
      {unit({{"kg", -1}, {"z", 3}}), false},     {unit({{"z", -3}, {"A", -1}}, 0.1), false},
  };
  RationalUnit chained = steps[0].unit;
  // UnitProduct starts from the first factor and takes each further one through apply, whose flag
  // picks division.
  UnitProduct product(steps[0].unit);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // Dereferencing assumes each chained exact step succeeds; no exponent here comes near 64 bits.
    chained = *(steps[i].divide ? exact_quotient(chained, steps[i].unit) : exact_product(chained, steps[i].unit));
    ASSERT_TRUE(product.apply(steps[i].unit, steps[i].divide).has_value());
  }
  // finish is called on an rvalue, so the product is used up here.
  const RationalUnit merged = std::move(product).finish();
  EXPECT_EQ(merged, chained);
  EXPECT_EQ(merged.base_repr(), chained.base_repr());
  EXPECT_EQ(merged.id(), chained.id());
  // Scales are compared bit for bit, so the one-pass scale must round exactly as the chain of
  // multiplications and divisions does.
  EXPECT_EQ(double_bits(merged.scale()), double_bits(chained.scale()));
  EXPECT_EQ(merged.display_name(), std::nullopt);
}

TEST(UnitProduct, ALoneFactorComesBackWhole) {
  RationalUnit celsius = named({{"K", 1}}, "degC");
  celsius.set_offset(273.15);
  // A single factor comes back whole, with offset and name kept. By contrast, mul with a neutral
  // partner zeroes the offset.
  const RationalUnit alone = UnitProduct(celsius).finish();
  EXPECT_EQ(alone, celsius);
  EXPECT_EQ(alone.display_name(), "degC");
  EXPECT_EQ(alone.offset(), 273.15);
}

TEST(UnitProduct, OverflowIsReportedAtTheFactorThatCausesIt) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // m starts at the limit kMax.
  UnitProduct product(unit({{"m", kMax}, {"s", 1}}));
  // Up and down again within range: the running sums decide, as in a chain.
  ASSERT_TRUE(product.apply(unit({{"m", 1}}), true).has_value());
  ASSERT_TRUE(product.apply(unit({{"m", 1}}), false).has_value());
  // m would reach kMax + 1 and s would also overflow. m is named, and it sorts before s. The entry
  // a adds to nothing and fits.
  const Result<void> failed = product.apply(unit({{"a", kMax}, {"m", 1}, {"s", kMax}}), false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "Exponent of 'm' does not fit 64-bit integers");
}

}  // namespace
}  // namespace korvane
