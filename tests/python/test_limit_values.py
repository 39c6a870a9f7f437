"""`limit` as `evaluate` returns it: the value the expression approaches above the target
(read from its series where the engine reads the text as the script does, else
extrapolated from probes nearing the target), with the unit and the uncertainty and
lineage the nearest probe carries, taken as the target is; a result snapped to 0 or
±inf keeps its unit and uncertainty, and is a float only where everything is plain. The
`uncertainties` package at the target itself is the oracle for the propagation. Whether a
limit is 0, infinite or a value is decided by what the probes show, never by size:
SymPy's limits are the oracle there."""
import math
import random

import pytest

from korvane._core import Interpreter, Quantity
from script_bridge import needs_calc


def probe(target):
    """Where the oracle evaluates a form continuous at the target: the target itself
    (the limit's spread is the propagation at the nearest probe, within 1e-14 of it)."""
    return target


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
        ('limit("x * ln(x)", "x", 0)', 0.0),
        ('limit("exp(-x)", "x", "inf")', 0.0),
        ('limit("sqrt(x)", "x", 0)', 0.0),
        ('limit("1/(x - 1.7)", "x", 1.7)', math.inf),
        ('limit("-1/(x - 0.3)^2", "x", 0.3)', -math.inf),
        ('limit("(x - 2.4)^2", "x", 2.4)', 0.0),
        ('limit("x^0.08", "x", 0)', 0.0),
        ('limit("1/x^0.08", "x", 0)', math.inf),
    ],
    ids=["pole", "pole-negative", "decay", "growth", "square", "unit-cancelled", "x-log-x", "exp-decay",
         "root-at-0", "pole-at-1.7", "double-pole-at-0.3", "square-at-2.4", "falls-1.2-times-a-decade",
         "grows-1.2-times-a-decade"],
)
def test_a_snapped_plain_limit_stays_a_float(source, expected):
    got = last(source)
    assert type(got) is float
    assert got == expected


def _expected(form, target, k):
    """The oracle: the form at the probe point, the target's uncertainty carried."""
    import uncertainties.umath as umath

    x = probe(target)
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
        ('limit("x", "x", 2 ± 0.1)', "", probe(2), 0.1),
        ('limit("x^2", "x", 2 ± 0.1 m)', "m^2", probe(2) ** 2, 2 * probe(2) * 0.1),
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
    """The limit less the target is 0 with no spread; plus it, twice the spread; the
    square's limit less the target's square keeps only the nearest probe's offset in its
    spread."""
    got = last('t = 2 ± 0.1\nlimit("x", "x", t) - t')
    assert got.mean == pytest.approx(0.0, abs=1e-12)
    assert got.std_dev == 0.0
    assert last('t = 2 ± 0.1\nlimit("x", "x", t) + t').std_dev == pytest.approx(0.2, rel=1e-12)
    square = last('t = 2 ± 0.1\nlimit("x^2", "x", t) - t^2')
    assert square.mean == pytest.approx(0.0, abs=1e-12)
    assert square.std_dev <= 1e-12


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
    expected = f(probe(target))
    expected_mean, expected_std = (expected.n, expected.s) if hasattr(expected, "s") else (expected, 0.0)
    got = last(f"k = {literal(k)}\nt = {literal(target)}{unit}\nlimit(\"{text}\", \"x\", t)")
    if text == "x - t":
        # Falls towards 0 as the probes near the target, so snapped to 0: a float only
        # where nothing but the mean is left.
        mean, std_dev = (got, 0.0) if type(got) is float else (got.mean, got.std_dev)
        assert (type(got) is float) == (not unit and expected_std == 0)
        assert mean == 0.0
    else:
        assert isinstance(got, Quantity)
        mean, std_dev = got.mean, got.std_dev
        assert mean == pytest.approx(expected_mean, rel=1e-9, abs=1e-12)
    assert std_dev == pytest.approx(expected_std, rel=1e-6, abs=1e-12)


# --- 0 and infinity decided by the probes, never by the size or unit of a value -----------

def _sympy_limit(text, target):
    """SymPy's limit from above of a script text in x, each decimal read as the exact
    decimal; `target` a decimal text, "inf" or "-inf"."""
    sympy = pytest.importorskip("sympy")
    x = sympy.Symbol("x", real=True)
    expr = sympy.sympify(text.replace("^", "**").replace("ln(", "log("), locals={"x": x}, rational=True)
    infinities = {"inf": sympy.oo, "-inf": -sympy.oo}
    if target in infinities:
        return sympy.limit(expr, x, infinities[target])
    return sympy.limit(expr, x, sympy.Rational(target), dir="+")


