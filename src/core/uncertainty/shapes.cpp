// The dimidiated and Fechner Gaussians: moments from half-widths in closed form, and
// half-widths from moments by bisection on the skewness.
#include "core/uncertainty/shapes.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/text/number_text.hpp"

namespace korvane {

namespace {

constexpr double kInvSqrtTwoPi = 0.3989422804014327;   // 1/√(2π)
constexpr double kSqrtTwoOverPi = 0.7978845608028654;  // √(2/π)
constexpr double kOneMinusTwoOverPi = 0.3633802276324186;       // 1 − 2/π
constexpr double kFourOverPiMinusOne = 0.27323954473516276;     // 4/π − 1
// Skewness past these cannot be written as half-widths. The dimidiated limit lies a
// hair above its ceiling so that one-sided shapes pass.
constexpr double kDimidiatedLimit = 1.6405609268662686;
constexpr double kFechnerLimit = 0.9952717464311575;
// From here on the Fechner shape is taken as one-sided.
constexpr double kFechnerOneSided = 0.9952717464306906;
constexpr int kBisectionSteps = 100;

// The moments of the dimidiated Gaussian of half-widths (l, m), unchecked.
ShapeMoments dimidiated(double l, double m) {
  // The mean is (m − l)/√(2π) and h is the raw second moment, the average of the two squared
  // half-widths. For l = 1 and m = 3: g ≈ 0.798, h = 5, so the variance h − g² ≈ 4.363.
  const double g = (m - l) * kInvSqrtTwoPi;
  const double h = (l * l + m * m) / 2.0;
  // This is the third central moment built from raw moments: E[X³] − 3g·E[X²] + 2g³, where E[X³] =
  // (m³ − l³)·√(2/π).
  const double third = 2.0 * (g * g * g) - 3.0 * g * h + (m * m * m - l * l * l) * kSqrtTwoOverPi;
  return {g, h - g * g, third};
}

Result<void> check_moments(double variance, double third) {
  // A NaN variance fails the finiteness test, so only finite values reach the variance < 0 test.
  if (!std::isfinite(variance) || !std::isfinite(third) || variance < 0.0)
    return std::unexpected(KorvaneError::generic(
        fmt::format("Cannot recover half-widths from a non-finite or negative variance: ({}, {})",
                    text::plain_number_text(variance), text::plain_number_text(third))));
  return {};
}

KorvaneError skewness_past(double skewness, std::string_view shape, double ceiling) {
  return KorvaneError::generic(fmt::format(
      "A skewness of {} cannot be written as a pair of half-widths: the {} tops out at {}, reached only when "
      "one side is zero",
      text::fixed_number_text(skewness, 4), shape, text::fixed_number_text(ceiling, 4)));
}

}  // namespace

Result<void> check_half_widths(double sigma_minus, double sigma_plus) {
  // Zero passes, and so does −0.0, since −0.0 < 0.0 is false. NaN is rejected by isfinite before
  // the sign test.
  const auto valid = [](double sigma) { return std::isfinite(sigma) && !(sigma < 0.0); };
  if (valid(sigma_minus) && valid(sigma_plus)) return {};
  return std::unexpected(KorvaneError::generic(
      fmt::format("An asymmetric uncertainty needs two finite non-negative half-widths, got ({}, {})",
                  text::plain_number_text(sigma_minus), text::plain_number_text(sigma_plus))));
}

Result<ShapeMoments> DimidiatedGaussian::moments_from_sigmas(double sigma_minus, double sigma_plus) {
  KORVANE_CHECK(check_half_widths(sigma_minus, sigma_plus));
  return dimidiated(sigma_minus, sigma_plus);
}

Result<HalfWidths> DimidiatedGaussian::sigmas_from_moments(double variance, double third) {
  KORVANE_CHECK(check_moments(variance, third));
  // Only a zero third moment fits a zero variance, and it gives zero half-widths. Returning here
  // also keeps the skewness below from dividing by zero.
  if (variance == 0.0) {
    if (third == 0.0) return HalfWidths{0.0, 0.0};
    return std::unexpected(KorvaneError::generic("A zero-variance value cannot carry a third moment"));
  }
  const double skewness = third / std::pow(variance, 1.5);
  if (std::fabs(skewness) > kDimidiatedLimit)
    return std::unexpected(skewness_past(skewness, "dimidiated Gaussian", kMaxSkewness));

  // Half-widths 1 − δ and 1 + δ: the skewness grows with δ.
  const auto unit_skewness = [](double delta) {
    const ShapeMoments unit = dimidiated(1.0 - delta, 1.0 + delta);
    return unit.third / std::pow(unit.variance, 1.5);
  };
  // δ from −1 to 1 spans half-widths from (2, 0) to (0, 2), so both one-sided shapes are
  // endpoints. A hundred halvings of a width of 2 reach below double resolution, so the midpoint
  // settles.
  double lo = -1.0, hi = 1.0;
  for (int step = 0; step < kBisectionSteps; ++step) {
    const double delta = (lo + hi) / 2.0;
    if (unit_skewness(delta) < skewness)
      lo = delta;
    else
      hi = delta;
  }
  const double delta = (lo + hi) / 2.0;
  const double l = 1.0 - delta, m = 1.0 + delta;
  // Skewness does not depend on scale, so only the unit shape is searched. Scaling both widths by
  // s multiplies the variance by s². For example, δ = 0 gives unit variance, so s = √variance.
  const double s = std::sqrt(variance / dimidiated(l, m).variance);
  return HalfWidths{s * l, s * m};
}

Result<ShapeMoments> FechnerGaussian::moments_from_sigmas(double sigma_minus, double sigma_plus) {
  KORVANE_CHECK(check_half_widths(sigma_minus, sigma_plus));
  // For σ− = σ+ = 1: d = 0, so the mean is 0, the variance is 1 and the third moment is 0, the
  // symmetric Gaussian.
  const double d = sigma_plus - sigma_minus;
  const double shift = kSqrtTwoOverPi * d;
  const double product = sigma_minus * sigma_plus;
  return ShapeMoments{shift, kOneMinusTwoOverPi * (d * d) + product,
                      shift * (kFourOverPiMinusOne * (d * d) + product)};
}

Result<HalfWidths> FechnerGaussian::sigmas_from_moments(double variance, double third) {
  KORVANE_CHECK(check_moments(variance, third));
  if (variance == 0.0) {
    if (third == 0.0) return HalfWidths{0.0, 0.0};
    return std::unexpected(KorvaneError::generic(
        fmt::format("A zero variance cannot carry a third moment of {}", text::plain_number_text(third))));
  }
  const double skewness = third / std::pow(variance, 1.5);
  const double magnitude = std::fabs(skewness);
  if (magnitude > kFechnerLimit) return std::unexpected(skewness_past(skewness, "Fechner Gaussian", kMaxSkewness));

  double long_side = 0.0, short_side = 0.0;
  // The shape is treated as one-sided with the short side 0. The product term vanishes, so
  // variance = (1 − 2/π)·long².
  if (magnitude >= kFechnerOneSided) {
    long_side = std::sqrt(variance / kOneMinusTwoOverPi);
  } else {
    // The ratio r of the long to the short side: the skewness grows with r.
    double lo = 1.0, hi = 1e12;
    for (int step = 0; step < kBisectionSteps; ++step) {
      const double r = (lo + hi) / 2.0;
      const double u = r - 1.0;
      const double unit = (kFourOverPiMinusOne * (u * u) + r) * (kSqrtTwoOverPi * u) /
                          std::pow(kOneMinusTwoOverPi * (u * u) + r, 1.5);
      if (unit < magnitude)
        lo = r;
      else
        hi = r;
    }
    const double r = (lo + hi) / 2.0;
    // With sides s and r·s the variance is s²·((1 − 2/π)(r − 1)² + r), which is solved here for s.
    short_side = std::sqrt(variance / (kOneMinusTwoOverPi * ((r - 1.0) * (r - 1.0)) + r));
    long_side = r * short_side;
  }
  // A negative skewness puts the long side below the mean (σ−), and a positive one puts it above.
  if (skewness < 0.0) return HalfWidths{long_side, short_side};
  return HalfWidths{short_side, long_side};
}

Result<ShapeMoments> moments_from_sigmas(std::uint8_t shape, double sigma_minus, double sigma_plus) {
  // Any shape code other than Dimidiated, including an unknown one, is handled as Fechner.
  if (shape == static_cast<std::uint8_t>(ShapeKind::Dimidiated))
    return DimidiatedGaussian::moments_from_sigmas(sigma_minus, sigma_plus);
  return FechnerGaussian::moments_from_sigmas(sigma_minus, sigma_plus);
}

Result<HalfWidths> sigmas_from_moments(std::uint8_t shape, double variance, double third) {
  // This uses the same dispatch as moments_from_sigmas: any other code reads the moments as a
  // Fechner shape.
  if (shape == static_cast<std::uint8_t>(ShapeKind::Dimidiated))
    return DimidiatedGaussian::sigmas_from_moments(variance, third);
  return FechnerGaussian::sigmas_from_moments(variance, third);
}

}  // namespace korvane
