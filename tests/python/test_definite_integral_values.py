"""Definite integrals as `evaluate` returns them: a float only for a plain exact
integrand between plain bounds, else a Quantity in the integrand's unit times the
bounds', carrying the first-order uncertainty of an uncertain integrand or bound,
correlated with the rest of the script. The `uncertainties` package on the closed forms
is the oracle."""
import math
import random

import mpmath
import pytest

from korvane._core import Interpreter, Quantity
from script_bridge import needs_calc


def last(source):
    return Interpreter().evaluate("use * from calc\n" + source)[-1]


@needs_calc
@pytest.mark.parametrize(
    ("source", "unit", "expected"),
    [
        ('integral("1 km * x", "x", 0, 1)', "km", 0.5),
        ('integral("1000 m * x", "x", 0, 1)', "m", 500.0),
        ('integral("1 km * x", "x", 0, 1) => m', "m", 500.0),
        ('integral("3 m/s", "s", 1, 2)', "m", 3 * math.log(2)),
        ('v = 100 km / 2 h\nintegral("v", "x", 0, 1) => km/h', "km/h", 50.0),
        ('integral("(200 N/m) * x", "x", 0 cm, 10 cm) => J', "J", 1.0),
        ('integral("exp(-x) * 1 J", "x", 0, "inf")', "J", 1.0),
        ('limit("(1 N/m) * x", "x", 10 cm) => N', "N", 0.1),
        ('limit("x^2", "x", 2 m)', "m^2", 4.0),
    ],
    ids=["km", "m", "km-as-m", "unit-over-the-variable", "speed", "unit-bounds", "infinite-bound", "limit-cm",
         "limit-square"],
)
def test_a_definite_integral_or_limit_keeps_the_unit(source, unit, expected):
    got = last(source)
    assert isinstance(got, Quantity)
    assert str(got.unit) == unit
    assert got.mean == pytest.approx(expected, rel=1e-7)


@needs_calc
@pytest.mark.parametrize(
    "source",
    [
        'integral("1", "x", 50 degF, 10 degC)',
        'integral("1", "x", 212 degF, 100 degC)',
        'integral("x", "x", 32 degF, 273.15 K)',
        'integral("x", "x", 1 ft, 0.3048 m)',
        'integral("x", "x", 1 mi, 5280 ft)',
        'integral("x^2", "x", 1 h, 3600 s)',
        'integral("x", "x", 1 ft, 12 in)',
        'integral("1 km * x", "x", 2, 2)',
    ],
    ids=["degF-degC", "boiling", "freezing-in-K", "ft-m", "mi-ft", "h-s", "ft-in", "plain-bounds"],
)
def test_bounds_equal_after_conversion_give_exactly_zero(source):
    got = last(source)
    assert isinstance(got, Quantity)
    assert (got.mean, got.std_dev) == (0.0, 0.0)


@needs_calc
def test_a_plain_exact_integrand_between_plain_bounds_stays_a_float():
    got = Interpreter().evaluate('use * from calc\nintegral("2*t", "t", 0, 3)\nintegral("exp(-x)", "x", 0, "inf")')
    assert type(got[1]) is float and got[1] == 9.0
    assert type(got[2]) is float and got[2] == pytest.approx(1.0, rel=1e-12)