def _agrees(got, oracle, rel):
    import sympy

    if oracle in (sympy.oo, -sympy.oo):
        return got == (math.inf if oracle == sympy.oo else -math.inf)
    if oracle == 0:
        return got == 0.0
    return got == pytest.approx(float(oracle), rel=rel)


def _plain(value):
    return value if type(value) is float else value.mean


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("x^2", "0.002"),
        ("x", "2000000"),
        ("1e-9 * x", "2"),
        ("1e9 * x", "2"),
        ("6.626e-34 * 3e8 / x", "3e-19"),
        ("sin(x)/x", "0"),
        ("1/x", "-inf"),
        ("(exp(x) - exp(0.001))/(x - 0.001)", "0.001"),
        ("(cos(x) - cos(0.001))/(x - 0.001)", "0.001"),
        ("(x^2 - 0.09)/(x - 0.3)", "0.3"),
        ("x/(x + 1)", "inf"),
    ],
    ids=["small-square", "large-identity", "small-slope", "large-slope", "photon-plain", "sinc", "decay-below",
         "exp-chord", "cos-chord", "removable-0.3", "ratio-at-inf"],
)
def test_a_value_the_expression_simply_has_is_not_snapped(text, target):
    """Ordinary finite limits, tiny or huge, against SymPy."""
    point = f'"{target}"' if target.endswith("inf") else target
    got = _plain(last(f'limit("{text}", "x", {point})'))
    assert _agrees(got, _sympy_limit(text, target), rel=1e-9)


FAMILIES = [
    ("(x^2 - A^2)/(x - A)", "removable-square"),
    ("sin(x - A)/(x - A)", "removable-sine"),
    ("(exp(x) - exp(A))/(x - A)", "exp-chord"),
    ("ln(x/A)/(x - A)", "log-chord"),
    ("(sqrt(x) - sqrt(A))/(x - A)", "root-chord"),
    ("x^3 - 2*x", "polynomial"),
    ("A * 1e-9 / x", "tiny-value"),
    ("1e9 * x / A", "huge-value"),
    ("1/(x - A)", "pole"),
    ("-1/(x - A)^2", "double-pole"),
    ("(x - A)^2", "square-zero"),
    ("(x - A) * ln(x - A)", "x-log-x-zero"),
    ("sqrt(x - A)", "root-zero"),
]


@needs_calc
@pytest.mark.parametrize("seed", range(8))
def test_random_targets_as_users_write_them_follow_sympy(seed):
    """Each family at decimal targets drawn with 1 to 3 significant digits over six
    decades, against SymPy's limit; none refused."""
    rng = random.Random(1000 + seed)
    for text, name in FAMILIES:
        target = f"{rng.uniform(1, 10) * 10.0 ** rng.randint(-3, 2):.{rng.randint(1, 3)}g}"
        source = text.replace("A", f"({target})")
        with_target = f'limit("{source}", "x", {target})'
        oracle = _sympy_limit(source, target)
        got = _plain(last(with_target))
        assert _agrees(got, oracle, rel=1e-9), (name, with_target, got, float(oracle))


@needs_calc
@pytest.mark.parametrize(
    ("written", "unit"),
    [
        (["2 m", "200 cm", "2000 mm", "0.002 km"], "m"),
        (["2.4 km", "2400 m", "240000 cm"], "km"),
        (["250 g", "0.25 kg", "250000 mg"], "kg"),
        (["0.3 s", "300 ms"], "s"),
        (["1.7 mm", "0.0017 m", "1700 um"], "m"),
    ],
    ids=["metres", "kilometres", "grams", "seconds", "millimetres"],
)
def test_one_physical_target_gives_one_answer_in_any_unit(written, unit):
    """The removable quotient through T, and the square, at one target written in
    several units: within 1e-7 of each other and of the exact values (2T and T^2)."""
    quotients = []
    for target in written:
        got = last(f'T = {target}\nlimit("(x^2 - T^2)/(x - T)", "x", T) => {unit}')
        exact = last(f"2 * ({target}) => {unit}")
        assert got.mean == pytest.approx(exact.mean, rel=1e-7)
        quotients.append(got.mean)
        square = last(f'limit("x^2", "x", {target}) => {unit}^2')
        assert square.mean == pytest.approx(last(f"({target})^2 => {unit}^2").mean, rel=1e-7)
    assert max(quotients) - min(quotients) <= 1e-7 * max(quotients)


