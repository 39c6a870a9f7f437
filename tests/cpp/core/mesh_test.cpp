// Mesh3DData: points, faces, colours and normals derived from a sampled surface, the
// index limit of the exports, and the cleaning of unit labels.
#include "core/plotting/mesh.hpp"
#include "mesh_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace korvane {
namespace {

using testing::fixture;
using testing::grid_mesh;

// NaN height for the test where one grid point has no number; it must stay NaN through vertices()
// and colors_rgb().
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Checks each of the three components separately against the same absolute tolerance, and tags any
// failure with its index so a wrong axis is easy to spot.
void expect_near3(const std::array<double, 3>& actual, const std::array<double, 3>& expected, double tolerance) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

// The four strings and three grids go into fields unchanged; here z_label comes from the fourth
// string. rows and cols default to 25 each, so vertices() yields 25 × 25 = 625 points even though
// the grids hold only three values.
TEST(Mesh3DData, NewTakesTheListsAndSetsTwentyFiveByTwentyFive) {
  const Mesh3DData mesh("T", "m", "s", "kg", {1, 2}, {3}, {});
  EXPECT_EQ(mesh.title, "T");
  EXPECT_EQ(mesh.z_label, "kg");
  EXPECT_EQ(mesh.x_grid, (std::vector<double>{1, 2}));
  EXPECT_EQ(mesh.rows, 25u);
  EXPECT_EQ(mesh.cols, 25u);
  EXPECT_EQ(mesh.vertices().size(), 625u);
}

TEST(Mesh3DData, FixturePointsAreHeightNormalised) {
  const std::vector<MeshPoint> points = fixture().vertices();
  // x and y keep their grid values while z runs from 0 to 1, so the fixture's heights reach
  // vertices() rescaled.
  const std::vector<MeshPoint> expected = {{0, 0, 0}, {1, 0, 0.25}, {0, 2, 0.5}, {1, 2, 1}};
  EXPECT_EQ(points, expected);
}

// Points are numbered row by row, so with 2 columns the first row is 0, 1 and the second 2, 3.
// Each cell gives two triangles, and there are 2 (rows − 1)(cols − 1) of them: for 3 × 4 that is 2
// × 2 × 3 = 12.
TEST(Mesh3DData, FacesRunTwoPerCellInRowMajorOrder) {
  EXPECT_EQ(Mesh3DData::faces(2, 2), (std::vector<MeshFace>{{0, 2, 1}, {2, 3, 1}}));
  EXPECT_EQ(Mesh3DData::faces(2, 3), (std::vector<MeshFace>{{0, 3, 1}, {3, 4, 1}, {1, 4, 2}, {4, 5, 2}}));
  EXPECT_EQ(Mesh3DData::faces(3, 4).size(), 12u);
}

TEST(Mesh3DData, FixtureNormalsPointDownwards) {
  const Mesh3DData mesh = fixture();
  const auto points = mesh.vertices();
  const auto normals = Mesh3DData::face_normals(points, Mesh3DData::faces(2, 2));
  ASSERT_EQ(normals.size(), 2u);
  // Face {0, 2, 1} with points (0,0,0), (0,2,0.5) and (1,0,0.25): (p2 − p0) × (p1 − p0) = (0.5,
  // 0.5, −2), and dividing by √4.5 gives the expected unit vector.
  expect_near3(normals[0], {0.235702, 0.235702, -0.942809}, 1e-6);
  EXPECT_LT(normals[1][2], 0);
}

TEST(Mesh3DData, SizesOfEveryDerivation) {
  struct Row {
    std::uint64_t rows, cols;
    std::size_t points, faces;
  };
  // A zero in either dimension gives no points. A single row or column gives points but no cells,
  // so no faces. For 3 × 5 there are 15 points and 2 × 2 × 4 = 16 faces; for 25 × 25 there are 625
  // points and 2 × 24 × 24 = 1152 faces.
  const Row rows[] = {{0, 5, 0, 0}, {5, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, {1, 4, 4, 0},
                      {4, 1, 4, 0}, {2, 2, 4, 2}, {3, 5, 15, 16}, {25, 25, 625, 1152}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols));
    const Mesh3DData mesh = grid_mesh({}, {}, {}, row.rows, row.cols);
    const auto points = mesh.vertices();
    const auto faces = Mesh3DData::faces(mesh.rows, mesh.cols);
    EXPECT_EQ(points.size(), row.points);
    EXPECT_EQ(faces.size(), row.faces);
    // There is one colour per point and one normal per face, so each derivation follows the size
    // of its input.
    EXPECT_EQ(Mesh3DData::colors_rgb(points).size(), row.points);
    EXPECT_EQ(Mesh3DData::face_normals(points, faces).size(), row.faces);
  }
}

