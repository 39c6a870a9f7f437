"""The difference of two temperatures on scales with an offset is a temperature difference
on the left one's scale (20 degC - 15 degC is 5 delta_degC, 68 degF - 10 degC is
18 delta_degF), in the script and in Python's Quantity alike, so it converts as a
difference: to K or another difference unit, never to a unit with an offset. A temperature
converts to no difference unit. pint is the oracle for the values and the refusals."""

import random

import pint
import pytest

from korvane._core import Interpreter, Quantity, UnitRegistry

PINT = pint.UnitRegistry()
UNITS = UnitRegistry.from_conf()
U = UNITS.get_unit
PINT_NAMES = {"degC": "degC", "degF": "degF", "°C": "degC", "°F": "degF", "celsius": "degC", "fahrenheit": "degF",
              "K": "kelvin"}
# The difference unit each face names: the script keeps the name the temperature was
# written with (delta_celsius for celsius), Python the registry's canonical one.
SCRIPT_DIFFERENCES = {"degC": "delta_degC", "°C": "delta_degC", "celsius": "delta_celsius", "degF": "delta_degF",
                      "°F": "delta_degF", "fahrenheit": "delta_fahrenheit", "K": "K"}
PYTHON_DIFFERENCES = {"degC": "delta_degC", "degF": "delta_degF", "kelvin": "K"}
CANONICAL = {"degC": "degC", "degF": "degF", "kelvin": "K"}


def script(source):
    return Interpreter().evaluate(source)[-1]


def refusal(source):
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(source)
    return str(raised.value)


@pytest.mark.parametrize(
    ("source", "shown"),
    [
        ("20 degC - 15 degC", "5.0 delta_degC"),
        ("15 degC - 20 degC", "-5.0 delta_degC"),
        ("68 degF - 10 degC", "18.0 delta_degF"),
        ("10 degC - 50 degF", "0.0 delta_degC"),
        ("20 °C - 15 celsius", "5.0 delta_degC"),
        ("(20 ± 0.3) degC - (15 ± 0.4) degC", "5.0 ± 0.5 delta_degC"),
        ("t = (20 ± 0.3) degC\nt - t", "0.0 delta_degC"),
        ("[20, 30] degC - 15 degC", "[5.0 delta_degC, 15.0 delta_degC]"),
        ("300 K - 280 K", "20.0 K"),
        ("(20 degC - 15 degC) => delta_degF", "9.0 delta_degF"),
        ("(20 degC - 15 degC) => K", "5.0 K"),
        ("rise = 20 degC - 15 degC\n15 degC + rise", "20.0 degC"),
        ("5 K => delta_degC", "5.0 delta_degC"),
    ],
    ids=["celsius", "negative", "fahrenheit-less-celsius", "celsius-less-fahrenheit", "other-names", "uncertain",
         "correlated", "vector", "kelvin", "to-fahrenheit-difference", "to-kelvin", "added-back",
         "kelvin-to-difference"],
)
def test_the_script_subtracts_temperatures_into_a_difference(source, shown):
    got = Interpreter().evaluate(source)[-1]
    text = f"[{', '.join(str(element) for element in got)}]" if isinstance(got, list) else str(got)
    assert text == shown


@pytest.mark.parametrize(
    ("source", "message"),
    [
        ("(20 degC - 15 degC) => degF", "5 delta_degC is a temperature difference: convert it to delta_degF"),
        ("rise = 20 degC - 15 degC\nrise => degC", "5 delta_degC is a temperature difference: convert it to delta_degC"),
        ("(68 degF - 50 degF) => °C", "18 delta_degF is a temperature difference: convert it to delta_degC"),
        ("20 degC => delta_degC", "20 degC is a temperature: convert it to degC"),
        ("20 degC => delta_degF", "20 degC is a temperature: convert it to degF"),
        ("-4 °F => degC_delta", "-4 °F is a temperature: convert it to degC"),
        ("20 celsius => delta_fahrenheit", "20 celsius is a temperature: convert it to fahrenheit"),
        ("(20 ± 0.5) degC => delta_degC", "20.0 ± 0.5 degC is a temperature: convert it to degC"),
        ("f(t: delta_degC) = t\nf(20 degC)", "20 degC is a temperature: convert it to degC"),
    ],
    ids=["difference-to-fahrenheit", "difference-to-celsius", "fahrenheit-difference-to-sign", "temperature",
         "temperature-to-fahrenheit-difference", "suffix-name", "long-names", "uncertain", "declared-parameter"],
)
def test_differences_and_temperatures_do_not_convert_into_each_other(source, message):
    got = refusal(source)
    # A declared parameter's refusal names the parameter first.
    assert got == message or got.endswith(f"incompatible with declared unit 'delta_degC': {message}")


def test_pint_refuses_the_same_conversions():
    rise = PINT.Quantity(20, "degC") - PINT.Quantity(15, "degC")
    assert (rise.magnitude, str(rise.units)) == (5, "delta_degree_Celsius")
    for quantity, target in [(rise, "degF"), (PINT.Quantity(20, "degC"), "delta_degC")]:
        with pytest.raises(pint.errors.DimensionalityError):
            quantity.to(target)


