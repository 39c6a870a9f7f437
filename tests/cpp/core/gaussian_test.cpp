// GaussianBackend: independent combination with other models, the power rule and the
// named functions.
#include "core/uncertainty/gaussian.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stub_backend.hpp"

namespace korvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Downcasts the boxed result and throws std::logic_error when it holds another model, so a wrong
// type ends the test with an exception instead of a null dereference.
const GaussianBackend& as_gaussian(const BackendBox& box) {
  const auto* gaussian = dynamic_cast<const GaussianBackend*>(box.get());
  if (!gaussian) throw std::logic_error("not a GaussianBackend");
  return *gaussian;
}

// Mixing a Gaussian with a model of another type gives a result whose lineage is one new source
// that carries the combined spread. For example, mul gives sqrt((10·0.5)² + (2·1)²) = sqrt(25 +
// 4), and div gives mean 10/2 = 5 with sqrt((0.5·10/2²)² + (1/2)²) = sqrt(1.5625 + 0.25).
TEST(GaussianBackend, AgainstAnotherModelGivesOneFreshSource) {
  const GaussianBackend x(Lineage::from_std_dev(1.0), 10.0);  // 10 ± 1
  const StubBackend y(2.0, 0.5);
  struct Row {
    const char* name;
    // A pointer to member lets each row choose which propagate_* method is called on x.
    Result<BackendBox> (GaussianBackend::*operation)(const UncertaintyBackend&) const;
    double mean;
    double std_dev;
  };
  const Row rows[] = {
      {"add", &GaussianBackend::propagate_add, 12.0, std::sqrt(0.25 + 1.0)},
      {"sub", &GaussianBackend::propagate_sub, 8.0, std::sqrt(0.25 + 1.0)},
      {"mul", &GaussianBackend::propagate_mul, 20.0, std::sqrt(29.0)},
      {"div", &GaussianBackend::propagate_div, 5.0, std::sqrt(std::pow(0.5 * 10.0 / 4.0, 2) + std::pow(1.0 / 2.0, 2))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This is read before the call because the new single term must take exactly this id and the
    // counter must move on by one.
    const SourceId before = NEXT_ID.load();
    const auto result = (x.*row.operation)(y);
    ASSERT_TRUE(result);
    const GaussianBackend& value = as_gaussian(*result);
    // Means are compared exactly because sums, products and quotients of these small integers are
    // exact in binary.
    EXPECT_EQ(value.mean(), row.mean);
    EXPECT_DOUBLE_EQ(value.std_dev(), row.std_dev);
    ASSERT_TRUE(value.lineage().is_single());
    EXPECT_EQ(value.lineage().terms()[0].id, before);
    EXPECT_EQ(NEXT_ID.load(), before + 1);
  }
}

TEST(GaussianBackend, ExactOperandsGiveExactResultsAndDrawNoId) {
  // Two exact operands combine without any source, so the sum stays exact.
  const GaussianBackend two(Lineage::exact(), 2.0);
  const SourceId before = NEXT_ID.load();
  const auto sum = two.propagate_add(GaussianBackend(Lineage::exact(), 3.0));
  ASSERT_TRUE(sum);
  EXPECT_TRUE(as_gaussian(*sum).lineage().is_exact());
  EXPECT_EQ((*sum)->mean(), 5.0);
  // An infinite spread cannot be held either.
  const auto wide = two.propagate_mul(StubBackend(1.0, kInf));
  EXPECT_TRUE(as_gaussian(*wide).lineage().is_exact());
  // Neither call above drew an id, so the counter has not moved.
  EXPECT_EQ(NEXT_ID.load(), before);
}

TEST(GaussianBackend, DivisionByAZeroMeanFails) {
  const GaussianBackend one(Lineage::exact(), 1.0);
  // Both signed zeros count as a zero mean, and each gives the DivisionByZero error with the text
  // that display() shows.
  for (const double zero : {0.0, -0.0}) {
    SCOPED_TRACE(zero);
    const auto result = one.propagate_div(StubBackend(zero, 1.0));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KorvaneError(error::DivisionByZero{"Division by zero in uncertainty propagation"}));
    EXPECT_EQ(result.error().display(), "Division by zero: Division by zero in uncertainty propagation");
  }
  // A NaN mean compares unequal to zero, so it is not refused, and the NaN carries into the
  // result.
  const auto nan = one.propagate_div(StubBackend(kNaN, 1.0));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan((*nan)->mean()));
}

