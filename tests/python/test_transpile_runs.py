"""Generated programs do what the script does, or are refused: each row is transpiled to
every target, compiled and run by the target's own toolchain over the stand-in
runtimes, and its printed lines compared with the interpreter's values (numbers to
1e-12 relative); the rows the generators must refuse give their "Codegen error"."""

from pathlib import Path

import pytest

import korvane._core as core
from codegen_runs import ROOT, TARGETS, generate, mismatch, need_tool, run_target

CORPUS = Path(__file__).parents[1] / "codegen"

# Scripts that run: every file of tests/codegen/runs and of tests/codegen, and two long
# ones made here. (id, script).
RUNS = [(path.stem, path.read_text(encoding="utf-8")) for path in sorted((CORPUS / "runs").glob("*.kvn"))] + [
    ("corpus-" + path.stem, path.read_text(encoding="utf-8")) for path in sorted(CORPUS.glob("*.kvn"))
] + [
    # Long sums and products nest no deeper than one call.
    ("a-long-sum-and-product", "a = 1\nx = " + " + ".join(["a"] * 1000) + "\nb = 1.001\ny = " + " * ".join(["b"] * 1000)),
    # A long top level: Java splits its main into parts.
    ("a-long-top-level", "\n".join(["x0 = 1"] + [f"x{i} = x{i - 1} + 1" for i in range(1, 2000)] + ["b = x1999 > 3"])),
    # Chains of one level past Python's 200 nested parentheses.
    ("long-chains-of-differences-and-quotients",
     "a = 1\nx = " + " - ".join(["a"] * 201) + "\nb = 1.001\ny = " + " / ".join(["b"] * 250) + "\nz = " +
     " + ".join(f"a - a" for _ in range(150)) + " - a\nw = " + " * ".join("b / b" for _ in range(150))),
    # The script converts a Bool to any unit as the Bool itself.
    ("a-bool-converted", "b = 1 < 2\ns = \"{b => cm}\"\nt = \"{not b => km/h}\"\nc = b => s"),
    # A loop body of 5 000 statements: no Java method holds it.
    ("a-long-loop-body", "i = 1\nwhile i > 0 {\n" + "".join(f"  a{j} = i * 2 + 3\n" for j in range(5000)) +
     "  i = i - 1\n}\nj = i"),
]

# A call or a read of what nothing in the script binds, refused by every target.
UNDEFINED = {
    "a-host-call-on-an-untaken-branch": "Undefined function 'eval'",
    "a-host-call-a-parameter-guards": "Undefined function 'exec'",
    "an-undefined-call-in-a-function-never-called": "Undefined function 'foo'",
    "a-host-name-defined-in-a-loop-that-never-runs": "A function defined inside a while loop is not supported in "
                                                     "{word} codegen (function 'exec')",
    "an-unbound-name-in-a-condition": "'x' is read where nothing binds it (the script reads it as its own text), "
                                      "which {word} codegen cannot write",
}

