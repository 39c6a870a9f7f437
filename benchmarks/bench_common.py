"""What the Python benchmark scripts share: timing a statement, and running the C++
benchmark program that goes with a script."""

import glob
import os
import subprocess
import timeit


def best_of(statement, namespace, number):
    """Seconds per run of `statement`: the best of seven repeats of `number` runs."""
    return min(timeit.repeat(statement, globals=namespace, number=number, repeat=7)) / number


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
