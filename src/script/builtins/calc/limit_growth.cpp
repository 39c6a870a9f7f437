#include "script/builtins/calc/limit_growth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "script/builtins/magnitude.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script::limit_growth {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The law is read over at least this many of the nearest probes, and over the nearest
// half of the run where that is more.
constexpr std::size_t kLawProbes = 8;
// A law needs at least this many points (two steps) to be read at all.
constexpr std::size_t kLawPoints = 3;
// A power law and p = 0 in the fitted law: p within this of 0 is none.
constexpr double kNoPower = 1e-12;

struct Point {
  double offset;
  double value;
};

// The power p of |f| ∝ offset^-p between two points.
double power_between(const Point& farther, const Point& nearer) {
  return std::log(std::fabs(nearer.value) / std::fabs(farther.value)) / std::log(farther.offset / nearer.offset);
}

// |f| ∝ offset^-p, p at least kLeastPower at every step and never below (1 - kLawDrift)
// of the largest before it (a power that rises, as a logarithm's factor adds to it,
// grows faster still).
bool power_law(std::span<const Point> points) {
  double largest = 0.0;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const double p = power_between(points[k], points[k + 1]);
    if (!(p >= kLeastPower) || p < (1.0 - kLawDrift) * largest) return false;
    largest = std::max(largest, p);
  }
  return true;
}

// A logarithm's step is steady within this part (a small power beside it, which turns
// the growth into a fall beyond the probes, moves it by more).
constexpr double kStepDrift = 1e-3;

// f = a*ln(offset) + b: the step per unit of ln(offset) steady within kStepDrift, and not 0.
bool logarithmic_law(std::span<const Point> points) {
  double low = kInf;
  double high = 0.0;
  bool negative = false;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const double step =
        (points[k + 1].value - points[k].value) / std::log(points[k].offset / points[k + 1].offset);
    if (!std::isfinite(step) || step == 0.0) return false;
    if (k == 0) negative = std::signbit(step);
    if (std::signbit(step) != negative) return false;
    low = std::min(low, std::fabs(step));
    high = std::max(high, std::fabs(step));
  }
  return high <= (1.0 + kStepDrift) * low;
}

// ln|f| = c + p*λ + q*ln(λ) with λ = -ln(offset), by least squares; where it fits every
// point within kLawDrift, f grows without end when p ≥ kLeastPower, or p is 0 and
// q ≥ kLeastPower.
bool power_log_law(std::span<const Point> points) {
  const std::size_t n = points.size();
  if (n < 4) return false;
  std::vector<std::array<double, 3>> rows;
  std::vector<double> logs;
  rows.reserve(n);
  logs.reserve(n);
  for (const Point& point : points) {
    const double lambda = -std::log(point.offset);
    if (!(lambda > 1.0)) return false;
    rows.push_back({1.0, lambda, std::log(lambda)});
    logs.push_back(std::log(std::fabs(point.value)));
  }
  // The normal equations, solved by elimination with partial pivoting.
  std::array<std::array<double, 4>, 3> system{};
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) system[i][j] += rows[k][i] * rows[k][j];
      system[i][3] += rows[k][i] * logs[k];
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < 3; ++r) {
      if (std::fabs(system[r][c]) > std::fabs(system[pivot][c])) pivot = r;
    }
    std::swap(system[c], system[pivot]);
    if (system[c][c] == 0.0) return false;
    for (std::size_t r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double factor = system[r][c] / system[c][c];
      for (std::size_t j = c; j < 4; ++j) system[r][j] -= factor * system[c][j];
    }
  }
  const double c0 = system[0][3] / system[0][0];
  const double p = system[1][3] / system[1][1];
  const double q = system[2][3] / system[2][2];
  for (std::size_t k = 0; k < n; ++k) {
    const double fitted = c0 + p * rows[k][1] + q * rows[k][2];
    if (!(std::fabs(fitted - logs[k]) <= kLawDrift)) return false;
  }
  return p >= kLeastPower || (std::fabs(p) <= kNoPower && q >= kLeastPower);
}

