"""`series` about decimal points through removable singularities, as a script runs it
(`use * from calc`), against SymPy's series of the same text with each decimal read as
the exact decimal (0.3 = 3/10), interleaved round by round, medians. The engine's time
includes the check of every series about a number against its expression beside the
point; the texts at order 170 show what that check costs where the series is longest
(SymPy is not timed there: it takes minutes).

    python3 benchmarks/series_decimal_bench.py
    python3 benchmarks/series_decimal_bench.py --against /path/to/other/venv/bin/python

With --against, twenty texts (twelve about decimal points, eight about 0) at orders 10,
20 and 30, and seven texts far from 0 at orders 0, 1, 3 and 6, are timed in two worker
processes, this interpreter's module and the other interpreter's, round by round in
turn; the table gives the medians, their ratio and the geometric mean of the ratios.

Run it against a Release build of the module (pip install . builds one).
"""

import math
import statistics
import sys
import time

import sympy
from sympy.parsing.sympy_parser import convert_xor, parse_expr, rationalize, standard_transformations

from bench_common import ask_worker, interleaved, machine_load, start_workers, stop_workers, worker_or_against
from korvane._core import Interpreter

X = sympy.Symbol("x")
READ = standard_transformations + (convert_xor, rationalize)
NAMES = {"x": X, "ln": sympy.log, "sin": sympy.sin, "csc": sympy.csc}

AGAINST_SYMPY = [
    ("(x^2 - 0.09)/(x - 0.3)", "0.3", 6),
    ("ln(x/1.7)/(x - 1.7)", "1.7", 6),
    ("(x - 2.4)/(x^2 - 2.4^2)", "2.4", 6),
    ("(x^2 - 0.09)/sin(x - 0.3)", "0.3", 6),
    ("ln(x/1.7)/(x - 1.7)", "1.7", 20),
    ("(x - 0.3)/ln(x/0.3)", "0.3", 12),
]
ENGINE_ONLY = [
    ("ln(x/1.7)/(x - 1.7)", "1.7", 170),
    ("(x - 2.4)/(x^2 - 2.4^2)", "2.4", 170),
    ("(x^2 - 0.09)*csc(x - 0.3)", "0.3", 170),
    ("sin(x)", "0.3", 170),
    ("1/(1 - 2*x)", "0", 170),
]


AGAINST_BUILD = [
    ("(x^2 - 0.09)/(x - 0.3)", "0.3"),
    ("ln(x/1.7)/(x - 1.7)", "1.7"),
    ("(x - 2.4)/(x^2 - 2.4^2)", "2.4"),
    ("(x^2 - 0.09)/sin(x - 0.3)", "0.3"),
    ("(x - 0.3)/ln(x/0.3)", "0.3"),
    ("(x^2 - 0.09)*csc(x - 0.3)", "0.3"),
    ("sin(x)", "0.3"),
    ("(x^3 - 0.027)/(x - 0.3)", "0.3"),
    ("ln(1 + x - 0.731)/(x - 0.731)", "0.731"),
    ("(sin(x) - sin((-0.2)))/(x - (-0.2))", "-0.2"),
    ("(x^2 - 0.36)/(x - 0.6)", "0.6"),
    ("exp(x)*sin(x)", "1.7"),
    ("exp(x)", "0"),
    ("sin(x)", "0"),
    ("exp(x)*cos(x)", "0"),
    ("ln(1 + x)", "0"),
    ("x/(exp(x) - 1)", "0"),
    ("tan(x)", "0"),
    ("sqrt(1 + x)", "0"),
    ("1/(1 - 2*x)", "0"),
]
BUILD_ORDERS = [10, 20, 30]
# Low orders far from 0, where the check steps from what the coefficients show.
AGAINST_BUILD_FAR = [
    ("sin(x)", "1e6"),
    ("cos(x)", "123456.7"),
    ("exp(-x)", "300"),
    ("ln(x)", "1e8"),
    ("sqrt(x)", "1e10"),
    ("1/(1 + x^2)", "1e5"),
    ("x*sin(x)", "670"),
]
FAR_ORDERS = [0, 1, 3, 6]


def build_cases():
    """(text, point, order) in the order the builds are compared."""
    cases = [(text, point, order) for order in BUILD_ORDERS for text, point in AGAINST_BUILD]
    return cases + [(text, point, order) for order in FAR_ORDERS for text, point in AGAINST_BUILD_FAR]


def engine_call(text, point, order):
    interpreter = Interpreter()
    source = f'use * from calc\nseries("{text}", "x", {point}, {order})'
    return lambda: interpreter.evaluate(source)


def sympy_call(text, point, order):
    expr = parse_expr(text, local_dict=NAMES, transformations=READ)
    a = sympy.Rational(point)
    return lambda: sympy.series(expr, X, a, order + 1)


def worker():
    """Times the calls the parent asks for: a line `number<TAB>text<TAB>point<TAB>order`
    in, the seconds per call (or the error's text) out."""
    for line in sys.stdin:
        number, text, point, order = line.rstrip("\n").split("\t")
        call = engine_call(text, point, int(order))
        try:
            call()
        except Exception as error:  # noqa: BLE001  (reported, not timed)
            print(f"error {error}", flush=True)
            continue
        start = time.perf_counter()
        for _ in range(int(number)):
            call()
        print((time.perf_counter() - start) / int(number), flush=True)


def against(other, rounds=9, number=20):
    """This module against the one `other` imports, both in worker processes, round by
    round in turn; medians per case and the geometric mean of the ratios."""
    workers = start_workers(other)

    def ask(name, text, point, order):
        answer = ask_worker(workers[name], f"{number}\t{text}\t{point}\t{order}")
        return None if answer.startswith("error") else float(answer)

    print(machine_load())
    print(f"{'series':<52} {'this us':>9} {'other us':>9} {'ratio':>7}")
    ratios = []
    for text, point, order in build_cases():
        samples = {"this": [], "other": []}
        for _ in range(rounds):
            for name in samples:
                samples[name].append(ask(name, text, point, order))
        label = f"{text} @{point} n={order}"
        if None in samples["this"] or None in samples["other"]:
            print(f"{label:<52} refused by one build")
            continue
        mine, theirs = statistics.median(samples["this"]), statistics.median(samples["other"])
        ratios.append(mine / theirs)
        print(f"{label:<52} {mine * 1e6:9.1f} {theirs * 1e6:9.1f} {mine / theirs:7.2f}")
    print(f"\ngeometric mean of this/other over {len(ratios)} cases: "
          f"{math.exp(sum(map(math.log, ratios)) / len(ratios)):.3f}")
    stop_workers(workers)


def main():
    if worker_or_against(worker, against):
        return
    print(machine_load())
    print(f"{'series':<44} {'engine ms':>10} {'SymPy ms':>10} {'ratio':>8}")
    for text, point, order in AGAINST_SYMPY:
        times = interleaved({"engine": engine_call(text, point, order), "sympy": sympy_call(text, point, order)},
                            number=1, repeat=5)
        print(f"{text + ' @' + point + ' n=' + str(order):<44} {times['engine'] * 1e3:10.3f} "
              f"{times['sympy'] * 1e3:10.1f} {times['sympy'] / times['engine']:8.0f}")
    print(f"\n{'series (engine only)':<44} {'engine ms':>10}")
    for text, point, order in ENGINE_ONLY:
        times = interleaved({"engine": engine_call(text, point, order)}, number=3, repeat=5)
        print(f"{text + ' @' + point + ' n=' + str(order):<44} {times['engine'] * 1e3:10.3f}")


if __name__ == "__main__":
    main()
