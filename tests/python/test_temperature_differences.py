"""A named temperature difference (delta_degC, delta_degF) is never read as a temperature:
converting it to a unit with an offset is refused with a message naming the difference
unit of that scale, a difference minus a temperature is a "Unit mismatch" in the script
as in Python's Quantity, and conversions to K or to another difference unit agree with
pint."""

import random

import pint
import pytest

from korvane._core import Interpreter, Quantity, UnitRegistry
from script_bridge import evaluation_refusal as refusal

UREG = pint.UnitRegistry()
UNITS = UnitRegistry.from_conf()
PINT_NAMES = {"delta_degC": "delta_degC", "delta_degF": "delta_degF", "K": "kelvin", "degR": "degR"}


def script(source):
    return Interpreter().evaluate(source)[-1]


@pytest.mark.parametrize(
    ("source", "message"),
    [
        ("15 delta_degC => degF", "15 delta_degC is a temperature difference: convert it to delta_degF"),
        ("15 delta_degC => degC", "15 delta_degC is a temperature difference: convert it to delta_degC"),
        ("27 delta_degF => degC", "27 delta_degF is a temperature difference: convert it to delta_degC"),
        ("-2.5 delta_degF => °C", "-2.5 delta_degF is a temperature difference: convert it to delta_degC"),
        ("15 delta_celsius => fahrenheit", "15 delta_celsius is a temperature difference: convert it to delta_fahrenheit"),
        ("0.3 degC_delta => °F", "0.3 degC_delta is a temperature difference: convert it to delta_degF"),
        ("(15 ± 0.5) delta_degC => degF", "15.0 ± 0.5 delta_degC is a temperature difference: convert it to delta_degF"),
        ("[15, 20] delta_degC => degF", "15 delta_degC is a temperature difference: convert it to delta_degF"),
        ("x = 4 delta_degF\nx => degF", "4 delta_degF is a temperature difference: convert it to delta_degF"),
    ],
    ids=["celsius-to-fahrenheit", "celsius-to-celsius", "fahrenheit-to-celsius", "negative-to-sign", "long-names",
         "suffix-name", "uncertain", "vector", "name"],
)
def test_a_difference_is_never_converted_to_a_unit_with_an_offset(source, message):
    assert refusal(source) == message


@pytest.mark.parametrize(
    ("source", "python"),
    [
        ("15 delta_degC - 20 degC", ((15, "delta_degC"), (20, "degC"))),
        ("9 delta_degF - 32 degF", ((9, "delta_degF"), (32, "degF"))),
        ("1 delta_degC - 3 degF", ((1, "delta_degC"), (3, "degF"))),
    ],
    ids=["celsius", "fahrenheit", "mixed"],
)
def test_a_difference_minus_a_temperature_is_refused_in_the_words_python_uses(source, python):
    (a, unit_a), (b, unit_b) = python
    with pytest.raises(TypeError) as caught:
        Quantity(a, UNITS.get_unit(unit_a)) - Quantity(b, UNITS.get_unit(unit_b))
    assert refusal(source) == str(caught.value) == "Unit mismatch"


def test_differences_convert_to_kelvin_and_other_differences_as_pint_does():
    generator = random.Random(69)
    for _ in range(200):
        value = round(generator.uniform(-400, 400), generator.randrange(4))
        source_unit = generator.choice(["delta_degC", "delta_degF"])
        target = generator.choice(["delta_degC", "delta_degF", "K", "degR"])
        got = script(f"{value} {source_unit} => {target}")
        expected = UREG.Quantity(value, source_unit).to(PINT_NAMES[target]).magnitude
        assert str(got.unit) == target
        assert got.mean == pytest.approx(expected, rel=1e-12, abs=1e-12), (value, source_unit, target)


def test_random_differences_to_offset_units_are_refused_where_pint_refuses():
    generator = random.Random(6904)
    for _ in range(100):
        value = round(generator.uniform(-400, 400), generator.randrange(4))
        source_unit = generator.choice(["delta_degC", "delta_degF"])
        target = generator.choice(["degC", "degF"])
        with pytest.raises(pint.errors.DimensionalityError):
            UREG.Quantity(value, source_unit).to(target)
        message = refusal(f"{value} {source_unit} => {target}")
        assert message.endswith(f" {source_unit} is a temperature difference: convert it to delta_{target}"), message
        assert float(message.split(" ")[0]) == value
