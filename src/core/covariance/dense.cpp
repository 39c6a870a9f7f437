// Reading dense arrays by their strides into sparse blocks.
#include "core/covariance/dense.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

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
// one); a fixed count of branch-free comparisons, which the compiler vectorises.
constexpr std::size_t kBlock = 8;
bool block_needs_look(const std::byte* at) {
  bool any = false;
  for (std::size_t k = 0; k < kBlock; ++k) any |= !(std::fabs(value_at(at + k * sizeof(double))) <= kDropBelow);
  return any;
}

// `numpy_to_csr` over a contiguous array: the same entries and the same first NaN (in
// row-major order), read by plain offsets instead of the general index walk. Along a
// row stored contiguously, runs of dropped entries are passed over a block at a time.
Result<void> read_contiguous(const DenseView& array, Steps steps, std::size_t rows, std::size_t columns,
                             std::string_view what, CsrBuilder& builder) {
  const bool one_dimension = array.shape.size() == 1;
  const std::size_t column_bytes = steps.column * sizeof(double);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::byte* row = array.data + i * steps.row * sizeof(double);
    std::size_t j = 0;
    const auto look = [&](std::size_t end) -> Result<void> {
      for (; j < end; ++j) {
        const double value = value_at(row + j * column_bytes);
        if (std::isnan(value)) {
          return std::unexpected(nan_at(what, one_dimension ? std::vector<std::size_t>{i} : std::vector{i, j}));
        }
        if (kept(value)) builder.push(i, j, value);
      }
      return {};
    };
    if (steps.column == 1) {
      while (j + kBlock <= columns) {
        if (block_needs_look(row + j * sizeof(double))) {
          KORVANE_CHECK(look(j + kBlock));
        } else {
          j += kBlock;
        }
      }
    }
    KORVANE_CHECK(look(columns));
  }
  return {};
}

Result<CsrMatrix> finish(CsrBuilder builder, std::string_view what) {
  if (builder.entries() > kMaxIndex) return std::unexpected(too_many_entries(builder.entries(), what));
  return std::move(builder).finish();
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
  if (array.shape.size() != 1 && array.shape.size() != 2) return CsrMatrix(0, 0);
  const std::size_t rows = array.shape[0];
  const std::size_t columns = array.shape.size() == 2 ? array.shape[1] : 1;
  KORVANE_CHECK(check_size(rows, what));
  KORVANE_CHECK(check_size(columns, what));

  CsrBuilder builder(rows, columns);
  if (const std::optional<Steps> steps = contiguous_steps(array, rows, columns)) {
    KORVANE_CHECK(read_contiguous(array, *steps, rows, columns, what, builder));
    return finish(std::move(builder), what);
  }
  KORVANE_CHECK(read_elements(array, what, [&](const std::vector<std::size_t>& index, double value) {
    if (kept(value)) builder.push(index[0], index.size() == 2 ? index[1] : 0, value);
  }));
  return finish(std::move(builder), what);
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
