"""Cost of normal draws: korvane's per-thread ChaCha12 generator against NumPy.

Runs the C++ program korvane_sampling_bench (ns per standard normal draw, ns per
1000-sample Monte Carlo add) and, in the same run, times
``numpy.random.default_rng().standard_normal(10**6)``; prints ns per draw for both and
their ratio (goal: korvane at most 2x NumPy's time per draw).

    python3 benchmarks/sampling_bench.py [--cxx path/to/korvane_sampling_bench]

Build the C++ program in a Release directory:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/bench --target korvane_sampling_bench
"""

import argparse
import re
import sys

import numpy

from bench_common import best_of, run_cxx

DRAWS = 10**6


def numpy_ns_per_draw():
    rng = numpy.random.default_rng()
    return best_of("rng.standard_normal(draws)", {"rng": rng, "draws": DRAWS}, 5) / DRAWS * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_sampling_bench program")
    args = parser.parse_args()
    output = run_cxx("korvane_sampling_bench", args.cxx)
    if output is None:
        sys.exit(1)
    korvane_draw = float(re.search(r"normal draw:\s*([0-9.]+) ns", output).group(1))
    numpy_draw = numpy_ns_per_draw()
    print(f"NumPy standard_normal(10**6), per draw: {numpy_draw:8.2f} ns")
    print(f"ratio korvane / NumPy per draw:         {korvane_draw / numpy_draw:8.2f}  (goal <= 2)")


if __name__ == "__main__":
    main()
