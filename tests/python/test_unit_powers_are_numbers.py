"""A unit's power is a number. A name or an expression written as a power right after a
unit or a group of units is refused with a message showing both ways to write what was
meant; a literal whose unit begins with a group takes the group's own power, negative
powers included (`2 (m/s)^-1` is 2 s/m), in scripts, `evaluate` and calc texts alike,
and agrees with pint."""

import random

import pint
import pytest

from korvane._core import Interpreter
from script_bridge import evaluation_refusal as refusal

UREG = pint.UnitRegistry()


def values(source):
    return Interpreter().evaluate(source)


SYMBOLS = {"meter": "m", "second": "s", "kilogram": "kg"}


def in_base_units(source, expected):
    """The script's value of `source` converted to the SI base units pint gives it."""
    target = "*".join(f"{SYMBOLS[name]}^{power:g}" for name, power in expected.unit_items())
    return values(f"({source}) => {target}")[-1]


@pytest.mark.parametrize(
    ("source", "message"),
    [
        ("n = 2\n9.81 m/s^n",
         "a unit's power must be a number: write 9.81 m/s^2, or (9.81 m/s)^n for the power of the value"),
        ("n = 2\n9.81 m/(s)^n",
         "a unit's power must be a number: write 9.81 m/(s)^2, or (9.81 m/(s))^n for the power of the value"),
        ("n = 2\n3 m^n", "a unit's power must be a number: write 3 m^2, or (3 m)^n for the power of the value"),
        ("n = 2\n2.4 kg*m^(n + 1)",
         "a unit's power must be a number: write 2.4 kg*m^2, or (2.4 kg*m)^(n + 1) for the power of the value"),
        ("n = 2\n(1.5 ± 0.1) m ^ n",
         "a unit's power must be a number: write (1.5 ± 0.1) m^2, or ((1.5 ± 0.1) m)^n for the power of the value"),
        ("n = 2\n[1, 2] m^n",
         "a unit's power must be a number: write [1, 2] m^2, or ([1, 2] m)^n for the power of the value"),
        ("f(n) = 4 s^n\nf(2)", "a unit's power must be a number: write 4 s^2, or (4 s)^n for the power of the value"),
        ('use * from calc\nintegral("3 m^k * t", "t", 0, 1)',
         "a unit's power must be a number: write 3 m^2, or (3 m)^k for the power of the value"),
    ],
    ids=["issue-row", "group", "one-unit", "expression", "uncertain-group", "vector", "function", "calc-text"],
)
def test_a_name_as_a_units_power_is_refused(source, message):
    assert message in refusal(source)


@pytest.mark.parametrize(
    ("source", "mean", "unit"),
    [
        ("n = 2\n(9.81 m/s)^n", 96.2361, "m^2 * s^-2"),
        ("n = 2\n9.81 m/s^2", 9.81, "m/s^2"),
        ("x = 3\nn = 2\n2 (x)^n", 18.0, ""),
        ("n = 2\n2 (m)^n", 2.0, "m^2"),
    ],
    ids=["whole-value", "number-power", "variable-in-parentheses", "unit-in-parentheses-as-a-product"],
)
def test_the_readings_that_stay(source, mean, unit):
    got = values(source)[-1]
    assert got.mean == pytest.approx(mean, rel=1e-15)
    assert str(got.unit) == unit


@pytest.mark.parametrize(
    ("source", "same_as", "pint_text"),
    [
        ("2 (m/s)^-1", "2 s/m", "2 / (meter / second)"),
        ("2 (m)^-1", "2 m^-1", "2 / meter"),
        ("2.4 (kg)^-2", "2.4 kg^-2", "2.4 / kilogram ** 2"),
        ("2 (km/h)^-1", "2 h/km", "2 / (kilometer / hour)"),
        ("0.3 (kg*m)^-2", "0.3 kg^-2*m^-2", "0.3 / (kilogram * meter) ** 2"),
        ("-1.7 (m/s)^-1", "-1.7 s/m", "-1.7 / (meter / second)"),
        ("1.5 (s)^-1*m", "1.5 m/s", "1.5 * meter / second"),
        ("(2) (m/s)^-1", "2 s/m", "2 / (meter / second)"),
        ("2 (m/s) ^ -2", "2 s^2/m^2", "2 / (meter / second) ** 2"),
    ],
    ids=["issue-speed", "issue-metre", "issue-kilogram", "scaled", "product-group", "negative", "group-then-unit",
         "value-in-parentheses", "blanks"],
)
def test_a_group_at_the_start_of_a_unit_takes_its_power(source, same_as, pint_text):
    expected = UREG(pint_text).to_base_units()
    got = in_base_units(source, expected)
    assert got.mean == pytest.approx(expected.magnitude, rel=1e-13)
    assert got.mean == pytest.approx(in_base_units(same_as, expected).mean, rel=1e-15)
    # The same literal in a calc text that the script evaluates.
    integral = values(f'use * from calc\nintegral("{source} * t", "t", 0, 1)')[-1]
    assert in_base_units(f"{integral.mean} {integral.unit}", expected).mean == pytest.approx(
        expected.magnitude / 2, rel=1e-12)


def test_an_uncertain_value_before_a_group_keeps_its_spread():
    got = values("(1.5 ± 0.1) (m/s)^-1 => s/m")[-1]
    assert (got.mean, got.std_dev, str(got.unit)) == (1.5, 0.1, "s/m")


def test_random_grouped_units_with_negative_powers_agree_with_pint():
    generator = random.Random(6903)
    units = [("m", "meter"), ("s", "second"), ("kg", "kilogram"), ("km", "kilometer"), ("h", "hour"),
             ("g", "gram"), ("min", "minute"), ("cm", "centimeter")]
    checked = 0
    for _ in range(170):
        value = round(generator.uniform(-50, 50), generator.randrange(1, 4))
        inner = generator.sample(units, generator.randrange(1, 3))
        ops = [generator.choice("*/") for _ in inner[1:]]
        power = -generator.randrange(1, 4)
        script_group = inner[0][0] + "".join(op + unit[0] for op, unit in zip(ops, inner[1:]))
        pint_group = inner[0][1] + "".join(f" {op} {unit[1]}" for op, unit in zip(ops, inner[1:]))
        if UREG(pint_group).dimensionless:
            continue
        source = f"{value} ({script_group})^{power}"
        checked += 1
        expected = (value * UREG(f"({pint_group})") ** power).to_base_units()
        got = in_base_units(source, expected)
        assert got.mean == pytest.approx(expected.magnitude, rel=1e-12), source
    assert checked >= 150
