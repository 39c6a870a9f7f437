// UnitDefinition: the three conversion rules, and the imperial registry beside the SI one.
#include "core/units/unit_definition.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/units/registry.hpp"

namespace korvane {
namespace {

// Builds a definition field by field; the rows read Linear and Offset as base = value·first +
// second, and Logarithmic as first·log10(base/second), e.g. 10·log10(1.0/1e-3) = 30.
UnitDefinition rule(UnitDefinition::Converter converter, double first, double second) {
  UnitDefinition definition;
  definition.converter = converter;
  definition.first = first;
  definition.second = second;
  return definition;
}

// Converts `values` as one run and checks every result against the value converted alone.
void expect_run_matches_each_alone(const std::vector<double>& values, const UnitDefinition& src,
                                   const UnitDefinition& dst) {
  // The run is converted on a copy, so values stays the input for each single-value call.
  std::vector<double> run = values;
  convert_in_place(run, src, dst);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double alone = src.convert_to(values[i], dst);
    // Bits, not values, are compared, so −0.0 against 0.0 and differing NaN bits count as
    // mismatches; ASSERT stops at the first one.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(run[i]), std::bit_cast<std::uint64_t>(alone))
        << "at " << i << ": " << values[i] << " gave " << run[i] << ", alone " << alone;
  }
}

TEST(UnitDefinition, ConvertsToAndFromItsBaseUnit) {
  using C = UnitDefinition::Converter;
  struct Row {
    const char* name;
    UnitDefinition definition;
    double value;
    double base;
  };
  const Row rows[] = {
      {"kilometre", rule(C::Linear, 1000.0, 0.0), 2.5, 2500.0},
      {"degree Celsius", rule(C::Offset, 1.0, 273.15), 25.0, 298.15},
      {"degree Fahrenheit", rule(C::Offset, 5.0 / 9.0, 459.67 * 5.0 / 9.0), 32.0, 273.15},
      {"decibel over a milliwatt", rule(C::Logarithmic, 10.0, 1e-3), 30.0, 1.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The relative bound is 1e-12; the reverse check adds 1e-12 absolute so that a zero value
    // would still have room.
    EXPECT_NEAR(row.definition.to_base(row.value), row.base, 1e-12 * std::fabs(row.base));
    EXPECT_NEAR(row.definition.from_base(row.base), row.value, 1e-12 * std::fabs(row.value) + 1e-12);
  }
  const UnitDefinition celsius = rule(C::Offset, 1.0, 273.15);
  const UnitDefinition fahrenheit = rule(C::Offset, 5.0 / 9.0, 459.67 * 5.0 / 9.0);
  // 100 °C is 373.15 in base, and (373.15 − 255.372…) / (5/9) = 212 °F.
  EXPECT_NEAR(celsius.convert_to(100.0, fahrenheit), 212.0, 1e-9);
  // Nothing is validated: a zero scale gives IEEE results rather than an error.
  EXPECT_TRUE(std::isinf(rule(C::Linear, 0.0, 0.0).from_base(1.0)));
  // A reference of 1 with −1 in base takes the logarithm of a negative ratio, giving NaN.
  EXPECT_TRUE(std::isnan(rule(C::Logarithmic, 10.0, 1.0).from_base(-1.0)));
}

TEST(UnitDefinition, ConvertingARunGivesTheBitsOfEachValueConvertedAlone) {
  using C = UnitDefinition::Converter;
  // Every source and destination pair of these rules is checked, including the zero scale and each
  // rule converted to itself.
  const UnitDefinition rules[] = {
      rule(C::Linear, 1000.0, 0.0),         rule(C::Linear, 0.3048, 0.0),
      rule(C::Offset, 1.0, 273.15),         rule(C::Offset, 5.0 / 9.0, 459.67 * 5.0 / 9.0),
      rule(C::Logarithmic, 10.0, 1e-3),     rule(C::Logarithmic, 20.0, 2e-5),
      rule(C::Linear, 0.0, 0.0),
  };
  // Values of every kind, in a run long and odd enough for vector loops with a tail.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-310, 1e308, -273.15, 1.0 / 3.0,
                                INFINITY, -INFINITY, NAN};
  // Mantissa 1 + 0.7071·i scaled by 2^(i mod 61 − 30), every third value negated, so magnitudes
  // span about 2^−30 to nearly 2^40.
  for (int i = 0; i < 1000; ++i) values.push_back(std::ldexp(1.0 + i * 0.7071, i % 61 - 30) * (i % 3 == 0 ? -1 : 1));
  for (const UnitDefinition& src : rules) {
    for (const UnitDefinition& dst : rules) {
      SCOPED_TRACE(testing::Message() << int(src.converter) << "(" << src.first << ", " << src.second << ") -> "
                                      << int(dst.converter) << "(" << dst.first << ", " << dst.second << ")");
      expect_run_matches_each_alone(values, src, dst);
    }
  }
  std::vector<double> empty;
  // An empty run is accepted and stays empty.
  convert_in_place(empty, rules[0], rules[1]);
  EXPECT_TRUE(empty.empty());
}

TEST(UnitDefinition, ScalesThatArePowersOfTwoConvertARunToTheBitsOfEachValueAlone) {
  // Dividing by a power of two whose reciprocal is normal may run as a multiplication;
  // 2^1023 (subnormal reciprocal) and 3 do not qualify. Values reach the subnormal
  // range, overflow and underflow under these scales.
  using C = UnitDefinition::Converter;
  const UnitDefinition rules[] = {
      rule(C::Linear, 1.0, 0.0),
      rule(C::Linear, 0.125, 0.0),
      rule(C::Linear, std::ldexp(1.0, 1000), 0.0),
      rule(C::Linear, std::ldexp(1.0, -1000), 0.0),
      rule(C::Linear, std::ldexp(1.0, 1023), 0.0),
      rule(C::Linear, -2.0, 0.0),
      rule(C::Linear, 3.0, 0.0),
      rule(C::Offset, 1.0, 273.15),
      rule(C::Offset, -0.25, 10.0),
      rule(C::Offset, std::ldexp(1.0, -1000), -1.5),
  };
  const double smallest = std::numeric_limits<double>::denorm_min();
  const double largest = std::numeric_limits<double>::max();
  // A NaN given by raw bits; the bit comparison requires the run to treat its bits exactly as the
  // single-value path does.
  const double signalling_nan = std::bit_cast<double>(std::uint64_t{0x7ff0000000000001});
  std::vector<double> values = {0.0,      -0.0,      smallest, -smallest, 1e-310,   -2.2e-308, 2.2250738585072014e-308,
                                1.0,      -1.0,      0.1,      273.15,    -273.15,  1e300,     -1e300,
                                largest,  -largest,  INFINITY, -INFINITY, NAN,      -NAN,      signalling_nan};
  // Exponents 7i − 1074 run from the smallest subnormal's scale past the top of the range, so the
  // scaled results underflow, stay subnormal or overflow.
  for (int i = 0; i < 301; ++i) values.push_back(std::ldexp(1.0 + i * 0.618, 7 * i - 1074) * (i % 2 ? -1 : 1));
  for (const UnitDefinition& src : rules) {
    for (const UnitDefinition& dst : rules) {
      SCOPED_TRACE(testing::Message() << int(src.converter) << "(" << src.first << ", " << src.second << ") -> "
                                      << int(dst.converter) << "(" << dst.first << ", " << dst.second << ")");
      expect_run_matches_each_alone(values, src, dst);
    }
  }
}

TEST(UnitRegistry, DefaultImperialAddsSixUnitsAndTheirAliasesToSi) {
  const UnitRegistry si = UnitRegistry::build_default_si();
  const UnitRegistry imperial = UnitRegistry::build_default_imperial();
  // The imperial registry is the SI one plus 6 derived units and 13 aliases; feet scale to metres
  // by 0.3048 and lbs to the kilogram base by 0.45359237.
  EXPECT_EQ(imperial.derived_units().size(), si.derived_units().size() + 6);
  EXPECT_EQ(imperial.aliases().size(), si.aliases().size() + 13);
  EXPECT_EQ(imperial.get_unit("feet")->scale(), 0.3048);
  EXPECT_EQ(imperial.get_unit("feet")->base_repr(), "m");
  EXPECT_EQ(imperial.get_unit("lbs")->scale(), 0.45359237);
  EXPECT_EQ(imperial.get_unit("oz")->base_repr(), "kg");
}

}  // namespace
}  // namespace korvane
