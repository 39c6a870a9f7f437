"""A temperature on a scale with an offset (degC, degF) raised or lowered by a named
difference (delta_degC, delta_degF) stays on its own scale, in either order of a sum:
the script and Python's Quantity give the same quantity, and pint the same value."""

import random

import pint
import pytest

from korvane._core import Interpreter, Quantity, UnitRegistry

UREG = pint.UnitRegistry()
UNITS = UnitRegistry.from_conf()
OFFSET = ["degC", "degF"]
RISES = ["delta_degC", "delta_degF"]


def script(source):
    return Interpreter().evaluate(source)[-1]


def python_sum(a, unit_a, op, b, unit_b):
    left = Quantity(a, UNITS.get_unit(unit_a))
    right = Quantity(b, UNITS.get_unit(unit_b))
    return left + right if op == "+" else left - right


def pint_kelvin(a, unit_a, op, b, unit_b):
    left = UREG.Quantity(a, unit_a)
    right = UREG.Quantity(b, unit_b)
    return (left + right if op == "+" else left - right).to("kelvin").magnitude


def temperature_unit(unit_a, unit_b):
    return unit_a if unit_a in OFFSET else unit_b


@pytest.mark.parametrize(
    ("a", "unit_a", "op", "b", "unit_b", "shown"),
    [
        (7, "delta_degC", "+", 3, "degC", "10.0 degC"),
        (3, "degC", "+", 7, "delta_degC", "10.0 degC"),
        (9, "delta_degF", "+", 32, "degF", "41.0 degF"),
        (7, "delta_degC", "+", 3, "degF", "15.6 degF"),
        (3, "degC", "-", 7, "delta_degC", "-4.0 degC"),
        (3, "degC", "+", 7, "delta_degF", "6.88888888888889 degC"),
    ],
    ids=["rise-first", "temperature-first", "fahrenheit", "celsius-rise-on-fahrenheit", "lowered", "fahrenheit-rise"],
)
def test_a_temperature_plus_a_rise_is_a_temperature(a, unit_a, op, b, unit_b, shown):
    got = script(f"{a} {unit_a} {op} {b} {unit_b}")
    assert str(got.unit) == temperature_unit(unit_a, unit_b)
    assert got == python_sum(a, unit_a, op, b, unit_b)
    assert script(f'"{{{a} {unit_a} {op} {b} {unit_b}}}"') == shown
    kelvin = script(f"({a} {unit_a} {op} {b} {unit_b}) => K").mean
    assert kelvin == pytest.approx(pint_kelvin(a, unit_a, op, b, unit_b), rel=1e-13)


def test_random_temperatures_and_rises_agree_with_python_and_pint():
    generator = random.Random(65)
    for _ in range(200):
        temperature = (round(generator.uniform(-100, 300), generator.randrange(3)), generator.choice(OFFSET))
        rise = (round(generator.uniform(-50, 50), generator.randrange(3)), generator.choice(RISES))
        op = generator.choice(["+", "-"])
        # A rise less a temperature means nothing; only the temperature comes first there.
        left, right = (temperature, rise) if op == "-" or generator.random() < 0.5 else (rise, temperature)
        source = f"{left[0]} {left[1]} {op} {right[0]} {right[1]}"
        got = script(source)
        assert str(got.unit) == temperature[1], source
        assert got == python_sum(left[0], left[1], op, right[0], right[1]), source
        expected = pint_kelvin(left[0], left[1], op, right[0], right[1])
        assert script(f"({source}) => K").mean == pytest.approx(expected, rel=1e-12, abs=1e-9), source


def test_an_uncertain_temperature_and_rise_keep_their_spread_and_correlation():
    got = script("(3 ± 0.3) degC + (7 ± 0.4) delta_degF")
    assert str(got.unit) == "degC"
    assert got.mean == pytest.approx(3 + 7 * 5 / 9, rel=1e-14)
    assert got.std_dev == pytest.approx((0.3**2 + (0.4 * 5 / 9) ** 2) ** 0.5, rel=1e-12)
    # The temperature's own spread cancels against itself.
    difference = script("t = (20 ± 0.5) degC\nt + 2 delta_degC - t")
    assert (difference.mean, difference.std_dev, str(difference.unit)) == (2.0, 0.0, "delta_degC")


@pytest.mark.parametrize(
    ("source", "shown"),
    [
        ("3 degC + 7 K", "283.15 K"),
        ("7 K + 3 degC", "283.15 K"),
        ("3 degC + 3 degC", "552.3 K"),
        ("7 delta_degC + 3 delta_degC", "10.0 delta_degC"),
        ("300 K + 7 delta_degC", "307.0 K"),
    ],
    ids=["kelvin-after", "kelvin-first", "two-temperatures", "two-rises", "kelvin-rise"],
)
def test_other_sums_stay_as_they_were(source, shown):
    assert script(f'"{{{source}}}"') == shown
