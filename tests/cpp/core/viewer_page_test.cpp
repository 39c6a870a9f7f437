// The viewer page: the template filled with the mesh, the inlined three.js scripts,
// escaping of titles and labels, axis ranges and the data literals.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/plotting/mesh.hpp"
#include "mesh_fixture.hpp"
#include "data/embedded.hpp"

namespace korvane {
namespace {

using testing::fixture;
using testing::grid_mesh;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The page without the two library scripts, which are long and not ours.
std::string own_part(const std::string& page) {
  // Each library script's first occurrence is cut out. A missing script records a failure but the
  // loop goes on, so the later checks on the page still run.
  std::string rest = page;
  for (const std::string_view script : {data::THREE_JS, data::ORBIT_CONTROLS_JS}) {
    const std::size_t at = rest.find(script);
    if (at == std::string::npos) {
      ADD_FAILURE() << "a library script is missing";
      continue;
    }
    rest.erase(at, script.size());
  }
  return rest;
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  // Searching again from one past each match also counts overlapping occurrences.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void expect_holds(const std::string& page, std::string_view what) {
  EXPECT_NE(page.find(what), std::string::npos) << "missing: " << what;
}

// Sizes, the licence prefix and the export line pin the embedded library files; any change to them
// trips this test.
TEST(ViewerPage, LibraryScriptsAreThoseOfThreeRelease128) {
  EXPECT_EQ(data::THREE_JS.size(), 603445u);
  EXPECT_EQ(data::ORBIT_CONTROLS_JS.size(), 26375u);
  EXPECT_EQ(data::THREE_JS.substr(0, 50), "/**\n * @license\n * Copyright 2010-2021 Three.js Au");
  EXPECT_NE(data::ORBIT_CONTROLS_JS.find("THREE.OrbitControls = OrbitControls;"), std::string_view::npos);
}

TEST(ViewerPage, FixturePage) {
  const Mesh3DData mesh = fixture();
  const std::string page = mesh.export_html_threejs();
  EXPECT_EQ(*mesh.export_format("html"), page);
  EXPECT_EQ(page.substr(0, 16), "<!DOCTYPE html>\n");
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  // Each library must be inlined exactly once, each in its own script element with the newlines
  // shown.
  EXPECT_EQ(count_of(page, "<script>\n" + std::string(data::THREE_JS) + "\n</script>"), 1u);
  EXPECT_EQ(count_of(page, "<script>\n" + std::string(data::ORBIT_CONTROLS_JS) + "\n</script>"), 1u);

  const std::string own = own_part(page);
  // After own_part the two emptied library tags remain, so three means the page adds exactly one
  // script of its own.
  EXPECT_EQ(count_of(own, "<script"), 3u);
  // No double brace may remain, so no template placeholder written that way is left unfilled.
  EXPECT_EQ(count_of(own, "{{"), 0u);
  expect_holds(own, "<title>Surface</title>");
  expect_holds(own, "<h2>Surface</h2>");
  // The info panel prints ranges to three decimals, with the unit in parentheses.
  expect_holds(own, R"(<p><b>X:</b> 0.000 → 1.000  <i style="color: #64748b">(m)</i></p>)");
  expect_holds(own, R"(<p><b>Y:</b> 0.000 → 2.000  <i style="color: #64748b">(s)</i></p>)");
  expect_holds(own, R"(<p><b>Z:</b> 1.000 → 5.000  <i style="color: #64748b">(kg)</i></p>)");
  expect_holds(own, R"(<div class="cb-title">Scale (kg)</div>)");
  // The colour bar lists the top, middle and bottom of the z range to two decimals; here (1 + 5)/2
  // = 3.
  expect_holds(own, "<span>5.00</span><span>3.00</span><span>1.00</span>");
  // Each vertex is an x, y, z triple, and the third values here lie between 0 and 1.
  expect_holds(own, "new Float32Array([0.0, 0.0, 0.0, 1.0, 0.0, 0.25, 0.0, 2.0, 0.5, 1.0, 2.0, 1.0])");
  expect_holds(own, "new Uint32Array([0, 2, 1, 2, 3, 1])");
  expect_holds(own, "new Float32Array([0.05, 0.01, 0.9387913, ");
  // The script constants use the shortest form of each number (0, 1), not the three decimals of
  // the info panel.
  expect_holds(own, "var xMin = 0, xMax = 1;");
  expect_holds(own, "var yMin = 0, yMax = 2;");
  expect_holds(own, "var zMin = 1, zMax = 5;");
  expect_holds(own, R"(var xUnit = "m", yUnit = "s", zUnit = "kg";)");
  expect_holds(own, R"x(<button id="hud-toggle" aria-label="Toggle info panel" onclick="toggleHud()">ℹ</button>)x");
}

TEST(ViewerPage, TitleAndLabelsAreEscapedWhereTheyLand) {
  Mesh3DData mesh = fixture();
  mesh.title = "</title><script>window.__x=1</script>";
  const std::string label = R"('"</script><img src=x onerror=window.__x=2>)";
  mesh.x_label = label;
  mesh.z_label = label + " * sin";
  const std::string own = own_part(mesh.export_html_threejs());
  EXPECT_EQ(own.find("window.__x=1</script>"), std::string::npos);
  EXPECT_EQ(own.find("<img"), std::string::npos);
  const std::string title = "&lt;/title&gt;&lt;script&gt;window.__x=1&lt;/script&gt;";
  expect_holds(own, "<title>" + title + "</title>");
  expect_holds(own, "<h2>" + title + "</h2>");
  const std::string escaped_label = "&#39;&quot;&lt;/script&gt;&lt;img src=x onerror=window.__x=2&gt;";
  expect_holds(own, "(" + escaped_label + ")</i></p>");
  expect_holds(own, "Scale (" + escaped_label + ")");  // the sanitised z label
  const std::string script_label = R"("'\"\u003c/script\u003e\u003cimg src=x onerror=window.__x=2\u003e)";
  expect_holds(own, "var xUnit = " + script_label + "\"");
  // The display of the z label drops the " * sin" suffix, but the script constant keeps the text
  // as stored.
  expect_holds(own, "zUnit = " + script_label + " * sin\";");  // stored, not sanitised
  EXPECT_EQ(count_of(own, "</script>"), 3u);
}

// The page maps the box of what it draws onto the axis ranges, so they are the ranges of
// the points drawn: a column left out (a coordinate that is not finite, or beyond 32-bit
// floats) takes no part, and neither does a height whose point is left out.
TEST(ViewerPage, AxisRangesAreThoseOfThePointsDrawn) {
  struct Row {
    const char* name;
    std::vector<double> x_grid;
    std::vector<double> z_grid;
    const char* hud;
    const char* constants;
  };
  // All heights are flat, so only the x grid changes from row to row.
  const std::vector<double> flat(8, 0.0);
  const Row rows[] = {
      {"all finite", {-1, 0, 2, 3}, flat, "<b>X:</b> -1.000 → 3.000 ", "var xMin = -1, xMax = 3;"},
      {"no grid: the column numbers", {}, flat, "<b>X:</b> 0.000 → 3.000 ", "var xMin = 0, xMax = 3;"},
      {"shorter than the columns", {2, 5}, flat, "<b>X:</b> 2.000 → 5.000 ", "var xMin = 2, xMax = 5;"},
      {"NaN skipped", {kNaN, 3, kNaN, -1.5}, flat, "<b>X:</b> -1.500 → 3.000 ", "var xMin = -1.5, xMax = 3;"},
      {"infinities skipped", {-kInf, 4, kInf, 2}, flat, "<b>X:</b> 2.000 → 4.000 ", "var xMin = 2, xMax = 4;"},
      {"beyond 32-bit floats skipped", {1e39, 4, -1e39, 2}, flat, "<b>X:</b> 2.000 → 4.000 ",
       "var xMin = 2, xMax = 4;"},
      {"the last double a 32-bit float holds kept", {0, 3.4028235677973362e38, 1, 2}, flat,
       "<b>X:</b> 0.000 → ", "var xMin = 0, xMax = 340282356779733620000000000000000000000;"},
      {"the next one left out", {0, 3.4028235677973366e38, 1, 2}, flat, "<b>X:</b> 0.000 → 2.000 ",
       "var xMin = 0, xMax = 2;"},
      {"nothing drawn", {kNaN, kInf, -kInf, 1e39}, flat, "<b>X:</b> 0.000 → 1.000 ", "var xMin = 0, xMax = 1;"},
      {"the height of a point left out", {0, kInf, 1e39, 1}, {1, 9, 7, 3, 2, 8, 6, 4},
       "<b>Z:</b> 1.000 → 4.000 ", "var zMin = 1, zMax = 4;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mesh3DData mesh = grid_mesh(row.x_grid, {0, 1}, row.z_grid, 2, 4);
    const std::string own = own_part(mesh.export_html_threejs());
    expect_holds(own, row.hud);
    expect_holds(own, row.constants);
    // Neither NaN nor Infinity may reach the page text, in any literal.
    EXPECT_EQ(own.find("NaN"), std::string::npos);
    EXPECT_EQ(own.find("Infinity"), std::string::npos);
  }
}

TEST(ViewerPage, ZLabelIsSanitisedForDisplayOnly) {
  Mesh3DData mesh = fixture();
  mesh.z_label = "m * sin";
  const std::string own = own_part(mesh.export_html_threejs());
  // For display the z label keeps only the part before " * sin", in the info panel and the scale
  // title.
  expect_holds(own, R"(<b>Z:</b> 1.000 → 5.000  <i style="color: #64748b">(m)</i>)");
  expect_holds(own, "Scale (m)");
  expect_holds(own, R"(zUnit = "m * sin";)");
}

// A height or coordinate that is not finite is left out of the ranges and the surface
// (its point and the faces touching it); the finite heights keep their scale.
TEST(ViewerPage, PointsThatAreNotFiniteAreLeftOutOfTheSurface) {
  for (const double odd : {kInf, -kInf, kNaN}) {
    SCOPED_TRACE(odd);
    const Mesh3DData mesh = grid_mesh({0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3, odd, 5, 6, 7, 8}, 3, 3);
    const std::string own = own_part(mesh.export_html_threejs());
    // The middle point is dropped and the other eight are renumbered. Their heights, 0 to 8, scale
    // by 1/8, so 5 becomes 0.625.
    expect_holds(own,
                 "new Float32Array([0.0, 0.0, 0.0, 1.0, 0.0, 0.125, 2.0, 0.0, 0.25, 0.0, 1.0, 0.375, "
                 "2.0, 1.0, 0.625, 0.0, 2.0, 0.75, 1.0, 2.0, 0.875, 2.0, 2.0, 1.0]);");
    // Only the two triangles that do not touch the middle point survive.
    expect_holds(own, "new Uint32Array([0, 3, 1, 6, 7, 4]);");
    expect_holds(own, "<b>Z:</b> 0.000 → 8.000 ");
    expect_holds(own, "zMin = 0, zMax = 8;");
    EXPECT_EQ(own.find("NaN"), std::string::npos);
    EXPECT_EQ(own.find("Infinity"), std::string::npos);
  }
  // An infinite x leaves out its column; an x beyond 32-bit floats likewise.
  for (const double odd : {kInf, 1e39}) {
    SCOPED_TRACE(odd);
    const Mesh3DData mesh = grid_mesh({0, odd, 2, 3}, {0, 1}, std::vector<double>(8, 0.0), 2, 4);
    const std::string own = own_part(mesh.export_html_threejs());
    // With column 1 dropped the six kept points renumber 0 to 5. Only the quad between columns 2
    // and 3 remains, as triangles 1, 4, 2 and 4, 5, 2.
    expect_holds(own, "new Uint32Array([1, 4, 2, 4, 5, 2]);");
    EXPECT_EQ(own.find("NaN"), std::string::npos);
    EXPECT_EQ(own.find("Infinity"), std::string::npos);
  }
}

// An empty grid still writes both array literals, just with no elements.
TEST(ViewerPage, EmptyMeshGivesEmptyLiterals) {
  const std::string own = own_part(grid_mesh({}, {}, {}, 0, 0).export_html_threejs());
  expect_holds(own, "var vertices = new Float32Array([]);");
  expect_holds(own, "var indices = new Uint32Array([]);");
}

}  // namespace
}  // namespace korvane
