"""What a `limit` call costs as a script runs it (`use * from calc`), by route: texts the
probes answer (a unit, a scale of their own, a pole, a refusal), and texts the series
answers beside `series` of order 4 of the same text about the same point. mpmath's
`limit` on the same function (Python floats in, its default Richardson extrapolation)
and SymPy's `limit` (its cache cleared before each call) are timed beside it; the
script's calls are interleaved with the script's own start alone, medians. The script's
own start (`use * from calc` and reading the line) is timed alone and taken off.

    python3 benchmarks/limit_bench.py
    python3 benchmarks/limit_bench.py --against /path/to/other/venv/bin/python

Each script call is warmed up before its rounds (the unit memo, the allocator), and its
figure is the median of fifteen interleaved rounds. With --against, the script's rows
alone are timed in two worker processes, this interpreter's module and the other
Python's, round by round in turn (medians, each build's start taken off its own rows).

Run it against a Release build of the module (pip install . builds one).
"""

import math
import statistics
import sys
import time

import mpmath
import sympy

from bench_common import ask_worker, interleaved, machine_load, start_workers, stop_workers, worker_or_against
from korvane._core import Interpreter

X = sympy.Symbol("x", positive=True)

# (script call, mpmath function and point, SymPy text and point or None)
PROBE_ROWS = [
    ('limit("x + 1 eV", "x", 0 eV)', (lambda x: x + 1, 0), None),
    ('limit("1/(1 + x/(1 nm))", "x", 0 nm)', (lambda x: 1 / (1 + x), 0), None),
    ('limit("cos(x/(1 um))", "x", 0 um)', (mpmath.cos, 0), None),
    ('limit("(exp(x/(240 us)) - 1)/(x/(240 us))", "x", 0 us)', (lambda x: mpmath.expm1(x / 240) / (x / 240), 0),
     None),
    ('limit("x^2", "x", 2 m)', (lambda x: x**2, 2), None),
    ('limit("1/(1 + 1e9*x)", "x", 0)', (lambda x: 1 / (1 + 1e9 * x), 0), ("1/(1 + 1000000000*x)", 0)),
    ('limit("1/x", "x", 0)', (lambda x: 1 / x, 0), ("1/x", 0)),
    ('limit("ln(x)", "x", 0)', (mpmath.log, 0), ("log(x)", 0)),
    ('limit("(1 + 10/x)^x", "x", "inf")', (lambda x: (1 + 10 / x) ** x, mpmath.inf), ("(1 + 10/x)**x", sympy.oo)),
    ('limit("x*sin(1/x)", "x", 0)', (lambda x: x * mpmath.sin(1 / x), 0), ("x*sin(1/x)", 0)),
    ('limit("exp(-1/(x/(3 m))^2)", "x", 0 um)', (lambda x: mpmath.exp(-1 / x**2), 0), ("exp(-1/x**2)", 0)),
    ('limit("ln(x)/x", "x", 0)', (lambda x: mpmath.log(x) / x, 0), ("log(x)/x", 0)),
    ('limit("x^2 - 10*x", "x", "inf")', (lambda x: x**2 - 10 * x, mpmath.inf), ("x**2 - 10*x", sympy.oo)),
    # An uncertain target: the limit at its mean and the limits beside it for the spread.
    ('limit("sin(x)/x", "x", 0 ± 0.1)', (lambda x: mpmath.sin(x) / x, 0), None),
    ('limit("(x^2 - 0.09)/(x - 0.3)", "x", 0.3 ± 0.01)', (lambda x: (x**2 - 0.09) / (x - 0.3), 0.3), None),
    ('limit("sin(x/(1 nm))/(x/(1 nm))", "x", 0 ± 0.1 nm)', (lambda x: mpmath.sin(x) / x, 0), None),
]
SERIES_ROWS = [
    ("sin(x)/x", "0"),
    ("(1 - cos(x))/x^2", "0"),
    ("(exp(x) - 1 - x)/x^2", "0"),
    ("(x^2 - 0.09)/(x - 0.3)", "0.3"),
    ("(tan(x) - x)/x^3 + x", "0"),
]


# Calls of each script case before its rounds, and its rounds.
WARM_UP = 200
ROUNDS = 15


def uncached_limit(expr, at):
    """SymPy's limit without its cache of earlier results (each call works afresh)."""
    sympy.core.cache.clear_cache()
    return sympy.limit(expr, X, at)


