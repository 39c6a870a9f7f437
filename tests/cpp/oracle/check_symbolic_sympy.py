"""SymPy as an oracle for the symbolic engine's calculus.

Feeds the test-only probe program about 300 generated expressions (fixed seed) and
checks numerically, at 5 random points where both sides are real and finite:
derivatives against sympy.diff, antiderivatives by SymPy's derivative of the result
against the integrand, and solutions by the relative residual of the equation.
Refusals and unevaluated integrals are printed, not failures, except for the fixed
cases of REQUIRED, which must be answered.

Texts with a leading minus before a power (SIGNED_TEXTS) are also parsed, and the
parse checked against SymPy's reading of the text; they, their derivatives and their
antiderivatives are checked at negative points, where -x^2 and (-x)^2 differ.

Trees with sqrt and fractional powers are simplified and differentiated, and checked
at points of both signs wherever the input has a value in real arithmetic.

    python3 check_symbolic_sympy.py PATH/TO/korvane_symbolic_probe

Exit code 77 (skipped) when SymPy is missing, unless CI is set.
"""

import cmath
import math
import os
import random
import subprocess
import sys

try:
    import sympy
    from sympy.parsing.sympy_parser import convert_xor, parse_expr, standard_transformations
except ImportError:
    print("sympy is not installed")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

SEED = 20261214
POINTS = 5
TOLERANCE = 1e-9

X, Y, A = (sympy.Symbol(name, real=True) for name in ("x", "y", "a"))
NAMES = {"x": X, "y": Y, "a": A}
# The engine's function words as SymPy reads them.
FUNCTIONS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "cot": sympy.cot, "sec": sympy.sec,
    "csc": sympy.csc, "asin": sympy.asin, "acos": sympy.acos, "atan": sympy.atan, "acot": sympy.acot,
    "asec": sympy.asec, "acsc": sympy.acsc, "sinh": sympy.sinh, "cosh": sympy.cosh, "tanh": sympy.tanh,
    "coth": sympy.coth, "sech": sympy.sech, "csch": sympy.csch, "ln": sympy.log, "exp": sympy.exp,
    "abs": sympy.Abs, "sqrt": sympy.sqrt,
}
TRANSFORMS = standard_transformations + (convert_xor,)


def from_engine(text):
    """The engine's canonical text as a SymPy expression."""
    return parse_expr(text, local_dict={**NAMES, **FUNCTIONS}, transformations=TRANSFORMS)


class Expr:
    """A generated expression: the engine's text and the same expression in SymPy."""

    def __init__(self, text, value):
        self.text = text
        self.value = value


def leaf(rng, variables):
    if rng.random() < 0.35:
        n = rng.choice([1, 2, 3, 5, 0.5, -1, -2, 1.5])
        return Expr(f"({n})", sympy.nsimplify(n))
    name = rng.choice(variables)
    return Expr(name, NAMES[name])


UNARY = ["sin", "cos", "tan", "exp", "ln", "sqrt", "atan", "sinh", "cosh", "tanh", "asin", "acos",
         "sec", "csc", "cot", "abs", "acot", "coth", "sech", "csch", "asec", "acsc"]


def expression(rng, depth, variables):
    if depth == 0 or rng.random() < 0.25:
        return leaf(rng, variables)
    choice = rng.randrange(7)
    a = expression(rng, depth - 1, variables)
    if choice == 0:
        b = expression(rng, depth - 1, variables)
        return Expr(f"({a.text} + {b.text})", a.value + b.value)
    if choice == 1:
        b = expression(rng, depth - 1, variables)
        return Expr(f"({a.text} - {b.text})", a.value - b.value)
    if choice == 2:
        b = expression(rng, depth - 1, variables)
        return Expr(f"({a.text} * {b.text})", a.value * b.value)
    if choice == 3:
        b = expression(rng, depth - 1, variables)
        return Expr(f"({a.text} / {b.text})", a.value / b.value)
    if choice == 4:
        k = rng.choice([2, 3, -1, -2, 0.5])
        return Expr(f"({a.text})^({k})", a.value ** sympy.nsimplify(k))
    name = rng.choice(UNARY)
    return Expr(f"{name}({a.text})", FUNCTIONS[name](a.value))


# ---- Fractional powers over real numbers -------------------------------------------
# Trees with sqrt and fractional powers of products, quotients and powers, each with its
# value in real arithmetic (a step without a real value, such as sqrt(-1) or (-8)^(1/3),
# makes the whole value NaN, as the engine computes it). The simplified tree and the
# derivative must match wherever that value is real, negative points included.

NAN = float("nan")


