"""The Python classes QuantityVector and QuantityMatrix: construction from sequences of
quantities, the text forms, the linear algebra with its unit checks and uncertainty
propagation, every refusal, and the `uncertainties` package as oracle of a correlated
norm."""

import math

import pytest
import uncertainties
from uncertainties import umath

from korvane._core import Quantity, QuantityMatrix, QuantityVector, RationalUnit

M = RationalUnit({"m": 1})
KM = RationalUnit({"m": 1}, scale=1000.0, display_name="km")
N = RationalUnit({"kg": 1, "m": 1, "s": -2}, display_name="N")
D = RationalUnit({})


def q(value, unit=M, std_dev=0.0):
    return Quantity(value, unit, std_dev)


def vec(*values, unit=M):
    return QuantityVector([q(v, unit) for v in values])


def mat(rows, unit=D):
    return QuantityMatrix([[q(v, unit) for v in row] for row in rows])


# --- the classes ---------------------------------------------------------------------


@pytest.mark.parametrize("cls", [QuantityVector, QuantityMatrix], ids=lambda c: c.__name__)
def test_bare_class_names(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__


def test_text_signatures():
    assert QuantityVector.__text_signature__ == "(components)"
    assert QuantityMatrix.__text_signature__ == "(data)"
    assert QuantityVector.dot.__text_signature__ == "($self, other)"
    assert QuantityVector.norm.__text_signature__ == "($self)"
    assert QuantityMatrix.matmul.__text_signature__ == "($self, other)"
    assert QuantityVector.cross.__text_signature__ == "($self, other)"
    assert QuantityVector.unit_vector.__text_signature__ == "($self)"
    assert QuantityMatrix.transpose.__text_signature__ == "($self)"
    assert QuantityMatrix.det.__text_signature__ == "($self)"
    assert QuantityVector.__doc__ in (None, "") and QuantityMatrix.__doc__ in (None, "")


@pytest.mark.parametrize(
    ("make", "text"),
    [
        (lambda: QuantityVector([]), "QuantityVector([])"),
        (lambda: QuantityVector((q(1.5), q(2.0, N, 0.1))), "QuantityVector([1.5 m, 2.00 ± 0.10 N])"),
        (lambda: QuantityMatrix([[]]), "QuantityMatrix([[]])"),
        (lambda: QuantityMatrix([[q(1.0), q(2.0)], [q(3.0), q(4.0)]]), "QuantityMatrix([[1.0 m, 2.0 m], [3.0 m, 4.0 m]])"),
    ],
    ids=["empty-vector", "tuple-of-two", "one-empty-row", "two-by-two"],
)
def test_texts(make, text):
    assert repr(make()) == str(make()) == text


def test_element_texts_are_the_quantity_texts():
    a, b = q(2.0, M, 0.1), q(1234.5678, KM, 0.25)
    assert repr(QuantityVector([a, b])) == f"QuantityVector([{a}, {b}])"


def test_quantity_subclasses_are_accepted():
    class Length(Quantity):
        pass

    assert repr(QuantityVector([Length(2.0, M)])) == "QuantityVector([2.0 m])"


# --- vector operations -----------------------------------------------------------------


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: vec().norm(), "Cannot compute the norm of an empty vector"),
        (lambda: vec().unit_vector(), "Cannot compute the norm of an empty vector"),
        (lambda: vec().dot(vec()), "Cannot compute dot product of empty vectors"),
        (lambda: vec().dot(vec(1.0)), "Vector dimension mismatch in dot product"),
        (lambda: vec(1.0, 2.0).dot(vec(1.0)), "Vector dimension mismatch in dot product"),
        (lambda: vec(1.0, 2.0).cross(vec(3.0, 4.0)), "Cross product requires 3D vectors"),
        (lambda: vec(1.0, 2.0, 3.0).cross(vec(3.0, 4.0)), "Cross product requires 3D vectors"),
        (lambda: vec(0.0, 0.0).unit_vector(), "Division by zero: Uncertainty propagation denominator is zero"),
        (lambda: QuantityVector([q(1.0), q(2.0, N)]).norm(), "Unit mismatch: expected 'm^2', got 'kg^2 * m^2 * s^-4'"),
        (lambda: QuantityVector([q(1.0), q(2.0, N)]).dot(vec(3.0, 4.0, unit=N)),
         "Unit mismatch: expected 'J', got 'kg^2 * m^2 * s^-4'"),
    ],
    ids=["norm-empty", "unit-vector-empty", "dot-empty", "dot-empty-and-one", "dot-two-and-one", "cross-2d",
         "cross-3d-and-2d", "unit-vector-zero", "norm-mixed-dimensions", "dot-mixed-dimensions"],
)
def test_vector_refusals(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_norm_of_a_metre_and_a_kilometre_is_in_metres():
    length = QuantityVector([q(1.0), q(1.0, KM)]).norm()
    assert length.unit == M
    assert length.mean == pytest.approx(math.hypot(1.0, 1000.0), rel=1e-15)


def test_norm_takes_the_first_components_unit():
    # The first component's unit, scale 1000 written "m", comes back in metres.
    length = QuantityVector([q(1.0, KM), q(1000.0)]).norm()
    assert length.unit == M
    assert length.mean == pytest.approx(1000.0 * math.sqrt(2.0), rel=1e-15)


def test_dot_product_has_the_unit_of_the_first_product():
    result = vec(1.0, 2.0).dot(vec(3.0, 4.0, unit=N))
    assert result.unit == M * N
    assert result.mean == 11.0


def test_cross_of_x_and_y_is_z():
    assert repr(vec(1.0, 0.0, 0.0, unit=D).cross(vec(0.0, 1.0, 0.0, unit=D))) == "QuantityVector([0.0, 0.0, 1.0])"


def test_cross_follows_the_component_formulas():
    a, b = vec(1.0, 2.0, 3.0), vec(4.0, 5.0, 6.0, unit=N)
    c = a.cross(b)
    assert repr(c) == "QuantityVector([-3.0 J, 6.0 J, -3.0 J])"


def test_unit_vector_is_dimensionless():
    u = vec(3.0, 4.0).unit_vector()
    assert repr(u) == "QuantityVector([0.6, 0.8])"
    assert u.norm().unit == D
    assert u.norm().mean == pytest.approx(1.0, rel=1e-15)


def test_norm_of_correlated_components_matches_uncertainties():
    x = q(3.0, M, 0.1)
    y = x * 2.0 + q(1.0, M, 0.05)  # shares x's source
    ux = uncertainties.ufloat(3.0, 0.1)
    uy = ux * 2.0 + uncertainties.ufloat(1.0, 0.05)
    expected = umath.sqrt(ux**2 + uy**2)
    length = QuantityVector([x, y]).norm()
    assert length.mean == pytest.approx(expected.nominal_value, rel=1e-12)
    assert length.std_dev == pytest.approx(expected.std_dev, rel=1e-12)


def test_dot_with_itself_keeps_the_correlation():
    x = q(2.0, M, 0.1)
    square = QuantityVector([x]).dot(QuantityVector([x]))
    assert square.std_dev == pytest.approx(2 * 2.0 * 0.1, rel=1e-12)


# --- matrices --------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: QuantityMatrix([]), "Matrix cannot be empty"),
        (lambda: mat([[1.0, 2.0], [1.0, 2.0, 3.0]]), "Matrix rows must have equal length"),
        (lambda: mat([[], [1.0]]), "Matrix rows must have equal length"),
        (lambda: mat([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).matmul(mat([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])),
         "Matrix multiplication dimension mismatch"),
        (lambda: mat([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]).det(), "Determinant requires a square matrix"),
        (lambda: mat([[1.0] * 4] * 4).det(), "Determinant of matrices > 3x3 not yet supported"),
        (lambda: QuantityMatrix([[]]).transpose(), "Matrix cannot be empty"),
        (lambda: QuantityMatrix([[], []]).det(), "Determinant requires a square matrix"),
        (lambda: QuantityMatrix([[q(1.0), q(1.0, N)]]).matmul(mat([[1.0], [1.0]])),
         "Unit mismatch: expected 'm', got 'N'"),
    ],
    ids=["no-rows", "ragged", "empty-then-full", "matmul-2x3-2x3", "det-2x3", "det-4x4", "transpose-1x0",
         "det-2x0", "matmul-mixed-dimensions"],
)
def test_matrix_refusals(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_matmul_of_2x3_and_3x2_is_2x2():
    a = mat([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], unit=M)
    b = mat([[7.0, 8.0], [9.0, 10.0], [11.0, 12.0]], unit=N)
    assert repr(a.matmul(b)) == "QuantityMatrix([[58.0 J, 64.0 J], [139.0 J, 154.0 J]])"


def test_matmul_with_a_matrix_without_columns_keeps_the_rows():
    product = mat([[1.0, 2.0]]).matmul(QuantityMatrix([[], []]))
    assert repr(product) == "QuantityMatrix([[]])"


@pytest.mark.parametrize(
    ("rows", "expected"),
    [
        ([[2.5]], 2.5),
        ([[1.0, 2.0], [3.0, 4.0]], -2.0),
        ([[2.0, 0.0, 1.0], [1.0, 3.0, 2.0], [1.0, 1.0, 2.0]], 6.0),
        ([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 10.0]], -3.0),
    ],
    ids=["1x1", "2x2", "3x3", "3x3-other"],
)
def test_determinants(rows, expected):
    assert mat(rows).det().mean == expected


