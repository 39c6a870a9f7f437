// SipHash-1-3 (one compression round, three finalisation rounds), keys zero.
#include "core/siphash.hpp"

#include <bit>
#include <cstring>

namespace korvane {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
};

}  // namespace

void SipHasher13::compress(std::uint64_t block) {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= block;
  s.round();
  s.v0 ^= block;
  v0_ = s.v0; v1_ = s.v1; v2_ = s.v2; v3_ = s.v3;
}

void SipHasher13::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  length_ += size;
  std::size_t i = 0;
  // Complete a block begun by an earlier write.
  for (; tail_size_ != 0 && i < size; ++i) {
    tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_size_);
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
  // Whole blocks straight from the input, read as little-endian words.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t block = 0;
    std::memcpy(&block, bytes + i, sizeof block);
    if constexpr (std::endian::native == std::endian::big) block = std::byteswap(block);
    compress(block);
  }
  // Keep the rest for the next write or the finish.
  for (; i < size; ++i) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_size_++);
}

void SipHasher13::write_u64(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(bytes, sizeof bytes);
}

std::uint64_t SipHasher13::finish() const {
  const std::uint64_t last = (length_ << 56) | tail_;
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace korvane
