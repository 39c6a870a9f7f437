"""Quantities whose unit text shows no scale (1 m / 1.7 km is a plain number, 1.5 km · 1 m
is written in m^2) hold the number that text shows, so that rounding, a power's exponent
and a limit's probes read it as the script shows it. Checked against the same arithmetic
in floats."""

import math
import random

import pytest

from korvane._core import Interpreter


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ("x = 1 m\nfloor((1.5 km)*x)", math.floor(1.5e3 * 1)),
        ("round((1.5 km)*(1 m))", 1500.0),
        ("floor((1.5 km)/(1 h))", math.floor(1.5e3 / 3600)),
        ("x = 1 m\nceil(x/(1.7 km))", math.ceil(1 / 1.7e3)),
        ("x = 1 m\nfloor(x/(0.3 um))", math.floor(1 / 0.3e-6)),
        ("x = 2.4 nm\nround((0.3 um)/x)", 125.0),
        ("x = 0.3 um\ny = x/(1.7 km)\nfloor(y*1e10)", math.floor(0.3e-6 / 1.7e3 * 1e10)),
        ("x = 1 m\n2^(x/(1 km))", 2 ** (1 / 1e3)),
        ("x = 5 nm\n(x/(2.4 nm))^(1/(x/(2.4 nm)))", (5 / 2.4) ** (2.4 / 5)),
    ],
    ids=["floor-area", "round-area", "floor-speed", "ceil-ratio", "floor-ratio", "round-ratio", "floor-scaled",
         "power-of-two", "power-of-ratio"],
)
def test_rounding_and_powers_read_the_number_shown(source, expected):
    assert Interpreter().evaluate(source)[-1].mean == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize(
    ("text", "target", "expected"),
    [
        ("(x/(2.4 nm) - sin(x/(2.4 nm)))/(x/(2.4 nm))^3", "0 m", 1 / 6),
        ("(1 + x/(2.4 nm))^(1/(x/(2.4 nm)))", "0 m", math.e),
        ("ln(1 + x/(2.4 nm))/(x/(2.4 nm))", "0 km", 1.0),
        ("(exp(x/(0.3 um)) - 1)/(x/(0.3 um))", "0 km", 1.0),
    ],
    ids=["cubic-cancellation", "compound-growth", "log-ratio", "exp-ratio"],
)
def test_limits_of_ratios_with_their_own_scale(text, target, expected):
    result = Interpreter().evaluate(f'use * from calc\nlimit("{text}", "x", {target})')[-1]
    assert float(result) == pytest.approx(expected, rel=1e-8)


# Random ratios x/d, d/x and x·(1 m/km)/d (x in m, nm, km or um; tiny to huge; some
# negative) through functions, sums, powers, rounding and comparisons, against floats.
SCALES = {"m": 1.0, "nm": 1e-9, "km": 1e3, "um": 1e-6}
DIVISORS = {"2.4 nm": 2.4e-9, "1.7 km": 1.7e3, "0.3 um": 0.3e-6, "3 m": 3.0}
FORMS = {
    "sin(r)": math.sin, "exp(r)": math.exp, "ln(r)": math.log, "sqrt(r)": math.sqrt, "r^2": lambda r: r * r,
    "r^3": lambda r: r ** 3, "r + 1": lambda r: r + 1, "1.7 - r": lambda r: 1.7 - r,
    "2*r + 0.3": lambda r: 2 * r + 0.3, "r > 1": lambda r: r > 1, "r < 0.3": lambda r: r < 0.3,
    "floor(r)": math.floor, "ceil(r)": math.ceil, "round(r)": lambda r: math.floor(abs(r) + 0.5) * math.copysign(1, r),
    "abs(r)": abs, "2^r": lambda r: 2 ** r, "max(r, 0.5)": lambda r: max(r, 0.5), "1/r + r": lambda r: 1 / r + r,
}


def test_random_ratios_agree_with_floats():
    rng = random.Random(20261216)
    counts = {"right": 0, "wrong": 0, "refused": 0}
    while sum(counts.values()) < 300:
        unit = rng.choice(list(SCALES))
        magnitude = rng.choice([0.3, 1.7, 2.4, 5.0, 12.0]) * 10.0 ** rng.randint(-12, 12) * rng.choice([1, 1, 1, -1])
        divisor = rng.choice(list(DIVISORS))
        shape = rng.choice(["x/({d})", "({d})/x", "x*(1 m/km)/({d})"])
        form = rng.choice(list(FORMS))
        x = magnitude * SCALES[unit]
        r = {"x/({d})": x / DIVISORS[divisor], "({d})/x": DIVISORS[divisor] / x,
             "x*(1 m/km)/({d})": x * 1e-3 / DIVISORS[divisor]}[shape]
        try:
            expected = FORMS[form](r)
        except (ValueError, OverflowError):
            continue
        near_a_step = form.split("(")[0] in ("floor", "ceil", "round") and abs(2 * r - round(2 * r)) <= 1e-9 * abs(r)
        if near_a_step or (isinstance(expected, float) and not math.isfinite(expected)) or isinstance(expected, complex):
            continue
        source = f"x = {magnitude!r} {unit}\nr = {shape.format(d=divisor)}\n{form}"
        try:
            got = Interpreter().evaluate(source)[-1]
        except ValueError:
            counts["refused"] += 1
            continue
        if isinstance(expected, bool):
            right = got == expected
        else:
            tolerance = 1e-9 * abs(r) if form == "sin(r)" else 0.0  # sin of a large argument keeps its rounding
            right = got.mean == pytest.approx(expected, rel=1e-9, abs=max(tolerance, 1e-300))
        counts["right" if right else "wrong"] += 1
    assert counts == {"right": 300, "wrong": 0, "refused": 0}
