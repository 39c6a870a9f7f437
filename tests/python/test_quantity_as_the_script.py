"""Python's Quantity operators against the script on the same operands: temperatures in a
unit with an offset (degC, degF) in products, quotients, powers, sums and differences,
and angles in sin, cos and tan. Each row runs through Python and through the script, and
both results are checked against the `uncertainties` package (mean and spread in the
expected unit, independent sources uncorrelated)."""

import math
import random

import numpy
import pytest
import uncertainties
from uncertainties import umath

from korvane._core import Interpreter, Quantity, RationalUnit, UnitRegistry

C0 = 273.15  # degC's offset in K
F0 = 459.67  # degF's offset in degR
F = 5.0 / 9.0  # degF's scale in K


def kelvin_from_celsius(t):
    return t + C0


def kelvin_from_fahrenheit(t):
    return (t + F0) * F


# How the script's result relates to Python's.
SAME = "same"  # the same unit and the same numbers
SAME_AMOUNT = "same amount"  # the same quantity, Python's unit of another scale
SAME_TEMPERATURE = "same temperature"  # Python in the offset unit, the script in K


def run_both(definitions, python, script):
    """The operands defined by the script lines `definitions` (`name = literal`), then
    `python(**operands)` and the value of `script` in the interpreter that made them."""
    interpreter = Interpreter()
    values = interpreter.evaluate("\n".join(definitions))
    operands = {line.split("=")[0].strip(): value for line, value in zip(definitions, values)}
    return python(**operands), interpreter.evaluate(script)[-1]


def unit_of(text):
    return Interpreter().evaluate(f"1 {text}")[0].unit if text else RationalUnit({})


def assert_matches(result, expected, unit_text, exact_unit=True):
    """`result` holds the mean and spread of the ufloat `expected`, a value in the unit
    `unit_text`: the same unit when `exact_unit`, else the same dimensions and the same
    magnitudes in coherent units (offsets left out on both sides)."""
    unit = unit_of(unit_text)
    if exact_unit:
        assert result.unit == unit
        assert result.mean == pytest.approx(expected.nominal_value, rel=1e-12)
        assert result.std_dev == pytest.approx(expected.std_dev, rel=1e-9, abs=1e-15)
    else:
        assert result.approx_eq(Quantity(expected.nominal_value, unit), rel_tol=1e-12, abs_tol=0.0)
        assert Quantity(result.std_dev, result.unit).approx_eq(
            Quantity(expected.std_dev, unit), rel_tol=1e-9, abs_tol=1e-15
        )


T = "T = 25 ± 0.5 degC"
T1 = "T1 = 80 ± 0.5 degC"
T2 = "T2 = 20 ± 0.2 degC"
F1 = "F1 = 80 ± 1 degF"
F2 = "F2 = 20 ± 0.5 degF"
DK = "D = 60 ± 0.3 K"


def u(mean, spread):
    return uncertainties.ufloat(mean, spread)


