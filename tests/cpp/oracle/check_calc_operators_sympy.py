"""SymPy as an oracle for the calc family's vector calculus, series, ODEs, Laplace
transforms and symbolic matrices.

Runs generated calls through the test-only script probe (fixed seed) after
`use * from calc` and compares numbers, never texts:
  - grad, div, curl and laplacian of random polynomial and trigonometric fields in
    x, y, z against SymPy's partial derivatives at 5 random points;
  - series: the coefficients of each power of (x - a) about 0 and about a number;
  - laplace at random s > 0, inv_laplace at random t > 0;
  - dsolve: the answer satisfies its ODE (random x, C1, C2);
  - sym_det, sym_trace and sym_charpoly at random values of the entries' symbols;
  - sym_eigenvalues of random symmetric 2 x 2 matrices, as a set.
Refusals of the engine are printed, not failures, as long as they stay few.

    python3 check_calc_operators_sympy.py PATH/TO/korvane_script_probe

Exit code 77 (skipped) when SymPy is missing, unless CI is set.
"""

import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_series_ode_laplace_sympy as engine_checks  # noqa: E402  (exits 77 itself without sympy)

common = engine_checks.common
sympy = common.sympy

SEED = 20261216
POINTS = 5
TOLERANCE = 1e-9

X, Y, Z = common.X, common.Y, sympy.Symbol("z", real=True)
A, B, C, D = (sympy.Symbol(name, real=True) for name in ("a", "b", "c", "d"))
LAM = sympy.Symbol("lam", real=True)
NAMES = {**engine_checks.ENGINE_NAMES, "z": Z, "a": A, "b": B, "c": C, "d": D, "lam": LAM}


def from_engine(text):
    # "lambda" is a Python keyword: the characteristic polynomial's default variable
    # is read as lam.
    text = re.sub(r"\blambda\b", "lam", text)
    return common.parse_expr(text, local_dict=NAMES, transformations=common.TRANSFORMS)


def split_list(text):
    """The items of a "[a, b, ...]" text, cut at the commas outside parentheses."""
    text = text.strip()
    if not (text.startswith("[") and text.endswith("]")):
        raise ValueError(f"not a list: {text}")
    inner = text[1:-1]
    items, depth, start = [], 0, 0
    for i, ch in enumerate(inner):
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        elif ch == "," and depth == 0:
            items.append(inner[start:i].strip())
            start = i + 1
    if inner.strip():
        items.append(inner[start:].strip())
    return items


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b))


def agree(got, expected, symbols, rng, low=0.2, high=1.8):
    """Two expressions agree at POINTS random points where both are real."""
    checked = 0
    for _ in range(4 * POINTS):
        point = {s: sympy.Float(rng.uniform(low, high)) for s in symbols}
        lv, rv = common.real_value(got, point), common.real_value(expected, point)
        if lv is None or rv is None:
            continue
        if not close(lv, rv):
            return False
        checked += 1
        if checked == POINTS:
            return True
    return None


def scalar(rng, depth):
    """A polynomial or trigonometric expression in x, y, z: (engine text, SymPy value)."""
    if depth == 0 or rng.random() < 0.25:
        choice = rng.choice(["x", "y", "z", "2", "3", "0.5"])
        return choice, from_engine(choice)
    kind = rng.choice(["add", "mul", "pow", "fn"])
    a_text, a = scalar(rng, depth - 1)
    if kind == "fn":
        name = rng.choice(["sin", "cos", "exp"])
        return f"{name}({a_text})", common.FUNCTIONS[name](a)
    if kind == "pow":
        n = rng.choice([2, 3])
        return f"({a_text})^{n}", a**n
    b_text, b = scalar(rng, depth - 1)
    if kind == "add":
        return f"({a_text}) + ({b_text})", a + b
    return f"({a_text}) * ({b_text})", a * b


def components_agree(result, expected, rng):
    items = split_list(result)
    if len(items) != len(expected):
        return False
    verdicts = [agree(from_engine(item), value, [X, Y, Z], rng) for item, value in zip(items, expected)]
    if False in verdicts:
        return False
    return None if None in verdicts else True


def vector_cases(rng):
    cases = []
    variables = [X, Y, Z]
    for _ in range(12):
        text, value = scalar(rng, 3)
        cases.append((f'grad("{text}", "x, y, z")',
                      lambda r, v=value: components_agree(r, [sympy.diff(v, s) for s in variables], rng)))
        cases.append((f'laplacian("{text}", ["x", "y", "z"])',
                      lambda r, v=value: agree(from_engine(r), sum(sympy.diff(v, s, 2) for s in variables), variables, rng)))
    for _ in range(12):
        field = [scalar(rng, 2) for _ in range(3)]
        texts = ", ".join(f'"{t}"' for t, _ in field)
        f0, f1, f2 = (v for _, v in field)
        cases.append((f'div([{texts}], "x, y, z")',
                      lambda r, f=(f0, f1, f2): agree(from_engine(r), sum(sympy.diff(c, s) for c, s in zip(f, variables)), variables, rng)))
        expected = [sympy.diff(f2, Y) - sympy.diff(f1, Z), sympy.diff(f0, Z) - sympy.diff(f2, X),
                    sympy.diff(f1, X) - sympy.diff(f0, Y)]
        cases.append((f'curl([{texts}], ["x", "y", "z"])', lambda r, e=expected: components_agree(r, e, rng)))
    return cases


