// What limit decides beside the probes' reading of a value: whether a growth the probes
// show follows a law that carries it on without end, whether the text has poles in every
// period of an argument that grows without bound toward the target, the spread of a limit
// at an uncertain target (from the derivative of the limit itself), and how a probe's
// value is shown in a refusal.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "script/ast/expressions.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script::limit_growth {

// Whether values that grow toward the target (offsets and values of the probes, the
// farthest first, then the far probes beyond them; NaN where a probe has no value) follow
// a law of growth whose parameters settle over the nearest half of the run and the far
// probes: |f| ∝ offset^-p with p at least kLeastPower and never falling by more than
// kLawDrift of what it was; f ∝ ln(offset) plus a constant, its step per decade steady
// within 0.1 %; or |f| ∝ offset^-p * |ln(offset)|^q fitted within kLawDrift, with
// p at least kLeastPower, or p = 0 and q at least kLeastPower. A value past the range
// of double at the nearest probes (an overflow, kept by every probe after it) grows too
// where too few finite ones are left to read a law from.
bool growth_settles(std::span<const double> offsets, std::span<const double> values,
                    std::span<const double> far_offsets, std::span<const double> far_values);

inline constexpr double kLeastPower = 0.05;
inline constexpr double kLawDrift = 0.01;

// The values of an argument of the text at the nearest probes (the nearest last), or
// nothing where it has none there.
using ArgumentValues = std::function<std::optional<std::vector<double>>(const ast::Expr&)>;
// Whether the text divides by something with zeros in every period of an argument that
// grows without bound toward the target: tan, sec, csc or cot of it, or a quotient (or
// a negative power) of which sin or cos of it is a factor. Such a text has poles at
// every scale toward the target and so no limit, whatever the probes happen to meet.
bool has_periodic_poles(const ast::Expr& expr, const ArgumentValues& argument_values);

// An infinite limit with the sign of `sign`, in the unit of `value` (a probe's value)
// and with no spread: a Number where that unit is the plain one.
KvnValue infinite_in_unit_of(const KvnValue& value, double sign);

// A probe's value as a refusal shows it: its display text, or "no number" for NaN.
std::string probe_value_text(const KvnValue& value);

// Whether the target is a Quantity with a spread to carry into the limit.
bool has_spread(const KvnValue& target);

// What the spread of a limit at an uncertain target needs from the member.
struct AtUncertainTarget {
  // The limit at an exact point, in the target's unit.
  std::function<Result<KvnValue>(double)> limit_at;
  // The text's own value at the target as it is (spread and lineage), or nothing where it
  // has none.
  std::function<Result<std::optional<KvnValue>>()> own_value;
  // The member's words for the text at the target, "limit of '…' at x = …".
  std::string described;
};

// The limit L at an uncertain target T of mean t: L(t) with the spread of first order,
// L'(t)·(T - t), carried through T's lineage; where the text is continuous at the
// target the text's own value there (whose propagation is that). L' is the central
// difference of limits at t ± h, t ± h/2 and t ± h/4, extrapolated, h from a quarter of
// the spread down until the extrapolations agree; a limit whose second difference does
// not shrink as a smooth one does (a corner, a step), or whose differences never agree,
// has no such spread and is refused. An infinite limit has no spread.
Result<KvnValue> limit_at_uncertain_target(const KvnValue& target, const AtUncertainTarget& member);

}  // namespace korvane::script::limit_growth
