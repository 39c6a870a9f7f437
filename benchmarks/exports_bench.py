"""Cost of the mesh exports beside trimesh, and of the Arrow stream beside pyarrow.

Exports a 500 x 500 surface in each format with export_mesh_3d_native (grids in,
bytes out: the whole call) and trimesh exporting the same mesh (points, faces and vertex
colours already built: its export alone), and prints both times and their ratio. Goals:
the text formats at least 4 times faster than trimesh, binary STL and GLB within 2 times.

Then to_arrow_record_batch of 10^6 quantities in three units beside pyarrow building
the same record batch from ready lists of means, standard deviations and unit texts and
writing it as an IPC stream to bytes (goal: at most half pyarrow's time), and, for
information, pyarrow reading the quantities itself; interleaved rounds, medians, with the
machine's load. Both streams are read back and compared once before the timing. The
same again for units whose texts name no scale (km/h and km·km made by arithmetic), whose
numbers the stream holds scaled into the units their texts show.

    python3 benchmarks/exports_bench.py

Run it against a Release build of the module (pip install . builds one).
"""

import io
import math
import time

import numpy as np

import korvane._core as core
from bench_common import interleaved, machine_load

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
    arrow_stream(scaled=True)


ROWS = 1_000_000
ARROW_ROUNDS = 9


def arrow_schema(pa):
    return pa.schema([pa.field("mean", pa.float64(), nullable=False),
                      pa.field("std_dev", pa.float64(), nullable=False),
                      pa.field("unit", pa.dictionary(pa.uint32(), pa.utf8()), nullable=False)])


def pyarrow_stream(pa, schema, means, std_devs, unit_texts):
    """The same stream built by pyarrow from ready lists (the fastest of its ways we
    tried: the dictionary array straight from the texts) and written to bytes."""
    batch = pa.record_batch([pa.array(means, pa.float64()), pa.array(std_devs, pa.float64()),
                             pa.array(unit_texts, schema.field("unit").type)], schema=schema)
    sink = pa.BufferOutputStream()
    with pa.ipc.new_stream(sink, schema) as writer:
        writer.write_batch(batch)
    return sink.getvalue().to_pybytes()


def pyarrow_stream_of_quantities(pa, schema, quantities, scale_beside):
    """pyarrow given the quantities themselves: Python reads each one's attributes."""
    texts = [str(q.unit) for q in quantities]
    return pyarrow_stream(pa, schema, [q.mean * scale_beside[t] for q, t in zip(quantities, texts)],
                          [q.std_dev * scale_beside[t] for q, t in zip(quantities, texts)], texts)


def arrow_stream(scaled=False):
    """Units m, s and kg; or, `scaled`, m and units made by arithmetic whose texts name
    no scale (km/h as "m * s^-1", km·km as "m^2"), their numbers written scaled."""
    if scaled:
        km = core.RationalUnit({"m": 1}, scale=1000.0, display_name="km")
        hour = core.RationalUnit({"s": 1}, scale=3600.0, display_name="h")
        units = [km / hour, km * km, core.RationalUnit({"m": 1})]
        scale_beside = {"m * s^-1": 1000.0 / 3600.0, "m^2": 1e6, "m": 1.0}
    else:
        units = [core.RationalUnit({"m": 1}), core.RationalUnit({"s": 1}), core.RationalUnit({"kg": 1})]
        scale_beside = {"m": 1.0, "s": 1.0, "kg": 1.0}
    quantities = [core.Quantity(i * 0.5, units[i % 3], 0.1) for i in range(ROWS)]
    try:
        import pyarrow as pa
    except ImportError:
        ours = best_time(lambda: core.to_arrow_record_batch(quantities))
        print(f"to_arrow_record_batch, {ROWS} quantities: {ours * 1e3:8.1f} ms; pyarrow is not installed: no comparison")
        return
    schema = arrow_schema(pa)
    unit_texts = [str(q.unit) for q in quantities]
    means = [q.mean * scale_beside[t] for q, t in zip(quantities, unit_texts)]
    std_devs = [q.std_dev * scale_beside[t] for q, t in zip(quantities, unit_texts)]
    ours = core.to_arrow_record_batch(quantities)
    theirs = pyarrow_stream(pa, schema, means, std_devs, unit_texts)
    if not pa.ipc.open_stream(ours).read_all().equals(pa.ipc.open_stream(theirs).read_all(), check_metadata=True):
        raise SystemExit("pyarrow's stream does not hold the same table as ours")
    times = interleaved({
        "korvane": lambda: core.to_arrow_record_batch(quantities),
        "ready lists": lambda: pyarrow_stream(pa, schema, means, std_devs, unit_texts),
        "quantities": lambda: pyarrow_stream_of_quantities(pa, schema, quantities, scale_beside),
    }, number=1, repeat=ARROW_ROUNDS)
    kind = "units whose texts name no scale" if scaled else "units"
    print(f"to_arrow_record_batch of {ROWS} quantities in 3 {kind}; median of {ARROW_ROUNDS} interleaved rounds; "
          f"{machine_load()}; /proc/loadavg {open('/proc/loadavg').read().strip()}")
    print(f"korvane                                     {times['korvane'] * 1e3:8.1f} ms")
    print(f"pyarrow from ready lists, IPC to bytes      {times['ready lists'] * 1e3:8.1f} ms   "
          f"korvane/pyarrow {times['korvane'] / times['ready lists']:5.2f}  (goal <= 0.5)")
    print(f"pyarrow reading the quantities itself       {times['quantities'] * 1e3:8.1f} ms   "
          f"korvane/pyarrow {times['korvane'] / times['quantities']:5.2f}  (for information)")


if __name__ == "__main__":
    main()
