"""eval_dual_number and propagate_hessian_uncertainty: the five dual-number rules, the
second-order mean and variance with NumPy as oracle in every array layout, the shape
refusals and the argument errors."""

import math

import numpy as np
import pytest

from korvane._core import eval_dual_number, propagate_hessian_uncertainty

# --- dual numbers --------------------------------------------------------------------


@pytest.mark.parametrize(
    ("val", "der", "op", "expected"),
    [
        (0.0, 1.0, "sin", (0.0, 1.0)),
        (0.0, 1.0, "cos", (1.0, -0.0)),
        (4.0, 1.0, "sqrt", (2.0, 0.25)),
        (0.0, 3.5, "exp", (1.0, 3.5)),
        (math.e, 2.0, "ln", (1.0, 2.0 / math.e)),
        (1.0, -1.0, "sqrt", (1.0, -0.5)),
        (2, 1, "exp", (math.exp(2.0), math.exp(2.0))),
    ],
    ids=["sin", "cos", "sqrt", "exp", "ln", "negative-derivative", "int-arguments"],
)
def test_dual_number_rules(val, der, op, expected):
    result = eval_dual_number(val, der, op)
    assert type(result) is tuple
    assert result == expected
    assert [math.copysign(1.0, x) for x in result] == [math.copysign(1.0, x) for x in expected]


@pytest.mark.parametrize(
    ("val", "op", "check"),
    [
        (0.0, "ln", lambda v, d: v == -math.inf and math.isinf(d)),
        (-1.0, "ln", lambda v, d: math.isnan(v)),
        (-4.0, "sqrt", lambda v, d: math.isnan(v) and math.isnan(d)),
    ],
    ids=["ln-of-zero", "ln-of-negative", "sqrt-of-negative"],
)
def test_domain_violations_are_values_not_errors(val, op, check):
    assert check(*eval_dual_number(val, 1.0, op))


@pytest.mark.parametrize("op", ["Sin", "log", "", "tan"])
def test_unknown_operations_are_refused(op):
    with pytest.raises(ValueError) as raised:
        eval_dual_number(1.0, 1.0, op)
    assert str(raised.value) == f"Unsupported op: {op}"


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: eval_dual_number("x", 1.0, "sin"), "argument 'val': must be real number, not str"),
        (lambda: eval_dual_number(1.0, None, "sin"), "argument 'der': must be real number, not NoneType"),
        (lambda: eval_dual_number(1.0, 1.0, b"sin"), "argument 'op': 'bytes' object cannot be converted to 'PyString'"),
    ],
    ids=["val", "der", "op-bytes"],
)
def test_dual_number_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


# --- Hessian propagation ----------------------------------------------------------


def arr(values):
    return np.array(values, dtype=np.float64)


def test_worked_example():
    result = propagate_hessian_uncertainty(10, arr([1, 0]), arr([[2, 1], [1, 2]]), arr([[1, 0.5], [0.5, 1]]))
    assert type(result) is tuple
    assert result == (12.0, 11.25)


J = arr([1.0, -2.0])
H = arr([[2.0, 0.5], [0.5, 3.0]])
C = arr([[0.5, 0.1], [0.1, 0.25]])