# (definitions, python, script, python's oracle and unit, script's oracle and unit,
#  how they relate). Each oracle is a function of fresh independent ufloats.
TEMPERATURE_ROWS = [
    pytest.param(
        [T], lambda T: T**4, "T ^ 4",
        (lambda: kelvin_from_celsius(u(25, 0.5)) ** 4, "K^4"), None, SAME,
        id="fourth-power",
    ),
    pytest.param(
        [T], lambda T: T**0.5, "T ^ 0.5",
        (lambda: kelvin_from_celsius(u(25, 0.5)) ** 0.5, "K^(1/2)"), None, SAME,
        id="square-root-power",
    ),
    pytest.param(
        ["p = 1 atm", "V = 10 L", "R = 8.31446261815324 J/(mol*K)", T],
        lambda p, V, R, T: p * V / (R * T), "p * V / (R * T)",
        (lambda: 101325.0 * 0.01 / (8.31446261815324 * kelvin_from_celsius(u(25, 0.5))), "mol"), None, SAME,
        id="ideal-gas-amount",
    ),
    pytest.param(
        ["s = 5.670374e-8 W/(m^2*K^4)", "A = 1 m^2", T],
        lambda s, A, T: s * T**4 * A, "s * T^4 * A",
        (lambda: 5.670374e-8 * kelvin_from_celsius(u(25, 0.5)) ** 4, "W"), None, SAME,
        id="radiated-power",
    ),
    pytest.param(
        [T, "k = 1 K"], lambda T, k: T / k, "T / k",
        (lambda: kelvin_from_celsius(u(25, 0.5)), ""), None, SAME,
        id="over-one-kelvin",
    ),
    pytest.param(
        ["E = 100 ± 1 J", T], lambda E, T: E / T, "E / T",
        (lambda: u(100, 1) / kelvin_from_celsius(u(25, 0.5)), "J/K"), None, SAME,
        id="divided-by-a-temperature",
    ),
    pytest.param(
        [T], lambda T: T * 2, "T * 2",
        (lambda: 2 * kelvin_from_celsius(u(25, 0.5)), "K"), None, SAME,
        id="times-a-number",
    ),
    pytest.param(
        [T], lambda T: 2 * T, "2 * T",
        (lambda: 2 * kelvin_from_celsius(u(25, 0.5)), "K"), None, SAME,
        id="number-times",
    ),
    pytest.param(
        [F1], lambda F1: F1 * 2, "F1 * 2",
        (lambda: 2 * kelvin_from_fahrenheit(u(80, 1)), "K"), None, SAME,
        id="fahrenheit-times-a-number",
    ),
    pytest.param(
        [T1, T2], lambda T1, T2: T1 - T2, "T1 - T2",
        (lambda: kelvin_from_celsius(u(80, 0.5)) - kelvin_from_celsius(u(20, 0.2)), "K"), None, SAME,
        id="celsius-difference",
    ),
    pytest.param(
        [F1, F2], lambda F1, F2: F1 - F2, "F1 - F2",
        (lambda: kelvin_from_fahrenheit(u(80, 1)) - kelvin_from_fahrenheit(u(20, 0.5)), "K"), None, SAME,
        id="fahrenheit-difference",
    ),
    pytest.param(
        [T], lambda T: T - T, "T - T",
        (lambda: (lambda t: kelvin_from_celsius(t) - kelvin_from_celsius(t))(u(25, 0.5)), "K"), None, SAME,
        id="self-difference-is-exact",
    ),
    pytest.param(
        ["m = 2 kg", "c = 4.2 J/(g*K)", T1, T2], lambda m, c, T1, T2: m * c * (T1 - T2), "m * c * (T1 - T2)",
        (lambda: 2000 * 4.2 * (u(80, 0.5) - u(20, 0.2)), "J"), None, SAME_AMOUNT,
        id="heat-of-a-rise",
    ),
    pytest.param(
        [T2, DK], lambda T2, D: T2 + D, "T2 + D",
        (lambda: u(20, 0.2) + u(60, 0.3), "degC"), (lambda: kelvin_from_celsius(u(20, 0.2)) + u(60, 0.3), "K"),
        SAME_TEMPERATURE,
        id="temperature-plus-difference",
    ),
    pytest.param(
        [DK, T2], lambda D, T2: D + T2, "D + T2",
        (lambda: u(20, 0.2) + u(60, 0.3), "degC"), (lambda: kelvin_from_celsius(u(20, 0.2)) + u(60, 0.3), "K"),
        SAME_TEMPERATURE,
        id="difference-plus-temperature",
    ),
    pytest.param(
        [T1, DK], lambda T1, D: T1 - D, "T1 - D",
        (lambda: u(80, 0.5) - u(60, 0.3), "degC"), (lambda: kelvin_from_celsius(u(80, 0.5)) - u(60, 0.3), "K"),
        SAME_TEMPERATURE,
        id="temperature-minus-difference",
    ),
    pytest.param(
        [F2, "d = 10 ± 0.1 delta_degF"], lambda F2, d: F2 + d, "F2 + d",
        (lambda: u(20, 0.5) + u(10, 0.1), "degF"), None,
        SAME,
        id="fahrenheit-plus-fahrenheit-difference",
    ),
    pytest.param(
        [F2, "D = 10 ± 0.1 K"], lambda F2, D: F2 + D, "F2 + D",
        (lambda: u(20, 0.5) + u(10, 0.1) / F, "degF"), (lambda: kelvin_from_fahrenheit(u(20, 0.5)) + u(10, 0.1), "K"),
        SAME_TEMPERATURE,
        id="fahrenheit-plus-kelvin",
    ),
    pytest.param(
        [T2, "D = 500 ± 20 mK"], lambda T2, D: T2 + D, "T2 + D",
        (lambda: u(20, 0.2) + u(0.5, 0.02), "degC"), (lambda: kelvin_from_celsius(u(20, 0.2)) + u(0.5, 0.02), "K"),
        SAME_TEMPERATURE,
        id="celsius-plus-millikelvin",
    ),
    # A temperature plus a temperature in the same offset unit: the two absolute
    # temperatures added, as the script adds them.
    pytest.param(
        [T2, "R = 5 ± 0.1 degC"], lambda T2, R: T2 + R, "T2 + R",
        (lambda: kelvin_from_celsius(u(20, 0.2)) + kelvin_from_celsius(u(5, 0.1)), "K"), None, SAME,
        id="temperature-plus-temperature",
    ),
    pytest.param(
        [F1, F2], lambda F1, F2: F1 + F2, "F1 + F2",
        (lambda: kelvin_from_fahrenheit(u(80, 1)) + kelvin_from_fahrenheit(u(20, 0.5)), "K"), None, SAME,
        id="fahrenheit-plus-fahrenheit",
    ),
    pytest.param(
        [T], lambda T: T + T, "T + T",
        (lambda: 2 * kelvin_from_celsius(u(25, 0.5)), "K"), None, SAME,
        id="self-sum-is-twice-the-absolute-temperature",
    ),
]


