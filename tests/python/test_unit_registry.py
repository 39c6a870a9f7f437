"""UnitRegistry: its four builders, lookups, listings and changes, and
parse_unit_expression, which keeps every symbol as written."""

import pytest

import korvane._core as core
from korvane._core import Interpreter, RationalUnit, UnitRegistry, parse_unit_expression


def unit(dims, scale=1.0, offset=0.0):
    """An independent unit to compare against: same dimensions, scale and offset."""
    return RationalUnit(dims, scale=scale, offset=offset)


def key_error_message(call):
    with pytest.raises(KeyError) as raised:
        call()
    return raised.value.args[0]


# --- builders ----------------------------------------------------------------------


def test_an_empty_registry_knows_nothing_until_a_base_unit_is_added():
    registry = UnitRegistry()
    assert registry.contains("m") is False
    assert key_error_message(lambda: registry.get_unit("m")) == "Unit 'm' not found"
    assert (registry.get_prefixes(), registry.get_categories(), registry.get_constants_meta()) == ({}, {}, {})

    assert registry.add_base_unit("m") is None
    metre = registry.get_unit("m")
    assert registry.contains("m") is True
    assert metre.dimensions == {"m": (1, 1)}
    assert metre == unit({"m": 1})
    assert repr(metre) == "m"


@pytest.mark.parametrize(
    ("name", "expected", "text"),
    [
        ("gram", unit({"kg": 1}, 0.001), "g"),
        ("meter", unit({"m": 1}), "meter"),
        ("m", unit({"m": 1}), "m"),
        ("\u03a9", unit({"A": -2, "kg": 1, "m": 2, "s": -3}), "ohm"),
        ("\u00b5C", unit({"A": 1, "s": 1}, 1e-6), "uC"),
        ("kPa", unit({"kg": 1, "m": -1, "s": -2}, 1000.0), "kPa"),
        ("Hz", unit({"s": -1}), "Hz"),
        ("N", unit({"kg": 1, "m": 1, "s": -2}), "N"),
        ("Pa", unit({"kg": 1, "m": -1, "s": -2}), "Pa"),
        ("J", unit({"kg": 1, "m": 2, "s": -2}), "J"),
        ("W", unit({"kg": 1, "m": 2, "s": -3}), "W"),
        ("C", unit({"A": 1, "s": 1}), "C"),
        ("V", unit({"A": -1, "kg": 1, "m": 2, "s": -3}), "V"),
        ("F", unit({"A": 2, "kg": -1, "m": -2, "s": 4}), "F"),
        ("meters", unit({"m": 1}), "meters"),
        ("seconds", unit({"s": 1}), "seconds"),
        ("cm", unit({"m": 1}, 0.01), "cm"),
        ("km", unit({"m": 1}, 1000.0), "km"),
        ("mm", unit({"m": 1}, 0.001), "mm"),
        ("nm", unit({"m": 1}, 1e-9), "nm"),
        ("h", unit({"s": 1}, 3600.0), "h"),
        ("min", unit({"s": 1}, 60.0), "min"),
        ("ms", unit({"s": 1}, 0.001), "ms"),
        ("ns", unit({"s": 1}, 1e-9), "ns"),
        ("nN", unit({"kg": 1, "m": 1, "s": -2}, 1e-9), "nN"),
        ("kN", unit({"kg": 1, "m": 1, "s": -2}, 1000.0), "kN"),
        ("nC", unit({"A": 1, "s": 1}, 1e-9), "nC"),
        ("pC", unit({"A": 1, "s": 1}, 1e-12), "pC"),
    ],
    ids=["alias-to-scaled", "alias-to-base", "base", "omega", "micro-coulomb", "scaled-derived", "derived",
         "newton", "pascal", "joule", "watt", "coulomb", "volt", "farad", "meters", "seconds", "cm", "km", "mm",
         "nm", "hour", "minute", "ms", "ns", "nN", "kN", "nC", "pC"],
)
def test_default_si_lookups(name, expected, text):
    found = UnitRegistry.default_si().get_unit(name)
    assert found == expected
    assert repr(found) == text


@pytest.mark.parametrize("name", ["\u03a9", "km", "meter", "uC", "F"])
def test_default_si_contains_its_units_and_aliases(name):
    assert UnitRegistry.default_si().contains(name) is True


