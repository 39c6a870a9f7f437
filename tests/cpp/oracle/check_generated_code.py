"""Compiles the code that korvane_transpile writes with the target language's own
toolchain: every script of the corpus tests/codegen/*.kvn and a few sources of forms a
generator must repair. Each has its expected outcome: it compiles, it is refused with
its message (a built-in the target's table lacks is refused). Exit code 77 (skipped) when the
toolchain is missing, unless CI is set.

usage: check_generated_code.py KORVANE_TRANSPILE TARGET   (TARGET: rs, java, js, ts)"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "codegen"
RUNTIME = CORPUS / "runtime"

COMPILES = "compiles"


def refused(message):
    return "refused: " + message


def out_of_scope(name, target):
    return refused(
        f"'{name}' is not a variable in scope here ({target} codegen reads only parameters and earlier variables of "
        "the same function)"
    )


# Sources of forms a generator must repair: each compiles or is refused.
RUST_FORMS = {
    "compare-assertion in a function": ("f(x) =\n  assert(x, 1)\n  x\nf(1)", COMPILES),
    "a value used after a call": ("same(q) = q\nx = 2\ny = x\nz = same(x)\nx", COMPILES),
    "names that are keywords": ("type = 1\nmatch = type * 2\nmain = match\nmain", COMPILES),
    "non-finite numbers": ("x = 1e999\ny = 2 ^ 1e999\nz = x * y", COMPILES),
    "an exponent beyond 32 bits": ("x = 1.0001\ny = x ^ 10000000000\ny", COMPILES),
    "braces in strings": ('a = 1\ns = "{a} {{}}"\nt = "{}"', COMPILES),
    "a raw block": ('```a "b" {c}```', COMPILES),
    "a while on a quantity": ("n = 3\nwhile n {\n  n = n - 1\n}", COMPILES),
    "a function ending in an assignment": ("f(x) =\n  y = x * 2\nf(2)", COMPILES),
    "a read after a loop": ("n = 1\nwhile n {\n  t = 2\n  n = 0\n}\nt", out_of_scope("t", "Rust")),
    "a function reading main's variable": ("g = 2\nf(m) = m * g\nf(1)", out_of_scope("g", "Rust")),
    "a String into a Quantity": (
        'q = 2\nq = "a"',
        refused(
            "'q' was previously assigned a Quantity expression and cannot be reassigned to a non-Quantity value in "
            "Rust codegen"
        ),
    ),
}

JAVA_FORMS = {
    "a combining accent": ('s = "e\u0301"', COMPILES),
    "an exponent beyond int": ("x = 1.0001\ny = x ^ 10000000000\ny", COMPILES),
    "names that are reserved words": ("class = 1\nargs = class * 2\nSystem = args", COMPILES),
    "non-finite numbers": ("x = 1e999\ny = x * 2", COMPILES),
    "a raw block": ('```a "b" \\u0022 {c}```', COMPILES),
    "a while on a quantity": ("n = 3\nwhile n {\n  n = n - 1\n}", COMPILES),
    "a function ending in an assignment": ("f(x) =\n  y = x * 2\nf(2)", COMPILES),
    "a nested method": (
        "f(x) =\n  g(y) = y\n  x\nf(1)",
        refused("Nested function definitions are not supported in Java codegen (function 'g')"),
    ),
    "a read after a loop": ("n = 1\nwhile n {\n  t = 2\n  n = 0\n}\nt", out_of_scope("t", "Java")),
    "a function reading main's variable": ("g = 2\nf(m) = m * g\nf(1)", out_of_scope("g", "Java")),
    "a String into a Quantity": (
        'q = 2\nq = "a"',
        refused(
            "'q' was previously assigned a Quantity expression and cannot be reassigned to a non-Quantity value in "
            "Java codegen"
        ),
    ),
}

JS_FORMS = {
    "a second assignment": ("x = 1\nx = 2\nx", COMPILES),
    "a name first assigned in a loop": ("n = 1\nwhile n {\n  t = n\n  n = 0\n}\nt = 2\nt", COMPILES),
    "${ from a raw block": ("```a ${process.exit(1)} `b` \\```", COMPILES),
    "a carriage return": ('s = "a\rb"', COMPILES),
    "a while on a quantity": ("n = 3\nwhile n {\n  n = n - 1\n}", COMPILES),
    "a function ending in an assignment": ("f(x) =\n  y = x * 2\nf(2)", COMPILES),
    "names the module uses": ("console = 1\neval = 2\narguments = console * eval", COMPILES),
    "an assertion in a function": (
        "f(x) =\n  assert(x, 1)\n  x\nf(1)",
        refused("'assert' can only be used as a standalone statement, not nested inside an expression"),
    ),
}
TS_FORMS = dict(JS_FORMS)
TS_FORMS["a String into a Quantity"] = (
    'q = 2\nq = "a"',
    refused(
        "'q' was previously assigned a Quantity expression and cannot be reassigned to a non-Quantity value in "
        "TypeScript codegen"
    ),
)

TARGETS = {
    "rs": {
        "tool": "rustc",
        "forms": RUST_FORMS,
        "corpus": {
            "asserts.kvn": COMPILES,
            "equations.kvn": out_of_scope("k", "Rust"),
            "escapes.kvn": COMPILES,
            "format.kvn": refused("built-in 'format' is not supported for Rust"),
            "functions.kvn": COMPILES,
            "greek.kvn": COMPILES,
            "loops.kvn": refused("for-expressions are not supported for Rust"),
            "placeholders.kvn": COMPILES,
        },
    },
    "java": {
        "tool": "javac",
        "forms": JAVA_FORMS,
        "corpus": {
            "asserts.kvn": COMPILES,
            "equations.kvn": out_of_scope("k", "Java"),
            "escapes.kvn": COMPILES,
            "format.kvn": refused("built-in 'format' is not supported for Java"),
            "functions.kvn": COMPILES,
            "greek.kvn": COMPILES,
            "loops.kvn": refused("for-expressions are not supported for Java"),
            "placeholders.kvn": COMPILES,
        },
    },
    "js": {
        "tool": "node",
        "forms": JS_FORMS,
        "corpus": {
            **{name: COMPILES for name in (
                "asserts.kvn", "equations.kvn", "escapes.kvn", "functions.kvn", "greek.kvn", "loops.kvn",
                "placeholders.kvn")},
            "format.kvn": refused("built-in 'format' is not supported for JavaScript"),
        },
    },
    "ts": {
        "tool": "tsc",
        "forms": TS_FORMS,
        "corpus": {
            "asserts.kvn": COMPILES,
            "equations.kvn": COMPILES,
            "escapes.kvn": COMPILES,
            "format.kvn": refused("built-in 'format' is not supported for TypeScript"),
            "functions.kvn": COMPILES,
            "greek.kvn": COMPILES,
            "loops.kvn": refused("for-expressions are not supported for TypeScript"),
            "placeholders.kvn": COMPILES,
        },
    },
}


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, encoding="utf-8")


class Rust:
    def __init__(self, work):
        self.work = work
        done = run(
            ["rustc", "--edition", "2021", "--crate-type", "rlib", "--crate-name", "korvane_core",
             str(RUNTIME / "rust" / "lib.rs"), "-o", str(work / "libkorvane_core.rlib")],
            work,
        )
        if done.returncode != 0:
            raise SystemExit("the Rust runtime does not compile:\n" + done.stderr)

    def compile(self, name, text):
        path = self.work / (name + ".rs")
        path.write_text(text, encoding="utf-8")
        kind = ["--crate-type", "bin"] if "\nfn main()" in text else ["--crate-type", "lib"]
        return run(
            ["rustc", "--edition", "2021", *kind, "--extern", f"korvane_core={self.work / 'libkorvane_core.rlib'}",
             "-L", str(self.work), "-A", "warnings", "--out-dir", str(self.work / "out"), str(path)],
            self.work,
        )


class Java:
    def __init__(self, work):
        self.work = work
        self.classes = work / "classes"
        sources = sorted(str(path) for path in (RUNTIME / "java" / "com" / "korvane").glob("*.java"))
        done = run(["javac", "-encoding", "UTF-8", "-d", str(self.classes), *sources], work)
        if done.returncode != 0:
            raise SystemExit("the Java runtime does not compile:\n" + done.stderr)

    def compile(self, name, text):
        folder = self.work / name
        folder.mkdir()
        (folder / "Main.java").write_text(text, encoding="utf-8")
        return run(["javac", "-encoding", "UTF-8", "-cp", str(self.classes), "-d", str(folder), "Main.java"], folder)


class JavaScript:
    def __init__(self, work):
        self.work = work

    def compile(self, name, text):
        path = self.work / (name + ".mjs")
        path.write_text(text, encoding="utf-8")
        return run(["node", "--check", str(path)], self.work)


class TypeScript:
    def __init__(self, work):
        self.work = work
        shutil.copytree(RUNTIME / "js" / "korvane", work / "node_modules" / "korvane")

    def compile(self, name, text):
        path = self.work / (name + ".ts")
        path.write_text(text, encoding="utf-8")
        return run(
            ["tsc", "--noEmit", "--strict", "--target", "es2022", "--module", "esnext", "--moduleResolution", "bundler",
             str(path)],
            self.work,
        )


COMPILERS = {"rs": Rust, "java": Java, "js": JavaScript, "ts": TypeScript}


def outcome(tool, target, source_path, compiler, name):
    generated = run([tool, target, str(source_path)], source_path.parent)
    if generated.returncode != 0:
        return refused(generated.stderr.strip()), ""
    done = compiler.compile(name, generated.stdout)
    if done.returncode == 0:
        return COMPILES, ""
    report = done.stdout + done.stderr  # tsc reports on stdout
    return "does not compile", report + "\n" + generated.stdout


def main():
    tool, target = sys.argv[1], sys.argv[2]
    spec = TARGETS[target]
    if shutil.which(spec["tool"]) is None:
        print(f"{spec['tool']} is not installed")
        return 1 if os.environ.get("CI") == "true" else 77
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        (work / "out").mkdir()
        compiler = COMPILERS[target](work)
        cases = [(path.stem, path, expected) for path, expected in
                 ((CORPUS / name, expected) for name, expected in spec["corpus"].items())]
        for index, (label, (source, expected)) in enumerate(spec["forms"].items()):
            path = work / f"form{index}.kvn"
            path.write_text(source, encoding="utf-8")
            cases.append((label, path, expected))
        listed = {path.name for path in CORPUS.glob("*.kvn")}
        if listed != set(spec["corpus"]):
            failures.append(f"the corpus {sorted(listed)} differs from the table {sorted(spec['corpus'])}")
        for index, (label, path, expected) in enumerate(cases):
            got, detail = outcome(tool, target, path, compiler, f"case{index}")
            status = "ok" if got == expected else "FAIL"
            print(f"{status} {target} {label}: {got}")
            if got != expected:
                failures.append(f"{label}: expected {expected}, got {got}\n{detail}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