def _oracle(name):
    """The closed form of a row over `uncertainties` variables, one per script name."""
    uncertainties = pytest.importorskip("uncertainties")
    umath = pytest.importorskip("uncertainties.umath")
    kk, k, a, b, c, d, upper = (uncertainties.ufloat(m, s) for m, s in
                                [(200, 5), (2, 0.1), (0.5, 0.05), (1, 0.1), (3, 0.2), (1, 0.1), (2, 0.1)])
    half_root_pi = math.sqrt(math.pi) / 2
    forms = {
        "spring": lambda: kk * 0.1**2 / 2,
        "uncertain-upper": lambda: upper**2 / 2,
        "numeric-integrand": lambda: kk * half_root_pi * math.erf(1),
        "numeric-infinite": lambda: kk * half_root_pi,
        "numeric-upper": lambda: half_root_pi * umath.erf(b),
        "numeric-lower": lambda: half_root_pi * (math.erf(2) - umath.erf(a)),
        "numeric-lower-to-infinity": lambda: half_root_pi * umath.erfc(b),
        "two-sources": lambda: k * umath.sqrt(math.pi / c) / 2 * umath.erf(umath.sqrt(c)),
        "numeric-reversed": lambda: -kk * half_root_pi * umath.erf(b),
        "correlated-bounds": lambda: kk * (b**3 - (b - 0.5) ** 3) / 3,
        "antiderivative-sin": lambda: (1 - umath.cos(k)) / k,
        "same-bound": lambda: b - b,
        "independent-equal-bounds": lambda: (b**2 - d**2) / 2,
        "numeric-difference": lambda: kk * half_root_pi * math.erf(1) - kk * 0.746824132812427,
        "literal-numeric": lambda: uncertainties.ufloat(2, 0.1) * half_root_pi * math.erf(1),
        "literals-polynomial": lambda: (lambda p, q: p * (2**2 - 0.5**2) / 2 + q * 1.5)(
            uncertainties.ufloat(1, 0.5), uncertainties.ufloat(3, 1)),
        # A function's literal spliced into the integrand is one measurement per integral,
        # as each evaluation of a literal is in the script: two integrals, two sources.
        "body-literal": lambda: uncertainties.ufloat(2, 0.1) / 2,
        "body-literal-with-unit": lambda: uncertainties.ufloat(2, 0.1) / 2,
        "body-global": lambda: kk / 2,
        "body-global-less-closed-form": lambda: kk / 2 - kk / 2,
        "nested-bodies": lambda: 2 * c * half_root_pi * math.erf(1),
        "body-called-twice": lambda: (lambda p, q: p / 2 + q**2 / 3)(
            uncertainties.ufloat(2, 0.1), uncertainties.ufloat(2, 0.1)),
        "body-less-text": lambda: uncertainties.ufloat(2, 0.1) / 2 - uncertainties.ufloat(2, 0.1) / 2,
        # An integral inside the integrand runs at every outer sample; its literal is still
        # one measurement for the whole outer integral (a fresh one per sample would shrink
        # the spread with the number of samples). Two outer integrals, two measurements.
        "nested-body-literal": lambda: uncertainties.ufloat(2, 0.1) / 6,
        "nested-written-literal": lambda: uncertainties.ufloat(2, 0.1) / 6,
        "nested-literal-and-global": lambda: (lambda p: p / 6 + kk / 2)(uncertainties.ufloat(2, 0.1)),
        "nested-twice": lambda: uncertainties.ufloat(2, 0.1) / 6 - uncertainties.ufloat(2, 0.1) / 6,
    }
    return forms[name]()


UNCERTAIN_ROWS = [
    ("spring", "kk = 200 ± 5 N/m", 'integral("kk * x", "x", 0 m, 0.1 m) => J', "J"),
    ("uncertain-upper", "", 'integral("x", "x", 0 m, 2 ± 0.1 m)', "m^2"),
    ("numeric-integrand", "kk = 200 ± 5", 'integral("kk * exp(-x^2)", "x", 0, 1)', ""),
    ("numeric-infinite", "kk = 200 ± 5", 'integral("kk * exp(-x^2)", "x", 0, "inf")', ""),
    ("numeric-upper", "b = 1 ± 0.1", 'integral("exp(-x^2)", "x", 0, b)', ""),
    ("numeric-lower", "a = 0.5 ± 0.05", 'integral("exp(-x^2)", "x", a, 2)', ""),
    ("numeric-lower-to-infinity", "b = 1 ± 0.1", 'integral("exp(-x^2)", "x", b, "inf")', ""),
    ("two-sources", "k = 2 ± 0.1\nc = 3 ± 0.2", 'integral("k * exp(-c * x^2)", "x", 0, 1)', ""),
    ("numeric-reversed", "kk = 200 ± 5\nb = 1 ± 0.1", 'integral("kk * exp(-x^2)", "x", b, 0)', ""),
    ("correlated-bounds", "kk = 200 ± 5\nb = 1 ± 0.1", 'integral("kk * x^2", "x", b - 0.5, b)', ""),
    ("antiderivative-sin", "k = 2 ± 0.1", 'integral("sin(k * x)", "x", 0, 1)', ""),
    ("same-bound", "b = 1 ± 0.1", 'integral("exp(-x^2)", "x", b, b)', ""),
    ("independent-equal-bounds", "b = 1 ± 0.1\nd = 1 ± 0.1", 'integral("x", "x", d, b)', ""),
    ("numeric-difference", "kk = 200 ± 5",
     'integral("kk * exp(-x^2)", "x", 0, 1) - kk * 0.746824132812427', ""),
    ("literal-numeric", "", 'integral("(2 ± 0.1) * exp(-x^2)", "x", 0, 1)', ""),
    ("literals-polynomial", "", 'integral("x * (1 ± 0.5) + (3 ± 1)", "x", 0.5, 2)', ""),
    ("body-literal", "f(x) = (2 ± 0.1) * x", 'integral("f(x)", "x", 0, 1)', ""),
    ("body-literal-with-unit", "f(x) = (2 m ± 10 cm) * x", 'integral("f(x)", "x", 0, 1)', "m"),
    ("body-global", "kk = 200 ± 5\ng(x) = x * kk", 'integral("g(x)", "x", 0, 1)', ""),
    ("body-global-less-closed-form", "kk = 200 ± 5\ng(x) = x * kk", 'integral("g(x)", "x", 0, 1) - kk / 2', ""),
    ("nested-bodies", "f(x) = (3 ± 0.2) * exp(-x^2)\ng(x) = 2 * f(x)", 'integral("g(x)", "x", 0, 1)', ""),
    ("body-called-twice", "f(x) = (2 ± 0.1) * x\nh(x) = f(x) + f(x)^2", 'integral("h(x)", "x", 0, 1)', ""),
    ("body-less-text", "f(x) = (2 ± 0.1) * x",
     'integral("f(x)", "x", 0, 1) - integral("(2 ± 0.1) * x", "x", 0, 1)', ""),
    ("nested-body-literal", 'g(x) = (2 ± 0.1) * x\nh(p) = integral("g(t)", "t", 0, p)',
     'integral("h(x)", "x", 0, 1)', ""),
    ("nested-written-literal", 'h(p) = integral("(2 ± 0.1) * t", "t", 0, p)', 'integral("h(x)", "x", 0, 1)', ""),
    ("nested-literal-and-global", 'kk = 200 ± 5\nh(p) = integral("(2 ± 0.1) * t", "t", 0, p)',
     'integral("h(x) + kk * x", "x", 0, 1)', ""),
    ("nested-twice", 'h(p) = integral("(2 ± 0.1) * t", "t", 0, p)',
     'integral("h(x)", "x", 0, 1) - integral("h(x)", "x", 0, 1)', ""),
]


