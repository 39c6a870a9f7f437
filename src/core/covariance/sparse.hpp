// Compressed-sparse-row matrices of the covariance store and the operations on them
// that can outgrow 32-bit indices: products (split over the process-wide pool), sums
// and transposes. Every result stays within `kMaxIndex` rows, columns and entries.
#pragma once

#include <Eigen/SparseCore>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace korvane::covariance {

using CsrMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor>;

// The largest row count, column count and number of stored entries of a block:
// indices are handed out as 32-bit integers.
inline constexpr std::size_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

// The error for a block that would hold `count` > kMaxIndex entries.
KorvaneError too_many_entries(std::size_t count, std::string_view what);

// Eigen 3.4's sparse matrix has no move constructor: std::move of one copies its
// arrays. A matrix passed through here hands its arrays over (by a swap) to the next
// matrix constructed or assigned from it, and is not read again.
inline CsrMatrix&& handed_over(CsrMatrix& matrix) {
  matrix.markAsRValue();
  return std::move(matrix);
}

// Consecutive rows of a matrix as pieces of compressed-sparse-row arrays: the entry
// count of each row, then the columns and values of their entries row by row.
struct CsrRows {
  std::vector<std::size_t> row_sizes;
  std::vector<CsrMatrix::StorageIndex> columns;
  std::vector<double> values;
};

// The total entry count of `pieces`.
std::size_t entry_count(std::span<const CsrRows> pieces);

// The rows x columns matrix whose rows are those of `pieces` one after another;
// `entries` is their entry count, at most `kMaxIndex`.
CsrMatrix assemble(Eigen::Index rows, Eigen::Index columns, std::span<const CsrRows> pieces, std::size_t entries);

// Builds a matrix from its entries given row by row, columns ascending within a row.
// Unlike assembly from triplets it needs no work per column, so very wide matrices
// cost only their rows and entries.
class CsrBuilder {
 public:
  CsrBuilder(std::size_t rows, std::size_t columns);
  void push(std::size_t row, std::size_t column, double value) {
    ++row_sizes_[row];
    columns_.push_back(static_cast<CsrMatrix::StorageIndex>(column));
    values_.push_back(value);
  }
  std::size_t entries() const { return values_.size(); }
  // At most `kMaxIndex` entries.
  CsrMatrix finish() &&;

 private:
  CsrMatrix matrix_;
  std::vector<CsrMatrix::StorageIndex> row_sizes_;
  std::vector<CsrMatrix::StorageIndex> columns_;
  std::vector<double> values_;
};

// lhs · rhs. The rows of lhs are split over the pool once the product is large enough
// to pay for it; the result is bit for bit the sequential product (each entry summed
// over the inner index in ascending order, entries of a row in ascending column order).
// The shapes must chain (an internal fault otherwise); a result with more than
// `kMaxIndex` entries is a CovarianceError.
Result<CsrMatrix> multiply(const CsrMatrix& lhs, const CsrMatrix& rhs);

// The same product computed in one task on the calling thread, whatever its size.
Result<CsrMatrix> multiply_sequential(const CsrMatrix& lhs, const CsrMatrix& rhs);

// lhs + rhs of equal shapes (an internal fault otherwise); explicit zeros are kept.
Result<CsrMatrix> add(const CsrMatrix& lhs, const CsrMatrix& rhs);

// The transpose, in compressed-sparse-row form.
CsrMatrix transposed(const CsrMatrix& matrix);

// The sum of the squares of the stored values (from +0.0).
double sum_of_squares(const CsrMatrix& matrix);

}  // namespace korvane::covariance
