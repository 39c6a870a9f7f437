// The ChaCha generator, the per-thread generators with their reseeding and fork
// handling, and the ziggurat sampler of standard normals.
#include "core/uncertainty/random.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>

#include "core/fault.hpp"

namespace korvane::random {

// ---------------------------------------------------------------------------------------
// ChaCha

namespace {

// Four blocks side by side: lane j of every state word belongs to block j.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
static_assert(ChaCha::kBlocksPerCall == 4, "one lane per block");

template <int kBits>
inline Lanes rotate_left(Lanes v) {
  return (v << kBits) | (v >> (32 - kBits));
}

inline void quarter_round(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
  a += b; d ^= a; d = rotate_left<16>(d);
  c += d; b ^= c; b = rotate_left<12>(b);
  a += b; d ^= a; d = rotate_left<8>(d);
  c += d; b ^= c; b = rotate_left<7>(b);
}

// "expand 32-byte k"
constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

}  // namespace

ChaCha::ChaCha(const Key& key, const CounterAndNonce& counter_and_nonce, int rounds) : rounds_(rounds) {
  if (rounds <= 0 || rounds % 2 != 0) throw InternalFault("ChaCha needs a positive, even round count");
  for (std::size_t i = 0; i < 4; ++i) state_[i] = kSigma[i];
  for (std::size_t i = 0; i < 8; ++i) state_[4 + i] = key[i];
  for (std::size_t i = 0; i < 4; ++i) state_[12 + i] = counter_and_nonce[i];
}

void ChaCha::rekey(const Key& key) {
  for (std::size_t i = 0; i < 8; ++i) state_[4 + i] = key[i];
  state_[12] = 0;
  state_[13] = 0;
}

void ChaCha::generate(Output& out) {
  std::array<Lanes, 16> input;
  for (std::size_t k = 0; k < 16; ++k) input[k] = Lanes{} + state_[k];
  // The 64-bit block counter of each lane.
  for (std::uint32_t j = 0; j < kBlocksPerCall; ++j) {
    const std::uint32_t low = state_[12] + j;
    input[12][j] = low;
    input[13][j] = state_[13] + (low < state_[12] ? 1u : 0u);
  }

  std::array<Lanes, 16> x = input;
  for (int round = 0; round < rounds_; round += 2) {
    quarter_round(x[0], x[4], x[8], x[12]);  // columns
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);  // diagonals
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (std::size_t k = 0; k < 16; ++k) x[k] += input[k];
  for (std::size_t j = 0; j < kBlocksPerCall; ++j)
    for (std::size_t k = 0; k < 16; ++k) out[16 * j + k] = x[k][j];

  const std::uint64_t counter =
      (static_cast<std::uint64_t>(state_[13]) << 32 | state_[12]) + kBlocksPerCall;
  state_[12] = static_cast<std::uint32_t>(counter);
  state_[13] = static_cast<std::uint32_t>(counter >> 32);
}

// ---------------------------------------------------------------------------------------
// Entropy, reseeding and fork handling

namespace {

// Bumped in the child after every fork; a generator that sees a new value when it
// refills reseeds before producing anything more.
std::atomic<std::uint64_t> FORK_GENERATION{0};

// The calling thread's generator once it exists, so that the fork handler can drop its
// buffered numbers (which the parent will hand out too) without creating it.
thread_local Generator* THIS_THREAD_GENERATOR = nullptr;

void on_fork_child() {
  FORK_GENERATION.fetch_add(1, std::memory_order_relaxed);
  if (THIS_THREAD_GENERATOR != nullptr) THIS_THREAD_GENERATOR->discard_buffer();
}

void register_fork_handler_once() {
  static const int status = pthread_atfork(nullptr, nullptr, on_fork_child);
  if (status != 0) throw InternalFault("cannot register the random generators' fork handler");
}

// A key from `source`, or nothing when the source fails.
bool read_key(EntropySource source, ChaCha::Key& key) {
  std::array<std::byte, 32> bytes;
  if (!source(bytes)) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = 0;
    for (std::size_t b = 0; b < 4; ++b) key[i] |= std::to_integer<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
  }
  return true;
}

ChaCha::Key initial_key(EntropySource source) {
  register_fork_handler_once();
  ChaCha::Key key;
  if (!read_key(source, key)) throw InternalFault("the operating system's entropy source failed");
  return key;
}

}  // namespace

