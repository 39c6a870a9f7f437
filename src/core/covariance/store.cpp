// Registration, block lookup and propagation of the covariance store. A propagation
// computes every new block into locals first and changes the store only when all of
// them could be formed.
#include "core/covariance/store.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace korvane::covariance {
namespace {

KorvaneError covariance_error(std::string text) {
  return error::CovarianceError{std::move(text)};
}

BlockKey key_of(std::uint64_t a, std::uint64_t b) {
  return {std::min(a, b), std::max(a, b)};
}

// Accumulates `term` into `sum` (empty: takes over the term's arrays).
Result<void> accumulate(std::optional<CsrMatrix>& sum, CsrMatrix& term) {
  if (!sum) {
    sum.emplace(handed_over(term));
    return {};
  }
  KORVANE_TRY(CsrMatrix&& total, add(*sum, term));
  *sum = handed_over(total);
  return {};
}

// The new blocks of one propagation, formed from the store as it is.
class Propagation {
 public:
  Propagation(const std::map<BlockKey, CsrMatrix>& blocks, std::uint64_t out,
              std::span<const std::uint64_t> inputs, std::vector<CsrMatrix> jacobians)
      : blocks_(blocks),
        out_(out),
        inputs_(inputs),
        jacobians_(std::move(jacobians)),
        jacobian_transposes_(jacobians_.size()) {}

  // Cov(y, y): Σ over ordered pairs (a, b) of input positions with a block of
  // J_a · Cov(x_a, x_b) · J_bᵀ, pairs in list order.
  Result<void> output_covariance() {
    if (blocks_.empty()) return {};
    for (std::size_t a = 0; a < inputs_.size(); ++a) {
      for (std::size_t b = 0; b < inputs_.size(); ++b) {
        const auto found = blocks_.find(key_of(inputs_[a], inputs_[b]));
        if (found == blocks_.end()) continue;
        const bool transpose = inputs_[a] > inputs_[b];
        KORVANE_CHECK(check_columns(a, transpose ? found->second.cols() : found->second.rows()));
        KORVANE_CHECK(check_columns(b, transpose ? found->second.rows() : found->second.cols()));
        KORVANE_TRY(CsrMatrix* left, jacobian_times(a, inputs_[b], found->second, transpose));
        KORVANE_TRY(CsrMatrix&& term, multiply(*left, jacobian_transposed(b)));
        KORVANE_CHECK(accumulate(output_, term));
      }
    }
    return {};
  }

  // Cov(y, x_l) = Σ over inputs k sharing a block with x_l of J_k · Cov(x_k, x_l), for
  // every l other than the output; blocks visited in ascending key order. Runs after
  // `output_covariance`, whose products J_a · Cov(x_a, x_l) it takes over.
  Result<void> cross_covariances() {
    for (const auto& [key, block] : blocks_) {
      KORVANE_CHECK(add_cross_term(key.first, key.second, block, false));
      if (key.first != key.second) KORVANE_CHECK(add_cross_term(key.second, key.first, block, true));
    }
    return {};
  }

  std::optional<CsrMatrix>& output() { return output_; }
  std::map<std::uint64_t, std::optional<CsrMatrix>>& cross() { return cross_; }

 private:
  // Adds J_a · Cov(x_k, x_l) to Cov(y, x_l) for every position a at which k is an input
  // (an id given twice counts as one input whose Jacobian is the sum of both, as in
  // Cov(y, y)), `block` being the stored (l, k) block when `stored_transposed`, else the
  // stored (k, l) block. Every block of x_l has as many columns as the others (only the
  // diagonal block changes size, by registration), so the contributions add up.
  Result<void> add_cross_term(std::uint64_t k, std::uint64_t l, const CsrMatrix& block, bool stored_transposed) {
    if (l == out_) return {};
    for (std::size_t a = 0; a < inputs_.size(); ++a) {
      if (inputs_[a] != k) continue;
      KORVANE_CHECK(check_columns(a, stored_transposed ? block.cols() : block.rows()));
      KORVANE_TRY(CsrMatrix* contribution, jacobian_times(a, l, block, stored_transposed));
      // Each (a, l) contributes once here: its product is taken over and let go.
      KORVANE_CHECK(accumulate(cross_[l], *contribution));
      jacobian_products_.erase({a, l});
    }
    return {};
  }

  // J_a · Cov(x_k, x_l), k the input at position a, for Cov(y, y) and Cov(y, x_l) alike:
  // formed once from `block`, the stored (l, k) block when `stored_transposed`, else the
  // stored (k, l) block.
  Result<CsrMatrix*> jacobian_times(std::size_t a, std::uint64_t l, const CsrMatrix& block, bool stored_transposed) {
    const auto [found, inserted] = jacobian_products_.try_emplace({a, l});
    if (!inserted) return &found->second;
    Result<CsrMatrix> product =
        stored_transposed ? multiply(jacobians_[a], transposed(block)) : multiply(jacobians_[a], block);
    if (!product) {
      jacobian_products_.erase(found);
      return std::unexpected(std::move(product).error());
    }
    found->second = handed_over(*product);
    return &found->second;
  }

