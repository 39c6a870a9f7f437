// The Arrow IPC stream of a list of quantities: one record batch with the columns
// "mean" and "std_dev" (float64) and "unit" (dictionary-encoded unit texts, uint32 keys).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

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

// The same stream gathered one quantity at a time, for callers that read each quantity
// once and let it go: each distinct unit is copied, and its text taken, once.
class QuantityColumns {
 public:
  void reserve(std::size_t rows);
  void add(double mean, double std_dev, const RationalUnit& unit);
  // The stream of the quantities added so far; ArrowError when they hold more distinct
  // units than 32-bit keys can number.
  Result<std::string> to_arrow() const;

 private:
  std::uint32_t key_of(const RationalUnit& unit);

  std::vector<double> means_, std_devs_;
  std::vector<std::uint32_t> keys_;
  // The distinct units (keys of the table, in order of first occurrence) and their texts.
  std::unordered_map<RationalUnit, std::uint32_t, RationalUnitHash> key_of_unit_;
  std::vector<const RationalUnit*> units_;
  std::vector<std::string> unit_texts_;
  bool too_many_units_ = false;
};

}  // namespace korvane
