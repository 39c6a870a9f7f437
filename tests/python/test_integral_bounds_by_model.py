"""An uncertain bound of a definite integral under the unscented and Monte Carlo models:
the integral follows the bound through the model's own representation (sigma points,
samples), so its mean is the model's mean of the integral, not the integral at the
bound's mean. Oracles: the sigma points worked by hand with scipy's quad, the normal
distribution's moments, and the same closed form computed by the script in the model."""
import math

import pytest

from korvane._core import Interpreter, UnitRegistry
from script_bridge import needs_calc

MONTE_CARLO_SAMPLES = 1000  # what a scalar draws in the Monte Carlo mode

# (integral, the script's own closed form of it, E[closed form] for k = 2 ± 1)
CLOSED_FORM_ROWS = [
    ('integral("x^2", "x", 0, k)', "k^3/3", (2**3 + 3 * 2 * 1**2) / 3),
    ('integral("3*x^2", "x", k, 2*k)', "7*k^3", 7 * (2**3 + 3 * 2 * 1**2)),
]


@pytest.fixture
def model(request, tmp_path, monkeypatch):
    """The propagation mode named by the test's parameter, set as users set it: a
    korvane.conf in the working directory; the usual configuration again afterwards."""
    monkeypatch.chdir(tmp_path)
    conf = tmp_path / "korvane.conf"
    conf.write_text(f"[Settings]\npropagation_mode = {request.param}\n")
    UnitRegistry.from_conf()
    yield request.param
    conf.unlink()
    UnitRegistry.from_conf()


def both(call, closed_form):
    """The integral and the closed form, in one script with k = 2 ± 1."""
    values = Interpreter().evaluate(f"use * from calc\nk = 2 ± 1\n{call}\n{closed_form}")
    return values[-2], values[-1]


def sigma_points(mean, sigma):
    """The one-dimensional unscented transform's points and weights (n + kappa = 3)."""
    d = sigma * math.sqrt(3)
    return [mean, mean + d, mean - d], [2 / 3, 1 / 6, 1 / 6]


@needs_calc
@pytest.mark.parametrize("model", ["unscented"], indirect=True)
@pytest.mark.parametrize(("call", "closed_form", "expected_mean"), CLOSED_FORM_ROWS, ids=["x^2", "3x^2-k-to-2k"])
def test_under_the_unscented_model_an_uncertain_bound_goes_through_the_antiderivative(
    model, call, closed_form, expected_mean
):
    got, own = both(call, closed_form)
    assert got.mean == pytest.approx(own.mean, rel=1e-12)
    assert got.std_dev == pytest.approx(own.std_dev, rel=1e-12)
    points, weights = sigma_points(2.0, 1.0)
    cube = sum(w * p**3 for p, w in zip(points, weights))  # the transform's E[k^3], exact for a cube
    assert got.mean == pytest.approx(expected_mean, rel=1e-12)
    assert got.mean == pytest.approx(cube / 3 if closed_form == "k^3/3" else 7 * cube, rel=1e-12)


@needs_calc
@pytest.mark.parametrize("model", ["monte_carlo"], indirect=True)
@pytest.mark.parametrize(("call", "closed_form", "expected_mean"), CLOSED_FORM_ROWS, ids=["x^2", "3x^2-k-to-2k"])
def test_under_monte_carlo_an_uncertain_bound_goes_through_the_antiderivative(model, call, closed_form, expected_mean):
    got, own = both(call, closed_form)
    # k's samples are drawn once: the integral and the closed form share them.
    assert got.mean == pytest.approx(own.mean, rel=1e-12)
    standard_error = got.std_dev / math.sqrt(MONTE_CARLO_SAMPLES)
    assert abs(got.mean - expected_mean) <= 3 * standard_error


def quad(f, lo, hi):
    integrate = pytest.importorskip("scipy.integrate")
    value, _ = integrate.quad(f, lo, hi, epsabs=1e-13, epsrel=1e-13, limit=200)
    return value


def smooth(x):
    return math.sqrt(1 + x**4)  # no antiderivative the engine finds: the numeric path


@needs_calc
@pytest.mark.parametrize("model", ["unscented"], indirect=True)
@pytest.mark.parametrize(
    ("call", "integral_at"),
    [
        ('integral("sqrt(1 + x^4)", "x", 0, k)', lambda p: quad(smooth, 0, p)),
        ('integral("sqrt(1 + x^4)", "x", k, 2*k)', lambda p: quad(smooth, p, 2 * p)),
        ('integral("sqrt(1 + x^4)", "x", 2*k, 0.5)', lambda p: quad(smooth, 2 * p, 0.5)),
    ],
    ids=["upper", "both", "lower"],
)
def test_under_the_unscented_model_a_sampled_integral_follows_each_sigma_point(model, call, integral_at):
    got = Interpreter().evaluate(f"use * from calc\nk = 2 ± 1\n{call}")[-1]
    points, weights = sigma_points(2.0, 1.0)
    expected = sum(w * integral_at(p) for p, w in zip(points, weights))
    assert got.mean == pytest.approx(expected, rel=1e-9)


@needs_calc
@pytest.mark.parametrize("model", ["monte_carlo"], indirect=True)
def test_under_monte_carlo_a_sampled_integral_follows_each_sample(model):
    got = Interpreter().evaluate('use * from calc\nk = 2 ± 0.5\nintegral("sqrt(1 + x^4)", "x", 0, k)')[-1]
    density = lambda t: math.exp(-0.5 * ((t - 2) / 0.5) ** 2) / (0.5 * math.sqrt(2 * math.pi))
    expected = quad(lambda t: quad(smooth, 0, t) * density(t), 2 - 10 * 0.5, 2 + 10 * 0.5)
    standard_error = got.std_dev / math.sqrt(MONTE_CARLO_SAMPLES)
    # Four standard errors: the draws cannot be seeded (a miss one run in 16 000). The
    # tangent at the mean is some 7 of them off.
    assert abs(got.mean - expected) <= 4 * standard_error


@needs_calc
@pytest.mark.parametrize("model", ["unscented"], indirect=True)
@pytest.mark.parametrize(("sign", "text"), [(1, "sqrt(1 + x^4)"), (-1, "-sqrt(1 + x^4)")], ids=["rising", "falling"])
def test_under_the_unscented_model_a_sampled_integral_moves_with_its_bound(model, sign, text):
    """One source: the integral less k (or plus k where it falls as k grows) keeps the
    difference of their spreads, not their sum."""
    got = Interpreter().evaluate(f'use * from calc\nk = 2 ± 1\nintegral("{text}", "x", 0, k) - {sign} * k')[-1]
    points, weights = sigma_points(2.0, 1.0)
    values = [sign * quad(smooth, 0, p) for p in points]
    mean = sum(w * v for v, w in zip(values, weights))
    spread = math.sqrt(sum(w * (v - mean) ** 2 for v, w in zip(values, weights)))
    assert got.std_dev == pytest.approx(spread - 1.0, rel=1e-9)
    assert got.mean == pytest.approx(mean - sign * 2.0, rel=1e-9)
