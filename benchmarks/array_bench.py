"""The array family beside NumPy, interleaved round by round, medians printed with the load.

1. ``dot(x, y)`` of two 100 000-element vectors already in the script's globals, by
   ``Interpreter.evaluate``, against ``numpy.dot`` on ready arrays (goal <= 5x), beside
   CPython's ``sum(a * b for a, b in zip(x, y))``.
2. ``matmul(a, b)`` of two 100 x 100 vector matrices in the globals against ``a @ b`` on
   ready NumPy arrays (goal <= 20x), the product kept in the script; beside it the product
   returned to Python against ``(a @ b).tolist()``.
3. ``linspace(0, 1, 100000)`` returned to Python against
   ``numpy.linspace(0, 1, 100000).tolist()`` (goal <= 3x).
4. ``norm``, ``trapz`` and ``gradient`` of 100 000 elements, and ``linspace`` kept in the
   script, beside their NumPy forms (no goal). NumPy runs on one thread.
5. The memory of a 1 000 000-element vector made by ``linspace`` in a script, in a child
   process of its own: the rise of the peak resident size (VmHWM) inside the run, and the
   rise including the list the evaluation returns to Python.

    python3 benchmarks/array_bench.py [--rounds 9]
"""

import argparse
import os
import subprocess
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # one thread, as the script uses: no pool on a busy machine

import numpy  # noqa: E402

from bench_common import interleaved, machine_load  # noqa: E402
from korvane._core import Interpreter  # noqa: E402

N = 100_000
SIDE = 100

SETUP = (
    "use * from array\n"
    f"x = linspace(0, 1, {N})\n"
    f"y = linspace(1, 2, {N})\n"
    f"a = for i in 0..{SIDE} {{ for j in 0..{SIDE} {{ i * 0.5 + j }} }}\n"
    f"b = for i in 0..{SIDE} {{ for j in 0..{SIDE} {{ i - j * 0.25 }} }}\n"
)

MEMORY_CHILD = """
import sys
from korvane._core import Interpreter

def high_water():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

interpreter = Interpreter()
interpreter.evaluate("use * from array\\nw = linspace(0, 1, 10)")  # warm-up: ten elements
before = high_water()
interpreter.evaluate("n = 1\\nwhile n {\\n  v = linspace(0, 1, 1000000)\\n  n = n - 1\\n}")
inside = high_water()
values = interpreter.evaluate("v")
returned = high_water()
print(inside - before, returned - before)
"""


def quietly(statement):
    """`statement` run inside a one-round while loop, whose value (0) is all that returns
    to Python."""
    return f"n = 1\nwhile n {{\n  {statement}\n  n = n - 1\n}}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()

    interpreter = Interpreter()
    interpreter.evaluate(SETUP)
    x = numpy.linspace(0, 1, N)
    y = numpy.linspace(1, 2, N)
    xs, ys = x.tolist(), y.tolist()
    a = numpy.array([[i * 0.5 + j for j in range(SIDE)] for i in range(SIDE)])
    b = numpy.array([[i - j * 0.25 for j in range(SIDE)] for i in range(SIDE)])
    evaluate = interpreter.evaluate

    # The script's dot sums in order, as CPython's sum does; NumPy's pairwise sum may
    # differ in the last bits.
    assert evaluate("dot(x, y)")[0].mean == sum(p * q for p, q in zip(xs, ys))

    runs = {
        "dot (evaluate)": lambda: evaluate("dot(x, y)"),
        "dot (NumPy)": lambda: numpy.dot(x, y),
        "dot (CPython sum over zip)": lambda: sum(p * q for p, q in zip(xs, ys)),
        "matmul (evaluate)": lambda: evaluate(quietly("c = matmul(a, b)")),
        "matmul to Python (evaluate)": lambda: evaluate("matmul(a, b)"),
        "matmul to Python (NumPy tolist)": lambda: (a @ b).tolist(),
        "matmul (NumPy)": lambda: a @ b,
        "linspace to Python (evaluate)": lambda: evaluate(f"linspace(0, 1, {N})"),
        "linspace to Python (NumPy tolist)": lambda: numpy.linspace(0, 1, N).tolist(),
        "norm (evaluate)": lambda: evaluate("norm(x)"),
        "norm (NumPy)": lambda: numpy.linalg.norm(x),
        "trapz (evaluate)": lambda: evaluate("trapz(y, x)"),
        "trapz (NumPy)": lambda: numpy.trapezoid(y, x),
        "linspace (evaluate)": lambda: evaluate(quietly(f"v = linspace(0, 1, {N})")),
        "linspace (NumPy)": lambda: numpy.linspace(0, 1, N),
        "gradient (evaluate)": lambda: evaluate(quietly("g = gradient(y, x)")),
        "gradient (NumPy)": lambda: numpy.gradient(y, x),
    }
    load_before = machine_load()
    median = interleaved(runs, 1, args.rounds)

    print(f"medians of {args.rounds} interleaved rounds; before: {load_before}; after: {machine_load()}")
    for name, seconds in median.items():
        print(f"{name:40} {seconds * 1e3:10.3f} ms")
    for row, peer, goal in (
        ("dot", "dot (NumPy)", 5),
        ("matmul", "matmul (NumPy)", 20),
        ("matmul to Python", "matmul to Python (NumPy tolist)", None),
        ("linspace to Python", "linspace to Python (NumPy tolist)", 3),
        ("linspace", "linspace (NumPy)", None),
        ("norm", "norm (NumPy)", None),
        ("trapz", "trapz (NumPy)", None),
        ("gradient", "gradient (NumPy)", None),
    ):
        ratio = median[f"{row} (evaluate)"] / median[peer]
        verdict = f"(goal <= {goal}: {'met' if ratio <= goal else 'not met'})" if goal else ""
        print(f"ratio {row} / {peer:34} {ratio:8.1f}  {verdict}")
    print(f"ratio dot / CPython sum over zip {median['dot (evaluate)'] / median['dot (CPython sum over zip)']:8.2f}")

    inside, returned = subprocess.run(
        [sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, check=True
    ).stdout.split()
    print(
        "linspace of 1 000 000 in a script, VmHWM rise after a ten-element warm-up: "
        f"{int(inside) / 1e6:.0f} MB inside the run ({int(inside) / 1e6:.0f} B an element), "
        f"{int(returned) / 1e6:.0f} MB with the returned list ({int(returned) / 1e6:.0f} B an element)"
    )


if __name__ == "__main__":
    main()
