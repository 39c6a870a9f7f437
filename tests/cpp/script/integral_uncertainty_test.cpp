// Definite integrals of uncertain integrands and bounds: the points and weights the
// adaptive rule hands back, and the sum each propagation model makes of them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "script/builtins/calc/adaptive_quadrature.hpp"
#include "core/uncertainty/moments.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/native_fn.hpp"
#include "script/unit_registry.hpp"
#include "../core/temporary_directory.hpp"

namespace korvane::script {
namespace {

TEST(QuadratureNodes, TheirWeightedSumIsTheEstimate) {
  struct Row {
    const char* name;
    std::function<double(double)> f;
    double lo;
    double hi;
  };
  const double one = 1.0;
  const Row rows[] = {
      {"smooth", [](double x) { return std::exp(-x * x); }, 0.0, 1.0},
      {"kink refined", [](double x) { return std::fabs(x - 0.3); }, 0.0, 1.0},
      {"open end", [](double x) { return 1.0 / std::sqrt(x); }, 0.0, 1.0},
      {"jump", [](double x) { return x < 0.5 ? 1.0 : 3.0; }, 0.0, 1.0},
      {"doubled", [](double x) { return std::exp(-std::fabs(x) / 1e307); }, -1.5e308, 1.5e308},
      {"three doubles wide", [](double) { return 2.0; }, one, std::nextafter(std::nextafter(one, 2.0), 2.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<QuadratureNode> nodes;
    const QuadratureIntegrand f = [&row](double x) -> Result<double> { return row.f(x); };
    const Result<QuadratureResult> result = integrate_adaptive(f, row.lo, row.hi, nodes, [] { return true; });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(nodes.empty());
    double sum = 0.0;
    double magnitude = 0.0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_GT(nodes[i].x, row.lo);
      EXPECT_LT(nodes[i].x, row.hi);
      if (i > 0) EXPECT_GT(nodes[i].x, nodes[i - 1].x);
      sum += nodes[i].weight * row.f(nodes[i].x);
      magnitude += std::fabs(nodes[i].weight * row.f(nodes[i].x));
    }
    // The tolerance scales with the sum of the absolute terms, not with the result, so a row whose
    // terms cancel is still held to rounding of the terms themselves.
    EXPECT_NEAR(sum, result->value, 1e-13 * magnitude);
    // Not asked for: none gathered.
    std::vector<QuadratureNode> unwanted;
    // The last argument is asked whether nodes are wanted; returning false must leave the vector
    // empty while the integral still succeeds.
    ASSERT_TRUE(integrate_adaptive(f, row.lo, row.hi, unwanted, [] { return false; }).has_value());
    EXPECT_TRUE(unwanted.empty());
  }
}

// The last value `source` gives after `use * from calc`, as a Quantity.
Quantity last_quantity(const std::string& source) {
  KvnInterpreter interpreter(nullptr);
  Result<std::vector<KvnValue>> values = interpreter.eval_str("use * from calc\n" + source);
  if (!values) ADD_FAILURE() << values.error().display();
  // On a failed evaluation, an empty result or a last value that is not a Quantity, an exact 0
  // with the default unit comes back, so the caller's comparisons fail instead of dereferencing a
  // missing value.
  if (!values || values->empty() || !values->back().is(ValueKind::Quantity)) {
    return Quantity(UncertaintyValue::exact(0.0), SharedUnit());
  }
  return values->back().as_quantity();
}

// Each test in a folder of its own, whose korvane.conf names the propagation mode; the
// usual configuration again afterwards.
class ConfiguredModel : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  void use_mode(const char* name) {
    // The file is truncated, so each call replaces the previous mode, and the unit registry is
    // reset only after the file holds the new mode.
    std::ofstream("korvane.conf", std::ios::binary | std::ios::trunc)
        << "[Settings]\npropagation_mode = " << name << "\n";
    script::testing::reset_unit_registry();
  }
  void TearDown() override {
    // The folder is left first and the registry reset after, so the reset no longer sees this
    // test's korvane.conf.
    TemporaryWorkingDirectory::TearDown();
    script::testing::reset_unit_registry();
  }
};

// The unscented transform's mean of g(b) for b = m ± s: g at the sigma points m and
// m ± s·√3, weighted 2/3, 1/6 and 1/6.
double sigma_point_mean(double (*g)(double), double m, double s) {
  // Worked through for g(b) = b²/2, m = 2, s = 0.1: d² = 0.03, and the weighted sum is m²/2 + d²/6
  // = 2.005, which is m²/2 + s²/2.
  const double d = s * std::sqrt(3.0);
  return 2.0 / 3.0 * g(m) + (g(m + d) + g(m - d)) / 6.0;
}

TEST_F(ConfiguredModel, EachPropagationModelSumsInItsOwnRepresentation) {
  struct Row {
    const char* source;
    double mean;
    double std_dev;          // first order
    double unscented_mean;   // an uncertain bound's integral follows its sigma points
  };
  const double half_root_pi = std::sqrt(std::acos(-1.0)) / 2.0;
  const auto gauss_area = [](double b) { return std::sqrt(std::acos(-1.0)) / 2.0 * std::erf(b); };
  const auto ramp_area = [](double b) { return b * b / 2.0; };
  // First-order spreads are the derivative of the result times the input's spread: kk·x over [0,
  // 1] gives kk/2, so 100 ± 2.5; a bound b gives the integrand at b times its spread, e^-1·0.1 and
  // 2·0.1.
  const Row rows[] = {
      {"kk = 200 ± 5\nintegral(\"kk * x\", \"x\", 0, 1)", 100.0, 2.5, 100.0},
      {"kk = 200 ± 5\nintegral(\"kk * exp(-x^2)\", \"x\", 0, 1)", 200.0 * half_root_pi * std::erf(1.0),
       5.0 * half_root_pi * std::erf(1.0), 200.0 * half_root_pi * std::erf(1.0)},
      {"b = 1 ± 0.1\nintegral(\"exp(-x^2)\", \"x\", 0, b)", half_root_pi * std::erf(1.0), 0.1 * std::exp(-1.0),
       sigma_point_mean(gauss_area, 1.0, 0.1)},
      {"b = 2 ± 0.1\nintegral(\"x\", \"x\", 0, b)", 2.0, 0.2, sigma_point_mean(ramp_area, 2.0, 0.1)},
  };
  struct Model {
    const char* mode;
    UncertaintyValue::Kind kind;
    double mean_tolerance;    // relative
    double spread_tolerance;  // relative
  };
  // Monte Carlo draws cannot be seeded: 1000 samples hold the spread within some 10 %.
  const Model models[] = {{"monte_carlo", UncertaintyValue::Kind::MonteCarlo, 0.03, 0.25},
                          {"unscented", UncertaintyValue::Kind::Unscented, 1e-9, 0.02}};
  for (const Model& model : models) {
    SCOPED_TRACE(model.mode);
    use_mode(model.mode);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.source);
      const Quantity got = last_quantity(row.source);
      EXPECT_EQ(got.value().kind(), model.kind);
      // Only the unscented model is held to the sigma-point mean; Monte Carlo is compared with the
      // first-order mean, within its looser 3 %.
      const double mean = model.kind == UncertaintyValue::Kind::Unscented ? row.unscented_mean : row.mean;
      EXPECT_NEAR(got.mean(), mean, model.mean_tolerance * mean);
      EXPECT_GT(got.std_dev(), 0.0);
      // Both models' spreads are compared against the first-order spread, each within its own
      // relative tolerance.
      EXPECT_NEAR(got.std_dev(), row.std_dev, model.spread_tolerance * row.std_dev);
    }
  }
}

