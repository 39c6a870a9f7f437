"""export_mesh_3d_native: the file images of a sampled surface (OBJ, PLY, STL, glTF,
GLB, the viewer page) as bytes, argument handling and errors."""

import array
import base64
import json
import math
import struct

import numpy as np
import pytest

import korvane._core as core
from sequences import Unsized

FIXTURE = dict(
    title="Surface",
    x_label="m",
    y_label="s",
    z_label="kg",
    x_grid=[0.0, 1.0],
    y_grid=[0.0, 2.0],
    z_grid=[1.0, 2.0, 3.0, 5.0],
    rows=2,
    cols=2,
)

OBJ = (
    "# korvane 0.2.4 mesh export\n"
    "v 0.000000 0.000000 0.000000 0.0500 0.0100 0.9388\n"
    "v 1.000000 0.000000 0.250000 0.3782 0.3105 0.8137\n"
    "v 0.000000 2.000000 0.500000 0.9093 0.8600 0.6408\n"
    "v 1.000000 2.000000 1.000000 0.3782 0.0100 0.2603\n"
    "f 1 3 2\n"
    "f 3 4 2\n"
)

POINTS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.25), (0.0, 2.0, 0.5), (1.0, 2.0, 1.0)]
FACES = [(0, 2, 1), (2, 3, 1)]


def export(format, **changes):
    return core.export_mesh_3d_native(**{**FIXTURE, **changes, "format": format})


def gltf_buffer(document):
    uri = document["buffers"][0]["uri"]
    prefix = "data:application/octet-stream;base64,"
    assert uri.startswith(prefix)
    return base64.b64decode(uri[len(prefix):])


def test_obj_of_the_fixture_in_capitals():
    data = export("OBJ")
    assert isinstance(data, bytes)
    assert data.decode() == OBJ


def test_ply_of_the_fixture():
    lines = export("ply").decode().split("\n")
    assert lines[:3] == ["ply", "format ascii 1.0", "comment korvane 0.2.4 mesh export"]
    assert lines[3] == "element vertex 4" and lines[10] == "element face 2" and lines[12] == "end_header"
    assert lines[13:19] == [
        "0.000000 0.000000 0.000000 12 2 239",
        "1.000000 0.000000 0.250000 96 79 207",
        "0.000000 2.000000 0.500000 231 219 163",
        "1.000000 2.000000 1.000000 96 2 66",
        "3 0 2 1",
        "3 2 3 1",
    ]
    assert lines[19:] == [""]


def test_ascii_stl_of_the_fixture():
    lines = export("stl_ascii").decode().split("\n")
    assert lines[0] == "solid korvane_mesh"
    assert lines[1] == "  facet normal 2.357023e-1 2.357023e-1 -9.428090e-1"
    assert lines[-2:] == ["endsolid korvane_mesh", ""]
    assert len(lines) == 2 + 2 * 7 + 1


@pytest.mark.parametrize("name", ["stl", "stl_binary", "STL"])
def test_binary_stl_of_the_fixture(name):
    data = export(name)
    assert len(data) == 184
    assert data[:25] == b"korvane 0.2.4 mesh export"
    assert data[25:80] == bytes(55)
    assert struct.unpack_from("<I", data, 80) == (2,)
    for i, face in enumerate(FACES):
        record = struct.unpack_from("<12fH", data, 84 + 50 * i)
        normal = record[:3]
        assert all(math.isclose(a, b, rel_tol=1e-6) for a, b in zip(normal, face_normal(face)))
        for k, index in enumerate(face):
            assert record[3 + 3 * k : 6 + 3 * k] == pytest.approx(POINTS[index])
        assert record[12] == 0


def face_normal(face):
    a, b, c = (np.array(POINTS[i]) for i in face)
    n = np.cross(b - a, c - a)
    return n / np.linalg.norm(n)


