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
import subprocess
import sys
import timeit

import numpy
from bench_programs import find_program

DRAWS = 10**6


def numpy_ns_per_draw():
    rng = numpy.random.default_rng()
    best = min(timeit.repeat(lambda: rng.standard_normal(DRAWS), number=5, repeat=7)) / 5
    return best / DRAWS * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_sampling_bench program")
    args = parser.parse_args()
    program = find_program("korvane_sampling_bench", args.cxx)
    if program is None:
        sys.exit("korvane_sampling_bench not built (see this script's docstring); pass --cxx PATH")
    output = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    print(output, end="")
    korvane_draw = float(re.search(r"normal draw:\s*([0-9.]+) ns", output).group(1))
    numpy_draw = numpy_ns_per_draw()
    print(f"NumPy standard_normal(10**6), per draw: {numpy_draw:8.2f} ns")
    print(f"ratio korvane / NumPy per draw:         {korvane_draw / numpy_draw:8.2f}  (goal <= 2)")


if __name__ == "__main__":
    main()