@pytest.mark.parametrize(
    ("left", "right", "unit"),
    [
        ((80, "degC"), (20, "degC"), "delta_degC"),
        ((68, "degF"), (10, "degC"), "delta_degF"),
        ((10, "degC"), (50, "degF"), "delta_degC"),
        ((300, "K"), (280, "K"), "K"),
    ],
    ids=["celsius", "fahrenheit-less-celsius", "celsius-less-fahrenheit", "kelvin"],
)
def test_python_subtracts_temperatures_as_the_script_does(left, right, unit):
    got = Quantity(left[0], U(left[1])) - Quantity(right[0], U(right[1]))
    expected = PINT.Quantity(left[0], PINT_NAMES[left[1]]) - PINT.Quantity(right[0], PINT_NAMES[right[1]])
    assert str(got.unit) == unit
    assert got.mean == pytest.approx(expected.magnitude, rel=1e-12, abs=1e-12)
    same = script(f"{left[0]} {left[1]} - {right[0]} {right[1]}")
    assert (got.mean, str(got.unit)) == (same.mean, str(same.unit))


def test_python_keeps_the_spread_and_the_correlation_of_a_difference():
    t = Quantity(20, U("degC"), 0.3)
    rise = t - Quantity(15, U("degC"), 0.4)
    assert (rise.mean, rise.std_dev, str(rise.unit)) == (5, pytest.approx(0.5, rel=1e-12), "delta_degC")
    assert ((t - t).mean, (t - t).std_dev) == (0, 0)


def random_temperature(rng):
    name = rng.choice(["degC", "degF", "°C", "°F", "celsius", "fahrenheit"])
    return round(rng.uniform(-200, 600), rng.randint(0, 3)), name


def test_random_differences_agree_with_pint_on_both_faces():
    rng = random.Random(77)
    counts = {"right": 0, "refused": 0, "wrong": 0}
    for _ in range(300):
        (a, a_unit), (b, b_unit) = random_temperature(rng), random_temperature(rng)
        if rng.random() < 0.1:
            a_unit = b_unit = "K"
            a, b = abs(a), abs(b)
        expected = PINT.Quantity(a, PINT_NAMES[a_unit]) - PINT.Quantity(b, PINT_NAMES[b_unit])
        target = rng.choice(["delta_degC", "delta_degF", "K"])
        in_target = expected.to({"delta_degC": "delta_degC", "delta_degF": "delta_degF", "K": "kelvin"}[target])
        try:
            got = script(f"{a} {a_unit} - {b} {b_unit}")
            converted = script(f"({a} {a_unit} - {b} {b_unit}) => {target}")
            python = Quantity(a, U(a_unit)) - Quantity(b, U(b_unit))
        except ValueError:
            counts["refused"] += 1
            continue
        right = (str(got.unit) == SCRIPT_DIFFERENCES[a_unit]
                 and str(python.unit) == PYTHON_DIFFERENCES[PINT_NAMES[a_unit]]
                 and got.mean == pytest.approx(expected.magnitude, rel=1e-12, abs=1e-9)
                 and python.mean == pytest.approx(expected.magnitude, rel=1e-12, abs=1e-9)
                 and converted.mean == pytest.approx(in_target.magnitude, rel=1e-12, abs=1e-9))
        counts["right" if right else "wrong"] += 1
    assert counts == {"right": 300, "refused": 0, "wrong": 0}


def test_a_temperature_plus_a_difference_of_temperatures_is_the_later_temperature():
    rng = random.Random(1977)
    counts = {"right": 0, "refused": 0, "wrong": 0}
    for _ in range(200):
        (t0, t0_unit), (t1, t1_unit) = random_temperature(rng), random_temperature(rng)
        pint_t0, pint_t1 = PINT.Quantity(t0, PINT_NAMES[t0_unit]), PINT.Quantity(t1, PINT_NAMES[t1_unit])
        expected = pint_t0 + (pint_t1 - pint_t0)
        try:
            got = script(f"t0 = {t0} {t0_unit}\nt1 = {t1} {t1_unit}\nt0 + (t1 - t0)")
            python = Quantity(t0, U(t0_unit)) + (Quantity(t1, U(t1_unit)) - Quantity(t0, U(t0_unit)))
            in_t1_unit = script(f"t0 = {t0} {t0_unit}\nt1 = {t1} {t1_unit}\n(t0 + (t1 - t0)) => {t1_unit}")
        except ValueError:
            counts["refused"] += 1
            continue
        right = (str(got.unit) == t0_unit and str(python.unit) == CANONICAL[PINT_NAMES[t0_unit]]
                 and got.mean == pytest.approx(expected.magnitude, rel=1e-12, abs=1e-9)
                 and python.mean == pytest.approx(expected.magnitude, rel=1e-12, abs=1e-9)
                 and in_t1_unit.mean == pytest.approx(t1, rel=1e-12, abs=1e-9))
        counts["right" if right else "wrong"] += 1
    assert counts == {"right": 200, "refused": 0, "wrong": 0}
