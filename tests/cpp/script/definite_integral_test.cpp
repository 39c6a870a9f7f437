// Definite integrals of expression texts: the exact antiderivative at finite bounds,
// the adaptive rule and its change of variable for infinite bounds, and the failures
// of integrands that cannot be read or sampled and of integrals that do not converge or
// run out of samples; jumps and kinks wherever they lie.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "script/builtins/calc/definite_integral.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

KvnInterpreter defining(std::string_view definitions) {
  KvnInterpreter interpreter(nullptr);
  Result<std::vector<KvnValue>> ran = interpreter.eval_str(definitions);
  if (!ran) throw InternalFault("test definitions fail: " + ran.error().display());
  return interpreter;
}

TEST(DefiniteIntegral, GivesTheIntegralOverFiniteAndInfiniteBounds) {
  struct Row {
    const char* definitions;
    const char* integrand;
    double a;
    double b;
    double expected;
    double tolerance;
  };
  const Row rows[] = {
      {"", "2*x", 0, 3, 9, 0},
      {"", "2*x", 3, 0, -9, 0},
      {"", "2*x", 1.5, 1.5, 0, 0},
      {"", "x", 1, 1.0000000000000004, 4.440892098500626e-16, 1e-30},  // two doubles wide
      {"", "x^3 + 2*x", 0, 2, 8, 0},
      {"", "2*x\n5", 0, 3, 9, 1e-12},  // the first statement only
      {"", "y = 2*x", 0, 3, 9, 1e-12},  // an assignment counts by its value
      {"f(t) = t^2", "f(x)", 0, 3, 9, 0},
      {"c = 4", "c * x", 0, 1, 2, 0},
      // An integrand that integrates, each integral on panels of its own (SciPy's quad).
      {"use * from calc\nn(y) = integral(\"t^2 * sin(t)\", \"t\", 0, y)", "n(x) * cos(x)", 0, 1, 0.03081238289394817,
       1e-12},
      {"", "x", kInf, kInf, 0, 0},
      {"", "x", -kInf, -kInf, 0, 0},
      {"", "3 m * x^0", 0, 2, 6, 0},   // a unit is dropped: the result is a bare number
      // A quantity counts by the number its text shows: 100 km / 2 h is 13.88… m * s^-1
      // (its unit has no name of its own), both through F(b) - F(a) and sampled.
      {"v = 100 km / 2 h", "v", 0, 1, 100000.0 / 7200.0, 1e-12},
      {"v = 100 km / 2 h", "v * max(x, 1)", 0, 1, 100000.0 / 7200.0, 1e-12},
      {"", "x * (1.5 km)", 0, 1, 0.75, 1e-15},
      // The adaptive rule (the engine knows no max): a constant exactly when the panel
      // width is exact, else within 1e-12 relative; log is the natural logarithm.
      {"", "max(3, x - x)", 0, 25, 75, 0},
      {"", "max(x^5, -1)", 0, 2, 32.0 / 3.0, 32.0 / 3.0 * 1e-12},
      {"", "max(log(x), -9)", 1, 2, 2 * std::log(2.0) - 1, 1e-12},
      // An end of the interval is never sampled: undefined there, singular there.
      {"", "sin(x) / x", 0, 1, 0.946083070367183, 1e-12},
      {"", "ln(x)", 0, 1, -1, 1e-10},
      {"", "1/sqrt(x)", 0, 1, 2, 2e-10},
      // What the fixed rule of 100 panels got wrong: a narrow peak on a wide interval,
      // fast oscillation, a pole that F(b) - F(a) would jump over is below.
      {"", "exp(-x^2)", -1000, 1000, std::sqrt(std::numbers::pi), 2e-10},
      {"", "1/(1+x^2)", -1000, 1000, 2 * std::atan(1000.0), 4e-10},
      {"", "exp(-x^2)", -1e300, 1e300, std::sqrt(std::numbers::pi), 2e-10},
      // Bounds near the largest double: panel ends whose sum, or bounds whose
      // difference, is beyond it.
      {"", "exp(-x^2)", -1e308, 1e308, std::sqrt(std::numbers::pi), 2e-10},
      {"", "1", 1e308, 1.5e308, 5e307, 5e307 * 1e-15},
      {"", "1", 0, 1e308, 1e308, 1e308 * 1e-15},
      {"", "1/(1+x^2)", -1.5e308, 1.5e308, std::numbers::pi, 4e-10},
      {"", "cos(x^2)", 0, 30, 0.6432864944407, 1e-10},  // SciPy's quad with limit 2000
      {"", "sin(x)^2", 0, 1000, 500 - std::sin(2000.0) / 4, 5e-8},
      // Infinite bounds through x = t / (1 - t^2), sampled up to the ends t = ±1.
      {"", "exp(-x)", 0, kInf, 1, 1e-10},
      {"", "exp(-x)", 1, kInf, std::exp(-1.0), 1e-10},
      {"", "exp(x)", -kInf, 0, 1, 1e-10},
      {"", "1 / (1 + x^2)", -kInf, kInf, std::numbers::pi, 4e-10},
      // A jump or kink between an end and the first sample beside it, and inside.
      {"", "x > 0.991 ? 1 : 0", 0, 1, 0.009, 0.009 * 1e-10},
      {"", "x > 0.009 ? 1 : 0", 0, 1, 0.991, 0.991 * 1e-10},
      {"", "floor(x)", -1.028, 2.051, 0.028 * -2 - 1 + 1 + 2 * 0.051, 0.046 * 1e-10},
      {"", "floor(x)", -1.009, 1, -2 * 0.009 - 1, 1.018 * 1e-10},
      {"", "abs(x - 0.991)", 0, 1, (0.991 * 0.991 + 0.009 * 0.009) / 2, 0.491081 * 1e-10},
      {"", "x > 0.5 ? 1 : 0", 0, 1, 0.5, 0.5 * 1e-10},
      // A jump inside that is refined down to the doubles around it (4.375 is a sample).
      {"", "x < 4.375 ? (-1 * x^4) : (2 * x^4)", 1, 4.75, 5.721917724609375, 5.721917724609375 * 1e-10},
      {"", "x < 90.01 ? cos(1.5 * x) : 0", 0.1, 100, -0.05068009659627451, 0.05068009659627451 * 1e-10},
      // A kink at the one place of a first panel where its two estimates agree.
      {"", "abs(x - 0.37316987298107784)", 0, 1, 0.26608588111963594, 0.26608588111963594 * 1e-10},
      // Kinks and a ramp there beside a smooth part, whose difference alone the panel shows.
      {"", "sin(x) + abs(x - 0.37683012701892216)", 0, 1,
       1 - std::cos(1.0) + (0.37683012701892216 * 0.37683012701892216 + 0.62316987298107784 * 0.62316987298107784) / 2,
       0.7248685117420350 * 1e-10},
      {"", "cos(3*x) + 100.0 * abs(x - 0.18841506350946108)", 0, 0.5,
       std::sin(1.5) / 3 + 50 * (0.18841506350946108 * 0.18841506350946108 + 0.31158493649053892 * 0.31158493649053892),
       6.961768769122389 * 1e-10},
      {"", "sin(x) + ((x > 3.4868301270189224) ? 1.0 * (x - 3.4868301270189224) : 0)", 2.5, 3.5,
       std::cos(2.5) - std::cos(3.5) + (3.5 - 3.4868301270189224) * (3.5 - 3.4868301270189224) / 2,
       0.13539979452103149 * 1e-10},
      // A jump beside an end, every sample of the end panel first drawn being 0.
      {"", "x > 0.999 ? 1 : 0", 0, 1, 1 - 0.999, (1 - 0.999) * 1e-10},
      {"", "x > 0.9999 ? 1 : 0", 0, 1, 1 - 0.9999, (1 - 0.9999) * 1e-10},
      {"", "x < 0.001 ? 1 : 0", 0, 1, 0.001, 0.001 * 1e-10},
      {"", "x < 0.0001 ? 1 : 0", 0, 1, 0.0001, 0.0001 * 1e-10},
      // Placed within 1e-10 of an integral of 1e-5 by a panel a few doubles wide.
      {"", "x > 0.99999 ? 1 : 0", 0, 1, 1 - 0.99999, (1 - 0.99999) * 1e-10},
      // Integrable singularities inside, sampled exactly (abs(0)^-0.5 is inf) or not.
      {"", "abs(x)^(-0.5)", -1, 1, 4, 4e-10},
      {"", "abs(x)^(-0.5)", -1, 2, 2 + 2 * std::numbers::sqrt2, (2 + 2 * std::numbers::sqrt2) * 1e-10},
      // A middle sample exactly on the singular point, which stays unsampled.
      {"", "abs(x)^(-0.5)", -1.01, 0.99, 2 * (std::sqrt(1.01) + std::sqrt(0.99)), 4e-10},
      {"", "abs(x)^(-0.7)", -1.01, 0.99, (std::pow(1.01, 0.3) + std::pow(0.99, 0.3)) / 0.3, 6.7e-10},
      // Refined down to the doubles around the singular point, where a sample lands on it.
      {"", "abs(x - 0.123)^(-0.3)", 0, 1, (std::pow(0.123, 0.7) + std::pow(0.877, 0.7)) / 0.7, 1.64e-10},
      {"", "abs(x - 0.6)^(-0.333)", 0, 1, (std::pow(0.6, 0.667) + std::pow(0.4, 0.667)) / 0.667, 1.8e-10},
      // Split where the argument of abs is 0, each side's end summed towards it: the doubles
      // beside 0.3 or 0.5 are too sparse for the rule to reach the tolerance there.
      {"", "abs(x - 0.3)^(-0.5)", 0, 1, 2 * (std::sqrt(0.3) + std::sqrt(0.7)), 2.8e-10},
      {"", "1/sqrt(abs(x - 0.5))", 0, 2, 2 * (std::sqrt(0.5) + std::sqrt(1.5)), 3.9e-10},
      {"", "abs(x - 0.37)^(-0.7) + x^2", 0, 1, (std::pow(0.37, 0.3) + std::pow(0.63, 0.3)) / 0.3 + 1.0 / 3,
       6.4e-10},
      {"", "1/sqrt(0.5 - x)", 0, 0.5, std::numbers::sqrt2, 1.5e-10},
      {"", "1/sqrt(abs(1.7 - x)) + cos(x)", -2.4, 3, 2 * (std::sqrt(4.1) + std::sqrt(1.3)) + std::sin(3.0) + std::sin(2.4),
       1e-9},
      // The antiderivative where the doubles near an end other than 0 run out, where the
      // integrand underflows to 0 but for a sliver beside an end, or at every sample.
      {"", "(1-x)^(-0.5)", 0, 1, 2, 1e-12},
      {"", "(x-1)^(-0.5)", 1, 2, 2, 1e-12},
      {"", "(1-x^2)^(-0.5)", 0, 1, std::numbers::pi / 2, 1e-12},
      {"", "(2-x)^(-0.5)", 0, 2, 2 * std::numbers::sqrt2, 1e-12},
      {"", "(1-x)^(-0.65)", 0, 1, 1 / (1 - 0.65), 1e-12},
      {"", "(1-x)^(-0.8)", 0, 1, 1 / (1 - 0.8), 1e-12},
      {"", "(1-x)^(-0.9)", 0, 1, 1 / (1 - 0.9), 1e-12},
      {"", "x^1000000", 0, 1, 1.0 / 1000001, 1e-12 / 1000001},
      {"", "exp(-1000000*x)", 0, 1, (1 - std::exp(-1e6)) / 1e6, 1e-18},
      {"", "exp(-1e14*x)", 0, 1, 1e-14, 1e-24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.integrand) + " from " + std::to_string(row.a) + " to " + std::to_string(row.b));
    const KvnInterpreter interpreter = defining(row.definitions);
    const Result<double> value = eval_definite_integral(row.integrand, "x", interpreter, row.a, row.b);
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_NEAR(*value, row.expected, row.tolerance);
  }
}

