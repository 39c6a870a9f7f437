// The Arrow IPC stream of quantities: message framing and alignment, the messages'
// flatbuffer fields, the columns' buffers, the unit dictionary, and the 32-bit limits.
#include <flatbuffers/flatbuffers.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/serialization/arrow_ipc.hpp"
#include "core/serialization/quantities_arrow.hpp"
#include "core/units/rational.hpp"
#include "core/units/shared_unit.hpp"

namespace korvane {
namespace {

namespace fb = flatbuffers;

// A flatbuffer vtable starts with two 16-bit sizes, so field id sits at byte 4 + 2*id: slot(0) is
// 4 and slot(3) is 10.
constexpr fb::voffset_t slot(int id) { return static_cast<fb::voffset_t>(4 + 2 * id); }

// Mirrors Arrow's 16-byte structs FieldNode (length, null count) and Buffer (offset, length), read
// in place from flatbuffer struct vectors, so the layout must stay two int64 with no padding.
struct Int64Pair {
  std::int64_t first;
  std::int64_t second;
};

// One message of a stream, read back: its flatbuffer root and body.
struct Message {
  // Read from the Message table: slot 0 is the version, 1 the header union's type, 2 the header
  // table, 3 the body length.
  std::int16_t version = 0;
  std::uint8_t header_type = 0;
  const fb::Table* header = nullptr;
  std::int64_t body_length = 0;
  std::size_t metadata_at = 0;  // the flatbuffer's offset in the stream
  std::size_t body_at = 0;      // the body's offset in the stream
};

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // memcpy reads the 4 bytes at any offset without needing aligned storage.
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Splits a stream into its messages, checking the framing on the way.
std::vector<Message> messages_of(const std::string& stream) {
  std::vector<Message> messages;
  std::size_t at = 0;
  for (;;) {
    // Fewer than 8 bytes left means the stream stopped before its zero-length terminator, so the
    // messages read so far are returned.
    if (at + 8 > stream.size()) {
      ADD_FAILURE() << "stream ends without the end-of-stream marker";
      return messages;
    }
    EXPECT_EQ(u32_at(stream, at), 0xFFFFFFFFu) << "continuation marker at " << at;
    const std::uint32_t metadata = u32_at(stream, at + 4);
    // A metadata length of zero is the end-of-stream marker, and it must be the stream's last 8
    // bytes.
    if (metadata == 0) {
      EXPECT_EQ(at + 8, stream.size()) << "bytes after the end-of-stream marker";
      return messages;
    }
    // The 8-byte prefix plus the padded flatbuffer must end on a 64-byte boundary; for example,
    // 120 bytes of metadata pass, because 8 + 120 = 128.
    EXPECT_EQ((8 + metadata) % 64, 0u) << "metadata of the message at " << at;
    Message m;
    m.metadata_at = at + 8;
    const auto* root = fb::GetRoot<fb::Table>(stream.data() + m.metadata_at);
    m.version = root->GetField<std::int16_t>(slot(0), 0);
    m.header_type = root->GetField<std::uint8_t>(slot(1), 0);
    m.header = root->GetPointer<const fb::Table*>(slot(2));
    m.body_length = root->GetField<std::int64_t>(slot(3), 0);
    // The stated metadata length already includes its padding, so the body starts right after it.
    m.body_at = m.metadata_at + metadata;
    EXPECT_EQ(m.body_length % 64, 0);
    messages.push_back(m);
    // The next message starts right after this body; a wrong body_length derails every message
    // that follows.
    at = m.body_at + static_cast<std::size_t>(m.body_length);
  }
}

// In a RecordBatch table, id 1 is the vector of field nodes and id 2 the vector of buffers.
const fb::Vector<const Int64Pair*>* pairs(const fb::Table* table, int id) {
  return table->GetPointer<const fb::Vector<const Int64Pair*>*>(slot(id));
}

// The body bytes of buffer `index` of a record batch table.
std::string buffer_of(const std::string& stream, const Message& m, const fb::Table* batch, unsigned index) {
  // Buffer offsets count from the start of the message body, and each must be 64-byte aligned.
  const Int64Pair* b = pairs(batch, 2)->Get(index);
  EXPECT_EQ(b->first % 64, 0) << "buffer " << index;
  return stream.substr(m.body_at + static_cast<std::size_t>(b->first), static_cast<std::size_t>(b->second));
}

template <class T>
std::vector<T> values_of(const std::string& bytes) {
  // Trailing bytes that do not fill a whole T are dropped.
  std::vector<T> values(bytes.size() / sizeof(T));
  // The guard skips memcpy for an empty buffer, where data() of the empty vector may be null.
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// What a stream of quantities holds, read back.
struct Decoded {
  // One mean, one spread and one dictionary key per row, and units holds the dictionary texts in
  // key order.
  std::vector<double> means, std_devs;
  std::vector<std::uint32_t> keys;
  std::vector<std::string> units;
};

Decoded decode(const std::string& stream) {
  Decoded d;
  const std::vector<Message> messages = messages_of(stream);
  // A stream of quantities must be exactly a schema, one dictionary batch and one record batch;
  // any other count gives an empty result.
  if (messages.size() != 3) {
    ADD_FAILURE() << messages.size() << " messages";
    return d;
  }
  // The metadata version enum counts from V1 = 0, so 4 is V5.
  for (const Message& m : messages) EXPECT_EQ(m.version, 4);  // V5
  EXPECT_EQ(messages[0].header_type, 1);  // Schema
  EXPECT_EQ(messages[1].header_type, 2);  // DictionaryBatch
  EXPECT_EQ(messages[2].header_type, 3);  // RecordBatch
  EXPECT_EQ(messages[0].body_length, 0);

  const fb::Table* dictionary = messages[1].header;
  // The dictionary id is written as the default 0; slot 2 is the isDelta flag.
  EXPECT_EQ(dictionary->GetField<std::int64_t>(slot(0), 0), 0);  // id (the default 0 is left out)
  EXPECT_EQ(dictionary->GetField<std::uint8_t>(slot(2), 0), 0);  // not a delta
  // The batch inside the dictionary message is a Utf8 column: buffer 0 is validity, 1 the int32
  // offsets, 2 the text bytes.
  const auto* values = dictionary->GetPointer<const fb::Table*>(slot(1));
  const auto offsets = values_of<std::int32_t>(buffer_of(stream, messages[1], values, 1));
  const std::string text = buffer_of(stream, messages[1], values, 2);
  // n strings need n + 1 offsets, so the offset count must be the batch length plus one.
  EXPECT_EQ(static_cast<std::int64_t>(offsets.size()), values->GetField<std::int64_t>(slot(0), 0) + 1);
  // Text i lies between offsets i and i+1; offsets {0, 1, 2} over "ms" give "m" and "s".
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
    d.units.push_back(text.substr(static_cast<std::size_t>(offsets[i]),
                                  static_cast<std::size_t>(offsets[i + 1] - offsets[i])));

  const fb::Table* batch = messages[2].header;
  const std::int64_t rows = batch->GetField<std::int64_t>(slot(0), 0);
  const auto* nodes = pairs(batch, 1);
  // One field node for each of the three columns: mean, std_dev and unit.
  EXPECT_EQ(nodes->size(), 3u);
  for (const Int64Pair* node : *nodes) {
    EXPECT_EQ(node->first, rows);
    EXPECT_EQ(node->second, 0);  // no nulls
  }
  // Two buffers per column, validity then data; the validity buffers at 0, 2 and 4 are empty
  // because no value is null.
  EXPECT_EQ(pairs(batch, 2)->size(), 6u);
  for (unsigned validity : {0u, 2u, 4u}) EXPECT_EQ(pairs(batch, 2)->Get(validity)->second, 0);
  // Buffers 1 and 3 hold the doubles of mean and std_dev, and buffer 5 holds the uint32 dictionary
  // keys.
  d.means = values_of<double>(buffer_of(stream, messages[2], batch, 1));
  d.std_devs = values_of<double>(buffer_of(stream, messages[2], batch, 3));
  d.keys = values_of<std::uint32_t>(buffer_of(stream, messages[2], batch, 5));
  EXPECT_EQ(static_cast<std::int64_t>(d.keys.size()), rows);
  return d;
}

std::string stream_of(const std::vector<QuantityRow>& rows) {
  const Result<std::string> stream = quantities_to_arrow(rows);
  // A failed conversion is recorded as a test failure, and the empty text returned makes decode
  // fail as well.
  if (!stream) {
    ADD_FAILURE() << stream.error().display();
    return {};
  }
  return *stream;
}

// Copies the unit and gives it the scale and display text that the arrow writer prints.
RationalUnit named(RationalUnit unit, const char* name, double scale = 1.0) {
  unit.set_scale(scale);
  unit.set_display_name(name);
  return unit;
}

TEST(QuantitiesToArrow, ThreeQuantitiesInMetresSecondsMetres) {
  const RationalUnit m = RationalUnit::base("m"), s = RationalUnit::base("s");
  const Decoded d = decode(stream_of({{1.5, 0.1, &m}, {2.0, 0.0, &s}, {-3.0, 0.25, &m}}));
  EXPECT_EQ(d.means, (std::vector<double>{1.5, 2.0, -3.0}));
  EXPECT_EQ(d.std_devs, (std::vector<double>{0.1, 0.0, 0.25}));
  // The dictionary follows first appearance: m gets key 0, s key 1, and the second m reuses key 0.
  EXPECT_EQ(d.keys, (std::vector<std::uint32_t>{0, 1, 0}));
  EXPECT_EQ(d.units, (std::vector<std::string>{"m", "s"}));
}

TEST(QuantitiesToArrow, EqualUnitsShareTheFirstText) {
  const RationalUnit km = named(RationalUnit::base("m"), "km", 1000.0);
  const RationalUnit kilometre = named(RationalUnit::base("m"), "kilometre", 1000.0);
  const RationalUnit metre = RationalUnit::base("m");
  const Decoded d = decode(stream_of({{1, 0, &km}, {2, 0, &kilometre}, {3, 0, &metre}}));
  // km and kilometre are both 1000 m and so count as equal; the first one seen gives the shared
  // text "km", while the bare metre gets its own key.
  EXPECT_EQ(d.keys, (std::vector<std::uint32_t>{0, 0, 1}));
  EXPECT_EQ(d.units, (std::vector<std::string>{"km", "m"}));
}

// A unit built from dimensions alone has no display name, so its text lists the dimensions and
// names no scale.
RationalUnit scaled(const DimensionMap& dimensions, double scale) {
  RationalUnit unit = RationalUnit::new_from_dimensions(dimensions);
  unit.set_scale(scale);
  return unit;
}

// A unit's text that names no scale ("m * s^-1" for km/h made by arithmetic) goes with
// mean and spread in the coherent unit, as the quantity text writes them; a prefix or a
// display name keeps the numbers as they are.
TEST(QuantitiesToArrow, NumbersBesideATextThatNamesNoScaleAreScaled) {
  const RationalUnit kmh = scaled({{"m", {1, 1}}, {"s", {-1, 1}}}, 1000.0 / 3600.0);
  const RationalUnit square_km = scaled({{"m", {2, 1}}}, 1e6);
  const RationalUnit ratio = scaled({}, 1e-6);
  const RationalUnit kn = scaled({{"kg", {1, 1}}, {"m", {1, 1}}, {"s", {-2, 1}}}, 1000.0);
  const RationalUnit km = named(RationalUnit::base("m"), "km", 1000.0);
  const Decoded d =
      decode(stream_of({{50, 2, &kmh}, {2, 0.5, &square_km}, {1.5, 0, &ratio}, {3, 0.1, &kn}, {4, 0.2, &km}, {100, 0, &kmh}}));
  // The scale of kmh and square_km vanishes from their texts, and the dimensionless ratio has the
  // empty text. kN names its scale in the text, and km carries a display name.
  EXPECT_EQ(d.units, (std::vector<std::string>{"m * s^-1", "m^2", "", "kN", "km"}));
  EXPECT_EQ(d.keys, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0}));
  // 50 km/h is written as 50 * 1000/3600 in m/s; 2 km² becomes 2e6 m² and its spread of 0.5
  // becomes 5e5; 1.5 in the ratio unit becomes 1.5e-6. kN and km keep 3 and 4.
  EXPECT_EQ(d.means, (std::vector<double>{50 * (1000.0 / 3600.0), 2e6, 1.5e-6, 3, 4, 100 * (1000.0 / 3600.0)}));
  EXPECT_EQ(d.std_devs, (std::vector<double>{2 * (1000.0 / 3600.0), 5e5, 0, 0.1, 0.2, 0}));
}

TEST(QuantitiesToArrow, DimensionlessUnitIsTheEmptyText) {
  // A default-constructed unit is dimensionless and prints as the empty text.
  const RationalUnit one;
  const Decoded d = decode(stream_of({{4.0, 0.0, &one}}));
  EXPECT_EQ(d.units, (std::vector<std::string>{""}));
  EXPECT_EQ(d.keys, (std::vector<std::uint32_t>{0}));
}

TEST(QuantitiesToArrow, EmptyListGivesABatchOfNoRows) {
  const std::string stream = stream_of({});
  // Even with no rows, the stream still holds all three messages, with an empty dictionary and an
  // empty batch.
  const Decoded d = decode(stream);
  EXPECT_TRUE(d.means.empty());
  EXPECT_TRUE(d.keys.empty());
  EXPECT_TRUE(d.units.empty());
  // The last 8 bytes are the end-of-stream marker: the continuation word followed by a zero
  // length.
  EXPECT_EQ(stream.substr(stream.size() - 8), std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8));
}

