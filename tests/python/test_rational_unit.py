"""The RationalUnit class: construction, identity, text, operators, the unit-object
cache and pickling."""

import concurrent.futures
import copy
import math
import pickle
import struct
import subprocess
import sys

import pytest

import korvane._core as core
from korvane._core import RationalUnit

EXPONENT_TYPE_ERROR = "Exponent must be an integer or a tuple (numerator, denominator)"
ZERO_DENOMINATOR = "Exponent denominator must not be zero"
EXPONENT_OVERFLOW = "Exponent of 'm' does not fit 64-bit integers"


def metre():
    return RationalUnit({"m": 1})


def second():
    return RationalUnit({"s": 1})


def kilometre():
    return RationalUnit({"m": 1}, scale=1000.0, display_name="km")


def celsius():
    return RationalUnit({"K": 1}, offset=273.15, display_name="degC")


def dimensionless():
    return RationalUnit()


# --- every edge case of the class, one row each ------------------------------------


class _Index:
    def __index__(self):
        return 3


class _Float:
    def __float__(self):
        return 0.5


def _raises(exception, message=None):
    return ("raises", exception, message)


CASES = [
    # Construction: anything but a dict gives the dimensionless unit.
    ("no argument", lambda: RationalUnit(), {}),
    ("empty dict", lambda: RationalUnit({}), {}),
    ("dims keyword", lambda: RationalUnit(dims={}), {}),
    ("unit text", lambda: RationalUnit("m"), {}),
    ("None", lambda: RationalUnit(None), {}),
    ("list of pairs", lambda: RationalUnit([("m", 1)]), {}),
    ("integer exponents", lambda: RationalUnit({"m": 1, "s": -2}), {"m": (1, 1), "s": (-2, 1)}),
    ("dims keyword with a dict", lambda: RationalUnit(dims={"m": 1}), {"m": (1, 1)}),
    ("positional dict wins over the keyword", lambda: RationalUnit({"m": 1}, dims={"s": 1}), {"m": (1, 1)}),
    ("other keywords are ignored", lambda: RationalUnit({"m": 1}, colour="red"), {"m": (1, 1)}),
    ("float one half", lambda: RationalUnit({"m": 0.5}), {"m": (1, 2)}),
    ("float one and a half", lambda: RationalUnit({"m": 1.5}), {"m": (3, 2)}),
    ("float minus a quarter", lambda: RationalUnit({"m": -0.25}), {"m": (-1, 4)}),
    ("tuple exponent", lambda: RationalUnit({"m": (1, 2)}), {"m": (1, 2)}),
    ("unreduced tuple is reduced", lambda: RationalUnit({"m": (2, 4)}), {"m": (1, 2)}),
    ("negative denominator moves its sign", lambda: RationalUnit({"m": (1, -2)}), {"m": (-1, 2)}),
    ("True is one", lambda: RationalUnit({"m": True}), {"m": (1, 1)}),
    ("index conversion", lambda: RationalUnit({"m": _Index()}), {"m": (3, 1)}),
    ("float conversion", lambda: RationalUnit({"m": _Float()}), {"m": (1, 2)}),
    ("zero", lambda: RationalUnit({"m": 0}), {}),
    ("float zero", lambda: RationalUnit({"m": 0.0}), {}),
    ("zero tuple", lambda: RationalUnit({"m": (0, 5)}), {}),
    ("NaN", lambda: RationalUnit({"m": float("nan")}), {}),
    ("infinity", lambda: RationalUnit({"m": float("inf")}), {}),
    ("rounds to zero", lambda: RationalUnit({"m": 1e-20}), {}),
    ("int beyond 64 bits", lambda: RationalUnit({"m": 2**70}), {}),
    ("text exponent", lambda: RationalUnit({"m": "2"}), {}),
    ("list exponent", lambda: RationalUnit({"m": [1, 2]}), {}),
    ("None exponent", lambda: RationalUnit({"m": None}), {}),
    ("tuple of three", lambda: RationalUnit({"m": (1, 2, 3)}), {}),
    ("tuple of floats", lambda: RationalUnit({"m": (1.0, 2.0)}), {}),
    ("non-str key", lambda: RationalUnit({1: 2}), _raises(TypeError, "'int' object cannot be converted to 'PyString'")),
    ("zero denominator", lambda: RationalUnit({"m": (1, 0)}), _raises(ValueError, ZERO_DENOMINATOR)),
    # Powers.
    ("square", lambda: metre() ** 2, {"m": (2, 1)}),
    ("square as a tuple", lambda: metre() ** (2, 1), {"m": (2, 1)}),
    ("square as an unreduced tuple", lambda: metre() ** (4, 2), {"m": (2, 1)}),
    ("negative tuple denominator", lambda: metre() ** (1, -2), {"m": (-1, 2)}),
    ("square root", lambda: RationalUnit({"m": 2}) ** (1, 2), {"m": (1, 1)}),
    ("power zero", lambda: metre() ** 0, {}),
    ("power True", lambda: metre() ** True, {"m": (1, 1)}),
    ("three-argument pow", lambda: pow(metre(), 2, 99), {"m": (2, 1)}),
    ("float power", lambda: metre() ** 2.0, _raises(TypeError, EXPONENT_TYPE_ERROR)),
    ("float one half power", lambda: metre() ** 0.5, _raises(TypeError, EXPONENT_TYPE_ERROR)),
    ("text power", lambda: metre() ** "2", _raises(TypeError, EXPONENT_TYPE_ERROR)),
    ("tuple of three power", lambda: metre() ** (1, 2, 3), _raises(TypeError, EXPONENT_TYPE_ERROR)),
    ("int power beyond 64 bits", lambda: metre() ** 2**64, _raises(TypeError, EXPONENT_TYPE_ERROR)),
    ("zero denominator power", lambda: metre() ** (1, 0), _raises(ValueError, ZERO_DENOMINATOR)),
    # Products and quotients.
    ("product", lambda: metre() * second(), {"m": (1, 1), "s": (1, 1)}),
    ("quotient", lambda: metre() / second(), {"m": (1, 1), "s": (-1, 1)}),
    ("opposite powers cancel", lambda: metre() * RationalUnit({"m": -1}), {}),
    ("times a number", lambda: metre() * 2, _raises(TypeError)),
    ("number times a unit", lambda: 2 * metre(), _raises(TypeError)),
    ("over a float", lambda: metre() / 2.0, _raises(TypeError)),
    ("number to a unit power", lambda: 2 ** metre(), _raises(TypeError)),
    ("ordering", lambda: metre() < second(), _raises(TypeError)),
    # Exponents beyond 64 bits from user input are refused as the unit parser refuses them.
    ("tuple beyond 64 bits", lambda: RationalUnit({"m": (1, -(2**63))}),
     _raises(ValueError, "Exponent 1/-9223372036854775808 does not fit 64-bit integers")),
    ("tuple at the edge", lambda: RationalUnit({"m": (-(2**63), 1)}), {"m": (-(2**63), 1)}),
    ("power beyond 64 bits", lambda: RationalUnit({"m": 2**62}) ** 2, _raises(ValueError, EXPONENT_OVERFLOW)),
    ("power at the edge", lambda: RationalUnit({"m": 2**61}) ** 2, {"m": (2**62, 1)}),
    ("tuple power beyond 64 bits", lambda: metre() ** (1, -(2**63)),
     _raises(ValueError, "Exponent 1/-9223372036854775808 does not fit 64-bit integers")),
    ("product beyond 64 bits", lambda: RationalUnit({"m": 2**63 - 1}) * metre(), _raises(ValueError, EXPONENT_OVERFLOW)),
    ("quotient beyond 64 bits", lambda: second() / RationalUnit({"m": -(2**63)}),
     _raises(ValueError, EXPONENT_OVERFLOW)),
    ("quotient at the edge", lambda: second() / RationalUnit({"m": 2**63 - 1}), {"m": (1 - 2**63, 1), "s": (1, 1)}),
]


