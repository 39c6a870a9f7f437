"""Random `series` of differences that cancel more the farther out the point, and of
products whose coefficients cancel to 0, against mpmath at 50 digits: each answer is
right (every coefficient within 1e-12 of mpmath's relative to the largest), refused, or
wrong (a coefficient off, a zero read where there is none, an order missing). Prints
the counts for the interpreter's module; run it with two interpreters to compare.

    python3 benchmarks/series_rounding_oracle.py [count] [seed]
"""
import random
import sys

import mpmath
import sympy
from sympy.parsing.sympy_parser import convert_xor, parse_expr, rationalize, standard_transformations

from korvane._core import Interpreter

X = sympy.Symbol("x")
H = sympy.Symbol("h")
READ = standard_transformations + (convert_xor, rationalize)
FAR = ["sqrt(x^2 + {c}) - x", "x - sqrt(x^2 - {c})", "cos({c}/x) - 1", "sqrt(x + {c}) - sqrt(x)",
       "exp({c}/x) - 1", "ln(1 + {c}/x)", "x*(sqrt(x^2 + {c}) - x)", "x^2*(1 - cos({c}/x))"]
NEAR = ["exp({c}*x)*exp(-{c}*x)", "sin({c}*x)^2 + cos({c}*x)^2", "sin({c}*x)/x", "exp({c}*x)*cos(x)",
        "tan(x)*cos(x) - sin(x) + {c}*x^3"]


def exact(text):
    return parse_expr(text.replace("ln(", "log("), local_dict={"x": X}, transformations=READ)


def classify(text, point, order):
    try:
        answer = Interpreter().evaluate(f'use * from calc\nseries("{text}", "x", {point}, {order})')[-1]
    except ValueError as error:
        return "refused" if "cannot be computed" in str(error) or "does not exist" in str(error) else "error"
    mpmath.mp.dps = 50
    f = sympy.lambdify(X, exact(text), "mpmath")
    theirs = mpmath.taylor(f, mpmath.mpf(sympy.Rational(point)), order)
    poly = sympy.Poly(sympy.expand(exact(answer).subs(X, sympy.Rational(point) + H)), H)
    if poly.degree() > order:
        return "wrong"
    mine = [poly.coeff_monomial(H**k) for k in range(order + 1)]
    largest = max(abs(c) for c in theirs)
    ok = all(abs(mpmath.mpf(sympy.N(m, 40)) - t) <= 1e-12 * largest for m, t in zip(mine, theirs))
    return "right" if ok else "wrong"


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 20261216)
    tally = {}
    wrong = []
    for _ in range(count):
        c = rng.choice(["1", "2", "0.5", "3", "0.7"])
        if rng.random() < 0.6:
            text = rng.choice(FAR).format(c=c)
            point = str(10 ** rng.randint(2, 12))
        else:
            text = rng.choice(NEAR).format(c=c)
            point = rng.choice(["1.7", "0.3", "2.5", "0.25"])
        order = rng.randint(0, 8)
        outcome = classify(text, point, order)
        tally[outcome] = tally.get(outcome, 0) + 1
        if outcome == "wrong" and len(wrong) < 8:
            wrong.append(f"{text} @{point} n={order}")
    print(", ".join(f"{k} {v}" for k, v in sorted(tally.items())), f"of {count}")
    for line in wrong:
        print("  wrong:", line)


if __name__ == "__main__":
    main()
