"""Generated programs, compiled and run in batches by the real toolchains over the
stand-in runtimes of tests/codegen/runtime, and what the interpreter says the same
script prints. A batch is one compiler call and one process per target: Python and
JavaScript programs are run one after another inside one interpreter, Rust programs are
modules of one crate, Java programs classes of one compilation.

The test tool korvane_transpile (built with the C++ tests by scripts/test.sh) writes
every target; JavaScript and TypeScript are not reachable from Python."""

import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import korvane._core as core

ROOT = Path(__file__).parents[2]
RUNTIME = ROOT / "tests" / "codegen" / "runtime"
TOOL = ROOT / "build" / "sanitize" / "tests" / "cpp" / "korvane_transpile"
TOOLS = {"py": "python3", "rs": "rustc", "java": "javac", "js": "node", "ts": "tsc"}
TARGETS = list(TOOLS)


def need(program):
    if shutil.which(program) is None:
        if os.environ.get("CI") == "true":
            pytest.fail(f"{program} is not installed")
        pytest.skip(f"{program} is not installed")


def need_tool():
    if not TOOL.is_file():
        if os.environ.get("CI") == "true":
            pytest.fail(f"{TOOL} is not built")
        pytest.skip("the test tool korvane_transpile is not built")


@dataclass
class Outcome:
    refused: str = ""  # the generator's message
    compile_error: str = ""  # the toolchain's report
    lines: list = field(default_factory=list)  # what the program printed
    error: str = ""  # how the run failed


def generate(source, target, folder, name):
    """The generated text, or the refusal message (korvane_transpile's stderr)."""
    path = folder / f"{name}.kvn"
    path.write_text(source, encoding="utf-8")
    done = subprocess.run([str(TOOL), target, str(path)], capture_output=True, text=True, encoding="utf-8")
    if done.returncode != 0:
        return None, done.stderr.strip()
    return done.stdout, ""


def split_cases(stdout, names):
    """The lines of each case from a runner's output ("@@case" markers, "@@error" lines)."""
    results = {}
    current = None
    for line in stdout.splitlines():
        if line.startswith("@@case "):
            current = Outcome()
            results[line[len("@@case "):]] = current
        elif current is not None and line.startswith("@@error "):
            current.error = line[len("@@error "):]
        elif current is not None:
            current.lines.append(line)
    return [results.get(name, Outcome(error="did not run")) for name in names]


PY_RUNNER = """
import contextlib, io, os, sys
sys.path.insert(0, {stub!r})
for path in sys.argv[1:]:
    out = io.StringIO()
    error = ""
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(open(path, encoding="utf-8").read(), path, "exec"), {{"__name__": "__main__"}})
    except BaseException as failure:
        error = type(failure).__name__ + ": " + str(failure)
    print("@@case " + os.path.basename(path))
    print(out.getvalue(), end="")
    if error:
        print("@@error " + error.replace("\\n", " "))
"""

JS_RUNNER = """
import { pathToFileURL } from "node:url";
import { basename } from "node:path";
const original = console.log;
for (const path of process.argv.slice(2)) {
  const lines = [];
  console.log = (...items) => lines.push(items.map(String).join(" "));
  let error = "";
  try { await import(pathToFileURL(path).href); } catch (failure) { error = String(failure).replace(/\\n/g, " "); }
  console.log = original;
  process.stdout.write("@@case " + basename(path) + "\\n" + lines.map((line) => line + "\\n").join("") +
                       (error ? "@@error " + error + "\\n" : ""));
}
"""

JAVA_RUNNER = """
import java.io.*;
public class Runner {
    public static void main(String[] names) throws Exception {
        PrintStream original = System.out;
        for (String name : names) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            System.setOut(new PrintStream(bytes, true, "UTF-8"));
            String error = null;
            try {
                Class.forName(name).getMethod("main", String[].class).invoke(null, (Object) new String[0]);
            } catch (NoSuchMethodException absent) {
            } catch (java.lang.reflect.InvocationTargetException failure) {
                error = String.valueOf(failure.getCause()).replace('\\n', ' ');
            }
            System.setOut(original);
            original.println("@@case " + name);
            original.print(bytes.toString("UTF-8"));
            if (error != null) original.println("@@error " + error);
        }
    }
}
"""


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, encoding="utf-8")


