"""Cost of a covariance propagation.

Prints, for one variable of n = 10, 100 and 1000 components with a banded covariance
and a banded Jacobian (3 entries a row), the time of ``CovarianceStore.propagate``
beside NumPy's dense ``J @ C @ J.T`` on the same matrices, and the ratio (goal at
n = 1000: propagate at least 10 times faster than NumPy).

    python3 benchmarks/covariance_bench.py

``propagate`` takes the Jacobian as a dense NumPy array, as callers hand it over, so
its time includes reading all n² entries; it forms Cov(y, y) and Cov(y, x).
"""

import timeit

import numpy as np

from korvane._core import CovarianceStore


def banded(n, diagonal, off_diagonal):
    """An n x n matrix with `diagonal` on the diagonal and `off_diagonal` beside it."""
    matrix = np.diag(np.full(n, diagonal))
    matrix += np.diag(np.full(n - 1, off_diagonal), 1) + np.diag(np.full(n - 1, off_diagonal), -1)
    return matrix


def best_time(call, repeat=7):
    runs = max(1, timeit.Timer(call).autorange()[0])
    return min(timeit.repeat(call, number=runs, repeat=repeat)) / runs


def measure(n):
    covariance = banded(n, 4.0, 1.0)
    jacobian = banded(n, 2.0, -0.5)
    store = CovarianceStore()
    store.register_variable(1, covariance)

    def propagate():
        store.propagate(2, [1], [jacobian])

    def dense():
        return jacobian @ covariance @ jacobian.T

    propagate()
    data, indices, indptr, shape = store.get_block_csr(2, 2)
    check = np.zeros(shape)
    for row in range(shape[0]):
        check[row, indices[indptr[row] : indptr[row + 1]]] = data[indptr[row] : indptr[row + 1]]
    assert np.allclose(check, dense(), rtol=0, atol=1e-12)
    return best_time(propagate), best_time(dense)


def main():
    print(f"{'n':>6} {'propagate':>14} {'NumPy J@C@J.T':>16} {'NumPy / propagate':>19}")
    for n in (10, 100, 1000):
        ours, numpy_time = measure(n)
        print(f"{n:>6} {ours * 1e6:>11.1f} µs {numpy_time * 1e6:>13.1f} µs {numpy_time / ours:>18.1f}x")


if __name__ == "__main__":
    main()