  // J_bᵀ, formed once per Jacobian.
  const CsrMatrix& jacobian_transposed(std::size_t b) {
    if (!jacobian_transposes_[b]) {
      CsrMatrix transpose = transposed(jacobians_[b]);
      jacobian_transposes_[b].emplace(handed_over(transpose));
    }
    return *jacobian_transposes_[b];
  }

  Result<void> check_columns(std::size_t position, Eigen::Index components) const {
    const Eigen::Index columns = jacobians_[position].cols();
    if (columns == components) return {};
    return std::unexpected(covariance_error(
        fmt::format("the Jacobian of input {} does not fit its covariance (Jacobian columns: {}, input components: {})",
                    inputs_[position], columns, components)));
  }

  const std::map<BlockKey, CsrMatrix>& blocks_;
  std::uint64_t out_;
  std::span<const std::uint64_t> inputs_;
  std::vector<CsrMatrix> jacobians_;
  std::vector<std::optional<CsrMatrix>> jacobian_transposes_;
  std::map<std::pair<std::size_t, std::uint64_t>, CsrMatrix> jacobian_products_;
  std::optional<CsrMatrix> output_;
  std::map<std::uint64_t, std::optional<CsrMatrix>> cross_;
};

}  // namespace

Result<void> CovarianceStore::register_variable(std::uint64_t id, const DenseView& variance) {
  KORVANE_TRY(CsrMatrix&& block, numpy_to_csr(variance, "variance"));
  store_diagonal(id, block);
  return {};
}

Result<void> CovarianceStore::register_diagonal(std::uint64_t id, const DenseView& variance_diag) {
  KORVANE_TRY(CsrMatrix&& block, diagonal_to_csr(variance_diag, "variance_diag"));
  store_diagonal(id, block);
  return {};
}

void CovarianceStore::store_diagonal(std::uint64_t id, CsrMatrix& block) {
  blocks_.insert_or_assign(BlockKey{id, id}, handed_over(block));
  last_touched_.insert_or_assign(id, tick_);
}

std::optional<CsrMatrix> CovarianceStore::get_block_csr(std::uint64_t id1, std::uint64_t id2) const {
  const auto found = blocks_.find(key_of(id1, id2));
  if (found == blocks_.end()) return std::nullopt;
  return id2 < id1 ? transposed(found->second) : found->second;
}

std::optional<std::uint64_t> CovarianceStore::last_touched(std::uint64_t id) const {
  const auto found = last_touched_.find(id);
  if (found == last_touched_.end()) return std::nullopt;
  return found->second;
}

Result<void> CovarianceStore::propagate_slices(std::uint64_t out, std::span<const std::uint64_t> inputs,
                                               std::span<const DenseView> jacobians) {
  if (jacobians.size() < inputs.size()) {
    return std::unexpected(covariance_error(fmt::format("input {} has no Jacobian (input ids: {}, Jacobians: {})",
                                                        inputs[jacobians.size()], inputs.size(), jacobians.size())));
  }
  std::vector<CsrMatrix> sparse;
  sparse.reserve(jacobians.size());
  for (std::size_t a = 0; a < jacobians.size(); ++a) {
    KORVANE_TRY(CsrMatrix&& jacobian, numpy_to_csr(jacobians[a], fmt::format("jacobians[{}]", a)));
    sparse.push_back(handed_over(jacobian));
  }
  for (std::size_t a = 1; a < inputs.size(); ++a) {
    if (sparse[a].rows() != sparse[0].rows()) {
      return std::unexpected(covariance_error(
          fmt::format("the Jacobians of inputs {} and {} differ in rows ({} and {})", inputs[0], inputs[a],
                      sparse[0].rows(), sparse[a].rows())));
    }
  }

  Propagation propagation(blocks_, out, inputs, std::move(sparse));
  KORVANE_CHECK(propagation.output_covariance());
  KORVANE_CHECK(propagation.cross_covariances());
  std::vector<std::pair<BlockKey, CsrMatrix>> cross;
  cross.reserve(propagation.cross().size());
  for (auto& [l, block] : propagation.cross()) {
    if (l >= out) {
      cross.emplace_back(BlockKey{out, l}, handed_over(*block));
    } else {
      CsrMatrix transpose = transposed(*block);
      cross.emplace_back(BlockKey{l, out}, handed_over(transpose));
    }
  }

  // Every block could be formed: commit.
  ++tick_;
  last_touched_.insert_or_assign(out, tick_);
  if (propagation.output()) blocks_.insert_or_assign(BlockKey{out, out}, handed_over(*propagation.output()));
  for (auto& [key, block] : cross) blocks_.insert_or_assign(key, handed_over(block));
  if (config_.enabled) prune();
  return {};
}

}  // namespace korvane::covariance