def run_python(texts, folder):
    names = [f"case{i}.py" for i in range(len(texts))]
    for name, text in zip(names, texts):
        (folder / name).write_text(text, encoding="utf-8")
    (folder / "runner.py").write_text(PY_RUNNER.format(stub=str(RUNTIME / "python")), encoding="utf-8")
    done = run([sys.executable, "runner.py", *names], folder)
    outcomes = split_cases(done.stdout, names)
    for outcome in outcomes:
        if outcome.error.startswith("SyntaxError"):
            outcome.compile_error, outcome.error = outcome.error, ""
    return outcomes


def run_javascript(names, folder):
    (folder / "runner.mjs").write_text(JS_RUNNER, encoding="utf-8")
    return split_cases(run(["node", "runner.mjs", *names], folder).stdout, names)


def module_folder(folder):
    if not (folder / "node_modules" / "korvane").exists():
        shutil.copytree(RUNTIME / "js" / "korvane", folder / "node_modules" / "korvane")
    (folder / "package.json").write_text('{"type": "module"}', encoding="utf-8")


def run_js(texts, folder):
    module_folder(folder)
    names = [f"case{i}.js" for i in range(len(texts))]
    for name, text in zip(names, texts):
        (folder / name).write_text(text, encoding="utf-8")
    # A file that does not parse fails its own import only.
    outcomes = run_javascript(names, folder)
    for outcome in outcomes:
        if outcome.error.startswith("SyntaxError"):
            outcome.compile_error, outcome.error = outcome.error, ""
    return outcomes


def run_ts(texts, folder):
    module_folder(folder)
    names = [f"case{i}" for i in range(len(texts))]
    for name, text in zip(names, texts):
        (folder / f"{name}.ts").write_text(text, encoding="utf-8")
    done = run(["tsc", "--strict", "--target", "es2022", "--module", "esnext", "--moduleResolution", "bundler",
                *[f"{name}.ts" for name in names]], folder)
    report = done.stdout + done.stderr
    outcomes = run_javascript([f"{name}.js" for name in names], folder)
    for name, outcome in zip(names, outcomes):
        errors = [line for line in report.splitlines() if line.startswith(f"{name}.ts(")]
        if errors:
            outcome.compile_error = "\n".join(errors)
    return outcomes


def rust_runtime(folder):
    library = folder / "libkorvane_core.rlib"
    if not library.exists():
        done = run(["rustc", "--edition", "2021", "--crate-type", "rlib", "--crate-name", "korvane_core",
                    str(RUNTIME / "rust" / "lib.rs"), "-o", str(library)], folder)
        assert done.returncode == 0, "the Rust stand-in does not compile:\n" + done.stderr
    return library


def rust_crate(texts, names):
    out = []
    calls = []
    for name, text in zip(names, texts):
        has_main = "\nfn main()" in text
        out.append(f"#[allow(unused)]\nmod {name} {{\n{text.replace(chr(10) + 'fn main()', chr(10) + 'pub fn main()')}\n}}\n")
        call = (f"    println!(\"@@case {name}\");\n")
        if has_main:
            call += (f"    match std::panic::catch_unwind(|| {name}::main().map_err(|e| e.to_string())) {{\n"
                     "        Ok(Ok(())) => {}\n"
                     "        Ok(Err(e)) => println!(\"@@error {}\", e.replace('\\n', \" \")),\n"
                     "        Err(_) => println!(\"@@error panic\"),\n    }\n")
        calls.append(call)
    return "".join(out) + "fn main() {\n    std::panic::set_hook(Box::new(|_| {}));\n" + "".join(calls) + "}\n"


def rust_compile(crate, folder, binary):
    (folder / f"{binary}.rs").write_text(crate, encoding="utf-8")
    return run(["rustc", "--edition", "2021", "-A", "warnings", "--extern",
                f"korvane_core={rust_runtime(folder)}", "-o", binary, f"{binary}.rs"], folder)


