"""Cost of the standard deviation of a Monte Carlo quantity.

Prints, in one run, the time of ``q.std_dev`` for a quantity of 10 000 samples (a
running Welford sum over the samples, each step rounded as written) beside NumPy's
``x.std()`` over 10 000 doubles, interleaved (medians), with the machine's load, and
the speed ratio (goal: korvane at least half NumPy's speed, that is at most twice its
time).

    python3 benchmarks/monte_carlo_bench.py
"""

import numpy as np

from bench_common import interleaved, machine_load
from korvane._core import Quantity, RationalUnit

SAMPLES = 10_000
GOAL = 0.5


def main():
    q = Quantity(1.0, RationalUnit({"m": 1}), 0.1, "monte_carlo", SAMPLES)
    x = np.random.default_rng(0).normal(1.0, 0.1, SAMPLES)
    assert abs(q.std_dev - 0.1) < 0.01
    times = interleaved({"korvane": lambda: q.std_dev, "numpy": x.std}, 200)
    speed = times["numpy"] / times["korvane"]
    print(f"{SAMPLES:,} samples, medians of 9 interleaved rounds of 200 calls; {machine_load()}")
    print(f"korvane q.std_dev: {times['korvane'] * 1e6:8.1f} µs")
    print(f"NumPy x.std():     {times['numpy'] * 1e6:8.1f} µs")
    print(f"speed korvane / NumPy: {speed:.2f}x  (goal >= {GOAL}x: {'met' if speed >= GOAL else 'not met'})")
    print(f"after: {machine_load()}")


if __name__ == "__main__":
    main()