def real_call(function, *args):
    try:
        value = function(*args)
    except (ValueError, ZeroDivisionError, OverflowError):
        return NAN
    return NAN if isinstance(value, complex) else float(value)


def real_power(base, exponent):
    if base < 0 and exponent != int(exponent):
        return NAN
    return real_call(math.pow, base, exponent)


class RealExpr(Expr):
    """A generated expression with its value in real arithmetic, `real(point)`."""

    def __init__(self, text, value, real):
        super().__init__(text, value)
        self.real = real


FRACTIONAL_EXPONENTS = ["2", "3", "-1", "-2", "4", "0.5", "-0.5", "1.5", "0.25", "(1/3)", "(2/3)", "(-1/3)"]
REAL_FUNCTIONS = {
    "sqrt": (sympy.sqrt, lambda u: real_call(math.sqrt, u)),
    "abs": (sympy.Abs, abs),
    "exp": (sympy.exp, lambda u: real_call(math.exp, u)),
    "atan": (sympy.atan, math.atan),
    "sin": (sympy.sin, math.sin),
}


def fractional_leaf(rng, variables):
    if rng.random() < 0.3:
        n = rng.choice([2, 3, -1, -2, 0.5, 4])
        return RealExpr(f"({n})", sympy.nsimplify(n), lambda point, n=n: float(n))
    name = rng.choice(variables)
    return RealExpr(name, NAMES[name], lambda point, name=name: point[name])


def fractional_expression(rng, depth, variables):
    if depth == 0 or rng.random() < 0.2:
        return fractional_leaf(rng, variables)
    choice = rng.randrange(6)
    a = fractional_expression(rng, depth - 1, variables)
    if choice <= 2:
        b = fractional_expression(rng, depth - 1, variables)
        if choice == 0:
            return RealExpr(f"({a.text} * {b.text})", a.value * b.value, lambda p: a.real(p) * b.real(p))
        if choice == 1:
            return RealExpr(f"({a.text} / {b.text})", a.value / b.value,
                            lambda p: real_call(lambda u, v: u / v, a.real(p), b.real(p)))
        return RealExpr(f"({a.text} + {b.text})", a.value + b.value, lambda p: a.real(p) + b.real(p))
    if choice <= 4:
        k = rng.choice(FRACTIONAL_EXPONENTS)
        exponent = sympy.Rational(k.strip("()")) if "/" in k else sympy.nsimplify(float(k))
        float_k = float(eval(k))  # the engine folds (1/3) to the nearest double
        return RealExpr(f"({a.text})^{k}", a.value ** exponent, lambda p: real_power(a.real(p), float_k))
    name = rng.choice(list(REAL_FUNCTIONS))
    symbolic, real = REAL_FUNCTIONS[name]
    return RealExpr(f"{name}({a.text})", symbolic(a.value), lambda p: real(a.real(p)))


# Each case: the operation, the text, and the reference at a point (real or None).
FRACTIONAL_ROWS = [
    "sqrt(x^2)", "x * sqrt(x^2)", "x * (x^2)^0.5", "exp(atan(sqrt(x^-2)))", "(x^2)^(1/3)", "2 * (x^4)^0.25",
    "x * (x * y)^0.5", "sqrt(y/x)", "(x/y)^0.5 * x", "(x^2 * y^2)^0.5", "(-2 * x)^0.5 * x", "(4 * x^2)^0.5 * x",
]


def fractional_cases(rng):
    exprs = [fractional_expression(rng, 3, ["x", "y"]) for _ in range(160)]
    for text in FRACTIONAL_ROWS:
        value = from_engine(text)
        exprs.append(RealExpr(text, value, lambda p, value=value: real_value(value, {X: p["x"], Y: p["y"]}) or NAN))
    return exprs


def agree_where_real(result, expr, reference, rng, counts):
    """Whether the engine's `result` equals `reference` (a SymPy expression, or None for
    the input's own real value) at random points in (-3, 3)^2 where the input has a real
    value; None when too few such points were found. Counts the negative points."""
    checked = 0
    for _ in range(80):
        p = {"x": rng.uniform(-3, 3), "y": rng.uniform(-3, 3)}
        own = expr.real(p)
        if not math.isfinite(own):
            continue
        point = {X: sympy.Float(p["x"]), Y: sympy.Float(p["y"])}
        want = own if reference is None else real_value(reference, point)
        if want is None:
            continue
        got = real_value(result, point)
        if got is None or abs(got - want) > TOLERANCE * max(1.0, abs(got), abs(want)):
            return False
        checked += 1
        counts["negative"] += p["x"] < 0
        if checked == POINTS:
            return True
    return None


