// Gauss–Kronrod panels on their own: exact for polynomials up to degree 13 on one panel,
// smooth integrands within the tolerance in a few panels, the noise its samples carry
// taken as a floor, and giving way (nothing) where a sample fails or is not finite or
// the panels do not settle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <vector>

#include "script/builtins/calc/gauss_kronrod.hpp"

namespace korvane::script {
namespace {

struct Row {
  const char* name;
  double (*f)(double);
  double lo;
  double hi;
  double exact;
  std::size_t most_samples;
};

Result<std::optional<QuadratureResult>> kronrod(const QuadratureIntegrand& f, double lo, double hi,
                                                const double* noise = nullptr) {
  std::vector<QuadratureNode> nodes;
  return integrate_gauss_kronrod(f, lo, hi, noise, nodes, [] { return false; });
}

TEST(GaussKronrod, ReachesTheToleranceOnSmoothIntegrands) {
  const Row rows[] = {
      // The 7 Gauss points integrate degree 13 exactly, and so the 15 Kronrod points: the
      // first panel is the answer.
      {"x^13", [](double t) { return std::pow(t, 13); }, 0, 1, 1.0 / 14, 15},
      {"x^3 - x over -1..1", [](double t) { return t * t * t - t; }, -1, 1, 0.0, 15},
      {"exp", [](double t) { return std::exp(t); }, 0, 1, std::numbers::e - 1, 15},
      {"sin over 0..pi", [](double t) { return std::sin(t); }, 0, std::numbers::pi, 2, 15},
      {"exp(10 x) over 0..3", [](double t) { return std::exp(10 * t); }, 0, 3, (std::exp(30.0) - 1) / 10, 600},
      {"cos(5 x) over 0..2", [](double t) { return std::cos(5 * t); }, 0, 2, std::sin(10.0) / 5, 600},
      {"1/(1+x^2) over -1..0.5", [](double t) { return 1 / (1 + t * t); }, -1, 0.5, std::atan(0.5) + std::atan(1.0),
       600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::size_t samples = 0;
    const QuadratureIntegrand f = [&](double t) -> Result<double> {
      ++samples;
      return row.f(t);
    };
    const Result<std::optional<QuadratureResult>> result = kronrod(f, row.lo, row.hi);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->stop, QuadratureStop::Converged);
    EXPECT_LE(samples, row.most_samples);
    EXPECT_NEAR((*result)->value, row.exact, std::max(1e-10 * std::fabs(row.exact), 1e-14 * (*result)->magnitude));
  }
}

TEST(GaussKronrod, TakesTheNoiseOfItsSamplesAsAFloor) {
  // Samples that are rounding around 0 (an inner integral of an odd integrand over a
  // symmetric interval): without the noise they carry no tolerance is met; with it the
  // first panel is within it.
  std::size_t calls = 0;
  const QuadratureIntegrand noisy = [&](double t) -> Result<double> {
    ++calls;
    return ((calls * 7919) % 13 == 0 ? 1e-17 : -1e-17) * (1 + t);
  };
  const Result<std::optional<QuadratureResult>> without = kronrod(noisy, 0, 1);
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(without->has_value());
  const double noise = 1e-15;
  const Result<std::optional<QuadratureResult>> with = kronrod(noisy, 0, 1, &noise);
  ASSERT_TRUE(with.has_value());
  ASSERT_TRUE(with->has_value());
  EXPECT_LE(std::fabs((*with)->value), 1e-15);
}

TEST(GaussKronrod, GivesWayToThePanelRule) {
  const struct {
    const char* name;
    QuadratureIntegrand f;
    double lo;
    double hi;
  } rows[] = {
      {"a pole inside", [](double t) -> Result<double> { return 1 / t; }, -1, 2},
      {"a jump", [](double t) -> Result<double> { return t > 0.3 ? 1.0 : 0.0; }, 0, 1},
      {"a sample that is not finite", [](double t) -> Result<double> { return t == 0.5 ? NAN : t; }, 0, 1},
      {"a sample that fails",
       [](double t) -> Result<double> {
         if (t > 0.9) return std::unexpected(KorvaneError::generic("Domain error"));
         return t;
       },
       0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<std::optional<QuadratureResult>> result = kronrod(row.f, row.lo, row.hi);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
  }
}

TEST(GaussKronrod, StartsInPanelsThatFollowTheVariation) {
  // A peak exp(-1500 (x - 0.45)^2) over [0, 1]: told the variation its text shows
  // (1500 * 0.55^2 e-folds) the rule starts in panels narrow enough to see it and finds
  // its integral, sqrt(pi / 1500) within 1e-10; a variation beyond what the first panels
  // may cover leaves the integral to the panel rule without a sample.
  std::size_t samples = 0;
  const QuadratureIntegrand peak = [&](double t) -> Result<double> {
    ++samples;
    return std::exp(-1500 * (t - 0.45) * (t - 0.45));
  };
  const double exact = std::sqrt(std::numbers::pi / 1500) * (std::erf(std::sqrt(1500.0) * 0.55) +
                                                              std::erf(std::sqrt(1500.0) * 0.45)) / 2;
  std::vector<QuadratureNode> nodes;
  const auto none = [] { return false; };
  const Result<std::optional<QuadratureResult>> told =
      integrate_gauss_kronrod(peak, 0, 1, nullptr, nodes, none, 0.0, kRoundingShare, 1500 * 0.55 * 0.55);
  ASSERT_TRUE(told.has_value());
  ASSERT_TRUE(told->has_value());
  EXPECT_NEAR((*told)->value, exact, 1e-10 * exact);
  EXPECT_GE(samples, 15 * 227u);
  samples = 0;
  const Result<std::optional<QuadratureResult>> too_much =
      integrate_gauss_kronrod(peak, 0, 1, nullptr, nodes, none, 0.0, kRoundingShare, 1e7);
  ASSERT_TRUE(too_much.has_value());
  EXPECT_FALSE(too_much->has_value());
  EXPECT_EQ(samples, 0u);
}

}  // namespace
}  // namespace korvane::script
