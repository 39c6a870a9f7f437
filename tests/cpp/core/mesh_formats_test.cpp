// The mesh file formats: whole texts for the 2 x 2 fixture, the binary layouts, format
// names and their errors, and the edge meshes (no faces, no points, a NaN height).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/plotting/mesh.hpp"
#include "mesh_fixture.hpp"

namespace korvane {
namespace {

using testing::fixture;
using testing::grid_mesh;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns the export's bytes. On an error it records the error's display text as a failure and
// returns an empty string, so later checks report mismatches instead of stopping the test.
std::string exported(const Mesh3DData& mesh, std::string_view format) {
  const Result<std::string> bytes = mesh.export_format(format);
  if (!bytes) {
    ADD_FAILURE() << bytes.error().display();
    return {};
  }
  return *bytes;
}

// Reads a T from raw bytes with memcpy, which needs no alignment, so values come out in host byte
// order. A read past the end records a failure and returns a value-initialized T.
template <class T>
T read_at(const std::string& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof value > bytes.size()) {
    ADD_FAILURE() << "read past the end at " << offset;
    return value;
  }
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Splits on '\n' and keeps the piece after the last break, so "a\nb\n" gives "a", "b" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}

// Decodes standard base64. Each character adds 6 bits and a byte comes out whenever 8 are pending,
// so four characters give three bytes. Decoding stops at the first '=' pad.
std::string base64_decoded(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    // At most 13 pending bits are ever read, so bits that shift out past 32 lose nothing.
    bits = bits << 6 | static_cast<std::uint32_t>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The data URI's payload of a glTF text.
std::string gltf_buffer(const std::string& gltf) {
  const std::string prefix = "data:application/octet-stream;base64,";
  const std::size_t from = gltf.find(prefix) + prefix.size();
  return base64_decoded(std::string_view(gltf).substr(from, gltf.find('"', from) - from));
}

// OBJ writes each point with its colour and with heights scaled to [0, 1]. z = 1, 2, 3, 5 spans 4,
// so (2 − 1)/4 = 0.25 and (3 − 1)/4 = 0.5. Faces are 1-based, giving two triangles for the single
// grid cell.
TEST(MeshFormats, ObjOfTheFixture) {
  EXPECT_EQ(exported(fixture(), "obj"),
            "# korvane 0.2.4 mesh export\n"
            "v 0.000000 0.000000 0.000000 0.0500 0.0100 0.9388\n"
            "v 1.000000 0.000000 0.250000 0.3782 0.3105 0.8137\n"
            "v 0.000000 2.000000 0.500000 0.9093 0.8600 0.6408\n"
            "v 1.000000 2.000000 1.000000 0.3782 0.0100 0.2603\n"
            "f 1 3 2\n"
            "f 3 4 2\n");
}

// PLY lists the same points with 0-based faces, so OBJ's 1 3 2 becomes 0 2 1. Colours are written
// as bytes, so 0.0500·255 = 12.75 becomes 12.
TEST(MeshFormats, PlyOfTheFixture) {
  const std::string expected =
      "ply\n"
      "format ascii 1.0\n"
      "comment korvane 0.2.4 mesh export\n"
      "element vertex 4\n"
      "property float x\nproperty float y\nproperty float z\n"
      "property uchar red\nproperty uchar green\nproperty uchar blue\n"
      "element face 2\n"
      "property list uchar int vertex_indices\n"
      "end_header\n"
      "0.000000 0.000000 0.000000 12 2 239\n"
      "1.000000 0.000000 0.250000 96 79 207\n"
      "0.000000 2.000000 0.500000 231 219 163\n"
      "1.000000 2.000000 1.000000 96 2 66\n"
      "3 0 2 1\n"
      "3 2 3 1\n";
  EXPECT_EQ(exported(fixture(), "ply"), expected);
  // export_ply gives the same text as the "ply" format name.
  EXPECT_EQ(fixture().export_ply(), expected);
}

TEST(MeshFormats, AsciiStlOfTheFixture) {
  const std::string stl = exported(fixture(), "stl_ascii");
  const std::vector<std::string> lines = lines_of(stl);
  // The count is two solid lines, seven lines for each of the two facets, and the empty piece
  // after the final break.
  ASSERT_EQ(lines.size(), 2u + 2 * 7 + 1);  // the text ends with a line break
  EXPECT_EQ(lines[0], "solid korvane_mesh");
  // Numbers use exponent notation with an unpadded exponent, and the corners follow face 0 2 1.
  EXPECT_EQ(lines[1], "  facet normal 2.357023e-1 2.357023e-1 -9.428090e-1");
  EXPECT_EQ(lines[2], "    outer loop");
  EXPECT_EQ(lines[3], "      vertex 0.000000e0 0.000000e0 0.000000e0");
  EXPECT_EQ(lines[4], "      vertex 0.000000e0 2.000000e0 5.000000e-1");
  EXPECT_EQ(lines[5], "      vertex 1.000000e0 0.000000e0 2.500000e-1");
  EXPECT_EQ(lines[6], "    endloop");
  EXPECT_EQ(lines[7], "  endfacet");
  EXPECT_EQ(lines[15], "endsolid korvane_mesh");
  EXPECT_EQ(lines[16], "");
}

// Binary STL is an 80-byte header that begins with kMeshExporterName and is zero-padded, then a
// uint32 face count, then 50 bytes per face for the normal, three corners and a uint16 attribute,
// so 84 + 2·50 = 184.
TEST(MeshFormats, BinaryStlOfTheFixture) {
  const Mesh3DData mesh = fixture();
  const std::string stl = exported(mesh, "stl");
  ASSERT_EQ(stl.size(), 184u);
  EXPECT_EQ(exported(mesh, "stl_binary"), stl);
  EXPECT_EQ(stl.substr(0, kMeshExporterName.size()), kMeshExporterName);
  EXPECT_EQ(stl.substr(kMeshExporterName.size(), 80 - kMeshExporterName.size()),
            std::string(80 - kMeshExporterName.size(), '\0'));
  // A binary header must not begin with "solid", which readers take as the mark of an ASCII file.
  EXPECT_NE(stl.substr(0, 5), "solid");
  EXPECT_EQ(read_at<std::uint32_t>(stl, 80), 2u);
  const auto points = mesh.vertices();
  // Face indices depend only on the row and column counts.
  const auto faces = Mesh3DData::faces(2, 2);
  const auto normals = Mesh3DData::face_normals(points, faces);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Face i starts at 84 + 50·i. Its normal fills the first 12 bytes, and corner v starts 12 +
    // 12·v bytes later.
    const std::size_t at = 84 + 50 * i;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(read_at<float>(stl, at + 4 * k), static_cast<float>(normals[i][k]));
      for (std::size_t v = 0; v < 3; ++v)
        EXPECT_EQ(read_at<float>(stl, at + 12 + 12 * v + 4 * k), static_cast<float>(points[faces[i][v]][k]));
    }
    EXPECT_EQ(read_at<std::uint16_t>(stl, at + 48), 0u);
  }
}