@needs_calc
def test_a_photon_wavelength_is_its_value_not_zero():
    got = last('h = 6.626e-34 J*s\nc0 = 3e8 m/s\nlimit("h*c0/x", "x", 3e-19 J) => m')
    assert str(got.unit) == "m"
    assert got.mean == pytest.approx(6.626e-34 * 3e8 / 3e-19, rel=1e-7)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "probes"),
    [
        ("sin(1/x)", "0", ("x = 1e-29", "x = 1e-30")),
        ("1/ln(x)", "0", ("x = 1e-29", "x = 1e-30")),
        ("1 + sin(7.3/x)", "0", ("x = 1e-29", "x = 1e-30")),
        ("sin(7.9/x)/x", "0", ("x = 1e-29", "x = 1e-30")),
    ],
    ids=["oscillates", "log-falls-too-slowly", "oscillates-about-1", "oscillates-growing"],
)
def test_probes_that_settle_on_nothing_are_refused(text, target, probes):
    """Refused with the two nearest probes and their values."""
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", {target})')
    message = str(caught.value)
    assert message.startswith(f"limit of '{text}' at x = 0.0 does not settle: ")
    for probe_text in probes:
        assert probe_text in message


@needs_calc
@pytest.mark.parametrize(
    ("text", "expected"),
    [("ln(x)", -math.inf), ("x^0.078", 0.0), ("1/x^0.078", math.inf), ("-ln(x)", math.inf),
     ("ln(200000000.0*x)", -math.inf), ("ln(x/7e-10)", -math.inf), ("1/x - 1000", math.inf)],
    ids=["log-falls-without-end", "falls-1.2-times-a-decade", "grows-1.2-times-a-decade", "log-grows",
         "scaled-log-crosses-0", "log-over-scale-crosses-0", "pole-less-1000-crosses-0"],
)
def test_slow_growth_and_slow_falls_over_the_whole_run_are_decided(text, expected):
    """A logarithm grows by one step a decade over all thirty decades of probes, a small
    power by a steady factor: both are trends, however slow, also where the values cross
    0 on their way."""
    got = last(f'limit("{text}", "x", 0)')
    assert type(got) is float
    assert got == expected


# --- differences whose digits cancel near the target --------------------------------------

@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("(1 - cos(x))/x^2", "0"),
        ("(x - sin(x))/x^3", "0"),
        ("(exp(x)/2 + exp(-x)/2 - 1)/x^2", "0"),
        ("(1 - cos(2*x))/x^2", "0"),
        ("(1 - cos(x - 1.7))/(x - 1.7)^2", "1.7"),
        ("(1 - cos(x - 0.3))/(x - 0.3)^2", "0.3"),
        ("x^2*(1 - cos(1/x))", "inf"),
        ("x*(sqrt(x^2 + 1) - x)", "inf"),
        ("x^3*(1/x - sin(1/x))", "inf"),
        ("(cos(x) - 1 + x^2/2)/x^3", "0"),
        ("(sin(x) - sin(1.7) - cos(1.7)*(x - 1.7) + sin(1.7)/2*(x - 1.7)^2)/(x - 1.7)^2", "1.7"),
        ("(1/(1 + x) - 1/1.3 + (x - 0.3)/1.3^2 - (x - 0.3)^2/1.3^3)/(x - 0.3)^2", "0.3"),
    ],
    ids=["one-less-cosine", "x-less-sine", "cosh-less-one", "one-less-cosine-2x", "one-less-cosine-at-1.7",
         "one-less-cosine-at-0.3", "cosine-at-inf", "root-difference-at-inf", "sine-at-inf",
         "cosine-remainder-over-cube", "sine-remainder-at-1.7", "reciprocal-remainder-at-0.3"],
)
def test_cancelled_digits_do_not_hide_the_limit(text, target):
    """Near the target the difference rounds to exactly 0, or its rounding grows like a
    pole; the limit is SymPy's all the same (the series' constant term)."""
    point = f'"{target}"' if target.endswith("inf") else target
    assert _agrees(_plain(last(f'limit("{text}", "x", {point})')), _sympy_limit(text, target), rel=1e-9)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("(1 - cos(x))/x", "0"),
        ("x - sin(x)", "0"),
        ("(1 - cos(x - 1.7))/(x - 1.7)", "1.7"),
        ("exp(-1/x)", "0"),
        ("x^40", "0"),
        ("x^200", "0"),
        ("0*x", "0"),
        ("x - x", "0"),
        ("sin(x)", "0"),
        ("x*(1 - cos(1/x))", "inf"),
        ("exp(-x)", "inf"),
        ("x^2*exp(-x)", "inf"),
    ],
    ids=["one-less-cosine-over-x", "x-less-sine", "one-less-cosine-over-x-at-1.7", "exp-of-minus-inverse",
         "power-40", "power-200", "zero-times-x", "x-less-x", "sine", "cosine-over-x-at-inf", "exp-decay",
         "square-times-exp-decay"],
)
def test_zeros_stay_0(text, target):
    assert _sympy_limit(text, target) == 0
    point = f'"{target}"' if target.endswith("inf") else target
    assert _plain(last(f'limit("{text}", "x", {point})')) == 0.0


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("1/x^2 + 10/x", "0"),
        ("exp(1/x)", "0"),
        ("-1/(x - 0.3)^3", "0.3"),
        ("1/((x - 1.7)*ln(x - 1.7)^2)", "1.7"),
        ("x^2 - 10*x", "inf"),
    ],
    ids=["two-poles", "exp-of-inverse", "triple-pole-at-0.3", "log-pole-at-1.7", "square-less-line-at-inf"],
)
def test_poles_stay_infinite(text, target):
    point = f'"{target}"' if target.endswith("inf") else target
    assert _agrees(_plain(last(f'limit("{text}", "x", {point})')), _sympy_limit(text, target), rel=0)


