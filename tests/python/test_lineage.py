"""The class Lineage: sources and their ids, the chain rule in both propagation modes,
rebuilding from pairs, the text form, equality, hashing and pickling."""

import copy
import math
import pickle
import struct
import subprocess
import sys

import pytest
from hypothesis import given
from hypothesis import strategies as st

from korvane._core import Lineage

# Ids restored here stay small: raising the counter to the last id would exhaust it for
# every later test of the session, so that case runs in a process of its own.
INF = float("inf")
NAN = float("nan")


def next_id():
    """The id the next draw hands out (drawing it)."""
    return Lineage.fresh_id()


def fnv1a(terms):
    """An independent FNV-1a over the little-endian id and coefficient bits."""
    state = 0x14650FB0739D0383
    for source_id, coefficient in terms:
        for byte in struct.pack("<I", source_id) + struct.pack("<d", coefficient):
            state = ((state ^ byte) * 0x100000001B3) % 2**64
    signed = state - 2**64 if state >= 2**63 else state
    return -2 if signed == -1 else signed


# --- construction --------------------------------------------------------------------


@pytest.mark.parametrize("std_dev", [0.0, -0.0, NAN, INF, -INF], ids=["zero", "negative-zero", "nan", "inf", "-inf"])
def test_a_std_dev_that_cannot_be_held_gives_exact_and_draws_no_id(std_dev):
    before = next_id()
    lineage = Lineage(std_dev)
    assert lineage.is_exact and lineage.terms() == [] and lineage.std_dev == 0.0
    assert next_id() == before + 1


def test_a_restored_id_raises_the_counter_even_when_exact():
    target = next_id() + 100
    assert Lineage(0.0, source_id=target).is_exact
    assert next_id() >= target + 1


@pytest.mark.parametrize(
    "std_dev, source_id, coefficient, std_dev_attribute",
    [(-2.0, None, -2.0, 2.0), (0.5, 7, 0.5, 0.5), (3, None, 3.0, 3.0), (5e-324, 9, 5e-324, 5e-324)],
    ids=["negative", "given-id", "int", "subnormal"],
)
def test_one_source_keeps_the_sign_of_its_std_dev(std_dev, source_id, coefficient, std_dev_attribute):
    expected_id = source_id if source_id is not None else next_id() + 1
    lineage = Lineage(std_dev, source_id)
    assert lineage.terms() == [(expected_id, coefficient)]
    assert lineage.std_dev == std_dev_attribute
    assert not lineage.is_exact and len(lineage) == 1 and lineage


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: Lineage("a"), TypeError, "argument 'std_dev': must be real number, not str"),
        (lambda: Lineage(1.0, source_id=-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda: Lineage(1.0, source_id=2**32), OverflowError, "out of range integral type conversion attempted"),
        (lambda: Lineage(1.0, source_id=2**64), OverflowError, None),
        (lambda: Lineage(1.0, source_id=1.5), TypeError, "argument 'source_id': 'float' object cannot be interpreted"),
        (lambda: Lineage(), TypeError, "std_dev"),
        (lambda: Lineage(1.0, sigma=2), TypeError, "sigma"),
    ],
    ids=[
        "str-std-dev", "negative-id", "id-past-32-bits", "id-past-64-bits", "float-id", "missing",
        "unknown-keyword",
    ],
)
def test_constructor_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    if message is not None:
        assert message in str(raised.value)


# --- from_terms ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "pairs, expected, raised_past",
    [
        ([(3, 0.5), (1, 0.25), (3, -0.5)], [(1, 0.25)], 3),
        ([(5, 1.0), (5, -1.0)], [], 5),
        ([(9, 2.0), (2, 0.0)], [(9, 2.0)], 9),
        ([(1, 0.0)], [], 1),
        ([(8, 1e308), (8, 1e308), (7, 1.0)], [(7, 1.0)], 8),
        ([(4, 1.0)], [(4, 1.0)], 4),
        (((6, 2), (2, NAN)), [(6, 2.0)], 6),
    ],
    ids=[
        "sorted-and-summed", "cancelling", "zero-dropped", "only-zero", "overflow-dropped", "one-pair",
        "tuple-input",
    ],
)
def test_from_terms_sorts_sums_drops_and_raises_the_counter(pairs, expected, raised_past):
    lineage = Lineage.from_terms(pairs)
    assert lineage.terms() == expected
    assert next_id() >= raised_past + 1


def test_from_terms_of_nothing_is_exact_and_leaves_the_counter_alone():
    before = next_id()
    assert Lineage.from_terms([]).is_exact
    assert next_id() == before + 1


