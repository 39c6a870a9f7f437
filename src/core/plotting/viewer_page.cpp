// The viewer page: the template of src/data/viewer_page.html filled with the mesh, the
// three.js build and its orbit controls. Texts are escaped where they land (markup or
// script); the data travels as typed-array literals, finite values only.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/plotting/mesh.hpp"
#include "core/plotting/number_forms.hpp"
#include "core/text/escape.hpp"
#include "data/embedded.hpp"

namespace korvane {
namespace {

using plotting::append_f32_item;
using plotting::append_fixed;
using plotting::append_plain;

// The template's placeholders, written {{NAME}} in the page.
enum class Slot {
  kTitle, kThreeJs, kOrbitControlsJs,
  kXLoF3, kXHiF3, kXLabel, kYLoF3, kYHiF3, kYLabel, kZLoF3, kZHiF3, kZLabel,
  kZHiF2, kZMidF2, kZLoF2,
  kPositions, kIndices, kColors,
  kXMin, kXMax, kYMin, kYMax, kZMin, kZMax,
  kXUnit, kYUnit, kZUnit,
};

struct SlotName {
  std::string_view name;
  Slot slot;
};

constexpr SlotName kSlots[] = {
    {"TITLE", Slot::kTitle},       {"THREE_JS", Slot::kThreeJs}, {"ORBIT_CONTROLS_JS", Slot::kOrbitControlsJs},
    {"X_LO_F3", Slot::kXLoF3},     {"X_HI_F3", Slot::kXHiF3},    {"X_LABEL", Slot::kXLabel},
    {"Y_LO_F3", Slot::kYLoF3},     {"Y_HI_F3", Slot::kYHiF3},    {"Y_LABEL", Slot::kYLabel},
    {"Z_LO_F3", Slot::kZLoF3},     {"Z_HI_F3", Slot::kZHiF3},    {"Z_LABEL", Slot::kZLabel},
    {"Z_HI_F2", Slot::kZHiF2},     {"Z_MID_F2", Slot::kZMidF2},  {"Z_LO_F2", Slot::kZLoF2},
    {"POSITIONS", Slot::kPositions}, {"INDICES", Slot::kIndices}, {"COLORS", Slot::kColors},
    {"X_MIN", Slot::kXMin},        {"X_MAX", Slot::kXMax},       {"Y_MIN", Slot::kYMin},
    {"Y_MAX", Slot::kYMax},        {"Z_MIN", Slot::kZMin},       {"Z_MAX", Slot::kZMax},
    {"X_UNIT", Slot::kXUnit},      {"Y_UNIT", Slot::kYUnit},     {"Z_UNIT", Slot::kZUnit},
};

// The template cut at its placeholders: literal text, then the slot that follows it.
struct Piece {
  std::string_view text;
  std::optional<Slot> slot;
};

std::vector<Piece> cut_template(std::string_view page) {
  std::vector<Piece> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = page.find("{{", from);
    if (open == std::string_view::npos) {
      pieces.push_back({page.substr(from), std::nullopt});
      return pieces;
    }
    const std::size_t close = page.find("}}", open);
    if (close == std::string_view::npos) throw InternalFault("viewer page template: unclosed placeholder");
    const std::string_view name = page.substr(open + 2, close - open - 2);
    std::optional<Slot> slot;
    for (const SlotName& s : kSlots)
      if (s.name == name) slot = s.slot;
    if (!slot) throw InternalFault("viewer page template: unknown placeholder");
    pieces.push_back({page.substr(from, open - from), slot});
    from = close + 2;
  }
}

const std::vector<Piece>& page_pieces() {
  static const std::vector<Piece> pieces = cut_template(data::viewer_page_html);
  return pieces;
}

// An axis range over the values added to it; 0 to 1 while there is none.
class AxisRange {
 public:
  void add(double v) {
    lo_ = std::fmin(lo_, v);
    hi_ = std::fmax(hi_, v);
  }
  double lo() const { return empty() ? 0.0 : lo_; }
  double hi() const { return empty() ? 1.0 : hi_; }