@needs_calc
def test_a_growth_that_rounding_hides_before_it_shows_is_refused():
    """The numerator cancels to its rounding from the sixth probe on: five readable
    probes are too few to show a growth to the target, and the rest are no evidence."""
    text = "(1/(1 + x) - 1/1.3 + (x - 0.3)/1.3^2)/(x - 0.3)^3"
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", 0.3)')
    assert str(caught.value).startswith(f"limit of '{text}' at x = 0.3 does not settle: ")
    assert str(caught.value).endswith("; the values from x = 0.3000003 on are lost to rounding")


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [
        ("(exp(x)/2 + exp(-x)/2 - 1 - x^2/2)/x^5", "0"),
        ("(1 - cos(x) - x^2/2 + x^4/24)/x^7", "0"),
    ],
    ids=["cosh-remainder-pole", "cosine-remainder-pole"],
)
def test_growth_that_rounding_turns_is_refused(text, target):
    """The pole's growth first, then noise, then a growth of the other sign that the
    rounded difference makes (cosh(x) = 1 near 0): no steady growth over the whole run."""
    message = _refusal(text, target)
    assert message.startswith(f"limit of '{text}' at x = 0.0 does not settle: ")


def _refusal(text, target):
    point = f'"{target}"' if target.endswith("inf") else target
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", {point})')
    return str(caught.value)


def _taylor_remainder(function, target, order, power):
    """f(x) less its Taylor polynomial of `order` about `target`, over (x - target)^power,
    each coefficient written through f's derivatives at the target as a user writes them."""
    import sympy

    s = sympy.Symbol("s")
    f = sympy.sympify(function.replace("ln(", "log("), locals={"u": s})
    point = sympy.Rational(target)
    shift = "x" if point == 0 else f"(x - {target})"
    terms = [function.replace("u", "x")]
    for j in range(order + 1):
        derivative = sympy.diff(f, s, j).subs(s, point) / sympy.factorial(j)
        coefficient = sympy.sstr(derivative).replace("**", "^").replace("log(", "ln(")
        terms.append(f"({coefficient})" + ("" if j == 0 else f"*{shift}^{j}"))
    return f"({' - '.join(terms)})/{shift}^{power}"


FUNCTIONS = ["exp(u)", "sin(u)", "cos(u)", "cos(2*u)", "sqrt(1 + u)", "ln(1 + u)", "1/(1 + u)", "exp(u)/2 + exp(-u)/2",
             "exp(u)/2 - exp(-u)/2"]


@needs_calc
@pytest.mark.parametrize("seed", range(6))
def test_random_taylor_remainders_are_never_wrong(seed):
    """f(x) less its Taylor polynomial of order n about 0, 0.3 or 1.7, over the (n+1)th or
    (n+2)th power of x - a: a finite value or a pole that the rounding of the difference
    buries near the target. Each answer agrees with SymPy's limit within 1e-9 or is
    refused."""
    pytest.importorskip("sympy")
    rng = random.Random(2000 + seed)
    for _ in range(6):
        function = rng.choice(FUNCTIONS)
        target = rng.choice(["0", "0.3", "1.7"])
        order = rng.randint(0, 3)
        text = _taylor_remainder(function, target, order, order + rng.randint(1, 2))
        oracle = _sympy_limit(text, target)
        try:
            got = _plain(last(f'limit("{text}", "x", {target})'))
        except ValueError as refused:
            assert " does not settle: " in str(refused)
            continue
        assert _agrees(got, oracle, rel=1e-9), (text, target, got, oracle)


