"""`series` and `deriv` where rounding destroys digits, as a script runs them after
`use * from calc`. mpmath at 50 digits is the oracle: a series that answers has every
order asked, each coefficient within 1e-12 of mpmath's Taylor coefficient relative to
the largest; where double arithmetic cannot show a coefficient, the series is refused
"cannot be computed to full precision", never given with that coefficient as 0."""
import random

import mpmath
import pytest
import sympy
from sympy.parsing.sympy_parser import convert_xor, parse_expr, rationalize, standard_transformations

from korvane._core import Interpreter
from script_bridge import needs_calc

X = sympy.Symbol("x")
READ = standard_transformations + (convert_xor, rationalize)
IMPRECISE = "cannot be computed to full precision at order"


def run(line):
    return Interpreter().evaluate(f"use * from calc\n{line}")[-1]


def series(text, point, order):
    return run(f'series("{text}", "x", {point}, {order})')


def exact(text):
    return parse_expr(text.replace("ln(", "log("), local_dict={"x": X}, transformations=READ)


def oracle_coefficients(text, point, order):
    """The Taylor coefficients of `text` about the exact decimal `point`, at 50 digits."""
    mpmath.mp.dps = 50
    f = sympy.lambdify(X, exact(text), "mpmath")
    return mpmath.taylor(f, mpmath.mpf(sympy.Rational(point)), order)


def answer_coefficients(answer, point, order):
    """The coefficients of powers 0..order of (x - point) of the engine's answer."""
    h = sympy.Symbol("h")
    poly = sympy.Poly(sympy.expand(exact(answer).subs(X, sympy.Rational(point) + h)), h)
    assert poly.degree() <= order, answer
    return [poly.coeff_monomial(h**k) for k in range(order + 1)]


def assert_right_or_refused(text, point, order, must_answer=False):
    """The answer agrees with mpmath at every order, or is the refusal; None if refused."""
    try:
        answer = series(text, point, order)
    except ValueError as error:
        assert not must_answer, str(error)
        assert IMPRECISE in str(error), str(error)
        return None
    theirs = oracle_coefficients(text, point, order)
    mine = answer_coefficients(answer, point, order)
    largest = max(abs(c) for c in theirs)
    assert largest > 0
    for k, (m, t) in enumerate(zip(mine, theirs)):
        assert abs(mpmath.mpf(sympy.N(m, 40)) - t) <= 1e-12 * largest, (k, answer)
    return answer


@needs_calc
@pytest.mark.parametrize(
    ("text", "point", "order"),
    [
        ("sqrt(x^2 + 1) - x", "100000000", 0),  # 5e-9, 0 in double
        ("x - sqrt(x^2 - 1)", "100000000", 2),
        ("cos(1/x) - 1", "100000000", 0),  # -5e-17: cos(1e-8) is 1 in double
        ("x^2 + 1 - x^2", "100000000", 0),
    ],
    ids=["root-difference", "root-difference-order-2", "cosine-minus-one", "lost-one"],
)
def test_a_coefficient_lost_to_rounding_refuses_the_series(text, point, order):
    with pytest.raises(ValueError) as raised:
        series(text, point, order)
    assert IMPRECISE in str(raised.value)


@needs_calc
@pytest.mark.parametrize(
    ("text", "point", "order"),
    [
        ("sin(x)/x", "1.7", 7),
        ("sin(x)/x", "1.7", 8),
        ("exp(x)*exp(-x)", "1.7", 6),
        ("sin(x)^2 + cos(x)^2", "1.7", 6),
        ("exp(x)*exp(-x)", "0", 8),
        ("sin(x)^2 + cos(x)^2", "0", 10),
        ("sqrt(x^2 + 1) - x", "10000", 0),
    ],
    ids=["quotient-order-7", "quotient-order-8", "product-identity-at-1.7", "circle-identity-at-1.7",
         "product-identity-at-0", "circle-identity-at-0", "root-difference-kept"],
)
def test_these_series_answer_with_every_order(text, point, order):
    assert_right_or_refused(text, point, order, must_answer=True)


@needs_calc
def test_a_constant_that_cancels_is_never_kept_with_lost_digits():
    """sqrt(x + 1) - sqrt(x) about 7e10: 1.8898e-6, whose double difference keeps five
    digits; answered exact or refused, never with the rounded root as a number."""
    answer = assert_right_or_refused("sqrt(x + 1) - sqrt(x)", "70000000000", 2)
    assert answer is None or "264575.13110645907" not in answer


@needs_calc
def test_random_far_points_are_right_or_refused():
    """Differences that cancel more the farther out the point: each answer agrees with
    mpmath or the series is refused; none is read as 0. Fixed seed, 40 cases."""
    rng = random.Random(20261216)
    shapes = ["sqrt(x^2 + {c}) - x", "x - sqrt(x^2 - {c})", "cos({c}/x) - 1", "sqrt(x + {c}) - sqrt(x)",
              "exp({c}/x) - 1", "ln(1 + {c}/x)"]
    answered = refused = 0
    for _ in range(40):
        text = rng.choice(shapes).format(c=rng.choice(["1", "2", "0.5", "3"]))
        point = str(10 ** rng.randint(3, 12))
        order = rng.randint(0, 3)
        if assert_right_or_refused(text, point, order) is None:
            refused += 1
        else:
            answered += 1
    assert answered >= 10 and refused >= 5, (answered, refused)


@needs_calc
@pytest.mark.parametrize(
    ("text", "factor"),
    [("1e-300*x^2", "1e-300"), ("x^2*1e-155", "1e-155"), ("x^2*1e-20", "1e-20"), ("x^2/7e200", "1/7e200")],
)
def test_a_derivative_keeps_a_coefficient_whatever_its_size(text, factor):
    answer = run(f'deriv("{text}", "x")')
    value = exact(answer).subs(X, 3)
    expected = 6 * sympy.Rational(sympy.sympify(factor))
    assert abs(sympy.N(value / expected, 30) - 1) < 1e-14, answer
