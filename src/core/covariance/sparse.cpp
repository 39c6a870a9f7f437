// Sparse products on the pool, and the checked sums and transposes of the store.
#include "core/covariance/sparse.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/parallel/pool.hpp"

namespace korvane::covariance {
namespace {

using StorageIndex = CsrMatrix::StorageIndex;

// Below this many multiply-adds a product runs as one task on the calling thread.
constexpr std::size_t kSequentialWork = std::size_t{1} << 15;
// A chunk of rows handed to the pool does at least this much work.
constexpr std::size_t kChunkWork = std::size_t{1} << 14;
// Up to this many columns, a row is summed in a dense accumulator; beyond, only when
// the accumulator is small beside the chunk's work, else by sorting its products.
constexpr std::size_t kDenseColumns = std::size_t{1} << 16;

// Forms rows of lhs · rhs into `CsrRows`, keeping its scratch arrays across rows and calls so they
// are allocated once per task; it holds references, so both matrices must outlive it, and its
// scratch state means one instance per task.
class RowProduct {
 public:
  RowProduct(const CsrMatrix& lhs, const CsrMatrix& rhs) : lhs_(lhs), rhs_(rhs) {}

  // Computes rows [begin, end) of lhs · rhs; `work` is their number of multiply-adds.
  void compute(std::size_t begin, std::size_t end, std::size_t work, CsrRows& out) {
    const auto columns = static_cast<std::size_t>(rhs_.cols());
    // Example: with 1,000,000 columns and a chunk of 300,000 multiply-adds, 4 · 300,000 ≥
    // 1,000,000 picks the dense accumulator; with only 100,000 multiply-adds the row is summed by
    // sorting.
    const bool dense = columns <= kDenseColumns || columns <= 4 * work;
    if (dense) {
      // This O(columns) reset is paid once per chunk; `dense_row` clears `seen_` for the columns
      // it touched, so rows need no reset between them.
      seen_.assign(columns, false);
      sums_.assign(columns, 0.0);
    }
    out.row_sizes.reserve(end - begin);
    for (std::size_t row = begin; row < end; ++row) {
      const std::size_t before = out.values.size();
      if (dense) {
        dense_row(row, out);
      } else {
        sorted_row(row, out);
      }
      // Empty rows push 0 too, which `assemble` needs to place every later row's offset.
      out.row_sizes.push_back(out.values.size() - before);
    }
  }

 private:
  // Calls visit(column, product) for every product of row `row`, the inner index
  // ascending: the order in which each entry is summed.
  template <class Visit>
  void for_each_product(std::size_t row, Visit&& visit) const {
    const auto* lhs_outer = lhs_.outerIndexPtr();
    const auto* rhs_outer = rhs_.outerIndexPtr();
    for (StorageIndex p = lhs_outer[row]; p < lhs_outer[row + 1]; ++p) {
      const StorageIndex inner = lhs_.innerIndexPtr()[p];
      const double left = lhs_.valuePtr()[p];
      for (StorageIndex q = rhs_outer[inner]; q < rhs_outer[inner + 1]; ++q) {
        visit(rhs_.innerIndexPtr()[q], rhs_.valuePtr()[q] * left);
      }
    }
  }

  void dense_row(std::size_t row, CsrRows& out) {
    touched_.clear();
    for_each_product(row, [&](StorageIndex column, double product) {
      const auto at = static_cast<std::size_t>(column);
      // The first product of a column is stored rather than added to 0.0, so a lone -0.0 product
      // stays -0.0, as in `sorted_row`; a sum that cancels to zero is still stored.
      if (seen_[at]) {
        sums_[at] += product;
      } else {
        seen_[at] = true;
        sums_[at] = product;
        touched_.push_back(column);
      }
    });
    // Sorting only the touched columns gives ascending column order at a cost tied to the row's
    // entries, not to the matrix width.
    std::sort(touched_.begin(), touched_.end());
    for (const StorageIndex column : touched_) {
      const auto at = static_cast<std::size_t>(column);
      out.columns.push_back(column);
      out.values.push_back(sums_[at]);
      seen_[at] = false;
    }
  }

