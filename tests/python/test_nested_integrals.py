"""Definite integrals called inside an integrand: where the inner integrand and its
bounds are entire functions whose antiderivative the engine finds, the inner integral
counts as its closed form G(hi) - G(lo), on every face (the script, the calc members'
texts, Interpreter.integral and deriv); anything that can have a pole, a branch point or
a jump, a unit or an uncertainty, and closed forms that lose digits the inner integral
keeps, give what sampling the inner integrals gives. Oracles: SymPy's exact values,
mpmath's quadrature, `uncertainties`."""

import random

import mpmath
import pytest
import sympy
import uncertainties

from korvane._core import Interpreter, KvnModuleCore
from nested_integral_cases import Nest
from kink_nest_cases import KinkNest
from placeholder_nest_cases import PlaceholderNest

# What a definite integral meets: 1e-10 of its value or 1e-14 of ∫ |f|.
RELATIVE = 1e-10

p, t, s, r, x = sympy.symbols("p t s r x", real=True)

NESTED = """use * from calc
f1(p) = p^2
f2(p) = p * integral("f1(t)", "t", 0, p)
f3(p) = p * integral("f2(s)", "s", 0, p)
f4(p) = p * integral("f3(r)", "r", 0, p)
"""


def nested_exact(levels):
    """SymPy's f_levels(x): f1 = x², f_{k+1}(x) = x ∫_0^x f_k."""
    f = p**2
    for _ in range(levels - 1):
        f = p * sympy.integrate(f.subs(p, t), (t, 0, p))
    return f.subs(p, x)


def script(definitions=NESTED):
    interpreter = Interpreter()
    interpreter.evaluate(definitions)
    return interpreter


@pytest.mark.parametrize("levels", [2, 3, 4], ids=["two", "three", "four"])
def test_nested_levels_give_the_exact_value(levels):
    expected = sympy.integrate(nested_exact(levels), (x, 0, 1))
    assert levels != 3 or expected == sympy.Rational(1, 105)
    value = script().evaluate(f'integral("f{levels}(x)", "x", 0, 1)')[-1]
    assert value == pytest.approx(float(expected), rel=RELATIVE, abs=0)


def sympy_text(text):
    return sympy.sympify(text.replace("^", "**"), locals={"x": x})


@pytest.mark.parametrize("levels", [2, 3], ids=["two", "three"])
def test_every_face_reads_the_closed_form(levels):
    interpreter = script()
    antiderivative = sympy.integrate(nested_exact(levels), x)
    derivative = sympy.diff(nested_exact(levels), x)
    for text in (interpreter.integral(f"f{levels}(x)", "x"),
                 interpreter.evaluate(f'integral("f{levels}(x)", "x")')[-1]):
        assert sympy.simplify(sympy_text(text) - antiderivative) == 0, text
    for text in (interpreter.deriv(f"f{levels}(x)", "x"), interpreter.evaluate(f'deriv("f{levels}(x)", "x")')[-1]):
        assert sympy.simplify(sympy.nsimplify(sympy_text(text)) - derivative) == 0, text
    # Over bounds that are expressions of the outer variable, a definite integral of the
    # closed form agrees with the script's.
    value = interpreter.evaluate(f'integral("f{levels}(x)", "x", -0.5, 1.25)')[-1]
    exact = sympy.integrate(nested_exact(levels), (x, sympy.Rational(-1, 2), sympy.Rational(5, 4)))
    assert value == pytest.approx(float(exact), rel=RELATIVE, abs=0)


BOUNDS_OF_THE_OUTER_VARIABLE = [
    ('g(p) = integral("t^2", "t", 0, p^2)', sympy.integrate(t**2, (t, 0, p**2)), 0, 1),
    ('g(p) = integral("exp(t)", "t", p, 2*p)', sympy.integrate(sympy.exp(t), (t, p, 2 * p)), 0, 1),
    ('g(p) = p * integral("sin(3*t) * cos(t)", "t", p, 2*p)',
     p * sympy.integrate(sympy.sin(3 * t) * sympy.cos(t), (t, p, 2 * p)), -1, 2),
    ('c = 3\ng(p) = integral("c * t + exp(-t)/2", "t", -p, p + 1)',
     sympy.integrate(3 * t + sympy.exp(-t) / 2, (t, -p, p + 1)), 0, 1.5),
    # The inner integrand reads the global x, not the outer variable of the same name.
    ('x = 2\ng(p) = integral("x * t", "t", 0, p)', sympy.integrate(2 * t, (t, 0, p)), 0, 1),
]


@pytest.mark.parametrize("definitions, inner, a, b", BOUNDS_OF_THE_OUTER_VARIABLE,
                         ids=["0..p^2", "p..2p", "trig p..2p", "global constant", "global named as the variable"])
def test_inner_bounds_that_are_expressions_of_the_outer_variable(definitions, inner, a, b):
    expected = sympy.integrate(inner.subs(p, x), (x, sympy.nsimplify(a), sympy.nsimplify(b)))
    value = script("use * from calc\n" + definitions).evaluate(f'integral("g(x)", "x", {a}, {b})')[-1]
    assert value == pytest.approx(float(expected), rel=RELATIVE, abs=0)


