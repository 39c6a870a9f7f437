// limit(expr, var, target): two routes to one answer. Where the symbolic engine reads the
// text exactly as the script does, the limit at a number is the constant term of the
// expression's series there (a series the engine has already checked against the
// expression), at ±∞ that of the series in u = ±1/x about u = 0; where the text's tokens
// already show that both read it alike, the script's own parse waits for the probes.
// Otherwise, and where the series does not exist, the expression is probed on a
// geometric sequence of offsets from the target's own scale down to where rounding
// takes over, and the limit is what the values show: a value where their differences
// shrink steadily (extrapolated by Wynn's ε, and given only within its error estimate),
// 0 where their size falls steadily, ±∞ where it grows steadily with one sign. Every
// probe value carries a bound on its rounding, and is evidence only within it. Where the
// probes show nothing, the series of the text read in coherent units (units, exact
// quantities, log, abs) and then the limits of a sum's terms are tried; else "does not
// settle".
#include "script/builtins/calc/limit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/fault.hpp"
#include "core/text/unicode.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/calc.hpp"
#include "script/builtins/calc/calc_notation.hpp"
#include "script/builtins/calc/coherent_tree.hpp"
#include "script/builtins/calc/limit_growth.hpp"
#include "script/builtins/calc/rounding_bound.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/mod.hpp"
#include "script/builtins/calc/unseen_parameter.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/lexer.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::script {

namespace limit_detail {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A value is given only where its error estimate is below this part of it...
constexpr double kRelative = 1e-9;
// ...or, for a limit of 0, below this part of the size of the values it comes from.
constexpr double kOfSize = 1e-12;
// Differences shrink steadily where each is below this part of the one before.
constexpr double kShrink = 0.9;
// A steady run holds at least this many values (two windows of Wynn's ε to compare).
constexpr std::size_t kRunValues = 5;
// An extrapolation answers where its error estimate is within this share of the error
// allowed (the estimate is the change between windows, which can fall short of the
// error by a little).
constexpr double kErrorShare = 0.25;
// An extrapolation whose error estimate is at most this many times what is allowed is
// tried again on probes kFineRatio apart.
constexpr double kNearMiss = 1e5;
// An estimate is given only where its window's rounding noise, times this, is within
// the error allowed; at most this many of a run's estimates within their error are
// checked so, the nearest window first, each at its kNoisyProbes nearest probes.
constexpr double kNoiseGain = 2.0;
// Richardson's extrapolation on probes kFineRatio apart carries noise on further.
constexpr double kFineNoiseGain = 8.0;
constexpr std::size_t kNoiseChecks = 3;
constexpr std::size_t kNoisyProbes = 3;
// Wynn's ε reads at most this many values of a run at once.
constexpr std::size_t kWindow = 6;
// A size falls (or a difference's) steadily where it halves within every three probes...
constexpr std::size_t kFallSpan = 3;
constexpr double kFallFactor = 0.5;
// ...over at least this many probes.
constexpr std::size_t kFallProbes = 6;
// A growth to ±∞ has one sign over at least this many probes, and this part of all of
// them (ln(2e8*x) at 0 crosses 0 at the ninth of thirty-one).
constexpr std::size_t kGrowthProbes = 8;
constexpr double kGrowthPart = 0.5;
// A value read from probes that all give exactly it stands where the values farther out
// fall to it over at least this many sizes, to at most this part of their largest.
constexpr std::size_t kFarSizes = 3;
constexpr double kFarDrop = 1e-3;
// Else it is refused where this many values farther out in a row stay away from it
// together, within this part of their distance from it of one another.
constexpr std::size_t kFarRun = 3;
constexpr double kFarAgree = 0.01;

bool finite(double value) { return std::isfinite(value); }

// The suffix maxima of |values|: how large the values (or differences) still are from
// each probe on.
std::vector<double> envelope(std::span<const double> values) {
  std::vector<double> bound(values.size());
  double most = 0.0;
  for (std::size_t k = values.size(); k-- > 0;) {
    most = std::max(most, std::fabs(values[k]));
    bound[k] = most;
  }
  return bound;
}

// The first index of the longest final stretch of `values` (all finite) whose envelope
// falls steadily (by kFallFactor within every kFallSpan steps while it is not 0), and how
// many distinct sizes other than 0 its envelope takes; nothing where no such stretch
// has kFallProbes.
struct Fall {
  std::size_t start;
  std::size_t nonzero;
};
std::optional<Fall> steady_fall(std::span<const double> values, bool zeros_after_any_fall = false) {
  const std::size_t n = values.size();
  if (n < kFallProbes) return std::nullopt;
  std::size_t start = n;
  while (start > 0 && finite(values[start - 1])) --start;
  const std::vector<double> bound = envelope(values.subspan(start));
  std::size_t first = bound.size();
  while (first > 0) {
    const std::size_t k = first - 1;
    if (k + kFallSpan < bound.size() && bound[k] > 0.0 && bound[k + kFallSpan] > kFallFactor * bound[k]) break;
    first = k;
  }
  if (bound.size() - first < kFallProbes) return std::nullopt;
  // The envelope's distinct sizes other than 0 (a single jump to exact zeros has one).
  std::size_t nonzero = 0;
  double smallest = kInf;
  for (std::size_t k = first; k < bound.size(); ++k) {
    if (bound[k] > 0.0 && (k == first || bound[k] < bound[k - 1])) ++nonzero;
    if (bound[k] > 0.0) smallest = bound[k];
  }
  // Exact zeros count only after a fall to kOfSize of where it began (an underflow, or
  // an offset rounding absorbs): a collapse to 0 from near the first size is a
  // difference whose digits cancelled.
  if (!zeros_after_any_fall && bound.back() == 0.0 && !(smallest <= kOfSize * bound[first])) return std::nullopt;
  if (nonzero < 2) return std::nullopt;
  return Fall{start + first, nonzero};
}

// Where no probes farther on can show a fall continuing (beside a target other than 0
// or ±inf), the last step of the fall is no slower than kPaceSlowdown times the one
// before: a fall that is levelling off at a value (0.025 + 1e6*(exp(x - 4e6) - 1) at
// 4e6, 0.065 then 0.029 where the level is 0.025) is no 0.
constexpr double kPaceSlowdown = 2.0;
bool keeps_its_pace(std::span<const double> values) {
  std::vector<double> sizes;
  for (const double value : values) {
    if (finite(value)) sizes.push_back(std::fabs(value));
  }
  if (sizes.size() < 3) return true;
  const double before = sizes[sizes.size() - 2] / sizes[sizes.size() - 3];
  const double last = sizes.back() / sizes[sizes.size() - 2];
  return sizes.back() == 0.0 || last <= kPaceSlowdown * before;
}

// 0 where the values' size falls steadily to the last probe, ending at most kOfSize of
// where the fall began, and the far probes keep falling.
bool falls_to_zero(std::span<const double> values, const std::function<std::vector<double>()>& far) {
  const std::optional<Fall> fall = steady_fall(values);
  if (!fall) return false;
  const double first = std::fabs(values[fall->start]);
  const double from = *std::ranges::max_element(values.subspan(fall->start), {}, [](double v) { return std::fabs(v); });
  const double last = std::fabs(values.back());
  if (!(last <= kOfSize * std::max(first, std::fabs(from)))) return false;
  // The nearest values still fall: a fall that levels off at a value is no 0.
  if (!falls_after(values, values.size() - std::min(values.size() - fall->start, kFallSpan))) return false;
  const std::vector<double> farther = far();
  if (farther.empty() && !keeps_its_pace(values.subspan(fall->start))) return false;
  return far_keeps_falling(last, far);
}

// The last value where every value is within kRelative of it and the nearest
// kFallProbes are exactly it: what the expression adds to a constant stays below 1e-9
// of it until rounding absorbs it (648 + 6e-10*(1 - cos(x)) at 0), or a constant.
std::optional<double> settled_throughout(std::span<const double> values) {
  const std::size_t n = values.size();
  if (n < kFallProbes) return std::nullopt;
  const double last = values.back();
  if (!finite(last)) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    const bool near = k + kFallProbes >= n ? values[k] == last : std::fabs(values[k] - last) <= kRelative * std::fabs(last);
    if (!near) return std::nullopt;
  }
  return last;
}

// A value where the differences of the values fall steadily (their sign may change) to
// at most kRelative of the last value: the last value, which every later difference
// leaves where it is.
std::optional<double> differences_settle(std::span<const double> values) {
  if (values.size() < 2) return std::nullopt;
  std::vector<double> steps(values.size() - 1);
  for (std::size_t k = 0; k + 1 < values.size(); ++k) steps[k] = values[k + 1] - values[k];
  const std::optional<Fall> fall = steady_fall(steps);
  if (!fall || fall->nonzero < kFallProbes - 1) return std::nullopt;
  const double last = values.back();
  const double remaining = envelope(steps).back();
  if (!finite(last) || !(remaining <= kRelative * std::fabs(last))) return std::nullopt;
  return last;
}

// ±1 where the values grow steadily over the whole run: every step towards the target
// moves them the one way (an infinite value only after finite ones, and then every
// later one the same), by at least kFallFactor of the step before (a power law, a
// logarithm; rounding that takes over turns or stalls them), with one sign over the
// last kGrowthPart of the probes (at least kGrowthProbes), and each far probe larger
// still (or infinite like the one before); else nothing.
std::optional<double> grows(std::span<const double> values, const std::function<std::vector<double>()>& far) {
  const std::size_t n = values.size();
  const std::size_t needed = std::max(kGrowthProbes, static_cast<std::size_t>(std::ceil(kGrowthPart * static_cast<double>(n))));
  if (n < needed) return std::nullopt;
  const double last = values.back();
  if (std::isnan(last) || last == 0.0) return std::nullopt;
  const bool negative = std::signbit(last);
  std::size_t finite_end = n;
  while (finite_end > 0 && values[finite_end - 1] == last && std::isinf(last)) --finite_end;
  if (finite_end == 0) return std::nullopt;
  double step_before = 0.0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (k >= finite_end) break;
    const double before = values[k];
    if (!finite(before)) return std::nullopt;
    const double step = values[k + 1] - before;
    if (std::isnan(step) || step == 0.0 || std::signbit(step) != negative) return std::nullopt;
    if (finite(step) && std::fabs(step) < kFallFactor * step_before) return std::nullopt;
    step_before = std::fabs(step);
  }
  std::size_t start = n - 1;
  while (start > 0 && values[start - 1] != 0.0 && std::signbit(values[start - 1]) == negative) --start;
  if (n - start < needed) return std::nullopt;
  double reached = std::fabs(last);
  for (const double value : far()) {
    if (std::isnan(value)) continue;
    if (value == 0.0 || std::signbit(value) != negative) return std::nullopt;
    if (!(std::fabs(value) > reached) && !(std::isinf(value) && std::isinf(reached))) return std::nullopt;
    reached = std::fabs(value);
  }
  return negative ? -1.0 : 1.0;
}

