"""A power written after a group of units in parentheses (`2 m/(s)^2`) is the group's,
in a literal of a script, of Python's evaluate and of a calc text alike: the literal is
the one written without the parentheses, and pint reads the same value."""

import random

import pint
import pytest

from korvane._core import Interpreter

UREG = pint.UnitRegistry()


def value_of(source):
    return Interpreter().evaluate(source)[-1]


def in_base_units(source, base):
    """The script value of `source` converted to `base` (written as the script writes it)."""
    return value_of(f"({source}) => {base}").mean


def pint_in_base_units(magnitude, unit, base):
    return UREG.Quantity(magnitude, unit.replace("^", "**")).to(base.replace("^", "**")).magnitude


# grouped literal, the same without parentheses, pint's unit, coherent unit to compare in
ROWS = [
    ("2 m/(s)^2", "2 m/s^2", "m/s^2", "m/s^2"),
    ("1 kg*m/(s)^2", "1 kg*m/s^2", "kg*m/s^2", "N"),
    ("5 N/(m)^2", "5 N/m^2", "N/m^2", "Pa"),
    ("2 m/(s*kg)^2", "2 m/(s^2*kg^2)", "m/(s^2*kg^2)", "m/(s^2*kg^2)"),
    ("2 m^2/(s)^3", "2 m^2/s^3", "m^2/s^3", "W/kg"),
    ("4 kg/(m/s)^2", "4 kg*s^2/m^2", "kg*s^2/m^2", "kg*s^2/m^2"),
    ("1 km/(h)^2", "1 km/h^2", "km/hour^2", "m/s^2"),
    ("0.3 m/(s)^-2", "0.3 m*s^2", "m*s^2", "m*s^2"),
    ("1.7 kg/(m) ^ 3", "1.7 kg/m^3", "kg/m^3", "kg/m^3"),
    ("2.4 m^(1/2)", "2.4 m^(1/2)", "m^0.5", "m^(1/2)"),
]


@pytest.mark.parametrize(
    ("grouped", "plain", "pint_unit", "base"), ROWS,
    ids=["m-per-s2", "kg-m-per-s2", "N-per-m2", "group-of-two", "m2-per-s3", "group-with-division", "km-per-h2",
         "negative-power", "spaced-power", "fraction-power"],
)
def test_a_power_after_a_group_is_the_groups(grouped, plain, pint_unit, base):
    got = value_of(grouped)
    assert got == value_of(plain)
    magnitude = float(grouped.split()[0])
    assert in_base_units(grouped, base) == pytest.approx(pint_in_base_units(magnitude, pint_unit, base), rel=1e-12)


@pytest.mark.parametrize(
    ("grouped", "plain"),
    [
        ('integral("2 m/(s)^2 * x", "x", 0, 1)', 'integral("2 m/s^2 * x", "x", 0, 1)'),
        ('integral("0.3 km/(h)^2 * x^2", "x", 0, 3)', 'integral("0.3 km/h^2 * x^2", "x", 0, 3)'),
        ('deriv("1.7 kg/(m)^3 * x^2", "x")', 'deriv("1.7 kg/m^3 * x^2", "x")'),
        ('limit("2.4 N/(m)^2 * x", "x", 1)', 'limit("2.4 N/m^2 * x", "x", 1)'),
    ],
    ids=["integral", "integral-km-per-h2", "deriv", "limit"],
)
def test_a_calc_text_reads_the_group_as_the_script_does(grouped, plain):
    assert value_of("use * from calc\n" + grouped) == value_of("use * from calc\n" + plain)


def test_integral_of_a_grouped_literal_is_half_its_value():
    got = value_of('use * from calc\nintegral("2 m/(s)^2 * x", "x", 0, 1) => m/s^2')
    assert got.mean == pytest.approx(UREG.Quantity(1, "m/s**2").magnitude, rel=1e-12)


def test_random_grouped_units_equal_their_plain_forms():
    generator = random.Random(65)
    words = {"s": "s", "h": "hour", "min": "minute", "m": "m", "km": "km", "kg": "kg", "g": "g", "N": "N"}
    for _ in range(150):
        magnitude = generator.choice([0.3, 1.7, 2.4, 7, 36.5, 0.001])
        top = generator.choice(list(words))
        inner = generator.sample(list(words), generator.randrange(1, 3))
        power = generator.choice([1, 2, 3, -1, -2])
        joined = "*".join(inner)
        grouped = f"{magnitude} {top}/({joined})^{power}"
        plain = f"{magnitude} {top}/({'*'.join(f'{w}^{power}' for w in inner)})"
        got = value_of(grouped)
        assert got == value_of(plain), grouped
        pint_unit = f"{words[top]}/({'*'.join(f'{words[w]}**{power}' for w in inner)})"
        expected = UREG.Quantity(magnitude, pint_unit).to_base_units()
        base_text = " * ".join(
            f"{unit}^{int(exponent)}" for unit, exponent in (
                ({"meter": "m", "second": "s", "kilogram": "kg"}[str(name)], power_of)
                for name, power_of in expected.unit_items()))
        if not base_text:
            continue  # no dimensions: nothing to convert to
        converted = value_of(f"({grouped}) => {base_text}")
        assert converted.mean == pytest.approx(expected.magnitude, rel=1e-12), grouped


def test_a_literal_with_an_uncertainty_keeps_it_under_a_group_power():
    for source in ["(2 ± 0.1) m/(s)^2", "2 ± 0.1 m/(s)^2", "2 m/(s)^2 ± 10 cm/(s)^2"]:
        got = value_of(source)
        assert (got.mean, got.std_dev) == (2.0, 0.1), source
        assert value_of(f"({source}) => m/s^2").mean == 2.0, source