TEST(UncertainIntegral, AMomentsValueGivesItsModelsOwnSum) {
  KvnInterpreter interpreter(nullptr);
  // measured() hands the script 10 (-1, +2), carried by its moments.
  interpreter.register_native("measured", make_native([](std::span<const KvnValue>) -> Result<KvnValue> {
                                KORVANE_TRY(MomentsBackend moments, MomentsBackend::measured(10.0, 1.0, 2.0));
                                return KvnValue::quantity(UncertaintyValue(std::move(moments)), SharedUnit());
                              }));
  const Result<std::vector<KvnValue>> m = interpreter.eval_str("m = measured()");
  ASSERT_TRUE(m.has_value());
  // The expected values are built from the mean the moments value reports, not from the 10 given
  // to it.
  const double mean = m->back().as_quantity().mean();
  struct Row {
    const char* call;
    double mean;
  };
  const Row rows[] = {{"integral(\"m * x\", \"x\", 0, 1)", mean / 2.0},
                      {"integral(\"m * exp(-x^2)\", \"x\", 0, 1)", mean * 0.746824132812427},
                      {"integral(\"x\", \"x\", 0, m)", mean * mean / 2.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    const Result<std::vector<KvnValue>> values =
        interpreter.eval_str(std::string("use * from calc\nm = measured()\n") + row.call);
    ASSERT_TRUE(values.has_value()) << values.error().display();
    const KvnValue& got = values->back();
    ASSERT_TRUE(got.is(ValueKind::Quantity));
    EXPECT_NEAR(got.as_quantity().mean(), row.mean, 1e-9 * row.mean);
    EXPECT_GT(got.as_quantity().std_dev(), 0.0);
    // The result must stay in a representation other than Gaussian, not be collapsed to a mean and
    // a standard deviation.
    EXPECT_NE(got.as_quantity().value().kind(), UncertaintyValue::Kind::Gaussian);
  }
}

TEST(UncertainIntegral, AnUncertainBoundWhereTheIntegrandIsNotFiniteIsRefused) {
  KvnInterpreter interpreter(nullptr);
  const Result<std::vector<KvnValue>> values =
      interpreter.eval_str("use * from calc\nb = 0 ± 0.1\nintegral(\"x^(-0.5)\", \"x\", b, 1)");
  ASSERT_FALSE(values.has_value());
  EXPECT_EQ(values.error().display(),
            "Cannot integrate: the integrand is not finite at x = 0, a bound with an uncertainty");
  // The same bound exact: the integrable singularity at the end is no obstacle.
  const Result<std::vector<KvnValue>> exact = interpreter.eval_str("integral(\"x^(-0.5)\", \"x\", 0, 1)");
  ASSERT_TRUE(exact.has_value());
  // The exact integral is 2·√x from 0 to 1, that is 2.
  EXPECT_NEAR(exact->back().as_number(), 2.0, 1e-9);
}

}  // namespace
}  // namespace korvane::script
