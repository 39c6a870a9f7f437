// The plot family's documents: the line-plot SVG and text chart, the vector field and
// parallel coordinates, the 3-D surface page and the mesh files that export3d writes
// (whole, atomically, where asked).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/plotting/file_write.hpp"
#include "core/plotting/mesh.hpp"
#include "script/builtins/plot.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"

namespace korvane::script {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values of `source` run after `use * from plot` (the run must succeed).
std::vector<KvnValue> run_plot_source(KvnInterpreter& interpreter, const std::string& source) {
  Result<std::vector<KvnValue>> values = interpreter.eval_str("use * from plot\n" + source);
  if (!values) ADD_FAILURE() << values.error().display();
  return values ? *values : std::vector<KvnValue>{};
}

// The Plot that the last statement of `source` gives.
PlotValue plot_of(const std::string& source) {
  KvnInterpreter interpreter(nullptr);
  const std::vector<KvnValue> values = run_plot_source(interpreter, source);
  if (values.empty() || !values.back().is(ValueKind::Plot)) {
    ADD_FAILURE() << "no Plot from " << source;
    return {};
  }
  return values.back().as_plot();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Line plots -----------------------------------------------------------------------

TEST(LinePlot, SvgOfThreeValuesFollowsTheLayout) {
  const PlotValue plot = plot_of("plot([1, 4, 9])");
  const std::string expected =
      R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 350" width="600" height="350" )x"
      R"x(style="background-color:#1e1e1e; font-family:sans-serif;">)x"
      R"x(<rect width="100%" height="100%" fill="#1e1e1e"/>)x"
      R"x(<text x="300" y="25" fill="#569cd6" font-size="14" font-weight="bold" text-anchor="middle">)x"
      R"x(Korvane Live Plot</text>)x"
      R"x(<rect x="80" y="40" width="490" height="260" fill="#252526" stroke="#444444" stroke-width="1"/>)x"
      R"x(<polygon points="80.0,300.0 80.0,300.0 325.0,202.5 570.0,40.0 570.0,300.0" fill="#4ec9b0" )x"
      R"x(fill-opacity="0.15"/>)x"
      R"x(<polyline points="80.0,300.0 325.0,202.5 570.0,40.0" fill="none" stroke="#4ec9b0" stroke-width="2.5" )x"
      R"x(stroke-linecap="round"/>)x"
      R"x(<text x="80" y="52" fill="#cccccc" font-size="10" text-anchor="end" dx="-8">9.000e0</text>)x"
      R"x(<text x="80" y="300" fill="#cccccc" font-size="10" text-anchor="end" dx="-8">1.000e0</text>)x"
      R"x(<text x="80" y="320" fill="#cccccc" font-size="10" text-anchor="middle">0.000e0</text>)x"
      R"x(<text x="570" y="320" fill="#cccccc" font-size="10" text-anchor="middle">2.000e0</text>)x"
      R"x(<text x="300" y="338" fill="#cccccc" font-size="11" text-anchor="middle">x</text>)x"
      R"x(<text x="15" y="170" fill="#cccccc" font-size="11" text-anchor="middle" transform="rotate(-90 15 170)">)x"
      R"x(y</text></svg>)x";
  EXPECT_EQ(plot.markup, expected);
  EXPECT_EQ(plot.title, "Korvane Live Plot");
  EXPECT_EQ(plot.x_label, "");
  EXPECT_EQ(plot.y_label, "");
  EXPECT_EQ(lines_of(plot.text).size(), 12U);
}

TEST(LinePlot, PayloadAndAxisTitlesFollowTheSeries) {
  struct Row {
    const char* source;
    const char* x_label;
    const char* y_label;
    const char* points;  // the polyline
    const char* axis_titles;
  };
  const Row rows[] = {
      {"plot([1 m, 2, 3 s], [1, 2, 3])", "m", "", "80.0,300.0 325.0,170.0 570.0,40.0",
       R"x(middle">x (m)</text>)x"},
      {"plot([1, 2, 3], [1 s, 2 ms, 3])", "", "s", "80.0,300.0 325.0,170.0 570.0,40.0",
       R"x(rotate(-90 15 170)">y (s)</text>)x"},
      // Unsorted x is drawn in ascending order; equal x keep their input order.
      {"plot([3, 1, 1, 2], [1, 2, 3, 4])", "", "", "80.0,213.3 80.0,126.7 325.0,40.0 570.0,300.0", ""},
      // One pair: both ranges fall back to 1.
      {"plot([2], [5])", "", "", "80.0,300.0", ""},
      // A NaN x is left out: the line breaks there (LinePlot.PointsThatAreNotFiniteBreakTheLine).
      {"plot([1, inf - inf, 2], [1, 2, 3])", "", "", "80.0,300.0", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const PlotValue plot = plot_of(row.source);
    EXPECT_EQ(plot.x_label, row.x_label);
    EXPECT_EQ(plot.y_label, row.y_label);
    EXPECT_NE(plot.markup.find(std::string("<polyline points=\"") + row.points + "\""), std::string::npos)
        << plot.markup;
    EXPECT_NE(plot.markup.find(row.axis_titles), std::string::npos);
  }
}

TEST(LinePlot, ANaNCoordinateGivesTheSameDocumentsEveryTime) {
  const PlotValue first = plot_of("plot([1, inf - inf, 2, inf - inf, 0], [1, 2, 3, 4, 5])");
  for (int i = 0; i < 5; ++i) {
    const PlotValue again = plot_of("plot([1, inf - inf, 2, inf - inf, 0], [1, 2, 3, 4, 5])");
    EXPECT_EQ(again.markup, first.markup);
    EXPECT_EQ(again.text, first.text);
  }
}

// The elements between the plot area's frame and the first axis label: the areas and
// lines of the curve.
std::string drawing_of(const std::string& svg) {
  const std::string frame = R"x(stroke="#444444" stroke-width="1"/>)x";
  const std::size_t from = svg.find(frame) + frame.size();
  return svg.substr(from, svg.find("<text x=\"80\" y=\"52\"") - from);
}

std::string area(const std::string& points) {
  return "<polygon points=\"" + points + "\" fill=\"#4ec9b0\" fill-opacity=\"0.15\"/>";
}

std::string curve(const std::string& points) {
  return "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#4ec9b0\" stroke-width=\"2.5\" stroke-linecap=\"round\"/>";
}

TEST(LinePlot, PointsThatAreNotFiniteBreakTheLine) {
  struct Row {
    const char* source;
    std::string drawing;
    const char* y_labels;  // the largest and smallest y drawn
  };
  const Row rows[] = {
      {"plot([0, 1, 2, 3], [1, inf, 3, 2])",
       area("80.0,300.0 80.0,300.0 80.0,300.0") + area("406.7,300.0 406.7,40.0 570.0,170.0 570.0,300.0") +
           curve("80.0,300.0") + curve("406.7,40.0 570.0,170.0"),
       "3.000e0 1.000e0"},
      {"plot([0, 1, 2], [2, -inf, inf - inf])", area("80.0,300.0 80.0,300.0 570.0,300.0") + curve("80.0,300.0"),
       "2.000e0 2.000e0"},
      // Nothing to draw: the scales run from 0.
      {"plot([inf, 1], [1, inf - inf])", "", "0.000e0 0.000e0"},
      // A scale that overflows leaves out the point it cannot place.
      {"plot([0, 1], [-1e308, 1e308])", area("80.0,300.0 80.0,300.0 570.0,300.0") + curve("80.0,300.0"),
       "1.000e308 -1.000e308"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const std::string svg = plot_of(row.source).markup;
    EXPECT_EQ(drawing_of(svg), row.drawing);
    const std::string labels(row.y_labels);
    const std::string top = labels.substr(0, labels.find(' '));
    const std::string bottom = labels.substr(labels.find(' ') + 1);
    EXPECT_NE(svg.find("dx=\"-8\">" + top + "</text><text x=\"80\" y=\"300\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("dx=\"-8\">" + bottom + "</text>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("NaN"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
}

TEST(LinePlot, CharactersXmlForbidsAreLeftOutOfTheSvg) {
  const PlotValue plot = plot_of("plot([1, 2], [1, 2], \"a\x01" "b\x1f" "c\")");
  EXPECT_EQ(plot.title, "a\x01" "b\x1f" "c");
  EXPECT_NE(plot.markup.find(">abc</text>"), std::string::npos);
  EXPECT_EQ(plot.markup.find('\x01'), std::string::npos);
}

TEST(LinePlot, TitleAndUnitsAreEscapedInTheSvgOnly) {
  const std::string hostile = "</text><script>window.__x=1</script>";
  const PlotValue plot = plot_of("plot([1, 2], [1, 2], \"" + hostile + "\")");
  EXPECT_EQ(plot.title, hostile);
  EXPECT_EQ(lines_of(plot.text).front(), "  📊 " + hostile);
  EXPECT_NE(plot.markup.find(">&lt;/text&gt;&lt;script&gt;window.__x=1&lt;/script&gt;</text>"), std::string::npos);
  EXPECT_EQ(plot.markup.find("<script"), std::string::npos);

  const PlotPoint points[] = {{0, 0}, {1, 1}};
  const std::string svg = draw_svg_plot(points, "a & 'b'", "\"u\"", "<v>");
  EXPECT_NE(svg.find(">a &amp; &#39;b&#39;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">x (&quot;u&quot;)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">y (&lt;v&gt;)</text>"), std::string::npos);
}

TEST(LinePlot, TextChartLabelsAlignByCodePointsAndSpaceByBytes) {
  const PlotPoint points[] = {{1, 1}, {2, 2}};
  // "1.000e0 µs" is 10 code points (11 bytes): 8 blanks before it.
  const std::vector<std::string> chart = lines_of(draw_ascii_plot(points, "T", "", "µs"));
  ASSERT_EQ(chart.size(), 12U);
  EXPECT_EQ(chart[1], "        2.000e0 µs ┐");
  EXPECT_TRUE(chart[10].starts_with("        1.000e0 µs └─")) << chart[10];
  // A label longer than the field is not cut.
  EXPECT_EQ(lines_of(draw_ascii_plot(points, "T", "", "kg*m/s^2 per unit"))[1], "2.000e0 kg*m/s^2 per unit ┐");

  struct Row {
    std::string x_unit;
    std::size_t blanks;  // between the two x labels
  };
  // Two labels "1.000e0 U" and "2.000e0 U" are 16 bytes plus twice the unit's bytes.
  const Row rows[] = {
      {"", 44},
      {std::string(20, 'u'), 2},  // 56 bytes
      {std::string(21, 'u'), 1},  // 58
      {"uuuuuuuuuuuuuuuuuuuµ", 1},  // 19 + 2 bytes each: 58 bytes, 56 code points
      {std::string(30, 'u'), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x_unit);
    const std::string axis = lines_of(draw_ascii_plot(points, "T", row.x_unit, ""))[11];
    const std::string left = "1.000e0" + (row.x_unit.empty() ? "" : " " + row.x_unit);
    const std::string right = "2.000e0" + (row.x_unit.empty() ? "" : " " + row.x_unit);
    EXPECT_EQ(axis, std::string(21, ' ') + left + std::string(row.blanks, ' ') + right);
  }
}

TEST(LinePlot, MergeSortIsStableAndOrdersByLessThanAlone) {
  struct Row {
    std::vector<PlotPoint> input;
    std::vector<double> ys_after;  // the y values in sorted order
  };
  const Row rows[] = {
      {{}, {}},
      {{{1, 0}}, {0}},
      {{{3, 0}, {1, 1}, {2, 2}}, {1, 2, 0}},
      {{{1, 0}, {1, 1}, {0, 2}, {1, 3}, {0, 4}}, {2, 4, 0, 1, 3}},
      {{{1, 0}, {kNaN, 1}, {0, 2}}, {2, 0, 1}},
      {{{2, 0}, {kNaN, 1}, {1, 2}, {kNaN, 3}, {0, 4}}, {4, 2, 0, 1, 3}},
  };
  for (const Row& row : rows) {
    std::vector<PlotPoint> points = row.input;
    sort_points_by_x(points);
    std::vector<double> ys;
    for (const PlotPoint& p : points) ys.push_back(p.y);
    EXPECT_EQ(ys, row.ys_after);
  }
  // A large input with many equal keys keeps equal keys in input order.
  std::vector<PlotPoint> many;
  for (int i = 0; i < 1000; ++i) many.push_back({static_cast<double>((i * 7919) % 13), static_cast<double>(i)});
  sort_points_by_x(many);
  for (std::size_t i = 1; i < many.size(); ++i) {
    ASSERT_TRUE(many[i - 1].x < many[i].x || (many[i - 1].x == many[i].x && many[i - 1].y < many[i].y)) << i;
  }
}

TEST(LinePlot, SeriesComeFromNumbersQuantitiesAndVectors) {
  KvnInterpreter interpreter(nullptr);
  const std::vector<KvnValue> values = run_plot_source(
      interpreter, "3\n2 km\n[1, \"a\", 2 s, 3 m, true]\n\"text\"\n100 km / 2 h\n[(2 km) * (1 km), 4]");
  ASSERT_EQ(values.size(), 7U);
  struct Row {
    std::size_t value;
    std::vector<double> numbers;
    const char* unit;
  };
  // A unit's text that names no scale goes with the numbers in the coherent unit.
  const Row rows[] = {{1, {3}, ""},
                      {2, {2}, "km"},
                      {3, {1, 2, 3}, "s"},
                      {4, {}, ""},
                      {5, {50 * (1000.0 / 3600.0)}, "m * s^-1"},
                      {6, {2e6, 4}, "m^2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const NumberSeries series = extract_vec_f64_and_unit(values[row.value]);
    EXPECT_EQ(series.values, row.numbers);
    EXPECT_EQ(series.unit, row.unit);
  }
}

// ---- Vector fields and parallel coordinates ----------------------------------------------

TEST(VectorField, RotationFieldDrawsOneArrowPerGridPoint) {
  const PlotValue plot = plot_of("plot_field(\"-y\", \"x\")");
  EXPECT_EQ(plot.title, "Vector Field Plot: F = (-y, x)");
  EXPECT_EQ(plot.x_label, "x");
  EXPECT_EQ(plot.y_label, "y");
  const std::string head =
      R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 400" width="100%" height="100%"><defs>)x"
      R"x(<marker id="arrow" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" )x"
      R"x(orient="auto-start-reverse"><path d="M 0 0 L 10 5 L 0 10 z" fill="#58a6ff"/></marker></defs>)x"
      R"x(<rect width="100%" height="100%" fill="#0d1117"/><text x="300" y="30" text-anchor="middle" )x"
      R"x(fill="#58a6ff" font-family="sans-serif" font-size="16" font-weight="bold">)x"
      R"x(Vector Field Plot: F = (-y, x)</text>)x"
      R"x(<line x1="60.0" y1="350.0" x2="70.6" y2="360.6" stroke="hsl(104,80%,60%)" stroke-width="2" )x"
      R"x(marker-end="url(#arrow)"/>)x"
      "\n";
  EXPECT_EQ(plot.markup.substr(0, head.size()), head);
  EXPECT_EQ(count_of(plot.markup, "<line "), 144U);
  EXPECT_EQ(count_of(plot.markup, "\n"), 143U);
  EXPECT_EQ(count_of(plot.markup, "hsl(0,"), 0U);
  // The second arrow is the next y at the same x; the last is the top right corner.
  EXPECT_NE(plot.markup.find("\n<line x1=\"60.0\" y1=\"322.7\" "), std::string::npos);
  EXPECT_TRUE(plot.markup.ends_with(
      R"x(<line x1="540.0" y1="50.0" x2="529.4" y2="39.4" stroke="hsl(104,80%,60%)" stroke-width="2" )x"
      R"x(marker-end="url(#arrow)"/></svg>)x"));
}

TEST(VectorField, ComponentsSeeGlobalsOnlyAndFailuresCountZero) {
  struct Row {
    const char* source;
    const char* arrow;  // expected in the document
    std::size_t times;
  };
  const Row rows[] = {
      // A global is visible; x and y are the grid's even where a global has the name.
      {"k = 10\nx = 100\nplot_field(\"k\", \"0\")", R"x(x1="60.0" y1="350.0" x2="75.0" y2="350.0" stroke="hsl(0,)x", 1},
      // A name the caller has only locally is not seen: the text is 0 everywhere.
      {"h(local_scale) = plot_field(\"local_scale\", \"0\")\nh(3)", R"x(stroke="hsl(240,80%,60%)")x", 144},
      // Failing and non-numeric components count 0.
      {"plot_field(\"1 / 0\", \"no_such_name\")", R"x(stroke="hsl(240,80%,60%)")x", 144},
      // A quantity gives its mean; the assignment form's right side is the expression.
      // A component that is not finite leaves the arrow out.
      {"plot_field(\"inf - inf\", \"0\")", "<line ", 0},
      {"plot_field(\"x\", \"x * 1e308 * 10\")", "<line ", 0},
      {"plot_field(\"x\", \"y\")", "<line ", 144},
      // A global user function is spliced into the text before it is parsed.
      {"triple(t) = t * 3\nplot_field(\"triple(x)\", \"0\")",
       R"x(x1="60.0" y1="350.0" x2="45.0" y2="350.0" stroke="hsl(0,)x", 1},
      // A function with a conditional, a comparison and a where form is spliced as the
      // script writes it, and evaluated.
      {"capped(t) = if t > 100 or not (t == t) then 0 else k where k = t * 3\nplot_field(\"capped(x)\", \"0\")",
       R"x(x1="60.0" y1="350.0" x2="45.0" y2="350.0" stroke="hsl(0,)x", 1},
      {"plot_field(\"u = 3 m\", \"4 s\")", R"x(x1="60.0" y1="350.0" x2="69.0" y2="338.0" stroke="hsl(0,)x", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const PlotValue plot = plot_of(row.source);
    EXPECT_EQ(count_of(plot.markup, row.arrow), row.times);
  }
}

TEST(VectorField, TheDefaultTitleQuotingTheTextsIsEscaped) {
  const PlotValue plot = plot_of("plot_field(\"x\", \"y\", \"<b>&\")");
  EXPECT_EQ(plot.title, "<b>&");
  EXPECT_NE(plot.markup.find(">&lt;b&gt;&amp;</text>"), std::string::npos);
  KvnInterpreter interpreter(nullptr);
  Result<std::string> svg = draw_vector_field_svg("x", "y", "a'b", interpreter);
  ASSERT_TRUE(svg.has_value());
  EXPECT_NE(svg->find(">a&#39;b</text>"), std::string::npos);
}

TEST(ParallelCoordinates, RowsBecomePolylinesOnAFixedScale) {
  const std::string head =
      R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 400" width="100%" height="100%">)x"
      R"x(<rect width="100%" height="100%" fill="#0d1117"/><text x="300" y="35" text-anchor="middle" )x"
      R"x(fill="#58a6ff" font-family="sans-serif" font-size="16" font-weight="bold">)x";
  auto line = [](const char* points, int hue) {
    return std::string("<polyline points=\"") + points + "\" fill=\"none\" stroke=\"hsl(" + std::to_string(hue) +
           ",70%,60%)\" stroke-width=\"2\" opacity=\"0.75\"/>";
  };
  struct Row {
    const char* source;
    std::string body;
  };
  const Row rows[] = {
      {"plot_nd([[1, 2, 3], [4, 5, 6]])",
       "N-Dimensional Parallel Coordinates Plot</text>" + line("60.0,190.5 310.0,176.0 560.0,161.5", 0) + "\n" +
           line("60.0,147.0 310.0,132.5 560.0,118.0", 180)},
      // A shorter row ends its line early; an empty row has no points.
      {"plot_nd([[1, 2, 3], [4], []], \"Short\")",
       "Short</text>" + line("60.0,190.5 310.0,176.0 560.0,161.5", 0) + "\n" + line("60.0,147.0", 120) + "\n" +
           line("", 240)},
      // One value in the first row: every row's first value at x 60; beyond ±10 on the edges.
      {"plot_nd([[5], [20, 1, 2], [-20 m]])",
       "N-Dimensional Parallel Coordinates Plot</text>" + line("60.0,132.5", 0) + "\n" + line("60.0,60.0", 120) +
           "\n" + line("60.0,350.0", 240)},
      // Items that are not numbers count 0; elements that are not rows are skipped. A NaN
      // is left out and breaks its row's line; a row of NaN keeps one empty line.
      {"plot_nd([7, [\"a\", inf - inf], \"b\"], \"<&>\")", "&lt;&amp;&gt;</text>" + line("60.0,205.0", 0)},
      {"plot_nd([[inf - inf, 1], [2, 3]])",
       "N-Dimensional Parallel Coordinates Plot</text>" + line("560.0,190.5", 0) + "\n" +
           line("60.0,176.0 560.0,161.5", 180)},
      {"plot_nd([[1, inf - inf, inf - inf, 2, inf, 3], [inf - inf]])",
       "N-Dimensional Parallel Coordinates Plot</text>" + line("60.0,190.5", 0) + "\n" +
           line("360.0,176.0 460.0,60.0 560.0,161.5", 0) + "\n" + line("", 180)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const PlotValue plot = plot_of(row.source);
    EXPECT_EQ(plot.markup, head + row.body + "</svg>");
    EXPECT_EQ(plot.x_label, "dim");
    EXPECT_EQ(plot.y_label, "val");
  }
}

// ---- 3-D surfaces and mesh files ----------------------------------------------------------

std::vector<double> grid(double lo, double hi) {
  std::vector<double> values;
  for (int i = 0; i < 25; ++i) values.push_back(lo + (hi - lo) * i / 24);
  return values;
}

// The mesh of z = f(x, y) over the grids, row-major by y.
template <class F>
Mesh3DData mesh_of(const std::string& title, const std::string& z_label, const std::vector<double>& xs,
                   const std::vector<double>& ys, F f, const std::string& x_label = "x (m)",
                   const std::string& y_label = "y (m)") {
  std::vector<double> zs;
  for (const double y : ys) {
    for (const double x : xs) zs.push_back(f(x, y));
  }
  return Mesh3DData(title, x_label, y_label, z_label, xs, ys, zs);
}

TEST(SurfacePlot, ExpressionSurfaceIsTheViewerPageOfItsSamples) {
  const PlotValue plot = plot_of("plot3d(\"x^2 + y^2\")");
  EXPECT_EQ(plot.title, "3D Surface Plot");
  EXPECT_EQ(plot.x_label, "m");
  EXPECT_EQ(plot.y_label, "m");
  EXPECT_EQ(plot.text, "🏔️ 3D Surface Plot [3D Surface View]");
  const std::vector<double> xs = grid(-2, 2);
  const Mesh3DData expected =
      mesh_of("3D Surface Plot", "z (units)", xs, xs, [](double x, double y) { return x * x + y * y; });
  EXPECT_EQ(plot.markup, expected.export_html_threejs());
}

// A string in a spliced function stays the script's string: "2" > "10" holds, as
// strings order by their bytes.
TEST(SurfacePlot, UserFunctionsAreSplicedIntoTheExpression) {
  const std::vector<double> xs = grid(-2, 2);
  const Mesh3DData expected =
      mesh_of("3D Surface Plot", "z (units)", xs, xs, [](double x, double y) { return x * y + 1; });
  for (const char* source : {"g(a, b) = a * b\nplot3d(\"g(x, y) + 1\")",
                             "g(a, b) = \"2\" > \"10\" ? a * b : 0\nplot3d(\"g(x, y) + 1\")"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(plot_of(source).markup, expected.export_html_threejs());
  }
}

TEST(SurfacePlot, FunctionSurfaceTakesMetresAndNamesItsParameters) {
  const PlotValue plot = plot_of("f(a, b) = a * b\nplot3d(f, y = 1 s .. 3 s)");
  KvnInterpreter interpreter(nullptr);
  const std::vector<KvnValue> product = run_plot_source(interpreter, "1 m * 1 s");
  ASSERT_EQ(product.size(), 2U);
  const std::string z_unit = product[1].as_quantity().unit().repr();
  EXPECT_EQ(plot.title, "3D Surface: fn f(a, b)");
  EXPECT_EQ(plot.x_label, "m");
  EXPECT_EQ(plot.y_label, "s");
  const Mesh3DData expected = mesh_of("3D Surface: fn f(a, b)", "z (" + sanitize_unit_label(z_unit) + ")", grid(-2, 2), grid(1, 3),
                                      [](double x, double y) { return x * y; }, "x (m)", "y (s)");
  EXPECT_EQ(plot.markup, expected.export_html_threejs());
}

class MeshExport : public testing::TemporaryWorkingDirectory {
 protected:
  // The names in the working folder.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(".")) found.insert(entry.path().filename().string());
    return found;
  }
  std::vector<KvnValue> run(const std::string& source) { return run_plot_source(interpreter_, source); }

  KvnInterpreter interpreter_{nullptr};
};

TEST_F(MeshExport, DefaultFileIsBinaryStlAndFailingPointsCountZero) {
  run("export3d(\"1 / (x^2 + y^2)\")");
  const std::string written = read_file("plot_3d.stl");
  EXPECT_EQ(written.size(), 57684U);
  const std::vector<double> xs = grid(-2, 2);
  const Mesh3DData expected = mesh_of("3D Surface Plot", "z (units)", xs, xs, [](double x, double y) {
    return x == 0 && y == 0 ? 0.0 : 1 / (x * x + y * y);
  });
  EXPECT_EQ(written, *expected.export_format("stl"));
  EXPECT_EQ(names(), std::set<std::string>{"plot_3d.stl"});
}

TEST_F(MeshExport, ObjVertexOfTheSingularPointSitsAtTheBottom) {
  run("export3d(\"1 / (x^2 + y^2)\", \"c.obj\")");
  std::ifstream in("c.obj");
  int vertex = 0;
  std::string line;
  while (vertex < 313 && std::getline(in, line)) {
    if (line.starts_with("v ")) ++vertex;
  }
  EXPECT_TRUE(line.starts_with("v 0.000000 0.000000 0.000000 ")) << line;
}

TEST_F(MeshExport, FormatsFileNamesAndRangesAsCalled) {
  run("export3d(\"x\", \"s.obj\", \"ply\")\nexport3d(\"x\", \"./out\")\nexport3d(\"x + y\", \"r.obj\", x = 0 m .. 300 cm)");
  EXPECT_TRUE(read_file("s.obj").starts_with("ply\n"));
  const std::vector<double> xs = grid(-2, 2);
  const auto plane = [](double x, double) { return x; };
  EXPECT_EQ(read_file("out"), *mesh_of("3D Surface Plot", "z (units)", xs, xs, plane).export_format("stl"));
  // The end of the range is read in the start's unit: x runs from 0 to 3 m.
  const Mesh3DData r = mesh_of("3D Surface Plot", "z (units)", grid(0, 3), xs, [](double x, double y) { return x + y; });
  EXPECT_EQ(read_file("r.obj"), *r.export_format("obj"));
  EXPECT_NE(read_file("r.obj").find("\nv 3.000000 "), std::string::npos);
}

TEST_F(MeshExport, FunctionArgumentsTakeTheRangeStartsUnit) {
  run("f(a, b) = a\nexport3d(f, \"f.obj\", x = 0 m .. 300 cm)");
  const Mesh3DData expected = mesh_of("3D Surface: fn f(a, b)", "z (m)", grid(0, 3), grid(-2, 2),
                                      [](double x, double) { return x; });
  EXPECT_EQ(read_file("f.obj"), *expected.export_format("obj"));
}

TEST_F(MeshExport, AxesOfUnitsWhoseTextsNameNoScaleHoldTheCoherentNumbers) {
  // The range (1 km)·(1 km) .. (3 km)·(1 km) is 1e6 .. 3e6 beside "m^2"; the function
  // receives the same areas in square metres, and its heights are scaled alike.
  run("f(a, b) = a * 1 km / (1 m)\nexport3d(f, \"f.obj\", x = (1 km) * (1 km) .. (3 km) * (1 km))");
  const Mesh3DData expected = mesh_of("3D Surface: fn f(a, b)", "z (m^2)", grid(1e6, 3e6), grid(-2, 2),
                                      [](double x, double) { return x * 1000; }, "x (m^2)");
  EXPECT_EQ(read_file("f.obj"), *expected.export_format("obj"));
}

TEST_F(MeshExport, FailuresLeaveNothingBehind) {
  struct Row {
    const char* source;
    const char* error;
  };
  const Row rows[] = {
      {"export3d(\"x\", \"nodir/a.stl\")", "Failed to write nodir/a.stl: No such file or directory"},
      {"export3d(\"x\", \"a.\")", "Unsupported export format: "},
      {"g(a) = a\nexport3d(g, \"g.stl\")", "Function g expects 1 args, got 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Result<std::vector<KvnValue>> values = interpreter_.eval_str(std::string("use * from plot\n") + row.source);
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().display(), row.error);
    EXPECT_TRUE(names().empty());
  }
}

// A format that no exporter writes is refused before the surface is sampled (its function
// would recurse without end), whether the name's extension or an argument names it.
TEST_F(MeshExport, AnUnknownFormatIsRefusedBeforeSampling) {
  struct Row {
    const char* call;
    const char* error;
  };
  const Row rows[] = {
      {"export3d(\"f(x) + y\", \"a.log\")", "Unsupported export format: log"},
      {"export_3d(\"f(x) + y\", \"a.obj\", \"xyz\")", "Unsupported export format: xyz"},
      {"export3d(\"f(x) + y\", filename = \"a.stl\", format = \"Wavefront\")", "Unsupported export format: Wavefront"},
      {"export3d(\"f(x) + y\", \"a.LOG\")", "Unsupported export format: LOG"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    Result<std::vector<KvnValue>> values =
        interpreter_.eval_str(std::string("use * from plot\nf(x) = f(x)\n") + row.call);
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().display(), row.error);
    EXPECT_TRUE(names().empty());
  }
}

// What stands at the name is only ever replaced when it is a regular file (or a link to
// one); a NUL in the name refuses the write before anything is made.
TEST_F(MeshExport, OnlyARegularFileIsReplaced) {
  fs::create_directory("d");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "to_pipe");
  fs::create_symlink("self", "self");
  fs::create_symlink("ping", "pong");
  fs::create_symlink("pong", "ping");
  fs::create_symlink("d", "to_d");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(listener);
  {
    std::ofstream("a.obj") << "old";
  }
  using namespace std::string_literals;
  struct Row {
    std::string path;
    std::string error;
  };
  const Row rows[] = {
      {"d", "Failed to write d: not a regular file"},
      {"pipe", "Failed to write pipe: not a regular file"},
      {"to_pipe", "Failed to write to_pipe: not a regular file"},
      {"to_d", "Failed to write to_d: not a regular file"},
      {"socket", "Failed to write socket: not a regular file"},
      {"self", "Failed to write self: Too many levels of symbolic links"},
      {"ping", "Failed to write ping: Too many levels of symbolic links"},
      {"a.obj\0.ply"s, "Failed to write a.obj\\0.ply: embedded null byte"},
      {"\0"s, "Failed to write \\0: embedded null byte"},
  };
  const std::set<std::string> before = names();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    // The check made before any bytes are made refuses the name as the write does.
    Result<void> checked = plotting::check_file_target(row.path);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().display(), row.error);
    Result<void> written = plotting::write_file_replacing(row.path, "bytes");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display(), row.error);
    EXPECT_EQ(names(), before);
  }
  EXPECT_TRUE(plotting::check_file_target("a.obj").has_value());
  EXPECT_TRUE(plotting::check_file_target("new.obj").has_value());
  EXPECT_EQ(names(), before);
  EXPECT_TRUE(fs::is_empty("d"));
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(fs::is_symlink("to_pipe"));
  EXPECT_TRUE(fs::is_symlink("self"));
  EXPECT_EQ(fs::read_symlink("ping"), "pong");
  EXPECT_EQ(fs::read_symlink("to_d"), "d");
  EXPECT_TRUE(fs::is_socket("socket"));
  EXPECT_EQ(read_file("a.obj"), "old");
}

// The folder a file would be made in, and the name itself, are checked before anything
// is made: each refusal is the write's own, and a script's export samples nothing first
// (its function would recurse without end).
TEST_F(MeshExport, AFolderOrNameThatCannotBeWrittenIsRefusedBeforeSampling) {
  fs::create_symlink("loop", "loop");
  {
    std::ofstream("file") << "old";
  }
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_symlink("nodir/a.stl", "to_nowhere");
  fs::create_directory("sealed");
  fs::create_directory("closed");
  fs::permissions("sealed", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions("closed", fs::perms::owner_read | fs::perms::owner_write);
  std::string deep;
  while (deep.size() < PATH_MAX) deep += "./";
  deep += "a.stl";
  const std::string long_name = std::string(256, 'n') + ".stl";
  struct Row {
    std::string path;
    std::string reason;
  };
  std::vector<Row> rows = {
      {"loop/a.stl", "Too many levels of symbolic links"},
      {"nodir/a.stl", "No such file or directory"},
      {"to_nowhere", "No such file or directory"},
      {"file/a.stl", "Not a directory"},
      {"pipe/a.stl", "Not a directory"},
      {"", "No such file or directory"},
      {long_name, "File name too long"},
      {deep, "File name too long"},
      // Folders whose entries the kernel keeps take no new file, whoever asks.
      {"/proc/self/fdinfo/1", "No such file or directory"},
      {"/proc/surface.stl", "No such file or directory"},
      {"/sys/surface.stl", "Permission denied"},
  };
  // A folder's permissions bind every user but the superuser.
  if (geteuid() != 0) {
    rows.push_back({"sealed/a.stl", "Permission denied"});
    rows.push_back({"closed/a.stl", "Permission denied"});
  }
  const std::set<std::string> before = names();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.substr(0, 40));
    const std::string message = "Failed to write " + row.path + ": " + row.reason;
    Result<void> checked = plotting::check_file_target(row.path);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().display(), message);
    Result<void> written = plotting::write_file_replacing(row.path, "bytes");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display(), message);
    Result<std::vector<KvnValue>> values = interpreter_.eval_str(
        "use * from plot\nf(x) = f(x)\nexport_3d(\"f(x) + y\", filename = \"" + row.path + "\", format = \"stl\")");
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().display(), message);
    EXPECT_EQ(names(), before);
  }
  fs::permissions("closed", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty("sealed"));
  EXPECT_TRUE(fs::is_empty("closed"));
  EXPECT_EQ(read_file("file"), "old");
  EXPECT_TRUE(fs::is_fifo("pipe"));
  // A name of the longest length allowed, in a folder reached through "./", is written.
  const std::string longest = std::string(251, 'n') + ".stl";
  EXPECT_TRUE(plotting::check_file_target("./" + longest).has_value());
  ASSERT_TRUE(plotting::write_file_replacing("./" + longest, "bytes").has_value());
  EXPECT_EQ(read_file(longest), "bytes");
}

// A name among a process's open descriptors names a stream, whatever it has open (a
// file, a pipe, a terminal): it is refused before sampling, never followed to the file
// behind it and replaced. A descriptor that is not open is a name that does not exist.
TEST_F(MeshExport, ANameOfAnOpenDescriptorIsAStreamNotAFile) {
  {
    std::ofstream("log.txt") << "earlier lines\n";
  }
  const int file = open("log.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::vector<int> descriptors = {file, pipe_ends[1]};
  if (terminal >= 0) descriptors.push_back(terminal);
  struct stat log_before {};
  ASSERT_EQ(stat("log.txt", &log_before), 0);
  const std::string pid = std::to_string(getpid());
  for (const int descriptor : descriptors) {
    const std::string n = std::to_string(descriptor);
    fs::create_symlink("/dev/fd/" + n, "to_fd" + n);
    fs::create_symlink("to_fd" + n, "to_to_fd" + n);
    const std::set<std::string> before = names();
    for (const std::string& path : {"/dev/fd/" + n, "/proc/self/fd/" + n, "/proc/thread-self/fd/" + n,
                                    "/proc/" + pid + "/fd/" + n, "/proc/self/fd/./" + n, "to_fd" + n,
                                    "to_to_fd" + n}) {
      SCOPED_TRACE(path);
      const std::string message = "Failed to write " + path + ": an open stream (descriptor " + n + "), not a file";
      Result<void> checked = plotting::check_file_target(path);
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().display(), message);
      Result<void> written = plotting::write_file_replacing(path, "bytes");
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().display(), message);
      Result<std::vector<KvnValue>> values =
          interpreter_.eval_str("use * from plot\nf(x) = f(x)\nexport3d(\"f(x) + y\", \"" + path + "\")");
      ASSERT_FALSE(values.has_value());
      EXPECT_EQ(values.error().display(), message);
      EXPECT_EQ(names(), before);
    }
  }
  // The standard streams by their own names, whatever this run has them open on.
  for (const auto& [path, n] : {std::pair{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}}) {
    SCOPED_TRACE(path);
    if (fcntl(n, F_GETFD) < 0) continue;
    Result<void> checked = plotting::check_file_target(path);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().display(),
              std::string("Failed to write ") + path + ": an open stream (descriptor " + std::to_string(n) +
                  "), not a file");
  }
  struct stat log_after {};
  ASSERT_EQ(stat("log.txt", &log_after), 0);
  EXPECT_EQ(log_after.st_ino, log_before.st_ino);
  EXPECT_EQ(read_file("log.txt"), "earlier lines\n");
  for (const int descriptor : descriptors) close(descriptor);
  close(pipe_ends[0]);

  // Closed now: each name is missing, and nothing is made in its place.
  const std::string closed = "/dev/fd/" + std::to_string(file);
  Result<void> missing = plotting::write_file_replacing(closed, "bytes");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Failed to write " + closed + ": No such file or directory");
  // A folder reached through a descriptor open on it is a folder like any other.
  fs::create_directory("d");
  const int folder = open("d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_TRUE(plotting::write_file_replacing("/dev/fd/" + std::to_string(folder) + "/a.stl", "bytes").has_value());
  close(folder);
  EXPECT_EQ(read_file("d/a.stl"), "bytes");
}

// Forty links are followed, as the kernel follows them in one lookup; the 41st is a loop.
TEST_F(MeshExport, LinkChainsAreFollowedUpToTheKernelsLimit) {
  {
    std::ofstream("real.stl") << "old";
  }
  fs::create_symlink("real.stl", "l1");
  for (int k = 2; k <= 41; ++k) fs::create_symlink("l" + std::to_string(k - 1), "l" + std::to_string(k));
  ASSERT_TRUE(plotting::write_file_replacing("l40", "forty").has_value());
  EXPECT_EQ(read_file("real.stl"), "forty");
  Result<void> written = plotting::write_file_replacing("l41", "41");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().display(), "Failed to write l41: Too many levels of symbolic links");
  EXPECT_EQ(read_file("real.stl"), "forty");
  EXPECT_TRUE(fs::is_symlink("l41"));
}

// A script's file name with a NUL fails whichever way it is given, and writes nothing.
TEST_F(MeshExport, AScriptFileNameWithANulWritesNothing) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::string source;
    std::string message;
  };
  const Row rows[] = {
      {"positional", "export3d(\"x\", \"a.obj\0.ply\")"s, "Failed to write a.obj\\0.ply: embedded null byte"},
      {"keyword", "export3d(\"x\", file = \"a.obj\0.ply\")"s, "Failed to write a.obj\\0.ply: embedded null byte"},
      {"keyword with a format", "export_3d(\"x\", filename = \"a.obj\0.ply\", format = \"obj\")"s,
       "Failed to write a.obj\\0.ply: embedded null byte"},
      // The name is refused before the format its extension gives is looked up ...
      {"in the extension", "export3d(\"x\", \"a.obj\0\")"s, "Failed to write a.obj\\0: embedded null byte"},
      // ... and before any sampling.
      {"before sampling", "f(x) = f(x)\nexport3d(\"f (x)\", \"a\0.stl\")"s, "Failed to write a\\0.stl: embedded null byte"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<std::vector<KvnValue>> values = interpreter_.eval_str("use * from plot\n" + row.source);
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().display(), row.message);
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(MeshExport, ReplacesTheFileALinkNamesWithModeFromTheUmask) {
  {
    std::ofstream("real.stl") << "old";
  }
  fs::create_symlink("real.stl", "link.stl");
  ASSERT_TRUE(plotting::write_file_replacing("link.stl", "new bytes").has_value());
  EXPECT_TRUE(fs::is_symlink("link.stl"));
  EXPECT_EQ(read_file("real.stl"), "new bytes");

  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_TRUE(plotting::write_file_replacing("fresh.bin", "x").has_value());
  struct stat info {};
  ASSERT_EQ(stat("fresh.bin", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  // A link to a missing name makes the file it names.
  fs::create_symlink("missing.stl", "dangling.stl");
  ASSERT_TRUE(plotting::write_file_replacing("dangling.stl", "made").has_value());
  EXPECT_EQ(fs::read_symlink("dangling.stl"), "missing.stl");
  EXPECT_EQ(read_file("missing.stl"), "made");
  EXPECT_EQ(names(), (std::set<std::string>{"dangling.stl", "fresh.bin", "link.stl", "missing.stl", "real.stl"}));
}

TEST_F(MeshExport, ConcurrentExportsToOnePathLeaveOneWholeFile) {
  constexpr int kThreads = 8;
  std::set<std::string> images;
  for (int k = 1; k <= kThreads; ++k) {
    run("export3d(\"x^" + std::to_string(k) + " + y\", \"alone.stl\")");
    images.insert(read_file("alone.stl"));
  }
  ASSERT_EQ(images.size(), static_cast<std::size_t>(kThreads));
  fs::remove("alone.stl");

  std::vector<std::thread> threads;
  for (int k = 1; k <= kThreads; ++k) {
    threads.emplace_back([this, k] {
      const KvnValue args[] = {KvnValue::string("x^" + std::to_string(k) + " + y"), KvnValue::string("shared.stl")};
      for (int round = 0; round < 4; ++round) {
        Result<KvnValue> written = eval_plot_builtin_with_kwargs("export3d", args, {}, interpreter_, Environment()).take();
        EXPECT_TRUE(written.has_value());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(images.count(read_file("shared.stl")), 1U);
  EXPECT_EQ(names(), std::set<std::string>{"shared.stl"});
}

TEST_F(MeshExport, ParallelMapExportsToOnePathLeaveOneWholeFile) {
  std::set<std::string> images;
  for (int k = 1; k <= 8; ++k) {
    run("export3d(\"x^" + std::to_string(k) + ".0 + y\", \"alone.stl\")");
    images.insert(read_file("alone.stl"));
  }
  fs::remove("alone.stl");
  const std::vector<KvnValue> values =
      run("ex(k) = export3d(\"x^{k} + y\", \"shared.stl\")\nparallel_map(ex, [1, 2, 3, 4, 5, 6, 7, 8])");
  ASSERT_EQ(values.size(), 3U);
  EXPECT_EQ(values[2].as_vector().size(), 8U);
  EXPECT_EQ(images.size(), 8U);
  EXPECT_EQ(images.count(read_file("shared.stl")), 1U);
  EXPECT_EQ(names(), std::set<std::string>{"shared.stl"});
}

TEST(PlotFamily, OtherNamesAreNotHandled) {
  KvnInterpreter interpreter(nullptr);
  for (const char* name : {"plot2d", "Plot", "export", "plot_", ""}) {
    EXPECT_FALSE(eval_plot_builtin_with_kwargs(name, {}, {}, interpreter, Environment()).handled()) << name;
  }
}

}  // namespace
}  // namespace korvane::script
