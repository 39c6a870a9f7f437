"""Units with an offset (degC, degF) composed by the RationalUnit operators: the power 1
is the unit itself, the plain number 1 leaves it as it is, and every other composition is
refused, since a number in such a unit reads as a temperature and a product of it has no
single meaning ((20 degC)·(1 m) and (1 degC)·(20 m) differ). pint refuses the same
compositions of unit objects and reads a temperature to the power 1 as the temperature;
it is the oracle for the values."""

import random
from fractions import Fraction

import pint
import pytest

from korvane._core import Interpreter, KvnModuleCore, Quantity, RationalUnit, UnitRegistry, transpile_kvn_native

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


# The same compositions written as unit text: every face that reads a unit text refuses
# them in the words the unit objects use, naming the units as written.
def run_literal(text):
    return Interpreter().evaluate(f"20 {text}")


def run_conversion(text):
    return Interpreter().evaluate(f"x = 20 K\nx => {text}")


def run_declared_unit(text):
    return Interpreter().evaluate(f"f(t: {text}) = t\nf(3 K)")


def run_module(text):
    return KvnModuleCore.from_source("m", f"f(t) = t * 2 {text}\n").invoke("f", [1.5])


def run_calc_text(text):
    return Interpreter().evaluate(f'use * from calc\nintegral("t * 2 {text}", "t", 0, 1)')


def run_generated_code(text):
    return transpile_kvn_native(f"x = 20 {text}\n", "python")


@pytest.mark.parametrize(
    ("text", "compose"),
    [
        ("degC*m", lambda: DEGC * M),
        ("m*degC", lambda: M * DEGC),
        ("degC/m", lambda: DEGC / M),
        ("s/degF", lambda: S / DEGF),
        ("degC*degC", lambda: DEGC * DEGC),
        ("K*degC", lambda: K * DEGC),
        ("degC*km", lambda: DEGC * KM),
        ("degC^2", lambda: DEGC ** 2),
        ("degF^-1", lambda: DEGF ** -1),
        ("degC^0", lambda: DEGC ** 0),
    ],
    ids=["times-metre", "metre-times", "per-metre", "second-per", "squared-by-product", "kelvin-times",
         "times-kilometre", "squared", "inverse", "power-zero"],
)
@pytest.mark.parametrize(
    "run",
    [run_literal, run_conversion, run_declared_unit, run_module, run_calc_text, run_generated_code],
    ids=["literal", "conversion", "declared", "module", "calc-text", "generated-code"],
)
def test_unit_text_composing_a_unit_with_an_offset_is_refused_as_the_objects_are(text, compose, run):
    with pytest.raises(ValueError) as objects:
        compose()
    with pytest.raises(ValueError) as script:
        run(text)
    assert str(objects.value) in str(script.value)
    assert "**" in str(objects.value) or str(script.value).count(str(objects.value).split(" has ")[0]) == 1


@pytest.mark.parametrize(
    ("text", "written", "instead"),
    [
        ("20 °C*m", "°C * m", "Quantity(x, °C) * Quantity(1, m)"),
        ("1.7 km/h*celsius", "km/h * celsius", "Quantity(1, km/h) * Quantity(x, celsius)"),
        ("-0.3 fahrenheit^(1/2)", "fahrenheit ** (1/2)", "Quantity(x, fahrenheit) ** (1 / 2)"),
        ("2.4 degC2", "degC ** 2", "Quantity(x, degC) ** 2"),
        ("[20, 22] degC/s", "degC / s", "Quantity(x, degC) / Quantity(1, s)"),
        ("20 degC*delta_degC", "degC * delta_degC", "Quantity(x, degC) * Quantity(1, delta_degC)"),
    ],
    ids=["degree-sign", "after-a-quotient", "fractional-power", "trailing-digit", "vector", "with-a-difference"],
)
def test_the_script_names_the_units_as_written(text, written, instead):
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(text)
    assert str(raised.value) == refusal(written, instead)


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("20 delta_degC*m", "Quantity(20, delta_degC*m)"),
        ("20 K*m", "Quantity(20, K*m)"),
        ("20 degC", "Quantity(20, degC)"),
        ("20 degC^1", "Quantity(20, degC)"),
        ("x = 20 degC^1\n\"{x}\"", "'20.0 degC'"),
        ("(20 degC)*m", "Quantity(293.15, K * m)"),
        ("x = 20 degC\nx * (1 m)", "Quantity(293.15, K * m)"),
        ("x = 21\n(x) degC", "Quantity(21, degC)"),
        ("20 m/m*degC => K", "Quantity(293.15, K)"),
    ],
    ids=["difference", "kelvin", "alone", "power-one", "power-one-shown", "quantity-product", "variable-product",
         "group", "times-one"],
)
def test_what_the_script_still_reads(text, expected):
    assert repr(Interpreter().evaluate(text)[-1]) == expected


