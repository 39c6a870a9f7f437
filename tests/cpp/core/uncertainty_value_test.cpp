// UncertaintyValue: the dispatch of binary operations between the five representations,
// the refusals, and the per-representation read-outs, powers and functions.
#include "core/uncertainty/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "mode_guard.hpp"
#include "stub_backend.hpp"

namespace korvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Kind = UncertaintyValue::Kind;
using Maker = std::function<UncertaintyValue()>;

// Test helpers: each builds one representation from a mean and a spread, and the conversion to
// UncertaintyValue happens at the return.
UncertaintyValue gaussian(double mean, double std_dev) { return GaussianBackend(Lineage::from_std_dev(std_dev), mean); }
UncertaintyValue moments(double mean, ShapeKind shape = ShapeKind::Dimidiated) {
  // value() presumes measured() succeeds for these spreads; only its terms are carried into a
  // backend built with the requested shape, passed as its byte-sized code.
  const MomentsBackend measured = MomentsBackend::measured(mean, 0.2, 0.4).value();
  return MomentsBackend(measured.terms(), mean, static_cast<std::uint8_t>(shape));
}
UncertaintyValue samples(double mean, double spread, std::uint64_t count = 200) {
  // A count of 0 gives a value with no samples, which SamplesWithoutSamples relies on.
  return MonteCarloBackend::from_stats(count, mean, spread).value();
}
UncertaintyValue unscented(double mean, double std_dev) {
  return UnscentedBackend::derived(Lineage::from_std_dev(std_dev), mean);
}
UncertaintyValue dynamic_gaussian(double mean, double std_dev) {
  // Same numbers as gaussian(), but boxed in a BackendBox, so kind() is Dynamic and operations go
  // through the boxed backend object.
  return BackendBox(std::make_unique<GaussianBackend>(Lineage::from_std_dev(std_dev), mean));
}

std::string kind_name(const UncertaintyValue& value) {
  switch (value.kind()) {
    case Kind::Gaussian: return "Gaussian";
    case Kind::Moments: return "Moments";
    case Kind::MonteCarlo: return "MonteCarlo";
    case Kind::Unscented: return "Unscented";
    // The model name tells which backend a dynamic result holds, so results read like
    // "Dynamic/gaussian" or "Dynamic/moments".
    case Kind::Dynamic: return "Dynamic/" + std::string(value.backend().get_model_name());
  }
  return "?";
}

// The representation of a result, or its error's display text.
std::string outcome(const Result<UncertaintyValue>& result) {
  // Folds success and refusal into one string, so a single EXPECT_EQ checks both the resulting
  // kind and the exact message.
  return result ? kind_name(*result) : "error: " + result.error().display();
}

// kOps[i] names kBinaryOps[i] in traces; the dispatch test also indexes its error words by the
// same position.
const char* const kOps[] = {"add", "sub", "mul", "div"};
constexpr BinaryOp kBinaryOps[] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div};

// --- the dispatch table ------------------------------------------------------------

TEST(UncertaintyValueDispatch, EveryPairOfRepresentationsTakesItsRule) {
  // One operand per representation, none exact and none with a zero mean.
  const Maker makers[] = {
      [] { return gaussian(2.0, 0.5); },  [] { return moments(3.0); },
      [] { return samples(4.0, 0.1); },   [] { return unscented(5.0, 0.3); },
      [] { return dynamic_gaussian(1.5, 0.2); },
  };
  const char* const names[] = {"Gaussian", "Moments", "MonteCarlo", "Unscented", "Dynamic"};
  constexpr const char* kRefused = "refused";
  // Rows: left operand; columns: right operand.
  const char* const expected[5][5] = {
      {"Gaussian", kRefused, "Dynamic/gaussian", "Dynamic/gaussian", "Dynamic/gaussian"},
      {"Dynamic/moments", "Moments", "Dynamic/moments", "Dynamic/moments", "Dynamic/moments"},
      {"MonteCarlo", kRefused, "MonteCarlo", "MonteCarlo", "MonteCarlo"},
      {"Unscented", kRefused, "Unscented", "Unscented", "Unscented"},
      {"Dynamic/gaussian", kRefused, "Dynamic/gaussian", "Dynamic/gaussian", "Dynamic/gaussian"},
  };
  // Read off the table: a moments right operand is refused unless the left is moments too; a
  // moments left is boxed as a dynamic moments backend against every other kind; samples and
  // unscented left keep their kind; a Gaussian left stays Gaussian only against a Gaussian and is
  // otherwise boxed as a dynamic Gaussian.
  const char* const words[] = {"addition", "subtraction", "multiplication", "division"};
  int rows = 0;
  for (std::size_t left = 0; left < 5; ++left)
    for (std::size_t right = 0; right < 5; ++right)
      for (std::size_t op = 0; op < 4; ++op) {
        SCOPED_TRACE(std::string(names[left]) + " " + kOps[op] + " " + names[right]);
        const UncertaintyValue a = makers[left](), b = makers[right]();
        // A refused cell names the operation, e.g. Gaussian div Moments expects "error: division
        // is not implemented for the moments model".
        const std::string want = expected[left][right] == std::string(kRefused)
                                     ? std::string("error: ") + words[op] + " is not implemented for the moments model"
                                     : expected[left][right];
        EXPECT_EQ(outcome(a.propagate(kBinaryOps[op], b)), want);
        ++rows;
      }
  // 5 left × 5 right × 4 operations = 100 cases, so a skipped cell would show.
  EXPECT_EQ(rows, 100);
}