@needs_calc
@pytest.mark.parametrize(("name", "definitions", "call", "unit"), UNCERTAIN_ROWS, ids=[row[0] for row in UNCERTAIN_ROWS])
def test_an_uncertain_integrand_or_bound_carries_its_uncertainty(name, definitions, call, unit):
    expected = _oracle(name)
    got = last(definitions + "\n" + call)
    assert isinstance(got, Quantity)
    assert str(got.unit) == unit
    assert got.mean == pytest.approx(expected.n, rel=1e-9, abs=1e-12)
    assert got.std_dev == pytest.approx(expected.s, rel=1e-6, abs=1e-12)


@needs_calc
@pytest.mark.parametrize(
    ("definitions", "target", "unit"),
    [("f(x) = (2 ± 0.1) * x", "1", ""), ("f(x) = (2 m ± 10 cm) * x", "1", "m"), ("g(p) = p * (2 ± 0.1)\nf(x) = g(x)", "1", "")],
    ids=["literal", "literal-with-unit", "nested"],
)
def test_a_limit_through_a_function_keeps_its_literal_uncertainty(definitions, target, unit):
    uncertainties = pytest.importorskip("uncertainties")
    expected = uncertainties.ufloat(2, 0.1)
    got = last(f'{definitions}\nlimit("f(x)", "x", {target})')
    assert isinstance(got, Quantity) and str(got.unit) == unit
    assert (got.mean, got.std_dev) == pytest.approx((expected.n, expected.s), rel=1e-12)


@needs_calc
def test_the_integral_is_correlated_with_the_script_through_lineage():
    """The issue's row: the integral less its closed form in the script is exactly 0 ± 0."""
    got = last('kk = 200 ± 5 N/m\nintegral("kk * x", "x", 0 m, 0.1 m) - kk * (0.1 m)^2 / 2')
    assert (got.mean, got.std_dev) == (0.0, 0.0)
    spread = last('kk = 200 ± 5 N/m\nintegral("kk * x", "x", 0 m, 0.1 m) + kk * (0.1 m)^2 / 2')
    assert spread.std_dev == pytest.approx(2 * 5 * 0.1**2 / 2, rel=1e-12)


