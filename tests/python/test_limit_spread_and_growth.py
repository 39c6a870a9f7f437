"""`limit` at an uncertain target carries the spread of first order of the limit itself,
|L'(t)|·σ, with L' SymPy's derivative of the limit as the oracle; an infinite limit has
no spread; ±inf stands only where the probes follow a law of growth that settles
(SymPy's limit decides the cases); a text with poles in every period of an argument that
grows toward the target has no limit; a refusal shows a probe without a number as "no
number"."""
import math
import random

import pytest

from korvane._core import Interpreter, Quantity
from script_bridge import needs_calc


def last(source):
    return Interpreter().evaluate("use * from calc\n" + source)[-1]


def _sympy_expr(text):
    sympy = pytest.importorskip("sympy")
    x = sympy.Symbol("x", real=True)
    return x, sympy.sympify(text.replace("^", "**").replace("ln(", "log("), locals={"x": x}, rational=True)


def _limit_and_slope(text, target):
    """SymPy's limit from above at `target` and the derivative there of the limit as a
    function of the point (the limit of the derivative, the text being smooth beside it)."""
    sympy = pytest.importorskip("sympy")
    x, expr = _sympy_expr(text)
    point = sympy.Rational(target)
    value = sympy.limit(expr, x, point, dir="+")
    slope = sympy.limit(sympy.diff(expr, x), x, point, dir="+")
    return float(value), float(slope)


# --- the spread at an uncertain target --------------------------------------------------

@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "spread"),
    [
        ("sin(x)/x", "0", "0.1"),
        ("tan(x)/x", "0", "0.1"),
        ("x/sin(x)", "0", "0.1"),
        ("sin(2*x)/x", "0", "0.1"),
        ("(x^2 - 2.89)/(x - 1.7)", "1.7", "0.05"),
        ("(x^2 - 0.09)/(x - 0.3)", "0.3", "0.01"),
        ("(exp(x - 0.3) - 1)/(x - 0.3)", "0.3", "0.01"),
        ("(1 - cos(x - 1.7))/(x - 1.7)^2", "1.7", "0.05"),
        ("(sqrt(1 + x) - 1)/x", "0", "0.1"),
        ("ln(1 + x)/x", "0", "0.02"),
        ("(x^3 - 8)/(x - 2)", "2", "0.03"),
        ("(exp(x - 1) - 1)/(x - 1)", "1", "10"),
        ("sin(3*(x - 1))/(x - 1) + 0.5*(x - 1)", "1", "4"),
    ],
    ids=["sinc", "tan-over-x", "x-over-sin", "sin-2x", "square-difference-at-1.7", "square-difference-at-0.3",
         "exp-quotient-at-0.3", "cosine-at-1.7", "root-quotient", "log-quotient", "cube-difference",
         "spread-wider-than-the-bend", "oscillating-within-the-spread"],
)
def test_a_removable_point_at_an_uncertain_target_has_the_limits_spread(text, target, spread):
    value, slope = _limit_and_slope(text, target)
    got = last(f'limit("{text}", "x", {target} ± {spread})')
    assert isinstance(got, Quantity)
    assert got.mean == pytest.approx(value, rel=1e-9, abs=1e-12)
    assert got.std_dev == pytest.approx(abs(slope) * float(spread), rel=1e-6, abs=1e-12)


@needs_calc
@pytest.mark.parametrize(
    ("source", "unit", "mean", "spread"),
    [
        ('limit("sin(x/(1 nm))/(x/(1 nm))", "x", 0 ± 0.1 nm)', "", 1.0, 0.0),
        ('limit("((x + 2 m)^2 - (2 m)^2)/x", "x", 0 ± 0.1 m)', "m", 4.0, 0.1),
        ('limit("(exp(x/(1 s)) - 1)/x", "x", 0 ± 0.2 s)', "Hz", 1.0, 0.1),
    ],
    ids=["sinc-in-nm", "square-difference-in-m", "exp-quotient-in-s"],
)
def test_the_spread_of_a_limit_in_a_unit(source, unit, mean, spread):
    got = last(source)
    assert isinstance(got, Quantity)
    assert str(got.unit) == unit
    assert got.mean == pytest.approx(mean, rel=1e-9)
    assert got.std_dev == pytest.approx(spread, rel=1e-6, abs=1e-12)