// Whether the values of an argument at the nearest probes grow without bound: finite,
// their size rising at every probe, by at least a whole period over them.
bool grows_through_periods(const std::vector<double>& values) {
  if (values.size() < 2) return false;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!std::isfinite(values[k])) return false;
    if (k > 0 && !(std::fabs(values[k]) > std::fabs(values[k - 1]))) return false;
  }
  return std::fabs(values.back()) - std::fabs(values.front()) >= 2.0 * std::numbers::pi;
}

bool is_call_of(const ast::Expr& expr, std::span<const std::string_view> names) {
  const auto* call = expr.get_if<ast::Call>();
  return call != nullptr && call->args.size() == 1 && call->kwargs.empty() &&
         std::ranges::find(names, call->name) != names.end();
}

constexpr std::string_view kPoleFunctions[] = {"tan", "sec", "csc", "cot"};
constexpr std::string_view kPeriodicFunctions[] = {"sin", "cos"};

// Whether `denominator` has sin or cos of a growing argument as a factor: itself, in a
// product, under a power or a sign.
bool periodic_factor(const ast::Expr& denominator, const ArgumentValues& argument_values) {
  if (is_call_of(denominator, kPeriodicFunctions)) {
    const std::optional<std::vector<double>> values = argument_values(denominator.get_if<ast::Call>()->args.front());
    return values && grows_through_periods(*values);
  }
  if (const auto* op = denominator.get_if<ast::BinaryOp>()) {
    if (op->op == ast::BinOp::Mul) {
      return periodic_factor(*op->left, argument_values) || periodic_factor(*op->right, argument_values);
    }
    if (op->op == ast::BinOp::Pow) return periodic_factor(*op->left, argument_values);
  }
  return false;
}

// Whether an exponent is written as a negative number.
bool negative_exponent(const ast::Expr& exponent) {
  if (const auto* literal = exponent.get_if<ast::QuantityLiteral>()) return literal->value < 0.0;
  if (const auto* op = exponent.get_if<ast::BinaryOp>(); op != nullptr && op->negation) {
    const auto* literal = op->right->get_if<ast::QuantityLiteral>();
    const auto* factor = op->left->get_if<ast::QuantityLiteral>();
    return (literal != nullptr && literal->value > 0.0) || (factor != nullptr && factor->value > 0.0);
  }
  return false;
}

}  // namespace

bool growth_settles(std::span<const double> offsets, std::span<const double> values,
                    std::span<const double> far_offsets, std::span<const double> far_values) {
  const std::size_t n = std::min(offsets.size(), values.size());
  const std::size_t tail = std::max(kLawProbes, (n + 1) / 2);
  std::vector<Point> points;
  for (std::size_t k = n > tail ? n - tail : 0; k < n; ++k) points.push_back({offsets[k], values[k]});
  for (std::size_t k = 0; k < std::min(far_offsets.size(), far_values.size()); ++k) {
    points.push_back({far_offsets[k], far_values[k]});
  }
  std::erase_if(points, [](const Point& point) { return std::isnan(point.value); });
  // An overflow at the nearest probes ends the finite ones.
  std::size_t finite = points.size();
  while (finite > 0 && std::isinf(points[finite - 1].value)) --finite;
  if (std::ranges::any_of(std::span<const Point>(points).first(finite),
                          [](const Point& point) { return !std::isfinite(point.value) || point.value == 0.0; })) {
    return false;
  }
  if (finite < kLawPoints) return finite < points.size();
  const std::span<const Point> read = std::span<const Point>(points).first(finite);
  if (power_law(read) || logarithmic_law(read) || power_log_law(read)) return true;
  // Rounding may take over the nearest probes of a pole whose digits cancel: a power law
  // over kLawProbes probes in a row farther out is evidence too, where every step after
  // them (to the far probes) grows at least as fast.
  std::vector<Point> whole;
  for (std::size_t k = 0; k < n; ++k) whole.push_back({offsets[k], values[k]});
  for (std::size_t k = 0; k < std::min(far_offsets.size(), far_values.size()); ++k) {
    whole.push_back({far_offsets[k], far_values[k]});
  }
  while (!whole.empty() && std::isinf(whole.back().value)) whole.pop_back();
  const auto plain = [](const Point& point) {
    return std::isfinite(point.value) && point.value != 0.0 && point.offset > 0.0;
  };
  for (std::size_t first = 0; first + kLawProbes <= std::min(n, whole.size()); ++first) {
    const std::span<const Point> window = std::span<const Point>(whole).subspan(first, kLawProbes);
    if (!std::ranges::all_of(window, plain) || !power_law(window)) continue;
    double least = kInf;
    for (std::size_t k = 0; k + 1 < window.size(); ++k) least = std::min(least, power_between(window[k], window[k + 1]));
    bool keeps_up = true;
    for (std::size_t k = first + kLawProbes - 1; keeps_up && k + 1 < whole.size(); ++k) {
      keeps_up = plain(whole[k + 1]) && power_between(whole[k], whole[k + 1]) >= (1.0 - kLawDrift) * least;
    }
    if (keeps_up) return true;
  }
  return false;
}

