// The 3-D members of the plot family: `plot3d` (a surface as the viewer page) and
// `export3d` / `export_3d` (the same surface written as a mesh file). The surface is an
// expression text in x and y or a user function of two parameters, sampled on a
// 25 x 25 grid.
#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/plotting/file_write.hpp"
#include "core/plotting/mesh.hpp"
#include "core/quantity/text.hpp"
#include "script/builtins/plot.hpp"
#include "script/builtins/plot_members.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/interpreter/unit_text.hpp"

namespace korvane::script {
namespace {

constexpr int kGrid = 25;
constexpr std::string_view kDefaultTitle = "3D Surface Plot";
constexpr std::string_view kSourceMessage =
    "plot3d/export3d expects a function (e.g. fn P(x, y)) or expression string as first argument";

// One horizontal axis: its bounds, the unit text shown for it, and the unit of a range
// start that set it (handed to a sampled function as it is).
struct Axis {
  double min = -2;
  double max = 2;
  std::string unit_text = "m";
  std::optional<RationalUnit> start_unit;
};

struct SurfaceSettings {
  std::string title{kDefaultTitle};
  std::string file = "plot_3d.stl";
  std::string format = "stl";
  Axis x;
  Axis y;
};

// The extension of a file name's last path component: the text after its last "."
// (possibly empty), or nothing when that component has no ".".
std::optional<std::string> file_extension(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

void set_file(SurfaceSettings& settings, const std::string& file) {
  settings.file = file;
  if (std::optional<std::string> extension = file_extension(file)) settings.format = std::move(*extension);
}

// A range keyword: a Number or Quantity start sets the minimum (a Quantity also the
// unit), and the end, read in the start's unit when both are quantities, the maximum.
// The axis holds the numbers written beside the unit's text: where that text names no
// scale, the bounds are taken in the unit of scale 1 (a plain end is read in the start's
// unit first), which the sampled function then receives.
Result<void> apply_range(Axis& axis, const RangeValue& range) {
  const KvnValue& start = range.start;
  const KvnValue& end = range.end;
  double end_scale = 1.0;
  if (start.is(ValueKind::Number)) {
    axis.min = start.as_number();
  } else if (start.is(ValueKind::Quantity)) {
    const Quantity& q = start.as_quantity();
    end_scale = repr_number_scale(q.unit());
    axis.min = q.mean() * end_scale;
    axis.unit_text = q.unit().repr();
    axis.start_unit = q.unit();
    if (end_scale != 1.0) axis.start_unit->set_scale(1.0);
  }
  if (end.is(ValueKind::Number)) {
    axis.max = end.as_number() * end_scale;
  } else if (end.is(ValueKind::Quantity)) {
    if (start.is(ValueKind::Quantity)) {
      KORVANE_TRY(const Quantity in_start_unit, end.as_quantity().convert_to(*axis.start_unit));
      axis.max = in_start_unit.mean();
    } else {
      axis.max = end.as_quantity().mean();
    }
  }
  return {};
}

bool is_name(std::string_view name, std::string_view a, std::string_view b) { return name == a || name == b; }

// Keywords in call order, then the positionals over them.
Result<SurfaceSettings> read_settings(std::span<const KvnValue> args, const KeywordArgs& kwargs, bool exporting) {
  SurfaceSettings settings;
  for (const auto& [name, value] : kwargs) {
    if (name == "title" && value.is(ValueKind::String)) {
      settings.title = value.as_string();
    } else if (is_name(name, "file", "filename") && value.is(ValueKind::String)) {
      set_file(settings, value.as_string());
    } else if (name == "format" && value.is(ValueKind::String)) {
      settings.format = value.as_string();
    } else if (is_name(name, "x", "x_range") && value.is(ValueKind::Range)) {
      KORVANE_CHECK(apply_range(settings.x, value.as_range()));
    } else if (is_name(name, "y", "y_range") && value.is(ValueKind::Range)) {
      KORVANE_CHECK(apply_range(settings.y, value.as_range()));
    }
  }
  if (args.size() >= 2 && args[1].is(ValueKind::String)) {
    if (exporting) {
      set_file(settings, args[1].as_string());
    } else {
      settings.title = args[1].as_string();
    }
  }
  if (exporting && args.size() >= 3 && args[2].is(ValueKind::String)) settings.format = args[2].as_string();
  return settings;
}

std::vector<double> grid(const Axis& axis) {
  std::vector<double> values(kGrid);
  for (int i = 0; i < kGrid; ++i) values[static_cast<std::size_t>(i)] = axis.min + (axis.max - axis.min) * i / (kGrid - 1);
  return values;
}

// The heights and the unit text of the first quantity among them that has one.
struct Samples {
  std::vector<double> z;
  std::string z_unit;

  void add(const KvnValue& value) {
    if (value.is(ValueKind::Number)) {
      z.push_back(value.as_number());
    } else if (value.is(ValueKind::Quantity)) {
      z.push_back(plotted_mean(value.as_quantity()));
      if (z_unit.empty()) z_unit = value.as_quantity().unit().repr();
    } else {
      z.push_back(0.0);
    }
  }
};

// The expression evaluated at every grid point in a copy of the caller's environment
// with x and y bound; a point that fails counts 0, unless its failure ends the whole
// evaluation (the interrupt, a depth guard), which ends the sampling.
Result<Samples> sample_expression(const std::string& text, const std::vector<double>& xs,
                                  const std::vector<double>& ys, const KvnInterpreter& interpreter,
                                  const Environment& env) {
  KORVANE_TRY(const ast::Expr expr, parse_plot_expression(text, interpreter.globals(), "Failed to parse 3D expression"));
  Environment caller = env;
  caller.freeze();  // so each point's copy shares it
  Samples samples;
  samples.z.reserve(xs.size() * ys.size());
  for (const double y : ys) {
    for (const double x : xs) {
      Environment point = caller;
      point.bind("x", KvnValue::number(x));
      point.bind("y", KvnValue::number(y));
      Result<KvnValue> value = interpreter.eval_expr(expr, point);
      if (value) {
        samples.add(*value);
      } else if (ends_evaluation(value.error())) {
        return std::unexpected(std::move(value).error());
      } else {
        samples.z.push_back(0.0);
      }
    }
  }
  return samples;
}

// The unit a sampled function receives on an axis: the range start's own unit, else the
// axis unit text read against configuration; none when that text does not read.
std::optional<RationalUnit> argument_unit(const Axis& axis) {
  if (axis.start_unit) {
    if (axis.unit_text.empty()) return std::nullopt;
    return axis.start_unit;
  }
  Result<RationalUnit> unit = resolve_unit_text(axis.unit_text);
  if (!unit) return std::nullopt;
  return std::move(*unit);
}

KvnValue argument(double value, const std::optional<RationalUnit>& unit) {
  if (unit) return KvnValue::quantity(UncertaintyValue::exact(value), *unit);
  return KvnValue::number(value);
}

// The function called at every grid point; the first failing call ends the sampling.
Result<Samples> sample_function(const ast::FunctionDefNode& function, const SurfaceSettings& settings,
                                const std::vector<double>& xs, const std::vector<double>& ys,
                                const KvnInterpreter& interpreter, const Environment& env) {
  const std::optional<RationalUnit> x_unit = argument_unit(settings.x);
  const std::optional<RationalUnit> y_unit = argument_unit(settings.y);
  Samples samples;
  samples.z.reserve(xs.size() * ys.size());
  for (const double y : ys) {
    for (const double x : xs) {
      std::vector<KvnValue> arguments;
      arguments.reserve(2);
      arguments.push_back(argument(x, x_unit));
      arguments.push_back(argument(y, y_unit));
      KORVANE_TRY(const KvnValue value, interpreter.call_function_node_at(function, std::move(arguments), env));
      samples.add(value);
    }
  }
  return samples;
}

// The sampled mesh, with the title a function source gives under the default title.
Result<Mesh3DData> sample_surface(std::span<const KvnValue> args, SurfaceSettings& settings,
                                  const KvnInterpreter& interpreter, const Environment& env) {
  const std::vector<double> xs = grid(settings.x);
  const std::vector<double> ys = grid(settings.y);
  Samples samples;
  if (!args.empty() && args[0].is(ValueKind::String)) {
    KORVANE_TRY(samples, sample_expression(args[0].as_string(), xs, ys, interpreter, env));
  } else if (!args.empty() && args[0].is(ValueKind::Function)) {
    const ast::FunctionDefNode& function = args[0].as_function();
    if (settings.title == kDefaultTitle) {
      settings.title = fmt::format("3D Surface: fn {}({}, {})", function.name,
                                   function.params.size() >= 1 ? function.params[0] : "x",
                                   function.params.size() >= 2 ? function.params[1] : "y");
    }
    KORVANE_TRY(samples, sample_function(function, settings, xs, ys, interpreter, env));
  } else {
    return std::unexpected(KorvaneError::generic(std::string(kSourceMessage)));
  }
  const std::string z_label = sanitize_unit_label(samples.z_unit.empty() ? "units" : samples.z_unit);
  return Mesh3DData(settings.title, fmt::format("x ({})", settings.x.unit_text),
                    fmt::format("y ({})", settings.y.unit_text), fmt::format("z ({})", z_label), xs, ys,
                    std::move(samples.z));
}

}  // namespace

Result<KvnValue> plot_surface(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                              const KvnInterpreter& interpreter, const Environment& env) {
  KORVANE_TRY(SurfaceSettings settings, read_settings(args, kwargs, false));
  KORVANE_TRY(const Mesh3DData mesh, sample_surface(args, settings, interpreter, env));
  std::string text = fmt::format("🏔️ {} [3D Surface View]", settings.title);
  return KvnValue::plot(PlotValue{settings.title, settings.x.unit_text, settings.y.unit_text, std::move(text),
                                  mesh.export_html_threejs()});
}

Result<KvnValue> export_surface(std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                const KvnInterpreter& interpreter, const Environment& env) {
  KORVANE_TRY(SurfaceSettings settings, read_settings(args, kwargs, true));
  // A name that cannot be written to, or a format no exporter writes, is refused
  // before anything is sampled for it.
  KORVANE_CHECK(plotting::check_file_target(settings.file));
  KORVANE_CHECK(Mesh3DData::check_export_format(settings.format));
  KORVANE_TRY(const Mesh3DData mesh, sample_surface(args, settings, interpreter, env));
  KORVANE_TRY(const std::string bytes, mesh.export_format(settings.format));
  KORVANE_CHECK(plotting::write_file_replacing(settings.file, bytes));
  return KvnValue::string(fmt::format("✓ Exported 3D mesh '{}' ({})", settings.file, settings.format));
}

}  // namespace korvane::script