# Inner integrands with a pole, a branch point, a kink, a jump, a logarithm, an
# uncertainty or a unit keep their calls: the inner integrals are sampled as before,
# and the result is mpmath's.
NOT_REWRITTEN = [
    ('g(p) = integral("1/t", "t", 1, p)', lambda q: mpmath.log(q), 1, 2),
    ('g(p) = integral("sqrt(t)", "t", 0, p)', lambda q: 2 * q**1.5 / 3, 1, 2),
    ('g(p) = integral("abs(t - 0.5)", "t", 0, p)',
     lambda q: mpmath.quad(lambda u: abs(u - mpmath.mpf(0.5)), [0, min(q, 0.5), q]), 0, 1),
    ('g(p) = integral("(t > 0.5) ? 1 : 0", "t", 0, p)', lambda q: max(q - mpmath.mpf(0.5), 0), 0, 1),
    ('g(p) = integral("log(t)", "t", 1, p)', lambda q: q * mpmath.log(q) - q + 1, 1, 2),
]


@pytest.mark.parametrize("definitions, inner, a, b", NOT_REWRITTEN,
                         ids=["1/t", "sqrt", "abs", "comparison", "log"])
def test_inner_integrands_that_can_break_are_sampled(definitions, inner, a, b):
    mpmath.mp.dps = 30
    expected = mpmath.quad(inner, [a, 0.5, b] if a < 0.5 < b else [a, b])
    value = script("use * from calc\n" + definitions).evaluate(f'integral("g(x)", "x", {a}, {b})')[-1]
    assert value == pytest.approx(float(expected), rel=1e-9, abs=1e-14)


@pytest.mark.parametrize("definitions, message", [
    ('g(p) = integral("1/t", "t", -1, p)',
     "Cannot integrate: the integrand fails at x = 1.0021132486540518: Integral of 1/t over "
     "[-1, 1.0021132486540518] does not converge"),
    ('g(p) = integral("sqrt(t)^2", "t", -1, p)',
     "Cannot integrate: the integrand fails at x = 1.0021132486540518: Cannot integrate: the integrand fails at "
     "t = -0.9957690368720225: Domain error: sqrt of a negative value (-0.9957690368720225) is undefined for real "
     "numbers"),
], ids=["pole crossed", "branch point crossed"])
def test_inner_integrals_that_fail_keep_failing(definitions, message):
    with pytest.raises(ValueError) as raised:
        script("use * from calc\n" + definitions).evaluate('integral("g(x)", "x", 1, 2)')
    assert str(raised.value) == message


def test_an_uncertain_inner_integrand_keeps_its_uncertainty_and_lineage():
    interpreter = script('use * from calc\nk = 2 ± 0.1\ng(p) = integral("k * t", "t", 0, p)')
    k = uncertainties.ufloat(2, 0.1)
    expected = k / 6  # ∫_0^1 k x² / 2
    value = interpreter.evaluate('integral("g(x)", "x", 0, 1)')[-1]
    assert value.mean == pytest.approx(expected.nominal_value, rel=1e-9)
    assert value.std_dev == pytest.approx(expected.std_dev, rel=1e-6)
    difference = interpreter.evaluate('integral("g(x)", "x", 0, 1) - k / 6')[-1]
    assert difference.mean == pytest.approx(0, abs=1e-12) and difference.std_dev == pytest.approx(0, abs=1e-12)


def test_an_inner_integrand_with_a_unit_keeps_it():
    interpreter = script('use * from calc\ng(p) = p * integral("t * 1 m", "t", 0, p)')
    value = interpreter.evaluate('integral("g(x)", "x", 0, 1) => m')[-1]
    assert value.mean == pytest.approx(1 / 8, rel=RELATIVE)
    assert str(value.unit) == "m"


def test_a_closed_form_that_loses_digits_falls_back_to_sampling():
    # (p + 1)²/2 - p²/2 near p = 1e8 keeps some eight of its digits; the inner integrals
    # sampled keep them all: ∫ over [1e8, 1e8 + 1] of (x + 1/2) is 1e8 + 1.
    interpreter = script('use * from calc\ng(p) = integral("t", "t", p, p + 1)')
    value = interpreter.evaluate('integral("g(x)", "x", 1e8, 1e8 + 1)')[-1]
    assert value == pytest.approx(1e8 + 1, rel=1e-13)


# --- Random nested integrals against SymPy -----------------------------------------------

INNER_TERMS = [
    (lambda c, a: f"{c} * t^{a % 4}", lambda c, a: c * t ** (a % 4)),
    (lambda c, a: f"{c} * exp({a} * t)", lambda c, a: c * sympy.exp(a * t)),
    (lambda c, a: f"{c} * sin({a} * t)", lambda c, a: c * sympy.sin(a * t)),
    (lambda c, a: f"{c} * cos({a} * t) * t", lambda c, a: c * sympy.cos(a * t) * t),
]
BOUNDS = [("0", 0), ("p", p), ("p^2", p**2), ("2*p", 2 * p), ("p + 1", p + 1), ("-p", -p)]
OUTER = [
    (lambda inner: f"p * {inner}", lambda inner: p * inner),
    (lambda inner: f"cos(p) + {inner}", lambda inner: sympy.cos(p) + inner),
    (lambda inner: f"{inner} * {inner}", lambda inner: inner * inner),
    (lambda inner: f"exp(-p) * {inner}", lambda inner: sympy.exp(-p) * inner),
]


