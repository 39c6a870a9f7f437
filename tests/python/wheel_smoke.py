"""A short run through the module's main paths: a quantity, a unit conversion, scripts
(one on the thread pool), a transpiled name that needs NFKC, an Arrow stream and mesh
files. Run as a script it prints the module's file and the results as JSON, so that the
test of the portable wheel can run it inside a fresh virtual environment."""

import hashlib
import json

import korvane._core as core

MESH_FORMATS = ("obj", "ply", "stl", "glb")


def mesh_bytes(format_name):
    xs = [i / 4 for i in range(5)]
    ys = [j / 4 for j in range(3)]
    heights = [x * x - y * y for y in ys for x in xs]
    return core.export_mesh_3d_native("saddle", "m", "m", "m", xs, ys, heights, len(ys), len(xs), format_name)


def results():
    """The results as JSON-ready values (bytes as their hex text or digest)."""
    units = core.UnitRegistry.from_conf()
    length = core.Quantity(2.5, units.get_unit("km"), 0.1)
    speed = core.Quantity(12.0, core.parse_unit_expression("m/s"), 0.5)
    converted = core.evaluate_kvn_native("2.5 km => m")[0]
    out = {
        "quantity": [repr(length), str(length), str(length * length)],
        "converted": [converted.mean, str(converted.unit)],
        "script": repr(core.Interpreter().evaluate("v = 12 m / 4 s\nv => km/h")),
        "parallel_map": repr(core.Interpreter().evaluate("f(x) = x * 2\nparallel_map(f, [1 m, 2 m, 3 km])")),
        "transpiled": core.transpile_kvn_native("ｉｆ = 2 m\nｉｆ * 3", "py"),
        "arrow": core.to_arrow_record_batch([length, speed]).hex(),
    }
    for format_name in MESH_FORMATS:
        data = mesh_bytes(format_name)
        out["mesh_" + format_name] = [len(data), data[:4].hex(), hashlib.sha256(data).hexdigest()]
    return out


if __name__ == "__main__":
    print(json.dumps({"file": core.__file__, "results": results()}))