@needs_calc
@pytest.mark.parametrize("seed", range(12))
def test_random_uncertain_integrals_follow_uncertainties(seed):
    """Random coefficients, bounds and forms, both paths (antiderivative and numeric)."""
    uncertainties = pytest.importorskip("uncertainties")
    umath = pytest.importorskip("uncertainties.umath")
    import random

    rng = random.Random(seed)
    k = uncertainties.ufloat(rng.uniform(0.5, 3), rng.uniform(0.01, 0.3))

    def bound(mean):
        """A bound, uncertain one time in two."""
        return uncertainties.ufloat(mean, rng.uniform(0.01, 0.1)) if rng.random() < 0.5 else mean

    lo = bound(rng.uniform(-1, 0.5))
    hi = bound(rng.uniform(0.6, 2))
    n = rng.randint(1, 4)
    half_root_pi = math.sqrt(math.pi) / 2
    forms = [
        (f"k * x^{n}", lambda x: k * x ** (n + 1) / (n + 1)),
        ("exp(-k * x^2)", lambda x: half_root_pi / umath.sqrt(k) * umath.erf(umath.sqrt(k) * x)),
        ("cos(k * x)", lambda x: umath.sin(k * x) / k),
        ("k * exp(-x^2) + x", lambda x: k * half_root_pi * umath.erf(x) + x**2 / 2),
    ]
    text, antiderivative = rng.choice(forms)
    expected = antiderivative(hi) - antiderivative(lo)

    def literal(value):
        return f"({value.n!r} ± {value.s!r})" if isinstance(value, uncertainties.UFloat) else repr(value)

    got = last(f"k = {literal(k)}\nlo = {literal(lo)}\nhi = {literal(hi)}\nintegral(\"{text}\", \"x\", lo, hi)")
    assert isinstance(got, Quantity)
    assert got.mean == pytest.approx(expected.n, rel=1e-9, abs=1e-12)
    assert got.std_dev == pytest.approx(expected.s, rel=1e-6, abs=1e-12)


# --- Tolerances that follow the samples' rounding; singular points the text places ---

@needs_calc
@pytest.mark.parametrize(
    ("integrand", "a", "b", "exact"),
    [
        # ln(1 + x) near 0 carries the rounding of 1 + x, a billionth of its value.
        ("ln(1 + x)", 0, 5.582274842315058e-07, lambda: mpmath.quad(lambda x: mpmath.log1p(x), [0, mpmath.mpf(5.582274842315058e-07)])),
        ("ln(1 + x)", 0, 3.3e-6, lambda: mpmath.quad(lambda x: mpmath.log1p(x), [0, mpmath.mpf("3.3e-6")])),
        ("x/(1 + x)", 0.3, 0.3 + 2.4e-8,
         lambda: mpmath.quad(lambda x: x / (1 + x), [mpmath.mpf(0.3), mpmath.mpf(0.3 + 2.4e-8)])),
        # Split where abs's argument is 0; each side summed towards it.
        ("1/sqrt(abs(x - 0.5))", 0, 2, lambda: 2 * mpmath.sqrt(0.5) + 2 * mpmath.sqrt(1.5)),
        ("abs(x)^(-0.5)", -1, 4, lambda: mpmath.mpf(6)),
        ("abs(x - 1.7)^(-0.3) * 2.4", 0.3, 2.4,
         lambda: 2.4 * (mpmath.mpf("1.4") ** 0.7 + mpmath.mpf("0.7") ** 0.7) / 0.7),
        ("ln(abs(x - 0.3)) + abs(x - 1.7)^(-0.8)", 0, 2.4,
         lambda: (lambda u, v: u * mpmath.log(u) - u + v * mpmath.log(v) - v)(mpmath.mpf("0.3"), mpmath.mpf("2.1"))
         + (mpmath.mpf("1.7") ** 0.2 + mpmath.mpf("0.7") ** 0.2) / 0.2),
    ],
    ids=["ln(1+x) short", "ln(1+x) 3.3e-6", "x/(1+x) at 0.3", "1/sqrt|x-0.5|", "|x|^-0.5", "|x-1.7|^-0.3",
         "log and power"],
)
def test_rounding_and_singular_points_the_text_places(integrand, a, b, exact):
    mpmath.mp.dps = 40
    try:
        expected = float(exact())
    finally:
        mpmath.mp.dps = 15
    assert last(f'integral("{integrand}", "x", {a!r}, {b!r})') == pytest.approx(expected, rel=1e-9, abs=0)