def engine_cases(rng):
    cases = []
    fixed = ["sin(x)", "cos(2*x)", "exp(x)", "ln(1 + x)", "1/(1 - x)", "sqrt(1 + x)", "atan(x)", "sinh(x)*cos(x)"]
    for text in fixed:
        point, order = rng.choice(["0", "0.5", "-0.25"]), rng.randrange(0, 8)
        cases.append((f'series("{text}", "x", {point}, {order})',
                      lambda r, t=text, p=point, n=order: engine_checks.check_series(t, p, n, r)))
    cases.append(('taylor("exp(sin(x))", "x")', lambda r: engine_checks.check_series("exp(sin(x))", "0", 6, r)))
    for text in engine_checks.table_cases(rng, 12, engine_checks.laplace_rows):
        cases.append((f'laplace("{text}", "t", "s")', lambda r, t=text: engine_checks.check_laplace(t, r, rng)))
    for text in engine_checks.table_cases(rng, 10, engine_checks.inverse_rows):
        cases.append((f'inv_laplace("{text}", "s", "t")', lambda r, t=text: engine_checks.check_inverse(t, r, rng)))
    for text in engine_checks.ode_cases(rng)[:15]:
        cases.append((f'dsolve("{text}", "y", "x")', lambda r, t=text: engine_checks.check_ode(t, r, rng)))
    return cases


def entry(rng):
    choice = rng.choice(["a", "b", "c", "d", "1", "2", "-3", "0.5", "a*b", "c + 1"])
    return choice, from_engine(choice)


def matrix_cases(rng):
    cases = []
    symbols = [A, B, C, D]
    for _ in range(10):
        n = rng.choice([1, 2, 2, 3])
        rows = [[entry(rng) for _ in range(n)] for _ in range(n)]
        text = "[" + ", ".join("[" + ", ".join(t for t, _ in row) + "]" for row in rows) + "]"
        matrix = sympy.Matrix([[v for _, v in row] for row in rows])
        cases.append((f'sym_det("{text}")', lambda r, m=matrix: agree(from_engine(r), m.det(), symbols, rng)))
        cases.append((f'sym_trace("{text}")', lambda r, m=matrix: agree(from_engine(r), m.trace(), symbols, rng)))
        charpoly = (matrix - LAM * sympy.eye(n)).det()
        cases.append((f'sym_charpoly("{text}")', lambda r, p=charpoly: agree(from_engine(r), p, symbols + [LAM], rng)))
        cases.append((f'sym_charpoly("{text}", "lam")', lambda r, p=charpoly: agree(from_engine(r), p, symbols + [LAM], rng)))
    for _ in range(10):
        p, q, s = (rng.choice([-3, -1, 0, 0.5, 1, 2, 4]) for _ in range(3))
        expected = sorted(complex(value).real for value in sympy.Matrix([[p, q], [q, s]]).eigenvals(multiple=True))

        def same_set(r, e=expected):
            got = sorted(float(from_engine(item).evalf(30)) for item in split_list(r))
            return len(got) == len(e) and all(close(g, w) for g, w in zip(got, e))
        cases.append((f'sym_eigenvalues("[[{p}, {q}], [{q}, {s}]]")', same_set))
    return cases


def main():
    probe = sys.argv[1]
    rng = random.Random(SEED)
    cases = vector_cases(rng) + engine_cases(rng) + matrix_cases(rng)
    answers = common.run_probe(probe, [("run", "use * from calc\\n" + script) for script, _ in cases])
    failures, notes, passed = [], [], 0
    for (script, check), (status, text) in zip(cases, answers):
        if status != "ok":
            notes.append(f"refused    {script}: {text}")
            continue
        try:
            verdict = check(text)
        except (SyntaxError, TypeError, ValueError, sympy.SympifyError, sympy.PolynomialError) as error:
            verdict = False
            text = f"{text} ({error})"
        if verdict is None:
            notes.append(f"not real   {script}: {text}")
        elif verdict:
            passed += 1
        else:
            failures.append(f"FAILED {script} gave {text}")
    print("\n".join(notes))
    print(f"{passed} checked, {len(notes)} refused or not real, {len(failures)} failed of {len(cases)} calls")
    print("\n".join(failures))
    return 1 if failures or len(notes) > len(cases) // 5 else 0


if __name__ == "__main__":
    sys.exit(main())
