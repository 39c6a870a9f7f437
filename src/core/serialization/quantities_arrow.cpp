// quantities_to_arrow: columns of a list of quantities written as an Arrow IPC stream.
#include "core/serialization/quantities_arrow.hpp"

#include <cstdint>
#include <vector>

#include "core/serialization/arrow_ipc.hpp"

namespace korvane {
namespace {

constexpr std::int64_t kUnitDictionaryId = 0;

// Up to this many distinct units, a unit is looked for by comparing it with each (a
// different unit is told apart by its id at once); beyond, through the hash table.
constexpr std::size_t kUnitsScanned = 8;

}  // namespace

void QuantityColumns::reserve(std::size_t rows) {
  means_.reserve(rows);
  std_devs_.reserve(rows);
  keys_.reserve(rows);
}

void QuantityColumns::add(double mean, double std_dev, const RationalUnit& unit) {
  means_.push_back(mean);
  std_devs_.push_back(std_dev);
  keys_.push_back(key_of(unit));
}

std::uint32_t QuantityColumns::key_of(const RationalUnit& unit) {
  if (!keys_.empty() && *units_[keys_.back()] == unit) return keys_.back();  // a run of one unit
  if (units_.size() <= kUnitsScanned) {
    for (std::size_t key = 0; key < units_.size(); ++key)
      if (*units_[key] == unit) return static_cast<std::uint32_t>(key);
  } else if (const auto found = key_of_unit_.find(unit); found != key_of_unit_.end()) {
    return found->second;
  }
  if (units_.size() > UINT32_MAX) {
    too_many_units_ = true;
    return 0;
  }
  const auto key = static_cast<std::uint32_t>(units_.size());
  units_.push_back(&key_of_unit_.emplace(unit, key).first->first);
  unit_texts_.push_back(unit.repr());
  return key;
}

Result<std::string> QuantityColumns::to_arrow() const {
  if (too_many_units_)
    return std::unexpected(KorvaneError(error::ArrowError{"more distinct units than 32-bit keys can number"}));
  std::vector<std::int32_t> text_offsets;
  std::string text_data;
  KORVANE_TRY(const arrow::ArrayData unit_values, arrow::utf8_array(unit_texts_, text_offsets, text_data));
  const auto rows = static_cast<std::int64_t>(means_.size());
  const arrow::ArrayData columns[] = {
      {rows, 0, {std::string_view(), arrow::bytes_of(std::span<const double>(means_))}},
      {rows, 0, {std::string_view(), arrow::bytes_of(std::span<const double>(std_devs_))}},
      {rows, 0, {std::string_view(), arrow::bytes_of(std::span<const std::uint32_t>(keys_))}},
  };
  const arrow::FieldSpec fields[] = {
      {"mean", arrow::ColumnType::kFloat64},
      {"std_dev", arrow::ColumnType::kFloat64},
      {"unit", arrow::ColumnType::kUtf8, false, true, kUnitDictionaryId, arrow::ColumnType::kUInt32},
  };

  arrow::StreamWriter writer;
  writer.reserve(4096 + 3 * 64 + 20 * means_.size() + 4 * unit_texts_.size() + text_data.size());
  KORVANE_CHECK(writer.write_schema(fields));
  KORVANE_CHECK(writer.write_dictionary_batch(kUnitDictionaryId, unit_values));
  KORVANE_CHECK(writer.write_record_batch(rows, columns));
  return std::move(writer).finish();
}

Result<std::string> quantities_to_arrow(std::span<const QuantityRow> quantities) {
  QuantityColumns columns;
  columns.reserve(quantities.size());
  for (const QuantityRow& q : quantities) {
    if (q.unit == nullptr) throw InternalFault("quantities_to_arrow: a row without a unit");
    columns.add(q.mean, q.std_dev, *q.unit);
  }
  return columns.to_arrow();
}

}  // namespace korvane