  void sorted_row(std::size_t row, CsrRows& out) {
    products_.clear();
    for_each_product(row, [&](StorageIndex column, double product) { products_.emplace_back(column, product); });
    // Stable: the products of one column keep their summation order.
    std::stable_sort(products_.begin(), products_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each run of one column is summed from its first product in visit order, the same arithmetic
    // as `dense_row`, so both paths give identical bits.
    for (std::size_t k = 0; k < products_.size();) {
      const StorageIndex column = products_[k].first;
      double sum = products_[k].second;
      for (++k; k < products_.size() && products_[k].first == column; ++k) sum += products_[k].second;
      out.columns.push_back(column);
      out.values.push_back(sum);
    }
  }

  const CsrMatrix& lhs_;
  const CsrMatrix& rhs_;
  std::vector<bool> seen_;
  std::vector<double> sums_;
  std::vector<StorageIndex> touched_;
  std::vector<std::pair<StorageIndex, double>> products_;
};

// The multiply-adds of each row of lhs · rhs.
std::vector<std::size_t> row_work(const CsrMatrix& lhs, const CsrMatrix& rhs) {
  // Example: a lhs row with entries at inner indices 2 and 5, where rhs rows 2 and 5 hold 3 and 4
  // entries, has work 7.
  std::vector<std::size_t> work(static_cast<std::size_t>(lhs.rows()), 0);
  const auto* rhs_outer = rhs.outerIndexPtr();
  for (std::size_t row = 0; row < work.size(); ++row) {
    for (StorageIndex p = lhs.outerIndexPtr()[row]; p < lhs.outerIndexPtr()[row + 1]; ++p) {
      const StorageIndex inner = lhs.innerIndexPtr()[p];
      work[row] += static_cast<std::size_t>(rhs_outer[inner + 1] - rhs_outer[inner]);
    }
  }
  return work;
}

// A shape mismatch throws instead of returning a CovarianceError.
void check_chain(const CsrMatrix& lhs, const CsrMatrix& rhs) {
  if (lhs.cols() != rhs.rows()) {
    throw InternalFault(fmt::format("a sparse product of {}x{} by {}x{} matrices", lhs.rows(), lhs.cols(),
                                    rhs.rows(), rhs.cols()));
  }
}

// Splits the rows into chunks of at least `target` work each; returns the first row of
// every chunk followed by the row count.
std::vector<std::size_t> chunk_starts(const std::vector<std::size_t>& work, std::size_t target) {
  std::vector<std::size_t> starts{0};
  std::size_t pending = 0;
  for (std::size_t row = 0; row < work.size(); ++row) {
    // The extra 1 per row makes rows without work still count, so long runs of empty rows are
    // split too; `row + 1 < work.size()` keeps the last chunk non-empty. Example: work {4, 4, 4}
    // and target 10 give starts {0, 2, 3}.
    pending += work[row] + 1;
    if (pending >= target && row + 1 < work.size()) {
      starts.push_back(row + 1);
      pending = 0;
    }
  }
  starts.push_back(work.size());
  return starts;
}

Result<CsrMatrix> multiply_in_chunks(const CsrMatrix& lhs, const CsrMatrix& rhs, bool may_split) {
  check_chain(lhs, rhs);
  const std::vector<std::size_t> work = row_work(lhs, rhs);
  // Starting from the row count matches the 1 per row added in `chunk_starts`.
  std::size_t total = work.size();
  for (const std::size_t w : work) total += w;

  // One chunk over all rows; with zero rows it is a single empty chunk, and the result is an empty
  // matrix of the chained shape.
  std::vector<std::size_t> starts{0, work.size()};
  if (may_split && total > kSequentialWork) {
    // Aims at about four chunks per thread, never below kChunkWork: a total of 2^20 with 8 threads
    // gives a target of 2^20 / 32 = 32768.
    starts = chunk_starts(work, std::max(kChunkWork, total / (4 * parallel::concurrency())));
  }
  std::vector<CsrRows> chunks(starts.size() - 1);
  // Each chunk writes only its own slot of `chunks`, and the slots are assembled in index order,
  // so the result does not depend on which task runs when.
  parallel::run_chunks(chunks.size(), 1, [&](std::size_t first, std::size_t last) {
    RowProduct product(lhs, rhs);
    for (std::size_t c = first; c < last; ++c) {
      std::size_t chunk_work = 0;
      for (std::size_t row = starts[c]; row < starts[c + 1]; ++row) chunk_work += work[row];
      product.compute(starts[c], starts[c + 1], chunk_work, chunks[c]);
    }
  });

  // Checked here as a CovarianceError; the throw inside `assemble` only catches callers that skip
  // this check.
  const std::size_t entries = entry_count(chunks);
  if (entries > kMaxIndex) return std::unexpected(too_many_entries(entries, "a product of blocks"));
  CsrMatrix product = assemble(lhs.rows(), rhs.cols(), chunks, entries);
  return handed_over(product);
}

}  // namespace

KorvaneError too_many_entries(std::size_t count, std::string_view what) {
  return error::CovarianceError{fmt::format("{} would hold {} stored entries, more than the limit of {}",
                                            what, count, kMaxIndex)};
}

std::size_t entry_count(std::span<const CsrRows> pieces) {
  std::size_t entries = 0;
  for (const CsrRows& piece : pieces) entries += piece.values.size();
  return entries;
}

CsrMatrix assemble(Eigen::Index rows, Eigen::Index columns, std::span<const CsrRows> pieces, std::size_t entries) {
  if (entries > kMaxIndex) throw InternalFault("a block assembled with more entries than indices can count");
  CsrMatrix result(rows, columns);
  // The pieces' columns and values are copied end to end, and each row size advances the running
  // offset into the next outer entry. Example: pieces with row sizes {2, 0} and {1} give outer {0,
  // 2, 2, 3}.
  result.resizeNonZeros(static_cast<Eigen::Index>(entries));
  StorageIndex* outer = result.outerIndexPtr();
  std::size_t row = 0;
  std::size_t offset = 0;
  outer[0] = 0;
  for (const CsrRows& piece : pieces) {
    std::copy(piece.columns.begin(), piece.columns.end(), result.innerIndexPtr() + offset);
    std::copy(piece.values.begin(), piece.values.end(), result.valuePtr() + offset);
    for (const std::size_t size : piece.row_sizes) {
      offset += size;
      outer[++row] = static_cast<StorageIndex>(offset);
    }
  }
  return result;
}

// Every row starts with size 0, so rows never pushed to stay empty.
CsrBuilder::CsrBuilder(std::size_t rows, std::size_t columns)
    : matrix_(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(columns)), row_sizes_(rows, 0) {}

CsrMatrix CsrBuilder::finish() && {
  // Columns and values are copied in push order while the outer array is a prefix sum of row
  // sizes, so entries must have been pushed in row order for each to land in its row.
  if (values_.size() > kMaxIndex) throw InternalFault("a block built with more entries than indices can count");
  matrix_.resizeNonZeros(static_cast<Eigen::Index>(values_.size()));
  std::copy(columns_.begin(), columns_.end(), matrix_.innerIndexPtr());
  std::copy(values_.begin(), values_.end(), matrix_.valuePtr());
  StorageIndex* outer = matrix_.outerIndexPtr();
  outer[0] = 0;
  for (std::size_t row = 0; row < row_sizes_.size(); ++row) outer[row + 1] = outer[row] + row_sizes_[row];
  return handed_over(matrix_);
}

Result<CsrMatrix> multiply(const CsrMatrix& lhs, const CsrMatrix& rhs) {
  return multiply_in_chunks(lhs, rhs, true);
}

Result<CsrMatrix> multiply_sequential(const CsrMatrix& lhs, const CsrMatrix& rhs) {
  return multiply_in_chunks(lhs, rhs, false);
}

Result<CsrMatrix> add(const CsrMatrix& lhs, const CsrMatrix& rhs) {
  if (lhs.rows() != rhs.rows() || lhs.cols() != rhs.cols()) {
    throw InternalFault(fmt::format("a sparse sum of {}x{} and {}x{} matrices", lhs.rows(), lhs.cols(),
                                    rhs.rows(), rhs.cols()));
  }
  // The sum of both entry counts bounds the result's entries, so the check runs before Eigen forms
  // the sum.
  const auto bound = static_cast<std::size_t>(lhs.nonZeros()) + static_cast<std::size_t>(rhs.nonZeros());
  if (bound > kMaxIndex) return std::unexpected(too_many_entries(bound, "a sum of blocks"));
  CsrMatrix sum = lhs + rhs;
  return handed_over(sum);
}

CsrMatrix transposed(const CsrMatrix& matrix) {
  // The transpose expression is column-major; constructing a `CsrMatrix` from it rebuilds
  // row-major storage.
  return CsrMatrix(matrix.transpose());
}

double sum_of_squares(const CsrMatrix& matrix) {
  double sum = 0.0;
  // Summed over the stored values in storage order; explicit zeros add nothing, and a NaN or
  // infinity carries through.
  for (Eigen::Index k = 0; k < matrix.nonZeros(); ++k) sum += matrix.valuePtr()[k] * matrix.valuePtr()[k];
  return sum;
}

}  // namespace korvane::covariance
