// Quantity: an uncertain value measured in a unit, with the unit-aware arithmetic,
// conversions, elementary functions and assertions of the script language. Every change
// of a value, unit factors and offsets included, goes through the uncertainty dispatch,
// so each representation scales and shifts by its own rules and correlations survive.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/uncertainty/value.hpp"
#include "core/units/rational.hpp"
#include "core/units/relations.hpp"
#include "core/units/shared_unit.hpp"

namespace korvane {

class Quantity {
 public:
  // The value built in place from what is given (copied or moved); the unit shared when
  // given as a SharedUnit (a quantity's own, so results in an operand's unit add no copy
  // of it), else copied once into a block of its own.
  template <class V, class U>
    requires std::is_constructible_v<UncertaintyValue, V&&> && std::is_constructible_v<SharedUnit, U&&>
  Quantity(V&& value, U&& unit) : value_(std::forward<V>(value)), unit_(std::forward<U>(unit)) {}

  // The exact `value` in the unit that `unit_text` names. The text is trimmed of
  // Unicode white space and " / " and " * " are closed up; an empty text is the
  // dimensionless unit (no configuration is read), any other is parsed against a
  // registry built afresh from configuration. A parse failure is returned unchanged.
  static Result<Quantity> from_text(double value, std::string_view unit_text);

  // A scalar of mean `mean` and standard deviation |std_dev| in the representation the
  // configured propagation mode asks for: 1000 samples (Monte Carlo, finite spread),
  // sigma points (unscented), else Gaussian. A finite non-zero spread is a fresh
  // source whose coefficient keeps the sign of `std_dev`; anything else is exact.
  static Quantity new_scalar(SharedUnit unit, double mean, double std_dev);

  // The same value under `unit`, without any conversion.
  Quantity with_unit(RationalUnit unit) const { return Quantity(value_, std::move(unit)); }

  const UncertaintyValue& value() const { return value_; }
  const RationalUnit& unit() const { return *unit_; }
  // The unit as it is held, for a result in the same unit to share.
  const SharedUnit& shared_unit() const { return unit_; }
  double mean() const { return value_.mean(); }
  double std_dev() const { return value_.std_dev(); }

  // Sums and differences need equal dimensions and take this unit (the right operand
  // brought into it); affine operands go through their deltas first. A temperature on a
  // scale with an offset plus or minus a difference named as one (delta_degC, delta_degF:
  // is_named_difference), and such a difference plus the temperature, is the temperature
  // on its own scale: 3 degC + 7 delta_degC and 7 delta_degC + 3 degC are both 10 degC.
  Result<Quantity> add(const Quantity& right) const;
  Result<Quantity> sub(const Quantity& right) const;
  // Products and quotients multiply the units; affine operands go through their deltas.
  Result<Quantity> mul(const Quantity& right) const;
  Result<Quantity> div(const Quantity& right) const;

  // An affine quantity in the coherent unit, offset applied; any other a copy.
  Result<Quantity> to_delta() const;
  // x^p; a negative mean with a non-integer p is a DomainError. The unit's exponents
  // are multiplied by p as a fraction (no fraction: dimensionless).
  Result<Quantity> pow(double exponent) const;
  // Into `target` (equal dimensions), offsets applied when either unit is affine.
  Result<Quantity> convert_to(const RationalUnit& target) const;

  Result<Quantity> abs() const;
  // "sin", "cos" or "tan" of an angle or a dimensionless value; dimensionless result.
  Result<Quantity> trig(std::string_view function) const;
  // "log" (natural) or "exp" of a dimensionless value; `display` names it in messages.
  Result<Quantity> transcendental(std::string_view display, std::string_view function) const;
  // The base-10 logarithm: ln, then the factor 1/ln 10.
  Result<Quantity> log10() const;
  // x^0.5, refusing a negative mean.
  Result<Quantity> sqrt() const;
  // The mean moved to its ceiling or floor; spread and correlations stay.
  Result<Quantity> ceil() const;
  Result<Quantity> floor() const;
  Result<Quantity> shift_mean_to(double target) const;

  // Equal dimensions and the coherent magnitudes within max(abs, rel·larger) of each
  // other (a NaN side of either maximum is ignored).
  bool approx_eq(const Quantity& other, double rel, double abs) const;
  // The script's assert: approx_eq with 1e-9 and 1e-12, else AssertionFailed "assert".
  Result<void> kvn_assert(const Quantity& other) const;
  // The script's exact_assert: unit id, scale, offset and mean bit for bit, else
  // AssertionFailed "exact_assert".
  Result<void> kvn_exact_assert(const Quantity& other) const;

  // The quantity text: "12.34560 ± 0.00015 m", "100.0 m", "5.0" (quantity/text.cpp).
  std::string to_string_with_precision() const;

 private:
  Result<Quantity> sum(bool subtract, const Quantity& right) const;
  // This temperature raised (or lowered) by `difference`, in this quantity's unit.
  Result<Quantity> shifted(bool subtract, const Quantity& difference) const;
  Result<Quantity> product(bool divide, const Quantity& right) const;

  UncertaintyValue value_;
  SharedUnit unit_;
};

// What a refused sum of a plain number and a temperature in `temperature`, a unit with an
// offset, adds to its "Unit mismatch": a plain number does not add to or subtract from a
// temperature, and the units a temperature difference is written in (delta_degC, or K).
std::string plain_number_beside_temperature(const RationalUnit& temperature);

}  // namespace korvane

// A quantity in a format string shows its quantity text unchanged: width, fill and
// precision options are read and not applied.
template <>
struct fmt::formatter<korvane::Quantity> {
  constexpr auto parse(fmt::format_parse_context& context) {
    auto it = context.begin();
    while (it != context.end() && *it != '}') ++it;
    return it;
  }
  template <class Context>
  auto format(const korvane::Quantity& quantity, Context& context) const {
    const std::string text = quantity.to_string_with_precision();
    return std::copy(text.begin(), text.end(), context.out());
  }
};
