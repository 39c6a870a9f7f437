"""A quantity handed to Python holds its number in the unit its text names: a result whose
unit's text hides a scale (2 km times 3 m is written "m^2") is made in the coherent unit
of that text, mean and spread times the scale and its sources kept, so that `mean`,
`std_dev`, `unit`, `repr` and `str` agree; named and prefixed units stay. And numbers
without dimensions add across scales as the script adds them. Oracles: `uncertainties`,
SciPy's quad, the script on the same operands."""

import math
import random

import pytest
import uncertainties

from korvane._core import Interpreter, Quantity, QuantityVector, RationalUnit, UnitRegistry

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


def test_the_constructor_keeps_the_unit_it_is_given():
    square_km = RationalUnit({"m": 2}, scale=1e6)
    made = Quantity(6, square_km)
    assert (made.mean, made.unit) == (6.0, square_km)
    # ... and what arithmetic hands back is in the coherent unit.
    assert ((made * 1).mean, (made * 1).unit) == (6e6, RationalUnit({"m": 2}))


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


@pytest.mark.parametrize(
    "compute",
    [lambda: q(1, "m") + 1, lambda: 1 + q(1, "m"), lambda: q(70, "%") + q(1, "m"), lambda: q(1, "rad") + 1,
     lambda: q(20, "degC") + 1],
    ids=["metre-plus-number", "number-plus-metre", "percent-plus-metre", "angle-plus-number", "temperature-plus-number"],
)
def test_sums_with_dimensions_stay_refused(compute):
    with pytest.raises(TypeError) as raised:
        compute()
    assert str(raised.value) == "Unit mismatch"
