// The plot family's entry and rows, number series, and the line plot `plot` with its
// two renderings: the text chart and the SVG document.
#include "script/builtins/plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/plotting/number_forms.hpp"
#include "core/quantity/text.hpp"
#include "core/text/escape.hpp"
#include "core/text/unicode.hpp"
#include "script/builtins/plot_members.hpp"

namespace korvane::script {
namespace {

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

struct PlotBuiltinRow {
  std::string_view name;
  std::size_t min_args;
  std::size_t max_args;
  PlotFunction function;
  std::string_view help;
};

constexpr PlotBuiltinRow kRows[] = {
#define KORVANE_PLOT_BUILTIN(name, min, max, function, help) {name, min, max, function, help},
#include "script/builtins/plot_rows.inc"
#undef KORVANE_PLOT_BUILTIN
};

constexpr std::string_view kDefaultLineTitle = "Korvane Live Plot";

// The text chart: 46 resampled columns drawn in 8 rows, labels in an 18-wide field.
constexpr int kChartColumns = 46;
constexpr int kChartRows = 8;
constexpr std::size_t kLabelWidth = 18;
constexpr std::size_t kAxisLabelRoom = 58;

// A number in the three-decimal exponent form followed by " unit" when there is one,
// trimmed of white space.
std::string axis_label(double value, std::string_view unit) {
  std::string label;
  plotting::append_e3(label, value);
  if (!unit.empty()) {
    label += ' ';
    label += unit;
  }
  return std::string(unicode::trim(label));
}

// `label` right-aligned in a field of kLabelWidth code points (never cut).
void append_right_aligned(std::string& out, std::string_view label) {
  const std::size_t width = unicode::code_point_count(label);
  if (width < kLabelWidth) out.append(kLabelWidth - width, ' ');
  out += label;
}

// The curve's value at `xc`: the ends outside the points, else linear between the
// first pair of neighbours around it.
double chart_column_value(std::span<const PlotPoint> sorted, double xc) {
  const PlotPoint& first = sorted.front();
  const PlotPoint& last = sorted.back();
  if (sorted.size() == 1 || first.x >= xc) return first.y;
  if (xc >= last.x) return last.y;
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    const PlotPoint& a = sorted[i];
    const PlotPoint& b = sorted[i + 1];
    if (a.x <= xc && xc <= b.x) {
      if (std::fabs(b.x - a.x) > 1e-12) return a.y + (b.y - a.y) * (xc - a.x) / (b.x - a.x);
      return a.y;
    }
  }
  return first.y;  // no neighbours around xc: a NaN is in the way
}

// The smallest and largest of `values`, NaN left out (+inf and -inf when all are NaN).
template <class Values, class Get>
std::pair<double, double> finite_order_extremes(const Values& values, Get get) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const auto& item : values) {
    const double v = get(item);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return {lo, hi};
}

void append_point(std::string& out, double px, double py) {
  plotting::append_fixed(out, px, 1);
  out += ',';
  plotting::append_fixed(out, py, 1);
}

void append_escaped(std::string& out, std::string_view text) { text::append_markup_escaped(out, text); }

}  // namespace

BuiltinOutcome eval_plot_builtin_with_kwargs(std::string_view member, std::span<const KvnValue> args,
                                             const KeywordArgs& kwargs, const KvnInterpreter& interpreter,
                                             const Environment& env) {
  for (const PlotBuiltinRow& row : kRows) {
    if (row.name == member) return row.function(args, kwargs, interpreter, env);
  }
  return BuiltinOutcome::not_handled();
}

double plotted_mean(const Quantity& q) { return q.mean() * repr_number_scale(q.unit()); }

NumberSeries extract_vec_f64_and_unit(const KvnValue& value) {
  NumberSeries series;
  switch (value.kind()) {
    case ValueKind::Number:
      series.values.push_back(value.as_number());
      break;
    case ValueKind::Quantity:
      series.values.push_back(plotted_mean(value.as_quantity()));
      series.unit = value.as_quantity().unit().repr();
      break;
    case ValueKind::Vector: {
      const std::span<const KvnValue> items = value.as_vector();
      series.values.reserve(items.size());
      for (const KvnValue& item : items) {
        if (item.is(ValueKind::Number)) {
          series.values.push_back(item.as_number());
        } else if (item.is(ValueKind::Quantity)) {
          series.values.push_back(plotted_mean(item.as_quantity()));
          if (series.unit.empty()) series.unit = item.as_quantity().unit().repr();
        }
      }
      break;
    }
    default:
      break;
  }
  return series;
}

