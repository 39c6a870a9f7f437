// The plot family: line plots (a text chart and an SVG document), vector fields,
// parallel coordinates, 3-D surfaces and mesh export; one row per member in
// plot_rows.inc. The renderers are declared here for the tests and benchmarks.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/builtins/outcome.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;

// The member named `member` exactly, or not handled for any other name.
BuiltinOutcome eval_plot_builtin_with_kwargs(std::string_view member, std::span<const KvnValue> args,
                                             const KeywordArgs& kwargs, const KvnInterpreter& interpreter,
                                             const Environment& env);

// The numbers a value carries, and their unit text.
struct NumberSeries {
  std::vector<double> values;
  std::string unit;
};

// The number a plot writes beside a quantity's unit text: its mean, scaled where that
// text names no scale (`repr_number_scale`: 100 km / 2 h is 13.89 beside "m * s^-1").
double plotted_mean(const Quantity& q);

// A Number: itself, no unit. A Quantity: its plotted mean and its unit's text. A Vector: each
// Number item's value and each Quantity item's plotted mean, in order (other items skipped),
// with the unit text of the first Quantity item that has one. Anything else: nothing.
NumberSeries extract_vec_f64_and_unit(const KvnValue& value);

struct PlotPoint {
  double x;
  double y;
};

// Sorts by x with a stable merge sort whose one comparison is `a.x < b.x`: equal x keep
// their order, and a NaN x (equal to everything) cannot break the sort.
void sort_points_by_x(std::vector<PlotPoint>& points);

// The 12-line text chart of `sorted` (at least one point, sorted by x): the curve
// resampled to 46 columns and drawn in 8 rows, with its value and x labels.
std::string draw_ascii_plot(std::span<const PlotPoint> sorted, std::string_view title, std::string_view x_unit,
                            std::string_view y_unit);
// The line-plot SVG document of `sorted` (at least one point, sorted by x); the title
// and unit texts are written as markup-escaped text.
std::string draw_svg_plot(std::span<const PlotPoint> sorted, std::string_view title, std::string_view x_unit,
                          std::string_view y_unit);

// The expression of a plot's expression text: the text with the script's user
// functions spliced in, parsed with x and y read as the variables wherever they stand,
// and the first statement's expression (or an assignment's value). `failure` is the
// message when there is no such statement.
Result<ast::Expr> parse_plot_expression(std::string_view text, const Environment& globals, std::string_view failure);

// The 12 x 12 arrow field of u(x, y), v(x, y) over [-2, 2]², evaluated in copies of the
// interpreter's globals; the SVG document, or the error of parsing u or v.
Result<std::string> draw_vector_field_svg(std::string_view u_text, std::string_view v_text, std::string_view title,
                                          const KvnInterpreter& interpreter);

// The parallel-coordinates SVG of `rows` (at least one): one polyline per row over the
// first row's number of axes; a shorter row's polyline ends with its last value.
std::string draw_parallel_coordinates_svg(std::span<const std::vector<double>> rows, std::string_view title);

}  // namespace korvane::script
