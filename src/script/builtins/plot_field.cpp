// The vector-field plot `plot_field` and the parallel-coordinates plot `plot_nd`, and
// the parsing of the expression texts that the field and surface plots sample.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/plotting/number_forms.hpp"
#include "core/text/escape.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/mod.hpp"
#include "script/builtins/plot.hpp"
#include "script/builtins/plot_members.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {
namespace {

// Samples per axis: 12 × 12 = 144 points over [-2, 2] in x and y, spaced 4/11 ≈ 0.364 apart.
constexpr int kFieldGrid = 12;
constexpr std::string_view kDefaultNdTitle = "N-Dimensional Parallel Coordinates Plot";

// A sampled component: a Number's value, a Quantity's mean, 0 for anything else and for
// a failed evaluation; a failure that ends the whole evaluation (the interrupt, a depth
// guard) is passed on.
Result<double> sampled_number(Result<KvnValue> value) {
  // Only a failure for which ends_evaluation holds is passed up; any other failed point reads as
  // 0, so one bad point does not fail the whole plot.
  if (!value) {
    if (ends_evaluation(value.error())) return std::unexpected(std::move(value).error());
    return 0.0;
  }
  if (value->is(ValueKind::Number)) return value->as_number();
  if (value->is(ValueKind::Quantity)) return value->as_quantity().mean();
  return 0.0;
}

// The arrow of the field (u, v) at (px, py), or nothing when its end is not a finite
// place (a component that is not finite): such a point is left out of the drawing.
std::string field_arrow(double px, double py, double u, double v) {
  // The arrow is scaled to 15 px, but the factor is capped at 18, so a field weaker than 15/18
  // draws shorter. For (3, 4): m = 5, s = 3, and the end moves by (9, -12). For (0.5, 0): s = 18,
  // so the arrow is 9 px.
  const double m = std::sqrt(u * u + v * v);
  const double s = m > 1e-6 ? std::min(15 / m, 18.0) : 0.0;
  // Hue runs from 240 at magnitude 0 down to 0 at magnitude 5 and above; magnitude 2.5 gives 120.
  const double hue = std::clamp(240 - 240 * std::min(m / 5, 1.0), 0.0, 240.0);
  const double x2 = px + u * s;
  // SVG y grows downward, so a positive v has to lower y.
  const double y2 = py - v * s;
  // An infinite component gives m = inf and s = 0, and inf * 0 is NaN, so this check also drops
  // infinite fields.
  if (!std::isfinite(x2) || !std::isfinite(y2)) return {};
  std::string out = "<line x1=\"";
  plotting::append_fixed(out, px, 1);
  out += "\" y1=\"";
  plotting::append_fixed(out, py, 1);
  out += "\" x2=\"";
  plotting::append_fixed(out, x2, 1);
  out += "\" y2=\"";
  plotting::append_fixed(out, y2, 1);
  out += "\" stroke=\"hsl(";
  plotting::append_whole(out, hue);
  out += ",80%,60%)\" stroke-width=\"2\" marker-end=\"url(#arrow)\"/>";
  return out;
}

}  // namespace

// x and y are the free variables. A bare expression is used as it stands; for an assignment such
// as `f = x*y` its right side is sampled. Any statement after the first is ignored. An empty
// program, or any other first statement, fails with `failure`.
Result<ast::Expr> parse_plot_expression(std::string_view text, const Environment& globals, std::string_view failure) {
  constexpr std::string_view kVariables[] = {"x", "y"};
  KORVANE_TRY(const std::string spliced, preprocess_symbolic_expression(text, globals, kVariables));
  KORVANE_TRY(ast::Program program, parse_kvn(spliced, kVariables));
  if (!program.statements.empty()) {
    ast::Statement& first = program.statements.front();
    if (auto* expression = first.get_if<ast::Expression>()) return std::move(expression->expr);
    if (auto* assignment = first.get_if<ast::Assignment>()) return std::move(assignment->value);
  }
  return std::unexpected(KorvaneError::generic(std::string(failure)));
}