@pytest.mark.parametrize(("definitions", "python", "script", "expected", "script_expected", "relation"), TEMPERATURE_ROWS)
def test_temperatures_in_python_and_in_the_script(definitions, python, script, expected, script_expected, relation):
    in_python, in_script = run_both(definitions, python, script)
    assert type(in_python) is Quantity
    oracle, unit_text = expected
    if relation == SAME:
        assert in_python.unit == in_script.unit
        assert in_python.mean == pytest.approx(in_script.mean, rel=1e-14, abs=1e-300)
        assert in_python.std_dev == pytest.approx(in_script.std_dev, rel=1e-12, abs=1e-300)
        # The script may show a product in a unit of other scale; both hold the oracle.
        assert_matches(in_python, oracle(), unit_text, exact_unit=False)
    elif relation == SAME_AMOUNT:
        # An operand whose unit's text hides its scale (J/(g*K)) reached Python in its
        # coherent unit, so Python's product is in J where the script's is in kJ.
        assert in_python.approx_eq(in_script, rel_tol=1e-14, abs_tol=0.0)
        assert_matches(in_python, oracle(), unit_text, exact_unit=False)
        assert_matches(in_script, oracle(), unit_text, exact_unit=False)
    else:
        assert_matches(in_python, oracle(), unit_text)
        script_oracle, script_unit = script_expected
        assert_matches(in_script, script_oracle(), script_unit)
        assert in_script.mean == pytest.approx(
            kelvin_from_celsius(in_python.mean) if unit_text == "degC" else kelvin_from_fahrenheit(in_python.mean),
            rel=1e-12,
        )


REGISTRY = UnitRegistry.from_conf()


def q(mean, unit, spread=0.0):
    return Quantity(mean, REGISTRY.get_unit(unit), spread)


