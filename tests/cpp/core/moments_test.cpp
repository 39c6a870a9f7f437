// The asymmetry shapes and the moments model: half-widths to moments and back, the
// messages of impossible shapes, and arithmetic on moment lists.
#include "core/uncertainty/moments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/uncertainty/gaussian.hpp"
#include "mode_guard.hpp"
#include "stub_backend.hpp"

namespace korvane {
namespace {

// Shape codes are passed as uint8_t to moments_from_sigmas and sigmas_from_moments, and are read
// back through shape().
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kDimidiated = 0, kFechner = 1;

// Operations return a boxed backend of unknown model. This downcast throws, rather than handing
// back a null reference, so a wrong result type fails the test loudly.
const MomentsBackend& as_moments(const BackendBox& box) {
  const auto* moments = dynamic_cast<const MomentsBackend*>(box.get());
  if (!moments) throw std::logic_error("not a MomentsBackend");
  return *moments;
}

std::string message(const KorvaneError& error) { return error.display(); }

TEST(AsymmetryShape, MomentsFromHalfWidths) {
  struct Row {
    const char* name;
    std::uint8_t shape;
    double minus, plus;
    ShapeMoments expected;
  };
  // Dimidiated (1, 2): shift = (2 − 1)/√(2π) = 0.398942 and variance = (1² + 2²)/2 − shift² =
  // 2.340845. The Fechner shift is twice as large, √(2/π) × (2 − 1).
  const Row rows[] = {
      {"dimidiated (1, 1)", kDimidiated, 1.0, 1.0, {0.0, 1.0, 0.0}},
      {"Fechner (1, 1)", kFechner, 1.0, 1.0, {0.0, 1.0, 0.0}},
      {"dimidiated (1, 2)", kDimidiated, 1.0, 2.0, {0.3989422804014327, 2.3408450569081047, 2.720112094477795}},
      {"Fechner (1, 2)", kFechner, 1.0, 2.0, {0.7978845608028654, 2.3633802276324185, 1.8137827357507212}},
      {"dimidiated (-0.0, 1)", kDimidiated, -0.0, 1.0,
       {0.3989422804014327, 0.5 - 0.3989422804014327 * 0.3989422804014327, 0.0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto moments = moments_from_sigmas(row.shape, row.minus, row.plus);
    ASSERT_TRUE(moments) << message(moments.error());
    EXPECT_EQ(moments->shift, row.expected.shift);
    EXPECT_EQ(moments->variance, row.expected.variance);
    // The third moment is compared only where it is nonzero or where the sides are equal. The
    // one-sided row's third is written as a placeholder 0.0, and its skewness is checked in the
    // ceiling test instead.
    if (row.expected.third != 0.0 || row.minus == row.plus) {
      EXPECT_EQ(moments->third, row.expected.third);
    }
  }
}

TEST(AsymmetryShape, HalfWidthsComeBack) {
  struct Row {
    const char* name;
    std::uint8_t shape;
    double variance, third;
    HalfWidths expected;
    double tolerance;
  };
  // The inverse is solved numerically, so rows match to 1e-6. A negative third gives the same pair
  // with minus and plus swapped, and zero variance with zero third gives exactly (0, 0).
  const Row rows[] = {
      {"dimidiated (1, 2)", kDimidiated, 2.3408450569081047, 2.720112094477795, {1.0, 2.0}, 1e-6},
      {"Fechner (1, 2)", kFechner, 2.3633802276324185, 1.8137827357507212, {1.0, 2.0}, 1e-6},
      {"dimidiated (1, 0.5)", kDimidiated, 1.0, 0.5, {0.780382, 1.203303}, 1e-6},
      {"Fechner (1, 0.5)", kFechner, 1.0, 0.5, {0.649837, 1.301431}, 1e-6},
      {"dimidiated (1, -0.5) swaps", kDimidiated, 1.0, -0.5, {1.203303, 0.780382}, 1e-6},
      {"Fechner (1, -0.5) swaps", kFechner, 1.0, -0.5, {1.301431, 0.649837}, 1e-6},
      {"dimidiated (0, 0)", kDimidiated, 0.0, 0.0, {0.0, 0.0}, 0.0},
      {"Fechner (0, 0)", kFechner, 0.0, 0.0, {0.0, 0.0}, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto sigmas = sigmas_from_moments(row.shape, row.variance, row.third);
    ASSERT_TRUE(sigmas) << message(sigmas.error());
    EXPECT_NEAR(sigmas->minus, row.expected.minus, row.tolerance);
    EXPECT_NEAR(sigmas->plus, row.expected.plus, row.tolerance);
  }
}

TEST(AsymmetryShape, OneSidedShapesSitAtTheCeiling) {
  // Dimidiated with one side zero gives a skewness exactly equal to kMaxSkewness. Reversing it
  // recovers the zero side to within 1e-6, while the Fechner shape hits a separate exact branch.
  const ShapeMoments dimidiated = *DimidiatedGaussian::moments_from_sigmas(0.0, 1.0);
  EXPECT_EQ(dimidiated.third / std::pow(dimidiated.variance, 1.5), DimidiatedGaussian::kMaxSkewness);
  const HalfWidths back = *DimidiatedGaussian::sigmas_from_moments(dimidiated.variance, dimidiated.third);
  EXPECT_NEAR(back.minus, 0.0, 1e-6);
  EXPECT_NEAR(back.plus, 1.0, 1e-6);

  const ShapeMoments fechner = *FechnerGaussian::moments_from_sigmas(0.0, 1.0);
  EXPECT_NEAR(fechner.third / std::pow(fechner.variance, 1.5), 0.99527, 1e-5);
  const HalfWidths fechner_back = *FechnerGaussian::sigmas_from_moments(fechner.variance, fechner.third);
  EXPECT_EQ(fechner_back.minus, 0.0);  // the one-side-zero branch
  EXPECT_NEAR(fechner_back.plus, 1.0, 1e-9);
  // Negating the third moment mirrors the shape, so now the plus side is the one returned as
  // exactly zero.
  const HalfWidths mirrored = *FechnerGaussian::sigmas_from_moments(fechner.variance, -fechner.third);
  EXPECT_EQ(mirrored.plus, 0.0);
}

TEST(AsymmetryShape, RefusalsSayWhy) {
  struct Row {
    const char* name;
    Result<HalfWidths> result;
    const char* text;
  };
  // Skewness is third / variance^1.5 and is printed to four places. Fechner refuses 1.0 because
  // its ceiling is 0.9953, while dimidiated, whose ceiling is 1.6406, accepts the same value at
  // the end of the test.
  const Row rows[] = {
      {"skewness 1.0 past the Fechner ceiling", FechnerGaussian::sigmas_from_moments(1.0, 1.0),
       "A skewness of 1.0000 cannot be written as a pair of half-widths: the Fechner Gaussian tops out at 0.9953, "
       "reached only when one side is zero"},
      {"skewness -1.7 past the dimidiated ceiling", DimidiatedGaussian::sigmas_from_moments(1.0, -1.7),
       "A skewness of -1.7000 cannot be written as a pair of half-widths: the dimidiated Gaussian tops out at "
       "1.6406, reached only when one side is zero"},
      {"dimidiated zero variance", DimidiatedGaussian::sigmas_from_moments(0.0, 1.0),
       "A zero-variance value cannot carry a third moment"},
      {"Fechner zero variance", FechnerGaussian::sigmas_from_moments(0.0, 1.0),
       "A zero variance cannot carry a third moment of 1"},
      {"negative variance", DimidiatedGaussian::sigmas_from_moments(-1.0, 0.0),
       "Cannot recover half-widths from a non-finite or negative variance: (-1, 0)"},
      {"non-finite third", FechnerGaussian::sigmas_from_moments(1.0, kNaN),
       "Cannot recover half-widths from a non-finite or negative variance: (1, NaN)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.result);
    // Every refusal is the generic error kind; only the message tells the cases apart.
    EXPECT_TRUE(row.result.error().is<error::Generic>());
    EXPECT_EQ(message(row.result.error()), row.text);
  }
  EXPECT_TRUE(DimidiatedGaussian::sigmas_from_moments(1.0, 1.0));  // the same 1.0 fits here
}

TEST(AsymmetryShape, HalfWidthsMustBeFiniteAndNotNegative) {
  struct Row {
    double minus, plus;
    const char* text;  // nullptr: accepted
  };
  // −0.0 passes because it compares equal to 0. The messages print 1e-5 as 0.00001, and print NaN
  // and the infinities as NaN, inf and −inf.
  const Row rows[] = {
      {-0.0, 1.0, nullptr},
      {0.0, 0.0, nullptr},
      {-1.0, 1.0, "An asymmetric uncertainty needs two finite non-negative half-widths, got (-1, 1)"},
      {1.0, kInf, "An asymmetric uncertainty needs two finite non-negative half-widths, got (1, inf)"},
      {kNaN, 0.5, "An asymmetric uncertainty needs two finite non-negative half-widths, got (NaN, 0.5)"},
      {1e-5, -kInf, "An asymmetric uncertainty needs two finite non-negative half-widths, got (0.00001, -inf)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "accepted");
    for (const std::uint8_t shape : {kDimidiated, kFechner}) {
      const auto moments = moments_from_sigmas(shape, row.minus, row.plus);
      EXPECT_EQ(moments.has_value(), row.text == nullptr);
      if (!moments && row.text) {
        EXPECT_EQ(message(moments.error()), row.text);
      }
    }
  }
}

// Helper that unwraps a measured value and turns a refusal into an exception carrying its message,
// so table rows can hold plain backends.
MomentsBackend measured(double value, double minus, double plus) {
  auto result = MomentsBackend::measured(value, minus, plus);
  if (!result) throw std::logic_error(result.error().display());
  return *result;
}

TEST(MomentsBackend, MeasuredValuesAndTheirReadOuts) {
  // Each successful measured() takes one id from NEXT_ID, and its single term carries the id read
  // just before.
  const SourceId before = NEXT_ID.load();
  const MomentsBackend x = measured(10.0, 1.0, 2.0);
  EXPECT_EQ(NEXT_ID.load(), before + 1);
  ASSERT_EQ(x.terms().size(), 1u);
  EXPECT_EQ(x.terms().terms()[0].id, before);
  // The mean is the value plus the dimidiated shift, 10 + 1/√(2π). The mode stays at the given 10,
  // and std_dev is √(2.5 − 1/(2π)).
  EXPECT_EQ(x.mean(), 10.398942280401434);
  EXPECT_DOUBLE_EQ(x.std_dev(), std::sqrt(2.5 - 1.0 / (2.0 * M_PI)));
  EXPECT_GT(x.total_third(), 0.0);
  EXPECT_NEAR(*x.mode(), 10.0, 1e-9);
  EXPECT_NEAR(x.sigmas()->minus, 1.0, 1e-9);
  EXPECT_EQ(x.moments()->variance, x.total_variance());
  EXPECT_EQ(x.get_model_name(), "moments");
  EXPECT_EQ(x.shape(), kDimidiated);

  const SourceId next = NEXT_ID.load();
  // A zero spread still consumes an id but stores no term, so std_dev is 0 and the mode equals the
  // value.
  const MomentsBackend still = measured(5.0, 0.0, 0.0);
  EXPECT_EQ(NEXT_ID.load(), next + 1);  // an id is drawn even for no spread
  EXPECT_EQ(still.terms().size(), 0u);
  EXPECT_EQ(still.std_dev(), 0.0);
  EXPECT_EQ(*still.mode(), 5.0);

  const SourceId refused = NEXT_ID.load();
  // A negative half-width is refused before an id is drawn, so NEXT_ID does not move.
  const auto bad = MomentsBackend::measured(1.0, -1.0, 1.0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(NEXT_ID.load(), refused);
}

TEST(MomentsBackend, SelfDifferenceInBothModes) {
  const MomentsBackend x = measured(1.0, 1.0, 2.0);
  {
    // Correlated: both operands carry the same term id, so 1·x − 1·x cancels it completely and
    // leaves no terms and a mean of 0.
    const ModeGuard mode(PropagationMode::Correlated);
    const auto difference = MomentsBackend::combine(1.0, x, -1.0, x);
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->terms().size(), 0u);
    EXPECT_EQ(difference->mean(), 0.0);
  }
  {
    const ModeGuard mode(PropagationMode::Uncorrelated);
    const SourceId before = NEXT_ID.load();
    // Uncorrelated: the two operands count as independent, so the result is one fresh term. Its
    // variance is 1² + (−1)² times x's, and its third moment is 1³ + (−1)³ times x's, which is 0.
    const auto difference = MomentsBackend::combine(1.0, x, -1.0, x);
    ASSERT_TRUE(difference);
    ASSERT_EQ(difference->terms().size(), 1u);
    const MomentTerm& term = difference->terms().terms()[0];
    EXPECT_GE(term.id, before);
    EXPECT_EQ(term.moments.coefficient, 1.0);
    EXPECT_EQ(term.moments.variance, 2.0 * x.total_variance());
    EXPECT_EQ(term.moments.third, 0.0);
  }
}

TEST(MomentsBackend, TimesMinusOneFlipsTheSkewAndUsesOneId) {
  const ModeGuard mode(PropagationMode::Correlated);
  const MomentsBackend x = measured(3.0, 1.0, 2.0);
  const SourceId before = NEXT_ID.load();
  // The exact −1 has no spread. The product keeps one term but draws exactly one new id, and its
  // mean and third moment change sign.
  const auto product = x.propagate_mul(GaussianBackend(Lineage::exact(), -1.0));
  ASSERT_TRUE(product);
  EXPECT_EQ(NEXT_ID.load(), before + 1);
  const MomentsBackend& flipped = as_moments(*product);
  EXPECT_EQ(flipped.mean(), -x.mean());
  EXPECT_EQ(flipped.total_third(), -x.total_third());
  EXPECT_EQ(flipped.terms().size(), 1u);
  EXPECT_GT(flipped.sigmas()->minus, flipped.sigmas()->plus);  // the long side is now below
}

TEST(MomentsBackend, AgainstAnotherModel) {
  const ModeGuard mode(PropagationMode::Correlated);
  // StubBackend(2.0, 0.5) is used as mean 2 and deviation 0.5 in the first-order variances below.
  const MomentsBackend x = measured(3.0, 1.0, 1.0);  // symmetric: mean 3, variance 1
  const StubBackend y(2.0, 0.5);
  struct Row {
    const char* name;
    Result<BackendBox> result;
    double mean, variance;
  };
  // First-order variances with x = 3, var 1 and y = 2, var 0.25: mul gives y²·1 + x²·0.25, and div
  // gives 1/y² + (x/y²)²·0.25 = 0.25 + 0.75²·0.25. Each result keeps two terms, one for each
  // operand's source.
  const Row rows[] = {
      {"add", x.propagate_add(y), 5.0, 1.25},
      {"sub", x.propagate_sub(y), 1.0, 1.25},
      {"mul", x.propagate_mul(y), 6.0, 4.0 + 9.0 * 0.25},
      {"div", x.propagate_div(y), 1.5, 0.25 + (0.75 * 0.75) * 0.25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.result);
    const MomentsBackend& value = as_moments(*row.result);
    EXPECT_EQ(value.mean(), row.mean);
    EXPECT_DOUBLE_EQ(value.total_variance(), row.variance);
    EXPECT_EQ(value.terms().size(), 2u);
  }
  const SourceId before = NEXT_ID.load();
  // Both signed zeros are refused as divisors, and neither refusal draws an id.
  for (const double zero : {0.0, -0.0}) {
    const auto result = x.propagate_div(StubBackend(zero, 1.0));
    ASSERT_FALSE(result);
    EXPECT_EQ(message(result.error()), "Division by zero: Division by zero in uncertainty propagation");
  }
  EXPECT_EQ(NEXT_ID.load(), before);
}

TEST(MomentsBackend, DifferentShapesAreRefused) {
  const MomentsBackend x = measured(1.0, 1.0, 2.0);
  // y reuses x's terms but is tagged Fechner, so only the shape differs. Combining mixed shapes is
  // refused, while combining y with itself is accepted.
  const MomentsBackend y(x.terms(), 2.0, kFechner);
  const auto result = MomentsBackend::combine(1.0, x, 1.0, y);
  ASSERT_FALSE(result);
  EXPECT_EQ(message(result.error()),
            "Cannot combine asymmetric values built with different shapes: the moments add, but the (sigma-, "
            "sigma+) read-out would be ambiguous. Rebuild the operands with one shape.");
  EXPECT_TRUE(MomentsBackend::combine(1.0, y, 1.0, y));
}

TEST(MomentsBackend, PowersAndFunctions) {
  // x has mean −2 with one dimidiated term. zero and negative_zero share that term but sit at 0
  // and −0.0.
  const MomentsBackend x(measured(0.0, 1.0, 2.0).terms(), -2.0, kDimidiated);
  const MomentsBackend zero(x.terms(), 0.0, kDimidiated);
  const MomentsBackend negative_zero(x.terms(), -0.0, kDimidiated);
  struct Row {
    const char* name;
    MomentsBackend result;
    std::size_t terms;
    double third_factor;  // the total third moment over x's
  };
  // Each term's third moment scales by the slope cubed. ^2 at 0 has slope 0 and becomes exact. ^3
  // at −2 has slope 3·4 = 12, giving 12³. abs below zero has slope −1 and flips the sign. cos at 0
  // has slope −sin 0 = −0, which gives no terms.
  const Row rows[] = {
      {"^2 of a zero mean is exact", zero.powered(2.0), 0, 0.0},
      {"^1 of a zero mean keeps its sources", zero.powered(1.0), 1, 1.0},
      {"^3 at -2 scales by 3m² = 12", x.powered(3.0), 1, 12.0 * 12.0 * 12.0},
      {"abs of a negative mean flips", *x.applied("abs"), 1, -1.0},
      {"abs at -0.0 keeps", *negative_zero.applied("abs"), 1, 1.0},
      {"cos at 0 has slope -0: exact", *zero.applied("cos"), 0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result.terms().size(), row.terms);
    EXPECT_DOUBLE_EQ(row.result.total_third(), row.third_factor * x.total_third());
    EXPECT_EQ(row.result.shape(), kDimidiated);
  }
  // Only the listed functions are supported. sqrt is refused with a message naming the model, and
  // erf through propagate_function is refused too.
  const auto unknown = x.applied("sqrt");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), "sqrt is not implemented for the moments model");
  EXPECT_FALSE(x.propagate_function("erf"));
  EXPECT_EQ(as_moments(*x.propagate_pow(2.0)).mean(), 4.0);
}

}  // namespace
}  // namespace korvane
