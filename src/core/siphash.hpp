// SipHash-1-3 with both keys zero: the system's own 64-bit digest, the same in every
// process (unit identities and the hashes of several Python classes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane {

// A streaming hasher: writing pieces one after another hashes their concatenation.
class SipHasher13 {
 public:
  SipHasher13() = default;

  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t value) { write(&value, 1); }
  void write_u64(std::uint64_t value);  // little-endian
  void write_i64(std::int64_t value) { write_u64(static_cast<std::uint64_t>(value)); }

  std::uint64_t finish() const;

  // The state before the first byte: the keys (zero) folded into the constants.
  static constexpr std::uint64_t kInitial[4] = {0x736f6d6570736575ULL, 0x646f72616e646f6dULL,
                                                0x6c7967656e657261ULL, 0x7465646279746573ULL};

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_ = kInitial[0];
  std::uint64_t v1_ = kInitial[1];
  std::uint64_t v2_ = kInitial[2];
  std::uint64_t v3_ = kInitial[3];
  std::uint64_t tail_ = 0;      // bytes not yet forming a whole block, little-endian
  std::size_t tail_size_ = 0;   // how many of them
  std::uint64_t length_ = 0;    // bytes written in all
};

std::uint64_t siphash13(std::string_view bytes);

}  // namespace korvane