def test_det_of_1x1_is_a_copy_of_the_element():
    element = q(2.0, KM, 0.5)
    det = QuantityMatrix([[element]]).det()
    assert det is not element
    assert (det.mean, det.std_dev, det.unit) == (2.0, 0.5, KM)
    assert (det - element).std_dev == 0.0  # the same source


def test_det_multiplies_units():
    assert mat([[1.0, 2.0], [3.0, 4.0]], unit=M).det().unit == M * M


def test_transpose_exchanges_rows_and_columns_and_twice_gives_the_same_text():
    m = mat([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], unit=M)
    assert repr(m.transpose()) == "QuantityMatrix([[1.0 m, 4.0 m], [2.0 m, 5.0 m], [3.0 m, 6.0 m]])"
    assert repr(m.transpose().transpose()) == repr(m)


# --- arguments -------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: QuantityVector("ab"), "argument 'components': a str is not accepted where a sequence is expected"),
        (lambda: QuantityVector([q(1.0), 2.0]), "argument 'components': 'float' object cannot be converted to 'Quantity'"),
        (lambda: QuantityVector(5), "argument 'components': 'int' object cannot be converted to 'Sequence'"),
        (lambda: QuantityMatrix([q(1.0)]), "argument 'data': 'Quantity' object cannot be converted to 'Sequence'"),
        (lambda: QuantityMatrix(["ab"]), "argument 'data': a str is not accepted where a sequence is expected"),
        (lambda: vec(1.0).dot(mat([[1.0]])), "argument 'other': 'QuantityMatrix' object cannot be converted to 'QuantityVector'"),
        (lambda: mat([[1.0]]).matmul([[q(1.0)]]), "argument 'other': 'list' object cannot be converted to 'QuantityMatrix'"),
        (lambda: QuantityVector(), "QuantityVector() missing 1 required argument: 'components'"),
    ],
    ids=["str", "float-element", "int", "row-not-a-sequence", "row-str", "dot-other", "matmul-other", "missing"],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_keyword_arguments():
    assert QuantityVector(components=[q(1.0)]).dot(other=vec(2.0)).mean == 2.0
    assert repr(QuantityMatrix(data=[[q(1.0)]])) == "QuantityMatrix([[1.0 m]])"


def test_a_failed_operation_leaves_the_operands_as_they_were():
    a = QuantityVector([q(1.0), q(2.0, N)])
    b = vec(3.0, 4.0, unit=N)
    with pytest.raises(ValueError):
        a.dot(b)
    assert repr(a) == "QuantityVector([1.0 m, 2.0 N])"
    assert repr(b) == "QuantityVector([3.0 N, 4.0 N])"