void sort_points_by_x(std::vector<PlotPoint>& points) {
  // Bottom-up merge sort: a right element goes first only when its x is less than the
  // left one's, so equal (and NaN) x keep their order and every step is defined.
  const std::size_t n = points.size();
  if (n < 2) return;
  std::vector<PlotPoint> buffer(n);
  PlotPoint* from = points.data();
  PlotPoint* to = buffer.data();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t k = lo;
      while (i < mid && j < hi) to[k++] = from[j].x < from[i].x ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != points.data()) std::copy(from, from + n, points.data());
}

std::string draw_ascii_plot(std::span<const PlotPoint> sorted, std::string_view title, std::string_view x_unit,
                            std::string_view y_unit) {
  const double xmin = sorted.front().x;
  const double xmax = sorted.back().x;
  std::array<double, kChartColumns> column{};
  for (int c = 0; c < kChartColumns; ++c) {
    const double xc = xmin + (xmax - xmin) * c / (kChartColumns - 1);
    column[static_cast<std::size_t>(c)] = chart_column_value(sorted, xc);
  }
  const auto [ymin, ymax] = finite_order_extremes(column, [](double v) { return v; });
  const double range = ymax != ymin ? ymax - ymin : 1.0;

  std::string out;
  out += "  📊 ";
  out += title;
  out += '\n';
  append_right_aligned(out, axis_label(ymax, y_unit));
  out += " ┐\n";
  for (int k = kChartRows - 1; k >= 0; --k) {
    const double level = ymin + (static_cast<double>(k) / (kChartRows - 1)) * range;
    out.append(19, ' ');
    out += "│ ";
    for (const double yc : column) {
      if (std::fabs(yc - level) / range < 0.0625) {
        out += "█";
      } else if (yc > level) {
        out += "░";
      } else {
        out += ' ';
      }
    }
    out += '\n';
  }
  append_right_aligned(out, axis_label(ymin, y_unit));
  out += " └";
  for (int c = 0; c < kChartColumns; ++c) out += "─";
  out += '\n';
  const std::string left = axis_label(xmin, x_unit);
  const std::string right = axis_label(xmax, x_unit);
  out.append(21, ' ');
  out += left;
  const std::size_t labels = left.size() + right.size();  // bytes, as the chart has always counted
  out.append(labels < kAxisLabelRoom ? kAxisLabelRoom - labels : 1, ' ');
  out += right;
  return out;
}

