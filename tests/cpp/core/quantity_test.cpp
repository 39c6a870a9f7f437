// Quantity: arithmetic with dimension checks and unit conversion, affine units, powers,
// conversions, functions with their unit rules, approximate comparison, assertions and
// the two constructors.
#include "core/quantity/quantity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mode_guard.hpp"
#include "stub_backend.hpp"

namespace korvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a unit on the given base with a scale to the coherent unit, an offset for scales such as
// celsius, and the name it is shown by.
RationalUnit scaled(const char* symbol, double scale, const char* name, double offset = 0.0) {
  RationalUnit unit = RationalUnit::base(symbol);
  unit.set_scale(scale);
  unit.set_offset(offset);
  unit.set_display_name(name);
  return unit;
}
RationalUnit metre() { return RationalUnit::base("m"); }
RationalUnit kilometre() { return scaled("m", 1000.0, "km"); }
RationalUnit centimetre() { return scaled("m", 0.01, "cm"); }
RationalUnit celsius() { return scaled("K", 1.0, "degC", 273.15); }

// exact has no spread; uncertain gives a Gaussian value whose lineage is one source with the given
// standard deviation.
Quantity exact(double mean, RationalUnit unit) { return Quantity(UncertaintyValue::exact(mean), std::move(unit)); }
Quantity uncertain(double mean, double std_dev, RationalUnit unit) {
  return Quantity(GaussianBackend(Lineage::from_std_dev(std_dev), mean), std::move(unit));
}

// The error's display text, or "ok" followed by the result's text.
std::string outcome(const Result<Quantity>& result) {
  // Success and failure both reduce to one string, so each row compares a single expected text.
  return result ? "ok " + result->to_string_with_precision() : result.error().display();
}
std::string outcome(const Result<void>& result) { return result ? "ok" : result.error().display(); }

TEST(QuantityArithmetic, SumsTakeTheLeftUnitAndRefuseOtherDimensions) {
  using Op = std::function<Result<Quantity>()>;
  struct Row {
    const char* name;
    Op op;
    const char* expected;
  };
  const Quantity km1 = exact(1, kilometre());
  const Quantity m500 = exact(500, metre());
  // A sum takes the left operand's unit: 500 m becomes 0.5 km and gives 1.5 km, while 1 km becomes
  // 1000 m and gives 1500 m. Dimensions are compared regardless of scale, so metre against second
  // is refused. Dividing by an exact zero is refused as a division error.
  const Row rows[] = {
      {"1 km + 500 m", [&] { return km1.add(m500); }, "ok 1.5 km"},
      {"500 m + 1 km", [&] { return m500.add(km1); }, "ok 1500.0 m"},
      {"1 km - 500 m", [&] { return km1.sub(m500); }, "ok 0.5 km"},
      {"1 m + 1 s", [&] { return exact(1, metre()).add(exact(1, RationalUnit::base("s"))); },
       "Unit mismatch: expected 'm', got 's'"},
      {"1 m - 1 s", [&] { return exact(1, metre()).sub(exact(1, RationalUnit::base("s"))); },
       "Unit mismatch: expected 'm', got 's'"},
      // An affine left operand is compared in its coherent unit.
      {"20 degC + 1 m", [&] { return exact(20, celsius()).add(exact(1, metre())); },
       "Unit mismatch: expected 'K', got 'm'"},
      {"2 m * 3 s", [&] { return exact(2, metre()).mul(exact(3, RationalUnit::base("s"))); }, "ok 6.0 m * s"},
      {"6 m / 0 s", [&] { return exact(6, metre()).div(exact(0, RationalUnit::base("s"))); },
       "Division by zero: Uncertainty propagation denominator is zero"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.op()), row.expected);
  }
}

