// The configuration reader: line and section rules, the [Units] passes, settings with
// their warnings, and korvane.conf of the working directory read after the
// compiled-in text.
#include "core/units/conf.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/settings.hpp"
#include "core/units/parser.hpp"
#include "temporary_directory.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A text read into a registry that already holds the compiled-in text, as the file is.
struct Read {
  // What one read leaves behind: the registry and constants it changed, and the settings and
  // warnings it reported.
  UnitRegistry registry;
  ConstantMap constants;
  ConfEffects effects;
};

Read read_after_defaults(std::string_view text) {
  RegistryFromConf base = build_registry_from_conf();
  // The default build's registry and constants are the starting point, so the text under test is
  // read on top of the compiled-in definitions.
  Read out{std::move(base.registry), *base.constants, {}};
  out.effects = read_korvane_conf_returning_effects(text, out.registry, out.constants);
  return out;
}

Read read_alone(std::string_view text) {
  Read out;
  // Starts from an empty registry and an empty constant map, so only the text itself takes effect.
  out.effects = read_korvane_conf_returning_effects(text, out.registry, out.constants);
  return out;
}

// Runs the test inside a fresh empty directory and returns to the old one after.
class InTemporaryDirectory : public testing::TemporaryWorkingDirectory {
 protected:
  static void write_conf(std::string_view text) {
    // Binary mode writes the bytes as given, so a CRLF text stays CRLF; trunc replaces what the
    // last row wrote.
    std::ofstream("korvane.conf", std::ios::binary | std::ios::trunc) << text;
  }
  // Builds a registry from configuration and returns what it wrote to standard error.
  static std::string build_and_capture(RegistryFromConf* out = nullptr) {
    ::testing::internal::CaptureStderr();
    // The caller may pass no out pointer, in which case only the captured warnings matter.
    RegistryFromConf conf = build_registry_from_conf();
    if (out != nullptr) *out = std::move(conf);
    return ::testing::internal::GetCapturedStderr();
  }
};

// Fields in order: max_loop_iterations, parallel_threshold, max_pipeline_steps, propagation mode.
const settings::Snapshot kDefaults{1000000, 10000, 1000, PropagationMode::Correlated};

// --- settings ----------------------------------------------------------------------