TEST(UncertaintyValueDispatch, ZeroDenominatorsAndShapeRefusals) {
  // Two texts tell the refusing path apart: kDenominator comes from the lineage, moments and
  // sigma-point rules, kModel from division through a backend model.
  constexpr const char* kDenominator = "error: Division by zero: Uncertainty propagation denominator is zero";
  constexpr const char* kModel = "error: Division by zero: Division by zero in uncertainty propagation";
  constexpr const char* kShapes =
      "error: Cannot combine asymmetric values built with different shapes: the moments add, but the (sigma-, sigma+) "
      "read-out would be ambiguous. Rebuild the operands with one shape.";
  struct Row {
    const char* name;
    Maker left, right;
    BinaryOp op;
    const char* expected;
  };
  const Row rows[] = {
      {"Lineage rule, +0", [] { return gaussian(1.0, 0.1); }, [] { return gaussian(0.0, 0.5); }, BinaryOp::Div,
       kDenominator},
      {"Lineage rule, exact -0", [] { return UncertaintyValue::exact(1.0); }, [] { return UncertaintyValue::exact(-0.0); },
       BinaryOp::Div, kDenominator},
      {"moments rule", [] { return moments(1.0); }, [] { return moments(0.0); }, BinaryOp::Div, kDenominator},
      {"sigma-point rule, Gaussian", [] { return unscented(1.0, 0.1); }, [] { return gaussian(0.0, 0.1); },
       BinaryOp::Div, kDenominator},
      {"sigma-point rule, samples", [] { return unscented(1.0, 0.1); }, [] { return samples(0.0, 0.0); },
       BinaryOp::Div, kDenominator},
      {"model rule, Gaussian", [] { return gaussian(1.0, 0.1); }, [] { return unscented(-0.0, 0.1); }, BinaryOp::Div,
       kModel},
      {"model rule, moments", [] { return moments(1.0); }, [] { return gaussian(0.0, 0.1); }, BinaryOp::Div, kModel},
      {"model rule, Dynamic", [] { return dynamic_gaussian(1.0, 0.1); }, [] { return samples(0.0, 0.0); },
       BinaryOp::Div, kModel},
      {"sample rule divides", [] { return samples(1.0, 0.1); }, [] { return gaussian(0.0, 0.0); }, BinaryOp::Div,
       "MonteCarlo"},
      {"shapes, add", [] { return moments(1.0); }, [] { return moments(2.0, ShapeKind::Fechner); }, BinaryOp::Add,
       kShapes},
      {"shapes, mul", [] { return moments(1.0); }, [] { return moments(2.0, ShapeKind::Fechner); }, BinaryOp::Mul,
       kShapes},
      {"shapes before the zero denominator", [] { return moments(1.0); },
       [] { return moments(0.0, ShapeKind::Fechner); }, BinaryOp::Div, kShapes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A samples numerator is the one row that divides by a zero-mean, zero-spread denominator
    // without refusal; and when the shapes differ, the shape refusal wins over the zero
    // denominator.
    EXPECT_EQ(outcome(row.left().propagate(row.op, row.right())), row.expected);
  }
}

TEST(UncertaintyValueDispatch, RuleResultsHaveTheRulesValues) {
  // Lineage rule: sources shared through the combine.
  const UncertaintyValue x = GaussianBackend(Lineage::from_std_dev(0.5, 7), 2.0);
  // Mean 2 × 3 = 6; the single source keeps id 7 and its coefficient scales from 0.5 × 3 to 1.5.
  const auto product = x.propagate_mul(UncertaintyValue::exact(3.0));
  ASSERT_TRUE(product);
  EXPECT_EQ(product->mean(), 6.0);
  EXPECT_EQ(std::get<GaussianBackend>(product->variant()).lineage().terms()[0], (LineageTerm{7, 1.5}));

  // Moments rule: a product's mean is ma·mb and its list combines with (mb, ma).
  const UncertaintyValue m = moments(2.0), n = moments(4.0);
  const auto moment_product = m.propagate_mul(n);
  ASSERT_TRUE(moment_product);
  EXPECT_EQ(moment_product->mean(), 8.0);
  const double sa = m.std_dev(), sb = n.std_dev();
  // Worked: ma = 2 and mb = 4, so the expected spread is hypot(mb·sa, ma·sb), each operand's
  // spread weighted by the other's mean.
  EXPECT_DOUBLE_EQ(moment_product->std_dev(), std::hypot(4.0 * sa, 2.0 * sb));

  // Sigma-point rule: the lineages combine, then new sigma points.
  const UncertaintyValue u = UnscentedBackend::derived(Lineage::from_std_dev(0.5, 9), 1.0);
  // Both operands carry source 9 with coefficient 0.5, so the shared source adds linearly to 1.0
  // instead of in quadrature; the first sigma point is u's mean plus 3.
  const auto shifted = u.propagate_add(GaussianBackend(Lineage::from_std_dev(0.5, 9), 3.0));
  ASSERT_TRUE(shifted);
  const auto& result = std::get<UnscentedBackend>(shifted->variant());
  EXPECT_EQ(result.lineage().terms()[0], (LineageTerm{9, 1.0}));
  EXPECT_EQ(result.points()[0], u.mean() + 3.0);
}

// --- the cases of uncertainty values ------------------------------------------------

TEST(UncertaintyValue, MomentsOnlyOnTheLeft) {
  const UncertaintyValue two = UncertaintyValue::exact(2.0);
  const UncertaintyValue m = moments(3.0);
  // Exact left with a moments right is refused like every moments right operand; the reverse order
  // boxes a MomentsBackend with mean 3 + 2 = 5 and the left operand's shape.
  EXPECT_EQ(outcome(two.propagate_add(m)), "error: addition is not implemented for the moments model");
  const auto sum = m.propagate_add(two);
  ASSERT_TRUE(sum);
  ASSERT_EQ(sum->kind(), Kind::Dynamic);
  // dynamic_cast checks that the box holds a MomentsBackend; null would mean another backend type.
  const auto* held = dynamic_cast<const MomentsBackend*>(&sum->backend());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->mean(), 5.0);
  EXPECT_EQ(held->shape(), std::get<MomentsBackend>(m.variant()).shape());
}

