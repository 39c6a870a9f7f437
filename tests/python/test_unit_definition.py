"""UnitDefinition: a stand-alone scalar conversion rule (linear, offset or
logarithmic) between a unit and its coherent base unit."""

import math

import pytest

from korvane._core import DimVector, UnitDefinition

LENGTH = DimVector({"L": 1})
TEMPERATURE = DimVector({"O": 1})


def celsius():
    return UnitDefinition("degC", TEMPERATURE, "offset", scale=1.0, offset=273.15)


def fahrenheit():
    return UnitDefinition("degF", TEMPERATURE, "offset", scale=0.5555555555555556, offset=255.3722222222222)


def test_a_linear_definition_with_the_defaults():
    metre = UnitDefinition("m", LENGTH, "linear")
    assert metre.scale() == 1.0
    assert metre.offset() == 0.0
    assert metre.is_linear is True
    assert metre.kind == "delta"
    assert metre.name is None
    assert metre.allow_prefixes is True
    assert metre.symbol == "m"
    assert metre.dimension == LENGTH
    assert repr(metre) == "UnitDefinition('m', L)"


@pytest.mark.parametrize(
    ("definition", "method", "value", "expected"),
    [
        (UnitDefinition("km", LENGTH, "linear", scale=1000), "to_base", 2, 2000.0),
        (UnitDefinition("km", LENGTH, "linear", scale=1000), "from_base", 2000, 2.0),
        (celsius(), "to_base", 0, 273.15),
        (celsius(), "from_base", 273.15, 0.0),
        (fahrenheit(), "to_base", 32, 32 * 0.5555555555555556 + 255.3722222222222),
        (UnitDefinition("dB", DimVector({}), "logarithmic"), "to_base", 10, 10.0),
        (UnitDefinition("dB", DimVector({}), "logarithmic"), "to_base", 20, 100.0),
        (UnitDefinition("dB", DimVector({}), "logarithmic"), "from_base", 1000, 30.0),
        (UnitDefinition("dB", DimVector({}), "logarithmic"), "from_base", 0, -math.inf),
        (UnitDefinition("Np", DimVector({}), "logarithmic", factor=20, reference=2e-5), "to_base", 20,
         10 ** (20 / 20) * 2e-5),
        (UnitDefinition("z", LENGTH, "linear", scale=0.0), "from_base", 1, math.inf),
    ],
    ids=["linear-to", "linear-from", "offset-to", "offset-from", "fahrenheit-to", "log-to-10", "log-to-20",
         "log-from", "log-of-zero", "log-with-reference", "zero-scale"],
)
def test_conversions_to_and_from_the_base_unit(definition, method, value, expected):
    assert getattr(definition, method)(value) == expected


def test_fahrenheit_is_273_15_kelvin_at_32_and_converts_exactly_as_floats_do():
    assert fahrenheit().to_base(32) == 273.15
    assert fahrenheit().convert_to(32, celsius()) == 0.0
    # 0 °C to °F: (273.15 - 255.3722222222222) / 0.5555555555555556 in IEEE doubles.
    assert celsius().convert_to(0, fahrenheit()) == 31.999999999999986
    assert celsius().convert_to(0, fahrenheit()) == (0 * 1.0 + 273.15 - 255.3722222222222) / 0.5555555555555556
    same = celsius()
    assert same.convert_to(12.5, same) == 12.5


def test_convert_to_ignores_dimensions():
    metre = UnitDefinition("m", LENGTH, "linear")
    second = UnitDefinition("ms", DimVector({"T": 1}), "linear", scale=0.001)
    assert metre.convert_to(3, second) == 3000.0


def test_a_nan_passes_through_without_an_exception():
    assert math.isnan(UnitDefinition("x", LENGTH, "linear").to_base(math.nan))
    assert math.isnan(UnitDefinition("x", LENGTH, "logarithmic", reference=0.0).from_base(0.0))


@pytest.mark.parametrize(
    ("kind", "expected"),
    [("absolute", "point"), ("point", "point"), ("delta", "delta"), ("Point", "delta"), ("level", "delta")],
)
def test_only_absolute_and_point_mean_point(kind, expected):
    assert UnitDefinition("K", TEMPERATURE, "linear", kind=kind).kind == expected


