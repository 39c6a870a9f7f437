"""DimVector and dim_vector_from_dict."""

import pytest

import korvane._core as core

DimVector = core.DimVector

SUPER_MINUS = "\u207b"
MIDDLE_DOT = "\u00b7"


@pytest.mark.parametrize(
    ("build", "text", "pairs", "vector", "hash_value"),
    [
        (lambda: DimVector({}), "Dimensionless", {}, [0] * 9, 1386347269595830786),
        (lambda: DimVector.dimensionless(), "Dimensionless", {}, [0] * 9, 1386347269595830786),
        (lambda: core.dim_vector_from_dict({}), "Dimensionless", {}, [0] * 9, 1386347269595830786),
        (lambda: DimVector({"L": 1, "T": -2}), f"L{MIDDLE_DOT}T{SUPER_MINUS}\u00b2", {"L": 1, "T": -2},
         [1, 0, -2, 0, 0, 0, 0, 0, 0], -579311351676308315),
        (lambda: DimVector({"L": 1}), "L", {"L": 1}, [1, 0, 0, 0, 0, 0, 0, 0, 0], 1440647921706440841),
        (lambda: DimVector({"L": 0}), "Dimensionless", {}, [0] * 9, 1386347269595830786),
        (lambda: DimVector({"L": -128}), f"L{SUPER_MINUS}\u00b9\u00b2\u2078", {"L": -128},
         [-128, 0, 0, 0, 0, 0, 0, 0, 0], None),
        (lambda: DimVector({"$": 2, "A": 1, "L": 1}), f"L{MIDDLE_DOT}A{MIDDLE_DOT}$\u00b2",
         {"L": 1, "A": 1, "$": 2}, [1, 0, 0, 0, 0, 0, 0, 1, 2], None),
        (lambda: DimVector.from_pairs([("L", 1), ("L", 2)]), "L\u00b2", {"L": 2}, [2, 0, 0, 0, 0, 0, 0, 0, 0], None),
        (lambda: DimVector.from_pairs((("T", -1),)), f"T{SUPER_MINUS}\u00b9", {"T": -1},
         [0, 0, -1, 0, 0, 0, 0, 0, 0], None),
    ],
    ids=["empty-dict", "dimensionless", "from-dict-function", "acceleration", "length", "zero-exponent",
         "lowest-exponent", "base-order", "repeated-pair", "tuple-of-pairs"],
)
def test_vectors(build, text, pairs, vector, hash_value):
    v = build()
    assert str(v) == text
    assert repr(v) == f'DimVector("{text}")'
    assert v.to_dict() == pairs
    assert list(v.to_dict()) == list(pairs)  # insertion in base order
    assert v.vector == vector
    assert v.is_dimensionless() == (not pairs)
    if hash_value is not None:
        assert hash(v) == hash_value


def test_dimensionless_repr_is_26_characters():
    assert len(repr(DimVector({}))) == 26


def test_dimensionless_vectors_are_equal():
    assert DimVector({}) == DimVector.dimensionless() == DimVector({"L": 0})


@pytest.mark.parametrize(
    ("pairs", "exception", "message"),
    [
        ({"X": 1}, ValueError, "Unknown base dimension symbol: X"),
        ({"l": 1}, ValueError, "Unknown base dimension symbol: l"),
        ({"LM": 1}, ValueError, "Unknown base dimension symbol: LM"),
        ({"L": 200}, ValueError, "Exponent 200 out of i8 range for L"),
        ({"L": 128}, ValueError, "Exponent 128 out of i8 range for L"),
        ({"L": -129}, ValueError, "Exponent -129 out of i8 range for L"),
        ({"X": 200}, ValueError, "Unknown base dimension symbol: X"),
        ({"L": 300, "X": 1}, ValueError, "Exponent 300 out of i8 range for L"),
        ({1: 1}, TypeError, "argument 'pairs': 'int' object cannot be converted to 'PyString'"),
        ({"L": 1.0}, TypeError, "argument 'pairs': 'float' object cannot be interpreted as an integer"),
        ({"L": 2**64}, OverflowError, None),
        ([("L", 1)], TypeError, "argument 'pairs': 'list' object cannot be converted to 'PyDict'"),
    ],
    ids=["unknown", "lower-case", "two-letters", "too-large", "just-above", "just-below", "symbol-before-range",
         "first-pair-first", "non-str-key", "float-exponent", "beyond-64-bits", "not-a-dict"],
)
def test_construction_errors(pairs, exception, message):
    for build in (DimVector, core.dim_vector_from_dict):
        with pytest.raises(exception) as raised:
            build(pairs)
        if message is not None:
            assert str(raised.value) == message


def test_construction_accepts_dict_subclasses_and_the_limits():
    class Pairs(dict):
        pass

    assert DimVector(Pairs(L=1)) == DimVector({"L": 1})
    assert DimVector({"L": 127, "M": -128}).vector[:2] == [127, -128]


