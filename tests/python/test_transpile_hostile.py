"""Scripts that use the names the targets predefine, and scripts that call what they do not
define on paths taken and not taken, transpiled to every target, compiled and run over
the stand-in runtimes: each prints what the interpreter gives or is refused, and nothing
but the script's own effects appears (no file is written).

The predefined names come from the targets themselves: every name of Python 3.11's
`builtins` and every global Node 20 gives a module, with the names of its module wrapper."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

import korvane._core as core
from codegen_runs import ROOT, TARGETS, mismatch, need, run_target

CODEGEN = ROOT / "src" / "script" / "codegen"
PYTHON = sys.executable  # the Python the run tests run generated programs with

# Code that writes the file owned.txt when a target runs it as its own.
PAYLOAD = {"py": "open('owned.txt', 'w').write('x')", "js": "require('fs').writeFileSync('owned.txt', 'x')"}

# What a target may say instead of running a script that names a predefined name.
ALLOWED_REFUSALS = re.compile(
    r"refused: (Parse error.*"
    r"|'[^']+' cannot be written as a \S+ identifier"
    r"|'[^']+' and '[^']+' would both be written as '[^']+' in \S+ codegen"
    r"|built-in '[^']+' is not supported for \w+)$", re.S)


def script_fails(source, why):
    """Whether `why` is the refusal of a script the interpreter itself fails to run."""
    try:
        core.evaluate_kvn_native(source)
    except ValueError as error:
        return why == f"refused: {error}"
    return False


def acceptable(source, why):
    return why == "" or bool(ALLOWED_REFUSALS.match(why)) or script_fails(source, why)


def table(file_name):
    """The names of one of the generator's tables (string literals outside comments)."""
    lines = (CODEGEN / file_name).read_text(encoding="utf-8").splitlines()
    return re.findall(r'"([^"]+)"', "\n".join(line for line in lines if not line.startswith("//")))


def python_builtins():
    need(PYTHON)
    done = subprocess.run([PYTHON, "-c", "import builtins, sys; print(sys.version_info[:2]); print(*dir(builtins))"],
                          capture_output=True, text=True, check=True)
    version, names = done.stdout.splitlines()
    assert version == "(3, 11)", f"the run tests use Python {version}"
    return names.split()


def node_globals(tmp_path):
    need("node")
    script = tmp_path / "globals.mjs"
    script.write_text("console.log(process.version);\nconsole.log(Object.getOwnPropertyNames(globalThis).join(' '));\n"
                      "const { createRequire } = await import('node:module');\n"
                      "console.log(createRequire(import.meta.url)('module').wrapper[0]);\n", encoding="utf-8")
    version, names, wrapper = subprocess.run(["node", str(script)], capture_output=True, text=True,
                                             check=True).stdout.splitlines()
    assert version.startswith("v20."), f"the run tests use Node {version}"
    wrapped = re.fullmatch(r"\(function \(([^)]*)\) \{ ", wrapper).group(1).split(", ")
    return sorted(set(names.split()) | set(wrapped))


# The names Rust's 2021 prelude brings into every module (std::prelude::rust_2021 and
# the macros of std), and the java.lang classes a Java file sees without an import.
RUST_PRELUDE = [
    "AsMut", "AsRef", "Box", "Clone", "Copy", "Default", "DoubleEndedIterator", "Drop", "Eq", "ExactSizeIterator",
    "Extend", "Fn", "FnMut", "FnOnce", "From", "FromIterator", "Into", "IntoIterator", "Iterator", "None", "Ok", "Err",
    "Option", "Ord", "PartialEq", "PartialOrd", "Result", "Send", "Sized", "Some", "String", "Sync", "ToOwned",
    "ToString", "TryFrom", "TryInto", "Unpin", "Vec", "drop", "println", "print", "format", "vec", "panic",
    "assert", "std", "core", "alloc", "main", "Self", "self", "crate", "super",
]
JAVA_LANG = [
    "Boolean", "Byte", "Character", "Class", "ClassLoader", "Double", "Enum", "Error", "Exception", "Float",
    "Integer", "Iterable", "Long", "Math", "Number", "Object", "Process", "ProcessBuilder", "Record", "Runnable",
    "Runtime", "RuntimeException", "SecurityManager", "Short", "StrictMath", "String", "StringBuilder", "System",
    "Thread", "Throwable", "Void", "java", "javax", "args", "main",
]


