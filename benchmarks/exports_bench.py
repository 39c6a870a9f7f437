"""Cost of the mesh exports beside trimesh.

Exports a 500 x 500 surface in each format with export_mesh_3d_native (grids in,
bytes out: the whole call) and trimesh exporting the same mesh (points, faces and vertex
colours already built: its export alone), and prints both times and their ratio. Goals:
the text formats at least 4 times faster than trimesh, binary STL and GLB within 2 times.

    python3 benchmarks/exports_bench.py

Run it against a Release build of the module (pip install . builds one).
"""

import io
import math
import time

import numpy as np

import korvane._core as core

try:
    import trimesh
except ImportError:  # the test extras bring it
    trimesh = None

SIZE = 500
REPEAT = 5


def best_time(run):
    best = math.inf
    for _ in range(REPEAT):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def surface():
    x = np.linspace(-3.0, 3.0, SIZE)
    y = np.linspace(-2.0, 2.0, SIZE)
    z = np.sin(x[np.newaxis, :]) * np.cos(y[:, np.newaxis])
    return x, y, z.ravel()


def trimesh_mesh(x, y, z):
    """The mesh our exports write, rebuilt from their OBJ output for trimesh."""
    data = core.export_mesh_3d_native("bench", "m", "m", "m", x, y, z, SIZE, SIZE, "obj")
    return trimesh.load(io.BytesIO(data), file_type="obj", process=False)


def trimesh_exports(mesh):
    return {
        "obj": lambda: trimesh.exchange.obj.export_obj(mesh, include_normals=False, include_color=True),
        "ply": lambda: trimesh.exchange.ply.export_ply(mesh, encoding="ascii"),
        "stl_ascii": lambda: trimesh.exchange.stl.export_stl_ascii(mesh),
        "stl": lambda: trimesh.exchange.stl.export_stl(mesh),
        "gltf": lambda: trimesh.exchange.gltf.export_gltf(trimesh.Scene(mesh), embed_buffers=True),
        "glb": lambda: trimesh.exchange.gltf.export_glb(trimesh.Scene(mesh)),
    }


def main():
    x, y, z = surface()
    ours = {}
    for name in ("obj", "ply", "stl_ascii", "stl", "gltf", "glb", "html"):
        ours[name] = best_time(lambda: core.export_mesh_3d_native("bench", "m", "m", "m", x, y, z, SIZE, SIZE, name))
    theirs = {}
    if trimesh is not None:
        mesh = trimesh_mesh(x, y, z)
        for name, run in trimesh_exports(mesh).items():
            theirs[name] = best_time(run)
    print(f"{SIZE} x {SIZE} surface: {SIZE * SIZE} points, {2 * (SIZE - 1) ** 2} triangles; best of {REPEAT}")
    print(f"{'format':<10} {'korvane':>10} {'trimesh':>10} {'trimesh/korvane':>16}")
    for name, ours_time in ours.items():
        if name in theirs:
            ratio = theirs[name] / ours_time
            print(f"{name:<10} {ours_time * 1e3:8.1f} ms {theirs[name] * 1e3:8.1f} ms {ratio:15.2f}x")
        else:
            print(f"{name:<10} {ours_time * 1e3:8.1f} ms {'-':>10}")
    if trimesh is None:
        print("trimesh is not installed: no comparison")


if __name__ == "__main__":
    main()