TEST(Mesh3DData, GridsShorterOrLongerThanTheMeshFallBack) {
  // x: two values for four columns (the rest take the column number); y: three values
  // for two rows (only the first two count, per row); z: short, missing heights are 0.
  const Mesh3DData mesh = grid_mesh({10, 20}, {5, 7, 100}, {4}, 2, 4);
  const auto points = mesh.vertices();
  ASSERT_EQ(points.size(), 8u);
  EXPECT_EQ(points[0][0], 10);
  EXPECT_EQ(points[1][0], 20);
  // Column 2 has no x value, so it takes its column number 2; point 7 is row 1, column 3, so it
  // takes 3.
  EXPECT_EQ(points[2][0], 2);
  EXPECT_EQ(points[7][0], 3);
  // Point 3 is still row 0, so its y is 5; point 4 starts row 1, so its y is 7.
  EXPECT_EQ(points[3][1], 5);
  EXPECT_EQ(points[4][1], 7);
  // Heights 4, 0, ..., 0: extent 4, horizontal extent max(20 - 2, 7 - 5) = 18.
  EXPECT_EQ(points[0][2], 9);
  EXPECT_EQ(points[1][2], 0);
}

TEST(Mesh3DData, GridsOfOneValuePerPointAreReadPerPoint) {
  // Four values for a 2 × 2 mesh match the point count, so each value belongs to one point, not to
  // a column or a row.
  const Mesh3DData mesh = grid_mesh({0, 1, 2, 3}, {4, 5, 6, 7}, {0, 0, 0, 0}, 2, 2);
  const auto points = mesh.vertices();
  EXPECT_EQ(points[2][0], 2);
  EXPECT_EQ(points[3][1], 7);
}

// All heights equal means a height extent of zero. The test still expects z = 0 at every point,
// not NaN, and every colour at the bottom of the ramp.
TEST(Mesh3DData, FlatSurfaceLiesAtZeroWithTheLowestColour) {
  const Mesh3DData mesh = grid_mesh({0, 1, 2}, {0, 1}, {3, 3, 3, 3, 3, 3}, 2, 3);
  const auto points = mesh.vertices();
  for (const MeshPoint& p : points) EXPECT_EQ(p[2], 0);
  for (const MeshColor& c : Mesh3DData::colors_rgb(points)) expect_near3(c, {0.05, 0.01, 0.938791}, 1e-6);
}

TEST(Mesh3DData, ColourRampRunsFromBlueThroughYellowToDarkRed) {
  const std::vector<MeshPoint> points = {{0, 0, 0}, {0, 0, 0.5}, {0, 0, 1}, {0, 0, 0.25}};
  const auto colors = Mesh3DData::colors_rgb(points);
  expect_near3(colors[0], {0.05, 0.01, 0.938791}, 1e-6);
  expect_near3(colors[1], {0.909283, 0.86, 0.64077}, 1e-6);
  expect_near3(colors[2], {0.378217, 0.01, 0.260287}, 1e-6);
  // The expected colour at 0.25 is written to four places only, so the tolerance is looser here.
  expect_near3(colors[3], {0.3782, 0.3105, 0.8137}, 1e-4);
}