@pytest.mark.parametrize("make, expected", [pytest.param(m, e, id=name) for name, m, e in CASES])
def test_edge_cases(make, expected):
    if isinstance(expected, tuple) and expected[0] == "raises":
        _, exception, message = expected
        with pytest.raises(exception) as info:
            make()
        if message is not None:
            assert str(info.value) == message
        return
    unit = make()
    assert type(unit) is RationalUnit
    assert unit.dimensions == expected
    assert unit == RationalUnit(expected)
    assert unit.id == RationalUnit(expected).id


# --- identity, hash and text --------------------------------------------------------


def _sip_id(dimensions):
    """The unit identity computed independently, with CPython's own SipHash-1-3 (a child
    interpreter run with PYTHONHASHSEED=0 hashes bytes with zero keys)."""
    blobs = [
        symbol.encode() + b"\xff" + struct.pack("<qq", num, den) for symbol, (num, den) in dimensions.items()
    ]
    code = "import sys; print(' '.join(str(hash(bytes.fromhex(h)) % 2**64) for h in sys.argv[1:]))"
    out = subprocess.run(
        [sys.executable, "-c", code, *[b.hex() for b in blobs]],
        env={"PYTHONHASHSEED": "0"},
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split()
    result = 0
    for digest in out:
        result ^= int(digest)
    return result


@pytest.mark.parametrize(
    "dimensions",
    [{"m": (1, 1)}, {"kg": (1, 1), "m": (1, 1), "s": (-2, 1)}, {"s": (-3, 2)}, {"\u03a9": (1, 1)}, {}],
    ids=["metre", "newton", "s^-3/2", "ohm symbol", "dimensionless"],
)
def test_id_is_the_xor_of_sip_hash_digests(dimensions):
    unit = RationalUnit(dimensions)
    assert unit.id == _sip_id(dimensions)
    signed = unit.id - 2**64 if unit.id >= 2**63 else unit.id
    assert hash(unit) == (-2 if signed == -1 else signed)


def test_metre_id_is_the_published_value():
    assert metre().id == 0x24EE0BC2521D2E1D


def test_equality_is_identity_of_id_scale_and_offset():
    assert RationalUnit({"s": -2, "m": 1}) == RationalUnit({"m": 1, "s": -2})
    assert hash(RationalUnit({"s": -2, "m": 1})) == hash(RationalUnit({"m": 1, "s": -2}))
    assert metre() != kilometre()
    assert hash(metre()) == hash(kilometre())
    assert RationalUnit({"m": 1}, display_name="metre") == metre()
    kelvin = RationalUnit({"K": 1})
    assert kelvin != celsius()
    assert metre() != "m"
    assert not (metre() == "m")
    assert RationalUnit({"m": 0.5}) == RationalUnit({"m": (1, 2)})
    for empty in (RationalUnit(), RationalUnit({}), RationalUnit(dims={}), RationalUnit("m"), RationalUnit(None)):
        assert empty == dimensionless()
        assert hash(empty) == 0
        assert empty.id == 0
        assert repr(empty) == ""


@pytest.mark.parametrize(
    "unit, text",
    [
        (RationalUnit({"kg": 1, "m": 1, "s": -2}), "N"),
        (RationalUnit({"kg": 1, "m": 1, "s": -2}, scale=1000.0), "kN"),
        (RationalUnit({"A": 2, "kg": -1, "m": -2, "s": 4}, scale=1e-6), "\u00b5F"),
        (RationalUnit({"kg": 1, "m": 1, "s": -2}, scale=2.0), "kg * m * s^-2"),
        (RationalUnit({"m": (1, 2)}), "m^1/2"),
        (RationalUnit({"s": (-3, 2)}), "s^-3/2"),
        (kilometre(), "km"),
        (dimensionless(), ""),
    ],
    ids=["newton", "kilonewton", "microfarad", "scaled newton", "root metre", "s^-3/2", "display name", "empty"],
)
def test_text_forms(unit, text):
    assert repr(unit) == text
    assert str(unit) == text
    assert unit.to_string() == text
    assert unit.to_string(_system="imperial", _alias_preference="long") == text
    assert unit.to_string(_use_alias=True) == text


def test_to_string_checks_its_arguments():
    with pytest.raises(TypeError, match="^argument '_use_alias': "):
        metre().to_string(_use_alias=1)
    with pytest.raises(TypeError, match="^argument '_use_alias': "):
        metre().to_string(_use_alias=None)
    with pytest.raises(TypeError):
        metre().to_string(colour="red")
    with pytest.raises(TypeError):
        metre().to_string(None, False, None, None)


def test_class_shape():
    assert RationalUnit.__module__ == "korvane._core"
    assert RationalUnit.__text_signature__ == "(*args, **kwargs)"
    assert RationalUnit.to_string.__text_signature__ == "($self, _system=None, _use_alias=False, _alias_preference=None)"
    unit = metre()
    unit.note = "attributes are allowed"
    assert unit.__dict__ == {"note": "attributes are allowed"}
    with pytest.raises(AttributeError):
        unit.id = 3


def test_subclasses_construct_their_own_class_and_operate_as_the_base():
    class Sub(RationalUnit):
        pass

    sub = Sub({"m": 1})
    assert type(sub) is Sub
    assert sub == metre()
    assert type(sub * sub) is RationalUnit
    assert type(sub ** 2) is RationalUnit
    assert pickle.loads(pickle.dumps(sub)).__class__ is RationalUnit


# --- the unit-object cache ------------------------------------------------------------


def test_operator_results_are_shared_objects():
    u, v = metre(), second()
    assert (u * v) is (u * v)
    assert (u / v) is (RationalUnit({"m": 1}) / RationalUnit({"s": 1}))
    assert (u**2) is (u * u)
    assert RationalUnit({"m": 1}) is not RationalUnit({"m": 1})


def test_cached_objects_keep_their_attributes():
    u, v = metre(), second()
    product = u * v
    product.seen = True
    assert (u * v).seen is True


def test_cache_keeps_units_that_differ_in_scale_or_display_name_apart():
    km = kilometre()
    plain_km = RationalUnit({"m": 1}, scale=1000.0)
    one = dimensionless()
    named = km * one  # keeps the display name beside a neutral partner
    unnamed = plain_km * one
    assert named == unnamed
    assert named is not unnamed
    assert repr(named) == "km"
    assert (metre() * one) is not (km * one)


def _symbols_with_ids_xoring_to_zero():
    """Symbols whose one-entry unit ids XOR to zero: a dependent subset of 80 ids of 64
    bits, found by Gaussian elimination over GF(2)."""
    basis = {}  # highest set bit -> (id, bit set of member indices)
    names = [f"q{i}" for i in range(80)]
    for index, name in enumerate(names):
        value, members = RationalUnit({name: 1}).id, 1 << index
        while value:
            top = value.bit_length() - 1
            if top not in basis:
                basis[top] = (value, members)
                break
            value ^= basis[top][0]
            members ^= basis[top][1]
        if value == 0:
            return [n for k, n in enumerate(names) if members >> k & 1]
    raise AssertionError("80 ids of 64 bits are always dependent")


def test_a_crafted_unit_whose_id_is_zero_stays_apart_from_the_dimensionless_one():
    crafted = RationalUnit({symbol: 1 for symbol in _symbols_with_ids_xoring_to_zero()})
    one = dimensionless()
    assert crafted.id == one.id == 0
    assert crafted != one
    # Once the crafted unit is a cached object, m/m must still be the dimensionless unit.
    cached = crafted * one
    assert cached.dimensions == crafted.dimensions
    assert (metre() / metre()).dimensions == {}
    assert (metre() / metre()) is not cached
    # Remembered products tell the two apart too, in either order of first use.
    assert (one * metre()).dimensions == {"m": (1, 1)}
    assert (crafted * metre()).dimensions == dict(crafted.dimensions, m=(1, 1))
    assert (one * metre()).dimensions == {"m": (1, 1)}


def test_quantities_in_a_crafted_unit_whose_id_is_zero_do_not_add_to_dimensionless_ones():
    crafted = RationalUnit({symbol: 1 for symbol in _symbols_with_ids_xoring_to_zero()})
    a, b = core.Quantity(1.0, crafted), core.Quantity(2.0, dimensionless())
    for combine in (lambda: a + b, lambda: b - a):
        with pytest.raises(TypeError, match="^Unit mismatch$"):
            combine()
    assert a != b
    assert (a + a).unit == crafted


def test_remembered_products_stay_right_beyond_the_table_size_and_across_threads():
    bases = [RationalUnit({f"b{i}": 1}) for i in range(1500)]
    m = metre()
    expected = [{f"b{i}": (1, 1), "m": (-1, 1)} for i in range(1500)]
    for _ in range(2):  # the second round meets evicted and remembered results alike
        assert [(b / m).dimensions for b in bases] == expected

    def work(offset):
        return all((bases[(offset + k) % 1500] / m).dimensions == expected[(offset + k) % 1500] for k in range(3000))

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        assert all(pool.map(work, [0, 7, 500, 1499]))


def test_units_that_differ_only_in_offset_are_distinct_and_unequal():
    kelvin = RationalUnit({"K": 1}, display_name="degC")
    degc = celsius()
    assert kelvin.id == degc.id
    assert kelvin != degc
    assert kelvin is not degc
    # The plain number 1 leaves each as it is, so their products stay apart too; with any
    # other unit the one with an offset composes as its difference unit, the other's product.
    assert degc * dimensionless() == degc != kelvin * dimensionless() == kelvin
    assert (kelvin * second()).dimensions == {"K": (1, 1), "s": (1, 1)}
    assert degc * second() == kelvin * second()
    assert (degc * second()).dimensions == {"K": (1, 1), "s": (1, 1)}


def test_cached_units_that_differ_only_in_offset_are_distinct_objects():
    registry = core.UnitRegistry.default_si()
    registry.add_derived_unit("degC", RationalUnit({"K": 1}, offset=273.15))
    registry.add_derived_unit("kelvin_again", RationalUnit({"K": 1}))
    affine, plain = registry.get_unit("degC"), registry.get_unit("kelvin_again")
    assert affine.dimensions == plain.dimensions and affine.id == plain.id
    assert affine is not plain
    assert affine is registry.get_unit("degC")


# --- pickling and copying ------------------------------------------------------------------


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize(
    "make",
    [metre, kilometre, celsius, dimensionless, lambda: RationalUnit({"m": 1, "s": (-1, 2)})],
    ids=["metre", "kilometre", "celsius", "dimensionless", "fractional"],
)
def test_pickle_round_trip_keeps_the_whole_unit(make, protocol):
    unit = make()
    restored = pickle.loads(pickle.dumps(unit, protocol=protocol))
    assert restored == unit
    assert hash(restored) == hash(unit)
    assert repr(restored) == repr(unit)
    assert restored is not unit


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
@pytest.mark.parametrize("make", [kilometre, celsius], ids=["kilometre", "celsius"])
def test_copies_keep_scale_offset_and_display_name(make, copier):
    unit = make()
    duplicate = copier(unit)
    assert duplicate == unit
    assert repr(duplicate) == repr(unit)
    assert duplicate.dimensions == unit.dimensions


def test_coherent_units_pickle_as_dimensions_only():
    unit = RationalUnit({"m": 1, "s": -1})
    assert unit.__reduce__() == (RationalUnit, ({"m": (1, 1), "s": (-1, 1)},))


def test_dimensions_only_pickle_loads_as_the_coherent_unit():
    # A stream in the dimensions-only form, as any coherent unit writes it.
    payload = pickle.dumps(_LegacyUnit())
    restored = pickle.loads(payload)
    assert type(restored) is RationalUnit
    assert restored == metre()
    assert repr(restored) == "m"


class _LegacyUnit:
    def __reduce__(self):
        return (RationalUnit, ({"m": (1, 1)},))


def test_scale_keywords_are_checked():
    with pytest.raises(TypeError, match="^argument 'scale': "):
        RationalUnit({"m": 1}, scale="big")
    with pytest.raises(TypeError, match="^argument 'display_name': "):
        RationalUnit({"m": 1}, display_name=3)
    assert RationalUnit({"m": 1}, scale=2).dimensions == {"m": (1, 1)}
    nan_unit = RationalUnit({"m": 1}, scale=math.nan)
    assert nan_unit == nan_unit
