"""`limit` reads no value whose digits rounding has destroyed. Each row is checked against
mpmath at 50 digits (the same function, the variable in the unit the row names): right within 1e-9 (relative, absolute where the value is 0), or refused
"does not settle" where the row says no route gives evidence — never a wrong value."""
import mpmath
import pytest

from korvane._core import Interpreter
from script_bridge import needs_calc

mp = mpmath.mp

HP = mpmath.mpf("6.62607015e-34")
KB = mpmath.mpf("1.380649e-23")
PLANCK_NAMES = "hP = 6.62607015e-34 J*s\nkB = 1.380649e-23 J/K\nT = 300 K"


def last(source):
    return Interpreter().evaluate("use * from calc\n" + source)[-1]


def oracle(f, point):
    """The limit at 50 digits: mpmath's at infinity, else the function 1e-40 above the
    point in 120 digits of working precision (every row's function is within 1e-20 of
    its limit there; mpmath's extrapolation misreads x*ln(x))."""
    if point == mpmath.inf:
        with mpmath.workdps(50):
            return float(mpmath.limit(f, point))
    with mpmath.workdps(120):
        value = f(mpmath.mpf(point) + mpmath.mpf("1e-40"))
    with mpmath.workdps(50):
        return float(+value)


def mean_of(value):
    return value if isinstance(value, float) else value.mean


# (id, names bound first, limit call, oracle function of the variable in the row's
# unit, oracle point)
ANSWERED = [
    ("exp-quotient-plus-abs", "", 'limit("(exp(x) - 1)/x + abs(x)", "x", 0)',
     lambda x: mpmath.expm1(x) / x + abs(x), 0),
    ("cosine-quotient-plus-log10", "", 'limit("(1 - cos(x))/x^2 + log(1 + x)", "x", 0)',
     lambda x: (1 - mpmath.cos(x)) / x**2 + mpmath.log10(1 + x), 0),
    ("cosine-quotient-plus-steep-line", "", 'limit("(1 - cos(x))/x^2 + 1e6*x", "x", 0)',
     lambda x: (1 - mpmath.cos(x)) / x**2 + 10**6 * x, 0),
    ("cosine-quotient-plus-uncertain-line", "q = 2 ± 0.1", 'limit("(1 - cos(x))/x^2 + x*q", "x", 0)',
     lambda x: (1 - mpmath.cos(x)) / x**2 + 2 * x, 0),
    ("cosine-at-1.7-plus-abs", "", 'limit("(1 - cos(x - 1.7))/(x - 1.7)^2 + abs(x - 1.7)", "x", 1.7)',
     lambda u: (1 - mpmath.cos(u)) / u**2 + abs(u), 0),
    ("root-difference-plus-inverse-at-inf", "", 'limit("sqrt(x^2 + x) - x + 1/x", "x", "inf")',
     lambda x: mpmath.sqrt(x**2 + x) - x + 1 / x, mpmath.inf),
    ("exp-quotient-in-eV", "", 'limit("(exp(x/(1 eV)) - 1)/(x/(1 eV)) + x/(1 eV)", "x", 0 eV)',
     lambda u: mpmath.expm1(u) / u + u, 0),
    ("cosine-over-um-at-0-m", "", 'limit("(1 - cos(x/(1 um)))/(x/(1 um))^2 + x/(1 um)", "x", 0 m)',
     lambda u: (1 - mpmath.cos(u)) / u**2 + u, 0),
    ("decay-over-ms-at-0-s", "", 'limit("(1 - exp(-x/(2 ms)))/(x/(2 ms)) + x/(1 s)", "x", 0 s)',
     lambda x: -mpmath.expm1(-x / mpmath.mpf("0.002")) / (x / mpmath.mpf("0.002")) + x, 0),
    ("script-function-plus-abs", "g(y) = (1 - cos(y))/y^2", 'limit("g(x) + abs(x)", "x", 0)',
     lambda x: (1 - mpmath.cos(x)) / x**2 + abs(x), 0),
    ("steep-exp-at-4e6", "", 'limit("0.025 + 1e6*(exp(x - 4e6) - 1)", "x", 4e6)',
     lambda u: mpmath.mpf("0.025") + 10**6 * mpmath.expm1(u), 0),
    ("line-over-ns-at-4.15-s", "", 'limit("1 + (x - 4.15 s)/(2.4 ns)", "x", 4.15 s)',
     lambda u: 1 + u / mpmath.mpf("2.4e-9"), 0),
    ("sine-remainder-over-km-at-0-m", "", 'limit("(x/(1.7 km) - sin(x/(1.7 km)))/(x/(1.7 km))^3", "x", 0 m)',
     lambda u: (u - mpmath.sin(u)) / u**3, 0),
    ("line-over-uK-at-300-K", "", 'limit("3 + (x - 300 K)/(1 uK)", "x", 300 K)',
     lambda u: 3 + u / mpmath.mpf("1e-6"), 0),
    # x*ln(x) has no series: the sum is read term by term.
    ("cosine-quotient-less-x-log-x", "", 'limit("(1 - cos(x))/x^2 - x*ln(x)", "x", 0)',
     lambda x: (1 - mpmath.cos(x)) / x**2 - x * mpmath.log(x), 0),
]


@needs_calc
@pytest.mark.parametrize(("names", "call", "f", "point"), [row[1:] for row in ANSWERED],
                         ids=[row[0] for row in ANSWERED])
