// The rounding bound a probe value carries, and how a limit reads values with bounds:
// a value lost to rounding is not read, a 0 is read from the sizes the values may have
// within their bounds, values that reach a level within their bounds are evidence of it
// only after an approach; the text read in coherent units for the series.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/coherent_tree.hpp"
#include "script/builtins/calc/limit.hpp"
#include "script/builtins/calc/rounding_bound.hpp"
#include "script/interpreter/environment.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::script {
namespace {

using limit_detail::Verdict;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
const limit_detail::NoiseOf kNoNoise = [](std::size_t) { return 0.0; };
const auto kNoFar = [] { return std::vector<double>{}; };

ast::Expr parsed(const std::string& text) {
  const std::string_view variables[] = {"x"};
  Result<ast::Program> program = parse_kvn(text, variables);
  EXPECT_TRUE(program.has_value()) << text;
  return program->statements.front().get_if<ast::Expression>()->expr;
}

std::optional<Rounded> bound_of(const std::string& text, double x, const Environment& env = Environment()) {
  return rounding_bound(parsed(text), "x", Rounded{x, 0.0}, env);
}

TEST(RoundingBound, FollowsTheDigitsACancellationLoses) {
  struct Case {
    const char* text;
    double x;
    double least;  // the bound is at least this (the rounding the value really carries)
    double most;   // and at most this
  };
  const Case cases[] = {
      // cos(1e-5) is 1 - 5e-11 within one rounding of 1: the difference keeps 1e-5 of it.
      {"1 - cos(x)", 1e-5, 0.5 * kEpsilon, 4 * kEpsilon},
      {"(1 - cos(x))/x^2", 1e-5, 0.5 * kEpsilon / 1e-10, 4 * kEpsilon / 1e-10},
      // A product and a sum of clean values: a few roundings of their size.
      {"3*x + 2", 0.5, 0.0, 8 * kEpsilon},
      {"exp(x) - 1", 1e-10, 0.5 * kEpsilon, 4 * kEpsilon},
      {"sqrt(x^2 + 1) - x", 1e8, 0.5 * kEpsilon * 1e8, 8 * kEpsilon * 1e8},
  };
  for (const Case& c : cases) {
    const std::optional<Rounded> found = bound_of(c.text, c.x);
    ASSERT_TRUE(found.has_value()) << c.text;
    EXPECT_GE(found->bound, c.least) << c.text;
    EXPECT_LE(found->bound, c.most) << c.text;
  }
}

TEST(RoundingBound, AnExactZeroHasNoBoundAndAZeroWithinItsBoundHasOne) {
  EXPECT_EQ(bound_of("x - x", 0.3)->bound, 0.0);
  EXPECT_EQ(bound_of("0*x", 0.3)->bound, 0.0);
  const std::optional<Rounded> cancelled = bound_of("1 - cos(x)", 1e-9);
  EXPECT_EQ(cancelled->value, 0.0);
  EXPECT_GT(cancelled->bound, 0.0);
}

TEST(RoundingBound, ReadsUnitsInCoherentUnitsAndDeclinesWhatItDoesNotFollow) {
  // x in coherent metres: x/(1 um) is the plain number 1e6*x.
  const std::optional<Rounded> in_um = bound_of("x/(1 um)", 2e-6);
  ASSERT_TRUE(in_um.has_value());
  EXPECT_NEAR(in_um->value, 2.0, 1e-12);
  Environment env;
  env.bind("g", KvnValue::string("text"));
  EXPECT_FALSE(bound_of("sinh(x)", 0.5).has_value());
  EXPECT_FALSE(bound_of("x + g", 0.5, env).has_value());
  EXPECT_FALSE(bound_of("x + unbound", 0.5).has_value());
  // The script's log is base 10.
  EXPECT_NEAR(bound_of("log(x)", 1000.0)->value, 3.0, 1e-14);
  // A rounding of the variable carries through the slope.
  const std::optional<Rounded> moved = rounding_bound(parsed("(x - 1)*1e12"), "x", Rounded{1.0 + 1e-12, 1e-16}, Environment());
  EXPECT_GE(moved->bound, 1e-4);
}

TEST(LimitReading, AValueIsLostWhereItsBoundIsNotSmallBesideItsSizeNorItsStep) {
  const std::vector<double> values = {-900.0, 0.0, 0.5, 1e-8};
  const std::vector<double> bounds = {1e-13, 2e-13, 1e-3, 2.0};
  EXPECT_FALSE(limit_detail::lost_to_rounding(values, bounds, 0));
  EXPECT_FALSE(limit_detail::lost_to_rounding(values, bounds, 1));  // a crossing of 0: its step shows
  EXPECT_FALSE(limit_detail::lost_to_rounding(values, bounds, 2));
  EXPECT_TRUE(limit_detail::lost_to_rounding(values, bounds, 3));
  const std::vector<double> kept = limit_detail::readable(values, bounds);
  EXPECT_TRUE(std::isnan(kept[3]));
  EXPECT_EQ(kept[2], 0.5);
}

// (1 - cos h)/h^2 + |h| at h = 10^-k as doubles give it, with the bound of each.
struct Probed {
  std::vector<double> values;
  std::vector<double> bounds;
};
Probed cosine_quotient_plus_abs() {
  Probed probed;
  for (int k = 0; k <= 30; ++k) {
    const double h = std::pow(10.0, -k);
    const std::optional<Rounded> found = bound_of("(1 - cos(x))/x^2 + abs(x)", h);
    probed.values.push_back(found->value);
    probed.bounds.push_back(found->bound);
  }
  return probed;
}

TEST(LimitReading, ACancelledQuotientBesideAFallingTermIsNoFallToZero) {
  const Probed probed = cosine_quotient_plus_abs();
  // Without bounds the nearest values are the added term alone, which falls to 0.
  EXPECT_EQ(limit_detail::read_probes(probed.values, kNoFar, kNoNoise).verdict, Verdict::kZero);
  const limit_detail::Reading reading = limit_detail::read_probes(probed.values, kNoFar, kNoNoise, probed.bounds);
  EXPECT_NE(reading.verdict, Verdict::kZero);
  if (reading.verdict == Verdict::kValue) EXPECT_NEAR(reading.value, 0.5, 5e-10);
}

TEST(LimitReading, ALevelReachedWithinTheBoundsIsEvidenceOnlyAfterAnApproach) {
  // 20 + 70 exp(-x/20) at x = 10^k: it approaches 20, then reaches it exactly.
  std::vector<double> values;
  std::vector<double> bounds;
  for (int k = 0; k <= 30; ++k) {
    values.push_back(20.0 + 70.0 * std::exp(-std::pow(10.0, k) / 20.0));
    bounds.push_back(4 * kEpsilon * values.back());
  }
  const limit_detail::Reading reading = limit_detail::read_probes(values, kNoFar, kNoNoise, bounds);
  EXPECT_EQ(reading.verdict, Verdict::kValue);
  EXPECT_EQ(reading.value, 20.0);
  EXPECT_TRUE(reading.reached);
  // Values that never moved (a scale beyond the last probe) are no evidence.
  const std::vector<double> still(31, 1.0);
  const std::vector<double> still_bounds(31, 2 * kEpsilon);
  EXPECT_EQ(limit_detail::approached_within_bounds(still, still_bounds), std::nullopt);
  EXPECT_EQ(limit_detail::read_probes(still, kNoFar, kNoNoise, still_bounds).verdict, Verdict::kNone);
  // A text exact throughout (bound 0) is its own evidence.
  const std::vector<double> exact(31, 0.0);
  EXPECT_EQ(limit_detail::read_probes(still, kNoFar, kNoNoise, exact).verdict, Verdict::kValue);
}

TEST(LimitReading, AZeroIsReadFromTheSizesWithinTheBounds) {
  // h sin(1/h): sin's argument loses its digits, but the size stays below 2h.
  std::vector<double> values;
  std::vector<double> bounds;
  for (int k = 0; k <= 30; ++k) {
    const std::optional<Rounded> found = bound_of("x*sin(1/x)", std::pow(10.0, -k));
    values.push_back(found->value);
    bounds.push_back(found->bound);
  }
  const auto far = [] {
    std::vector<double> sizes;
    for (const int k : {45, 60, 100, 200, 300}) sizes.push_back(2 * std::pow(10.0, -k));
    return sizes;
  };
  EXPECT_EQ(limit_detail::read_probes(values, far, kNoNoise, bounds).verdict, Verdict::kZero);
}

TEST(CoherentTree, ReadsAbsAsItsArgumentsSideJustAboveThePoint) {
  const std::pair<std::string, double> above[] = {{"x", 1.7 + 1e-3}};
  const std::optional<symbolic::Node> right = coherent_tree(parsed("abs(x - 1.7)"), "x", 1.7, Environment());
  ASSERT_TRUE(right.has_value());
  EXPECT_NEAR(*symbolic::numeric_value(*right, above), 1e-3, 1e-15);
  // 1.7 - x is negative above 1.7: abs reads it negated.
  const std::optional<symbolic::Node> left = coherent_tree(parsed("abs(1.7 - x)"), "x", 1.7, Environment());
  EXPECT_NEAR(*symbolic::numeric_value(*left, above), 1e-3, 1e-15);
  // -x^3 leaves 0 below: its first Taylor term decides.
  const std::pair<std::string, double> small[] = {{"x", 0.1}};
  const std::optional<symbolic::Node> cubic = coherent_tree(parsed("abs(-x^3)"), "x", 0.0, Environment());
  EXPECT_NEAR(*symbolic::numeric_value(*cubic, small), 1e-3, 1e-15);
  // Beside an infinite point abs is not read.
  EXPECT_FALSE(coherent_tree(parsed("abs(x)"), "x", std::numeric_limits<double>::infinity(), Environment()));
}

TEST(CoherentTree, ReadsUnitsLogAndExactQuantitiesAndDeclinesUncertainty) {
  Environment env;
  env.bind("c", KvnValue::quantity(UncertaintyValue::exact(3.0), RationalUnit()));
  const std::pair<std::string, double> at[] = {{"x", 2e-9}};
  const std::optional<symbolic::Node> tree = coherent_tree(parsed("x/(1 nm) + log(100) + c"), "x", 0.0, env);
  ASSERT_TRUE(tree.has_value());
  EXPECT_NEAR(*symbolic::numeric_value(*tree, at), 7.0, 1e-12);
  EXPECT_FALSE(coherent_tree(parsed("x + (2 ± 0.1)"), "x", 0.0, env));
  EXPECT_FALSE(coherent_tree(parsed("sinh(x)"), "x", 0.0, env));
}

}  // namespace
}  // namespace korvane::script
