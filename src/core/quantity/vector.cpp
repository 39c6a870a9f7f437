// Vector and matrix operations, each sum, difference, product and quotient a quantity
// operation with the operands in the written order; the first failure ends the
// operation and is returned unchanged.
#include "core/quantity/vector.hpp"

namespace korvane {
namespace {

KorvaneError generic(const char* message) { return KorvaneError::generic(message); }

// a·d − b·c, the products in that order.
Result<Quantity> cross_term(const Quantity& a, const Quantity& d, const Quantity& b, const Quantity& c) {
  // The first product's failure is returned before the second is computed.
  KORVANE_TRY(Quantity ad, a.mul(d));
  KORVANE_TRY(Quantity bc, b.mul(c));
  return ad.sub(bc);
}

}  // namespace

// The running sum starts from the first square, so the result takes that component's unit squared.
// For example, 3 m and 4 m give 9 m^2 + 16 m^2 = 25 m^2, then 5 m. A component of another
// dimension fails at add.
Result<Quantity> QuantityVector::norm(const std::vector<Quantity>& components) {
  if (components.empty()) return std::unexpected(generic("Cannot compute the norm of an empty vector"));
  KORVANE_TRY(Quantity sum, components.front().pow(2.0));
  for (std::size_t k = 1; k < components.size(); ++k) {
    KORVANE_TRY(Quantity square, components[k].pow(2.0));
    KORVANE_TRY(sum, sum.add(square));
  }
  return sum.pow(0.5);
}

Result<Quantity> QuantityVector::dot(const QuantityVector& a, const QuantityVector& b) {
  // The size check comes first, so one empty and one non-empty vector report a mismatch, and only
  // two empty vectors reach the empty message.
  if (a.components.size() != b.components.size())
    return std::unexpected(generic("Vector dimension mismatch in dot product"));
  if (a.components.empty()) return std::unexpected(generic("Cannot compute dot product of empty vectors"));
  KORVANE_TRY(Quantity sum, a.components[0].mul(b.components[0]));
  for (std::size_t k = 1; k < a.components.size(); ++k) {
    KORVANE_TRY(Quantity product, a.components[k].mul(b.components[k]));
    KORVANE_TRY(sum, sum.add(product));
  }
  return sum;
}

Result<QuantityVector> QuantityVector::cross(const QuantityVector& a, const QuantityVector& b) {
  if (a.components.size() != 3 || b.components.size() != 3)
    return std::unexpected(generic("Cross product requires 3D vectors"));
  const auto& x = a.components;
  const auto& y = b.components;
  // Component i is x[j]·y[k] − x[k]·y[j], with (j, k) taken in turn as (1, 2), (2, 0) and (0, 1).
  KORVANE_TRY(Quantity first, cross_term(x[1], y[2], x[2], y[1]));
  KORVANE_TRY(Quantity second, cross_term(x[2], y[0], x[0], y[2]));
  KORVANE_TRY(Quantity third, cross_term(x[0], y[1], x[1], y[0]));
  return QuantityVector{{std::move(first), std::move(second), std::move(third)}};
}

Result<QuantityVector> QuantityVector::unit_vector(const QuantityVector& v) {
  // An empty vector fails here, in norm, before any division.
  KORVANE_TRY(Quantity length, norm(v.components));
  QuantityVector result;
  result.components.reserve(v.components.size());
  for (const Quantity& component : v.components) {
    KORVANE_TRY(Quantity scaled, component.div(length));
    result.components.push_back(std::move(scaled));
  }
  return result;
}

Result<QuantityMatrix> QuantityMatrix::new_matrix(std::vector<Row> rows) {
  if (rows.empty()) return std::unexpected(generic("Matrix cannot be empty"));
  // The column count comes from the first row, and zero-length rows are accepted.
  const std::size_t ncols = rows.front().size();
  for (const Row& row : rows)
    if (row.size() != ncols) return std::unexpected(generic("Matrix rows must have equal length"));
  return QuantityMatrix(std::move(rows), ncols);
}

Result<Quantity> QuantityMatrix::det(const QuantityMatrix& m) {
  if (m.nrows_ != m.ncols_) return std::unexpected(generic("Determinant requires a square matrix"));
  switch (m.nrows_) {
    case 1:
      // A 1 x 1 determinant is a copy of its only element.
      return m.at(0, 0);
    case 2:
      // For a 2 x 2 matrix this is a00·a11 − a01·a10.
      return cross_term(m.at(0, 0), m.at(1, 1), m.at(0, 1), m.at(1, 0));
    case 3: {
      KORVANE_TRY(Quantity m0, cross_term(m.at(1, 1), m.at(2, 2), m.at(1, 2), m.at(2, 1)));
      KORVANE_TRY(Quantity t0, m.at(0, 0).mul(m0));
      KORVANE_TRY(Quantity m1, cross_term(m.at(1, 0), m.at(2, 2), m.at(1, 2), m.at(2, 0)));
      KORVANE_TRY(Quantity t1, m.at(0, 1).mul(m1));
      KORVANE_TRY(Quantity m2, cross_term(m.at(1, 0), m.at(2, 1), m.at(1, 1), m.at(2, 0)));
      KORVANE_TRY(Quantity t2, m.at(0, 2).mul(m2));
      // The expansion is a00·M0 − a01·M1 + a02·M2, with the subtraction done before the addition.
      KORVANE_TRY(Quantity difference, t0.sub(t1));
      return difference.add(t2);
    }
    default:
      return std::unexpected(generic("Determinant of matrices > 3x3 not yet supported"));
  }
}

Result<QuantityMatrix> QuantityMatrix::matmul(const QuantityMatrix& a, const QuantityMatrix& b) {
  // Every matrix built here has at least one row, so a passing check means a.ncols_ ≥ 1 and the k
  // = 0 term always exists.
  if (a.ncols_ != b.nrows_) return std::unexpected(generic("Matrix multiplication dimension mismatch"));
  std::vector<Row> rows;
  rows.reserve(a.nrows_);
  for (std::size_t i = 0; i < a.nrows_; ++i) {
    Row row;
    row.reserve(b.ncols_);
    for (std::size_t j = 0; j < b.ncols_; ++j) {
      KORVANE_TRY(Quantity element, a.at(i, 0).mul(b.at(0, j)));
      for (std::size_t k = 1; k < a.ncols_; ++k) {
        KORVANE_TRY(Quantity product, a.at(i, k).mul(b.at(k, j)));
        KORVANE_TRY(element, element.add(product));
      }
      row.push_back(std::move(element));
    }
    rows.push_back(std::move(row));
  }
  // The row-length check is passed again through new_matrix; every row has b.ncols_ elements, so
  // it succeeds.
  return new_matrix(std::move(rows));
}

Result<QuantityMatrix> QuantityMatrix::transpose(const QuantityMatrix& m) {
  if (m.ncols_ == 0) return std::unexpected(generic("Matrix cannot be empty"));
  std::vector<Row> rows(m.ncols_);
  for (std::size_t j = 0; j < m.ncols_; ++j) {
    rows[j].reserve(m.nrows_);
    for (std::size_t i = 0; i < m.nrows_; ++i) rows[j].push_back(m.at(i, j));
  }
  // The new column count is the old row count, and construction bypasses new_matrix.
  return QuantityMatrix(std::move(rows), m.nrows_);
}

}  // namespace korvane
