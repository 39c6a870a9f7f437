"""Laws of unit arithmetic, checked with Hypothesis on generated units: products undone
by quotients, powers undone by their inverse, pickle and deep-copy round trips, and a
dict read back through `dimensions`."""

import copy
import pickle
from fractions import Fraction

from hypothesis import given, settings
from hypothesis import strategies as st

from korvane._core import RationalUnit

# Few symbols, so that generated units share them and exponents cancel.
SYMBOLS = st.sampled_from(["m", "s", "kg", "A", "K", "mol", "µ", "x_1"])
EXPONENTS = st.tuples(st.integers(-6, 6), st.integers(1, 6)).filter(lambda pair: pair[0] != 0)
DIMENSIONS = st.dictionaries(SYMBOLS, EXPONENTS, max_size=5)
# Powers of two multiply and divide exactly, so scales come back bit for bit.
SCALES = st.sampled_from([1.0, 2.0, 0.5, 1024.0, 0.125])

LAWS = settings(max_examples=60, deadline=None)


def unit_of(dimensions, scale=1.0):
    return RationalUnit(dimensions, scale=scale)


def expected_dimensions(dimensions):
    """Exponents in lowest terms, zero ones dropped, ordered by the symbols' bytes."""
    reduced = {symbol: Fraction(num, den) for symbol, (num, den) in dimensions.items()}
    return {
        symbol: (value.numerator, value.denominator)
        for symbol, value in sorted(reduced.items(), key=lambda item: item[0].encode())
        if value != 0
    }


@LAWS
@given(DIMENSIONS, SCALES, DIMENSIONS, SCALES)
def test_a_product_divided_by_a_factor_is_the_other_factor(a_dims, a_scale, b_dims, b_scale):
    a, b = unit_of(a_dims, a_scale), unit_of(b_dims, b_scale)
    assert (a * b) / b == a
    assert ((a * b) / b).dimensions == a.dimensions
    assert (a / b) * b == a


@LAWS
@given(DIMENSIONS, st.tuples(st.integers(-4, 4).filter(bool), st.integers(1, 4)))
def test_a_power_is_undone_by_its_inverse(dims, power):
    num, den = power
    a = unit_of(dims)
    raised = a ** (num, den)
    assert raised ** (den, num) == a
    assert raised.dimensions == expected_dimensions(
        {symbol: (n * num, d * den) for symbol, (n, d) in a.dimensions.items()}
    )


@LAWS
@given(
    DIMENSIONS,
    st.floats(allow_nan=False, allow_infinity=False, min_value=-1e12, max_value=1e12),
    st.floats(allow_nan=False, allow_infinity=False, min_value=-1e3, max_value=1e3),
    st.one_of(st.none(), st.text(min_size=1, max_size=8)),
)
def test_pickle_and_deepcopy_give_the_whole_unit_back(dims, scale, offset, name):
    unit = RationalUnit(dims, scale=scale, offset=offset, display_name=name)
    for copied in (pickle.loads(pickle.dumps(unit)), copy.deepcopy(unit)):
        assert copied == unit  # entries and the bits of scale and offset
        assert copied.dimensions == unit.dimensions
        assert repr(copied) == repr(unit)
        assert hash(copied) == hash(unit)


@LAWS
@given(DIMENSIONS)
def test_a_dict_comes_back_through_dimensions_in_lowest_terms(dims):
    unit = RationalUnit(dims)
    assert unit.dimensions == expected_dimensions(dims)
    assert list(unit.dimensions) == list(expected_dimensions(dims))
    assert RationalUnit(unit.dimensions) == unit
