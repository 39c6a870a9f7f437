// The covariance store: conversion of dense arrays, registration, propagation with
// cross terms, its limits, and pruning.
#include "core/covariance/store.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace korvane::covariance {
namespace {

// Infinities pass the conversion as kept entries while NaN is refused with its position, so both
// kinds of non-finite value are needed to tell the two rules apart.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

using Entries = std::vector<std::tuple<int, int, double>>;

// The stored entries of a block, row by row.
Entries entries(const CsrMatrix& matrix) {
  // Eigen's InnerIterator visits every stored entry of one outer index. For a row-major CSR block
  // this gives entries in row order and by column within a row, and a stored entry whose value is
  // zero is listed like any other. Indices are cast to int so the tuples compare directly with the
  // brace-initialised Entries in the tests.
  Entries out;
  for (Eigen::Index row = 0; row < matrix.outerSize(); ++row) {
    for (CsrMatrix::InnerIterator it(matrix, row); it; ++it) {
      out.emplace_back(static_cast<int>(it.row()), static_cast<int>(it.col()), it.value());
    }
  }
  return out;
}

// A flat list in row-major order with its shape; owns the values the view reads.
struct Array {
  std::vector<double> values;
  std::vector<std::size_t> shape;
  // The view borrows `values` rather than copying them, so an Array must outlive every view taken
  // from it. value() relies on the value count matching the product of the shape, which row_major
  // checks (see the DenseView test).
  DenseView view() const { return DenseView::row_major(values, shape).value(); }
};

// Shape is the row count and the width of the first row, and values are appended row after row.
// For example, {{1, 2}, {3, 4}} gives shape {2, 2} and values 1, 2, 3, 4, and an empty list gives
// shape {0, 0}. Rows of unequal width are not checked here; only a total that disagrees with the
// shape is caught, when view() calls row_major.
Array matrix(std::vector<std::vector<double>> rows) {
  Array array;
  array.shape = {rows.size(), rows.empty() ? 0 : rows[0].size()};
  for (const auto& row : rows) array.values.insert(array.values.end(), row.begin(), row.end());
  return array;
}

// Expanding a block to a dense Eigen matrix lets tests use transpose, subtraction and equality on
// whole blocks, at the cost of the difference between a stored zero and an absent entry.
Eigen::MatrixXd dense(const CsrMatrix& matrix) { return Eigen::MatrixXd(matrix); }

// Copies element by element in row-major order, whatever Eigen's own storage order, so the
// row_major view of the result reads back the same matrix m.
Array from_dense(const Eigen::MatrixXd& m) {
  Array array;
  array.shape = {static_cast<std::size_t>(m.rows()), static_cast<std::size_t>(m.cols())};
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    for (Eigen::Index j = 0; j < m.cols(); ++j) array.values.push_back(m(i, j));
  }
  return array;
}

// Errors are compared as their full display text, which carries the category prefix, the name
// passed to the call and the position or sizes involved.
std::string message(const KorvaneError& error) { return error.display(); }

// --- conversion ---