TEST(UncertaintyValue, ExactPlusSamplesShiftsOrRedrawsByMode) {
  const UncertaintyValue right = samples(1.0, 0.5, 1000);
  // A reference into right's own samples, compared element by element against both sums.
  const Eigen::ArrayXd& own = std::get<MonteCarloBackend>(right.variant()).samples();
  {
    const ModeGuard mode(PropagationMode::Correlated);
    // Correlated: the exact 3 shifts each of the 1000 samples, so every element matches own + 3
    // bit for bit.
    const auto sum = UncertaintyValue::exact(3.0).propagate_add(right);
    ASSERT_TRUE(sum);
    ASSERT_EQ(sum->kind(), Kind::MonteCarlo);
    const Eigen::ArrayXd& got = std::get<MonteCarloBackend>(sum->variant()).samples();
    ASSERT_EQ(got.size(), 1000);
    EXPECT_TRUE((got == own + 3.0).all());
  }
  {
    const ModeGuard mode(PropagationMode::Uncorrelated);
    const auto sum = UncertaintyValue::exact(3.0).propagate_add(right);
    ASSERT_TRUE(sum);
    ASSERT_EQ(sum->kind(), Kind::MonteCarlo);
    const Eigen::ArrayXd& got = std::get<MonteCarloBackend>(sum->variant()).samples();
    ASSERT_EQ(got.size(), 1000);
    // Uncorrelated: the samples are redrawn, so no element matches; the mean must still land
    // within six standard errors of 1 + 3, that is 6 × 0.5 / √1000 ≈ 0.095.
    EXPECT_FALSE((got == own + 3.0).any());
    EXPECT_NEAR(sum->mean(), 4.0, 6.0 * 0.5 / std::sqrt(1000.0));
  }
  // With a spread on the left, the Gaussian rule boxes the result, as in the dispatch table.
  const auto spread = gaussian(3.0, 0.1).propagate_add(right);
  ASSERT_TRUE(spread);
  EXPECT_EQ(kind_name(*spread), "Dynamic/gaussian");
}

