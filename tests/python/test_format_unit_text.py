"""A quantity formatted (.3f, .2e, ...), in a placeholder, in the script's `format`
and after `:`, writes the unit text and the number its plain display writes: 100 N * 1 cm
is "1.000 J", not "1.000 kg * m^2 * s^-2"."""

import random

import pytest

from korvane._core import Interpreter

QUANTITIES = [
    "100 N * 1 cm",
    "1000 N * 1 km",
    "36 km / 1 h",
    "2 km * 3 m",
    "(1.5 ± 0.3) m",
    "2.5 kN",
    "20 degC",
    "70 %",
    "(100 ± 1) N * 1 cm",
    "1 W * 1 h",
    "3 mA * 2 h",
]


def shown(source, quantity):
    return Interpreter().evaluate(f"q = {quantity}\n{source}")[-1]


def split(text):
    """The number part and the unit text of a quantity's text (numbers hold no letters)."""
    words = text.split(" ")
    for i, word in enumerate(words):
        if word and (word[0].isalpha() or word[0] in "%°µ"):
            return " ".join(words[:i]), " ".join(words[i:])
    return text, ""


@pytest.mark.parametrize("quantity", QUANTITIES)
@pytest.mark.parametrize("spec", [".3f", ".2e", ".4g", "4g", "frac", "ifrac", ""])
def test_a_format_writes_the_unit_text_of_the_plain_display(quantity, spec):
    plain_number, plain_unit = split(shown('"{q}"', quantity))
    sources = [f'format(q, "{spec}")']
    # A placeholder and `:` take the specifications the grammar reads there.
    if spec.startswith(".") or spec in ("frac", "ifrac"):
        sources += [f'"{{q:{spec}}}"', f"q : {spec}"]
    for source in sources:
        number, unit = split(shown(source, quantity))
        assert unit == plain_unit, source
    # Fixed notation writes the plain display's numbers to the precision asked.
    if spec == ".3f":
        parts = plain_number.split(" ± ")
        assert number == " ± ".join(format(float(part), ".3f") for part in parts)


def test_the_row_of_a_named_unit_made_from_others():
    assert Interpreter().evaluate('W = 100 N * 1 cm\n"{W}"\n"{W:.3f}"\nformat(W, ".3f")')[1:] == [
        "1.0 J", "1.000 J", "1.000 J"]


def test_random_products_format_as_they_display():
    generator = random.Random(65)
    units = ["N", "cm", "km", "h", "s", "kg", "g", "m", "mA", "V", "W"]
    for _ in range(60):
        quantity = " * ".join(
            f"{generator.choice([0.3, 1.7, 2.4, 100, 36])} {generator.choice(units)}" for _ in range(2))
        plain_number, plain_unit = split(shown('"{q}"', quantity))
        number, unit = split(shown('format(q, ".4f")', quantity))
        assert unit == plain_unit, quantity
        assert float(number) == pytest.approx(float(plain_number), rel=1e-4, abs=1e-4), quantity
