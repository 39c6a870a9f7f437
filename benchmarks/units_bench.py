"""Cost of unit operations.

Prints the time of ``u * v`` on two cached three-entry RationalUnit objects (N and
A·m·s) as a multiple of a Python float multiply (interleaved, medians; goal at most 3), the cost of unit text with many
symbols, then runs the C++ benchmark of RationalUnit::mul (nanoseconds)
when its program is found.

    python3 benchmarks/units_bench.py [--cxx path/to/korvane_units_bench]

Build the C++ program in a Release directory:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/bench --target korvane_units_bench
"""

import argparse
import timeit

from bench_common import best_of, interleaved_statements, machine_load, run_cxx
from korvane._core import RationalUnit, parse_unit_expression

NUMBER = 1_000_000


def python_side():
    kg, m, s, a = (RationalUnit({symbol: 1}) for symbol in ("kg", "m", "s", "A"))
    # Two cached three-entry units, as operators hand them out: N and A·m·s.
    u, v = kg * m / s**2, a * m * s
    u * v  # the product's object is created once, then found in the caches
    # The goal row, timed interleaved with its peer (medians of the rounds).
    paired = interleaved_statements({"float": ("x * y", {"x": 1.5, "y": 2.5}), "unit": ("u * v", {"u": u, "v": v})},
                                    NUMBER)
    print(machine_load())
    print(f"Python u * v (N * A·m·s):      {paired['unit'] * 1e9:7.1f} ns")
    print(f"Python float multiply:         {paired['float'] * 1e9:7.1f} ns")
    print(f"ratio u * v / float multiply:  {paired['unit'] / paired['float']:7.2f}  (interleaved; goal <= 3)")
    unit_time = best_of("u * v", {"u": u, "v": v}, NUMBER)
    float_time = best_of("x * y", {"x": 1.5, "y": 2.5}, NUMBER)
    print(f"ratio, best of 7 each:         {unit_time / float_time:7.2f}")


def long_texts():
    """Unit text that multiplies N distinct symbols: one pass and one sort, so four
    times the symbols cost about four times the time (a quadratic merge cost sixteen)."""
    times = {}
    for count in (10_000, 40_000):
        text = "*".join("q" + "".join(chr(97 + int(d)) for d in str(i)) for i in range(count))
        times[count] = min(timeit.repeat(lambda: parse_unit_expression(text), number=1, repeat=3))
        print(f"unit text of {count:6d} symbols:    {times[count] * 1e3:7.1f} ms")
    print(f"ratio 40 000 / 10 000 symbols: {times[40_000] / times[10_000]:7.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_units_bench program")
    args = parser.parse_args()
    python_side()
    long_texts()
    run_cxx("korvane_units_bench", args.cxx)


if __name__ == "__main__":
    main()
