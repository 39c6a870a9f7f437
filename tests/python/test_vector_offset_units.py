"""A vector literal, or a vector in parentheses, followed by a unit with an offset is the
vector of each element followed by that unit: every element is what its own scalar
literal gives (`[20, 22] degC` is [20 degC, 22 degC]), through `evaluate` and through a
KvnModuleCore's functions; an element with dimensions is a "Unit mismatch" as
`(2 m) degC` is; units without an offset keep the product."""

import random

import pint
import pytest
import uncertainties

from korvane._core import Interpreter, KvnModuleCore
from script_bridge import evaluation_refusal as refusal

UREG = pint.UnitRegistry()
PINT_NAMES = {"degC": "degC", "degF": "degF", "°C": "degC", "celsius": "degC", "fahrenheit": "degF"}


def values(source):
    return Interpreter().evaluate(source)[-1]


def described(quantity):
    return (quantity.mean, quantity.std_dev, str(quantity.unit))


@pytest.mark.parametrize(
    ("source", "scalars"),
    [
        ("[20, 22, 21] degC", ["20 degC", "22 degC", "21 degC"]),
        ("[-5] degC", ["-5 degC"]),
        ("[68, 72] degF", ["68 degF", "72 degF"]),
        ("v = [20, 22]\n(v) degC", ["20 degC", "22 degC"]),
        ("[20, 22, 21] degC => degC", ["20 degC", "22 degC", "21 degC"]),
        ("[20, 22] degC + [1, 1] K", ["20 degC + 1 K", "22 degC + 1 K"]),
        ("[20 ± 0.5, -3.2] degC", ["20 ± 0.5 degC", "-3.2 degC"]),
        ("[0.3, 1.7] °C => K", ["0.3 °C => K", "1.7 °C => K"]),
        ("[50 cm / 1 m] degC", ["(50 cm / 1 m) degC"]),
        ("([1.5, 2.5]) degF", ["1.5 degF", "2.5 degF"]),
    ],
    ids=["celsius", "negative", "fahrenheit", "name-in-parentheses", "converted", "plus-kelvin", "uncertain",
         "to-kelvin", "ratio", "literal-in-parentheses"],
)
def test_each_element_is_its_scalar_literal(source, scalars):
    got = values(source)
    assert [described(q) for q in got] == [described(values(s)) for s in scalars]


def test_the_plus_kelvin_row_is_in_kelvin():
    assert [described(q) for q in values("[20, 22] degC + [1, 1] K")] == [(294.15, 0.0, "K"), (296.15, 0.0, "K")]


def test_nested_vectors_follow_the_unit_to_every_element():
    got = values("[[1, 2], [3]] degC")
    assert [[described(q) for q in row] for row in got] == [
        [(1.0, 0.0, "degC"), (2.0, 0.0, "degC")],
        [(3.0, 0.0, "degC")],
    ]


@pytest.mark.parametrize(
    ("source", "scalar"),
    [
        ("[2 m] degC", "(2 m) degC"),
        ("[20, 1 K] degC", "(1 K) degC"),
        ("v = [1, 2 s]\n(v) degF", "(2 s) degF"),
    ],
    ids=["metre", "kelvin-element", "name"],
)
def test_an_element_with_dimensions_is_a_unit_mismatch_as_its_scalar(source, scalar):
    assert refusal(source) == refusal(scalar)
    assert refusal(source).startswith("Unit mismatch: expected '', got '")


@pytest.mark.parametrize(
    ("source", "shown"),
    [("[1, 2] m", ["1.0 m", "2.0 m"]), ("[3, 4] km/h", ["3.0 km/h", "4.0 km/h"]), ("v = [2, 3]\n(v) K", ["2.0 K", "3.0 K"])],
    ids=["metre", "speed", "kelvin"],
)
def test_units_without_an_offset_keep_the_product(source, shown):
    assert [str(q) for q in values(source)] == shown


def test_a_module_function_gives_the_same_vectors():
    module = KvnModuleCore.from_source("temps", "readings() = [20, 22, 21] degC\nwarm(v) = (v) degF\n")
    assert [described(q) for q in module.invoke("readings", [])] == [(20.0, 0.0, "degC"), (22.0, 0.0, "degC"),
                                                                    (21.0, 0.0, "degC")]
    assert [described(q) for q in module.invoke("warm", [[68, -4.5]])] == [(68.0, 0.0, "degF"), (-4.5, 0.0, "degF")]


def number_text(generator):
    """A reading as users write them: a few decimals, sometimes negative, sometimes large."""
    value = round(generator.uniform(-60, 120), generator.randrange(4))
    if generator.random() < 0.1:
        value = round(generator.uniform(-459, 2000), generator.randrange(3))
    return f"{value}"


def test_random_vectors_of_offset_unit_literals_equal_their_scalar_literals_and_pint():
    generator = random.Random(6901)
    checked = 0
    for _ in range(300):
        unit = generator.choice(list(PINT_NAMES))
        size = generator.randrange(1, 6)
        elements = []
        for _ in range(size):
            number = number_text(generator)
            spread = round(generator.uniform(0.01, 2), 2) if generator.random() < 0.3 else None
            elements.append((number, spread))
        written = ", ".join(n if s is None else f"{n} ± {s}" for n, s in elements)
        form = generator.randrange(3)
        source = {0: f"[{written}] {unit}", 1: f"v = [{written}]\n(v) {unit}", 2: f"([{written}]) {unit}"}[form]
        got = values(source)
        assert len(got) == size, source
        for (number, spread), element in zip(elements, got):
            scalar = values(f"{number} {unit}" if spread is None else f"{number} ± {spread} {unit}")
            assert described(element) == described(scalar), source
            checked += 1
        in_kelvin = values(f"[{written}] {unit} => K")
        for (number, spread), element in zip(elements, in_kelvin):
            reading = float(number) if spread is None else uncertainties.ufloat(float(number), spread)
            oracle = UREG.Quantity(reading, PINT_NAMES[unit]).to("kelvin").magnitude
            assert element.mean == pytest.approx(getattr(oracle, "nominal_value", oracle), rel=1e-12, abs=1e-9), source
            assert element.std_dev == pytest.approx(getattr(oracle, "std_dev", 0.0), rel=1e-9, abs=1e-12), source
    assert checked >= 300  # every vector holds at least one element
