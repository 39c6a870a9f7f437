// The covariance store: covariances between vector-valued variables as sparse blocks
// keyed by ordered pairs of caller-chosen ids, propagated through Jacobians and pruned
// when variables go stale or correlations become negligible.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "core/covariance/dense.hpp"
#include "core/covariance/pruning.hpp"
#include "core/covariance/sparse.hpp"
#include "core/error.hpp"

namespace korvane::covariance {

// A block's key (first, second) with first <= second. Block (i, i) is Cov(x_i, x_i);
// block (i, j), i < j, is Cov(x_i, x_j) with rows for x_i. Cov(x_j, x_i) is its transpose.
struct BlockKey {
  std::uint64_t first;
  std::uint64_t second;
  auto operator<=>(const BlockKey&) const = default;
};

// Every operation leaves the store as it was when it returns an error (always a
// CovarianceError). Not thread-safe: the caller gives each call exclusive access.
class CovarianceStore {
 public:
  explicit CovarianceStore(PruningConfig config = {}) : config_(config) {}

  // Stores the covariance of `id` (normally square and 2-D; a 1-D array of length n
  // gives an n x 1 block, other shapes an empty one) and touches `id` at the current
  // tick. Blocks between `id` and other variables stay.
  Result<void> register_variable(std::uint64_t id, const DenseView& variance);

  // Stores the diagonal covariance whose variances are the elements of `variance_diag`
  // in row-major order, and touches `id` at the current tick.
  Result<void> register_diagonal(std::uint64_t id, const DenseView& variance_diag);

  // Cov(x_id1, x_id2), rows for id1, as a copy; nothing when no block is stored.
  std::optional<CsrMatrix> get_block_csr(std::uint64_t id1, std::uint64_t id2) const;

  // y = out from the inputs through one Jacobian per input (dy/dx_a, in input order;
  // further Jacobians are read and not used). Raises the tick, touches `out`, stores
  // Cov(y, y) when some pair of inputs has a block and Cov(y, x_l) for every other
  // variable sharing a block with an input; then prunes when the config says so. An id
  // given more than once is one input whose Jacobian is the sum of its Jacobians.
  // Refused before any change: too few Jacobians, Jacobians of unequal row counts, a
  // Jacobian whose column count differs from its input's blocks, NaN entries, sizes
  // beyond `kMaxIndex`.
  Result<void> propagate_slices(std::uint64_t out, std::span<const std::uint64_t> inputs,
                                std::span<const DenseView> jacobians);

  // Forgets variables idle for more than `max_age` ticks with all their blocks, then
  // off-diagonal blocks that are empty, zero or weaker than `corr_threshold`.
  void prune();

  std::uint64_t tick() const { return tick_; }
  std::optional<std::uint64_t> last_touched(std::uint64_t id) const;
  const PruningConfig& config() const { return config_; }
  const std::map<BlockKey, CsrMatrix>& blocks() const { return blocks_; }

 private:
  void store_diagonal(std::uint64_t id, CsrMatrix& block);
  void prune_weak_correlations();

  // Both maps are ordered by id so that sums over blocks run in the same order in every
  // run, giving the same bits.
  std::map<BlockKey, CsrMatrix> blocks_;
  std::map<std::uint64_t, std::uint64_t> last_touched_;
  std::uint64_t tick_ = 0;
  PruningConfig config_;
};

}  // namespace korvane::covariance