# Short intervals where the samples are close to their own rounding: answered within
# 1e-9 where the rounding stays small beside them, with plain bounds or bounds in a unit
# (the value then read in that unit).
@needs_calc
@pytest.mark.parametrize(
    ("integrand", "a", "b", "unit", "exact"),
    [
        ("ln(1 + 1.7*x)", 4.094e-09, 5.994e-09, "", lambda u: mpmath.log(1 + mpmath.mpf("1.7") * u)),
        ("exp(x) - 1", 4.547e-10, 5.8747e-09, "", lambda u: mpmath.expm1(u)),
        ("1 - cos(x)", 0, 1e-3, "", lambda u: 1 - mpmath.cos(u)),
        ("sqrt(1 + 2.4*x) - 1", 1e-6, 1.3e-6, "", lambda u: mpmath.sqrt(1 + mpmath.mpf("2.4") * u) - 1),
        # samples far from their size's rounding only where they are not 0 in doubles
        ("exp(-x^2)", -1000, 1000, "", lambda u: mpmath.exp(-u * u)),
        # every sample below the doubles; F has no such rounding
        ("exp(-1e14*x)", 0, 1, "", lambda u: mpmath.exp(-mpmath.mpf(10) ** 14 * u)),
        ("1 - cos(x/(1 eV))", 0.00063, 0.00126, "eV", lambda u: 1 - mpmath.cos(u)),
        ("ln(1 + x/(1 km/h))", 0, 1.3e-06, "km/h", lambda u: mpmath.log1p(u)),
        ("exp(x/(0.3 ns)) - 1", 0, 1.8e-07, "ns", lambda u: mpmath.expm1(u / mpmath.mpf("0.3"))),
        ("exp(x/(1 nm)) - 1", 6.2e-08, 1.24e-07, "nm", lambda u: mpmath.expm1(u)),
        ("sqrt(1 + x/(2.4 m)) - 1", 8.9e-05, 0.000116, "m", lambda u: mpmath.sqrt(1 + u / mpmath.mpf("2.4")) - 1),
        ("sin(x/(1 m)) - x/(1 m)", 0.0015, 0.003, "m", lambda u: mpmath.sin(u) - u),
    ],
    ids=["ln(1+1.7x) near 5e-9", "exp(x)-1 near 3e-9", "1-cos(x) over 0..1e-3", "sqrt(1+2.4x)-1 near 1e-6",
         "gaussian over -1000..1000", "exp(-1e14x) over 0..1", "1-cos(x/eV) near 1e-3", "ln(1+x/(km/h))",
         "exp(x/(0.3 ns))-1", "exp(x/nm)-1 near 1e-7", "sqrt(1+x/(2.4 m))-1", "sin(x/m)-x/m near 2e-3"],
)
def test_samples_near_their_rounding_still_answer(integrand, a, b, unit, exact):
    mpmath.mp.dps = 40
    try:
        expected = float(mpmath.quad(exact, [mpmath.mpf(a), (mpmath.mpf(a) + mpmath.mpf(b)) / 2, mpmath.mpf(b)]))
    finally:
        mpmath.mp.dps = 15
    value = last(f'integral("{integrand}", "x", {a!r} {unit}, {b!r} {unit})' + (f" / (1 {unit})" if unit else ""))
    assert (value.mean if unit else value) == pytest.approx(expected, rel=1e-9, abs=0)


# Samples that cancel to their rounding (x - sin(x) is exactly 0 near 3e-9): neither
# they nor F(b) - F(a) hold the integral, and no series is taken for them. With
# bounds in a unit the variable and the unit literals count in coherent units:
# 1 - cos(x/(1 nm)) for x in nm cancels as 1 - cos(x) does.
@needs_calc
@pytest.mark.parametrize(
    ("integrand", "a", "b", "unit"),
    [
        ("x - sin(x)", 2.02e-09, 4.07e-09, ""),
        # every sample 0, and F = x - sin(x) as lost at the bounds
        ("1 - cos(x)", 0, 3.16e-09, ""),
        ("1 - cos(x/(1 nm))", 1e-8, 1.1e-8, "nm"),
        ("1 - cos(1.7*x/(1 eV))", 6.2e-10, 6.51e-10, "eV"),
        ("x/(0.3 ns) - sin(x/(0.3 ns))", 1.6e-10, 1.68e-10, "ns"),
        ("sin(x/(2.4 eV)) - x/(2.4 eV)", 0, 2.9e-7, "eV"),
        ("sin(1.7*x/(1 km/h)) - 1.7*x/(1 km/h)", 0, 2.8e-8, "km/h"),
        ("1 - cos(x/(1 m))", 1.8e-10, 6.3e-10, "m"),
        ("x/(1 km/h) - sin(x/(1 km/h))", 0, 1.8e-8, "km/h"),
        # the scale a name holds (k = 2.4 eV), read or spliced
        ("1 - cos(x/k)", 1e-8, 1.1e-8, "eV"),
        ("1.7*x/{k} - sin(1.7*x/{k})", 3e-8, 4e-8, "eV"),
        # plain bounds, the scale in the text's own units
        ("1 - cos(x*(1 nm)/(1 m))", 10, 11, ""),
        # a quotient that cancels beside a removable end, where the series is not taken:
        # bounds in a unit
        ("(x/(1 nm) - sin(x/(1 nm)))/(x/(1 nm))^3", 0, 3, "nm"),
        ("(1 - cos(x/(2.4 nm)))/(x/(2.4 nm))^2", 0, 1, "nm"),
    ],
    ids=["x-sin(x) all 0", "1-cos from 0", "1-cos(x/nm) near 1e-8 nm", "1-cos(1.7x/eV)",
         "x/(0.3 ns)-sin", "sin(x/(2.4 eV))-x/(2.4 eV)", "sin-x in km/h", "1-cos(x/m) all 0", "x-sin in km/h from 0",
         "1-cos(x/k), k in eV", "x-sin with {k} spliced", "1-cos(x nm/m) over plain bounds",
         "x-sin over x^3 in nm", "1-cos over x^2 scaled in nm"],
)
def test_samples_lost_to_rounding_are_refused(integrand, a, b, unit):
    with pytest.raises(Exception) as refused:
        last(f'k = 2.4 eV\nintegral("{integrand}", "x", {a!r} {unit}, {b!r} {unit})')
    assert str(refused.value) == (f"Integral of {integrand} over [{a!r}, {b!r}] cannot be computed to full "
                                  "precision: its samples cancel to their rounding")


