// Quantity arithmetic, conversions and functions. Unit factors and offsets are applied
// by combining the value with exact values through the uncertainty dispatch; factors of
// exactly 1 and offsets of exactly 0 are skipped, so same-unit arithmetic passes values
// through unchanged.
#include "core/quantity/quantity.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/quantity/text.hpp"
#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "core/uncertainty/mode.hpp"
#include "core/units/conf.hpp"
#include "core/units/fraction.hpp"
#include "core/units/parser.hpp"

namespace korvane {
namespace {

using text::plain_number_text;

// 1 divided by the double nearest ln 10.
constexpr double kInverseLn10 = 0.43429448190325176;

// Every occurrence of `from` replaced by `to`, left to right.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// `value` in a unit `factor` times smaller (UncertaintyValue::in_scaled_unit), skipped
// when the factor is exactly 1.
Result<UncertaintyValue> times(const UncertaintyValue& value, double factor) {
  if (factor == 1.0) return value;
  return value.in_scaled_unit(factor);
}

// `value` plus the exact `term`, skipped when the term is 0.
Result<UncertaintyValue> plus(const UncertaintyValue& value, double term) {
  if (term == 0.0) return value;
  return value.propagate_add(UncertaintyValue::exact(term));
}

KorvaneError unit_mismatch(const RationalUnit& expected, const RationalUnit& actual) {
  return error::UnitMismatch{expected.repr(), actual.repr()};
}

// The unit named as a difference on the scale of `temperature` (a unit with an offset):
// "delta_" and its name where that is one, else the shortest such name the configuration
// holds ("delta_degC" for °C); "K" when it holds none.
std::string difference_unit_name(const RationalUnit& temperature) {
  const std::shared_ptr<const UnitRegistry> registry = read_conf_registry();
  const auto fits = [&](std::string_view name) {
    if (!name.starts_with("delta_") && !name.ends_with("_delta")) return false;
    const std::optional<RationalUnit> unit = registry->get_unit(name);
    return unit && !is_affine(*unit) && same_dimensions(*unit, temperature) && unit->scale() == temperature.scale();
  };
  if (temperature.display_name()) {
    const std::string name = "delta_" + *temperature.display_name();
    if (fits(name)) return name;
  }
  std::optional<std::string> best;
  const auto consider = [&](const std::string& name) {
    if (!name.starts_with("delta_") || !fits(name)) return;
    if (!best || name.size() < best->size() || (name.size() == best->size() && name < *best)) best = name;
  };
  for (const auto& entry : registry->derived_units()) consider(entry.first);
  for (const auto& entry : registry->aliases()) consider(entry.first);
  return best.value_or("K");
}

// The difference unit of `temperature` (a unit with an offset): its scale and dimensions
// without the offset, named as `difference_unit_name` names it (delta_degC for degC and
// °C), so that it converts as a difference. The name of the last unit asked is kept for
// as long as the configuration's reading stays the same; within an evaluation that keeps
// its reading (conf_generation), the configuration is not read again for it.
RationalUnit difference_unit(const RationalUnit& temperature) {
  struct Named {
    std::shared_ptr<const UnitRegistry> registry;
    std::uint64_t generation = 0;
    std::optional<std::string> display_name;
    std::uint64_t scale_bits = 0;
    std::string name;
  };
  thread_local Named last;
  const std::uint64_t generation = conf_generation();
  const bool same_key =
      temperature.display_name() == last.display_name && double_bits(temperature.scale()) == last.scale_bits;
  if (!(generation != 0 && generation == last.generation && same_key)) {
    std::uint64_t trusted = 0;
    std::shared_ptr<const UnitRegistry> registry = read_conf_registry(&trusted);
    if (registry != last.registry || !same_key) {
      last.display_name = temperature.display_name();
      last.scale_bits = double_bits(temperature.scale());
      last.name = difference_unit_name(temperature);
      last.registry = std::move(registry);
    }
    last.generation = trusted;
  }
  RationalUnit difference = temperature;
  difference.set_offset(0.0);
  // No difference unit named on this scale: the unit shows its scale in coherent units.
  const bool unnamed = last.name == "K" && temperature.scale() != 1.0;
  difference.set_display_name(unnamed ? std::nullopt : std::optional<std::string>(last.name));
  return difference;
}

// The temperature unit whose difference unit `difference` is (degF for delta_degF and
// fahrenheit_delta): its name without "delta_" or "_delta" where the configuration holds
// a unit with an offset of that name and scale, else "K".
std::string temperature_unit_name(const RationalUnit& difference) {
  const std::string& name = *difference.display_name();
  const std::string bare = name.starts_with("delta_") ? name.substr(6) : name.substr(0, name.size() - 6);
  const std::optional<RationalUnit> unit = read_conf_registry()->get_unit(bare);
  const bool fits = unit && is_affine(*unit) && same_dimensions(*unit, difference) && unit->scale() == difference.scale();
  return fits ? bare : "K";
}

// `quantity` as a message quotes it: a number it holds exactly in its shortest form and
// its unit ("15 delta_degC"), an uncertain one in the quantity text.
std::string quoted(const Quantity& quantity) {
  if (quantity.std_dev() != 0.0) return quantity.to_string_with_precision();
  return fmt::format("{} {}", plain_number_text(quantity.mean()), quantity.unit().repr());
}

}  // namespace

Result<Quantity> Quantity::from_text(double value, std::string_view unit_text) {
  std::string text(unicode::trim(unit_text));
  text = replace_all(std::move(text), " / ", "/");
  text = replace_all(std::move(text), " * ", "*");
  if (text.empty()) return Quantity(UncertaintyValue::exact(value), RationalUnit());
  KORVANE_TRY(RationalUnit unit, Parser::parse_expression(text));
  return Quantity(UncertaintyValue::exact(value), std::move(unit));
}

Quantity Quantity::new_scalar(SharedUnit unit, double mean, double std_dev) {
  const PropagationMode mode = CONFIGURED.load(std::memory_order_relaxed);
  const bool spread = !(std_dev == 0.0);
  if (spread && mode == PropagationMode::MonteCarlo && std::isfinite(std_dev)) {
    Result<MonteCarloBackend> samples =
        MonteCarloBackend::from_stats(MonteCarloBackend::kDefaultSampleCount, mean, std_dev);
    if (!samples) throw InternalFault("Monte Carlo draws refused a finite spread: " + samples.error().display());
    return Quantity(std::move(*samples), std::move(unit));
  }
  if (spread && mode == PropagationMode::Unscented)
    return Quantity(UnscentedBackend::derived(Lineage::from_std_dev(std_dev), mean), std::move(unit));
  return Quantity(GaussianBackend(Lineage::from_std_dev(std_dev), mean), std::move(unit));
}

Result<Quantity> Quantity::to_delta() const {
  if (is_affine(*unit_)) return convert_to(coherent_unit(*unit_));
  return *this;
}

Result<Quantity> Quantity::shifted(bool subtract, const Quantity& difference) const {
  KORVANE_TRY(const UncertaintyValue brought, times(difference.value_, difference.unit_->scale() / unit_->scale()));
  KORVANE_TRY(UncertaintyValue value, subtract ? value_.propagate_sub(brought) : value_.propagate_add(brought));
  return Quantity(std::move(value), unit_);
}

Result<Quantity> Quantity::sum(bool subtract, const Quantity& right) const {
  if (is_affine(*unit_) && is_named_difference(*right.unit_, *unit_)) return shifted(subtract, right);
  if (is_affine(*right.unit_) && is_named_difference(*unit_, *right.unit_)) {
    // A rise minus a temperature means nothing: refused in the words the Python class uses.
    if (subtract) return std::unexpected(KorvaneError::generic("Unit mismatch"));
    return right.shifted(false, *this);
  }
  // Two temperatures differ by a difference on the left one's scale: 20 degC - 15 degC is
  // 5 delta_degC, 68 degF - 10 degC is 18 delta_degF.
  if (subtract && is_affine(*unit_) && is_affine(*right.unit_) && same_dimensions(*unit_, *right.unit_)) {
    Result<Quantity> brought = same_unit(*unit_, *right.unit_) ? right : right.convert_to(*unit_);
    if (!brought) return std::unexpected(std::move(brought).error());
    KORVANE_TRY(UncertaintyValue value, value_.propagate_sub(brought->value_));
    return Quantity(std::move(value), difference_unit(*unit_));
  }
  if (is_affine(*unit_) || is_affine(*right.unit_)) {
    KORVANE_TRY(Quantity left_delta, to_delta());
    KORVANE_TRY(Quantity right_delta, right.to_delta());
    Result<Quantity> result = left_delta.sum(subtract, right_delta);
    // A plain number beside a temperature: the refusal says how a difference is written
    // (not for a number minus a temperature, which no difference mends).
    const RationalUnit* plain = is_affine(*unit_) ? &*right.unit_ : subtract ? nullptr : &*unit_;
    if (!result && plain != nullptr && plain->is_dimensionless() && !is_affine(*plain)) {
      const RationalUnit& temperature = is_affine(*unit_) ? *unit_ : *right.unit_;
      return std::unexpected(KorvaneError::generic(
          fmt::format("{}: {}", result.error().display(), plain_number_beside_temperature(temperature))));
    }
    return result;
  }
  if (!same_dimensions(*unit_, *right.unit_)) return std::unexpected(unit_mismatch(*unit_, *right.unit_));
  Result<UncertaintyValue> result = [&]() -> Result<UncertaintyValue> {
    const double factor = right.unit_->scale() / unit_->scale();
    if (right.unit_->scale() == unit_->scale() || factor == 1.0)
      return subtract ? value_.propagate_sub(right.value_) : value_.propagate_add(right.value_);
    KORVANE_TRY(UncertaintyValue brought, right.value_.in_scaled_unit(factor));
    return subtract ? value_.propagate_sub(brought) : value_.propagate_add(brought);
  }();
  if (!result) return std::unexpected(std::move(result).error());
  return Quantity(std::move(*result), unit_);
}

std::string plain_number_beside_temperature(const RationalUnit& temperature) {
  const std::string name = temperature.repr();
  const std::string difference = temperature.display_name() ? fmt::format("delta_{}, or K", name) : "K";
  return fmt::format("a plain number does not add to or subtract from a temperature in {}; give the difference its "
                     "unit ({})",
                     name, difference);
}

Result<Quantity> Quantity::add(const Quantity& right) const { return sum(false, right); }
Result<Quantity> Quantity::sub(const Quantity& right) const { return sum(true, right); }

namespace {

// `unit` held by the operand's block when it is that operand's unit in every part (a
// product by a plain number is the other factor's unit), else in a block of its own.
SharedUnit held(RationalUnit&& unit, const SharedUnit& left, const SharedUnit& right) {
  for (const SharedUnit* operand : {&left, &right}) {
    if (same_unit(unit, **operand) && unit.display_name() == (*operand)->display_name()) return *operand;
  }
  return SharedUnit(std::move(unit));
}

// The result of unit arithmetic whose unit text does not show the unit's scale (2 km·m
// is written "m^2", 1 m / 1 km a plain number): the scale is folded into the value, so
// that whatever reads the mean (rounding, a power's exponent, a limit's probes) reads
// the number the text shows. Kept as it is where folding would carry a finite mean or
// spread past the largest float, or one other than 0 to 0.
Result<Quantity> shown_by_its_text(UncertaintyValue value, SharedUnit unit) {
  const double scale = repr_number_scale(*unit);
  if (scale == 1.0 || !std::isfinite(scale) || scale == 0.0) return Quantity(std::move(value), std::move(unit));
  KORVANE_TRY(UncertaintyValue folded, times(value, scale));
  if (!scale_moved_cleanly(value.mean(), folded.mean()) || !scale_moved_cleanly(value.std_dev(), folded.std_dev()))
    return Quantity(std::move(value), std::move(unit));
  RationalUnit shown = *unit;
  shown.set_scale(1.0);
  return Quantity(std::move(folded), std::move(shown));
}

}  // namespace

Result<Quantity> Quantity::product(bool divide, const Quantity& right) const {
  if (is_affine(*unit_) || is_affine(*right.unit_)) {
    KORVANE_TRY(Quantity left_delta, to_delta());
    KORVANE_TRY(Quantity right_delta, right.to_delta());
    return left_delta.product(divide, right_delta);
  }
  KORVANE_TRY(UncertaintyValue value,
              divide ? value_.propagate_div(right.value_) : value_.propagate_mul(right.value_));
  // Exponents from user input may leave 64 bits; that is refused, never wrapped.
  KORVANE_TRY(RationalUnit unit, divide ? exact_quotient(*unit_, *right.unit_) : exact_product(*unit_, *right.unit_));
  return shown_by_its_text(std::move(value), held(std::move(unit), unit_, right.unit_));
}

Result<Quantity> Quantity::mul(const Quantity& right) const { return product(false, right); }
Result<Quantity> Quantity::div(const Quantity& right) const { return product(true, right); }

Result<Quantity> Quantity::pow(double exponent) const {
  if (is_affine(*unit_)) {
    KORVANE_TRY(Quantity delta, to_delta());
    return delta.pow(exponent);
  }
  const double m = mean();
  if (m < 0.0 && exponent - std::trunc(exponent) != 0.0)
    return std::unexpected(error::DomainError{
        fmt::format("{}^{} cannot be computed for a negative base with a non-integer exponent",
                    plain_number_text(m), plain_number_text(exponent))});
  const Fraction fraction = fraction_from_double(exponent).value_or(Fraction{0, 1});
  KORVANE_TRY(UncertaintyValue value, value_.propagate_pow(exponent));
  KORVANE_TRY(RationalUnit unit, exact_power(*unit_, fraction.num, fraction.den));
  return shown_by_its_text(std::move(value), SharedUnit(std::move(unit)));
}

Result<Quantity> Quantity::convert_to(const RationalUnit& target) const {
  if (!same_dimensions(*unit_, target)) return std::unexpected(unit_mismatch(*unit_, target));
  // A difference (15 delta_degC) is no temperature: on a scale with an offset it is
  // written in that scale's difference unit.
  if (is_affine(target) && is_named_difference(*unit_, target)) {
    return std::unexpected(KorvaneError::generic(fmt::format("{} is a temperature difference: convert it to {}",
                                                             quoted(*this), difference_unit_name(target))));
  }
  // A temperature is no difference: written as a difference, it is refused the same way.
  if (is_affine(*unit_) && is_named_difference(target, *unit_)) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("{} is a temperature: convert it to {}", quoted(*this), temperature_unit_name(target))));
  }
  UncertaintyValue value = value_;
  if (is_affine(*unit_) || is_affine(target)) {
    KORVANE_TRY(value, times(value, unit_->scale()));
    KORVANE_TRY(value, plus(value, unit_->offset()));
    KORVANE_TRY(value, plus(value, -target.offset()));
    KORVANE_TRY(value, times(value, 1.0 / target.scale()));
  } else {
    KORVANE_TRY(value, times(value, unit_->scale() / target.scale()));
    const bool numeric = value_.kind() != UncertaintyValue::Kind::Dynamic;
    if (numeric && (!scale_moved_cleanly(value_.mean(), value.mean()) ||
                    !scale_moved_cleanly(value_.std_dev(), value.std_dev()))) {
      return std::unexpected(KorvaneError::generic(
          fmt::format("{} {} cannot be converted to {}: a float cannot hold its number there to full precision",
                      text::float_literal_text(mean()), unit_->repr(), target.repr())));
    }
  }
  return Quantity(std::move(value), target);
}