// The estimates of the steady run values[a..b], the nearest window first: Wynn's ε and
// Richardson's extrapolation over each window of up to kWindow values, the error the
// larger of the method's own and the change from the window one probe shorter.
std::vector<Estimate> run_estimate(std::span<const double> values, std::size_t a, std::size_t b, double ratio) {
  std::vector<Estimate> estimates;
  std::optional<Extrapolated> shorter;
  for (std::size_t end = a + 3; end <= b; ++end) {
    const std::size_t from = end + 1 > a + kWindow ? end + 1 - kWindow : a;
    const std::span<const double> window = values.subspan(from, end + 1 - from);
    std::optional<Extrapolated> found = wynn_epsilon(window);
    if (const std::optional<Extrapolated> polynomial = richardson(window, ratio);
        polynomial && (!found || polynomial->error < found->error)) {
      found = polynomial;
    }
    if (found && shorter) {
      const double error = std::max(found->error, std::fabs(found->value - shorter->value));
      // A limit within kOfSize of the size of the window's two nearest values is 0 (not
      // of the size of farther values: 7e-7 - 8e10*(exp(x) - 1) is no 0 for being small
      // beside -3e7).
      const double size = std::max(std::fabs(values[end]), std::fabs(values[end - 1]));
      const bool zero = std::fabs(found->value) <= kOfSize * size;
      const double allowed = zero ? kOfSize * size : kRelative * std::fabs(found->value);
      const double value = zero ? 0.0 : found->value;
      const double score = allowed > 0.0 ? error / allowed : (error == 0.0 ? 0.0 : kInf);
      estimates.push_back(Estimate{value, score, b, from, end, allowed});
    }
    shorter = found;
  }
  // The nearest window first.
  std::ranges::reverse(estimates);
  return estimates;
}

// The estimates of each steady run, the nearest run first: a run is a stretch of finite
// values whose differences are not 0 and each below kShrink of the one before.
std::vector<std::vector<Estimate>> run_estimates(std::span<const double> values, double ratio) {
  std::vector<std::vector<Estimate>> runs;
  std::size_t b = values.size();
  while (b > 0) {
    const std::size_t end = b - 1;
    std::size_t a = end;
    while (a > 0) {
      const std::size_t k = a - 1;
      if (!finite(values[k]) || !finite(values[k + 1]) || values[k] == values[k + 1]) break;
      if (k + 2 <= end) {
        const double step = std::fabs(values[k + 1] - values[k]);
        const double next = std::fabs(values[k + 2] - values[k + 1]);
        if (!(next < kShrink * step)) break;
      }
      a = k;
    }
    if (end + 1 - a >= kRunValues) runs.push_back(run_estimate(values, a, end, ratio));
    b = a == end ? end : a + 1;
  }
  return runs;
}

}  // namespace

// Each far probe (finite ones) falls below the one before, from `reached`, the size of
// the nearest probe: a value that stays is a limit the thirty decades did not reach
// (3.5e-4 + 6e11*sqrt(x) at 0).
bool far_keeps_falling(double reached, const std::function<std::vector<double>()>& far) {
  for (const double value : far()) {
    if (!finite(value)) continue;
    if (!(std::fabs(value) <= kFallFactor * reached) && value != 0.0) return false;
    reached = std::fabs(value);
  }
  return true;
}

std::optional<Estimate> extrapolated(std::span<const double> values, double ratio, const NoiseOf& noise,
                                    std::span<const double> bounds) {
  // Whether the window's values are all known within the error allowed.
  const auto within_bounds = [&](const Estimate& estimate) {
    if (bounds.empty()) return true;
    for (std::size_t k = estimate.first; k <= estimate.last; ++k) {
      if (!(bounds[k] <= estimate.allowed)) return false;
    }
    return true;
  };
  for (const std::vector<Estimate>& run : run_estimates(values, ratio)) {
    std::size_t tried = 0;
    for (const Estimate& estimate : run) {
      if (estimate.score > kErrorShare || !within_bounds(estimate)) continue;
      if (tried++ == kNoiseChecks) break;
      // Rounding grows towards the target: the window's nearest probes carry the most.
      // The nearest probe first: one too noisy settles it.
      const double gain = ratio < kRatio ? kFineNoiseGain : kNoiseGain;
      bool quiet = true;
      for (std::size_t k = estimate.last + 1; quiet && k-- > estimate.first && estimate.last - k < kNoisyProbes;) {
        quiet = gain * noise(k) <= estimate.allowed;
      }
      if (quiet) return estimate;
    }
  }
  return std::nullopt;
}

std::optional<Estimate> near_miss(std::span<const double> values) {
  std::optional<Estimate> best;
  for (const std::vector<Estimate>& run : run_estimates(values, kRatio)) {
    for (const Estimate& estimate : run) {
      if (estimate.score <= kNearMiss && (!best || estimate.score < best->score)) best = estimate;
    }
  }
  return best;
}

namespace {

// Room for the columns of a table over `n` values: on the stack for a window of Wynn's
// ε or Richardson's extrapolation (kWindow values), on the heap past that.
class Columns {
 public:
  explicit Columns(std::size_t n) : heap_(n > kInline ? 3 * n + 1 : 0) {}
  std::span<double> take(std::size_t offset, std::size_t count) {
    double* base = heap_.empty() ? inline_.data() : heap_.data();
    return {base + offset, count};
  }

 private:
  static constexpr std::size_t kInline = 16;
  std::array<double, 3 * kInline + 1> inline_{};
  std::vector<double> heap_;
};

}  // namespace

std::optional<Extrapolated> wynn_epsilon(std::span<const double> values) {
  const std::size_t n = values.size();
  if (n < 2) return std::nullopt;
  Extrapolated best{values[n - 1], std::fabs(values[n - 1] - values[n - 2])};
  // Three columns of the ε table in turn: the one before, the current and the next.
  Columns room(n);
  std::span<double> before = room.take(0, n + 1);
  std::span<double> column = room.take(n + 1, n);
  std::span<double> next = room.take(2 * n + 1, n);
  std::ranges::fill(before, 0.0);
  std::ranges::copy(values, column.begin());
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t size = column.size() - 1;
    next = next.first(size);
    for (std::size_t j = 0; j < size; ++j) {
      const double difference = column[j + 1] - column[j];
      if (difference == 0.0 || !finite(difference)) return best;
      next[j] = before[j + 1] + 1.0 / difference;
      if (!finite(next[j])) return best;
    }
    if (k % 2 == 0 && next.size() >= 2) {
      const double error = std::fabs(next.back() - next[next.size() - 2]);
      if (error < best.error) best = Extrapolated{next.back(), error};
    }
    // The column before is spent: it holds the next one's values after this turn.
    const std::span<double> spent = before;
    before = column;
    column = next;
    next = spent.first(std::min(spent.size(), n));
  }
  return best;
}

std::optional<Extrapolated> richardson(std::span<const double> values, double ratio) {
  const std::size_t n = values.size();
  if (n < 2) return std::nullopt;
  Extrapolated best{values[n - 1], std::fabs(values[n - 1] - values[n - 2])};
  // Each column in place of the one it comes from (entry j reads entries j and j + 1).
  Columns room(n);
  std::span<double> column = room.take(0, n);
  std::ranges::copy(values, column.begin());
  double factor = 1.0;
  for (std::size_t k = 1; k < n; ++k) {
    factor *= ratio;
    const std::size_t size = column.size() - 1;
    for (std::size_t j = 0; j < size; ++j) {
      column[j] = column[j + 1] + (column[j + 1] - column[j]) / (factor - 1.0);
      if (!finite(column[j])) return best;
    }
    column = column.first(size);
    if (column.size() >= 2) {
      const double error = std::fabs(column.back() - column[column.size() - 2]);
      if (error < best.error) best = Extrapolated{column.back(), error};
    }
  }
  return best;
}

double third_difference_noise(std::span<const double> nodes, std::span<const double> values) {
  double difference = 0.0;
  double spread = 0.0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    double product = 1.0;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (j != i) product *= nodes[i] - nodes[j];
    }
    difference += values[i] / product;
    spread += 1.0 / (product * product);
  }
  return std::fabs(difference) / std::sqrt(spread);
}

bool falls_after(std::span<const double> values, std::size_t from) {
  double before = std::fabs(values[from]);
  for (const double value : values.subspan(from + 1)) {
    if (!finite(value)) continue;
    if (!(std::fabs(value) < kShrink * before) && value != 0.0) return false;
    before = std::fabs(value);
  }
  return true;
}

bool lost_to_rounding(std::span<const double> values, std::span<const double> bounds, std::size_t k) {
  if (bounds.empty() || !finite(values[k])) return false;
  const double bound = bounds[k];
  if (!(bound <= kInf)) return true;
  if (bound <= kReadable * std::fabs(values[k])) return false;
  std::size_t before = k;
  while (before > 0 && !finite(values[before - 1])) --before;
  if (before == 0) return true;
  const double step = values[k] - values[before - 1];
  return !(bound + bounds[before - 1] <= kReadable * std::fabs(step));
}

std::vector<double> readable(std::span<const double> values, std::span<const double> bounds) {
  std::vector<double> kept(values.begin(), values.end());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (lost_to_rounding(values, bounds, k)) kept[k] = std::numeric_limits<double>::quiet_NaN();
  }
  return kept;
}

std::optional<double> approached_within_bounds(std::span<const double> values, std::span<const double> bounds) {
  const std::size_t n = values.size();
  if (bounds.size() != n || n < kFallProbes + 2) return std::nullopt;
  const double level = values.back();
  if (!finite(level) || !(bounds.back() <= kRelative * std::fabs(level))) return std::nullopt;
  const auto distance = [&](std::size_t k) { return std::fabs(values[k] - level); };
  const auto reached = [&](std::size_t k) { return finite(values[k]) && distance(k) <= bounds[k] + bounds.back(); };
  std::size_t first = n;
  while (first > 0 && reached(first - 1)) --first;
  if (n - first < kFallProbes) return std::nullopt;
  // The approach: the values before the reached ones, each nearer than the one before.
  std::size_t start = first;
  while (start > 0 && finite(values[start - 1]) && (start == first || distance(start - 1) > distance(start))) {
    --start;
  }
  if (first - start < 2 || !(distance(first - 1) <= kFallFactor * distance(start))) return std::nullopt;
  return level;
}

