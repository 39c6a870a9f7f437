"""SciPy as an oracle for definite integrals.

Feeds the test-only script probe about twenty integrands with their bounds and compares
each result with scipy.integrate.quad: smooth integrands, logarithms and exponential
tails (rate at least 1) within 1e-9 relative, algebraic tails that decay at least as
1/x^2 within 1e-5 (the rule's change of variable stops short of infinity).

    python3 check_integral_scipy.py PATH/TO/korvane_script_probe

Exit code 77 (skipped) when SciPy is missing, unless CI is set.
"""

import math
import os
import subprocess
import sys

try:
    from scipy.integrate import quad
except ImportError:
    print("scipy is not installed")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

INF = math.inf
SMOOTH = 1e-9
ALGEBRAIC = 1e-5

# (script run first, integrand text, bounds, the integrand in Python, tolerance)
CASES = [
    ("", "x^3 + 2*x", 0, 2, lambda x: x**3 + 2 * x, SMOOTH),
    ("", "sin(x)", 0, math.pi, math.sin, SMOOTH),
    ("", "cos(3*x) + x", -1, 2, lambda x: math.cos(3 * x) + x, SMOOTH),
    ("", "exp(x)", 0, 1, math.exp, SMOOTH),
    ("", "sin(x)^2 * exp(x / 3)", 0, 2, lambda x: math.sin(x) ** 2 * math.exp(x / 3), SMOOTH),
    ("", "sqrt(1 + x^2)", 0, 3, lambda x: math.sqrt(1 + x * x), SMOOTH),
    ("", "1 / (2 + cos(x))", 0, 2 * math.pi, lambda x: 1 / (2 + math.cos(x)), SMOOTH),
    ("", "x^2 / (1 + x^4)", -1, 1, lambda x: x * x / (1 + x**4), SMOOTH),
    ("f(t) = t * sin(t)", "f(x) + 1", 0, 1, lambda x: x * math.sin(x) + 1, SMOOTH),
    ("", "log(x)", 1, 2, math.log, SMOOTH),
    ("", "log(1 + x^2)", 0, 2, lambda x: math.log(1 + x * x), SMOOTH),
    ("", "x * ln(x + 1)", 0, 1, lambda x: x * math.log(x + 1), SMOOTH),
    ("", "exp(-x)", 0, INF, lambda x: math.exp(-x), SMOOTH),
    ("", "exp(-x)", 1, INF, lambda x: math.exp(-x), SMOOTH),
    ("", "exp(-x^2)", -INF, INF, lambda x: math.exp(-x * x), SMOOTH),
    ("", "x * exp(-x)", 0, INF, lambda x: x * math.exp(-x), SMOOTH),
    ("", "exp(-2 * x) * cos(x)", 0, INF, lambda x: math.exp(-2 * x) * math.cos(x), SMOOTH),
    ("", "exp(x)", -INF, 0, math.exp, SMOOTH),
    ("", "1 / (1 + x^2)", 0, INF, lambda x: 1 / (1 + x * x), ALGEBRAIC),
    ("", "1 / (1 + x^2)", -INF, INF, lambda x: 1 / (1 + x * x), ALGEBRAIC),
    ("", "1 / (1 + x)^2", 0, INF, lambda x: 1 / (1 + x) ** 2, ALGEBRAIC),
    ("", "1 / (4 + x^2)^1.5", -INF, 2, lambda x: 1 / (4 + x * x) ** 1.5, ALGEBRAIC),
]


def bound_text(value):
    return "inf" if value == INF else "-inf" if value == -INF else repr(float(value))


def main():
    probe = sys.argv[1]
    requests = "".join(
        f"integral\t{script}\t{text}\tx\t{bound_text(a)}\t{bound_text(b)}\n" for script, text, a, b, _, _ in CASES
    )
    answers = subprocess.run([probe], input=requests, capture_output=True, text=True, check=True).stdout.splitlines()
    failures = 0
    for (script, text, a, b, function, tolerance), answer in zip(CASES, answers):
        status, _, value = answer.partition("\t")
        expected = quad(function, a, b, epsabs=0, epsrel=1e-13, limit=200)[0]
        if status != "ok":
            print(f"{text} from {a} to {b}: {value}")
            failures += 1
        elif abs(float(value) - expected) > tolerance * abs(expected):
            print(f"{text} from {a} to {b}: got {value}, quad {expected!r} (relative {abs(float(value) / expected - 1):.2e})")
            failures += 1
    print(f"{len(CASES)} integrals, {failures} failed")
    return 1 if failures or len(answers) != len(CASES) else 0


if __name__ == "__main__":
    sys.exit(main())
