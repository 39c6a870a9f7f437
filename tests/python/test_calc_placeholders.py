"""A placeholder in a calc text stands for its value. In a text the script evaluates (a
definite integral, limit) the value itself is read, with its full digits, unit, sign,
uncertainty and correlations, so "{p}^2" squares the whole value; in a text the symbolic
engine reads it is written with all its digits, or refused where the text cannot hold
it. The script (Interpreter.evaluate) and a module's functions (KvnModuleCore) give the
same answers, checked against mpmath, uncertainties and SymPy."""

import math

import mpmath
import pytest
import uncertainties
from uncertainties import umath

from korvane._core import Interpreter, KvnModuleCore, evaluate_kvn_native, transpile_kvn_native
from placeholder_cases import FAMILIES, draw, judge

TAU = 6.283185307179586

# (id, function definitions, call giving the answer, argument of `f` as script text,
#  the answer's mean from mpmath, its unit text)
EXACT_ROWS = [
    ("parameter-squared-with-unit", 'f(p) = integral("t*{p}^2", "t", 0, 1)', "f(1.5 m)", "1.5 m",
     mpmath.quad(lambda t: t * 1.5**2, [0, 1]), "m^2"),
    ("global-squared-with-unit", 'f(r) = integral("{r}^2 * t", "t", 0, 1)', "f(3 m)", "3 m",
     mpmath.quad(lambda t: 3.0**2 * t, [0, 1]), "m^2"),
    ("speed-squared", 'f(v) = integral("{v}^2 * t", "t", 0, 1)', "f(20 m/s)", "20 m/s",
     mpmath.quad(lambda t: 20.0**2 * t, [0, 1]), "m^2 * s^-2"),
    ("negative-plain-squared", 'f(p) = integral("{p}^2", "y", 0, 1)', "f(-0.5)", "-0.5",
     mpmath.quad(lambda y: (-0.5) ** 2, [0, 1]), ""),
    ("negative-in-exp", 'f(p) = integral("exp(-{p}^2) * y", "y", 0, 1)', "f(-0.5)", "-0.5",
     mpmath.quad(lambda y: mpmath.exp(-0.25) * y, [0, 1]), ""),
    ("negative-power", 'f(p) = integral("y^{p}", "y", 0, 1)', "f(-0.5)", "-0.5",
     mpmath.quad(lambda y: y**-0.5, [0, 1]), ""),
]


def script_answer(definitions, call):
    return Interpreter().evaluate(f"use * from calc\n{definitions}\n{call}")[-1]


def module_answer(definitions, argument):
    module = KvnModuleCore.from_source("texts", f"use * from calc\n{definitions}\n")
    return module.invoke("f", [evaluate_kvn_native(argument)[0]])


@pytest.mark.parametrize("face", ["script", "module"])
@pytest.mark.parametrize(("definitions", "call", "argument", "want", "unit"),
                         [row[1:] for row in EXACT_ROWS], ids=[row[0] for row in EXACT_ROWS])
def test_a_placeholder_in_an_integrand_is_its_value(face, definitions, call, argument, want, unit):
    got = script_answer(definitions, call) if face == "script" else module_answer(definitions, argument)
    mean = getattr(got, "mean", got)
    assert math.isclose(mean, float(want), rel_tol=1e-8)
    assert str(getattr(got, "unit", "")) == unit


# (id, source whose last statement is the answer, mpmath value, unit text)
NESTED_ROWS = [
    ("moment-of-a-disk",
     'f(r) = integral("(2.4 kg/m^2) * {r}^3", "th", 0, 6.283185307179586)\nintegral("f(r)", "r", 0 m, 0.3 m)',
     mpmath.quad(lambda r: mpmath.quad(lambda th: 2.4 * r**3, [0, TAU]), [0, 0.3]), "kg * m^2"),
    ("nested-with-unit", 'f(p) = integral("t*{p}^2", "t", 0, 1)\nintegral("f(x)", "x", 0 m, 3 m)',
     mpmath.quad(lambda x: x**2 / 2, [0, 3]), "m^3"),
    ("nested-below-zero", 'f(p) = integral("y*{p}^2", "y", 0, 1)\nintegral("f(x)", "x", -1, 1)',
     mpmath.quad(lambda x: x**2 / 2, [-1, 1]), ""),
]


@pytest.mark.parametrize(("source", "want", "unit"), [row[1:] for row in NESTED_ROWS],
                         ids=[row[0] for row in NESTED_ROWS])
def test_a_placeholder_in_a_nested_integrand_is_its_value(source, want, unit):
    got = Interpreter().evaluate(f"use * from calc\n{source}")[-1]
    assert math.isclose(getattr(got, "mean", got), float(want), rel_tol=1e-8)
    assert str(getattr(got, "unit", "")) == unit


