// Random numbers: the ChaCha block function against published vectors, the per-thread
// generators (threads, fork, reseeding), and the distribution of the normal sampler.
#include "core/uncertainty/random.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/fault.hpp"

namespace korvane::random {
namespace {

// Each byte is read from two hex characters; the i + 1 < size bound ignores an odd trailing
// character.
std::vector<std::uint8_t> bytes_of_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Word i takes bytes 4i to 4i+3 with the lowest address in the lowest bits, the order in which the
// serialised streams map onto the cipher's 32-bit output words.
std::uint32_t word_of(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  return static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
}

// ---------------------------------------------------------------------------------------
// ChaCha

TEST(ChaCha, BlockFunctionMatchesTheRfc8439Vectors) {
  // Each row gives a 32-byte key as hex, the four words that follow the key in the state (block
  // counter first), and the expected key stream.
  struct Row {
    const char* name;
    const char* key;
    std::array<std::uint32_t, 4> counter_and_nonce;
    // The serialised key stream of the first blocks, in order.
    const char* stream;
  };
  const Row rows[] = {
      // RFC 8439 section 2.3.2: counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00.
      {"2.3.2", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       {1, 0x09000000, 0x4a000000, 0},
       "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
       "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
      // Appendix A.1, test vectors 1 and 2: a zero key, blocks 0 and 1 (two lanes).
      {"A.1 #1-#2", "0000000000000000000000000000000000000000000000000000000000000000",
       {0, 0, 0, 0},
       "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
       "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"
       "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
       "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto key_bytes = bytes_of_hex(row.key);
    ChaCha::Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = word_of(key_bytes, i);
    // 20 rounds is the round count these standard vectors use.
    ChaCha cipher(key, row.counter_and_nonce, 20);
    ChaCha::Output out;
    cipher.generate(out);
    const auto expected = bytes_of_hex(row.stream);
    // Only as many words as the expected stream holds are compared: 16 in the first row and 32 in
    // the second.
    for (std::size_t i = 0; i < expected.size() / 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i], word_of(expected, i));
    }
  }
}

// first[32..63] are blocks 1:00 and 1:01, which must equal the first two blocks of a cipher
// started at counter words (0, 1). second[0..31] are blocks 1:02 and 1:03, matching
// from_high[32..63]. Together these show both the carry and that the counter is kept between
// calls.
TEST(ChaCha, CounterCarriesIntoTheSecondWordAndContinuesAcrossCalls) {
  const ChaCha::Key key = {1, 2, 3, 4, 5, 6, 7, 8};
  // One call from 0xfffffffe covers blocks ..fe, ..ff, 1:00, 1:01; the next starts at 1:02.
  ChaCha across(key, {0xfffffffe, 0, 0, 0}, 12);
  ChaCha::Output first, second;
  across.generate(first);
  across.generate(second);

  ChaCha high(key, {0, 1, 0, 0}, 12);
  ChaCha::Output from_high;
  high.generate(from_high);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(first[32 + i], from_high[i]);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(second[i], from_high[32 + i]);
}

TEST(ChaCha, RoundCountChangesTheStream) {
  const ChaCha::Key key = {};
  ChaCha twelve(key, {0, 0, 0, 0}, 12), twenty(key, {0, 0, 0, 0}, 20);
  ChaCha::Output a, b;
  twelve.generate(a);
  twenty.generate(b);
  EXPECT_NE(a, b);
  // A round count of 7 is refused with InternalFault.
  EXPECT_THROW(ChaCha(key, {0, 0, 0, 0}, 7), InternalFault);
}

// ---------------------------------------------------------------------------------------
// Generators

std::vector<std::uint64_t> draws(Generator& generator, std::size_t count) {
  // Draws count 64-bit words, in order, from the one generator passed in.
  std::vector<std::uint64_t> words(count);
  for (auto& w : words) w = generator.next_u64();
  return words;
}

TEST(Generator, TwoThreadsDrawDifferentStreams) {
  std::vector<std::uint64_t> a, b;
  // Each thread's stream is compared with the others': the two new threads differ from each other,
  // and the main thread differs from the first.
  std::thread first([&] { a = draws(thread_generator(), 64); });
  std::thread second([&] { b = draws(thread_generator(), 64); });
  first.join();
  second.join();
  EXPECT_NE(a, b);
  EXPECT_NE(a, draws(thread_generator(), 64));
}

TEST(Generator, EachThreadHasItsOwnGenerator) {
  Generator* mine = &thread_generator();
  Generator* other = nullptr;
  // The generator's address is the same on every call within a thread and differs between threads.
  std::thread([&] { other = &thread_generator(); }).join();
  EXPECT_EQ(mine, &thread_generator());
  EXPECT_NE(mine, other);
}

TEST(Generator, ForkedChildDrawsDifferentNumbersFromItsParent) {
  Generator& generator = thread_generator();
  // Drawing first leaves unread words buffered. If the child kept consuming the copied buffer, its
  // first draws would equal the parent's next ones, which the comparison below would catch.
  generator.next_u64();  // leaves numbers in the buffer that the child must not repeat
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto words = draws(thread_generator(), 8);
    const auto written = write(pipe_ends[1], words.data(), sizeof(std::uint64_t) * words.size());
    // _exit ends the child without running exit handlers or static destructors copied from the
    // parent's test process.
    _exit(written == static_cast<ssize_t>(sizeof(std::uint64_t) * words.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::vector<std::uint64_t> from_child(8);
  std::size_t got = 0;
  auto* out = reinterpret_cast<char*>(from_child.data());
  // read may return fewer bytes than asked, so the loop continues until all 64 bytes arrive, or
  // stops at end of file or error.
  while (got < sizeof(std::uint64_t) * from_child.size()) {
    const auto n = read(pipe_ends[0], out + got, sizeof(std::uint64_t) * from_child.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The child's exit status 0 means its write was complete.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, sizeof(std::uint64_t) * from_child.size());
  const auto from_parent = draws(generator, 8);
  for (std::size_t i = 0; i < from_child.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(from_child[i], from_parent[i]);
  }
}

// Entropy sources for tests. Call c of counting_entropy gives the bytes c, c + 1, ...;
// once_then_failing gives the bytes of call 0 once and then fails.
int entropy_calls = 0;
bool counting_entropy(std::span<std::byte> out) {
  // Byte i of call c is c + i truncated to a byte. Because entropy_calls is global, each test
  // resets it before building a generator.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(entropy_calls + static_cast<int>(i));
  ++entropy_calls;
  return true;
}
bool once_then_failing(std::span<std::byte> out) {
  if (entropy_calls > 0) {
    // Failed calls are still counted, which lets a test check how many reseeds were attempted.
    ++entropy_calls;
    return false;
  }
  return counting_entropy(out);
}
bool always_failing(std::span<std::byte>) { return false; }

// The key that call c of counting_entropy gives, as little-endian words.
ChaCha::Key counting_key(std::uint32_t c) {
  ChaCha::Key key;
  for (std::uint32_t i = 0; i < 8; ++i) {
    key[i] = 0;
    // Word i takes bytes c+4i to c+4i+3, each masked to 8 bits, lowest first as in word_of; for
    // call 0, word 0 is 0x03020100.
    for (std::uint32_t b = 0; b < 4; ++b) key[i] |= ((c + 4 * i + b) & 0xff) << (8 * b);
  }
  return key;
}

// A reference cipher keyed with call 0's bytes, counter at zero, predicts every refill across two
// failed reseeds. This shows a failed reseed leaves both key and counter unchanged. The three
// entropy calls are the creation and one reseed attempt at each interval mark.
TEST(Generator, FailedReseedKeepsRunningOnTheCurrentState) {
  entropy_calls = 0;
  Generator generator(once_then_failing);
  ChaCha reference(counting_key(0), {0, 0, 0, 0}, Generator::kRounds);

  // Two reseed intervals and a little more: the reseeds fail, the stream goes on.
  const std::size_t refills = 2 * Generator::kReseedInterval + 3;
  for (std::size_t r = 0; r < refills; ++r) {
    ChaCha::Output words;
    reference.generate(words);
    for (std::size_t i = 0; i < Generator::kWordsPerRefill; ++i) {
      // Each 64-bit draw joins two output words: word 2i forms the low half and word 2i+1 the high
      // half.
      const std::uint64_t expected = static_cast<std::uint64_t>(words[2 * i + 1]) << 32 | words[2 * i];
      ASSERT_EQ(generator.next_u64(), expected) << "refill " << r << ", word " << i;
    }
  }
  EXPECT_EQ(entropy_calls, 3);  // the creation and the two reseeds
}

// After kReseedInterval refills from key 0, only the creation has used entropy. The next draw
// reseeds from call 1, and its counter starts again at zero.
TEST(Generator, ReseedsWithAFreshKeyAfterTheInterval) {
  entropy_calls = 0;
  Generator generator(counting_entropy);
  for (std::uint32_t r = 0; r < Generator::kReseedInterval; ++r) draws(generator, Generator::kWordsPerRefill);
  EXPECT_EQ(entropy_calls, 1);
  // The next refill comes from the second key, its counter starting again at zero.
  ChaCha reference(counting_key(1), {0, 0, 0, 0}, Generator::kRounds);
  ChaCha::Output words;
  reference.generate(words);
  for (std::size_t i = 0; i < Generator::kWordsPerRefill; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(generator.next_u64(), static_cast<std::uint64_t>(words[2 * i + 1]) << 32 | words[2 * i]);
  }
  EXPECT_EQ(entropy_calls, 2);
}

TEST(Generator, EntropyFailingAtCreationIsAnInternalFault) {
  // A failed reseed is skipped, but failed entropy at construction throws.
  EXPECT_THROW(Generator{always_failing}, InternalFault);
}

// ---------------------------------------------------------------------------------------
// Normal draws

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// A million normal draws are made once per suite and shared by all four tests. The tests check
// statistics against wide bounds rather than exact values.
class NormalDraws : public ::testing::Test {
 protected:
  static constexpr std::size_t kCount = 1'000'000;
  static void SetUpTestSuite() {
    // samples_ is allocated in SetUpTestSuite and freed in TearDownTestSuite, so it lives only
    // while the suite runs.
    samples_ = new std::vector<double>(kCount);
    Generator& generator = thread_generator();
    for (double& x : *samples_) x = generator.next_normal();
  }
  static void TearDownTestSuite() {
    delete samples_;
    samples_ = nullptr;
  }
  static std::vector<double>* samples_;
};
std::vector<double>* NormalDraws::samples_ = nullptr;

TEST_F(NormalDraws, KolmogorovSmirnovDistanceIsSmall) {
  std::vector<double> sorted = *samples_;
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(sorted.size());
  double distance = 0.0;
  // The empirical CDF steps from i/n to (i+1)/n at the i-th sorted sample. The largest gap to the
  // normal CDF on either side of a step is the Kolmogorov–Smirnov distance, bounded here by
  // 2.9/sqrt(n), which is 0.0029 for a million draws.
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const double f = normal_cdf(sorted[i]);
    distance = std::max({distance, static_cast<double>(i + 1) / n - f, f - static_cast<double>(i) / n});
  }
  EXPECT_LE(distance, 2.9 / std::sqrt(n));
}

TEST_F(NormalDraws, MomentsAreWithinSixStandardErrors) {
  const double n = static_cast<double>(samples_->size());
  double sum = 0.0;
  for (double x : *samples_) sum += x;
  const double mean = sum / n;
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  for (double x : *samples_) {
    const double d = x - mean;
    m2 += d * d;
    m3 += d * d * d;
    m4 += d * d * d * d;
  }
  m2 /= n;
  m3 /= n;
  m4 /= n;
  struct Row {
    const char* name;
    double value, expected, standard_error;
  };
  // These are the standard errors of each moment for normal data. For kurtosis, sqrt(24/1e6) ≈
  // 0.0049, so the bound is about ±0.029 around 3.
  const Row rows[] = {
      {"mean", mean, 0.0, std::sqrt(1.0 / n)},
      {"variance", m2, 1.0, std::sqrt(2.0 / n)},
      {"skewness", m3 / std::pow(m2, 1.5), 0.0, std::sqrt(6.0 / n)},
      {"kurtosis", m4 / (m2 * m2), 3.0, std::sqrt(24.0 / n)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.value, row.expected, 6.0 * row.standard_error);
  }
}

TEST_F(NormalDraws, TailFractionsMatchTheNormalDistribution) {
  // 3.6541528853610088 is where the sampler's tail branch begins.
  const double thresholds[] = {1.0, 2.0, 3.0, 3.6541528853610088, 4.0};
  const double n = static_cast<double>(samples_->size());
  for (double t : thresholds) {
    SCOPED_TRACE(t);
    // The count beyond ±t is binomial with p = 2·Φ(−t), and the bound is six binomial standard
    // deviations; at t = 4, p ≈ 6.3e-5, about 63 of a million draws.
    const double p = 2.0 * normal_cdf(-t);
    const auto beyond = std::count_if(samples_->begin(), samples_->end(), [t](double x) { return std::abs(x) > t; });
    EXPECT_NEAR(static_cast<double>(beyond), n * p, 6.0 * std::sqrt(n * p * (1.0 - p)));
  }
}

TEST_F(NormalDraws, SignsAreBalancedAndEveryDrawIsFinite) {
  const auto negative = std::count_if(samples_->begin(), samples_->end(), [](double x) { return x < 0.0; });
  const double n = static_cast<double>(samples_->size());
  // The negative count is binomial with p = 1/2, so its standard deviation is sqrt(n/4) = 500 and
  // the bound is ±3000.
  EXPECT_NEAR(static_cast<double>(negative), n / 2, 6.0 * std::sqrt(n / 4));
  EXPECT_TRUE(std::all_of(samples_->begin(), samples_->end(), [](double x) { return std::isfinite(x); }));
}

}  // namespace
}  // namespace korvane::random
