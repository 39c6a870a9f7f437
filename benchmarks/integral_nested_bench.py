"""Definite integrals nested in their integrands: f1(p) = p^2, f2(p) = p * ∫ f1 over
0..p, f3(p) = p * ∫ f2 over 0..p, f4(p) = p * ∫ f3 over 0..p. Prints the median seconds
(of --rounds, 5 by default) of ∫ f1 ... ∫ f4 over 0..1, the rounds of the cases
interleaved, with the machine's load. Each inner integral has a closed form
(G(p) - G(0) of an entire integrand), so each level's integrand has an antiderivative
that samples of its closed form confirm, and the inner integrals themselves run only at
the five points that check the closed form against them. With --sampled, the peer:
the same nest over k1(p) = abs(p - 0.3), whose kink keeps every level sampling the one
inside it (∫ k2 only; ∫ k3 takes minutes). Goal: ∫ f3 within 2 s.

    python3 benchmarks/integral_nested_bench.py [--rounds N] [--sampled]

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
f3(p) = p * integral("f2(s)", "s", 0, p)
f4(p) = p * integral("f3(r)", "r", 0, p)
k1(p) = abs(p - 0.3)
k2(p) = p * integral("k1(t)", "t", 0, p)"""

CASES = {
    "integral of f1 (t^2)": ('integral("f1(x)", "x", 0, 1)', 200),
    "integral of f2 (two levels)": ('integral("f2(x)", "x", 0, 1)', 50),
    "integral of f3 (three levels)": ('integral("f3(x)", "x", 0, 1)', 20),
    "integral of f4 (four levels)": ('integral("f4(x)", "x", 0, 1)', 10),
}
SAMPLED = {"integral of k2 (two levels, kink)": ('integral("k2(x)", "x", 0, 1)', 1)}


def seconds(interpreter, text, calls):
    start = time.perf_counter()
    for _ in range(calls):
        interpreter.evaluate(text)
    return (time.perf_counter() - start) / calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sampled", action="store_true")
    options = parser.parse_args()
    interpreter = Interpreter()
    interpreter.evaluate(NESTED)
    cases = {**CASES, **(SAMPLED if options.sampled else {})}
    figures = {name: [] for name in cases}
    for _ in range(options.rounds):
        for name, (text, calls) in cases.items():
            figures[name].append(seconds(interpreter, text, calls))
    print(machine_load())
    for name, taken in figures.items():
        print(f"  {name:36s} {statistics.median(taken) * 1000:10.3f} ms (median of {options.rounds})")


if __name__ == "__main__":
    main()
