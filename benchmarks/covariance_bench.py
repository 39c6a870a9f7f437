"""Cost of a covariance propagation.

Prints, for one variable of n = 10, 100 and 1000 components with a banded covariance
and a banded Jacobian (3 entries a row), the time of ``CovarianceStore.propagate``
beside the same products with the peers a user would pick: NumPy's dense
``J @ C @ J.T``, scipy.sparse with J already sparse, and scipy.sparse with the
conversion ``csr_matrix(J)`` of the dense Jacobian included (the work ``propagate``
does, as it takes J dense). Each row is timed interleaved (medians) and printed with
the machine's load. Goal at n = 1000: propagate at least 6 times faster than
scipy.sparse with ``csr_matrix(J)`` included.

    python3 benchmarks/covariance_bench.py

``propagate`` forms Cov(y, y) and Cov(y, x); the peers form Cov(y, y) and, for
scipy, the cross block J @ C too.
"""

import numpy as np

from bench_common import interleaved, machine_load
from korvane._core import CovarianceStore

GOAL = 6.0

try:
    import scipy.sparse as sparse
except ImportError:  # scipy is a peer, never a dependency
    sparse = None


def banded(n, diagonal, off_diagonal):
    """An n x n matrix with `diagonal` on the diagonal and `off_diagonal` beside it."""
    matrix = np.diag(np.full(n, diagonal))
    matrix += np.diag(np.full(n - 1, off_diagonal), 1) + np.diag(np.full(n - 1, off_diagonal), -1)
    return matrix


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
    cases = {"propagate": propagate, "numpy": dense}
    if sparse is not None:
        c_sparse = sparse.csr_matrix(covariance)
        j_sparse = sparse.csr_matrix(jacobian)

        def scipy_ready():
            cross = j_sparse @ c_sparse
            return cross @ j_sparse.T, cross

        def scipy_converting():
            j = sparse.csr_matrix(jacobian)
            cross = j @ c_sparse
            return cross @ j.T, cross

        cases["scipy"] = scipy_ready
        cases["scipy+csr"] = scipy_converting
    number = max(1, int(0.02 / max(1e-7, interleaved({"p": propagate}, 1, repeat=3)["p"])))
    return interleaved(cases, number)


def main():
    print(f"medians of 9 interleaved rounds; {machine_load()}")
    print(f"{'n':>6} {'propagate':>12} {'NumPy dense':>12} {'scipy, J sparse':>16} {'scipy + csr_matrix(J)':>22}"
          f"   (peer / propagate)")
    for n in (10, 100, 1000):
        t = measure(n)
        line = f"{n:>6} {t['propagate'] * 1e6:>9.1f} µs {t['numpy'] * 1e6:>9.1f} µs"
        if "scipy" in t:
            line += f" {t['scipy'] * 1e6:>13.1f} µs {t['scipy+csr'] * 1e6:>19.1f} µs"
        line += f"   NumPy {t['numpy'] / t['propagate']:.1f}x"
        if "scipy" in t:
            line += f", scipy {t['scipy'] / t['propagate']:.1f}x, scipy+csr {t['scipy+csr'] / t['propagate']:.1f}x"
            if n == 1000:
                ratio = t["scipy+csr"] / t["propagate"]
                line += f"  (goal >= {GOAL}x: {'met' if ratio >= GOAL else 'not met'})"
        print(line)
    print(f"after: {machine_load()}")


if __name__ == "__main__":
    main()
