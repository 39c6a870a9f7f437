// The array family's vectors read as contiguous doubles, for the members that then work
// on the numbers alone: every item a Number, or every item an exact quantity of one
// (non-affine) unit. Such items need neither unit work nor propagation per element, so
// the same operations in the same order on their numbers give the general path's
// values bit for bit; the kind and unit of a result come from the general path's result
// for the first items.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "script/interpreter/value.hpp"

namespace korvane::script {

struct NumericItems {
  std::vector<double> values;
  bool numbers = true;  // every item a Number (else every item an exact quantity of one unit)
};

// The numbers of `items` (of every row of them, row after row, when `rows` holds
// vectors), or nothing when the items are not all Numbers nor all exact quantities of
// one non-affine unit (an empty vector is nothing too).
std::optional<NumericItems> read_numeric(std::span<const KvnValue> items);
std::optional<NumericItems> read_numeric_rows(std::span<const std::span<const KvnValue>> rows);

// The results of operations on two operands of these forms, as the general path makes
// them: Numbers when both operands were Numbers, else exact quantities in the unit of
// `model`, the general path's result for the first items (nothing when `model` is not
// such a quantity, or is a Number where a quantity was due).
class NumericResult {
 public:
  static std::optional<NumericResult> of(bool numbers, const KvnValue& model);
  KvnValue operator()(double value) const;

 private:
  explicit NumericResult(const KvnValue& model) : model_(model) {}
  KvnValue model_;  // a Number, or a Quantity whose unit the results share
};

}  // namespace korvane::script