def script(interpreter, call):
    source = "use * from calc\n" + call
    for _ in range(WARM_UP):
        interpreter.evaluate(source)
    return lambda: interpreter.evaluate(source)


def script_rows():
    """Every script call the benchmark times: the probe rows, then each series row's
    `limit` and `series` of order 4."""
    calls = [call for call, _, _ in PROBE_ROWS]
    for text, point in SERIES_ROWS:
        calls += [f'limit("{text}", "x", {point})', f'series("{text}", "x", {point}, 4)']
    return calls


def worker():
    """Times the script calls the parent asks for: a line `number<TAB>call` in, the
    seconds per call out."""
    interpreter = Interpreter()
    for line in sys.stdin:
        number, call = line.rstrip("\n").split("\t")
        run = script(interpreter, call)
        started = time.perf_counter()
        for _ in range(int(number)):
            run()
        print((time.perf_counter() - started) / int(number), flush=True)


def against(other, number=50):
    """This module's script rows against the module `other` imports, in two workers
    asked round by round in turn; medians, each build's start taken off."""
    workers = start_workers(other)

    def ask(name, call):
        return float(ask_worker(workers[name], f"{number}\t{call}"))

    calls = ["1", *script_rows()]
    samples = {call: {name: [] for name in workers} for call in calls}
    for _ in range(ROUNDS):
        for call in calls:
            for name in workers:
                samples[call][name].append(ask(name, call))
    print(machine_load())
    medians = {call: {name: statistics.median(times) for name, times in by.items()} for call, by in samples.items()}
    print(f"{'script call':<62} {'this us':>9} {'other us':>9} {'ratio':>7}")
    for call in calls[1:]:
        mine, theirs = (medians[call][name] - medians["1"][name] for name in ("this", "other"))
        print(f"{call:<62} {mine * 1e6:9.1f} {theirs * 1e6:9.1f} {mine / theirs:7.2f}")
    print(f"the script's start alone: this {medians['1']['this'] * 1e6:.1f} us, "
          f"other {medians['1']['other'] * 1e6:.1f} us")
    stop_workers(workers)


def main():
    if worker_or_against(worker, against):
        return
    print(machine_load())
    interpreter = Interpreter()
    start = script(interpreter, "1")
    print(f"{'probes answer':<58} {'korvane us':>10} {'mpmath us':>10} {'SymPy us':>10}")
    for call, (function, point), symbolic in PROBE_ROWS:
        times = interleaved({"start": start, "korvane": script(interpreter, call)}, number=50, repeat=ROUNDS)
        peers = {"mpmath": lambda function=function, point=point: mpmath.limit(function, point)}
        if symbolic:
            expr = sympy.sympify(symbolic[0], locals={"x": X})
            peers["sympy"] = lambda expr=expr, at=symbolic[1]: uncached_limit(expr, at)
        times |= interleaved(peers, number=3, repeat=5)
        own = times["korvane"] - times["start"]
        sympy_text = f"{times['sympy'] * 1e6:10.0f}" if "sympy" in times else f"{'-':>10}"
        print(f"{call:<58} {own * 1e6:10.1f} {times['mpmath'] * 1e6:10.0f} {sympy_text}")
    print(f"\n{'the series answers':<44} {'limit us':>10} {'series 4 us':>12} {'SymPy us':>10}")
    for text, point in SERIES_ROWS:
        expr = sympy.sympify(text.replace("^", "**"), locals={"x": X}, rational=True)
        times = interleaved({"start": start, "limit": script(interpreter, f'limit("{text}", "x", {point})'),
                             "series": script(interpreter, f'series("{text}", "x", {point}, 4)')}, number=50,
                            repeat=ROUNDS)
        times |= interleaved({"sympy": lambda expr=expr, at=sympy.Rational(point): uncached_limit(expr, at)},
                             number=3, repeat=5)
        print(f"{text + ' @' + point:<44} {(times['limit'] - times['start']) * 1e6:10.1f} "
              f"{(times['series'] - times['start']) * 1e6:12.1f} {times['sympy'] * 1e6:10.0f}")
    print(f"\nthe script's start alone: {interleaved({'start': start}, number=50, repeat=ROUNDS)['start'] * 1e6:.1f} us")
    assert math.isfinite(mpmath.limit(lambda x: x, 1))


if __name__ == "__main__":
    main()