TEST(NumpyToCsr, KeepsExactlyTheEntriesAboveTheCutoff) {
  // Each case gives a dense array, the stored entries expected in row order, and the resulting
  // rows and columns.
  struct Row {
    const char* name;
    Array array;
    Entries expected;
    std::pair<int, int> shape;
  };
  // The cutoff keeps only magnitudes strictly above 1e-12 on either sign, so 1e-12 and -1e-12 go
  // while 1.1e-12 stays; both zeros are dropped and infinities kept. A 1-D array of n values
  // becomes an n x 1 column, arrays of zero or three dimensions give an empty 0 x 0 block without
  // an error, and a 0 x 3 array keeps its three columns.
  const Row rows[] = {
      {"1e-12 dropped, 1.1e-12 kept", matrix({{1e-12, 1.1e-12}}), {{0, 1, 1.1e-12}}, {1, 2}},
      {"negative side of the cutoff", matrix({{-1e-12, -1.1e-12}}), {{0, 1, -1.1e-12}}, {1, 2}},
      {"infinities kept, zeros dropped", matrix({{kInf, 0.0}, {-0.0, -kInf}}), {{0, 0, kInf}, {1, 1, -kInf}}, {2, 2}},
      {"one dimension gives a column", Array{{1.0, 0.0, 2.0}, {3}}, {{0, 0, 1.0}, {2, 0, 2.0}}, {3, 1}},
      {"three dimensions give 0 x 0", Array{{1.0, 2.0}, {1, 1, 2}}, {}, {0, 0}},
      {"no dimensions give 0 x 0", Array{{1.0}, {}}, {}, {0, 0}},
      {"an empty matrix keeps its shape", Array{{}, {0, 3}}, {}, {0, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The second argument only names the array in error messages, and every case here succeeds.
    const auto result = numpy_to_csr(row.array.view(), "variance");
    ASSERT_TRUE(result) << message(result.error());
    EXPECT_EQ(entries(*result), row.expected);
    EXPECT_EQ(result->rows(), row.shape.first);
    EXPECT_EQ(result->cols(), row.shape.second);
  }
}

// A NaN anywhere is refused and named by its logical index: [row, column] for a matrix, [index]
// for a 1-D array. Each dimension must fit a signed 32-bit index. 2^31 columns is one past
// 2147483647 and is refused even with zero rows, which lets the test build it without allocating
// any values.
TEST(NumpyToCsr, RefusesNaNAndDimensionsBeyond32BitIndices) {
  struct Row {
    const char* name;
    Array array;
    const char* what;
    const char* expected;
  };
  const Row rows[] = {
      {"NaN in a matrix", matrix({{1.0, 2.0}, {kNaN, 4.0}}), "variance",
       "Covariance error: variance holds NaN at [1, 0]"},
      {"NaN in a column", Array{{1.0, kNaN}, {2}}, "jacobians[1]", "Covariance error: jacobians[1] holds NaN at [1]"},
      {"2^31 columns", Array{{}, {0, std::size_t{1} << 31}}, "variance",
       "Covariance error: variance has a dimension of 2147483648, more than the limit of 2147483647"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = numpy_to_csr(row.array.view(), row.what);
    ASSERT_FALSE(result);
    // The failure carries the CovarianceError category, checked apart from the text.
    EXPECT_TRUE(result.error().is<error::CovarianceError>());
    EXPECT_EQ(message(result.error()), row.expected);
  }
  // One below the limit is accepted.
  const auto widest = numpy_to_csr(Array{{}, {0, (std::size_t{1} << 31) - 1}}.view(), "variance");
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->cols(), 2147483647);
}

TEST(NumpyToCsr, ReadsArraysByTheirStrides) {
  // The matrix [[1, 2, 3], [4, 5, 6]] laid out in four ways.
  const std::vector<double> column_major{1, 4, 2, 5, 3, 6};
  // Strides are in bytes and may be negative. For the reversed buffer the base points 40 bytes in,
  // at the last element, value 1. Element (0, 1) then sits at 40 - 8 = 32 bytes, value 2, and (1,
  // 0) at 40 - 24 = 16 bytes, value 4.
  const std::vector<double> reversed{6, 5, 4, 3, 2, 1};
  // A row stride of 48 bytes skips six doubles and a column stride of 16 skips two, so the -9
  // fillers are never read: element (1, 0) is at index 6, value 4.
  const std::vector<double> every_other{1, -9, 2, -9, 3, -9, 4, -9, 5, -9, 6, -9};
  // One extra leading byte puts every double at an offset of 1 + 8k bytes, off its natural
  // alignment. memcpy writes them there, and the conversion must still produce the same six values
  // from those addresses.
  std::vector<std::byte> unaligned(1 + 6 * sizeof(double));
  for (int k = 0; k < 6; ++k) {
    const double value = k + 1.0;
    std::memcpy(unaligned.data() + 1 + k * sizeof(double), &value, sizeof value);
  }
  // DenseView takes its base as a byte pointer, so each double buffer is reinterpreted as bytes
  // and strides count 8 per double.
  const auto bytes = [](const std::vector<double>& v) { return reinterpret_cast<const std::byte*>(v.data()); };
  struct Row {
    const char* name;
    DenseView view;
  };
  // Fortran order uses strides of 8 across rows and 16 across columns. The unaligned case uses
  // plain C-order strides, 24 and 8, from a base one byte into its buffer.
  const Row rows[] = {
      {"Fortran order", {bytes(column_major), {2, 3}, {8, 16}}},
      {"negative strides", {bytes(reversed) + 40, {2, 3}, {-24, -8}}},
      {"a strided slice", {bytes(every_other), {2, 3}, {48, 16}}},
      {"unaligned data", {unaligned.data() + 1, {2, 3}, {24, 8}}},
  };
  const Entries expected{{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 0, 4}, {1, 1, 5}, {1, 2, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = numpy_to_csr(row.view, "jacobians[0]");
    ASSERT_TRUE(result);
    EXPECT_EQ(entries(*result), expected);
  }
}

TEST(NumpyToCsr, ContiguousArraysReadLikeTheGeneralWalk) {
  // One matrix with zeros, entries at the cutoff and infinities, stored in C order, in
  // Fortran order (both read directly) and as a strided slice of a wider array (read by
  // the walk). Every shape, and a NaN at every kind of place, must give the same result.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  struct Shape {
    std::size_t rows, columns;
  };
  const Shape shapes[] = {{1, 1}, {1, 7}, {7, 1}, {5, 9}, {33, 17}};
  for (const Shape shape : shapes) {
    const std::size_t r = shape.rows, c = shape.columns;
    std::vector<double> logical(r * c);
    for (std::size_t k = 0; k < logical.size(); ++k) {
      const double pick = uniform(random);
      // From a draw uniform on [-1, 1), values below -0.6 (20%) give 0.0, and values in [-0.6,
      // -0.5) (5%) give exactly 1e-12, which the cutoff drops. Values above 0.95 (2.5%) give
      // infinity, and anything else is kept as drawn.
      logical[k] = pick < -0.6 ? 0.0 : pick < -0.5 ? 1e-12 : pick > 0.95 ? kInf : pick;
    }
    // Position r·c is past the end, so that pass leaves the values without a NaN. The others are
    // the first element, the last, and the middle, which for 5 x 9 is 2·9 + 4 = 22, i.e. [2, 4].
    // For 1 x 1 all three are element 0.
    std::vector<std::size_t> nan_places = {r * c};  // none
    nan_places.push_back(0);
    nan_places.push_back(r * c - 1);
    nan_places.push_back((r / 2) * c + c / 2);
    for (const std::size_t nan_at : nan_places) {
      std::vector<double> values = logical;
      if (nan_at < values.size()) values[nan_at] = kNaN;
      // by_columns holds the same matrix in column-major order. wide gives each row 3·c slots,
      // puts element (i, j) at slot 2·j of its row and fills the rest with -7.0, so it can only be
      // read through non-contiguous strides.
      std::vector<double> by_columns(r * c), wide(r * c * 3, -7.0);
      for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < c; ++j) {
          by_columns[j * r + i] = values[i * c + j];
          wide[i * 3 * c + 2 * j] = values[i * c + j];
        }
      }
      const auto bytes = [](const std::vector<double>& v) { return reinterpret_cast<const std::byte*>(v.data()); };
      const auto step = [](std::size_t n) { return static_cast<std::ptrdiff_t>(n * sizeof(double)); };
      // This view gives the reference result, including its error when a NaN is present. Its rows
      // are 3·c doubles apart and its columns 2.
      const DenseView walked{bytes(wide), {r, c}, {step(3 * c), step(2)}};
      const DenseView layouts[] = {
          {bytes(values), {r, c}, {step(c), step(1)}},
          {bytes(by_columns), {r, c}, {step(1), step(r)}},
      };
      const auto expected = numpy_to_csr(walked, "jacobians[0]");
      for (const DenseView& view : layouts) {
        SCOPED_TRACE(testing::Message() << r << " x " << c << ", strides " << view.strides[0] << ", "
                                        << view.strides[1] << ", NaN at " << nan_at);
        const auto result = numpy_to_csr(view, "jacobians[0]");
        ASSERT_EQ(result.has_value(), expected.has_value());
        // Success must coincide exactly with the pass that has no NaN, so no layout may skip a NaN
        // or fail without one.
        ASSERT_EQ(result.has_value(), nan_at >= values.size());
        if (result) {
          EXPECT_EQ(entries(*result), entries(*expected));
          EXPECT_EQ(result->rows(), static_cast<Eigen::Index>(r));
          EXPECT_EQ(result->cols(), static_cast<Eigen::Index>(c));
        } else {
          // Equal messages mean the NaN is reported by its logical [row, column] position, not by
          // where it lies in storage. For example, a NaN at [2, 4] sits at a different byte offset
          // in each of the three buffers.
          EXPECT_EQ(message(result.error()), message(expected.error()));
        }
      }
    }
  }
  // Runs of dropped entries are passed over a block at a time: a NaN or a kept entry
  // alone among them is still found.
  for (const double lone : {kNaN, 1e-11, -kInf}) {
    SCOPED_TRACE(lone);
    // Every fifth position gets a value the cutoff drops: 1e-12 at even positions (0, 10, 20, ...)
    // and -0.0 at odd ones (5, 15, 25, ...). Position 1·20 + 13 = 33, not a multiple of five, gets
    // the lone value between them. 1e-11 is above the cutoff and -inf is kept, so each gives one
    // entry at [1, 13], while NaN gives the error there.
    std::vector<double> zeros(3 * 20, 0.0);
    for (std::size_t k = 0; k < zeros.size(); k += 5) zeros[k] = (k % 2 == 0) ? 1e-12 : -0.0;
    zeros[1 * 20 + 13] = lone;
    const auto result = numpy_to_csr(DenseView::row_major(zeros, {3, 20}).value(), "jacobians[0]");
    if (std::isnan(lone)) {
      ASSERT_FALSE(result);
      EXPECT_EQ(message(result.error()), "Covariance error: jacobians[0] holds NaN at [1, 13]");
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(entries(*result), (Entries{{1, 13, lone}}));
    }
  }
  // A one-dimensional array directly and by a stride of two.
  const std::vector<double> column{1.0, kNaN, 0.0, 3.0};
  // With a 16-byte stride the second buffer is read at indices 0, 2, 4 and 6, giving the same 1,
  // NaN, 0, 3 as the first, so both must report the NaN at [1].
  const std::vector<double> spread{1.0, 0.0, kNaN, 0.0, 0.0, 0.0, 3.0, 0.0};
  const auto direct = numpy_to_csr({reinterpret_cast<const std::byte*>(column.data()), {4}, {8}}, "j");
  const auto strided = numpy_to_csr({reinterpret_cast<const std::byte*>(spread.data()), {4}, {16}}, "j");
  ASSERT_FALSE(direct);
  ASSERT_FALSE(strided);
  EXPECT_EQ(message(direct.error()), "Covariance error: j holds NaN at [1]");
  EXPECT_EQ(message(strided.error()), message(direct.error()));
}

