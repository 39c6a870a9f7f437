// UnscentedBackend: sigma points from a lineage, points mapped through powers and
// functions, and independent combination with other models.
#include "core/uncertainty/unscented.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "point_functions.hpp"
#include "stub_backend.hpp"

namespace korvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> values_of(const Eigen::ArrayXd& array) { return {array.begin(), array.end()}; }

std::vector<LineageTerm> terms_of(const Lineage& lineage) { return {lineage.terms().begin(), lineage.terms().end()}; }

// Downcasts the boxed result and throws when it holds another backend, so a wrong result type
// fails the test instead of being read through a null pointer.
const UnscentedBackend& as_unscented(const BackendBox& box) {
  const auto* unscented = dynamic_cast<const UnscentedBackend*>(box.get());
  if (!unscented) throw std::logic_error("not an UnscentedBackend");
  return *unscented;
}

// With σ 0.5 about mean 1 the points are the mean and mean ± √3·σ, so 1 ± 0.8660254…, weighted
// 2/3, 1/6 and 1/6. Recombined, the mean is 2/3 + (1/6)·2 = 1 and the spread is √((1/3)·0.75) =
// 0.5.
TEST(UnscentedBackend, DerivedPointsAndWeights) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(0.5, 7), 1.0);
  EXPECT_EQ(values_of(x.points()), (std::vector<double>{1.0, 1.8660254037844386, 0.1339745962155614}));
  EXPECT_EQ(values_of(x.weights()), (std::vector<double>{0.6666666666666666, 0.16666666666666666, 0.16666666666666666}));
  // Exact equality pins the rounding: the weighted sum lands one unit in the last place below 1,
  // and the spread one unit below 0.5.
  EXPECT_EQ(x.mean(), 0.9999999999999999);
  EXPECT_EQ(x.std_dev(), 0.49999999999999994);
  EXPECT_EQ(terms_of(x.lineage()), (std::vector<LineageTerm>{{7, 0.5}}));

  // A negative coefficient gives the same two outer points, since both signs of √3·σ are used, but
  // the lineage keeps the sign.
  const UnscentedBackend mirrored = UnscentedBackend::derived(Lineage::from_std_dev(-0.5, 7), 1.0);
  EXPECT_EQ(values_of(mirrored.points()), values_of(x.points()));
  EXPECT_EQ(terms_of(mirrored.lineage()), (std::vector<LineageTerm>{{7, -0.5}}));

  // An exact lineage yields a single point of weight 1, so mean and value coincide and the spread
  // is zero.
  const UnscentedBackend exact = UnscentedBackend::derived(Lineage::exact(), 5.0);
  EXPECT_EQ(values_of(exact.points()), std::vector<double>{5.0});
  EXPECT_EQ(values_of(exact.weights()), std::vector<double>{1.0});
  EXPECT_EQ(exact.mean(), 5.0);
  EXPECT_EQ(exact.std_dev(), 0.0);
  EXPECT_EQ(exact.get_model_name(), "unscented");
}

// Points 0 and ±√3 fold to 0, √3 and √3. The mean is (1/6)·2·√3 = 0.57735…, and the variance is
// (1/3)·3 − 1/3 = 2/3, giving a spread of 0.81650…. That spread becomes the coefficient of source
// 3.
TEST(UnscentedBackend, AbsFoldsThePointsAndRescalesTheLineage) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(1.0, 3), 0.0);
  const auto result = x.propagate_function("abs");
  ASSERT_TRUE(result);
  const UnscentedBackend& y = as_unscented(*result);
  EXPECT_EQ(values_of(y.points()), (std::vector<double>{0.0, 1.7320508075688772, 1.7320508075688772}));
  EXPECT_EQ(y.mean(), 0.5773502691896257);
  EXPECT_EQ(y.std_dev(), 0.816496580927726);
  EXPECT_EQ(terms_of(y.lineage()), (std::vector<LineageTerm>{{3, 0.816496580927726}}));
  EXPECT_FALSE(y.lineage().is_single());
}

TEST(UnscentedBackend, FunctionsAndPowersMapEveryPoint) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(0.1, 11), 0.5);
  for (const PointFunctionRow& row : kPointFunctionRows) {
    SCOPED_TRACE(row.name);
    const auto result = x.propagate_function(row.name);
    ASSERT_TRUE(result);
    const UnscentedBackend& y = as_unscented(*result);
    std::vector<double> expected;
    // Expected points come from the same function on each input point, so exact equality holds
    // only if the backend maps each point and adds nothing else.
    for (const double p : x.points()) expected.push_back(row.f(p));
    EXPECT_EQ(values_of(y.points()), expected);
    EXPECT_EQ(values_of(y.weights()), values_of(x.weights()));
    // The lineage keeps its source, resized to the new spread.
    EXPECT_EQ(terms_of(y.lineage()), (std::vector<LineageTerm>{{11, y.std_dev()}}));
  }
  // Powers go through propagate_pow and are checked the same way, against std::pow on each point.
  const auto squared = x.propagate_pow(2.0);
  ASSERT_TRUE(squared);
  std::vector<double> expected;
  for (const double p : x.points()) expected.push_back(std::pow(p, 2.0));
  EXPECT_EQ(values_of(as_unscented(*squared).points()), expected);
}

