// A value as the script computes it in doubles, with a bound on its rounding error: a
// running error bound, each operation's own rounding and its operands' carried through
// its slope. A value is evidence only to within its bound, and a value that is 0 within
// a bound other than 0 is unknown, not 0.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "script/ast/expressions.hpp"

namespace korvane {
class RationalUnit;
}

namespace korvane::script {

class Environment;

struct Rounded {
  double value = 0.0;
  double bound = 0.0;  // infinite where nothing is known of the value's digits
};

// `value`, a number of `unit`, as a number of its coherent unit. The conversion is a
// factor within a rounding of the scale, which moves a value and its limit alike (and
// the script combines values of one unit without it), so it carries no bound of its
// own. Nothing for a unit with an offset or a scale that is not a finite positive number.
std::optional<Rounded> in_coherent_unit(double value, const RationalUnit& unit);

// The value of `expr` with `variable` at `at` and its rounding bound, every value counted
// in coherent units: each literal with a unit (or unit the splice writes) and each name
// bound to a quantity converted (an uncertain one at its mean), plain numbers exact, `pi`
// and `e` where the script binds nothing else to them; the four operations and powers,
// exp, ln, log (base 10), sqrt, sin, cos, tan and abs. Nothing where the text holds
// anything else.
std::optional<Rounded> rounding_bound(const ast::Expr& expr, std::string_view variable, Rounded at,
                                      const Environment& env);

// The same for one text at many values of its variable: its unit texts resolved once.
class RoundingBounds {
 public:
  RoundingBounds(const ast::Expr& expr, std::string_view variable, const Environment& env);
  ~RoundingBounds();
  RoundingBounds(const RoundingBounds&) = delete;
  RoundingBounds& operator=(const RoundingBounds&) = delete;
  std::optional<Rounded> at(Rounded x) const;

 private:
  struct Units;
  const ast::Expr& expr_;
  std::string_view variable_;
  const Environment& env_;
  std::unique_ptr<Units> units_;
};

// The bound `coherent` holds for a value the script gives in a unit of scale `scale`
// (its number times `scale` is the value in coherent units).
double bound_in_unit(const Rounded& coherent, double scale);

}  // namespace korvane::script