def run_rust(texts, folder):
    names = [f"case{i}" for i in range(len(texts))]
    done = rust_compile(rust_crate(texts, names), folder, "batch")
    if done.returncode == 0:
        return split_cases(run([str(folder / "batch")], folder).stdout, names)
    # One does not compile: each alone, to tell which.
    outcomes = []
    for name, text in zip(names, texts):
        alone = rust_compile(rust_crate([text], [name]), folder, name)
        if alone.returncode != 0:
            outcomes.append(Outcome(compile_error=alone.stderr))
        else:
            outcomes.extend(split_cases(run([str(folder / name)], folder).stdout, [name]))
    return outcomes


def java_runtime(folder):
    classes = folder / "runtime"
    if not classes.exists():
        sources = sorted(str(path) for path in (RUNTIME / "java" / "com" / "korvane").glob("*.java"))
        done = run(["javac", "-encoding", "UTF-8", "-d", str(classes), *sources], folder)
        assert done.returncode == 0, "the Java stand-in does not compile:\n" + done.stderr
    return classes


def run_java(texts, folder, names):
    classes = java_runtime(folder)
    (folder / "Runner.java").write_text(JAVA_RUNNER, encoding="utf-8")
    files = []
    for name, text in zip(names, texts):
        (folder / f"{name}.java").write_text(text, encoding="utf-8")
        files.append(f"{name}.java")
    done = run(["javac", "-encoding", "UTF-8", "-cp", str(classes), "-d", "out", "Runner.java", *files], folder)
    failing = {}
    if done.returncode != 0:
        for name in names:
            alone = run(["javac", "-encoding", "UTF-8", "-cp", str(classes), "-d", "out", f"{name}.java"], folder)
            if alone.returncode != 0:
                failing[name] = alone.stderr
        run(["javac", "-encoding", "UTF-8", "-cp", str(classes), "-d", "out", "Runner.java"], folder)
    ran = split_cases(run(["java", "-cp", f"{classes}{os.pathsep}out", "Runner",
                           *[name for name in names if name not in failing]], folder).stdout, names)
    return [Outcome(compile_error=failing[name]) if name in failing else outcome for name, outcome in zip(names, ran)]


def generate_all(sources, target, folder):
    """(text or None, refusal) per source, from one run of the test tool."""
    paths = []
    for i, source in enumerate(sources):
        path = folder / f"script{i}.kvn"
        path.write_text(source, encoding="utf-8")
        paths.append(path)
    if len(paths) == 1:
        return [generate(sources[0], target, folder, "script0")]
    subprocess.run([str(TOOL), target, *map(str, paths)], check=True)
    results = []
    for path in paths:
        out = Path(f"{path}.out")
        if out.exists():
            results.append((out.read_text(encoding="utf-8"), ""))
        else:
            results.append((None, Path(f"{path}.err").read_text(encoding="utf-8").strip()))
    return results


def run_target(target, sources, folder):
    """One Outcome per source: refused by the generator, not compiled, or what it printed."""
    need(TOOLS[target])
    if target == "ts":
        need("node")
    need_tool()
    folder.mkdir(parents=True, exist_ok=True)
    texts, outcomes, names = [], [], []
    for i, (text, refusal) in enumerate(generate_all(sources, target, folder)):
        outcomes.append(Outcome(refused=refusal) if text is None else None)
        if text is not None:
            name = f"Case{i}" if target == "java" else f"case{i}"
            if target == "java":
                text = text.replace("\npublic class Main {\n", f"\npublic class {name} {{\n", 1)
            texts.append(text)
            names.append(name)
    if target == "py":
        ran = run_python(texts, folder)
    elif target == "js":
        ran = run_js(texts, folder)
    elif target == "ts":
        ran = run_ts(texts, folder)
    elif target == "rs":
        ran = run_rust(texts, folder)
    else:
        ran = run_java(texts, folder, names)
    ran = iter(ran)
    return [outcome if outcome is not None else next(ran) for outcome in outcomes]


def batched_runs(tmp_path_factory, sources):
    """The outcomes of `sources` per target, each target run once, as one batch, when first
    asked for (for a module-scoped fixture)."""
    results = {}

    def outcomes(target):
        if target not in results:
            results[target] = run_target(target, sources, tmp_path_factory.mktemp(target))
        return results[target]

    return outcomes


# ---- What the interpreter says the program prints ------------------------------------