Result<Quantity> Quantity::abs() const {
  KORVANE_TRY(UncertaintyValue value, value_.propagate_function("abs"));
  return Quantity(std::move(value), unit_);
}

Result<Quantity> Quantity::trig(std::string_view function) const {
  if (!unit_->is_dimensionless() && !is_angle(*unit_))
    return std::unexpected(KorvaneError::generic(
        fmt::format("{} expects an angle or a dimensionless value, got '{}'", function, unit_->repr())));
  KORVANE_TRY(UncertaintyValue radians, times(value_, unit_->scale()));
  KORVANE_TRY(UncertaintyValue value, radians.propagate_function(function));
  return Quantity(std::move(value), RationalUnit());
}

Result<Quantity> Quantity::transcendental(std::string_view display, std::string_view function) const {
  if (!unit_->is_dimensionless())
    return std::unexpected(
        KorvaneError::generic(fmt::format("{} expects a dimensionless value, got '{}'", display, unit_->repr())));
  KORVANE_TRY(UncertaintyValue plain, times(value_, unit_->scale()));
  if (function == "log") {
    const double m = plain.mean();
    if (m <= 0.0)
      return std::unexpected(error::DomainError{fmt::format(
          "{} of a non-positive value ({}) is undefined for real numbers", display, plain_number_text(m))});
  }
  KORVANE_TRY(UncertaintyValue value, plain.propagate_function(function));
  return Quantity(std::move(value), RationalUnit());
}