// A contiguous array of `shape` (1-D or 2-D) in C order or in Fortran order; owns its
// values. Element (i, j) is values[i * columns + j] of the row-major `logical`.
struct Layout {
  std::vector<double> stored;
  DenseView view;
};

Layout laid_out(const std::vector<double>& logical, std::vector<std::size_t> shape, bool fortran) {
  // A 1-D shape is treated as rows x 1. Its C-order and Fortran strides are then both 8 bytes, so
  // the two orders give one layout.
  const std::size_t rows = shape[0], columns = shape.size() == 2 ? shape[1] : 1;
  // stored starts as a copy of logical, which is already the C-order layout. Only the Fortran case
  // rewrites it, putting (i, j) at j·rows + i.
  Layout layout{logical, {}};
  if (fortran) {
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < columns; ++j) layout.stored[j * rows + i] = logical[i * columns + j];
  }
  const auto step = [](std::size_t n) { return static_cast<std::ptrdiff_t>(n * sizeof(double)); };
  // For C order, rows are columns·8 bytes apart and columns 8. For Fortran order, rows are 8 apart
  // and columns rows·8. Resizing to the shape's rank drops the second stride for a 1-D array.
  std::vector<std::ptrdiff_t> strides = {fortran ? step(1) : step(columns), fortran ? step(rows) : step(1)};
  strides.resize(shape.size());
  // The view points into stored's buffer. Returning moves the vector, which keeps its buffer, so
  // the view stays valid; a copy of a Layout would still read the original's values.
  layout.view = {reinterpret_cast<const std::byte*>(layout.stored.data()), std::move(shape), std::move(strides)};
  return layout;
}

TEST(NumpyToCsr, ReadingInRowRangesGivesTheEntriesOfTheOneTaskRead) {
  // Large arrays are read in row ranges on the pool from 2^16 elements on: shapes on
  // both sides of that size, a single row (one range), a single column, fewer rows
  // than tasks, and a 1-D array, each in C and in Fortran order.
  struct Row {
    std::vector<std::size_t> shape;
  };
  // The element counts straddle 2^16 = 65536. 255·257 = 65535 is one short and 256·256 is exactly
  // at it. 1 x 70000, 70000 x 1, 2 x 40000, 3 x 30000, 300 x 700 and the 1-D 70001 are above it.
  const Row rows[] = {
      {{255, 257}}, {{256, 256}}, {{1, 70000}}, {{70000, 1}}, {{2, 40000}}, {{3, 30000}}, {{300, 700}}, {{70001}},
  };
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (const Row& row : rows) {
    std::size_t count = 1;
    for (const std::size_t length : row.shape) count *= length;
    std::vector<double> logical(count);
    for (double& x : logical) {
      const double pick = uniform(random);
      // About 90% of draws (those below 0.8 on [-1, 1)) give 0.0, 2.5% give -1e-12, which the
      // cutoff drops, and 0.5% give -infinity. The arrays are therefore sparse, with long dropped
      // runs between kept entries.
      x = pick < 0.8 ? 0.0 : pick < 0.85 ? -1e-12 : pick > 0.99 ? -kInf : pick;
    }
    for (const bool fortran : {false, true}) {
      SCOPED_TRACE(testing::Message() << fmt::format("shape [{}]", fmt::join(row.shape, ", "))
                                      << (fortran ? ", Fortran order" : ", C order"));
      const Layout layout = laid_out(logical, row.shape, fortran);
      const auto split = numpy_to_csr(layout.view, "jacobians[0]");
      // numpy_to_csr_sequential reads the same view in one task and is the reference for shape and
      // entries.
      const auto one_task = numpy_to_csr_sequential(layout.view, "jacobians[0]");
      ASSERT_TRUE(split && one_task);
      EXPECT_EQ(split->rows(), one_task->rows());
      EXPECT_EQ(split->cols(), one_task->cols());
      EXPECT_EQ(entries(*split), entries(*one_task));
      // Requiring stored entries keeps the comparison from passing on two empty blocks.
      EXPECT_GT(split->nonZeros(), 0);
    }
  }
}

