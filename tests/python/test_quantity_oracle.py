"""Quantities against independent implementations: first-order propagation with shared
sources against the `uncertainties` package, and Monte Carlo quantities against the
closed forms that scipy.stats gives."""

import math

import numpy
import pytest
import scipy.stats
import uncertainties
from uncertainties import umath

from korvane._core import Quantity, RationalUnit

D = RationalUnit({})


def sine(x):
    return x.sin() if isinstance(x, Quantity) else umath.sin(x)


def absolute(x):
    # |x| = sqrt(x²) for uncertainties, whose own abs is deprecated.
    return abs(x) if isinstance(x, Quantity) else umath.sqrt(x**2)


@pytest.mark.parametrize(
    "expression",
    [
        lambda x, y: x * y + x,
        lambda x, y: x / y - y,
        lambda x, y: x**2 * y,
        lambda x, y: sine(x) * y,
        lambda x, y: absolute(x) - x,
    ],
    ids=["x*y+x", "x/y-y", "x**2*y", "sin(x)*y", "abs(x)-x"],
)
@pytest.mark.parametrize(("x_mean", "y_mean"), [(-1.3, 2.1), (0.7, -0.4)], ids=["negative-x", "negative-y"])
def test_first_order_propagation_matches_uncertainties(expression, x_mean, y_mean):
    x, y = Quantity(x_mean, D, 0.1), Quantity(y_mean, D, 0.05)
    ux, uy = uncertainties.ufloat(x_mean, 0.1), uncertainties.ufloat(y_mean, 0.05)
    ours, theirs = expression(x, y), expression(ux, uy)
    assert ours.mean == pytest.approx(theirs.nominal_value, rel=1e-12)
    assert ours.std_dev == pytest.approx(theirs.std_dev, rel=1e-12)


SAMPLES = 200_000


def within_six_standard_errors(q, mean, std_dev, excess_kurtosis):
    """The sample mean and deviation of q against the true ones, each within six of its
    standard errors (the deviation's from the distribution's kurtosis)."""
    mean_error = std_dev / math.sqrt(SAMPLES)
    std_error = std_dev * math.sqrt((excess_kurtosis + 2.0) / (4.0 * SAMPLES))
    assert abs(q.mean - mean) <= 6 * mean_error
    assert abs(q.std_dev - std_dev) <= 6 * std_error


def test_monte_carlo_exp_follows_the_lognormal_distribution():
    x = Quantity(0.5, D, 0.2, mode="monte_carlo", samples=SAMPLES)
    result = x.exp()
    assert result.uncertainty_model == "monte_carlo"
    reference = scipy.stats.lognorm(s=0.2, scale=math.exp(0.5))
    mean, variance, _, kurtosis = (float(v) for v in reference.stats(moments="mvsk"))
    within_six_standard_errors(result, mean, math.sqrt(variance), kurtosis)


def test_monte_carlo_product_follows_the_closed_form():
    mx, sx, my, sy = 1.5, 0.1, -2.0, 0.3
    x = Quantity(mx, D, sx, mode="monte_carlo", samples=SAMPLES)
    y = Quantity(my, D, sy, mode="monte_carlo", samples=SAMPLES)
    result = x * y
    variance = mx**2 * sy**2 + my**2 * sx**2 + sx**2 * sy**2
    # The fourth central moment of a product of independent normals, by their moments.
    ex2, ey2 = mx**2 + sx**2, my**2 + sy**2
    ex4 = mx**4 + 6 * mx**2 * sx**2 + 3 * sx**4
    ey4 = my**4 + 6 * my**2 * sy**2 + 3 * sy**4
    ex3, ey3 = mx**3 + 3 * mx * sx**2, my**3 + 3 * my * sy**2
    m = mx * my
    fourth = ex4 * ey4 - 4 * m * ex3 * ey3 + 6 * m**2 * ex2 * ey2 - 3 * m**4
    within_six_standard_errors(result, m, math.sqrt(variance), fourth / variance**2 - 3.0)
    # numpy agrees on what such samples look like
    rng = numpy.random.default_rng(7)
    draws = rng.normal(mx, sx, SAMPLES) * rng.normal(my, sy, SAMPLES)
    assert scipy.stats.kurtosis(draws) == pytest.approx(fourth / variance**2 - 3.0, abs=0.2)
