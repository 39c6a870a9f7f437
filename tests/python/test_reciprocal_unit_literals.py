"""A number followed by `1/unit` or `1/(unit)` is a quantity literal with that unit text,
under the rules of every literal's unit text; `N/unit` stays a division, except that a
unit with an offset divided into a value is the unit of its differences. pint is the
oracle for the values."""

import random

import pint
import pytest

from korvane._core import Interpreter

UREG = pint.UnitRegistry()


def run(source):
    return Interpreter().evaluate(source)[-1]


def refusal(source):
    with pytest.raises(ValueError) as raised:
        run(source)
    return str(raised.value)


@pytest.mark.parametrize(
    ("literal", "unit", "pint_text"),
    [
        ("2 1/m", "1/m", "2 / meter"),
        ("2 1/min", "Hz", "2 / minute"),
        ("2 1/(s)", "Hz", "2 / second"),
        ("3 1 / h", "Hz", "3 / hour"),
        ("0.5 1/(m*s)", "1/(m*s)", "0.5 / meter / second"),
        ("2 1/m * 3 m", "", "6"),
    ],
    ids=["metre", "minute", "group", "blanks", "composed", "then-a-product"],
)
def test_a_reciprocal_unit_after_a_number_is_the_literals_unit(literal, unit, pint_text):
    got = run(f"value = {literal}\nvalue => {unit}" if unit else literal)
    expected = UREG.parse_expression(pint_text)
    expected = expected.to(unit.replace("Hz", "hertz")).magnitude if unit else float(expected)
    assert got.mean == pytest.approx(expected, rel=1e-14)


def test_the_literal_keeps_its_unit_text():
    got = run("2 1/m")
    assert got.mean == 2.0 and str(got.unit) == "1/m"
    assert str(run("2 1/min").unit) == "1/min"


@pytest.mark.parametrize(
    ("definitions", "literal", "word"),
    [("s = 2", "120 1/s", "s"), ("h = 10 m", "0.5 1/h", "h"), ("m = 3 kg", "5 1/m", "m"),
     ("min = 2", "3 1/min", "min"), ("s = 2", "120 1/(s)", "s")],
    ids=["second", "hour", "metre", "minute", "group"],
)
def test_a_name_bound_like_the_unit_is_refused_as_in_every_literal(definitions, literal, word):
    message = refusal(f"{definitions}\n{literal}")
    assert f"Ambiguous '{word}' in the quantity literal `{literal}`:" in message
    assert "and KorvaneScript will not guess which one you meant." in message


def test_the_ambiguity_names_the_two_ways_to_write_a_reciprocal():
    message = refusal("s = 2\n120 1/s")
    assert message.endswith("Write `120 / s` to multiply by the variable, or `120 / \"s\"` to keep the unit.")
    assert run("s = 2\n120 / s").mean == 60.0
    assert run('s = 2\nv = 120 / "s"\nv => Hz').mean == 120.0


@pytest.mark.parametrize(
    ("source", "mean"),
    [("s = 4\n2/s", 0.5), ("x = 4\n2 1/x", 0.5), ("2 1/2", 1.0), ("2 1/(4)", 0.5), ("x = 3\n2 1/(x + 1)", 0.5)],
    ids=["bound-name", "unbound-word", "number", "group-of-a-number", "expression"],
)
def test_what_is_no_unit_after_one_over_stays_arithmetic(source, mean):
    got = run(source)
    assert got.mean == mean and str(got.unit) == ""


@pytest.mark.parametrize(
    ("source", "pint_unit", "factor"),
    [("2/degC", "delta_degC", 2.0), ("2/degF", "delta_degF", 2.0), ("x/degC", "delta_degC", 3.0),
     ("2/(degC)", "delta_degC", 2.0), ("2/celsius", "delta_degC", 2.0)],
    ids=["celsius", "fahrenheit", "name", "group", "word"],
)
def test_a_unit_with_an_offset_divided_into_a_value_is_its_difference(source, pint_unit, factor):
    got = run(f"x = 3\nvalue = {source}\nvalue => 1/K")
    expected = (factor / UREG.parse_units(pint_unit)).to(1 / UREG.kelvin).magnitude
    assert got.mean == pytest.approx(expected, rel=1e-14)


