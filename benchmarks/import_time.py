"""Import time of korvane._core, as a ratio to importing an empty pure-Python module.

Each import runs in a fresh interpreter; the median of several runs is reported.
Run: python3 benchmarks/import_time.py [runs]
"""

import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

PROBE = (
    "import time, sys; t = time.perf_counter(); import {module}; "
    "sys.stdout.write(repr(time.perf_counter() - t))"
)


def import_seconds(module: str, runs: int, path: str | None = None) -> float:
    env_path = [path] if path else []
    samples = []
    for _ in range(runs):
        code = f"import sys; sys.path[:0] = {env_path!r}; " + PROBE.format(module=module)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
        samples.append(float(out))
    return statistics.median(samples)


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    # Importing korvane._core runs the package's __init__ first; both are shown.
    core = import_seconds("korvane._core", runs)
    package = import_seconds("korvane", runs)
    with tempfile.TemporaryDirectory() as folder:
        Path(folder, "korvane_empty_probe.py").write_text("")
        empty = import_seconds("korvane_empty_probe", runs, folder)
    print(f"import korvane._core: {core * 1e3:.3f} ms (median of {runs} fresh interpreters)")
    print(f"import korvane:       {package * 1e3:.3f} ms")
    print(f"import of an empty module: {empty * 1e3:.3f} ms")
    print(f"ratio korvane._core / empty module: {core / empty:.1f}")


if __name__ == "__main__":
    main()