# Rows that a target refuses instead of running: (id, target) -> message.
REFUSED_IN = {
    ("corpus-equations", "rs"): "'k' is not a variable in scope here (Rust codegen reads only parameters and earlier "
                                "variables of the same function)",
    ("corpus-equations", "java"): "'k' is not a variable in scope here (Java codegen reads only parameters and earlier "
                                  "variables of the same function)",
    ("corpus-format", "rs"): "built-in 'format' is not supported for Rust",
    ("corpus-format", "java"): "built-in 'format' is not supported for Java",
    ("corpus-format", "js"): "built-in 'format' is not supported for JavaScript",
    ("corpus-format", "ts"): "built-in 'format' is not supported for TypeScript",
    ("corpus-loops", "rs"): "for-expressions are not supported for Rust",
    ("corpus-loops", "java"): "for-expressions are not supported for Java",
    ("corpus-loops", "ts"): "for-expressions are not supported for TypeScript",
    ("lists", "rs"): "built-in 'vector' is not supported for Rust",
    ("lists", "java"): "built-in 'vector' is not supported for Java",
    ("lists", "ts"): "built-in 'vector' is not supported for TypeScript",
    ("format", "rs"): "built-in 'format' is not supported for Rust",
    ("format", "java"): "built-in 'format' is not supported for Java",
    ("format", "js"): "built-in 'format' is not supported for JavaScript",
    ("format", "ts"): "built-in 'format' is not supported for TypeScript",
    ("conditional-of-two-kinds", "rs"): "The branches of a conditional give a Quantity and a String, which Rust codegen "
                                        "cannot hold in one value",
    ("conditional-of-two-kinds", "java"): "The branches of a conditional give a Quantity and a String, which Java "
                                          "codegen cannot hold in one value",
    ("conditional-of-two-kinds", "ts"): "The branches of a conditional give a Quantity and a String, which TypeScript "
                                        "codegen cannot hold in one value",
    ("function-in-a-loop", "py"): "A function defined inside a while loop is not supported in Python codegen (function "
                                  "'g')",
    ("function-in-a-loop", "rs"): "A function defined inside a while loop is not supported in Rust codegen (function 'g')",
    ("function-in-a-loop", "java"): "A function defined inside a while loop is not supported in Java codegen (function "
                                    "'g')",
    ("function-in-a-loop", "js"): "A function defined inside a while loop is not supported in JavaScript codegen "
                                  "(function 'g')",
    ("function-in-a-loop", "ts"): "A function defined inside a while loop is not supported in TypeScript codegen "
                                  "(function 'g')",
    **{("function-ending-in-a-loop", target): f"Function 'f' does not end in a value, which {language} codegen must "
                                              "return" for target, language in
       [("py", "Python"), ("rs", "Rust"), ("java", "Java"), ("js", "JavaScript"), ("ts", "TypeScript")]},
    ("function-giving-text", "rs"): "Function 'f' returns a String, where Rust codegen returns only a Quantity",
    ("function-giving-text", "java"): "Function 'f' returns a String, where Java codegen returns only a Quantity",
    ("function-giving-text", "ts"): "Function 'f' returns a String, where TypeScript codegen returns only a Quantity",
    ("truth-of-a-name-changing-kind", "rs"): "'s' was previously assigned a Quantity expression and cannot be "
                                             "reassigned to a non-Quantity value in Rust codegen",
    ("truth-of-a-name-changing-kind", "java"): "'s' was previously assigned a Quantity expression and cannot be "
                                               "reassigned to a non-Quantity value in Java codegen",
    ("truth-of-a-name-changing-kind", "ts"): "'s' was previously assigned a Quantity expression and cannot be "
                                             "reassigned to a non-Quantity value in TypeScript codegen",
    **{("truth-of-a-parameter", target): f"function 'f' takes Quantities in {language} codegen, but is passed a String"
       for target, language in [("rs", "Rust"), ("java", "Java"), ("ts", "TypeScript")]},
    **{("truth-of-a-call-result", target): f"Function 'g' returns a String, where {language} codegen returns only a "
                                           "Quantity" for target, language in [("rs", "Rust"), ("java", "Java"),
                                                                               ("ts", "TypeScript")]},
    **{("a-function-and-a-variable-of-one-name", target): f"'f' names both a function and a variable, which {language} "
                                                          "codegen cannot declare twice in one scope"
       for target, language in [("js", "JavaScript"), ("ts", "TypeScript")]},
    ("a-long-loop-body", "java"): "a loop body of 5001 statements is too large for one Java method",
    ("loop-and-function-scopes", "java"): "Nested function definitions are not supported in Java codegen (function 'g')",
    ("underscore", "java"): "'_' cannot be written as a Java identifier",
    ("underscore", "js"): "'_' cannot be written as a JavaScript identifier",
    ("underscore", "ts"): "'_' cannot be written as a TypeScript identifier",
}


def format_in_python(message):
    """A message of Python, which writes formats; the other targets refuse the format itself."""
    return {"py": message, **{target: "built-in 'format' is not supported for {language}"
                              for target in ("rs", "java", "js", "ts")}}


