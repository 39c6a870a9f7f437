// What the text of an integrand shows of it over an interval: smooth where interval
// arithmetic keeps every denominator, root and logarithm away from 0 (inner integrals
// over the range their bounds span), the kinks and jumps it places (the zero of an
// affine argument of abs or of a comparison, carried out through an inner integral's
// affine bound), and the rounding of one sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script/builtins/calc/inner_integrals.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {
namespace {

struct Row {
  const char* text;
  double lo;
  double hi;
  bool smooth;
  std::vector<double> breaks;
};

KvnInterpreter nest() {
  KvnInterpreter interpreter(nullptr);
  const auto defined = interpreter.eval_str(
      "use * from calc\n"
      "k = 0.3\n"
      "g1(p) = 1/(1 + p^2)\n"
      "g2(p) = integral(\"g1(t)\", \"t\", 0, p)\n"
      "a1(p) = abs(p - 0.3)\n"
      "a2(p) = integral(\"a1(t)\", \"t\", 0, p)\n"
      "r1(p) = sqrt(p)\n"
      "r2(p) = integral(\"r1(t)\", \"t\", 0, p)\n"
      "r3(p) = integral(\"r1(t)\", \"t\", 1, p)");
  EXPECT_TRUE(defined.has_value());
  return interpreter;
}

TEST(IntegrandPieces, IntervalArithmeticShowsSmoothnessAndTheTextPlacesBreaks) {
  const Row rows[] = {
      // Entire as written, and smooth on the interval though not entire.
      {"x^3 - 2*x + exp(-x)*sin(x)", -1, 2, true, {}},
      {"1/(1 + x^2)", 0, 1, true, {}},
      {"sqrt(1 + x^3)", 0, 1, true, {}},
      {"sqrt(x + 1)", 0, 1, true, {}},
      {"exp(-0.3*x)*sqrt(1 + x)", 0, 1, true, {}},
      {"ln(1.7 + x)/(2.4 - x)", 0, 2, true, {}},
      {"(1 + x)^(-0.5) + 2^x", 0, 1, true, {}},
      {"1/(x - k)", 0.5, 1, true, {}},
      {"tan(x)", -1, 1, true, {}},
      // A pole, a branch point or a log at or inside the interval.
      {"1/(x - 0.5)", 0, 1, false, {}},
      {"ln(x - 0.2)", 0, 1, false, {}},
      {"1/(1 - x^2)", 0, 1, false, {}},
      {"tan(x)", 1, 2, false, {}},
      {"x^(-0.5)", 0, 1, false, {}},
      {"sqrt(x - 0.3)", 0, 1, false, {}},
      {"sqrt(sin(x))", 0, 1, false, {}},
      {"max(sin(x), 0.2)", 0, 1, false, {}},
      // Kinks and jumps the text places, inside only.
      {"abs(x - 0.3)", 0, 1, true, {0.3}},
      {"abs(2*x - 1) + abs(x - k)", 0, 1, true, {0.3, 0.5}},
      {"abs(x - 1.5)", 0, 1, true, {}},
      {"x < 0.25 ? exp(x) : x^2", 0, 1, true, {0.25}},
      {"1/sqrt(abs(x - 0.5))", 0, 2, false, {0.5}},
      {"abs(sin(x))", -1, 1, false, {}},
      {"max(x - 0.3, 0)", 0, 1, true, {0.3}},
      {"min(x, k) + max(2*x, 1)", 0, 1, true, {0.3, 0.5}},
      {"max(x, 1.5) - min(x, -1)", 0, 1, true, {}},
      // A root or a power of a base that is 0 only at an end or at a point the text shows:
      // a piece with a singular end there.
      {"sqrt(x)", 0, 1, true, {}},
      {"sqrt(abs(x - 0.3))", 0, 1, true, {0.3}},
      {"abs(x - 0.3)^1.5 + max(x - 0.6, 0)^0.5", 0, 1, true, {0.3, 0.6}},
      {"(1 - x)^2.5", 0, 1, true, {}},
      // Inner integrals: over the range their bounds span; a break carried out where an
      // affine bound meets it.
      {"g2(x)", 0, 1, true, {}},
      {"x * g2(x) + 1", 0, 2, true, {}},
      {"a2(x)", 0, 1, true, {0.3}},
      {"a2(2*x)", 0, 1, true, {0.15}},
      {"a2(x)", 0.5, 1, true, {}},
      {"r2(x)", 0, 1, true, {}},
      {"r2(x)", 1, 2, true, {}},  // its own integrand's branch point at its lower bound
      {"r3(x)", 1, 2, true, {}},
      {"r3(x)", 0, 2, true, {}},
  };
  const KvnInterpreter interpreter = nest();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string_view variables[] = {"x"};
    Result<std::string> spliced = preprocess_symbolic_expression(row.text, interpreter.globals(), variables);
    ASSERT_TRUE(spliced.has_value());
    const Result<IntegrandPieces> pieces = integrand_pieces(*spliced, "x", row.lo, row.hi, interpreter);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->smooth, row.smooth);
    ASSERT_EQ(pieces->breaks.size(), row.breaks.size());
    for (std::size_t i = 0; i < row.breaks.size(); ++i) EXPECT_NEAR(pieces->breaks[i], row.breaks[i], 1e-15);
  }
}