def random_level(generator, variable_text, variable):
    """A random entire integrand in t: its text and its SymPy form."""
    texts, forms = [], []
    for _ in range(generator.randint(1, 2)):
        make_text, make_form = generator.choice(INNER_TERMS)
        c, a = generator.randint(-3, 3) or 1, generator.randint(1, 3)
        texts.append(make_text(c, a))
        forms.append(make_form(c, a))
    return " + ".join(texts).replace("t", variable_text), sum(forms).subs(t, variable)


@pytest.mark.parametrize("seed", range(12))
def test_random_nested_integrals_against_sympy(seed):
    generator = random.Random(seed)
    definitions = ["use * from calc"]
    inner_text, inner_form = random_level(generator, "t", t)
    (lo_text, lo), (hi_text, hi) = generator.sample(BOUNDS, 2)
    definitions.append(f'g1(p) = integral("{inner_text}", "t", {lo_text}, {hi_text})')
    form = sympy.integrate(inner_form, (t, lo, hi))
    name = "g1"
    if seed % 3 == 2:  # a third level
        outer_text, outer_form = generator.choice(OUTER)
        (lo_text, lo), (hi_text, hi) = generator.sample(BOUNDS[:4], 2)
        definitions.append(f'g1s(p) = integral("g1(s)", "s", {lo_text}, {hi_text})')
        definitions.append(f"g2(p) = {outer_text('g1s(p)')}")
        form = outer_form(sympy.integrate(form.subs(p, s), (s, lo, hi)))
        name = "g2"
    a = generator.choice([-1.5, -0.5, 0, 0.25])
    b = generator.choice([0.5, 1, 1.5])
    # The inner levels exactly, the outer one by mpmath at 30 digits.
    mpmath.mp.dps = 30
    integrand = sympy.lambdify(x, form.subs(p, x), "mpmath")
    exact = mpmath.quad(integrand, [a, b])
    magnitude = mpmath.quad(lambda u: abs(integrand(u)), [a, b])
    interpreter = script("\n".join(definitions))
    value = interpreter.evaluate(f'integral("{name}(x)", "x", {a}, {b})')[-1]
    assert abs(value - float(exact)) <= max(1e-9 * abs(float(exact)), 1e-13 * float(magnitude)), definitions


# --- Nests whose levels must sample, and nests of closed forms ------------------------------
# Smooth levels that sample take Gauss–Kronrod panels, closed forms are checked against
# the size of what was integrated, units and uncertain literals are carried: every row
# answers (the time each takes is in benchmarks/integral_nested_bench.py).

u, u2, u3, u4 = sympy.symbols("u u2 u3 u4", real=True)

ZERO_NESTS = [
    # f2 is odd in its bounds: ∫ over -p..p of sin(u) exp(u²) is 0 for every p.
    ('f2(p) = integral("sin(u)*exp(u^2)", "u", -p, p)', "f2(x)", (0, 1),
     lambda q: mpmath.quad(lambda w: abs(mpmath.sin(w) * mpmath.exp(w**2)), [-q, 0, q])),
    ('f1(p) = p^3 - p\nf2(p) = sin(p) * integral("f1(u2)", "u2", p, 1)\n'
     'f3(p) = p * integral("f2(u3)", "u3", -p, p)', "f3(x)", (0, 1),
     # ∫ over w..1 of v³ - v is -(1 - w²)²/4.
     lambda q: q * mpmath.quad(lambda w: abs(mpmath.sin(w)) * (1 - w**2) ** 2 / 4, [-q, 0, q])),
]


@pytest.mark.parametrize("definitions, integrand, bounds, inner_size", ZERO_NESTS, ids=["two levels", "three levels"])
def test_a_nest_whose_value_is_zero_answers_zero(definitions, integrand, bounds, inner_size):
    mpmath.mp.dps = 15
    value = script("use * from calc\n" + definitions).evaluate(f'integral("{integrand}", "x", {bounds[0]}, {bounds[1]})')[-1]
    # Within 1e-12 of the size of what was integrated, ∫ over x of ∫ |inner|.
    size = mpmath.quad(inner_size, list(bounds))
    assert abs(value) <= 1e-12 * float(size)


FOUR_LEVELS = """use * from calc
f1(p) = 3*p + 1
f2(p) = (p^2 + 1) * integral("f1(u2)", "u2", 0, p + 1)
f3(p) = integral("f2(u3)", "u3", 0, p^2)
f4(p) = p * integral("f3(u4)", "u4", -p, p + 1)"""