# --- limits that scale, units and rounding used to hide ------------------------------------

EV = 1.602176634e-19
KB = 1.380649e-23


@needs_calc
@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ('kB = 1.380649e-23 J/K\nlimit("x/(exp(x/(kB*300 K)) - 1)", "x", 0 eV) => eV', KB * 300 / EV),
        ('limit("x + 1 eV", "x", 0 eV) => eV', 1.0),
        ('limit("1/(1 + x/(1 nm))", "x", 0 nm)', 1.0),
        ('limit("(1 + x/(5 ns))^2", "x", 0 ns)', 1.0),
        ('limit("(1 eV)*exp(x/(1 eV))", "x", 0 eV) => eV', 1.0),
        ('limit("cos(x/(1 um))", "x", 0 um)', 1.0),
        ('limit("(exp(x/(240 us)) - 1)/(x/(240 us))", "x", 0 us)', 1.0),
        ('limit("1/(1 + 1e9*x)", "x", 0)', 1.0),
        ('limit("sqrt(x + 1e-12)", "x", 0)', 1e-6),
        ('limit("x + 1 nm", "x", 0 m) => nm', 1.0),
        ('limit("9.2e-05 + 10/x^0.5", "x", "inf")', 9.2e-5),
        ('limit("(1 + 10/x)^x", "x", "inf")', math.exp(10)),
        ('limit("x + 0.5 mm", "x", 0 mm) => mm', 0.5),
        ('limit("(1 - cos(x))/x^2", "x", 0)', 0.5),
        ('limit("(x - sin(x))/x^3", "x", 0)', 1 / 6),
        ('limit("(exp(x) - 1 - x)/x^2", "x", 0)', 0.5),
        ('limit("(1 - cos(2*x))/(x*sin(x))", "x", 0)', 2.0),
        ('limit("(1 - cos(x))/x^2 + 1", "x", 0)', 1.5),
        ('limit("exp((1 - cos(x))/x^2)", "x", 0)', math.exp(0.5)),
        ('limit("(tan(x) - x)/x^3 + x", "x", 0)', 1 / 3),
        ('limit("(sin(x) - x)/x^3 + 0.3", "x", 0)', 0.3 - 1 / 6),
        ('limit("log(x)", "x", 100)', 2.0),
        ('limit("x + 20 degC", "x", 0 K) => K', 293.15),
        ('limit("(1 + x)^(1/x)", "x", 0)', math.e),
        ('limit("(1 + 1/x)^x", "x", "inf")', math.e),
        ('limit("(x^2 - 4 m^2)/(x - 2 m)", "x", 200 cm) => m', 4.0),
    ],
    ids=["bose-classical", "plus-1-eV", "one-over-nm", "square-in-ns", "exp-in-eV", "cosine-in-um",
         "exp-quotient-in-us", "scaled-1e9", "root-of-1e-12", "plus-1-nm-at-0-m", "small-value-at-inf",
         "compound-e-to-10", "plus-half-mm", "one-less-cosine", "x-less-sine", "exp-less-line",
         "cosine-2x-over-x-sine", "one-less-cosine-plus-1", "exp-of-cosine-quotient", "tan-less-x-plus-x",
         "sine-less-x-plus-0.3", "log-base-10", "offset-unit-literal", "e-at-0", "e-at-inf",
         "removable-in-cm"],
)
def test_the_limit_is_the_value_within_1e_9(source, expected):
    """Values that a scale of their own, a unit, an added constant or rounding near the
    target used to turn into 0, ±inf, NaN or a value off by up to 1e-4."""
    assert _plain(last(source)) == pytest.approx(expected, rel=1e-9)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "expected"),
    [("cos(2.4*x)^(1.7/x)", "0", 1.0), ("(1 + 0.3*x^2)^(1.7/x)", "0", 1.0), ("(1 + 2.4/x^2)^x", '"inf"', 1.0),
     ("(1 + 0.3*x)^(1.7/x)", "0", math.exp(0.51)), ("(1 + 10/x)^x", '"inf"', math.exp(10)),
     ("(1 - 1.7/x)^(0.3*x)", '"inf"', math.exp(-0.51)), ("(1 + sin(2.4*x))^(0.5/x)", "0", math.exp(1.2)),
     ("(1 + 1.7*(x - 0.3))^(2.4/(x - 0.3))", "0.3", math.exp(4.08))],
    ids=["cosine-to-a-pole", "square-to-a-pole", "inverse-square-at-inf", "e-to-0.51", "e-to-10-at-inf",
         "e-to-minus-0.51-at-inf", "sine-to-a-pole", "pole-at-0.3"],
)
def test_a_power_whose_exponent_has_a_pole(text, target, expected):
    """One to the power of a pole: 1 exactly where the base leaves 1 faster than the
    exponent grows (the series' constant), else the exponential of the product's limit."""
    got = _plain(last(f'limit("{text}", "x", {target})'))
    if expected == 1.0:
        assert got == 1.0
    else:
        assert got == pytest.approx(expected, rel=1e-9)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target"),
    [("(cos(x) - 1 + x^2/2)/x^2", "0"), ("x*sin(1/x)", "0"), ("x^2*sin(1/x)", "0"), ("sin(x)/x", '"inf"'),
     ("exp(-x)*cos(3*x)", '"inf"')],
    ids=["cosine-remainder", "x-sine-inverse", "square-sine-inverse", "sinc-at-inf", "damped-cosine"],
)
def test_values_that_shrink_to_0_give_0(text, target):
    assert _plain(last(f'limit("{text}", "x", {target})')) == 0.0


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "at"),
    [
        ("sin(1.5*x) + 2", '"inf"', "inf"),
        ("cos(1.7*x)", '"inf"', "inf"),
        ("x*sin(2.89*x)", '"inf"', "inf"),
        ("sin(x)", '"inf"', "inf"),
        ("1 + sin(7.3/x)", "0", "0.0"),
        ("sin(7.9/x)/x", "0", "0.0"),
    ],
    ids=["sine-plus-2", "cosine", "growing-sine", "sine", "sine-of-inverse-plus-1", "sine-of-inverse-over-x"],
)
def test_limits_that_do_not_exist_are_refused(text, target, at):
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", {target})')
    assert str(caught.value).startswith(f"limit of '{text}' at x = {at} does not settle: ")


