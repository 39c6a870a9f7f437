// SymMatrix: a matrix of symbolic expressions, read and written as "[[a, b], [c, d]]",
// transposed, and reduced to its trace, determinant, characteristic polynomial and (up
// to size 2) eigenvalues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

class SymMatrix {
 public:
  using Rows = std::vector<std::vector<Node>>;

  // The most cofactor products one determinant forms before it is refused: the
  // expansion costs n! products, so a dense 11×11 matrix is already past it.
  static constexpr std::uint64_t kMaxCofactorProducts = 10'000'000;

  // The matrix of a text "[[a, b], [c, d]]": the entries of `entry_texts`, each read
  // by SymbolicParser::parse_str (whose error ends the reading), then `from_rows`.
  static Result<SymMatrix> parse_str(std::string_view text);

  // A matrix of these rows: Generic "Invalid symbolic matrix format" without a row,
  // "Inconsistent column count at row {}: expected {}, got {}" for the first row whose
  // length differs from the first row's.
  static Result<SymMatrix> from_rows(Rows rows);

  // The rows of a matrix text as the trimmed texts of their entries, empty pieces
  // skipped. Entries are cut at every comma. Generic "Matrix must be enclosed in []"
  // when the text is not bracketed; "Invalid symbolic matrix format" when no row is
  // found, a row is left open, a "]" closes nothing, or text other than commas and
  // blanks stands between the rows.
  static Result<std::vector<std::vector<std::string>>> entry_texts(std::string_view text);

  const Rows& rows() const { return rows_; }
  std::size_t row_count() const { return row_count_; }
  std::size_t col_count() const { return col_count_; }
  bool is_square() const { return row_count_ == col_count_; }

  // "[[a, b], [c, d]]": the display texts of the entries.
  std::string to_kvn_string() const;

  // Entry (j, i) becomes entry (i, j); every shape is accepted.
  SymMatrix transpose() const;

  // The simplified sum of the diagonal.
  Result<Node> trace() const;
  // The determinant by cofactor expansion along the first row.
  Result<Node> det() const;
  // det(A − x·I), x the Symbol `variable`.
  Result<Node> charpoly(std::string_view variable) const;
  // The roots of the characteristic polynomial in "lambda" for size 1 and 2, the root
  // with the plus sign first.
  Result<std::vector<Node>> eigenvalues() const;

  // The determinant of the square matrix `rows`: each product and sum simplified as it
  // is built; first-row entries that simplify to 0 skipped with their whole minor.
  // Refused with Generic "Symbolic determinant of a {n}x{n} matrix is too large to
  // expand" once it would form more than `max_products` cofactor products.
  static Result<Node> det_recursive(const Rows& rows, std::uint64_t max_products = kMaxCofactorProducts);

 private:
  SymMatrix(Rows rows, std::size_t row_count, std::size_t col_count)
      : rows_(std::move(rows)), row_count_(row_count), col_count_(col_count) {}

  Rows rows_;
  std::size_t row_count_ = 0;
  std::size_t col_count_ = 0;
};

}  // namespace korvane::symbolic