Reading read_probes(std::span<const double> all_values, const std::function<std::vector<double>()>& far,
                    const NoiseOf& noise, std::span<const double> bounds, std::span<const double> offset_bounds) {
  const std::size_t n = all_values.size();
  if (n == 0) return {};
  if (offset_bounds.empty()) offset_bounds = bounds;
  // The values lost to rounding are not read.
  const std::vector<double> kept = readable(all_values, bounds);
  const std::span<const double> values = kept;
  // A value read from the last probe alone is known to within kRelative of it.
  const bool last_known = offset_bounds.empty() || offset_bounds.back() <= kRelative * std::fabs(values.back());
  // Values that all round to one level are evidence of it only where the text gives it
  // exactly (its bound is 0), else where they were seen approaching it (below): values
  // that never moved (sin(x/1e40)/(x/1e40) at ±inf) show nothing.
  const bool last_exact = offset_bounds.empty() || offset_bounds.back() == 0.0;
  if (const std::optional<double> value = settled_throughout(values); value && last_exact) {
    return Reading{*value == 0.0 ? Verdict::kZero : Verdict::kValue, *value, n - 1};
  }
  // A fall to 0 is read from the sizes the values may have within their bounds.
  std::vector<double> sizes(all_values.begin(), all_values.end());
  for (std::size_t k = 0; k < sizes.size() && !bounds.empty(); ++k) sizes[k] = std::fabs(sizes[k]) + bounds[k];
  if (falls_to_zero(sizes, far)) return Reading{Verdict::kZero, 0.0, n - 1};
  // Differences that fall steadily until rounding absorbs them leave the limit itself.
  if (const std::optional<double> settled = differences_settle(values); settled && last_known) {
    return Reading{Verdict::kValue, *settled, n - 1};
  }
  if (const std::optional<Estimate> estimate = extrapolated(values, kRatio, noise, offset_bounds)) {
    // An extrapolated 0 is one within kOfSize of the nearest values' size; it stands, as
    // a fall to 0 does, only where the far probes keep falling (3e-9 + 2e12*x^0.3 at 0
    // extrapolates to within 1e-12 of the probes' 2e3, and stays at 3e-9 farther out).
    if (estimate->value != 0.0) return Reading{Verdict::kValue, estimate->value, estimate->nearest};
    if (falls_after(values, estimate->last) && far_keeps_falling(std::fabs(values[estimate->nearest]), far)) {
      return Reading{Verdict::kZero, 0.0, estimate->nearest};
    }
  }
  // Values that approach a level steadily and then reach it within their bounds.
  if (const std::optional<double> level = approached_within_bounds(values, offset_bounds)) {
    return Reading{*level == 0.0 ? Verdict::kZero : Verdict::kValue, *level, n - 1, true};
  }
  if (const std::optional<double> sign = grows(values, far)) return Reading{Verdict::kInfinite, *sign, n - 1};
  return {};
}

bool rests_on(std::span<const double> values, double level) {
  if (values.size() < kFallProbes) return false;
  return std::ranges::all_of(values.last(kFallProbes), [level](double value) { return value == level; });
}

bool level_borne_out(const std::function<std::vector<double>()>& farther_values, std::span<const double> values,
                     double level, const std::function<std::vector<double>()>& far) {
  // The values less `level`, those within kRelative of it as 0 (what a constant adds
  // below 1e-9 of it counts as it does where the probes read it).
  const auto less_level = [level](double value) {
    const double rest = value - level;
    return std::fabs(rest) <= kRelative * std::fabs(level) ? 0.0 : rest;
  };
  const std::function<std::vector<double>()> far_less_level = [&]() {
    std::vector<double> rests = far();
    for (double& value : rests) value = less_level(value);
    return rests;
  };
  std::vector<double> whole;
  for (const double value : values) whole.push_back(less_level(value));
  // A fall to the level within the probes themselves needs nothing farther out.
  if (falls_to_zero(whole, far_less_level)) return true;
  const std::vector<double> farther = farther_values();
  whole.clear();
  whole.reserve(farther.size() + values.size());
  for (const double value : farther) whole.push_back(less_level(value));
  for (const double value : values) whole.push_back(less_level(value));
  // Where the expression has no value farther out, the values from there on.
  std::size_t start = whole.size();
  while (start > 0 && finite(whole[start - 1])) --start;
  const std::span<const double> seen = std::span<const double>(whole).subspan(start);
  const std::optional<double> settled = settled_throughout(seen);
  if (settled && *settled == 0.0) return true;
  if (falls_to_zero(seen, far_less_level)) return true;
  // A fall that rounding or an underflow cuts short (exp(-1/x^2) drops from 1e-4 to 0
  // within a decade): steady over at least kFarSizes sizes other than 0, down to at most
  // kFarDrop of the largest before the zeros. Rounding residues of a cancelled
  // difference do not fall so: once not 0, they are at least an ulp over the terms.
  if (const std::optional<Fall> fall = steady_fall(seen, true); fall && fall->nonzero >= kFarSizes) {
    double largest = 0.0;
    double smallest = kInf;
    for (const double value : seen.subspan(fall->start)) {
      largest = std::max(largest, std::fabs(value));
      if (value != 0.0) smallest = std::min(smallest, std::fabs(value));
    }
    if (smallest <= kFarDrop * largest &&
        std::ranges::all_of(far_less_level(), [](double value) { return !finite(value) || value == 0.0; })) {
      return true;
    }
  }
  // Neither: the level stands unless the values farther out settle elsewhere, kFarRun
  // in a row away from it and within kFarAgree of their distance from it of one another
  // (a value the expression has beyond the decades where its digits cancel); values
  // that only oscillate there show no other level.
  const std::span<const double> rests = std::span<const double>(whole).first(farther.size());
  for (std::size_t k = 0; k + kFarRun <= rests.size(); ++k) {
    const std::span<const double> run = rests.subspan(k, kFarRun);
    if (!std::ranges::all_of(run, [](double value) { return finite(value) && value != 0.0; })) continue;
    if (!std::ranges::all_of(run, [&](double value) { return std::signbit(value) == std::signbit(run.front()); })) {
      continue;
    }
    const auto [low, high] = std::ranges::minmax(run, {}, [](double value) { return std::fabs(value); });
    if (std::fabs(high) - std::fabs(low) <= kFarAgree * std::fabs(low)) return false;
  }
  return true;
}

}  // namespace limit_detail

namespace {

using limit_detail::Verdict;
using symbolic::Node;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::unexpected<KorvaneError> fail(std::string_view message) {
  return std::unexpected(KorvaneError::generic(std::string(message)));
}

// The whole powers of ten the probes use, 10^-kLargestDecade through 10^kLargestDecade.
constexpr int kLargestDecade = 300;

// The decimal in [first, last) as the double nearest it (±inf or 0 past the doubles).
double read_decimal(const char* first, const char* last) {
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(first, last, value);
  if (read.ec == std::errc::result_out_of_range) return std::strtod(std::string(first, last).c_str(), nullptr);
  if (read.ec != std::errc()) throw InternalFault("a decimal written for a probe does not read back");
  return value;
}

// 10^k, correctly rounded (the probes show as the decimals they are), for |k| up to
// kLargestDecade; written and read once.
double power_of_ten(int k) {
  static const std::array<double, 2 * kLargestDecade + 1> powers = [] {
    std::array<double, 2 * kLargestDecade + 1> table{};
    for (int j = -kLargestDecade; j <= kLargestDecade; ++j) {
      std::array<char, 16> digits{};
      const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(), j);
      std::string decimal = "1e";
      decimal.append(digits.data(), written.ptr);
      table[static_cast<std::size_t>(j + kLargestDecade)] = read_decimal(decimal.data(), decimal.data() + decimal.size());
    }
    return table;
  }();
  if (k < -kLargestDecade || k > kLargestDecade) throw InternalFault("a probe's decade is out of the table");
  return powers[static_cast<std::size_t>(k + kLargestDecade)];
}

// 1/`offset` to 15 significant digits, so that 1/1e-29 shows as the 1e29 it stands for:
// a power of ten's reciprocal from the table, any other written and read back.
double reciprocal_shown(double offset) {
  const double reciprocal = 1.0 / offset;
  if (std::isfinite(reciprocal) && reciprocal >= 1.0) {
    const int decade = static_cast<int>(std::lround(std::log10(reciprocal)));
    if (decade <= kLargestDecade && power_of_ten(-decade) == offset) return power_of_ten(decade);
  }
  std::array<char, 40> digits{};
  const std::to_chars_result written =
      std::to_chars(digits.data(), digits.data() + digits.size(), reciprocal, std::chars_format::general, 15);
  if (written.ec != std::errc()) throw InternalFault("a probe's reciprocal cannot be written");
  return read_decimal(digits.data(), written.ptr);
}

// The probes beside a finite target run from 10^kFirstDecade of its size (or from 1 of the
// unit it is written in, at 0) down by kRatio at a time: to 10^kFinestDecade of its size,
// where the target's rounding takes over, or over kZeroDecades beside 0.
// The error a value may carry (as the probes' extrapolation is allowed).
constexpr double kRelativeError = 1e-9;
constexpr int kFirstDecade = -1;
constexpr int kFinestDecade = -15;
constexpr int kZeroDecades = 30;
// The far probes that a 0 or a growth beside 0 or ±∞ must continue to: the offset (or
// 1/x) this many decades beyond the first probe.
constexpr std::array<int, 5> kFarDecades = {45, 60, 100, 200, 300};
// A text's arguments are read for growth at this many of the nearest probes.
constexpr std::size_t kNearestArguments = 8;
// Noise probes sit at these multiples of kJitter of its offset beside a probe (enough
// to move the rounding of 1 + x/c for x/c down to about 1e-11).
constexpr double kJitter = 0x1p-14;
constexpr std::array<double, 4> kJitterNodes = {-1.0, 0.0, 1.6180339887498949, 2.4142135623730951};

// The variable `offset` above a finite target as the target is otherwise: its
// uncertainty and lineage kept, so that the result carries the expression's propagation
// of them, and in its unit where it has one of its own.
Result<KvnValue> probe_above(const KvnValue& target, double point, double offset) {
  if (!target.is(ValueKind::Quantity)) {
    return KvnValue::quantity(UncertaintyValue::exact(point + offset), RationalUnit());
  }
  const Quantity& quantity = target.as_quantity();
  KORVANE_TRY(UncertaintyValue probe, quantity.value().propagate_add(UncertaintyValue::exact(offset)));
  if (has_own_unit(target)) return KvnValue::quantity(std::move(probe), quantity.shared_unit());
  return KvnValue::quantity(std::move(probe), RationalUnit());
}

// A limit's value with its mean moved to `mean`: a Number where the value holds nothing
// more than its mean (a Number, or a Quantity without a unit of its own or an
// uncertainty), else the value with its unit, uncertainty and lineage kept.
Result<KvnValue> moved_to(const KvnValue& value, double mean) {
  if (value.is(ValueKind::Number) || (!has_own_unit(value) && value.as_quantity().value().is_exact()))
    return KvnValue::number(mean);
  KORVANE_TRY(Quantity moved, value.as_quantity().shift_mean_to(mean));
  return KvnValue::quantity(std::move(moved));
}

// The lineage coefficient a source settles on over probes nearing the target, read as
// the value is: `coefficients[0]` at the nearest probe, then outward, at `offsets`
// (distances to the target, or 1/x toward ±∞). The nearest coefficient where the two
// nearest agree within kCoefficientAgreement; 0 where those read (three or four) fall
// toward it as a steady power of the offset; the end of a geometric approach that the
// probes show; none where the coefficient does not settle.
constexpr double kCoefficientAgreement = 1e-9;
constexpr double kCoefficientSettled = 1e-6;
// The smallest power of the offset a fall toward 0 shows; how far the power read over a
// nearer step may lie below that over the next one out (part of it): a fall that
// flattens toward the target, as a + b·offset does, is no fall toward 0; and how far
// above it (a steady fall, x·ln x as x, not a swing).
constexpr double kLeastFallPower = 0.05;
constexpr double kFallPowerFlattening = 1e-6;
constexpr double kFallPowerSteepening = 0.2;
// How far the ratios of successive differences read over two steps of a geometric
// approach may differ (part of the larger).
constexpr double kTailRatioSpread = 0.1;

