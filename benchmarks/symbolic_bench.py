"""Symbolic parsing and differentiation against SymPy.

For a table of about twenty expression texts, prints per text and as a geometric mean
how many times faster the engine is than SymPy at
  - parsing: SymbolicParser::parse_str against sympy.sympify(text);
  - differentiating: the derivative by x plus simplify against sympy.diff(e, x).
SymPy's cache is warm, as users meet it. The engine's times come from the C++ program
korvane_symbolic_bench (--texts), fed the same texts.

    python3 benchmarks/symbolic_bench.py [--cxx path/to/korvane_symbolic_bench]

Build the C++ program in a Release directory:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/bench --target korvane_symbolic_bench
"""

import argparse
import glob
import math
import os
import subprocess
import timeit

import sympy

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_symbolic_bench program")
    args = parser.parse_args()
    engine = engine_times(find_program(args.cxx))
    print(f"{'expression':<62} {'parse':>8} {'diff':>8}   (times faster than SymPy)")
    parse_ratios, diff_ratios = [], []
    for text, (parse, diff) in zip(TEXTS, engine):
        sympy_parse, sympy_diff = sympy_times(text)
        parse_ratios.append(sympy_parse / parse)
        diff_ratios.append(sympy_diff / diff)
        print(f"{text:<62} {parse_ratios[-1]:8.1f} {diff_ratios[-1]:8.1f}")

    def geometric_mean(values):
        return math.exp(sum(math.log(v) for v in values) / len(values))

    print(f"{'geometric mean':<62} {geometric_mean(parse_ratios):8.1f} {geometric_mean(diff_ratios):8.1f}")


if __name__ == "__main__":
    main()