TEST(QuantityArithmetic, ScaledRightOperandIsBroughtIntoTheLeftUnit) {
  // 500 ± 30 m becomes 0.5 ± 0.03 km, and the two independent sources add in quadrature.
  const Quantity sum = uncertain(1, 0.1, kilometre()).add(uncertain(500, 30, metre())).value();
  EXPECT_DOUBLE_EQ(sum.mean(), 1.5);
  EXPECT_DOUBLE_EQ(sum.std_dev(), std::hypot(0.1, 0.03));
  EXPECT_EQ(sum.unit().display_name(), "km");
}

TEST(QuantityArithmetic, SameUnitOperandsShareTheirSources) {
  const Quantity x = uncertain(2, 0.1, metre());
  // x less itself cancels its single source to zero spread; x plus itself doubles the coefficient
  // to 0.2, not the 0.14 that independent sources would give.
  EXPECT_EQ(x.sub(x).value().std_dev(), 0.0);
  EXPECT_DOUBLE_EQ(x.add(x).value().std_dev(), 0.2);
}

TEST(QuantityAffine, SumsAndProductsGoThroughTheDeltas) {
  // Affine operands are added as absolute deltas: 20 degC is 293.15 K and 10 degC is 283.15 K, so
  // the sum is 576.3 in the coherent K, not 30 degC. The product likewise doubles 293.15 to 586.3,
  // to_delta gives 293.15 K, and a unit without an offset is left as it is.
  const Quantity sum = exact(20, celsius()).add(exact(10, celsius())).value();
  EXPECT_DOUBLE_EQ(sum.mean(), 576.3);
  EXPECT_EQ(sum.unit(), coherent_unit(celsius()));
  EXPECT_EQ(sum.unit().repr(), "K");
  const Quantity product = exact(20, celsius()).mul(exact(2, RationalUnit())).value();
  EXPECT_DOUBLE_EQ(product.mean(), 586.3);
  EXPECT_DOUBLE_EQ(exact(20, celsius()).to_delta().value().mean(), 293.15);
  EXPECT_EQ(exact(20, metre()).to_delta().value().unit(), metre());
}

TEST(QuantityConversion, AffineAndScaledConversions) {
  // Going back to degC subtracts the offset, so EXPECT_NEAR allows for rounding. 1.5 ± 0.1 km to
  // cm multiplies the mean and the spread alike by 100000.
  const Quantity back = exact(293.15, RationalUnit::base("K")).convert_to(celsius()).value();
  EXPECT_NEAR(back.mean(), 20.0, 1e-12);
  EXPECT_EQ(back.unit().display_name(), "degC");
  const Quantity spread = uncertain(1.5, 0.1, kilometre()).convert_to(centimetre()).value();
  EXPECT_DOUBLE_EQ(spread.mean(), 150000.0);
  EXPECT_DOUBLE_EQ(spread.std_dev(), 10000.0);
  EXPECT_EQ(outcome(exact(1, metre()).convert_to(RationalUnit::base("s"))), "Unit mismatch: expected 'm', got 's'");
}

// The scales with an offset and the differences the temperature tests share.
struct TemperatureScales {
  // kNinths is the double closest to 5/9, the shared scale of delta_degF and degF.
  static constexpr double kNinths = 0.5555555555555556;
  RationalUnit delta_c = scaled("K", 1.0, "delta_degC");
  RationalUnit delta_f = scaled("K", kNinths, "delta_degF");
  RationalUnit fahrenheit = scaled("K", kNinths, "degF", 255.3722222222222);
  RationalUnit celsius_sign = scaled("K", 1.0, "\u00b0C", 273.15);
  RationalUnit reaumur = scaled("K", 1.25, "degRe", 273.15);  // no difference unit of its scale
};

// A named result and the outcome it must have.
struct OutcomeRow {
  const char* name;
  // The result is computed when the row array is built, before its trace is set.
  Result<Quantity> result;
  std::string expected;
};

template <std::size_t N>
void expect_outcomes(const OutcomeRow (&rows)[N]) {
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.result), row.expected);
  }
}

