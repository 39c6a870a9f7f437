// Symbolic matrices: the text form, the transpose and the reductions.
#include "script/symbolic/sym_matrix.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/text/unicode.hpp"
#include "script/symbolic/build.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/recursion_guard.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

KorvaneError invalid_format() { return KorvaneError::generic("Invalid symbolic matrix format"); }

// The entries of one row "[e1, e2, ...]": the text between its brackets cut at every
// comma, each piece trimmed, empty pieces skipped.
std::vector<std::string> row_entries(std::string_view row) {
  std::vector<std::string> entries;
  const std::string_view inside = row.substr(1, row.size() - 2);
  std::size_t start = 0;
  while (start <= inside.size()) {
    const std::size_t comma = std::min(inside.find(',', start), inside.size());
    const std::string_view piece = unicode::trim(inside.substr(start, comma - start));
    if (!piece.empty()) entries.emplace_back(piece);
    start = comma + 1;
  }
  return entries;
}

// The cofactor expansion. Before anything is built, the products it will form are
// counted, with the entries that simplify to zero skipped as the expansion skips them,
// so that a matrix past the budget is refused at once. Both walks go one level per
// row, through the guard.
class Determinant {
 public:
  explicit Determinant(const SymMatrix::Rows& rows) : rows_(rows), used_(rows.size(), false) {
    zero_.reserve(rows.size());
    for (const std::vector<Node>& row : rows) {
      std::vector<bool> zeros;
      zeros.reserve(row.size());
      for (const Node& entry : row) zeros.push_back(entry.simplify().is_number(0));
      zero_.push_back(std::move(zeros));
    }
  }

  Result<void> check_budget(std::uint64_t max_products) {
    KORVANE_TRY(const std::uint64_t products, count(0, max_products));
    if (products > max_products) {
      const std::size_t n = rows_.size();
      return std::unexpected(
          KorvaneError::generic(fmt::format("Symbolic determinant of a {}x{} matrix is too large to expand", n, n)));
    }
    return {};
  }

  Result<Node> of(const SymMatrix::Rows& rows) {
    KORVANE_TRY(const auto level, guard_.enter());
    const std::size_t n = rows.size();
    if (n == 1) return rows[0][0].simplify();
    if (n == 2) return sub(mul({rows[0][0], rows[1][1]}), mul({rows[0][1], rows[1][0]})).simplify();
    std::vector<Node> terms;
    for (std::size_t k = 0; k < n; ++k) {
      const Node& entry = rows[0][k];
      if (entry.simplify().is_number(0)) continue;
      KORVANE_TRY(Node minor_det, of(minor(rows, k)));
      Node term = mul({entry, std::move(minor_det)}).simplify();
      if (k % 2 == 1) term = negate(std::move(term)).simplify();
      terms.push_back(std::move(term));
    }
    if (terms.empty()) return num(0);
    if (terms.size() == 1) return std::move(terms.front());
    return add(std::move(terms)).simplify();
  }

 private:
  // The products that the expansion of the minor from row `row` on, over the columns
  // not used above it, forms; any number past `limit` once it is passed. A minor is
  // counted once however many ways lead to it.
  Result<std::uint64_t> count(std::size_t row, std::uint64_t limit) {
    KORVANE_TRY(const auto level, guard_.enter());
    const std::size_t size = rows_.size() - row;
    if (size < 3) return size == 2 ? 2 : 0;
    if (const auto known = counted_.find(used_); known != counted_.end()) return known->second;
    std::uint64_t products = 0;
    for (std::size_t k = 0; k < rows_.size() && products <= limit; ++k) {
      if (used_[k] || zero_[row][k]) continue;
      used_[k] = true;
      const Result<std::uint64_t> minor_products = count(row + 1, limit);
      used_[k] = false;
      if (!minor_products) return minor_products;
      products += 1 + std::min(*minor_products, limit);
    }
    if (products <= limit) counted_.emplace(used_, products);
    return products;
  }

  // Rows 2 … n without column k.
  static SymMatrix::Rows minor(const SymMatrix::Rows& rows, std::size_t k) {
    SymMatrix::Rows out;
    out.reserve(rows.size() - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::vector<Node> row;
      row.reserve(rows.size() - 1);
      for (std::size_t j = 0; j < rows[i].size(); ++j)
        if (j != k) row.push_back(rows[i][j]);
      out.push_back(std::move(row));
    }
    return out;
  }

  const SymMatrix::Rows& rows_;
  std::vector<std::vector<bool>> zero_;  // per entry: it simplifies to the number 0
  std::vector<bool> used_;               // per column: left out of the minor being counted
  std::unordered_map<std::vector<bool>, std::uint64_t> counted_;  // products per minor
  RecursionGuard guard_;
};

Result<void> require_square(const SymMatrix& matrix, std::string_view message) {
  if (!matrix.is_square()) return std::unexpected(KorvaneError::generic(std::string(message)));
  return {};
}

}  // namespace