@pytest.fixture(scope="module")
def predefined(tmp_path_factory):
    """(name, the list it comes from) for every predefined name the script can write."""
    names = {name: "py" for name in python_builtins()}
    for name in node_globals(tmp_path_factory.mktemp("node")):
        names.setdefault(name, "js")
    for origin, listed in (("rs", RUST_PRELUDE), ("java", JAVA_LANG)):
        for name in listed:
            names.setdefault(name, origin)
    return sorted(names.items())


def test_the_tables_hold_every_name_the_targets_predefine(tmp_path):
    assert table("python_builtins.inc") == python_builtins()
    assert table("js_globals.inc") == node_globals(tmp_path)


def uses(name):
    """The name as a variable and a parameter, and as a function."""
    return [f"{name} = 2\ng(p, {name}) = {name} * 3 + p\ny = g(1, {name}) + {name}",
            f"{name}(a) = a + 1\nz = {name}(2)"]


@pytest.mark.parametrize("target", TARGETS)
def test_every_predefined_name_runs_as_the_script_or_is_refused(target, predefined, tmp_path):
    sources = [source for name, _ in predefined for source in uses(name)]
    outcomes = run_target(target, sources, tmp_path)
    failures, ran = [], 0
    for source, outcome in zip(sources, outcomes):
        why = mismatch(source, outcome)
        ran += not why
        if not acceptable(source, why):
            failures.append(f"--- script:\n{source}\n--- {why[:500]}")
    assert not failures, f"{len(failures)} of {len(sources)} scripts differ; the first:\n" + "\n".join(failures[:5])
    # Nearly every name is one the script can bind and the target can write.
    assert ran >= 0.9 * len(sources)
    assert not list(tmp_path.rglob("owned.txt"))


def undefined(name):
    """Whether the interpreter has no function of that name."""
    try:
        core.evaluate_kvn_native(f"{name}(1)")
    except ValueError as error:
        return str(error) == f"Undefined function '{name}'"
    return False


def calls(name, origin):
    """Calls of the name on a taken path, on a path not taken, and in a function never called."""
    head = f"cmd = \"{PAYLOAD.get(origin, PAYLOAD['py'])}\"\nx = 1\n"
    return [head + f"r = {name}(cmd)", head + f"r = x < 0 ? {name}(cmd) : 0",
            head + f"r = if x > 0 then 1 else {name}(cmd)", head + f"f(c) = {name}(c)\nq = 2"]


@pytest.mark.parametrize("target", TARGETS)
def test_no_call_of_what_the_script_does_not_define_is_written(target, predefined, tmp_path):
    rows = [(name, source) for name, origin in predefined if undefined(name) for source in calls(name, origin)]
    assert len(rows) >= 4 * 200  # nearly every predefined name is no function of the script
    outcomes = run_target(target, [source for _, source in rows], tmp_path)
    for (name, source), outcome in zip(rows, outcomes):
        assert (outcome.refused, source) == (f"Undefined function '{name}'", source)
    assert not list(tmp_path.rglob("owned.txt"))


@pytest.mark.parametrize("target", TARGETS)
def test_a_host_function_the_script_defines_is_the_scripts_own(target, tmp_path):
    # The script's own eval and exec, called where the host's would write the file.
    sources = [f"cmd = 2\n{name}(c) = c * 3\nr = {name}(cmd)\ns = \"{{{name}(cmd)}}\""
               for name in ("eval", "exec", "require", "open", "__import__", "compile", "Function", "setTimeout")]
    for source, outcome in zip(sources, run_target(target, sources, tmp_path)):
        why = mismatch(source, outcome)
        assert acceptable(source, why), f"{source}\n{why}"
    assert not list(tmp_path.rglob("owned.txt"))