# Sound samples whose integral cancels answer 0 within the absolute tolerance, as does a
# text that is 0 as written.
@needs_calc
@pytest.mark.parametrize(
    ("integrand", "a", "b"),
    [
        ("sin(x)", 0, 6.283185307179586),
        ("sin(1.7*x)", -2.4, 2.4),
        ("x", -1, 1),
        ("x - 0.3", 0, 0.6),
        ("cos(x) - cos(x)", 0, 1.7),
    ],
    ids=["sin over a period", "sin(1.7x) odd", "x over -1..1", "x-0.3 over 0..0.6", "0 as written"],
)
def test_integrals_that_cancel_over_sound_samples_answer_zero(integrand, a, b):
    assert last(f'integral("{integrand}", "x", {a!r}, {b!r})') == pytest.approx(0.0, abs=1e-14)


@needs_calc
def test_random_singular_points_at_decimals_agree_with_their_closed_forms():
    # |x - c|^-p, 1/sqrt|x - c| and ln|x - c| beside cos, c a decimal inside the interval.
    generator = random.Random(4)
    interpreter = Interpreter()
    interpreter.evaluate("use * from calc")
    for _ in range(40):
        c = round(generator.uniform(-2, 3), generator.choice([1, 2, 3]))
        a = round(c - generator.uniform(0.1, 3), 2)
        b = round(c + generator.uniform(0.1, 3), 2)
        p = generator.choice([0.25, 0.3, 0.5, 0.7, 0.8])
        k = generator.choice([0.3, 1.7, 2.4])
        u, v = mpmath.mpf(c) - mpmath.mpf(a), mpmath.mpf(b) - mpmath.mpf(c)
        smooth = (mpmath.sin(k * mpmath.mpf(b)) - mpmath.sin(k * mpmath.mpf(a))) / k
        text, exact = generator.choice([
            (f"abs(x - {c})^(-{p}) + cos({k}*x)", (u ** (1 - p) + v ** (1 - p)) / (1 - p) + smooth),
            (f"{k}/sqrt(abs(x - {c}))", 2 * k * (mpmath.sqrt(u) + mpmath.sqrt(v))),
            (f"ln(abs(x - {c})) + cos({k}*x)", u * mpmath.log(u) - u + v * mpmath.log(v) - v + smooth),
        ])
        value = interpreter.evaluate(f'integral("{text}", "x", {a}, {b})')[-1]
        assert value == pytest.approx(float(exact), rel=1e-9, abs=0), (text, a, b)


# --- Samples that cancel beside a removable point ---

def _quad_without_cancellation(integrand, points):
    """∫ of an mpmath integrand over the partition `points`, at 30 digits, each sample
    computed with as many more digits as its distance from 0 and from the partition's
    points costs a cancelling quotient (1 - cos(x) over x^2 loses twice the digits of x)."""
    mpmath.mp.dps = 30
    try:
        ends = [mpmath.mpf(p) for p in points]

        def sample(x):
            near = min([abs(x)] + [abs(x - p) for p in ends if x != p])
            extra = 0 if near == 0 else max(0, int(-4 * mpmath.log10(near)))
            with mpmath.workdps(40 + extra):
                return integrand(x)

        return float(mpmath.quad(sample, ends))
    finally:
        mpmath.mp.dps = 15