Result<std::string> draw_vector_field_svg(std::string_view u_text, std::string_view v_text, std::string_view title,
                                          const KvnInterpreter& interpreter) {
  constexpr std::string_view kFailure = "Failed to parse field expression";
  // Both texts are parsed before any point is evaluated, so a bad v fails before any sampling is
  // done.
  KORVANE_TRY(const ast::Expr u, parse_plot_expression(u_text, interpreter.globals(), kFailure));
  KORVANE_TRY(const ast::Expr v, parse_plot_expression(v_text, interpreter.globals(), kFailure));
  // Each point sees its own copy of the globals; one frozen copy makes those cheap.
  Environment globals = interpreter.globals();
  globals.freeze();

  std::string arrows;
  for (int i = 0; i < kFieldGrid; ++i) {
    for (int j = 0; j < kFieldGrid; ++j) {
      // Index i maps x from -2 to 2 and px from 60 to 540. Index j maps py from 350 at j = 0 to 50
      // at j = 11, so y points up. For example, i = 11 gives x = 2 and px = 540.
      const double x = -2 + 4.0 * i / (kFieldGrid - 1);
      const double y = -2 + 4.0 * j / (kFieldGrid - 1);
      const double px = 60 + 480.0 * i / (kFieldGrid - 1);
      const double py = 50 + 300 * (1 - static_cast<double>(j) / (kFieldGrid - 1));
      // Each point binds x and y in its own copy, so no binding carries over to the next point.
      Environment point = globals;
      point.bind("x", KvnValue::number(x));
      point.bind("y", KvnValue::number(y));
      KORVANE_TRY(const double uv, sampled_number(interpreter.eval_expr(u, point)));
      KORVANE_TRY(const double vv, sampled_number(interpreter.eval_expr(v, point)));
      const std::string arrow = field_arrow(px, py, uv, vv);
      if (arrow.empty()) continue;
      // The newline goes only between arrows; the first arrow has none.
      if (!arrows.empty()) arrows += '\n';
      arrows += arrow;
    }
  }

  // marker-end in each arrow refers to the `arrow` marker defined in these defs.
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 600 400\" width=\"100%\" height=\"100%\">"
      "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"5\" refY=\"5\" markerWidth=\"6\" markerHeight=\"6\" "
      "orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#58a6ff\"/></marker></defs>"
      "<rect width=\"100%\" height=\"100%\" fill=\"#0d1117\"/>"
      "<text x=\"300\" y=\"30\" text-anchor=\"middle\" fill=\"#58a6ff\" font-family=\"sans-serif\" font-size=\"16\" "
      "font-weight=\"bold\">";
  text::append_markup_escaped(out, title);
  out += "</text>";
  out += arrows;
  out += "</svg>";
  return out;
}

// Precondition: rows is not empty (front() is read). The axis count comes from the first row.
// max(d, 2) keeps the divisor at 1 or more when d is 0 or 1. With d = 4: axes = 3, and the x
// positions are 60, 226.7, 393.3 and 560.
std::string draw_parallel_coordinates_svg(std::span<const std::vector<double>> rows, std::string_view title) {
  const std::size_t d = rows.front().size();
  const double n = static_cast<double>(rows.size());
  const double axes = static_cast<double>(std::max<std::size_t>(d, 2) - 1);
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 600 400\" width=\"100%\" height=\"100%\">"
      "<rect width=\"100%\" height=\"100%\" fill=\"#0d1117\"/>"
      "<text x=\"300\" y=\"35\" text-anchor=\"middle\" fill=\"#58a6ff\" font-family=\"sans-serif\" font-size=\"16\" "
      "font-weight=\"bold\">";
  text::append_markup_escaped(out, title);
  out += "</text>";
  // Each row is one line across the axes; a value that is not a number breaks its line
  // there (a value beyond the scale, infinities included, sits on its edge). A row with
  // no value to draw keeps one empty line.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> runs(1);
    // A row shorter than the first ends its line at its own last value.
    const std::size_t count = std::min(d, rows[r].size());
    for (std::size_t j = 0; j < count; ++j) {
      const double v = rows[r][j];
      if (std::isnan(v)) {
        // A new run starts only if the current one has points, so several NaNs in a row make no
        // empty runs.
        if (!runs.back().empty()) runs.emplace_back();
        continue;
      }
      // The drawable range is -10 to 10, clamped. c = 1 maps to y 60, c = -1 to y 350, and v = 0
      // to y 205.
      double c = v / 10;
      if (c < -1) c = -1;
      if (c > 1) c = 1;
      std::string& run = runs.back();
      if (!run.empty()) run += ' ';
      plotting::append_fixed(run, 60 + static_cast<double>(j) * 500 / axes, 1);
      run += ',';
      plotting::append_fixed(run, 60 + 290 * (1 - (c + 1) / 2), 1);
    }
    // This drops the empty run left by a trailing NaN. A row with no values keeps its single empty
    // run.
    if (runs.size() > 1 && runs.back().empty()) runs.pop_back();
    for (const std::string& run : runs) {
      // Every polyline is preceded by a newline except the very first one drawn.
      if (r > 0 || &run != &runs.front()) out += '\n';
      out += "<polyline points=\"";
      out += run;
      out += "\" fill=\"none\" stroke=\"hsl(";
      // Row hues are spread evenly round the wheel; with 4 rows they are 0, 90, 180 and 270.
      plotting::append_whole(out, std::fmod(static_cast<double>(r) * 360 / n, 360.0));
      out += ",70%,60%)\" stroke-width=\"2\" opacity=\"0.75\"/>";
    }
  }
  out += "</svg>";
  return out;
}

