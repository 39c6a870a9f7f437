"""Symbolic parsing, differentiation, series and Laplace transforms against SymPy.

For a table of about twenty expression texts, prints per text, as a geometric mean and as
the per-expression minimum how many times faster the engine is than SymPy at
  - parsing: SymbolicParser::parse_str against sympy.sympify(text);
  - differentiating: the derivative by x plus simplify against sympy.diff(e, x).
SymPy's cache is warm, as users meet it. The engine's times come from the C++ program
korvane_symbolic_bench (--texts), fed the same texts.

First, from Python, for the texts the Expr builders can express (numbers, names,
+ - * / **, sin, cos, ln, exp), the same tree built with Expr and with SymPy's
evaluate=False, and how many times faster
  - Expr.diff("x") is than sympy.diff(e, x);
  - Expr.simplify() is than doit() on the unevaluated SymPy tree.

Last, in the same way (korvane_symbolic_bench --calculus):
  - series: Node::series about 0 up to the power 6 against sympy.series(e, x, 0, 7),
    for three expressions; series30: up to the power 30 against sympy.series(e, x, 0,
    31), for seven (the engine's milliseconds printed beside the ratio);
  - laplace: the forward table's rows against sympy.laplace_transform(f, t, s, noconds=True).

Last, long sums (korvane_symbolic_bench --long): parsing x0 + x1 + ... + x999 (text to
one flat, simplified sum) against sympy.sympify of the same text with a warm cache,
interleaved run by run, medians; then the engine alone at 513 and 100 000 operands and
a product of 600 factors (SymPy's sympify refuses sums of some thousands of operands:
Python's compiler runs out of recursion on the nested additions).

    python3 benchmarks/symbolic_bench.py [--cxx path/to/korvane_symbolic_bench]

Build the C++ program in a Release directory:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/bench --target korvane_symbolic_bench
"""

import argparse
import glob
import math
import os
import statistics
import subprocess
import timeit

import sympy

from korvane._core import Expr

# Texts both parsers read the same way.
TEXTS = [
    "x^2 + 3*x + 1",
    "2*x^3 - 5*x^2 + x - 7",
    "sin(x)",
    "sin(x)*cos(x)",
    "exp(2*x + 1)",
    "ln(x^2 + 1)",
    "x*exp(x)",
    "sqrt(x^2 + 1)",
    "(x + 1)/(x - 1)",
    "tan(3*x)^2",
    "atan(x/2)",
    "x^x",
    "sinh(x)*cosh(x)",
    "exp(-x^2/2)",
    "(x^2 + 2*x + 1)^3",
    "sin(cos(tan(x)))",
    "a*x^2 + b*x + c",
    "x^10 + x^9 + x^8 + x^7 + x^6 + x^5 + x^4 + x^3 + x^2 + x + 1",
    "asin(x)/sqrt(1 - x^2)",
    "ln(sin(x)) + exp(cos(x))*x^3",
]

# Series about 0 up to the power 6.
SERIES_TEXTS = ["sin(x)", "exp(x)*cos(x)", "ln(1 + x)"]
# Long series: about 0 up to the power 30; the last two cancel leading zeros of a
# quotient and take cancelling products again in double-double.
SERIES30_TEXTS = ["1/(1-x)", "1/(1 + x^2)", "atan(x)", "sqrt(1 + x)", "ln(1+x)", "x/(exp(x) - 1)",
                  "exp(x)*sin(x)*cos(x)"]
# One text per row of the forward Laplace table.
LAPLACE_TEXTS = ["5", "k", "t", "t^3", "2*k^2", "sin(3*t)", "cos(3*t)", "sinh(2*t)", "cosh(2*t)", "exp(2*t)",
                 "t^2 + 3*sin(2*t) + exp(-t)"]