def test_a_four_level_polynomial_nest_with_factors_and_shifted_bounds():
    f2 = (p**2 + 1) * sympy.integrate(3 * u2 + 1, (u2, 0, p + 1))
    f3 = sympy.integrate(f2.subs(p, u3), (u3, 0, p**2))
    f4 = p * sympy.integrate(f3.subs(p, u4), (u4, -p, p + 1))
    expected = sympy.integrate(f4, (p, 0, sympy.Rational(1, 2)))
    value = script(FOUR_LEVELS).evaluate('integral("f4(x)", "x", 0, 0.5)')[-1]
    assert value == pytest.approx(float(expected), rel=1e-9, abs=0)


def test_sampled_levels_of_sines_and_exponentials():
    # ∫ sin² has no closed form here, nor ∫ sin·exp: the levels sample. SymPy's exact
    # inner levels, mpmath's outer integral.
    mpmath.mp.dps = 30
    squares = sympy.integrate(sympy.sin(t) ** 2, (t, 0, p))
    nested = sympy.integrate((squares * sympy.sin(p)).subs(p, s), (s, 0, p))
    expected_squares = mpmath.quad(sympy.lambdify(p, nested, "mpmath"), [0, 1])
    shifted = sympy.integrate(sympy.sin(u2) * sympy.exp(u2), (u2, p, 2 * p))
    outer = sympy.cos(p) * sympy.integrate(shifted.subs(p, u3), (u3, 0, p))
    expected_shifted = mpmath.quad(sympy.lambdify(p, outer, "mpmath"), [0, 0.5])
    interpreter = script('use * from calc\nf1(p) = sin(p)\nf2(p) = integral("f1(t) * f1(t)", "t", 0, p)\n'
                         'f3(p) = integral("f2(s) * f1(s)", "s", 0, p)\n'
                         'g1(p) = sin(p)*exp(p)\ng2(p) = integral("g1(u2)", "u2", p, 2*p)\n'
                         'g3(p) = cos(p) * integral("g2(u3)", "u3", 0, p)')
    assert interpreter.evaluate('integral("f3(x)", "x", 0, 1)')[-1] == pytest.approx(float(expected_squares), rel=1e-9)
    assert interpreter.evaluate('integral("g3(x)", "x", 0, 0.5)')[-1] == pytest.approx(float(expected_shifted), rel=1e-9)


THREE_LEVELS_OF = 'f2(p) = p * integral("f1(t)", "t", 0, p)\nf3(p) = p * integral("f2(s)", "s", 0, p)'


def test_a_unit_in_the_innermost_level_is_carried():
    value = script(f"use * from calc\nf1(p) = p^2 * (1 m)\n{THREE_LEVELS_OF}").evaluate(
        'integral("f3(x)", "x", 0, 1)')[-1]
    assert value.mean == pytest.approx(float(sympy.Rational(1, 105)), rel=1e-9)
    assert str(value.unit) == "m"


def test_an_uncertain_literal_in_the_innermost_level_is_one_measurement():
    interpreter = script(f"use * from calc\nk = 2 ± 0.1\nf1(p) = (2 ± 0.1) * p^2\ng1(p) = k * p^2\n{THREE_LEVELS_OF}\n"
                         f"{THREE_LEVELS_OF.replace('f', 'g')}")
    expected = uncertainties.ufloat(2, 0.1) / 105
    for name in ("f3", "g3"):
        value = interpreter.evaluate(f'integral("{name}(x)", "x", 0, 1)')[-1]
        assert value.mean == pytest.approx(expected.nominal_value, rel=1e-9), name
        assert value.std_dev == pytest.approx(expected.std_dev, rel=1e-6), name
    # Through a global the spread keeps its lineage: k/105 less the integral is exact.
    difference = interpreter.evaluate('integral("g3(x)", "x", 0, 1) - k / 105')[-1]
    assert difference.std_dev == pytest.approx(0, abs=1e-12)


@pytest.mark.parametrize("levels, seed", [(3, seed) for seed in range(12)] + [(4, seed) for seed in range(3)],
                         ids=[f"three levels, seed {seed}" for seed in range(12)] +
                             [f"four levels, seed {seed}" for seed in range(3)])
def test_random_nests_against_iterated_gauss_legendre(levels, seed):
    nest = Nest(seed, levels)
    # The oracle: Gauss–Legendre at every level, two orders that agree.
    coarse, fine = nest.iterated_gauss(30), nest.iterated_gauss(40)
    assert abs(coarse - fine) <= 1e-13 * abs(fine), nest
    interpreter = Interpreter()
    interpreter.evaluate(nest.definitions)
    value = interpreter.evaluate(nest.call)[-1]
    value = getattr(value, "mean", value)
    assert value == pytest.approx(fine, rel=1e-9, abs=0), nest


# --- Nests of integrands smooth on their interval, with kinks where the text shows them ---

