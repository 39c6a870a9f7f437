"""Random scripts of the call shapes whose meaning depends on what a name holds, each
transpiled to every target, compiled and run over the stand-in runtimes, and compared
with the interpreter: functions passed as values with one argument (the script's
composition) and with two, `where` around calls, placeholder sums of dimensions, and
equation calls in texts under operators and with negative arguments. Prints per target
how many were refused, did not compile, failed at run time, printed something else
(wrong) or printed what the script prints (matched).

    python3 benchmarks/transpile_calls_random.py [count per target] [seed] [korvane_transpile]

Needs the test tool korvane_transpile of the sanitizer build (see tests/python/codegen_runs.py),
or the one given (another build's, to compare)."""

import random
import sys
import tempfile
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parents[1] / "tests" / "python"))

import codegen_runs  # noqa: E402
from codegen_runs import TARGETS, mismatch, run_target  # noqa: E402

NUMBERS = ["0.5", "1", "1.7", "2", "2.4", "3", "0.3"]
UNITS = ["m", "km", "cm", "s", "h", "kg", ""]


def number(rng, negative=True):
    value = rng.choice(NUMBERS)
    return "-" + value if negative and rng.random() < 0.3 else value


def quantity(rng):
    unit = rng.choice(UNITS)
    return f"{number(rng)} {unit}".strip()


def functions(rng, lines):
    names = []
    for i in range(rng.randrange(2, 4)):
        name = f"f{i}"
        body = rng.choice(["x + 1", "x * 2.4", "x^2", "x - 0.3", "2 * x + 1"])
        lines.append(f"{name}(x) = {body}")
        names.append(name)
    return names


def composition_shape(rng, lines):
    names = functions(rng, lines)
    lines.append("norm(fn) = fn(3) + fn(4)")
    lines.append("ap(fn, x) = fn(x)")
    for i in range(rng.randrange(2, 5)):
        f = rng.choice(names)
        lines.append(rng.choice([
            f"r{i} = norm({f})",
            f"r{i} = ap({f}, {number(rng)})",
            f"t{i} = \"{{ap({f}, {number(rng)})}}\"",
            f"t{i} = \"{{norm({f})}}\"",
            f"v{i} = for g in [{', '.join(names)}] {{ ap(g, {number(rng, False)}) }}",
            f"v{i} = for g in [{', '.join(names)}] {{ norm(g) }}",
            f"r{i} = {f}({rng.choice(names)}({number(rng)}))",
        ]))


def where_shape(rng, lines):
    names = functions(rng, lines)
    for i in range(rng.randrange(2, 5)):
        f, h = rng.choice(names), rng.choice(names)
        lines.append(rng.choice([
            f"r{i} = {f}(1) where {f} = {h}",
            f"r{i} = {f}(y) + y where y = {number(rng)}",
            f"t{i} = \"{{{f}(2)}}\" where {f} = {h}",
            f"r{i} = {f}(1) + 0 where {f} = {number(rng)}",
            f"m{i}(y) = {f}(y) where {f} = {h}\nr{i} = m{i}({number(rng)})",
            f"r{i} = {f}({h}(y)) where y = {number(rng)}",
        ]))


def sum_shape(rng, lines):
    for i in range(rng.randrange(1, 3)):
        lines.append(f"x{i} = {quantity(rng)}")
    for i in range(rng.randrange(2, 4)):
        x = f"x{rng.randrange(len([line for line in lines if line.startswith('x')]))}"
        op = rng.choice(["+", "-"])
        lines.append(rng.choice([
            f"t{i} = \"{{{x} {op} {quantity(rng)}}}\"",
            f"t{i} = \"{{{quantity(rng)} {op} {x}}}\"",
            f"t{i} = \"{{({x} {op} {quantity(rng)}) < {quantity(rng)}}}\"",
        ]))


def equation_shape(rng, lines):
    lines.append(f"cost = \"c = {rng.choice(NUMBERS)} * n\"")
    lines.append(f"r = cost(n = {number(rng)})")
    for i in range(rng.randrange(2, 5)):
        call = f"cost(n = {number(rng)})"
        lines.append(rng.choice([
            f"t{i} = \"{{{call} {rng.choice(['<', '>', '>=', '<=', '==', '!='])} {number(rng)}}}\"",
            f"t{i} = \"{{-{call}}}\"",
            f"t{i} = \"{{{call}}}\"",
            f"t{i} = \"{{not ({call} > {number(rng)})}}\"",
            f"t{i} = \"{{{call} >= {number(rng)} ? 1 : 2}}\"",
            f"t{i} = \"<{{{call} * 2 + {call}}}>\"",
            f"s{i} = -{call}",
        ]))


SHAPES = [composition_shape, where_shape, sum_shape, equation_shape]


def script(rng):
    lines = []
    rng.choice(SHAPES)(rng, lines)
    return "\n".join(lines)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if len(sys.argv) > 3:
        codegen_runs.TOOL = Path(sys.argv[3])
    rng = random.Random(seed)
    sources = [script(rng) for _ in range(count)]
    folder = Path(tempfile.mkdtemp())
    for target in TARGETS:
        tally = Counter()
        wrong = []
        for source, outcome in zip(sources, run_target(target, sources, folder / target)):
            if outcome.refused:
                tally["refused"] += 1
            elif outcome.compile_error:
                tally["not compiled"] += 1
                wrong.append((source, outcome.compile_error[:200]))
            elif outcome.error:
                try:
                    why = mismatch(source, outcome)
                except ValueError as error:  # the script itself fails
                    why = f"the script fails: {error}"
                tally["failed"] += 1
                wrong.append((source, why))
            else:
                try:
                    why = mismatch(source, outcome)
                except ValueError as error:
                    why = f"the script fails: {error}"
                tally["wrong" if why else "matched"] += 1
                if why:
                    wrong.append((source, why))
        print(f"{target}: {count} scripts: " + ", ".join(f"{tally[key]} {key}" for key in
                                                         ("matched", "refused", "wrong", "failed", "not compiled")))
        for source, why in wrong[:3]:
            print("    " + source.replace("\n", " | ") + "\n      -> " + why)


if __name__ == "__main__":
    main()