@pytest.mark.parametrize(
    ("compute", "mean", "unit"),
    [
        (lambda: q(25, "degC") ** 4, 298.15**4, "K^4"),
        (lambda: q(25, "degC") * 2, 596.3, "K"),
        (lambda: q(25, "degC") / q(1, "K"), 298.15, ""),
        (lambda: q(80, "degC") - q(20, "degC"), 60.0, "delta_degC"),
        (lambda: q(80, "degF") - q(20, "degF"), 60.0, "delta_degF"),
        (lambda: q(20, "degC") - q(50, "degF"), 10.0, "delta_degC"),
        (lambda: q(20, "degC") + q(60, "K"), 80.0, "degC"),
        (lambda: q(80, "degC") - q(60, "K"), 20.0, "degC"),
        (lambda: q(20, "degC") + q(5, "degC"), 571.3, "K"),
        (lambda: q(20, "degC") + q(5, "K"), 25.0, "degC"),
        (lambda: q(20, "degC") + q(5, "delta_degC"), 25.0, "degC"),
        (lambda: q(5, "K") + q(20, "degC"), 25.0, "degC"),
        (lambda: q(70, "degF") + q(10, "degF"), (70 + F0) * F + (10 + F0) * F, "K"),
        (lambda: q(20, "degC", 0.1) + q(5, "degC", 0.2), 571.3, "K"),
    ],
    ids=["fourth-power", "times-two", "over-one-kelvin", "celsius-difference", "fahrenheit-difference",
         "celsius-less-fahrenheit", "plus-a-difference", "minus-a-difference", "plus-a-temperature",
         "plus-a-rise-in-kelvin", "plus-a-rise-in-delta-degC", "rise-plus-temperature", "fahrenheit-plus-fahrenheit", "uncertain-temperatures"],
)
def test_registry_temperatures(compute, mean, unit):
    result = compute()
    assert result.mean == pytest.approx(mean, rel=1e-13)
    assert result.unit == unit_of(unit)


CELSIUS_READINGS = [20.0, 22.0, 21.0]


def celsius_readings():
    return [q(t, "degC") for t in CELSIUS_READINGS]


@pytest.mark.parametrize(
    "mean_of",
    [
        lambda qs: (qs[0] + qs[1] + qs[2]) / 3,
        lambda qs: sum(qs, q(0, "K")) / 3,
        lambda qs: numpy.mean(numpy.array(qs, dtype=object)),
        lambda qs: numpy.sum(numpy.array(qs, dtype=object)) / len(qs),
    ],
    ids=["plus-and-over", "sum-from-zero-kelvin", "numpy-mean", "numpy-sum-over-count"],
)
def test_the_mean_of_temperatures_is_the_scripts(mean_of):
    mean = mean_of(celsius_readings())
    [in_script, in_celsius] = Interpreter().evaluate("m = (20 degC + 22 degC + 21 degC) / 3\nm => degC")
    expected = sum(kelvin_from_celsius(t) for t in CELSIUS_READINGS) / 3
    assert type(mean) is Quantity
    assert mean.unit == unit_of("K") == in_script.unit
    assert mean.mean == pytest.approx(expected, rel=1e-14) == 294.15
    assert mean.mean == pytest.approx(in_script.mean, rel=1e-14)
    assert in_celsius.mean == pytest.approx(21.0, rel=1e-12)