// The 120-byte buffer holds four float positions (48 bytes), four float colours (48) and six
// uint32 indices (24), at offsets 0, 48 and 96. In glTF, component types 5126 and 5125 are float
// and unsigned int, and targets 34962 and 34963 mark vertex and index buffers.
TEST(MeshFormats, GltfOfTheFixture) {
  const Mesh3DData mesh = fixture();
  const std::string gltf = exported(mesh, "gltf");
  const std::vector<std::string> lines = lines_of(gltf);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[1], R"(  "asset": { "version": "2.0", "generator": "korvane 0.2.4 mesh export" },)");
  EXPECT_EQ(lines[9], R"(          "attributes": { "POSITION": 0, "COLOR_0": 1 },)");
  EXPECT_EQ(lines[16].substr(0, 62), R"(  "buffers": [ { "uri": "data:application/octet-stream;base64,)");
  // The last 25 characters close the uri string and give the buffer's byte length.
  EXPECT_EQ(lines[16].substr(lines[16].size() - 25), R"(", "byteLength": 120 } ],)");
  EXPECT_EQ(lines[18], R"(    { "buffer": 0, "byteOffset": 0, "byteLength": 48, "target": 34962 },)");
  EXPECT_EQ(lines[19], R"(    { "buffer": 0, "byteOffset": 48, "byteLength": 48, "target": 34962 },)");
  EXPECT_EQ(lines[20], R"(    { "buffer": 0, "byteOffset": 96, "byteLength": 24, "target": 34963 })");
  EXPECT_EQ(lines[23],
            R"(    { "bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 4, "type": "VEC3", )"
            R"("min": [0.0000, 0.0000, 0.0000], "max": [1.0000, 2.0000, 1.0000] },)");
  EXPECT_EQ(lines[24], R"(    { "bufferView": 1, "byteOffset": 0, "componentType": 5126, "count": 4, "type": "VEC3" },)");
  EXPECT_EQ(lines[25],
            R"(    { "bufferView": 2, "byteOffset": 0, "componentType": 5125, "count": 6, "type": "SCALAR" })");
  EXPECT_EQ(lines[27], "}");

  const std::string buffer = gltf_buffer(gltf);
  ASSERT_EQ(buffer.size(), 120u);
  const auto points = mesh.vertices();
  const auto colors = Mesh3DData::colors_rgb(points);
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(read_at<float>(buffer, 12 * i + 4 * k), static_cast<float>(points[i][k]));
      EXPECT_EQ(read_at<float>(buffer, 48 + 12 * i + 4 * k), static_cast<float>(colors[i][k]));
    }
  // The indices are the two faces in the same order as in the PLY text.
  const std::uint32_t indices[] = {0, 2, 1, 2, 3, 1};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(read_at<std::uint32_t>(buffer, 96 + 4 * i), indices[i]);
}

