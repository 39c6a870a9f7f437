"""A quantity handed to Python holds its number in the unit its text names: a result whose
unit's text hides a scale (2 km times 3 m is written "m^2") is made in the coherent unit
of that text, mean and spread times the scale and its sources kept, so that `mean`,
`std_dev`, `unit`, `repr` and `str` agree; named and prefixed units stay. And numbers
without dimensions add across scales as the script adds them. Oracles: `uncertainties`,
SciPy's quad, the script on the same operands."""

import copy
import math
import pickle
import random

import numpy as np
import pint
import pytest
import uncertainties

from korvane._core import (Interpreter, KvnModuleCore, Quantity, QuantityVector, RationalUnit, UnitRegistry,
                           parse_unit_expression)

REGISTRY = UnitRegistry.from_conf()
R = 8.31446261815324  # J/(mol*K)


def q(mean, unit, spread=0.0):
    return Quantity(mean, REGISTRY.get_unit(unit), spread)


def unit_of(text):
    if text == "m^1/2":  # the script reads m^1/2 as (m^1)/2
        return RationalUnit({"m": (1, 2)})
    return Interpreter().evaluate(f"1 {text}")[0].unit if text else RationalUnit({})


def integral_over_minutes():
    return Interpreter().evaluate('use * from calc\nintegral("2*t", "t", 0 min, 1 min)')[-1]


def quad(f, a, b):
    return pytest.importorskip("scipy.integrate").quad(f, a, b, epsabs=0, epsrel=1e-13)[0]


def assert_text_agrees(result):
    """The mean and spread, in the unit that the unit's text names when read back, give
    the same repr: its numbers are the quantity's own. (str writes a prefixed unit
    without a display name, such as mA·s shown "mC", in its coherent unit: "C".)"""
    named = unit_of(repr(result.unit))
    rebuilt = Quantity(result.mean, named, result.std_dev)
    assert repr(rebuilt) == repr(result)
    assert result.approx_eq(rebuilt, rel_tol=1e-15, abs_tol=0.0) or result.mean == 0.0


# (make, oracle ufloat or number, unit text of the result)
ROWS = [
    pytest.param(lambda: q(36, "km", 1) / q(1, "h"), lambda: uncertainties.ufloat(36, 1) * 1000 / 3600, "m * s^-1",
                 id="km-per-hour"),
    pytest.param(lambda: q(2, "km") * q(3, "m"), lambda: 2 * 1000 * 3, "m^2", id="km-times-m"),
    pytest.param(lambda: q(2, "km") * q(3, "km"), lambda: 2e3 * 3e3, "m^2", id="km-times-km"),
    pytest.param(lambda: q(30, "deg") * q(30, "deg"), lambda: math.radians(30) ** 2, "rad^2", id="square-degrees"),
    pytest.param(lambda: q(1, "atm") * q(10, "L") / (q(R, "J") / (q(1, "mol") * q(1, "K")) * q(25, "degC")),
                 lambda: 101325 * 0.01 / (R * 298.15), "mol", id="ideal-gas-amount"),
    pytest.param(integral_over_minutes, lambda: quad(lambda t: 2 * t, 0, 60), "s^2", id="integral-over-minutes"),
    pytest.param(lambda: q(2, "km", 0.1) ** 2, lambda: (uncertainties.ufloat(2, 0.1) * 1000) ** 2, "m^2",
                 id="square-of-km"),
    pytest.param(lambda: q(9, "km").sqrt(), lambda: math.sqrt(9000), "m^1/2", id="root-of-km"),
    pytest.param(lambda: q(50, "cm", 1) / q(1, "m"), lambda: uncertainties.ufloat(0.5, 0.01), "", id="cm-over-m"),
    pytest.param(lambda: -(q(4, "mm") * q(5, "g")), lambda: -(4e-3 * 5e-3), "kg * m", id="negated-product"),
    pytest.param(lambda: abs(q(-4, "ms") * q(2, "kN")), lambda: 4e-3 * 2e3, "kg * m * s^-1", id="absolute-value"),
]


@pytest.mark.parametrize(("make", "oracle", "unit_text"), ROWS)
def test_a_result_whose_text_hides_a_scale_is_made_in_the_coherent_unit(make, oracle, unit_text):
    result = make()
    expected = oracle()
    mean = getattr(expected, "nominal_value", expected)
    assert result.unit == unit_of(unit_text)
    assert repr(result.unit) == unit_text
    assert result.mean == pytest.approx(mean, rel=1e-14)
    assert result.std_dev == pytest.approx(getattr(expected, "std_dev", 0.0), rel=1e-12, abs=1e-300)
    assert_text_agrees(result)