bool has_periodic_poles(const ast::Expr& expr, const ArgumentValues& argument_values) {
  if (const auto* call = expr.get_if<ast::Call>()) {
    if (is_call_of(expr, kPoleFunctions)) {
      const std::optional<std::vector<double>> values = argument_values(call->args.front());
      if (values && grows_through_periods(*values)) return true;
    }
    return std::ranges::any_of(call->args, [&](const ast::Expr& arg) { return has_periodic_poles(arg, argument_values); });
  }
  if (const auto* op = expr.get_if<ast::BinaryOp>()) {
    if (op->op == ast::BinOp::Div && periodic_factor(*op->right, argument_values)) return true;
    if (op->op == ast::BinOp::Pow && negative_exponent(*op->right) && periodic_factor(*op->left, argument_values)) {
      return true;
    }
    return has_periodic_poles(*op->left, argument_values) || has_periodic_poles(*op->right, argument_values);
  }
  return false;
}

KvnValue infinite_in_unit_of(const KvnValue& value, double sign) {
  const double infinite = std::copysign(kInf, sign);
  if (!has_own_unit(value)) return KvnValue::number(infinite);
  return KvnValue::quantity(UncertaintyValue::exact(infinite), value.as_quantity().shared_unit());
}

std::string probe_value_text(const KvnValue& value) {
  if (is_numeric(value) && std::isnan(scaled_magnitude(value))) return "no number";
  return value.display();
}

bool has_spread(const KvnValue& target) {
  if (!target.is(ValueKind::Quantity)) return false;
  const UncertaintyValue& value = target.as_quantity().value();
  if (value.is_exact()) return false;
  const double spread = value.std_dev();
  return std::isfinite(spread) && spread > 0.0 && std::isfinite(value.mean());
}

namespace {

// The step of the difference of limits: this part of the target's spread, and at least
// this part of the target's size (so that t ± h stays apart from t).
constexpr double kStepOfSpread = 0.25;
constexpr double kStepOfSize = 0x1p-20;
// At most this many rounds of steps, each this many times shorter than the one before.
constexpr std::size_t kStepRounds = 4;
constexpr double kStepShrink = 8.0;
// The two first extrapolations of the differences agree within this part of the slope.
constexpr double kSlopeAgree = 1e-6;
// A smooth limit's second difference falls by 4 when the step halves; a corner's by 2.
// It is taken for smooth at a fall to at most this part.
constexpr double kSmoothFall = 0.35;
// The error a limit may carry, in parts of it.
constexpr double kLimitError = 1e-9;

}  // namespace