 private:
  bool empty() const { return lo_ > hi_; }
  double lo_ = std::numeric_limits<double>::infinity();
  double hi_ = -std::numeric_limits<double>::infinity();
};

// What the page draws: the points whose three coordinates are finite (as the page's
// 32-bit floats), numbered afresh, and the faces whose three points all are, with the
// ranges of those points as sampled (the page maps its drawn box onto them). Heights are
// normalised over the finite values alone, so that one infinite height neither
// flattens the others nor stretches the view; browsers take no infinity or NaN in a
// geometry.
struct PageSurface {
  std::vector<MeshPoint> points;
  std::vector<MeshFace> faces;
  AxisRange x, y, z;
};

bool all_finite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

std::vector<double> infinities_as_nan(std::vector<double> values) {
  for (double& v : values) {
    if (std::isinf(v)) v = std::numeric_limits<double>::quiet_NaN();
  }
  return values;
}

PageSurface page_surface(const Mesh3DData& mesh) {
  // The normalisation skips NaN: an infinity made NaN is skipped too, and its point is
  // then left out below.
  std::vector<MeshPoint> all;
  if (all_finite(mesh.x_grid) && all_finite(mesh.y_grid) && all_finite(mesh.z_grid)) {
    all = mesh.vertices();
  } else {
    Mesh3DData finite = mesh;
    finite.x_grid = infinities_as_nan(std::move(finite.x_grid));
    finite.y_grid = infinities_as_nan(std::move(finite.y_grid));
    finite.z_grid = infinities_as_nan(std::move(finite.z_grid));
    all = finite.vertices();
  }
  constexpr std::uint64_t kLeftOut = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> number(all.size(), kLeftOut);
  PageSurface surface;
  surface.points.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const MeshPoint& p = all[i];
    // The page holds 32-bit floats: a point beyond their range is left out as well.
    if (!std::isfinite(static_cast<float>(p[0])) || !std::isfinite(static_cast<float>(p[1])) ||
        !std::isfinite(static_cast<float>(p[2]))) {
      continue;
    }
    number[i] = surface.points.size();
    surface.points.push_back(p);
    surface.x.add(p[0]);
    surface.y.add(p[1]);
    surface.z.add(i < mesh.z_grid.size() ? mesh.z_grid[i] : 0.0);  // the height before normalising
  }
  surface.faces.reserve(Mesh3DData::face_count(mesh.rows, mesh.cols));
  Mesh3DData::for_each_face(mesh.rows, mesh.cols, [&](const MeshFace& f) {
    const MeshFace kept{number[f[0]], number[f[1]], number[f[2]]};
    if (kept[0] != kLeftOut && kept[1] != kLeftOut && kept[2] != kLeftOut) surface.faces.push_back(kept);
  });
  return surface;
}

template <class Range, class AppendItem>
void append_list(std::string& out, const Range& items, AppendItem append_item) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    for (const auto v : item) {
      if (!first) out += ", ";
      first = false;
      append_item(out, v);
    }
  }
  out += ']';
}

void append_f32_list(std::string& out, const std::vector<MeshPoint>& triples) {
  append_list(out, triples, [](std::string& o, double v) { append_f32_item(o, static_cast<float>(v)); });
}

}  // namespace

std::string Mesh3DData::export_html_threejs() const {
  const PageSurface surface = page_surface(*this);
  const std::vector<MeshPoint>& points = surface.points;
  const std::vector<MeshFace>& mesh_faces = surface.faces;
  const std::vector<MeshColor> colors = colors_rgb(points);
  const double x_lo = surface.x.lo(), x_hi = surface.x.hi();
  const double y_lo = surface.y.lo(), y_hi = surface.y.hi();
  const double z_lo = surface.z.lo(), z_hi = surface.z.hi();
  const double z_mid = (z_lo + z_hi) * 0.5;
  const std::string x_display = sanitize_unit_label(x_label);
  const std::string y_display = sanitize_unit_label(y_label);
  const std::string z_display = sanitize_unit_label(z_label);

  std::string out;
  out.reserve(data::THREE_JS.size() + data::ORBIT_CONTROLS_JS.size() + data::viewer_page_html.size() +
              2 * title.size() + 22 * 3 * (2 * points.size()) + 12 * 3 * mesh_faces.size() + 1024);
  for (const Piece& piece : page_pieces()) {
    out += piece.text;
    if (!piece.slot) continue;
    switch (*piece.slot) {
      case Slot::kTitle: text::append_markup_escaped(out, title); break;
      case Slot::kThreeJs: out += data::THREE_JS; break;
      case Slot::kOrbitControlsJs: out += data::ORBIT_CONTROLS_JS; break;
      case Slot::kXLoF3: append_fixed(out, x_lo, 3); break;
      case Slot::kXHiF3: append_fixed(out, x_hi, 3); break;
      case Slot::kXLabel: text::append_markup_escaped(out, x_display); break;
      case Slot::kYLoF3: append_fixed(out, y_lo, 3); break;
      case Slot::kYHiF3: append_fixed(out, y_hi, 3); break;
      case Slot::kYLabel: text::append_markup_escaped(out, y_display); break;
      case Slot::kZLoF3: append_fixed(out, z_lo, 3); break;
      case Slot::kZHiF3: append_fixed(out, z_hi, 3); break;
      case Slot::kZLabel: text::append_markup_escaped(out, z_display); break;
      case Slot::kZHiF2: append_fixed(out, z_hi, 2); break;
      case Slot::kZMidF2: append_fixed(out, z_mid, 2); break;
      case Slot::kZLoF2: append_fixed(out, z_lo, 2); break;
      case Slot::kPositions: append_f32_list(out, points); break;
      case Slot::kIndices:
        append_list(out, mesh_faces, [](std::string& o, std::uint64_t i) {
          char digits[16];
          const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(i)).ptr;
          o.append(digits, end);
        });
        break;
      case Slot::kColors: append_f32_list(out, colors); break;
      case Slot::kXMin: append_plain(out, x_lo); break;
      case Slot::kXMax: append_plain(out, x_hi); break;
      case Slot::kYMin: append_plain(out, y_lo); break;
      case Slot::kYMax: append_plain(out, y_hi); break;
      case Slot::kZMin: append_plain(out, z_lo); break;
      case Slot::kZMax: append_plain(out, z_hi); break;
      case Slot::kXUnit: text::append_script_string(out, x_label); break;
      case Slot::kYUnit: text::append_script_string(out, y_label); break;
      case Slot::kZUnit: text::append_script_string(out, z_label); break;
    }
  }
  return out;
}

}  // namespace korvane
