"""A value in parentheses before a unit with an offset, `(expr) degC`, through Python's
evaluate: a temperature in that unit, equal to the literal written without parentheses,
its spread carried as `uncertainties` carries it; units without an offset keep the
product."""

import random

import pytest
import uncertainties

from korvane._core import Interpreter

OFFSET_UNITS = ["degC", "degF", "°C", "celsius", "fahrenheit"]


def value_of(source):
    return Interpreter().evaluate(source)[-1]


def same_quantity(a, b):
    return a.mean == b.mean and a.std_dev == b.std_dev and str(a.unit) == str(b.unit)


@pytest.mark.parametrize(
    ("grouped", "literal"),
    [
        ("(-10) degC", "-10 degC"),
        ("(2 - 5) degC", "-3 degC"),
        ("(0 - 40) degF", "-40 degF"),
        ("x = 5\n(x) degC", "5 degC"),
        ("(-10 ± 1) degC", "-10 ± 1 degC"),
        ("(10) degC", "10 degC"),
    ],
    ids=["negative", "difference", "fahrenheit", "name", "uncertain", "positive"],
)
def test_a_group_before_an_offset_unit_is_the_literal_without_parentheses(grouped, literal):
    assert same_quantity(value_of(grouped), value_of(literal))
    assert value_of(f"{grouped} == {literal}") is True


def test_random_groups_before_offset_units_equal_their_literals():
    generator = random.Random(3108)
    for _ in range(200):
        unit = generator.choice(OFFSET_UNITS)
        a = round(generator.uniform(-300, 300), 3)
        b = round(generator.uniform(-50, 50), 3)
        spread = round(generator.uniform(0.01, 5), 3)
        op = generator.choice(["+", "-", "*"])
        blanks = " " * generator.randrange(3)
        expected = uncertainties.ufloat(a, spread)
        expected = {"+": expected + b, "-": expected - b, "*": expected * b}[op]
        source = f"a = {a} ± {spread}\nb = {b}\n({blanks}a {op} b{blanks}) {unit}"
        got = value_of(source)
        assert str(got.unit) == str(value_of(f"1 {unit}").unit), source
        assert got.mean == pytest.approx(expected.nominal_value, rel=1e-12, abs=1e-12), source
        assert got.std_dev == pytest.approx(expected.std_dev, rel=1e-9), source


def test_a_group_keeps_its_lineage():
    interpreter = Interpreter()
    interpreter.evaluate("y = 3 ± 0.5")
    difference = interpreter.evaluate("(y) degC - (y) degC")[0]
    assert difference.mean == 0.0 and difference.std_dev == 0.0
    absolute = interpreter.evaluate("(y) degC => K")[0]
    assert absolute.mean == pytest.approx(276.15, rel=1e-15) and absolute.std_dev == pytest.approx(0.5, rel=1e-15)


@pytest.mark.parametrize("source", ["(2 m) degC", "x = 2 m\n(x) degF", "(1 K) celsius"], ids=["literal", "name", "kelvin"])
def test_a_group_with_dimensions_before_an_offset_unit_is_refused(source):
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(source)
    assert str(raised.value).startswith("Unit mismatch: expected '', got '")


@pytest.mark.parametrize(
    ("source", "mean", "unit"),
    [("x = 5\n(x) K", 5.0, "K"), ("x = 5\n(x) m", 5.0, "m"), ("(2 - 5) delta_degC", -3.0, "delta_degC")],
    ids=["kelvin", "metre", "temperature-difference"],
)
def test_a_group_before_a_unit_without_offset_is_a_product(source, mean, unit):
    got = value_of(source)
    assert got.mean == mean and str(got.unit) == unit