# Rows every target refuses: (id, script, message, or a message per target).
REFUSED = [
    ("for-in-rust", "s = for i in [1, 2] { i }", None),
    ("a-return-in-a-top-level-loop", "n = 3\nwhile n > 0 {\n  n = n - 1\n  if n < 1 then return n\n}",
     "A return inside a while loop at the top level has no function to return from in generated code"),
    ("strings-ordered", "s = \"a\" < \"b\"", "Comparing a String with a String by '<' is not supported in {word} codegen"),
    ("a-number-against-a-string", "s = 1 == \"a\"",
     "Comparing a Quantity with a String by '==' is not supported in {word} codegen"),
    ("a-builtin-no-target-writes", "x = round(2.5)", "built-in 'round' is not supported for {language}"),
    # A call is resolved on every path, the paths the script does not run included.
    ("an-undefined-call-on-a-path-not-taken", "x = 1\nr = x < 0 ? exec(x) : 0", "Undefined function 'exec'"),
    ("an-undefined-call-in-a-function", "f(x) = require(x)", "Undefined function 'require'"),
    ("a-host-function-defined-in-a-loop", "i = 0\nwhile i < 0 {\n  eval(c) = c\n  i = i + 1\n}\nt = 1",
     "A function defined inside a while loop is not supported in {word} codegen (function 'eval')"),
    ("an-approximate-comparison", "x = 1 ≈ 1", "built-in 'op_≈' is not supported for {language}"),
    # The script shows the built-in's value: the text "{round(x)}" would say something else.
    ("a-placeholder-calling-a-built-in-no-target-writes", "x = 2.5\ns = \"{round(x)} {x}\"",
     "built-in 'round' is not supported for {language}"),
    (
        "bound-on-later-passes",
        "n = 2\nwhile n > 0 {\n  s = \"{t}\"\n  t = 1\n  n = n - 1\n}\nn",
        "The placeholder {t} reads 't', which a loop binds on some passes and not on others: the generated code cannot "
        "show it as the script does",
    ),
    (
        "bound-when-the-loop-ran",
        "n = 1\nwhile n > 1 {\n  t = 1\n  n = n - 1\n}\ns = \"{t}\"",
        "The placeholder {t} reads 't', which a loop binds on some passes and not on others: the generated code cannot "
        "show it as the script does",
    ),
    (
        "bound-in-an-inner-loop",
        "n = 2\nwhile n > 0 {\n  while n > 5 {\n    t = 1\n  }\n  n = n - 1\n}\ns = \"{t}\"",
        "The placeholder {t} reads 't', which a loop binds on some passes and not on others: the generated code cannot "
        "show it as the script does",
    ),
    # A placeholder the script keeps as text or shows otherwise than the code would.
    ("arithmetic-on-bools", "b = 1 < 2\nt = \"{b + b}\"",
     "The placeholder {b + b} applies '+' to a Bool: the generated code cannot show it as the script does"),
    ("a-negated-bool", "b = 1 < 2\nt = \"{-b}\"",
     "The placeholder {-b} applies '-' to a Bool: the generated code cannot show it as the script does"),
    ("arithmetic-on-a-string", "s = \"ab\"\nt = \"{s * 2}\"",
     "The placeholder {s * 2} applies '*' to a String: the generated code cannot show it as the script does"),
    ("a-string-formatted", "x = \"ab\"\ns = \"{x : .2f}\"", format_in_python(
        "The placeholder {x : .2f} applies 'format' to a String: the generated code cannot show it as the script does")),
    ("a-string-converted", "x = \"ab\"\ns = \"{x => cm}\"",
     "The placeholder {x => cm} applies '=>' to a String: the generated code cannot show it as the script does"),
    ("a-method-of-a-string", "x = \"ab\"\ns = \"{sqrt(x)}\"",
     "The placeholder {sqrt(x)} applies 'sqrt' to a String: the generated code cannot show it as the script does"),
    ("a-conditional-over-an-unbound-name", "s = \"{if x > 1 then 1 else 2}\"",
     "The placeholder {if x > 1 then 1 else 2} reads 'x', which nothing binds where it stands: the generated code "
     "cannot show it as the script does"),
    ("a-comparison-of-an-unbound-name", "s = \"{x > 1}\"",
     "The placeholder {x > 1} reads 'x', which nothing binds where it stands: the generated code cannot show it as "
     "the script does"),
    ("an-unbound-name-formatted", "s = \"{x : .2f}\"", format_in_python(
        "The placeholder {x : .2f} reads 'x', which nothing binds where it stands: the generated code cannot show it "
        "as the script does")),
    ("an-unbound-name-in-a-sum", "x = 2\nc = \"{x + BULLET}\"",
     "The placeholder {x + BULLET} reads 'BULLET', which nothing binds where it stands: the generated code cannot "
     "show it as the script does"),
    ("an-unbound-name-in-a-raw-block", "x = 2\n```a {x + q}```",
     "The placeholder {x + q} reads 'q', which nothing binds where it stands: the generated code cannot show it as "
     "the script does"),
    ("a-call-on-a-branch", "c = 1 > 0\ns = \"{if c then foo(1) else 2}\"",
     "The placeholder {if c then foo(1) else 2} may call 'foo', which no function defines where it stands: the "
     "generated code cannot show it as the script does"),
    ("a-function-defined-in-a-placeholder", "s = \"{f(x) = 2}\"",
     "The placeholder {f(x) = 2} holds a function definition, which the generated code cannot show as the script "
     "does"),
    ("an-import-in-a-placeholder", "s = \"{use * from calc}\"",
     "The placeholder {use * from calc} holds a statement that gives no value, which the generated code cannot show "
     "as the script does"),
    ("a-function-through-another-name", "f(x) = x * 2\ng(y) =\n  h = f\n  k = h\n  s = \"{k}\"\n  y\nr = g(1)",
     "The placeholder {k} shows the function 'f' as a value, which the generated code cannot show as the script does"),
    ("a-function-printed", "f(x) = x * 2\nf",
     "Printing 'f' shows the function 'f' as a value, which the generated code cannot show as the script does"),
    ("a-function-printed-through-another-name", "f(x) = x * 2\nh = f",
     "Printing 'h' shows the function 'f' as a value, which the generated code cannot show as the script does"),
    ("a-name-of-changing-kind-in-a-sum", "s = 1\nn = 1\nwhile n > 0 {\n  t = \"{s * 2}\"\n  s = \"a\"\n  n = n - 1\n}",
     "The placeholder {s * 2} applies '*' to 's', which the program gives values of more than one kind: the generated "
     "code cannot show it as the script does"),
    (
        "bound-by-the-caller",
        "f(x) =\n  s = \"{y}\"\n  x\ng(y) = y * 2\nz = f(1)",
        "The placeholder {y} in function 'f' reads 'y', which only its caller can bind: the generated code cannot "
        "show it as the script does",
    ),
    (
        "bound-at-the-top-level-after-the-first-call",
        "f(x) =\n  s = \"{y}\"\n  x\nz = f(1)\ny = 2\nw = f(2)",
        "The placeholder {y} in function 'f' reads 'y', which the top level does not bind before 'f' may first run: "
        "the generated code cannot show it as the script does",
    ),
]


