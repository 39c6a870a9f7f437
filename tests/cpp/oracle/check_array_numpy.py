"""NumPy as an oracle for the array family.

Runs generated scripts through the test-only script probe (fixed seed) and compares the
displayed results of dot, cross, norm, det, matmul, transpose, gradient (even spacing),
trapz and linspace with NumPy's, each within 1e-12 of the scale of the operands the
result is made of. Results that are vectors are kept to three items, which the display
shows in full (at 15 significant digits).

    python3 check_array_numpy.py PATH/TO/korvane_script_probe

Exit code 77 (skipped) when NumPy is missing, unless CI is set.
"""

import ast
import os
import random
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    print("numpy is not installed")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

SEED = 20261214
CASES = 40
RELATIVE = 1e-12

trapezoid = getattr(np, "trapezoid", None) or np.trapz


def vec(values):
    return "[" + ", ".join(repr(float(v)) for v in values) + "]"


def mat(rows):
    return "[" + ", ".join(vec(row) for row in rows) + "]"


def generate(rng):
    """(script, expected array, scale array) triples."""

    def numbers(n, low=-10.0, high=10.0):
        return np.array([rng.uniform(low, high) for _ in range(n)])

    cases = []
    for _ in range(CASES):
        n = rng.randint(1, 8)
        a, b = numbers(n), numbers(n)
        cases.append((f"dot({vec(a)}, {vec(b)})", np.dot(a, b), np.sum(np.abs(a * b))))

        a, b = numbers(3), numbers(3)
        scale = np.max(np.abs(a)) * np.max(np.abs(b)) * 2
        cases.append((f"cross({vec(a)}, {vec(b)})", np.cross(a, b), np.full(3, scale)))

        v = numbers(rng.randint(1, 8))
        cases.append((f"norm({vec(v)})", np.linalg.norm(v), np.linalg.norm(v)))

        m = numbers(4).reshape(2, 2)
        cases.append((f"det({mat(m)})", np.linalg.det(m), abs(m[0, 0] * m[1, 1]) + abs(m[0, 1] * m[1, 0])))

        rows, inner, cols = rng.randint(1, 3), rng.randint(1, 4), rng.randint(1, 3)
        left, right = numbers(rows * inner).reshape(rows, inner), numbers(inner * cols).reshape(inner, cols)
        cases.append((f"matmul({mat(left)}, {mat(right)})", left @ right, np.abs(left) @ np.abs(right)))

        m = numbers(rng.randint(1, 3) * 3).reshape(-1, 3)
        cases.append((f"transpose({mat(m)})", m.T, np.abs(m.T)))  # items as displayed

        n = rng.randint(2, 3)
        x0, dx = rng.uniform(-5, 5), rng.uniform(0.1, 2.0)
        x = np.array([x0 + i * dx for i in range(n)])
        y = numbers(n)
        cases.append((f"gradient({vec(y)}, {vec(x)})", np.gradient(y, x), np.full(n, np.max(np.abs(y)) / dx)))

        n = rng.randint(2, 10)
        x = np.sort(numbers(n))
        y = numbers(n)
        cases.append((f"trapz({vec(y)}, {vec(x)})", trapezoid(y, x), np.sum(np.abs(y)) * (x[-1] - x[0])))

        start, stop, n = rng.uniform(-100, 100), rng.uniform(-100, 100), rng.randint(2, 3)
        # NumPy sets the last item to stop; the family computes it as the others.
        expected = np.linspace(start, stop, n)[:-1]
        cases.append((f"linspace({start!r}, {stop!r}, {n})[:-1]", expected, np.full(n - 1, max(abs(start), abs(stop)))))
    return cases


def main():
    probe = sys.argv[1]
    cases = generate(random.Random(SEED))
    requests = ""
    for script, _, _ in cases:
        script = script.removesuffix("[:-1]")
        requests += "run\tuse * from array\\n" + script + "\n"
    answers = subprocess.run([probe], input=requests, capture_output=True, text=True, check=True).stdout.splitlines()
    failures = 0
    for (script, expected, scale), answer in zip(cases, answers):
        status, _, text = answer.partition("\t")
        if status != "ok":
            print(f"{script}: {text}")
            failures += 1
            continue
        actual = np.array(ast.literal_eval(text), dtype=float)
        if script.endswith("[:-1]"):
            actual = actual[:-1]
        if actual.shape != np.shape(expected) or np.any(np.abs(actual - expected) > RELATIVE * scale + 1e-300):
            print(f"{script}: got {text}, NumPy {expected!r}")
            failures += 1
    print(f"{len(cases)} scripts, {failures} failed")
    return 1 if failures or len(answers) != len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