TEST(NumpyToCsr, ReadingInRowRangesReportsTheFirstNaNInRowMajorOrder) {
  // NaNs in several row ranges of a 512 x 512 array (ranges of whole rows), and in a
  // long 1-D array: the error names the first in row-major order, whichever order the
  // array is stored in and whether it is read in one task or in ranges.
  struct Row {
    const char* name;
    std::vector<std::size_t> shape;
    std::vector<std::size_t> nans;  // flat row-major positions; the first listed is the first
    const char* message;
  };
  // The NaN at [130, 7] precedes another in the same row and two in later rows, and the case with
  // element 0 also has one at row 256. The reported position is therefore the lowest row-major
  // one, not the first found in some range.
  const Row rows[] = {
      {"one NaN in the last row", {512, 512}, {511 * 512 + 3}, "Covariance error: jacobians[1] holds NaN at [511, 3]"},
      {"one in each of three ranges", {512, 512}, {130 * 512 + 7, 130 * 512 + 500, 400 * 512, 500 * 512 + 511},
       "Covariance error: jacobians[1] holds NaN at [130, 7]"},
      {"the very first element", {512, 512}, {0, 256 * 512}, "Covariance error: jacobians[1] holds NaN at [0, 0]"},
      {"a 1-D array", {80000}, {20000, 70000, 79999}, "Covariance error: jacobians[1] holds NaN at [20000]"},
  };
  for (const Row& row : rows) {
    std::size_t count = 1;
    for (const std::size_t length : row.shape) count *= length;
    // Every element is 0.5, above the cutoff, so all are stored and the cases differ only in where
    // the NaNs sit.
    std::vector<double> logical(count, 0.5);
    for (const std::size_t at : row.nans) logical[at] = kNaN;
    for (const bool fortran : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.name << (fortran ? ", Fortran order" : ", C order"));
      const Layout layout = laid_out(logical, row.shape, fortran);
      for (const auto& result :
           {numpy_to_csr(layout.view, "jacobians[1]"), numpy_to_csr_sequential(layout.view, "jacobians[1]")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(message(result.error()), row.message);
      }
    }
  }
}

TEST(DenseView, RowMajorNeedsAsManyValuesAsTheShapeHolds) {
  // row_major needs exactly the product of the shape in values: three values fit {3} but not {2,
  // 2}, which needs four.
  const std::vector<double> values{1, 2, 3};
  EXPECT_TRUE(DenseView::row_major(values, {3}));
  const auto wrong = DenseView::row_major(values, {2, 2});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(message(wrong.error()), "Covariance error: a list of 3 values cannot be read as an array of shape [2, 2]");
  // The element count 2^62·8·3 exceeds 2^64, so multiplying out the shape would wrap; the view is
  // refused instead.
  const auto overflowing = DenseView::row_major(values, {std::size_t{1} << 62, 8, 3});
  EXPECT_FALSE(overflowing);
}

TEST(CovarianceStore, RegisterDiagonalStoresOnlyEntriesAboveTheCutoff) {
  CovarianceStore store;
  // A diagonal takes a 1-D list of variances. 0.0 and 1e-13 are at or below the cutoff, so of the
  // four diagonal places only [0, 0] and [3, 3] are stored, in a 4 x 4 block.
  const Array variances{{4.0, 0.0, 1e-13, 9.0}, {4}};
  ASSERT_TRUE(store.register_diagonal(7, variances.view()));
  const auto block = store.get_block_csr(7, 7);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->rows(), 4);
  EXPECT_EQ(block->cols(), 4);
  EXPECT_EQ(entries(*block), (Entries{{0, 0, 4.0}, {3, 3, 9.0}}));
  // Registration stamps the variable with the current tick, which is 0 in a new store.
  EXPECT_EQ(store.last_touched(7), 0u);

  // The NaN makes registration fail under the name variance_diag, at position [0, 1]. The store is
  // left with no stamp for variable 8 and no block beyond the one for 7.
  const auto refused = store.register_diagonal(8, Array{{1.0, kNaN}, {1, 2}}.view());
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "Covariance error: variance_diag holds NaN at [0, 1]");
  EXPECT_FALSE(store.last_touched(8));
  EXPECT_EQ(store.blocks().size(), 1u);
}

TEST(CovarianceStore, ReRegisteringKeepsOffDiagonalBlocksAndGetBlockTransposes) {
  CovarianceStore store;
  // x5 = [1, 2]·x2 stores Cov(x5, x2) = [1, 2]·[[4, 1], [1, 9]] = [6, 19]. Re-registering x2
  // replaces only its own diagonal block, so the cross block still holds [6, 19], though it no
  // longer follows from the new variance.
  ASSERT_TRUE(store.register_variable(2, matrix({{4.0, 1.0}, {1.0, 9.0}}).view()));
  ASSERT_TRUE(store.propagate_slices(5, std::vector<std::uint64_t>{2}, std::vector{matrix({{1.0, 2.0}}).view()}));
  ASSERT_TRUE(store.register_variable(2, matrix({{1.0, 0.0}, {0.0, 1.0}}).view()));
  // (2, 5) gives a 2 x 1 block and (5, 2) a 1 x 2 block, each the transpose of the other,
  // whichever orientation is stored.
  const auto forward = store.get_block_csr(2, 5);
  const auto backward = store.get_block_csr(5, 2);
  ASSERT_TRUE(forward && backward);
  EXPECT_EQ(forward->rows(), 2);
  EXPECT_EQ(backward->rows(), 1);
  EXPECT_EQ(dense(*forward), dense(*backward).transpose());
  EXPECT_EQ(entries(*backward), (Entries{{0, 0, 6.0}, {0, 1, 19.0}}));
  // A pair with no stored block gives an empty result rather than a zero block.
  EXPECT_FALSE(store.get_block_csr(2, 9));
}

// --- propagation ---