TEST(QuantitiesToArrow, DictionaryFollowsTheInputOrderAndSameInputGivesSameBytes) {
  std::vector<RationalUnit> units;
  // Unit i is named u(49-i), so the dictionary order cannot come from sorting the names.
  for (int i = 0; i < 50; ++i) units.push_back(RationalUnit::base("u" + std::to_string(49 - i)));
  std::vector<QuantityRow> rows;
  for (int i = 0; i < 50; ++i) rows.push_back({double(i), 0.5, &units[static_cast<std::size_t>(i)]});
  // The first 50 rows use units 0..49 in order, and the next 50 use them in reverse, so key i must
  // sit at row i and at row 99-i.
  for (int i = 49; i >= 0; --i) rows.push_back({double(i), 0.5, &units[static_cast<std::size_t>(i)]});
  const std::string stream = stream_of(rows);
  const Decoded d = decode(stream);
  ASSERT_EQ(d.units.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(d.units[i], "u" + std::to_string(49 - i));
    EXPECT_EQ(d.keys[i], i);
    EXPECT_EQ(d.keys[99 - i], i);
  }
  // A second conversion of the same rows must give identical bytes.
  EXPECT_EQ(stream_of(rows), stream);
}

TEST(QuantitiesToArrow, SchemaFieldsAndTypes) {
  const RationalUnit m = RationalUnit::base("m");
  const std::string stream = stream_of({{1, 0, &m}});
  const std::vector<Message> messages = messages_of(stream);
  ASSERT_EQ(messages.size(), 3u);
  const fb::Table* schema = messages[0].header;
  // Schema slot 1 is the fields vector. In each field, slot 0 is the name, 1 nullable, 2 the
  // type's union tag, 3 the type table, 4 the dictionary encoding, 5 children and 6 custom
  // metadata.
  const auto* fields = schema->GetPointer<const fb::Vector<fb::Offset<fb::Table>>*>(slot(1));
  ASSERT_EQ(fields->size(), 3u);
  const char* names[] = {"mean", "std_dev", "unit"};
  const std::uint8_t types[] = {3, 3, 5};  // FloatingPoint, FloatingPoint, Utf8
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const fb::Table* field = fields->Get(i);
    EXPECT_EQ(field->GetPointer<const fb::String*>(slot(0))->str(), names[i]);
    EXPECT_EQ(field->GetField<std::uint8_t>(slot(1), 0), 0);  // not nullable
    EXPECT_EQ(field->GetField<std::uint8_t>(slot(2), 0), types[i]);
    EXPECT_EQ(field->GetPointer<const fb::Vector<fb::Offset<fb::Table>>*>(slot(5))->size(), 0u);
    EXPECT_EQ(field->GetPointer<const fb::Table*>(slot(6)), nullptr);  // no custom metadata
    const auto* dictionary = field->GetPointer<const fb::Table*>(slot(4));
    // Only the unit column is dictionary-encoded, with an unsigned 32-bit index type.
    EXPECT_EQ(dictionary != nullptr, i == 2);
    if (dictionary != nullptr) {
      EXPECT_EQ(dictionary->GetField<std::int64_t>(slot(0), 0), 0);
      const auto* key = dictionary->GetPointer<const fb::Table*>(slot(1));
      EXPECT_EQ(key->GetField<std::int32_t>(slot(0), 0), 32);
      EXPECT_EQ(key->GetField<std::uint8_t>(slot(1), 0), 0);  // unsigned
      EXPECT_EQ(dictionary->GetField<std::uint8_t>(slot(2), 0), 0);  // not ordered
    } else {
      // The two number columns are FloatingPoint tables whose precision field 2 means double.
      EXPECT_EQ(field->GetPointer<const fb::Table*>(slot(3))->GetField<std::int16_t>(slot(0), 0), 2);  // DOUBLE
    }
  }
  EXPECT_EQ(schema->GetPointer<const fb::Table*>(slot(2)), nullptr);  // no custom metadata
}

