"""SymPy as an oracle for the calc family.

Runs generated calls of deriv (orders 1 to 3, with and without the script's own
functions spliced in), integral (indefinite and definite), solve, substitute and limit
through the test-only script probe (fixed seed) and compares them with SymPy by value at
5 random points, never by text: a derivative against sympy.diff, an antiderivative by
SymPy's derivative of it against the integrand, a definite integral against SymPy's
numeric value, a solution by the residual of its equation, a substitution against
subs, and the limits whose one probe suffices. What the engine refuses (a quadratic to
solve, an unevaluated integral) is printed, not a failure, as long as most calls check.

    python3 check_calc_sympy.py PATH/TO/korvane_script_probe

Exit code 77 (skipped) when SymPy is missing, unless CI is set.
"""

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

SEED = 20261215
POINTS = 5
TOLERANCE = 1e-9

X, Y = sympy.Symbol("x", real=True), sympy.Symbol("y", real=True)
NAMES = {"x": X, "y": Y}
FUNCTIONS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "ln": sympy.log,
    "sqrt": sympy.sqrt, "abs": sympy.Abs, "sinh": sympy.sinh, "cosh": sympy.cosh, "atan": sympy.atan,
}
TRANSFORMS = standard_transformations + (convert_xor,)


def from_engine(text):
    return parse_expr(text, local_dict={**NAMES, **FUNCTIONS}, transformations=TRANSFORMS)


def leaf(rng):
    if rng.random() < 0.4:
        n = rng.choice([1, 2, 3, 0.5, 1.5])
        return f"{n}", sympy.nsimplify(n)
    return "x", X


def generate(rng, depth):
    """An expression in x: (engine text, SymPy expression)."""
    if depth == 0:
        return leaf(rng)
    kind = rng.choice(["add", "mul", "pow", "fn", "fn", "div"])
    a_text, a = generate(rng, depth - 1)
    if kind == "fn":
        name = rng.choice(["sin", "cos", "exp", "ln", "sqrt"])
        if name in ("ln", "sqrt"):
            return f"{name}(({a_text})^2 + 1)", FUNCTIONS[name](a**2 + 1)
        return f"{name}({a_text})", FUNCTIONS[name](a)
    if kind == "pow":
        n = rng.choice([2, 3])
        return f"({a_text})^{n}", a**n
    b_text, b = generate(rng, depth - 1)
    if kind == "add":
        return f"({a_text}) + ({b_text})", a + b
    if kind == "mul":
        return f"({a_text}) * ({b_text})", a * b
    return f"({a_text}) / (({b_text})^2 + 1)", a / (b**2 + 1)


def close(actual, expected, scale=1.0):
    return abs(actual - expected) <= TOLERANCE * max(1.0, abs(expected), scale)


def agree_at_points(rng, engine, expected):
    """Both expressions of x give the same real values at POINTS points."""
    for _ in range(POINTS):
        at = {X: sympy.Float(rng.uniform(0.3, 1.7))}
        want = complex(expected.evalf(subs=at))
        got = complex(engine.evalf(subs=at))
        if abs(want.imag) > 1e-12 or not math.isfinite(want.real):
            continue
        if not close(got.real, want.real) or abs(got.imag) > 1e-9:
            return False
    return True


def main():
    probe = sys.argv[1]
    rng = random.Random(SEED)
    cases = []  # (script, check(answer_text) -> bool)

    for _ in range(25):
        text, expr = generate(rng, 2)
        order = rng.randint(1, 3)
        cases.append((f'deriv("{text}", "x", {order})',
                      lambda t, e=expr, n=order: agree_at_points(rng, from_engine(t), sympy.diff(e, X, n))))
    # The script's own functions spliced into the text.
    cases.append(('f(t) = t^2 + sin(t)\ng(u) = exp(2 * u)\nderiv("f(x) * g(x)", "x")',
                  lambda t: agree_at_points(rng, from_engine(t), sympy.diff((X**2 + sympy.sin(X)) * sympy.exp(2 * X), X))))
    cases.append(('h(t) = log(t)\nderiv("h(x^2 + 1)", "x", 2)',
                  lambda t: agree_at_points(rng, from_engine(t), sympy.diff(sympy.log(X**2 + 1, 10), X, 2))))

    integrands = [("x^3 + 2*x", X**3 + 2 * X), ("sin(3*x)", sympy.sin(3 * X)), ("exp(2*x) + cos(x)", sympy.exp(2 * X) + sympy.cos(X)),
                  ("x * exp(x)", X * sympy.exp(X)), ("1/(x + 1)", 1 / (X + 1)), ("x * cos(x)", X * sympy.cos(X)),
                  ("sqrt(x)", sympy.sqrt(X)), ("x^2 * sin(x)", X**2 * sympy.sin(X))]
    for text, expr in integrands:
        cases.append((f'integral("{text}", "x")',
                      lambda t, e=expr: agree_at_points(rng, sympy.diff(from_engine(t), X), e)))
        a, b = sorted(round(rng.uniform(0.1, 2.0), 3) for _ in range(2))
        exact = float(sympy.integrate(expr, (X, a, b)).evalf(30))
        cases.append((f'integral("{text}", "x", {a}, {b})', lambda t, v=exact: close(float(t), v)))

    for _ in range(8):
        p, q, r = (rng.choice([1, 2, 3, 5, 0.5, -2]) for _ in range(3))
        cases.append((f'solve("{p}*x + {q} = {r}", "x")', lambda t, p=p, q=q, r=r: close(p * float(t) + q, r)))
        a = rng.choice([2, 3, 5, 7])
        cases.append((f'solve("{a} = (x - 1) * {p}", "x")', lambda t, a=a, p=p: close((float(t) - 1) * p, a)))

    for _ in range(6):
        text, expr = generate(rng, 2)
        cases.append((f'substitute("{text}", "x", "y + 1")',
                      lambda t, e=expr: agree_at_points(rng, from_engine(t).subs(Y, X), e.subs(X, X + 1))))

    cases.append(('limit("sin(x)/x", "x", 0)', lambda t: abs(float(t) - 1) < 1e-6))
    cases.append(('limit("(1 + 1/x)^x", "x", "inf")', lambda t: abs(float(t) - math.e) < 1e-6))

    requests = "".join("run\tuse * from calc\\n" + script.replace("\n", "\\n") + "\n" for script, _ in cases)
    answers = subprocess.run([probe], input=requests, capture_output=True, text=True, check=True).stdout.splitlines()
    failures = 0
    refused = 0
    for (script, check), answer in zip(cases, answers):
        status, _, text = answer.partition("\t")
        if (status == "error" and text.startswith("Cannot solve")) or "integral(" in text:
            print(f"{script}: refused: {text}")
            refused += 1
            continue
        try:
            ok = status == "ok" and check(text)
        except (SyntaxError, TypeError, ValueError, sympy.SympifyError) as error:
            ok = False
            text = f"{text} ({error})"
        if not ok:
            print(f"{script}: {status} {text}")
            failures += 1
    print(f"{len(cases)} calls, {refused} refused by the engine, {failures} failed")
    return 1 if failures or refused > len(cases) // 5 or len(answers) != len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
