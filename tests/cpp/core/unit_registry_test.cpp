// UnitRegistry: lookups through aliases and prefixes, suggestions for unknown symbols,
// affine units and the fixed SI registry.
#include "core/units/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace korvane {
namespace {

// Builds a unit from a single dimension symbol raised to exponent/1. The tests compare ids of
// separately built units, so they expect equal symbol and exponent to give equal ids.
RationalUnit coherent(std::string_view symbol, std::int64_t exponent = 1) {
  return RationalUnit::new_from_dimensions({{std::string(symbol), Fraction{exponent, 1}}});
}

// Base units m, s, kg, K; prefixes k, m, d, da; a few derived, scaled and affine units.
UnitRegistry small_registry() {
  UnitRegistry registry;
  for (const char* symbol : {"m", "s", "kg", "K"}) registry.add_base_unit(symbol);
  registry.add_prefix("k", 1e3);
  registry.add_prefix("m", 1e-3);
  registry.add_prefix("d", 0.1);
  registry.add_prefix("da", 10.0);
  // N is kg·m/s², so its id matches the product built in the same way in the lookup table below.
  registry.add_derived_unit("N", coherent("kg").mul(coherent("m")).div(coherent("s", 2)));
  registry.add_scaled_unit("in", "m", 0.0254);
  registry.add_scaled_unit("min", "s", 60.0);
  // With "am" registered, "dam" could split as "d"+"am" (0.1·1e-18) or as "da"+"m" (10). The row
  // below expects scale 10, so the "da" split must be the one taken.
  registry.add_scaled_unit("am", "m", 1e-18);
  // degC has the dimension of K with scale 1 and offset 273.15.
  registry.add_affine_unit("degC", "K", 1.0, 273.15);
  registry.add_alias("meter", "m");
  registry.add_alias("newton", "N");
  return registry;
}

TEST(UnitRegistry, LookupsFollowAliasesAndOnePrefix) {
  const UnitRegistry registry = small_registry();
  const RationalUnit metre = coherent("m");
  struct Row {
    const char* symbol;
    const char* display_name;
    std::uint64_t id;
    double scale;
    double offset;
  };
  // A prefix multiplies the scale and leaves the offset alone: "mmin" is 60·1e-3 = 0.06 s, and
  // "kdegC" is scale 1000 with offset still 273.15. The alias "meter" keeps the typed name as its
  // display name, while "newton" shows the derived key "N".
  const Row rows[] = {
      {"m", "m", metre.id(), 1.0, 0.0},
      {"meter", "meter", metre.id(), 1.0, 0.0},
      {"newton", "N", coherent("kg").mul(metre).div(coherent("s", 2)).id(), 1.0, 0.0},
      {"km", "km", metre.id(), 1000.0, 0.0},
      {"kmeter", "kmeter", metre.id(), 1000.0, 0.0},
      {"min", "min", coherent("s").id(), 60.0, 0.0},
      {"mmin", "mmin", coherent("s").id(), 60.0 * 1e-3, 0.0},
      {"kdegC", "kdegC", coherent("K").id(), 1000.0, 273.15},
      {"degC", "degC", coherent("K").id(), 1.0, 273.15},
      {"dam", "dam", metre.id(), 10.0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    const auto found = registry.get_unit(row.symbol);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->display_name(), row.display_name);
    EXPECT_EQ(found->id(), row.id);
    EXPECT_EQ(found->scale(), row.scale);
    EXPECT_EQ(found->offset(), row.offset);
  }
  // A bare prefix is not a unit, and neither is a stacked prefix such as "kkm" or a wrong case
  // such as "Meter". "dB" has no B to attach its prefix to.
  for (const char* unknown : {"k", "da", "", "kkm", "dB", "Meter"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(registry.get_unit(unknown));
  }
}

TEST(UnitRegistry, TheMicroSignAndTheGreekMuReadAsTheMicroPrefix) {
  UnitRegistry registry = small_registry();
  // Without a prefix u, neither sign is a prefix.
  EXPECT_FALSE(registry.get_unit("\u00b5m"));
  registry.add_prefix("u", 1e-6);
  struct Row {
    const char* symbol;
    const char* ascii;  // the same unit with the prefix written u; null: no unit
  };
  // Each sign maps to prefix u only as the single leading prefix. It fails when it stands alone,
  // when it is doubled, when it is combined with another prefix in either order, or when it comes
  // before an unknown unit.
  const Row rows[] = {
      {"\u00b5m", "um"},         {"\u03bcm", "um"},  {"\u00b5meter", "umeter"}, {"\u03bcN", "uN"},
      {"\u00b5min", "umin"},     {"\u00b5", nullptr}, {"\u03bc", nullptr},       {"\u00b5\u00b5m", nullptr},
      {"\u00b5km", nullptr},     {"k\u00b5m", nullptr}, {"\u00b5furlong", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    const auto found = registry.get_unit(row.symbol);
    ASSERT_EQ(found.has_value(), row.ascii != nullptr);
    if (row.ascii == nullptr) continue;
    const RationalUnit ascii = *registry.get_unit(row.ascii);
    EXPECT_EQ(found->id(), ascii.id());
    EXPECT_EQ(found->scale(), ascii.scale());
    // The found unit keeps the sign exactly as typed in its display name, not the ASCII spelling.
    EXPECT_EQ(found->display_name(), row.symbol);
  }
  EXPECT_EQ(registry.get_unit("\u00b5m")->scale(), 1e-6);
  EXPECT_EQ(registry.get_unit("\u00b5m")->id(), coherent("m").id());
  // The signs stand for whatever factor the prefix u has.
  registry.add_prefix("u", 2.0);
  // Re-adding prefix u replaces its earlier factor of 1e-6.
  EXPECT_EQ(registry.get_unit("\u03bcs")->scale(), 2.0);
}

TEST(UnitRegistry, BaseUnitWinsOverDerivedUnitOfTheSameName) {
  UnitRegistry registry;
  registry.add_base_unit("X");
  // X is now both a base unit and a derived unit with dimension m². The lookup must return the
  // base dimension X.
  registry.add_derived_unit("X", coherent("m", 2));
  EXPECT_EQ(registry.get_unit("X")->id(), coherent("X").id());
}

TEST(UnitRegistry, DerivedUnitsTakeTheirKeyAsDisplayName) {
  UnitRegistry registry;
  RationalUnit u = coherent("m");
  u.set_display_name("old");
  // The registry overwrites the stored unit's display name with its key, and the key is not added
  // to the base units.
  registry.add_derived_unit("new", u);
  EXPECT_EQ(registry.derived_units().at("new").display_name(), "new");
  EXPECT_FALSE(registry.base_units().contains("new"));
}

TEST(UnitRegistry, AliasChainsStopAfterTenLinks) {
  UnitRegistry registry;
  // c0 -> c1 -> ... -> c11: eleven links from c0, ten from c1.
  for (int i = 0; i < 11; ++i) registry.add_alias("c" + std::to_string(i), "c" + std::to_string(i + 1));
  registry.add_base_unit("c10");
  registry.add_base_unit("c11");
  EXPECT_EQ(registry.resolve_symbol("c0"), "c10");
  EXPECT_EQ(registry.resolve_symbol("c1"), "c11");
  EXPECT_EQ(registry.get_unit("c0")->id(), coherent("c10").id());
  EXPECT_EQ(registry.get_unit("c1")->id(), coherent("c11").id());
  // The display name comes from the symbol that was asked for, not from the resolved key.
  EXPECT_EQ(registry.get_unit("c0")->display_name(), "c0");

  registry.add_alias("x", "y");
  registry.add_alias("y", "x");
  registry.add_alias("self", "self");
  // The two-link cycle x→y→x returns to x after an even number of links. A self-alias and an
  // unknown symbol both resolve to themselves.
  EXPECT_EQ(registry.resolve_symbol("x"), "x");
  EXPECT_EQ(registry.resolve_symbol("self"), "self");
  EXPECT_EQ(registry.resolve_symbol("plain"), "plain");
}

TEST(UnitRegistry, MembershipResolvesAliasesButSplitsNoPrefix) {
  const UnitRegistry registry = small_registry();
  EXPECT_TRUE(registry.contains("meter"));
  EXPECT_TRUE(registry.contains("degC"));
  // get_unit finds "km" through prefix splitting, but contains does not split prefixes.
  EXPECT_FALSE(registry.contains("km"));
  EXPECT_FALSE(registry.contains("furlong"));
}

TEST(UnitRegistry, ScaledUnitOfAnUnknownBaseIsAnInternalFault) {
  UnitRegistry registry = small_registry();
  const std::size_t before = registry.derived_units().size();
  try {
    registry.add_scaled_unit("furlong", "chain", 10.0);
    FAIL() << "expected an internal fault";
  } catch (const InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "base unit must be registered first");
  }
  EXPECT_THROW(registry.add_affine_unit("degX", "X", 1.0, 1.0), InternalFault);
  // Neither failed registration added an entry.
  EXPECT_EQ(registry.derived_units().size(), before);
}

TEST(UnitRegistry, UnknownUnitCarriesTheClosestSymbol) {
  UnitRegistry registry = small_registry();
  registry.add_alias("metro", "m");
  registry.add_derived_unit("Pa", coherent("N").div(coherent("m", 2)));
  struct Row {
    const char* symbol;
    const char* message;
  };
  // Suggestions include prefixed forms: "KM" points to "km" and "KPa" to "kPa". They also include
  // aliases: "metr" matches "metro" (lead 4) over "meter" (lead 3) at the same distance. With no
  // candidate in range, the message has no "did you mean" part.
  const Row rows[] = {
      {"xyz", "Unknown unit 'xyz'"},
      {"Kg", "Unknown unit 'Kg' \u2014 did you mean 'kg'?"},
      {"KM", "Unknown unit 'KM' \u2014 did you mean 'km'?"},
      {"KPa", "Unknown unit 'KPa' \u2014 did you mean 'kPa'?"},
      {"metr", "Unknown unit 'metr' \u2014 did you mean 'metro'?"},
      {"newtn", "Unknown unit 'newtn' \u2014 did you mean 'newton'?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    const Result<RationalUnit> result = registry.require_unit(row.symbol);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<error::UnknownUnit>());
    EXPECT_EQ(result.error().display(), row.message);
  }
  // A known symbol, even a prefixed one, makes require_unit succeed.
  EXPECT_EQ(registry.require_unit("km")->scale(), 1000.0);
}

TEST(UnitRegistry, SuggestionBoundGrowsWithTheSymbolLength) {
  UnitRegistry registry;
  for (const char* symbol : {"abc", "abcdef", "z"}) registry.add_base_unit(symbol);
  struct Row {
    const char* symbol;
    std::optional<std::string> suggestion;
  };
  // The limits the rows show by symbol length are: 0 chars, 1; 3 chars, 1; 4 chars, 2; 6 chars, 2;
  // 7 chars, 2; 8 chars, 3. "abxxxx" is 4 edits from both "abcdef" and "abc", so it gets no
  // suggestion.
  const Row rows[] = {
      {"abx", "abc"},       // three characters: distance 1 accepted
      {"axx", std::nullopt}, // distance 2 refused
      {"abxx", "abc"},       // four characters: distance 2 accepted
      {"abxxefx", std::nullopt},  // seven characters: distance 3 refused
      {"abcxefxy", "abcdef"},     // eight characters: distance 3 accepted
      {"abcdxx", "abcdef"}, // six characters: distance 2 accepted
      {"abxxxx", std::nullopt},
      {"", "z"},            // bound 1: keys of one character
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    EXPECT_EQ(registry.closest_symbol(row.symbol), row.suggestion);
  }
}

TEST(UnitRegistry, SuggestionTiesBreakByLeadThenLengthThenFixedOrder) {
  UnitRegistry registry;
  for (const char* key : {"meter", "metro"}) registry.add_base_unit(key);
  EXPECT_EQ(registry.closest_symbol("metr"), "metro");  // longer shared lead wins over length

  UnitRegistry lengths;
  for (const char* key : {"abcd", "abc"}) lengths.add_base_unit(key);
  EXPECT_EQ(lengths.closest_symbol("abxd"), "abcd");   // distance 1 beats distance 2

  UnitRegistry equal_lead;
  for (const char* key : {"qbcx", "qbc"}) equal_lead.add_base_unit(key);
  EXPECT_EQ(equal_lead.closest_symbol("qbcy"), "qbc");   // same distance and lead: shorter wins

  // Equal on all three keys: base units before derived units, then byte order.
  UnitRegistry ties;
  // "aa", "ay" and "ax" are each one edit from "ab", with a shared lead of 1 and length 2. Being
  // derived rules out "aa", and byte order then picks "ax" over "ay".
  ties.add_derived_unit("aa", coherent("m"));
  for (const char* key : {"ay", "ax"}) ties.add_base_unit(key);
  EXPECT_EQ(ties.closest_symbol("ab"), "ax");
  // Whatever the insertion order (and so the hash-table order), the answer is the same.
  std::array<std::string, 4> keys = {"za", "zb", "zc", "zd"};
  do {
    UnitRegistry again;
    // All four aliases are one edit from "zz" with equal lead and length, so byte order alone must
    // give "za".
    for (const std::string& key : keys) again.add_alias(key, "m");
    EXPECT_EQ(again.closest_symbol("zz"), "za");
  } while (std::next_permutation(keys.begin(), keys.end()));
}

TEST(UnitRegistry, DefaultSiHoldsTheFixedUnits) {
  const UnitRegistry registry = UnitRegistry::build_default_si();
  // The SI registry holds 7 base units, 24 derived units and 7 aliases. Its prefix, category and
  // constant-metadata tables are empty.
  EXPECT_EQ(registry.base_units().size(), 7u);
  EXPECT_EQ(registry.derived_units().size(), 24u);
  EXPECT_EQ(registry.aliases().size(), 7u);
  EXPECT_TRUE(registry.prefixes().empty());
  EXPECT_TRUE(registry.categories().empty());
  EXPECT_TRUE(registry.constants_meta().empty());

  const auto ohm = registry.get_unit("\u03a9");
  ASSERT_TRUE(ohm);
  EXPECT_EQ(ohm->display_name(), "ohm");
  // base_repr lists the base factors in byte order of their symbols, so A comes before kg. An
  // exponent of 1 is written without ^.
  EXPECT_EQ(ohm->base_repr(), "A^-2 * kg * m^2 * s^-3");

  const auto micro_coulomb = registry.get_unit("\u00b5C");
  ASSERT_TRUE(micro_coulomb);
  // µC resolves with scale 1e-6 and ASCII display name "uC" even though prefixes() is empty.
  EXPECT_EQ(micro_coulomb->display_name(), "uC");
  EXPECT_EQ(micro_coulomb->scale(), 1e-6);
  EXPECT_EQ(micro_coulomb->base_repr(), "A * s");

  // The gram's scale is relative to the base unit kg.
  EXPECT_EQ(registry.get_unit("gram")->scale(), 0.001);
  EXPECT_EQ(registry.get_unit("N")->base_repr(), "kg * m * s^-2");
  EXPECT_EQ(registry.get_unit("F")->base_repr(), "A^2 * kg^-1 * m^-2 * s^4");
  EXPECT_EQ(registry.get_unit("kPa")->scale(), 1000.0);
  EXPECT_EQ(registry.get_unit("seconds")->display_name(), "seconds");
  // Only some prefixed forms resolve here: "kPa" does, but kOhm, MPa and kHz do not. "rad" is not
  // registered either.
  for (const char* unknown : {"kOhm", "MPa", "rad", "kHz"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(registry.get_unit(unknown));
  }
}

}  // namespace
}  // namespace korvane
