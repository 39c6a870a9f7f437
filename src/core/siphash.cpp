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
  void compress(std::uint64_t block) {
    v3 ^= block;
    round();
    v0 ^= block;
  }
  // The last block (the length in its top byte) and the three finalisation rounds.
  std::uint64_t finish(std::uint64_t last) {
    compress(last);
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// `size` (at most 8) bytes as a little-endian word. Whole words are one load; the bytes
// of a last partial word are gathered one by one, which costs less than a call to copy
// a variable number of them.
std::uint64_t word_at(const char* bytes, std::size_t size) {
  std::uint64_t word = 0;
  if (size == 8) {
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
  }
  for (std::size_t i = 0; i < size; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return word;
}

}  // namespace

void SipHasher13::compress(std::uint64_t block) {
  State s{v0_, v1_, v2_, v3_};
  s.compress(block);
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
  for (; i + 8 <= size; i += 8) compress(word_at(reinterpret_cast<const char*>(bytes) + i, 8));
  // Keep the rest for the next write or the finish.
  for (; i < size; ++i) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_size_++);
}

void SipHasher13::write_u64(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(bytes, sizeof bytes);
}

std::uint64_t SipHasher13::finish() const {
  State s{v0_, v1_, v2_, v3_};
  return s.finish((length_ << 56) | tail_);
}

// The whole message at once: blocks read as words straight from the input and the
// last partial block read with one copy, without the streaming state.
std::uint64_t siphash13(std::string_view bytes) {
  const auto& v = SipHasher13::kInitial;
  State s{v[0], v[1], v[2], v[3]};
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress(word_at(bytes.data() + i, 8));
  const std::uint64_t last = word_at(bytes.data() + whole, bytes.size() - whole);
  return s.finish((static_cast<std::uint64_t>(bytes.size()) << 56) | last);
}

}  // namespace korvane
