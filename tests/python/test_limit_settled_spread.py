"""The spread and lineage of a limit at an exact target, where the text reads uncertain
names: each source's coefficient is the one the probes settle on as they near the target
(one that falls with the offset is 0, one approaching a value takes that value), not the
nearest probe's; a coefficient that does not settle refuses the limit. The oracle is the
hand limit as a function of the names, propagated by the `uncertainties` package."""
import pytest

from korvane._core import Interpreter
from script_bridge import needs_calc

Q = (2.0, 0.1)
P = (1.5, 0.2)


def last(source):
    return Interpreter().evaluate(f"use * from calc\nq = {Q[0]!r} ± {Q[1]!r}\np = {P[0]!r} ± {P[1]!r}\n" + source)[-1]


def parts(value):
    """Mean and spread of a result, a float counting as exact."""
    if isinstance(value, float):
        return value, 0.0
    return value.mean, value.std_dev


# text, target, the limit by hand as a function of (q, p)
ROWS = [
    ("(1 - cos(x))/x^2 + x*q", "0", lambda q, p: 0.5 + 0 * q),
    ("(1 - cos(x))/x^2 + q*sqrt(x)", "0", lambda q, p: 0.5 + 0 * q),
    ("(1 - cos(x))/x^2 + q*x^0.3", "0", lambda q, p: 0.5 + 0 * q),
    ("(1 - cos(x))/x^2 + q*x*ln(x)", "0", lambda q, p: 0.5 + 0 * q),
    ("(exp(x) - 1)/x + x*q", "0", lambda q, p: 1.0 + 0 * q),
    ("(1 - cos(x - 1.7))/(x - 1.7)^2 + (x - 1.7)*q", "1.7", lambda q, p: 0.5 + 0 * q),
    ("(1 - cos(x/(1 um)))/(x/(1 um))^2 + x/(1 um)*q", "0 m", lambda q, p: 0.5 + 0 * q),
    ("sqrt(x^2 + x) - x + q/x", '"inf"', lambda q, p: 0.5 + 0 * q),
    ("q/x + 1", '"inf"', lambda q, p: 1.0 + 0 * q),
    ("q*sin(x)/x", "0", lambda q, p: q),
    ("(1 - cos(x))/x^2 + q*sin(x)/x", "0", lambda q, p: 0.5 + q),
    ("(1 - cos(x))/x^2 + q*(1 + x)", "0", lambda q, p: 0.5 + q),
    ("(1 - cos(x))/x^2 + q*exp(x)", "0", lambda q, p: 0.5 + q),
    # falls like x far out, toward 1 near the target
    ("(1 - cos(x))/x^2 + q*(1 + 1e6*x)", "0", lambda q, p: 0.5 + q),
    ("q*(1 + 1/x)", '"inf"', lambda q, p: q),
    ("(1 - cos(x))/x^2 + x*q + p*sin(x)/x", "0", lambda q, p: 0.5 + p),
]


@needs_calc
@pytest.mark.parametrize(("text", "target", "by_hand"), ROWS, ids=[f"{t} at {a}" for t, a, _ in ROWS])
def test_the_spread_is_the_limits_own(text, target, by_hand):
    """The limit's mean and spread as the oracle gives them, and its lineage: less the
    oracle's dependence on each name, nothing of the spread is left."""
    uncertainties = pytest.importorskip("uncertainties")
    q = uncertainties.ufloat(*Q)
    p = uncertainties.ufloat(*P)
    expected = by_hand(q, p)
    mean, spread = parts(last(f'limit("{text}", "x", {target})'))
    assert mean == pytest.approx(expected.n, rel=1e-8)
    assert spread == pytest.approx(expected.s, rel=1e-6, abs=1e-12)
    dq = expected.derivatives.get(q, 0.0)
    dp = expected.derivatives.get(p, 0.0)
    rest_mean, rest_spread = parts(last(f'limit("{text}", "x", {target}) - {dq!r}*q - {dp!r}*p'))
    assert rest_mean == pytest.approx(expected.n - dq * Q[0] - dp * P[0], rel=1e-8, abs=1e-8)
    assert rest_spread <= 1e-8


@needs_calc
def test_a_term_that_vanishes_at_the_point_lends_no_spread():
    """x*q at 0 is 0 with no spread worth the name, and the limit is not correlated with q."""
    mean, spread = parts(last('limit("x*q", "x", 0)'))
    assert mean == 0.0
    assert spread <= 1e-20
    assert parts(last('limit("x*q", "x", 0) - q'))[1] == pytest.approx(Q[1], rel=1e-12)


@needs_calc
@pytest.mark.parametrize(
    "text", ["(1 - cos(x))/x^2 + (q - 2)*sin(ln(x))", "(1 - cos(x))/x^2 + (q - 2)*(2 + sin(ln(x)))"]
)
def test_a_spread_that_keeps_moving_is_refused(text):
    """The value settles on 0.5, but the coefficient of q keeps swinging with the offset."""
    with pytest.raises(ValueError) as error:
        last(f'limit("{text}", "x", 0)')
    message = str(error.value)
    assert message.startswith(f"limit of '{text}' at x = 0.0 does not settle: its spread does not settle: ")
    assert message.count(" at x = ") == 3
