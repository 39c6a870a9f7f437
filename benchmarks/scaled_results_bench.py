"""Cost of handing out results whose unit's text hides its scale.

A script result of 10^6 quantities in km * m (written "m^2", scale 1000) is handed to
Python in the coherent unit m^2: every item's mean and spread are multiplied by the
scale. Timed interleaved, medians, against the same result already in m^2 (a coherent
unit, handed out as it is); the two should stay within a small factor of each other and
grow linearly with the count.

    python3 benchmarks/scaled_results_bench.py [--items 1000000]
"""

import argparse

from bench_common import interleaved, machine_load
from korvane._core import Interpreter


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--items", type=int, default=1_000_000)
    count = parser.parse_args().items
    interpreter = Interpreter()
    interpreter.evaluate(
        f"use * from array\nv = linspace(0, 1, {count})\nhidden = v * (1 km) * (1 m)\ncoherent = v * (1000 m) * (1 m)"
    )
    check = interpreter.evaluate("hidden")[0]
    assert repr(check[-1].unit) == "m^2" and abs(check[-1].mean - 1000.0) < 1e-9
    print(machine_load())
    times = interleaved(
        {"hidden": lambda: interpreter.evaluate("hidden"), "coherent": lambda: interpreter.evaluate("coherent")},
        number=1,
        repeat=7,
    )
    for name, seconds in times.items():
        print(f"{count} items in a unit whose text {'hides its scale' if name == 'hidden' else 'is coherent':<16}"
              f" {seconds * 1e3:9.1f} ms  {seconds / count * 1e9:7.1f} ns per item")
    print(f"ratio hidden / coherent {times['hidden'] / times['coherent']:6.2f}")


if __name__ == "__main__":
    main()