// ∫ ln|x - c| over [a, b], a < c < b.
double log_distance_integral(double a, double b, double c) {
  const auto part = [](double d) { return d * std::log(d) - d; };
  return part(b - c) + part(c - a);
}

// Si(1) by its series Σ (-1)^n / ((2n + 1) (2n + 1)!).
double sine_integral_of_one() {
  double sum = 0.0;
  double factorial = 1.0;
  for (int n = 0; n < 12; ++n) {
    if (n > 0) factorial *= (2.0 * n) * (2.0 * n + 1.0);
    sum += (n % 2 == 0 ? 1.0 : -1.0) / ((2.0 * n + 1.0) * factorial);
  }
  return sum;
}

TEST(DefiniteIntegral, CountsIntegrableSingularitiesInsideInFull) {
  struct Row {
    const char* integrand;
    double a;
    double b;
    double expected;
  };
  const Row rows[] = {
      // No sample on the singular point: it stands at 1/3 or 2/3 of every panel that
      // holds it, where the Simpson and Gauss estimates of a logarithm agree exactly.
      {"ln(abs(x))", -1, 2, log_distance_integral(-1, 2, 0)},
      {"ln(abs(x - 1.7))", 0, 3, log_distance_integral(0, 3, 1.7)},
      {"ln(abs(x - 0.5))", 0, 3, log_distance_integral(0, 3, 0.5)},
      // A sample exactly where the integrand fails, its neighbours evaluating.
      {"ln(abs(x))", -1, 1, -2},
      {"ln(x^2)", -1, 1, -4},
      {"1/sqrt(abs(x))", -1, 4, 6},
      {"(x^2 - 0.09)/(x - 0.3)", 0, 1, 0.8},
      {"sin(x)/x", -1, 1, 2 * sine_integral_of_one()},
      {"x/x", -1, 1, 2},
  };
  const KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.integrand);
    const Result<double> value = eval_definite_integral(row.integrand, "x", interpreter, row.a, row.b);
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_NEAR(*value, row.expected, 1e-9);
  }
}

