"""Whatever value stands before a unit — a literal's number, a vector, a group, a call's
result, a range, a loop's range, a group around the unit, the unit to the power 1 — is
that value in that unit, element by element, as its literal is; before other units the
product stays. pint is the oracle for the values."""

import math
import random

import pint
import pytest

from korvane._core import Interpreter

UREG = pint.UnitRegistry()
PINT_UNITS = {"degC": UREG.degC, "degF": UREG.degF, "°C": UREG.degC}


def run(source):
    return Interpreter().evaluate(source)[-1]


def items(value):
    return list(value) if isinstance(value, list) else [value]


def kelvin_of(source, definitions=""):
    """The value of `source` in kelvin, element by element."""
    return [q.mean for q in items(run(f"{definitions}value = {source}\nvalue => K"))]


def pint_kelvin(numbers, unit):
    return [UREG.Quantity(number, PINT_UNITS[unit]).to(UREG.kelvin).magnitude for number in numbers]


# source, the definitions before it, the numbers, their unit.
ROWS = [
    ("linspace(20, 22, 2) degC", "use * from array\n", [20.0, 22.0], "degC"),
    ("round(20.4) degC", "", [20.0], "degC"),
    ("f(20) degC", "f(a) = a\n", [20.0], "degC"),
    ("20 (degC)", "", [20.0], "degC"),
    ("[20, 22] (degC)", "", [20.0, 22.0], "degC"),
    ("-5 (degC)", "", [-5.0], "degC"),
    ("[20, 22] degC^1", "", [20.0, 22.0], "degC"),
    ("(v) degC^1", "v = [20, 22]\n", [20.0, 22.0], "degC"),
    ("[20, 22] °C^1", "", [20.0, 22.0], "°C"),
    ("[20, 22] degF^1", "", [20.0, 22.0], "degF"),
    ("f(20) degC^1", "f(a) = a\n", [20.0], "degC"),
    ("abs(-3.5) (degF)", "", [3.5], "degF"),
    ("max(20, 30) degF", "", [30.0], "degF"),
]


@pytest.mark.parametrize(("source", "definitions", "numbers", "unit"), ROWS, ids=[row[0] for row in ROWS])
def test_a_value_before_an_offset_unit_is_that_value_in_the_unit(source, definitions, numbers, unit):
    got = items(run(definitions + source))
    assert [q.mean for q in got] == numbers
    assert kelvin_of(source, definitions) == pytest.approx(pint_kelvin(numbers, unit), rel=1e-14)
    literals = items(run("[" + ", ".join(f"{n!r} {unit}" for n in numbers) + "]"))
    assert [(q.mean, q.std_dev) for q in got] == [(q.mean, q.std_dev) for q in literals]
    if len(numbers) == 1:
        assert run(f"{definitions}{source} == {numbers[0]!r} {unit}") is True


def test_a_call_before_an_offset_unit_keeps_the_spread_and_lineage_of_its_value():
    definitions = "f(a) = a\ny = 20 ± 0.5\n"
    got = run(definitions + "f(y) degC")
    literal = run("20 ± 0.5 degC")
    assert (got.mean, got.std_dev, str(got.unit)) == (literal.mean, literal.std_dev, str(literal.unit))
    difference = run(definitions + "f(y) degC - (y) degC")
    assert difference.mean == 0.0 and difference.std_dev == 0.0


def test_a_group_around_the_unit_in_a_bound_of_an_integral_is_a_temperature():
    got = run('use integral from calc\nintegral("1", "x", 0 (degC), 10 (degC))')
    expected = (UREG.Quantity(10, UREG.degC) - UREG.Quantity(0, UREG.degC)).to(UREG.kelvin).magnitude
    assert run('use integral from calc\nr = integral("1", "x", 0 (degC), 10 (degC))\nr => K').mean == expected
    assert got.mean == pytest.approx(expected, rel=1e-14)


def test_a_range_before_an_offset_unit_is_the_range_of_its_literals():
    grouped = run("for t in (20..22) degC { t }")
    written = run("for t in 20 degC .. 22 degC { t }")
    assert [(q.mean, str(q.unit)) for q in grouped] == [(q.mean, str(q.unit)) for q in written]
    assert [q.mean for q in grouped] == [20.0, 21.0]
    assert {str(q.unit) for q in grouped} == {str(run("1 degC").unit)}
    assert run("r = 20..22\n(r) degF") == run("20 degF .. 22 degF")