@pytest.mark.parametrize("name", ["Mm", "kOhm", "MPa", "rad"])
def test_default_si_has_no_prefixes_and_no_radian(name):
    registry = UnitRegistry.default_si()
    assert registry.contains(name) is False
    assert key_error_message(lambda: registry.get_unit(name)) == f"Unit '{name}' not found"
    assert registry.get_prefixes() == {}


def test_repeated_lookups_share_one_object_and_aliases_keep_their_own_name():
    registry = UnitRegistry.default_si()
    assert registry.get_unit("m") is registry.get_unit("m")
    assert registry.get_unit("meter") is not registry.get_unit("m")
    assert registry.get_unit("meter") == registry.get_unit("m")


@pytest.mark.parametrize(
    ("name", "expected", "text"),
    [
        ("lbs", unit({"kg": 1}, 0.45359237), "lb"),
        ("feet", unit({"m": 1}, 0.3048), "ft"),
        ("inches", unit({"m": 1}, 0.0254), "in"),
        ("yards", unit({"m": 1}, 0.9144), "yd"),
        ("miles", unit({"m": 1}, 1609.344), "mi"),
        ("ounces", unit({"kg": 1}, 0.028349523125), "oz"),
        ("gram", unit({"kg": 1}, 0.001), "g"),
    ],
    ids=["lbs", "feet", "inches", "yards", "miles", "ounces", "si-underneath"],
)
def test_default_imperial_adds_six_units_over_si(name, expected, text):
    found = UnitRegistry.default_imperial().get_unit(name)
    assert found == expected
    assert repr(found) == text


def test_from_conf_splits_prefixes_that_contains_does_not():
    registry = UnitRegistry.from_conf()
    assert registry.get_unit("Mm") == unit({"m": 1}, 1e6)
    assert repr(registry.get_unit("Mm")) == "Mm"
    assert registry.contains("Mm") is False
    assert registry.contains("m") is True
    assert registry.get_unit("degC") == unit({"K": 1}, 1.0, 273.15)
    assert registry.get_unit("pH") == unit({"A": -2, "kg": 1, "m": 2, "s": -2}, 1e-12)


FARAD = {"A": 2, "kg": -1, "m": -2, "s": 4}


@pytest.mark.parametrize(
    ("name", "expected"),
    [("\u00b5F", unit(FARAD, 1e-6)), ("\u03bcF", unit(FARAD, 1e-6)), ("\u00b5s", unit({"s": 1}, 1e-6)),
     ("\u03bcOhm", unit({"A": -2, "kg": 1, "m": 2, "s": -3}, 1e-6))],
    ids=["micro-sign", "greek-mu", "micro-second", "greek-mu-ohm"],
)
def test_from_conf_reads_the_micro_sign_and_the_greek_mu_as_u(name, expected):
    registry = UnitRegistry.from_conf()
    found = registry.get_unit(name)
    assert found == expected
    assert found == registry.get_unit("u" + name[1:])
    assert repr(found) == name


@pytest.mark.parametrize("name", ["\u00b5", "\u03bc", "\u00b5\u00b5F", "k\u00b5F"])
def test_a_micro_sign_alone_or_beside_another_prefix_names_no_unit(name):
    registry = UnitRegistry.from_conf()
    assert key_error_message(lambda: registry.get_unit(name)) == f"Unit '{name}' not found"


@pytest.mark.parametrize(
    "source",
    ["1 uC / (1 V)", "2 uJ / (1 s)", "(3 uF) * (2 V)", "5 uV * (1 A)"],
    ids=["farad", "watt", "coulomb", "watt-from-volts"],
)
def test_a_unit_shown_with_the_micro_sign_reads_back_as_itself(source):
    [q] = Interpreter().evaluate(source)
    shown = str(q.unit)
    assert shown.startswith("\u00b5")
    assert UnitRegistry.from_conf().get_unit(shown) == q.unit
    [again] = Interpreter().evaluate(f"{q.mean!r} {shown}")
    assert (again.mean, again.unit) == (q.mean, q.unit)


