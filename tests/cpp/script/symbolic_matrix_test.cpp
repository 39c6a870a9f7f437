// Symbolic matrices: the text scan with its refusals, the shape checks, and the
// reductions (trace, determinant with its product budget, characteristic polynomial,
// eigenvalues) on the matrices whose results are known.
#include "script/symbolic/sym_matrix.hpp"

#include <gtest/gtest.h>

#include "script/symbolic/parser.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

// Shared symbols for the fixtures, built once at namespace scope and copied into each matrix.
const Node a = sym("a"), b = sym("b"), c = sym("c"), d = sym("d");

// Turns a refused build into an exception carrying the error display, so a bad fixture stops its
// test with the reason.
SymMatrix matrix(SymMatrix::Rows rows) {
  auto built = SymMatrix::from_rows(std::move(rows));
  if (!built) throw std::runtime_error(built.error().display());
  return std::move(*built);
}

// Does the same for the text form, where a test wants a matrix parsed from text rather than built
// from nodes.
SymMatrix parsed(std::string_view text) {
  auto built = SymMatrix::parse_str(text);
  if (!built) throw std::runtime_error(built.error().display());
  return std::move(*built);
}

// Gives either the canonical text or "error: " plus the error display, so one expected string
// covers both outcomes.
std::string text_of(const Result<Node>& result) {
  return result ? result->to_kvn_string() : "error: " + result.error().display();
}

// Joins the results with "; " between them, skipping the separator before the first, so two
// eigenvalues give "r1; r2".
std::string texts_of(const Result<std::vector<Node>>& result) {
  if (!result) return "error: " + result.error().display();
  std::string out;
  for (const Node& node : *result) out += (out.empty() ? "" : "; ") + node.to_kvn_string();
  return out;
}

