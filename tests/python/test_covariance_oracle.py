"""The covariance store against an independent reference: blocks read back through
scipy's compressed-sparse-row matrix equal NumPy's dense J·Σ·Jᵀ and J·Σ over the joint
covariance of every variable, on random chains of propagations."""

import numpy as np
import pytest
import scipy.sparse as scipy_sparse

from korvane._core import CovarianceStore


def read(store, i, j):
    data, indices, indptr, shape = store.get_block_csr(i, j)
    return scipy_sparse.csr_matrix((data, indices, indptr), shape=shape).toarray()


def sparse_random(rng, rows, cols):
    """A random matrix with about a third of its entries zero."""
    matrix = rng.uniform(-2.0, 2.0, size=(rows, cols))
    matrix[rng.random((rows, cols)) < 0.35] = 0.0
    return matrix


@pytest.mark.parametrize("seed", range(12))
def test_two_input_chains_match_the_dense_reference(seed):
    rng = np.random.default_rng(seed)
    ids = [int(i) for i in rng.choice(1000, size=4, replace=False)]  # a, b, z, y in random order
    a, b, z, y = ids
    na, nb, nz, ny = (int(n) for n in rng.integers(1, 7, size=4))

    root = rng.normal(size=(na, na))
    c_aa = root @ root.T + np.eye(na)
    j_ba, j_za = sparse_random(rng, nb, na), sparse_random(rng, nz, na)
    j_ya, j_yb = sparse_random(rng, ny, na), sparse_random(rng, ny, nb)

    store = CovarianceStore()
    store.register_variable(a, c_aa)
    store.propagate(b, [a], [j_ba])  # b depends on a
    store.propagate(z, [a], [j_za])  # z depends on a, so it correlates with b too
    inputs, jacobians = ([a, b], [j_ya, j_yb]) if seed % 2 == 0 else ([b, a], [j_yb, j_ya])
    store.propagate(y, inputs, jacobians)

    # The joint covariance of (a, b, z): every variable is linear in a.
    maps = {a: np.eye(na), b: j_ba, z: j_za}
    sigma = {(p, q): maps[p] @ c_aa @ maps[q].T for p in maps for q in maps}
    j_joint = np.hstack([j_ya, j_yb])
    sigma_in = np.block([[sigma[(a, a)], sigma[(a, b)]], [sigma[(b, a)], sigma[(b, b)]]])

    np.testing.assert_allclose(read(store, y, y), j_joint @ sigma_in @ j_joint.T, rtol=0, atol=1e-12)
    for x in (a, b, z):
        sigma_in_x = np.vstack([sigma[(a, x)], sigma[(b, x)]])
        np.testing.assert_allclose(read(store, y, x), j_joint @ sigma_in_x, rtol=0, atol=1e-12)
        np.testing.assert_allclose(read(store, x, y), (j_joint @ sigma_in_x).T, rtol=0, atol=1e-12)
    for p in maps:
        for q in maps:
            np.testing.assert_allclose(read(store, p, q), sigma[(p, q)], rtol=0, atol=1e-12)


def test_an_input_given_twice_counts_once_with_the_sum_of_its_jacobians():
    store = CovarianceStore()
    store.register_variable(1, np.array([[1.0]]))
    store.propagate(2, [1, 1], [np.array([[1.0]]), np.array([[3.0]])])  # y = x + 3x
    assert read(store, 2, 2).tolist() == [[16.0]]
    assert read(store, 2, 1).tolist() == [[4.0]]
    # z = y - x - 3x is exactly 0.
    store.propagate(3, [2, 1, 1], [np.array([[1.0]]), np.array([[-1.0]]), np.array([[-3.0]])])
    assert read(store, 3, 3).tolist() == [[0.0]]


@pytest.mark.parametrize(
    "pattern",
    [(0, 0), (0, 1, 0), (1, 0, 0, 1), (1, 1, 1)],
    ids=["a-a", "a-b-a", "b-a-a-b", "b-b-b"],
)
@pytest.mark.parametrize("seed", range(4))
def test_repeated_inputs_match_the_dense_reference(pattern, seed):
    rng = np.random.default_rng(100 + seed)
    a, b, z, y = (int(i) for i in rng.choice(1000, size=4, replace=False))
    na, nb, nz, ny = (int(n) for n in rng.integers(1, 5, size=4))

    root = rng.normal(size=(na, na))
    c_aa = root @ root.T + np.eye(na)
    j_ba, j_za = sparse_random(rng, nb, na), sparse_random(rng, nz, na)
    store = CovarianceStore()
    store.register_variable(a, c_aa)
    store.propagate(b, [a], [j_ba])
    store.propagate(z, [a], [j_za])

    sizes = {a: na, b: nb}
    inputs = [(a, b)[k] for k in pattern]
    jacobians = [sparse_random(rng, ny, sizes[x]) for x in inputs]
    store.propagate(y, inputs, jacobians)

    # Dense reference: the joint covariance over the input list as written, repeats included.
    maps = {a: np.eye(na), b: j_ba, z: j_za}
    sigma = {(p, q): maps[p] @ c_aa @ maps[q].T for p in maps for q in maps}
    j_joint = np.hstack(jacobians)
    sigma_in = np.block([[sigma[(p, q)] for q in inputs] for p in inputs])
    np.testing.assert_allclose(read(store, y, y), j_joint @ sigma_in @ j_joint.T, rtol=0, atol=1e-12)
    for x in (a, b, z):
        expected = j_joint @ np.vstack([sigma[(p, x)] for p in inputs])
        np.testing.assert_allclose(read(store, y, x), expected, rtol=0, atol=1e-12)
        np.testing.assert_allclose(read(store, x, y), expected.T, rtol=0, atol=1e-12)