def integrands(rng):
    """Shapes the integration rules cover, with random coefficients, then random trees."""
    out = []
    for _ in range(60):
        k = rng.choice([1, 2, 3, -2, 0.5])
        c = rng.choice([1, 4, 9, 2])
        n = rng.choice([2, 3, 4, -2, -3])
        fn = rng.choice(["sin", "cos", "exp", "sinh", "cosh", "tan", "sec", "csc", "cot", "tanh", "ln"])
        shapes = [
            f"{k} * x^{n} + x - {c}",
            f"{fn}({k} * x + {c})",
            f"x * exp({k} * x)",
            f"x^2 * sin(x)",
            f"x * ln(x)",
            f"1/(x^2 + {c})",
            f"(x^2 + {c})^(-1)",
            f"2 * x/(x^2 + {c})",
            f"{k} * x * cos(x^2)",
            f"1/({k} * x + {c})",
            f"({k} * x + {c})^{n}",
            f"sec(x)^2 + csc({k} * x)^2",
            f"{c}^x",
            f"(1 - x^2)^(-0.5)",
            f"a * y * x^{n}",
        ]
        out.append(rng.choice(shapes))
    for _ in range(40):
        out.append(expression(rng, 3, ["x", "a"]).text)
    return out


def equations(rng):
    out = []
    for _ in range(50):
        k = rng.choice([2, 3, -4, 0.5, 7])
        b = rng.choice([1, -6, 10, 2.5])
        c = rng.choice([4, 9, 16, 8])
        shapes = [
            f"{k} * x + {b} = {c}",
            f"{c} = {k} * x - {b}",
            f"a * x = {b}",
            f"x / a = {k}",
            f"a / x = {k}",
            f"x + a + {b}",
            f"{k} * x^2 = {c * abs(k)}",
            f"-{c} + x^3",
            f"x - a = {b}",
            f"({k} * x + a)/y = {c}",
        ]
        out.append(rng.choice(shapes))
    return out


# A leading minus negates the whole power after it: -x^2 is -(x^2), as SymPy reads it.
SIGNED_TEXTS = [
    "-x^2", "exp(-x^2)", "-2^x", "-x^3 + x", "x * -x^2", "-(x + 1)^2", "2^-x^2", "-x^2/2",
    "sin(-x^2)", "1 - -x^2", "-x^2 * y", "-y^2 + x^2", "exp(-x^2/2) * x", "-x^-2", "3 - x^4",
]

# Cases that must be answered (a refusal or an unevaluated integral fails): linear
# arguments and equations with rational coefficients, which simplification writes as
# quotients by numbers, constant numerators over x, and numbers times or over a form
# that integrates.
REQUIRED = [
    ("integrate", text) for text in [
        "sin(x/2)", "cos(0.5 * x + 1)", "exp(x/3)", "sinh(x/4) + cosh(-x/2)", "(1 - x^2)^(-0.5)",
        "x^(-0.5)", "(2 * x + 1)^(-1.5)", "0.5 * x", "3/x", "-2/x", "a/x", "5/(2 * x + 1)", "3/(x^2 + 4)",
        "-x^2", "-x^3 + x", "x * -x^2", "2^-x",
        # A number times, or over, a form that integrates.
        "0.5/(x^2 + 9)", "0.25/(x^2 + 1)", "0.5*(x^2 + 9)^(-1)", "1/x^2", "2*x^-2", "-x^-2", "0.5*x^-3",
        "3/(4*(x^2 + 1))", "-2/(3*(2*x + 1)^2)",
    ]
] + [
    ("solve", text) for text in [
        "0.5 * x + 1 = 0", "x/4 - 2 = 0", "0.25 * x = 3", "(3 * x + 1)/2 = 5", "-x/2 = 3", "1.5 * x - 0.5 * x = 7",
    ]
]


def run_probe(probe, requests):
    lines = "".join("\t".join(fields) + "\n" for fields in requests)
    done = subprocess.run([probe], input=lines, capture_output=True, text=True, check=True)
    answers = done.stdout.splitlines()
    if len(answers) != len(requests):
        raise SystemExit(f"probe answered {len(answers)} of {len(requests)} requests")
    return [tuple(answer.split("\t", 1)) for answer in answers]


def real_value(expr, point):
    """expr at the point as a real float, or None where it is not real and finite."""
    try:
        value = complex(expr.subs(point).evalf(30))
    except (TypeError, ValueError, ZeroDivisionError, OverflowError):
        return None
    if not cmath.isfinite(value) or abs(value.imag) > 1e-12 * max(1.0, abs(value.real)):
        return None
    return value.real


