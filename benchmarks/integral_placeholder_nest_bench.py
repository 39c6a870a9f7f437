"""Random three-level nests whose levels pass values down by placeholders, by the
parameters a spliced call binds and by a global (tests/python/placeholder_nest_cases.py,
the same the tests draw), each against SciPy's tplquad. Prints the machine's load, each
nest korvane answers wrongly or refuses, then the counts right / refused / wrong (right:
within 1e-9 relative, or 1e-12 absolute, of tplquad; a nest whose tplquad error
estimate is above 1e-11 of its value is counted apart as unchecked) and korvane's
seconds per nest (median and slowest).

    python3 benchmarks/integral_placeholder_nest_bench.py [--count N] [--first SEED]

Run it against a Release build of the module (pip install . builds one).
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from bench_common import machine_load  # noqa: E402
from placeholder_nest_cases import PlaceholderNest  # noqa: E402

from korvane._core import Interpreter  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--first", type=int, default=0)
    options = parser.parse_args()
    print(machine_load())
    right = refused = wrong = unchecked = 0
    seconds = []
    for seed in range(options.first, options.first + options.count):
        nest = PlaceholderNest(seed)
        expected, error = nest.tplquad()
        interpreter = Interpreter()
        interpreter.evaluate(nest.definitions)
        start = time.perf_counter()
        try:
            value = interpreter.evaluate(nest.call)[-1]
        except ValueError as failure:
            seconds.append(time.perf_counter() - start)
            refused += 1
            print(f"refused, seed {seed}: {failure}\n{nest}")
            continue
        seconds.append(time.perf_counter() - start)
        if error > 1e-11 * max(abs(expected), 1e-3):
            unchecked += 1
        elif abs(value - expected) <= max(1e-9 * abs(expected), 1e-12):
            right += 1
        else:
            wrong += 1
            print(f"wrong, seed {seed}: {value!r}, tplquad {expected!r} ± {error:.1e}\n{nest}")
    print(f"{options.count} nests: right {right}, refused {refused}, wrong {wrong}, unchecked {unchecked}")
    print(f"seconds per nest: median {statistics.median(seconds):.3f}, slowest {max(seconds):.3f}")


if __name__ == "__main__":
    main()