@needs_calc
@pytest.mark.parametrize(
    ("source", "message"),
    [
        ('limit("atan(x)", "x", 0)', "Undefined function 'atan'"),
        ('limit("e^x", "x", 0)', None),
        ('limit("pi*x", "x", 1)', None),
    ],
    ids=["engine-only-function", "engine-constant-e", "engine-constant-pi"],
)
def test_a_text_the_script_cannot_read_is_not_answered_by_the_engine(source, message):
    """The engine knows atan, e and pi; the script's text does not, so the series route
    declines and the script's own error comes back."""
    with pytest.raises(ValueError) as caught:
        last(source)
    if message:
        assert str(caught.value) == message


@needs_calc
@pytest.mark.parametrize(
    ("text", "column"),
    [("x^2^3", 4), ("sin(x)^2^3", 9), ("x^(2)^3", 6), ("x^-1", 3), ("2*x^-2 + 1", 5), (".5*x", 1), ("+x", 1),
     ("x/(+x)", 4)],
    ids=["chain-of-powers", "chain-after-a-call", "chain-after-a-group", "signed-exponent",
         "signed-exponent-in-a-sum", "leading-point", "leading-plus", "plus-after-parenthesis"],
)
def test_a_text_the_script_does_not_parse_is_refused_where_the_engine_reads_it(text, column):
    """The engine reads these (powers to the right, signed exponents, a bare fraction),
    the script's grammar does not: the script's parse error comes back, not a series."""
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", 1)')
    assert str(caught.value).startswith(f"Parse error:  --> 1:{column}\n")


@needs_calc
@pytest.mark.parametrize(
    ("source", "unit", "mean", "spread"),
    [
        ('q = 2 m\nlimit("x*q", "x", 1)', "m", 2.0, 0.0),
        ('u = 1.5 +/- 0.1\nlimit("x*u", "x", 1)', "", 1.5, 0.1),
        ('w = 2 m\nlimit("sin(x)/x * w", "x", 0)', "m", 2.0, 0.0),
        ('v = 0.5 +/- 0.25\nlimit("(1 - cos(x))/x^2 + v", "x", 0)', "", 1.0, 0.25),
    ],
    ids=["name-bound-to-a-length", "name-bound-to-an-uncertain-value", "length-beside-sinc",
         "uncertain-value-beside-a-removable-point"],
)
def test_a_name_bound_to_more_than_a_number_keeps_its_unit_and_spread(source, unit, mean, spread):
    """The series reads a name only as a plain number: a name bound to a quantity or an
    uncertain value leaves the text to the probes, which carry its unit and spread."""
    got = last(source)
    assert str(got.unit) == unit
    assert got.mean == pytest.approx(mean, rel=1e-9)
    assert got.uncertainty == pytest.approx(spread, rel=1e-9)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "at"),
    [("(1e300^(1/x))^2 - 10", "0.3", "0.3"), ("exp(1000/x) - exp(1000/x)", "0.5", "0.5")],
    ids=["power-past-the-doubles", "difference-of-overflows"],
)
def test_a_text_the_script_cannot_compute_beside_the_target_takes_the_probes(text, target, at):
    """The engine's series of these gives a number; the script's value beside the target
    overflows, so the series route declines and the probes refuse."""
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", {target})')
    assert str(caught.value).startswith(f"limit of '{text}' at x = {at} does not settle: ")