def test_a_quotient_that_cancels_beside_a_vanishing_term_gives_its_limit(names, call, f, point):
    got = mean_of(last(names + "\n" + call))
    assert got == pytest.approx(oracle(f, point), rel=1e-9, abs=1e-12)


REFUSED = [
    # The scale of the text (1 nm) lies below the target's rounding (1 km).
    ("exp-over-nm-at-1-km", 'limit("exp((x - 1 km)/(1 nm))", "x", 1 km)'),
    # The probes stop at 1e30, where the text has not begun to move.
    ("sine-over-1e40-at-inf", 'limit("sin(x/1e40)/(x/1e40)", "x", "inf")'),
    # 1 - cos(1e-5) keeps fewer than 9 digits in doubles, in the series' constant and in
    # the difference of its terms' limits.
    ("one-less-cosine-of-inverse-at-1e5", 'limit("1 - cos(1/x)", "x", 1e5)'),
]


@needs_calc
@pytest.mark.parametrize("call", [row[1] for row in REFUSED], ids=[row[0] for row in REFUSED])
def test_a_limit_that_only_rounding_would_answer_is_refused(call):
    with pytest.raises(ValueError, match=" does not settle: "):
        last(call)


@needs_calc
def test_the_refusal_names_the_first_probe_lost_to_rounding():
    text = "sin(1/x)*(1 - cos(x))/x^2"
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", 0)')
    # sin's argument 1/x keeps no digit of its phase past 1e15.
    assert str(caught.value).startswith(f"limit of '{text}' at x = 0.0 does not settle: ")
    assert str(caught.value).endswith("; the values from x = 1e-7 on are lost to rounding")


# --- textbook limits that the bounds and the series in coherent units answer ---------

TEXTBOOK = [
    ("exp-approach-at-inf", "", 'limit("1 - exp(-x/2.4)", "x", "inf")', 1.0),
    ("cooling-at-inf", "", 'limit("20 + 70*exp(-0.05*x)", "x", "inf")', 20.0),
    ("logistic-at-inf", "", 'limit("1/(1 + exp(-x))", "x", "inf")', 1.0),
    ("relativistic-m-per-s", "c = 299792458 m/s", 'limit("(1/sqrt(1 - (x/c)^2) - 1)*c^2/x^2", "x", 0 m/s)', 0.5),
    ("relativistic-km-per-h", "c = 1079252848.8 km/h", 'limit("(1/sqrt(1 - (x/c)^2) - 1)*c^2/x^2", "x", 0 km/h)', 0.5),
    ("relativistic-km-per-s", "c = 299792.458 km/s", 'limit("(1/sqrt(1 - (x/c)^2) - 1)*c^2/x^2", "x", 0 km/s)', 0.5),
    ("relativistic-mm-per-s", "c = 299792458000 mm/s", 'limit("(1/sqrt(1 - (x/c)^2) - 1)*c^2/x^2", "x", 0 mm/s)', 0.5),
]


@needs_calc
@pytest.mark.parametrize(("names", "call", "expected"), [row[1:] for row in TEXTBOOK],
                         ids=[row[0] for row in TEXTBOOK])
def test_textbook_limits_are_answered(names, call, expected):
    assert mean_of(last(names + "\n" + call)) == pytest.approx(expected, rel=1e-9, abs=0.0)


@needs_calc
@pytest.mark.parametrize("unit", ["Hz", "kHz", "GHz", "THz"])
def test_the_planck_mode_energy_at_0_is_kB_T_whatever_the_unit(unit):
    got = last(PLANCK_NAMES + f'\nlimit("hP*x/(exp(hP*x/(kB*T)) - 1)", "x", 0 {unit})')
    expected = oracle(lambda x: HP * x / mpmath.expm1(HP * x / (KB * 300)), 0)
    # The script gives the text a prefixed joule (kJ beside kHz); the value shows in J.
    assert str(got).endswith(" J")
    assert float(str(got).split()[0]) == pytest.approx(expected, rel=1e-9, abs=0.0)


@needs_calc
@pytest.mark.parametrize("unit", ["s", "min", "ms", "us"])
def test_a_difference_quotient_at_0_gives_one_answer_whatever_the_unit(unit):
    got = last(f'limit("((1.7 s + x)^2 - (1.7 s)^2)/x", "x", 0 {unit})')
    assert str(got.unit) == "s"
    assert got.mean == pytest.approx(3.4, rel=1e-9, abs=0.0)


@needs_calc
@pytest.mark.parametrize(
    ("target", "text", "unit", "expected"),
    [('"inf s"', "exp(-x/(2.4 s))", None, 0.0), ('"inf s"', "1 - exp(-x/(2.4 s))", None, 1.0),
     ('"inf s"', "x", "s", float("inf")), ('"-inf km"', "(1 km)/x", None, 0.0)],
    ids=["decay-in-s", "approach-in-s", "variable-itself", "inverse-at-minus-inf-km"],
)
def test_an_infinite_target_with_a_unit_binds_the_variable_as_a_quantity(target, text, unit, expected):
    got = last(f'limit("{text}", "x", {target})')
    if unit is None:
        assert mean_of(got) == pytest.approx(expected, abs=1e-9)
    else:
        assert str(got.unit) == unit
        assert got.mean == expected


@needs_calc
def test_an_infinite_target_with_an_unknown_unit_fails_as_the_unit_text():
    with pytest.raises(ValueError, match="Unknown unit 'qq'"):
        last('limit("x", "x", "inf qq")')
