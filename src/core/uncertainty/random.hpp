// Random numbers for the sampling models: the ChaCha stream cipher as a generator, one
// generator per thread keyed from the operating system's entropy, and a ziggurat
// sampler for standard normal draws. There is no fixed seed and no way to set one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::random {

// The ChaCha block function over a 16-word state (constants, 8 key words, 4 words of
// block counter and nonce), with the number of rounds as a parameter. Words 12 and 13
// form one 64-bit block counter, so the 32-bit counter and 96-bit nonce of RFC 8439 give
// the same blocks as long as word 12 does not wrap.
class ChaCha {
 public:
  static constexpr int kBlocksPerCall = 4;
  static constexpr std::size_t kWordsPerCall = 16 * kBlocksPerCall;
  using Key = std::array<std::uint32_t, 8>;
  // Words 12 to 15 of the state: counter (low, high) and nonce.
  using CounterAndNonce = std::array<std::uint32_t, 4>;
  using Output = std::array<std::uint32_t, kWordsPerCall>;

  // `rounds` is even and positive (20 for RFC 8439, 12 for the generators here).
  ChaCha(const Key& key, const CounterAndNonce& counter_and_nonce, int rounds);

  // The next kBlocksPerCall blocks of key stream, block after block, each as 16 words
  // (byte i of a block is byte i % 4 of word i / 4, little-endian); the counter
  // advances by kBlocksPerCall.
  void generate(Output& out);

  // Starts over with a new key and the counter at zero; the nonce is kept.
  void rekey(const Key& key);

 private:
  std::array<std::uint32_t, 16> state_;
  int rounds_;
};

// Fills `out` completely from an entropy source, or returns false and leaves no promise
// about its contents.
using EntropySource = bool (*)(std::span<std::byte> out);

// The operating system's entropy (getrandom(2)).
bool system_entropy(std::span<std::byte> out);

// A ChaCha12 generator keyed from an entropy source. It rekeys from that source every
// kReseedInterval refills and on the first refill after a fork of the process; a failed
// reseed keeps the generator running on its current state. Not copyable: a copy would
// repeat the numbers of the original. Draws never allocate.
class Generator {
 public:
  static constexpr int kRounds = 12;
  // Refills between two reseeds: 2^10 refills of 256 bytes each, 256 KiB of stream.
  static constexpr std::uint32_t kReseedInterval = 1024;
  static constexpr std::size_t kWordsPerRefill = ChaCha::kWordsPerCall / 2;

  // Keys the generator from `source`; if the source fails, throws InternalFault.
  explicit Generator(EntropySource source = system_entropy);
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  std::uint64_t next_u64() {
    if (next_ == kWordsPerRefill) refill();
    return buffer_[next_++];
  }
  // Uniform on the open interval (0, 1), 53 bits.
  double next_open01() {
    return (static_cast<double>(static_cast<std::int64_t>(next_u64() >> 11)) + 0.5) * 0x1p-53;
  }
  // A standard normal draw (ziggurat; fast path one word).
  double next_normal();

  // Drops the buffered numbers, so the next draw refills (and so sees a fork).
  void discard_buffer() { next_ = kWordsPerRefill; }

 private:
  void refill();
  void reseed();

  EntropySource source_;
  ChaCha cipher_;
  std::array<std::uint64_t, kWordsPerRefill> buffer_{};
  std::size_t next_ = kWordsPerRefill;
  std::uint32_t refills_since_seed_ = 0;
  std::uint64_t fork_generation_;
};

// The calling thread's generator, made on the thread's first draw and released when the
// thread ends. Throws InternalFault when the entropy source fails at its creation.
Generator& thread_generator();

// Whether the calling thread has made its generator yet: a thread that never draws never
// touches the entropy source.
bool thread_generator_exists();

// A standard normal draw from the calling thread's generator.
inline double standard_normal() { return thread_generator().next_normal(); }

}  // namespace korvane::random
