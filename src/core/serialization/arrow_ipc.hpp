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

// A buffer of an array's body: its bytes (viewed, not copied), or its size alone when
// whoever receives the stream writes the bytes into their place in it (data null).
struct BodyBuffer {
  const char* data = nullptr;
  std::size_t size = 0;
};

// An array as it travels in a batch body: its length, its null count and its buffers in
// layout order (validity first: empty when nothing is null).
struct ArrayData {
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::vector<BodyBuffer> buffers;
};

// Little-endian bytes of a list of fixed-width values, viewed (not copied).
template <class T>
BodyBuffer bytes_of(std::span<const T> values) {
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

// Gathers the messages of a stream and writes them out at the end, where the caller
// wants them: the size is known before a byte is written, so that a caller can write
// the stream straight into storage of its own. Body buffers are borrowed, not copied:
// they must outlive the writer's last write.
class StreamWriter {
 public:
  Result<void> write_schema(std::span<const FieldSpec> fields);
  // A (non-delta) dictionary batch with the values of dictionary `id`.
  Result<void> write_dictionary_batch(std::int64_t id, const ArrayData& values);
  // A record batch of `length` rows; one array per field, in field order.
  Result<void> write_record_batch(std::int64_t length, std::span<const ArrayData> columns);

  // The size of the stream: the messages so far and the end-of-stream marker.
  std::size_t size() const { return size_ + kEndOfStreamSize; }
  // Where buffer `index` of the last message's body (counted over its arrays in layout
  // order, validity buffers included) starts in the stream.
  std::size_t body_position(std::size_t index) const { return body_positions_.at(index); }
  // Writes the `size()` bytes of the stream from `out`; a body buffer without data is
  // left as it is there (only its padding is written).
  void write_to(char* out) const;

 private:
  static constexpr std::size_t kEndOfStreamSize = 8;

  // A run of the stream: the framed metadata of a message (owned) or a body buffer
  // (borrowed), followed by `zeros` bytes of padding.
  struct Piece {
    std::string metadata;
    BodyBuffer buffer;
    std::size_t zeros = 0;
  };
  // A message of framed `metadata` (or its error) and the body of `columns`.
  Result<void> add_message(Result<std::string> metadata, std::span<const ArrayData> columns);

  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  std::vector<std::size_t> body_positions_;
};

}  // namespace korvane::arrow