def test_random_temperature_sums_agree_with_the_script_and_uncertainties():
    rng = random.Random(20261215)
    interpreter = Interpreter()
    units = {"degC": kelvin_from_celsius, "degF": kelvin_from_fahrenheit}
    for _ in range(300):
        unit = rng.choice(sorted(units))
        a, b = rng.uniform(-200, 500), rng.uniform(-200, 500)
        sa, sb = rng.uniform(0.01, 5), rng.uniform(0.01, 5)
        x, y, in_script = interpreter.evaluate(f"x = {a!r} ± {sa!r} {unit}\ny = {b!r} ± {sb!r} {unit}\nx + y")
        in_python = x + y
        expected = units[unit](u(a, sa)) + units[unit](u(b, sb))
        assert in_python.unit == in_script.unit == unit_of("K")
        assert in_python.mean == pytest.approx(in_script.mean, rel=1e-14, abs=1e-12)
        assert in_python.std_dev == pytest.approx(in_script.std_dev, rel=1e-12)
        assert in_python.mean == pytest.approx(expected.nominal_value, rel=1e-12, abs=1e-9)
        assert in_python.std_dev == pytest.approx(expected.std_dev, rel=1e-9)


@pytest.mark.parametrize(
    ("definitions", "compute", "message"),
    [
        (["D = 60 K", "T = 20 degC"], lambda D, T: D - T, "Unit mismatch"),
        (["T = 20 degC"], lambda T: T + 1.0, "Unit mismatch: a plain number does not add to or subtract from a "
                                               "temperature in degC; give the difference its unit (delta_degC, or K)"),
        (["T = 20 degC", "F = 20 degF"], lambda T, F: T + F, "Unit mismatch"),
        (["T = 20 degC", "L = 1 m"], lambda T, L: T + L, "Unit mismatch"),
        (["T = 20 degC", "L = 1 m"], lambda T, L: T - L, "Unit mismatch"),
    ],
    ids=["difference-minus-temperature", "temperature-plus-number", "celsius-plus-fahrenheit", "temperature-plus-length", "temperature-minus-length"],
)
def test_sums_that_stay_refused(definitions, compute, message):
    values = Interpreter().evaluate("\n".join(definitions))
    with pytest.raises(TypeError) as raised:
        compute(*values)
    assert str(raised.value) == message


# --- angles in sin, cos and tan ---------------------------------------------------------

ANGLE_SCALES = {
    "deg": math.pi / 180,
    "arcmin": math.pi / 10800,
    "arcsec": math.pi / 648000,
    "mrad": 1e-3,
    "rad": 1.0,
}


@pytest.mark.parametrize("name", ["sin", "cos", "tan"])
@pytest.mark.parametrize(
    ("mean", "spread", "unit"),
    [(30.0, 1.0, "deg"), (90.0, 0.25, "deg"), (-45.0, 0.5, "deg"), (30.0, 2.0, "arcmin"), (7200.0, 30.0, "arcsec"),
     (523.6, 10.0, "mrad"), (1.3, 0.05, "rad")],
    ids=["30-deg", "90-deg", "minus-45-deg", "arcmin", "arcsec", "mrad", "rad"],
)
def test_trig_of_an_angle_takes_it_in_radians(mean, spread, unit, name):
    angle, in_script = run_both([f"x = {mean!r} ± {spread!r} {unit}"], lambda x: getattr(x, name)(), f"{name}(x)")
    expected = getattr(umath, name)(uncertainties.ufloat(mean, spread) * ANGLE_SCALES[unit])
    assert angle.mean == pytest.approx(expected.nominal_value, rel=1e-12, abs=1e-15)
    assert angle.std_dev == pytest.approx(expected.std_dev, rel=1e-9, abs=1e-15)
    assert angle.unit == unit_of("")
    assert (angle.mean, angle.std_dev, angle.unit) == (in_script.mean, in_script.std_dev, in_script.unit)


def test_sine_of_degrees_agrees_with_math():
    for degrees in (0.0, 30.0, 45.0, 60.0, 90.0, 180.0, 270.0, 1e-3, 1e6):
        [x] = Interpreter().evaluate(f"{degrees!r} deg")
        assert x.sin().mean == pytest.approx(math.sin(math.radians(degrees)), rel=1e-12, abs=1e-12)