LANGUAGES = {"py": "Python", "rs": "Rust", "java": "Java", "js": "JavaScript", "ts": "TypeScript"}


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """The outcomes of every row of RUNS, per target, each target one batch."""
    results = {}

    def outcomes(target):
        if target not in results:
            folder = tmp_path_factory.mktemp(target)
            results[target] = (folder, run_target(target, [source for _, source in RUNS], folder))
        return results[target]

    return outcomes


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source"), RUNS, ids=[name for name, _ in RUNS])
def test_generated_programs_print_what_the_script_gives(target, name, source, runs):
    folder, outcomes = runs(target)
    index = [row for row, _ in RUNS].index(name)
    refusal = REFUSED_IN.get((name, target))
    if name in UNDEFINED:
        refusal = UNDEFINED[name].replace("{word}", LANGUAGES[target])
        if name == "an-unbound-name-in-a-condition" and target in ("rs", "java"):
            refusal = (f"'x' is not a variable in scope here ({LANGUAGES[target]} codegen reads only parameters and earlier "
                       "variables of the same function)")
    assert mismatch(source, outcomes[index]) == ("refused: " + refusal if refusal else "")
    assert not list(folder.rglob("owned.txt"))


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source", "message"), REFUSED, ids=[name for name, _, _ in REFUSED])
def test_what_a_target_cannot_say_is_refused(target, name, source, message, tmp_path):
    if message is None:  # a for-expression, refused where lists are
        if target in ("py", "js"):
            return
        message = "for-expressions are not supported for {language}"
    if isinstance(message, dict):
        message = message[target]
    message = message.replace("{language}", LANGUAGES[target]).replace("{word}", LANGUAGES[target])
    if target in ("py", "rs", "java"):
        with pytest.raises(ValueError) as raised:
            core.transpile_kvn_native(source, target)
        assert str(raised.value) == "Codegen error: " + message
    else:
        need_tool()
        assert generate(source, target, tmp_path, "script") == (None, message)


