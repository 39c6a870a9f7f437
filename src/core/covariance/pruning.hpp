// The covariance store's pruning settings.
#pragma once

#include <cstdint>

namespace korvane::covariance {

// No value is checked: any combination is accepted (a NaN threshold never drops a
// block on the norm test).
struct PruningConfig {
  // How many ticks a variable may stay untouched.
  std::uint64_t max_age = 100;
  // The normalised block norm below which an off-diagonal block is dropped.
  double corr_threshold = 1e-6;
  // Whether every propagation ends with a prune.
  bool enabled = false;
};

}  // namespace korvane::covariance
