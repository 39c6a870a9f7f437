// The mesh file formats: OBJ, PLY, ASCII and binary STL, glTF (JSON with a base64 data
// URI) and GLB (binary glTF), chosen by name in Mesh3DData::export_format.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "core/little_endian.hpp"
#include "core/parallel/pool.hpp"
#include "core/plotting/mesh.hpp"
#include "core/plotting/number_forms.hpp"
#include "core/text/unicode.hpp"

namespace korvane {
namespace {

using plotting::append_e6;
using plotting::append_fixed;

// The derived data the formats write, computed once per export (colours only for the
// formats that carry them).
struct MeshParts {
  std::vector<MeshPoint> points;
  std::vector<MeshFace> faces;
  std::vector<MeshColor> colors;

  MeshParts(const Mesh3DData& mesh, bool with_colors)
      : points(mesh.vertices()), faces(Mesh3DData::faces(mesh.rows, mesh.cols)) {
    if (with_colors) colors = Mesh3DData::colors_rgb(points);
  }
};

void put_f32(LittleEndianCursor& out, double value) { out.put(static_cast<float>(value)); }
void put_u32(LittleEndianCursor& out, std::uint64_t value) { out.put(static_cast<std::uint32_t>(value)); }
void append_u32(std::string& out, std::uint64_t value) { append_little_endian(out, static_cast<std::uint32_t>(value)); }

void append_count(std::string& out, std::uint64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Three counts separated by blanks, then a line break.
void append_count_line(std::string& out, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  append_count(out, a);
  out += ' ';
  append_count(out, b);
  out += ' ';
  append_count(out, c);
  out += '\n';
}

std::string export_obj(const MeshParts& m) {
  std::string out;
  out.reserve(40 * m.points.size() + 20 * m.faces.size() + 64);
  out += "# ";
  out += kMeshExporterName;
  out += '\n';
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    out += "v";
    for (const double v : m.points[i]) {
      out += ' ';
      append_fixed(out, v, 6);
    }
    for (const double v : m.colors[i]) {
      out += ' ';
      append_fixed(out, v, 4);
    }
    out += '\n';
  }
  for (const MeshFace& f : m.faces) {
    out += "f ";
    append_count_line(out, f[0] + 1, f[1] + 1, f[2] + 1);
  }
  return out;
}

std::string export_ply_text(const MeshParts& m) {
  std::string out;
  out.reserve(48 * m.points.size() + 24 * m.faces.size() + 256);
  out += "ply\nformat ascii 1.0\ncomment ";
  out += kMeshExporterName;
  out += "\nelement vertex ";
  append_count(out, m.points.size());
  out += "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face ";
  append_count(out, m.faces.size());
  out += "\nproperty list uchar int vertex_indices\nend_header\n";
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    for (const double v : m.points[i]) {
      append_fixed(out, v, 6);
      out += ' ';
    }
    const MeshColor& c = m.colors[i];
    append_count_line(out, plotting::color_byte(c[0]), plotting::color_byte(c[1]), plotting::color_byte(c[2]));
  }
  for (const MeshFace& f : m.faces) {
    out += "3 ";
    append_count_line(out, f[0], f[1], f[2]);
  }
  return out;
}

std::string export_stl_ascii(const MeshParts& m) {
  const std::vector<MeshPoint> normals = Mesh3DData::face_normals(m.points, m.faces);
  // Each point stands in up to six faces: write its coordinates once.
  std::string point_texts;
  std::vector<std::size_t> point_ends;
  point_texts.reserve(40 * m.points.size());
  point_ends.reserve(m.points.size());
  for (const MeshPoint& p : m.points) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (k > 0) point_texts += ' ';
      append_e6(point_texts, p[k]);
    }
    point_ends.push_back(point_texts.size());
  }
  const auto point_text = [&](std::uint64_t index) {
    const std::size_t begin = index == 0 ? 0 : point_ends[index - 1];
    return std::string_view(point_texts).substr(begin, point_ends[index] - begin);
  };

  std::string out;
  out.reserve(200 * m.faces.size() + 100);
  out += "solid korvane_mesh\n";
  for (std::size_t i = 0; i < m.faces.size(); ++i) {
    out += "  facet normal ";
    for (std::size_t k = 0; k < 3; ++k) {
      if (k > 0) out += ' ';
      append_e6(out, normals[i][k]);
    }
    out += "\n    outer loop\n";
    for (const std::uint64_t index : m.faces[i]) {
      out += "      vertex ";
      out += point_text(index);
      out += '\n';
    }
    out += "    endloop\n  endfacet\n";
  }
  out += "endsolid korvane_mesh\n";
  return out;
}

