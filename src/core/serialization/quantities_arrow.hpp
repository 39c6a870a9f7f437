// The Arrow IPC stream of a list of quantities: one record batch with the columns
// "mean" and "std_dev" (float64) and "unit" (dictionary-encoded unit texts, uint32 keys).
// The numbers are those that belong beside the unit's text: scaled where that text names
// no scale (`repr_number_scale`), so 100 km / 2 h is mean 13.89 beside "m * s^-1".
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/units/rational.hpp"
#include "core/units/shared_unit.hpp"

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

// A column of fixed-width values: in storage of its own, or written into a place the
// caller gave for a number of values (beyond which it moves into storage of its own).
template <class T>
class FixedColumn {
 public:
  void reserve(std::size_t values) { own_.reserve(values); }
  void place_at(char* at, std::size_t capacity) {
    at_ = at;
    size_ = 0;
    capacity_ = capacity;
  }
  void push_back(T value) {
    if (at_ != nullptr) {
      if (size_ < capacity_) {
        std::memcpy(at_ + size_ * sizeof(T), &value, sizeof(T));
        ++size_;
        return;
      }
      leave_place();
    }
    own_.push_back(value);
  }
  bool placed() const { return at_ != nullptr; }
  std::size_t size() const { return at_ != nullptr ? size_ : own_.size(); }
  std::size_t size_bytes() const { return size() * sizeof(T); }
  const char* data() const { return at_ != nullptr ? at_ : reinterpret_cast<const char*>(own_.data()); }
  T back() const {
    T value;
    std::memcpy(&value, data() + size_bytes() - sizeof(T), sizeof(T));
    return value;
  }

 private:
  // The values written so far copied into storage of its own, which takes the next.
  void leave_place() {
    own_.resize(size_);
    if (size_ > 0) std::memcpy(own_.data(), at_, size_ * sizeof(T));
    at_ = nullptr;
  }

  std::vector<T> own_;
  char* at_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The same stream gathered one quantity at a time, for callers that read each quantity
// once and let it go: each distinct unit is copied, and its text taken, once. The
// columns live in storage of their own, or go straight into their places in a stream
// of a planned size that the caller provides (see `plan`).
class QuantityColumns {
 public:
  void reserve(std::size_t rows);
  // The size of a stream of `rows` quantities whose unit dictionary takes the room of
  // one unit with a one-byte text, as any of 1 to 15 units with 1 to 64 bytes of text
  // in all does. `place_in` takes storage of that size.
  Result<std::size_t> plan(std::size_t rows);
  // The planned rows are written into their places in `stream` as they are added.
  void place_in(char* stream);
  void add(double mean, double std_dev, const RationalUnit& unit) { add_row(mean, std_dev, key_of(unit)); }
  // The same for a unit held in a shared block: a block met among the last few is known
  // by its address alone. The columns hold on to those blocks, so that no other unit
  // can take their addresses meanwhile.
  void add(double mean, double std_dev, const SharedUnit& unit) { add_row(mean, std_dev, key_of(unit)); }
  // When the planned rows all went into their places and the stream turned out as
  // planned, writes the rest of the stream around them and returns true. Otherwise
  // returns false with nothing written: the stream is then to be written elsewhere by
  // `write_arrow`, which reads the columns where they are (the storage given to
  // `place_in` must live until then).
  Result<bool> finish_in_place();
  // The stream of the quantities added so far; ArrowError when they hold more distinct
  // units than 32-bit keys can number.
  Result<std::string> to_arrow() const;
  // The same stream written into the bytes that `destination(size)` hands back for the
  // stream's exact size; nothing is written when it hands back null (the destination
  // knows why).
  Result<void> write_arrow(const std::function<char*(std::size_t)>& destination) const;

 private:
  // A shared block met lately, and the key of its unit.
  struct SeenBlock {
    SharedUnit unit;
    std::uint32_t key = 0;
  };
  static constexpr std::size_t kSeenBlocks = 8;

  // One row: the numbers scaled for the text of the unit of `key`.
  void add_row(double mean, double std_dev, std::uint32_t key) {
    const double scale = number_scales_[key];
    means_.push_back(mean * scale);
    std_devs_.push_back(std_dev * scale);
    keys_.push_back(key);
  }
  std::uint32_t key_of(const RationalUnit& unit);
  std::uint32_t key_of(const SharedUnit& unit) {
    for (const SeenBlock& seen : seen_blocks_)
      if (&*seen.unit == &*unit) return seen.key;
    return remember_block(unit);
  }
  // The key of a block not among those seen lately, which takes the place of the oldest.
  std::uint32_t remember_block(const SharedUnit& unit);

  // The planned stream: its rows and size, and where its three columns start.
  struct Plan {
    std::size_t rows = 0;
    std::size_t size = 0;
    std::size_t column_positions[3] = {};
  };

  FixedColumn<double> means_, std_devs_;
  FixedColumn<std::uint32_t> keys_;
  // The distinct units (keys of the table, in order of first occurrence), their texts
  // and the factors from their numbers to those written beside the texts.
  std::unordered_map<RationalUnit, std::uint32_t, RationalUnitHash> key_of_unit_;
  std::vector<const RationalUnit*> units_;
  std::vector<std::string> unit_texts_;
  std::vector<double> number_scales_;
  // Up to kSeenBlocks entries, the oldest replaced first once full.
  std::vector<SeenBlock> seen_blocks_;
  std::size_t next_seen_ = 0;
  Plan plan_;
  char* stream_ = nullptr;  // the storage of the planned stream, once given
  bool too_many_units_ = false;
};

}  // namespace korvane