@pytest.mark.parametrize("target", ["rs", "java", "ts"])
@pytest.mark.parametrize(("body", "kind"), [
    ("x > 2", "Bool"),
    ("\"a {x}\"", "String"),
    ("\n  s = \"a\"\n  s", "String"),
    ("\n  if x > 1 then return x < 3\n  x", "Bool"),
    ("\n  return \"a\"", "String"),
    ("x > 1 ? \"a\" : \"b\"", "String"),
], ids=["a-comparison", "a-text", "a-text-assigned-last", "a-guarded-bool", "a-returned-text", "a-conditional-text"])
def test_a_typed_function_giving_no_quantity_is_refused(target, body, kind, tmp_path):
    need_tool()
    word = {"rs": "Rust", "java": "Java", "ts": "TypeScript"}[target]
    assert generate(f"f(x) = {body}\ny = f(2)", target, tmp_path, "script") == (
        None, f"Function 'f' returns a {kind}, where {word} codegen returns only a Quantity")


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("body", [
    "\n  while k > 0 {\n    k = k - 1\n  }",
    "\n  k = k + 1\n  if k > 5 then return 1",
], ids=["a-loop", "a-guard"])
def test_a_function_ending_in_no_value_is_refused(target, body, tmp_path):
    need_tool()
    assert generate(f"f(k) ={body}\ny = f(2)", target, tmp_path, "script") == (
        None, f"Function 'f' does not end in a value, which {LANGUAGES[target]} codegen must return")


BANNER = "Generated by KorvaneScript (KVN) Compiler v"
COMMENT = {"py": "# ", "rs": "// ", "java": "// ", "js": "// ", "ts": "// "}


@pytest.mark.parametrize("target", TARGETS)
def test_every_banner_names_the_project_version(target, tmp_path):
    need_tool()
    text, refusal = generate("x = 1", target, tmp_path, "script")
    assert refusal == ""
    assert text.split("\n", 1)[0] == f"{COMMENT[target]}{BANNER}{core.__version__}"


def test_the_banner_is_written_in_one_place():
    sources = (ROOT / "src" / "script" / "codegen").iterdir()
    assert sum(path.read_text(encoding="utf-8").count(BANNER) for path in sources) == 1


# Orderings compare the two magnitudes exactly, also where == holds within its tolerance:
# (name, left, operator, right), each left and right a script literal in m or km.
ORDERINGS = [
    ("above_by_half_a_nanometre", "1 m + 0.5e-9 m", ">", "1 m"),
    ("below_by_half_a_nanometre", "1 m", "<", "1 m + 0.5e-9 m"),
    ("at_most_when_above", "1 m + 0.5e-9 m", "<=", "1 m"),
    ("at_least_when_below", "1 m", ">=", "1 m + 0.5e-9 m"),
    ("kilometres_below_metres", "1 km", "<", "1000.0000001 m"),
    ("kilometres_at_least_metres", "1 km", ">=", "1000.0000001 m"),
]
SCALE = {"m": 1.0, "km": 1000.0}


def magnitude(literal):
    """The SI magnitude of a sum of literals, added in the first term's unit."""
    terms = [term.split() for term in literal.split(" + ")]
    unit = terms[0][1]
    return sum(float(number) for number, _ in terms) * SCALE[unit]


@pytest.mark.parametrize("target", TARGETS)
def test_orderings_compare_the_magnitudes_exactly(target, tmp_path):
    source = "\n".join(f"{name} = ({left}) {op} ({right})" for name, left, op, right in ORDERINGS)
    outcome = run_target(target, [source], tmp_path)[0]
    assert (outcome.refused, outcome.compile_error, outcome.error) == ("", "", "")
    compare = {">": float.__gt__, "<": float.__lt__, ">=": float.__ge__, "<=": float.__le__}
    truths = [compare[op](magnitude(left), magnitude(right)) for _, left, op, right in ORDERINGS]
    # The script itself compares the same way.
    assert core.Interpreter().evaluate(source) == truths
    assert outcome.lines == [f"{name}: {truth}" for (name, *_), truth in zip(ORDERINGS, truths)]
