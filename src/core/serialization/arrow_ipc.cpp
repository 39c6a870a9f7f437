// The Arrow IPC stream writer. Each table is built field by field: a field with id n
// sits at vtable offset 4 + 2n, as the Arrow schema files declare the fields.
#include "core/serialization/arrow_ipc.hpp"

#include <flatbuffers/flatbuffers.h>
#include <fmt/format.h>

#include <cstring>
#include <limits>

#include "core/little_endian.hpp"

namespace korvane::arrow {
namespace {

namespace fb = flatbuffers;

constexpr fb::voffset_t field_slot(int id) { return static_cast<fb::voffset_t>(4 + 2 * id); }

// Enumerations and union tags of the Arrow schema (Schema.fbs, Message.fbs).
constexpr std::int16_t kMetadataV5 = 4;
constexpr std::uint8_t kTypeInt = 2;
constexpr std::uint8_t kTypeFloatingPoint = 3;
constexpr std::uint8_t kTypeUtf8 = 5;
constexpr std::int16_t kPrecisionDouble = 2;
constexpr std::uint8_t kHeaderSchema = 1;
constexpr std::uint8_t kHeaderDictionaryBatch = 2;
constexpr std::uint8_t kHeaderRecordBatch = 3;

constexpr std::size_t kAlignment = 64;
constexpr std::uint32_t kContinuation = 0xFFFFFFFFu;

// The two structs of the format: FieldNode (length, null_count) and Buffer (offset,
// length), both two little-endian 64-bit integers.
struct alignas(8) Int64Pair {
  std::int64_t first;
  std::int64_t second;
};

std::size_t padded(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// Table Int { bitWidth: int; is_signed: bool; }
fb::Offset<void> int_type(fb::FlatBufferBuilder& b, std::int32_t bit_width, bool is_signed) {
  const auto start = b.StartTable();
  b.AddElement<std::int32_t>(field_slot(0), bit_width, 0);
  b.AddElement<std::uint8_t>(field_slot(1), is_signed, 0);
  return b.EndTable(start);
}

// The Type union's tag and table for a column type.
std::pair<std::uint8_t, fb::Offset<void>> type_of(fb::FlatBufferBuilder& b, ColumnType type) {
  switch (type) {
    case ColumnType::kFloat64: {
      const auto start = b.StartTable();  // FloatingPoint { precision: Precision; }
      b.AddElement<std::int16_t>(field_slot(0), kPrecisionDouble, 0);
      return {kTypeFloatingPoint, b.EndTable(start)};
    }
    case ColumnType::kUInt32: return {kTypeInt, int_type(b, 32, false)};
    case ColumnType::kUtf8: {
      const auto start = b.StartTable();  // Utf8 { }
      return {kTypeUtf8, b.EndTable(start)};
    }
  }
  throw InternalFault("unhandled Arrow column type");
}

// Table Field { name; nullable; type (tag, value); dictionary; children; custom_metadata }
fb::Offset<void> field(fb::FlatBufferBuilder& b, const FieldSpec& spec) {
  const auto name = b.CreateString(spec.name.data(), spec.name.size());
  const auto [type_tag, type] = type_of(b, spec.type);
  fb::Offset<void> dictionary;
  if (spec.dictionary_encoded) {
    if (spec.key_type != ColumnType::kUInt32) throw InternalFault("dictionary keys must be 32-bit unsigned");
    const fb::Offset<void> key = int_type(b, 32, false);
    // DictionaryEncoding { id: long; indexType: Int; isOrdered: bool; dictionaryKind }
    const auto start = b.StartTable();
    b.AddElement<std::int64_t>(field_slot(0), spec.dictionary_id, 0);
    b.AddOffset(field_slot(1), key);
    b.AddElement<std::uint8_t>(field_slot(2), 0, 0);
    dictionary = b.EndTable(start);
  }
  const auto children = b.CreateVector(std::vector<fb::Offset<void>>{});
  const auto start = b.StartTable();
  b.AddOffset(field_slot(0), name);
  b.AddElement<std::uint8_t>(field_slot(1), spec.nullable, 0);
  b.AddElement<std::uint8_t>(field_slot(2), type_tag, 0);
  b.AddOffset(field_slot(3), type);
  b.AddOffset(field_slot(4), dictionary);
  b.AddOffset(field_slot(5), children);
  return b.EndTable(start);
}

// Table RecordBatch { length: long; nodes: [FieldNode]; buffers: [Buffer]; ... }, with
// the buffers laid out one after the other in the body, each padded to 64 bytes.
fb::Offset<void> record_batch(fb::FlatBufferBuilder& b, std::int64_t length, std::span<const ArrayData> columns,
                              std::int64_t& body_length) {
  std::vector<Int64Pair> nodes;
  std::vector<Int64Pair> buffers;
  std::int64_t offset = 0;
  for (const ArrayData& column : columns) {
    nodes.push_back({column.length, column.null_count});
    for (const BodyBuffer& buffer : column.buffers) {
      buffers.push_back({offset, static_cast<std::int64_t>(buffer.size)});
      offset += static_cast<std::int64_t>(padded(buffer.size));
    }
  }
  body_length = offset;
  const auto node_vector = b.CreateVectorOfStructs(nodes.data(), nodes.size());
  const auto buffer_vector = b.CreateVectorOfStructs(buffers.data(), buffers.size());
  const auto start = b.StartTable();
  b.AddElement<std::int64_t>(field_slot(0), length, 0);
  b.AddOffset(field_slot(1), node_vector);
  b.AddOffset(field_slot(2), buffer_vector);
  return b.EndTable(start);
}

// Finishes table Message { version; header (tag, value); bodyLength; custom_metadata }.
void finish_message(fb::FlatBufferBuilder& b, std::uint8_t header_tag, fb::Offset<void> header,
                    std::int64_t body_length) {
  const auto start = b.StartTable();
  b.AddElement<std::int16_t>(field_slot(0), kMetadataV5, 0);
  b.AddElement<std::uint8_t>(field_slot(1), header_tag, 0);
  b.AddOffset(field_slot(2), header);
  b.AddElement<std::int64_t>(field_slot(3), body_length, 0);
  b.Finish(fb::Offset<void>(b.EndTable(start)));
}

// The framing of one encapsulated message: the continuation marker, the metadata size
// and the flatbuffer, padded so that marker, size and metadata fill a multiple of 64
// bytes. The body follows it.
Result<std::string> framed_metadata(const fb::FlatBufferBuilder& b) {
  const std::size_t metadata = padded(8 + b.GetSize()) - 8;
  KORVANE_TRY(const std::int32_t metadata_size, checked_int32(metadata, "message metadata size"));
  std::string out;
  out.reserve(8 + metadata);
  append_little_endian(out, kContinuation);
  append_little_endian(out, metadata_size);
  out.append(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  out.append(metadata - b.GetSize(), '\0');
  return out;
}

}  // namespace

Result<std::int32_t> checked_int32(std::uint64_t value, std::string_view what) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return std::unexpected(KorvaneError(error::ArrowError{
        fmt::format("{} of {} exceeds the format's 32-bit limit of 2147483647", what, value)}));
  return static_cast<std::int32_t>(value);
}

Result<ArrayData> utf8_array(std::span<const std::string> texts, std::vector<std::int32_t>& offsets,
                             std::string& data) {
  offsets.clear();
  data.clear();
  offsets.reserve(texts.size() + 1);
  offsets.push_back(0);
  for (const std::string& text : texts) {
    KORVANE_TRY(const std::int32_t end, checked_int32(data.size() + text.size(), "Utf8 dictionary size"));
    data += text;
    offsets.push_back(end);
  }
  return ArrayData{static_cast<std::int64_t>(texts.size()),
                   0,
                   {BodyBuffer(), bytes_of(std::span<const std::int32_t>(offsets)), {data.data(), data.size()}}};
}

Result<void> StreamWriter::write_schema(std::span<const FieldSpec> fields) {
  fb::FlatBufferBuilder b(1024);
  std::vector<fb::Offset<void>> field_tables;
  for (const FieldSpec& spec : fields) field_tables.push_back(field(b, spec));
  const auto field_vector = b.CreateVector(field_tables);
  const auto start = b.StartTable();  // Schema { endianness; fields; custom_metadata; features }
  b.AddElement<std::int16_t>(field_slot(0), 0, 0);  // Little
  b.AddOffset(field_slot(1), field_vector);
  finish_message(b, kHeaderSchema, b.EndTable(start), 0);
  return add_message(framed_metadata(b), {});
}

Result<void> StreamWriter::write_dictionary_batch(std::int64_t id, const ArrayData& values) {
  fb::FlatBufferBuilder b(512);
  std::int64_t body_length = 0;
  const std::span<const ArrayData> columns(&values, 1);
  const auto data = record_batch(b, values.length, columns, body_length);
  const auto start = b.StartTable();  // DictionaryBatch { id: long; data: RecordBatch; isDelta: bool }
  b.AddElement<std::int64_t>(field_slot(0), id, 0);
  b.AddOffset(field_slot(1), data);
  b.AddElement<std::uint8_t>(field_slot(2), 0, 0);
  finish_message(b, kHeaderDictionaryBatch, b.EndTable(start), body_length);
  return add_message(framed_metadata(b), columns);
}

Result<void> StreamWriter::write_record_batch(std::int64_t length, std::span<const ArrayData> columns) {
  fb::FlatBufferBuilder b(512);
  std::int64_t body_length = 0;
  const auto batch = record_batch(b, length, columns, body_length);
  finish_message(b, kHeaderRecordBatch, batch, body_length);
  return add_message(framed_metadata(b), columns);
}

// The body buffers follow the metadata one after the other, each padded to 64 bytes.
Result<void> StreamWriter::add_message(Result<std::string> metadata, std::span<const ArrayData> columns) {
  if (!metadata) return std::unexpected(std::move(metadata).error());
  size_ += metadata->size();
  pieces_.push_back({std::move(*metadata), {}, 0});
  body_positions_.clear();
  for (const ArrayData& column : columns) {
    for (const BodyBuffer& buffer : column.buffers) {
      const std::size_t zeros = padded(buffer.size) - buffer.size;
      body_positions_.push_back(size_);
      size_ += buffer.size + zeros;
      pieces_.push_back({{}, buffer, zeros});
    }
  }
  return {};
}

void StreamWriter::write_to(char* out) const {
  for (const Piece& piece : pieces_) {
    if (!piece.metadata.empty()) {
      std::memcpy(out, piece.metadata.data(), piece.metadata.size());
      out += piece.metadata.size();
    } else {
      if (piece.buffer.data != nullptr && piece.buffer.size > 0)
        std::memcpy(out, piece.buffer.data, piece.buffer.size);
      out += piece.buffer.size;
    }
    std::memset(out, 0, piece.zeros);
    out += piece.zeros;
  }
  LittleEndianCursor end(out);
  end.put(kContinuation);
  end.put(std::int32_t{0});
}

}  // namespace korvane::arrow