// Binary STL: an 80-byte header (the exporter's name, then zeros), the face count, and 50
// bytes a face (normal, three corners, a zero attribute word). Each row of grid cells
// holds the same number of faces, so rows go in parallel chunks, each face written at
// its own place.
MeshFileImage stl_binary_image(const Mesh3DData& mesh) {
  static constexpr std::size_t kHeader = 84, kFace = 50;
  const std::uint64_t face_count = Mesh3DData::face_count(mesh.rows, mesh.cols);
  return {kHeader + kFace * face_count, [points = mesh.vertices(), rows = mesh.rows, cols = mesh.cols,
                                         face_count](char* to) {
            std::memset(to, 0, 80);
            std::memcpy(to, kMeshExporterName.data(), kMeshExporterName.size());
            LittleEndianCursor count(to + 80);
            put_u32(count, face_count);
            if (face_count == 0) return;
            const std::uint64_t faces_per_row = 2 * (cols - 1);
            const auto put_face = [&points](LittleEndianCursor& out, const MeshFace& f) {
              const MeshPoint& a = points[f[0]];
              const MeshPoint& b = points[f[1]];
              const MeshPoint& c = points[f[2]];
              for (const double v : Mesh3DData::face_normal(a, b, c)) put_f32(out, v);
              for (const MeshPoint* corner : {&a, &b, &c})
                for (const double v : *corner) put_f32(out, v);
              out.put(std::uint16_t{0});
            };
            constexpr std::size_t kFacesPerChunk = 16384;
            const std::size_t rows_per_chunk = std::max<std::size_t>(1, kFacesPerChunk / faces_per_row);
            parallel::run_chunks(rows - 1, rows_per_chunk, [&](std::size_t begin, std::size_t end) {
              LittleEndianCursor out(to + kHeader + kFace * faces_per_row * begin);
              Mesh3DData::for_each_face_in_rows(cols, begin, end, [&](const MeshFace& f) { put_face(out, f); });
            });
          }};
}

// What glTF and GLB write of a mesh: its points, their colours (computed as they are
// written), its faces (numbered as they are written) and the position bounds over the
// finite coordinates (0 for an axis without one).
struct GltfParts {
  std::vector<MeshPoint> points;
  HeightColors color_of;
  std::uint64_t rows, cols;
  std::uint64_t face_count;
  MeshPoint min{}, max{};

  explicit GltfParts(const Mesh3DData& mesh)
      : points(mesh.vertices()), color_of(points), rows(mesh.rows), cols(mesh.cols),
        face_count(Mesh3DData::face_count(mesh.rows, mesh.cols)) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    MeshPoint lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (const MeshPoint& p : points) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite(p[k])) continue;
        if (p[k] < lo[k]) lo[k] = p[k];
        if (p[k] > hi[k]) hi[k] = p[k];
      }
    }
    for (std::size_t k = 0; k < 3; ++k) {
      min[k] = std::isfinite(lo[k]) ? lo[k] : 0.0;
      max[k] = std::isfinite(hi[k]) ? hi[k] : 0.0;
    }
  }

  // Byte lengths of the buffer's three parts: positions, colours, indices.
  std::size_t positions() const { return kItemSize * points.size(); }
  std::size_t colors() const { return kItemSize * points.size(); }
  std::size_t indices() const { return kItemSize * face_count; }
  std::size_t buffer_size() const { return positions() + colors() + indices(); }

  // Every item of the buffer is three little-endian 32-bit values: 12 bytes.
  static constexpr std::size_t kItemSize = 12;
};

using GltfItem = std::array<char, GltfParts::kItemSize>;

template <class T>
GltfItem gltf_item(T a, T b, T c) {
  static_assert(sizeof(T) == 4);
  GltfItem item;
  std::memcpy(item.data(), &a, 4);
  std::memcpy(item.data() + 4, &b, 4);
  std::memcpy(item.data() + 8, &c, 4);
  return item;
}