K17, K24 = mpmath.mpf("1.7"), mpmath.mpf("2.4")


# Integrands whose samples cancel beside a removable point at an end or inside: the
# stretch beside it taken from the series there, answered within 1e-10 of mpmath.
@needs_calc
@pytest.mark.parametrize(
    ("integrand", "points", "oracle"),
    [
        ("(1 - cos(x))/x^2", [0, 1], lambda x: (1 - mpmath.cos(x)) / x**2),
        ("(1 - cos(2.4*x))/x^2", [0, 0.5], lambda x: (1 - mpmath.cos(K24 * x)) / x**2),
        ("(x - sin(x))/x^3", [0, 3], lambda x: (x - mpmath.sin(x)) / x**3),
        ("(1 - cos(x))/x^2", [0, 1e-9], lambda x: (1 - mpmath.cos(x)) / x**2),
        ("(1 - cos(1.7*x))/(1.7*x)^2", [0, 5e-11], lambda x: (1 - mpmath.cos(K17 * x)) / (K17 * x) ** 2),
        ("(exp(x) - 1 - x)/x^2", [0, 1], lambda x: (mpmath.exp(x) - 1 - x) / x**2),
        ("(1 - cos(x))/x^2", [-1, 0, 1], lambda x: (1 - mpmath.cos(x)) / x**2),
        ("(1 - cos(x))/x^2", [0, 0.03], lambda x: (1 - mpmath.cos(x)) / x**2),
        ("ln(1 + x^2)", [0, 0.00022], lambda x: mpmath.log(1 + x**2)),
        ("(sqrt(1 + x) - 1)/x", [-0.3, 0, 2.4], lambda x: (mpmath.sqrt(1 + x) - 1) / x),
        ("(exp(x) - 1)/x", [-1.7, 0], lambda x: mpmath.expm1(x) / x),
        # an end where cos is not exact: the stretch beside it from the series about 0
        ("(1 - cos(x))/x^2", [1e-9, 1], lambda x: (1 - mpmath.cos(x)) / x**2),
    ],
    ids=["1-cos over x^2", "1-cos(2.4x) over x^2", "x-sin over x^3", "1-cos over 0..1e-9", "1-cos(1.7x) over 0..5e-11",
         "exp-1-x over x^2", "1-cos over -1..1", "1-cos over 0..0.03", "ln(1+x^2) short", "sqrt(1+x)-1 inside",
         "exp-1 at the upper end", "1-cos over 1e-9..1"],
)
def test_samples_that_cancel_beside_a_removable_point_are_answered(integrand, points, oracle):
    expected = _quad_without_cancellation(oracle, points)
    a, b = points[0], points[-1]
    assert last(f'integral("{integrand}", "x", {a!r}, {b!r})') == pytest.approx(expected, rel=1e-10, abs=0)
    # bounds given the other way round give the opposite sign
    assert last(f'integral("{integrand}", "x", {b!r}, {a!r})') == pytest.approx(-expected, rel=1e-10, abs=0)


# A conditional that gives a literal 0 over the whole interval samples exact zeros,
# whatever the rounding of the branch it does not take.
@needs_calc
@pytest.mark.parametrize("source", ['integral("(x > 1.7) ? x : 0", "x", -0.5, 1)',
                                    'integral("(x < -2.4) ? sin(x) : 0", "x", -0.3, 1.7)'])
def test_a_conditional_that_chooses_a_literal_zero_integrates_to_zero(source):
    assert last(source) == 0.0


# Integrable singularities and quotients whose samples keep their digits are answered
# as before: their rounding is a fixed share of their size.
@needs_calc
@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ('integral("1/sqrt(x/(1 nm))", "x", 0 nm, 1 nm) / (1 nm)', 2.0),
        ('integral("sin(x/(1 nm))/(x/(1 nm))", "x", 0 nm, 1 nm) / (1 nm)', float(mpmath.si(1))),
        ('integral("ln(x)", "x", 0, 1)', -1.0),
    ],
    ids=["1/sqrt in nm", "sin(x)/x in nm", "ln"],
)
def test_singular_ends_whose_samples_keep_their_digits_still_answer(source, expected):
    value = last(source)
    assert (value.mean if isinstance(value, Quantity) else value) == pytest.approx(expected, rel=1e-10)