// With mean 0 the middle and lower points are not positive; with mean 1 the lower point is 1 − √3
// < 0. Either way the spread is NaN, the lineage exact, and all three points are still kept.
TEST(UnscentedBackend, LogOfANonPositivePointGivesTheExactLineage) {
  for (const double mean : {0.0, 1.0}) {  // points around 0; and 1 − √3·1 < 0
    SCOPED_TRACE(mean);
    const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(1.0, 5), mean);
    const auto result = x.propagate_function("log");
    ASSERT_TRUE(result);
    const UnscentedBackend& y = as_unscented(*result);
    EXPECT_TRUE(std::isnan(y.std_dev()));
    EXPECT_TRUE(y.lineage().is_exact());
    EXPECT_EQ(y.points().size(), 3);
  }
}

// The stub stands for mean 2 and spread 0.5, as the expected values use. Sums add variances;
// products and quotients use first-order terms, e.g. for division σa/2 and 0.5·ma/2².
TEST(UnscentedBackend, AgainstAnotherModelGivesOneFreshSource) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(1.0), 10.0);
  const double ma = x.mean(), sa = x.std_dev();
  const StubBackend y(2.0, 0.5);
  struct Row {
    const char* name;
    // A pointer to a member function lets one loop drive all four operations through the same
    // checks.
    Result<BackendBox> (UnscentedBackend::*operation)(const UncertaintyBackend&) const;
    double mean;
    double spread;
  };
  const Row rows[] = {
      {"add", &UnscentedBackend::propagate_add, ma + 2.0, std::sqrt(0.25 + sa * sa)},
      {"sub", &UnscentedBackend::propagate_sub, ma - 2.0, std::sqrt(0.25 + sa * sa)},
      {"mul", &UnscentedBackend::propagate_mul, ma * 2.0, std::hypot(2.0 * sa, ma * 0.5)},
      {"div", &UnscentedBackend::propagate_div, ma / 2.0, std::hypot(sa / 2.0, 0.5 * ma / 4.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Read before the call, the counter's value must be the id of the single fresh term the call
    // draws.
    const SourceId before = NEXT_ID.load();
    const auto result = (x.*row.operation)(y);
    ASSERT_TRUE(result);
    const UnscentedBackend& z = as_unscented(*result);
    // Near-equality is used because the backend may sum the same terms in another order than the
    // expected formulas.
    EXPECT_DOUBLE_EQ(z.mean(), row.mean);
    EXPECT_DOUBLE_EQ(z.lineage().std_dev(), row.spread);
    ASSERT_EQ(z.lineage().size(), 1u);
    EXPECT_EQ(z.lineage().terms()[0].id, before);
    EXPECT_EQ(z.points().size(), 3);
  }
}

// An exact operand adds no variance, yet the result still gets a new id rather than 21, with
// coefficient equal to x's spread.
TEST(UnscentedBackend, ExactOtherOperandStillGivesANewSource) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(0.5, 21), 1.0);
  const auto result = x.propagate_add(StubBackend(3.0, 0.0));
  ASSERT_TRUE(result);
  const UnscentedBackend& z = as_unscented(*result);
  ASSERT_EQ(z.lineage().size(), 1u);
  EXPECT_NE(z.lineage().terms()[0].id, 21u);
  EXPECT_EQ(z.lineage().terms()[0].coefficient, x.std_dev());
}

// An infinite or NaN spread collapses the result to one point at the sum of means with an exact
// lineage. The unchanged counter shows no id is drawn.
TEST(UnscentedBackend, NonFiniteSpreadGivesTheSinglePointAndDrawsNoId) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(0.5), 1.0);
  for (const double spread : {kInf, kNaN}) {
    SCOPED_TRACE(spread);
    const SourceId before = NEXT_ID.load();
    const auto result = x.propagate_add(StubBackend(2.0, spread));
    ASSERT_TRUE(result);
    const UnscentedBackend& z = as_unscented(*result);
    EXPECT_EQ(values_of(z.points()), std::vector<double>{x.mean() + 2.0});
    EXPECT_TRUE(z.lineage().is_exact());
    EXPECT_EQ(NEXT_ID.load(), before);
  }
}

// Both signed zeros of the divisor's mean give DivisionByZero. A NaN mean is not caught and just
// yields a NaN mean.
TEST(UnscentedBackend, DivisionByAZeroMeanFails) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(0.5), 1.0);
  for (const double zero : {0.0, -0.0}) {
    SCOPED_TRACE(zero);
    const auto result = x.propagate_div(StubBackend(zero, 1.0));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KorvaneError(error::DivisionByZero{"Division by zero in uncertainty propagation"}));
  }
  const auto by_nan = x.propagate_div(StubBackend(kNaN, 1.0));
  ASSERT_TRUE(by_nan);
  EXPECT_TRUE(std::isnan((*by_nan)->mean()));
}

// Equal values at different buffer addresses show the clone owns its own points.
TEST(UnscentedBackend, CopiesAreDeep) {
  const UnscentedBackend x = UnscentedBackend::derived(Lineage::from_std_dev(0.5, 9), 1.0);
  const BackendBox copy = x.clone_box();
  const UnscentedBackend& y = as_unscented(copy);
  EXPECT_EQ(values_of(y.points()), values_of(x.points()));
  EXPECT_NE(y.points().data(), x.points().data());
  EXPECT_EQ(terms_of(y.lineage()), terms_of(x.lineage()));
}

}  // namespace
}  // namespace korvane