TEST_F(InTemporaryDirectory, SettingsLinesStoreValidValuesAndWarnAboutTheRest) {
  struct Row {
    const char* line;
    settings::Snapshot expected;
    const char* warning;
  };
  // Counts take an optional plus sign and run up to 2^64-1; anything past that, negative,
  // fractional or empty keeps the default with a warning. A trailing comment counts as part of the
  // value. Mode names match in any case, while keys are case-sensitive and a line without '=' is
  // skipped silently.
  const Row rows[] = {
      {"max_loop_iterations = +5", {5, 10000, 1000, PropagationMode::Correlated}, ""},
      {"max_loop_iterations = 18446744073709551615",
       {18446744073709551615u, 10000, 1000, PropagationMode::Correlated}, ""},
      {"max_loop_iterations = 18446744073709551616", kDefaults,
       "korvane.conf: invalid max_loop_iterations '18446744073709551616'; keeping default\n"},
      {"max_loop_iterations = -5", kDefaults, "korvane.conf: invalid max_loop_iterations '-5'; keeping default\n"},
      {"max_loop_iterations = 1e6", kDefaults, "korvane.conf: invalid max_loop_iterations '1e6'; keeping default\n"},
      {"max_loop_iterations =", kDefaults, "korvane.conf: invalid max_loop_iterations ''; keeping default\n"},
      {"max_loop_iterations = +", kDefaults, "korvane.conf: invalid max_loop_iterations '+'; keeping default\n"},
      {"parallel_threshold = 5000 # note", kDefaults,
       "korvane.conf: invalid parallel_threshold '5000 # note'; keeping default\n"},
      {"parallel_threshold = 0", {1000000, 0, 1000, PropagationMode::Correlated}, ""},
      {"max_pipeline_steps = 7", {1000000, 10000, 7, PropagationMode::Correlated}, ""},
      {"max_pipeline_steps = 7.0", kDefaults, "korvane.conf: invalid max_pipeline_steps '7.0'; keeping default\n"},
      {"propagation_mode = MONTE_CARLO", {1000000, 10000, 1000, PropagationMode::MonteCarlo}, ""},
      {"propagation_mode = unscented", {1000000, 10000, 1000, PropagationMode::Unscented}, ""},
      {"propagation_mode = fast", kDefaults,
       "korvane.conf: unknown propagation mode 'fast', expected one of: correlated, uncorrelated, monte_carlo, "
       "unscented; keeping correlated\n"},
      {"Max_Loop_Iterations = 5", kDefaults, ""},
      {"max_loop_iterations 5", kDefaults, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    write_conf(std::string("[Settings]\n") + row.line + "\n");
    EXPECT_EQ(build_and_capture(), row.warning);
    // Each row expects defaults in every field it does not set, so each build must start again
    // from the defaults.
    EXPECT_EQ(settings::snapshot(), row.expected);
  }
  // With no file, a build warns about nothing and puts every setting back to its default.
  fs::remove("korvane.conf");
  EXPECT_EQ(build_and_capture(), "");
  EXPECT_EQ(settings::snapshot(), kDefaults);
}

TEST_F(InTemporaryDirectory, LaterLinesWinAndAnInvalidLineKeepsTheValueBeforeIt) {
  write_conf(
      "[Settings]\nparallel_threshold = 12\nparallel_threshold = x\nmax_pipeline_steps = 3\n"
      "max_pipeline_steps = 4\npropagation_mode = uncorrelated\npropagation_mode = Monte-Carlo\n");
  EXPECT_EQ(build_and_capture(),
            "korvane.conf: invalid parallel_threshold 'x'; keeping default\n"
            "korvane.conf: unknown propagation mode 'monte-carlo', expected one of: correlated, uncorrelated, "
            "monte_carlo, unscented; keeping correlated\n");
  // parallel_threshold stays 12, the value before the invalid 'x', and the later valid step count
  // 4 wins over 3.
  EXPECT_EQ(settings::snapshot(), (settings::Snapshot{1000000, 12, 4, PropagationMode::Uncorrelated}));
}

TEST_F(InTemporaryDirectory, AnUnchangedFileReplaysItsWarningsAndAChangedFileIsReadAgain) {
  write_conf("[Settings]\nmax_loop_iterations = -1\n[Units]\nfoo = 2 m [foo]\n");
  RegistryFromConf first, second, third;
  const std::string warning = "korvane.conf: invalid max_loop_iterations '-1'; keeping default\n";
  EXPECT_EQ(build_and_capture(&first), warning);
  // Building again from an unchanged file prints the same warning again.
  EXPECT_EQ(build_and_capture(&second), warning);
  EXPECT_EQ(first.registry.get_unit("foo")->scale(), 2.0);
  EXPECT_EQ(second.registry.get_unit("foo")->scale(), 2.0);

  // Same length, different bytes.
  write_conf("[Settings]\nmax_loop_iterations = +1\n[Units]\nfoo = 3 m [foo]\n");
  EXPECT_EQ(build_and_capture(&third), "");
  EXPECT_EQ(third.registry.get_unit("foo")->scale(), 3.0);
  // "+1" is a valid count, so the warning disappears.
  EXPECT_EQ(settings::MAX_LOOP_ITERATIONS.load(), 1u);

  // Builds are independent: changing one registry leaves the next build alone.
  third.registry.add_base_unit("extra");
  RegistryFromConf fourth;
  build_and_capture(&fourth);
  EXPECT_FALSE(fourth.registry.contains("extra"));

  fs::remove("korvane.conf");
  RegistryFromConf fifth;
  EXPECT_EQ(build_and_capture(&fifth), "");
  EXPECT_FALSE(fifth.registry.get_unit("foo").has_value());
  EXPECT_EQ(settings::snapshot(), kDefaults);
}

TEST_F(InTemporaryDirectory, UnreadableFilesAreIgnoredWithoutAMessage) {
  // Not UTF-8: the whole file is ignored, its valid lines included.
  write_conf("[Settings]\nmax_loop_iterations = 5\n[Units]\nfoo = 2 m [foo\xff]\n");
  RegistryFromConf conf;
  EXPECT_EQ(build_and_capture(&conf), "");
  EXPECT_FALSE(conf.registry.get_unit("foo").has_value());
  EXPECT_EQ(settings::snapshot(), kDefaults);
  // A folder of that name is no regular file.
  fs::remove("korvane.conf");
  fs::create_directory("korvane.conf");
  EXPECT_EQ(build_and_capture(&conf), "");
  // A directory of that name is skipped, and the registry holds just the derived units of the
  // compiled-in text.
  EXPECT_EQ(conf.registry.derived_units().size(), 88u);
}

TEST_F(InTemporaryDirectory, ConcurrentBuildsNeverShowTheCompiledInValues) {
  write_conf("[Settings]\nparallel_threshold = 5\nmax_loop_iterations = 7\n");
  build_and_capture();
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done.load()) {
      const settings::Snapshot seen = settings::snapshot();
      // Any snapshot other than 5 and 7 counts as seen mixed, so rebuilding must never show
      // defaults in between, even for a moment.
      if (seen.parallel_threshold != 5 || seen.max_loop_iterations != 7) ++mixed;
      if (settings::PARALLEL_THRESHOLD.load() != 5) ++mixed;
    }
  });
  std::vector<std::thread> builders;
  for (int t = 0; t < 4; ++t)
    builders.emplace_back([] {
      // Four threads rebuild 200 times in all from the same file while the reader keeps sampling.
      for (int i = 0; i < 50; ++i) build_registry_from_conf();
    });
  for (std::thread& builder : builders) builder.join();
  done = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