Result<KvnValue> plot_field(std::span<const KvnValue> args, const KeywordArgs&, const KvnInterpreter& interpreter,
                            const Environment&) {
  // The first two arguments must be the u and v expression texts. A third argument is used as the
  // title only if it is a string.
  if (args.empty() || !args[0].is(ValueKind::String)) {
    return std::unexpected(KorvaneError::generic("plot_field expects u(x, y) expression string"));
  }
  if (args.size() < 2 || !args[1].is(ValueKind::String)) {
    return std::unexpected(KorvaneError::generic("plot_field expects v(x, y) expression string"));
  }
  const std::string& u = args[0].as_string();
  const std::string& v = args[1].as_string();
  const std::string title = args.size() >= 3 && args[2].is(ValueKind::String)
                                ? args[2].as_string()
                                : fmt::format("Vector Field Plot: F = ({}, {})", u, v);
  KORVANE_TRY(std::string svg, draw_vector_field_svg(u, v, title, interpreter));
  std::string text = fmt::format("↗️ {} [Vector Field View]", title);
  // The plot value takes the title, the strings "x" and "y", the one-line text and the SVG
  // drawing.
  return KvnValue::plot(PlotValue{title, "x", "y", std::move(text), std::move(svg)});
}

Result<KvnValue> plot_nd(std::span<const KvnValue> args, const KeywordArgs&, const KvnInterpreter&,
                         const Environment&) {
  if (args.empty() || !args[0].is(ValueKind::Vector)) {
    return std::unexpected(KorvaneError::generic("plot_nd expects a 2D matrix of data points"));
  }
  const std::string title =
      args.size() >= 2 && args[1].is(ValueKind::String) ? args[1].as_string() : std::string(kDefaultNdTitle);
  std::vector<std::vector<double>> rows;
  // Elements that are not vectors are skipped. Items that are neither Number nor Quantity become
  // 0, so each row is as long as its element.
  for (const KvnValue& element : args[0].as_vector()) {
    if (!element.is(ValueKind::Vector)) continue;
    std::vector<double>& row = rows.emplace_back();
    for (const KvnValue& item : element.as_vector()) {
      if (item.is(ValueKind::Number)) {
        row.push_back(item.as_number());
      } else if (item.is(ValueKind::Quantity)) {
        row.push_back(item.as_quantity().mean());
      } else {
        row.push_back(0.0);
      }
    }
  }
  // This error also covers a matrix with no vector elements, such as [1, 2, 3]. An element that is
  // an empty vector still makes a row.
  if (rows.empty()) return std::unexpected(KorvaneError::generic("plot_nd matrix is empty"));
  std::string svg = draw_parallel_coordinates_svg(rows, title);
  // The dimension count reported is the first row's length, which is also the axis count used in
  // the drawing.
  std::string text = fmt::format("🌐 {} [N-D Parallel Coordinates: {} dimensions, {} samples]", title,
                                 rows.front().size(), rows.size());
  return KvnValue::plot(PlotValue{title, "dim", "val", std::move(text), std::move(svg)});
}

}  // namespace korvane::script