@needs_calc
def test_the_spread_follows_the_target_through_its_lineage():
    """The limit t + 1.7 less t is 1.7 with no spread left; plus t, twice the spread."""
    difference = last('t = 1.7 ± 0.05\nlimit("(x^2 - 2.89)/(x - 1.7)", "x", t) - t')
    assert difference.mean == pytest.approx(1.7, rel=1e-12)
    assert difference.std_dev <= 1e-9
    total = last('t = 1.7 ± 0.05\nlimit("(x^2 - 2.89)/(x - 1.7)", "x", t) + t')
    assert total.std_dev == pytest.approx(0.1, rel=1e-7)


@needs_calc
def test_an_uncertain_name_in_the_text_keeps_its_own_spread():
    """k·sin(x)/x at 0 ± 0.1: the limit k has k's spread and none from the target."""
    got = last('k = 2 ± 0.1\nlimit("k*sin(x)/x", "x", 0 ± 0.1)')
    assert got.mean == pytest.approx(2.0, rel=1e-12)
    assert got.std_dev == pytest.approx(0.1, rel=1e-9)
    correlated = last('k = 2 ± 0.1\nlimit("k*sin(x)/x", "x", 0 ± 0.1) - k')
    assert correlated.std_dev <= 1e-12


@needs_calc
@pytest.mark.parametrize(
    ("source", "unit", "expected"),
    [
        ('limit("1/(x - 0.3)", "x", 0.3 ± 0.01)', None, math.inf),
        ('a = 2.4 ± 0.1\nlimit("1/(a*x)", "x", 0)', None, math.inf),
        ('a = 2.4 ± 0.1\nlimit("-a/x^2", "x", 0 ± 0.1)', None, -math.inf),
        ('limit("(1 m)/(x - 0.3)", "x", 0.3 ± 0.01)', "m", math.inf),
    ],
    ids=["pole-at-uncertain-target", "uncertain-coefficient", "both-uncertain", "pole-in-m"],
)
def test_an_infinite_limit_has_no_spread(source, unit, expected):
    got = last(source)
    if unit is None:
        assert type(got) is float
        assert got == expected
    else:
        assert isinstance(got, Quantity)
        assert str(got.unit) == unit
        assert got.mean == expected
        assert got.std_dev == 0.0


@needs_calc
def test_a_limit_with_a_corner_at_an_uncertain_target_is_refused():
    """|x - 0.3| has no derivative at 0.3, so no spread of first order."""
    text = "abs(x - 0.3)*sin(x - 0.3)/(x - 0.3)"
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", 0.3 ± 0.01)')
    assert str(caught.value) == (
        f"limit of '{text}' at x = 0.300 ± 0.010 has no spread: the limit has no derivative there")


REMOVABLE_FORMS = [
    "sin({a}*u)/u", "(exp({a}*u) - 1)/u", "(1 - cos({a}*u))/u^2", "ln(1 + {a}*u)/u", "(sqrt(1 + {a}*u) - 1)/u",
    "((u + {a})^2 - {a}^2)/u", "(u - sin(u))/u^3 + {a}*u", "tan({a}*u)/u",
]


@needs_calc
@pytest.mark.parametrize("seed", range(4))
def test_random_removable_points_have_the_limits_spread(seed):
    rng = random.Random(seed)
    for _ in range(6):
        a = f"{rng.uniform(0.2, 3):.2g}"
        target = rng.choice(["0", "0.3", "1.7", f"{rng.uniform(0.1, 5):.2g}"])
        spread = f"{rng.uniform(0.005, 0.2):.2g}"
        u = "x" if target == "0" else f"(x - {target})"
        text = rng.choice(REMOVABLE_FORMS).format(a=a).replace("u", u)
        value, slope = _limit_and_slope(text, target)
        got = last(f'limit("{text}", "x", {target} ± {spread})')
        assert got.mean == pytest.approx(value, rel=1e-9, abs=1e-12), text
        assert got.std_dev == pytest.approx(abs(slope) * float(spread), rel=1e-6, abs=1e-12), text


# --- ±inf only on a law of growth that settles --------------------------------------------