GltfItem f32_item(const std::array<double, 3>& v) {
  return gltf_item(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// Items copied as they are (the GLB's binary chunk).
class RawItems {
 public:
  explicit RawItems(char* to) : to_(to) {}
  void put(const GltfItem& item) {
    std::memcpy(to_, item.data(), item.size());
    to_ += item.size();
  }
  char* position() const { return to_; }
  static constexpr std::size_t written_size(std::size_t bytes) { return bytes; }

 private:
  char* to_;
};

// Items as base64 text (the glTF data URI). An item is four whole 3-byte groups, so it
// encodes on its own into 16 characters and the text never needs padding. Each group
// is two 12-bit halves, each looked up as a pair of characters.
class Base64Items {
 public:
  explicit Base64Items(char* to) : to_(to) {}
  void put(const GltfItem& item) {
    for (std::size_t g = 0; g < item.size(); g += 3) {
      const std::uint32_t v = byte(item[g]) << 16 | byte(item[g + 1]) << 8 | byte(item[g + 2]);
      std::memcpy(to_, kPairs[v >> 12].data(), 2);
      std::memcpy(to_ + 2, kPairs[v & 0xFFF].data(), 2);
      to_ += 4;
    }
  }
  char* position() const { return to_; }
  static constexpr std::size_t written_size(std::size_t bytes) { return bytes / 3 * 4; }

 private:
  static std::uint32_t byte(char c) { return static_cast<unsigned char>(c); }
  static constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return pairs;
  }();

  char* to_;
};

// Writes the buffer from `to`: positions, colours, indices, and returns its end. A
// colour costs three trigonometric calls, so points go in parallel chunks, each item
// written at its own place.
template <class Items>
char* write_gltf_buffer(const GltfParts& m, char* to) {
  constexpr std::size_t kPointsPerChunk = 16384;
  constexpr std::size_t kItem = GltfParts::kItemSize;
  char* const colors = to + Items::written_size(m.positions());
  parallel::run_chunks(m.points.size(), kPointsPerChunk, [&](std::size_t begin, std::size_t end) {
    Items position_items(to + Items::written_size(kItem * begin));
    Items color_items(colors + Items::written_size(kItem * begin));
    for (std::size_t i = begin; i < end; ++i) {
      position_items.put(f32_item(m.points[i]));
      color_items.put(f32_item(m.color_of(m.points[i])));
    }
  });
  Items index_items(colors + Items::written_size(m.colors()));
  Mesh3DData::for_each_face(m.rows, m.cols, [&](const MeshFace& f) {
    index_items.put(gltf_item(static_cast<std::uint32_t>(f[0]), static_cast<std::uint32_t>(f[1]),
                              static_cast<std::uint32_t>(f[2])));
  });
  return index_items.position();
}

// The glTF JSON document, 28 lines, up to the inside of the buffer's object, where the
// glTF puts the buffer's uri.
std::string gltf_json_head() {
  std::string out = "{\n  \"asset\": { \"version\": \"2.0\", \"generator\": \"";
  out += kMeshExporterName;  // plain ASCII without quotes or backslashes
  out += "\" },\n"
         "  \"scene\": 0,\n"
         "  \"scenes\": [ { \"nodes\": [0] } ],\n"
         "  \"nodes\": [ { \"mesh\": 0 } ],\n"
         "  \"meshes\": [\n"
         "    {\n"
         "      \"primitives\": [\n"
         "        {\n"
         "          \"attributes\": { \"POSITION\": 0, \"COLOR_0\": 1 },\n"
         "          \"indices\": 2,\n"
         "          \"mode\": 4\n"
         "        }\n"
         "      ]\n"
         "    }\n"
         "  ],\n"
         "  \"buffers\": [ { ";
  return out;
}

// The rest of the document, from the buffer's byte length on.
std::string gltf_json_tail(const GltfParts& m) {
  std::string out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "\"byteLength\": {} }} ],\n", m.buffer_size());
  fmt::format_to(it,
                 "  \"bufferViews\": [\n"
                 "    {{ \"buffer\": 0, \"byteOffset\": 0, \"byteLength\": {}, \"target\": 34962 }},\n"
                 "    {{ \"buffer\": 0, \"byteOffset\": {}, \"byteLength\": {}, \"target\": 34962 }},\n"
                 "    {{ \"buffer\": 0, \"byteOffset\": {}, \"byteLength\": {}, \"target\": 34963 }}\n"
                 "  ],\n"
                 "  \"accessors\": [\n",
                 m.positions(), m.positions(), m.colors(), m.positions() + m.colors(), m.indices());
  fmt::format_to(it,
                 "    {{ \"bufferView\": 0, \"byteOffset\": 0, \"componentType\": 5126, \"count\": {}, "
                 "\"type\": \"VEC3\", \"min\": [{:.4f}, {:.4f}, {:.4f}], \"max\": [{:.4f}, {:.4f}, {:.4f}] }},\n",
                 m.points.size(), m.min[0], m.min[1], m.min[2], m.max[0], m.max[1], m.max[2]);
  fmt::format_to(it,
                 "    {{ \"bufferView\": 1, \"byteOffset\": 0, \"componentType\": 5126, \"count\": {}, "
                 "\"type\": \"VEC3\" }},\n"
                 "    {{ \"bufferView\": 2, \"byteOffset\": 0, \"componentType\": 5125, \"count\": {}, "
                 "\"type\": \"SCALAR\" }}\n"
                 "  ]\n"
                 "}}",
                 m.points.size(), 3 * m.face_count);
  return out;
}