TEST(Mesh3DData, HeightThatIsNotANumberIsSkippedAndStaysNotANumber) {
  // The minimum and maximum come from the finite heights 1, 3 and 5, so the extent is 4. The
  // horizontal extent is 2, from y running 0 to 2.
  const Mesh3DData mesh = grid_mesh({0, 1}, {0, 2}, {1, kNaN, 3, 5}, 2, 2);
  const auto points = mesh.vertices();
  EXPECT_EQ(points[0][2], 0);
  EXPECT_TRUE(std::isnan(points[1][2]));
  EXPECT_EQ(points[3][2], 1);  // (5 - 1) * (2 * 0.5 / 4)
  const auto colors = Mesh3DData::colors_rgb(points);
  for (const double c : colors[1]) EXPECT_TRUE(std::isnan(c));
  expect_near3(colors[0], {0.05, 0.01, 0.938791}, 1e-6);
  // Both faces use point 1: their length test fails, so they face +z.
  for (const MeshPoint& n : Mesh3DData::face_normals(points, Mesh3DData::faces(2, 2)))
    EXPECT_EQ(n, (MeshPoint{0, 0, 1}));
}

// Two coincident corners make the cross product zero, so no direction exists, and the test expects
// the fallback (0, 0, 1).
TEST(Mesh3DData, DegenerateFaceHasTheUpwardNormal) {
  const std::vector<MeshPoint> points = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(Mesh3DData::face_normals(points, {{0, 1, 2}}), (std::vector<MeshPoint>{{0, 0, 1}}));
}

TEST(Mesh3DData, GridBeyondMemoryIsAnAllocationFailureNotAWrappedSize) {
  // 2^33 per side means 2^66 points. Wrapped to 64 bits that product would be 0, an empty mesh, so
  // both calls must throw bad_alloc.
  constexpr std::uint64_t k33 = 0x200000000ull;
  EXPECT_THROW(grid_mesh({}, {}, {}, k33, k33).vertices(), std::bad_alloc);
  EXPECT_THROW(Mesh3DData::faces(k33, k33), std::bad_alloc);
}

TEST(Mesh3DData, IndexLimitOfTheExports) {
  struct Row {
    std::uint64_t rows, cols;
    bool fits;
  };
  constexpr std::uint64_t k32 = 0x100000000ull;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // A zero dimension fits with any other. One row fits up to 2^32 − 1 points, and 2 × 2^31 = 2^32
  // points does not. At 46341² = 2147488281 the points fit and 2 × 46340² = 4294791200 faces fit;
  // at 46342 the faces reach 2 × 46341² = 4294976562, past 2^32 − 1.
  const Row rows[] = {
      {0, kMax, true},           {kMax, 0, true},
      {1, k32 - 1, true},        {1, k32, false},
      {k32 - 1, 1, true},        {k32, 1, false},
      {2, k32 / 2 - 1, true},    {2, k32 / 2, false},
      {46341, 46341, true},      {46342, 46342, false},  // 2 (r-1)(c-1) crosses 2^32 - 1
      {k32, k32, false},         {kMax, kMax, false},    {kMax, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols));
    EXPECT_EQ(mesh_fits_32bit_indices(row.rows, row.cols), row.fits);
  }
}

TEST(SanitizeUnitLabel, RemovesTheTrigonometricSuffixes) {
  struct Row {
    const char* input;
    const char* expected;
  };
  // A trailing " * sin", " * cos" or " * tan" is removed, repeatedly, in all-lower or all-upper
  // case only ("Sin" stays). Spaces before "*" may be missing, but "*sin" without a following
  // space stays. Unicode spaces are trimmed. An empty result becomes "dimensionless".
  const Row rows[] = {
      {"m * sin", "m"},
      {"kg * COS", "kg"},
      {"m/s * tan", "m/s"},
      {"m* sin", "m"},
      {"SIN", "dimensionless"},
      {"", "dimensionless"},
      {" \t ", "dimensionless"},
      {"\u00a0m\u2003", "m"},
      {"sin", "sin"},
      {"m *sin", "m *sin"},
      {"m * sin * cos", "m"},
      {"COSTANT", "T"},
      {"m * Sin", "m * Sin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(sanitize_unit_label(row.input), row.expected);
  }
}

}  // namespace
}  // namespace korvane