std::optional<double> settled_coefficient(std::span<const double> coefficients, std::span<const double> offsets) {
  const auto agree = [](double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance * std::fmax(std::fabs(a), std::fabs(b));
  };
  if (coefficients.size() < 2) return coefficients.empty() ? std::nullopt : std::optional(coefficients[0]);
  const double c0 = coefficients[0];
  const double c1 = coefficients[1];
  if (agree(c0, c1, kCoefficientAgreement)) return c0;
  if (coefficients.size() < 3 || c0 == 0.0 || c1 == 0.0) return std::nullopt;
  // A fall toward 0: c ∝ offset^p over every step read, p no smaller over a nearer
  // step than over the next one out (x, x·ln x, √x alike).
  const auto falls_to_zero = [&] {
    double nearer_power = 0.0;
    for (std::size_t k = 0; k + 1 < coefficients.size(); ++k) {
      const double near = coefficients[k];
      const double far = coefficients[k + 1];
      if (near == 0.0 || far == 0.0 || std::signbit(near) != std::signbit(far)) return false;
      const double power = std::log(std::fabs(near / far)) / std::log(offsets[k] / offsets[k + 1]);
      if (!(power >= kLeastFallPower)) return false;
      if (k > 0 && (nearer_power < power * (1.0 - kFallPowerFlattening) ||
                    nearer_power > power * (1.0 + kFallPowerSteepening))) {
        return false;
      }
      nearer_power = power;
    }
    return true;
  };
  if (falls_to_zero()) return 0.0;
  // Differences that shrink as a geometric tail does: the tail's end where it lies
  // within kCoefficientSettled of the nearest coefficient, or where the next three
  // probes out show the same ratio and end.
  const auto tail_end = [&](std::size_t first) -> std::optional<std::pair<double, double>> {
    const double near_step = coefficients[first] - coefficients[first + 1];
    const double far_step = coefficients[first + 1] - coefficients[first + 2];
    if (far_step == 0.0 || !(std::fabs(near_step) < std::fabs(far_step))) return std::nullopt;
    const double ratio = near_step / far_step;
    if (!(ratio > 0.0)) return std::nullopt;
    return std::pair{ratio, coefficients[first] + near_step * ratio / (1.0 - ratio)};
  };
  const std::optional<std::pair<double, double>> near_tail = tail_end(0);
  if (!near_tail) return std::nullopt;
  if (agree(c0, near_tail->second, kCoefficientSettled)) return near_tail->second;
  if (coefficients.size() < 4) return std::nullopt;
  const std::optional<std::pair<double, double>> far_tail = tail_end(1);
  if (!far_tail || !agree(near_tail->first, far_tail->first, kTailRatioSpread) ||
      !agree(near_tail->second, far_tail->second, kCoefficientSettled)) {
    return std::nullopt;
  }
  return near_tail->second;
}

// The lineage a limit settles on over `lineages` (the nearest probe's first, then
// outward, at `offsets`), every source read by settled_coefficient; none where a source's
// coefficient does not settle.
std::optional<Lineage> settled_lineage(std::span<const Lineage> lineages, std::span<const double> offsets) {
  std::set<SourceId> sources;
  for (const Lineage& lineage : lineages) {
    for (const LineageTerm& term : lineage.terms()) sources.insert(term.id);
  }
  std::vector<LineageTerm> settled;
  std::vector<double> coefficients(lineages.size());
  for (const SourceId id : sources) {
    for (std::size_t k = 0; k < lineages.size(); ++k) {
      const auto terms = lineages[k].terms();
      const auto found = std::ranges::find(terms, id, &LineageTerm::id);
      coefficients[k] = found == terms.end() ? 0.0 : found->coefficient;
    }
    const std::optional<double> coefficient = settled_coefficient(coefficients, offsets);
    if (!coefficient) return std::nullopt;
    settled.push_back({id, *coefficient});
  }
  return Lineage::from_terms(settled);
}

// The mean of a probe's value; the member's error for a value that is no number.
Result<double> mean_of(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return value.as_number();
  if (value.is(ValueKind::Quantity)) return value.as_quantity().mean();
  return fail(fmt::format("limit expects the expression to give a number, got {}", value.type_name()));
}

// ---- The series route ----------------------------------------------------------------

// The script's one-argument functions that the symbolic engine reads alike (the
// script's `log` is base 10, the engine's natural, so it is not here).
constexpr std::string_view kSharedFunctions[] = {"sin", "cos", "tan", "exp", "ln", "sqrt"};

// Whether the script binds `name` to a plain exact finite number (a Number, or a
// Quantity without a unit of its own or an uncertainty); if so it is noted in `names`
// with that number, once.
bool note_bound_number(const std::string& name, const Environment& env,
                       std::vector<std::pair<std::string, double>>& names) {
  const KvnValue* bound = env.find(name);
  if (bound == nullptr) return false;
  double value = 0.0;
  if (bound->is(ValueKind::Number)) {
    value = bound->as_number();
  } else if (bound->is(ValueKind::Quantity) && !has_own_unit(*bound) && bound->as_quantity().value().is_exact()) {
    value = bound->as_quantity().mean();
  } else {
    return false;
  }
  if (!std::isfinite(value)) return false;
  if (std::ranges::find(names, name, &std::pair<std::string, double>::first) == names.end()) {
    names.emplace_back(name, value);
  }
  return true;
}

// Whether the script expression reads as the engine reads its text: plain numbers, the
// variable, names the script binds to plain exact numbers (collected in `names`), the
// four operations and powers, and the shared functions; no unit, uncertainty or other
// construct. Past the parser's depth it declines.
bool engine_reads_alike(const ast::Expr& expr, std::string_view variable, const Environment& env,
                        std::vector<std::pair<std::string, double>>& names, std::size_t depth) {
  if (depth > ast::kMaxExprDepth) return false;
  if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
    return !literal->unit && !literal->uncertainty && !literal->minus_uncertainty;
  }
  if (const auto* op = expr.get_if<ast::BinaryOp>()) {
    if (op->group_before_unit) return false;
    if (op->op != ast::BinOp::Add && op->op != ast::BinOp::Sub && op->op != ast::BinOp::Mul &&
        op->op != ast::BinOp::Div && op->op != ast::BinOp::Pow) {
      return false;
    }
    return engine_reads_alike(*op->left, variable, env, names, depth + 1) &&
           engine_reads_alike(*op->right, variable, env, names, depth + 1);
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    if (std::ranges::find(kSharedFunctions, call->name) == std::end(kSharedFunctions)) return false;
    if (call->args.size() != 1 || !call->kwargs.empty()) return false;
    return engine_reads_alike(call->args.front(), variable, env, names, depth + 1);
  }
  if (const auto* identifier = expr.get_if<ast::Identifier>()) {
    const std::string& name = identifier->name;
    if (name == variable) return true;
    // The engine reads these as its constants whatever the script binds to them.
    if (name == "e" || name == "pi" || name == "True" || name == "False") return false;
    return note_bound_number(name, env, names);
  }
  return false;
}

// The orders of a series read to find where a base leaves 1 and how fast an exponent
// grows.
constexpr std::uint64_t kOrdersRead = 8;

// The order of the first term after the constant of `node`'s series about `at` that is
// not 0, where the constant is exactly `constant`; nothing where the arithmetic gives no
// such term within kOrdersRead orders.
std::optional<std::size_t> leading_order(const Node& node, const std::string& variable, double at, double constant) {
  const std::optional<symbolic::TaylorCoefficients> series =
      symbolic::taylor_coefficients(node, variable, at, kOrdersRead, symbolic::FunctionValues::kNumbers);
  if (!series || series->values.empty() || series->values.front() != constant) return std::nullopt;
  for (std::size_t k = 1; k < series->values.size(); ++k) {
    if (!std::isfinite(series->values[k])) return std::nullopt;
    if (series->values[k] != 0.0) return k;
  }
  return std::nullopt;
}

// Whether `tree` holds a power b^v with b = 1 at `at` and v a pole there, b leaving 1 no
// faster than v grows (b - 1 ~ h^m, 1/v ~ h^p, m ≤ p: (1 + 10*u)^(1/u) at 0, whose limit
// is e^10, not 1). The engine's arithmetic reads such a power as 1^∞ = 1 and refuses
// that series only after checking it, so the series route leaves these texts to the
// probes; where b leaves 1 faster (cos(x)^(1/x)) the engine's 1 is the limit and stays.
// The walk keeps its own stack and does not enter an exponent or a base once read whole:
// each node is walked once and read by at most one series.
bool power_read_as_one(const Node& tree, const std::string& variable, double at) {
  std::vector<const Node*> stack{&tree};
  while (!stack.empty()) {
    const Node& node = *stack.back();
    stack.pop_back();
    if (node.kind() == symbolic::NodeKind::Pow && node.right().depends_on(variable)) {
      const std::optional<std::size_t> growth =
          leading_order(Node::div(Node::number(1.0), node.right()), variable, at, 0.0);
      const std::optional<std::size_t> departure =
          growth ? leading_order(node.left(), variable, at, 1.0) : std::nullopt;
      if (departure && *departure <= *growth) return true;
      // A base read whole is not walked again.
      if (!growth) stack.push_back(&node.left());
      continue;
    }
    for (const Node& child : node.children()) stack.push_back(&child);
  }
  return false;
}

// The constant term of the series of `tree` about `point` (the variable's only name), or
// about 0 in u where x = sign/u for an infinite target; nothing where the series does
// not exist or is not a plain number. A failure that ends the evaluation is returned.
Result<std::optional<double>> series_constant(const Node& tree, const std::string& variable, double point,
                                              bool* imprecise = nullptr) {
  Node about = tree;
  double at = point;
  if (std::isinf(point)) {
    about = tree.subst(variable, Node::div(Node::number(point > 0 ? 1.0 : -1.0), Node::symbol(variable))).simplify();
    at = 0.0;
  }
  // Within the engine's limits only (past them the series says so).
  if (symbolic::check_limits(about) && power_read_as_one(about, variable, at)) return std::optional<double>();
  Result<Node> series = about.series(variable, Node::number(at), 0);
  if (!series) {
    if (ends_evaluation(series.error())) return std::unexpected(std::move(series).error());
    if (imprecise != nullptr) {
      *imprecise = series.error().display().find("cannot be computed to full precision") != std::string::npos;
    }
    return std::optional<double>();
  }
  // The constant is taken only with its rounding bound, where that is within the error
  // allowed: a constant whose digits cancelled is no answer.
  const std::pair<std::string, double> bound[] = {{variable, at}};
  const std::optional<symbolic::RoundedValue> constant = symbolic::rounded_numeric_value(*series, bound);
  if (!constant) return std::optional<double>();
  const double value = static_cast<double>(constant->value);
  if (!std::isfinite(value) || !(static_cast<double>(constant->error) <= kRelativeError * std::fabs(value))) {
    if (imprecise != nullptr) *imprecise = true;
    return std::optional<double>();
  }
  return std::optional<double>(value);
}

// The point beside the target where the script's reading and the engine's are compared.
double check_point(double point) {
  return std::isinf(point) ? std::copysign(1024.0, point) : point + 0.0078125 * std::max(1.0, std::fabs(point));
}

