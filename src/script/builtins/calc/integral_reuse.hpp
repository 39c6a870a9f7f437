// The definite integrals found while one outermost integral runs, kept so that an inner
// integral asked again to another upper bound (at the next outer sample) integrates only
// the stretch from the nearest upper bound already found, not again from its lower one.
// Nothing outlives the outermost integral; each thread keeps its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/ast/tree.hpp"

namespace korvane::script {

class KvnInterpreter;

// An integral from its lower bound to a point: its value, the sum of the error bounds of
// the stretches it was summed from, the size of what they integrated (∫ |f|) and the
// least tolerance their samples' rounding allows (the width times one sample's rounding).
struct KeptIntegral {
  double value = 0.0;
  double error = 0.0;
  double magnitude = 0.0;
  double floor = 0.0;
};

// What makes two integrals the same integral to different upper bounds: the interpreter's
// family (it and its copies), the integrand's text (spliced), the variable, the lower
// bound, and the value of every other name the integral's value depends on: the names the
// text reads, those the placeholders of its strings read, and, in the integrand of each
// calc integral the text calls, the names that integrand (spliced, its placeholders
// aside) reads in turn. Nothing where any of them reads anything whose value the key
// cannot show, or calls anything but the functions of plain arithmetic and the calc
// integral (a native or a callable may answer differently at each call): such an
// integral is computed in full every time. `expr` is the text's expression, read to a
// depth counted against the parser's limit.
std::optional<std::string> integral_reuse_key(const ast::Expr& expr, std::string_view text,
                                              std::string_view variable, double lower,
                                              const KvnInterpreter& interpreter);

// Where the summed errors of a chain of stretches still lie within the tolerance of the
// integral they stand for: max(1e-10 |∫ f|, 1e-14 ∫ |f|, the rounding floor).
bool within_tolerance(const KeptIntegral& chain);

// Opens the thread's kept integrals for one integral; the outermost one to close empties
// them.
class IntegralReuseScope {
 public:
  IntegralReuseScope();
  ~IntegralReuseScope();
  IntegralReuseScope(const IntegralReuseScope&) = delete;
  IntegralReuseScope& operator=(const IntegralReuseScope&) = delete;

  // This integral runs inside another integral's sample.
  bool nested() const;
};

// The kept upper bounds of the integral `key` on either side of x (x itself counting as
// above), each with the integral to it, the nearer first.
struct NearestKept {
  double upper;
  KeptIntegral integral;
};
std::vector<NearestKept> kept_neighbours(const std::string& key, double x);

// Keeps the integral `key` to `upper`, while the thread holds fewer than
// kMaxKeptIntegrals in all.
inline constexpr std::size_t kMaxKeptIntegrals = 200'000;
void keep_integral(const std::string& key, double upper, const KeptIntegral& integral);

// How the inner integrals of the last outermost integral that ended on this thread were
// found: in full from their lower bound, or as a stretch from a kept one.
struct IntegralReuseCounts {
  std::size_t whole = 0;
  std::size_t stretches = 0;
};
void count_integral(bool stretch);
IntegralReuseCounts last_integral_reuse_counts();

}  // namespace korvane::script