def best_seconds(call):
    """Seconds per call: the best of 5 runs of enough calls for about 20 ms."""
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    number = max(1, number // 10)
    return min(timer.repeat(repeat=5, number=number)) / number


def sympy_times(text):
    x = sympy.Symbol("x")
    expr = sympy.sympify(text)
    sympy.diff(expr, x)  # warm the cache
    return best_seconds(lambda: sympy.sympify(text)), best_seconds(lambda: sympy.diff(expr, x))


EXPR_BUILDERS = {sympy.sin: Expr.sin, sympy.cos: Expr.cos, sympy.log: Expr.ln, sympy.exp: Expr.exp}


def to_expr(tree):
    """The Expr of an unevaluated SymPy tree, through the class's builders and operators;
    None when the tree holds what they cannot build."""
    if tree.is_Symbol:
        return Expr.symbol(tree.name)
    if tree.is_Number:
        return Expr.number(float(tree))
    args = [to_expr(a) for a in tree.args]
    if any(a is None for a in args):
        return None
    if tree.is_Add or tree.is_Mul:
        out = args[0]
        for a in args[1:]:
            out = out + a if tree.is_Add else out * a
        return out
    if tree.is_Pow:
        return args[0] ** args[1]
    build = EXPR_BUILDERS.get(tree.func)
    return build(args[0]) if build else None


def python_ratios():
    """Expr from Python against SymPy: (text, diff ratio, simplify ratio) per text."""
    x = sympy.Symbol("x")
    rows = []
    for text in TEXTS:
        tree = sympy.sympify(text, evaluate=False)
        expr = to_expr(tree)
        if expr is None:
            continue
        evaluated = sympy.sympify(text)
        sympy.diff(evaluated, x)  # warm the cache
        diff_ratio = best_seconds(lambda: sympy.diff(evaluated, x)) / best_seconds(lambda: expr.diff("x"))
        simplify_ratio = best_seconds(tree.doit) / best_seconds(expr.simplify)
        rows.append((text, diff_ratio, simplify_ratio))
    return rows


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def find_program(path):
    if path is None:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        found = sorted(glob.glob(os.path.join(root, "build", "*", "benchmarks", "korvane_symbolic_bench")))
        path = found[0] if found else None
    if path is None or not os.path.exists(path):
        raise SystemExit("korvane_symbolic_bench not built (see this script's docstring); pass --cxx PATH")
    return path


def engine_times(program):
    done = subprocess.run([program, "--texts"], input="\n".join(TEXTS) + "\n", capture_output=True,
                          text=True, check=True)
    times = []
    for text, line in zip(TEXTS, done.stdout.splitlines()):
        parse, _, diff = line.partition("\t")
        if parse == "error":
            raise SystemExit(f"the engine refused {text!r}: {diff}")
        times.append((float(parse) * 1e-9, float(diff) * 1e-9))
    return times


def sympy_calculus_seconds(op, text):
    t, s = sympy.symbols("t s", positive=True)
    x = sympy.Symbol("x")
    expr = sympy.sympify(text, locals={"t": t, "ln": sympy.log})
    if op == "series":
        call = lambda: sympy.series(expr, x, 0, 7)  # noqa: E731  (terms up to x^6)
    elif op == "series30":
        call = lambda: sympy.series(expr, x, 0, 31)  # noqa: E731  (terms up to x^30)
    else:
        call = lambda: sympy.laplace_transform(expr, t, s, noconds=True)  # noqa: E731
    call()  # warm the cache
    return best_seconds(call)


def engine_calculus_times(program, requests):
    lines = "".join(f"{op}\t{text}\n" for op, text in requests)
    done = subprocess.run([program, "--calculus"], input=lines, capture_output=True, text=True, check=True)
    times = []
    for (op, text), line in zip(requests, done.stdout.splitlines()):
        if line.startswith("error"):
            raise SystemExit(f"the engine refused {op} of {text!r}: {line}")
        times.append(float(line) * 1e-9)
    return times


def print_calculus_ratios(program):
    requests = [("series", text) for text in SERIES_TEXTS] + [("series30", text) for text in SERIES30_TEXTS]
    requests += [("laplace", text) for text in LAPLACE_TEXTS]
    engine = engine_calculus_times(program, requests)
    print(f"\n{'operation':<62} {'ratio':>8}   (times faster than SymPy; engine ms for series30)")
    ratios = {"series": [], "series30": [], "laplace": []}
    for (op, text), seconds in zip(requests, engine):
        ratios[op].append(sympy_calculus_seconds(op, text) / seconds)
        engine_ms = f"{seconds * 1e3:10.3f}" if op == "series30" else ""
        print(f"{op + ' ' + text:<62} {ratios[op][-1]:8.1f}{engine_ms}")
    for op, values in ratios.items():
        print(f"{'geometric mean, ' + op:<62} {geometric_mean(values):8.1f}")
        print(f"{'per-expression minimum, ' + op:<62} {min(values):8.1f}")


def long_sum_ratios(program, rounds=7):
    """Medians of interleaved runs: the engine's parse of long sums and products, and
    SymPy's sympify of the same 1000-operand sum."""
    requests = [("sum", 1000), ("sum", 513), ("product", 600), ("sum", 100_000)]
    text = " + ".join(f"x{i}" for i in range(1000))
    sympy.sympify(text)  # warm the cache
    process = subprocess.Popen([program, "--long"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    engine = {request: [] for request in requests}
    theirs = []
    for _ in range(rounds):
        for kind, n in requests:
            process.stdin.write(f"{kind}\t{n}\n")
            process.stdin.flush()
            seconds, _, operands = process.stdout.readline().strip().partition("\t")
            if seconds == "error" or int(operands) != n:
                raise SystemExit(f"the engine did not parse the {kind} of {n} operands flat: {operands}")
            engine[(kind, n)].append(float(seconds) * 1e-9)
        start = timeit.default_timer()
        sympy.sympify(text)
        theirs.append(timeit.default_timer() - start)
    process.stdin.close()
    process.wait()
    medians = {request: statistics.median(times) for request, times in engine.items()}
    return medians, statistics.median(theirs)


def print_long_sums(program):
    medians, sympy_seconds = long_sum_ratios(program)
    print(f"\n{'long sums and products (medians of interleaved runs)':<62} {'ms':>8} {'ratio':>8}")
    for (kind, n), seconds in medians.items():
        ratio = f"{sympy_seconds / seconds:8.1f}" if (kind, n) == ("sum", 1000) else f"{'':>8}"
        print(f"{f'parse a {kind} of {n} operands':<62} {seconds * 1e3:8.2f} {ratio}")
    print(f"{'sympy.sympify, sum of 1000 operands (warm cache)':<62} {sympy_seconds * 1e3:8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_symbolic_bench program")
    parser.add_argument("--long-only", action="store_true", help="only the long sums and products")
    args = parser.parse_args()
    if args.long_only:
        print_long_sums(find_program(args.cxx))
        return

    print(f"{'Expr from Python':<62} {'diff':>8} {'simplify':>8}   (times faster than SymPy)")
    rows = python_ratios()
    for text, diff_ratio, simplify_ratio in rows:
        print(f"{text:<62} {diff_ratio:8.1f} {simplify_ratio:8.1f}")
    print(f"{'geometric mean':<62} {geometric_mean([r[1] for r in rows]):8.1f} "
          f"{geometric_mean([r[2] for r in rows]):8.1f}")
    print(f"{'per-expression minimum':<62} {min(r[1] for r in rows):8.1f} {min(r[2] for r in rows):8.1f}\n")

    program = find_program(args.cxx)
    engine = engine_times(program)
    print(f"{'expression':<62} {'parse':>8} {'diff':>8}   (times faster than SymPy)")
    parse_ratios, diff_ratios = [], []
    for text, (parse, diff) in zip(TEXTS, engine):
        sympy_parse, sympy_diff = sympy_times(text)
        parse_ratios.append(sympy_parse / parse)
        diff_ratios.append(sympy_diff / diff)
        print(f"{text:<62} {parse_ratios[-1]:8.1f} {diff_ratios[-1]:8.1f}")
    print(f"{'geometric mean':<62} {geometric_mean(parse_ratios):8.1f} {geometric_mean(diff_ratios):8.1f}")
    print(f"{'per-expression minimum':<62} {min(parse_ratios):8.1f} {min(diff_ratios):8.1f}")
    print_calculus_ratios(program)
    print_long_sums(program)


if __name__ == "__main__":
    main()