def test_the_script_times_a_metre_matches_the_quantities():
    assert repr(Interpreter().evaluate("(20 degC)*(1 m)")[-1]) == repr(Quantity(20, DEGC) * Quantity(1, M))


# Random unit texts of products, quotients and powers as scripts write them, checked
# against pint's quantities combined left to right (20 of the first unit, then one of each
# further unit): a text is refused where pint refuses a step, else its value in base units
# is pint's. (pint's unit objects would cancel degC/degC to 1; quantities refuse it.)
PINT_UNITS = {"degC": PINT.degC, "degF": PINT.degF, "°C": PINT.degC, "celsius": PINT.degC, "K": PINT.kelvin,
              "m": PINT.meter, "s": PINT.second, "km": PINT.kilometer, "h": PINT.hour, "kg": PINT.kilogram,
              "delta_degC": PINT.delta_degC, "mm": PINT.millimeter}
PINT_BASE = {"kelvin": "K", "meter": "m", "second": "s", "kilogram": "kg"}
POWERS = {"": 1, "^1": 1, "^2": 2, "^-1": -1, "^(1/2)": 0.5, "^(2/2)": 1, "^3": 3}


def pint_reading(factors):
    value = None
    try:
        for operator, name, power in factors:
            factor = PINT.Quantity(20.0 if value is None else 1.0, PINT_UNITS[name] ** POWERS[power])
            value = factor if value is None else value * factor if operator == "*" else value / factor
            value.to_base_units()
    except (pint.errors.DimensionalityError, pint.errors.OffsetUnitCalculusError):
        return None
    return value.to_base_units()


def base_text(value):
    parts = []
    for name, exponent in value.unit_items():
        power = Fraction(exponent).limit_denominator(12)
        parts.append(f"{PINT_BASE[name]}^({power.numerator}/{power.denominator})")
    return "*".join(parts)


def test_random_unit_texts_agree_with_pint():
    rng = random.Random(20261216)
    counts = {"refused": 0, "right": 0, "wrong": 0}
    for _ in range(150):
        factors = [("*", rng.choice(["degC", "degF", "°C", "celsius"]), rng.choice(list(POWERS)))]
        for _ in range(rng.choice([0, 1, 2])):
            factors.insert(rng.randrange(len(factors) + 1),
                           (rng.choice("*/"), rng.choice(list(PINT_UNITS)), rng.choice(list(POWERS))))
        factors[0] = ("*",) + factors[0][1:]
        text = "".join((operator if i else "") + name + power for i, (operator, name, power) in enumerate(factors))
        expected = pint_reading(factors)
        source = f"x = 20 {text}\n" + (f"x => {base_text(expected)}" if expected is not None and base_text(expected)
                                       else "x * 1")
        try:
            got = Interpreter().evaluate(source)[-1]
        except ValueError as error:
            refused = "has no single meaning" in str(error)
            counts["refused" if refused and expected is None else "wrong"] += 1
            continue
        right = expected is not None and got.mean == pytest.approx(expected.magnitude, rel=1e-9)
        counts["right" if right else "wrong"] += 1
    assert counts["wrong"] == 0, counts
    assert counts["refused"] > 100 and counts["right"] > 10, counts