@pytest.mark.parametrize(
    ("make", "mean", "unit"),
    [
        (lambda: q(3, "kN") * 2.0, 6.0, "kN"),
        (lambda: 2.0 * q(3, "kN"), 6.0, "kN"),
        (lambda: q(2, "km") * 2.0, 4.0, "km"),
        (lambda: q(2, "uF") * 3, 6.0, "uF"),
        (lambda: q(10, "kOhm") / 2, 5.0, "kOhm"),
        (lambda: q(20, "degC") + q(5, "K"), 25.0, "degC"),
        (lambda: -q(20, "degF"), -20.0, "degF"),
        (lambda: q(3, "h") + q(1, "h"), 4.0, "h"),
        (lambda: q(70, "%") + 1, 170.0, "%"),
    ],
    ids=["kN-times-number", "number-times-kN", "km", "uF", "kOhm", "degC", "degF", "hours", "percent"],
)
def test_named_and_prefixed_units_stay(make, mean, unit):
    result = make()
    assert result.unit == REGISTRY.get_unit(unit)
    assert repr(result.unit) == repr(REGISTRY.get_unit(unit))
    assert result.mean == pytest.approx(mean, rel=1e-15)


def test_a_unit_korvane_conf_names_stays(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text("[Units]\nfurlong = 201.168, L, m, [furlong, furlongs]\n")
    [x, doubled] = Interpreter().evaluate("x = 3 furlong\nx * 2")
    assert (x * 2).unit == x.unit == doubled.unit
    assert repr(x * 2) == "Quantity(6, furlong)" == repr(doubled)
    # A product with another unit has no name: it comes in the coherent unit.
    assert repr(x * q(2, "m")) == f"Quantity({3 * 201.168 * 2!r}, m^2)"


def test_the_sources_are_kept():
    speed = q(36, "km", 1) / q(1, "h")
    assert (speed - speed).std_dev == 0.0
    # The distance again, fully correlated with the speed's source: the ratio is exact.
    distance = speed * q(1, "h")
    assert distance.unit == unit_of("m")
    assert distance.std_dev == pytest.approx(1000.0, rel=1e-15)
    same = distance / (speed * q(1, "h"))
    assert same.mean == pytest.approx(1.0, rel=1e-15)
    assert same.std_dev == pytest.approx(0.0, abs=1e-15)


def test_the_sources_of_a_script_result_are_kept():
    interpreter = Interpreter()
    [v, w] = interpreter.evaluate("v = (36 ± 1 km) / (1 h)\nw = v * 2")
    assert repr(v) == "Quantity(10, m * s^-1, uncertainty=0.2777777777777778)"
    assert (v - v).std_dev == 0.0
    difference = w - v - v
    assert difference.mean == pytest.approx(0.0, abs=1e-14)
    assert difference.std_dev == pytest.approx(0.0, abs=1e-15)


def test_results_in_lists_and_vectors_come_alike():
    items = Interpreter().evaluate("[2 km * 3 m, (36 km) / (1 h)]")[0]
    assert [(x.mean, repr(x.unit)) for x in items] == [(6000.0, "m^2"), (10.0, "m * s^-1")]
    norm = QuantityVector([q(2, "km") * q(1, "m"), q(3, "km") * q(1, "m")]).norm()
    assert (norm.mean, repr(norm.unit)) == (pytest.approx(math.hypot(2000, 3000), rel=1e-15), "m^2")


def test_the_constructor_makes_a_unit_whose_text_hides_its_scale_coherent():
    square_km = RationalUnit({"m": 2}, scale=1e6)
    made = Quantity(6, square_km)
    assert (made.mean, made.unit) == (6e6, RationalUnit({"m": 2}))
    # ... as arithmetic hands it back, so the two are one quantity.
    assert ((made * 1).mean, (made * 1).unit) == (6e6, RationalUnit({"m": 2}))
    assert made == made * 1


@pytest.mark.parametrize(
    ("scale", "mean"),
    [(1 + 2.2e-16, 3.0), (1 - 1e-9, 3.0), (1 + 0.9e-9, 3.0), (1 + 1.1e-9, 3 * (1 + 1.1e-9)), (1 - 2e-9, 3 * (1 - 2e-9))],
    ids=["one-ulp", "minus-tolerance", "inside-tolerance", "beyond-tolerance", "below-tolerance"],
)
def test_a_scale_within_rounding_of_one_counts_as_one(scale, mean):
    """As the texts read it: a scale within 1e-9 of 1 (the rounding of unit arithmetic)
    leaves the number as it is."""
    result = Quantity(3.0, RationalUnit({"m": 1}, scale=scale)) * 1.0
    assert result.unit == RationalUnit({"m": 1})
    assert result.mean == mean
    assert_text_agrees(result)


UNITS = ["km", "cm", "mm", "h", "min", "ms", "g", "mg", "L", "mL", "atm", "bar", "deg", "arcmin", "kN", "uF",
         "kOhm", "kPa", "mA", "ft", "lb", "%", "m", "s", "kg", "J", "W"]


def test_random_products_and_quotients_agree_with_the_script():
    """Both faces give the same amount, and the Python result's attributes agree with its
    texts; the number is the script's in its own unit."""
    rng = random.Random(59)
    interpreter = Interpreter()
    for _ in range(300):
        a, b = rng.uniform(-50, 50), rng.uniform(0.5, 50)
        sa = rng.choice([0.0, rng.uniform(0.01, 1.0)])
        u1, u2 = rng.choice(UNITS), rng.choice(UNITS)
        op = rng.choice(["*", "/"])
        x, y, in_script = interpreter.evaluate(f"x = {a!r} ± {sa!r} {u1}\ny = {b!r} {u2}\nx {op} y")
        result = x * y if op == "*" else x / y
        assert result.approx_eq(in_script, rel_tol=1e-12, abs_tol=0.0), (u1, op, u2)
        std_in_script = Quantity(in_script.std_dev, in_script.unit)
        assert Quantity(result.std_dev, result.unit).approx_eq(std_in_script, rel_tol=1e-9, abs_tol=1e-300)
        assert_text_agrees(result)
        # The texts agree between the faces: the script's result reached Python the same way.
        assert_text_agrees(in_script)


# --- numbers without dimensions across scales ------------------------------------------

PERCENT = RationalUnit({}, scale=0.01)
PER_MILLE = RationalUnit({}, scale=0.001)


@pytest.mark.parametrize(
    ("make", "oracle", "unit"),
    [
        (lambda: q(50, "cm") / q(1, "m") + 1, lambda: 1.5, ""),
        (lambda: q(500, "g") / q(1, "kg") - 1, lambda: -0.5, ""),
        (lambda: 1 + q(50, "cm") / q(1, "m"), lambda: 1.5, ""),
        (lambda: q(50, "cm", 1) / q(1, "m") + 1, lambda: uncertainties.ufloat(0.5, 0.01) + 1, ""),
        (lambda: Quantity(50, PERCENT) + Quantity(500, PER_MILLE), lambda: 1.0, ""),
        (lambda: Quantity(50, PERCENT, 2) - Quantity(100, PER_MILLE, 3),
         lambda: uncertainties.ufloat(0.5, 0.02) - uncertainties.ufloat(0.1, 0.003), ""),
        (lambda: Quantity(1.0, PERCENT) + 1.0, lambda: 1.01, ""),
        (lambda: 1.0 + Quantity(1.0, PERCENT), lambda: 1.01, ""),
        (lambda: q(70, "%") + 1, lambda: 170.0, "%"),
        (lambda: 1 + q(70, "%"), lambda: 1.7, ""),
        (lambda: q(70, "%") - 1, lambda: -30.0, "%"),
        (lambda: q(5, "ppm") + q(70, "%"), lambda: 700005.0, "ppm"),
    ],
    ids=["cm-over-m-plus-one", "g-over-kg-minus-one", "one-plus-ratio", "uncertain-ratio", "two-scales",
         "two-scales-uncertain", "scaled-plus-number", "number-plus-scaled", "percent-plus-one", "one-plus-percent",
         "percent-minus-one", "ppm-plus-percent"],
)
def test_numbers_without_dimensions_add_across_scales(make, oracle, unit):
    result = make()
    expected = oracle()
    assert result.unit == (REGISTRY.get_unit(unit) if unit else RationalUnit({}))
    assert result.mean == pytest.approx(getattr(expected, "nominal_value", expected), rel=1e-14)
    assert result.std_dev == pytest.approx(getattr(expected, "std_dev", 0.0), rel=1e-12, abs=1e-300)


@pytest.mark.parametrize(
    ("source", "python"),
    [
        ("(50 cm) / (1 m) + 1", lambda: q(50, "cm") / q(1, "m") + 1),
        ("(500 g) / (1 kg) - 1", lambda: q(500, "g") / q(1, "kg") - 1),
        ("70 % + 1", lambda: q(70, "%") + 1),
        ("1 + 70 %", lambda: 1 + q(70, "%")),
        ("5 ppm + 70 %", lambda: q(5, "ppm") + q(70, "%")),
        ("70 % - 5 ppm", lambda: q(70, "%") - q(5, "ppm")),
    ],
    ids=["ratio-plus-one", "ratio-minus-one", "percent-plus-one", "one-plus-percent", "ppm-plus-percent",
         "percent-minus-ppm"],
)
def test_sums_across_scales_agree_with_the_script(source, python):
    [in_script] = Interpreter().evaluate(source)
    result = python()
    assert result.unit == in_script.unit
    assert result.mean == pytest.approx(in_script.mean, rel=1e-15)


TEMPERATURE_PLUS_NUMBER = ("Unit mismatch: a plain number does not add to or subtract from a temperature in degC; "
                           "give the difference its unit (delta_degC, or K)")


@pytest.mark.parametrize(
    ("compute", "message"),
    [(lambda: q(1, "m") + 1, "Unit mismatch"), (lambda: 1 + q(1, "m"), "Unit mismatch"),
     (lambda: q(70, "%") + q(1, "m"), "Unit mismatch"), (lambda: q(1, "rad") + 1, "Unit mismatch"),
     (lambda: q(20, "degC") + 1, TEMPERATURE_PLUS_NUMBER)],
    ids=["metre-plus-number", "number-plus-metre", "percent-plus-metre", "angle-plus-number", "temperature-plus-number"],
)
def test_sums_with_dimensions_stay_refused(compute, message):
    with pytest.raises(TypeError) as raised:
        compute()
    assert str(raised.value) == message


# --- quantities the constructor makes -----------------------------------------------------

PINT = pint.UnitRegistry()
PINT_BASE = {"meter": "m", "second": "s", "kilogram": "kg", "ampere": "A", "kelvin": "K", "mole": "mol",
             "candela": "cd", "radian": "rad"}


def in_base_units(mean, unit_text):
    """pint's conversion of `mean` in `unit_text` to base units: (magnitude, the coherent
    RationalUnit of its dimensions)."""
    base = PINT.Quantity(mean, unit_text).to_base_units()
    exponents = {PINT_BASE[name]: int(power) for name, power in base.units._units.items()}
    return base.magnitude, RationalUnit(exponents)


def composed(text):
    """A unit composed from the registry's units with *, / and ** as Python code writes
    it ("g/cm**3" is get_unit("g") / get_unit("cm") ** 3)."""
    return eval(text, {"__builtins__": {}}, {"U": REGISTRY.get_unit}) if "U(" in text else REGISTRY.get_unit(text)


# (unit built in Python, pint's spelling)
COMPOSED = [
    pytest.param('U("km") / U("h")', "km/h", id="km-per-h"),
    pytest.param('U("g") / U("cm") ** 3', "g/cm**3", id="g-per-cubic-cm"),
    pytest.param('U("L") / U("min")', "L/min", id="L-per-min"),
    pytest.param('U("mA") * U("h")', "mA*h", id="mA-h"),
    pytest.param('U("kW") * U("h")', "kW*h", id="kW-h"),
    pytest.param('U("N") * U("cm")', "N*cm", id="N-cm"),
    pytest.param('U("mm") / U("km")', "mm/km", id="mm-per-km"),
]


@pytest.mark.parametrize("mean", [7.0, 72.0, 0.3, 2.4])
@pytest.mark.parametrize(("unit", "pint_unit"), COMPOSED)
def test_the_constructor_makes_a_composed_unit_coherent(unit, pint_unit, mean):
    made = Quantity(mean, composed(unit), mean / 10)
    magnitude, coherent = in_base_units(mean, pint_unit)
    assert made.unit == coherent
    assert made.mean == pytest.approx(magnitude, rel=1e-15)
    assert made.std_dev == pytest.approx(in_base_units(mean / 10, pint_unit)[0], rel=1e-15)
    assert made == made * 1.0
    assert_text_agrees(made)


def test_the_speed_and_the_density_of_the_examples():
    U = REGISTRY.get_unit
    r = Quantity(7.0, U("g") / U("cm") ** 3)
    v = Quantity(72.0, U("km") / U("h"))
    assert r.mean == pytest.approx(7000.0, rel=2**-52)
    assert (v.mean, repr(v.unit), repr(r.unit)) == (20.0, "m * s^-1", "kg * m^-3")
    assert v == v * 1.0
    assert r == r * 1.0


def random_unit(rng):
    """A unit as users compose them: a product or quotient of two to three of the
    registry's units, some squared or cubed; with pint's spelling."""
    pool = [("km", "km"), ("h", "hour"), ("g", "gram"), ("cm", "cm"), ("L", "liter"), ("min", "minute"),
            ("mA", "mA"), ("kW", "kW"), ("N", "newton"), ("mm", "mm"), ("m", "meter"), ("s", "second"),
            ("ms", "ms"), ("kg", "kg"), ("ft", "foot"), ("lb", "pound"), ("bar", "bar"), ("kPa", "kPa"),
            ("deg", "degree"), ("uF", "uF"), ("kOhm", "kohm"), ("atm", "atm")]
    unit, text = None, ""
    for _ in range(rng.randint(2, 3)):
        name, spelling = rng.choice(pool)
        power = rng.choice([1, 1, 1, 2, 3])
        factor = REGISTRY.get_unit(name) ** power if power > 1 else REGISTRY.get_unit(name)
        term = f"{spelling}**{power}"
        if unit is None:
            unit, text = factor, term
        elif rng.random() < 0.5:
            unit, text = unit * factor, f"{text}*{term}"
        else:
            unit, text = unit / factor, f"{text}/{term}"
    return unit, text


def test_random_composed_units_agree_with_pint():
    """Whatever the unit, the quantity's numbers are those its text names, and the
    amount is pint's."""
    rng = random.Random(65)
    for _ in range(400):
        unit, text = random_unit(rng)
        mean, spread = round(rng.uniform(-50, 50), 1), round(rng.uniform(0.1, 2), 1)
        made = Quantity(mean, unit, spread)
        magnitude, coherent = in_base_units(mean, text)
        assert made.approx_eq(Quantity(magnitude, coherent), rel_tol=1e-14, abs_tol=0.0), text
        assert Quantity(made.std_dev, made.unit).approx_eq(
            Quantity(abs(in_base_units(spread, text)[0]), coherent), rel_tol=1e-14, abs_tol=0.0), text
        assert_text_agrees(made)
        assert made == made * 1.0
        assert pickle.loads(pickle.dumps(made)) == made


@pytest.mark.parametrize(("source", "unit"), [
    ("(72 ± 0.36 km) / (1 h)", 'U("km") / U("h")'),
    ("(7 ± 0.5 g) / (1 cm)^3", 'U("g") / U("cm") ** 3'),
    ("(2.4 ± 0.3 mA) * (1 h)", 'U("mA") * U("h")'),
    ("(0.3 ± 0.1 mm) / (1 km)", 'U("mm") / U("km")'),
], ids=["km-per-h", "g-per-cubic-cm", "mA-h", "mm-per-km"])
def test_the_constructor_agrees_with_the_script(source, unit):
    [in_script] = Interpreter().evaluate(source)
    mean, spread = (float(x) for x in source[1:].split(" ")[0:3:2])
    made = Quantity(mean, composed(unit), spread)
    assert made.unit == in_script.unit
    assert made.mean == pytest.approx(in_script.mean, rel=1e-15)
    assert made.std_dev == pytest.approx(in_script.std_dev, rel=1e-15)


@pytest.mark.parametrize("mode", [None, "unscented", "monte_carlo"], ids=["gaussian", "unscented", "monte-carlo"])
def test_every_representation_is_made_coherent(mode):
    U = REGISTRY.get_unit
    made = Quantity(72.0, U("km") / U("h"), 0.36, mode=mode, samples=20000)
    in_coherent_unit = Quantity(20.0, U("m") / U("s"), 0.1, mode=mode, samples=20000)
    assert made.uncertainty_model == (mode or "gaussian")
    assert made.unit == in_coherent_unit.unit == RationalUnit({"m": 1, "s": -1})
    # Monte Carlo draws differ: the mean within 6 standard errors, the spread within 5 %.
    tolerance = {"rel": 1e-15} if mode != "monte_carlo" else {"abs": 6 * 0.1 / math.sqrt(20000)}
    assert made.mean == pytest.approx(in_coherent_unit.mean, **tolerance)
    assert made.std_dev == pytest.approx(in_coherent_unit.std_dev, rel=1e-15 if mode != "monte_carlo" else 0.05)


def test_the_source_of_a_made_quantity_is_scaled_with_it():
    U = REGISTRY.get_unit
    speed = Quantity(72.0, U("km") / U("h"), 0.36)
    distance = speed * Quantity(1.0, U("h"))
    assert (distance.mean, distance.std_dev) == (pytest.approx(72000.0, rel=1e-15), pytest.approx(360.0, rel=1e-15))
    # The time back from the distance and the speed: one source, so no spread.
    time = distance / speed
    assert (time.mean, time.std_dev) == (pytest.approx(3600.0, rel=1e-15), pytest.approx(0.0, abs=1e-12))
    assert (Quantity(speed) - speed).std_dev == 0.0


@pytest.mark.parametrize("name", ["km", "kN", "uF", "degC", "h", "%", "deg"])
def test_the_constructor_keeps_a_unit_that_shows_its_scale(name):
    made = Quantity(3.5, REGISTRY.get_unit(name), 0.25)
    assert made.unit == REGISTRY.get_unit(name)
    assert repr(made.unit) == repr(REGISTRY.get_unit(name))
    assert (made.mean, made.std_dev) == (3.5, 0.25)


def test_the_constructor_keeps_a_named_unit_text_and_a_korvane_conf_name(tmp_path, monkeypatch):
    kmh = parse_unit_expression("km/h")
    made = Quantity(72.0, kmh, 0.36)
    assert (made.mean, made.std_dev, repr(made.unit)) == (72.0, 0.36, "km/h")
    assert made.unit == kmh
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text("[Units]\nfurlong = 201.168, L, m, [furlong, furlongs]\n")
    [x] = Interpreter().evaluate("3 furlong")
    made = Quantity(3.0, x.unit)
    assert (made.mean, made.unit, repr(made)) == (3.0, x.unit, "Quantity(3, furlong)")


# --- pickles ---------------------------------------------------------------------------

@pytest.mark.parametrize(("make", "unit"), [
    (lambda u: Quantity(72.0, u, 0.36), 'U("km") / U("h")'),
    (lambda u: Quantity(7.0, u), 'U("g") / U("cm") ** 3'),
    (lambda u: Quantity(np.array([72.0]), u, np.array([0.36])), 'U("km") / U("h")'),
    (lambda u: Quantity(72.0, u, 0.36, mode="unscented"), 'U("km") / U("h")'),
    (lambda u: Quantity(3.0, u, 0.1), 'U("km")'),
    (lambda u: Quantity(20.0, u, 0.1), 'U("degC")'),
], ids=["speed", "density", "tensor", "unscented", "km", "degC"])
def test_pickles_and_copies_round_trip_equal(make, unit):
    made = make(composed(unit))
    for again in (pickle.loads(pickle.dumps(made)), pickle.loads(pickle.dumps(made, protocol=2)),
                  copy.copy(made), copy.deepcopy(made)):
        assert again == made
        assert (again.std_dev, repr(again)) == (made.std_dev, repr(made))


# Pickles that the version before the constructor made quantities coherent wrote for
# Quantity(72.0, km / h, 0.36) and Quantity(7.0, g / cm**3, 0.5): the number as given,
# beside the unit with its scale (1/3.6 and 1000).
OLD_SPEED_PROTOCOL_2 = (
    b"\x80\x02ckorvane._core\nQuantity\nq\x00G@R\x00\x00\x00\x00\x00\x00cfunctools\npartial\nq\x01c__builtin__\n"
    b"getattr\nq\x02ckorvane._core\nRationalUnit\nq\x03X\x07\x00\x00\x00__new__q\x04\x86q\x05Rq\x06\x85q\x07Rq\x08"
    b"(h\x06h\x03}q\t(X\x01\x00\x00\x00mq\nK\x01K\x01\x86q\x0bX\x01\x00\x00\x00sq\x0cJ\xff\xff\xff\xffK\x01\x86q\r"
    b"u\x86q\x0e}q\x0f(X\x05\x00\x00\x00scaleq\x10G?\xd1\xc7\x1cq\xc7\x1crX\x06\x00\x00\x00offsetq\x11G\x00\x00"
    b"\x00\x00\x00\x00\x00\x00uNtq\x12b)Rq\x13G?\xd7\n=p\xa3\xd7\n\x87q\x14Rq\x15."
)
OLD_SPEED_PROTOCOL_4 = (
    b"\x80\x04\x95\x9b\x00\x00\x00\x00\x00\x00\x00\x8c\rkorvane._core\x94\x8c\x08Quantity\x94\x93\x94G@R\x00\x00"
    b"\x00\x00\x00\x00\x8c\rkorvane._core\x94\x8c\x0cRationalUnit\x94\x93\x94}\x94(\x8c\x01m\x94K\x01K\x01\x86\x94"
    b"\x8c\x01s\x94J\xff\xff\xff\xffK\x01\x86\x94u\x85\x94}\x94(\x8c\x05scale\x94G?\xd1\xc7\x1cq\xc7\x1cr\x8c\x06"
    b"offset\x94G\x00\x00\x00\x00\x00\x00\x00\x00u\x92\x94G?\xd7\n=p\xa3\xd7\n\x87\x94R\x94."
)
OLD_DENSITY_PROTOCOL_2 = (
    b"\x80\x02ckorvane._core\nQuantity\nq\x00G@\x1c\x00\x00\x00\x00\x00\x00cfunctools\npartial\nq\x01c__builtin__\n"
    b"getattr\nq\x02ckorvane._core\nRationalUnit\nq\x03X\x07\x00\x00\x00__new__q\x04\x86q\x05Rq\x06\x85q\x07Rq\x08"
    b"(h\x06h\x03}q\t(X\x02\x00\x00\x00kgq\nK\x01K\x01\x86q\x0bX\x01\x00\x00\x00mq\x0cJ\xfd\xff\xff\xffK\x01\x86q\r"
    b"u\x86q\x0e}q\x0f(X\x05\x00\x00\x00scaleq\x10G@\x8f?\xff\xff\xff\xff\xffX\x06\x00\x00\x00offsetq\x11G\x00\x00"
    b"\x00\x00\x00\x00\x00\x00uNtq\x12b)Rq\x13G?\xe0\x00\x00\x00\x00\x00\x00\x87q\x14Rq\x15."
)


@pytest.mark.parametrize(("payload", "mean", "spread", "pint_unit"), [
    (OLD_SPEED_PROTOCOL_2, 72.0, 0.36, "km/h"),
    (OLD_SPEED_PROTOCOL_4, 72.0, 0.36, "km/h"),
    (OLD_DENSITY_PROTOCOL_2, 7.0, 0.5, "g/cm**3"),
], ids=["speed-protocol-2", "speed-protocol-4", "density-protocol-2"])
def test_a_pickle_of_the_previous_version_loads_as_the_same_amount(payload, mean, spread, pint_unit):
    loaded = pickle.loads(payload)
    magnitude, coherent = in_base_units(mean, pint_unit)
    assert loaded.unit == coherent
    assert loaded.mean == pytest.approx(magnitude, rel=1e-15)
    assert loaded.std_dev == pytest.approx(in_base_units(spread, pint_unit)[0], rel=1e-15)
    assert loaded == Quantity(mean, composed('U("km") / U("h")' if pint_unit == "km/h" else 'U("g") / U("cm") ** 3'))


def test_the_old_speed_pickle_is_20_metres_per_second():
    loaded = pickle.loads(OLD_SPEED_PROTOCOL_2)
    assert (loaded.mean, loaded.std_dev, repr(loaded.unit)) == (20.0, pytest.approx(0.1, rel=1e-15), "m * s^-1")


# --- tensor values ----------------------------------------------------------------------

def tensor(mean, unit, spread=0.0):
    return Quantity(np.array([mean]), REGISTRY.get_unit(unit), np.array([spread]))


TENSOR_ROWS = [
    # (tensor-backed computation, the same with float values)
    pytest.param(lambda t: t(2.0, "km", 0.1) * t(1.0, "m"), id="km-times-m"),
    pytest.param(lambda t: t(2.0, "deg", 0.1) * t(1.0, "deg"), id="deg-times-deg"),
    pytest.param(lambda t: t(3.0, "km", 0.2) * t(1.0, "km"), id="km-times-km"),
    pytest.param(lambda t: t(36.0, "km", 1.0) / t(1.0, "h"), id="km-per-h"),
    pytest.param(lambda t: 1 + t(70.0, "%", 2.0), id="one-plus-percent"),
    pytest.param(lambda t: t(5.0, "km", 0.5) ** 1, id="power-one"),
    pytest.param(lambda t: t(50.0, "degF", 9.0) * 1.0, id="degF-in-kelvin"),
    pytest.param(lambda t: t(50.0, "degF", 9.0) ** 1, id="degF-power-one"),
]


@pytest.mark.parametrize("compute", TENSOR_ROWS)
def test_a_tensor_made_coherent_scales_its_spread(compute):
    result = compute(tensor)
    floats = compute(q)
    assert result.uncertainty_model == "tensor"
    assert result.unit == floats.unit
    assert result.mean == pytest.approx(floats.mean, rel=1e-15)
    assert result.std_dev == pytest.approx(floats.std_dev, rel=1e-15)


@pytest.mark.parametrize(
    "source",
    ["f(x) = x => m", "f(x) = x => cm", "f(x) = 1 m + x", "f(x) = x - 1 m", "f(x) = x => mi"],
    ids=["km-to-m", "km-to-cm", "m-plus-km", "km-minus-m", "km-to-miles"],
)
def test_the_script_converts_a_tensor_and_its_spread(source):
    module = KvnModuleCore.from_source("conversions", source)
    result = module.invoke("f", [tensor(2.0, "km", 0.1)])
    floats = module.invoke("f", [q(2.0, "km", 0.1)])
    assert result.unit == floats.unit
    assert result.mean == pytest.approx(floats.mean, rel=1e-15)
    assert result.std_dev == pytest.approx(floats.std_dev, rel=1e-15)


@pytest.mark.parametrize("spread", [0.36, 1, np.array([0.36]), np.float32(0.5)],
                         ids=["float", "int", "array", "numpy-scalar"])
def test_the_constructor_scales_a_tensor_and_its_spread(spread):
    U = REGISTRY.get_unit
    made = Quantity(np.array([72.0]), U("km") / U("h"), spread)
    floats = Quantity(72.0, U("km") / U("h"), float(np.asarray(spread).item()))
    assert (made.uncertainty_model, made.unit) == ("tensor", floats.unit)
    assert (made.mean, made.std_dev) == (pytest.approx(floats.mean, rel=1e-15), pytest.approx(floats.std_dev, rel=1e-7))
    assert made == made * 1.0


def test_a_tensor_value_that_cannot_be_scaled_is_refused():
    U = REGISTRY.get_unit
    with pytest.raises(ArithmeticError) as raised:
        Quantity([72.0], U("km") / U("h"))
    assert str(raised.value) == (
        "a value of type 'list' cannot be brought into the coherent unit m * s^-1 of a unit of scale "
        "0.2777777777777778: TypeError: 'float' object cannot be interpreted as an integer; give an array as a "
        "NumPy array, Quantity(numpy.asarray(values), unit), or make one Quantity per number")
    # A unit that shows its scale keeps the object as it is given.
    assert Quantity([72.0], U("km")).uncertainty_model == "tensor"


# --- numbers the coherent unit cannot hold ------------------------------------------------


U = REGISTRY.get_unit


BOUNDS = {True: "beyond the largest float (1.7976931348623157e308)", False: "below the smallest float (5e-324)",
          "digits": "below the smallest float of full precision (2.2250738585072014e-308)"}


def out_of_range(what, number, scale, beyond, unit):
    return f"the {what} {number} times the unit's scale {scale} is {BOUNDS[beyond]}: {unit} cannot hold it"


@pytest.mark.parametrize(
    ("unit", "mean", "spread", "message"),
    [
        ("km^3", 1e308, 0.0, out_of_range("mean", "1e308", "1000000000.0", True, "m^3")),
        ("km^3", -2e300, 0.0, out_of_range("mean", "-2e300", "1000000000.0", True, "m^3")),
        ("mm^3", 5e-324, 0.0, out_of_range("mean", "5e-324", "1e-9", False, "m^3")),
        ("mm^3", -1e-316, 0.0, out_of_range("mean", "-1e-316", "1e-9", False, "m^3")),
        ("km^3", 1.0, 1e300, out_of_range("spread", "1e300", "1000000000.0", True, "m^3")),
        ("mm^3", 1.0, 1e-316, out_of_range("spread", "1e-316", "1e-9", False, "m^3")),
        ("km/h", 1e308, 0.0, None),
        ("km*km", 1e303, 0.0, out_of_range("mean", "1e303", "1000000.0", True, "m^2")),
        ("mg^2", 2.4e-310, 0.0, out_of_range("mean", "2.4e-310", "1e-12", "digits", "kg^2")),
        ("mm^3", 1.0, 3e-300, out_of_range("spread", "3e-300", "1e-9", "digits", "m^3")),
    ],
    ids=["huge", "huge-negative", "tiny", "tiny-negative", "huge-spread", "tiny-spread", "fits-after-scaling",
         "product", "subnormal", "subnormal-spread"],
)
def test_a_number_the_coherent_unit_cannot_hold_is_refused(unit, mean, spread, message):
    composed = {"km^3": lambda: U("km") ** 3, "mm^3": lambda: U("mm") ** 3, "km/h": lambda: U("km") / U("h"),
                "km*km": lambda: U("km") * U("km"), "mg^2": lambda: U("mg") ** 2}[unit]()
    for mode in [None, "unscented", "monte_carlo"]:
        arguments = {} if mode is None else {"mode": mode}
        if message is None:
            if mode != "monte_carlo":  # the mean of its draws, each near the largest float, is summed first
                assert Quantity(mean, composed, spread, **arguments).mean == pytest.approx(mean / 3.6, rel=1e-15)
            continue
        with pytest.raises(OverflowError) as raised:
            Quantity(mean, composed, spread, **arguments)
        assert str(raised.value) == message


@pytest.mark.parametrize(
    ("mean", "shown"),
    [(float("inf"), "inf"), (float("-inf"), "-inf"), (0.0, "0"), (-0.0, "-0"), (1e299, "1e+308"),
     (1e-305, "1e-296")],
    ids=["inf", "minus-inf", "zero", "minus-zero", "largest-that-fits", "tiny-that-fits"],
)
def test_numbers_that_the_coherent_unit_holds_are_made(mean, shown):
    made = Quantity(mean, U("km") ** 3)
    assert (repr(made.unit), f"{made.mean:g}") == ("m^3", shown)


def test_random_numbers_in_composed_units_are_held_exactly_or_refused():
    """Oracle: the exact product of the number and the unit's scale (fractions): refused
    exactly where it lies beyond the largest float or rounds below the smallest normal float
    (where a float keeps fewer digits, down to 0); otherwise the float that the product
    rounds to."""
    from fractions import Fraction
    rng = random.Random(11)
    largest = Fraction(1.7976931348623157e308)
    wrong = refused = total = 0
    for _ in range(400):
        prefix, power = rng.choice(["km", "mm", "Gm", "nm", "um"]), rng.choice([2, 3, 4, -2, -3])
        unit = U(prefix) ** power
        scale = Fraction(unit.__reduce__()[1][2]["scale"])
        mean = rng.choice([-1, 1]) * float(f"{rng.uniform(1, 9.99):.3g}e{rng.randint(-330, 307)}")
        if mean == 0.0:
            continue
        exact = abs(Fraction(mean) * scale)
        beyond = exact > largest or float(exact) < 2.2250738585072014e-308
        total += 1
        try:
            made = Quantity(mean, unit)
        except OverflowError:
            refused += 1
            wrong += not beyond
            continue
        wrong += beyond or made.mean != float(Fraction(mean) * scale)
    assert wrong == 0 and total > 380 and refused > 10


@pytest.mark.parametrize(
    ("make", "message"),
    [
        (lambda: Quantity(5e-324, U("mm")) / Quantity(1, U("m")),
         out_of_range("mean", "5e-324", "0.001", False, "a plain number")),
        (lambda: Quantity(2e-308, U("mm")) / Quantity(1, U("m")),
         out_of_range("mean", "2e-308", "0.001", "digits", "a plain number")),
        (lambda: Quantity(3e-306, U("mm")) * Quantity(1e-5, U("mm")),
         out_of_range("mean", "3e-311", "1e-6", "digits", "m^2")),
    ],
    ids=["ratio-to-zero", "ratio-subnormal", "product"],
)
def test_arithmetic_whose_result_the_coherent_unit_cannot_hold_is_refused(make, message):
    with pytest.raises(OverflowError) as raised:
        make()
    assert str(raised.value) == message


@pytest.mark.parametrize(
    ("source", "message"),
    [
        ("5e-324 mm => m", "5e-324 mm cannot be converted to m: a float cannot hold its number there to full precision"),
        ("1e308 km => m", "1e308 km cannot be converted to m: a float cannot hold its number there to full precision"),
        ("2.4e-310 mg^2 => kg^2",
         "2.4e-310 mg^2 cannot be converted to kg^2: a float cannot hold its number there to full precision"),
    ],
    ids=["to-zero", "past-the-largest", "subnormal"],
)
def test_a_conversion_the_target_unit_cannot_hold_is_refused(source, message):
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(source)
    assert str(raised.value) == message
