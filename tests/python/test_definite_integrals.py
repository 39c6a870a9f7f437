"""Definite integrals through Interpreter.evaluate: kinks, ramps and jumps beside smooth
parts where a first panel's two estimates agree (mpmath told where they are as the
oracle), poles between two doubles whose sides cancel, integrals nested in their
integrands (SymPy's exact value), and Ctrl-C at any depth of such nesting, sent as a
real SIGINT to a child process."""

import textwrap

import mpmath
import pytest
import sympy

from korvane._core import Interpreter
from script_bridge import INTERRUPTED_CHILD, interrupt_when_ready

# What a definite integral meets: 1e-10 of its value or 1e-14 of ∫ |f|.
RELATIVE = 1e-10
ABSOLUTE = 1e-14

# Kinks, a ramp and a jump at (3 - √3)/4 or (1 + √3)/4 of a panel of the first 100,
# where its Simpson and Gauss estimates of them agree, beside a smooth part.
KINKS_BESIDE_SMOOTH = [
    ("sin(x) + abs(x - 0.37683012701892216)", 0, 1,
     lambda x: mpmath.sin(x) + abs(x - mpmath.mpf("0.37683012701892216")), [mpmath.mpf("0.37683012701892216")]),
    ("cos(3*x) + 100.0 * abs(x - 0.18841506350946108)", 0, 0.5,
     lambda x: mpmath.cos(3 * x) + 100 * abs(x - mpmath.mpf("0.18841506350946108")),
     [mpmath.mpf("0.18841506350946108")]),
    ("sin(x) + ((x > 3.4868301270189224) ? 1.0 * (x - 3.4868301270189224) : 0)", 2.5, 3.5,
     lambda x: mpmath.sin(x) + max(x - mpmath.mpf("3.4868301270189224"), 0), [mpmath.mpf("3.4868301270189224")]),
    ("exp(x) + ((x > 0.6830127018922193) ? 2 : 0)", 0, 1,
     lambda x: mpmath.exp(x) + (2 if x > mpmath.mpf("0.6830127018922193") else 0), [mpmath.mpf("0.6830127018922193")]),
    ("1/(1 + x^2) + 7 * abs(x - 0.5316987298107781)", 0, 1,
     lambda x: 1 / (1 + x * x) + 7 * abs(x - mpmath.mpf("0.5316987298107781")), [mpmath.mpf("0.5316987298107781")]),
]


def evaluate(text):
    interpreter = Interpreter()
    interpreter.evaluate("use * from calc")
    return interpreter.evaluate(text)[-1]


def integral_text(integrand, a, b):
    return f'integral("{integrand}", "x", {a!r}, {b!r})'


@pytest.mark.parametrize("integrand, a, b, function, points", KINKS_BESIDE_SMOOTH,
                         ids=[row[0] for row in KINKS_BESIDE_SMOOTH])
def test_a_kink_ramp_or_jump_beside_a_smooth_part_is_seen(integrand, a, b, function, points):
    mpmath.mp.dps = 30
    nodes = [mpmath.mpf(a), *points, mpmath.mpf(b)]
    expected = mpmath.quad(function, nodes)
    absolute = mpmath.quad(lambda x: abs(function(x)), nodes)
    value = evaluate(integral_text(integrand, a, b))
    assert abs(value - float(expected)) <= max(RELATIVE * abs(float(expected)), ABSOLUTE * float(absolute))


# Poles whose two sides cancel: tan is about 1.6e16 at the double nearest π/2, not
# infinite; the others lie between doubles too, or are sampled where they cancel.
POLES = [
    ("tan(x)", 1.0, 2.141592653589793),
    ("tan(x)", 0.7466753048711214, 2.5579744558201787),
    ("tan(x)", 1.1161087842814887, 2.803801697212709),
    ("1/(x - 0.4567)", 0, 1),
    ("1/sin(x)", -1, 2),
    ("cos(x)/sin(x)", -1, 2),
    ("cos(x)/sin(x)", 2, 4),
    ("3 + tan(x)^3", 0.5, 2.7),
]


def message_number(value):
    return repr(float(value)).removesuffix(".0")


@pytest.mark.parametrize("integrand, a, b", POLES, ids=[f"{row[0]} over {row[1]}..{row[2]}" for row in POLES])
def test_a_pole_whose_sides_cancel_does_not_converge(integrand, a, b):
    with pytest.raises(ValueError) as raised:
        evaluate(integral_text(integrand, a, b))
    assert str(raised.value) == (
        f"Integral of {integrand} over [{message_number(a)}, {message_number(b)}] does not converge")


NESTED = """
use * from calc
f1(p) = p^2
f2(p) = p * integral("f1(t)", "t", 0, p)
f3(p) = p * integral("f2(s)", "s", 0, p)
"""


def test_an_integral_nested_in_its_integrand_gives_the_exact_value():
    p, t, s = sympy.symbols("p t s", positive=True)
    f2 = p * sympy.integrate(t**2, (t, 0, p))
    expected = sympy.integrate(f2.subs(p, s), (s, 0, 1))
    interpreter = Interpreter()
    interpreter.evaluate(NESTED)
    value = interpreter.evaluate('integral("f2(x)", "x", 0, 1)')[-1]
    assert value == pytest.approx(float(expected), rel=RELATIVE)


# --- Ctrl-C at any depth ---------------------------------------------------------------

# Nested as NESTED, but the innermost integrand has kinks where the text does not show
# them (the zeros of sin(7p) - 0.3): no level has a closed form or is shown smooth, so
# every level samples the one inside it with care (minutes in all).
SAMPLED = """
use * from calc
k1(p) = abs(sin(7*p) - 0.3)
k2(p) = p * integral("k1(t)", "t", 0, p)
k3(p) = p * integral("k2(s)", "s", 0, p)
"""



@pytest.mark.parametrize("delay", [0.3, 1.0])
@pytest.mark.parametrize("text", [
    'integral("k3(x)", "x", 0, 1)',
    'integral("x * k3(x) + 1", "x", 0, 2)',
    'for k in [1, 2] { integral("k3(x)", "x", 0, k) }',
], ids=["three levels", "four levels of sampling", "in a for-expression"])
def test_ctrl_c_ends_integrals_nested_in_their_integrands(text, delay):
    out, err, sent = interrupt_when_ready(textwrap.dedent(INTERRUPTED_CHILD.format(nested=SAMPLED, text=text)), delay)
    lines = [line.split() for line in out.splitlines()]
    assert lines and lines[0][0] == "interrupted", err
    assert lines[1] == ["usable"]
    # Well within a second though the machine is loaded; the check runs every 10 ms.
    assert float(lines[0][1]) - sent < 0.5
