// QuantityVector and QuantityMatrix: every operation, its messages, and correlations
// carried through the element operations.
#include "core/quantity/vector.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

RationalUnit metre() { return RationalUnit::base("m"); }
RationalUnit newton() { return RationalUnit::base("N"); }
RationalUnit second() { return RationalUnit::base("s"); }
// A metre with scale 0.01 and its own display name, used to show that components of different
// scales are converted before they are summed.
RationalUnit centimetre() {
  RationalUnit unit = metre();
  unit.set_scale(0.01);
  unit.set_display_name("cm");
  return unit;
}

// Exact quantities carry no spread, so means can be compared with EXPECT_EQ. The unit defaults to
// metre.
Quantity q(double mean, RationalUnit unit = metre()) { return Quantity(UncertaintyValue::exact(mean), std::move(unit)); }
QuantityVector vec(std::vector<Quantity> components) { return QuantityVector{std::move(components)}; }
// mat calls value() and so is only for matrices expected to be valid; the refusal rows call
// new_matrix directly.
QuantityMatrix mat(std::vector<QuantityMatrix::Row> rows) { return QuantityMatrix::new_matrix(std::move(rows)).value(); }

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "ok" : result.error().display();
}

TEST(QuantityVector, NormsDotsCrossesAndUnitVectors) {
  // sqrt(3² + 4²) = 5, still in metres.
  const Quantity norm = QuantityVector::norm({q(3), q(4)}).value();
  EXPECT_DOUBLE_EQ(norm.mean(), 5.0);
  EXPECT_EQ(norm.unit(), metre());
  // 400 cm squared is brought into m² by the sum.
  const Quantity mixed = QuantityVector::norm({q(3), q(400, centimetre())}).value();
  EXPECT_DOUBLE_EQ(mixed.mean(), 5.0);
  EXPECT_EQ(mixed.unit(), metre());

  // 1·3 + 2·4 = 11, with unit m·N.
  const Quantity dot = QuantityVector::dot(vec({q(1), q(2)}), vec({q(3, newton()), q(4, newton())})).value();
  EXPECT_EQ(dot.mean(), 11.0);
  EXPECT_EQ(dot.unit(), metre().mul(newton()));

  // x̂ × ŷ = ẑ. Every component is a difference of products of two metres, so all three, including
  // the zeros, carry m².
  const QuantityVector cross = QuantityVector::cross(vec({q(1), q(0), q(0)}), vec({q(0), q(1), q(0)})).value();
  ASSERT_EQ(cross.components.size(), 3u);
  const double expected[] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(cross.components[k].mean(), expected[k]);
    EXPECT_EQ(cross.components[k].unit(), metre().pow(2, 1));
  }

  // Dividing by the 5 m norm gives 0.6 and 0.8, and the metres cancel to leave a dimensionless
  // unit.
  const QuantityVector unit = QuantityVector::unit_vector(vec({q(3), q(4)})).value();
  EXPECT_DOUBLE_EQ(unit.components[0].mean(), 0.6);
  EXPECT_DOUBLE_EQ(unit.components[1].mean(), 0.8);
  EXPECT_TRUE(unit.components[0].unit().is_dimensionless());
}

// Each call runs only when its row is checked. The messages show the order of work: norm squares
// before summing, so the mismatch is reported as m^2 against s^2. unit_vector computes the norm
// first, so an empty input reports the norm's error, and all-zero input fails at the division.
TEST(QuantityVector, Refusals) {
  struct Row {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
  };
  const Row rows[] = {
      {"norm of (3 m, 4 s)", [] { return error_of(QuantityVector::norm({q(3), q(4, second())})); },
       "Unit mismatch: expected 'm^2', got 's^2'"},
      {"norm of nothing", [] { return error_of(QuantityVector::norm({})); },
       "Cannot compute the norm of an empty vector"},
      {"dot of lengths 2 and 3", [] { return error_of(QuantityVector::dot(vec({q(1), q(2)}), vec({q(1), q(2), q(3)}))); },
       "Vector dimension mismatch in dot product"},
      {"dot of empties", [] { return error_of(QuantityVector::dot(vec({}), vec({}))); },
       "Cannot compute dot product of empty vectors"},
      {"cross of length 2", [] { return error_of(QuantityVector::cross(vec({q(1), q(2)}), vec({q(1), q(2)}))); },
       "Cross product requires 3D vectors"},
      {"unit vector of nothing", [] { return error_of(QuantityVector::unit_vector(vec({}))); },
       "Cannot compute the norm of an empty vector"},
      {"unit vector of zeros", [] { return error_of(QuantityVector::unit_vector(vec({q(0), q(0)}))); },
       "Division by zero: Uncertainty propagation denominator is zero"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.run(), row.expected);
  }
}

