// The mesh file formats: OBJ, PLY, ASCII and binary STL, glTF (JSON with a base64 data
// URI) and GLB (binary glTF), chosen by name in Mesh3DData::export_format.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "core/little_endian.hpp"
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

std::string export_stl_binary(const MeshParts& m) {
  const std::vector<MeshPoint> normals = Mesh3DData::face_normals(m.points, m.faces);
  std::string out(84 + 50 * m.faces.size(), '\0');
  out.replace(0, kMeshExporterName.size(), kMeshExporterName);  // the rest of the 80 bytes stays zero
  LittleEndianCursor cursor(out.data() + 80);
  put_u32(cursor, m.faces.size());
  for (std::size_t i = 0; i < m.faces.size(); ++i) {
    for (const double v : normals[i]) put_f32(cursor, v);
    for (const std::uint64_t index : m.faces[i])
      for (const double v : m.points[index]) put_f32(cursor, v);
    cursor.put(std::uint16_t{0});
  }
  return out;
}

// The binary buffer of glTF and GLB: positions, colours, indices, with the position
// bounds found on the way over the finite coordinates (0 for an axis without one).
struct GltfBuffer {
  std::string bytes;
  std::size_t positions = 0, colors = 0, indices = 0;  // byte lengths
  MeshPoint min{}, max{};
};

GltfBuffer gltf_buffer(const MeshParts& m) {
  GltfBuffer b;
  b.positions = 12 * m.points.size();
  b.colors = 12 * m.colors.size();
  b.indices = 12 * m.faces.size();
  b.bytes.assign(b.positions + b.colors + b.indices, '\0');
  LittleEndianCursor cursor(b.bytes.data());
  constexpr double kInf = std::numeric_limits<double>::infinity();
  MeshPoint lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  for (const MeshPoint& p : m.points) {
    for (std::size_t k = 0; k < 3; ++k) {
      put_f32(cursor, p[k]);
      if (!std::isfinite(p[k])) continue;
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    b.min[k] = std::isfinite(lo[k]) ? lo[k] : 0.0;
    b.max[k] = std::isfinite(hi[k]) ? hi[k] : 0.0;
  }
  for (const MeshColor& c : m.colors)
    for (const double v : c) put_f32(cursor, v);
  for (const MeshFace& f : m.faces)
    for (const std::uint64_t index : f) put_u32(cursor, index);
  return b;
}

void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *to++ = kAlphabet[v >> 18];
    *to++ = kAlphabet[(v >> 12) & 63];
    *to++ = kAlphabet[(v >> 6) & 63];
    *to++ = kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    *to++ = kAlphabet[v >> 18];
    *to++ = kAlphabet[(v >> 12) & 63];
    *to++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *to++ = '=';
  }
}

// The glTF JSON document, 28 lines. With `embed_uri` the buffer travels as a base64
// data URI; without, it is the GLB's binary chunk and the buffer has no uri.
std::string gltf_json(const MeshParts& m, const GltfBuffer& b, bool embed_uri) {
  std::string out;
  out.reserve(1536 + (embed_uri ? (b.bytes.size() + 2) / 3 * 4 : 0));
  out += "{\n  \"asset\": { \"version\": \"2.0\", \"generator\": \"";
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
  if (embed_uri) {
    out += "\"uri\": \"data:application/octet-stream;base64,";
    append_base64(out, b.bytes);
    out += "\", ";
  }
  auto it = std::back_inserter(out);
  fmt::format_to(it, "\"byteLength\": {} }} ],\n", b.bytes.size());
  fmt::format_to(it,
                 "  \"bufferViews\": [\n"
                 "    {{ \"buffer\": 0, \"byteOffset\": 0, \"byteLength\": {}, \"target\": 34962 }},\n"
                 "    {{ \"buffer\": 0, \"byteOffset\": {}, \"byteLength\": {}, \"target\": 34962 }},\n"
                 "    {{ \"buffer\": 0, \"byteOffset\": {}, \"byteLength\": {}, \"target\": 34963 }}\n"
                 "  ],\n"
                 "  \"accessors\": [\n",
                 b.positions, b.positions, b.colors, b.positions + b.colors, b.indices);
  fmt::format_to(it,
                 "    {{ \"bufferView\": 0, \"byteOffset\": 0, \"componentType\": 5126, \"count\": {}, "
                 "\"type\": \"VEC3\", \"min\": [{:.4f}, {:.4f}, {:.4f}], \"max\": [{:.4f}, {:.4f}, {:.4f}] }},\n",
                 m.points.size(), b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]);
  fmt::format_to(it,
                 "    {{ \"bufferView\": 1, \"byteOffset\": 0, \"componentType\": 5126, \"count\": {}, "
                 "\"type\": \"VEC3\" }},\n"
                 "    {{ \"bufferView\": 2, \"byteOffset\": 0, \"componentType\": 5125, \"count\": {}, "
                 "\"type\": \"SCALAR\" }}\n"
                 "  ]\n"
                 "}}",
                 m.colors.size(), 3 * m.faces.size());
  return out;
}

std::string export_gltf(const MeshParts& m) { return gltf_json(m, gltf_buffer(m), true); }

// Binary glTF: the 12-byte header ("glTF", version 2, total length), the JSON chunk
// padded with blanks to 4 bytes, and the BIN chunk (left out when the buffer is empty).
std::string export_glb(const MeshParts& m) {
  const GltfBuffer b = gltf_buffer(m);
  std::string json = gltf_json(m, b, false);
  json.resize((json.size() + 3) / 4 * 4, ' ');
  const std::size_t bin = (b.bytes.size() + 3) / 4 * 4;  // a multiple of 4 already
  const std::size_t total = 12 + 8 + json.size() + (bin > 0 ? 8 + bin : 0);
  std::string out;
  out.reserve(total);
  out += "glTF";
  append_u32(out, 2);
  append_u32(out, total);
  append_u32(out, json.size());
  out += "JSON";
  out += json;
  if (bin > 0) {
    append_u32(out, bin);
    out.append("BIN\0", 4);
    out += b.bytes;
    out.resize(total, '\0');
  }
  return out;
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

Result<std::string> Mesh3DData::export_format(std::string_view format) const {
  const std::optional<MeshFormat> chosen = format_named(format);
  if (!chosen) return std::unexpected(KorvaneError::generic(fmt::format("Unsupported export format: {}", format)));
  if (!mesh_fits_32bit_indices(rows, cols))
    return std::unexpected(
        KorvaneError::generic(fmt::format("mesh of {} x {} points is too large to export", rows, cols)));
  switch (*chosen) {
    case MeshFormat::kObj: return export_obj(MeshParts(*this, true));
    case MeshFormat::kPly: return export_ply_text(MeshParts(*this, true));
    case MeshFormat::kStlBinary: return export_stl_binary(MeshParts(*this, false));
    case MeshFormat::kStlAscii: return export_stl_ascii(MeshParts(*this, false));
    case MeshFormat::kGltf: return export_gltf(MeshParts(*this, true));
    case MeshFormat::kGlb: return export_glb(MeshParts(*this, true));
    case MeshFormat::kHtml: return export_html_threejs();
  }
  throw InternalFault("unhandled mesh format");
}

}  // namespace korvane