TEST(DefiniteIntegral, RefusesTextsWithoutAnIntegrand) {
  struct Row {
    const char* integrand;
    const char* message;
  };
  const Row rows[] = {
      {"", "Failed to parse integrand expression"},
      {"   ", "Failed to parse integrand expression"},
      {"g(x) = x", "Failed to parse integrand expression"},
      {"while False { }", "Failed to parse integrand expression"},
  };
  const KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.integrand);
    const Result<double> value = eval_definite_integral(row.integrand, "x", interpreter, 0, 1);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().display(), row.message);
  }
  const Result<double> broken = eval_definite_integral("1 +", "x", interpreter, 0, 1);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().display().starts_with("Parse error: ")) << broken.error().display();
}

TEST(DefiniteIntegral, FailsWhereTheIntegrandFailsInsideOrTheIntegralDoesNotConverge) {
  struct Row {
    const char* integrand;
    double a;
    double b;
    const char* message;
  };
  const Row rows[] = {
      {"q", 0, 1, "Cannot integrate: the integrand gives a String at x = 0.0021132486540518716, not a number"},
      {"sqrt(x)", -1, 1,
       "Cannot integrate: the integrand fails at x = -0.9957735026918962: Domain error: sqrt of a negative value "
       "(-0.9957735026918962) is undefined for real numbers"},
      {"x > 0.5", 0, 1, "Cannot integrate: the integrand gives a Bool at x = 0.0021132486540518716, not a number"},
      {"nope(x)", 0, kInf, "Cannot integrate: the integrand fails at x = 0.0021132580914818553: Undefined function 'nope'"},
      // Where the integral has no value the rule finds none: growth without bound at an
      // end, a pole inside (sampled, or between samples where F(b) - F(a) has a value).
      {"1/x", 0, 1, "Integral of 1/x over [0, 1] does not converge"},
      {"1/x^2", 0, 1, "Integral of 1/x^2 over [0, 1] does not converge"},
      {"x^2", 0, kInf, "Integral of x^2 over [0, inf] does not converge"},
      {"x^(-2)", -1, 1, "Integral of x^(-2) over [-1, 1] does not converge"},
      {"tan(x)", 0, 3, "Integral of tan(x) over [0, 3] does not converge"},
      {"x^(-2)", -1, 2, "Integral of x^(-2) over [-1, 2] does not converge"},
      {"  1/x  ", 1, 0, "Integral of 1/x over [1, 0] does not converge"},
      {"sin(x)", 0, kInf, "Integral of sin(x) over [0, inf] does not converge"},
      {"1/x", 1, kInf, "Integral of 1/x over [1, inf] does not converge"},
      {"exp(x)", 0, 1000, "Integral of exp(x) over [0, 1000] does not converge"},  // not finite inside
      // Finite samples whose integral is beyond the largest double.
      {"exp(x)", 0, 710, "Integral of exp(x) over [0, 710] does not converge"},
      {"x", 1e308, 1.5e308, "Integral of x over [1e+308, 1.5e+308] does not converge"},
      {"1", -1.5e308, 1.5e308, "Integral of 1 over [-1.5e+308, 1.5e+308] does not converge"},
      // Poles whose two sides cancel: width times the largest |f| does not fall.
      {"1/x", -1, 2, "Integral of 1/x over [-1, 2] does not converge"},
      {"1/sin(x)", -1, 2, "Integral of 1/sin(x) over [-1, 2] does not converge"},
      {"1/(x - 0.4567)", 0, 1, "Integral of 1/(x - 0.4567) over [0, 1] does not converge"},
      {"1/(1 - x)", 0, 1, "Integral of 1/(1 - x) over [0, 1] does not converge"},
      {"cos(x)/sin(x)", -1, 2, "Integral of cos(x)/sin(x) over [-1, 2] does not converge"},
      {"cos(x)/sin(x)", 2, 4, "Integral of cos(x)/sin(x) over [2, 4] does not converge"},
      {"1/sin(x)", 3, 3.5, "Integral of 1/sin(x) over [3, 3.5] does not converge"},
      // Poles between two doubles: tan is about 1.6e16 at the double nearest π/2, not
      // infinite, and the panels beside it cannot be halved further.
      {"tan(x)", 1.0, 2.141592653589793, "Integral of tan(x) over [1, 2.141592653589793] does not converge"},
      {"tan(x)", 0.7466753048711214, 2.5579744558201787,
       "Integral of tan(x) over [0.7466753048711214, 2.5579744558201787] does not converge"},
      {"tan(x)", 1.1161087842814887, 2.803801697212709,
       "Integral of tan(x) over [1.1161087842814887, 2.803801697212709] does not converge"},
      // A pole on a middle sample: the point is left unsampled, and the integrand grows
      // (a division by 0 there, its neighbours evaluating, counts as a sample that is not
      // finite).
      {"abs(x)^(-1)", -1.01, 0.99, "Integral of abs(x)^(-1) over [-1.01, 0.99] does not converge"},
      {"abs(x + 0.5)^(-1.5)", -1.01, 0.99, "Integral of abs(x + 0.5)^(-1.5) over [-1.01, 0.99] does not converge"},
      {"1/x", -1.01, 0.99, "Integral of 1/x over [-1.01, 0.99] does not converge"},
      {"1/x", -1, 1, "Integral of 1/x over [-1, 1] does not converge"},
      {"1/x^2", -1, 1, "Integral of 1/x^2 over [-1, 1] does not converge"},
      {"1/abs(x)", -1, 1, "Integral of 1/abs(x) over [-1, 1] does not converge"},
      {"1/(x - 0.3)^2", 0, 1, "Integral of 1/(x - 0.3)^2 over [0, 1] does not converge"},
      // A failure on a whole stretch fails as it is; a division by zero of plain numbers
      // is one, whichever operation met it.
      {"ln(x)", -1, 1,
       "Cannot integrate: the integrand fails at x = -0.9957735026918962: Domain error: ln of a non-positive value "
       "(-0.9957735026918962) is undefined for real numbers"},
      {"sqrt(x^2 - 0.09)", 0, 1,
       "Cannot integrate: the integrand fails at x = 0.0021132486540518716: Domain error: sqrt of a negative value "
       "(-0.08999553418012614) is undefined for real numbers"},
      {"1/(x - x)", 0, 1, "Cannot integrate: the integrand fails at x = 0.0021132486540518716: Division by zero"},
      {"sin(x)/(x - x)", 0, 1, "Cannot integrate: the integrand fails at x = 0.0021132486540518716: Division by zero"},
      // Out of samples, or of doubles away from 0, without growth.
      {"sin(101.55*x)", 0, 30, "Integral of sin(101.55*x) over [0, 30] did not reach the tolerance within 200000 samples"},
      {"1/(1+x)^1.5", 0, kInf, "Integral of 1/(1+x)^1.5 over [0, inf] did not reach the tolerance within 200000 samples"},
  };
  const KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.integrand);
    const Result<double> value = eval_definite_integral(row.integrand, "x", interpreter, row.a, row.b);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().display(), row.message);
  }
}