// --- lines and sections ------------------------------------------------------------

TEST_F(InTemporaryDirectory, CarriageReturnLineEndsReadLikeLineFeeds) {
  const std::string lf = "[Settings]\nmax_pipeline_steps = 9\n[Units]\nfoo = 2 m [foo]\nbar = 3, L\n";
  std::string crlf;
  // Turns every LF into CRLF and changes nothing else, so both builds must agree.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  RegistryFromConf from_lf, from_crlf;
  write_conf(lf);
  build_and_capture(&from_lf);
  write_conf(crlf);
  EXPECT_EQ(build_and_capture(&from_crlf), "");
  EXPECT_EQ(settings::MAX_PIPELINE_STEPS.load(), 9u);
  for (const char* symbol : {"foo", "bar"}) {
    SCOPED_TRACE(symbol);
    ASSERT_TRUE(from_crlf.registry.get_unit(symbol).has_value());
    EXPECT_EQ(*from_crlf.registry.get_unit(symbol), *from_lf.registry.get_unit(symbol));
  }
}

TEST(ConfReader, ASectionLineWithATrailingCommentIsAnOrdinaryLine) {
  // "[Units] # units follow" is not a section header, so the Settings section goes on: step count
  // 7 applies and foo is no unit. Only the later bare [Units] starts units.
  const Read read = read_alone(
      "[Settings]\n[Units] # units follow\nmax_pipeline_steps = 7\nfoo = 2, L\n[Units]\nbar = 2, L\n");
  EXPECT_EQ(read.effects.settings.max_pipeline_steps, 7u);
  EXPECT_FALSE(read.registry.get_unit("foo").has_value());
  EXPECT_TRUE(read.registry.get_unit("bar").has_value());
}

TEST(ConfReader, CommentsUnknownSectionsAndLinesBeforeTheFirstSectionAreIgnored) {
  // Only the line with 4 counts. The line before any section is ignored, '#' and ';' lines are
  // comments, and spaces around a key line are trimmed. [settings], [ Settings ], [Dimensions] and
  // [] are unknown sections, whose lines are skipped without a warning.
  const Read read = read_alone(
      "max_pipeline_steps = 1\n[Settings]\n# max_pipeline_steps = 2\n; max_pipeline_steps = 3\n"
      "  max_pipeline_steps = 4  \n[settings]\nmax_pipeline_steps = 5\n[ Settings ]\nmax_pipeline_steps = 6\n"
      "[Dimensions]\nlength = L\n[]\nmax_pipeline_steps = 7");
  EXPECT_EQ(read.effects.settings.max_pipeline_steps, 4u);
  EXPECT_TRUE(read.effects.warnings.empty());
}