std::string draw_svg_plot(std::span<const PlotPoint> sorted, std::string_view title, std::string_view x_unit,
                          std::string_view y_unit) {
  // Only pairs with both coordinates finite are drawn and set the scales; with none, the
  // scales run from 0.
  const auto finite = [](const PlotPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  const auto first = std::find_if(sorted.begin(), sorted.end(), finite);
  const auto last = std::find_if(sorted.rbegin(), sorted.rend(), finite);
  const double xmin = first != sorted.end() ? first->x : 0.0;
  const double xmax = last != sorted.rend() ? last->x : 0.0;
  const double xr = xmax != xmin ? xmax - xmin : 1.0;
  double ymin = std::numeric_limits<double>::infinity();
  double ymax = -ymin;
  for (const PlotPoint& p : sorted) {
    if (!finite(p)) continue;
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  if (first == sorted.end()) ymin = ymax = 0.0;
  const double yr = ymax != ymin ? ymax - ymin : 1.0;

  // The line in runs of points that can be drawn: a point whose place is not finite (a
  // coordinate that is not, or a scale that overflowed) breaks the line there.
  struct Run {
    std::string points;
    double left = 0;   // the x place of its first point
    double right = 0;  // and of its last
  };
  std::vector<Run> runs;
  bool in_run = false;
  for (const PlotPoint& p : sorted) {
    const double px = (p.x - xmin) / xr * 490 + 80;
    const double py = (1 - (p.y - ymin) / yr) * 260 + 40;
    if (!std::isfinite(px) || !std::isfinite(py)) {
      in_run = false;
      continue;
    }
    if (!in_run) runs.push_back({{}, px, px});
    Run& run = runs.back();
    if (in_run) run.points += ' ';
    append_point(run.points, px, py);
    run.right = px;
    in_run = true;
  }
  // The area under each run reaches down to the axis; the first starts at the plot
  // area's left edge and the last ends at its right edge.
  if (!runs.empty()) {
    runs.front().left = 80;
    runs.back().right = 570;
  }

  std::size_t drawn = 0;
  for (const Run& run : runs) drawn += run.points.size();
  std::string out;
  out.reserve(2 * drawn + 200 * runs.size() + 1400 + title.size());
  out +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 600 350\" width=\"600\" height=\"350\" "
      "style=\"background-color:#1e1e1e; font-family:sans-serif;\">"
      "<rect width=\"100%\" height=\"100%\" fill=\"#1e1e1e\"/>"
      "<text x=\"300\" y=\"25\" fill=\"#569cd6\" font-size=\"14\" font-weight=\"bold\" text-anchor=\"middle\">";
  append_escaped(out, title);
  out +=
      "</text>"
      "<rect x=\"80\" y=\"40\" width=\"490\" height=\"260\" fill=\"#252526\" stroke=\"#444444\" stroke-width=\"1\"/>";
  for (const Run& run : runs) {
    out += "<polygon points=\"";
    append_point(out, run.left, 300);
    out += ' ';
    out += run.points;
    out += ' ';
    append_point(out, run.right, 300);
    out += "\" fill=\"#4ec9b0\" fill-opacity=\"0.15\"/>";
  }
  for (const Run& run : runs) {
    out += "<polyline points=\"";
    out += run.points;
    out += "\" fill=\"none\" stroke=\"#4ec9b0\" stroke-width=\"2.5\" stroke-linecap=\"round\"/>";
  }
  out += "<text x=\"80\" y=\"52\" fill=\"#cccccc\" font-size=\"10\" text-anchor=\"end\" dx=\"-8\">";
  plotting::append_e3(out, ymax);
  out += "</text><text x=\"80\" y=\"300\" fill=\"#cccccc\" font-size=\"10\" text-anchor=\"end\" dx=\"-8\">";
  plotting::append_e3(out, ymin);
  out += "</text><text x=\"80\" y=\"320\" fill=\"#cccccc\" font-size=\"10\" text-anchor=\"middle\">";
  plotting::append_e3(out, xmin);
  out += "</text><text x=\"570\" y=\"320\" fill=\"#cccccc\" font-size=\"10\" text-anchor=\"middle\">";
  plotting::append_e3(out, xmax);
  out += "</text><text x=\"300\" y=\"338\" fill=\"#cccccc\" font-size=\"11\" text-anchor=\"middle\">x";
  if (!x_unit.empty()) {
    out += " (";
    append_escaped(out, x_unit);
    out += ')';
  }
  out +=
      "</text><text x=\"15\" y=\"170\" fill=\"#cccccc\" font-size=\"11\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 15 170)\">y";
  if (!y_unit.empty()) {
    out += " (";
    append_escaped(out, y_unit);
    out += ')';
  }
  out += "</text></svg>";
  return out;
}

Result<KvnValue> plot_line(std::span<const KvnValue> args, const KeywordArgs&, const KvnInterpreter&,
                           const Environment&) {
  if (args.empty()) return std::unexpected(KorvaneError::generic("plot expects at least 1 argument"));
  const std::string title =
      args.size() >= 3 && args[2].is(ValueKind::String) ? args[2].as_string() : std::string(kDefaultLineTitle);
  NumberSeries xs;
  NumberSeries ys;
  if (args.size() == 1) {
    ys = extract_vec_f64_and_unit(args[0]);
    xs.values.resize(ys.values.size());
    for (std::size_t i = 0; i < xs.values.size(); ++i) xs.values[i] = static_cast<double>(i);
  } else {
    xs = extract_vec_f64_and_unit(args[0]);
    ys = extract_vec_f64_and_unit(args[1]);
  }
  PlotValue plot{title, xs.unit, ys.unit, {}, {}};
  if (xs.values.empty() || ys.values.empty()) {
    plot.text = fmt::format("📊 {}: [No data points]", title);
    return KvnValue::plot(std::move(plot));
  }
  const std::size_t n = std::min(xs.values.size(), ys.values.size());
  std::vector<PlotPoint> points(n);
  for (std::size_t i = 0; i < n; ++i) points[i] = {xs.values[i], ys.values[i]};
  // Both renderings sort the same pairs the same way: sorted once, drawn twice.
  sort_points_by_x(points);
  plot.text = draw_ascii_plot(points, title, xs.unit, ys.unit);
  plot.markup = draw_svg_plot(points, title, xs.unit, ys.unit);
  return KvnValue::plot(std::move(plot));
}

}  // namespace korvane::script