// Whether the script's value and the engine's at the check point are both finite and
// agree.
bool readings_agree(std::optional<double> script_value, std::optional<double> engine_value) {
  if (!script_value || !engine_value || !std::isfinite(*script_value) || !std::isfinite(*engine_value)) return false;
  const double size = std::max(std::fabs(*script_value), std::fabs(*engine_value));
  return std::fabs(*script_value - *engine_value) <= 1e-6 * size;
}

// The limit by the series route; nothing where the route declines (the engine would
// read the text otherwise than the script, the series does not exist, or the script's
// value at a check point differs from the engine's).
Result<std::optional<double>> limit_by_series(const ast::Expr& expression, const std::string& text,
                                              const std::string& variable, const KvnValue& target, double point,
                                              const KvnInterpreter& interpreter, Environment& env, bool& series_read) {
  const bool exact_plain = target.is(ValueKind::Number) || target.is(ValueKind::String) ||
                           (!has_own_unit(target) && target.as_quantity().value().is_exact());
  if (!exact_plain) return std::optional<double>();
  std::vector<std::pair<std::string, double>> names;
  if (!engine_reads_alike(expression, variable, env, names, 0)) return std::optional<double>();
  Result<Node> parsed = symbolic::SymbolicParser::parse_str(text);
  if (!parsed) {
    if (ends_evaluation(parsed.error())) return std::unexpected(std::move(parsed).error());
    return std::optional<double>();
  }
  Node tree = std::move(*parsed);
  for (const auto& [name, value] : names) tree = tree.subst(name, Node::number(value));
  std::set<std::string> free;
  tree.free_symbols(free);
  if (std::ranges::any_of(free, [&](const std::string& name) { return name != variable; })) {
    return std::optional<double>();
  }
  // One check point beside the target, where both readings must agree.
  const double check = check_point(point);
  env.bind(variable, KvnValue::number(check));
  Result<KvnValue> scripted = interpreter.eval_expr(expression, env);
  if (!scripted) {
    if (ends_evaluation(scripted.error())) return std::unexpected(std::move(scripted).error());
    return std::optional<double>();
  }
  const Result<double> script_value = mean_of(*scripted);
  const std::pair<std::string, double> at_check[] = {{variable, check}};
  const std::optional<double> engine_value = symbolic::numeric_value(tree, at_check);
  if (!script_value || !readings_agree(*script_value, engine_value)) return std::optional<double>();
  bool imprecise = false;
  KORVANE_TRY(const std::optional<double> constant, series_constant(tree, variable, point, &imprecise));
  series_read = !imprecise;
  return constant;
}

// Whether `c` may stand in a text the series route reads from its tokens: ASCII digits,
// letters, "_", ".", the four operations, "^", parentheses and blanks.
bool plain_text_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
         c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '(' || c == ')' || c == ' ' || c == '\t';
}

// Whether a number token is written as digits, a fraction of digits and an exponent,
// each part optional after the first ("1", "0.09", "2.5e-3"), as both readers take it.
bool plain_number(std::string_view written) {
  std::size_t k = 0;
  const auto digits = [&] {
    const std::size_t from = k;
    while (k < written.size() && written[k] >= '0' && written[k] <= '9') ++k;
    return k > from;
  };
  if (!digits()) return false;
  if (k < written.size() && written[k] == '.') {
    ++k;
    if (!digits()) return false;
  }
  if (k < written.size() && (written[k] == 'e' || written[k] == 'E')) {
    ++k;
    if (k < written.size() && (written[k] == '+' || written[k] == '-')) ++k;
    if (!digits()) return false;
  }
  return k == written.size();
}

// The script's keywords, and the words either reader takes as a constant of its own.
constexpr std::string_view kReservedWords[] = {"for", "while", "let",  "if",  "then",     "else", "where",
                                               "return", "not", "and",  "or",  "True",     "False", "e",
                                               "pi",  "inf",   "infinity", "oo", "NaN"};

// A text at most this many tokens long nests no deeper than the script's parser allows.
constexpr std::size_t kWrittenTokens = 256;

// The names the script binds to plain exact numbers in a text whose tokens show that
// the engine and the script read it alike: plain numbers, the variable, such names,
// binary + - * / and ^ (one power to a level: the script writes no chain of powers),
// and the shared functions called by name (not bound in the script) on one argument;
// no unary sign, no product written without its operator (where the script may read a
// unit), nothing else. Nothing where the tokens show anything more.
std::optional<std::vector<std::pair<std::string, double>>> names_read_alike(std::string_view text,
                                                                             std::string_view variable,
                                                                             const Environment& env) {
  if (!std::ranges::all_of(text, plain_text_char)) return std::nullopt;
  script::KvnLexer lexer{text};
  const Result<std::vector<KvnToken>> read = lexer.tokenize();
  if (!read || read->empty() || read->size() > kWrittenTokens) return std::nullopt;
  const std::vector<KvnToken>& tokens = *read;
  const auto reserved = [](std::string_view name) {
    return std::ranges::find(kReservedWords, name) != std::end(kReservedWords);
  };
  if (reserved(variable)) return std::nullopt;
  enum class Last : std::uint8_t { kStart, kOperand, kOperator, kOpen, kFunction };
  Last last = Last::kStart;
  // Whether each open level has taken a power since its last + - * /.
  std::vector<bool> powered{false};
  std::vector<std::pair<std::string, double>> names;
  const auto operand_may_follow = [&] {
    return last == Last::kStart || last == Last::kOperator || last == Last::kOpen;
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const KvnToken& token = tokens[k];
    const KvnToken* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
    const bool opens_next = next != nullptr && next->kind == TokenKind::Op && next->text == "(";
    switch (token.kind) {
      case TokenKind::Number:
        if (!operand_may_follow() || !plain_number(token.text) || !std::isfinite(token.number)) return std::nullopt;
        last = Last::kOperand;
        break;
      case TokenKind::Ident: {
        if (!operand_may_follow() || reserved(token.text)) return std::nullopt;
        if (opens_next) {
          // A call: a shared function written against its "(".
          if (std::ranges::find(kSharedFunctions, token.text) == std::end(kSharedFunctions)) return std::nullopt;
          if (token.text == variable || env.find(token.text) != nullptr) return std::nullopt;
          if (next->column != token.column + token.text.size()) return std::nullopt;
          last = Last::kFunction;
          break;
        }
        // The engine reads a name of two letters ending in e before a power as a product
        // with e (xe^x is x * e^x).
        const bool powered_next = next != nullptr && next->kind == TokenKind::Op && next->text == "^";
        if (token.text.size() == 2 && token.text[1] == 'e' && powered_next) return std::nullopt;
        last = Last::kOperand;
        if (token.text == variable) break;
        if (!note_bound_number(token.text, env, names)) return std::nullopt;
        break;
      }
      case TokenKind::Op:
        if (token.text == "(") {
          if (!operand_may_follow() && last != Last::kFunction) return std::nullopt;
          powered.push_back(false);
          last = Last::kOpen;
        } else if (token.text == ")") {
          if (last != Last::kOperand || powered.size() < 2) return std::nullopt;
          powered.pop_back();
        } else if (token.text == "^") {
          if (last != Last::kOperand || powered.back()) return std::nullopt;
          powered.back() = true;
          last = Last::kOperator;
        } else if (token.text == "+" || token.text == "-" || token.text == "*" || token.text == "/") {
          if (last != Last::kOperand) return std::nullopt;
          powered.back() = false;
          last = Last::kOperator;
        } else {
          return std::nullopt;
        }
        break;
      default: return std::nullopt;
    }
  }
  if (last != Last::kOperand || powered.size() != 1) return std::nullopt;
  return names;
}

