// QuantityVector and QuantityMatrix: lists and rectangular tables of quantities whose
// operations (norm, dot and cross products, unit vector, determinant up to 3 x 3,
// matrix product, transpose) are built from the quantity operations, so every element
// keeps its own unit and uncertainty and correlations carry through.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/quantity/quantity.hpp"

namespace korvane {

struct QuantityVector {
  std::vector<Quantity> components;

  // The Euclidean norm: the squares summed in order into the unit of the first, then
  // the square root.
  static Result<Quantity> norm(const std::vector<Quantity>& components);
  static Result<Quantity> dot(const QuantityVector& a, const QuantityVector& b);
  static Result<QuantityVector> cross(const QuantityVector& a, const QuantityVector& b);
  // Every component divided by the norm.
  static Result<QuantityVector> unit_vector(const QuantityVector& v);
};

class QuantityMatrix {
 public:
  using Row = std::vector<Quantity>;

  // At least one row, all of the first row's length (which may be 0).
  static Result<QuantityMatrix> new_matrix(std::vector<Row> rows);

  const std::vector<Row>& rows() const { return rows_; }
  std::size_t nrows() const { return nrows_; }
  std::size_t ncols() const { return ncols_; }
  const Quantity& at(std::size_t i, std::size_t j) const { return rows_[i][j]; }

  // Square matrices up to 3 x 3 (cofactors along the first row for 3 x 3).
  static Result<Quantity> det(const QuantityMatrix& m);
  static Result<QuantityMatrix> matmul(const QuantityMatrix& a, const QuantityMatrix& b);
  // Element (j, i) a copy of (i, j). A matrix without columns has no transpose (it
  // would have no rows): "Matrix cannot be empty".
  static Result<QuantityMatrix> transpose(const QuantityMatrix& m);

 private:
  QuantityMatrix(std::vector<Row> rows, std::size_t ncols)
      : rows_(std::move(rows)), nrows_(rows_.size()), ncols_(ncols) {}

  std::vector<Row> rows_;
  std::size_t nrows_;
  std::size_t ncols_;
};

}  // namespace korvane
