"""trimesh, an independent reader, loads every mesh file image of the 2 x 2 fixture."""

import io

import numpy as np
import pytest

import korvane._core as core

trimesh = pytest.importorskip("trimesh")

FIXTURE = ("Surface", "m", "s", "kg", [0.0, 1.0], [0.0, 2.0], [1.0, 2.0, 3.0, 5.0], 2, 2)
POINTS = np.array([(0.0, 0.0, 0.0), (1.0, 0.0, 0.25), (0.0, 2.0, 0.5), (1.0, 2.0, 1.0)])
FACES = [[0, 2, 1], [2, 3, 1]]


def load(format, file_type):
    data = core.export_mesh_3d_native(*FIXTURE, format)
    loaded = trimesh.load(io.BytesIO(data), file_type=file_type, process=False)
    if isinstance(loaded, trimesh.Scene):
        (loaded,) = loaded.geometry.values()
    return loaded


@pytest.mark.parametrize(
    "format, file_type",
    [("obj", "obj"), ("ply", "ply"), ("gltf", "gltf"), ("glb", "glb")],
)
def test_indexed_formats_keep_points_and_faces(format, file_type):
    mesh = load(format, file_type)
    assert mesh.faces.tolist() == FACES
    np.testing.assert_allclose(mesh.vertices, POINTS, rtol=0, atol=1e-6)


@pytest.mark.parametrize("format", ["stl", "stl_ascii"])
def test_stl_holds_the_expected_triangles(format):
    mesh = load(format, "stl")
    np.testing.assert_allclose(mesh.triangles, POINTS[FACES], rtol=0, atol=1e-6)
    # The winding of the surface faces -z.
    assert (mesh.face_normals[:, 2] < 0).all()


@pytest.mark.parametrize("format, file_type", [("ply", "ply"), ("glb", "glb")])
def test_vertex_colours_arrive(format, file_type):
    mesh = load(format, file_type)
    colours = np.asarray(mesh.visual.vertex_colors)[:, :3]
    assert colours[0].tolist() == pytest.approx([12, 2, 239], abs=1)
