// Asymmetry shapes: turn a pair of half-widths (σ⁻, σ⁺), both measured outwards from
// the quoted value (the mode), into the moments of a distribution, and back.
#pragma once

#include <cstdint>

#include "core/error.hpp"

namespace korvane {

// The first moments of a shape: mean − mode, the variance and the third central moment.
struct ShapeMoments {
  double shift;
  double variance;
  double third;
  bool operator==(const ShapeMoments&) const = default;
};

struct HalfWidths {
  double minus;
  double plus;
  bool operator==(const HalfWidths&) const = default;
};

// The shape byte of a moments value: 0 the dimidiated Gaussian, any other value the
// Fechner Gaussian.
enum class ShapeKind : std::uint8_t { Dimidiated = 0, Fechner = 1 };

// Two half-normal pieces of widths σ⁻ and σ⁺ joined at the mode, each holding half of
// the probability. Skewness tops out at 1.640560926866267, with one side zero.
struct DimidiatedGaussian {
  static constexpr double kMaxSkewness = 1.640560926866267;
  static Result<ShapeMoments> moments_from_sigmas(double sigma_minus, double sigma_plus);
  static Result<HalfWidths> sigmas_from_moments(double variance, double third);
};

// The two-piece normal whose density is continuous at the mode. Skewness tops out at
// 0.9952717464311566, with one side zero.
struct FechnerGaussian {
  static constexpr double kMaxSkewness = 0.9952717464311566;
  static Result<ShapeMoments> moments_from_sigmas(double sigma_minus, double sigma_plus);
  static Result<HalfWidths> sigmas_from_moments(double variance, double third);
};

// The shape a stored byte selects.
Result<ShapeMoments> moments_from_sigmas(std::uint8_t shape, double sigma_minus, double sigma_plus);
Result<HalfWidths> sigmas_from_moments(std::uint8_t shape, double variance, double third);

// Refuses half-widths that are not finite or are below zero (−0 passes) with the
// message of every shape.
Result<void> check_half_widths(double sigma_minus, double sigma_plus);

}  // namespace korvane
