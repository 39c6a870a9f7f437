// Prints the time of quantities_to_arrow over 100 000 quantities in three units, in
// milliseconds (the best of several runs), with the units alternating row by row and in
// runs of 1000 rows. The Python function to_arrow_record_batch adds to it only the
// reading of the quantities.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/serialization/quantities_arrow.hpp"

namespace {

using korvane::QuantityRow;
using korvane::RationalUnit;

constexpr int kRows = 100'000;

void measure(const char* label, int run_length) {
  static const RationalUnit units[] = {RationalUnit::base("m"), RationalUnit::base("s"), RationalUnit::base("kg")};
  std::vector<QuantityRow> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) rows.push_back({i * 0.5, 0.01 * i, &units[(i / run_length) % 3]});
  double best = 1e300;
  std::size_t bytes = 0;
  for (int run = 0; run < 9; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto stream = korvane::quantities_to_arrow(rows);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (!stream) {
      std::fprintf(stderr, "%s\n", stream.error().display().c_str());
      return;
    }
    bytes = stream->size();
    best = std::min(best, elapsed.count());
  }
  std::printf("C++ quantities_to_arrow, %d rows, %s: %.2f ms (%zu bytes)\n", kRows, label, best, bytes);
}

}  // namespace

int main() {
  measure("units alternating", 1);
  measure("units in runs of 1000", 1000);
}
