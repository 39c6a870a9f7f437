"""What a `limit` call costs as a script runs it (`use * from calc`), by route: texts the
probes answer (a unit, a scale of their own, a pole, a refusal), and texts the series
answers beside `series` of order 4 of the same text about the same point. mpmath's
`limit` on the same function (Python floats in, its default Richardson extrapolation)
and SymPy's `limit` (its cache cleared before each call) are timed beside it; the
script's calls are interleaved with the script's own start alone, medians. The script's
own start (`use * from calc` and reading the line) is timed alone and taken off.

    python3 benchmarks/limit_bench.py

Run it against a Release build of the module (pip install . builds one).
"""

import math

import mpmath
import sympy

from bench_common import interleaved, machine_load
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
]
SERIES_ROWS = [
    ("sin(x)/x", "0"),
    ("(1 - cos(x))/x^2", "0"),
    ("(exp(x) - 1 - x)/x^2", "0"),
    ("(x^2 - 0.09)/(x - 0.3)", "0.3"),
    ("(tan(x) - x)/x^3 + x", "0"),
]


def uncached_limit(expr, at):
    """SymPy's limit without its cache of earlier results (each call works afresh)."""
    sympy.core.cache.clear_cache()
    return sympy.limit(expr, X, at)


def script(interpreter, call):
    source = "use * from calc\n" + call
    return lambda: interpreter.evaluate(source)


def main():
    print(machine_load())
    interpreter = Interpreter()
    start = script(interpreter, "1")
    print(f"{'probes answer':<58} {'korvane us':>10} {'mpmath us':>10} {'SymPy us':>10}")
    for call, (function, point), symbolic in PROBE_ROWS:
        times = interleaved({"start": start, "korvane": script(interpreter, call)}, number=50, repeat=9)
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
                             "series": script(interpreter, f'series("{text}", "x", {point}, 4)')}, number=50, repeat=9)
        times |= interleaved({"sympy": lambda expr=expr, at=sympy.Rational(point): uncached_limit(expr, at)},
                             number=3, repeat=5)
        print(f"{text + ' @' + point:<44} {(times['limit'] - times['start']) * 1e6:10.1f} "
              f"{(times['series'] - times['start']) * 1e6:12.1f} {times['sympy'] * 1e6:10.0f}")
    print(f"\nthe script's start alone: {interleaved({'start': start}, number=50, repeat=7)['start'] * 1e6:.1f} us")
    assert math.isfinite(mpmath.limit(lambda x: x, 1))


if __name__ == "__main__":
    main()
