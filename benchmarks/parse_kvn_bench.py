"""Cost of parse_kvn against CPython's compile().

Generates a 10 000-line program written in the part of KorvaneScript that is also
Python (assignments, arithmetic, comparisons, logic, calls with keyword arguments,
method chains, lists), times CPython's compile() of it and korvane's parse_kvn of it
(grammar, syntax tree, shadowing and decorator checks), and prints the ratio. Then
times the same program with a unit literal on every line and prints the extra cost
per line.

    python3 benchmarks/parse_kvn_bench.py [--cxx path/to/korvane_parse_kvn_bench]

Build the C++ program in a Release directory:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_PYTHON=OFF
    cmake --build build/bench --target korvane_parse_kvn_bench
"""

import argparse
import glob
import os
import subprocess
import tempfile
import timeit

LINES = 10_000

# One statement per line; {i} numbers the line, {p} the line before. The second text of
# each pair is the same line with a unit literal in it.
FORMS = [
    ("a{i} = (a{p} + 2.5) * 3 - b / 4", "a{i} = (a{p} + 2.5 m) * 3 - b / 4"),
    ("b{i} = f(a{i}, 2) + g(3, k=1)", "b{i} = f(a{i}, 2 kg) + g(3, k=1)"),
    ("c{i} = a{i} < 7 and not d or e", "c{i} = a{i} < 7 s and not d or e"),
    ("d{i} = [1, 2, 3]", "d{i} = [1, 2, 3 m/s]"),
    ("e{i} = x.m(1).n(a{i} ^ 2)", "e{i} = x.m(1 km).n(a{i} ^ 2)"),
]


def program(with_units):
    lines = ["a0 = 1"]
    for i in range(1, LINES):
        lines.append(FORMS[i % len(FORMS)][1 if with_units else 0].format(i=i, p=i - 1))
    return "\n".join(lines) + "\n"


def compile_seconds(text):
    return min(timeit.repeat(lambda: compile(text, "<bench>", "exec"), number=1, repeat=7))


def find_program(given):
    if given:
        return given
    here = os.path.dirname(os.path.abspath(__file__))
    found = glob.glob(os.path.join(here, "..", "build", "*", "benchmarks", "korvane_parse_kvn_bench"))
    return found[0] if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", help="path of korvane_parse_kvn_bench")
    args = parser.parse_args()
    cxx = find_program(args.cxx)
    if cxx is None:
        raise SystemExit("korvane_parse_kvn_bench not found; build it (see the docstring) or pass --cxx")

    plain, with_units = program(False), program(True)
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, text in (("plain.kvn", plain), ("units.kvn", with_units)):
            paths.append(os.path.join(folder, name))
            with open(paths[-1], "w", encoding="utf-8") as file:
                file.write(text)
        output = subprocess.run([cxx, *paths], check=True, capture_output=True, text=True).stdout.split()
    parse_plain, parse_units = (float(value) for value in output)
    python = compile_seconds(plain)

    print(f"{LINES} lines, {len(plain)} bytes, the same program in both languages")
    print(f"  CPython compile(): {python * 1e3:8.2f} ms")
    print(f"  parse_kvn:         {parse_plain * 1e3:8.2f} ms   ratio {parse_plain / python:.2f}x (goal <= 3x)")
    print(f"With a unit literal on every line ({len(with_units)} bytes)")
    print(f"  parse_kvn:         {parse_units * 1e3:8.2f} ms   "
          f"{(parse_units - parse_plain) / LINES * 1e6:.2f} us more per line")


if __name__ == "__main__":
    main()
