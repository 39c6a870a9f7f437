"""A repeated equation call against SymPy, with SymPy's fastest path beside it.

Runs the C++ program korvane_equation_bench (microseconds per E(m=2, x=3, b=1) on
E = "y = m*x + b", and per f'(3) on f(x) = x^2, against subs/evalf in SymPy) and, in
the same run, times the strongest peer a user would pick for a repeated call: the
function ``sympy.lambdify((m, x, b), m*x + b)`` made once and called with 2, 3, 1 (and
``lambdify(x, diff(x**2, x))`` called with 3). Prints both ratios, with the machine's
load.

    python3 benchmarks/equation_bench.py [--cxx path/to/korvane_equation_bench]

Build the C++ program in a Release directory, for example the module's:
    cmake --build build/<wheel tag> --target korvane_equation_bench -j2
"""

import argparse
import re
import sys

from bench_common import interleaved, machine_load, run_cxx


def lambdify_us():
    import sympy as sp

    m, x, b = sp.symbols("m x b")
    line = sp.lambdify((m, x, b), m * x + b)
    slope = sp.lambdify(x, sp.diff(x**2, x))
    assert line(2, 3, 1) == 7 and slope(3) == 6
    times = interleaved({"equation": lambda: line(2, 3, 1), "prime": lambda: slope(3)}, 10_000)
    return times["equation"] * 1e6, times["prime"] * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cxx", help="path of the korvane_equation_bench program")
    args = parser.parse_args()
    print(machine_load())
    output = run_cxx("korvane_equation_bench", args.cxx)
    if output is None:
        sys.exit(1)
    equation = float(re.search(r"E\(m=2, x=3, b=1\): ([0-9.]+) us", output).group(1))
    prime = float(re.search(r"f'\(3\): ([0-9.]+) us", output).group(1))
    try:
        line_us, slope_us = lambdify_us()
    except ImportError:
        print("SymPy is not installed here: no lambdify comparison")
        return
    print(f"SymPy lambdify, E(2, 3, 1):   {line_us:8.3f} us per call; korvane / lambdify {equation / line_us:8.1f}")
    print(f"SymPy lambdify, f'(3):        {slope_us:8.3f} us per call; korvane / lambdify {prime / slope_us:8.1f}")
    print(f"after: {machine_load()}")


if __name__ == "__main__":
    main()