@pytest.mark.parametrize(
    ("arguments", "scale", "offset", "is_linear"),
    [
        ({"converter_kind": "linear", "scale": 2, "offset": 5.0}, 2.0, 0.0, True),
        ({"converter_kind": "offset", "scale": 2, "offset": 5}, None, 5.0, False),
        ({"converter_kind": "logarithmic", "scale": 2, "offset": 5.0}, None, 0.0, False),
    ],
    ids=["linear-drops-offset", "offset", "logarithmic"],
)
def test_scale_and_offset_report_only_what_the_converter_uses(arguments, scale, offset, is_linear):
    definition = UnitDefinition("u", LENGTH, **arguments)
    assert definition.scale() == scale
    assert definition.offset() == offset
    assert definition.is_linear is is_linear


def test_stored_fields_and_copies():
    dimension = DimVector({"L": 2})
    definition = UnitDefinition("ha", dimension, "linear", 10000.0, name="hectare", allow_prefixes=False)
    assert (definition.name, definition.allow_prefixes) == ("hectare", False)
    assert definition.dimension == dimension
    assert definition.dimension is not definition.dimension
    assert UnitDefinition("x", LENGTH, "linear", name=None).name is None


class Floaty:
    def __float__(self):
        return 4.0


class Indexy:
    def __index__(self):
        return 3


def test_numbers_take_anything_float_accepts():
    assert UnitDefinition("u", LENGTH, "linear", scale=Floaty()).to_base(Indexy()) == 12.0


@pytest.mark.parametrize(
    ("build", "exception", "message"),
    [
        (lambda: UnitDefinition("m", LENGTH, "Linear"), ValueError,
         "Unknown converter_kind: Linear. Expected 'linear', 'offset', or 'logarithmic'"),
        (lambda: UnitDefinition("m", LENGTH, "Linear", allow_prefixes=1), TypeError,
         "argument 'allow_prefixes': 'int' object cannot be converted to 'PyBool'"),
        (lambda: UnitDefinition("m", {"L": 1}, "linear"), TypeError,
         "argument 'dimension': 'dict' object cannot be converted to 'DimVector'"),
        (lambda: UnitDefinition("m", LENGTH, "linear", scale="1"), TypeError,
         "argument 'scale': must be real number, not str"),
        (lambda: UnitDefinition("m", LENGTH, "linear", kind=None), TypeError,
         "argument 'kind': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda: UnitDefinition("m", LENGTH, "linear", name=5), TypeError,
         "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda: UnitDefinition("m", LENGTH), TypeError,
         "UnitDefinition() missing 1 required argument: 'converter_kind'"),
        (lambda: UnitDefinition("m", LENGTH, "linear").to_base("1"), TypeError,
         "argument 'value': must be real number, not str"),
        (lambda: UnitDefinition("m", LENGTH, "linear").convert_to(1.0, LENGTH), TypeError,
         "argument 'target': 'DimVector' object cannot be converted to 'UnitDefinition'"),
    ],
    ids=["unknown-converter", "int-allow-prefixes-first", "dict-dimension", "text-scale", "none-kind", "int-name",
         "missing-converter", "text-value", "wrong-target"],
)
def test_bad_arguments(build, exception, message):
    with pytest.raises(exception) as raised:
        build()
    assert str(raised.value) == message


def test_identity_rules_and_no_attributes_to_set():
    first, second = celsius(), celsius()
    assert first != second
    assert first == first
    assert {first: 1}[first] == 1
    assert first not in {second: 1}
    with pytest.raises(AttributeError):
        first.symbol = "K"


def test_signatures_and_docstring():
    assert UnitDefinition.__text_signature__ == (
        '(symbol, dimension, converter_kind, scale=1.0, offset=0.0, factor=10.0, reference=1.0, '
        'name=None, kind="delta", allow_prefixes=True)'
    )
    assert UnitDefinition.__doc__ == (
        "Python-visible wrapper around the native UnitDefinition.\nExposed as `korvane._core.UnitDefinition`."
    )
    assert UnitDefinition.convert_to.__text_signature__ == "($self, value, target)"
    assert UnitDefinition.scale.__text_signature__ == "($self)"