# Each level integrates the one inside from 0 to its argument; three levels over 0..1 are
# ∫_0^1 g1(t) (1 - t)^2 / 2 dt and two levels ∫_0^1 g1(t) (1 - t) dt (Cauchy's formula for
# repeated integrals), which mpmath computes as one integral, split at the kink.
SMOOTH_LEAVES = [
    ("1/(1 + p^2)", lambda t: 1 / (1 + t * t), []),
    ("exp(-p^2)", lambda t: mpmath.exp(-t * t), []),
    ("sqrt(1 + p^3)", lambda t: mpmath.sqrt(1 + t**3), []),
    ("sqrt(1 + p^2)", lambda t: mpmath.sqrt(1 + t * t), []),
    ("1/(1 + p^4)", lambda t: 1 / (1 + t**4), []),
    ("sqrt(p + 1)", lambda t: mpmath.sqrt(t + 1), []),
    ("exp(-0.3*p)*sqrt(1 + p)", lambda t: mpmath.exp(-0.3 * t) * mpmath.sqrt(1 + t), []),
    ("abs(p - 0.3)", lambda t: abs(t - mpmath.mpf("0.3")), [mpmath.mpf("0.3")]),
]
LEVELS = {
    2: ('g2(p) = integral("g1(t)", "t", 0, p)', 'integral("g2(x)", "x", 0, 1)', lambda t: 1 - t),
    3: ('g2(p) = integral("g1(t)", "t", 0, p)\ng3(p) = integral("g2(s)", "s", 0, p)', 'integral("g3(x)", "x", 0, 1)',
        lambda t: (1 - t) ** 2 / 2),
}


@pytest.mark.parametrize("levels", [2, 3], ids=["two levels", "three levels"])
@pytest.mark.parametrize("leaf,form,kinks", SMOOTH_LEAVES, ids=[leaf for leaf, _, _ in SMOOTH_LEAVES])
def test_nests_of_integrands_smooth_on_their_interval(leaf, form, kinks, levels):
    definitions, call, weight = LEVELS[levels]
    expected = mpmath.quad(lambda t: form(t) * weight(t), [0, *kinks, 1])
    value = script(f"use * from calc\ng1(p) = {leaf}\n{definitions}").evaluate(call)[-1]
    assert value == pytest.approx(float(expected), rel=1e-9, abs=0)


@pytest.mark.parametrize("unit", ["s", "m"])
@pytest.mark.parametrize("leaf,form", [("p^2", lambda t: t * t), ("sqrt(1 + p^3)", lambda t: mpmath.sqrt(1 + t**3))],
                         ids=["p^2", "sqrt(1 + p^3)"])
def test_a_nest_whose_variable_is_spelled_like_its_unit(leaf, form, unit):
    # The splice writes the unit beside its number as (1 * "s"): a positive factor, so the
    # levels take the same fast rule as with t.
    definitions = (f'use * from calc\ng1(p) = {leaf} * (1 {unit})\ng2(p) = integral("g1({unit})", "{unit}", 0, p)\n'
                   f'g3(p) = integral("g2({unit})", "{unit}", 0, p)')
    expected = mpmath.quad(lambda t: form(t) * (1 - t) ** 2 / 2, [0, 1])
    value = script(definitions).evaluate('integral("g3(x)", "x", 0, 1)')[-1]
    assert str(value.unit) == unit
    assert value.mean == pytest.approx(float(expected), rel=1e-9, abs=0)


def test_random_nests_of_roots_rational_functions_and_kinks_agree_with_mpmath():
    # Three levels whose leaf mixes two of these, with decimal constants and affine
    # bounds: every level is smooth on its interval but where an abs places a kink.
    atoms = [("1/(1 + {c}*p^2)", lambda t, c: 1 / (1 + c * t * t), None),
             ("sqrt({c} + p)", lambda t, c: mpmath.sqrt(c + t), None),
             ("abs(p - {c})", lambda t, c: abs(t - c), lambda c: c),
             ("abs({c}*p - 0.7)", lambda t, c: abs(c * t - mpmath.mpf("0.7")), lambda c: mpmath.mpf("0.7") / c),
             ("exp(-{c}*p)", lambda t, c: mpmath.exp(-c * t), None),
             ("cos({c}*p)", lambda t, c: mpmath.cos(c * t), None),
             ("(p + {c})/(p^2 + {c})", lambda t, c: (t + c) / (t * t + c), None)]
    generator = random.Random(71)
    for _ in range(6):
        picked = [generator.choice(atoms) for _ in range(2)]
        texts = [generator.choice(["0.3", "1.7", "2.4"]) for _ in picked]
        cs = [mpmath.mpf(text) for text in texts]
        leaf = " * ".join(f"({atom[0].format(c=text)})" for atom, text in zip(picked, texts))
        kinks = sorted(atom[2](c) for atom, c in zip(picked, cs) if atom[2] is not None)
        scale = generator.choice(["1.7*p", "p + 0.3"])
        definitions = (f'use * from calc\ng1(p) = {leaf}\ng2(p) = integral("g1(t)", "t", 0, p)\n'
                       f'g3(p) = integral("g2(s)", "s", 0, {scale})')
        g1 = lambda t: picked[0][1](t, cs[0]) * picked[1][1](t, cs[1])  # noqa: E731
        # With the top bound T(x) = a x + b: ∫_0^1 ∫_0^T(x) g1(t) (T(x) - t) dt dx
        # = ∫_0^T(1) g1(t) w(t) dt, w(t) = ∫ (T(x) - t) dx over x in [max(0, (t - b)/a), 1].
        slope, offset = (mpmath.mpf("1.7"), 0) if scale == "1.7*p" else (1, mpmath.mpf("0.3"))

        def weight(t):
            x0 = max(0, (t - offset) / slope)
            return slope * (1 - x0**2) / 2 + (offset - t) * (1 - x0)

        end = slope + offset
        points = sorted({0, end, *[k for k in kinks if 0 < k < end], *([offset] if 0 < offset < end else [])})
        expected = mpmath.quad(lambda t: g1(t) * weight(t), points)
        value = script(definitions).evaluate('integral("g3(x)", "x", 0, 1)')[-1]
        assert value == pytest.approx(float(expected), rel=1e-9, abs=0), definitions