// A unit named as a difference (delta_degC) is no temperature: it converts to K and to
// other differences, never to a scale with an offset, whose difference unit the refusal
// names; and a difference less a temperature is refused, as Python's Quantity refuses it.
TEST(QuantityConversion, ANamedDifferenceIsNoTemperature) {
  const TemperatureScales t;
  // Worked: 15 delta_degC is 15 K, which at 5/9 K a degree is 27 delta_degF; 15 degC is 288.15 K,
  // which is 59 degF. A refusal names the difference unit of the target's scale, or K when none
  // exists for it, as with degRe. A difference plus a temperature, or a temperature less a
  // difference, stays a temperature in degC.
  const OutcomeRow rows[] = {
      {"to its own scale", exact(15, t.delta_c).convert_to(celsius()),
       "15 delta_degC is a temperature difference: convert it to delta_degC"},
      {"to fahrenheit", exact(15, t.delta_c).convert_to(t.fahrenheit),
       "15 delta_degC is a temperature difference: convert it to delta_degF"},
      {"a name without its own difference", exact(-2.5, t.delta_f).convert_to(t.celsius_sign),
       "-2.5 delta_degF is a temperature difference: convert it to delta_degC"},
      {"uncertain", uncertain(4, 0.5, t.delta_f).convert_to(t.fahrenheit),
       "4.0 \u00b1 0.5 delta_degF is a temperature difference: convert it to delta_degF"},
      {"no difference unit of that scale", exact(0.3, t.delta_c).convert_to(t.reaumur),
       "0.3 delta_degC is a temperature difference: convert it to K"},
      {"to kelvin", exact(15, t.delta_c).convert_to(RationalUnit::base("K")), "ok 15.0 K"},
      {"to another difference", exact(15, t.delta_c).convert_to(t.delta_f), "ok 27.0 delta_degF"},
      {"a temperature to a temperature", exact(15, celsius()).convert_to(t.fahrenheit), "ok 59.0 degF"},
      {"a difference less a temperature", exact(15, t.delta_c).sub(exact(20, celsius())), "Unit mismatch"},
      {"a difference less a fahrenheit temperature", exact(9, t.delta_f).sub(exact(32, t.fahrenheit)),
       "Unit mismatch"},
      {"a difference plus a temperature", exact(15, t.delta_c).add(exact(20, celsius())), "ok 35.0 degC"},
      {"a temperature less a difference", exact(20, celsius()).sub(exact(15, t.delta_c)), "ok 5.0 degC"},
  };
  expect_outcomes(rows);
}

