// The Arrow IPC stream of a list of quantities: one record batch with the columns
// "mean" and "std_dev" (float64) and "unit" (dictionary-encoded unit texts, uint32 keys).
#pragma once

#include <span>
#include <string>

#include "core/error.hpp"
#include "core/units/rational.hpp"

namespace korvane {

// What the stream takes of one quantity: its mean, its standard deviation and its unit
// (borrowed for the call).
struct QuantityRow {
  double mean = 0.0;
  double std_dev = 0.0;
  const RationalUnit* unit = nullptr;
};

// The stream's bytes: the schema, one dictionary batch (id 0) with the text of each
// distinct unit in order of first occurrence, one record batch with a row per
// quantity, and the end-of-stream marker. Units are the same when they compare equal
// (identity, scale and offset bits), whatever their display names.
Result<std::string> quantities_to_arrow(std::span<const QuantityRow> quantities);

}  // namespace korvane