TEST(SymMatrix, EntryTextsOfTheTextForm) {
  using Texts = std::vector<std::vector<std::string>>;
  struct Row {
    const char* text;
    Texts expected;
  };
  // The rows show how the scan works: blanks, tabs, newlines and a trailing no-break space are
  // trimmed. An empty entry between commas is dropped, "[[]]" is one row with no entries, and
  // commas split entries even inside parentheses.
  const Row rows[] = {
      {"[[a, b], [c, d]]", {{"a", "b"}, {"c", "d"}}},
      {"  [ [a,b] ,\t[c , d] ]\n", {{"a", "b"}, {"c", "d"}}},
      {"[[a, , b]]", {{"a", "b"}}},
      {"[[]]", {{}}},
      {"[[diff(x^2, x), 1]]", {{"diff(x^2", "x)", "1"}}},
      {"[[a],[b]]", {{"a"}, {"b"}}},
      {"[[x²\u00a0, 1]]", {{"x²", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto texts = SymMatrix::entry_texts(row.text);
    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    EXPECT_EQ(*texts, row.expected);
  }
}

TEST(SymMatrix, TextsThatWouldLoseDataAreRefused) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Empty or blank text fails the bracket check first; the other rows open with "[" and fail on
  // their nesting instead.
  const Row rows[] = {
      {"a, b", "Matrix must be enclosed in []"},
      {"", "Matrix must be enclosed in []"},
      {"   ", "Matrix must be enclosed in []"},
      {"[[a]", "Invalid symbolic matrix format"},
      {"[]", "Invalid symbolic matrix format"},
      {"[1, 2]", "Invalid symbolic matrix format"},
      {"[[a, b], [c, d]", "Invalid symbolic matrix format"},  // a row left open
      {"[[a], x [b]]", "Invalid symbolic matrix format"},      // text between rows
      {"[x [a]]", "Invalid symbolic matrix format"},
      {"[[a]], [b]]", "Invalid symbolic matrix format"},       // "]" closing nothing
      {"[[a]]]", "Invalid symbolic matrix format"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto texts = SymMatrix::entry_texts(row.text);
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error().display(), row.message);
  }
}

TEST(SymMatrix, ParseStrReadsEveryEntryWithTheSymbolicParser) {
  struct Row {
    const char* text;
    std::string outcome;  // the matrix written back, or the error's text
  };
  // Entries come back simplified and in canonical order: x + x becomes 2 * x, 1/2 becomes 0.5, and
  // x^2 + 2*x is written with 2 * x first.
  const Row rows[] = {
      {"[[a, b], [c, d]]", "[[a, b], [c, d]]"},
      {"[[x^2 + 2*x, sin(y)], [1/2, 3]]", "[[2 * x + x^2, sin(y)], [0.5, 3]]"},
      {"[[a, , b]]", "[[a, b]]"},
      {"[[]]", "[[]]"},
      {"[[x + x]]", "[[2 * x]]"},
      {"[]", "Invalid symbolic matrix format"},
      {"[1, 2]", "Invalid symbolic matrix format"},
      {"a, b", "Matrix must be enclosed in []"},
      {"[[a, b], [c]]", "Inconsistent column count at row 1: expected 2, got 1"},
      {"[[a, b], [c, d]", "Invalid symbolic matrix format"},
      {"[[a], x [b]]", "Invalid symbolic matrix format"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto m = SymMatrix::parse_str(row.text);
    EXPECT_EQ(m ? m->to_kvn_string() : m.error().display(), row.outcome);
  }
  // Entries are cut at every comma, so a two-argument call fails with the parser's error.
  const auto cut = SymMatrix::parse_str("[[diff(x^2, x), 1]]");
  ASSERT_FALSE(cut.has_value());
  // The parser's own error for the first cut piece is returned unchanged, and it is compared here
  // as a whole value.
  EXPECT_EQ(cut.error(), SymbolicParser::parse_str("diff(x^2").error());
}

TEST(SymMatrix, ShapesAndTheirTexts) {
  const auto ragged = SymMatrix::from_rows({{a, b}, {c}});
  ASSERT_FALSE(ragged.has_value());
  // Row 1 is the second row, so the index in this message counts from 0; an empty list of rows has
  // no shape and is refused.
  EXPECT_EQ(ragged.error().display(), "Inconsistent column count at row 1: expected 2, got 1");
  const auto none = SymMatrix::from_rows({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().display(), "Invalid symbolic matrix format");

  const SymMatrix two_by_three = matrix({{a, b, c}, {d, num(1), num(2)}});
  // Transposing the 2×3 matrix gives 3×2, with row r, column k taken from row k, column r;
  // transposing twice restores the text.
  const SymMatrix transposed = two_by_three.transpose();
  EXPECT_EQ(transposed.row_count(), 3u);
  EXPECT_EQ(transposed.col_count(), 2u);
  EXPECT_EQ(transposed.to_kvn_string(), "[[a, d], [b, 1], [c, 2]]");
  EXPECT_EQ(transposed.transpose().to_kvn_string(), two_by_three.to_kvn_string());

  // A single empty row is 1×0, so it is not square; its transpose has zero rows and is written
  // "[]".
  const SymMatrix empty_row = matrix({{}});
  EXPECT_EQ(empty_row.row_count(), 1u);
  EXPECT_EQ(empty_row.col_count(), 0u);
  EXPECT_EQ(empty_row.to_kvn_string(), "[[]]");
  EXPECT_EQ(empty_row.transpose().to_kvn_string(), "[]");
  EXPECT_FALSE(empty_row.is_square());
}

TEST(SymMatrix, EveryReductionRefusesANonSquareMatrix) {
  // One matrix of each non-square kind: 2×3 and the 1×0 single empty row.
  for (const SymMatrix& m : {matrix({{a, b, c}, {d, num(1), num(2)}}), matrix({{}})}) {
    SCOPED_TRACE(m.to_kvn_string());
    EXPECT_EQ(text_of(m.trace()), "error: Trace requires a square matrix");
    EXPECT_EQ(text_of(m.det()), "error: Determinant requires a square matrix");
    EXPECT_EQ(text_of(m.charpoly("lambda")), "error: Characteristic polynomial requires a square matrix");
    EXPECT_EQ(texts_of(m.eigenvalues()), "error: Eigenvalues require a square matrix");
  }
  // det_recursive checks the shape itself, so one row of two entries is refused.
  EXPECT_EQ(text_of(SymMatrix::det_recursive({{a, b}})), "error: Determinant requires a square matrix");
}

TEST(SymMatrix, ReductionsOfKnownMatrices) {
  struct Row {
    const char* name;
    SymMatrix m;
    std::string trace, det, charpoly, eigenvalues;
  };
  // For 2×2 the eigenvalues follow from trace and determinant. For [[1, 2], [3, 4]] the trace is
  // 5, the determinant -2 and the discriminant 25 + 8 = 33, giving (5 ± sqrt(33))/2.
  const Row rows[] = {
      {"[[1, 2], [3, 4]]", parsed("[[1, 2], [3, 4]]"), "5", "-2", "(1 - lambda) * (4 - lambda) - 6",
       "(5 + sqrt(33))/2; (5 - sqrt(33))/2"},
      {"[[a, b], [c, d]]", parsed("[[a, b], [c, d]]"), "a + d", "a * d - b * c",
       "(a - lambda) * (d - lambda) - b * c", "(sqrt((a + d)^2 - 4 * (a * d - b * c)) + a + d)/2; "
                                               "(a + d - sqrt((a + d)^2 - 4 * (a * d - b * c)))/2"},
      {"[[1, 2, 3], [4, 5, 6], [7, 8, 9]]", parsed("[[1, 2, 3], [4, 5, 6], [7, 8, 9]]"), "15", "0", "",
       "error: Symbolic eigenvalues are currently supported for matrices up to 2x2"},
      // The eigenvalue of a 1 x 1 matrix is its entry, symbolic or not.
      {"[[a]]", parsed("[[a]]"), "a", "a", "a - lambda", "a"},
      // A polynomial in lambda needs entries free of lambda; the eigenvalue needs none.
      {"[[lambda]]", parsed("[[lambda]]"), "lambda", "lambda",
       "error: Characteristic polynomial in 'lambda' needs entries free of 'lambda': found 'lambda' at row 1, column 1",
       "lambda"},
      {"[[2 * x + y]]", parsed("[[2 * x + y]]"), "2 * x + y", "2 * x + y", "", "2 * x + y"},
      {"[[3]]", parsed("[[3]]"), "3", "3", "3 - lambda", "3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text_of(row.m.trace()), row.trace);
    EXPECT_EQ(text_of(row.m.det()), row.det);
    // An empty expected polynomial skips this check; the refusal for [[lambda]] gives its position
    // counting from 1, unlike the column-count message.
    if (!row.charpoly.empty()) {
      EXPECT_EQ(text_of(row.m.charpoly("lambda")), row.charpoly);
    }
    EXPECT_EQ(texts_of(row.m.eigenvalues()), row.eigenvalues);
  }
}

TEST(SymMatrix, DeterminantExpandsAlongTheFirstRowWithAlternatingSigns) {
  const Node e = sym("e"), f = sym("f"), g = sym("g"), h = sym("h"), i = sym("i");
  const SymMatrix m = matrix({{a, b, c}, {d, e, f}, {g, h, i}});
  // a(ei - fh) - b(di - fg) + c(dh - eg), each cofactor simplified as it is built, the
  // middle one negated by a factor -1, then the terms in canonical order.
  EXPECT_EQ(text_of(m.det()), "-1 * (d * i - f * g) * b + (d * h - e * g) * c + (e * i - f * h) * a");
}

TEST(SymMatrix, AZeroFirstRowGivesZeroWithoutExpanding) {
  // Without a single product to spend, only skipping every minor can succeed.
  const SymMatrix::Rows rows = {{num(0), num(-0.0), num(0)}, {a, b, c}, {d, a, b}};
  // A budget of 0 allows no product; 0, -0.0 and 0 all count as zero, so every minor is skipped
  // and the result is 0.
  EXPECT_EQ(text_of(SymMatrix::det_recursive(rows, 0)), "0");
  // A first-row entry that simplifies to zero is skipped as well.
  const SymMatrix::Rows sparse = {{sub(a, a), num(0), num(2)}, {a, b, c}, {d, a, b}};
  // a - a and 0 are skipped. The entry 2 keeps its + sign at column 2 and takes the minor [[a, b],
  // [d, a]], which is a^2 - b*d. That costs one cofactor product and two minor products, exactly
  // 3.
  EXPECT_EQ(text_of(SymMatrix::det_recursive(sparse, 3)), "2 * (a^2 - b * d)");
}

TEST(SymMatrix, DeterminantRefusesPastItsProductBudget) {
  // A 3×3 expansion forms 3 cofactor products over three 2×2 minors of 2 each: 9.
  const SymMatrix::Rows rows = {{a, b, c}, {d, a, b}, {c, d, a}};
  // The budget is inclusive: 9 products fit, 8 are refused, and the refusal names the size.
  EXPECT_TRUE(SymMatrix::det_recursive(rows, 9).has_value());
  EXPECT_EQ(text_of(SymMatrix::det_recursive(rows, 8)),
            "error: Symbolic determinant of a 3x3 matrix is too large to expand");
  // A dense 13×13 matrix is refused at once instead of running for hours.
  SymMatrix::Rows big(13);
  // The 169 entries are distinct symbols from m0_0 to m12_12, so nothing cancels or is skipped.
  for (std::size_t r = 0; r < 13; ++r)
    for (std::size_t k = 0; k < 13; ++k) big[r].push_back(sym(fmt::format("m{}_{}", r, k)));
  const SymMatrix m = matrix(big);
  EXPECT_EQ(text_of(m.det()), "error: Symbolic determinant of a 13x13 matrix is too large to expand");
  // The characteristic polynomial reports the determinant's refusal unchanged.
  EXPECT_EQ(text_of(m.charpoly("x")), "error: Symbolic determinant of a 13x13 matrix is too large to expand");
}

}  // namespace
}  // namespace korvane::symbolic