// Two temperatures on scales with an offset differ by a difference on the left one's
// scale, named as the configuration names it; a temperature converts to no difference
// unit, and the refusal names the temperature unit of the difference's scale.
TEST(QuantityArithmetic, TemperaturesDifferByADifferenceAndConvertToNone) {
  const TemperatureScales t;
  // Worked: 59 degF is 288.15 K and 0 degC is 273.15 K, a 15 K gap that reads 27 delta_degF on the
  // left scale; 41 degF is 278.15 K, so 0 degC less it is -5 delta_degC. A Reaumur degree is 1.25
  // K, so 20 less 16 is 5 K, named K because that scale has no difference unit. Spreads 0.3 and
  // 0.4 combine to 0.5, and kelvin, with no offset, keeps its difference in K.
  const OutcomeRow rows[] = {
      {"one scale", exact(20, celsius()).sub(exact(15, celsius())), "ok 5.0 delta_degC"},
      {"below", exact(15, celsius()).sub(exact(20, celsius())), "ok -5.0 delta_degC"},
      {"fahrenheit less celsius", exact(59, t.fahrenheit).sub(exact(0, celsius())), "ok 27.0 delta_degF"},
      {"celsius less fahrenheit", exact(0, celsius()).sub(exact(41, t.fahrenheit)), "ok -5.0 delta_degC"},
      {"a name without its own difference", exact(20, t.celsius_sign).sub(exact(15, t.celsius_sign)),
       "ok 5.0 delta_degC"},
      {"no difference unit of that scale", exact(20, t.reaumur).sub(exact(16, t.reaumur)), "ok 5.0 K"},
      {"uncertain", uncertain(20, 0.3, celsius()).sub(uncertain(15, 0.4, celsius())),
       "ok 5.0 \u00b1 0.5 delta_degC"},
      {"kelvin less kelvin", exact(300, RationalUnit::base("K")).sub(exact(280, RationalUnit::base("K"))),
       "ok 20.0 K"},
      {"a temperature to its difference", exact(20, celsius()).convert_to(t.delta_c),
       "20 degC is a temperature: convert it to degC"},
      {"a temperature to another scale's difference", exact(20, celsius()).convert_to(t.delta_f),
       "20 degC is a temperature: convert it to degF"},
      {"no temperature of that name", exact(20, t.reaumur).convert_to(scaled("K", 1.25, "delta_degRe")),
       "20 degRe is a temperature: convert it to K"},
      {"kelvin to a difference", exact(5, RationalUnit::base("K")).convert_to(t.delta_c), "ok 5.0 delta_degC"},
  };
  expect_outcomes(rows);
  // The difference converts as one: to K and to another difference, never to a scale with
  // an offset.
  const Quantity rise = exact(20, celsius()).sub(exact(15, celsius())).value();
  // 5 delta_degC is 5 K, which at 5/9 K a degree is 9 delta_degF.
  EXPECT_EQ(outcome(rise.convert_to(t.delta_f)), "ok 9.0 delta_degF");
  EXPECT_EQ(outcome(rise.convert_to(t.fahrenheit)),
            "5 delta_degC is a temperature difference: convert it to delta_degF");
}

