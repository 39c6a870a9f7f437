// Reading dense arrays by their strides into sparse blocks.
#include "core/covariance/dense.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "core/parallel/pool.hpp"

namespace korvane::covariance {
namespace {

// Calls visit(index, value) for every element in row-major order; index is the
// element's multi-index. Stops at the first visit that returns false.
template <class Visit>
bool for_each_element(const DenseView& array, Visit&& visit) {
  for (const std::size_t length : array.shape) {
    if (length == 0) return true;
  }
  double value;
  if (array.shape.empty()) {
    std::memcpy(&value, array.data, sizeof value);
    return visit(std::vector<std::size_t>{}, value);
  }
  const std::size_t last = array.shape.size() - 1;
  std::vector<std::size_t> index(array.shape.size(), 0);
  const std::byte* row = array.data;
  while (true) {
    // One run along the last dimension.
    const std::byte* at = row;
    for (index[last] = 0; index[last] < array.shape[last]; ++index[last], at += array.strides[last]) {
      std::memcpy(&value, at, sizeof value);
      if (!visit(index, value)) return false;
    }
    // Step to the next run, carrying into the dimensions before.
    std::size_t d = last;
    while (true) {
      if (d == 0) return true;
      --d;
      if (++index[d] < array.shape[d]) {
        row += array.strides[d];
        break;
      }
      row -= static_cast<std::ptrdiff_t>(index[d] - 1) * array.strides[d];
      index[d] = 0;
    }
  }
}

std::string index_text(const std::vector<std::size_t>& index) {
  return fmt::format("[{}]", fmt::join(index, ", "));
}

KorvaneError nan_at(std::string_view what, const std::vector<std::size_t>& index) {
  return error::CovarianceError{fmt::format("{} holds NaN at {}", what, index_text(index))};
}

Result<void> check_size(std::size_t length, std::string_view what) {
  if (length > kMaxIndex) {
    return std::unexpected(error::CovarianceError{fmt::format(
        "{} has a dimension of {}, more than the limit of {}", what, length, kMaxIndex)});
  }
  return {};
}

bool kept(double value) { return std::fabs(value) > kDropBelow; }

// Calls take(index, value) for every element in row-major order; a NaN element is
// refused, naming `what` and its position.
template <class Take>
Result<void> read_elements(const DenseView& array, std::string_view what, Take&& take) {
  std::vector<std::size_t> bad;
  const bool clean = for_each_element(array, [&](const std::vector<std::size_t>& index, double value) {
    if (std::isnan(value)) {
      bad = index;
      return false;
    }
    take(index, value);
    return true;
  });
  if (!clean) return std::unexpected(nan_at(what, bad));
  return {};
}

// The distances, in elements, between neighbours along the rows and the columns of a
// 1-D or 2-D array whose elements lie one after another by rows (C order) or by columns
// (Fortran order); nothing for any other layout.
struct Steps {
  std::size_t row;
  std::size_t column;
};

std::optional<Steps> contiguous_steps(const DenseView& array, std::size_t rows, std::size_t columns) {
  constexpr auto kItem = static_cast<std::ptrdiff_t>(sizeof(double));
  if (array.shape.size() == 1) {
    if (array.strides[0] == kItem || rows <= 1) return Steps{1, 0};
    return std::nullopt;
  }
  const std::ptrdiff_t by_row = array.strides[0];
  const std::ptrdiff_t by_column = array.strides[1];
  // A length of at most one makes its stride irrelevant.
  const bool c_order = (columns <= 1 || by_column == kItem) &&
                       (rows <= 1 || by_row == static_cast<std::ptrdiff_t>(columns) * kItem);
  if (c_order) return Steps{columns, 1};
  const bool f_order =
      (rows <= 1 || by_row == kItem) && (columns <= 1 || by_column == static_cast<std::ptrdiff_t>(rows) * kItem);
  if (f_order) return Steps{1, rows};
  return std::nullopt;
}

double value_at(const std::byte* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Whether any of the kBlock values from `at` on is kept or NaN (so needs a look one by
// one): |x| <= kDropBelow fails for both. With SSE2, two values a comparison and one
// branch for the block (the compiler leaves the plain loop as a branch per value).
constexpr std::size_t kBlock = 8;
#if defined(__SSE2__)
bool block_needs_look(const std::byte* at) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fff'ffff'ffff'ffff));
  const __m128d limit = _mm_set1_pd(kDropBelow);
  __m128d any = _mm_setzero_pd();
  for (std::size_t k = 0; k < kBlock; k += 2) {
    const __m128d pair = _mm_loadu_pd(reinterpret_cast<const double*>(at + k * sizeof(double)));
    any = _mm_or_pd(any, _mm_cmpnle_pd(_mm_and_pd(pair, magnitude), limit));
  }
  return _mm_movemask_pd(any) != 0;
}
#else
bool block_needs_look(const std::byte* at) {
  bool any = false;
  for (std::size_t k = 0; k < kBlock; ++k) any |= !(std::fabs(value_at(at + k * sizeof(double))) <= kDropBelow);
  return any;
}
#endif

// Reads rows [begin, end) of a contiguous array into `out`; stops at the first NaN in
// row-major order and gives its (row, column). Along a row stored contiguously, runs of
// dropped entries are passed over a block at a time.
std::optional<std::pair<std::size_t, std::size_t>> read_rows(const std::byte* data, Steps steps,
                                                               std::size_t columns, std::size_t begin,
                                                               std::size_t end, CsrRows& out) {
  const std::size_t column_bytes = steps.column * sizeof(double);
  out.row_sizes.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const std::byte* row = data + i * steps.row * sizeof(double);
    const std::size_t before = out.values.size();
    std::size_t j = 0;
    const auto look = [&](std::size_t stop) {
      for (; j < stop; ++j) {
        const double value = value_at(row + j * column_bytes);
        if (std::isnan(value)) return false;
        if (kept(value)) {
          out.columns.push_back(static_cast<CsrMatrix::StorageIndex>(j));
          out.values.push_back(value);
        }
      }
      return true;
    };
    if (steps.column == 1) {
      while (j + kBlock <= columns) {
        if (!block_needs_look(row + j * sizeof(double))) {
          j += kBlock;
        } else if (!look(j + kBlock)) {
          return std::pair{i, j};
        }
      }
    }
    if (!look(columns)) return std::pair{i, j};
    out.row_sizes.push_back(out.values.size() - before);
  }
  return std::nullopt;
}

// From this many elements on, a contiguous array is read in row ranges over the pool,
// each range of at least kRangeElements elements (whole rows).
constexpr std::size_t kSplitElements = std::size_t{1} << 16;
constexpr std::size_t kRangeElements = std::size_t{1} << 14;

// `numpy_to_csr` over a contiguous array: the same entries and the same first NaN (in
// row-major order), read by plain offsets instead of the general index walk. When
// `may_split`, a large array is read in row ranges on the pool, joined in row order.
Result<CsrMatrix> read_contiguous(const DenseView& array, Steps steps, std::size_t rows, std::size_t columns,
                                  std::string_view what, bool may_split) {
  const std::size_t elements = rows * columns;
  std::size_t range_rows = std::max<std::size_t>(rows, 1);
  if (may_split && elements >= kSplitElements) {
    const std::size_t range_elements = std::max(kRangeElements, elements / (4 * parallel::concurrency()));
    range_rows = std::max<std::size_t>(1, range_elements / columns);
  }
  std::vector<CsrRows> pieces((rows + range_rows - 1) / range_rows);
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> nans(pieces.size());
  parallel::run_chunks(pieces.size(), 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t r = first; r < last; ++r) {
      nans[r] = read_rows(array.data, steps, columns, r * range_rows, std::min(rows, (r + 1) * range_rows), pieces[r]);
    }
  });
  for (const auto& nan : nans) {
    if (!nan) continue;
    const auto [i, j] = *nan;
    return std::unexpected(nan_at(what, array.shape.size() == 1 ? std::vector{i} : std::vector{i, j}));
  }
  const std::size_t entries = entry_count(pieces);
  if (entries > kMaxIndex) return std::unexpected(too_many_entries(entries, what));
  CsrMatrix matrix = assemble(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(columns), pieces, entries);
  return handed_over(matrix);
}