R = uncertainties.ufloat(1.23456, 0.01)

# (id, integrand over t in 0..1, the same by name in uncertainties)
UNCERTAIN_ROWS = [
    ("linear", "{r} * t", R / 2),
    ("squared", "{r}^2 * t", R**2 / 2),
    ("in-exp", "exp(-{r}) * t", umath.exp(-R) / 2),
]


@pytest.mark.parametrize("face", ["script", "module"])
@pytest.mark.parametrize(("integrand", "want"), [row[1:] for row in UNCERTAIN_ROWS],
                         ids=[row[0] for row in UNCERTAIN_ROWS])
def test_an_uncertain_placeholder_keeps_its_spread_and_correlation(face, integrand, want):
    # res - k r, for the k with which `want` moves with r, keeps only the spread that
    # uncertainties gives the rest: none here, so a fresh measurement would show.
    k = want.derivatives[R]
    definitions = f'f(r) = integral("{integrand}", "t", 0, 1)\ng(r) = f(r) - {k!r} * r'
    if face == "script":
        res, rest = Interpreter().evaluate(f"use * from calc\n{definitions}\nr = 1.23456 ± 0.01\nf(r)\ng(r)")[-2:]
    else:
        module = KvnModuleCore.from_source("texts", f"use * from calc\n{definitions}\n")
        r = evaluate_kvn_native("1.23456 ± 0.01")[0]
        res, rest = module.invoke("f", [r]), module.invoke("g", [r])
    assert math.isclose(res.mean, want.nominal_value, rel_tol=1e-9)
    assert math.isclose(res.std_dev, want.std_dev, rel_tol=1e-9)
    assert rest.std_dev == pytest.approx((want - k * R).std_dev, abs=1e-15)


def test_an_uncertain_placeholder_is_the_named_value():
    source = ("use * from calc\nkk = 200 ± 5 N/m\n"
              'W = integral("{kk} * x", "x", 0 m, 0.1 m)\nV = integral("kk * x", "x", 0 m, 0.1 m)\n'
              "W - kk*(0.1 m)^2/2\nW - V")
    by_placeholder, against_name = Interpreter().evaluate(source)[-2:]
    for difference in (by_placeholder, against_name):
        assert difference.mean == 0.0 and difference.std_dev == 0.0 and str(difference.unit) == "J"


# (id, statements, symbolic call, value the text must hold with all its digits, unit)
SYMBOLIC_ROWS = [
    ("round-trip-digits", "p = 0.1 + 0.2", 'simplify("{p} * x")', 0.1 + 0.2, None),
    ("negative", "p = -0.5", 'simplify("{p} * x")', -0.5, None),
    ("tiny", "p = 3.3e-12", 'simplify("{p} * x")', 3.3e-12, None),
    ("celsius-in-kelvin", "p = 20 degC", 'simplify("{p} * x")', 293.15, "K"),
    ("fahrenheit-in-kelvin", "p = 68 degF", 'simplify("{p} * x")', (68 - 32) * 5 / 9 + 273.15, "K"),
    ("unit-kept", "p = 1.7 m", 'simplify("{p} * x")', 1.7, "m"),
    ("derivative", "p = 0.1 + 0.2", 'deriv("{p} * x^2", "x")', 2 * (0.1 + 0.2), None),
]


@pytest.mark.parametrize(("statements", "call", "value", "unit"), [row[1:] for row in SYMBOLIC_ROWS],
                         ids=[row[0] for row in SYMBOLIC_ROWS])
def test_a_placeholder_in_a_symbolic_text_keeps_all_its_digits(statements, call, value, unit):
    import sympy

    x = sympy.Symbol("x")
    symbols = {"x": x} | ({unit: sympy.Symbol(unit)} if unit else {})
    text = Interpreter().evaluate(f"use * from calc\n{statements}\n{call}")[-1]
    factor = sympy.sympify(text.replace("^", "**"), locals=symbols) / x / (symbols[unit] if unit else 1)
    assert not factor.free_symbols
    # The digits a double needs to read back; a temperature's kelvin to the last place.
    assert float(factor) == (value if unit != "K" else pytest.approx(value, rel=1e-15))


