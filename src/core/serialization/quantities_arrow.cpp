// quantities_to_arrow: columns of a list of quantities written as an Arrow IPC stream.
#include "core/serialization/quantities_arrow.hpp"

#include <cstdint>
#include <vector>

#include "core/quantity/text.hpp"
#include "core/serialization/arrow_ipc.hpp"

namespace korvane {
namespace {

// The one dictionary of the stream: the schema's "unit" field and the dictionary batch must carry
// the same id.
constexpr std::int64_t kUnitDictionaryId = 0;

// Up to this many distinct units, a unit is looked for by comparing it with each (a
// different unit is told apart by its id at once); beyond, through the hash table.
constexpr std::size_t kUnitsScanned = 8;

// The storage of the unit dictionary's buffers while a writer refers to them.
struct DictionaryBuffers {
  // The writer borrows the dictionary's bytes rather than copying them, so they live in the
  // caller's storage until the stream has been written out.
  std::vector<std::int32_t> offsets;
  std::string data;
};

// The stream's three messages over the dictionary of `unit_texts` (its buffers kept in
// `dictionary`) and the buffers of the mean, std_dev and key columns.
Result<arrow::StreamWriter> stream_writer(std::span<const std::string> unit_texts, std::size_t rows,
                                          const arrow::BodyBuffer (&columns)[3], DictionaryBuffers& dictionary) {
  KORVANE_TRY(const arrow::ArrayData unit_values, arrow::utf8_array(unit_texts, dictionary.offsets, dictionary.data));
  const auto length = static_cast<std::int64_t>(rows);
  // Each column gets an empty validity buffer before its values, since no value is null. The
  // record batch's body buffers therefore run validity, values, validity, values, validity,
  // values.
  const arrow::ArrayData arrays[] = {
      {length, 0, {arrow::BodyBuffer(), columns[0]}},
      {length, 0, {arrow::BodyBuffer(), columns[1]}},
      {length, 0, {arrow::BodyBuffer(), columns[2]}},
  };
  const arrow::FieldSpec fields[] = {
      {"mean", arrow::ColumnType::kFloat64},
      {"std_dev", arrow::ColumnType::kFloat64},
      {"unit", arrow::ColumnType::kUtf8, false, true, kUnitDictionaryId, arrow::ColumnType::kUInt32},
  };
  arrow::StreamWriter writer;
  KORVANE_CHECK(writer.write_schema(fields));
  KORVANE_CHECK(writer.write_dictionary_batch(kUnitDictionaryId, unit_values));
  KORVANE_CHECK(writer.write_record_batch(length, arrays));
  return writer;
}

// Where the three columns' values start: buffers 1, 3 and 5 of the record batch (each
// after its empty validity buffer).
constexpr std::size_t kColumnBuffers[3] = {1, 3, 5};

}  // namespace

void QuantityColumns::reserve(std::size_t rows) {
  means_.reserve(rows);
  std_devs_.reserve(rows);
  keys_.reserve(rows);
}

// The one-byte unit "?" reserves the dictionary's room. Its offsets (2 × 4 bytes) and text each
// fit one 64-byte padded run, as do 15 units (16 offsets × 4 = 64 bytes) with 64 bytes of text.
// Null data only sizes the columns.
Result<std::size_t> QuantityColumns::plan(std::size_t rows) {
  const std::string planned_texts[] = {"?"};
  const arrow::BodyBuffer columns[] = {{nullptr, rows * sizeof(double)},
                                       {nullptr, rows * sizeof(double)},
                                       {nullptr, rows * sizeof(std::uint32_t)}};
  DictionaryBuffers dictionary;
  KORVANE_TRY(const arrow::StreamWriter writer, stream_writer(planned_texts, rows, columns, dictionary));
  plan_.rows = rows;
  plan_.size = writer.size();
  // The record batch is the last message, so these positions are where its column values begin in
  // the stream.
  for (std::size_t i = 0; i < 3; ++i) plan_.column_positions[i] = writer.body_position(kColumnBuffers[i]);
  return plan_.size;
}

// Each column may take `plan_.rows` values in place. A column pushed past that moves into its own
// storage.
void QuantityColumns::place_in(char* stream) {
  stream_ = stream;
  means_.place_at(stream + plan_.column_positions[0], plan_.rows);
  std_devs_.place_at(stream + plan_.column_positions[1], plan_.rows);
  keys_.place_at(stream + plan_.column_positions[2], plan_.rows);
}

std::uint32_t QuantityColumns::remember_block(const SharedUnit& unit) {
  const std::uint32_t key = key_of(*unit);
  // Keeping the SharedUnit in the ring holds its block alive, so a new unit cannot reuse a
  // remembered address. Once eight are held, `next_seen_` cycles the slots 0 to 7.
  if (seen_blocks_.size() < kSeenBlocks)
    seen_blocks_.push_back({unit, key});
  else
    seen_blocks_[next_seen_++ % kSeenBlocks] = {unit, key};
  return key;
}

std::uint32_t QuantityColumns::key_of(const RationalUnit& unit) {
  // Consecutive rows usually share a unit, so the previous row's unit is compared first.
  if (keys_.size() > 0 && *units_[keys_.back()] == unit) return keys_.back();  // a run of one unit
  if (units_.size() <= kUnitsScanned) {
    for (std::size_t key = 0; key < units_.size(); ++key)
      if (*units_[key] == unit) return static_cast<std::uint32_t>(key);
  } else if (const auto found = key_of_unit_.find(unit); found != key_of_unit_.end()) {
    return found->second;
  }
  // Past the key range, the row gets key 0 and the flag is set. `write_arrow` then fails and
  // `finish_in_place` returns false.
  if (units_.size() > UINT32_MAX) {
    too_many_units_ = true;
    return 0;
  }
  const auto key = static_cast<std::uint32_t>(units_.size());
  // `units_` points at the map's own key, which stays put when the map rehashes. Each unit is
  // therefore stored once.
  units_.push_back(&key_of_unit_.emplace(unit, key).first->first);
  unit_texts_.push_back(unit.repr());
  number_scales_.push_back(repr_number_scale(unit));
  return key;
}

Result<std::string> QuantityColumns::to_arrow() const {
  std::string stream;
  // The string is resized to the exact size and never handed back null, so the stream is always
  // written.
  KORVANE_CHECK(write_arrow([&stream](std::size_t size) {
    stream.resize(size);
    return stream.data();
  }));
  return stream;
}

Result<bool> QuantityColumns::finish_in_place() {
  // A column that overflowed its place is no longer placed. Fewer rows than planned fail the
  // row-count test.
  if (stream_ == nullptr || too_many_units_ || !means_.placed() || !std_devs_.placed() || !keys_.placed() ||
      means_.size() != plan_.rows)
    return false;
  // Null data lets `write_to` leave the column bytes already written in place. It writes only
  // metadata, the dictionary and padding.
  const arrow::BodyBuffer in_place[] = {
      {nullptr, means_.size_bytes()}, {nullptr, std_devs_.size_bytes()}, {nullptr, keys_.size_bytes()}};
  DictionaryBuffers dictionary;
  KORVANE_TRY(const arrow::StreamWriter writer, stream_writer(unit_texts_, plan_.rows, in_place, dictionary));
  // A dictionary larger than the planned one would move the columns or grow the stream, so the
  // bytes in place would no longer fit.
  if (writer.size() != plan_.size) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (writer.body_position(kColumnBuffers[i]) != plan_.column_positions[i]) return false;
  writer.write_to(stream_);
  return true;
}

Result<void> QuantityColumns::write_arrow(const std::function<char*(std::size_t)>& destination) const {
  if (too_many_units_)
    return std::unexpected(KorvaneError(error::ArrowError{"more distinct units than 32-bit keys can number"}));
  const arrow::BodyBuffer columns[] = {{means_.data(), means_.size_bytes()},
                                       {std_devs_.data(), std_devs_.size_bytes()},
                                       {keys_.data(), keys_.size_bytes()}};
  DictionaryBuffers dictionary;
  KORVANE_TRY(const arrow::StreamWriter writer, stream_writer(unit_texts_, means_.size(), columns, dictionary));
  // A null destination skips the write and still reports success.
  if (char* out = destination(writer.size())) writer.write_to(out);
  return {};
}

Result<std::string> quantities_to_arrow(std::span<const QuantityRow> quantities) {
  QuantityColumns columns;
  columns.reserve(quantities.size());
  for (const QuantityRow& q : quantities) {
    // A row without a unit throws instead of returning an error.
    if (q.unit == nullptr) throw InternalFault("quantities_to_arrow: a row without a unit");
    columns.add(q.mean, q.std_dev, *q.unit);
  }
  return columns.to_arrow();
}

}  // namespace korvane