def test_an_inner_integrand_that_loses_digits_near_0_is_weighed_against_the_outer_need():
    # ln(1 + 2.4 t^2) near t = 1e-6 keeps a few digits only; the inner integrals there are
    # far below what the outer integral needs, and carry their rounding to it.
    definitions = ('use * from calc\ng1(p) = ln(1 + 2.4*p^2) * ln(1 + 0.3*p^2)\n'
                   'g2(p) = integral("g1(t)", "t", p/2, p)\ng3(p) = integral("g2(s)", "s", 0, p)')

    def g1(t):
        return mpmath.log(1 + 2.4 * t * t) * mpmath.log(1 + 0.3 * t * t)

    def weight(t):  # ∫ (1 - s) ds over s in [t, min(2t, 1)]
        top = min(2 * t, 1)
        return (top - t) - (top**2 - t**2) / 2

    expected = mpmath.quad(lambda t: g1(t) * weight(t), [0, 0.5, 1])
    value = script(definitions).evaluate('integral("g3(x)", "x", 0, 1)')[-1]
    assert value == pytest.approx(float(expected), rel=1e-9, abs=0)


def iterated_from_zero(g, a, b):
    """mpmath's ∫_a^b ∫_0^x g(t) dt dx = (b - a) ∫_0^a g + ∫_a^b (b - t) g(t) dt, in many pieces."""
    with mpmath.workdps(30):
        head = mpmath.quad(g, mpmath.linspace(0, a, 400)) if a > 0 else 0
        return float((b - a) * head + mpmath.quad(lambda u: (b - u) * g(u), mpmath.linspace(a, b, 800)))


# Inner integrands that oscillate tens of times over the outer range, or peak far narrower
# than it: the first panels follow the variation the text shows, so no oscillation or peak
# falls between the samples of a panel whose two rules agree by chance.
OSCILLATING_OR_PEAKED = [
    ("cos(120*t)*exp(t)", lambda u: mpmath.cos(120 * u) * mpmath.exp(u), 0, 1.3),
    ("cos(53.7*t)*exp(t)", lambda u: mpmath.cos(53.7 * u) * mpmath.exp(u), 0, 1.3),
    ("sin(187.3*t)*exp(-0.4*t)", lambda u: mpmath.sin(187.3 * u) * mpmath.exp(-0.4 * u), 0.3, 1.7),
    ("exp(-1e5*(t - 0.37)^2)", lambda u: mpmath.exp(-1e5 * (u - 0.37) ** 2), 0.5, 1),
    ("exp(-3e4*(t - 1.17)^2)", lambda u: mpmath.exp(-3e4 * (u - 1.17) ** 2), 0, 2.4),
]


@pytest.mark.parametrize("inner, form, a, b", OSCILLATING_OR_PEAKED, ids=[row[0] for row in OSCILLATING_OR_PEAKED])
def test_inner_integrands_that_oscillate_or_peak(inner, form, a, b):
    interpreter = script(f'use * from calc\nf(p) = integral("{inner}", "t", 0, p)')
    value = interpreter.evaluate(f'integral("f(x)", "x", {a}, {b})')[-1]
    assert value == pytest.approx(iterated_from_zero(form, a, b), rel=1e-9, abs=0)


# --- Inner integrals that must sample carefully, reused across the outer samples ----------
# An inner integral over [0, p] asked again at the next outer sample integrates only the
# stretch from the nearest upper bound already found: a peak far narrower than the outer
# range, or an oscillation, costs about one level, not one level per outer sample. The
# oracle is Cauchy's formula for repeated integrals, ∫_0^X ∫_0^x g = ∫_0^X (X - t) g(t) dt
# (three levels: (X - t)²/2), by mpmath with the peak's centre and its flanks as points.

def repeated(g, end, levels, points=()):
    with mpmath.workdps(30):
        end = mpmath.mpf(end)
        cuts = sorted({mpmath.mpf(0), end, *[q for q in points if 0 < q < end]})
        return float(mpmath.quad(lambda u: (end - u) ** (levels - 1) / mpmath.factorial(levels - 1) * g(u), cuts))


def peak(k, centre):
    k, centre = mpmath.mpf(k), mpmath.mpf(centre)
    return (lambda u: mpmath.exp(-k * (u - centre) ** 2),
            [centre + j / mpmath.sqrt(k) for j in (-30, -8, -3, -1, 0, 1, 3, 8, 30)])


