"""Import time of korvane._core from the portable wheel beside the plain one.

Builds the plain wheel of this tree (linked to the system's ICU, with its 30 MB data
library, and oneTBB) and the portable one (scripts/wheel.sh: those libraries in the wheel,
ICU's data cut to the NFKC item), installs each alone into a fresh virtual environment
and times `python -X importtime -c "import korvane._core"` in each, the two alternating;
medians of the cumulative import time.
Run: python3 benchmarks/wheel_import_bench.py [runs]
"""

import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_common import machine_load

REPO = Path(__file__).resolve().parents[1]


def build(kind, out):
    if kind == "plain":
        command = [sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--quiet",
                   "--wheel-dir", str(out), str(REPO)]
    else:
        command = ["bash", str(REPO / "scripts" / "wheel.sh"), str(out)]
    subprocess.run(command, check=True, capture_output=True)
    (wheel,) = out.glob("*.whl")
    return wheel


def install_alone(wheel, root):
    """The python of a fresh venv holding `wheel` (NumPy and the like from the system site)."""
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(root)], check=True)
    python = root / "bin" / "python"
    subprocess.run([sys.executable, "-m", "pip", "--python", str(python), "install", "--quiet", "--no-deps",
                    "--no-index", "--ignore-installed", str(wheel)], check=True)
    return python


def import_microseconds(python):
    """The cumulative import time of korvane._core (the package's __init__ included)."""
    report = subprocess.run([str(python), "-I", "-X", "importtime", "-c", "import korvane._core"],
                            capture_output=True, text=True, check=True).stderr
    last = [line for line in report.splitlines() if line.split("|")[-1] == " korvane._core"][-1]
    return int(last.split("|")[1])


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 41
    print(f"before: {machine_load()}")
    with tempfile.TemporaryDirectory() as folder:
        pythons = {}
        for kind in ("plain", "portable"):
            wheel = build(kind, Path(folder, kind + "-wheel"))
            pythons[kind] = install_alone(wheel, Path(folder, kind + "-venv"))
            print(f"{kind:8}  {wheel.name}  {os.path.getsize(wheel) / 1e6:.2f} MB")
        samples = {kind: [] for kind in pythons}
        for python in pythons.values():
            import_microseconds(python)  # the page cache warmed for both
        for _ in range(runs):
            for kind, python in pythons.items():
                samples[kind].append(import_microseconds(python))
    medians = {kind: statistics.median(values) for kind, values in samples.items()}
    for kind, median in medians.items():
        print(f"import korvane._core, {kind:8}: {median / 1e3:.2f} ms (median of {runs}, alternating)")
    print(f"portable / plain: {medians['portable'] / medians['plain']:.2f}")
    print("goal: the portable wheel imports no slower than the plain one")
    print(f"after: {machine_load()}")


if __name__ == "__main__":
    main()
