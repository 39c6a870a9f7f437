"""Definite integrals nested in their integrands: f1(p) = p^2, f2(p) = p * ∫ f1 over
0..p, f3(p) = p * ∫ f2 over 0..p. Prints the median seconds (of --rounds, 5 by default)
of ∫ f1, ∫ f2 and, with --three, of ∫ f3 over 0..1 (once: it takes a minute or more), the
rounds of the cases interleaved, with the machine's load. The innermost integral has an
exact antiderivative, which the first estimate of 100 panels (399 samples) confirms; the
outer ones have none and refine as any smooth integrand does, so each level multiplies
the cost by its samples.

    python3 benchmarks/integral_nested_bench.py [--rounds N] [--three]

Run it against a Release build of the module (pip install . builds one).
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import machine_load  # noqa: E402

from korvane._core import Interpreter  # noqa: E402

NESTED = """use * from calc
f1(p) = p^2
f2(p) = p * integral("f1(t)", "t", 0, p)
f3(p) = p * integral("f2(s)", "s", 0, p)"""

CASES = {
    "integral of f1 (t^2)": ('integral("f1(x)", "x", 0, 1)', 200),
    "integral of f2 (two levels)": ('integral("f2(x)", "x", 0, 1)', 1),
}


def seconds(interpreter, text, calls):
    start = time.perf_counter()
    for _ in range(calls):
        interpreter.evaluate(text)
    return (time.perf_counter() - start) / calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--three", action="store_true")
    options = parser.parse_args()
    interpreter = Interpreter()
    interpreter.evaluate(NESTED)
    figures = {name: [] for name in CASES}
    for _ in range(options.rounds):
        for name, (text, calls) in CASES.items():
            figures[name].append(seconds(interpreter, text, calls))
    print(machine_load())
    for name, taken in figures.items():
        print(f"  {name:32s} {statistics.median(taken) * 1000:10.3f} ms (median of {options.rounds})")
    if options.three:
        taken = seconds(interpreter, 'integral("f3(x)", "x", 0, 1)', 1)
        print(f"  {'integral of f3 (three levels)':32s} {taken:10.3f} s (once)")


if __name__ == "__main__":
    main()