CAREFUL_INNER = [
    ("exp(-1e7*(t - 0.37)^2)", *peak("1e7", "0.37"), 1.3, 2),
    ("exp(-1e7*(t - 0.37)^2)", *peak("1e7", "0.37"), 1.3, 3),
    ("exp(-1e8*(t - 1.7)^2)", *peak("1e8", "1.7"), 2.4, 2),
    ("exp(-3e6*(t - 0.3)^2)", *peak("3e6", "0.3"), 1.7, 3),
    ("sin(187.3*t)*exp(-0.4*t)", lambda u: mpmath.sin(mpmath.mpf("187.3") * u) * mpmath.exp(-mpmath.mpf("0.4") * u),
     [mpmath.mpf(j) / 100 for j in range(1, 130)], 1.3, 2),
    ("cos(240*t)*exp(0.3*t)", lambda u: mpmath.cos(240 * u) * mpmath.exp(mpmath.mpf("0.3") * u),
     [mpmath.mpf(j) / 100 for j in range(1, 170)], 1.7, 3),
]
CAREFUL_LEVELS = {
    2: ('f(p) = integral("{inner}", "t", 0, p)', "f"),
    3: ('g2(p) = integral("{inner}", "t", 0, p)\nf(p) = integral("g2(s)", "s", 0, p)', "f"),
}


@pytest.mark.parametrize("inner, form, points, end, levels", CAREFUL_INNER,
                         ids=[f"{row[0]} {row[4]} levels to {row[3]}" for row in CAREFUL_INNER])
def test_inner_integrals_that_sample_carefully_are_reused_across_the_outer_samples(inner, form, points, end, levels):
    definitions, name = CAREFUL_LEVELS[levels]
    interpreter = script("use * from calc\n" + definitions.format(inner=inner))
    value = interpreter.evaluate(f'integral("{name}(x)", "x", 0, {end})')[-1]
    assert value == pytest.approx(repeated(form, end, levels, points), rel=1e-9, abs=0)


NEST_OF_A_PEAK = 'f(p) = integral("exp(-1e7*(t - 0.37)^2)", "t", 0, p)\nouter() = integral("f(x)", "x", 0, 1.3)'


@pytest.mark.parametrize("face", ["script", "module", "calc text"])
def test_every_face_reuses_the_inner_integrals_of_a_peak(face):
    g, points = peak("1e7", "0.37")
    expected = repeated(g, 1.3, 2, points)
    if face == "script":
        value = script("use * from calc\n" + NEST_OF_A_PEAK).evaluate("outer()")[-1]
    elif face == "module":
        value = KvnModuleCore.from_source("nest", "use * from calc\n" + NEST_OF_A_PEAK + "\n").invoke("outer", [])
    else:
        # The centre as a placeholder: the inner text reads a name bound to its value.
        value = script('use * from calc\nc = 0.37\nf(p) = integral("exp(-1e7*(t - {c})^2)", "t", 0, p)').evaluate(
            'integral("f(x)", "x", 0, 1.3)')[-1]
    assert value == pytest.approx(expected, rel=1e-9, abs=0)


def test_a_global_the_inner_integrand_reads_is_read_again_at_every_call():
    interpreter = script('use * from calc\nk = 1e6\nc = 0.37\nf(p) = integral("exp(-k*(t - c)^2)", "t", 0, p)')
    for k, c in [("1e6", "0.37"), ("4e6", "0.37"), ("4e6", "0.81"), ("1e6", "0.37")]:
        interpreter.evaluate(f"k = {k}\nc = {c}")
        value = interpreter.evaluate('integral("f(x)", "x", 0, 1.3)')[-1]
        g, points = peak(k, c)
        assert value == pytest.approx(repeated(g, 1.3, 2, points), rel=1e-9, abs=0), (k, c)


def test_the_same_integrand_from_another_lower_bound_is_another_integral():
    # h(x) = f(x) - f(0.4): the two are never taken for one another.
    interpreter = script('use * from calc\nf(p) = integral("exp(-2e3*(t - 0.37)^2)", "t", 0, p)\n'
                         'h(p) = integral("exp(-2e3*(t - 0.37)^2)", "t", 0.4, p)')
    g, points = peak("2e3", "0.37")
    with mpmath.workdps(30):
        head = mpmath.quad(g, [0, *[q for q in points if 0 < q < 0.4], mpmath.mpf("0.4")])
    expected = 3 * repeated(g, 1, 2, points) - 2 * float(head)
    value = interpreter.evaluate('integral("f(x) + 2*h(x)", "x", 0, 1)')[-1]
    assert value == pytest.approx(expected, rel=1e-9, abs=0)


# --- Values passed down by placeholders, parameters and globals --------------------------

