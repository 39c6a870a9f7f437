// The number text form `format_float` and the quantity text, byte for byte.
#include "core/quantity/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/quantity/quantity.hpp"
#include "stub_backend.hpp"

namespace korvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row pairs a double with its exact text. Positional form keeps at most fifteen significant
// digits, so 2/3 ends in ...667, 0.1 + 0.2 prints as 0.3, and the 0.3 added to 1e14 is dropped.
// Negative zero prints unsigned. Magnitudes below 1e-4 or from 1e16 up switch to exponent form,
// which keeps more digits: 1.2345678901234568e16 has seventeen.
TEST(FormatFloat, CutsRepresentationNoiseAtFifteenDigitsAndSwitchesToExponents) {
  struct Row {
    double x;
    const char* text;
  };
  const Row rows[] = {
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {2.0 / 3.0, "0.666666666666667"},
      {1.0 / 3.0, "0.333333333333333"},
      {100.0, "100.0"},
      {-2.0, "-2.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e14 + 0.3, "100000000000000.0"},
      {1e-4, "0.0001"},
      {1.234e-4, "0.0001234"},
      {9.99e-5, "9.99e-5"},
      {1e-5, "1e-5"},
      {1e16, "1e16"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {6.02214076e23, "6.02214076e23"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "NaN.0"},
  };
  for (const Row& row : rows) {
    // The rows have no names, so the expected text labels any failure with the row it came from.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(format_float(row.x), row.text);
  }
}

// pow10 returns exactly 0 for the most negative int32 exponent instead of faulting. lg is the
// floor of log10, so 999 gives 2 and 0.0015 gives -3. For inputs with no finite logarithm, lg maps
// NaN to 0, zero to the int32 minimum and infinity to the int32 maximum.
TEST(NumberRounding, PowersLogarithmsAndHalvesAwayFromZero) {
  using namespace number_rounding;
  EXPECT_EQ(pow10(0), 1.0);
  EXPECT_EQ(pow10(3), 1000.0);
  EXPECT_EQ(pow10(-1), 1.0 / 10.0);
  EXPECT_EQ(pow10(-22), 1.0 / 1e22);
  EXPECT_EQ(pow10(std::numeric_limits<std::int32_t>::min()), 0.0);
  EXPECT_EQ(round_half_away(2.5), 3.0);
  EXPECT_EQ(round_half_away(-2.5), -3.0);
  // 0.49999999999999994 is the largest double below one half, and adding 0.5 to it in double
  // arithmetic gives exactly 1.0. The row therefore catches rounding done by adding a half and
  // then flooring.
  EXPECT_EQ(round_half_away(0.49999999999999994), 0.0);
  // The sign of zero survives rounding: -0.2 becomes -0.0, not +0.0.
  EXPECT_TRUE(std::signbit(round_half_away(-0.2)));
  EXPECT_EQ(lg(999.0), 2);
  EXPECT_EQ(lg(1000.0), 3);
  EXPECT_EQ(lg(0.0015), -3);
  EXPECT_EQ(lg(kNaN), 0);
  EXPECT_EQ(lg(0.0), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(lg(kInf), std::numeric_limits<std::int32_t>::max());
}

// The base unit's repr is "m", which is the suffix of every expected string in the table below.
RationalUnit metre() { return RationalUnit::base("m"); }

Quantity gaussian(double mean, double std_dev, RationalUnit unit) {
  // The lineage built from std_dev is what the quantity later reports as its spread.
  return Quantity(GaussianBackend(Lineage::from_std_dev(std_dev), mean), std::move(unit));
}

// The rows follow one rule. Scale the spread to a leading digit, round it, and keep two digits if
// the result is 1 or 10, otherwise one. The mean is then rounded at that same decimal place. For
// 9.81 ± 0.15, 1.5 rounds to 2, so one digit at tenths gives 9.8 ± 0.2. For 0.96, 9.6 rounds to
// 10, so two digits are kept. For 1234.5 ± 25, the place is tens, giving 1230. A zero, NaN or
// negative spread drops the ± part.
TEST(QuantityText, RoundsTheSpreadToOneOrTwoDigitsAndTheMeanToTheSamePlace) {
  struct Row {
    double mean;
    double std_dev;
    const char* text;
  };
  const Row rows[] = {
      {1.23456, 0.0234, "1.23 ± 0.02 m"},
      {-1.23456, 0.0234, "-1.23 ± 0.02 m"},
      {9.81, 0.15, "9.8 ± 0.2 m"},
      {9.81, 0.12, "9.81 ± 0.12 m"},
      {5.123, 0.96, "5.12 ± 0.96 m"},
      {5.123, 0.9, "5.1 ± 0.9 m"},
      {5.123, 1.0, "5.1 ± 1.0 m"},
      {5.123, 2, "5 ± 2 m"},
      {1.23456, 0.099, "1.235 ± 0.099 m"},
      {1234.5, 25, "1230 ± 30 m"},
      {1234.5, 15, "1230 ± 20 m"},
      {3.14159, 0.0016, "3.142 ± 0.002 m"},
      // 0.00015 · 10000 is 1.4999999999999998, which rounds to 1: two digits.
      {12.3456, 0.00015, "12.34560 ± 0.00015 m"},
      {0, 0.5, "0.0 ± 0.5 m"},
      {-0.04, 0.5, "-0.0 ± 0.5 m"},
      {42, 0.7, "42.0 ± 0.7 m"},
      {5e-5, 1e-5, "5e-5 ± 1e-5 m"},
      {1e20, 1, "1e20 ± 1.0 m"},
      {kNaN, 0.1, "NaN.0 ± 0.1 m"},
      {100, 0, "100.0 m"},
      {2, kNaN, "2.0 m"},
      // A negative spread, which the models never produce, prints as exact.
      {2, -0.5, "2.0 m"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // StubBackend reports the row's mean and std_dev exactly as given, which lets the table reach
    // zero, NaN and negative spreads.
    const Quantity q(BackendBox(std::make_unique<StubBackend>(row.mean, row.std_dev)), metre());
    EXPECT_EQ(q.to_string_with_precision(), row.text);
  }
}

// The formatter passes the quantity text through unchanged: the second check shows that width,
// alignment and precision in the spec neither pad nor re-round it.
TEST(QuantityText, FormatStringsShowTheTextUnchanged) {
  const Quantity q = gaussian(9.81, 0.15, metre());
  EXPECT_EQ(fmt::format("{}", q), "9.8 ± 0.2 m");
  EXPECT_EQ(fmt::format("[{:>30.1}]", q), "[9.8 ± 0.2 m]");
}

// An empty unit and a unit named "Dimensionless" both drop the unit suffix.
TEST(QuantityText, DimensionlessShowsTheNumberAlone) {
  EXPECT_EQ(gaussian(5, 0, RationalUnit()).to_string_with_precision(), "5.0");
  RationalUnit named;
  named.set_display_name("Dimensionless");
  EXPECT_EQ(gaussian(5, 0, named).to_string_with_precision(), "5.0");
}

// A display name is printed as given even when the unit has a scale, so 1 km stays 1.0 km. Without
// a name, the number is converted to the coherent unit: 6 at scale 3.6e6 prints as 21600000.0,
// followed by the repr of the same dimensions at scale 1.
TEST(QuantityText, DisplayNameWinsOverScaleAndScaledUnitsShowCoherent) {
  RationalUnit km = metre();
  km.set_scale(1000.0);
  km.set_display_name("km");
  EXPECT_EQ(gaussian(1.0, 0, km).to_string_with_precision(), "1.0 km");

  RationalUnit kwh = RationalUnit::new_from_dimensions({{"kg", {1, 1}}, {"m", {2, 1}}, {"s", {-2, 1}}});
  kwh.set_scale(3.6e6);
  // The copy keeps the dimensions of kwh and resets the scale to 1, yielding the unit text the
  // expected string must end with.
  RationalUnit coherent = kwh;
  coherent.set_scale(1.0);
  EXPECT_EQ(gaussian(6.0, 0, kwh).to_string_with_precision(), "21600000.0 " + coherent.repr());
}

// repr_number_scale is the factor to apply to the number so it matches repr's text. It is the
// unit's scale when the text names no scale, and 1 when a display name or a prefixed name like kN
// carries the scale. A scale within 1e-9 of 1 counts as 1.
TEST(QuantityText, ReprNumberScaleIsTheScaleWhereTheUnitTextNamesNone) {
  const auto unit = [](DimensionMap dimensions, double scale, const char* name = nullptr) {
    RationalUnit made = RationalUnit::new_from_dimensions(std::move(dimensions));
    made.set_scale(scale);
    if (name != nullptr) made.set_display_name(name);
    return made;
  };
  const DimensionMap joule = {{"kg", {1, 1}}, {"m", {2, 1}}, {"s", {-2, 1}}};
  const DimensionMap newton = {{"kg", {1, 1}}, {"m", {1, 1}}, {"s", {-2, 1}}};
  struct Row {
    const char* name;
    RationalUnit unit;
    std::string text;
    double number_scale;
  };
  const Row rows[] = {
      {"a coherent unit", unit({{"m", {1, 1}}}, 1.0), "m", 1.0},
      {"km·km", unit({{"m", {2, 1}}}, 1e6), "m^2", 1e6},
      {"km/h", unit({{"m", {1, 1}}, {"s", {-1, 1}}}, 1000.0 / 3600.0), "m * s^-1", 1000.0 / 3600.0},
      {"W·h", unit(joule, 3600.0), "kg * m^2 * s^-2", 3600.0},
      {"mm/km", unit({}, 1e-6), "", 1e-6},
      {"metres times 1000 without a name", unit({{"m", {1, 1}}}, 1000.0), "m", 1000.0},
      {"a prefix names the scale", unit(newton, 1000.0), "kN", 1.0},
      {"a display name names the scale", unit({{"m", {1, 1}}}, 1000.0, "km"), "km", 1.0},
      {"within 1e-9 of 1", unit({{"m", {1, 1}}}, 1.0 + 5e-10), "m", 1.0},
      {"just beyond 1e-9 of 1", unit({{"m", {1, 1}}}, 1.0 + 2e-9), "m", 1.0 + 2e-9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.unit.repr(), row.text);
    EXPECT_EQ(repr_number_scale(row.unit), row.number_scale);
    // repr_names_scale must be true exactly when a display name is set or repr yields a prefixed
    // name; of these rows, only the kN row is of the second kind.
    EXPECT_EQ(row.unit.repr_names_scale(), row.unit.display_name() || row.text == "kN");
  }
}

}  // namespace
}  // namespace korvane