TEST(CovarianceStore, IdentityPropagationCopiesTheCovariance) {
  // The cross block is stored under (min, max) whichever side the output is on.
  struct Row {
    // x is the registered input and y the output; the two cases put y above and below x.
    const char* name;
    std::uint64_t x;
    std::uint64_t y;
  };
  const Row rows[] = {{"output after the input", 1, 2}, {"output before the input", 9, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CovarianceStore store;
    ASSERT_TRUE(store.register_variable(row.x, matrix({{4.0}}).view()));
    ASSERT_TRUE(store.propagate_slices(row.y, std::vector{row.x}, std::vector{matrix({{1.0}}).view()}));
    // Each successful propagation raises the tick by one and stamps the output with it. Being read
    // as an input leaves x at tick 0.
    EXPECT_EQ(store.tick(), 1u);
    EXPECT_EQ(store.last_touched(row.y), 1u);
    EXPECT_EQ(store.last_touched(row.x), 0u);
    // There are three blocks: Cov(x, x) from registration, plus Cov(y, y) = 1·4·1 and the cross
    // block 1·4, both of which are 4.
    ASSERT_EQ(store.blocks().size(), 3u);
    EXPECT_EQ(entries(store.blocks().at({row.y, row.y})), (Entries{{0, 0, 4.0}}));
    EXPECT_EQ(entries(store.blocks().at({std::min(row.x, row.y), std::max(row.x, row.y)})), (Entries{{0, 0, 4.0}}));
  }
}

TEST(CovarianceStore, AnOutputThatIsAlsoAnInputIsComputedFromItsOldBlocks) {
  // x2 = x1, then x2 = 3·x2: Cov(x2, x2) = 9·4 and Cov(x1, x2) = 3·4.
  CovarianceStore store;
  ASSERT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
  ASSERT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{1.0}}).view()}));
  // This call reads x2 and writes x2. It must use Cov(x2, x2) = 4 and Cov(x1, x2) = 4 as they were
  // before it, giving 3·4·3 = 36 and 3·4 = 12, and Cov(x1, x1) is untouched.
  ASSERT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{2}, std::vector{matrix({{3.0}}).view()}));
  EXPECT_EQ(entries(*store.get_block_csr(2, 2)), (Entries{{0, 0, 36.0}}));
  EXPECT_EQ(entries(*store.get_block_csr(1, 2)), (Entries{{0, 0, 12.0}}));
  EXPECT_EQ(entries(*store.get_block_csr(1, 1)), (Entries{{0, 0, 4.0}}));
  // Two propagations give tick 2, and x2 carries the stamp of the later one.
  EXPECT_EQ(store.last_touched(2), 2u);
}

TEST(CovarianceStore, TwoCorrelatedInputsMatchTheDenseReference) {
  // a is registered; b = Jb·a makes blocks (a, b) and (b, b); then y from [a, b] (or
  // [b, a]) must be J·Σ·Jᵀ over the joint covariance Σ, with cross blocks J·Σ[:, x].
  struct Row {
    const char* name;
    std::uint64_t a, b, y;
    bool reversed_inputs;
  };
  // The cases place the output after, before and between the two inputs, and list the inputs in
  // both orders, since cross blocks are keyed by the smaller id first.
  const Row rows[] = {
      {"y after both", 1, 2, 3, false},
      {"y before both", 5, 7, 2, false},
      {"y between", 2, 8, 4, false},
      {"inputs listed larger id first", 3, 6, 9, true},
  };
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const auto random_matrix = [&](int r, int c) {
    Eigen::MatrixXd m(r, c);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) m(i, j) = value(random);
    return m;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Eigen::MatrixXd root = random_matrix(3, 3);
    // root·rootᵀ is positive semidefinite, and adding the identity makes the registered Cov(a, a)
    // positive definite.
    const Eigen::MatrixXd c_aa = root * root.transpose() + Eigen::MatrixXd::Identity(3, 3);
    const Eigen::MatrixXd j_ba = random_matrix(2, 3);
    const Eigen::MatrixXd j_ya = random_matrix(4, 3);
    const Eigen::MatrixXd j_yb = random_matrix(4, 2);

    CovarianceStore store;
    ASSERT_TRUE(store.register_variable(row.a, from_dense(c_aa).view()));
    ASSERT_TRUE(store.propagate_slices(row.b, std::vector{row.a}, std::vector{from_dense(j_ba).view()}));
    std::vector<std::uint64_t> inputs{row.a, row.b};
    std::vector<DenseView> jacobians;
    const Array ja = from_dense(j_ya), jb = from_dense(j_yb);
    jacobians = {ja.view(), jb.view()};
    // Inputs and their Jacobians are swapped together, so each Jacobian still fits its input's
    // component count and the expected result is unchanged.
    if (row.reversed_inputs) {
      std::swap(inputs[0], inputs[1]);
      std::swap(jacobians[0], jacobians[1]);
    }
    ASSERT_TRUE(store.propagate_slices(row.y, inputs, jacobians));

    Eigen::MatrixXd sigma(5, 5);
    // The joint covariance of [a; b] in block form is C_aa, C_aa·J_baᵀ, J_ba·C_aa and
    // J_ba·C_aa·J_baᵀ. It is 5 x 5 because a has 3 components and b has 2.
    sigma << c_aa, c_aa * j_ba.transpose(), j_ba * c_aa, j_ba * c_aa * j_ba.transpose();
    Eigen::MatrixXd j(4, 5);
    j << j_ya, j_yb;
    const Eigen::MatrixXd expected_yy = j * sigma * j.transpose();
    // Cov(y, a) is J·Σ restricted to the three columns belonging to a, and Cov(y, b) to the last
    // two.
    const Eigen::MatrixXd expected_ya = j * sigma.leftCols(3);
    const Eigen::MatrixXd expected_yb = j * sigma.rightCols(2);

    const auto yy = store.get_block_csr(row.y, row.y);
    const auto ya = store.get_block_csr(row.y, row.a);
    // Cov(b, y) is read in the reverse orientation, so it is compared with the transpose of the
    // expected Cov(y, b).
    const auto by = store.get_block_csr(row.b, row.y);
    ASSERT_TRUE(yy && ya && by);
    // The 1e-12 tolerance absorbs rounding differences between the store's sparse sums and Eigen's
    // dense products.
    EXPECT_LT((dense(*yy) - expected_yy).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((dense(*ya) - expected_ya).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((dense(*by) - expected_yb.transpose()).cwiseAbs().maxCoeff(), 1e-12);
    // Six blocks: (a, a), (a, b) and (b, b) from before, and (a, y), (b, y) and (y, y) from the
    // last propagation.
    EXPECT_EQ(store.blocks().size(), 6u);
  }
}

// A matrix as explicit entries: empty where nothing is stored.
using Explicit = std::vector<std::vector<std::optional<double>>>;

// Stored entries keep their value, stored zeros included, while unstored places stay empty, so a
// stored 0.0 and an absent entry remain distinguishable.
Explicit explicit_of(const CsrMatrix& matrix) {
  Explicit out(matrix.rows(), std::vector<std::optional<double>>(matrix.cols()));
  for (const auto& [i, j, value] : entries(matrix)) out[i][j] = value;
  return out;
}

Explicit explicit_transpose(const Explicit& m) {
  // The row count comes from the width of the first row, so an empty matrix transposes to an empty
  // one.
  Explicit out(m.empty() ? 0 : m[0].size(), std::vector<std::optional<double>>(m.size()));
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < m[i].size(); ++j) out[j][i] = m[i][j];
  return out;
}