TEST(DefiniteIntegral, SeesJumpsAndKinksWhereverTheyLie) {
  // Positions spread over (0, 1) by the golden ratio, so that they fall at every place
  // relative to the samples; a jump and a kink at each.
  const KvnInterpreter interpreter(nullptr);
  double c = 0.0;
  for (int i = 0; i < 100; ++i) {
    c = std::fmod(c + 0.6180339887498949, 1.0);
    const std::string jump = fmt::format("x > {} ? 2 : 1", c);
    const std::string kink = fmt::format("abs(x - {})", c);
    const double jump_value = 2 - c;
    const double kink_value = (c * c + (1 - c) * (1 - c)) / 2;
    for (const auto& [text, expected] : {std::pair{jump, jump_value}, std::pair{kink, kink_value}}) {
      SCOPED_TRACE(text);
      const Result<double> value = eval_definite_integral(text, "x", interpreter, 0, 1);
      ASSERT_TRUE(value.has_value()) << value.error().display();
      EXPECT_NEAR(*value, expected, expected * 1e-10);
    }
  }
}

// ∫ |f| over [a, b] by the midpoint rule on many panels: the scale of the absolute
// tolerance 1e-14 ∫ |f|, of which this is close enough.
double absolute_integral(const std::function<double(double)>& f, double a, double b) {
  constexpr int kSteps = 20000;
  const double h = (b - a) / kSteps;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) sum += std::fabs(f(a + (i + 0.5) * h));
  return sum * h;
}

