"""Cost of the in-place buffer functions on bulk data.

Prints, in one run, the time of ``batch_to_si_inplace(a, f)`` and of
``batch_scale_and_shift_inplace(a, s, t)`` on an array of 10⁷ doubles beside NumPy's
in-place ``a *= f`` and ``a *= s; a += t`` on the same array (written with ``out=a``,
which is what the augmented assignments do), and the ratio (goal: at most 1.5 times
NumPy's time). Both sides are bound by memory bandwidth; NumPy's scale-and-shift makes
two passes over the array where ours makes one.

    python3 benchmarks/buffer_bench.py
"""

import numpy as np

from bench_common import best_of
from korvane._core import batch_scale_and_shift_inplace, batch_to_si_inplace

N = 10_000_000
NUMBER = 10


def main():
    # Factors whose repeated use keeps the values finite and normal.
    a = np.random.default_rng(0).uniform(1.0, 2.0, N)
    namespace = {
        "a": a,
        "np": np,
        "batch_to_si_inplace": batch_to_si_inplace,
        "batch_scale_and_shift_inplace": batch_scale_and_shift_inplace,
    }
    rows = [
        ("batch_to_si_inplace", "batch_to_si_inplace(a, 1.0000001)", "np.multiply(a, 1.0000001, out=a)"),
        ("batch_scale_and_shift_inplace", "batch_scale_and_shift_inplace(a, 0.5, 0.75)",
         "np.multiply(a, 0.5, out=a); np.add(a, 0.75, out=a)"),
    ]
    print(f"{N:,} doubles, best of 7 repeats of {NUMBER} calls")
    print(f"{'function':<32} {'korvane':>10} {'NumPy in place':>15} {'korvane / NumPy':>16}")
    for name, ours, numpy_form in rows:
        ours_time = best_of(ours, namespace, NUMBER)
        numpy_time = best_of(numpy_form, namespace, NUMBER)
        print(f"{name:<32} {ours_time * 1e3:>7.2f} ms {numpy_time * 1e3:>12.2f} ms {ours_time / numpy_time:>15.2f}x")


if __name__ == "__main__":
    main()