@pytest.mark.parametrize(
    ("source", "mean", "unit"),
    [("2 (m)^-1 => 1/m", 2.0, "1/m"), ("x = 4 Hz\nx => 1/s", 4.0, "1/s"), ("x = 0.5 1/h\nx => 1/(h)", 0.5, "1/(h)")],
    ids=["group-power", "hertz", "group"],
)
def test_a_reciprocal_unit_is_a_conversion_target(source, mean, unit):
    got = run(source)
    assert got.mean == pytest.approx(mean, rel=1e-14) and str(got.unit) == unit


def test_a_conversion_to_a_reciprocal_of_other_dimensions_is_a_mismatch_not_a_parse_error():
    assert refusal("x = 2 s\nx => 1/s").startswith("Unit mismatch")


def test_a_reciprocal_unit_is_a_declared_units_text():
    assert run("f(r: 1/s) = r * 2 s\nf(3 Hz)").mean == 6.0


def test_a_per_degree_literal_is_a_coefficient_per_kelvin():
    alpha = run("alpha = 12e-6 1/degC\nalpha => 1/K")
    assert alpha.mean == pytest.approx(1.2e-5, rel=1e-12)
    expansion = run("alpha = 12e-6 1/degC\nL0 = 2 m\nrise = L0 * alpha * 30 delta_degC\nrise => m")
    expected = (UREG.Quantity(12e-6, 1 / UREG.delta_degC) * UREG.Quantity(2, UREG.m) * UREG.Quantity(30, UREG.delta_degC))
    assert expansion.mean == pytest.approx(expected.to(UREG.m).magnitude, rel=1e-12)


@pytest.mark.parametrize(("text", "pint_unit"), [("2 1/degC", "1/delta_degC"), ("2 1/(degC)", "1/delta_degC"),
                                               ("0.6 1/degF", "1/delta_degF"), ("2 1 / °C", "1/delta_degC")])
def test_per_degree_literals_are_per_difference(text, pint_unit):
    expected = UREG.Quantity(float(text.split()[0]), pint_unit).to("1/K").magnitude
    assert run(f"{text} => 1/K").mean == pytest.approx(expected, rel=1e-12)


UNITS = ["m", "s", "min", "h", "kg", "km", "N", "J", "mm", "g", "W", "Pa"]


def random_reciprocal(generator):
    """A number before a reciprocal unit text as users write it, and pint's reading."""
    number = round(generator.uniform(0.01, 500), 3)
    first, second = generator.sample(UNITS, 2)
    shape = generator.choice(["1/{a}", "1/({a})", "1/({a}*{b})", "1 / {a}", "1/{a}/{b}", "1/{a}*{b}"])
    text = shape.format(a=first, b=second)
    return number, text, first, UREG.Quantity(number, UREG.parse_units(text.replace(" ", "")))


def test_random_reciprocal_literals_equal_pint_and_refuse_a_bound_name():
    generator = random.Random(1077)
    for _ in range(150):
        number, text, bound, expected = random_reciprocal(generator)
        base = expected.to_base_units()
        target = base_unit_text(base)
        # A value without dimensions is compared through a product with a metre.
        got = run(f"value = {number!r} {text}\nvalue => {target}" if target else
                  f"value = {number!r} {text}\nvalue * (1 m) => m")
        assert got.mean == pytest.approx(base.magnitude, rel=1e-12), text
        message = refusal(f"{bound} = 2\n{number!r} {text}")
        assert f"Ambiguous '{bound}' in the quantity literal" in message, text


def base_unit_text(quantity):
    """pint's base units of `quantity` as a unit text the script reads."""
    parts = []
    for name, power in quantity.units._units.items():
        symbol = {"meter": "m", "second": "s", "kilogram": "kg"}[name]
        parts.append(f"{symbol}^{int(power)}" if power != 1 else symbol)
    return "*".join(parts) if parts else ""