def test_gltf_of_the_fixture():
    text = export("gltf").decode()
    assert len(text.split("\n")) == 28
    document = json.loads(text)
    assert document["asset"] == {"version": "2.0", "generator": "korvane 0.2.4 mesh export"}
    buffer = gltf_buffer(document)
    assert len(buffer) == document["buffers"][0]["byteLength"] == 120
    views = document["bufferViews"]
    assert [v["byteOffset"] for v in views] == [0, 48, 96]
    assert [v["byteLength"] for v in views] == [48, 48, 24]
    assert [v["target"] for v in views] == [34962, 34962, 34963]
    accessors = document["accessors"]
    assert [a["count"] for a in accessors] == [4, 4, 6]
    assert accessors[0]["min"] == [0.0, 0.0, 0.0]
    assert accessors[0]["max"] == [1.0, 2.0, 1.0]
    assert '"max": [1.0000, 2.0000, 1.0000]' in text
    assert struct.unpack_from("<12f", buffer, 0) == tuple(c for p in POINTS for c in p)
    assert struct.unpack_from("<6I", buffer, 96) == (0, 2, 1, 2, 3, 1)


def test_glb_is_binary_gltf_with_the_same_buffer():
    glb = export("glb")
    assert glb[:4] == b"glTF"
    version, length = struct.unpack_from("<II", glb, 4)
    assert (version, length) == (2, len(glb))
    json_length, json_type = struct.unpack_from("<I4s", glb, 12)
    assert json_type == b"JSON" and json_length % 4 == 0
    document = json.loads(glb[20 : 20 + json_length])
    assert document["buffers"] == [{"byteLength": 120}]
    bin_at = 20 + json_length
    bin_length, bin_type = struct.unpack_from("<I4s", glb, bin_at)
    assert bin_type == b"BIN\0" and bin_length % 4 == 0
    assert bin_at + 8 + bin_length == len(glb)
    assert glb[bin_at + 8 :] == gltf_buffer(json.loads(export("gltf")))


@pytest.mark.parametrize("name", ["html", "webgl", "ThreeJS"])
def test_viewer_page(name):
    page = export(name).decode()
    assert page.startswith("<!DOCTYPE html>\n") and page.endswith("</html>\n")
    assert "new Uint32Array([0, 2, 1, 2, 3, 1])" in page
    assert "new Float32Array([0.05, 0.01, 0.9387913, " in page
    assert "var xMin = 0, xMax = 1;" in page


@pytest.mark.parametrize(
    "grids",
    [
        dict(x_grid=(0, 1), y_grid=(0, 2), z_grid=(1, 2, 3, 5)),
        dict(x_grid=np.array([0.0, 1.0]), y_grid=np.array([0, 2]), z_grid=np.array([1.0, 2, 3, 5])),
        dict(x_grid=[np.float32(0), 1], y_grid=range(0, 4, 2), z_grid=[1, 2.0, 3, 5]),
        dict(x_grid=Unsized([0, 1]), y_grid=Unsized([0, 2]), z_grid=Unsized([1, 2, 3, 5])),
        dict(x_grid=Unsized([0, 1], 2**62), y_grid=Unsized([0, 2], 0), z_grid=Unsized([1, 2, 3, 5], 1)),
    ],
    ids=["tuples", "numpy", "mixed", "length-refused", "length-misstated"],
)
def test_grids_are_any_sequence_of_numbers(grids):
    assert export("obj", **grids).decode() == OBJ


@pytest.mark.parametrize(
    "make",
    [
        lambda v: np.array(v, dtype=np.float64),
        lambda v: np.array(v, dtype=np.float32),
        lambda v: np.array(v, dtype=">f8"),
        lambda v: np.repeat(np.array(v, dtype=np.float64), 2)[::2],
        lambda v: np.array(v, dtype=np.float64)[::-1][::-1],
        lambda v: np.repeat(np.array(v, dtype=np.float64), 3)[1::3],
        lambda v: array.array("d", v),
        lambda v: memoryview(array.array("d", v)),
        lambda v: bytearray(int(x) for x in v),
    ],
    ids=["float64", "float32", "big-endian", "strided", "reversed twice", "strided from 1", "array.array",
         "memoryview", "bytearray"],
)
def test_buffers_give_what_their_items_give(make):
    grids = {name: FIXTURE[name] for name in ("x_grid", "y_grid", "z_grid")}
    as_buffers = {name: make(values) for name, values in grids.items()}
    assert export("obj", **as_buffers) == export("obj", **{k: [float(x) for x in v] for k, v in as_buffers.items()})
    assert export("obj", **as_buffers).decode() == OBJ


def test_buffer_with_a_negative_stride():
    z = np.array([1.0, 2.0, 3.0, 5.0])
    assert export("ply", z_grid=z[::-1]) == export("ply", z_grid=[5.0, 3.0, 2.0, 1.0])


