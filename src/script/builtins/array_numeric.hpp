// The array family's vectors read as contiguous doubles, for the members that then work
// on the numbers alone: every item a Number, or every item an exact quantity of one
// (non-affine) unit. Such items need neither unit work nor propagation per element, so
// the same operations in the same order on their numbers give the general path's
// values bit for bit; the kind and unit of a result come from the general path's result
// for the first items.
#pragma once

#include <optional>
#include <span>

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
// `model`, the general path's result for the first items. Nothing when `model` is not
// such a quantity, is a Number where a quantity was due, or has a unit of another scale
// than `scale`, the scale the numbers' own unit has (the operands' scales combined as
// unit arithmetic combines them): the general path then moved a scale its unit text
// does not show into the values.
class NumericResult {
 public:
  static std::optional<NumericResult> of(bool numbers, const KvnValue& model, double scale);
  KvnValue operator()(double value) const;

 private:
  explicit NumericResult(const KvnValue& model) : model_(model) {}
  KvnValue model_;  // a Number, or a Quantity whose unit the results share
};

}  // namespace korvane::script