TEST(UncertaintyValue, SamplesOfAnotherCountAreRedrawnToTheLeftCount) {
  const UncertaintyValue a = samples(0.0, 1.0, 1000), b = samples(10.0, 2.0, 500);
  const auto sum = a.propagate_add(b);
  ASSERT_TRUE(sum);
  ASSERT_EQ(sum->kind(), Kind::MonteCarlo);
  // The sum keeps the left operand's count of 1000, with b redrawn to that count.
  EXPECT_EQ(std::get<MonteCarloBackend>(sum->variant()).size(), 1000u);
  // b.std_dev() is b's measured spread, near 2, so sd is near √5 ≈ 2.24; the bound is 6·sd/√2000.
  const double sd = std::sqrt(1.0 + b.std_dev() * b.std_dev());
  EXPECT_NEAR(sum->std_dev(), sd, 6.0 * sd / std::sqrt(2000.0));
}

TEST(UncertaintyValue, ExactLeftTakesTheRightOperandsForm) {
  const UncertaintyValue u = UnscentedBackend::derived(Lineage::from_std_dev(0.5, 13), 1.0);
  // Exact 2 times an unscented value stays unscented; source 13's coefficient doubles from 0.5 to
  // 1.0.
  const auto product = UncertaintyValue::exact(2.0).propagate_mul(u);
  ASSERT_TRUE(product);
  ASSERT_EQ(product->kind(), Kind::Unscented);
  EXPECT_EQ(std::get<UnscentedBackend>(product->variant()).lineage().terms()[0], (LineageTerm{13, 1.0}));

  const UncertaintyValue s = samples(1.0, 0.5, 10);
  const auto difference = UncertaintyValue::exact(2.0).propagate_sub(s);
  ASSERT_TRUE(difference);
  ASSERT_EQ(difference->kind(), Kind::MonteCarlo);
  // Exact 2 minus samples gives 2 minus each sample exactly, with the count of 10 kept.
  EXPECT_TRUE((std::get<MonteCarloBackend>(difference->variant()).samples() ==
               2.0 - std::get<MonteCarloBackend>(s.variant()).samples())
                  .all());
}

TEST(UncertaintyValue, DenominatorSignedZeroRefusedNaNPasses) {
  // −0.0 counts as a zero denominator just as +0.0 does, while a NaN denominator is not refused
  // and reaches the result as a NaN mean.
  const auto by_negative_zero = gaussian(1.0, 0.1).propagate_div(gaussian(-0.0, 0.1));
  EXPECT_EQ(outcome(by_negative_zero), "error: Division by zero: Uncertainty propagation denominator is zero");
  const auto by_nan = gaussian(1.0, 0.1).propagate_div(gaussian(kNaN, 0.1));
  ASSERT_TRUE(by_nan);
  EXPECT_TRUE(std::isnan(by_nan->mean()));
}

TEST(UncertaintyValue, PowerOfAGaussianAtMeanZero) {
  struct Row {
    double exponent;
    double mean;
  };
  // At mean 0 with σ = 1: 0² = 0, 0⁰ = 1 and 0⁻¹ = +∞, and each result keeps the Gaussian kind
  // with an exact lineage.
  const Row rows[] = {{2.0, 0.0}, {0.0, 1.0}, {-1.0, kInf}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exponent);
    const auto result = gaussian(0.0, 1.0).propagate_pow(row.exponent);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind(), Kind::Gaussian);
    EXPECT_EQ(result->mean(), row.mean);
    EXPECT_TRUE(std::get<GaussianBackend>(result->variant()).lineage().is_exact());
  }
}

