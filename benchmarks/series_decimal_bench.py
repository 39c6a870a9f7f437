"""`series` about decimal points through removable singularities, as a script runs it
(`use * from calc`), against SymPy's series of the same text with each decimal read as
the exact decimal (0.3 = 3/10), interleaved round by round, medians. The engine's time
includes the check of every series about a number against its expression beside the
point; the texts at order 170 show what that check costs where the series is longest
(SymPy is not timed there: it takes minutes).

    python3 benchmarks/series_decimal_bench.py

Run it against a Release build of the module (pip install . builds one).
"""

import sympy
from sympy.parsing.sympy_parser import convert_xor, parse_expr, rationalize, standard_transformations

from bench_common import interleaved, machine_load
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


def engine_call(text, point, order):
    interpreter = Interpreter()
    source = f'use * from calc\nseries("{text}", "x", {point}, {order})'
    return lambda: interpreter.evaluate(source)


def sympy_call(text, point, order):
    expr = parse_expr(text, local_dict=NAMES, transformations=READ)
    a = sympy.Rational(point)
    return lambda: sympy.series(expr, X, a, order + 1)


def main():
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
