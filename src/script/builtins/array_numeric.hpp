// The array family's vectors read as contiguous doubles, for the members that then work
// on the numbers alone: every item a Number, or every item an exact quantity of one
// (non-affine) unit. Such items need neither unit work nor propagation per element, so
// the same operations in the same order on their numbers give the general path's
// values bit for bit; the kind and unit of a result come from the general path's result
// for the first items.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "core/quantity/text.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// The numbers of the Vector `vector` (read once, then kept with it), or null when its
// items are not all Numbers nor all exact quantities of one non-affine unit (an empty
// vector included).
const VectorNumbers* read_numeric(const KvnValue& vector);

// The scale of an item's unit: 1 for a Number.
double unit_scale(const KvnValue& item);

// The same for a vector of rows, `rows` being its items as vectors: the items of every
// row, row after row.
const VectorNumbers* read_numeric_rows(const KvnValue& matrix, std::span<const std::span<const KvnValue>> rows);

// The results of operations on two operands of these forms, as the general path makes
// them: Numbers when both operands were Numbers, else exact quantities in the unit of
// `model`, the general path's result for the first items. `scale` is the scale of the
// numbers' own unit (the operands' scales combined as unit arithmetic combines them);
// where the general path moved it into the values (a unit whose text shows no scale,
// 1 m / 1 km), each combination of numbers is moved alike through `shown`. Nothing when
// `model` is not such a quantity, is a Number where a quantity was due, or kept a scale
// its text does not show (the general path then mixes moved and kept scales).
class NumericResult {
 public:
  static std::optional<NumericResult> of(bool numbers, const KvnValue& model, double scale);
  // What `body` makes when called with `shown`, the function from one combination of
  // the numbers in their own unit to the number the general path holds for it; nothing
  // where moving the scale in did not keep some combination (`scale_moved_cleanly`: the
  // general path keeps the scale there, and the numbers' path steps aside). Decided once
  // per call: where no scale is moved in, `shown` is the identity, so the loops over
  // plain numbers are the plain loops; where one is, each moved combination is tested
  // as it is made (a finite one past the largest float, or one other than 0 below the
  // smallest normal float: at most stricter than the general path, which then decides)
  // and the verdict is read once at the end.
  // `clean` tells that no moved combination can be lost (`products_move_cleanly`): the
  // scale is then moved in untested.
  template <class Body>
  std::optional<KvnValue> with_shown(Body&& body, bool clean = false) const {
    if (fold_ == 1.0) return body([](double value) { return value; });
    if (clean) return body([fold = fold_](double value) { return value * fold; });
    // Each moved combination is checked where it is made, by a test that stays off the
    // accumulation's chain (a flag set on the rare path, read at the end).
    bool lost = false;
    std::optional<KvnValue> made = body([fold = fold_, &lost](double value) {
      const double moved = value * fold;
      const double size = std::fabs(moved);
      if ((size > std::numeric_limits<double>::max() && std::isfinite(value)) ||
          (size < std::numeric_limits<double>::min() && value != 0.0)) [[unlikely]] {
        lost = true;
      }
      return moved;
    });
    if (lost) return std::nullopt;
    return made;
  }
  // Whether every product of a number of `x` by one of `y` keeps its size when the scale
  // is moved into it: neither a finite one past the largest float nor one other than 0
  // below the smallest normal float.
  bool products_move_cleanly(const VectorNumbers& x, const VectorNumbers& y) const;
  // The same for every trapezoid (y[i + 1] + y[i]) / 2 * (x[i + 1] - x[i]).
  bool panels_move_cleanly(const VectorNumbers& y, const VectorNumbers& x) const;
  KvnValue operator()(double value) const;

 private:
  NumericResult(const KvnValue& model, double fold) : model_(model), fold_(fold) {}
  // Whether every combination of size at most `high` when finite, and at least `low`
  // when other than 0, keeps its size when the scale is moved in (each bound made by
  // the operations that make the combinations, in their order: rounding is monotonic).
  bool moves_cleanly(double high, double low) const;
  KvnValue model_;  // a Number, or a Quantity whose unit the results share
  double fold_;     // the scale the general path moves into each combination, else 1
};

}  // namespace korvane::script
