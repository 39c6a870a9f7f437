"""transpile_kvn_native for the Rust target: generated programs compiled with rustc
against the test runtime crate print the numbers the script itself gives."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import korvane._core as core

RUNTIME = Path(__file__).parents[1] / "codegen" / "runtime"
NUMBER = re.compile(r"-?\d+(?:\.\d+)?(?:e-?\d+)?")

# Programs whose every printed line is one number: assignments, loops, functions (the
# value a top-level loop leaves is the script's, not a line the programs print).
PROGRAMS = [
    "a = 3\nb = a * 2 + 1\nc = b / 4\nc ^ 2",
    "area(w, h) = w * h\nhalf(x) =\n  y = x / 2\nx = area(3, 4)\ny = half(x) - 2.5\ny ^ 0.5",
    "squares(n) =\n  total = 0\n  while n > 0 {\n    total = total + n * n\n    n = n - 1\n  }\n  total\nsteps(k) =\n"
    "  while k {\n    k = k - 1\n  }\n  k + 10\nsquares(5)\nsteps(3)",
]


def toolchain(name):
    if shutil.which(name) is None:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{name} is not installed")
        pytest.skip(f"{name} is not installed")


def script_numbers(source):
    return [value.mean for value in core.evaluate_kvn_native(source) if hasattr(value, "mean")]


def printed_numbers(output):
    return [float(NUMBER.findall(line)[-1]) for line in output.splitlines()]


@pytest.fixture(scope="module")
def rust_runtime(tmp_path_factory):
    toolchain("rustc")
    folder = tmp_path_factory.mktemp("rust")
    subprocess.run(
        ["rustc", "--edition", "2021", "--crate-type", "rlib", "--crate-name", "korvane_core",
         str(RUNTIME / "rust" / "lib.rs"), "-o", str(folder / "libkorvane_core.rlib")],
        check=True,
    )
    return folder


@pytest.mark.parametrize("source", PROGRAMS, ids=["arithmetic", "functions", "loops"])
def test_rust_programs_print_what_the_script_gives(source, rust_runtime, tmp_path):
    (tmp_path / "main.rs").write_text(core.transpile_kvn_native(source, "rs"), encoding="utf-8")
    subprocess.run(
        ["rustc", "--edition", "2021", "-A", "warnings", "--extern",
         f"korvane_core={rust_runtime / 'libkorvane_core.rlib'}", "-o", str(tmp_path / "main"),
         str(tmp_path / "main.rs")],
        check=True,
    )
    output = subprocess.run([str(tmp_path / "main")], check=True, capture_output=True, text=True).stdout
    assert printed_numbers(output) == pytest.approx(script_numbers(source), rel=1e-12)
