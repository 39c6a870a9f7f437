"""Cost of combining lineages.

Prints, in one run, the time of ``Lineage.combine(a, 1.0, b, 1.0)`` on two lineages of
four sources each, the time of ``x + y`` in the `uncertainties` package on the same
4 + 4 sources, their ratio (the goal is Lineage at least 10 times faster), and then
the C++ benchmark of Lineage::combine (nanoseconds) when its program is found.

`uncertainties` builds the sum lazily and expands it only when asked for a spread, so
``(x + y).std_dev`` is printed too.

    python3 benchmarks/lineage_bench.py [--cxx path/to/korvane_lineage_bench]

Build the C++ program in a Release directory:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/bench --target korvane_lineage_bench
"""

import argparse

import uncertainties

from bench_common import best_of, run_cxx
from korvane._core import Lineage

NUMBER = 200_000


def python_side():
    sigmas_a, sigmas_b = (0.1, 0.2, 0.3, 0.4), (0.5, 0.6, 0.7, 0.8)
    a = Lineage.from_terms([(1 + 2 * k, s) for k, s in enumerate(sigmas_a)])
    b = Lineage.from_terms([(2 + 2 * k, s) for k, s in enumerate(sigmas_b)])
    x = sum(uncertainties.ufloat(1.0, s) for s in sigmas_a)
    y = sum(uncertainties.ufloat(1.0, s) for s in sigmas_b)
    assert abs(Lineage.combine(a, 1.0, b, 1.0).std_dev - (x + y).std_dev) < 1e-12

    lineage_time = best_of("combine(a, 1.0, b, 1.0)", {"combine": Lineage.combine, "a": a, "b": b}, NUMBER)
    sum_time = best_of("x + y", {"x": x, "y": y}, NUMBER)
    spread_time = best_of("(x + y).std_dev", {"x": x, "y": y}, NUMBER)
    print(f"Python Lineage.combine, 4 + 4 sources:      {lineage_time * 1e9:8.1f} ns")
    print(f"uncertainties x + y, 4 + 4 sources:         {sum_time * 1e9:8.1f} ns")
    print(f"uncertainties (x + y).std_dev:              {spread_time * 1e9:8.1f} ns")
    print(f"ratio x + y / Lineage.combine:              {sum_time / lineage_time:8.1f}  (goal >= 10)")
    print(f"ratio (x + y).std_dev / Lineage.combine:    {spread_time / lineage_time:8.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_lineage_bench program")
    args = parser.parse_args()
    python_side()
    run_cxx("korvane_lineage_bench", args.cxx)


if __name__ == "__main__":
    main()
