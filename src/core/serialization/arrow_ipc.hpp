// A small writer of the Arrow IPC stream format (metadata version V5, little-endian,
// no compression): the schema, dictionary batches and record batches of flat columns,
// each message framed with the continuation marker, its metadata and body padded to
// 64 bytes, and the end-of-stream marker. The messages are flatbuffers built with
// flatbuffers::FlatBufferBuilder after the published Arrow schema.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace korvane::arrow {

// The column types the writer knows.
enum class ColumnType { kFloat64, kUInt32, kUtf8 };

// One field of the schema: its name, its type (for a dictionary-encoded field, the type
// of the values) and, for a dictionary-encoded field, the dictionary id and key type.
struct FieldSpec {
  std::string_view name;
  ColumnType type;
  bool nullable = false;
  bool dictionary_encoded = false;
  std::int64_t dictionary_id = 0;
  ColumnType key_type = ColumnType::kUInt32;
};

// An array as it travels in a batch body: its length, its null count and its buffers in
// layout order (validity first: empty when nothing is null).
struct ArrayData {
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::vector<std::string_view> buffers;
};

// Little-endian bytes of a list of fixed-width values, viewed (not copied).
template <class T>
std::string_view bytes_of(std::span<const T> values) {
  return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
}

// A value that a 32-bit signed field of the format must hold: the value, or ArrowError
// naming `what` when it does not fit.
Result<std::int32_t> checked_int32(std::uint64_t value, std::string_view what);

// The buffers of a Utf8 array over `texts`: 32-bit offsets (one more than texts) and
// the concatenated bytes, written into `offsets` and `data`. ArrowError when the bytes
// pass 2^31 - 1.
Result<ArrayData> utf8_array(std::span<const std::string> texts, std::vector<std::int32_t>& offsets,
                             std::string& data);

class StreamWriter {
 public:
  // Makes room for a stream of about `bytes` bytes.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  Result<void> write_schema(std::span<const FieldSpec> fields);
  // A (non-delta) dictionary batch with the values of dictionary `id`.
  Result<void> write_dictionary_batch(std::int64_t id, const ArrayData& values);
  // A record batch of `length` rows; one array per field, in field order.
  Result<void> write_record_batch(std::int64_t length, std::span<const ArrayData> columns);
  // Appends the end-of-stream marker and hands the stream over.
  std::string finish() &&;

 private:
  std::string out_;
};

}  // namespace korvane::arrow
