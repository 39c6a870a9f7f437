// Dense arrays of 64-bit floats as the covariance store reads them (a NumPy array's
// memory, or a flat list in row-major order), and their conversion to sparse blocks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/covariance/sparse.hpp"
#include "core/error.hpp"

namespace korvane::covariance {

// A read-only view of an n-dimensional array: element [i0, i1, ...] is the double at
// data + Σ i_d · strides[d] bytes. Strides may be negative or not multiples of eight.
struct DenseView {
  const std::byte* data = nullptr;
  std::vector<std::size_t> shape;
  std::vector<std::ptrdiff_t> strides;

  // A flat list of values read in row-major order as an array of `shape`; the list
  // must hold exactly as many values as the shape's lengths multiply to.
  static Result<DenseView> row_major(std::span<const double> values, std::vector<std::size_t> shape);

  std::size_t element_count() const;
};

// Entries with |x| <= kDropBelow are not stored.
inline constexpr double kDropBelow = 1e-12;

// The sparse form of a dense array: a 2-D array of shape (r, c) gives an r x c matrix,
// a 1-D array of length n an n x 1 column, any other a 0 x 0 matrix. Only entries with
// |x| > 1e-12 are stored (infinities are). A NaN entry, or a dimension beyond
// `kMaxIndex`, is a CovarianceError naming `what`.
Result<CsrMatrix> numpy_to_csr(const DenseView& array, std::string_view what);

// The same conversion read in one task on the calling thread, whatever the size (a large
// contiguous array is otherwise read in row ranges over the process-wide pool).
Result<CsrMatrix> numpy_to_csr_sequential(const DenseView& array, std::string_view what);

// The n x n diagonal matrix of the n elements of `array` in row-major order, whatever
// its shape, under the same rules.
Result<CsrMatrix> diagonal_to_csr(const DenseView& array, std::string_view what);

}  // namespace korvane::covariance
