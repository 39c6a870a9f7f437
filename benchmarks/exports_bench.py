"""Cost of the mesh exports beside trimesh, and of the Arrow stream beside pyarrow.

Exports a 500 x 500 surface in each format with export_mesh_3d_native (grids in,
bytes out: the whole call) and trimesh exporting the same mesh (points, faces and vertex
colours already built: its export alone), and prints both times and their ratio. Goals:
the text formats at least 4 times faster than trimesh, binary STL and GLB within 2 times.

Then to_arrow_record_batch of 10^5 quantities beside pyarrow building and writing the
same stream from q.mean, q.std_dev and str(q.unit) (goal: at most half pyarrow's time).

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
    arrow_stream()


ROWS = 100_000


def pyarrow_stream(quantities):
    """The same stream built by pyarrow from what Python reads of each quantity."""
    import pyarrow as pa

    units = pa.array([str(q.unit) for q in quantities]).dictionary_encode().cast(
        pa.dictionary(pa.uint32(), pa.utf8()))
    batch = pa.record_batch([pa.array([q.mean for q in quantities], pa.float64()),
                             pa.array([q.std_dev for q in quantities], pa.float64()), units],
                            names=["mean", "std_dev", "unit"])
    sink = pa.BufferOutputStream()
    with pa.ipc.new_stream(sink, batch.schema) as writer:
        writer.write_batch(batch)
    return sink.getvalue()


def arrow_stream():
    units = [core.RationalUnit({"m": 1}), core.RationalUnit({"s": 1}), core.RationalUnit({"kg": 1})]
    quantities = [core.Quantity(i * 0.5, units[i % 3], 0.1) for i in range(ROWS)]
    ours = best_time(lambda: core.to_arrow_record_batch(quantities))
    print(f"to_arrow_record_batch, {ROWS} quantities: {ours * 1e3:8.1f} ms")
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        print("pyarrow is not installed: no comparison")
        return
    theirs = best_time(lambda: pyarrow_stream(quantities))
    print(f"pyarrow from q.mean, q.std_dev, str(q.unit): {theirs * 1e3:8.1f} ms   "
          f"korvane/pyarrow {ours / theirs:5.2f}  (goal <= 0.5)")


if __name__ == "__main__":
    main()