Result<CsrMatrix> finish(CsrBuilder builder, std::string_view what) {
  if (builder.entries() > kMaxIndex) return std::unexpected(too_many_entries(builder.entries(), what));
  CsrMatrix matrix = std::move(builder).finish();
  return handed_over(matrix);
}

// `numpy_to_csr`, reading a large contiguous array in row ranges over the pool when
// `may_split`.
Result<CsrMatrix> dense_to_csr(const DenseView& array, std::string_view what, bool may_split) {
  if (array.shape.size() != 1 && array.shape.size() != 2) return CsrMatrix(0, 0);
  const std::size_t rows = array.shape[0];
  const std::size_t columns = array.shape.size() == 2 ? array.shape[1] : 1;
  KORVANE_CHECK(check_size(rows, what));
  KORVANE_CHECK(check_size(columns, what));

  if (const std::optional<Steps> steps = contiguous_steps(array, rows, columns)) {
    return read_contiguous(array, *steps, rows, columns, what, may_split);
  }
  CsrBuilder builder(rows, columns);
  KORVANE_CHECK(read_elements(array, what, [&](const std::vector<std::size_t>& index, double value) {
    if (kept(value)) builder.push(index[0], index.size() == 2 ? index[1] : 0, value);
  }));
  return finish(std::move(builder), what);
}

}  // namespace

Result<DenseView> DenseView::row_major(std::span<const double> values, std::vector<std::size_t> shape) {
  std::size_t count = 1;
  bool overflow = false;
  for (const std::size_t length : shape) overflow |= __builtin_mul_overflow(count, length, &count);
  if (overflow || count != values.size()) {
    return std::unexpected(error::CovarianceError{fmt::format(
        "a list of {} values cannot be read as an array of shape [{}]", values.size(), fmt::join(shape, ", "))});
  }
  DenseView view;
  view.data = reinterpret_cast<const std::byte*>(values.data());
  view.strides.assign(shape.size(), 0);
  auto stride = static_cast<std::ptrdiff_t>(sizeof(double));
  for (std::size_t d = shape.size(); d > 0; --d) {
    view.strides[d - 1] = stride;
    stride *= static_cast<std::ptrdiff_t>(shape[d - 1]);
  }
  view.shape = std::move(shape);
  return view;
}

std::size_t DenseView::element_count() const {
  std::size_t count = 1;
  for (const std::size_t length : shape) count *= length;
  return count;
}

Result<CsrMatrix> numpy_to_csr(const DenseView& array, std::string_view what) {
  return dense_to_csr(array, what, true);
}

Result<CsrMatrix> numpy_to_csr_sequential(const DenseView& array, std::string_view what) {
  return dense_to_csr(array, what, false);
}

Result<CsrMatrix> diagonal_to_csr(const DenseView& array, std::string_view what) {
  const std::size_t n = array.element_count();
  KORVANE_CHECK(check_size(n, what));

  CsrBuilder builder(n, n);
  std::size_t position = 0;
  KORVANE_CHECK(read_elements(array, what, [&](const std::vector<std::size_t>&, double value) {
    if (kept(value)) builder.push(position, position, value);
    ++position;
  }));
  return finish(std::move(builder), what);
}

}  // namespace korvane::covariance