FUNCTION = re.compile(r"^[^\W\d]\w*\([^()]*\)\s*=(?![=>])")
EQUATION = re.compile(r"[^=]*[^=<>!]=[^=]+")
ASSIGNMENT = re.compile(r"^([^\W\d][\w]*)\s*=(?!=)")
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?|[-+]?inf(?:inity)?|NaN|nan|-?Infinity")


def chunks(source):
    """The top-level statements of a script, as texts (a continued line joins the one before)."""
    out = []
    for line in source.splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if out and (line[0].isspace() or line.startswith("}")):
            out[-1] += "\n" + line
        else:
            out.append(line)
    return out


def expected_lines(source):
    """(label or None, value) for every line the generated program prints, from a run of
    the interpreter statement by statement."""
    interpreter = core.Interpreter()
    expected = []
    for chunk in chunks(source):
        values = interpreter.evaluate(chunk)
        head = chunk.split("\n", 1)[0]
        assignment = ASSIGNMENT.match(head)
        if assignment:
            value = values[-1]
            if isinstance(value, str) and EQUATION.fullmatch(value) and "{" not in chunk:
                continue  # an equation: compiled into a function, never assigned
            expected.append((assignment.group(1), value))
        elif head.startswith(("while ", "assert(", "exact_assert(", "use ", "export ")) or FUNCTION.match(head):
            continue
        else:
            expected.append((None, values[-1]))
    return expected


def numbers(text):
    found = []
    for token in NUMBER.findall(text):
        token = token.replace("Infinity", "inf").replace("NaN", "nan")
        found.append(float(token))
    return found


def flat_numbers(value):
    if isinstance(value, list):
        return [number for item in value for number in flat_numbers(item)]
    if isinstance(value, bool):
        return [float(value)]
    if isinstance(value, (int, float)):
        return [float(value)]
    if isinstance(value, str):  # an element of a vector
        return [float(number) for number in numbers(value)]
    return [value.mean]


def shown_list(value):
    """A vector holding a Bool as the script shows it: Bools and texts by their words,
    numbers as they are (the caller compares them as numbers)."""
    if isinstance(value, list):
        return "[" + ", ".join(shown_list(item) for item in value) + "]"
    if isinstance(value, (bool, str)):
        return str(value)
    return repr(float(value if isinstance(value, (int, float)) else value.mean))


def holds_bool(value):
    if isinstance(value, list):
        return any(holds_bool(item) for item in value)
    return isinstance(value, bool)


def mismatch(source, outcome):
    """Why the run differs from the script, or "" when it prints what the script gives.
    Numbers agree to 1e-12 relative, or 1e-12 absolute where a difference cancels (the
    stand-ins convert units by their own factors)."""
    if outcome.refused:
        return "refused: " + outcome.refused
    if outcome.compile_error:
        return "does not compile: " + outcome.compile_error
    if outcome.error:
        return "failed: " + outcome.error
    expected = expected_lines(source)
    if len(expected) != len(outcome.lines):
        return f"printed {outcome.lines}, the script gives {expected}"
    for (label, value), line in zip(expected, outcome.lines):
        text = line
        if label is not None:
            prefix = f"{label}: "
            if not line.startswith(prefix):
                return f"printed {line!r} for {label!r}"
            text = line[len(prefix):]
        if isinstance(value, str):
            # Numbers inside a text as each runtime writes them (2 or 2.0), the rest exactly.
            if NUMBER.sub("#", text) != NUMBER.sub("#", value) or numbers(text) != pytest.approx(
                    numbers(value), rel=1e-12, abs=1e-12, nan_ok=True):
                return f"printed {text!r} where the script gives {value!r}"
        elif isinstance(value, list) and holds_bool(value):
            value = shown_list(value)
            if NUMBER.sub("#", text) != NUMBER.sub("#", value) or numbers(text) != pytest.approx(
                    numbers(value), rel=1e-12, abs=1e-12, nan_ok=True):
                return f"printed {text!r} where the script gives {value!r}"
        elif isinstance(value, bool) or value is None:
            if text != str(value):
                return f"printed {text!r} where the script gives {value!r}"
        else:
            want = flat_numbers(value)
            got = numbers(text)[: len(want)]
            if got != pytest.approx(want, rel=1e-12, abs=1e-12, nan_ok=True):
                return f"printed {text!r} where the script gives {value!r}"
    return ""
