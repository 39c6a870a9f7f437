"""The array family's number paths in this build beside another build's, interleaved.

Each row is one script call on vectors already in the globals: plain numbers (the loops
that move no scale in) and exact quantities whose products show no scale (km times m,
whose numbers take the scale into each product). Two worker processes, one importing
this Python's korvane and one the other Python's, are asked in turn round by round;
each figure is the median of the rounds with the script's start (`1`) taken off.

    python3 benchmarks/array_builds_bench.py --against /path/to/other/venv/bin/python
"""

import statistics
import sys
import time

from bench_common import ask_worker, machine_load, start_workers, stop_workers, worker_or_against

ROUNDS = 15
SETUP = (
    "use * from array\n"
    "x = linspace(0, 1, 100000)\n"
    "y = linspace(1, 2, 100000)\n"
    "a = for i in 0..100 { for j in 0..100 { i * 0.5 + j } }\n"
    "b = for i in 0..100 { for j in 0..100 { i - j * 0.25 } }\n"
    "xk = for i in 0..20000 { (i + 1) km }\n"
    "yk = for i in 0..20000 { (i * 0.5) m }\n"
)
ROWS = [
    ("matmul 100 x 100, plain", "n = 1\nwhile n {\n  c = matmul(a, b)\n  n = n - 1\n}", 3),
    ("dot 100 000, plain", "dot(x, y)", 20),
    ("trapz 100 000, plain", "trapz(y, x)", 20),
    ("gradient 100 000, plain", "n = 1\nwhile n {\n  g = gradient(y, x)\n  n = n - 1\n}", 1),
    ("dot 20 000, km by m", "dot(xk, yk)", 50),
    ("trapz 20 000, km over m", "trapz(xk, yk)", 50),
]


def worker():
    from korvane._core import Interpreter

    interpreter = Interpreter()
    interpreter.evaluate(SETUP)
    for line in sys.stdin:
        number, source = line.rstrip("\n").split("\t", 1)
        source = source.replace("\\n", "\n")
        interpreter.evaluate(source)
        started = time.perf_counter()
        for _ in range(int(number)):
            interpreter.evaluate(source)
        print((time.perf_counter() - started) / int(number), flush=True)


def against(other):
    workers = start_workers(other)
    rows = [("start", "1", 50), *ROWS]
    samples = {name: {build: [] for build in workers} for name, _, _ in rows}
    for _ in range(ROUNDS):
        for name, source, number in rows:
            for build, process in workers.items():
                line = f"{number}\t{source.replace(chr(10), chr(92) + 'n')}"
                samples[name][build].append(float(ask_worker(process, line)))
    stop_workers(workers)
    print(machine_load())
    medians = {name: {build: statistics.median(times) for build, times in by.items()} for name, by in samples.items()}
    print(f"{'row':<28} {'this ms':>9} {'other ms':>9} {'ratio':>7}")
    for name, _, _ in ROWS:
        mine, theirs = (medians[name][build] - medians["start"][build] for build in ("this", "other"))
        print(f"{name:<28} {mine * 1e3:9.3f} {theirs * 1e3:9.3f} {mine / theirs:7.2f}")


def main():
    if not worker_or_against(worker, against):
        sys.exit("give --against /path/to/other/python: this benchmark compares two builds")


if __name__ == "__main__":
    main()
