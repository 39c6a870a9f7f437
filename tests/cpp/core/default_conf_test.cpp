// The registry that the compiled-in configuration text alone gives: its table sizes,
// the units the text defines and how prefixed, aliased and affine symbols resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "core/units/conf.hpp"
#include "data/embedded.hpp"

namespace korvane {
namespace {

// The default text read into a fresh registry, without touching the process settings.
struct DefaultText {
  // Filled once by the constructor and afterwards only read, through the const reference that
  // default_text returns.
  UnitRegistry registry;
  ConstantMap constants;
  ConfEffects effects;
  // The reader fills registry and constants in place and returns the effects, so all three members
  // come from one pass over the embedded text.
  DefaultText() { effects = read_korvane_conf_returning_effects(data::korvane_conf, registry, constants); }
};

// A function-local static, so the text is parsed once, on first use, and every test in the binary
// reads the same registry. C++ makes that first initialisation thread-safe, and the const
// reference keeps any test from changing what the others see.
const DefaultText& default_text() {
  static const DefaultText text;
  return text;
}

// Returns a copy, so callers may change its scale and offset. A missing symbol throws, which gtest
// reports as a failure of the running test naming the symbol, instead of dereferencing an empty
// optional.
RationalUnit lookup(std::string_view symbol) {
  const std::optional<RationalUnit> unit = default_text().registry.get_unit(symbol);
  if (!unit) throw std::runtime_error("no unit " + std::string(symbol));
  return *unit;
}

// These counts pin the default text exactly: adding or removing one unit, alias, prefix, constant
// or category there means changing the matching number here. Constants are held twice, as metadata
// and as text, and both tables must hold 411.
TEST(DefaultConfiguration, TablesHoldTheCountsOfTheText) {
  const DefaultText& text = default_text();
  EXPECT_EQ(text.registry.base_units().size(), 8u);
  // Each base symbol is checked by name, so a renamed base unit fails even when the count stays
  // eight.
  for (const char* symbol : {"m", "kg", "s", "A", "K", "mol", "cd", "rad"})
    EXPECT_TRUE(text.registry.base_units().contains(std::string_view(symbol))) << symbol;
  EXPECT_EQ(text.registry.derived_units().size(), 88u);
  EXPECT_EQ(text.registry.aliases().size(), 174u);
  EXPECT_EQ(text.registry.prefixes().size(), 24u);
  EXPECT_EQ(text.registry.constants_meta().size(), 411u);
  EXPECT_EQ(text.constants.size(), 411u);
  EXPECT_EQ(text.registry.categories().size(), 15u);

  // Collects the aliases whose target is their own name. The table's iteration order is not relied
  // on, hence the sort before the comparison with the sorted list of eleven.
  std::vector<std::string> self_aliases;
  for (const auto& [alias, target] : text.registry.aliases())
    if (alias == target) self_aliases.push_back(alias);
  std::sort(self_aliases.begin(), self_aliases.end());
  const std::vector<std::string> expected = {"acre", "atomic_charge", "bar", "erg", "gallon_us", "kayser",
                                             "mmHg", "ppm", "psi", "slug", "unity"};
  EXPECT_EQ(self_aliases, expected);
}

// The whole update is compared at once, so any setting the text changes, or any warning raised
// while reading it, fails here.
TEST(DefaultConfiguration, SettingsAreTheDefaultsWithNoWarnings) {
  const ConfEffects& effects = default_text().effects;
  EXPECT_TRUE(effects.warnings.empty());
  const settings::SettingsUpdate expected{1000000, 10000, 1000, PropagationMode::Correlated};
  EXPECT_EQ(effects.settings, expected);
}

// The comment lines right above the line that sets `key`, their "# " taken off, one
// line each; empty when the key is not set.
std::string comment_above(std::string_view text, std::string_view key) {
  // Splits on newlines. A final newline adds no empty line because the loop stops once start
  // reaches the size: "a\nb\n" and "a\nb" both give "a" and "b".
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A line sets the key when it begins with the key and the next non-space character is '='.
  // "max_pipeline_steps_x = 1" fails on the '_', and a line holding only the key fails because
  // nothing follows it.
  const auto sets_key = [key](std::string_view line) {
    if (!line.starts_with(key)) return false;
    const std::size_t sign = line.find_first_not_of(' ', key.size());
    return sign != std::string_view::npos && line[sign] == '=';
  };
  const auto setting = std::ranges::find_if(lines, sets_key);
  if (setting == lines.end()) return "";
  // Walks back over the unbroken run of lines starting with "# ". A blank line or a bare "#" ends
  // the run, so only the block touching the first setting line is taken.
  auto first = setting;
  while (first != lines.begin() && std::prev(first)->starts_with("# ")) --first;
  std::string comment;
  // substr(2) drops the "# " and each line gets its own newline, so a non-empty result always ends
  // in one, as the expected texts below do.
  for (auto line = first; line != setting; ++line) comment.append(line->substr(2)).append("\n");
  return comment;
}

// Nothing reads the pipeline ceiling, and its comment says so rather than promise a check.
TEST(DefaultConfiguration, ThePipelineCeilingIsDescribedAsStoredOnly) {
  // Compared verbatim, double spaces after full stops included, so any rewording of either comment
  // in the configuration text must be copied here.
  EXPECT_EQ(comment_above(data::korvane_conf, "max_pipeline_steps"),
            "Ceiling on the number of steps of one pipeline run.  It is read and\n"
            "stored only: nothing in this version runs pipelines or checks it.\n");
  EXPECT_EQ(comment_above(data::korvane_conf, "max_loop_iterations"),
            "Ceiling on how many elements one for-expression range or one\n"
            "parallel_map input may produce; stops an untrusted size from\n"
            "exhausting memory.\n");
}

TEST(DefaultConfiguration, SymbolsResolveAsTheTextDefinesThem) {
  // Takes the unit by value and replaces its scale and offset rather than multiplying them. The
  // offset defaults to zero for every row that is not affine.
  const auto with_scale = [](RationalUnit unit, double scale, double offset = 0.0) {
    unit.set_scale(scale);
    unit.set_offset(offset);
    return unit;
  };
  const RationalUnit kelvin = lookup("K"), metre = lookup("m"), radian = lookup("rad");
  // Composed as Wb over A rather than looked up, for the pH row. The alias test shows that
  // contains rejects "pH" even though get_unit resolves it.
  const RationalUnit henry = lookup("Wb").div(lookup("A"));
  struct Row {
    const char* symbol;
    RationalUnit expected;
  };
  // Worked values: degF has scale 5/9 and offset 273.15 - 32*5/9 = 255.3722..., so 32 degF maps to
  // 17.78 + 255.37 = 273.15 K. The gallon is 231 cubic inches of 0.0254 m, and fl_oz is a 128th of
  // it. pc is 648000/pi astronomical units, and hp is 550 ft*lbf per second.
  const Row rows[] = {
      {"mL", with_scale(metre.pow(3, 1), 1e-6)},
      {"kOhm", with_scale(lookup("V").div(lookup("A")), 1e3)},
      {"MeV", with_scale(lookup("J"), 1.602176634e-13)},
      {"ms", with_scale(lookup("s"), 1e-3)},
      {"pH", with_scale(henry, 1e-12)},
      {"degC", with_scale(kelvin, 1.0, 273.15)},
      {"degF", with_scale(kelvin, 0.5555555555555556, 255.3722222222222)},
      {"degR", with_scale(kelvin, 0.5555555555555556)},
      {"delta_degF", with_scale(kelvin, 0.5555555555555556)},
      {"delta_degC", kelvin},
      {"sr", radian},
      {"lm", lookup("cd").mul(radian)},
      {"lx", lookup("cd").mul(radian).div(metre.pow(2, 1))},
      {"min", with_scale(lookup("s"), 60.0)},
      {"ft", with_scale(metre, 0.3048)},
      {"pc", with_scale(metre, 648000 / std::numbers::pi * 149597870700.0)},
      {"nmi", with_scale(metre, 1852.0)},
      {"Pa", lookup("N").div(metre.pow(2, 1))},
      {"T", lookup("Wb").div(metre.pow(2, 1))},
      {"G", with_scale(lookup("Wb").div(metre.pow(2, 1)), 1e-4)},
      {"d", with_scale(lookup("s"), 86400.0)},
      {"h", with_scale(lookup("s"), 3600.0)},
      {"t", with_scale(lookup("kg"), 1000.0)},
      {"L", with_scale(metre.pow(3, 1), 0.001)},
      {"gallons", with_scale(metre.pow(3, 1), 231 * 0.0254 * 0.0254 * 0.0254)},
      {"1", RationalUnit()},
      {"porcentaje", with_scale(RationalUnit(), 0.01)},
      {"ppm", with_scale(RationalUnit(), 1e-6)},
      {"P", with_scale(lookup("Pa").mul(lookup("s")), 0.1)},
      {"D", with_scale(lookup("C").mul(metre), 1e-21 / 299792458.0)},
      {"\u00c5", with_scale(metre, 1e-10)},
      {"lbf", with_scale(lookup("N"), 0.45359237 * 9.80665)},
      {"fl_oz", with_scale(metre.pow(3, 1), 231 * 0.0254 * 0.0254 * 0.0254 / 128)},
      {"\u03a9m", lookup("Ohm").mul(metre)},
      {"hp", with_scale(lookup("W"), 550 * 0.3048 * 0.45359237 * 9.80665)},
      {"Oe", with_scale(lookup("A").div(metre), 79.57747154594767)},
      {"Bi", with_scale(lookup("A"), 10.0)},
      {"Tp", with_scale(kelvin, 1.416784e32)},
      {"qp", with_scale(lookup("C"), 1.875545956e-18)},
      {"arcsec", with_scale(radian, std::numbers::pi / 648000)},
      {"kat", lookup("mol").div(lookup("s"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    const RationalUnit unit = lookup(row.symbol);
    // Dimensions and offset must match exactly, but the scale only within EXPECT_DOUBLE_EQ's four
    // units in the last place, since products such as 231*0.0254^3 can round differently when
    // computed in another order.
    EXPECT_EQ(unit.dimensions_map(), row.expected.dimensions_map());
    EXPECT_DOUBLE_EQ(unit.scale(), row.expected.scale());
    EXPECT_EQ(unit.offset(), row.expected.offset());
  }
}

// Every prefix is tried on the second, from Q down to q. Unlike the previous test, scales are
// compared exactly, so each must equal the double of its power of ten, and no prefix may add an
// offset.
TEST(DefaultConfiguration, EveryPrefixScalesTheUnitItPrecedes) {
  struct Row {
    const char* symbol;
    double scale;
  };
  const Row rows[] = {
      {"Qs", 1e30}, {"Rs", 1e27},  {"Ys", 1e24},  {"Zs", 1e21},  {"Es", 1e18},  {"Ps", 1e15},
      {"Ts", 1e12}, {"Gs", 1e9},   {"Ms", 1e6},   {"ks", 1e3},   {"hs", 100},   {"das", 10},
      {"ds", 0.1},  {"cs", 0.01},  {"ms", 1e-3},  {"us", 1e-6},  {"ns", 1e-9},  {"ps", 1e-12},
      {"fs", 1e-15}, {"as", 1e-18}, {"zs", 1e-21}, {"ys", 1e-24}, {"rs", 1e-27}, {"qs", 1e-30},
  };
  const RationalUnit second = lookup("s");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    const RationalUnit unit = lookup(row.symbol);
    EXPECT_EQ(unit.dimensions_map(), second.dimensions_map());
    EXPECT_EQ(unit.scale(), row.scale);
    EXPECT_EQ(unit.offset(), 0.0);
  }
  // The micro prefix u also reads as the micro sign and as the Greek mu.
  for (const char* symbol : {"\u00b5s", "\u03bcs"}) {
    SCOPED_TRACE(symbol);
    const RationalUnit unit = lookup(symbol);
    EXPECT_EQ(unit.dimensions_map(), second.dimensions_map());
    EXPECT_EQ(unit.scale(), 1e-6);
    // The display name keeps the sign as it was typed rather than turning it into "us".
    EXPECT_EQ(unit.display_name(), symbol);
  }
}

TEST(DefaultConfiguration, AliasesPointAtTheirCanonicalSymbols) {
  const UnitRegistry& registry = default_text().registry;
  struct Row {
    const char* alias;
    const char* canonical;
  };
  const Row rows[] = {{"1", "unity"},     {"percent", "%"},       {"pct", "%"},        {"gal", "gallon_us"},
                      {"gallon", "gallon_us"}, {"\u03a9", "Ohm"}, {"meter", "m"},      {"\u00b0C", "degC"},
                      {"celsius", "degC"}, {"kilogramo", "kg"},   {"newton", "N"},     {"\u00b0", "deg"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.alias);
    // resolve_symbol gives the canonical symbol for the alias, and contains accepts the alias
    // itself.
    EXPECT_EQ(registry.resolve_symbol(row.alias), row.canonical);
    EXPECT_TRUE(registry.contains(row.alias));
  }
  // Found directly, never read as prefix plus unit.
  for (const char* symbol : {"min", "ft", "cd", "pc", "nmi", "Pa"}) EXPECT_TRUE(registry.contains(symbol)) << symbol;
  // Lines whose first field is a word register nothing, and a prefix alone is no unit.
  for (const char* symbol : {"dB", "decibel", "k", "da", "u", "\u00b5"})
    EXPECT_FALSE(registry.get_unit(symbol).has_value()) << symbol;
  // The prefix-plus-unit form that get_unit resolves in the symbol test is not accepted by
  // contains.
  EXPECT_FALSE(registry.contains("pH"));
}

TEST(DefaultConfiguration, ClosestSymbolSuggestsNearKnownSymbols) {
  const UnitRegistry& registry = default_text().registry;
  struct Row {
    const char* symbol;
    std::optional<std::string> suggestion;
  };
  const Row rows[] = {
      {"Kg", "kg"},        // the lower-case form resolves
      {"KM", "km"},        // through a prefix
      {"KPa", "kPa"},      // only the first letter lowered resolves
      {"metr", "metro"},   // meter and metro at distance 1: metro shares the longer lead
      {"zzzzzzzz", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbol);
    // The suggestion is compared whole, so an empty optional is expected where no known symbol is
    // near, as for the row of eight z's.
    EXPECT_EQ(registry.closest_symbol(row.symbol), row.suggestion);
  }
}

TEST(DefaultConfiguration, CategoriesAndConstantsAreStoredAsWritten) {
  const DefaultText& text = default_text();
  // Members are compared as ordered vectors, so their order in the text matters.
  const std::pair<const char*, std::vector<std::string>> categories[] = {
      {"length", {"m", "cm", "km", "mm", "nm", "in", "ft", "yd", "mi", "ly", "pc", "\u00c5"}},
      {"mass", {"kg", "g", "mg", "tonne", "lb", "oz", "slug", "u"}},
      {"time", {"s", "ms", "ns", "us", "min", "h", "d", "yr"}},
      {"force", {"N", "kN", "nN", "dyn", "lbf", "kp"}},
      {"energy", {"J", "kJ", "mJ", "cal", "kcal", "eV", "keV", "MeV", "Wh", "kWh", "BTU", "erg"}},
      {"power", {"W", "kW", "MW", "mW", "hp"}},
      {"pressure", {"Pa", "kPa", "MPa", "bar", "atm", "psi", "torr", "mmHg"}},
      {"electric_charge", {"C", "uC", "nC", "pC"}},
      {"electric_potential", {"V", "kV", "mV", "uV"}},
      {"electric_resistance", {"Ohm", "kOhm", "MOhm", "\u03a9"}},
      {"electric_capacitance", {"F", "uF", "nF", "pF"}},
      {"frequency", {"Hz", "kHz", "MHz", "GHz"}},
      {"angle", {"rad", "deg", "arcmin", "arcsec"}},
      {"volume", {"m^3", "L", "mL", "gal", "fl_oz"}},
      {"area", {"m^2", "cm^2", "km^2", "ha", "acre"}},
  };
  for (const auto& [name, items] : categories) {
    SCOPED_TRACE(name);
    // at throws when a category is missing, which gtest reports as a failure of this test.
    EXPECT_EQ(text.registry.categories().at(name), items);
  }

  struct Row {
    const char* name;
    const char* text;
  };
  // Constants keep their value and unit as unparsed text, with "1" as the unit of pure numbers.
  const Row rows[] = {
      {"speed_of_light_in_vacuum", "299792458 m*s^-1"},
      {"avogadro_constant", "6.02214076e+23 mol^-1"},
      {"fine_structure_constant", "0.0072973525643 1"},
      {"sackur_tetrode_constant_1_k_100_kpa", "-1.15170753496 1"},
      {"planck_constant_over_2_pi_times_c_in_mev_fm", "197.3269788 MeV*fm"},
      {"elementary_charge", "1.602176634e-19 C"},
      {"boltzmann_constant", "1.380649e-23 J*K^-1"},
      {"planck_constant", "6.62607015e-34 J*Hz^-1"},
      {"standard_acceleration_of_gravity", "9.80665 m*s^-2"},
      {"fermi_coupling_constant", "1.166379e-05 GeV^-2"},
      {"stefan_boltzmann_constant", "5.670374e-08 W*m^-2*K^-4"},
      {"first_radiation_constant_for_spectral_radiance", "1.191043e-16 W*m^2*sr^-1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text.constants.at(row.name), row.text);
    // For every constant listed, the metadata holds the same text with both optional fields empty.
    EXPECT_EQ(text.registry.constants_meta().at(row.name), (ConstantMetadata{row.text, std::nullopt, std::nullopt}));
  }
}

}  // namespace
}  // namespace korvane