TEST(UncertaintyValue, PowersAndFunctionsKeepTheRepresentation) {
  struct Row {
    const char* name;
    Maker make;
    const char* kind;
  };
  const Row rows[] = {
      {"Gaussian", [] { return gaussian(0.5, 0.1); }, "Gaussian"},
      {"Moments", [] { return moments(0.5); }, "Moments"},
      {"MonteCarlo", [] { return samples(0.5, 0.1); }, "MonteCarlo"},
      {"Unscented", [] { return unscented(0.5, 0.1); }, "Unscented"},
      {"Dynamic", [] { return dynamic_gaussian(0.5, 0.1); }, "Dynamic/gaussian"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UncertaintyValue x = row.make();
    const auto squared = x.propagate_pow(2.0);
    const auto sine = x.propagate_function("sin");
    EXPECT_EQ(outcome(squared), row.kind);
    EXPECT_EQ(outcome(sine), row.kind);
    ASSERT_TRUE(squared && sine);
    // A tolerance of 0.05 lets each representation's own approximation pass; the targets are 0.5²
    // = 0.25 and sin 0.5 ≈ 0.479.
    EXPECT_NEAR(squared->mean(), 0.25, 0.05);
    EXPECT_NEAR(sine->mean(), std::sin(0.5), 0.05);
  }
  // Unknown names: the moments model refuses; the others leave the value.
  EXPECT_EQ(outcome(moments(0.5).propagate_function("sqrt")), "error: sqrt is not implemented for the moments model");
  // For samples an unknown function name is not refused and the result stays MonteCarlo.
  const auto same = samples(0.5, 0.1).propagate_function("sqrt");
  ASSERT_TRUE(same);
  EXPECT_EQ(kind_name(*same), "MonteCarlo");
}

TEST(UncertaintyValue, SamplesWithoutSamples) {
  // Zero samples are accepted at construction; the read-outs then fall back to a zero mean, a NaN
  // spread and an exact lineage.
  const UncertaintyValue empty = samples(1.0, 1.0, 0);
  EXPECT_EQ(empty.mean(), 0.0);
  EXPECT_TRUE(std::isnan(empty.std_dev()));
  EXPECT_TRUE(empty.lineage().is_exact());
}

TEST(UncertaintyValue, LineageOfOtherRepresentationsIsAFreshSourceEachCall) {
  const Maker makers[] = {[] { return samples(1.0, 0.5, 100); }, [] { return moments(1.0); },
                          [] { return dynamic_gaussian(1.0, 0.5); }};
  for (const Maker& make : makers) {
    const UncertaintyValue x = make();
    // Each lineage() call makes a new one-term source with coefficient std_dev, so two calls on
    // one value give different ids and count as independent sources.
    const Lineage first = x.lineage(), second = x.lineage();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first.terms()[0].id, second.terms()[0].id);
    EXPECT_EQ(first.terms()[0].coefficient, x.std_dev());
  }
  // Gaussian and unscented values hand over their own lineage.
  const UncertaintyValue g = GaussianBackend(Lineage::from_std_dev(0.5, 17), 1.0);
  EXPECT_EQ(g.lineage(), g.lineage());
  EXPECT_EQ(g.lineage().terms()[0].id, 17u);
}

TEST(UncertaintyValue, CopiesAreDeepAlsoForBackendObjects) {
  const UncertaintyValue x = dynamic_gaussian(1.0, 0.5);
  const UncertaintyValue copy = x.clone();
  // clone() and copy assignment each give a backend object at a new address rather than sharing
  // x's.
  EXPECT_NE(&copy.backend(), &x.backend());
  EXPECT_EQ(copy.mean(), 1.0);
  UncertaintyValue assigned = UncertaintyValue::exact(0.0);
  assigned = x;
  EXPECT_EQ(kind_name(assigned), "Dynamic/gaussian");
  EXPECT_NE(&assigned.backend(), &x.backend());
  // A BackendBox holding nothing is refused at construction with InternalFault.
  EXPECT_THROW(UncertaintyValue(BackendBox{}), InternalFault);
}