// Rows given to QuantityColumns with their units in shared blocks: the rows of
// quantities_to_arrow, with a block per distinct unit, or a block per row where
// `block_per_row` (so that equal units arrive in blocks of different addresses).
void add_shared(QuantityColumns& columns, const std::vector<QuantityRow>& rows, bool block_per_row) {
  // Pairs each source unit's address with the block made for it, so that rows with the same
  // pointer share one block unless block_per_row is set.
  std::vector<std::pair<const RationalUnit*, SharedUnit>> blocks;
  for (const QuantityRow& row : rows) {
    auto found = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == row.unit; });
    if (block_per_row || found == blocks.end()) {
      blocks.emplace_back(row.unit, SharedUnit(*row.unit));
      // emplace_back may move the vector's elements, so found is pointed at the new last element
      // rather than kept.
      found = blocks.end() - 1;
    }
    columns.add(row.mean, row.std_dev, found->second);
  }
}

TEST(QuantityColumns, StreamWrittenInPlaceEqualsTheStreamWrittenWhole) {
  const RationalUnit m = RationalUnit::base("m"), s = RationalUnit::base("s"), one;
  const RationalUnit km = named(RationalUnit::base("m"), "km", 1000.0);
  const RationalUnit kilometre = named(RationalUnit::base("m"), "kilometre", 1000.0);
  const RationalUnit kmh = scaled({{"m", {1, 1}}, {"s", {-1, 1}}}, 1000.0 / 3600.0);
  const RationalUnit square_km = scaled({{"m", {2, 1}}}, 1e6);
  // Units named by their number in four characters: 15 of them take 64 bytes of text
  // offsets, 16 take 68.
  std::vector<RationalUnit> numbered;
  for (int i = 0; i < 16; ++i)
    numbered.push_back(named(RationalUnit::base("u" + std::to_string(i)), fmt::format("{:04d}", i).c_str()));
  // widest has 64 bytes of text and fits, while too_wide has 65 bytes and does not.
  const RationalUnit widest = named(RationalUnit::base("y"), std::string(64, 'y').c_str());
  const RationalUnit too_wide = named(RationalUnit::base("x"), std::string(65, 'x').c_str());

  // `units` cycle over `rows` rows; `planned` is the number of rows planned for.
  struct Row {
    const char* name;
    std::vector<const RationalUnit*> units;
    std::size_t rows;
    std::size_t planned;
    bool block_per_row;
    bool in_place;
  };
  auto first = [&](std::size_t count) {
    std::vector<const RationalUnit*> units;
    for (std::size_t i = 0; i < count; ++i) units.push_back(&numbered[i]);
    return units;
  };
  // in_place records which cases finish inside the planned storage. Every other case must still
  // produce the same bytes through write_arrow.
  const Row rows[] = {
      {"three units", {&m, &s, &km}, 300, 300, false, true},
      {"units whose texts name no scale", {&kmh, &m, &square_km}, 300, 300, false, true},
      {"units whose texts name no scale in many blocks", {&kmh, &square_km, &kmh, &m}, 300, 300, true, true},
      {"equal units in many blocks", {&km, &kilometre, &m, &s}, 300, 300, true, true},
      {"one row", {&m}, 1, 1, false, true},
      {"15 units", first(15), 100, 100, false, true},
      {"16 units", first(16), 100, 100, false, false},
      {"64 bytes of text", {&widest}, 10, 10, false, true},
      {"65 bytes of text in one unit", {&too_wide}, 10, 10, false, false},
      {"65 bytes of text in two units", {&widest, &m}, 10, 10, false, false},
      {"only the empty text", {&one}, 10, 10, false, false},
      {"a row fewer than planned", {&m, &s}, 99, 100, false, false},
      {"a row more than planned", {&m, &s}, 101, 100, false, false},
      {"no rows", {&m}, 0, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<QuantityRow> quantities;
    for (std::size_t i = 0; i < row.rows; ++i)
      quantities.push_back({0.5 * double(i), 0.25, row.units[i % row.units.size()]});
    // The stream quantities_to_arrow writes in one call is the reference that both paths must
    // match.
    const std::string whole = stream_of(quantities);

    QuantityColumns columns;
    // plan returns the number of bytes to reserve for the planned row count.
    const Result<std::size_t> size = columns.plan(row.planned);
    ASSERT_TRUE(size.has_value());
    constexpr std::size_t kGuard = 64;
    // 64 guard bytes of 0x5A follow the planned size, and the check below finds any write past the
    // end.
    std::string storage(*size + kGuard, '\x5A');
    // The storage is given before any row is added, so rows can be written straight into it.
    columns.place_in(storage.data());
    add_shared(columns, quantities, row.block_per_row);
    const Result<bool> in_place = columns.finish_in_place();
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ(*in_place, row.in_place);
    EXPECT_EQ(storage.substr(*size), std::string(kGuard, '\x5A'));
    if (*in_place) {
      EXPECT_EQ(storage.substr(0, *size), whole);
    } else {
      std::string written;
      // write_arrow asks its callback for a buffer of n bytes and writes the whole stream into it.
      ASSERT_TRUE(columns.write_arrow([&](std::size_t n) {
        written.assign(n, '\0');
        return written.data();
      }).has_value());
      EXPECT_EQ(written, whole);
    }
  }
}

TEST(QuantityColumns, BlocksSeenLatelyAreHeldSoTheirAddressesAreNotReused) {
  std::vector<RationalUnit> units;
  // Twenty units, but only ten distinct names, since i % 10 repeats them.
  for (int i = 0; i < 20; ++i) units.push_back(RationalUnit::base("u" + std::to_string(i % 10)));
  QuantityColumns columns;
  std::vector<QuantityRow> rows;
  for (int pass = 0; pass < 3; ++pass) {
    for (const RationalUnit& unit : units) {
      // A block that dies at once: only the columns keep it, and with it its address.
      columns.add(double(rows.size()), 0.0, SharedUnit(unit));
      // The rows keep pointers to units that live throughout the test, so stream_of gives the
      // reference stream.
      rows.push_back({double(rows.size()), 0.0, &unit});
    }
  }
  const Result<std::string> stream = columns.to_arrow();
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(*stream, stream_of(rows));
  // Equal units share their text, so the three passes over twenty units leave ten texts.
  EXPECT_EQ(decode(*stream).units.size(), 10u);
}

TEST(ArrowIpc, SizesBeyondThirtyTwoBitFieldsAreErrors) {
  // kMax is the largest int32; kMax + 1 is 2147483648, the first size that must be refused.
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(arrow::checked_int32(kMax, "x").value(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(arrow::checked_int32(0, "x").value(), 0);
  const Result<std::int32_t> over = arrow::checked_int32(kMax + 1, "Utf8 dictionary size");
  ASSERT_FALSE(over.has_value());
  // The error is an ArrowError whose message names the label passed in and both numbers.
  EXPECT_TRUE(over.error().is<error::ArrowError>());
  EXPECT_EQ(over.error().display(),
            "Arrow error: Utf8 dictionary size of 2147483648 exceeds the format's 32-bit limit of 2147483647");
  // The largest uint64 is refused as well, rather than wrapping into the int32 range.
  EXPECT_FALSE(arrow::checked_int32(std::numeric_limits<std::uint64_t>::max(), "x").has_value());
}

}  // namespace
}  // namespace korvane