# Positive points for the general trees, whose functions (asin, acosh …) are mostly
# real there. Texts without fractional powers are checked at negative points, and the
# fractional-power trees below at points of both signs.
POSITIVE = (0.1, 3)
NEGATIVE = (-3, -0.1)


def agree(left, right, rng, variables, interval=POSITIVE):
    """Whether two SymPy expressions agree at POINTS random points in `interval` where
    both are real and finite; None when too few such points were found."""
    checked = 0
    for _ in range(60):
        point = {NAMES[v]: sympy.Float(rng.uniform(*interval)) for v in variables}
        lv, rv = real_value(left, point), real_value(right, point)
        if lv is None or rv is None:
            continue
        if abs(lv - rv) > TOLERANCE * max(1.0, abs(lv), abs(rv)):
            return False
        checked += 1
        if checked == POINTS:
            return True
    return None


def check(op, text, value, result, rng, interval=POSITIVE):
    """True, False, or None when there were too few real points to judge."""
    if op == "parse":
        return agree(from_engine(result), from_engine(text), rng, ["x", "y"], interval)
    if op == "diff":
        return agree(from_engine(result), sympy.diff(value, X), rng, ["x", "y"], interval)
    if op == "integrate":
        return agree(sympy.diff(from_engine(result), X), from_engine(text), rng, ["x", "a", "y"], interval)
    left, _, right = text.partition("=")
    solution = from_engine(result)
    left_value = from_engine(left).subs(X, solution)
    right_value = from_engine(right).subs(X, solution) if right else sympy.Integer(0)
    return agree(left_value, right_value, rng, ["a", "y"], interval)


def judge(cases, answers, verdict, unevaluated_ops, required=()):
    """Prints the refusals, the unevaluated integrals of `unevaluated_ops` and the answers
    with too few real points, then the failures; 1 when any answer disagreed, else 0.
    Each case starts with its operation and text; `verdict(case, result)` is True, False
    or None (too few real points to judge). A case whose (operation, text) is in
    `required` fails when refused or left unevaluated."""
    failures, notes, passed = [], [], 0
    required = set(required)
    for case, (status, result) in zip(cases, answers):
        op, text = case[0], case[1]
        unevaluated = status == "ok" and op in unevaluated_ops and "integral(" in result
        if (op, text) in required and (status != "ok" or unevaluated):
            failures.append(f"FAILED {op}({text}) was not answered: {result}")
        elif status != "ok":
            notes.append(f"refused      {op}({text}): {result}")
        elif unevaluated:
            notes.append(f"unevaluated  {op}({text}): {result}")
        else:
            outcome = verdict(case, result)
            if outcome is None:
                notes.append(f"not real     {op}({text}): {result}")
            elif outcome:
                passed += 1
            else:
                failures.append(f"FAILED {op}({text}) gave {result}")
    print("\n".join(notes))
    print(f"{passed} checked, {len(notes)} refused, unevaluated or not real, {len(failures)} failed "
          f"of {len(cases)} requests")
    print("\n".join(failures))
    return 1 if failures else 0


def main():
    probe = sys.argv[1]
    rng = random.Random(SEED)
    cases = [("diff", e.text, "x", e.value, POSITIVE) for e in (expression(rng, 3, ["x", "y"]) for _ in range(150))]
    cases += [("integrate", text, "x", None, POSITIVE) for text in integrands(rng)]
    cases += [("solve", text, "x", None, POSITIVE) for text in equations(rng)]
    for text in SIGNED_TEXTS:
        cases += [("parse", text, "x", None, interval) for interval in (NEGATIVE, POSITIVE)]
        cases += [("diff", text, "x", from_engine(text), NEGATIVE), ("integrate", text, "x", None, NEGATIVE)]
    cases += [(op, text, "x", None, POSITIVE) for op, text in REQUIRED]
    answers = run_probe(probe, [(op, text, var) for op, text, var, _, _ in cases])
    failed = judge(cases, answers, lambda case, result: check(case[0], case[1], case[3], result, rng, case[4]),
                   {"integrate"}, REQUIRED)

    fractional = [(op, e.text, e) for e in fractional_cases(rng) for op in ("parse", "diff")]
    answers = run_probe(probe, [(op, text, "x") for op, text, _ in fractional])
    counts = {"negative": 0}

    def verdict(case, result):
        op, _, e = case
        reference = None if op == "parse" else sympy.diff(e.value, X)
        return agree_where_real(from_engine(result), e, reference, rng, counts)

    failed |= judge(fractional, answers, verdict, set())
    print(f"fractional powers: {counts['negative']} comparisons at negative x")
    if counts["negative"] == 0:
        print("FAILED no fractional-power case was compared at a negative point")
        failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