@pytest.mark.parametrize(
    ("pairs", "exception", "message"),
    [
        ([["L", 1]], TypeError, "argument 'pairs': 'list' object cannot be converted to 'PyTuple'"),
        ({"L": 1}, TypeError, "argument 'pairs': 'dict' object cannot be converted to 'Sequence'"),
        ("L", TypeError, None),
        ([("L",)], TypeError, None),
        ([("L", 1, 2)], TypeError, None),
        ([(1, 1)], TypeError, "argument 'pairs': 'int' object cannot be converted to 'PyString'"),
        ([("L", "1")], TypeError, "argument 'pairs': 'str' object cannot be interpreted as an integer"),
        ([("L", 2**64)], OverflowError, None),
        ([("Q", 1)], ValueError, "Unknown base dimension symbol: Q"),
        ([("L", 1), ("L", 999)], ValueError, "Exponent 999 out of i8 range for L"),
        (5, TypeError, "argument 'pairs': 'int' object cannot be converted to 'Sequence'"),
    ],
    ids=["list-item", "dict", "str", "short-tuple", "long-tuple", "non-str-symbol", "str-exponent",
         "beyond-64-bits", "unknown-symbol", "later-pair-out-of-range", "not-a-sequence"],
)
def test_from_pairs_errors(pairs, exception, message):
    with pytest.raises(exception) as raised:
        DimVector.from_pairs(pairs)
    if exception is TypeError:
        assert str(raised.value).startswith("argument 'pairs': ")
    if message is not None:
        assert str(raised.value) == message


@pytest.mark.parametrize(
    ("result", "expected"),
    [
        (lambda: DimVector({"L": 127}) * DimVector({"L": 1}), {"L": 127}),
        (lambda: DimVector({"L": -128}) / DimVector({"L": 1}), {"L": -128}),
        (lambda: DimVector({"L": 1}) * DimVector({"T": -2}), {"L": 1, "T": -2}),
        (lambda: DimVector({"L": 1, "T": -1}) ** -2, {"L": -2, "T": 2}),
        (lambda: DimVector({"L": 1, "T": -1}) ** 0, {}),
        (lambda: pow(DimVector({"L": 1}), 2, 5), {"L": 2}),
        (lambda: pow(DimVector({"L": 1}), 2, None), {"L": 2}),
        (lambda: DimVector({"L": 64}) ** 2, {"L": 127}),
        (lambda: DimVector({"L": 1}) / DimVector({"L": 1}), {}),
    ],
    ids=["saturating-product", "saturating-quotient", "product", "negative-power", "zero-power",
         "three-argument-pow", "pow-with-none", "clamping-power", "cancelling-quotient"],
)
def test_operators(result, expected):
    assert result().to_dict() == expected


@pytest.mark.parametrize(
    "operation",
    [
        lambda v: 2 * v,
        lambda v: v * 2,
        lambda v: v / 2,
        lambda v: v ** 2.5,
        lambda v: v ** (2**31),
        lambda v: pow(v, 2, 2.5),
        lambda v: v < v,
        lambda v: v >= v,
    ],
    ids=["int-times", "times-int", "over-int", "float-power", "power-beyond-32-bits", "float-modulus",
         "less-than", "greater-equal"],
)
def test_unsupported_operations_raise_type_error(operation):
    with pytest.raises(TypeError):
        operation(DimVector({"L": 1}))


def test_equality_with_foreign_objects():
    v = DimVector({"L": 1})
    assert (v == 1) is False
    assert (v != 1) is True
    assert v != DimVector({"L": 2})
    assert v == DimVector({"L": 1})
    assert hash(v) == hash(DimVector({"L": 1}))


def test_inequality_goes_through_the_other_operands_equality():
    class AlwaysEqual:
        def __eq__(self, other):
            return True

    assert (DimVector({}) != AlwaysEqual()) is False


def test_text_signatures_and_docs():
    assert DimVector.__text_signature__ == "(pairs)"
    assert DimVector.__doc__ == (
        "Python-visible wrapper around the native SI dimension vector.\nExposed as `korvane._core.DimVector`."
    )
    assert DimVector.from_pairs.__text_signature__ == "(pairs)"
    assert DimVector.dimensionless.__text_signature__ == "()"
    assert DimVector.is_dimensionless.__text_signature__ == "($self)"
    assert DimVector.to_dict.__doc__ == "Return non-zero exponents as a Python dict {symbol: exponent}."
    assert core.dim_vector_from_dict.__text_signature__ == "(pairs)"
    assert core.dim_vector_from_dict.__doc__ == "Create a DimVector from a Python dict {symbol: exponent}."


def test_vector_is_read_only():
    v = DimVector({"L": 1})
    with pytest.raises(AttributeError):
        v.vector = [0] * 9
    v.vector[0] = 5  # a fresh list each time
    assert v.vector[0] == 1