TEST(ConfReader, PrefixesConstantsAndCategoriesFollowTheirLineForms) {
  const Read read = read_alone(
      "[Prefixes]\nkilo = k, 1e3\nhalf = h, .5, ignored\nbad = b, x\nshort = s\ninf = I, -Infinity\n"
      "[Constants]\nc = 299792458 m*s^-1\nnoted = 1 m, second, third, fourth\nempty =\nc2 = 1, , x\n"
      "[Categories]\nlength = [\"m\", 'cm', , \"\", km ]\nnested = [[\"a\"]]\nnone = []\n");
  const PrefixMap expected_prefixes = {{"k", 1e3}, {"h", 0.5}, {"I", -HUGE_VAL}};
  EXPECT_EQ(read.registry.prefixes(), expected_prefixes);

  EXPECT_EQ(read.constants.at("c"), "299792458 m*s^-1");
  // A constant's metadata keeps its first three fields, so "fourth" is dropped.
  EXPECT_EQ(read.registry.constants_meta().at("noted"), (ConstantMetadata{"1 m", "second", "third"}));
  EXPECT_EQ(read.registry.constants_meta().at("empty"), (ConstantMetadata{"", std::nullopt, std::nullopt}));
  // An empty field stays an empty text, while a missing field is nullopt.
  EXPECT_EQ(read.registry.constants_meta().at("c2"), (ConstantMetadata{"1", "", "x"}));
  EXPECT_EQ(read.constants.size(), 4u);

  // Both quote styles are stripped, empty entries are dropped, and nested brackets are flattened.
  EXPECT_EQ(read.registry.categories().at("length"), (std::vector<std::string>{"m", "cm", "km"}));
  EXPECT_EQ(read.registry.categories().at("nested"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(read.registry.categories().at("none").empty());
}

// --- [Units] -----------------------------------------------------------------------

TEST(ConfReader, UnitLinesRegisterByTheirFields) {
  const auto m = [](std::int64_t power = 1) { return RationalUnit::base("m").pow(power, 1); };
  const auto scaled = [](RationalUnit unit, double scale, double offset = 0.0) {
    unit.set_scale(scale);
    unit.set_offset(offset);
    return unit;
  };
  const RationalUnit kelvin = RationalUnit::base("K").pow(1, 1);
  struct Row {
    const char* line;
    const char* symbol;
    RationalUnit expected;
  };
  // Fields may be split by commas or spaces, and noprefix may stand anywhere. A second number
  // before the dimension is the offset (celsius, 273.15). Letters map L to m, M to kg, T to s and
  // O to K. An unparseable field like not*a*unit, or a trailing N, is skipped. A dimension of 1,
  // or none at all, gives a dimensionless unit.
  const Row rows[] = {
      {"foo = 2 m [foo]", "foo", scaled(m(), 2.0)},
      {"foo = 2, L, noprefix, [foo]", "foo", scaled(m(), 2.0)},
      {"foo = noprefix, 2, noprefix, L, [foo]", "foo", scaled(m(), 2.0)},
      {"foo = 2 noprefix L [foo]", "foo", scaled(m(), 2.0)},
      {"celsius = 1.0, 273.15, O, [degC, celsius]", "degC", scaled(kelvin, 1.0, 273.15)},
      {"rankine = 0.5555555555555556, O, [degR, rankine]", "degR", scaled(kelvin, 0.5555555555555556)},
      {"odd = 2, nan, O, [odd]", "odd", scaled(kelvin, 2.0, std::nan(""))},
      {"gallon_us = 0.00378541, L^3, [gal, gallon, gallons]", "gallons", scaled(m(3), 0.00378541)},
      {"area = 4, L^2, not*a*unit, [area]", "area", scaled(m(2), 4.0)},
      {"dyne = 1e-5, M*L*T^-2, N", "dyne",
       scaled(RationalUnit::base("kg").mul(m()).div(RationalUnit::base("s").pow(2, 1)), 1e-5)},
      {"ratio = 0.5, 1, [ratio]", "ratio", scaled(RationalUnit(), 0.5)},
      {"bare = 0.25 [bare]", "bare", scaled(RationalUnit(), 0.25)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const Read read = read_after_defaults(std::string("[Units]\n") + row.line + "\n");
    const std::optional<RationalUnit> unit = read.registry.get_unit(row.symbol);
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(unit->dimensions_map(), row.expected.dimensions_map());
    EXPECT_DOUBLE_EQ(unit->scale(), row.expected.scale());
    // NaN never equals itself, so a NaN offset is checked with isnan.
    if (std::isnan(row.expected.offset()))
      EXPECT_TRUE(std::isnan(unit->offset()));
    else
      EXPECT_EQ(unit->offset(), row.expected.offset());
  }
}

TEST(ConfReader, AliasesPointAtTheCanonicalSymbol) {
  const Read read = read_alone(
      "[Units]\nmeter = 1.0, L, [m, meter, metro]\ngallon_us = 0.00378541, L^3, [gal, gallon]\n"
      "pH = Log, -1, 1.0, 1, noprefix, [pH, acidity]\nbroken = 2, Q^2, [brk]\nnoequals [x, y]\n");
  // When the name is among the bracketed symbols, the first bracketed one is canonical, so meter
  // and metro map to m. Otherwise the name is canonical and maps to itself, as gallon_us and
  // broken do. The Log line and the line without '=' add no aliases.
  const TextMap<std::string> expected = {{"meter", "m"},         {"metro", "m"},         {"gallon_us", "gallon_us"},
                                         {"gal", "gallon_us"},   {"gallon", "gallon_us"}, {"broken", "broken"},
                                         {"brk", "broken"}};
  EXPECT_EQ(read.registry.aliases(), expected);
  // A definition that parses to nothing leaves its aliases pointing at no unit.
  EXPECT_FALSE(read.registry.get_unit("brk").has_value());
  EXPECT_FALSE(read.registry.derived_units().contains("pH"));
}

TEST(ConfReader, ANewLetterCreatesABaseUnitForThatTextOnly) {
  const Read euro = read_after_defaults("[Units]\neuro = 1.0, X, [EUR, euro]\ncent = 0.01, X, [ct]\n");
  // The unknown letter X becomes a new base unit named by the canonical symbol EUR, and cent then
  // shares its dimension at scale 0.01.
  EXPECT_EQ(*euro.registry.get_unit("EUR"), RationalUnit::base("EUR"));
  EXPECT_TRUE(euro.registry.base_units().contains(std::string_view("EUR")));
  EXPECT_EQ(euro.registry.resolve_symbol("euro"), "EUR");
  const std::optional<RationalUnit> cent = euro.registry.get_unit("ct");
  ASSERT_TRUE(cent.has_value());
  EXPECT_EQ(cent->dimensions_map(), RationalUnit::base("EUR").dimensions_map());
  EXPECT_EQ(cent->scale(), 0.01);

  const Read currency = read_after_defaults("[Units]\ncurrency = 1.0, X, [EUR]\n");
  // Here the name is not among the brackets, so the base unit takes the name currency and EUR
  // points to it.
  EXPECT_TRUE(currency.registry.base_units().contains(std::string_view("currency")));
  EXPECT_EQ(currency.registry.resolve_symbol("EUR"), "currency");

  // The letter table starts empty for every text: X means nothing to a later one.
  UnitRegistry registry = euro.registry;
  ConstantMap constants;
  read_korvane_conf_returning_effects("[Units]\nlater = 2, X, [later]\n", registry, constants);
  EXPECT_FALSE(registry.get_unit("later").has_value());
}

TEST(ConfReader, RedefinitionsReplaceAndBaseUnitsWinOverDerivedOnes) {
  const Read kelvin = read_after_defaults("[Units]\nkelvin = 1.0, O, [K, kelvin]\n");
  // The base unit K takes precedence over a derived K defined by the text.
  EXPECT_EQ(*kelvin.registry.get_unit("K"), RationalUnit::base("K"));

  const Read twice = read_after_defaults("[Units]\nfoo = 2, L, [foo]\nfoo = 3, L, [foo]\n");
  // A second definition of foo replaces the first.
  EXPECT_EQ(twice.registry.get_unit("foo")->scale(), 3.0);

  const Read shadow = read_after_defaults("[Units]\nm = 5, T, [m]\n");
  // A derived m of scale 5 is stored, yet lookup still gives the base metre.
  EXPECT_EQ(*shadow.registry.get_unit("m"), RationalUnit::base("m"));
  EXPECT_EQ(shadow.registry.derived_units().at("m").scale(), 5.0);
}

TEST(ConfReader, AnEmptyTextStillGetsTheEightBaseUnits) {
  const Read read = read_alone("");
  // Even an empty text yields the eight base units, no derived units and no settings update.
  EXPECT_EQ(read.registry.base_units().size(), 8u);
  EXPECT_TRUE(read.registry.derived_units().empty());
  EXPECT_EQ(read.effects.settings, settings::SettingsUpdate{});
}

}  // namespace
}  // namespace korvane
