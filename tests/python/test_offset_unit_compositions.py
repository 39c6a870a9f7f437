"""Units with an offset (degC, degF) composed with other units: the power 1 is the unit
itself and the plain number 1 leaves it as it is, while in every other composition, and
to every other power, it is its difference unit (delta_degC, delta_degF), as pint's
unit-text parser reads it (J/(kg*degC) is J/(kg*K), degC/min is K/min). The unit objects
and every face that reads a unit text give the same unit; the arithmetic of quantities
still takes a temperature in kelvin ((20 degC)*m is 293.15 K·m)."""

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
DELTA_C, DELTA_F = U("delta_degC"), U("delta_degF")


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
    ("compose", "difference"),
    [
        (lambda: DEGC * M, lambda: DELTA_C * M),
        (lambda: M * DEGC, lambda: M * DELTA_C),
        (lambda: DEGC / M, lambda: DELTA_C / M),
        (lambda: S / DEGF, lambda: S / DELTA_F),
        (lambda: ONE / DEGC, lambda: ONE / DELTA_C),
        (lambda: DEGC * DEGC, lambda: DELTA_C * DELTA_C),
        (lambda: K * DEGC, lambda: K * DELTA_C),
        (lambda: DEGC * KM, lambda: DELTA_C * KM),
        (lambda: DEGC / DEGF, lambda: DELTA_C / DELTA_F),
        (lambda: U("J") / (U("kg") * DEGC), lambda: U("J") / (U("kg") * K)),
        (lambda: DEGC ** 2, lambda: K ** 2),
        (lambda: DEGF ** -1, lambda: DELTA_F ** -1),
        (lambda: DEGC ** 0, lambda: ONE),
        (lambda: DEGC ** (1, 2), lambda: K ** (1, 2)),
    ],
    ids=["times-metre", "metre-times", "per-metre", "second-per", "one-per", "squared-by-product", "kelvin-times",
         "times-kilometre", "per-fahrenheit", "specific-heat", "squared", "inverse", "power-zero", "square-root"],
)
def test_any_other_composition_is_one_of_the_difference_unit(compose, difference):
    unit = compose()
    assert unit == difference()
    assert repr(Quantity(20, unit)) == repr(Quantity(20, difference()))
    # No offset left: 20 of it is 20 of the difference unit, not a temperature.
    assert (Quantity(20, unit) * 1).mean == pytest.approx((Quantity(20, difference()) * 1).mean, rel=1e-15)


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


# The same compositions written as unit text: every face that reads a unit text gives the
# unit the objects give, so that 20 of it is 20 of the difference unit's composition.
def run_literal(text, difference):
    return Interpreter().evaluate(f"20 {text}")[-1]


def run_conversion(text, difference):
    return Interpreter().evaluate(f"x = 20 {difference}\nx => {text}")[-1]


def run_declared_unit(text, difference):
    return Interpreter().evaluate(f"f(t: {text}) = t\nf(20 {difference})")[-1]


def run_module(text, difference):
    return KvnModuleCore.from_source("m", f"f(t) = t * 2 {text}\n").invoke("f", [10])


def run_calc_text(text, difference):
    return Interpreter().evaluate(f'use * from calc\nintegral("t * 40 {text}", "t", 0, 1)')[-1]


@pytest.mark.parametrize(
    ("text", "difference", "compose"),
    [
        ("degC*m", "delta_degC*m", lambda: DEGC * M),
        ("m*degC", "m*delta_degC", lambda: M * DEGC),
        ("degC/m", "delta_degC/m", lambda: DEGC / M),
        ("s/degF", "s/delta_degF", lambda: S / DEGF),
        ("degC*degC", "K^2", lambda: DEGC * DEGC),
        ("K*degC", "K^2", lambda: K * DEGC),
        ("degC*km", "delta_degC*km", lambda: DEGC * KM),
        ("J/(kg*degC)", "J/(kg*K)", lambda: U("J") / (U("kg") * DEGC)),
        ("degF/min", "delta_degF/min", lambda: DEGF / U("min")),
        ("degC^2", "K^2", lambda: DEGC ** 2),
        ("degF^-1", "delta_degF^-1", lambda: DEGF ** -1),
        ("degC^0", "1", lambda: DEGC ** 0),
    ],
    ids=["times-metre", "metre-times", "per-metre", "second-per", "squared-by-product", "kelvin-times",
         "times-kilometre", "specific-heat", "heating-rate", "squared", "inverse", "power-zero"],
)
@pytest.mark.parametrize(
    "run",
    [run_literal, run_conversion, run_declared_unit, run_module, run_calc_text],
    ids=["literal", "conversion", "declared", "module", "calc-text"],
)
def test_unit_text_composing_a_unit_with_an_offset_reads_as_the_objects_do(text, difference, compose, run):
    got = run(text, difference)
    # A number without dimensions comes back from the calc family as a plain float.
    unit, mean = (ONE, got) if isinstance(got, float) else (got.unit, got.mean)
    assert unit == compose()
    assert mean == pytest.approx(20, rel=1e-12)


def test_generated_code_writes_the_composed_unit_text():
    code = transpile_kvn_native("x = 4.2 J/(kg*degC)\n", "python")
    assert 'Q_(4.2, "J/(kg*degC)")' in code


