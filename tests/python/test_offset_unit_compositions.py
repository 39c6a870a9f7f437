"""Units with an offset (degC, degF) composed by the RationalUnit operators: the power 1
is the unit itself, the plain number 1 leaves it as it is, and every other composition is
refused, since a number in such a unit reads as a temperature and a product of it has no
single meaning ((20 degC)·(1 m) and (1 degC)·(20 m) differ). pint refuses the same
compositions of unit objects and reads a temperature to the power 1 as the temperature;
it is the oracle for the values."""

import random

import pint
import pytest

from korvane._core import Interpreter, Quantity, RationalUnit, UnitRegistry

REGISTRY = UnitRegistry.from_conf()
U = REGISTRY.get_unit
DEGC, DEGF, K, M, S, KM = U("degC"), U("degF"), U("K"), U("m"), U("s"), U("km")
PINT = pint.UnitRegistry()
ONE = RationalUnit({})


def refusal(written, instead):
    return (f"{written} has no single meaning: a unit with an offset does not compose with other units; compute "
            f"with quantities instead, as {instead}, or compose a unit without an offset (K, delta_degC) for a "
            "temperature difference")


@pytest.mark.parametrize(
    ("make", "expected"),
    [
        (lambda: Quantity(20, DEGC ** 1), "Quantity(20, degC)"),
        (lambda: Quantity(68, DEGF ** 1), "Quantity(68, degF)"),
        (lambda: Quantity(-5, DEGC ** (2, 2)), "Quantity(-5, degC)"),
        (lambda: Quantity(20, DEGC ** (-3, -3)), "Quantity(20, degC)"),
        (lambda: Quantity(20, DEGC * ONE), "Quantity(20, degC)"),
        (lambda: Quantity(20, ONE * DEGF), "Quantity(20, degF)"),
        (lambda: Quantity(20, DEGC / ONE), "Quantity(20, degC)"),
        (lambda: Quantity(1, KM ** 1), "Quantity(1, km)"),
        (lambda: Quantity(20, DEGC ** 1, 0.5), "Quantity(20, degC, uncertainty=0.5)"),
    ],
    ids=["celsius", "fahrenheit", "two-halves", "minus-over-minus", "times-one", "one-times", "over-one",
         "kilometre", "uncertain"],
)
def test_a_unit_to_the_power_one_or_times_one_is_that_unit(make, expected):
    assert repr(make()) == expected


@pytest.mark.parametrize(
    ("compose", "written", "instead"),
    [
        (lambda: DEGC * M, "degC * m", "Quantity(x, degC) * Quantity(1, m)"),
        (lambda: M * DEGC, "m * degC", "Quantity(1, m) * Quantity(x, degC)"),
        (lambda: DEGC / M, "degC / m", "Quantity(x, degC) / Quantity(1, m)"),
        (lambda: S / DEGF, "s / degF", "Quantity(1, s) / Quantity(x, degF)"),
        (lambda: ONE / DEGC, "1 / degC", "1 / Quantity(x, degC)"),
        (lambda: DEGC * DEGC, "degC * degC", "Quantity(x, degC) * Quantity(x, degC)"),
        (lambda: K * DEGC, "K * degC", "Quantity(1, K) * Quantity(x, degC)"),
        (lambda: DEGC * KM, "degC * km", "Quantity(x, degC) * Quantity(1, km)"),
        (lambda: DEGC ** 2, "degC ** 2", "Quantity(x, degC) ** 2"),
        (lambda: DEGF ** -1, "degF ** -1", "Quantity(x, degF) ** -1"),
        (lambda: DEGC ** 0, "degC ** 0", "Quantity(x, degC) ** 0"),
        (lambda: DEGC ** (1, 2), "degC ** (1, 2)", "Quantity(x, degC) ** (1 / 2)"),
    ],
    ids=["times-metre", "metre-times", "per-metre", "second-per", "one-per", "squared-by-product", "kelvin-times",
         "times-kilometre", "squared", "inverse", "power-zero", "square-root"],
)
def test_any_other_composition_of_a_unit_with_an_offset_is_refused(compose, written, instead):
    with pytest.raises(ValueError) as raised:
        compose()
    assert str(raised.value) == refusal(written, instead)


def test_units_without_an_offset_compose_as_before():
    assert (K * M).dimensions == {"K": (1, 1), "m": (1, 1)}
    delta = U("delta_degC")
    assert repr(Quantity(20, delta * M)) == "Quantity(20, K * m)"
    assert repr(Quantity(20, delta ** 1)) == "Quantity(20, delta_degC)"
    assert repr(Quantity(20, K ** 2)) == "Quantity(20, K^2)"
    # The quantities' own arithmetic takes a temperature in its absolute unit.
    assert repr(Quantity(20, DEGC) * Quantity(1, M)) == "Quantity(293.15, K * m)"


def test_temperatures_to_the_power_one_agree_with_pint():
    rng = random.Random(5)
    wrong = 0
    cases = 0
    for _ in range(300):
        name = rng.choice(["degC", "degF"])
        value = rng.choice([round(rng.uniform(-300, 500), rng.randint(0, 3)), rng.uniform(-1e-6, 1e-6),
                            rng.uniform(1e5, 1e9), -rng.uniform(0, 250)])
        spread = rng.choice([0.0, abs(value) * 0.01, 0.5])
        exponent = rng.choice([1, (2, 2), (-1, -1), (7, 7)])
        made = Quantity(value, U(name) ** exponent, spread)
        absolute = made * 1  # a temperature takes part in a product in kelvin
        oracle = PINT.Quantity(value, name).to("kelvin").magnitude
        cases += 1
        if repr(made) != repr(Quantity(value, U(name), spread)) or absolute.mean != pytest.approx(oracle, rel=1e-12,
                                                                                                 abs=1e-9):
            wrong += 1
    assert (wrong, cases) == (0, 300)


def test_pint_refuses_the_same_compositions_of_unit_objects():
    for unit in [PINT.degC * PINT.m, PINT.m / PINT.degF]:
        with pytest.raises(pint.errors.DimensionalityError):
            PINT.Quantity(20, unit).to((PINT.kelvin * PINT.m) ** (1 if unit.dimensionality["[length]"] > 0 else -1))


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("20 degC^1 => degC", "Quantity(20, degC)"),
        ("20 degC^1 => K", "Quantity(293.15, K)"),
        ("20 degF^1 => degC", "Quantity(-6.666666666666686, degC)"),
        ("-5 degC^(2/2) => K", "Quantity(268.15, K)"),
        ("20 km^1 => m", "Quantity(20000, m)"),
    ],
    ids=["celsius", "celsius-in-kelvin", "fahrenheit", "two-halves", "kilometre"],
)
def test_the_script_reads_a_unit_to_the_power_one_as_that_unit(text, expected):
    assert repr(Interpreter().evaluate(text)[-1]) == expected