Result<KvnValue> limit_at_uncertain_target(const KvnValue& target, const AtUncertainTarget& member) {
  const UncertaintyValue& spread = target.as_quantity().value();
  const double t = spread.mean();
  KORVANE_TRY(const KvnValue at_mean, member.limit_at(t));
  if (!is_numeric(at_mean)) return at_mean;
  const double limit = scaled_magnitude(at_mean);
  if (std::isinf(limit)) return infinite_in_unit_of(at_mean, limit);
  if (!std::isfinite(limit)) return at_mean;
  // Continuous at the target: the script's own propagation is L'(t)·(T - t).
  KORVANE_TRY(const std::optional<KvnValue> own, member.own_value());
  if (own && is_numeric(*own)) {
    const double value = scaled_magnitude(*own);
    if (std::isfinite(value) && std::fabs(value - limit) <= kLimitError * std::fabs(limit)) {
      // A Number where nothing but its mean is left (a difference with the target itself).
      if (own->is(ValueKind::Quantity) && !has_own_unit(*own) && own->as_quantity().value().is_exact()) {
        return KvnValue::number(own->as_quantity().mean());
      }
      return *own;
    }
  }
  const auto refused = [&](std::string_view why) {
    return std::unexpected(KorvaneError::generic(fmt::format("{} has no spread: {}", member.described, why)));
  };
  // Steps from a quarter of the spread down, by kStepShrink a round, until the
  // extrapolated differences agree: a limit that bends within the spread is read where it
  // is nearly straight.
  double h = std::max(kStepOfSpread * spread.std_dev(), kStepOfSize * std::fabs(t));
  std::optional<double> slope;
  for (std::size_t round = 0; round < kStepRounds && !slope; ++round, h /= kStepShrink) {
    if (t + h / 4 == t) break;
    // The limits at t ± h, t ± h/2 and t ± h/4, as magnitudes.
    std::array<double, 6> beside{};
    const std::array<double, 6> steps = {h, -h, h / 2, -h / 2, h / 4, -h / 4};
    for (std::size_t k = 0; k < steps.size(); ++k) {
      Result<KvnValue> value = member.limit_at(t + steps[k]);
      if (!value) {
        if (ends_evaluation(value.error())) return std::unexpected(std::move(value).error());
        return refused(fmt::format("the limit beside it fails ({})", value.error().display()));
      }
      beside[k] = is_numeric(*value) ? scaled_magnitude(*value) : std::numeric_limits<double>::quiet_NaN();
      if (!std::isfinite(beside[k])) return refused("the limit beside it is no finite number");
    }
    double size = std::fabs(limit);
    for (const double value : beside) size = std::max(size, std::fabs(value));
    const double noise = kLimitError * size;
    // A corner or a step keeps its second difference as the step halves.
    const double coarse = beside[0] - 2.0 * limit + beside[1];
    const double fine = beside[2] - 2.0 * limit + beside[3];
    if (!(std::fabs(fine) <= kSmoothFall * std::fabs(coarse) + 4.0 * noise)) continue;
    // Central differences at h, h/2 and h/4, extrapolated twice (their errors go as h^2
    // and h^4); the two first extrapolations agree where the limit is nearly straight.
    std::array<double, 3> central{};
    for (std::size_t k = 0; k < central.size(); ++k) {
      central[k] = (beside[2 * k] - beside[2 * k + 1]) / (2.0 * steps[2 * k]);
    }
    const double first = central[1] + (central[1] - central[0]) / 3.0;
    const double second = central[2] + (central[2] - central[1]) / 3.0;
    const double extrapolated = second + (second - first) / 15.0;
    if (std::fabs(second - first) <= kSlopeAgree * std::fabs(extrapolated) + 4.0 * noise / h) {
      slope = extrapolated / unit_scale(at_mean);
    }
  }
  if (!slope) return refused("the limit has no derivative there");
  // L(t) + L'(t)·(T - t), in the unit of L(t) and with its own spread kept.
  KORVANE_TRY(const UncertaintyValue moved, spread.propagate_sub(UncertaintyValue::exact(t)));
  KORVANE_TRY(const UncertaintyValue linear, moved.propagate_mul(UncertaintyValue::exact(*slope)));
  if (at_mean.is(ValueKind::Number)) {
    KORVANE_TRY(UncertaintyValue sum, UncertaintyValue::exact(at_mean.as_number()).propagate_add(linear));
    return KvnValue::quantity(std::move(sum), SharedUnit());
  }
  const Quantity& quantity = at_mean.as_quantity();
  KORVANE_TRY(UncertaintyValue sum, quantity.value().propagate_add(linear));
  return KvnValue::quantity(std::move(sum), quantity.shared_unit());
}

}  // namespace korvane::script::limit_growth