@pytest.mark.parametrize(
    ("jacobian", "hessian", "covariance", "expected"),
    [
        (J, np.zeros((2, 2)), C, (5.0, float(J @ C @ J))),
        (np.zeros(2), H, C, (5.0 + 0.5 * (2.0 * 0.5 + 3.0 * 0.25), 0.5 * float(np.trace(H @ C @ H @ C)))),
        (np.zeros(0), np.zeros((0, 0)), np.zeros((0, 0)), (5.0, 0.0)),
        (J, H, C.reshape(1, 4), propagate_hessian_uncertainty(5.0, J, H, C)),
        (J, H, C.reshape(4, 1), propagate_hessian_uncertainty(5.0, J, H, C)),
    ],
    ids=["zero-hessian", "zero-jacobian", "empty", "covariance-1x4", "covariance-4x1"],
)
def test_special_inputs(jacobian, hessian, covariance, expected):
    assert propagate_hessian_uncertainty(5.0, jacobian, hessian, covariance) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize(
    ("jacobian", "hessian", "covariance", "shapes"),
    [
        (np.zeros(3), np.zeros((3, 3)), np.zeros((2, 2)), "jacobian (3,), hessian (3, 3), covariance (2, 2)"),
        (np.zeros(2), np.zeros((2, 2)), np.zeros((3, 3)), "jacobian (2,), hessian (2, 2), covariance (3, 3)"),
        (np.zeros(3), np.zeros((2, 2)), np.zeros((2, 2)), "jacobian (3,), hessian (2, 2), covariance (2, 2)"),
        (np.zeros(2), np.zeros((2, 3)), np.zeros((2, 3)), "jacobian (2,), hessian (2, 3), covariance (2, 3)"),
        (np.zeros(0), np.zeros((0, 2)), np.zeros((0, 2)), "jacobian (0,), hessian (0, 2), covariance (0, 2)"),
    ],
    ids=["covariance-too-small", "covariance-too-large", "jacobian-too-long", "hessian-not-square",
         "empty-hessian-with-columns"],
)
def test_shapes_that_do_not_fit_are_refused(jacobian, hessian, covariance, shapes):
    with pytest.raises(ValueError) as raised:
        propagate_hessian_uncertainty(1.0, jacobian, hessian, covariance)
    assert str(raised.value) == (
        f"Incompatible shapes: {shapes} (expected a jacobian of length n, an n x n hessian and a covariance "
        "of n * n elements)"
    )


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: propagate_hessian_uncertainty(1.0, [1.0], H, C),
         "argument 'jacobian': 'list' object cannot be converted to 'PyArray<f64> of 1 dimensions'"),
        (lambda: propagate_hessian_uncertainty(1.0, J, H.astype(np.float32), C),
         "argument 'hessian': 'ndarray' object cannot be converted to 'PyArray<f64> of 2 dimensions'"),
        (lambda: propagate_hessian_uncertainty(1.0, J, H, C.astype(np.int64)),
         "argument 'covariance': 'ndarray' object cannot be converted to 'PyArray<f64> of 2 dimensions'"),
        (lambda: propagate_hessian_uncertainty(1.0, J, H, C.ravel()),
         "argument 'covariance': 'ndarray' object cannot be converted to 'PyArray<f64> of 2 dimensions'"),
        (lambda: propagate_hessian_uncertainty(1.0, H, H, C),
         "argument 'jacobian': 'ndarray' object cannot be converted to 'PyArray<f64> of 1 dimensions'"),
        (lambda: propagate_hessian_uncertainty(1.0, J, H.astype(">f8"), C),
         "argument 'hessian': 'ndarray' object cannot be converted to 'PyArray<f64> of 2 dimensions'"),
        (lambda: propagate_hessian_uncertainty("x", J, H, C), "argument 'f_mean': must be real number, not str"),
    ],
    ids=["list", "float32", "int64", "covariance-1d", "jacobian-2d", "byte-swapped", "f_mean"],
)
def test_hessian_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_the_arrays_are_only_read():
    j, h, c = J.copy(), H.copy(), C.copy()
    propagate_hessian_uncertainty(1.0, j, h, c)
    assert (j == J).all() and (h == H).all() and (c == C).all()


def test_one_array_may_stand_for_several_arguments():
    m = arr([[1.0, 0.5], [0.5, 2.0]])
    mean, variance = propagate_hessian_uncertainty(0.0, arr([1.0, 1.0]), m, m)
    assert mean == 0.5 * (1.0 + 4.0)
    assert variance == pytest.approx(float(np.ones(2) @ m @ np.ones(2)) + 0.5 * float(np.trace(m @ m @ m @ m)))


# --- NumPy as oracle, in every layout ---------------------------------------------------


def random_problem(rng, n):
    a = rng.standard_normal((n, n))
    covariance = a @ a.T  # symmetric positive semi-definite
    b = rng.standard_normal((n, n))
    hessian = b + b.T
    return rng.standard_normal(), rng.standard_normal(n), hessian, covariance


def strided(m):
    """A view of every second element of a larger array, holding the values of m."""
    every_second = (slice(None, None, 2),) * m.ndim
    big = np.zeros(tuple(2 * length for length in m.shape))
    big[every_second] = m
    return big[every_second]


def reversed_view(m):
    """A view with negative strides holding the values of m."""
    flip = (slice(None, None, -1),) * m.ndim
    return m[flip].copy()[flip]


LAYOUTS = {"c-order": np.ascontiguousarray, "f-order": np.asfortranarray, "strided": strided, "reversed": reversed_view}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("n", [1, 2, 3, 7, 20])
def test_matches_numpy_on_random_symmetric_inputs(layout, n):
    rng = np.random.default_rng(1000 + n)
    for _ in range(5):
        f_mean, j, h, c = random_problem(rng, n)
        to = LAYOUTS[layout]
        mean, variance = propagate_hessian_uncertainty(f_mean, to(j), to(h), to(c))
        assert mean == pytest.approx(f_mean + 0.5 * float(np.sum(np.diag(h) * np.diag(c))), rel=1e-12, abs=1e-12)
        assert variance == pytest.approx(float(j @ c @ j + 0.5 * np.trace(h @ c @ h @ c)), rel=1e-12)


def test_a_fortran_ordered_non_symmetric_matrix_is_read_as_itself():
    h = arr([[1.0, 2.0], [3.0, 4.0]])
    c = arr([[1.0, 0.0], [5.0, 1.0]])
    j = arr([1.0, 2.0])
    expected = propagate_hessian_uncertainty(0.0, j, h, c)
    assert propagate_hessian_uncertainty(0.0, j, np.asfortranarray(h), np.asfortranarray(c)) == expected
    assert expected[1] == float(j @ c @ j + 0.5 * np.trace(h @ c @ h @ c))