def test_from_conf_listings():
    registry = UnitRegistry.from_conf()
    prefixes = registry.get_prefixes()
    assert len(prefixes) == 24
    assert (prefixes["k"], prefixes["da"], prefixes["u"], prefixes["q"]) == (1000.0, 10.0, 1e-06, 1e-30)
    assert "\u00b5" not in prefixes

    categories = registry.get_categories()
    assert len(categories) == 15
    assert categories["volume"] == ["m^3", "L", "mL", "gal", "fl_oz"]
    assert categories["mass"] == ["kg", "g", "mg", "tonne", "lb", "oz", "slug", "u"]

    constants = registry.get_constants_meta()
    assert len(constants) == 411
    assert constants["avogadro_constant"] == ("6.02214076e+23 mol^-1", None, None)
    assert constants["speed_of_light_in_vacuum"] == ("299792458 m*s^-1", None, None)


def test_listings_are_new_objects_every_call():
    registry = UnitRegistry.from_conf()
    categories = registry.get_categories()
    categories["volume"].append("barrel")
    categories.clear()
    assert registry.get_categories()["volume"] == ["m^3", "L", "mL", "gal", "fl_oz"]
    assert registry.get_prefixes() is not registry.get_prefixes()


def test_each_builder_returns_an_independent_registry():
    first, second = UnitRegistry.default_si(), UnitRegistry.default_si()
    first.add_base_unit("EUR")
    assert first.contains("EUR") is True
    assert second.contains("EUR") is False
    conf_a, conf_b = UnitRegistry.from_conf(), UnitRegistry.from_conf()
    conf_a.register_alias("euro", "m")
    assert conf_b.contains("euro") is False


# --- changes -----------------------------------------------------------------------


def test_add_derived_unit_stores_a_copy_under_the_new_name():
    registry = UnitRegistry.default_si()
    knot = registry.get_unit("km") / registry.get_unit("h")
    assert registry.add_derived_unit("kn", knot) is None
    assert registry.contains("kn") is True
    assert registry.get_unit("kn") == knot
    assert repr(registry.get_unit("kn")) == "kn"
    assert repr(knot) != "kn"


def test_add_base_unit_replaces_a_base_unit_and_leaves_derived_units_and_aliases():
    registry = UnitRegistry.default_si()
    registry.add_base_unit("N")
    # The base unit wins the lookup; the derived newton is still there underneath.
    assert registry.get_unit("N") == unit({"N": 1})
    registry.add_base_unit("meter")
    assert registry.get_unit("meter") == unit({"m": 1})


def test_register_alias_accepts_missing_targets_and_cycles():
    registry = UnitRegistry.default_si()
    assert registry.register_alias("x", "y") is None
    assert registry.contains("x") is False
    assert key_error_message(lambda: registry.get_unit("x")) == "Unit 'x' not found"

    registry.register_alias("metre", "meter")
    assert registry.get_unit("metre") == unit({"m": 1})
    assert repr(registry.get_unit("metre")) == "metre"

    registry.register_alias("a", "b")
    registry.register_alias("b", "a")
    assert registry.contains("a") is False
    registry.register_alias("x", "s")
    assert registry.contains("x") is True


def test_an_alias_chain_of_eleven_links_stops_after_ten():
    registry = UnitRegistry()
    registry.add_base_unit("end")
    names = [f"n{i}" for i in range(12)] + ["end"]
    for alias, target in zip(names[1:-1], names[2:]):
        registry.register_alias(alias, target)
    assert registry.contains("n2") is True  # ten links
    assert registry.contains("n1") is False  # eleven links


# --- argument and protocol errors --------------------------------------------------


@pytest.mark.parametrize(
    ("call", "exception", "message"),
    [
        (lambda r: r.get_unit(1), TypeError, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda r: r.contains(None), TypeError, "argument 'name': 'NoneType' object cannot be converted to 'PyString'"),
        (lambda r: r.add_derived_unit("x", "m"), TypeError,
         "argument 'definition': 'str' object cannot be converted to 'RationalUnit'"),
        (lambda r: r.register_alias("x"), TypeError,
         "UnitRegistry.register_alias() missing 1 required argument: 'symbol'"),
        (lambda r: "m" in r, TypeError, "argument of type 'korvane._core.UnitRegistry' is not iterable"),
        (lambda r: len(r), TypeError, "object of type 'korvane._core.UnitRegistry' has no len()"),
        (lambda r: UnitRegistry(1), TypeError, "UnitRegistry() takes 0 positional arguments but 1 was given"),
    ],
    ids=["name-not-str", "name-none", "definition-not-unit", "missing-argument", "no-membership", "no-len",
         "constructor-takes-nothing"],
)
def test_wrong_uses_raise_type_errors(call, exception, message):
    with pytest.raises(exception) as raised:
        call(UnitRegistry.default_si())
    assert str(raised.value) == message