// (lhs · rhs)[i][j]: the products lhs[i][k] · rhs[k][j] of stored entries summed over k
// upwards, starting from the first; stored when there is a product.
Explicit explicit_product(const Explicit& lhs, const Explicit& rhs) {
  // Each entry starts from its first product rather than from 0.0, so a single product of -0.0
  // keeps its sign. An entry with no pair of stored factors stays unstored, as in a sparse
  // product. k runs over the rows of rhs, which must equal the columns of lhs, and rhs·lhs gives
  // the same bits as lhs·rhs because IEEE multiplication is commutative.
  const std::size_t columns = rhs.empty() ? 0 : rhs[0].size();
  Explicit out(lhs.size(), std::vector<std::optional<double>>(columns));
  for (std::size_t i = 0; i < lhs.size(); ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      for (std::size_t k = 0; k < rhs.size(); ++k) {
        if (!lhs[i][k] || !rhs[k][j]) continue;
        const double product = *rhs[k][j] * *lhs[i][k];
        out[i][j] = out[i][j] ? *out[i][j] + product : product;
      }
    }
  }
  return out;
}

// lhs + rhs entry by entry; an entry stored on one side only is added to zero.
Explicit explicit_sum(const Explicit& lhs, const Explicit& rhs) {
  // The sum is stored wherever either side stores a value. A side that stores nothing adds 0.0, so
  // a lone -0.0 comes out as +0.0.
  Explicit out = lhs;
  for (std::size_t i = 0; i < lhs.size(); ++i) {
    for (std::size_t j = 0; j < lhs[i].size(); ++j) {
      if (lhs[i][j] || rhs[i][j]) out[i][j] = lhs[i][j].value_or(0.0) + rhs[i][j].value_or(0.0);
    }
  }
  return out;
}

// Entries are compared as 64-bit patterns, so a sum taken in another order, or 0.0 against -0.0,
// fails; stored versus absent must match first. A failed ASSERT here returns only from this
// helper, and the caller goes on with its next check.
void expect_same_bits(const Explicit& actual, const Explicit& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size());
    for (std::size_t j = 0; j < actual[i].size(); ++j) {
      SCOPED_TRACE(testing::Message() << "entry (" << i << ", " << j << ")");
      ASSERT_EQ(actual[i][j].has_value(), expected[i][j].has_value());
      if (actual[i][j]) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*actual[i][j]), std::bit_cast<std::uint64_t>(*expected[i][j]));
      }
    }
  }
}

TEST(CovarianceStore, StoredBlocksAreTheSumsOfProductsInTheirOrder) {
  // Variables 1 (3 components), then 2 and 7 from 1, and 5 from 2; y from inputs
  // [2, 1, 2] (2 given twice). Cov(y, y) = Σ over ordered input pairs (a, b) with a
  // block of (J_a · Cov(x_a, x_b)) · J_bᵀ in list order, and Cov(y, x_l) = Σ over
  // blocks (k, l) in key order and positions a of k of J_a · Cov(x_k, x_l): each entry
  // to the bit, for an output numbered below, between and above the others.
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // Each element takes two draws: one selects 0.0 with probability 15%, and a second gives the
  // value otherwise. The zeros make some products absent.
  const auto random_array = [&](std::size_t r, std::size_t c) {
    Array array;
    array.shape = {r, c};
    for (std::size_t k = 0; k < r * c; ++k) array.values.push_back(uniform(random) < -0.7 ? 0.0 : uniform(random));
    return array;
  };
  // Outputs 0, 4 and 9 lie below, between and above the variable ids 1, 2, 5 and 7, which changes
  // the side of each cross block the output lands on.
  for (const std::uint64_t out : {std::uint64_t{0}, std::uint64_t{4}, std::uint64_t{9}}) {
    SCOPED_TRACE(testing::Message() << "output " << out);
    CovarianceStore store;
    const Array root = random_array(3, 3);
    ASSERT_TRUE(store.register_variable(1, root.view()));
    ASSERT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{random_array(4, 3).view()}));
    ASSERT_TRUE(store.propagate_slices(7, std::vector<std::uint64_t>{1}, std::vector{random_array(2, 3).view()}));
    // x2 (4 components) and x7 (2) come from x1 (3 components), and x5 (3) from x2. Every block
    // the final propagation reads therefore exists beforehand.
    ASSERT_TRUE(store.propagate_slices(5, std::vector<std::uint64_t>{2}, std::vector{random_array(3, 4).view()}));

    const std::vector<std::uint64_t> inputs{2, 1, 2};
    // The Jacobians are 5 x 4, 5 x 3 and 5 x 4, matching the components of inputs 2, 1 and 2, so y
    // has 5 components.
    const Array jacobians[] = {random_array(5, 4), random_array(5, 3), random_array(5, 4)};
    std::vector<Explicit> j;
    // Each Jacobian is converted with numpy_to_csr, so the reference works from its stored entries
    // rather than the raw values.
    for (const Array& jacobian : jacobians) j.push_back(explicit_of(*numpy_to_csr(jacobian.view(), "j")));
    const auto block = [&](std::uint64_t k, std::uint64_t l) { return explicit_of(*store.get_block_csr(k, l)); };

    std::optional<Explicit> yy;
    // All nine ordered pairs of list positions are summed, the repeated input 2 included, with a
    // outer and b inner. Each term is formed as (J_a·Cov)·J_bᵀ.
    for (std::size_t a = 0; a < inputs.size(); ++a) {
      for (std::size_t b = 0; b < inputs.size(); ++b) {
        const Explicit term =
            explicit_product(explicit_product(j[a], block(inputs[a], inputs[b])), explicit_transpose(j[b]));
        yy = yy ? explicit_sum(*yy, term) : term;
      }
    }
    std::map<std::uint64_t, Explicit> cross;
    // The cross reference is built before the propagation adds blocks for the output. Each
    // off-diagonal block is used in both orientations, (k, l) and (l, k), and a diagonal block
    // once. J_a·Cov(x_k, x_l) is added to cross[l] for every position a holding k, in the order
    // blocks() yields them.
    for (const auto& [key, stored] : store.blocks()) {
      const std::pair<std::uint64_t, std::uint64_t> sides[] = {{key.first, key.second}, {key.second, key.first}};
      for (std::size_t side = 0; side < (key.first == key.second ? 1u : 2u); ++side) {
        const auto [k, l] = sides[side];
        for (std::size_t a = 0; a < inputs.size(); ++a) {
          if (inputs[a] != k) continue;
          const Explicit term = explicit_product(j[a], block(k, l));
          const auto found = cross.find(l);
          if (found == cross.end()) {
            cross.emplace(l, term);
          } else {
            found->second = explicit_sum(found->second, term);
          }
        }
      }
    }

    std::vector<DenseView> views;
    for (const Array& jacobian : jacobians) views.push_back(jacobian.view());
    ASSERT_TRUE(store.propagate_slices(out, inputs, views));
    expect_same_bits(explicit_of(*store.get_block_csr(out, out)), *yy);
    // Inputs 1 and 2 share blocks with 1, 2, 5 and 7, so y gets four cross blocks.
    ASSERT_EQ(cross.size(), 4u);
    for (const auto& [l, expected] : cross) {
      SCOPED_TRACE(testing::Message() << "Cov(y, x" << l << ")");
      expect_same_bits(explicit_of(*store.get_block_csr(out, l)), expected);
      expect_same_bits(explicit_of(*store.get_block_csr(l, out)), explicit_transpose(expected));
    }
  }
}