Result<std::vector<std::vector<std::string>>> SymMatrix::entry_texts(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty() || trimmed.front() != '[' || trimmed.back() != ']')
    return std::unexpected(KorvaneError::generic("Matrix must be enclosed in []"));
  const std::string_view inside = unicode::trim(trimmed.substr(1, trimmed.size() - 2));

  std::vector<std::vector<std::string>> rows;
  std::size_t depth = 0;
  std::size_t row_start = 0;
  for (std::size_t pos = 0; pos < inside.size();) {
    const std::size_t here = pos;
    const char32_t c = unicode::next_code_point(inside, pos);
    if (c == '[') {
      if (depth++ == 0) row_start = here;
    } else if (c == ']') {
      if (depth == 0) return std::unexpected(invalid_format());  // closes nothing
      if (--depth == 0) rows.push_back(row_entries(inside.substr(row_start, pos - row_start)));
    } else if (depth == 0 && c != ',' && !unicode::is_whitespace(c)) {
      return std::unexpected(invalid_format());  // text between rows
    }
  }
  if (depth != 0 || rows.empty()) return std::unexpected(invalid_format());
  return rows;
}

Result<SymMatrix> SymMatrix::parse_str(std::string_view text) {
  KORVANE_TRY(const auto texts, entry_texts(text));
  Rows rows;
  rows.reserve(texts.size());
  for (const std::vector<std::string>& row_texts : texts) {
    std::vector<Node> row;
    row.reserve(row_texts.size());
    for (const std::string& entry : row_texts) {
      KORVANE_TRY(Node node, SymbolicParser::parse_str(entry));
      row.push_back(std::move(node));
    }
    rows.push_back(std::move(row));
  }
  return from_rows(std::move(rows));
}

Result<SymMatrix> SymMatrix::from_rows(Rows rows) {
  if (rows.empty()) return std::unexpected(invalid_format());
  const std::size_t columns = rows.front().size();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != columns)
      return std::unexpected(KorvaneError::generic(
          fmt::format("Inconsistent column count at row {}: expected {}, got {}", i, columns, rows[i].size())));
  const std::size_t count = rows.size();
  return SymMatrix(std::move(rows), count, columns);
}

std::string SymMatrix::to_kvn_string() const {
  std::string out = "[";
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i > 0) out += ", ";
    out += '[';
    for (std::size_t j = 0; j < rows_[i].size(); ++j) {
      if (j > 0) out += ", ";
      out += rows_[i][j].to_kvn_string();
    }
    out += ']';
  }
  return out + "]";
}

SymMatrix SymMatrix::transpose() const {
  Rows rows(col_count_);
  for (std::vector<Node>& row : rows) row.reserve(row_count_);
  for (std::size_t i = 0; i < row_count_; ++i)
    for (std::size_t j = 0; j < col_count_; ++j) rows[j].push_back(rows_[i][j]);
  return SymMatrix(std::move(rows), col_count_, row_count_);
}

Result<Node> SymMatrix::trace() const {
  KORVANE_CHECK(require_square(*this, "Trace requires a square matrix"));
  std::vector<Node> diagonal;
  diagonal.reserve(row_count_);
  for (std::size_t i = 0; i < row_count_; ++i) diagonal.push_back(rows_[i][i]);
  return add(std::move(diagonal)).simplify();
}

Result<Node> SymMatrix::det() const {
  KORVANE_CHECK(require_square(*this, "Determinant requires a square matrix"));
  return det_recursive(rows_);
}

Result<Node> SymMatrix::det_recursive(const Rows& rows, std::uint64_t max_products) {
  if (rows.empty()) return num(1);  // the empty product; no matrix of the text form is empty
  for (const std::vector<Node>& row : rows)
    if (row.size() != rows.size()) return std::unexpected(KorvaneError::generic("Determinant requires a square matrix"));
  Determinant determinant(rows);
  KORVANE_CHECK(determinant.check_budget(max_products));
  return determinant.of(rows);
}

Result<Node> SymMatrix::charpoly(std::string_view variable) const {
  KORVANE_CHECK(require_square(*this, "Characteristic polynomial requires a square matrix"));
  // det(A - x·I) is a polynomial in x only when no entry holds x already.
  for (std::size_t i = 0; i < row_count_; ++i) {
    for (std::size_t j = 0; j < col_count_; ++j) {
      if (!rows_[i][j].depends_on(variable)) continue;
      return std::unexpected(KorvaneError::generic(
          fmt::format("Characteristic polynomial in '{}' needs entries free of '{}': found '{}' at row {}, column {}",
                      variable, variable, rows_[i][j].to_kvn_string(), i + 1, j + 1)));
    }
  }
  Rows shifted = rows_;
  for (std::size_t j = 0; j < row_count_; ++j)
    shifted[j][j] = sub(shifted[j][j], sym(std::string(variable))).simplify();
  return det_recursive(shifted);
}

Result<std::vector<Node>> SymMatrix::eigenvalues() const {
  KORVANE_CHECK(require_square(*this, "Eigenvalues require a square matrix"));
  if (row_count_ > 2)
    return std::unexpected(KorvaneError::generic("Symbolic eigenvalues are currently supported for matrices up to 2x2"));
  // The one eigenvalue of a 1 x 1 matrix is its entry, whatever names it holds.
  if (row_count_ == 1) return std::vector<Node>{rows_[0][0].simplify()};
  KORVANE_TRY(Node tau, trace());
  KORVANE_TRY(Node delta, det_recursive(rows_));
  Node disc = sub(pow(tau, num(2)), mul({num(4), std::move(delta)}).simplify()).simplify();
  Node root = fn(NodeKind::Sqrt, std::move(disc));
  Node plus = div(add({tau, root}), num(2)).simplify();
  Node minus = div(sub(std::move(tau), std::move(root)), num(2)).simplify();
  return std::vector<Node>{std::move(plus), std::move(minus)};
}

}  // namespace korvane::symbolic