def test_the_value_before_the_unit_is_the_last_factor_as_a_literals_number_is():
    definitions = "f(a) = a\n"
    for written, literal in [("2 * f(20) degC", "2 * 20 degC"), ("x / f(4) degC", "x / 4 degC")]:
        got = run(f"{definitions}x = 3\n{written}")
        expected = run(f"{definitions}x = 3\n{literal}")
        assert got.mean == expected.mean and str(got.unit) == str(expected.unit), written


@pytest.mark.parametrize(
    "source",
    ["f(a) = a\nf(2 m) degC", "use * from array\nlinspace(1 m, 2 m, 2) degF", "r = 1 m .. 3 m\n(r) degC"],
    ids=["call", "vector", "range"],
)
def test_a_value_with_dimensions_before_an_offset_unit_is_refused(source):
    with pytest.raises(ValueError) as raised:
        run(source)
    assert str(raised.value).startswith("Unit mismatch: expected '', got 'm'")


@pytest.mark.parametrize(
    ("source", "mean", "unit"),
    [
        ("(2 m) s", 2.0, "m * s"),
        ("f(a) = a\nf(20) m", 20.0, "m"),
        ("f(a) = a\nf(2) delta_degC", 2.0, "delta_degC"),
        ("degC = 3\nf(a) = a\nf(2) degC", 6.0, ""),
        ("f(a) = a\nf(2) * degC => K", 2 * 274.15, "K"),
    ],
    ids=["group-and-metre", "call-and-metre", "call-and-difference", "name-bound-like-the-unit", "written-product"],
)
def test_other_units_and_bound_names_keep_the_product(source, mean, unit):
    got = run(source)
    assert got.mean == pytest.approx(mean, rel=1e-14) and str(got.unit) == unit


def random_shape(generator, number):
    """A shape a user writes around `number` and the number it gives."""
    kind = generator.choice(["linspace", "abs", "round", "floor", "sqrt", "min", "max", "function", "group"])
    if kind == "linspace":
        end = number + generator.randint(1, 40)
        count = generator.randint(2, 5)
        step = (end - number) / (count - 1)
        return f"linspace({number!r}, {end!r}, {count})", [number + i * step for i in range(count)]
    if kind == "abs":
        return f"abs({-number!r})", [abs(number)]
    if kind == "round":
        return f"round({number!r})", [float(round(number))]
    if kind == "floor":
        return f"floor({number!r})", [float(math.floor(number))]
    if kind == "sqrt":
        square = abs(number) * abs(number)
        return f"sqrt({square!r})", [math.sqrt(square)]
    if kind in ("min", "max"):
        other = round(generator.uniform(-100, 200), 2)
        return f"{kind}({number!r}, {other!r})", [(min if kind == "min" else max)(number, other)]
    if kind == "function":
        return f"f({number!r})", [number + 1.0]
    return f"({number!r})", [number]


def test_random_shapes_before_offset_units_equal_their_literals():
    generator = random.Random(77)
    for _ in range(300):
        number = round(generator.uniform(-100, 200), 2)
        shape, numbers = random_shape(generator, number)
        unit = generator.choice(["degC", "degF"])
        if generator.random() < 0.3:
            unit_text = generator.choice([f"({unit})", f"{unit}^1"])
        else:
            unit_text = unit
        source = f"use * from array\nf(a) = a + 1\n{shape} {unit_text}"
        got = items(run(source))
        in_kelvin = kelvin_of(f"{shape} {unit_text}", "use * from array\nf(a) = a + 1\n")
        expected = pint_kelvin(numbers, unit)
        literals = [run(f"{n!r} {unit}") for n in numbers]
        right = (
            len(got) == len(numbers)
            and all(q.mean == pytest.approx(n, rel=1e-12, abs=1e-12) for q, n in zip(got, numbers))
            and all(q.std_dev == lit.std_dev for q, lit in zip(got, literals))
            and in_kelvin == pytest.approx(expected, rel=1e-12, abs=1e-9)
        )
        assert right, source
