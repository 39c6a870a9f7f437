"""Cost of crossing between Python and the script language.

One run, every measurement interleaved round by round, medians printed:

1. ``Interpreter.evaluate`` of a 10 000-iteration while loop (``s = s + n``,
   ``n = n - 1``) against CPython running the same loop at module level and inside a
   function; the ratio is taken against the faster of the two (goal <= 3x).
2. ``KvnModuleCore.invoke`` of ``f(x) = x * 2``, per call, against the same call made
   inside a script loop, per iteration (goal <= 2x).
3. A callback registered with ``Interpreter.register_function``: its cost per call, the
   script loop that calls it less the same loop without the call.
4. ``KvnModuleCore.invoke`` of ``f(x) = x * 2`` against a call of the Python function
   ``def f(x): return x * 2`` in the same loop (goal <= 10x).

    python3 benchmarks/bridge_bench.py [--rounds 15]
"""

import argparse
import os
import statistics
import time

from korvane._core import Interpreter, KvnModuleCore

ITERATIONS = 10_000
INVOKES = 2_000

SCRIPT_LOOP = "s = 0\nn = 10000\nwhile n {\n  s = s + n\n  n = n - 1\n}"
PYTHON_LOOP = "s = 0\nn = 10000\nwhile n:\n    s = s + n\n    n = n - 1\n"
MODULE_LOOP_CODE = compile(PYTHON_LOOP, "<module loop>", "exec")


def python_function_loop():
    s = 0
    n = 10000
    while n:
        s = s + n
        n = n - 1
    return s


CALL_LOOP = "n = 10000\nwhile n {\n  y = f(n)\n  n = n - 1\n}"
PLAIN_LOOP = "n = 10000\nwhile n {\n  y = n\n  n = n - 1\n}"
CALLBACK_LOOP = "n = 10000\nwhile n {\n  y = g(n)\n  n = n - 1\n}"


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    interpreter = Interpreter()
    interpreter.register_function(lambda x: x, "g")
    interpreter.evaluate("f(x) = x * 2")
    module = KvnModuleCore.from_source("bench", "f(x) = x * 2")
    assert module.invoke("f", [21.0]) == 42.0

    def invokes():
        invoke = module.invoke
        for _ in range(INVOKES):
            invoke("f", (21.0,))

    def python_f(x):
        return x * 2

    def python_calls():
        f = python_f
        for _ in range(INVOKES):
            f(21.0)

    runs = {
        "script loop (evaluate)": lambda: interpreter.evaluate(SCRIPT_LOOP),
        "CPython loop, module level": lambda: exec(MODULE_LOOP_CODE, {}),
        "CPython loop, in a function": python_function_loop,
        "invoke, per call": invokes,
        "Python call, per call": python_calls,
        "call inside a script loop": lambda: interpreter.evaluate(CALL_LOOP),
        "plain script loop": lambda: interpreter.evaluate(PLAIN_LOOP),
        "callback script loop": lambda: interpreter.evaluate(CALLBACK_LOOP),
    }
    per_unit = {
        "invoke, per call": INVOKES,
        "Python call, per call": INVOKES,
        "call inside a script loop": ITERATIONS,
        "plain script loop": ITERATIONS,
        "callback script loop": ITERATIONS,
    }
    for action in runs.values():  # warm up
        action()
    samples = {name: [] for name in runs}
    for _ in range(args.rounds):
        for name, action in runs.items():
            samples[name].append(timed(action) / per_unit.get(name, 1))
    median = {name: statistics.median(values) for name, values in samples.items()}

    print(f"median of {args.rounds} interleaved rounds; load average {os.getloadavg()[0]:.2f}")
    for name in ("script loop (evaluate)", "CPython loop, module level", "CPython loop, in a function"):
        print(f"{name + ', 10 000 iterations:':48} {median[name] * 1e3:9.3f} ms")
    faster = min(median["CPython loop, module level"], median["CPython loop, in a function"])
    print(f"{'ratio evaluate / faster CPython loop:':48} {median['script loop (evaluate)'] / faster:9.2f}  (goal <= 3)")
    print(f"{'invoke of f(x) = x * 2, per call:':48} {median['invoke, per call'] * 1e6:9.3f} us")
    print(f"{'f(n) inside a script loop, per iteration:':48} {median['call inside a script loop'] * 1e6:9.3f} us")
    ratio = median["invoke, per call"] / median["call inside a script loop"]
    print(f"{'ratio invoke / call in a script loop:':48} {ratio:9.2f}  (goal <= 2)")
    python_call = median["Python call, per call"]
    print(f"{'Python call of def f(x): return x * 2:':48} {python_call * 1e6:9.3f} us")
    ratio = median["invoke, per call"] / python_call
    print(f"{'ratio invoke / Python call:':48} {ratio:9.2f}  (goal <= 10)")
    callback = median["callback script loop"] - median["plain script loop"]
    print(f"{'registered callback, per call:':48} {callback * 1e6:9.3f} us")


if __name__ == "__main__":
    main()
