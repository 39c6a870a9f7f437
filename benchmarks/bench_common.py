"""What the Python benchmark scripts share: timing a statement, and running the C++
benchmark program that goes with a script."""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import time
import timeit


def best_of(statement, namespace, number):
    """Seconds per run of `statement`: the best of seven repeats of `number` runs."""
    return min(timeit.repeat(statement, globals=namespace, number=number, repeat=7)) / number


def interleaved(cases, number, repeat=9):
    """Seconds per call of each callable in `cases` (a dict name -> callable): the
    median of `repeat` rounds, each round timing `number` calls of every case in turn,
    so that all cases see the same machine load."""
    samples = {name: [] for name in cases}
    for name, call in cases.items():
        call()  # warm caches and lazy state before the first timed round
    for _ in range(repeat):
        for name, call in cases.items():
            start = time.perf_counter()
            for _ in range(number):
                call()
            samples[name].append((time.perf_counter() - start) / number)
    return {name: statistics.median(times) for name, times in samples.items()}


def interleaved_statements(cases, number, repeat=9):
    """Seconds per run of each statement in `cases` (a dict name -> (statement,
    namespace)), timed like `interleaved` (rounds of `number` runs of every case in
    turn, medians), without a Python call around each run."""
    timers = {name: timeit.Timer(statement, globals=namespace) for name, (statement, namespace) in cases.items()}
    samples = {name: [] for name in cases}
    for timer in timers.values():
        timer.timeit(number)
    for _ in range(repeat):
        for name, timer in timers.items():
            samples[name].append(timer.timeit(number) / number)
    return {name: statistics.median(times) for name, times in samples.items()}


def start_workers(other):
    """Two worker processes running this script with --worker: "this" under this Python,
    "other" under the Python `other` (whose korvane module it imports)."""
    command = [sys.argv[0], "--worker"]
    return {name: subprocess.Popen([python, *command], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            for name, python in (("this", sys.executable), ("other", other))}


def ask_worker(worker_process, line):
    """Sends one request line to a worker and returns its answer line, stripped."""
    worker_process.stdin.write(line + "\n")
    worker_process.stdin.flush()
    return worker_process.stdout.readline().strip()


def stop_workers(workers):
    for worker_process in workers.values():
        worker_process.stdin.close()
        worker_process.wait()


def worker_or_against(worker, against):
    """Reads --worker and --against from the command line: runs `worker()` or
    `against(other_python)` and returns True, or returns False for the benchmark itself."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--against", help="another Python whose korvane module to time beside this one")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.worker:
        worker()
        return True
    if arguments.against:
        against(arguments.against)
        return True
    return False


def machine_load():
    """The one-minute load average and the processor count, as a text to print beside
    every figure."""
    return f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} processors"


def run_cxx(program, path=None):
    """Runs the C++ benchmark `program` (found under build/*/benchmarks unless `path`
    is given), prints its output and returns it (None when the program is not built)."""
    if path is None:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        found = sorted(glob.glob(os.path.join(root, "build", "*", "benchmarks", program)))
        path = found[0] if found else None
    if path is None or not os.path.exists(path):
        print("C++ benchmark not built (see this script's docstring); pass --cxx PATH")
        return None
    output = subprocess.run([path], capture_output=True, text=True, check=True).stdout
    print(output, end="")
    return output