# (id, statements, symbolic call, the value's text, the answer as SymPy text with VAL for the value)
CLASHING_ROWS = [
    ("unit-is-the-variable", "v = 3 m/s", 'deriv("{v}*s", "s")', "(3.0 m/s)", "VAL"),
    ("unit-is-the-variable-squared", "v = 3 m/s", 'deriv("{v}*s^2", "s")', "(3.0 m/s)", "2*VAL*s"),
    ("unit-is-another-name", "gg = 9.81 m/s^2", 'deriv("{gg}*m*h", "m")', "(9.81 m/s^2)", "VAL*h"),
    ("unit-squared-variable", "V0 = 2 V", 'deriv("{V0}*V^2", "V")', "(2.0 V)", "2*VAL*V"),
    ("antiderivative", "v = 3 m/s", 'integral("{v}", "s")', "(3.0 m/s)", "VAL*s"),
    ("two-placeholders", "v = 3 m/s\nw = 2 s", 'deriv("{v}*s + {w}*m", "m")', "(2.0 s)", "VAL"),
]


@pytest.mark.parametrize(("statements", "call", "value", "want"), [row[1:] for row in CLASHING_ROWS],
                         ids=[row[0] for row in CLASHING_ROWS])
def test_a_spliced_value_never_meets_the_texts_names(statements, call, value, want):
    import sympy

    text = Interpreter().evaluate(f"use * from calc\n{statements}\n{call}")[-1]
    assert value in text
    got = sympy.sympify(text.replace(value, "VAL").replace("^", "**"))
    assert sympy.simplify(got - sympy.sympify(want)) == 0


def test_a_spliced_value_whose_unit_meets_no_name_is_read_by_the_engine():
    assert Interpreter().evaluate('use * from calc\nv = 3 m/s\nderiv("{v}*q", "q")')[-1] == "(3 * m)/s"


@pytest.mark.parametrize(("statements", "call", "message"), [
    ("r = 1.23456 ± 0.01 m", 'deriv("{r}*x^2", "x")',
     "{r} is an uncertain value (1.235 ± 0.010 m), which the text that deriv reads cannot hold: the symbolic "
     "engine keeps no uncertainty"),
    ("r = 1.23456 ± 0.01 m", 'diff("{r}*x^2", "x")',
     "{r} is an uncertain value (1.235 ± 0.010 m), which the text that deriv reads cannot hold: the symbolic "
     "engine keeps no uncertainty"),
    ("p = 1e308 * 10", 'simplify("{p} * x")', "{p} is inf, which the text that simplify reads cannot hold"),
], ids=["uncertain", "second-spelling", "not-finite"])
def test_a_symbolic_text_refuses_what_it_cannot_hold(statements, call, message):
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(f"use * from calc\n{statements}\n{call}")
    assert str(raised.value) == message


@pytest.mark.parametrize(("source", "refused"), [
    ('use * from calc\nr = 3\nx = integral("{r}^2 * t", "t", 0, 1)\nx', "{r}"),
    ('use * from calc\nf(p) = integral("t*{p}^2", "t", 0, 1)\nf(2)', "{p}"),
    ('use * from calc\nr = 0.1 + 0.2\nx = deriv("{r}*t^2", "t")\nx', "{r}"),
], ids=["definite", "in-a-function", "symbolic"])
def test_generated_python_refuses_a_calc_text_with_a_value_placeholder(source, refused):
    member = "deriv" if "deriv" in source else "integral"
    with pytest.raises(ValueError) as raised:
        transpile_kvn_native(source, "python")
    assert str(raised.value) == (
        f"Codegen error: The placeholder {refused} in a text of '{member}' stands for its value (all its digits, "
        "its unit and uncertainty), which Python codegen cannot pass in a text")


def test_generated_python_keeps_a_text_placeholder_in_a_calc_text():
    code = transpile_kvn_native('use * from calc\nr = "t^2"\nx = deriv("{r}*t", "t")\nx', "python")
    assert 'deriv((str(r) + "*t"), "t")' in code


@pytest.mark.parametrize("family", sorted(FAMILIES))
def test_random_texts_as_users_write_them_match_the_oracle(family):
    verdicts = [judge(case, case.source) for case in draw(family, 12, seed=sum(map(ord, family)))]
    assert [verdict for verdict in verdicts if verdict != "ok"] == []


def test_a_surface_reads_the_placeholder_as_its_value(tmp_path, monkeypatch):
    # The surface is sampled in the caller's environment: inside a function too.
    monkeypatch.chdir(tmp_path)
    Interpreter().evaluate(
        'use * from plot\ns(q) = export3d("{q}^2 * x + y", "placeholder.stl")\ns(-0.5)\n'
        'export3d("0.25 * x + y", "squared.stl")\nexport3d("-0.25 * x + y", "shown.stl")')
    mesh = (tmp_path / "placeholder.stl").read_bytes()
    assert mesh == (tmp_path / "squared.stl").read_bytes()
    assert mesh != (tmp_path / "shown.stl").read_bytes()