// Every change of unit of the quantity code (a conversion, the right operand of a sum
// brought into the left unit, a temperature in its absolute unit) scales the spread of a value whose arithmetic carries it unchanged as the Gaussian
// model scales it.
TEST(QuantityConversion, AChangeOfUnitScalesASpreadTheArithmeticCarries) {
  // Built from 5.0 / 9.0 directly, not from the rounded kNinths literals of TemperatureScales.
  const RationalUnit fahrenheit = scaled("K", 5.0 / 9.0, "degF", 459.67 * 5.0 / 9.0);
  struct Row {
    const char* name;
    std::function<Result<Quantity>(const Quantity&)> change;
    RationalUnit unit;
    const char* model;  // a Gaussian left operand of a sum reads the right one's spread
  };
  const Row rows[] = {
      {"km to cm", [](const Quantity& q) { return q.convert_to(centimetre()); }, kilometre(), "carried"},
      {"degF to K", [](const Quantity& q) { return q.to_delta(); }, fahrenheit, "carried"},
      {"degF to degC", [](const Quantity& q) { return q.convert_to(celsius()); }, fahrenheit, "carried"},
      {"m plus km", [](const Quantity& q) { return exact(3, metre()).add(q); }, kilometre(), "gaussian"},
      {"m minus km", [](const Quantity& q) { return exact(3, metre()).sub(q); }, kilometre(), "gaussian"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same change goes to a quantity on the stub backend and to a Gaussian one with equal mean
    // 2.5 and spread 0.5; unit, mean and spread must agree, so each change scales a carried spread
    // exactly as the Gaussian model does.
    const Quantity carried(BackendBox(std::make_unique<CarriedSpreadBackend>(2.5, 0.5)), row.unit);
    const Quantity gaussian = uncertain(2.5, 0.5, row.unit);
    const Quantity changed = row.change(carried).value();
    const Quantity expected = row.change(gaussian).value();
    // The model name shows the conversions kept the stub backend, while both sums ended on the
    // Gaussian model.
    EXPECT_EQ(changed.value().backend().get_model_name(), row.model);
    EXPECT_EQ(changed.unit(), expected.unit());
    EXPECT_DOUBLE_EQ(changed.mean(), expected.mean());
    EXPECT_DOUBLE_EQ(changed.std_dev(), expected.std_dev());
  }
}

TEST(QuantityPower, UnitExponentsFollowTheFractionOfTheExponent) {
  struct Row {
    double mean;
    RationalUnit unit;
    double exponent;
    const char* expected;
  };
  // A negative base is refused for any non-integer exponent, NaN included, and the message prints
  // the exponent with all its digits. Exponent 2 squares the metre, and 0.5 of m^2 halves the
  // exponent back to m. NaN and infinite exponents on a positive base give a text with no unit,
  // NaN shown as NaN.0.
  const Row rows[] = {
      {-8, RationalUnit(), 1.0 / 3.0,
       "Domain error: -8^0.3333333333333333 cannot be computed for a negative base with a non-integer exponent"},
      {-8, RationalUnit(), kNaN,
       "Domain error: -8^NaN cannot be computed for a negative base with a non-integer exponent"},
      {-2, metre(), 2, "ok 4.0 m^2"},
      {4, metre().pow(2, 1), 0.5, "ok 2.0 m"},
      {4, metre(), kNaN, "ok NaN.0"},
      {4, metre(), kInf, "ok inf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(outcome(exact(row.mean, row.unit).pow(row.exponent)), row.expected);
  }
}

TEST(QuantityFunctions, UnitRulesAndDomains) {
  using Op = std::function<Result<Quantity>()>;
  struct Row {
    const char* name;
    Op op;
    const char* expected;
  };
  // A degree is built on rad, so trig accepts it.
  const RationalUnit degree = scaled("rad", 0.0174532925, "deg");
  // sqrt accepts -0.0, giving 0.0, yet refuses -4; ln and log refuse zero and below but pass NaN
  // through. exp needs a dimensionless argument and trig an angle or a dimensionless one, so rad^2
  // and rad/s are refused, while 60 arcmin goes through its scale to radians before the sine.
  // floor rounds -2.3 toward negative infinity and keeps the unit.
  const Row rows[] = {
      {"sqrt -4 m", [] { return exact(-4, metre()).sqrt(); },
       "Domain error: sqrt of a negative value (-4) is undefined for real numbers"},
      {"sqrt -0.0", [] { return exact(-0.0, RationalUnit()).sqrt(); }, "ok 0.0"},
      {"ln 0", [] { return exact(0, RationalUnit()).transcendental("ln", "log"); },
       "Domain error: ln of a non-positive value (0) is undefined for real numbers"},
      {"log -1", [] { return exact(-1, RationalUnit()).log10(); },
       "Domain error: log of a non-positive value (-1) is undefined for real numbers"},
      {"ln NaN", [] { return exact(kNaN, RationalUnit()).transcendental("ln", "log"); }, "ok NaN.0"},
      {"exp 1 m", [] { return exact(1, metre()).transcendental("exp", "exp"); },
       "exp expects a dimensionless value, got 'm'"},
      {"sin 1 m", [] { return exact(1, metre()).trig("sin"); },
       "sin expects an angle or a dimensionless value, got 'm'"},
      {"cos 1 rad^2", [] { return exact(1, RationalUnit::base("rad").pow(2, 1)).trig("cos"); },
       "cos expects an angle or a dimensionless value, got 'rad^2'"},
      {"tan 1 rad/s", [] { return exact(1, RationalUnit::base("rad").div(RationalUnit::base("s"))).trig("tan"); },
       "tan expects an angle or a dimensionless value, got 'rad * s^-1'"},
      {"sin 60 arcmin", [] { return exact(60, scaled("rad", 0.0002908882086657216, "arcmin")).trig("sin"); },
       "ok 0.0174524064372835"},
      {"abs -3 m", [] { return exact(-3, metre()).abs(); }, "ok 3.0 m"},
      {"floor -2.3", [] { return exact(-2.3, metre()).floor(); }, "ok -3.0 m"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.op()), row.expected);
  }
  const Quantity sine = exact(90, degree).trig("sin").value();
  // Compared exactly: the sine is taken of the mean times the degree's scale.
  EXPECT_EQ(sine.mean(), std::sin(90 * 0.0174532925));
  EXPECT_TRUE(sine.unit().is_dimensionless());
  // Compared exactly: the expected mean is the double just below 2, not 2 itself.
  EXPECT_EQ(exact(100, RationalUnit()).log10().value().mean(), 1.9999999999999998);
  RationalUnit percent;
  percent.set_scale(0.01);
  // A dimensionless unit with scale 0.01 is brought to plain before exp: 100 times 0.01 is 1, so
  // the mean is e.
  EXPECT_DOUBLE_EQ(exact(100, percent).transcendental("exp", "exp").value().mean(), std::exp(1.0));
}

TEST(QuantityFunctions, CeilAndFloorMoveOnlyTheMean) {
  const Quantity x = uncertain(2.3, 0.1, metre());
  // ceil moves the mean from 2.3 to 3 but keeps the spread of 0.1.
  const Quantity up = x.ceil().value();
  EXPECT_EQ(up.mean(), 3.0);
  EXPECT_DOUBLE_EQ(up.std_dev(), 0.1);
  EXPECT_EQ(up.sub(x).value().std_dev(), 0.0);  // the same source
}

TEST(QuantityComparison, ApproxEqInCoherentUnits) {
  struct Row {
    const char* name;
    Quantity a;
    Quantity b;
    double rel;
    double abs;
    bool equal;
  };
  // Means are compared in coherent units, so 1 km equals 1000 m. Between 1 and 1.05 the gap of
  // 0.05 passes a 10 % relative tolerance but not 1 %, and abs 1e-5 is too small to help. Other
  // dimensions are unequal, two NaN means are unequal, and a NaN relative tolerance leaves only
  // abs, under which the 0.5 gap passes.
  const Row rows[] = {
      {"1 km ~ 1000 m", exact(1, kilometre()), exact(1000, metre()), 1e-9, 1e-12, true},
      {"1 m ~ 1.05 m at 10 %", exact(1, metre()), exact(1.05, metre()), 0.1, 1e-5, true},
      {"1 m ~ 1.05 m at 1 %", exact(1, metre()), exact(1.05, metre()), 0.01, 1e-5, false},
      {"other dimensions", exact(1, metre()), exact(1, RationalUnit::base("s")), 0.1, 1, false},
      {"two NaN means", exact(kNaN, metre()), exact(kNaN, metre()), 0.1, 1, false},
      {"NaN tolerance leaves abs", exact(1, metre()), exact(1.5, metre()), kNaN, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a.approx_eq(row.b, row.rel, row.abs), row.equal);
  }
}

TEST(QuantityAssertions, MessagesNameBothQuantities) {
  struct Row {
    const char* name;
    Result<void> result;
    const char* expected;
  };
  // kvn_assert compares in coherent units, so 1 km and 1000 m pass, while kvn_exact_assert
  // compares them as given and fails. kvn_exact_assert also tells 0.0 from -0.0 though both print
  // as 0.0, yet passes two NaNs, so it does not follow ==, under which the zeros match and the
  // NaNs do not.
  const Row rows[] = {
      {"assert 1 km, 1000 m", exact(1, kilometre()).kvn_assert(exact(1000, metre())), "ok"},
      {"exact_assert 1 km, 1000 m", exact(1, kilometre()).kvn_exact_assert(exact(1000, metre())),
       "exact_assert failed: 1.0 km != 1000.0 m"},
      {"assert 1 m, 2 m", exact(1, metre()).kvn_assert(exact(2, metre())), "assert failed: 1.0 m != 2.0 m"},
      {"assert 1 m, 1 s", exact(1, metre()).kvn_assert(exact(1, RationalUnit::base("s"))),
       "assert failed: 1.0 m and 1.0 s have incompatible dimensions"},
      {"exact_assert 0.0, -0.0", exact(0.0, metre()).kvn_exact_assert(exact(-0.0, metre())),
       "exact_assert failed: 0.0 m != 0.0 m"},
      {"exact_assert NaN, NaN", exact(kNaN, metre()).kvn_exact_assert(exact(kNaN, metre())), "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.result), row.expected);
  }
}

TEST(QuantityConstruction, FromTextTrimsAndClosesUpOperators) {
  // Surrounding spaces are trimmed and the spaces around / dropped, giving km/h with scale
  // 1000/3600 and no spread. Text of only a space and a no-break space gives the dimensionless
  // unit, and an unknown unit name gives an error.
  const Quantity speed = Quantity::from_text(36, " km / h ").value();
  EXPECT_EQ(speed.unit().repr(), "km/h");
  EXPECT_DOUBLE_EQ(speed.unit().scale(), 1000.0 / 3600.0);
  EXPECT_EQ(speed.std_dev(), 0.0);
  const Quantity plain = Quantity::from_text(2, " \u00A0 ").value();
  EXPECT_EQ(plain.unit(), RationalUnit());
  EXPECT_EQ(plain.mean(), 2.0);
  EXPECT_FALSE(Quantity::from_text(1, "furlongs_per_fortnight").has_value());
}

TEST(QuantityConstruction, NewScalarTakesTheRepresentationOfTheMode) {
  using Kind = UncertaintyValue::Kind;
  struct Row {
    const char* name;
    PropagationMode mode;
    double std_dev;
    Kind kind;
    double expected_std_dev;
  };
  // Monte Carlo with a zero, infinite or NaN spread falls back to a Gaussian with zero spread, and
  // a spread of 0.1 makes a 1000-sample Monte Carlo value whose sampled spread goes unchecked.
  // Unscented turns an infinite spread into zero, and the Gaussian modes report a negative spread
  // by its size and a NaN one as zero.
  const Row rows[] = {
      {"Monte Carlo 0", PropagationMode::MonteCarlo, 0.0, Kind::Gaussian, 0.0},
      {"Monte Carlo inf", PropagationMode::MonteCarlo, kInf, Kind::Gaussian, 0.0},
      {"Monte Carlo NaN", PropagationMode::MonteCarlo, kNaN, Kind::Gaussian, 0.0},
      {"Monte Carlo 0.1", PropagationMode::MonteCarlo, 0.1, Kind::MonteCarlo, -1},
      {"unscented 0.1", PropagationMode::Unscented, 0.1, Kind::Unscented, 0.1},
      {"unscented inf", PropagationMode::Unscented, kInf, Kind::Unscented, 0.0},
      {"correlated -0.1", PropagationMode::Correlated, -0.1, Kind::Gaussian, 0.1},
      {"uncorrelated NaN", PropagationMode::Uncorrelated, kNaN, Kind::Gaussian, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row builds its scalar while a ModeGuard made from the row's mode exists.
    ModeGuard mode(row.mode);
    const Quantity q = Quantity::new_scalar(metre(), 5.0, row.std_dev);
    EXPECT_EQ(q.value().kind(), row.kind);
    EXPECT_EQ(q.unit(), metre());
    // An expected spread of -1 marks a spread left unchecked.
    if (row.expected_std_dev >= 0) EXPECT_NEAR(q.std_dev(), row.expected_std_dev, 1e-12);
    if (row.kind == Kind::MonteCarlo)
      EXPECT_EQ(std::get<MonteCarloBackend>(q.value().variant()).size(), 1000u);
  }
  // Made outside the loop and read as Gaussian, this scalar's single lineage term keeps the sign
  // of -0.1, so only the reported spread is positive.
  const Quantity negative = Quantity::new_scalar(metre(), 5.0, -0.1);
  const auto& lineage = std::get<GaussianBackend>(negative.value().variant()).lineage();
  ASSERT_EQ(lineage.size(), 1u);
  EXPECT_EQ(lineage.terms()[0].coefficient, -0.1);
}

TEST(QuantityConstruction, WithUnitRelabelsWithoutConversion) {
  // with_unit swaps the label only: 3 stays 3 although a kilometre has scale 1000.
  const Quantity q = uncertain(3, 0.2, RationalUnit()).with_unit(kilometre());
  EXPECT_EQ(q.mean(), 3.0);
  EXPECT_EQ(q.unit(), kilometre());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(SharedUnit, ResultsInAnOperandsUnitShareItsCopy) {
  const RationalUnit metre = RationalUnit::base("m");
  const Quantity a(UncertaintyValue::exact(1.5), metre);
  // b takes a's SharedUnit, so both quantities point at one unit object.
  const Quantity b(UncertaintyValue::exact(2.5), a.shared_unit());
  EXPECT_EQ(&b.unit(), &a.unit());
  struct Row {
    const char* name;
    Result<Quantity> result;
  };
  // Each of these results keeps an operand's unit unchanged and must hold that same object,
  // checked by address as well as by value.
  const Row rows[] = {
      {"sum", a.add(b)},
      {"difference", a.sub(b)},
      {"absolute value", a.abs()},
      {"shifted mean", a.shift_mean_to(4.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.result.has_value());
    EXPECT_EQ(&row.result->unit(), &a.unit());
    EXPECT_EQ(row.result->unit(), metre);
  }
  // A product or quotient by a plain dimensionless quantity keeps the other's unit.
  const Quantity two(UncertaintyValue::exact(2.0), RationalUnit());
  // Multiplying or dividing by the plain dimensionless two, on either side, keeps a's unit object.
  for (const auto& [name, result] : {std::pair{"two * a", two.mul(a)}, std::pair{"a * two", a.mul(two)},
                                     std::pair{"a / two", a.div(two)}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(&result->unit(), &a.unit());
  }
  // A product of two units is a unit of its own.
  const Result<Quantity> area = a.mul(b);
  ASSERT_TRUE(area.has_value());
  // Metre times metre is m^2, a new unit.
  EXPECT_EQ(area->unit().repr(), "m^2");
  // A unit given by value is copied once, equal but not shared.
  const Quantity c(UncertaintyValue::exact(1.0), metre);
  // Passing the RationalUnit by value gives c a unit equal to a's but at another address.
  EXPECT_NE(&c.unit(), &a.unit());
  EXPECT_EQ(c.unit(), a.unit());
}

TEST(SharedUnit, CopiesMovesAndTheDimensionlessUnit) {
  // Default construction and construction from a plain RationalUnit share one dimensionless
  // instance.
  const SharedUnit none;
  const SharedUnit also_none{RationalUnit()};
  EXPECT_EQ(&*none, &*also_none);  // one dimensionless unit for all
  EXPECT_EQ(*none, RationalUnit());
  RationalUnit named = RationalUnit::base("s");
  SharedUnit second(named);
  // Copying shares the pointee; moving transfers it and leaves the source holding the
  // dimensionless unit, which the assignment below then replaces.
  SharedUnit copy = second;
  EXPECT_EQ(&*copy, &*second);
  SharedUnit moved = std::move(copy);
  EXPECT_EQ(&*moved, &*second);
  EXPECT_EQ(*copy, RationalUnit());  // a moved-from unit is the dimensionless one NOLINT
  copy = moved;
  EXPECT_EQ(&*copy, &*second);
  // A dimensionless unit with a name or a scale is a unit of its own.
  RationalUnit percent;
  percent.set_scale(0.01);
  // A scale of 0.01 sets percent apart from the plain unit, so it gets an object of its own that
  // keeps the scale.
  EXPECT_NE(&*SharedUnit(percent), &*none);
  EXPECT_EQ(SharedUnit(percent)->scale(), 0.01);
}

}  // namespace
}  // namespace korvane