def test_signatures_and_docstrings():
    assert UnitRegistry.__text_signature__ == "()"
    assert UnitRegistry.from_conf.__text_signature__ == "()"
    assert UnitRegistry.get_unit.__text_signature__ == "($self, name)"
    assert UnitRegistry.add_derived_unit.__text_signature__ == "($self, name, definition)"
    assert UnitRegistry.get_unit.__doc__ is None
    assert parse_unit_expression.__text_signature__ == "(expr)"
    assert "non-expanding" in parse_unit_expression.__doc__


# --- parse_unit_expression -----------------------------------------------------------


@pytest.mark.parametrize(
    ("text", "dimensions", "display"),
    [
        ("km", {"km": (1, 1)}, "km"),
        ("N", {"N": (1, 1)}, "N"),
        ("m/s^2", {"m": (1, 1), "s": (-2, 1)}, "m/s^2"),
        ("  N\u00b7m ", {"N": (1, 1), "m": (1, 1)}, "N\u00b7m"),
        ("kg\u22c5m\u00b2", {"kg": (1, 1), "m": (2, 1)}, "kg\u22c5m\u00b2"),
        ("s\u207b\u00b9", {"s": (-1, 1)}, "s\u207b\u00b9"),
        ("m^(1/2)", {"m": (1, 2)}, "m^(1/2)"),
        ("J/kg K", {"J": (1, 1), "K": (1, 1), "kg": (-1, 1)}, "J/kg K"),
        ("J/(kg K)", {"J": (1, 1), "K": (-1, 1), "kg": (-1, 1)}, "J/(kg K)"),
        ("m2", {"m": (2, 1)}, "m2"),
        ("h2o", {"h2o": (1, 1)}, "h2o"),
        ("", {}, ""),
        ("   ", {}, ""),
    ],
    ids=["km-stays", "named-stays", "quotient", "middle-dot-trimmed", "dot-operator-superscript",
         "superscript-minus", "fractional", "left-associative", "parenthesised", "symbol-exponent",
         "digit-inside-name", "empty", "blank"],
)
def test_parse_unit_expression_keeps_symbols_as_written(text, dimensions, display):
    parsed = parse_unit_expression(text)
    assert parsed.dimensions == dimensions
    assert parsed == RationalUnit(dimensions)  # scale 1, offset 0
    assert repr(parsed) == display


def test_parse_unit_expression_hands_out_cached_units():
    assert parse_unit_expression("m/s") is parse_unit_expression("m/s")
    # The display name is the trimmed text: the same text gives the same object.
    assert parse_unit_expression("m/s") is parse_unit_expression(" m/s ")
    assert parse_unit_expression("m/s") is not parse_unit_expression("m / s")


