"""Random placeholders that apply built-ins (abs, floor, ceil, sqrt, sin, cos, tan, exp,
ln, log) and powers (by a number, a quotient of numbers, a name, a length) to quantities
of several dimensions, alone or compared with or added to another quantity. Each script
is transpiled for one target, compiled and run by its toolchain over the stand-in
runtimes of tests/codegen/runtime (the test tool korvane_transpile must be built), and
its printed lines compared with the interpreter's. Prints the counts matched / refused /
wrong, how many of the wrong ones print a value where the script keeps the placeholder's
text, and the first few wrong cases. The stand-in runtimes write a unit raised to a
power in their own form ("(m)^2" for "m^2"): such lines count as wrong here.

    python3 benchmarks/placeholder_dimensions_check.py [--target py] [--count N] [--seed S]
"""

import argparse
import random
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parents[1] / "tests" / "python"))

from codegen_runs import expected_lines, mismatch, run_target  # noqa: E402

UNITS = ["", "m", "s", "m^2", "km/h"]
FUNCTIONS = ["abs", "floor", "ceil", "sqrt", "sin", "cos", "tan", "exp", "ln", "log"]
EXPONENTS = ["2", "(1/2)", "n", "(2 m)", "0.5"]


def script(rng):
    def value():
        return f"{rng.choice([0.3, 1.7, 2, 4, 2.4])} {rng.choice(UNITS)}".strip()

    shape = rng.randrange(4)
    if shape == 0:
        code = f"{rng.choice(FUNCTIONS)}(a)"
    elif shape == 1:
        code = f"a^{rng.choice(EXPONENTS)}"
    elif shape == 2:
        code = f"{rng.choice(FUNCTIONS)}(b)"
    else:
        code = "sqrt(a * b)"
    if rng.random() < 0.7:
        code += f" {rng.choice(['<', '>=', '+'])} {value()}"
    return f"a = {value()}\nb = {value()}\nn = 2\nt = \"{{{code}}}\""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", default="py", choices=["py", "js", "ts", "rs", "java"])
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=20261216)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    sources = [script(rng) for _ in range(args.count)]
    folder = Path(tempfile.mkdtemp())
    try:
        outcomes = run_target(args.target, sources, folder / args.target)
    finally:
        shutil.rmtree(folder)
    counts = {"matched": 0, "refused": 0, "wrong": 0}
    kept_text_shown = 0
    wrong = []
    for source, outcome in zip(sources, outcomes):
        found = mismatch(source, outcome)
        if not found:
            counts["matched"] += 1
        elif found.startswith("refused: "):
            counts["refused"] += 1
        else:
            counts["wrong"] += 1
            wrong.append((source, found))
            if "{" in str(expected_lines(source)[-1][1]):
                kept_text_shown += 1
    print(args.target, counts, "wrong where the script keeps the text:", kept_text_shown)
    for source, found in wrong[:5]:
        print(repr(source), found[:160])


if __name__ == "__main__":
    main()
