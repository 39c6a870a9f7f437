"""Script loops on plain numbers beside the same loops in CPython.

Each row is a `while` loop of 9 000 iterations run by ``Interpreter.evaluate`` (the
one-line source parsed at each run, about 1 % of the time) and the same loop as the body
of a CPython function, timed in turn round by round (interleaved), medians of the
rounds; the goal is at most 3 times CPython for every row. The elementary functions,
min, max, round and the comparison in the loop's condition take their plain-number
paths: the loop variables are plain numbers.

    python3 benchmarks/script_numbers_bench.py
"""

import math
import statistics
import time

from bench_common import machine_load
from korvane._core import Interpreter

ITERATIONS = 9000
ROUNDS = 9
GOAL = 3.0

# (label, the script's loop body, CPython's loop body); `i` counts from 0, `s` sums.
ROWS = [
    ("while i < n: s = s + i", "s + i", "s + i"),
    ("sqrt", "s + sqrt(i)", "s + sqrt(i)"),
    ("sin", "s + sin(i)", "s + sin(i)"),
    ("exp", "s + exp(i / 9000)", "s + exp(i / 9000)"),
    ("ln", "s + ln(i + 1)", "s + log(i + 1)"),
    ("abs", "s + abs(i - 4500)", "s + abs(i - 4500)"),
    ("min", "s + min(i, 4500)", "s + min(i, 4500)"),
    ("max", "s + max(i, 4500)", "s + max(i, 4500)"),
    ("round", "s + round(i * 0.37)", "s + round(i * 0.37)"),
]


def script(body):
    return f"i = 0\ns = 0\nwhile i < {ITERATIONS} {{ s = {body}\ni = i + 1 }}"


def python_function(body):
    source = (f"def run():\n    i = 0\n    s = 0\n    while i < {ITERATIONS}:\n"
              f"        s = {body}\n        i = i + 1\n    return s\n")
    names = {"sqrt": math.sqrt, "sin": math.sin, "exp": math.exp, "log": math.log}
    exec(compile(source, "<bench>", "exec"), names)
    return names["run"]


def bare_while():
    """The loop without a comparison or a call: `while n`, counting down."""
    source = f"n = {ITERATIONS}\ns = 0\nwhile n {{ s = s + n\nn = n - 1 }}"
    names = {}
    exec(compile(f"def run():\n    n = {ITERATIONS}\n    s = 0\n    while n:\n        s = s + n\n"
                 "        n = n - 1\n    return s\n", "<bench>", "exec"), names)
    return source, names["run"]


def interleaved(source, run):
    ours, theirs = [], []
    Interpreter().evaluate(source)
    run()
    for _ in range(ROUNDS):
        start = time.perf_counter()
        Interpreter().evaluate(source)
        ours.append(time.perf_counter() - start)
        start = time.perf_counter()
        run()
        theirs.append(time.perf_counter() - start)
    return statistics.median(ours) / ITERATIONS, statistics.median(theirs) / ITERATIONS


def main():
    print(f"medians of {ROUNDS} interleaved rounds of {ITERATIONS} iterations; {machine_load()}")
    print(f"{'loop':<24} {'korvane':>10} {'CPython fn':>11} {'ratio':>7}  goal <= {GOAL}")
    rows = [(label, script(body), python_function(py)) for label, body, py in ROWS]
    rows.append(("while n (no comparison)", *bare_while()))
    for label, source, run in rows:
        ours, theirs = interleaved(source, run)
        ratio = ours / theirs
        print(f"{label:<24} {ours * 1e9:8.1f} ns {theirs * 1e9:8.1f} ns {ratio:7.2f}  {'met' if ratio <= GOAL else 'not met'}")
    print(f"after: {machine_load()}")


if __name__ == "__main__":
    main()