// A change of unit is the product with the exact factor for every representation (the
// same numbers, the sources kept); a backend object's own in_scaled_unit decides for it.
TEST(UncertaintyValue, AChangeOfUnitIsTheProductWithTheFactorUnlessTheBackendSaysOtherwise) {
  struct Row {
    const char* name;
    Maker make;
  };
  const Row rows[] = {
      {"gaussian", [] { return gaussian(2.0, 0.1); }},
      {"moments", [] { return moments(2.0); }},
      {"samples", [] { return samples(2.0, 0.1); }},
      {"unscented", [] { return unscented(2.0, 0.1); }},
      {"dynamic gaussian", [] { return dynamic_gaussian(2.0, 0.1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UncertaintyValue x = row.make();
    // value() presumes in_scaled_unit succeeds for a factor of 1000; kind, mean and spread must
    // equal those of the product with an exact 1000 exactly, not just closely.
    const UncertaintyValue scaled = x.in_scaled_unit(1000.0).value();
    const UncertaintyValue product = x.propagate_mul(UncertaintyValue::exact(1000.0)).value();
    EXPECT_EQ(kind_name(scaled), kind_name(product));
    EXPECT_EQ(scaled.mean(), product.mean());
    EXPECT_EQ(scaled.std_dev(), product.std_dev());
  }
  const UncertaintyValue g = GaussianBackend(Lineage::from_std_dev(0.5, 17), 1.0);
  const UncertaintyValue scaled_g = g.in_scaled_unit(0.001).value();
  ASSERT_EQ(scaled_g.lineage().terms().size(), 1u);
  // Scaling keeps source id 17, so the rescaled value still shares its source with g.
  EXPECT_EQ(scaled_g.lineage().terms()[0].id, 17u);

  const UncertaintyValue carried = BackendBox(std::make_unique<CarriedSpreadBackend>(2.0, 0.1));
  // This backend's product with an exact 1000 leaves its spread at 0.1, yet its own in_scaled_unit
  // moves both: mean 2 → 2000, spread 0.1 → 100.
  EXPECT_EQ(carried.propagate_mul(UncertaintyValue::exact(1000.0)).value().std_dev(), 0.1);
  const UncertaintyValue moved = carried.in_scaled_unit(1000.0).value();
  EXPECT_EQ(kind_name(moved), "Dynamic/carried");
  EXPECT_EQ(moved.mean(), 2000.0);
  EXPECT_EQ(moved.std_dev(), 100.0);
}

// --- correlation -------------------------------------------------------------------

TEST(UncertaintyValueCorrelation, XMinusXByMode) {
  constexpr double kSigma = 0.5;
  constexpr std::uint64_t kCount = 20'000;
  struct Row {
    const char* name;
    Maker make;
    double tolerance;  // for the uncorrelated spread: exact, or six standard errors
  };
  // For samples the bound is six standard errors: 6·√2·0.5/√40000 ≈ 0.021.
  const Row rows[] = {
      {"Gaussian", [] { return gaussian(3.0, kSigma); }, 0.0},
      {"Unscented", [] { return unscented(3.0, kSigma); }, 0.0},
      {"MonteCarlo", [] { return samples(3.0, kSigma, kCount); },
       6.0 * std::sqrt(2.0) * kSigma / std::sqrt(2.0 * kCount)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UncertaintyValue x = row.make();
    {
      const ModeGuard mode(PropagationMode::Correlated);
      // Correlated: x − x is one source against itself, so mean and spread are exactly zero and
      // the lineage is exact, for all three kinds.
      const auto difference = x.propagate_sub(x);
      ASSERT_TRUE(difference);
      EXPECT_EQ(difference->mean(), 0.0);
      EXPECT_EQ(difference->std_dev(), 0.0);
      EXPECT_TRUE(difference->lineage().is_exact());
    }
    {
      const ModeGuard mode(PropagationMode::Uncorrelated);
      // Uncorrelated: both operands count as independent, so the spread grows to √2·σ ≈ 0.707 and
      // the kind stays as it was.
      const auto difference = x.propagate_sub(x);
      ASSERT_TRUE(difference);
      EXPECT_EQ(kind_name(*difference), row.name);
      // The 1e-15 lets the zero-tolerance rows absorb rounding in √2·σ.
      EXPECT_NEAR(difference->std_dev(), std::sqrt(2.0) * x.std_dev(), row.tolerance + 1e-15);
    }
  }
}

}  // namespace
}  // namespace korvane