def test_an_angle_unit_from_korvane_conf_is_an_angle(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text("[Units]\ngon = 0.015707963267948967, A, rad, [gon, gons]\n")
    angle, in_script = run_both(["x = 50 ± 1 gon"], lambda x: x.cos(), "cos(x)")
    expected = umath.cos(uncertainties.ufloat(50.0, 1.0) * math.pi / 200)
    assert angle.mean == pytest.approx(expected.nominal_value, rel=1e-12)
    assert angle.std_dev == pytest.approx(expected.std_dev, rel=1e-9)
    assert (angle.mean, angle.std_dev) == (in_script.mean, in_script.std_dev)


def script_refusal(source):
    """The message of the script's error for `source`."""
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(source)
    return str(raised.value)


# exp, log and tanh of any unit with dimensions, an angle included, and sin, cos and tan
# of one that is neither an angle nor without dimensions: the script's error, as TypeError.
REFUSED_FUNCTIONS = [
    ("exp", "1.3 ± 0.01 deg", "exp expects a dimensionless value, got 'deg'"),
    ("log", "1.3 ± 0.01 arcmin", "log expects a dimensionless value, got 'arcmin'"),
    ("tanh", "1.3 mrad", "tanh expects a dimensionless value, got 'mrad'"),
    ("exp", "3 m", "exp expects a dimensionless value, got 'm'"),
    ("log", "3 m", "log expects a dimensionless value, got 'm'"),
    ("tanh", "3 m", "tanh expects a dimensionless value, got 'm'"),
    ("log", "2 K", "log expects a dimensionless value, got 'K'"),
    ("exp", "2 kN", "exp expects a dimensionless value, got 'kN'"),
    ("sin", "3 m", "sin expects an angle or a dimensionless value, got 'm'"),
    ("cos", "2 deg^2", "cos expects an angle or a dimensionless value, got 'deg^2'"),
    ("tan", "2 rad/s", "tan expects an angle or a dimensionless value, got 'rad/s'"),
    ("sin", "2 K", "sin expects an angle or a dimensionless value, got 'K'"),
    ("cos", "20 degC", "cos expects an angle or a dimensionless value, got 'degC'"),
    ("tan", "2 ± 0.1 m", "tan expects an angle or a dimensionless value, got 'm'"),
]


@pytest.mark.parametrize(
    ("name", "literal", "message"), REFUSED_FUNCTIONS, ids=[f"{n}-{lit}" for n, lit, _ in REFUSED_FUNCTIONS]
)
def test_functions_of_a_unit_they_cannot_take_raise_the_scripts_error(name, literal, message):
    [x] = Interpreter().evaluate(literal)
    with pytest.raises(TypeError) as raised:
        getattr(x, name)()
    assert type(raised.value) is TypeError
    assert str(raised.value) == message
    # The script's function of the same name refuses with the same words (its natural
    # logarithm is ln, its log the common one).
    script_name = {"log": "ln"}.get(name, name)
    if script_name != "tanh":
        assert script_refusal(f"{script_name}({literal})") == message.replace(f"{name} ", f"{script_name} ", 1)


@pytest.mark.parametrize(
    ("name", "function"), [("exp", math.exp), ("log", math.log), ("tanh", math.tanh), ("sin", math.sin),
                           ("cos", math.cos), ("tan", math.tan)],
    ids=["exp", "log", "tanh", "sin", "cos", "tan"],
)
@pytest.mark.parametrize(
    ("literal", "number"),
    [("1.3", 1.3), ("70 %", 0.7), ("(50 cm) / (1 m)", 0.5), ("(3 mm) / (2 m)", 0.0015), ("2 rad / (1 rad)", 2.0)],
    ids=["plain", "percent", "length-ratio", "small-ratio", "angle-ratio"],
)
def test_functions_of_a_number_without_dimensions_keep_their_results(literal, number, name, function):
    [x] = Interpreter().evaluate(literal)
    result = getattr(x, name)()
    assert result.mean == pytest.approx(function(number), rel=1e-14)
    assert result.unit == unit_of("")