Result<Quantity> Quantity::log10() const {
  KORVANE_TRY(Quantity natural, transcendental("log", "log"));
  KORVANE_TRY(UncertaintyValue value, natural.value_.propagate_mul(UncertaintyValue::exact(kInverseLn10)));
  return Quantity(std::move(value), RationalUnit());
}

Result<Quantity> Quantity::sqrt() const {
  const double m = mean();
  if (m < 0.0)
    return std::unexpected(error::DomainError{
        fmt::format("sqrt of a negative value ({}) is undefined for real numbers", plain_number_text(m))});
  return pow(0.5);
}

Result<Quantity> Quantity::shift_mean_to(double target) const {
  KORVANE_TRY(UncertaintyValue value, value_.propagate_add(UncertaintyValue::exact(target - mean())));
  return Quantity(std::move(value), unit_);
}

Result<Quantity> Quantity::ceil() const { return shift_mean_to(std::ceil(mean())); }
Result<Quantity> Quantity::floor() const { return shift_mean_to(std::floor(mean())); }

bool Quantity::approx_eq(const Quantity& other, double rel, double abs) const {
  if (!same_dimensions(*unit_, *other.unit_)) return false;
  const double x = mean() * unit_->scale();
  const double y = other.mean() * other.unit_->scale();
  const double larger = std::fmax(std::fabs(x), std::fabs(y));
  const double tolerance = std::fmax(abs, rel * larger);
  return tolerance >= std::fabs(x - y);
}

Result<void> Quantity::kvn_assert(const Quantity& other) const {
  if (approx_eq(other, 1e-9, 1e-12)) return {};
  const std::string a = to_string_with_precision();
  const std::string b = other.to_string_with_precision();
  std::string message = same_dimensions(*unit_, *other.unit_)
                            ? fmt::format("{} != {}", a, b)
                            : fmt::format("{} and {} have incompatible dimensions", a, b);
  return std::unexpected(error::AssertionFailed{"assert", std::move(message)});
}

Result<void> Quantity::kvn_exact_assert(const Quantity& other) const {
  if (same_unit(*unit_, *other.unit_) && double_bits(mean()) == double_bits(other.mean())) return {};
  return std::unexpected(error::AssertionFailed{
      "exact_assert", fmt::format("{} != {}", to_string_with_precision(), other.to_string_with_precision())});
}

}  // namespace korvane