TEST(CovarianceStore, PropagationWithoutTermsOnlyRaisesTheTick) {
  struct Row {
    const char* name;
    bool registered;
    std::vector<std::uint64_t> inputs;
  };
  // Each case leaves nothing to multiply: the store is empty, no inputs are given, or input 4 was
  // never registered.
  const Row rows[] = {
      {"empty store", false, {1}},
      {"no inputs", true, {}},
      {"inputs without blocks", true, {4}},
  };
  const Array jacobian = matrix({{1.0}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CovarianceStore store;
    if (row.registered) {
      ASSERT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
    }
    const std::size_t before = store.blocks().size();
    // One 1 x 1 Jacobian per input keeps the count check satisfied.
    std::vector<DenseView> jacobians(row.inputs.size(), jacobian.view());
    ASSERT_TRUE(store.propagate_slices(3, row.inputs, jacobians));
    EXPECT_EQ(store.tick(), 1u);
    EXPECT_EQ(store.last_touched(3), 1u);
    // The propagation still succeeds, stamps the output and raises the tick, but adds no block and
    // creates no Cov(y, y).
    EXPECT_EQ(store.blocks().size(), before);
    EXPECT_FALSE(store.get_block_csr(3, 3));
  }
}

TEST(CovarianceStore, APropagationWithoutTermsKeepsAnEarlierOutputBlock) {
  CovarianceStore store;
  ASSERT_TRUE(store.register_variable(3, matrix({{2.0}}).view()));
  // With no terms, the earlier Cov(x3, x3) = [[2]] is kept rather than cleared.
  ASSERT_TRUE(store.propagate_slices(3, std::vector<std::uint64_t>{}, std::vector<DenseView>{}));
  ASSERT_TRUE(store.get_block_csr(3, 3));
  EXPECT_EQ(entries(*store.get_block_csr(3, 3)), (Entries{{0, 0, 2.0}}));
}

TEST(CovarianceStore, EveryLimitBreachLeavesTheStoreAsItWas) {
  // Store: x1 (2 components), x2 (1 component) from x1, so blocks (1,1), (1,2), (2,2).
  const auto make_store = [] {
    CovarianceStore store;
    // The base store's propagation of x2 = x1[0] + x1[1] leaves the tick at 1 before each case.
    EXPECT_TRUE(store.register_variable(1, matrix({{4.0, 1.0}, {1.0, 9.0}}).view()));
    EXPECT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{1.0, 1.0}}).view()}));
    return store;
  };
  struct Row {
    const char* name;
    std::vector<std::uint64_t> inputs;
    std::vector<Array> jacobians;
    const char* expected;
  };
  // The messages quote the counts involved: two inputs with one Jacobian, three columns against
  // x1's two components, two columns against x2's single component, and one row against two. A
  // Jacobian beyond the inputs is still converted, and its NaN is the error reported.
  const Row rows[] = {
      {"too few Jacobians", {1, 2}, {matrix({{1.0, 0.0}})},
       "Covariance error: input 2 has no Jacobian (input ids: 2, Jacobians: 1)"},
      {"columns that do not match the input", {1}, {matrix({{1.0, 2.0, 3.0}})},
       "Covariance error: the Jacobian of input 1 does not fit its covariance (Jacobian columns: 3, input components: 2)"},
      {"columns that do not match the second input", {1, 2}, {matrix({{1.0, 2.0}}), matrix({{1.0, 2.0}})},
       "Covariance error: the Jacobian of input 2 does not fit its covariance (Jacobian columns: 2, input components: 1)"},
      {"unequal row counts", {1, 2}, {matrix({{1.0, 2.0}}), matrix({{1.0}, {2.0}})},
       "Covariance error: the Jacobians of inputs 1 and 2 differ in rows (1 and 2)"},
      {"NaN in a Jacobian", {1}, {matrix({{1.0, kNaN}})}, "Covariance error: jacobians[0] holds NaN at [0, 1]"},
      {"NaN in an unused Jacobian", {1}, {matrix({{1.0, 0.0}}), matrix({{kNaN}})},
       "Covariance error: jacobians[1] holds NaN at [0, 0]"},
      {"a dimension beyond 32-bit indices", {1}, {Array{{}, {0, std::size_t{1} << 31}}},
       "Covariance error: jacobians[0] has a dimension of 2147483648, more than the limit of 2147483647"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CovarianceStore store = make_store();
    const auto blocks_before = store.blocks();
    std::vector<DenseView> views;
    for (const Array& jacobian : row.jacobians) views.push_back(jacobian.view());
    const auto result = store.propagate_slices(3, row.inputs, views);
    ASSERT_FALSE(result);
    EXPECT_EQ(message(result.error()), row.expected);
    // A failed propagation leaves the tick at 1 and stamps nothing for output 3, and every block
    // keeps its key and entries.
    EXPECT_EQ(store.tick(), 1u);
    EXPECT_FALSE(store.last_touched(3));
    ASSERT_EQ(store.blocks().size(), blocks_before.size());
    for (const auto& [key, block] : blocks_before) {
      ASSERT_TRUE(store.blocks().contains(key));
      EXPECT_EQ(entries(store.blocks().at(key)), entries(block));
    }
  }
}