def test_from_terms_sums_equal_ids_in_input_order_beyond_twenty_pairs():
    pairs = [(100 + k, 1.0) for k in range(30, 0, -1)]
    pairs[7:7] = [(50, 1e20)]
    pairs[19:19] = [(50, -1e20)]
    pairs.append((50, 1.0))
    assert Lineage.from_terms(pairs).terms()[0] == (50, 1.0)


@pytest.mark.parametrize(
    "terms, error, message",
    [
        ("ab", TypeError, "argument 'terms': a str is not accepted where a sequence is expected"),
        (5, TypeError, "argument 'terms': 'int' object cannot be converted to 'Sequence'"),
        ([[1, 2.0]], TypeError, "argument 'terms': 'list' object cannot be converted to 'PyTuple'"),
        ([(1, 2.0, 3)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ([(1, 2.0), ()], ValueError, "expected tuple of length 2, but got tuple of length 0"),
        ([(-1, 2.0)], OverflowError, "out of range integral type conversion attempted"),
        ([(2**40, 2.0)], OverflowError, "out of range integral type conversion attempted"),
        ([(1, "x")], TypeError, "argument 'terms': must be real number, not str"),
    ],
    ids=[
        "str", "not-a-sequence", "item-not-a-tuple", "long-tuple", "empty-tuple", "negative-id", "wide-id",
        "str-coefficient",
    ],
)
def test_from_terms_refuses_bad_input_without_touching_the_counter(terms, error, message):
    before = next_id()
    with pytest.raises(error) as raised:
        Lineage.from_terms(terms)
    assert str(raised.value) == message
    assert next_id() == before + 1


# --- combine, scale, rescaled_to -----------------------------------------------------


def test_combine_cancels_and_merges_shared_sources():
    x = Lineage(0.5)
    y = Lineage(0.25)
    (x_id, _), (y_id, _) = x.terms()[0], y.terms()[0]
    assert Lineage.combine(x, 1.0, x, -1.0).is_exact
    assert Lineage.combine(x, 2.0, y, -4).terms() == [(x_id, 1.0), (y_id, -1.0)]
    assert Lineage.combine(Lineage.from_terms([(x_id, 1.0), (y_id, 1.0)]), 1.0, x, 1.0).terms() == [
        (x_id, 1.5),
        (y_id, 1.0),
    ]
    with pytest.raises(TypeError, match=r"^argument 'b': 'float' object cannot be converted to 'Lineage'$"):
        Lineage.combine(x, 1.0, 2.0, 1.0)


def test_uncorrelated_combine_is_one_fresh_source(uncorrelated):
    x = Lineage(0.5)
    before = next_id()
    difference = Lineage.combine(x, 1.0, x, -1.0)
    [(source_id, coefficient)] = difference.terms()
    assert source_id == before + 1
    assert coefficient == pytest.approx(math.sqrt(2) * 0.5, rel=1e-15)
    exact = Lineage.combine(Lineage.exact(), 1.0, Lineage.exact(), 1.0)
    assert exact.is_exact and next_id() == before + 2


@pytest.mark.parametrize(
    "operation, expected",
    [
        (lambda x: x.scale(2.0), [(1, 0.6), (2, -0.8)]),
        (lambda x: x.scale(0.0), []),
        (lambda x: x.scale(INF), []),
        (lambda x: x.scale(NAN), []),
        (lambda x: x.rescaled_to(-1.0), [(1, -0.6), (2, 0.8)]),
        (lambda x: x.rescaled_to(0.0), []),
        (lambda x: x.rescaled_to(INF), []),
        (lambda x: Lineage.exact().rescaled_to(1.0), []),
    ],
    ids=[
        "scale", "scale-zero", "scale-inf", "scale-nan", "rescale-negative", "rescale-zero", "rescale-inf",
        "exact-rescaled",
    ],
)
def test_scale_and_rescale(operation, expected):
    result = operation(Lineage.from_terms([(1, 0.3), (2, -0.4)]))
    assert [source for source, _ in result.terms()] == [source for source, _ in expected]
    assert [c for _, c in result.terms()] == pytest.approx([c for _, c in expected], rel=1e-15)


# --- text form, equality, length, hashing, pickling ----------------------------------


@pytest.mark.parametrize(
    "lineage, text",
    [
        (Lineage(-0.5, 7), "Lineage(std_dev=0.5, terms=[(7, -0.5)])"),
        (Lineage.exact(), "Lineage(std_dev=0, terms=[])"),
        (Lineage(1.0, 3), "Lineage(std_dev=1, terms=[(3, 1.0)])"),
        (
            Lineage.from_terms([(2, 1e-5), (4, 1e20)]),
            "Lineage(std_dev=100000000000000000000, terms=[(2, 1e-5), (4, 1e20)])",
        ),
        (Lineage.from_terms([(1, 1e300), (2, 1e300)]), "Lineage(std_dev=inf, terms=[(1, 1e300), (2, 1e300)])"),
    ],
    ids=["negative", "exact", "unit", "exponent-forms", "infinite-spread"],
)
def test_text_form(lineage, text):
    assert repr(lineage) == text
    assert str(lineage) == text


def test_equality_compares_terms_and_nothing_else():
    x = Lineage(0.5, 11)
    assert x == Lineage.from_terms([(11, 0.5)])  # the one-pair forms compare equal
    assert x != Lineage(0.5, 12)
    assert (x == 1.0) is False and (x != 1.0) is True
    with pytest.raises(TypeError):
        x < x  # noqa: B015


def test_an_exact_lineage_is_empty_and_false():
    assert len(Lineage.exact()) == 0
    assert not Lineage.exact()
    assert len(Lineage.from_terms([(1, 1.0), (2, 1.0)])) == 2


@pytest.mark.parametrize(
    "lineage",
    [Lineage.exact(), Lineage(0.5, 7), Lineage.from_terms([(1, -0.25), (0x01020304, 3.0)])],
    ids=["exact", "one", "two"],
)
def test_hash_is_the_fnv1a_of_the_terms(lineage):
    assert hash(lineage) == fnv1a(lineage.terms())


# Terms whose FNV-1a state ends at 2**64 - 1, which reads as -1 (found offline by lattice
# reduction over the coefficient bytes).
HASHES_TO_MINUS_ONE = [(1, 2.710141062909655e-183), (2, 9.786166813177789e-275)]


@pytest.mark.parametrize(
    "terms, expected",
    [([], 0x14650FB0739D0383), (HASHES_TO_MINUS_ONE, -2)],
    ids=["exact-is-the-start-state", "minus-one-becomes-minus-two"],
)
def test_hash_edges(terms, expected):
    lineage = Lineage.from_terms(terms)
    assert lineage.terms() == terms
    assert hash(lineage) == expected


@pytest.mark.parametrize(
    "roundtrip", [lambda x: pickle.loads(pickle.dumps(x)), copy.deepcopy, copy.copy], ids=["pickle", "deepcopy", "copy"]
)
def test_pickle_and_copies_keep_terms_and_hash(roundtrip):
    original = Lineage.from_terms([(21, 0.5), (23, -1.5)])
    again = roundtrip(original)
    assert again == original and hash(again) == hash(original)
    assert original.__reduce__() == (Lineage.from_terms, ([(21, 0.5), (23, -1.5)],))


def test_signatures_and_docs():
    assert Lineage.__text_signature__ == "(std_dev, source_id=None)"
    assert Lineage.combine.__doc__ == "Merges two lineages under the chain rule: `c_new(id) = ja*a(id) + jb*b(id)`."
    assert Lineage.scale.__text_signature__ == "($self, jacobian)"
    assert Lineage.__module__ == "korvane._core"


# --- laws ----------------------------------------------------------------------------

COEFFICIENTS = st.floats(min_value=-1e6, max_value=1e6).filter(lambda c: c != 0.0)
TERMS = st.dictionaries(st.integers(1, 1000), COEFFICIENTS, max_size=12).map(lambda d: sorted(d.items()))


@given(TERMS)
def test_terms_and_pickles_rebuild_the_same_lineage(terms):
    lineage = Lineage.from_terms(terms)
    assert lineage.terms() == terms
    again = pickle.loads(pickle.dumps(lineage))
    assert again == lineage and hash(again) == hash(lineage)


@given(TERMS, TERMS, COEFFICIENTS, COEFFICIENTS)
def test_combine_is_symmetric_and_cancels_itself(a_terms, b_terms, ja, jb):
    a, b = Lineage.from_terms(a_terms), Lineage.from_terms(b_terms)
    assert Lineage.combine(a, ja, b, jb) == Lineage.combine(b, jb, a, ja)
    assert Lineage.combine(a, ja, a, -ja).is_exact


# --- the last id, in a process of its own --------------------------------------------

LAST_ID_SCRIPT = """
from korvane._core import Lineage
held = Lineage(1.0, source_id=4294967295)
print(held.terms())
print(Lineage.from_terms([(4, 2.0), (4294967295, 1.0)]).terms())
for draw in (Lineage.fresh_id, lambda: Lineage(1.0)):
    try:
        draw()
    except BaseException as error:
        print(type(error).__name__, isinstance(error, Exception), error)
print(Lineage(0.0).is_exact)
"""


def test_the_last_id_is_held_and_a_draw_after_it_is_refused():
    run = subprocess.run([sys.executable, "-c", LAST_ID_SCRIPT], capture_output=True, text=True, check=True)
    assert run.stdout.splitlines() == [
        "[(4294967295, 1.0)]",
        "[(4, 2.0), (4294967295, 1.0)]",
        "PanicException False source ids exhausted",
        "PanicException False source ids exhausted",
        "True",
    ]
