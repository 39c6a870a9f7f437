"""Random cases for `limit` beside its values: spreads at uncertain targets and slow
decays that look like growth.

spreads: a textbook quotient with a removable point at an uncertain target t ± s (u = x,
x - t, or x/c), its limit's spread of first order |L'(t)|·s with L' from SymPy at 50
digits as the oracle (right within 1e-6 relative, 1e-9 absolute), and a Monte Carlo
spread of the limit as a function of the point (numpy, 40 000 draws) beside it: a case
agrees with Monte Carlo where the two spreads are within 3 % (+1e-4 of the draws' mean
spread), which a limit that bends over s need not.

decays: x^p·ln(x)^m at 0, ln(x)^m/x^p and ln(1 + x)^m/x^p at inf, (x - a)^p·ln(x - a)^m at
a, times a constant, with p up to 0.005: SymPy's limit (0) as the oracle; right where
`limit` gives it, refused where it fails "does not settle", wrong otherwise (±inf).

    python tests/python/limit_growth_cases.py [--seed N] [--spreads 150] [--decays 300]
"""
import argparse
import math
import random

SPREAD_FORMS = [
    "(1 - cos({u}))/({u})^2", "(exp({u}) - 1)/({u})", "(({u}) - sin({u}))/({u})^3", "(sqrt(1 + ({u})) - 1)/({u})",
    "ln(1 + ({u}))/({u})", "sin({a}*({u}))/({u})", "tan({u})/({u})", "(({u}) + {a})^2/({u}) - {a}^2/({u})",
    "(exp({a}*({u})) - 1)/sin({u})", "(1 - cos({u}))/({u})^2 + {a}*({u})",
]


def decimal(rng, low, high, digits=2):
    return f"{rng.uniform(low, high):.{digits}g}"


def spread_case(rng):
    """(script source, SymPy text of the limit's argument in x, target, spread)."""
    form = rng.choice(SPREAD_FORMS)
    a = decimal(rng, 0.3, 3)
    how = rng.choice(["at-0", "shifted", "scaled"])
    if how == "at-0":
        target, u = "0", "x"
    elif how == "shifted":
        target = rng.choice(["0.3", "1.7", "2.4", decimal(rng, 0.1, 5)])
        u = f"x - {target}"
    else:
        target, u = "0", f"x/{decimal(rng, 0.5, 4)}"
    spread = decimal(rng, 0.002, 0.2)
    text = form.format(u=u, a=a)
    return f'limit("{text}", "x", {target} ± {spread})', text, target, spread


def oracle_spread(text, target, spread, sympy):
    x = sympy.Symbol("x", real=True)
    expr = sympy.sympify(text.replace("^", "**").replace("ln(", "log("), locals={"x": x}, rational=True)
    point = sympy.Rational(target)
    value = sympy.limit(expr, x, point, dir="+")
    slope = sympy.limit(sympy.diff(expr, x), x, point, dir="+")
    return float(sympy.N(value, 50)), abs(float(sympy.N(slope, 50))) * float(spread), expr, x


def monte_carlo_spread(expr, x, target, spread, sympy, numpy, rng_seed):
    f = sympy.lambdify(x, expr, "numpy")
    draws = numpy.random.default_rng(rng_seed).normal(float(target), float(spread), 40_000)
    # Draws within 1e-6 of the target move out of the digits' cancellation.
    near = numpy.abs(draws - float(target)) < 1e-6
    draws[near] = float(target) + 1e-6
    with numpy.errstate(all="ignore"):
        values = f(draws)
    return float(numpy.std(values[numpy.isfinite(values)]))


def decay_case(rng):
    """(script source, SymPy text, target)."""
    p = f"{rng.uniform(0.0001, 0.005):.2g}"
    m = rng.choice([1, 1, 2, 3])
    c = decimal(rng, 0.5, 5)
    power = "" if m == 1 else f"^{m}"
    kind = rng.choice(["at-0", "at-inf", "log-1-plus-at-inf", "at-a"])
    if kind == "at-0":
        text, target = f"{c}*x^{p}*ln(x){power}", "0"
    elif kind == "at-inf":
        text, target = f"{c}*ln(x){power}/x^{p}", "inf"
    elif kind == "log-1-plus-at-inf":
        text, target = f"{c}*ln(1 + x){power}/x^{p}", "inf"
    else:
        a = rng.choice(["0.3", "1.7", "2.4"])
        text, target = f"{c}*(x - {a})^{p}*ln(x - {a}){power}", a
    point = f'"{target}"' if target == "inf" else target
    return f'limit("{text}", "x", {point})', text, target


def oracle_limit(text, target, sympy):
    x = sympy.Symbol("x", positive=True)
    expr = sympy.sympify(text.replace("^", "**").replace("ln(", "log("), locals={"x": x}, rational=True)
    if target == "inf":
        return sympy.limit(expr, x, sympy.oo)
    return sympy.limit(expr, x, sympy.Rational(target), dir="+")


def main():
    import numpy
    import sympy
    from korvane._core import Interpreter

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=75)
    parser.add_argument("--spreads", type=int, default=150)
    parser.add_argument("--decays", type=int, default=300)
    args = parser.parse_args()

    def evaluate(source):
        return Interpreter().evaluate("use * from calc\n" + source)[-1]

    rng = random.Random(f"{args.seed}-spreads")
    tally = {"right": 0, "refused": 0, "wrong": 0}
    agree = 0
    listed = []
    for k in range(args.spreads):
        source, text, target, spread = spread_case(rng)
        value, expected, expr, x = oracle_spread(text, target, spread, sympy)
        carlo = monte_carlo_spread(expr, x, target, spread, sympy, numpy, k)
        try:
            got = evaluate(source)
        except ValueError as refusal:
            tally["refused"] += 1
            listed.append(("refused", source, str(refusal)))
            continue
        mean = got if isinstance(got, float) else got.mean
        std = 0.0 if isinstance(got, float) else got.std_dev
        right = abs(mean - value) <= 1e-9 * abs(value) + 1e-12 and abs(std - expected) <= 1e-6 * expected + 1e-9
        tally["right" if right else "wrong"] += 1
        if abs(std - carlo) <= 0.03 * carlo + 1e-4:
            agree += 1
        if not right:
            listed.append(("wrong", source, f"got {mean!r} ± {std!r}, first order {value!r} ± {expected!r}"))
    print(f"spreads: {tally}; within 3 % of Monte Carlo: {agree} of {args.spreads}")
    for row in listed:
        print("   ", *row)

    rng = random.Random(f"{args.seed}-decays")
    tally = {"right": 0, "refused": 0, "wrong": 0}
    listed = []
    for _ in range(args.decays):
        source, text, target = decay_case(rng)
        oracle = oracle_limit(text, target, sympy)
        try:
            got = evaluate(source)
        except ValueError as refusal:
            message = str(refusal)
            tally["refused"] += 1
            if "does not settle" not in message:
                listed.append(("refused", source, message))
            continue
        got = got if isinstance(got, float) else got.mean
        right = oracle.is_finite and math.isfinite(got) and abs(got - float(oracle)) <= 1e-9 * abs(float(oracle))
        tally["right" if right else "wrong"] += 1
        if not right:
            listed.append(("wrong", source, got, str(oracle)))
    print(f"decays: {tally}")
    for row in listed:
        print("   ", *row)


if __name__ == "__main__":
    main()
