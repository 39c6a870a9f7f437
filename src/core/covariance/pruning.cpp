// Pruning of the covariance store: stale variables first, then weak correlations.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/covariance/store.hpp"

namespace korvane::covariance {

void CovarianceStore::prune() {
  const std::uint64_t cutoff = config_.max_age > tick_ ? 0 : tick_ - config_.max_age;
  std::vector<std::uint64_t> stale;
  for (const auto& [id, touched] : last_touched_) {
    if (touched < cutoff) stale.push_back(id);
  }
  if (!stale.empty()) {
    const auto is_stale = [&](std::uint64_t id) { return std::binary_search(stale.begin(), stale.end(), id); };
    std::erase_if(blocks_, [&](const auto& entry) {
      return is_stale(entry.first.first) || is_stale(entry.first.second);
    });
    for (const std::uint64_t id : stale) last_touched_.erase(id);
  }
  prune_weak_correlations();
}

// Drops an off-diagonal block (i, j) that stores nothing, sums to zero in squares, or
// whose normalised norm ‖C_ij‖ / √(‖C_ii‖·‖C_jj‖) is below the threshold. A diagonal
// norm is 1 when the block is missing or stores nothing; a NaN ratio drops nothing.
void CovarianceStore::prune_weak_correlations() {
  std::map<std::uint64_t, double> norms;
  for (const auto& [key, block] : blocks_) {
    if (key.first == key.second && block.nonZeros() > 0) norms.emplace(key.first, std::sqrt(sum_of_squares(block)));
  }
  const auto norm_of = [&](std::uint64_t id) {
    const auto found = norms.find(id);
    return found == norms.end() ? 1.0 : found->second;
  };
  std::erase_if(blocks_, [&](const auto& entry) {
    const auto& [key, block] = entry;
    if (key.first == key.second) return false;
    if (block.nonZeros() == 0) return true;
    const double squares = sum_of_squares(block);
    if (squares == 0.0) return true;
    return config_.corr_threshold > std::sqrt(squares) / std::sqrt(norm_of(key.first) * norm_of(key.second));
  });
}

}  // namespace korvane::covariance