// A smooth part beside a kink, a ramp or a jump: its text, its value and an antiderivative.
struct Smooth {
  const char* text;
  double (*value)(double);
  double (*antiderivative)(double);
};

const Smooth kSmoothParts[] = {
    {"sin(x)", [](double x) { return std::sin(x); }, [](double x) { return -std::cos(x); }},
    {"exp(x / 8)", [](double x) { return std::exp(x / 8); }, [](double x) { return 8 * std::exp(x / 8); }},
    {"cos(3*x)", [](double x) { return std::cos(3 * x); }, [](double x) { return std::sin(3 * x) / 3; }},
    {"(x / 8)^4", [](double x) { return std::pow(x / 8, 4); }, [](double x) { return 8 * std::pow(x / 8, 5) / 5; }},
    {"1/(1 + x^2)", [](double x) { return 1 / (1 + x * x); }, [](double x) { return std::atan(x); }},
};

TEST(DefiniteIntegral, SeesKinksAndJumpsWhereAFirstPanelsEstimatesAgree) {
  // Simpson's and Gauss's estimates of |x - c| over a panel agree exactly where c lies
  // at (3 - √3)/4 or (1 + √3)/4 of it. A kink there in every inner panel of the first
  // 100 over [0, 1] (a jump in every fourth), and both in random panels of random
  // intervals; each also beside a smooth part, whose own difference the panel then
  // shows, with a ramp too.
  const KvnInterpreter interpreter(nullptr);
  const double fractions[] = {(3 - std::numbers::sqrt3) / 4, (1 + std::numbers::sqrt3) / 4};
  struct Case {
    double a;
    double b;
    int panel;
    bool jump;
  };
  std::vector<Case> cases;
  for (int j = 1; j < 99; ++j) cases.push_back({0, 1, j, j % 4 == 0});
  std::mt19937_64 generator(2611);
  std::uniform_real_distribution<double> start(-5, 5);
  std::uniform_real_distribution<double> width(0.1, 20);
  std::uniform_int_distribution<int> inner(1, 98);
  for (int i = 0; i < 12; ++i) {
    const double a = start(generator);
    cases.push_back({a, a + width(generator), inner(generator), true});
  }
  std::uniform_real_distribution<double> weight(0.01, 100);
  int smooth_index = 0;
  for (const Case& panel : cases) {
    const double a = panel.a, b = panel.b;
    const double h = (b - a) / 100;
    for (const double fraction : fractions) {
      const double c = a + (panel.panel + fraction) * h;
      const std::string kink = fmt::format("abs(x - {})", c);
      const std::string jump = fmt::format("x > {} ? 2 : 1", c);
      const double kink_value = ((c - a) * (c - a) + (b - c) * (b - c)) / 2;
      const double jump_value = (b - a) + (b - c);
      std::vector<std::tuple<std::string, double, double>> rows{{kink, kink_value, kink_value}};
      if (panel.jump) rows.emplace_back(jump, jump_value, std::fabs(jump_value));
      // Beside a smooth part: w·|x - c|, a ramp w·(x - c) from c on, and a jump of w.
      const Smooth& smooth = kSmoothParts[smooth_index++ % std::size(kSmoothParts)];
      const double w = weight(generator);
      const double smooth_value = smooth.antiderivative(b) - smooth.antiderivative(a);
      const auto beside = [&](std::string part, double part_value, const std::function<double(double)>& f) {
        rows.emplace_back(fmt::format("{} + {}", smooth.text, part), smooth_value + part_value,
                          absolute_integral([&](double x) { return smooth.value(x) + f(x); }, a, b));
      };
      beside(fmt::format("{} * abs(x - {})", w, c), w * kink_value, [&](double x) { return w * std::fabs(x - c); });
      beside(fmt::format("((x > {}) ? {} * (x - {}) : 0)", c, w, c), w * (b - c) * (b - c) / 2,
             [&](double x) { return x > c ? w * (x - c) : 0.0; });
      if (panel.jump) {
        beside(fmt::format("((x > {}) ? {} : 0)", c, w), w * (b - c), [&](double x) { return x > c ? w : 0.0; });
      }
      for (const auto& [text, expected, absolute] : rows) {
        SCOPED_TRACE(fmt::format("{} over [{}, {}]", text, a, b));
        const Result<double> value = eval_definite_integral(text, "x", interpreter, a, b);
        if (!value) {
          EXPECT_EQ(value.error().display(),
                    fmt::format("Integral of {} over [{}, {}] did not reach the tolerance within 200000 samples", text,
                                a, b));
          continue;
        }
        EXPECT_NEAR(*value, expected, std::max(1e-10 * std::fabs(expected), 1e-14 * absolute));
      }
    }
  }
}