TEST(QuantityMatrix, DeterminantsProductsAndTransposes) {
  // 1·4 − 2·3 = −2, in m². A 1×1 determinant is the element itself, unit included.
  const Quantity det2 = QuantityMatrix::det(mat({{q(1), q(2)}, {q(3), q(4)}})).value();
  EXPECT_EQ(det2.mean(), -2.0);
  EXPECT_EQ(det2.unit(), metre().pow(2, 1));
  EXPECT_EQ(QuantityMatrix::det(mat({{q(7, second())}})).value().unit(), second());
  const Quantity det3 =
      QuantityMatrix::det(mat({{q(2, RationalUnit()), q(0, RationalUnit()), q(1, RationalUnit())},
                               {q(1, RationalUnit()), q(3, RationalUnit()), q(2, RationalUnit())},
                               {q(1, RationalUnit()), q(1, RationalUnit()), q(2, RationalUnit())}}))
          .value();
  // This 3×3 example uses dimensionless entries.
  EXPECT_EQ(det3.mean(), 6.0);  // 2·(6−2) − 0·(2−2) + 1·(1−3)

  const QuantityMatrix a = mat({{q(1), q(2), q(3)}, {q(4), q(5), q(6)}});
  const QuantityMatrix b = mat({{q(1, second()), q(0, second())}, {q(0, second()), q(1, second())},
                                {q(1, second()), q(1, second())}});
  const QuantityMatrix product = QuantityMatrix::matmul(a, b).value();
  EXPECT_EQ(product.nrows(), 2u);
  EXPECT_EQ(product.ncols(), 2u);
  // Row 1 of a is (4, 5, 6) and column 1 of b is (0, 1, 1), so the entry is 0 + 5 + 6 = 11, with
  // unit m·s.
  EXPECT_EQ(product.at(1, 1).mean(), 11.0);
  EXPECT_EQ(product.at(0, 0).unit(), metre().mul(second()));

  // Transposing 1×2 gives 2×1, and each element keeps its own unit.
  const QuantityMatrix t = QuantityMatrix::transpose(mat({{q(1), q(2, second())}})).value();
  EXPECT_EQ(t.nrows(), 2u);
  EXPECT_EQ(t.ncols(), 1u);
  EXPECT_EQ(t.at(1, 0).unit(), second());
  EXPECT_EQ(t.at(1, 0).mean(), 2.0);
  // new_matrix accepts one row of length zero and refuses only a matrix with no rows; transpose
  // refuses this 1×0 matrix, as the refusal table shows.
  const QuantityMatrix empty_row = mat({{}});
  EXPECT_EQ(empty_row.nrows(), 1u);
  EXPECT_EQ(empty_row.ncols(), 0u);
}

TEST(QuantityMatrix, Refusals) {
  struct Row {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
  };
  const Row rows[] = {
      {"no rows", [] { return error_of(QuantityMatrix::new_matrix({})); }, "Matrix cannot be empty"},
      {"rows of 2 and 3", [] { return error_of(QuantityMatrix::new_matrix({{q(1), q(2)}, {q(1), q(2), q(3)}})); },
       "Matrix rows must have equal length"},
      {"det of 2 x 3", [] { return error_of(QuantityMatrix::det(mat({{q(1), q(2), q(3)}, {q(4), q(5), q(6)}}))); },
       "Determinant requires a square matrix"},
      {"det of 4 x 4",
       [] {
         std::vector<QuantityMatrix::Row> rows(4, QuantityMatrix::Row{q(1), q(2), q(3), q(4)});
         return error_of(QuantityMatrix::det(mat(rows)));
       },
       "Determinant of matrices > 3x3 not yet supported"},
      {"det of mixed terms", [] { return error_of(QuantityMatrix::det(mat({{q(1), q(2)}, {q(3), q(4, second())}}))); },
       "Unit mismatch: expected 'm * s', got 'm^2'"},
      {"2 x 3 times 2 x 3",
       [] {
         const QuantityMatrix a = mat({{q(1), q(2), q(3)}, {q(4), q(5), q(6)}});
         return error_of(QuantityMatrix::matmul(a, a));
       },
       "Matrix multiplication dimension mismatch"},
      {"transpose of 1 x 0", [] { return error_of(QuantityMatrix::transpose(mat({{}}))); }, "Matrix cannot be empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.run(), row.expected);
  }
}

// x appears four times as one shared source, so x·x − x·x cancels exactly in both mean and spread.
// With an independent y, x·x − y·y also has mean 0 but keeps a spread.
TEST(QuantityMatrix, SharedSourcesStayCorrelated) {
  const Quantity x(GaussianBackend(Lineage::from_std_dev(0.3), 2.0), metre());
  const Quantity det = QuantityMatrix::det(mat({{x, x}, {x, x}})).value();
  EXPECT_EQ(det.mean(), 0.0);
  EXPECT_EQ(det.std_dev(), 0.0);
  const Quantity y(GaussianBackend(Lineage::from_std_dev(0.3), 2.0), metre());
  EXPECT_GT(QuantityMatrix::det(mat({{x, y}, {y, x}})).value().std_dev(), 0.0);
}

}  // namespace
}  // namespace korvane