// For μ = 3 the rows give the spread as |n·μ^(n−1)|·σ: squaring gives 2·3·0.5 = 3, and inverting
// gives 3⁻²·0.5 = 0.5/9. At μ = 0 every power except 1 loses its source and is exact, with 0⁻¹
// giving +inf and 0⁰ giving 1.
TEST(GaussianBackend, PowerRule) {
  const GaussianBackend zero(Lineage::from_std_dev(1.0), 0.0);  // 0 ± 1
  const GaussianBackend three(Lineage::from_std_dev(0.5), 3.0);
  struct Row {
    const char* name;
    GaussianBackend result;
    double mean;
    double std_dev;
    bool keeps_source;
  };
  const Row rows[] = {
      {"(0±1)^1 keeps its source", zero.powered(1.0), 0.0, 1.0, true},
      {"(0±1)^2 is exact 0", zero.powered(2.0), 0.0, 0.0, false},
      {"(0±1)^0.5 is exact 0", zero.powered(0.5), 0.0, 0.0, false},
      {"(0±1)^0 is exact 1", zero.powered(0.0), 1.0, 0.0, false},
      {"(0±1)^-1 is +inf, exact", zero.powered(-1.0), kInf, 0.0, false},
      {"(3±0.5)^2", three.powered(2.0), 9.0, 3.0, true},
      {"(3±0.5)^-1", three.powered(-1.0), 1.0 / 3.0, 0.5 / 9.0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result.mean(), row.mean);
    EXPECT_DOUBLE_EQ(row.result.std_dev(), row.std_dev);
    EXPECT_EQ(row.result.lineage().is_exact(), !row.keeps_source);
  }
  // Exponent 1 keeps the very same source id, so the result stays correlated with its input.
  EXPECT_EQ(zero.powered(1.0).lineage().terms()[0].id, zero.lineage().terms()[0].id);
  // propagate_pow is the boxed form of powered and gives the same mean.
  const auto boxed = three.propagate_pow(2.0);
  ASSERT_TRUE(boxed);
  EXPECT_EQ((*boxed)->mean(), 9.0);
}

// Each function scales the single 0.1 coefficient by its slope at the mean. For example, log at 2
// gives 0.1/2 = 0.05 and abs at −2 gives −0.1, while abs at −0 is not treated as negative. cos at
// 0 has slope −sin 0 = 0, so its lineage turns exact, as it does when the slope or the value is
// infinite.
TEST(GaussianBackend, NamedFunctions) {
  const auto with_mean = [](double mean) {
    // The fixed id 700 lets each row check the surviving term by its id.
    return GaussianBackend(Lineage::from_terms(std::vector<LineageTerm>{{700, 0.1}}), mean);
  };
  struct Row {
    const char* name;
    const char* function;
    double mean;
    double result_mean;
    double coefficient;  // 0: the exact lineage
  };
  const Row rows[] = {
      {"log at 0 has an infinite slope", "log", 0.0, -kInf, 0.0},
      {"exp of 1000 overflows", "exp", 1000.0, kInf, 0.0},
      {"abs of -2 flips the coefficient", "abs", -2.0, 2.0, -0.1},
      {"abs of 2 keeps it", "abs", 2.0, 2.0, 0.1},
      {"abs of -0 keeps it", "abs", -0.0, 0.0, 0.1},
      {"sin", "sin", 0.0, 0.0, 0.1},
      {"cos", "cos", 0.0, 1.0, 0.0},
      {"tanh", "tanh", 0.0, 0.0, 0.1},
      {"tan", "tan", 0.0, 0.0, 0.1},
      {"exp", "exp", 0.0, 1.0, 0.1},
      {"log", "log", 2.0, std::log(2.0), 0.05},
      {"an unknown name is the identity", "sqrt", 4.0, 4.0, 0.1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GaussianBackend result = with_mean(row.mean).applied(row.function);
    EXPECT_EQ(result.mean(), row.result_mean);
    // A zero in the coefficient column marks the rows whose result must be exact.
    if (row.coefficient == 0.0) {
      EXPECT_TRUE(result.lineage().is_exact());
    } else {
      ASSERT_EQ(result.lineage().size(), 1u);
      EXPECT_EQ(result.lineage().terms()[0].id, 700u);
      EXPECT_DOUBLE_EQ(result.lineage().terms()[0].coefficient, row.coefficient);
    }
  }
  // abs(x) + x cancels for a negative x.
  const GaussianBackend x = with_mean(-2.0);
  // abs at −2 puts −0.1 on id 700 and x puts +0.1 on the same id, so combining them with
  // derivatives 1 and 1 sums to zero and drops the term.
  EXPECT_TRUE(Lineage::combine(x.applied("abs").lineage(), 1.0, x.lineage(), 1.0).is_exact());
  // Scaling always gives the list form.
  EXPECT_FALSE(GaussianBackend(Lineage::from_std_dev(1.0), 0.0).applied("sin").lineage().is_single());
}

// clone_box copies both mean and lineage, and the copy reports the model name "gaussian".
TEST(GaussianBackend, CopiesAndNames) {
  const GaussianBackend x(Lineage::from_std_dev(0.25), 1.5);
  const BackendBox copy = x.clone_box();
  EXPECT_EQ(as_gaussian(copy).lineage(), x.lineage());
  EXPECT_EQ(copy->mean(), 1.5);
  EXPECT_EQ(copy->get_model_name(), "gaussian");
}

}  // namespace
}  // namespace korvane
