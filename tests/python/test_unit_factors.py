"""The built-in configuration's unit factors against the units' definitions: each unit
defined exactly carries its definition rounded once to the nearest double (exact
fractions, and mpmath where pi enters), and agrees with pint wherever pint defines the
unit the same way."""

from fractions import Fraction

import mpmath
import pint
import pytest

from korvane._core import Interpreter, UnitRegistry

mpmath.mp.dps = 50
PI = mpmath.pi

INCH = Fraction("0.0254")
FOOT = Fraction("0.3048")
POUND = Fraction("0.45359237")
STANDARD_GRAVITY = Fraction("9.80665")
POUND_FORCE = POUND * STANDARD_GRAVITY
SPEED_OF_LIGHT = 299792458
JULIAN_YEAR = Fraction(36525, 100) * 86400
ASTRONOMICAL_UNIT = 149597870700
US_GALLON = 231 * INCH**3

# symbol, its definition in SI base units (a Fraction, or an mpmath number where pi
# enters), and pint's spelling of the same unit (None where pint defines it otherwise:
# its acre is the survey acre, its parsec au/tan(1"), its CGS electromagnetic units
# belong to the Gaussian system).
EXACT = [
    ("in", INCH, "inch"),
    ("ft", FOOT, "foot"),
    ("yd", Fraction("0.9144"), "yard"),
    ("mi", Fraction("1609.344"), "mile"),
    ("nmi", Fraction(1852), "nautical_mile"),
    ("ly", SPEED_OF_LIGHT * JULIAN_YEAR, "light_year"),
    ("pc", 648000 / PI * ASTRONOMICAL_UNIT, None),
    ("Å", Fraction(1, 10**10), "angstrom"),
    ("lb", POUND, "pound"),
    ("oz", POUND / 16, "ounce"),
    ("slug", POUND_FORCE / FOOT, "slug"),
    ("t", Fraction(1000), "tonne"),
    ("min", Fraction(60), "minute"),
    ("h", Fraction(3600), "hour"),
    ("d", Fraction(86400), "day"),
    ("yr", JULIAN_YEAR, "year"),
    ("ha", Fraction(10000), "hectare"),
    ("acre", 43560 * FOOT**2, "43560 * foot ** 2"),
    ("L", Fraction(1, 1000), "liter"),
    ("gal", US_GALLON, "gallon"),
    ("fl_oz", US_GALLON / 128, "fluid_ounce"),
    ("dyn", Fraction(1, 10**5), "dyne"),
    ("lbf", POUND_FORCE, "lbf"),
    ("kp", STANDARD_GRAVITY, "kilogram_force"),
    ("erg", Fraction(1, 10**7), "erg"),
    ("cal", Fraction("4.184"), "calorie"),
    ("eV", Fraction("1.602176634e-19"), "electron_volt"),
    ("Wh", Fraction(3600), "watt_hour"),
    ("BTU", Fraction("1055.05585262"), "Btu_it"),
    ("hp", 550 * FOOT * POUND_FORCE, "horsepower"),
    ("bar", Fraction(10**5), "bar"),
    ("atm", Fraction(101325), "atmosphere"),
    ("psi", POUND_FORCE / INCH**2, "psi"),
    ("torr", Fraction(101325, 760), "torr"),
    ("mmHg", Fraction("13595.1") * STANDARD_GRAVITY / 1000, "mmHg"),
    ("deg", PI / 180, "degree"),
    ("arcmin", PI / 10800, "arcminute"),
    ("arcsec", PI / 648000, "arcsecond"),
    ("degR", Fraction(5, 9), "degree_Rankine"),
    ("Gal", Fraction(1, 100), "galileo"),
    ("Ba", Fraction(1, 10), "barye"),
    ("P", Fraction(1, 10), "poise"),
    ("St", Fraction(1, 10**4), "stokes"),
    ("Fr", Fraction(1, 10 * SPEED_OF_LIGHT), None),
    ("statV", Fraction(SPEED_OF_LIGHT, 10**6), None),
    ("Oe", 1000 / (4 * PI), None),
    ("Gb", 10 / (4 * PI), None),
    ("Bi", Fraction(10), "biot"),
    ("D", Fraction(1, 10**21 * SPEED_OF_LIGHT), "debye"),
]


def scale_of(unit):
    """A unit's scale, read from its pickling form (a coherent unit writes none)."""
    reduced = unit.__reduce__()
    return reduced[1][2]["scale"] if len(reduced[1]) > 2 else 1.0


def nearest_double(definition):
    if isinstance(definition, Fraction):
        return float(definition)  # correctly rounded
    return float(mpmath.mpf(definition))


@pytest.fixture(scope="module")
def registry():
    return UnitRegistry.from_conf()


@pytest.fixture(scope="module")
def pint_units():
    return pint.UnitRegistry()


@pytest.mark.parametrize(("symbol", "definition", "pint_name"), EXACT, ids=[row[0] for row in EXACT])
def test_every_exact_unit_carries_its_definition_rounded_once(registry, pint_units, symbol, definition, pint_name):
    scale = scale_of(registry.get_unit(symbol))
    assert scale == nearest_double(definition)
    if pint_name is not None:
        oracle = pint_units.Quantity(pint_name if " " in pint_name else f"1 * {pint_name}").to_base_units()
        assert scale == pytest.approx(oracle.magnitude, rel=1e-15)


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ("760 torr => Pa", 101325),
        ("1 atm => torr", 760),
        ("120 mmHg => kPa", Fraction(120) * Fraction("0.133322387415")),
        ("32 psi => bar", 32 * POUND_FORCE / INCH**2 / 10**5),
        ("1 BTU => J", Fraction("1055.05585262")),
        ("1 slug => kg", POUND_FORCE / FOOT),
        ("1 gal => L", US_GALLON * 1000),
    ],
    ids=["torr", "atm", "mmHg", "psi", "BTU", "slug", "gallon"],
)
def test_conversions_between_exact_units_give_their_definitions(source, expected):
    [converted] = Interpreter().evaluate(source)
    assert converted.mean == pytest.approx(float(expected), rel=4e-16)
