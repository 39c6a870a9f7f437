// Meshes shared by the mesh, format and viewer-page tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/plotting/mesh.hpp"

namespace korvane::testing {

// A mesh of `rows` x `cols` points over the given grids, titled "Surface", with the axis
// labels "m", "s" and "kg".
inline Mesh3DData grid_mesh(std::vector<double> x, std::vector<double> y, std::vector<double> z,
                            std::uint64_t rows, std::uint64_t cols) {
  Mesh3DData mesh("Surface", "m", "s", "kg", std::move(x), std::move(y), std::move(z));
  mesh.rows = rows;
  mesh.cols = cols;
  return mesh;
}

// The exports' fixture: x [0, 1], y [0, 2], z [1, 2, 3, 5] on 2 x 2 points.
inline Mesh3DData fixture() { return grid_mesh({0, 1}, {0, 2}, {1, 2, 3, 5}, 2, 2); }

}  // namespace korvane::testing