@needs_calc
@pytest.mark.parametrize("family", ["scaled", "inner", "oscillating", "ordinary"])
def test_random_limits_as_users_write_them_are_never_wrong(family):
    """A seeded few of each family of limit_cases.py against SymPy: no wrong value, no
    answer where the limit does not exist (the full counts are in that script)."""
    sympy = pytest.importorskip("sympy")
    import limit_cases

    report = limit_cases.run({family: 8}, seed=2027, evaluate=last)
    tally, listed, _ = report[family]
    assert tally["wrong"] == 0, listed


# --- a constant the probes' decades do not reach -----------------------------------------

@needs_calc
@pytest.mark.parametrize(
    ("source", "expected"),
    [('limit("3e-9 + 2e12*x^0.3", "x", 0)', 3e-9), ('limit("3e-3 + 2e12*x^0.3", "x", 0)', 3e-3)],
    ids=["power-0.3-plus-3e-9", "power-0.3-plus-3e-3"],
)
def test_a_constant_beside_a_term_the_probes_do_not_see_fall_is_read_term_by_term(source, expected):
    """The term that falls is still far above the constant at the last probe, where the
    extrapolation lands within 1e-12 of the probes' size: the far probes stop falling at
    the constant, so the whole gives no 0; taken term by term, the constant and the power's
    0 give the limit."""
    assert last(source) == pytest.approx(expected, rel=1e-9, abs=0.0)


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "expected"),
    [("3 + 2e12*x^0.3", "0", 3.0), ("3e-3 + 2e2*x^0.3", "0", 3e-3), ("2e12*x^0.3", "0", 0.0),
     ("1e-8 + 1e10*sqrt(x)", "0", 1e-8)],
    ids=["reached-3", "reached-3e-3", "no-constant", "root-reached"],
)
def test_a_constant_the_probes_reach_is_the_limit(text, target, expected):
    assert last(f'limit("{text}", "x", {target})') == pytest.approx(expected, rel=1e-9, abs=0.0)


@needs_calc
@pytest.mark.parametrize(
    ("text", "mean"),
    [("5.74e-08 eV - 5e+11 eV*(sqrt(x/(1.7 eV)))", 5.74e-8), ("1.48e-11 eV + 8.45e+08 eV*(sqrt(x/(3 eV)))", 1.48e-11)],
    ids=["root-in-eV-less", "root-in-eV-plus"],
)
def test_a_constant_beside_a_root_in_units_is_read_from_the_series(text, mean):
    """Far below the probes' reach, but the text read in coherent units has a series
    whose constant term is the limit, given in the unit the script gives the text."""
    got = last(f'limit("{text}", "x", 0 eV)')
    assert str(got.unit) == "eV"
    assert got.mean == pytest.approx(mean, rel=1e-9, abs=0.0)


# --- probes that all cancel to one exact value --------------------------------------------

@needs_calc
@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ('limit("(1 - cos(x/(1.7 km)))/(x/(1.7 km))^2", "x", 0 nm)', 0.5),
        ('limit("(1 - cos(x/1.7e12))/(x/1.7e12)^2", "x", 0)', 0.5),
        ('limit("(x/(1.7 km) - sin(x/(1.7 km)))/(x/(1.7 km))^3", "x", 0 um)', 1 / 6),
        ('limit("(x/(1.7 km) - sin(x/(1.7 km)))/(x/(1.7 km))^3", "x", 0 m)', 1 / 6),
        ('limit("(tan(x/(3 m)) - x/(3 m))/(x/(3 m))^3", "x", 0 nm)', 1 / 3),
        ('limit("(1 - cos(x/(1.7 km)))/(x/(1.7 km))^2 + 1", "x", 0 nm)', 1.5),
    ],
    ids=["cosine-over-km-at-0-nm", "cosine-over-1.7e12", "sine-over-km-at-0-um", "sine-over-km-at-0-m",
         "tangent-over-m-at-0-nm", "cosine-over-km-plus-1"],
)
def test_probes_that_all_cancel_are_answered_by_the_series_in_coherent_units(source, expected):
    """The expression's own scale lies far beyond the probes, which all round to the same
    exact value: the series of the text read in coherent units answers (the check point
    moves out to where the script's value is not lost to rounding)."""
    assert _plain(last(source)) == pytest.approx(expected, rel=1e-9, abs=0.0)


