"""A short tour of what korvane offers so far. Run: python3 examples/tour.py"""

import os
import pathlib
import sys

try:
    import korvane._core as core
except ModuleNotFoundError:
    # A python3 that the system manages has the package in the checkout's .venv/
    # (scripts/install.sh): the tour runs again in that one.
    checkout_venv = pathlib.Path(__file__).resolve().parents[1] / ".venv"
    if not (checkout_venv / "bin" / "python3").exists() or pathlib.Path(sys.prefix).resolve() == checkout_venv:
        raise
    os.execv(checkout_venv / "bin" / "python3", [str(checkout_venv / "bin" / "python3"), *sys.argv])

print(f"korvane._core {core.__version__}")

# Quantities: a number with a unit and an uncertainty.
metre, second = core.RationalUnit({"m": 1}), core.RationalUnit({"s": 1})
length = core.Quantity(12.3456, metre, 0.00015)
time = core.Quantity(2.0, second, 0.1)
print("length:", length, "|", repr(length))
print("speed:", length / time, "in", (length / time).unit)
print("area:", length**2, "| x - x is exact:", (length - length).std_dev)
try:
    length + time
except TypeError as mismatch:
    print("length + time:", mismatch)
ratio = core.Quantity(0.5, core.RationalUnit({}), 0.02)
print("exp, sin, sqrt:", ratio.exp(), "|", ratio.sin(), "|", ratio.sqrt())
sampled = core.Quantity(0.5, core.RationalUnit({}), 0.2, mode="monte_carlo", samples=20_000)
print("Monte Carlo exp:", sampled.exp(), sampled.exp().uncertainty_model)
kilometre = core.RationalUnit({"m": 1}, scale=1000.0, display_name="km")
print("1 km approx 1000 m:", core.Quantity(1.0, kilometre).approx_eq(core.Quantity(1000.0, metre)))

# Dimension vectors: exponents of the nine base dimensions.
velocity = core.DimVector({"L": 1, "T": -1})
acceleration = velocity / core.DimVector({"T": 1})
force = core.DimVector({"M": 1}) * acceleration
print("velocity:", velocity)
print("acceleration:", acceleration, acceleration.to_dict())
print("force:", force, "as a vector:", force.vector)
print("velocity squared:", velocity**2)
print("built from pairs:", core.DimVector.from_pairs([("L", 2), ("M", 1), ("T", -3), ("I", -1)]))
print("dimensionless:", core.DimVector.dimensionless().is_dimensionless())

# Unit registries: the built-in configuration (plus korvane.conf of the working folder).
units = core.UnitRegistry.from_conf()
kilo_ohm = units.get_unit("kOhm")
print("kOhm:", kilo_ohm, kilo_ohm.dimensions)
print("pH is pico-henry here:", units.get_unit("pH") == units.get_unit("H") * core.RationalUnit({}, scale=1e-12))
print("a few prefixes:", {p: units.get_prefixes()[p] for p in ("k", "M", "u", "da")})
print("volume units:", units.get_categories()["volume"])
print("Avogadro:", units.get_constants_meta()["avogadro_constant"][0])
try:
    units.get_unit("parsecs")
except KeyError as missing:
    print("unknown:", missing.args[0])
si = core.UnitRegistry.default_si()
si.register_alias("metre", "m")
print("alias in a registry of our own:", si.get_unit("metre"), si.contains("metre"))

# Unit text without a registry: every symbol stays as written.
heat_capacity = core.parse_unit_expression("J/(kg·K)")
print("J/(kg·K):", heat_capacity.dimensions)
print("m^(1/2) * m^(1/2):", core.parse_unit_expression("m^(1/2)") * core.parse_unit_expression("m^(1/2)"))
try:
    core.parse_unit_expression("m^0.5")
except ValueError as error:
    print("refused:", error)

# Converting plain numbers with unit definitions.
temperature = core.DimVector({"O": 1})
celsius = core.UnitDefinition("degC", temperature, "offset", scale=1.0, offset=273.15, kind="point")
fahrenheit = core.UnitDefinition("degF", temperature, "offset", scale=5 / 9, offset=255.3722222222222, kind="point")
print("100 degC in K:", celsius.to_base(100), "in degF:", celsius.convert_to(100, fahrenheit))
decibel = core.UnitDefinition("dB", core.DimVector({}), "logarithmic", factor=10.0, reference=1.0)
print("30 dB as a power ratio:", decibel.to_base(30), repr(decibel))

# A sampled surface as mesh files and a viewer page (bytes; write them where you like).
xs = [i / 10 for i in range(21)]
ys = [j / 10 for j in range(11)]
heights = [x * x - y * y for y in ys for x in xs]
obj = core.export_mesh_3d_native("saddle", "m", "m", "m", xs, ys, heights, len(ys), len(xs), "obj")
print("OBJ:", obj.count(b"\nv "), "vertices,", obj.count(b"\nf "), "faces")
glb = core.export_mesh_3d_native("saddle", "m", "m", "m", xs, ys, heights, len(ys), len(xs), "glb")
print("GLB:", glb[:4], len(glb), "bytes")
page = core.export_mesh_3d_native("saddle", "m", "m", "m", xs, ys, heights, len(ys), len(xs), "html")
print("viewer page:", len(page) // 1024, "KiB, three.js inlined")

# Symbolic expressions: built bottom-up, then simplified, differentiated, integrated.
x = core.Expr.symbol("x")
f = core.Expr.number(3) * x * x + core.Expr.sin(x)
print("f:", f.simplify())
print("df/dx:", f.diff("x"))
print("integral of 2x:", (core.Expr.number(2) * x).integrate("x"))
a, b = core.Expr.symbol("a"), core.Expr.symbol("b")
print("a·x + b·x factored:", (a * x + b * x).factor())
distance = core.Expr.quantity("d", core.RationalUnit({"m": 1}))
print("unit of d/t:", (distance / core.Expr.symbol("t")).unit())

# KorvaneScript: an interpreter whose globals last from one evaluation to the next.
kvn = core.Interpreter()
print("script:", kvn.evaluate("v = 12 m / 4 s\nv => km/h\nv * 10 s"))
print("script calculus:", kvn.evaluate('use * from calc\nderiv("x^3 * sin(x)", "x")'))
kvn.register_function(lambda q: q.mean ** 2, "square")
print("a Python function called from a script:", kvn.evaluate("square(3 m)"))
module = core.KvnModuleCore.from_source("kinematics", "speed(d: m, t: s) = d / t")
print("a module function called from Python:",
      module.invoke("speed", core.evaluate_kvn_native("100 m\n9.58 s")))
print("the script as Python:")
print(core.transpile_kvn_native("g = 9.81 m/s^2\nfall(t) = g * t^2 / 2\nfall(2 s)", "py"))
