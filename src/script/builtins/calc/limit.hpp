// The limit of an expression text as its variable approaches a target from above: read
// from the expression's series where the symbolic engine reads the text as the script
// does, else from probes on a geometric sequence of offsets, answered only where their
// values converge (extrapolated, with an error estimate), fall steadily to 0 or grow
// steadily with one sign.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;
class Environment;
namespace ast {
struct Expr;
}

// limit(expr, var, target): the member's value, a Number where everything is plain,
// else in the expression's unit with the uncertainty the target and the text's values
// give it; "limit of '…' at x = … does not settle: …" where the probes show no limit.
Result<KvnValue> calc_limit(std::span<const KvnValue> args, const KvnInterpreter& interpreter);

// Whether the symbolic engine reads the text of the script expression `expr` as the
// script evaluates it: plain numbers, the variable, names `env` binds to plain exact
// numbers (noted in `names` with their numbers, to be put in the engine's tree), the four
// operations and powers, and the functions both name alike (sin, cos, tan, exp, ln, sqrt).
bool engine_reads_alike(const ast::Expr& expr, std::string_view variable, const Environment& env,
                        std::vector<std::pair<std::string, double>>& names);

namespace limit_detail {

// What the values at probes ever nearer the target (the nearest last) show: a value, 0,
// ±∞, or nothing. `values` holds NaN where a probe failed.
enum class Verdict { kValue, kZero, kInfinite, kNone };

struct Reading {
  Verdict verdict = Verdict::kNone;
  double value = 0.0;       // the limit for kValue, the sign (±1) for kInfinite
  std::size_t nearest = 0;  // the probe whose value lends the result its unit and spread
  // Read from values seen approaching the level and then reaching it within their
  // bounds: evidence of their own, which values farther out need not bear out.
  bool reached = false;
};

// Each far probe (finite ones) falls below kFallFactor of the one before, from
// `reached`, the size of the nearest probe: a value that stays is a limit the probes'
// decades did not reach.
bool far_keeps_falling(double reached, const std::function<std::vector<double>()>& far);

// The limit the probe values show; `far` gives the values at probes far nearer still
// (beside a target of 0 or ±∞), which a 0 and a growth must continue, `noise` the
// rounding noise of a probe's value, `bounds` (where given, one per value) the bound on
// each value's rounding with the probe taken as it is: a value lost to rounding (see
// `lost_to_rounding`) is not read, and a 0 is read from the sizes the values may have
// within their bounds; `offset_bounds` (where given, else `bounds`) the bound with the
// probe's own rounding from the offset as written: an extrapolation reads no value whose
// bound is above the error it is allowed.
Reading read_probes(std::span<const double> values, const std::function<std::vector<double>()>& far,
                    const std::function<double(std::size_t)>& noise, std::span<const double> bounds = {},
                    std::span<const double> offset_bounds = {});

// Whether value k is lost to rounding: its bound is not small beside its size nor beside
// its step from the value before (a value crossing 0 keeps its step), or it is 0 only
// within a bound.
inline constexpr double kReadable = 1e-2;
bool lost_to_rounding(std::span<const double> values, std::span<const double> bounds, std::size_t k);
// `values` with those lost to rounding as NaN.
std::vector<double> readable(std::span<const double> values, std::span<const double> bounds);

// A level the values approach and then reach within their bounds: the nearest probes (at
// least kFallProbes of them) all within their bounds of the last value, and before them
// at least two whose distance from it is above their bounds and falls steadily, each
// below the one before, to at most half the first; nothing else (values that never
// moved show no approach).
std::optional<double> approached_within_bounds(std::span<const double> values, std::span<const double> bounds);

// Whether the nearest probes' values are all exactly `level`: a limit read from them
// may be a difference whose digits all cancelled there.
bool rests_on(std::span<const double> values, double level);
// Whether a limit `level` that rests on values exactly it is borne out by the values
// `farther` gives from the target (the farthest first; asked only where `values` do not
// fall to `level` themselves) ahead of `values`: the expression is
// `level` there too (within 1e-9 of it), its distance from `level` falls steadily
// toward the target from where it is not 0 (`far` as for read_probes), or they settle
// on no other level (they oscillate, or drift).
bool level_borne_out(const std::function<std::vector<double>()>& farther, std::span<const double> values,
                     double level, const std::function<std::vector<double>()>& far);

// Whether the values after `from` (finite ones) keep falling in size, each below kShrink
// of the one before, from values[from]: an extrapolated 0 from a window that ends before
// the nearest probes stands only so (a window over values that explode extrapolates to
// within a part in 1e12 of their size while the nearer values settle elsewhere).
bool falls_after(std::span<const double> values, std::size_t from);

// Wynn's ε of `values` (the nearest last): the best extrapolated value and an estimate
// of its error; nothing where the table breaks down.
struct Extrapolated {
  double value;
  double error;
};
std::optional<Extrapolated> wynn_epsilon(std::span<const double> values);
// Richardson's extrapolation of `values` (the nearest last) to offset 0, the offsets
// shrinking by `ratio` from each probe to the next and the values' error a series in
// whole powers of the offset: the best value and an estimate of its error.
std::optional<Extrapolated> richardson(std::span<const double> values, double ratio);

// The offsets of successive probes shrink by this factor; probes taken again where an
// extrapolation nearly answers, by the finer one.
inline constexpr double kRatio = 10.0;
inline constexpr double kFineRatio = 2.0;

// An extrapolated value of a steady run of `values` (offsets shrinking by `ratio`), its
// score (its error estimate in parts of the error allowed: at most a quarter answers), the
// nearest probe of the run, the probes of the window it comes from, and the error it
// is allowed.
struct Estimate {
  double value;
  double score;
  std::size_t nearest;
  std::size_t first;
  std::size_t last;
  double allowed;
};
// The rounding noise in the value at probe k: its third divided difference with probes
// a few parts in 2^14 beside it (which a smooth value keeps near 0), over its gain on
// noise.
using NoiseOf = std::function<double(std::size_t)>;
// The size of independent noise that the third divided difference of `values` at the
// four `nodes` shows: |f[t0, t1, t2, t3]| over what noise of size 1 gives it.
double third_difference_noise(std::span<const double> nodes, std::span<const double> values);
// The value of the nearest steady run that answers, within its error estimate and with
// its noise and (where given) every value's rounding bound within the error allowed;
// nothing where none does.
std::optional<Estimate> extrapolated(std::span<const double> values, double ratio, const NoiseOf& noise,
                                     std::span<const double> bounds = {});
// The estimate of kRatio probes that came nearest to answering without doing so, within
// a few decades of the error allowed: worth probing its window again more finely.
std::optional<Estimate> near_miss(std::span<const double> values);

}  // namespace limit_detail

}  // namespace korvane::script