// A text over [lo, hi] and the least and most that a measure of its pieces may be.
struct Bounded {
  const char* text;
  double lo;
  double hi;
  double least;
  double most;
};

TEST(IntegrandPieces, TheRoundingOfASampleFollowsItsArithmetic) {
  // ln(1 + x) near 0 carries the rounding of 1 + x, about one unit of 1; x^2 + 1 over
  // [0, 1] a few units of 2; a range nothing is known of (a unit) none.
  const KvnInterpreter interpreter = nest();
  const double eps = 2.220446049250313e-16;
  const Bounded rows[] = {
      {"ln(1 + x)", 0, 5.6e-7, 0.9 * eps, 3 * eps},
      {"x^2 + 1", 0, 1, 2 * eps, 10 * eps},
      {"x * (1 s)", 0, 1, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<IntegrandPieces> pieces = integrand_pieces(row.text, "x", row.lo, row.hi, interpreter);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_GE(pieces->rounding, row.least);
    EXPECT_LE(pieces->rounding, row.most);
  }
}

TEST(IntegrandPieces, TheVariationCountsOscillationsAndPeaks) {
  // cos(120 x) over [0, 1.3] turns 156 radians; a peak exp(-1e7 (x - 0.37)^2) moves its
  // argument by 1e7 * 0.93^2 e-folds, of which the 746 above exp's underflow count (none
  // where the peak is far off); a polynomial does not vary; a divisor from 1 to 2 adds
  // its ratio less 1; an inner integral adds its integrand's variation where its bounds
  // move (sin(40 t) over [1.9, 2], not over [0, 2]).
  const KvnInterpreter interpreter = nest();
  const Bounded rows[] = {
      {"cos(120*x)*exp(x)", 0, 1.3, 157.3, 157.4},
      {"exp(-1e7*(x - 0.37)^2)", 0, 1.3, 746, 746},
      {"exp(-1e7*(x - 0.37)^2)", 0.5, 0.6, 0, 0},
      {"x^3 - 2*x", 0, 1, 0, 0},
      {"1/(1 + x)", 0, 1, 1, 1 + 1e-12},
      {R"t(integral("sin(40*t)", "t", 0, x))t", 0, 2, 80, 80 + 1e-9},
      {R"t(integral("sin(40*t)", "t", 0, x))t", 1.9, 2, 4, 4 + 1e-9},
      {R"t(integral("sin(40*t)", "t", x - 0.1, 1))t", 0, 0.1, 4, 4 + 1e-9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<IntegrandPieces> pieces = integrand_pieces(row.text, "x", row.lo, row.hi, interpreter);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_TRUE(pieces->smooth);
    EXPECT_GE(pieces->variation, row.least);
    EXPECT_LE(pieces->variation, row.most);
  }
}

}  // namespace
}  // namespace korvane::script