def _refusal(text, target):
    point = f'"{target}"' if target.endswith("inf") else target
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", {point})')
    return str(caught.value)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("x^0.001*ln(x)", "0"),
        ("ln(x)/x^0.001", "inf"),
        ("x^0.003*ln(x)^2", "0"),
        ("ln(1 + x)^2/x^0.002", "inf"),
        ("x^0.0002*ln(x)", "0"),
        ("1/x^0.04", "0"),
        ("(x - 1.7)^0.004*ln(x - 1.7)", "1.7"),
    ],
    ids=["power-times-log", "log-over-power-at-inf", "power-times-log-squared", "log-squared-over-power",
         "tiny-power-times-log", "power-below-0.05", "power-times-log-at-1.7"],
)
def test_growth_that_stops_beyond_the_probes_is_refused(text, target):
    """SymPy's limit is finite (0) or the growth is too slow to be read; the probes only
    see the start of the growth."""
    message = _refusal(text, target)
    at = {"0": "0.0", "1.7": "1.7", "inf": "inf"}[target]
    assert message.startswith(f"limit of '{text}' at x = {at} does not settle: ")


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("ln(x)", "0"),
        ("ln(x)^2", "0"),
        ("ln(x)/x", "0"),
        ("exp(1/x)", "0"),
        ("1/x^0.06", "0"),
        ("ln(x)*x^0.5", "inf"),
        ("x/ln(x + 1)", "inf"),
        ("1/((x - 1.7)*ln(x - 1.7)^2)", "1.7"),
        ("ln(3*x) + 2", "0"),
    ],
    ids=["log", "log-squared", "log-over-x", "exp-of-inverse", "power-0.06", "log-times-root-at-inf",
         "x-over-log-at-inf", "log-pole-at-1.7", "scaled-log"],
)
def test_growth_on_a_law_that_settles_is_infinite(text, target):
    sympy = pytest.importorskip("sympy")
    x, expr = _sympy_expr(text)
    point = sympy.oo if target == "inf" else sympy.Rational(target)
    oracle = sympy.limit(expr, x, point, dir="-" if target == "inf" else "+")
    assert oracle in (sympy.oo, -sympy.oo)
    at = f'"{target}"' if target == "inf" else target
    got = last(f'limit("{text}", "x", {at})')
    assert type(got) is float
    assert got == (math.inf if oracle == sympy.oo else -math.inf)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("tan(x)/x^2", "inf"),
        ("1/cos(x)/x^2", "inf"),
        ("exp(-x)/sin(2*x)", "inf"),
        ("exp(-x)*sin(x)^(-2)", "inf"),
        ("x^2*tan(1/x)", "0"),
        ("x/(x*cos(1/x))", "0"),
    ],
    ids=["tan-over-square", "sec-over-square", "over-sine", "negative-power-of-sine", "tan-of-inverse",
         "cosine-factor-of-inverse"],
)
def test_poles_in_every_period_leave_no_limit(text, target):
    message = _refusal(text, target)
    at = "inf" if target == "inf" else "0.0"
    assert message.startswith(f"limit of '{text}' at x = {at} does not settle: ")


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "expected"),
    [
        ("sin(x)/(x*(2 + cos(x)))", "inf", 0.0),
        ("exp(-x)/(2 + cos(x))", "inf", 0.0),
        ("tan(x)/x", "0", 1.0),
        ("x/sin(x)", "0", 1.0),
        ("cos(x)/x", "inf", 0.0),
        ("(1 - cos(x))/sin(x)^2", "0", 0.5),
    ],
    ids=["no-zero-denominator", "exp-over-no-zero", "tan-at-0", "x-over-sine-at-0", "cosine-in-numerator",
         "sine-squared-at-0"],
)
def test_denominators_without_poles_toward_the_target_keep_their_limit(text, target, expected):
    at = f'"{target}"' if target == "inf" else target
    got = last(f'limit("{text}", "x", {at})')
    assert (got if type(got) is float else got.mean) == pytest.approx(expected, rel=1e-9, abs=0)


# --- a probe without a number -------------------------------------------------------------

@needs_calc
def test_a_probe_without_a_number_is_shown_so():
    message = _refusal("exp(-x)*sin(exp(x))", "inf")
    assert message == ("limit of 'exp(-x)*sin(exp(x))' at x = inf does not settle: "
                       "no number at x = 1e29, no number at x = 1e30")
    assert "NaN" not in message
