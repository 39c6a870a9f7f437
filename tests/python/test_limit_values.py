"""`limit` as `evaluate` returns it: one probe 1e-8 above the target (±1e7 for an
infinite one), taken as the target is, so its unit and its uncertainty and lineage reach
the result; a result snapped to 0 or ±inf keeps its unit and uncertainty, and is a float
only where everything is plain. The `uncertainties` package on the same probe is the
oracle for the propagation."""
import math
import random

import pytest

from korvane._core import Interpreter, Quantity
from script_bridge import needs_calc

PROBE = 1e-8


def last(source):
    return Interpreter().evaluate("use * from calc\n" + source)[-1]


def literal(value):
    """A script literal of an `uncertainties` value or a float."""
    return f"({value.n!r} ± {value.s!r})" if hasattr(value, "s") else repr(value)


@needs_calc
@pytest.mark.parametrize(
    ("source", "unit", "mean"),
    [
        ('limit("x^2", "x", 0 m)', "m^2", 0.0),
        ('limit("(1 m)/x", "x", "inf")', "m", 0.0),
        ('limit("(1 m)/x", "x", "-inf")', "m", 0.0),
        ('limit("(1 m)/x", "x", 0)', "m", math.inf),
        ('limit("-(1 m)/x", "x", 0)', "m", -math.inf),
        ('limit("(1 m) * x", "x", "inf")', "m", math.inf),
        ('limit("(1 m) * x", "x", "-inf")', "m", -math.inf),
        ('limit("1 m / x", "x", 0 s)', "m * s^-1", math.inf),
        ('limit("x", "x", 0 s)', "s", 0.0),
        ('limit("x - 1 km", "x", 1 km)', "km", 0.0),
        ('limit("x^3 / (1 s)", "x", 0 m)', "m^3 * s^-1", 0.0),
    ],
    ids=["square-at-0-m", "over-x-at-inf", "over-x-at-minus-inf", "pole", "pole-negative", "growth",
         "growth-negative", "over-seconds", "seconds", "km-difference", "cube-per-second"],
)
def test_a_snapped_limit_keeps_its_unit(source, unit, mean):
    got = last(source)
    assert isinstance(got, Quantity)
    assert str(got.unit) == unit
    assert got.mean == mean
    assert got.std_dev == 0.0


@needs_calc
@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ('limit("1/x", "x", 0)', math.inf),
        ('limit("-1/x", "x", 0)', -math.inf),
        ('limit("1/x", "x", "-inf")', 0.0),
        ('limit("x", "x", "inf")', math.inf),
        ('limit("x^2", "x", 0)', 0.0),
        ('limit("x/(1 m)", "x", 0 m)', 0.0),
    ],
    ids=["pole", "pole-negative", "decay", "growth", "square", "unit-cancelled"],
)
def test_a_snapped_plain_limit_stays_a_float(source, expected):
    got = last(source)
    assert type(got) is float
    assert got == expected


def _expected(form, target, k):
    """The oracle: the form at the probe point, the target's uncertainty carried."""
    import uncertainties.umath as umath

    x = target + PROBE
    return {
        "identity": lambda: x,
        "square-sine": lambda: x**2 * umath.sin(x),
        "exponential": lambda: umath.exp(-x) * 3,
        "quotient": lambda: (x**2 - 1) / (x + 1),
        "coefficient": lambda: k * umath.sqrt(x),
        "logarithm": lambda: umath.log(x) / x,
    }[form]()


FORMS = {
    "identity": "x",
    "square-sine": "x^2 * sin(x)",
    "exponential": "exp(-x) * 3",
    "quotient": "(x^2 - 1) / (x + 1)",
    "coefficient": "k * sqrt(x)",
    "logarithm": "ln(x) / x",
}


@needs_calc
@pytest.mark.parametrize("form", list(FORMS))
def test_an_uncertain_target_carries_its_uncertainty(form):
    uncertainties = pytest.importorskip("uncertainties")
    target = uncertainties.ufloat(2, 0.1)
    k = uncertainties.ufloat(1.5, 0.2)
    expected = _expected(form, target, k)
    got = last(f"t = {literal(target)}\nk = {literal(k)}\nlimit(\"{FORMS[form]}\", \"x\", t)")
    assert isinstance(got, Quantity)
    assert got.mean == pytest.approx(expected.n, rel=1e-9, abs=1e-12)
    assert got.std_dev == pytest.approx(expected.s, rel=1e-6, abs=1e-12)


