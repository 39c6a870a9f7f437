"""What the symbolic engine's interrupt polls cost, and how soon Ctrl-C still ends a long
symbolic step.

    python3 benchmarks/engine_poll_bench.py --baseline DIR [--rounds N]

The first half times the same symbolic work with the module in use and with the module
found in DIR, a build without the engine's polls:

    python3 -m pip install --no-build-isolation --no-deps --target DIR \\
        -C build-dir=build/nopolls -C cmake.define.CMAKE_CXX_FLAGS=-DKORVANE_NO_ENGINE_POLLS .

(DIR may as well hold the build of an older commit.) Each round runs one child process
per build, the two in alternating order, and each child times every case (the best of
five repeats, in processor time); the figures are the medians over the rounds, with the
ratio of the two.
The cases: Expr.simplify, Expr.diff and Expr.integrate from Python, where no interrupt
check is installed, and simplify, deriv and integral in a script run, where Python's
check is installed and the polls run it.

The second half, with the module in use, prints the seconds from a signal 0.2 s into a
long symbolic step to KeyboardInterrupt in the caller (interrupt_bench.py's cases, median
of five).

Run it against Release builds (pip install . builds one).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def balanced(items, combine):
    """The items combined pairwise, as a tree of depth log2(len(items))."""
    while len(items) > 1:
        items = [combine(items[i], items[i + 1]) if i + 1 < len(items) else items[i] for i in range(0, len(items), 2)]
    return items[0]


def expr_cases(core):
    Expr = core.Expr
    x = Expr.symbol("x")

    def n(value):
        return Expr.number(value)

    # Terms that simplification collects: k x^k sin(k x) + 2 x^k + 3 x^k (x + k).
    folding = balanced([n(k) * x ** n(k) * Expr.sin(n(k) * x) + n(2) * x ** n(k) + n(3) * x ** n(k) * (x + n(k))
                        for k in range(1, 801)], lambda a, b: a + b)
    product = balanced([(x + n(k)) * Expr.exp(n(k) * x) for k in range(1, 61)], lambda a, b: a * b)
    polynomial = balanced([n(k) * x ** n(k) + Expr.cos(n(k) * x) for k in range(1, 1501)], lambda a, b: a + b)
    return {
        "Expr.simplify, 800 x 3 terms": (lambda: folding.simplify(), 10),
        "Expr.diff, 60 factor pairs": (lambda: product.diff("x"), 5),
        "Expr.integrate, 1500 x 2 terms": (lambda: polynomial.integrate("x"), 5),
    }


def script_cases(core):
    interpreter = core.Interpreter()
    interpreter.evaluate("use * from calc")
    folding = " + ".join(f"{k}*x^{k}*sin({k}*x) + 2*x^{k} + 3*x^{k}*(x + {k})" for k in range(1, 801))
    product = " * ".join(f"(x + {k})*exp({k}*x)" for k in range(1, 61))
    polynomial = " + ".join(f"{k}*x^{k} + cos({k}*x)" for k in range(1, 1501))
    return {
        "script simplify, 800 x 3 terms": (lambda: interpreter.evaluate(f'simplify("{folding}")'), 5),
        "script deriv, 60 factor pairs": (lambda: interpreter.evaluate(f'deriv("{product}", "x")'), 5),
        "script integral, 1500 x 2 terms": (lambda: interpreter.evaluate(f'integral("{polynomial}", "x")'), 5),
    }


def child():
    """Times every case once (the best of five repeats of its calls, in the thread's
    processor time, which other processes on a loaded machine disturb far less than the
    clock on the wall) and prints the seconds per call as JSON."""
    import korvane._core as core

    cases = {**expr_cases(core), **script_cases(core)}
    seconds = {}
    for name, (call, number) in cases.items():
        call()
        best = float("inf")
        for _ in range(5):
            start = time.thread_time()
            for _ in range(number):
                call()
            best = min(best, (time.thread_time() - start) / number)
        seconds[name] = best
    print(json.dumps({"module": core.__file__, "seconds": seconds}))


def run_child(pythonpath):
    env = dict(os.environ)
    if pythonpath:
        env["PYTHONPATH"] = pythonpath + os.pathsep + env.get("PYTHONPATH", "")
    output = subprocess.run([sys.executable, __file__, "--child"], env=env, check=True, capture_output=True,
                            text=True).stdout
    return json.loads(output.splitlines()[-1])


def part_cost(baseline, rounds):
    builds = {"with polls": None, "without": baseline}
    samples = {build: [] for build in builds}
    modules = {}
    for index in range(rounds):
        order = list(builds) if index % 2 == 0 else list(reversed(builds))
        for build in order:
            result = run_child(builds[build])
            modules[build] = result["module"]
            samples[build].append(result["seconds"])
    for build, module in modules.items():
        print(f"  {build:10s} {module}")
    if modules["with polls"] == modules["without"]:
        sys.exit("the baseline directory holds no korvane package of its own")
    print(f"\nSymbolic work, processor seconds per call (median of {rounds} rounds, the builds alternated)")
    print(f"  {'case':45s} {'with polls':>12s} {'without':>12s} {'ratio':>7s}")
    for name in samples["with polls"][0]:
        polled = statistics.median(round_[name] for round_ in samples["with polls"])
        plain = statistics.median(round_[name] for round_ in samples["without"])
        print(f"  {name:45s} {polled * 1000:9.3f} ms {plain * 1000:9.3f} ms {polled / plain:7.3f}")


def part_latency():
    sys.path.insert(0, HERE)
    import interrupt_bench

    interrupt_bench.part_latency(["deriv", "integral", "simplify"])


def main():
    if "--child" in sys.argv:
        child()
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", required=True, help="a directory holding the korvane package to compare with")
    parser.add_argument("--rounds", type=int, default=21)
    arguments = parser.parse_args()
    sys.path.insert(0, HERE)
    from bench_common import machine_load

    print(machine_load())
    part_cost(os.path.abspath(arguments.baseline), arguments.rounds)
    part_latency()


if __name__ == "__main__":
    main()
