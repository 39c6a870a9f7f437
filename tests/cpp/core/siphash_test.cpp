// SipHash-1-3 with zero keys, checked against CPython 3.11's bytes hash
// (PYTHONHASHSEED=0 hashes bytes with exactly this function).
#include "core/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Gives bytes 0, 1, …, n-1, so each shorter input is a prefix of the longer ones.
std::string first_bytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(SipHash13, MatchesCPythonBytesHashAcrossBlockBoundaries) {
  struct Row {
    std::size_t length;
    std::uint64_t digest;
  };
  // The lengths straddle the 8-byte block: 7, 8, 9, 15, 16 and 17 leave tails of 7, 0, 1, 7, 0 and
  // 1 bytes. 64 covers several full blocks.
  const Row rows[] = {
      {1, 7541581120933061747ULL},  {7, 3389392686435873370ULL},  {8, 16921169381604339434ULL},
      {9, 8471974163824919394ULL},  {15, 17514137373579004394ULL}, {16, 9904005486622393783ULL},
      {17, 5225236159122152477ULL}, {64, 8493894268803903686ULL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    EXPECT_EQ(siphash13(first_bytes(row.length)), row.digest);
  }
}

TEST(SipHash13, StreamingPiecesHashTheirConcatenation) {
  const std::string bytes = first_bytes(29);
  // Every split from 0 to 29, including an empty first or last piece, must match the one-shot
  // digest. So bytes of a partial block are carried across write calls.
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    SCOPED_TRACE(split);
    SipHasher13 hasher;
    hasher.write(std::string_view(bytes).substr(0, split));
    hasher.write(std::string_view(bytes).substr(split));
    EXPECT_EQ(hasher.finish(), siphash13(bytes));
  }
}

TEST(SipHash13, IntegersAreWrittenLittleEndian) {
  SipHasher13 hasher;
  // write_u64(9) must hash the same as the eight bytes 09 00 00 00 00 00 00 00.
  hasher.write_u64(9);
  EXPECT_EQ(hasher.finish(), siphash13(std::string("\x09\0\0\0\0\0\0\0", 8)));
}

}  // namespace
}  // namespace korvane
