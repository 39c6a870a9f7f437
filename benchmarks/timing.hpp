// What the C++ benchmark programs share: the best time per call of a loop body, and a
// barrier that keeps the optimiser from dropping a result.
#pragma once

#include <algorithm>
#include <chrono>

namespace korvane::bench {

template <class T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

// Nanoseconds per call: the best of seven runs of a million calls.
template <class Body>
double nanoseconds_per_call(Body&& body) {
  constexpr int kCalls = 1'000'000;
  double best = 1e300;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) body();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / kCalls);
  }
  return best;
}

}  // namespace korvane::bench