// --- pruning ---

TEST(CovarianceStore, PruneForgetsVariablesIdleForMoreThanMaxAge) {
  // Pruning is not enabled here, so only an explicit prune() removes anything. A variable is
  // forgotten once the tick exceeds its stamp by more than max_age.
  CovarianceStore store(PruningConfig{.max_age = 100});
  ASSERT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
  const Array jacobian = matrix({{1.0}});
  // Using x1 as an input does not refresh it.
  for (int k = 0; k < 100; ++k) {
    // A hundred propagations raise the tick to 100 while x1 keeps stamp 0. Its age of 100 equals
    // max_age, which is not more, so prune keeps it.
    ASSERT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{jacobian.view()}));
  }
  store.prune();
  EXPECT_EQ(store.tick(), 100u);
  EXPECT_EQ(store.last_touched(1), 0u);
  EXPECT_TRUE(store.get_block_csr(1, 1));
  EXPECT_TRUE(store.get_block_csr(1, 2));

  // The 101st propagation makes x1's age 101, so the next prune drops x1 and every block involving
  // it. x2, stamped at 101, keeps its own block.
  ASSERT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{jacobian.view()}));
  EXPECT_TRUE(store.get_block_csr(1, 1));  // not enabled: the propagation did not prune
  store.prune();
  EXPECT_FALSE(store.last_touched(1));
  EXPECT_FALSE(store.get_block_csr(1, 1));
  EXPECT_FALSE(store.get_block_csr(1, 2));
  EXPECT_TRUE(store.get_block_csr(2, 2));
}

TEST(CovarianceStore, EnabledWithMaxAgeZeroKeepsOnlyTheOutput) {
  // With pruning enabled the propagation prunes by itself. At max_age 0, only variables stamped
  // with the current tick 1 survive, which is the output alone. Its block 3·4·3 = 36 still
  // reflects x1, and x5, never used, goes too.
  CovarianceStore store(PruningConfig{.max_age = 0, .enabled = true});
  ASSERT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
  ASSERT_TRUE(store.register_variable(5, matrix({{1.0}}).view()));
  ASSERT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{3.0}}).view()}));
  ASSERT_EQ(store.blocks().size(), 1u);
  EXPECT_EQ(entries(store.blocks().at({2, 2})), (Entries{{0, 0, 36.0}}));
  EXPECT_FALSE(store.last_touched(1));
  EXPECT_FALSE(store.last_touched(5));
}

// Stores with one off-diagonal block (1, 2), built under a given config.
CovarianceStore unit_correlation(PruningConfig config) {
  // x1 = [[4]], y2 = 0.25·x1: C22 = [[0.25]], C12 = [[1]], normalised norm 1/√(4·0.25) = 1.
  CovarianceStore store(config);
  EXPECT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
  EXPECT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{0.25}}).view()}));
  return store;
}

CovarianceStore cancelled_correlation(PruningConfig config) {
  // x1 = [[1, 1], [1, 1]], y2 = x1[0] - x1[1]: C12 = [[0], [0]] held as explicit zeros.
  CovarianceStore store(config);
  EXPECT_TRUE(store.register_variable(1, matrix({{1.0, 1.0}, {1.0, 1.0}}).view()));
  EXPECT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{1.0, -1.0}}).view()}));
  // nonZeros counts stored entries, zero-valued ones included, so 2 shows the cancelled sums 1·1 +
  // 1·(-1) were kept rather than dropped by the cutoff.
  EXPECT_EQ(store.get_block_csr(1, 2)->nonZeros(), 2);
  return store;
}

CovarianceStore empty_correlation(PruningConfig config) {
  // A zero Jacobian: C12 stores nothing.
  CovarianceStore store(config);
  EXPECT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
  EXPECT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{0.0}}).view()}));
  // The zero Jacobian stores nothing, yet the block (1, 2) exists with no entries.
  EXPECT_EQ(store.get_block_csr(1, 2)->nonZeros(), 0);
  return store;
}

CovarianceStore next_to_an_empty_diagonal(PruningConfig config) {
  // x1's diagonal re-registered as [[0]] stores nothing and counts as norm 1:
  // C12 = [[4]], C22 = [[4]], ratio 4/√(1·4) = 2.
  CovarianceStore store(config);
  EXPECT_TRUE(store.register_variable(1, matrix({{4.0}}).view()));
  EXPECT_TRUE(store.propagate_slices(2, std::vector<std::uint64_t>{1}, std::vector{matrix({{1.0}}).view()}));
  // The re-registration comes after the propagation, so the cross block and Cov(x2, x2) still come
  // from the variance 4.
  EXPECT_TRUE(store.register_variable(1, matrix({{0.0}}).view()));
  return store;
}

TEST(CovarianceStore, PruneDropsWeakEmptyAndZeroCorrelations) {
  struct Row {
    const char* name;
    CovarianceStore (*make)(PruningConfig);
    double threshold;
    bool kept;
  };
  // A block is kept when its normalised norm is at least the threshold: a norm of 1 stays at
  // threshold 1 and goes at the next double above. A NaN threshold keeps it. Explicit zeros and an
  // empty block go even at -1 and -infinity. The empty diagonal gives a ratio of 2, kept at 2 and
  // removed just above.
  const Row rows[] = {
      {"norm equal to the threshold kept", unit_correlation, 1.0, true},
      {"norm just below the threshold removed", unit_correlation, std::nextafter(1.0, 2.0), false},
      {"NaN threshold keeps", unit_correlation, kNaN, true},
      {"explicit zeros removed", cancelled_correlation, -1.0, false},
      {"no stored values removed", empty_correlation, -kInf, false},
      {"empty diagonal counts as 1: kept at the ratio", next_to_an_empty_diagonal, 2.0, true},
      {"empty diagonal counts as 1: removed above it", next_to_an_empty_diagonal, std::nextafter(2.0, 3.0), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // max_age 1000 keeps age from removing anything at these small ticks, so only the correlation
    // decides, and the diagonal blocks survive in every case.
    CovarianceStore store = row.make(PruningConfig{.max_age = 1000, .corr_threshold = row.threshold});
    ASSERT_TRUE(store.get_block_csr(1, 2));
    store.prune();
    EXPECT_EQ(store.get_block_csr(1, 2).has_value(), row.kept);
    EXPECT_TRUE(store.get_block_csr(1, 1));
    EXPECT_TRUE(store.get_block_csr(2, 2));
  }
}

}  // namespace
}  // namespace korvane::covariance