def test_rows_and_cols_are_taken_as_given():
    # 1 row: points but no faces; 0 columns: nothing.
    assert export("obj", rows=1, cols=2).decode().count("\nf ") == 0
    assert export("stl", rows=1) == export("stl", rows=0)[:80] + bytes(4)
    assert export("obj", cols=0).decode() == "# korvane 0.2.4 mesh export\n"


@pytest.mark.parametrize(
    "changes, error, message",
    [
        (dict(format="Wavefront"), ValueError, "Unsupported export format: Wavefront"),
        (dict(format=" obj"), ValueError, "Unsupported export format:  obj"),
        (dict(format="Obj "), ValueError, "Unsupported export format: Obj "),
        (dict(rows=-1), OverflowError, "can't convert negative int to unsigned"),
        (dict(cols=2**64), OverflowError, "int too big to convert"),
        (dict(rows=2.0), TypeError, "argument 'rows': 'float' object cannot be interpreted as an integer"),
        (dict(cols="2"), TypeError, "argument 'cols': 'str' object cannot be interpreted as an integer"),
        (dict(x_grid="01"), TypeError, "argument 'x_grid': a str is not accepted where a sequence is expected"),
        (dict(y_grid=5), TypeError, "argument 'y_grid': 'int' object cannot be converted to 'Sequence'"),
        (dict(z_grid=[1, "2"]), TypeError, "argument 'z_grid': must be real number, not str"),
        (dict(title=1), TypeError, "argument 'title': 'int' object cannot be converted to 'PyString'"),
        (dict(z_label=None), TypeError, "argument 'z_label': 'NoneType' object cannot be converted to 'PyString'"),
        (dict(format=b"obj"), TypeError, "argument 'format': 'bytes' object cannot be converted to 'PyString'"),
        (dict(rows=1, cols=2**32), ValueError, "mesh of 1 x 4294967296 points is too large to export"),
        (dict(rows=2**32, cols=1), ValueError, "mesh of 4294967296 x 1 points is too large to export"),
        (dict(rows=46342, cols=46342), ValueError, "mesh of 46342 x 46342 points is too large to export"),
        (dict(rows=2**63, cols=2**63), ValueError, f"mesh of {2**63} x {2**63} points is too large to export"),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_errors(changes, error, message):
    with pytest.raises(error) as caught:
        export(**{"format": "obj", **changes})
    assert str(caught.value) == message
    assert type(caught.value) is error


def test_arguments_by_keyword_and_position():
    args = list(FIXTURE.values()) + ["ply"]
    assert core.export_mesh_3d_native(*args) == export("ply")
    with pytest.raises(TypeError, match="missing 1 required argument: 'format'"):
        core.export_mesh_3d_native(*args[:-1])


def test_text_signature_and_docstring():
    assert core.export_mesh_3d_native.__text_signature__ == (
        "(title, x_label, y_label, z_label, x_grid, y_grid, z_grid, rows, cols, format)"
    )
    assert core.export_mesh_3d_native.__doc__ in ("", None)


def test_not_a_number_height():
    obj = export("obj", z_grid=[1, math.nan, 3, 5]).decode().split("\n")
    assert obj[2] == "v 1.000000 0.000000 NaN NaN NaN NaN"
    ply = export("ply", z_grid=[1, math.nan, 3, 5]).decode()
    assert "\n1.000000 0.000000 NaN 0 0 0\n" in ply
    document = json.loads(export("gltf", z_grid=[1, math.nan, 3, 5]))
    assert document["accessors"][0]["max"] == [1.0, 2.0, 1.0]


def test_wheel_carries_the_licence_of_three_js():
    import importlib.resources

    licence = importlib.resources.files("korvane").joinpath("licenses", "three.js-LICENSE").read_text()
    assert "The MIT License" in licence and "three.js authors" in licence


@pytest.mark.parametrize(
    "changes",
    [dict(rows=0), dict(z_grid=[math.nan] * 4), dict(x_grid=[math.inf, -math.inf])],
    ids=["no points", "all heights NaN", "infinite x"],
)
def test_gltf_stays_json_without_finite_bounds(changes):
    document = json.loads(export("gltf", **changes))
    bounds = document["accessors"][0]
    assert all(math.isfinite(v) for v in bounds["min"] + bounds["max"])
    glb = export("glb", **changes)
    (json_length,) = struct.unpack_from("<I", glb, 12)
    json.loads(glb[20 : 20 + json_length])
