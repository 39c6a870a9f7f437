"""Random three-level nests drawn as users write them, each against its oracle:
--kind placeholders, levels that pass values down by placeholders, by the parameters a
spliced call binds and by a global (tests/python/placeholder_nest_cases.py), against
SciPy's tplquad; --kind kinks, leaves with kinks of abs, min, max and comparisons and
roots and powers that reach 0 (tests/python/kink_nest_cases.py), against mpmath. The
tests draw the same nests. Prints the machine's load, each nest korvane answers wrongly,
refuses or answers in more than 2 s, then the counts right / refused / wrong (right:
within 1e-9 relative or 1e-12 absolute of the oracle; a nest whose tplquad error
estimate is above 1e-11 of its value is counted apart as unchecked) and korvane's
seconds per nest (median and slowest).

    python3 benchmarks/integral_random_nest_bench.py [--kind placeholders|kinks] [--count N] [--first SEED]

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
from kink_nest_cases import KinkNest  # noqa: E402
from placeholder_nest_cases import PlaceholderNest  # noqa: E402

from korvane._core import Interpreter  # noqa: E402


def oracle(nest):
    """The oracle's value of the nest and whether its own error estimate lets it judge."""
    if isinstance(nest, KinkNest):
        return nest.expected(), True
    value, error = nest.tplquad()
    return value, error <= 1e-11 * max(abs(value), 1e-3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["placeholders", "kinks"], default="placeholders")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--first", type=int, default=0)
    options = parser.parse_args()
    draw = PlaceholderNest if options.kind == "placeholders" else KinkNest
    print(machine_load())
    right = refused = wrong = unchecked = 0
    seconds = []
    for seed in range(options.first, options.first + options.count):
        nest = draw(seed)
        expected, checked = oracle(nest)
        interpreter = Interpreter()
        interpreter.evaluate(nest.definitions)
        start = time.perf_counter()
        try:
            value = interpreter.evaluate(nest.call)[-1]
        except ValueError as failure:
            value = None
            refused += 1
            print(f"refused, seed {seed}: {failure}\n{nest}")
        seconds.append(time.perf_counter() - start)
        if seconds[-1] > 2:
            print(f"{seconds[-1]:.2f} s, seed {seed}\n{nest}")
        if value is None:
            continue
        if not checked:
            unchecked += 1
        elif abs(value - expected) <= max(1e-9 * abs(expected), 1e-12):
            right += 1
        else:
            wrong += 1
            print(f"wrong, seed {seed}: {value!r}, oracle {expected!r}\n{nest}")
    print(f"{options.count} nests: right {right}, refused {refused}, wrong {wrong}, unchecked {unchecked}")
    print(f"seconds per nest: median {statistics.median(seconds):.3f}, slowest {max(seconds):.3f}")


if __name__ == "__main__":
    main()