char* put_text(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

// glTF: the JSON document with the buffer as a base64 data URI, written straight into
// the image.
MeshFileImage gltf_image(GltfParts parts) {
  static constexpr std::string_view kUri = "\"uri\": \"data:application/octet-stream;base64,";
  static constexpr std::string_view kUriEnd = "\", ";
  std::string head = gltf_json_head();
  head += kUri;
  std::string tail(kUriEnd);
  tail += gltf_json_tail(parts);
  const std::size_t size = head.size() + Base64Items::written_size(parts.buffer_size()) + tail.size();
  return {size, [m = std::move(parts), head = std::move(head), tail = std::move(tail)](char* to) {
            put_text(write_gltf_buffer<Base64Items>(m, put_text(to, head)), tail);
          }};
}

// Binary glTF: the 12-byte header ("glTF", version 2, total length), the JSON chunk
// (the document without uri) padded with blanks to 4 bytes, and the BIN chunk (left
// out when the buffer is empty; its length, a multiple of 12, needs no padding).
MeshFileImage glb_image(GltfParts parts) {
  std::string json = gltf_json_head();
  json += gltf_json_tail(parts);
  json.resize((json.size() + 3) / 4 * 4, ' ');
  const std::size_t bin = parts.buffer_size();
  const std::size_t total = 12 + 8 + json.size() + (bin > 0 ? 8 + bin : 0);
  std::string head;
  head += "glTF";
  append_u32(head, 2);
  append_u32(head, total);
  append_u32(head, json.size());
  head += "JSON";
  head += json;
  if (bin > 0) {
    append_u32(head, bin);
    head.append("BIN\0", 4);
  }
  return {total, [m = std::move(parts), head = std::move(head)](char* to) {
            write_gltf_buffer<RawItems>(m, put_text(to, head));
          }};
}

// The image of a format built as a whole text.
MeshFileImage text_image(std::string text) {
  const std::size_t size = text.size();
  return {size, [text = std::move(text)](char* to) { put_text(to, text); }};
}

enum class MeshFormat { kObj, kPly, kStlBinary, kStlAscii, kGltf, kGlb, kHtml };

std::optional<MeshFormat> format_named(std::string_view name) {
  struct Row {
    std::string_view name;
    MeshFormat format;
  };
  static constexpr Row kFormats[] = {
      {"obj", MeshFormat::kObj},         {"ply", MeshFormat::kPly},
      {"stl", MeshFormat::kStlBinary},   {"stl_binary", MeshFormat::kStlBinary},
      {"stl_ascii", MeshFormat::kStlAscii}, {"gltf", MeshFormat::kGltf},
      {"glb", MeshFormat::kGlb},         {"html", MeshFormat::kHtml},
      {"webgl", MeshFormat::kHtml},      {"threejs", MeshFormat::kHtml}};
  const std::string lowered = unicode::to_lower(name);
  for (const Row& row : kFormats)
    if (row.name == lowered) return row.format;
  return std::nullopt;
}

}  // namespace

std::string Mesh3DData::export_ply() const { return export_ply_text(MeshParts(*this, true)); }

Result<void> Mesh3DData::check_export_format(std::string_view format) {
  if (!format_named(format))
    return std::unexpected(KorvaneError::generic(fmt::format("Unsupported export format: {}", format)));
  return {};
}

Result<MeshFileImage> Mesh3DData::export_image(std::string_view format) const {
  KORVANE_CHECK(check_export_format(format));
  const MeshFormat chosen = *format_named(format);
  if (!mesh_fits_32bit_indices(rows, cols))
    return std::unexpected(
        KorvaneError::generic(fmt::format("mesh of {} x {} points is too large to export", rows, cols)));
  switch (chosen) {
    case MeshFormat::kObj: return text_image(export_obj(MeshParts(*this, true)));
    case MeshFormat::kPly: return text_image(export_ply_text(MeshParts(*this, true)));
    case MeshFormat::kStlBinary: return stl_binary_image(*this);
    case MeshFormat::kStlAscii: return text_image(export_stl_ascii(MeshParts(*this, false)));
    case MeshFormat::kGltf: return gltf_image(GltfParts(*this));
    case MeshFormat::kGlb: return glb_image(GltfParts(*this));
    case MeshFormat::kHtml: return text_image(export_html_threejs());
  }
  throw InternalFault("unhandled mesh format");
}

Result<std::string> Mesh3DData::export_format(std::string_view format) const {
  KORVANE_TRY(const MeshFileImage image, export_image(format));
  std::string out(image.size, '\0');
  image.write(out.data());
  return out;
}

}  // namespace korvane