// The value of `node` (a tree as written from a text names_read_alike takes, its names
// replaced by their numbers) with the variable at `at`, in doubles, operation by
// operation from the left as the script computes it; NaN where the script has no value.
double as_the_script_computes(const Node& node, const std::string& variable, double at, std::size_t depth) {
  if (depth > kWrittenTokens) return std::numeric_limits<double>::quiet_NaN();
  const auto operand = [&](const Node& child) { return as_the_script_computes(child, variable, at, depth + 1); };
  switch (node.kind()) {
    case symbolic::NodeKind::Number: return node.value();
    case symbolic::NodeKind::Symbol: return node.name() == variable ? at : std::numeric_limits<double>::quiet_NaN();
    case symbolic::NodeKind::Add:
    case symbolic::NodeKind::Mul: {
      const bool sum = node.kind() == symbolic::NodeKind::Add;
      double value = operand(node.children().front());
      for (const Node& child : node.children().subspan(1)) {
        value = sum ? value + operand(child) : value * operand(child);
      }
      return value;
    }
    case symbolic::NodeKind::Sub: return operand(node.left()) - operand(node.right());
    case symbolic::NodeKind::Div: return operand(node.left()) / operand(node.right());
    case symbolic::NodeKind::Pow: return std::pow(operand(node.left()), operand(node.right()));
    case symbolic::NodeKind::Sin: return std::sin(operand(node.arg()));
    case symbolic::NodeKind::Cos: return std::cos(operand(node.arg()));
    case symbolic::NodeKind::Tan: return std::tan(operand(node.arg()));
    case symbolic::NodeKind::Exp: return std::exp(operand(node.arg()));
    case symbolic::NodeKind::Ln: return std::log(operand(node.arg()));
    case symbolic::NodeKind::Sqrt: return std::sqrt(operand(node.arg()));
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// The series route decided from the text alone, where its tokens show that the engine
// reads it as the script does: `decided` where they do (the script's own reading is then
// needed only for the probes), with the limit where the series gives it.
struct SeriesReading {
  bool decided = false;
  std::optional<double> limit;
  bool series_read = false;  // the series was read, and was not refused for its precision
};
Result<SeriesReading> limit_as_written(const std::string& text, const std::string& variable, const KvnValue& target,
                                       double point, const Environment& env) {
  const bool exact_plain = target.is(ValueKind::Number) || target.is(ValueKind::String) ||
                           (!has_own_unit(target) && target.as_quantity().value().is_exact());
  if (!exact_plain) return SeriesReading{};
  const std::optional<std::vector<std::pair<std::string, double>>> names = names_read_alike(text, variable, env);
  if (!names) return SeriesReading{};
  Result<Node> written = symbolic::SymbolicParser::parse_as_written(text);
  if (!written) {
    if (ends_evaluation(written.error())) return std::unexpected(std::move(written).error());
    return SeriesReading{};
  }
  Result<Node> simplified = symbolic::within_limits(written->simplify());
  if (!simplified) {
    if (ends_evaluation(simplified.error())) return std::unexpected(std::move(simplified).error());
    return SeriesReading{};
  }
  Node as_written = std::move(*written);
  Node tree = std::move(*simplified);
  for (const auto& [name, value] : *names) {
    as_written = as_written.subst(name, Node::number(value));
    tree = tree.subst(name, Node::number(value));
  }
  std::set<std::string> free;
  tree.free_symbols(free);
  if (std::ranges::any_of(free, [&](const std::string& name) { return name != variable; })) {
    return SeriesReading{true, std::nullopt};
  }
  // The check point beside the target: the text as written, operation by operation as
  // the script computes it, against the simplified tree the series reads.
  const double check = check_point(point);
  const std::pair<std::string, double> at_check[] = {{variable, check}};
  const std::optional<double> script_value = as_the_script_computes(as_written, variable, check, 0);
  const std::optional<double> engine_value = symbolic::numeric_value(tree, at_check);
  if (!readings_agree(script_value, engine_value)) return SeriesReading{true, std::nullopt};
  bool imprecise = false;
  KORVANE_TRY(const std::optional<double> constant, series_constant(tree, variable, point, &imprecise));
  return SeriesReading{true, constant, !imprecise};
}

// The rounding of point + offset in doubles, exactly (Knuth's two-sum).
double sum_rounding(double point, double offset) {
  const double sum = point + offset;
  const double offset_part = sum - point;
  const double point_part = sum - offset_part;
  return std::fabs((point - point_part) + (offset - offset_part));
}

// The script's value at a check point is read only where its rounding bound is within
// this part of it; the engine's value must agree with it within this part (and the bound).
constexpr double kCheckReadable = 1e-6;
constexpr double kCheckAgree = 1e-6;
// The check points: the first offset as check_point takes it, then moved by powers of
// kCheckStep nearer and farther in turn, up to kCheckMoves of each, until the script's
// value there is finite and readable.
constexpr double kCheckStep = 16.0;
constexpr int kCheckMoves = 12;

// The limit by the series of the text read in coherent units (see coherent_tree), where
// the script reads the text alike at a check point beside the target whose value
// rounding has not taken over: the constant term in the unit the script gives the text
// there. Nothing where the route declines; a failure that ends the evaluation is returned.
Result<std::optional<KvnValue>> limit_by_coherent_series(const ast::Expr& expression, const std::string& variable,
                                                         const KvnValue& target, double point,
                                                         const KvnInterpreter& interpreter, Environment& env) {
  using Declined = std::optional<KvnValue>;
  const bool has_unit = has_own_unit(target);
  if (target.is(ValueKind::Quantity) && !target.as_quantity().value().is_exact()) return Declined();
  if (variable == "e" || variable == "pi") return Declined();
  double scale = 1.0;
  if (has_unit) {
    const RationalUnit& unit = target.as_quantity().unit();
    if (unit.offset() != 0.0 || !(unit.scale() > 0.0) || !std::isfinite(unit.scale())) return Declined();
    scale = unit.scale();
  }
  const double coherent_point = point * scale;
  const std::optional<Node> tree = coherent_tree(expression, variable, coherent_point, interpreter.globals());
  if (!tree) return Declined();
  std::set<std::string> free;
  tree->free_symbols(free);
  if (std::ranges::any_of(free, [&](const std::string& name) { return name != variable && name != "e" && name != "pi"; })) {
    return Declined();
  }
  // The check: the script's value (in coherent units) against the engine's.
  std::optional<KvnValue> checked;
  double checked_offset = 0.0;
  const double first = std::isinf(point) ? 1024.0 : 0.0078125 * std::max(1.0, std::fabs(point));
  for (int move = 0; move <= 2 * kCheckMoves && !checked; ++move) {
    const int power = move % 2 == 0 ? move / 2 : -(move + 1) / 2;
    const double offset = first * std::pow(kCheckStep, power);
    const double x = std::isinf(point) ? std::copysign(offset, point) : point + offset;
    if (!std::isfinite(x) || (!std::isinf(point) && x == point)) continue;
    KORVANE_TRY(KvnValue at, std::isinf(point) ? Result<KvnValue>(has_unit ? KvnValue::quantity(UncertaintyValue::exact(x), target.as_quantity().shared_unit())
                                                                          : KvnValue::number(x))
                                               : probe_above(target, point, offset));
    env.bind(variable, std::move(at));
    Result<KvnValue> scripted = interpreter.eval_expr(expression, env);
    if (!scripted) {
      if (ends_evaluation(scripted.error())) return std::unexpected(std::move(scripted).error());
      continue;
    }
    const Result<double> mean = mean_of(*scripted);
    if (!mean || !std::isfinite(*mean)) continue;
    double result_scale = 1.0;
    if (scripted->is(ValueKind::Quantity)) {
      const RationalUnit& unit = scripted->as_quantity().unit();
      if (unit.offset() != 0.0 || !(unit.scale() > 0.0)) return Declined();
      result_scale = unit.scale();
    }
    // The variable carries the rounding of point + offset and of its conversion, which
    // the engine's reading does not share.
    const double converted = x * scale;
    const double carried = (std::isinf(point) ? 0.0 : sum_rounding(point, offset) * scale) +
                           (scale == 1.0 ? 0.0 : std::numeric_limits<double>::epsilon() * std::fabs(converted));
    const std::optional<Rounded> bound =
        rounding_bound(expression, variable, Rounded{converted, carried}, interpreter.globals());
    if (!bound || !(bound->bound <= kCheckReadable * std::fabs(bound->value))) continue;
    const std::pair<std::string, double> at_check[] = {{variable, x * scale}};
    const std::optional<double> engine_value = symbolic::numeric_value(*tree, at_check);
    const double script_value = *mean * result_scale;
    if (!engine_value || !std::isfinite(*engine_value)) return Declined();
    const double size = std::max(std::fabs(script_value), std::fabs(*engine_value));
    if (!(std::fabs(script_value - *engine_value) <= kCheckAgree * size + bound->bound)) return Declined();
    checked = std::move(*scripted);
    checked_offset = offset * scale;
  }
  if (!checked) return Declined();
  // Beside 0 the series is read in u = x/s, s the check point's offset, where the text's
  // own scale shows: its coefficients are then of the size of its values there.
  const Node scaled = coherent_point == 0.0
                          ? tree->subst(variable, Node::mul({Node::number(checked_offset), Node::symbol(variable)}))
                          : *tree;
  Result<Node> simplified = symbolic::within_limits(scaled.simplify());
  if (!simplified) {
    if (ends_evaluation(simplified.error())) return std::unexpected(std::move(simplified).error());
    return Declined();
  }
  KORVANE_TRY(const std::optional<double> constant, series_constant(*simplified, variable, coherent_point));
  if (!constant) return Declined();
  // Everything the route reads is exact: the result is the constant in the check's unit.
  if (!has_own_unit(*checked)) return std::optional<KvnValue>(KvnValue::number(*constant));
  const Quantity& in_unit = checked->as_quantity();
  KvnValue value = KvnValue::quantity(UncertaintyValue::exact(*constant / in_unit.unit().scale()), in_unit.shared_unit());
  return std::optional<KvnValue>(std::move(value));
}

// ---- The probe route -----------------------------------------------------------------

struct Probes {
  std::vector<KvnValue> at;
  std::vector<std::optional<KvnValue>> values;
  std::vector<double> means;
  std::vector<double> bounds;         // each mean's rounding bound, the probe taken as it is
  std::vector<double> offset_bounds;  // the same, the probe taken at its offset as written
};


}  // namespace

namespace {

// A target written as an infinity and a unit ("inf s", "-inf km"): ±inf in that unit;
// nothing for any other value. A unit that does not resolve fails as a unit text does.
Result<std::optional<KvnValue>> infinity_in_unit(const KvnValue& target) {
  if (!target.is(ValueKind::String)) return std::optional<KvnValue>();
  const std::string_view written = unicode::trim(target.as_string());
  const std::size_t blank = written.find(' ');
  if (blank == std::string_view::npos) return std::optional<KvnValue>();
  const std::optional<double> point = value_to_point(KvnValue::string(std::string(written.substr(0, blank))));
  if (!point || !std::isinf(*point)) return std::optional<KvnValue>();
  KORVANE_TRY(SharedUnit unit, resolve_shared_unit_text(unicode::trim(written.substr(blank + 1))));
  return std::optional<KvnValue>(KvnValue::quantity(UncertaintyValue::exact(*point), std::move(unit)));
}

}  // namespace

namespace {

// How deep a sum is taken apart into the limits of its terms, on this thread.
constexpr std::size_t kTermLevels = 3;
// A sum of two terms' limits stands where it is at least this part of their sizes.
constexpr double kTermCancel = 0.5;
thread_local std::size_t term_level = 0;

// The limit of a sum or a difference as that of its two terms, where each is a plain
// finite number; nothing where the expression is no sum, a term's limit is refused,
// infinite or holds a unit or a spread, or the sum is kTermLevels deep. A failure that
// ends the evaluation is returned.
Result<std::optional<double>> limit_by_terms(const ast::Expr& expression, const std::string& variable,
                                             const KvnValue& target, const KvnInterpreter& interpreter) {
  const auto* op = expression.get_if<ast::BinaryOp>();
  if (op == nullptr || op->group_before_unit || (op->op != ast::BinOp::Add && op->op != ast::BinOp::Sub)) {
    return std::optional<double>();
  }
  if (term_level >= kTermLevels) return std::optional<double>();
  ++term_level;
  struct Leave {
    ~Leave() { --term_level; }
  } leave;
  std::array<double, 2> limits{};
  const ast::Expr* terms[] = {&*op->left, &*op->right};
  for (std::size_t k = 0; k < 2; ++k) {
    const KvnValue args[] = {KvnValue::string(expr_to_string(*terms[k])), KvnValue::string(variable), target};
    Result<KvnValue> limit = calc_limit(args, interpreter);
    if (!limit) {
      if (ends_evaluation(limit.error())) return std::unexpected(std::move(limit).error());
      return std::optional<double>();
    }
    if (!limit->is(ValueKind::Number) || !std::isfinite(limit->as_number())) return std::optional<double>();
    limits[k] = limit->as_number();
  }
  // Each term's limit is known to within its own part of it: a sum that cancels them
  // beyond kTermCancel keeps too few of those digits (1 - cos(1/x) at 1e5).
  const double sum = op->op == ast::BinOp::Add ? limits[0] + limits[1] : limits[0] - limits[1];
  if (!(std::fabs(sum) >= kTermCancel * (std::fabs(limits[0]) + std::fabs(limits[1])))) return std::optional<double>();
  return std::optional<double>(sum);
}

}  // namespace

Result<KvnValue> calc_limit(std::span<const KvnValue> args, const KvnInterpreter& interpreter) {
  if (args.size() != 3) return fail("limit expects (expression_string, variable_string, target_point)");
  if (!args[0].is(ValueKind::String)) return fail("limit expects expression string");
  if (!args[1].is(ValueKind::String)) return fail("limit expects variable string");
  // An infinite target may name a unit ("inf s"): the variable is then a quantity in it.
  KORVANE_TRY(const std::optional<KvnValue> infinite_in_unit, infinity_in_unit(args[2]));
  const KvnValue& at_target = infinite_in_unit ? *infinite_in_unit : args[2];
  const std::optional<double> target = value_to_point(at_target);
  if (!target) return fail(fmt::format("limit target must be a number or one of: {}", kPointWords));
  std::string variable = variable_as_written(args[1].as_string(), args[0].as_string());
  KORVANE_CHECK(symbolic::check_variable_name(variable));
  const std::string_view variables[] = {variable};
  KORVANE_TRY(const std::string text,
              preprocess_symbolic_expression(args[0].as_string(), interpreter.globals(), variables));
  // A target with a unit of its own is read in that unit, as the bounds of a definite
  // integral are.
  const double point = has_own_unit(at_target) ? at_target.as_quantity().mean() : *target;
  Environment env(interpreter.globals());
  // Where the tokens decide the series route, the script reads the text only for the
  // probes.
  KORVANE_TRY(const SeriesReading as_written, limit_as_written(text, variable, at_target, point, env));
  if (as_written.limit) return KvnValue::number(*as_written.limit);
  KORVANE_TRY(const ast::Program program, parse_kvn(text, variables));
  const ast::Expr* expression = nullptr;
  if (!program.statements.empty()) {
    const ast::Statement& first = program.statements.front();
    if (const auto* assignment = first.get_if<ast::Assignment>()) expression = &assignment->value;
    if (const auto* statement = first.get_if<ast::Expression>()) expression = &statement->expr;
  }
  if (expression == nullptr) return fail("Failed to parse limit expression");
  const std::string at_text = std::isinf(point) ? (point > 0 ? "inf" : "-inf") : at_target.display();
  if (limit_growth::has_spread(at_target)) {
    // The limit at the target's mean, its spread from the limit's own derivative there.
    const limit_growth::AtUncertainTarget member{
        .limit_at = [&](double at) -> Result<KvnValue> {
          const std::array<KvnValue, 3> exact = {
              args[0], args[1],
              KvnValue::quantity(UncertaintyValue::exact(at), at_target.as_quantity().shared_unit())};
          return calc_limit(exact, interpreter);
        },
        .own_value = [&]() -> Result<std::optional<KvnValue>> {
          KORVANE_TRY(KvnValue at, probe_above(at_target, point, 0.0));
          env.bind(variable, std::move(at));
          Result<KvnValue> own = interpreter.eval_expr(*expression, env);
          if (!own && ends_evaluation(own.error())) return std::unexpected(std::move(own).error());
          return own ? std::optional<KvnValue>(std::move(*own)) : std::nullopt;
        },
        .described = fmt::format("limit of '{}' at {} = {}", args[0].as_string(), variable, at_text)};
    return limit_growth::limit_at_uncertain_target(at_target, member);
  }
  bool series_read = as_written.series_read;
  if (!as_written.decided) {
    KORVANE_TRY(const std::optional<double> by_series,
                limit_by_series(*expression, text, variable, at_target, point, interpreter, env, series_read));
    if (by_series) return KvnValue::number(*by_series);
  }

  // The probe at `offset` from a finite target, or at ±1/`offset` for an infinite one.
  const auto probe_at = [&](double offset) -> Result<KvnValue> {
    if (std::isinf(point)) {
      const double x = reciprocal_shown(offset);
      if (has_own_unit(at_target)) {
        return KvnValue::quantity(UncertaintyValue::exact(std::copysign(x, point)), at_target.as_quantity().shared_unit());
      }
      return KvnValue::quantity(UncertaintyValue::exact(std::copysign(x, point)), RationalUnit());
    }
    return probe_above(at_target, point, offset);
  };
  // The value the probes give, `value`, in the unit of the nearest probe with a value
  // (index `nearest` of `from`, whose probes stand `at` these offsets), with the spread and
  // lineage the probes settle on as they near the target: a coefficient that moves with
  // the offset is not the nearest probe's but the one it approaches, or the limit is
  // refused.
  const auto settled_at = [&](const Probes& from, std::span<const double> at, std::size_t nearest,
                              double value) -> Result<KvnValue> {
    const std::vector<std::optional<KvnValue>>& values = from.values;
    KORVANE_TRY(KvnValue moved, moved_to(*values[nearest], value));
    if (!moved.is(ValueKind::Quantity)) return moved;
    const Quantity& quantity = moved.as_quantity();
    if (quantity.value().kind() != UncertaintyValue::Kind::Gaussian || quantity.value().is_exact()) return moved;
    // The nearest probe's lineage and those of the probes out from it, as far as needed.
    std::vector<Lineage> lineages;
    std::vector<double> lineage_offsets;
    for (std::size_t k = nearest + 1; k-- > 0 && lineages.size() < 4;) {
      if (!values[k] || !values[k]->is(ValueKind::Quantity)) continue;
      const UncertaintyValue& probe = values[k]->as_quantity().value();
      if (probe.kind() != UncertaintyValue::Kind::Gaussian) return moved;
      lineages.push_back(probe.lineage());
      // The offset as rounding left it beside a finite target.
      lineage_offsets.push_back(std::isinf(point) ? at[k] : (point + at[k]) - point);
      if (lineages.size() == 2 && lineages[0] == lineages[1]) return moved;
    }
    const std::optional<Lineage> settled = settled_lineage(lineages, lineage_offsets);
    if (!settled) {
      std::vector<std::size_t> shown;
      for (std::size_t k = nearest + 1; k-- > 0 && shown.size() < 2;) {
        if (values[k]) shown.push_back(k);
      }
      return fail(fmt::format(
          "limit of '{}' at {} = {} does not settle: its spread does not settle: {} at {} = {}, {} at {} = {}",
          args[0].as_string(), variable, at_text,
          limit_growth::probe_value_text(*values[shown[1]]), variable, from.at[shown[1]].display(),
          limit_growth::probe_value_text(*values[shown[0]]), variable, from.at[shown[0]].display()));
    }
    if (*settled == quantity.value().lineage()) return moved;
    UncertaintyValue limit(GaussianBackend(*settled, value));
    if (limit.is_exact() && !has_own_unit(moved)) return KvnValue::number(value);
    return KvnValue::quantity(std::move(limit), quantity.shared_unit());
  };
  // A value the probes give: the expression's own value at a finite target where that
  // agrees with it within the error allowed (the expression is continuous there, and
  // so the result is what the script computes, spread and all), else the value the
  // probes settle on.
  const auto value_at = [&](const Probes& from, std::span<const double> offsets_of, std::size_t nearest,
                            double value) -> Result<KvnValue> {
    if (!std::isinf(point)) {
      KORVANE_TRY(KvnValue at, probe_above(at_target, point, 0.0));
      env.bind(variable, std::move(at));
      Result<KvnValue> own = interpreter.eval_expr(*expression, env);
      if (!own && ends_evaluation(own.error())) return std::unexpected(std::move(own).error());
      if (own) {
        const Result<double> mean = mean_of(*own);
        if (mean && std::isfinite(*mean) && std::fabs(*mean - value) <= kRelativeError * std::fabs(value)) {
          return moved_to(*own, *mean);
        }
      }
    }
    return settled_at(from, offsets_of, nearest, value);
  };
  std::optional<KorvaneError> first_failure;
  const auto evaluate = [&](const KvnValue& probe) -> Result<std::optional<KvnValue>> {
    env.bind(variable, probe);
    Result<KvnValue> value = interpreter.eval_expr(*expression, env);
    if (!value) {
      if (ends_evaluation(value.error())) return std::unexpected(std::move(value).error());
      if (!first_failure) first_failure = std::move(value).error();
      return std::optional<KvnValue>();
    }
    if (Result<double> mean = mean_of(*value); !mean) {
      return std::unexpected(noting_unnamed_variable(std::move(mean).error(), args[0].as_string(), variable));
    }
    return std::optional<KvnValue>(std::move(*value));
  };

  // The rounding bounds of `mean`, the value at the probe `offset` from the target, as
  // the text computes it in coherent units: with the probe as it is, and with it carrying
  // the rounding of point + offset; 0 where the text holds what the bound does not follow.
  const RationalUnit* target_unit = has_own_unit(at_target) ? &at_target.as_quantity().unit() : nullptr;
  const RoundingBounds probe_bounds(*expression, variable, interpreter.globals());
  const auto bound_at = [&](double x, double rounding, const KvnValue& value) {
    // The scale of the value's unit, which converts its number to coherent units.
    double scale = 1.0;
    if (value.is(ValueKind::Quantity)) {
      const RationalUnit& unit = value.as_quantity().unit();
      if (unit.offset() != 0.0 || !(unit.scale() > 0.0)) return 0.0;
      scale = unit.scale();
    }
    std::optional<Rounded> at = Rounded{x, rounding};
    if (target_unit != nullptr) {
      at = in_coherent_unit(x, *target_unit);
      if (!at) return 0.0;
      at->bound = rounding * target_unit->scale();
    }
    const std::optional<Rounded> found = probe_bounds.at(*at);
    return found ? bound_in_unit(*found, scale) : 0.0;
  };
  const auto bounds_of = [&](double offset, const KvnValue& value) -> std::pair<double, double> {
    if (std::isinf(point)) {
      const double bound = bound_at(std::copysign(reciprocal_shown(offset), point), 0.0, value);
      return {bound, bound};
    }
    const double x = point + offset;
    const double rounding = sum_rounding(point, offset);
    const double bound = bound_at(x, 0.0, value);
    return {bound, rounding == 0.0 ? bound : bound_at(x, rounding, value)};
  };
  const auto note_bounds = [&](Probes& into, double offset, const std::optional<KvnValue>& value) {
    const auto [bound, offset_bound] = value ? bounds_of(offset, *value) : std::pair{0.0, 0.0};
    into.bounds.push_back(bound);
    into.offset_bounds.push_back(offset_bound);
  };
  // The value at `offset`'s mean, or where it is lost to rounding the largest size it
  // may have within its bound (a far probe lost to rounding is no fall).
  const auto read_alone = [&](double offset, const KvnValue& value) {
    const double values[] = {*mean_of(value)};
    const double bounds[] = {bounds_of(offset, value).first};
    if (!limit_detail::lost_to_rounding(values, bounds, 0)) return values[0];
    return std::copysign(std::fabs(values[0]) + bounds[0], values[0]);
  };

  // The offsets: from the target's scale down to where its rounding takes over, or over
  // kZeroDecades from 1 of its unit beside 0, or 1/x from 1 over as many for ±∞.
  std::vector<double> offsets;
  if (std::isinf(point) || point == 0.0) {
    for (int k = 0; k <= kZeroDecades; ++k) offsets.push_back(power_of_ten(-k));
  } else {
    const double size = std::fabs(point);
    for (int k = kFirstDecade; k >= kFinestDecade; --k) {
      const double offset = size * power_of_ten(k);
      if (point + offset == point) break;
      offsets.push_back(offset);
    }
  }
  Probes probes;
  probes.at.reserve(offsets.size());
  probes.values.reserve(offsets.size());
  probes.means.reserve(offsets.size());
  for (const double offset : offsets) {
    KORVANE_TRY(KvnValue probe, probe_at(offset));
    KORVANE_TRY(std::optional<KvnValue> value, evaluate(probe));
    probes.means.push_back(value ? *mean_of(*value) : std::numeric_limits<double>::quiet_NaN());
    note_bounds(probes, offset, value);
    probes.at.push_back(std::move(probe));
    probes.values.push_back(std::move(value));
  }
  if (std::ranges::none_of(probes.values, [](const auto& value) { return value.has_value(); })) {
    KorvaneError error = first_failure ? std::move(*first_failure) : KorvaneError::generic("limit has no probes");
    std::optional<KorvaneError> unseen = unseen_parameter(error, args[0].as_string(), interpreter.globals());
    if (unseen) return std::unexpected(std::move(*unseen));
    return std::unexpected(noting_unnamed_variable(std::move(error), args[0].as_string(), variable));
  }

  // A failure that ends the evaluation inside the far or noise probes, returned after.
  std::optional<KorvaneError> far_failure;
  // The rounding noise at probe k of `means` (offsets `at`): the third divided
  // difference of its value with those at probes kJitterNodes parts of kJitter beside it,
  // over what independent noise of size 1 gives it (a smooth value's is nearly nothing);
  // infinite where those probes fail. The nodes are unevenly spaced: rounding residues of
  // evenly spaced arguments fall in a line, which a difference cancels.
  const auto noise_of = [&](const std::vector<double>& at, const std::vector<double>& means) {
    return limit_detail::NoiseOf([&, cache = std::vector<double>(means.size(), -1.0)](std::size_t k) mutable {
      if (cache[k] >= 0.0) return cache[k];
      cache[k] = kInf;
      std::array<double, kJitterNodes.size()> node_values{};
      for (std::size_t i = 0; i < kJitterNodes.size(); ++i) {
        if (kJitterNodes[i] == 0.0) {
          node_values[i] = means[k];
          continue;
        }
        Result<KvnValue> probe = probe_at(at[k] * (1.0 + kJitterNodes[i] * kJitter));
        if (!probe) return cache[k];
        Result<std::optional<KvnValue>> value = evaluate(*probe);
        if (!value) {
          if (!far_failure) far_failure = std::move(value).error();
          return cache[k];
        }
        if (!*value) return cache[k];
        node_values[i] = *mean_of(**value);
      }
      const double noise = limit_detail::third_difference_noise(kJitterNodes, node_values);
      if (!std::isnan(noise)) cache[k] = noise;
      return cache[k];
    });
  };
  // The far probes are taken once, however many readings ask for them.
  std::optional<std::vector<double>> far_means;
  const std::function<std::vector<double>()> far = [&]() -> std::vector<double> {
    if (far_means) return *far_means;
    std::vector<double> means;
    if (!std::isinf(point) && point != 0.0) return means;
    for (const int decades : kFarDecades) {
      const double offset = power_of_ten(-decades);
      Result<KvnValue> probe = probe_at(offset);
      if (!probe) continue;
      Result<std::optional<KvnValue>> value = evaluate(*probe);
      if (!value) {
        if (!far_failure) far_failure = std::move(value).error();
        return means;
      }
      means.push_back(*value ? read_alone(offset, **value) : std::numeric_limits<double>::quiet_NaN());
    }
    far_means = means;
    return means;
  };
  limit_detail::Reading reading =
      limit_detail::read_probes(probes.means, far, noise_of(offsets, probes.means), probes.bounds, probes.offset_bounds);
  if (far_failure) return std::unexpected(std::move(*far_failure));
  // Poles in every period of an argument that grows toward the target leave no limit,
  // whatever the probes meet; a growth is infinite only where it follows a law that
  // settles over the run.
  const limit_growth::ArgumentValues argument_values = [&](const ast::Expr& argument) {
    std::vector<double> values;
    for (std::size_t k = probes.at.size() > kNearestArguments ? probes.at.size() - kNearestArguments : 0;
         k < probes.at.size(); ++k) {
      env.bind(variable, probes.at[k]);
      Result<KvnValue> value = interpreter.eval_expr(argument, env);
      if (!value || !is_numeric(*value)) return std::optional<std::vector<double>>();
      values.push_back(scaled_magnitude(*value));
    }
    return std::optional<std::vector<double>>(std::move(values));
  };
  const bool periodic_poles = limit_growth::has_periodic_poles(*expression, argument_values);
  if (periodic_poles) reading = {};
  if (reading.verdict == Verdict::kInfinite) {
    std::vector<double> far_offsets;
    const std::vector<double> far_values = far();
    if (far_failure) return std::unexpected(std::move(*far_failure));
    for (std::size_t k = 0; k < far_values.size() && k < kFarDecades.size(); ++k) {
      far_offsets.push_back(power_of_ten(-kFarDecades[k]));
    }
    // The offsets the probes stand at, as rounding left them beside a finite target.
    std::vector<double> apart = offsets;
    if (!std::isinf(point)) {
      for (double& offset : apart) offset = (point + offset) - point;
    }
    if (!limit_growth::growth_settles(apart, probes.means, far_offsets, far_values)) reading = {};
  }

  // A 0 or a value read from probes that all give exactly it is a limit only where the
  // values farther from the target (up the decades from the first probe) bear it out:
  // where they stay away from it and do not fall toward it, the nearest probes hold a
  // difference whose digits all cancelled (an expression with a scale of its own far
  // beyond the probes), and the limit is refused. A value those farther probes settle
  // on is not taken: nothing shows that it holds down to the target, where the nearer
  // probes show something else (a step between the two, x < 3 ? 0 : 0.5 + 1e-40*x,
  // settles on 0.5 farther out).
  const double level = reading.verdict == Verdict::kZero ? 0.0 : reading.value;
  if ((reading.verdict == Verdict::kZero || reading.verdict == Verdict::kValue) && !reading.reached &&
      limit_detail::rests_on(probes.means, level)) {
    const double scale = std::isinf(point) || point == 0.0 ? 1.0 : std::fabs(point);
    const int nearest_decade = std::isinf(point) || point == 0.0 ? 1 : 0;
    const std::function<std::vector<double>()> farther = [&]() {
      std::vector<double> means;
      for (int k = kZeroDecades; k >= nearest_decade; --k) {
        Result<KvnValue> probe = probe_at(scale * power_of_ten(k));
        Result<std::optional<KvnValue>> value =
            probe ? evaluate(*probe) : Result<std::optional<KvnValue>>(std::optional<KvnValue>());
        if (!value) {
          if (!far_failure) far_failure = std::move(value).error();
          return means;
        }
        means.push_back(*value ? *mean_of(**value) : std::numeric_limits<double>::quiet_NaN());
      }
      return means;
    };
    const bool borne_out = limit_detail::level_borne_out(farther, probes.means, level, far);
    if (far_failure) return std::unexpected(std::move(*far_failure));
    if (!borne_out) reading = {};
  }

  if (reading.verdict == Verdict::kNone && !periodic_poles) {
    // An extrapolation that nearly answers is tried again on probes kFineRatio apart over
    // its window (rounding, which grows towards the target, leaves too few kRatio probes
    // where the values are both near their limit and still clean).
    if (const std::optional<limit_detail::Estimate> near =
            limit_detail::near_miss(limit_detail::readable(probes.means, probes.bounds))) {
      Probes fine;
      std::vector<double> fine_offsets;
      for (double offset = offsets[near->first]; offset >= offsets[near->last] * (1.0 - 1e-9);
           offset /= limit_detail::kFineRatio) {
        fine_offsets.push_back(offset);
        if (fine_offsets.size() == 1) {
          // The window's first probe is one already taken.
          fine.means.push_back(probes.means[near->first]);
          fine.bounds.push_back(probes.bounds[near->first]);
          fine.offset_bounds.push_back(probes.offset_bounds[near->first]);
          fine.at.push_back(probes.at[near->first]);
          fine.values.push_back(probes.values[near->first]);
          continue;
        }
        KORVANE_TRY(KvnValue probe, probe_at(offset));
        KORVANE_TRY(std::optional<KvnValue> value, evaluate(probe));
        fine.means.push_back(value ? *mean_of(*value) : std::numeric_limits<double>::quiet_NaN());
        note_bounds(fine, offset, value);
        fine.at.push_back(std::move(probe));
        fine.values.push_back(std::move(value));
      }
      const std::optional<limit_detail::Estimate> estimate =
          limit_detail::extrapolated(limit_detail::readable(fine.means, fine.bounds), limit_detail::kFineRatio,
                                     noise_of(fine_offsets, fine.means), fine.offset_bounds);
      if (far_failure) return std::unexpected(std::move(*far_failure));
      // An extrapolated 0 stands only where the far probes keep falling, as in the
      // reading of the probes.
      // (and the coarse probes nearer than its window keep falling too).
      if (estimate && (estimate->value != 0.0 ||
                       (limit_detail::falls_after(fine.means, estimate->last) &&
                        limit_detail::falls_after(limit_detail::readable(probes.means, probes.bounds), near->last) &&
                        limit_detail::far_keeps_falling(std::fabs(fine.means[estimate->nearest]), far)))) {
        if (far_failure) return std::unexpected(std::move(*far_failure));
        std::size_t nearest = estimate->nearest;
        while (nearest > 0 && !fine.values[nearest]) --nearest;
        return value_at(fine, fine_offsets, nearest, estimate->value);
      }
      if (far_failure) return std::unexpected(std::move(*far_failure));
    }
  }
  if (reading.verdict != Verdict::kNone) {
    // The probe that lends the result its unit, and its spread as far as the probes out
    // from it bear that out: the nearest one with a value.
    std::size_t nearest = reading.nearest;
    while (nearest > 0 && !probes.values[nearest]) --nearest;
    switch (reading.verdict) {
      case Verdict::kZero: return settled_at(probes, offsets, nearest, 0.0);
      case Verdict::kInfinite: return limit_growth::infinite_in_unit_of(*probes.values[nearest], reading.value);
      default: return value_at(probes, offsets, nearest, reading.value);
    }
  }
  // Where the probes show no limit: the series of the text read in coherent units
  // (units, exact quantities, log, abs), where the same series was not already read (one
  // refused for its precision is read again there: beside 0 in a variable of the text's
  // own scale).
  if (!series_read) {
    KORVANE_TRY(std::optional<KvnValue> by_coherent_series,
                limit_by_coherent_series(*expression, variable, at_target, point, interpreter, env));
    if (by_coherent_series) return std::move(*by_coherent_series);
  }
  // A sum whose terms each have a plain finite limit (a term with no series beside one
  // whose digits cancel: x*ln(x) beside (1 - cos(x))/x^2).
  KORVANE_TRY(const std::optional<double> by_terms, limit_by_terms(*expression, variable, args[2], interpreter));
  if (by_terms) return KvnValue::number(*by_terms);
  // The refusal shows the two nearest probes that have values.
  std::vector<std::size_t> shown;
  for (std::size_t k = probes.values.size(); k-- > 0 && shown.size() < 2;) {
    if (probes.values[k]) shown.insert(shown.begin(), k);
  }
  if (shown.size() == 1) shown.push_back(shown.front());
  // The probes whose values rounding has taken over are named from the first of them.
  std::string lost;
  for (std::size_t k = 0; k < probes.means.size(); ++k) {
    if (!limit_detail::lost_to_rounding(probes.means, probes.bounds, k)) continue;
    lost = fmt::format("; the values from {} = {} on are lost to rounding", variable, probes.at[k].display());
    break;
  }
  return fail(fmt::format("limit of '{}' at {} = {} does not settle: {} at {} = {}, {} at {} = {}{}",
                          args[0].as_string(), variable, at_text,
                          limit_growth::probe_value_text(*probes.values[shown[0]]), variable,
                          probes.at[shown[0]].display(), limit_growth::probe_value_text(*probes.values[shown[1]]),
                          variable, probes.at[shown[1]].display(), lost));
}

bool engine_reads_alike(const ast::Expr& expr, std::string_view variable, const Environment& env,
                        std::vector<std::pair<std::string, double>>& names) {
  return engine_reads_alike(expr, variable, env, names, 0);
}

}  // namespace korvane::script