# On a short interval the tolerance is the samples' own rounding bound times the width,
# also where the text's units leave only the bound in coherent units: the innermost
# integrals of a three-level nest over 0..p, p down to a few 1e-6, are answered.
@needs_calc
@pytest.mark.parametrize("unit", ["", " * (1 m)", " * (1 km)"], ids=["plain", "m", "km"])
def test_a_nest_whose_innermost_intervals_are_short_is_answered(unit):
    source = (f'h(t) = ln(1 + t^2){unit}\nf2(p) = integral("h(t)", "t", 0, p)\n'
              'f3(p) = integral("f2(s)", "s", 0, p)\nintegral("f3(x)", "x", 0, 1)')
    value = last(source)
    mpmath.mp.dps = 30
    try:
        expected = float(mpmath.quad(lambda t: (1 - t) ** 2 / 2 * mpmath.log(1 + t**2), [0, 1]))
    finally:
        mpmath.mp.dps = 15
    assert (value.mean if unit else value) == pytest.approx(expected, rel=1e-9)
    if unit:
        assert str(value.unit) == unit.strip(" *()")[2:]


# Where the rule runs out short of a tolerance below the samples' rounding, the refusal
# names the cause.
@needs_calc
def test_a_short_integral_out_of_reach_of_its_rounding_names_it():
    with pytest.raises(Exception) as refused:
        last('integral("ln(1 + x^2)*(1 m)", "x", 0, 0.00022)')
    assert str(refused.value) == ("Integral of ln(1 + x^2)*(1 m) over [0, 0.00022] cannot be computed to full "
                                  "precision: its samples cancel to their rounding")


# Short intervals beside 0, not touching it, whose samples keep few digits: taken from
# the series about 0, where every function value is exact, within 1e-10 of mpmath (the
# rule alone answered the first three 1.2e-9, 2.6e-10 and 1.3e-10 off).
@needs_calc
@pytest.mark.parametrize(
    ("integrand", "a", "b", "oracle"),
    [
        ("ln(1 + 0.3*x)", 1.06e-07, 3.52e-07, lambda x: mpmath.log1p(mpmath.mpf(0.3) * x)),
        ("sqrt(1 + 0.3*x) - 1", 4.62e-08, 1.132e-07, lambda x: mpmath.sqrt(1 + mpmath.mpf(0.3) * x) - 1),
        ("exp(1.7*x) - 1", 5.72e-08, 5.7267e-08, lambda x: mpmath.expm1(mpmath.mpf(1.7) * x)),
        ("1 - cos(2.4*x)", -3e-5, -1e-5, lambda x: 2 * mpmath.sin(mpmath.mpf(2.4) * x / 2) ** 2),
        ("ln(1 + x^2)", 1e-5, 0.00022, lambda x: mpmath.log1p(x**2)),
        # refused before: 1 - cos(x) is 0 or one ulp of 1 near 1e-8
        ("1 - cos(x)", 1e-08, 1.1e-08, lambda x: 2 * mpmath.sin(x / 2) ** 2),
        ("1 - cos(x)", 7.793e-08, 7.921e-08, lambda x: 2 * mpmath.sin(x / 2) ** 2),
        ("1 - cos(0.3*x)", 8.896e-08, 1.0096e-07, lambda x: 2 * mpmath.sin(mpmath.mpf(0.3) * x / 2) ** 2),
        ("sin(x) - x", 3.514e-07, 3.5887e-07, lambda x: mpmath.sin(x) - x),
        ("1 - cos(1e9*x)", 1.028e-17, 3.328e-17, lambda x: 2 * mpmath.sin(mpmath.mpf(1e9) * x / 2) ** 2),
        ("1.7*x - sin(1.7*x)", 4.35e-08, 5.76e-08, lambda x: mpmath.mpf(1.7) * x - mpmath.sin(mpmath.mpf(1.7) * x)),
    ],
    ids=["ln(1+0.3x)", "sqrt(1+0.3x)-1", "exp(1.7x)-1", "1-cos(2.4x) below 0", "ln(1+x^2) from 1e-5",
         "1-cos near 1e-8", "1-cos near 7.8e-8", "1-cos(0.3x)", "sin(x)-x near 3.5e-7", "1-cos(1e9x)",
         "1.7x-sin(1.7x)"],
)
def test_short_intervals_beside_zero_are_taken_from_the_series_there(integrand, a, b, oracle):
    mpmath.mp.dps = 60
    try:
        expected = float(mpmath.quad(oracle, [mpmath.mpf(a), mpmath.mpf(b)]))
    finally:
        mpmath.mp.dps = 15
    assert last(f'integral("{integrand}", "x", {a!r}, {b!r})') == pytest.approx(expected, rel=1e-10, abs=0)