bool system_entropy(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

Generator::Generator(EntropySource source)
    : source_(source),
      cipher_(initial_key(source), ChaCha::CounterAndNonce{0, 0, 0, 0}, kRounds),
      fork_generation_(FORK_GENERATION.load(std::memory_order_relaxed)) {}

void Generator::reseed() {
  ChaCha::Key key;
  if (read_key(source_, key)) cipher_.rekey(key);
  // On failure the stream goes on from the current state; the next interval tries again.
  refills_since_seed_ = 0;
  fork_generation_ = FORK_GENERATION.load(std::memory_order_relaxed);
}

void Generator::refill() {
  if (refills_since_seed_ == kReseedInterval ||
      fork_generation_ != FORK_GENERATION.load(std::memory_order_relaxed))
    reseed();
  ++refills_since_seed_;
  ChaCha::Output words;
  cipher_.generate(words);
  for (std::size_t i = 0; i < kWordsPerRefill; ++i)
    buffer_[i] = static_cast<std::uint64_t>(words[2 * i + 1]) << 32 | words[2 * i];
  next_ = 0;
}

namespace {

struct ThreadGenerator {
  Generator generator;
  ThreadGenerator() { THIS_THREAD_GENERATOR = &generator; }
  ~ThreadGenerator() { THIS_THREAD_GENERATOR = nullptr; }
  ThreadGenerator(const ThreadGenerator&) = delete;
  ThreadGenerator& operator=(const ThreadGenerator&) = delete;
};

}  // namespace

Generator& thread_generator() {
  thread_local ThreadGenerator own;
  return own.generator;
}

bool thread_generator_exists() { return THIS_THREAD_GENERATOR != nullptr; }

// ---------------------------------------------------------------------------------------
// Ziggurat sampler (Marsaglia and Tsang, 256 layers of equal area, the layer chosen by
// the low 8 bits of a word, the sign by bit 8 and the position by the top 52 bits).

namespace {

constexpr int kLayers = 256;
constexpr double kTailStart = 3.6541528853610088;      // R: where the tail begins
constexpr double kLayerArea = 4.92867323399e-3;        // V: the area of every layer

double density(double x) { return std::exp(-0.5 * x * x); }

struct ZigguratTables {
  // x[i]: right edge of layer i (x[0] is the base layer's width V / f(R)); x[256] = 0.
  std::array<double, kLayers + 1> x;
  // x[i + 1] / x[i]: below this fraction of its width a point lies under the curve.
  std::array<double, kLayers> inner;
  // f(x[i]): the density at each edge.
  std::array<double, kLayers + 1> f;

  ZigguratTables() {
    x[0] = kLayerArea / density(kTailStart);
    x[1] = kTailStart;
    for (int i = 1; i < kLayers - 1; ++i) x[i + 1] = std::sqrt(-2.0 * std::log(kLayerArea / x[i] + density(x[i])));
    x[kLayers] = 0.0;
    for (int i = 0; i < kLayers; ++i) inner[i] = x[i + 1] / x[i];
    for (int i = 0; i <= kLayers; ++i) f[i] = density(x[i]);
  }
};

const ZigguratTables ZIGGURAT;

}  // namespace

double Generator::next_normal() {
  for (;;) {
    const std::uint64_t word = next_u64();
    const std::uint32_t layer = static_cast<std::uint32_t>(word & 0xff);
    // The top 52 bits fit a signed integer, which converts in one instruction.
    const double u = (static_cast<double>(static_cast<std::int64_t>(word >> 12)) + 0.5) * 0x1p-52;  // (0, 1)
    // Bit 8 moved to the sign bit: a branch on a coin toss would be mispredicted half the time.
    const std::uint64_t sign = (word & 0x100) << 55;
    double x = u * ZIGGURAT.x[layer];
    if (u >= ZIGGURAT.inner[layer]) [[unlikely]] {
      if (layer == 0) {
        // The tail beyond R, by Marsaglia's exponential rejection.
        double a, b;
        do {
          a = -std::log(next_open01()) / kTailStart;
          b = -std::log(next_open01());
        } while (b + b < a * a);
        x = kTailStart + a;
      } else {
        // The wedge between the layer's inner rectangle and the curve.
        const double y = ZIGGURAT.f[layer] + next_open01() * (ZIGGURAT.f[layer + 1] - ZIGGURAT.f[layer]);
        if (y >= density(x)) continue;
      }
    }
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ sign);
  }
}

}  // namespace korvane::random