// GLB is a 12-byte header of magic, version 2 and total length, then a JSON chunk whose length is
// a multiple of 4, then a BIN chunk with the same bytes as the glTF data URI. 120 is already a
// multiple of 4, so the BIN chunk runs to the end of the file with no padding.
TEST(MeshFormats, GlbIsBinaryGltfWithTheSameBuffer) {
  const Mesh3DData mesh = fixture();
  const std::string glb = exported(mesh, "glb");
  const std::string gltf = exported(mesh, "gltf");
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  EXPECT_EQ(read_at<std::uint32_t>(glb, 4), 2u);
  EXPECT_EQ(read_at<std::uint32_t>(glb, 8), glb.size());
  const std::uint32_t json_length = read_at<std::uint32_t>(glb, 12);
  EXPECT_EQ(json_length % 4, 0u);
  EXPECT_EQ(glb.substr(16, 4), "JSON");
  const std::string json = glb.substr(20, json_length);
  const std::size_t bin_at = 20 + json_length;
  const std::uint32_t bin_length = read_at<std::uint32_t>(glb, bin_at);
  EXPECT_EQ(glb.substr(bin_at + 4, 4), std::string("BIN\0", 4));
  EXPECT_EQ(bin_length, 120u);
  EXPECT_EQ(bin_at + 8 + bin_length, glb.size());
  EXPECT_EQ(glb.substr(bin_at + 8), gltf_buffer(gltf));

  // The JSON chunk is the glTF text with the buffer's uri left out, blank-padded.
  std::string expected_json = gltf;
  const std::size_t uri = expected_json.find(R"("uri": )");
  // Cuts from the uri key up to the byteLength key, which leaves the buffers entry as {
  // "byteLength": 120 }, as the last check expects.
  expected_json.erase(uri, expected_json.find(R"("byteLength")", uri) - uri);
  EXPECT_EQ(json.substr(0, expected_json.size()), expected_json);
  // The JSON chunk is padded with spaces, as GLB requires.
  EXPECT_EQ(json.substr(expected_json.size()), std::string(json.size() - expected_json.size(), ' '));
  EXPECT_NE(json.find(R"(  "buffers": [ { "byteLength": 120 } ],)"), std::string::npos);
}

