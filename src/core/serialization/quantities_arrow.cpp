// quantities_to_arrow: columns of a list of quantities written as an Arrow IPC stream.
#include "core/serialization/quantities_arrow.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/serialization/arrow_ipc.hpp"

namespace korvane {
namespace {

// Hash-table adaptors that compare the units the pointers show.
struct UnitPtrHash {
  std::size_t operator()(const RationalUnit* unit) const { return RationalUnitHash{}(*unit); }
};
struct UnitPtrEqual {
  bool operator()(const RationalUnit* a, const RationalUnit* b) const { return *a == *b; }
};

constexpr std::int64_t kUnitDictionaryId = 0;

}  // namespace

Result<std::string> quantities_to_arrow(std::span<const QuantityRow> quantities) {
  std::vector<double> means, std_devs;
  std::vector<std::uint32_t> keys;
  std::vector<std::string> unit_texts;
  means.reserve(quantities.size());
  std_devs.reserve(quantities.size());
  keys.reserve(quantities.size());
  std::unordered_map<const RationalUnit*, std::uint32_t, UnitPtrHash, UnitPtrEqual> key_of_unit;
  const RationalUnit* previous = nullptr;  // a run of one unit skips the hash table
  for (const QuantityRow& q : quantities) {
    if (q.unit == nullptr) throw InternalFault("quantities_to_arrow: a row without a unit");
    means.push_back(q.mean);
    std_devs.push_back(q.std_dev);
    if (previous != nullptr && *q.unit == *previous) {
      keys.push_back(keys.back());
      continue;
    }
    auto entry = key_of_unit.find(q.unit);
    if (entry == key_of_unit.end()) {
      if (unit_texts.size() > UINT32_MAX)
        return std::unexpected(KorvaneError(error::ArrowError{"more distinct units than 32-bit keys can number"}));
      entry = key_of_unit.emplace(q.unit, static_cast<std::uint32_t>(unit_texts.size())).first;
      unit_texts.push_back(q.unit->repr());
    }
    keys.push_back(entry->second);
    previous = q.unit;
  }

  std::vector<std::int32_t> text_offsets;
  std::string text_data;
  KORVANE_TRY(const arrow::ArrayData unit_values, arrow::utf8_array(unit_texts, text_offsets, text_data));
  const auto rows = static_cast<std::int64_t>(quantities.size());
  const arrow::ArrayData columns[] = {
      {rows, 0, {std::string_view(), arrow::bytes_of(std::span<const double>(means))}},
      {rows, 0, {std::string_view(), arrow::bytes_of(std::span<const double>(std_devs))}},
      {rows, 0, {std::string_view(), arrow::bytes_of(std::span<const std::uint32_t>(keys))}},
  };
  const arrow::FieldSpec fields[] = {
      {"mean", arrow::ColumnType::kFloat64},
      {"std_dev", arrow::ColumnType::kFloat64},
      {"unit", arrow::ColumnType::kUtf8, false, true, kUnitDictionaryId, arrow::ColumnType::kUInt32},
  };

  arrow::StreamWriter writer;
  writer.reserve(4096 + 3 * 64 + 20 * quantities.size() + 4 * unit_texts.size() + text_data.size());
  KORVANE_CHECK(writer.write_schema(fields));
  KORVANE_CHECK(writer.write_dictionary_batch(kUnitDictionaryId, unit_values));
  KORVANE_CHECK(writer.write_record_batch(rows, columns));
  return std::move(writer).finish();
}

}  // namespace korvane