TEST(DefiniteIntegral, RefusesPolesBetweenDoublesWhoseSidesCancel) {
  // Random intervals across π/2, where tan is large but finite at the nearest double,
  // and across other poles of tan and sec that lie between doubles: none has a value,
  // however nearly its two sides cancel.
  const KvnInterpreter interpreter(nullptr);
  std::mt19937_64 generator(5813);
  std::uniform_real_distribution<double> side(0.01, 1.5);
  std::uniform_real_distribution<double> shift(-5, 5);
  std::vector<std::tuple<std::string, double, double>> rows;
  for (int i = 0; i < 45; ++i) {
    const double half_pi = std::numbers::pi / 2;
    rows.emplace_back("tan(x)", half_pi - side(generator), half_pi + side(generator));
    const double c = shift(generator);
    const double pole = c + half_pi;
    rows.emplace_back(fmt::format("tan(x - {})", c), pole - side(generator), pole + side(generator));
    rows.emplace_back(fmt::format("exp(x / 4) / cos(x - {})", c), pole - side(generator), pole + side(generator));
  }
  // Symmetric about π/2, so that the samples on its two sides cancel to rounding.
  for (const double d : {0.5, 0.5707963267948966, 1.25}) rows.emplace_back("tan(x)", std::numbers::pi / 2 - d, std::numbers::pi / 2 + d);
  for (const auto& [text, a, b] : rows) {
    SCOPED_TRACE(fmt::format("{} over [{}, {}]", text, a, b));
    const Result<double> value = eval_definite_integral(text, "x", interpreter, a, b);
    ASSERT_FALSE(value.has_value()) << *value;
    EXPECT_EQ(value.error().display(), fmt::format("Integral of {} over [{}, {}] does not converge", text, a, b));
  }
}

TEST(DefiniteIntegral, LeavesTheGlobalsAsTheyWere) {
  const KvnInterpreter interpreter = defining("x = 7");
  const Result<double> value = eval_definite_integral("x", "x", interpreter, 0, 2);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 2);
  EXPECT_EQ(interpreter.globals().find("x")->display(), "7.0");
}

}  // namespace
}  // namespace korvane::script