// Names are matched without regard to case; stl_binary is the same as stl, and webgl and threejs
// both give the html output.
TEST(MeshFormats, FormatNamesAreLowerCasedButNotTrimmed) {
  const Mesh3DData mesh = fixture();
  struct Row {
    const char* name;
    const char* same_as;
  };
  const Row rows[] = {{"OBJ", "obj"},         {"Ply", "ply"},        {"STL", "stl"},
                      {"stl_binary", "stl"},  {"STL_ASCII", "stl_ascii"}, {"GlTf", "gltf"},
                      {"GLB", "glb"},         {"webgl", "html"},     {"THREEJS", "html"},
                      {"Html", "html"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(exported(mesh, row.name), exported(mesh, row.same_as));
  }
}

// Names are not trimmed, so a leading or trailing space, an empty name and stl-ascii are all
// refused. Meshes of 1 × 2^32 and 46342 × 46342 points are refused too, and the last row shows
// that an unknown name is reported before an oversized mesh.
TEST(MeshFormats, UnknownNamesAndOversizedMeshesAreRefused) {
  struct Row {
    std::uint64_t rows, cols;
    const char* name;
    const char* message;
  };
  const Row rows[] = {
      {2, 2, " obj", "Unsupported export format:  obj"},
      {2, 2, "obj ", "Unsupported export format: obj "},
      {2, 2, "Wavefront", "Unsupported export format: Wavefront"},
      {2, 2, "", "Unsupported export format: "},
      {2, 2, "stl-ascii", "Unsupported export format: stl-ascii"},
      {1, 0x100000000ull, "obj", "mesh of 1 x 4294967296 points is too large to export"},
      {46342, 46342, "html", "mesh of 46342 x 46342 points is too large to export"},
      {1, 0x100000000ull, "nope", "Unsupported export format: nope"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Empty grids are enough, since every row fails before any point data would be read.
    const Result<std::string> bytes = grid_mesh({}, {}, {}, row.rows, row.cols).export_format(row.name);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_TRUE(bytes.error().is<error::Generic>());
    EXPECT_EQ(bytes.error().display(), row.message);
    // The name alone is judged before any mesh is made, with the same message.
    const Result<void> checked = Mesh3DData::check_export_format(row.name);
    // check_export_format sees only the name, so it succeeds exactly for the rows refused on size.
    EXPECT_EQ(checked.has_value(), std::string_view(row.message).starts_with("mesh of"));
    if (!checked) EXPECT_EQ(checked.error().display(), row.message);
  }
  for (const char* known :
       {"obj", "PLY", "stl", "stl_binary", "Stl_Ascii", "gltf", "glb", "html", "webgl", "threejs"}) {
    SCOPED_TRACE(known);
    EXPECT_TRUE(Mesh3DData::check_export_format(known).has_value());
  }
}

// One row of three points makes no triangles. OBJ is the header, three v lines and the empty piece
// after the last break. Binary STL is just its 84-byte head with a count of 0. The index view
// starts at 72 = 3·12·2 bytes with length 0.
TEST(MeshFormats, OneRowGivesPointsWithoutFaces) {
  const Mesh3DData mesh = grid_mesh({0, 1, 2}, {0}, {1, 2, 3}, 1, 3);
  const std::vector<std::string> obj = lines_of(exported(mesh, "obj"));
  ASSERT_EQ(obj.size(), 5u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(obj[i].substr(0, 2), "v ");
  EXPECT_NE(exported(mesh, "ply").find("element face 0\n"), std::string::npos);
  EXPECT_EQ(exported(mesh, "stl_ascii"), "solid korvane_mesh\nendsolid korvane_mesh\n");
  const std::string stl = exported(mesh, "stl");
  ASSERT_EQ(stl.size(), 84u);
  EXPECT_EQ(read_at<std::uint32_t>(stl, 80), 0u);
  const std::vector<std::string> gltf = lines_of(exported(mesh, "gltf"));
  EXPECT_EQ(gltf[20], R"(    { "buffer": 0, "byteOffset": 72, "byteLength": 0, "target": 34963 })");
  EXPECT_NE(gltf[25].find(R"("count": 0)"), std::string::npos);
}

// Zero rows give no points. OBJ is only its header and the bounds fall back to zeros. The GLB ends
// right after its JSON chunk, at 20 + the JSON length, with no BIN chunk.
TEST(MeshFormats, MeshWithoutPointsHasZeroBoundsAndNoBinChunk) {
  const Mesh3DData mesh = grid_mesh({}, {}, {}, 0, 7);
  EXPECT_EQ(exported(mesh, "obj"), "# korvane 0.2.4 mesh export\n");
  const std::vector<std::string> gltf = lines_of(exported(mesh, "gltf"));
  EXPECT_EQ(gltf[16], R"(  "buffers": [ { "uri": "data:application/octet-stream;base64,", "byteLength": 0 } ],)");
  EXPECT_NE(gltf[23].find(R"("count": 0, "type": "VEC3", "min": [0.0000, 0.0000, 0.0000], "max": [0.0000, 0.0000, 0.0000])"),
            std::string::npos);
  const std::string glb = exported(mesh, "glb");
  EXPECT_EQ(read_at<std::uint32_t>(glb, 8), glb.size());
  EXPECT_EQ(20 + read_at<std::uint32_t>(glb, 12), glb.size());
}

// A NaN height makes the scaled z and the colour NaN in OBJ, the colour bytes 0 0 0 in PLY, and
// NaN in ASCII STL. Both faces use point 1, so each normal falls back to (0, 0, 1); byte 8 of a
// face record is the normal's z.
TEST(MeshFormats, HeightThatIsNotANumber) {
  const Mesh3DData mesh = grid_mesh({0, 1}, {0, 2}, {1, kNaN, 3, 5}, 2, 2);
  const std::vector<std::string> obj = lines_of(exported(mesh, "obj"));
  EXPECT_EQ(obj[2], "v 1.000000 0.000000 NaN NaN NaN NaN");
  const std::string ply = exported(mesh, "ply");
  EXPECT_NE(ply.find("\n1.000000 0.000000 NaN 0 0 0\n"), std::string::npos);
  const std::string stl_ascii = exported(mesh, "stl_ascii");
  EXPECT_NE(stl_ascii.find("      vertex 1.000000e0 0.000000e0 NaN\n"), std::string::npos);
  EXPECT_EQ(lines_of(stl_ascii)[1], "  facet normal 0.000000e0 0.000000e0 1.000000e0");
  const std::string stl = exported(mesh, "stl");
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(read_at<float>(stl, 84 + 50 * i + 8), 1.0f);
  // Bounds skip the NaN: heights 0, 0.5 and 1 remain.
  EXPECT_NE(exported(mesh, "gltf").find(R"("min": [0.0000, 0.0000, 0.0000], "max": [1.0000, 2.0000, 1.0000])"),
            std::string::npos);
}

TEST(MeshFormats, GltfBoundsSkipInfiniteCoordinates) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Infinite coordinates are left out of min and max, as NaN heights are, which leaves x running
  // from 1 to 3.
  const Mesh3DData mesh = grid_mesh({-kInf, 1, 3, kInf}, {0, 1, 2, 3}, {0, 0, 0, 0}, 2, 2);
  EXPECT_NE(exported(mesh, "gltf").find(R"("min": [1.0000, 0.0000, 0.0000], "max": [3.0000, 3.0000, 0.0000])"),
            std::string::npos);
}

// The buffer as its parts describe it: the points, their colours and the faces of
// Mesh3DData, as 32-bit floats and indices.
std::string expected_gltf_buffer(const Mesh3DData& mesh) {
  std::string bytes;
  // Appends the value's bytes in host order, matching how read_at reads them.
  const auto put = [&](auto value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
  const std::vector<MeshPoint> points = mesh.vertices();
  for (const MeshPoint& p : points)
    for (const double v : p) put(static_cast<float>(v));
  for (const MeshColor& c : Mesh3DData::colors_rgb(points))
    for (const double v : c) put(static_cast<float>(v));
  for (const MeshFace& f : Mesh3DData::faces(mesh.rows, mesh.cols))
    for (const std::uint64_t index : f) put(static_cast<std::uint32_t>(index));
  return bytes;
}

// A mesh of 300 x 211 points: several chunks of points and of face rows, and counts
// that no chunk size divides.
constexpr std::uint64_t kLargeRows = 300, kLargeCols = 211;

// x is set per column and y per row. Heights vary through i·i mod 7919, with one NaN at point
// 12345 so the NaN path falls inside the mesh and not at its start.
Mesh3DData large_mesh() {
  std::vector<double> xs, ys, zs;
  for (std::uint64_t c = 0; c < kLargeCols; ++c) xs.push_back(0.1 * static_cast<double>(c));
  for (std::uint64_t r = 0; r < kLargeRows; ++r) ys.push_back(-0.05 * static_cast<double>(r));
  for (std::uint64_t i = 0; i < kLargeRows * kLargeCols; ++i)
    zs.push_back(std::sin(0.001 * static_cast<double>(i * i % 7919)));
  zs[12345] = kNaN;
  return grid_mesh(xs, ys, zs, kLargeRows, kLargeCols);
}

TEST(MeshFormats, LargeMeshBufferIsWrittenPieceByPieceInPlace) {
  constexpr std::uint64_t kRows = kLargeRows, kCols = kLargeCols;
  const Mesh3DData mesh = large_mesh();
  const std::string expected = expected_gltf_buffer(mesh);
  // Each point takes 12 bytes of position and 12 of colour, and each face takes 12 bytes of
  // indices, with two faces per cell, so the size is 12·(2·63300 + 2·299·210).
  ASSERT_EQ(expected.size(), 12 * (2 * kRows * kCols + 2 * (kRows - 1) * (kCols - 1)));
  // EXPECT_TRUE on == stops gtest from printing multi-megabyte strings on a failure.
  EXPECT_TRUE(gltf_buffer(exported(mesh, "gltf")) == expected);
  const std::string glb = exported(mesh, "glb");
  // The BIN chunk comes last in the GLB and its length here is a multiple of 4, so the buffer ends
  // the file.
  EXPECT_TRUE(glb.substr(glb.size() - expected.size()) == expected);
}

// The binary STL as its parts describe it: header, count, then per face its normal,
// corners and a zero attribute word.
std::string expected_binary_stl(const Mesh3DData& mesh) {
  std::string bytes(80, '\0');
  bytes.replace(0, kMeshExporterName.size(), kMeshExporterName);
  const auto put = [&](auto value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
  const std::vector<MeshPoint> points = mesh.vertices();
  const std::vector<MeshFace> faces = Mesh3DData::faces(mesh.rows, mesh.cols);
  const std::vector<MeshPoint> normals = Mesh3DData::face_normals(points, faces);
  // The face count follows the 80-byte header.
  put(static_cast<std::uint32_t>(faces.size()));
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (const double v : normals[i]) put(static_cast<float>(v));
    for (const std::uint64_t index : faces[i])
      for (const double v : points[index]) put(static_cast<float>(v));
    put(std::uint16_t{0});
  }
  return bytes;
}

TEST(MeshFormats, LargeBinaryStlIsWrittenRowChunkByRowChunkInPlace) {
  const Mesh3DData mesh = large_mesh();
  const std::string expected = expected_binary_stl(mesh);
  // The file holds 2·299·210 = 125580 faces of 50 bytes each after the 84-byte head.
  ASSERT_EQ(expected.size(), 84 + 50 * 2 * (kLargeRows - 1) * (kLargeCols - 1));
  EXPECT_TRUE(exported(mesh, "stl") == expected);
}

TEST(MeshFormats, PlyColourBytesTruncate) {
  // Highest point colour (0.378217, 0.01, 0.260287): 96.4, 2.55, 66.4.
  const std::vector<std::string> ply = lines_of(exported(fixture(), "ply"));
  // After the 13 header lines, index 16 is the fourth vertex, and 0.378217·255 = 96.4 is written
  // as 96.
  EXPECT_EQ(ply[16], "1.000000 2.000000 1.000000 96 2 66");
}

}  // namespace
}  // namespace korvane