# f1 and f2 pass their values to the texts inside by placeholders; each row's value, the
# iterated integral over the unit cube or the triangle, is SymPy's.
PASSED_BY_PLACEHOLDERS = [
    ('f1(q) = integral("{q}*s", "s", 0, 1)\nf2(p) = integral("f1({p}*t)", "t", 0, 1)',
     lambda: sympy.integrate(x * t * s, (s, 0, 1), (t, 0, 1), (x, 0, 1))),
    ('f1(p, q) = integral("{p}*{q}*s", "s", 0, 1)\nf2(p) = integral("f1({p}, t)", "t", 0, p)',
     lambda: sympy.integrate(x * t * s, (s, 0, 1), (t, 0, x), (x, 0, 1))),
    # Leaves that are sampled, not integrated in closed form.
    ('f1(q) = integral("sqrt(1 + s + {q})", "s", 0, 1)\nf2(p) = integral("f1({p}*t)", "t", 0, 1)',
     lambda: mpmath.quad(lambda x_, t_: ((2 + x_ * t_) ** 1.5 - (1 + x_ * t_) ** 1.5) * 2 / 3, [0, 1], [0, 1])),
    ('f1(p, q) = integral("{p}/(1 + ({q}*s)^2)", "s", 0, 1)\nf2(p) = integral("f1({p}, t)", "t", 0, p)',
     lambda: mpmath.quad(lambda x_: mpmath.quad(lambda t_: x_ * mpmath.atan(t_) / t_ if t_ else x_, [0, x_]),
                         [0, 1])),
]


@pytest.mark.parametrize("definitions, exact", PASSED_BY_PLACEHOLDERS,
                         ids=["cube", "triangle", "sampled cube", "sampled triangle"])
def test_values_passed_by_placeholders_reach_every_level(definitions, exact):
    # An inner integral reused at another outer sample must be the same integral: the
    # values its placeholders read differ from one outer sample to the next.
    with mpmath.workdps(30):
        expected = float(exact())
    value = script("use * from calc\n" + definitions).evaluate('integral("f2(x)", "x", 0, 1)')[-1]
    assert value == pytest.approx(expected, rel=1e-9, abs=0)


@pytest.mark.parametrize("seed", range(20))
def test_random_nests_passing_values_by_placeholders_parameters_and_globals(seed):
    nest = PlaceholderNest(seed)
    expected, error = nest.tplquad()
    assert error <= 1e-11 * max(abs(expected), 1e-3), nest
    interpreter = Interpreter()
    interpreter.evaluate(nest.definitions)
    value = interpreter.evaluate(nest.call)[-1]
    assert value == pytest.approx(expected, rel=1e-9, abs=1e-12), nest


# --- Kinks of min and max, and roots and powers that reach 0 ----------------------------
# The point where the two arguments of min or max are equal is a break as abs's zero is;
# a root or a non-integer power whose base is 0 at an end or at such a point is a piece
# with a singular end there. Three levels from 0 by Cauchy's formula, as above.

def kink(c):
    c = mpmath.mpf(c)
    return c, (lambda form: lambda u: form(u, c))


KINKED_LEAVES = [
    ("min(p, 0.3)", lambda u, c: min(u, c), "0.3", 1),
    ("max(p, 0.3)", lambda u, c: max(u, c), "0.3", 1),
    ("max(p - 0.3, 0)", lambda u, c: max(u - c, 0), "0.3", 1),
    ("sqrt(p)", lambda u, c: mpmath.sqrt(u), "0", 1),
    ("sqrt(abs(p - 0.3))", lambda u, c: mpmath.sqrt(abs(u - c)), "0.3", 1),
    ("abs(p - 0.3)^1.5", lambda u, c: abs(u - c) ** 1.5, "0.3", 1),
    ("max(p - 1.7, 0)^1.5 * 2.4", lambda u, c: max(u - c, 0) ** 1.5 * 2.4, "1.7", 2.4),
]


@pytest.mark.parametrize("leaf, form, point, end", KINKED_LEAVES, ids=[row[0] for row in KINKED_LEAVES])
def test_three_level_nests_of_kinks_and_roots_that_reach_zero(leaf, form, point, end):
    c, bind = kink(point)
    definitions = ('use * from calc\nh(p) = ' + leaf + '\nf2(p) = integral("h(t)", "t", 0, p)\n'
                   'f3(p) = integral("f2(s)", "s", 0, p)')
    value = script(definitions).evaluate(f'integral("f3(x)", "x", 0, {end})')[-1]
    assert value == pytest.approx(repeated(bind(form), end, 3, [c]), rel=1e-9, abs=0)


@pytest.mark.parametrize("integrand", ["max(t - 0.3, 0)", "min(0.3 - t, 0) * -1"])
def test_a_kink_of_max_or_min_just_inside_the_interval_is_split(integrand):
    # All but the last 1e-7 of the interval is 0: the samples there say nothing of it.
    end = 0.3000001
    with mpmath.workdps(40):
        expected = float((mpmath.mpf(end) - mpmath.mpf(0.3)) ** 2 / 2)
    value = script("use * from calc").evaluate(f'integral("{integrand}", "t", 0, {end})')[-1]
    assert value == pytest.approx(expected, rel=1e-10, abs=0)


@pytest.mark.parametrize("seed", range(12))
def test_random_three_level_nests_of_kinks_and_roots_agree_with_mpmath(seed):
    nest = KinkNest(seed)
    value = script(nest.definitions).evaluate(nest.call)[-1]
    assert value == pytest.approx(nest.expected(), rel=1e-9, abs=0), nest