@needs_calc
@pytest.mark.parametrize(
    ("source", "unit", "mean", "std_dev"),
    [
        ('limit("x", "x", 2 ± 0.1)', "", 2 + PROBE, 0.1),
        ('limit("x^2", "x", 2 ± 0.1 m)', "m^2", (2 + PROBE) ** 2, 2 * (2 + PROBE) * 0.1),
        ('limit("x - 2", "x", 2 ± 0.1)', "", 0.0, 0.1),
        ('limit("(x - 2) * 1 m", "x", 2 ± 0.1)', "m", 0.0, 0.1),
        ('limit("1 m", "x", 2 ± 0.1)', "m", 1.0, 0.0),
    ],
    ids=["identity", "unit", "snapped-to-zero", "snapped-with-unit", "constant"],
)
def test_a_limit_of_an_uncertain_target_looks_uncertain(source, unit, mean, std_dev):
    got = last(source)
    assert isinstance(got, Quantity)
    assert str(got.unit) == unit
    assert got.mean == pytest.approx(mean, rel=1e-12, abs=1e-15)
    assert got.std_dev == pytest.approx(std_dev, rel=1e-9, abs=1e-15)


@needs_calc
def test_a_limit_is_correlated_with_the_script_through_lineage():
    """The limit less the target is the probe's offset with no spread; plus it, twice
    the spread."""
    got = last('t = 2 ± 0.1\nlimit("x", "x", t) - t')
    assert got.mean == pytest.approx(PROBE, rel=1e-6)
    assert got.std_dev == 0.0
    assert last('t = 2 ± 0.1\nlimit("x", "x", t) + t').std_dev == pytest.approx(0.2, rel=1e-12)
    square = last('t = 2 ± 0.1\nlimit("x^2", "x", t) - t^2')
    assert square.std_dev == pytest.approx(2 * PROBE * 0.1, rel=1e-3)


@needs_calc
@pytest.mark.parametrize("seed", range(12))
def test_random_uncertain_limits_follow_uncertainties(seed):
    """Random targets (with and without a unit, uncertain or not) and forms."""
    uncertainties = pytest.importorskip("uncertainties")
    umath = pytest.importorskip("uncertainties.umath")
    rng = random.Random(seed)
    mean = rng.uniform(0.5, 3)
    target = uncertainties.ufloat(mean, rng.uniform(0.01, 0.3)) if rng.random() < 0.75 else mean
    k = uncertainties.ufloat(rng.uniform(0.5, 3), rng.uniform(0.01, 0.3))
    n = rng.randint(1, 4)
    forms = [
        (f"k * x^{n}", lambda x: k * x**n, True),
        ("exp(-k * x)", lambda x: umath.exp(-k * x), False),
        ("cos(x) / x", lambda x: umath.cos(x) / x, False),
        ("sqrt(x) + k", lambda x: umath.sqrt(x) + k, False),
        ("(x^2 - 1 m^2) / (x + 1 m)", lambda x: (x**2 - 1) / (x + 1), True),
        ("x - t", lambda x: x - target, True),
    ]
    text, f, unit_allowed = rng.choice(forms)
    unit = rng.choice(["", " m"]) if unit_allowed else ""
    if not unit:
        text = text.replace(" m^2", "").replace(" m", "")
    expected = f(target + PROBE)
    expected_mean, expected_std = (expected.n, expected.s) if hasattr(expected, "s") else (expected, 0.0)
    got = last(f"k = {literal(k)}\nt = {literal(target)}{unit}\nlimit(\"{text}\", \"x\", t)")
    if abs(expected_mean) < 1e-5:
        # Snapped to 0: a float only where nothing but the mean is left.
        mean, std_dev = (got, 0.0) if type(got) is float else (got.mean, got.std_dev)
        assert (type(got) is float) == (not unit and expected_std == 0)
        assert mean == 0.0
    else:
        assert isinstance(got, Quantity)
        mean, std_dev = got.mean, got.std_dev
        assert mean == pytest.approx(expected_mean, rel=1e-9, abs=1e-12)
    assert std_dev == pytest.approx(expected_std, rel=1e-6, abs=1e-12)
