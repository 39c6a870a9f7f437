"""Lineage against the `uncertainties` package: chains of combine and scale, written
with their derivatives by hand, give the standard deviation that package computes for
the same expression of correlated inputs."""

import math

import pytest

from korvane._core import Lineage

uncertainties = pytest.importorskip("uncertainties")
umath = pytest.importorskip("uncertainties.umath")


def x_times_y_plus_x(x, y, mx, my):
    product = Lineage.combine(x, my, y, mx)
    return Lineage.combine(product, 1.0, x, 1.0), lambda ux, uy: ux * uy + ux


def x_over_y_minus_y(x, y, mx, my):
    quotient = Lineage.combine(x, 1.0 / my, y, -mx / my**2)
    return Lineage.combine(quotient, 1.0, y, -1.0), lambda ux, uy: ux / uy - uy


def sin_x_times_y(x, y, mx, my):
    sine = x.scale(math.cos(mx))
    return Lineage.combine(sine, my, y, math.sin(mx)), lambda ux, uy: umath.sin(ux) * uy


CHAINS = [x_times_y_plus_x, x_over_y_minus_y, sin_x_times_y]
INPUTS = [(2.0, 0.1, 3.0, 0.2), (-1.5, 0.4, 0.25, 0.05), (0.3, 1e-3, -7.0, 2.0), (1e3, 5.0, 1e-2, 1e-4)]


@pytest.mark.parametrize("chain", CHAINS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("mx, sx, my, sy", INPUTS, ids=["plain", "negative-x", "wide-y", "scales-apart"])
def test_chains_match_the_uncertainties_package(chain, mx, sx, my, sy):
    lineage, expression = chain(Lineage(sx), Lineage(sy), mx, my)
    expected = expression(uncertainties.ufloat(mx, sx), uncertainties.ufloat(my, sy)).std_dev
    assert math.isclose(lineage.std_dev, expected, rel_tol=1e-12, abs_tol=1e-300)


def test_a_third_source_shared_by_both_operands():
    # (x + z)·(y − z): both factors lean on z.
    (mx, sx), (my, sy), (mz, sz) = (2.0, 0.1), (3.0, 0.2), (0.5, 0.3)
    x, y, z = Lineage(sx), Lineage(sy), Lineage(sz)
    a, b = Lineage.combine(x, 1.0, z, 1.0), Lineage.combine(y, 1.0, z, -1.0)
    lineage = Lineage.combine(a, my - mz, b, mx + mz)
    ux, uy, uz = (uncertainties.ufloat(m, s) for m, s in ((mx, sx), (my, sy), (mz, sz)))
    expected = ((ux + uz) * (uy - uz)).std_dev
    assert math.isclose(lineage.std_dev, expected, rel_tol=1e-12)