def test_parse_unit_expression_answers_a_text_given_again_with_its_own_unit():
    # More texts than the table of recent texts holds, so slots are shared and taken
    # over; long texts past the remembered length; each text must keep its own unit.
    def expected(k, long):
        return {"m": (k + (200 if long else 0), 1), "s": (-1, 1)}

    texts = [("m*" * 200 if long else "") + f"m^{k}/s" for k in range(1, 700) for long in (False, True)]
    first = [parse_unit_expression(text) for text in texts]
    for _ in range(2):
        for i in reversed(range(len(texts))):
            again = parse_unit_expression(texts[i])
            assert again is first[i]
            assert again.dimensions == expected(i // 2 + 1, i % 2 == 1)
    for _ in range(2):  # a failure is never remembered: the message each time
        with pytest.raises(ValueError, match="Trailing tokens after expression: RParen"):
            parse_unit_expression("m)")


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("m)", "Trailing tokens after expression: RParen"),
        ("2/s", "Unexpected token in factor: Number(2, 1)"),
        ("m^x", "Expected exponent number after '^', got Symbol(\"x\")"),
        ("m^0.5", "Unexpected character '.'"),
        ("9" * 20, "Invalid integer"),
        ("(m", "Expected ')'"),
        ("m^(1/0)", "Zero denominator in exponent (1/0)"),
        ("(" * 257 + "m" + ")" * 257, "Unit expression nests parentheses deeper than 256 levels"),
        ("(m^4611686018427387904)^2", "Exponent of 'm' does not fit 64-bit integers"),
    ],
    ids=["trailing", "number-factor", "exponent-symbol", "decimal-point", "huge-integer", "unclosed",
         "zero-denominator", "too-deep", "exponent-overflow"],
)
def test_parse_unit_expression_raises_value_errors_with_the_parse_message(text, message):
    with pytest.raises(ValueError) as raised:
        parse_unit_expression(text)
    assert str(raised.value) == "Parse error: " + message


def test_limits_are_accepted_up_to_the_edge():
    # Past crash cases: deep nesting and exponents at the 64-bit edge.
    assert parse_unit_expression("(" * 256 + "m" + ")" * 256) == RationalUnit({"m": 1})
    assert parse_unit_expression("(m^4611686018427387903)^2").dimensions == {"m": (9223372036854775806, 1)}


def _letters(number):
    """A distinct symbol of letters only for each number (digits would read as an exponent)."""
    text = ""
    while True:
        number, digit = divmod(number, 26)
        text += chr(ord("a") + digit)
        if number == 0:
            return "q" + text


def test_long_products_of_distinct_symbols_keep_every_symbol():
    # Past slow case: each factor used to be merged into the whole product so far.
    count = 20_000
    symbols = [_letters(i) for i in range(count)]
    unit = parse_unit_expression("*".join(symbols) + f"/{symbols[7]}/{symbols[7]}")
    dims = unit.dimensions
    assert len(dims) == count
    assert dims[symbols[7]] == (-1, 1)
    assert dims[symbols[-1]] == (1, 1)
    assert list(dims) == sorted(symbols, key=str.encode)


def test_parse_unit_expression_takes_only_text():
    with pytest.raises(TypeError) as raised:
        parse_unit_expression(b"m")
    assert str(raised.value) == "argument 'expr': 'bytes' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError):
        core.parse_unit_expression()


# --- a unit expression handed to get_unit ----------------------------------------------


def expression_message(text):
    return (f"Unit '{text}' not found: get_unit takes one unit name; compose the units it names with *, / and ** "
            "(parse_unit_expression keeps each name as a dimension of its own, which converts to no unit of a "
            "registry)")


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("km/h", expression_message("km/h")),
        ("m*s^-1", expression_message("m*s^-1")),
        ("kg m", expression_message("kg m")),
        ("(m)", expression_message("(m)")),
        ("m^2", expression_message("m^2")),
        ("kg\u00b7m", expression_message("kg\u00b7m")),
        ("furlong", "Unit 'furlong' not found"),
        ("kmh", "Unit 'kmh' not found"),
    ],
    ids=["quotient", "power", "space", "group", "caret", "middle-dot", "unknown-name", "run-together"],
)
def test_get_unit_takes_one_name_and_points_a_unit_expression_at_its_reader(text, message):
    registry = UnitRegistry.from_conf()
    assert key_error_message(lambda: registry.get_unit(text)) == message
    if message != f"Unit '{text}' not found":
        # The reader named does read it.
        assert isinstance(parse_unit_expression(text), RationalUnit)


def test_the_route_the_get_unit_message_names_converts():
    """Units composed from the registry's own convert in Python and in the script."""
    registry = UnitRegistry.from_conf()
    km, h, m, s = (registry.get_unit(name) for name in ("km", "h", "m", "s"))
    speed = core.Quantity(72, km / h)
    assert speed.approx_eq(core.Quantity(20, m / s), rel_tol=1e-12)
    assert core.Interpreter().evaluate("72 km/h => m/s")[-1].mean == pytest.approx(20, rel=1e-12)