@needs_calc
def test_probes_that_all_cancel_where_no_series_answers_are_refused_naming_the_lost_probes():
    text = "(1 - cos(1.7e-12/x))/(1.7e-12/x)^2"
    with pytest.raises(ValueError) as caught:
        last(f'limit("{text}", "x", "inf")')
    assert str(caught.value) == (
        f"limit of '{text}' at x = inf does not settle: 0.0 at x = 1e29, 0.0 at x = 1e30; "
        "the values from x = 1.0 on are lost to rounding")


@needs_calc
@pytest.mark.parametrize(
    ("text", "target", "expected"),
    [
        ("sin(x)*0", "0", 0.0),
        ("x - x", "0 nm", 0.0),
        ("x^200", "0", 0.0),
        ("exp(-1/x^2)", "0", 0.0),
        ("exp(-1/(x/(3 m))^2)", "0 um", 0.0),
        ("(1 - cos(x/(1.7 km)))/(x/(1.7 km))", "0 nm", 0.0),
        ("0*sqrt(1 - x)", "0", 0.0),
        ("648 + 6e-10*(1 - cos(x))", "0", 648.0),
        ("(1 - cos(x/(1.7 km)))/(x/(1.7 km))^2", "0 km", 0.5),
        ("3.6e+07 mg + 0.043 mg*(cos(x/(2.4 mg)))", "0 mg", 36000000.043),
    ],
    ids=["sine-times-0", "x-less-x-in-nm", "power-200", "exp-of-minus-inverse-square", "scaled-exp-in-um",
         "cosine-over-km-over-ratio", "zero-times-root", "constant-plus-tiny-cosine", "cosine-over-km-at-0-km",
         "constant-whose-cosine-oscillates-farther-out"],
)
def test_exact_values_that_the_values_farther_out_bear_out_stand(text, target, expected):
    """Zeros (or one constant) at every probe near the target, where the expression is
    that value farther out too, falls to it toward the target, or settles on no other
    value there (it oscillates)."""
    assert _plain(last(f'limit("{text}", "x", {target})')) == pytest.approx(expected, rel=1e-9)


DIVIDED_FORMS = ["(1 - cos({y}))/({y})^2", "({y} - sin({y}))/({y})^3", "(tan({y}) - {y})/({y})^3", "sin({y})/({y})",
                 "(1 - cos({y}))/({y})^2 + 1", "(1 - cos({y}))/({y}*sin({y}))", "({y})^2*sin(1/({y}))",
                 "(1 - cos({y}))/({y})", "ln(1 + {y})/({y})", "cos({y})", "exp(-1/({y})^2)", "({y})*ln({y})"]
TARGET_SCALES = {"m": 1.0, "nm": 1e-9, "km": 1e3, "um": 1e-6}
DIVISORS = {"2.4 nm": 2.4e-9, "1.7 km": 1.7e3, "0.3 um": 0.3e-6, "3 m": 3.0}


@needs_calc
def test_random_ratios_with_their_own_scale_are_never_wrong():
    """f(x/d) at 0 with d in nm, um, m or km and the target in another unit (or d as a
    plain number): right or refused, never another value (SymPy's limit of f at 0)."""
    sympy = pytest.importorskip("sympy")
    y = sympy.Symbol("y", positive=True)
    oracles = {form: sympy.limit(sympy.sympify(form.format(y="y").replace("^", "**").replace("ln(", "log("),
                                               locals={"y": y}), y, 0, dir="+") for form in DIVIDED_FORMS}
    rng = random.Random(20261216)
    tally = {"right": 0, "refused": 0, "wrong": []}
    for _ in range(80):
        unit, divisor, form = rng.choice(list(TARGET_SCALES)), rng.choice(list(DIVISORS)), rng.choice(DIVIDED_FORMS)
        if rng.random() < 0.25:
            text, target = form.format(y=f"x/{DIVISORS[divisor] / TARGET_SCALES[unit]!r}"), "0"
        else:
            text, target = form.format(y=f"x/({divisor})"), f"0 {unit}"
        try:
            got = _plain(last(f'limit("{text}", "x", {target})'))
        except ValueError as refusal:
            assert "does not settle" in str(refusal)
            tally["refused"] += 1
            continue
        if _agrees(got, oracles[form], rel=1e-9):
            tally["right"] += 1
        else:
            tally["wrong"].append((text, target, got, oracles[form]))
    assert tally["wrong"] == []
    assert tally["right"] > tally["refused"]