# Script texts as users write them, each against pint's reading of the same text: the
# value in base units, or each element's for a vector.
@pytest.mark.parametrize(
    ("text", "pint_text", "base"),
    [
        ("20 °C*m", "20 degC*m", "K*m"),
        ("1.7 km/h*celsius", "1.7 km/h*degC", "K*m/s"),
        ("2.4 degC2", "2.4 degC**2", "K^2"),
        ("0.3 fahrenheit^(1/2)", "0.3 degF**0.5", "K^(1/2)"),
        ("20 degC*delta_degC", "20 delta_degC*delta_degC", "K^2"),
        ("4.2 J/(kg*degC)", "4.2 J/(kg*degC)", "m^2/(s^2*K)"),
        ("0.6 W/(m*degC)", "0.6 W/(m*degC)", "kg*m/(s^3*K)"),
        ("5 degC/min", "5 degC/min", "K/s"),
        ("12 degF/h", "12 degF/h", "K/s"),
        ("1.2e-5 mm/(m*degF)", "1.2e-5 mm/(m*degF)", "K^-1"),
    ],
    ids=["degree-sign", "after-a-quotient", "trailing-digit", "fractional-power", "with-a-difference",
         "specific-heat", "conductivity", "heating-rate", "fahrenheit-rate", "expansion"],
)
def test_script_texts_read_as_pint_reads_them(text, pint_text, base):
    got = Interpreter().evaluate(f"x = {text}\nx => {base}")[-1]
    value, unit = pint_text.split(" ", 1)
    assert got.mean == pytest.approx(PINT.Quantity(float(value), unit).to_base_units().magnitude, rel=1e-12)


def test_a_vector_before_a_composed_unit_is_each_element_in_it():
    got = Interpreter().evaluate("[20, 22] degC/s => K/s")[-1]
    assert [element.mean for element in got] == [20, 22]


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


# Random per-degree unit texts as textbooks write them (specific heats, conductivities,
# heating rates, expansion coefficients, powers), each read on three faces (a script
# literal converted to base units, `=>` from base units, and the unit objects composed in
# Python) and checked against pint's parser reading the same text. Names never repeat in a
# text, so no unit cancels out of it.
TEMPERATURES = {"degC": "degC", "°C": "degC", "celsius": "degC", "degF": "degF", "°F": "degF",
                "fahrenheit": "degF"}
PER = ["kg", "m", "m^2", "mol", "g", "mm", "lb"]
AMOUNTS = ["J", "W", "kJ", "Pa", "cal", "kW", "N"]
TIMES = ["s", "min", "h"]
PINT_BASE = {"kelvin": "K", "meter": "m", "second": "s", "kilogram": "kg", "mole": "mol"}
# The family's text from an amount, a per-unit, a time, a temperature and an integer power.
FAMILIES = [
    lambda a, p, t, T, n: [a, "/(", p, "*", T, ")"],
    lambda a, p, t, T, n: [a, "/", p, "/", T],
    lambda a, p, t, T, n: [a, "/", T],
    lambda a, p, t, T, n: [T, "/", t],
    lambda a, p, t, T, n: [a, "*", T, f"^{n}"],
    lambda a, p, t, T, n: [T, f"^{n}"],
    lambda a, p, t, T, n: [a, "/(", p, "*", T, f"^{-n}", ")"],
    lambda a, p, t, T, n: [p, "*", T],
    lambda a, p, t, T, n: [a, "/(m^2*", T, ")"],
    lambda a, p, t, T, n: [p, "/(", p.replace("m", "mm") if p == "m" else "m", "*", T, ")"],
]


def pint_text(pieces):
    return "".join(TEMPERATURES.get(piece, piece) for piece in pieces).replace("^", "**")


def python_unit(pieces):
    """The unit objects composed as the text composes its names."""
    names = {}
    code = ""
    for piece in pieces:
        if piece in TEMPERATURES or piece.split("^")[0] in PER + AMOUNTS + TIMES:
            name, _, power = piece.partition("^")
            names[f"u{len(names)}"] = U(name)
            code += f"u{len(names) - 1}" + (f"**({power})" if power else "")
        else:
            code += piece.replace("^", "**").replace("m**2", "M**2")
    return eval(code, {"M": M, **names})


def base_units(quantity):
    parts = []
    for name, exponent in quantity.unit_items():
        power = Fraction(exponent).limit_denominator(12)
        parts.append(f"{PINT_BASE[name]}^({power.numerator}/{power.denominator})")
    return "*".join(parts) or "1"


def base_unit_object(quantity):
    unit = ONE
    for name, exponent in quantity.unit_items():
        power = Fraction(exponent).limit_denominator(12)
        unit = unit * U(PINT_BASE[name]) ** (power.numerator, power.denominator)
    return unit


def test_random_per_degree_texts_agree_with_pint():
    rng = random.Random(20261216)
    counts = {"right": 0, "refused": 0, "wrong": 0}
    for _ in range(300):
        pieces = rng.choice(FAMILIES)(rng.choice(AMOUNTS), rng.choice(PER), rng.choice(TIMES),
                                      rng.choice(list(TEMPERATURES)), rng.choice([2, 3, -1, -2]))
        text = "".join(pieces)
        value = round(rng.uniform(0.01, 500), rng.randint(0, 4))
        expected = PINT.Quantity(value, pint_text(pieces)).to_base_units()
        base = base_units(expected)
        try:
            literal = Interpreter().evaluate(f"x = {value} {text}\nx => {base}")[-1].mean
            converted = Interpreter().evaluate(f"x = {expected.magnitude} {base}\nx => {text}")[-1].mean
            ratio = Quantity(value, python_unit(pieces)) / Quantity(1, base_unit_object(expected))
        except ValueError:
            counts["refused"] += 1
            continue
        right = (literal == pytest.approx(expected.magnitude, rel=1e-9)
                 and converted == pytest.approx(value, rel=1e-9)
                 and ratio.unit.dimensions == {} and (ratio + 0).mean == pytest.approx(expected.magnitude, rel=1e-9))
        counts["right" if right else "wrong"] += 1
    assert counts == {"right": 300, "refused": 0, "wrong": 0}
