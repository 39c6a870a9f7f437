"""Generated programs run: Rust and Java from transpile_kvn_native, compiled with rustc or
javac against the test runtimes, and JavaScript and TypeScript from the test tool
korvane_transpile (Python reaches no JS/TS), run by node, print the numbers the script
itself gives; a Java class name is checked before the script runs."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import korvane._core as core

RUNTIME = Path(__file__).parents[1] / "codegen" / "runtime"
# The test tool, built with the C++ tests by scripts/test.sh before the Python suite runs.
TRANSPILE_TOOL = Path(__file__).parents[2] / "build" / "sanitize" / "tests" / "cpp" / "korvane_transpile"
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


@pytest.fixture(scope="module")
def java_runtime(tmp_path_factory):
    toolchain("javac")
    folder = tmp_path_factory.mktemp("java")
    sources = sorted(str(path) for path in (RUNTIME / "java" / "com" / "korvane").glob("*.java"))
    subprocess.run(["javac", "-encoding", "UTF-8", "-d", str(folder), *sources], check=True)
    return folder


@pytest.mark.parametrize("source", PROGRAMS, ids=["arithmetic", "functions", "loops"])
def test_java_programs_print_what_the_script_gives(source, java_runtime, tmp_path):
    (tmp_path / "Main.java").write_text(core.transpile_kvn_native(source, "java"), encoding="utf-8")
    classpath = f"{java_runtime}{os.pathsep}{tmp_path}"
    subprocess.run(["javac", "-encoding", "UTF-8", "-cp", str(java_runtime), "-d", str(tmp_path),
                    str(tmp_path / "Main.java")], check=True)
    output = subprocess.run(["java", "-cp", classpath, "Main"], check=True, capture_output=True, text=True).stdout
    assert printed_numbers(output) == pytest.approx(script_numbers(source), rel=1e-12)


@pytest.mark.parametrize("target", ["java:Foo", "JAVA:Foo"])
def test_a_named_java_target_names_the_class(target):
    assert "\npublic class Foo {\n" in core.transpile_kvn_native("x = 1", target)


@pytest.mark.parametrize("name", ["", "1x", "class", "Quantity", "Evil { static { } } class X", "System", "String",
                                  "Double", "AssertionError"],
                         ids=["empty", "digit-first", "reserved", "runtime-class", "injection", "System", "String",
                              "Double", "AssertionError"])
def test_a_class_name_that_is_no_java_name_is_refused_before_the_run(name):
    # The script fails when it runs: the refusal of the name shows that it never ran.
    with pytest.raises(ValueError) as raised:
        core.transpile_kvn_native("nope()", "java:" + name)
    assert str(raised.value) == f"Codegen error: '{name}' is not a valid Java class name"


def tool_text(source, target, folder):
    if not TRANSPILE_TOOL.is_file():
        if os.environ.get("CI") == "true":
            pytest.fail(f"{TRANSPILE_TOOL} is not built")
        pytest.skip("the test tool korvane_transpile is not built")
    path = folder / "script.kvn"
    path.write_text(source, encoding="utf-8")
    return subprocess.run([str(TRANSPILE_TOOL), target, str(path)], check=True, capture_output=True,
                          text=True).stdout


def module_folder(folder):
    shutil.copytree(RUNTIME / "js" / "korvane", folder / "node_modules" / "korvane")
    (folder / "package.json").write_text('{"type": "module"}', encoding="utf-8")


@pytest.mark.parametrize("source", PROGRAMS, ids=["arithmetic", "functions", "loops"])
def test_javascript_programs_print_what_the_script_gives(source, tmp_path):
    toolchain("node")
    module_folder(tmp_path)
    (tmp_path / "main.js").write_text(tool_text(source, "js", tmp_path), encoding="utf-8")
    output = subprocess.run(["node", "main.js"], cwd=tmp_path, check=True, capture_output=True, text=True).stdout
    assert printed_numbers(output) == pytest.approx(script_numbers(source), rel=1e-12)


@pytest.mark.parametrize("source", PROGRAMS, ids=["arithmetic", "functions", "loops"])
def test_typescript_programs_print_what_the_script_gives(source, tmp_path):
    toolchain("node")
    toolchain("tsc")
    module_folder(tmp_path)
    (tmp_path / "main.ts").write_text(tool_text(source, "ts", tmp_path), encoding="utf-8")
    subprocess.run(["tsc", "--strict", "--target", "es2022", "--module", "esnext", "--moduleResolution", "bundler",
                    "main.ts"], cwd=tmp_path, check=True)
    output = subprocess.run(["node", "main.js"], cwd=tmp_path, check=True, capture_output=True, text=True).stdout
    assert printed_numbers(output) == pytest.approx(script_numbers(source), rel=1e-12)
