"""Values whose kind only the run tells, in generated programs compiled and run by each
target's toolchain over the stand-in runtimes and compared with the interpreter: texts
showing parameters and call results of every kind, a parameter called as a function,
vector arithmetic, long chains of "not", the truth of every kind through parameters,
for-variables and vectors, comparisons of what may be a String or a Bool, a result the
script gives as None (shown in a text as no text), the calc members of the Python
prelude, and functions the targets cannot write; where a target cannot say
what the script says, its "Codegen error"."""

from pathlib import Path

import pytest

from codegen_runs import TARGETS, batched_runs, expected_lines, generate, mismatch, need_tool, run_target

CORPUS = Path(__file__).parents[1] / "codegen" / "kinds"

TYPED = {"rs": "Rust", "java": "Java", "ts": "TypeScript"}
LANGUAGES = {"py": "Python", "js": "JavaScript", **TYPED}


def nots(count):
    return "x = " + "not " * count + "(1 > 2)\ny = " + "not " * count + "(1 < 2)"


# (id, script, {target: refusal}): every other target runs the script.
RUNS = [
    ("placeholders-of-parameters-and-results", (CORPUS / "placeholders-of-parameters-and-results.kvn").read_text(
        encoding="utf-8"), {target: f"Function 'show' returns a String, where {language} codegen returns only a "
                                    "Quantity" for target, language in TYPED.items()}),
    ("a-parameter-called-as-a-function", (CORPUS / "a-parameter-called-as-a-function.kvn").read_text(encoding="utf-8"),
     {target: f"parameter 'g' of 'apply' is called as a function, which {language} codegen cannot write"
      for target, language in TYPED.items()}),
    ("vector-arithmetic", (CORPUS / "vector-arithmetic.kvn").read_text(encoding="utf-8"),
     {target: f"built-in 'vector' is not supported for {language}" for target, language in TYPED.items()}),
    *[(f"{count}-nots", nots(count), {}) for count in (199, 200, 201, 202, 500)],
    # A run of vector arithmetic past Python's 200 nested parentheses.
    ("a-long-run-of-vector-arithmetic", "v = [1, 1.001]\nw = " + " + ".join(["v"] * 150) + " - " +
     " * ".join(["v"] * 150), {target: f"built-in 'vector' is not supported for {language}"
                              for target, language in TYPED.items()}),
    # The script's truth: a Number beyond 1e-15, three texts, a Bool as it is, and no vector.
    ("truth-of-every-kind-through-a-parameter", "t(p) = p ? 1 : 2\n" + "\n".join(
        f"r{i} = t({value})" for i, value in enumerate(
            ["1e-15", "2e-15", "-3", "0", "\"1\"", "\"true\"", "\"True\"", "\"TRUE\"", "\"yes\"", "\"1.0\"", "\"\"",
             "1 < 2", "1 > 2", "[1, 2]", "[]"])),
     {target: f"function 't' takes Quantities in {language} codegen, but is passed a String"
      for target, language in TYPED.items()}),
    ("truth-of-a-vector", "v = [1, 2]\nr = v ? 1 : 2\nw = if v then 1 else 2\nf(u) = u ? 1 : 2\ns = f([1, 2])\n"
     "g(u) =\n  if u then return 1\n  2\nt = g([1])\nh(u) =\n  n = 0\n  while (if u then n < 2 else 1 > 2) {\n"
     "    n = n + 1\n  }\n  n\nq = h([1, 2])",
     {target: f"built-in 'vector' is not supported for {language}" for target, language in TYPED.items()}),
    ("truth-of-for-variables", "v = for b in [\"0\", \"1\", \"\"] { b ? 1 : 2 }\n"
     "w = for b in [1e-15, 1 < 2, [1], \"True\"] { if b then 1 else 2 }\n"
     "x = for s in [1, 2] { for t in [\"1\", 3] { t ? s : 0 } }",
     {target: f"for-expressions are not supported for {language}" for target, language in TYPED.items()}),
    # A for-variable hides a name of another kind.
    ("for-variables-hiding-names", "s = \"a\"\nv = for s in [1, 2] { s * 2 }\nb = 1 < 2\nw = for b in [3, 4] { \"{b}\" }",
     {target: f"for-expressions are not supported for {language}" for target, language in TYPED.items()}),
    ("strings-and-bools-equal-through-parameters",
     "e(p, q) = p == q\nr = e(\"x\", \"x\")\ns = e(\"x\", \"y\")\nn(p, q) = p != q\nt = n(1 < 2, 1 > 2)\n"
     "u = n(1 < 2, 2 > 1)",
     {target: f"Function 'e' returns a Bool, where {language} codegen returns only a Quantity"
      for target, language in TYPED.items()}),
    # A body ending in `use` gives the script None, which it prints as such.
    ("a-result-of-none", "f(x) =\n  use deriv from calc\nr = f(1)\nf(2)\ns = r\ns",
     {target: f"Function 'f' does not end in a value, which {language} codegen must return"
      for target, language in TYPED.items()}),
    # Nothing, what a body ending in `export` or `use` gives, shows in a text as no text,
    # passed through calls, names and parameters, and is false.
    ("nothing-shown-in-a-text", "f(x) =\n  export x\ng(x) = f(x)\nh(x) =\n  use deriv from calc\nk(x) = x\n"
     "a = \"<{f(1)}>\"\nb = g(1)\nc = \"[{b}]\"\nd = \"({h(2)}) {k(h(1))} {k(1 < 2)} {k(2)}\"\ne = g(1) ? 1 : 2\n"
     "w = \"{f(1) ? 3 : 4}\"",
     {target: f"Function 'f' does not end in a value, which {language} codegen must return"
      for target, language in TYPED.items()}),
    # The calc members of the Python prelude are called as the script calls them; the other
    # targets have none.
    ("calc-members", "use * from calc\na = integral(\"x^2\", \"x\")\nb = deriv(\"x^3\", \"x\")\n"
     "c = integral(\"x^2\", \"x\", 0, 3)\ns = solve(\"2*x = 4\", \"x\")\nf(e) = integral(e, \"x\")\nu = f(\"x\")\nt = \"[{u}] {f(u)}\"",
     {target: f"built-in 'integral' is not supported for {language}"
      for target, language in [("js", "JavaScript"), *TYPED.items()]}),
    # A member named by `use * from` its family, in a text.
    ("calc-members-in-a-text", "use * from calc\ne = \"x^2\"\nv = \"x\"\nt = \"<{deriv(e, v)}> <{integral(e, v)}>\"",
     {target: f"built-in 'deriv' is not supported for {language}"
      for target, language in [("js", "JavaScript"), *TYPED.items()]}),
    # A for-variable holds the elements of what is iterated: a vector a name holds (or a
    # name holding it), a call's result (also a recursive one), a parameter given vectors.
    ("loops-over-a-named-vector", "vv = [2, 0]\nt = for e in vv { e == 2 }\nu = for e in vv { \"{e * 2}\" }\nw = vv\n"
     "x = for e in w { e > 0.3 }",
     {target: f"built-in 'vector' is not supported for {language}" for target, language in TYPED.items()}),
    ("loops-over-a-call-result", "g(x) = [x, 0.3]\nt = for e in g(2) { e == 2 }\nu = for e in g(1.7) { \"{e * 2.4}\" }\n"
     "n(k) = k < 1 ? [k * 1 km/h, 2 km/h] : n(k - 1)\nr = for e in n(3) { e >= 1 km/h }",
     {target: f"built-in 'vector' is not supported for {language}" for target, language in TYPED.items()}),
    ("loops-over-a-parameter", "f(p) = for e in p { e == 2 }\nt = f([2, 0])\nh(p) = for e in p { \"{e * 2.4}\" }\n"
     "u = h([2, 0.3])",
     {target: f"for-expressions are not supported for {language}" for target, language in TYPED.items()}),
    ("loops-over-nested-and-made-vectors", "m = [[1.7, 2], [3 < 4]]\ns = for r in m { for e in r { \"{e}\" } }\n"
     "v = for z in [1.7, 2.4] { z * 1 km/h }\nc = for e in v { e > 2 km/h }\nd = \"{v * 2}\"\n"
     "q = for e in y { e + 1 } where y = [0.3, 1.7]\nw = [1, 2] * 2\nk = for e in w { e == 2 }",
     {target: f"built-in 'vector' is not supported for {language}" for target, language in TYPED.items()}),
    # The script converts a Bool to any unit as the Bool itself: the comparison binds first.
    ("a-bool-converted-to-a-unit", "t = \"{3 km/h == 2.4 km/h => m/s}\"\nu = 3 km/h == 2.4 km/h => m/s\n"
     "w = \"{1 m < 2 m => s}\"", {}),
    # A function handed on through a parameter takes what each position passes.
    ("recursion-through-a-function-value", "k = 1\nf(n, fn) = n <= 0 ? k : fn(n - 1, fn)\nr = f(3, f)\n"
     "g(n, fn) = n <= 0.3 ? 1.7 m : fn(n - 1, fn) * 2.4\ns = g(2, g)\nt = \"{f(1.7, f)}\"",
     {target: f"parameter 'fn' of 'f' is called as a function, which {language} codegen cannot write"
      for target, language in TYPED.items()}),
    ("a-function-passed-in-a-text", "s1(x) = x + 1\napply(fn, x) = fn(x)\nt = \"{apply(s1, 1)}\"\n"
     "u = \"{apply(s1, 0.3)} {apply(s1, -2.4)}\"",
     {target: f"parameter 'fn' of 'apply' is called as a function, which {language} codegen cannot write"
      for target, language in TYPED.items()}),
    # Dimensions carried through negations, products, quotients and powers that agree.
    ("dimensions-that-agree-through-products-and-powers",
     "v = 3 km/h\nw = 2 m/s\nt = \"{v * 2 < w} {-v >= w / 3} {(v / 1 h)^2 < (1 m/s^2)^2}\"\n"
     "x = 2 m\nu = \"{x^2 == 4 m^2} {x * x >= 1 m^2} {-x < 0.3 m} {x^0.5 * x^1.5 == 4 m^2}\"", {}),
    ("dimensions-that-agree-in-a-body",
     "f(y) = \"{-y < 1 m} {y * 2 / 1 s >= 1.7 m/s} {y > 1 m => cm}\"\ns = f(2.4 m)\nt = f(-0.3 km)",
     {target: f"Function 'f' returns a String, where {language} codegen returns only a Quantity"
      for target, language in TYPED.items()}),
    # Built-ins and powers whose dimensions agree with what they meet.
    ("built-ins-and-powers-of-one-dimension",
     "a = -2 m\nt = \"{abs(a) < 1 m} {floor(a) < 1 m} {ceil(a) >= -3 m}\"\nx = 4 m^2\n"
     "u = \"{sqrt(x) < 3 m} {x^(1/2) == 2 m} {sin(0.5) < 1} {cos(a / 1 m) < 0} {exp(0.5) > 1}\"\n"
     "n = 2\nw = \"{4^n < 20} {sqrt(x) * 2 > 1 m} {tan(0.3) * 1 m < 1 m}\"", {}),
    # A condition ordering plain numbers takes its branch: the other's dimensions never
    # reach the name (nor, equal or not, a branch it does not take).
    ("a-condition-of-numbers-takes-its-branch",
     "b3 = 1.25 > 0 ? 1.25 m : -0.3 s\nt = \"{-b3 < 0.5 m}\"\nc = if 2 * 3 <= 1 / 2 then 1 s else 2 m\n"
     "u = \"{c >= 1 m} {(1 > 2 ? 3 s : 4 m) < 1 m}\"", {}),
    ("a-calc-member-under-another-name", "d(x) = x * 2\nr = d(3)\nuse deriv as d from calc\ns = d(\"x^2 + x\", \"x\")",
     {target: f"built-in 'deriv' is not supported for {language}" for target, language in [("js", "JavaScript"),
                                                                                          *TYPED.items()]}),
]


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """The outcomes of every row of RUNS, per target, each target one batch."""
    return batched_runs(tmp_path_factory, [source for _, source, _ in RUNS])


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source", "refusals"), RUNS, ids=[name for name, _, _ in RUNS])
def test_generated_programs_print_what_the_script_gives(target, name, source, refusals, runs):
    index = [row for row, _, _ in RUNS].index(name)
    refusal = refusals.get(target)
    assert mismatch(source, runs(target)[index]) == ("refused: " + refusal if refusal else "")


def placeholder_refusal(placeholder, operation, operand, held):
    return (f"The placeholder {{{placeholder}}} applies '{operation}' to '{operand}', which may hold {held} when the "
            "code runs: the generated code cannot show it as the script does")


def dimensions_refusal(placeholder, operation, left, right, plain_left=True):
    plain, dimensioned = "a plain number", "a quantity with dimensions"
    return (f"The placeholder {{{placeholder}}} applies '{operation}' to '{left}', which may hold "
            f"{plain if plain_left else dimensioned}, and '{right}', which may hold "
            f"{dimensioned if plain_left else plain}: the script cannot compare them and keeps the text, which the "
            "generated code cannot show")


# Scripts the untyped targets refuse, as the script keeps the text or shows something of
# its own: (id, script, message of Python and JavaScript, message of the typed targets).
REFUSED = [
    ("a-bool-parameter-in-a-sum", "f(b) = \"{b + b}\"\nr = f(1 < 2)", placeholder_refusal("b + b", "+", "b", "a Bool"),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    ("a-string-parameter-in-a-sum", "f(s) = \"{s + s}\"\nr = f(\"ab\")",
     placeholder_refusal("s + s", "+", "s", "a String"),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    ("a-bool-result-in-a-text", "g(x) = x > 1\nf(y) =\n  t = \"{g(y) * 2}\"\n  y\nr = f(3)",
     placeholder_refusal("g(y) * 2", "*", "g(y)", "a Bool"),
     "Function 'g' returns a Bool, where {language} codegen returns only a Quantity"),
    ("a-string-parameter-kept-in-a-body", "f(s) =\n  t = \"{s * 2}\"\n  1\nr = f(\"m\")",
     placeholder_refusal("s * 2", "*", "s", "a String"),
     "function 'f' takes Quantities in {language} codegen, but is passed a String"),
    ("a-name-holding-a-bool-result", "g(x) = x > 1\nr = g(2)\ns = \"{r * 2}\"",
     placeholder_refusal("r * 2", "*", "r", "a Bool"),
     "Function 'g' returns a Bool, where {language} codegen returns only a Quantity"),
    # A for-variable holds what its iterable's elements are, as a parameter what is passed.
    ("a-string-for-variable-in-a-sum", "v = for s in [\"ab\"] { \"{s + s}\" }",
     placeholder_refusal("s + s", "+", "s", "a String"), "for-expressions are not supported for {language}"),
    ("a-bool-for-variable-in-a-sum", "v = for b in [1 < 2, 1 > 2] { \"{b + b}\" }",
     placeholder_refusal("b + b", "+", "b", "a Bool"), "for-expressions are not supported for {language}"),
    ("a-for-variable-over-a-call-in-a-sum", "g(x) = [\"ab\", \"cd\"]\nv = for s in g(1) { \"{s + s}\" }",
     placeholder_refusal("s + s", "+", "s", "a String"), "built-in 'vector' is not supported for {language}"),
    # A vector holds the kinds of its elements, from a literal, a for-expression's body or
    # what calls pass: arithmetic and conversions on Bools or Strings in it, a method on it
    # or a comparison of it are refused as on such a value itself.
    ("a-for-expression-of-bools-in-a-text", "v = for z in [1, 2] { z > 1 }\nt = \"{v * 2}\"",
     placeholder_refusal("v * 2", "*", "v", "a vector holding a Bool"), "for-expressions are not supported for {language}"),
    ("a-vector-of-bools-passed-to-a-text", "ph(a) = \"<{a * 2}>\"\nr = ph([1 < 2])",
     placeholder_refusal("a * 2", "*", "a", "a vector holding a Bool"),
     "Function 'ph' returns a String, where {language} codegen returns only a Quantity"),
    ("a-for-expression-of-texts-in-a-text", "v = for z in [0.3, 1.7] { \"a{z}\" }\nt = \"{v + 1}\"",
     placeholder_refusal("v + 1", "+", "v", "a vector holding a String"),
     "for-expressions are not supported for {language}"),
    ("a-nested-vector-of-bools-in-a-text", "m = [[2.4], [2 > 1]]\nt = for r in m { for e in r { \"{e * 2}\" } }",
     placeholder_refusal("e * 2", "*", "e", "a Bool"),
     "built-in 'vector' is not supported for {language}"),
    ("a-vector-of-bools-converted-in-a-text", "v = [1 < 2]\nt = \"{v => m}\"",
     placeholder_refusal("v => m", "=>", "v", "a vector holding a Bool"), "built-in 'vector' is not supported for {language}"),
    ("a-vector-given-a-method-in-a-text", "v = [1.7, 2]\nt = \"{sqrt(v)}\"",
     placeholder_refusal("sqrt(v)", "sqrt", "v", "a vector"), "built-in 'vector' is not supported for {language}"),
    ("a-vector-of-bools-passed-to-arithmetic-from-a-text", "h(x) = x * 2\nt = \"{h([1 < 2])}\"",
     "'(x * 2)' applies '*' to 'x', which may hold a vector holding a Bool when the code runs, where the script stops "
     "(or keeps the text of the placeholder that reached it): {language} codegen cannot do what the script does",
     "built-in 'vector' is not supported for {language}"),
    ("a-for-expression-compared-by-name", "v = for z in [3] { z }\nr = v == 3",
     "Comparing a vector with a Quantity by '==' is not supported in {language} codegen",
     "for-expressions are not supported for {language}"),
    ("a-for-expression-ordered", "r = 3 < for z in [1, 2] { z }",
     "Comparing a Quantity with a vector by '<' is not supported in {language} codegen",
     "for-expressions are not supported for {language}"),
    # A plain number and a quantity with dimensions, as the program shows them, meet in a
    # placeholder's comparison: the script keeps the text.
    ("a-number-passed-to-a-comparison-with-metres", "f(a) = \"{a < 1 m}\"\nr = f(1)",
     dimensions_refusal("a < 1 m", "<", "a", "1 m"),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    ("a-sum-passed-to-a-comparison-with-kilometres", "f(a) = \"{(a + 1) <= 2.4 km}\"\nr = f(0.3)\ns = f(1.7)",
     dimensions_refusal("(a + 1) <= 2.4 km", "<=", "(a + 1)", "2.4 km"),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    ("numbers-of-a-loop-passed-to-a-comparison-with-a-speed",
     "f(a) = \"{a > 0.3 km/h}\"\nr = for z in [1.7, 2.4] { f(z) }",
     dimensions_refusal("a > 0.3 km/h", ">", "a", "0.3 km/h"),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    ("a-converted-speed-passed-to-a-comparison-with-a-number", "f(a) = \"{a > 0.3}\"\nr = f(2.4 km/h => m/s)",
     dimensions_refusal("a > 0.3", ">", "a", "0.3", plain_left=False),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    *[(name, source, message, message) for name, source, message in [
        ("a-named-number-compared-with-a-speed", "a = 1\nt = \"{a >= 1 km/h}\"",
         dimensions_refusal("a >= 1 km/h", ">=", "a", "1 km/h")),
        ("a-length-equal-to-a-number", "a = 1.7 km\nt = \"{a == 0.3}\"",
         dimensions_refusal("a == 0.3", "==", "a", "0.3", plain_left=False)),
        ("a-conditional-number-compared-with-metres", "c = 1 > 2\na = c ? 2 m : 3\nt = \"{a != 1 m}\"",
         dimensions_refusal("a != 1 m", "!=", "a", "1 m"))]],
    # The script compares a String with a Quantity (False) where the targets cannot.
    ("a-string-for-variable-compared", "v = for b in [\"1\", 1] { b == 1 }",
     "Comparing a String with a Quantity by '==' is not supported in {language} codegen",
     "for-expressions are not supported for {language}"),
    ("a-string-parameter-compared", "f(a) = a == 1\nr = f(\"1\")",
     "Comparing a String with a Quantity by '==' is not supported in {language} codegen",
     "Function 'f' returns a Bool, where {language} codegen returns only a Quantity"),
    ("a-string-parameter-compared-in-a-conditional", "f(a) = a == 1 ? 10 : 20\nr = f(\"1\")",
     "Comparing a String with a Quantity by '==' is not supported in {language} codegen",
     "function 'f' takes Quantities in {language} codegen, but is passed a String"),
    ("a-string-parameter-compared-in-a-loop",
     "f(a) =\n  n = 0\n  while a == 1 and n < 2 {\n    n = n + 1\n  }\n  n\nr = f(\"1\")",
     "Comparing a String with a Quantity by '==' is not supported in {language} codegen",
     "function 'f' takes Quantities in {language} codegen, but is passed a String"),
    ("a-vector-parameter-ordered", "f(a) = a < 1 ? 10 : 20\nr = f([1, 2])",
     "Comparing a vector with a Quantity by '<' is not supported in {language} codegen",
     "built-in 'vector' is not supported for {language}"),
    ("a-string-result-compared", "g(x) = \"1\"\nf(a) = g(a) != 1 ? 10 : 20\nr = f(2)",
     "Comparing a String with a Quantity by '!=' is not supported in {language} codegen",
     "Function 'g' returns a String, where {language} codegen returns only a Quantity"),
    ("a-string-and-a-bool-parameter-equal", "e(p, q) = p == q ? 1 : 2\nr = e(\"x\", \"x\")\ns = e(1 < 2, 1 < 2)",
     "Comparing a Bool with a String by '==' is not supported in {language} codegen",
     "function 'e' takes Quantities in {language} codegen, but is passed a String"),
    # The script compares nothing with nothing: no answer, it keeps the text; with a number,
    # in a body, it gives False, where the code would compare nothing as no Quantity.
    ("nothing-compared", "f(x) =\n  export x\nt = \"{f(1) == f(2)}\"",
     placeholder_refusal("f(1) == f(2)", "==", "f(1)", "nothing"),
     "Function 'f' does not end in a value, which {language} codegen must return"),
    # Arithmetic on nothing or on a Bool fails in the script, which keeps the placeholder's
    # text (Python would compute with the Bool as a number).
    *[(name, "f(x) =\n  export x\n" + line, placeholder_refusal(code, operation, "f(1)", "nothing"),
       "Function 'f' does not end in a value, which {language} codegen must return")
      for name, line, code, operation in [("nothing-negated-in-a-text", "a = \"{not f(1)}\"", "not f(1)", "not"),
                                          ("nothing-multiplied-in-a-text", "b = \"{f(1) * 2}\"", "f(1) * 2", "*")]],
    ("nothing-passed-to-arithmetic-from-a-text", "f(x) =\n  export x\nh(x) = x * 2\nt = \"{h(f(1))}\"",
     "'(x * 2)' applies '*' to 'x', which may hold nothing when the code runs, where the script stops (or keeps the "
     "text of the placeholder that reached it): {language} codegen cannot do what the script does",
     "Function 'f' does not end in a value, which {language} codegen must return"),
    ("a-bool-passed-to-arithmetic-from-a-text", "h(x) = x * 2 + 1\nt = \"{h(1 < 2)}\"",
     "'(x * 2)' applies '*' to 'x', which may hold a Bool when the code runs, where the script stops (or keeps the "
     "text of the placeholder that reached it): {language} codegen cannot do what the script does",
     "function 'h' takes Quantities in {language} codegen, but is passed a Bool"),
    # A vector holding nothing shows it as no text in the script.
    *[(name, "f(x) =\n  export x\n" + line, f"The vector element '{element}' may be nothing (what a body ending in "
       "`use` or `export` gives), which {language} codegen cannot hold as the script does",
       "Function 'f' does not end in a value, which {language} codegen must return")
      for name, line, element in [("nothing-in-a-vector", "r = [1, f(1)]", "f(1)"),
                                  ("nothing-in-a-for-expression", "v = for k in [1, 2] { f(k) }", "f(k)")]],
    # The script keeps the text of a calc member given other than texts.
    ("a-calc-member-given-a-number-in-a-text", "use deriv as d from calc\nt = \"{d(4)}\"",
     "The placeholder {d(4)} applies 'deriv' to a Quantity: the generated code cannot show it as the script does",
     "The placeholder {d(4)} applies 'deriv' to a Quantity: the generated code cannot show it as the script does"),
    ("a-calc-member-given-a-parameter-in-a-text", "use * from calc\nf(p) = \"<{deriv(p, p)}>\"\na = f(\"x\")\nb = f(2)",
     placeholder_refusal("deriv(p, p)", "deriv", "p", "a Quantity"),
     "Function 'f' returns a String, where {language} codegen returns only a Quantity"),
    # Python names nothing by its own word, None; JavaScript as the script does.
    ("nothing-compared-in-a-body", "f(x) =\n  export x\ng(p) = p == 1\nt = \"{g(f(1))}\"",
     "Comparing {nothing} with a Quantity by '==' is not supported in {language} codegen",
     "Function 'f' does not end in a value, which {language} codegen must return"),
    ("nothing-compared-with-a-number", "f(n) =\n  use deriv from calc\nr = f(1) == 1",
     "Comparing {nothing} with a Quantity by '==' is not supported in {language} codegen",
     "Function 'f' does not end in a value, which {language} codegen must return"),
    # A calc member outside the Python prelude: no target has it.
    ("a-calc-member-no-target-has", "use * from calc\na = simplify(\"x + x\")",
     "built-in 'simplify' is not supported for {language}", "built-in 'simplify' is not supported for {language}"),
    # A body ending in a definition has no value; a repeated parameter takes the last argument.
    ("a-body-ending-in-a-definition", "f(n) =\n  g(x) = x\nt = \"{f(2) * 2}\"",
     "Function 'f' does not end in a value, which {language} codegen must return",
     "Function 'f' does not end in a value, which {language} codegen must return"),
    ("a-repeated-parameter", "f(a, a) = a * 2\nr = f(3, 5)",
     "Function 'f' takes the parameter 'a' more than once, which {language} codegen cannot write",
     "Function 'f' takes the parameter 'a' more than once, which {language} codegen cannot write"),
]




def dimensions_differ(placeholder, operation, left, left_held, right, right_held, verb="compare"):
    return (f"The placeholder {{{placeholder}}} applies '{operation}' to '{left}', which may hold {left_held}, and "
            f"'{right}', which may hold {right_held}: the script cannot {verb} them and keeps the text, which the "
            "generated code cannot show")


def plain_refusal(placeholder, operation, value, held, angle=False):
    return (f"The placeholder {{{placeholder}}} applies '{operation}' to '{value}', which may hold {held}: the script "
            f"takes only a plain number{' or an angle' if angle else ''} there and keeps the text, which the generated "
            "code cannot show")


NOT_A_QUANTITY = "Function 'f' returns a String, where {language} codegen returns only a Quantity"

# Two dimensions, or two vector lengths, that the program shows meeting in a placeholder:
# the script keeps the text on every target.
REFUSED += [
    ("two-dimensions-compared", "a = 1 s\nt = \"{a < 1 m}\"",
     *[dimensions_differ("a < 1 m", "<", "a", "a quantity in s", "1 m", "a quantity in m")] * 2),
    ("a-speed-against-a-length", "v = 0.3 km/h\nu = \"{v >= 1.7 m}\"",
     *[dimensions_differ("v >= 1.7 m", ">=", "v", "a quantity in m * s^-1", "1.7 m", "a quantity in m")] * 2),
    ("two-dimensions-equal-or-not", "a = 1 s\nt = \"{a == 1 m} {a != 2 m}\"",
     *[dimensions_differ("a == 1 m", "==", "a", "a quantity in s", "1 m", "a quantity in m")] * 2),
    ("a-product-of-two-dimensions", "a = 2 m\nb = 3 s\nt = \"{a * b < 1 m}\"",
     *[dimensions_differ("a * b < 1 m", "<", "(a * b)", "a quantity in m * s", "1 m", "a quantity in m")] * 2),
    ("a-quotient-and-a-power", "a = 2 m\nb = 3 s\nt = \"{(a / b)^2 > 1 m/s}\"",
     *[dimensions_differ("(a / b)^2 > 1 m/s", ">", "((a/b)^2)", "a quantity in m^2 * s^-2", "1 m/s",
                         "a quantity in m * s^-1")] * 2),
    ("a-call-of-a-product", "g(x) = x * 2\nf(x) = \"{g(x) < 1 m}\"\nr = f(2)",
     dimensions_differ("g(x) < 1 m", "<", "g(x)", "a plain number", "1 m", "a quantity in m"), NOT_A_QUANTITY),
    ("a-negation", "f(x) = \"{-x < 1 m}\"\nr = f(2)",
     dimensions_differ("-x < 1 m", "<", "(-1 * x)", "a plain number", "1 m", "a quantity in m"), NOT_A_QUANTITY),
    ("a-parameter-given-two-dimensions", "f(x) = \"{x * 2 > 1 m}\"\nr = f(2 m)\ns = f(3 s)",
     dimensions_differ("x * 2 > 1 m", ">", "(x * 2)", "quantities of more than one dimension", "1 m",
                       "a quantity in m"), NOT_A_QUANTITY),
    ("a-product-compared-in-a-text", "f(a) = \"{a * 2 < 1 m}\"\nr = f(0.3)",
     dimensions_differ("a * 2 < 1 m", "<", "(a * 2)", "a plain number", "1 m", "a quantity in m"), NOT_A_QUANTITY),
    ("a-product-compared-at-the-top-level", "x = 2\nt = \"{x * 3 >= 1 m}\"",
     *[dimensions_differ("x * 3 >= 1 m", ">=", "(x * 3)", "a plain number", "1 m", "a quantity in m")] * 2),
    ("an-element-read-as-a-product", "v = [2, 3]\nt = \"{v[1] * 2}\"",
     dimensions_differ("v[1] * 2", "*", "v", "a vector of 2 elements", "vector(1)", "a vector of 1 element",
                       "combine"), "built-in 'vector' is not supported for {language}"),
    ("a-conversion-to-another-dimension", "b = 2 km/h\nt = \"{b^2 => m/s}\"",
     *["The placeholder {b^2 => m/s} converts '(b^2)', which may hold a quantity in m^2 * s^-2, to 'm/s': the script "
       "cannot convert it and keeps the text, which the generated code cannot show"] * 2),
    # What a built-in or a power gives, as the program shows it.
    ("the-absolute-value-of-a-length", "a = -2 m\nt = \"{abs(a) < 1 s}\"",
     *[dimensions_differ("abs(a) < 1 s", "<", "abs(a)", "a quantity in m", "1 s", "a quantity in s")] * 2),
    ("the-square-root-of-a-plain-number", "x = 4\nu = \"{sqrt(x) < 1 s}\"",
     *[dimensions_differ("sqrt(x) < 1 s", "<", "sqrt(x)", "a plain number", "1 s", "a quantity in s")] * 2),
    ("a-half-power-of-an-area", "a = 4 m^2\nt = \"{a^(1/2) < 1 s}\"",
     *[dimensions_differ("a^(1/2) < 1 s", "<", "(a^(1/2))", "a quantity in m", "1 s", "a quantity in s")] * 2),
    ("a-power-by-a-name", "n = 2\nb = 2 m\nw = \"{b^n < 1 m}\"",
     *[dimensions_differ("b^n < 1 m", "<", "(b^n)", "quantities of more than one dimension", "1 m",
                         "a quantity in m")] * 2),
    ("a-power-by-a-length", "x = 3\nt = \"{x^(2 m)}\"", *[plain_refusal("x^(2 m)", "^", "2 m", "a quantity in m")] * 2),
    ("the-sine-of-a-length", "a = 2 m\nt = \"{sin(a)}\"",
     *[plain_refusal("sin(a)", "sin", "a", "a quantity in m", angle=True)] * 2),
    ("the-exponential-of-an-angle", "a = 30 deg\nt = \"{exp(a)}\"",
     *[plain_refusal("exp(a)", "exp", "a", "a quantity in rad")] * 2),
    ("a-logarithm-against-a-length", "x = 2\nt = \"{log(x) < 1 m}\"",
     *[dimensions_differ("log(x) < 1 m", "<", "log(x)", "a plain number", "1 m", "a quantity with dimensions")] * 2),
    ("the-tangent-of-a-parameter-given-a-length", "f(q) = \"{tan(q)}\"\nr = f(2 m)",
     plain_refusal("tan(q)", "tan", "q", "a quantity in m", angle=True), NOT_A_QUANTITY),
    ("an-equation-called-before-it-is-bound", "t = \"{e(x = 3)}\"\ne = \"y = 2 * x\"\nr = e(x = 1)",
     *["The placeholder {e(x = 3)} calls 'e' before the script binds it: the script keeps the text, which the "
       "generated code cannot show"] * 2),
    ("vectors-of-two-lengths", "v = for k in [1, 2, 3] { k * 0.3 }\nw = [1.7, 2.4]\nt = \"{v + w}\"",
     dimensions_differ("v + w", "+", "v", "a vector of 3 elements", "w", "a vector of 2 elements", "combine"),
     "for-expressions are not supported for {language}"),
]


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source", "untyped", "typed"), REFUSED, ids=[name for name, *_ in REFUSED])
def test_what_a_target_cannot_say_is_refused(target, name, source, untyped, typed, tmp_path):
    need_tool()
    message = (typed if target in TYPED else untyped).replace("{language}", LANGUAGES[target])
    message = message.replace("{nothing}", "a None" if target == "py" else "nothing")
    assert generate(source, target, tmp_path, "script") == (None, message)


# A name bound by `use … from` a built-in family is the family's member.
@pytest.mark.parametrize("target", TARGETS)
def test_a_family_member_imported_is_the_built_in(target, tmp_path):
    need_tool()
    text, refusal = generate("use deriv as d from calc\nr = d(\"x^2\", \"x\")", target, tmp_path, "script")
    if target == "py":
        assert refusal == ""
        assert "\nr = deriv(\"x^2\", \"x\")\n" in text
    else:
        language = {"js": "JavaScript", **TYPED}[target]
        assert (text, refusal) == (None, f"built-in 'deriv' is not supported for {language}")


# Where the program does not show the dimensions a comparison meets (a body's comparison
# of what it is given), the script keeps the placeholder's text, and the code
# fails as Python's does: JavaScript and TypeScript order quantities through compareTo.
UNSHOWN_DIMENSIONS = [
    ("a-body-comparing-what-it-is-given", "g(a) = a < 1 m\nt = \"{g(1.7)}\"", ("py", "js")),
]


@pytest.mark.parametrize("target", ["py", "js"])
def test_a_comparison_of_unshown_dimensions_fails_when_the_code_runs(target, tmp_path):
    rows = [(name, source) for name, source, targets in UNSHOWN_DIMENSIONS if target in targets]
    outcomes = run_target(target, [source for _, source in rows], tmp_path)
    for (name, source), outcome in zip(rows, outcomes):
        assert (outcome.refused, outcome.compile_error) == ("", ""), name
        assert "Unit mismatch" in outcome.error, (name, outcome)
        assert "{" in expected_lines(source)[-1][1], name  # the script keeps the text


# A function handed to a call in a text with another argument is passed (alone, the
# script composes the two); where what is shown may be the function itself, the untyped
# targets refuse.
FUNCTIONS_SHOWN = [
    ("a-parameter-shown", "s1(x) = x + 1\nshow(p, q) = \"{p}\"\nr = show(s1, 1)", "p"),
    ("a-function-given-back", "s1(x) = x + 1\nid(p, q) = p\nr = \"{id(s1, 1)}\"", "id(s1, 1)"),
]


@pytest.mark.parametrize("target", ["py", "js"])
@pytest.mark.parametrize(("name", "source", "placeholder"), FUNCTIONS_SHOWN, ids=[row[0] for row in FUNCTIONS_SHOWN])
def test_a_function_a_text_may_show_is_refused(target, name, source, placeholder, tmp_path):
    need_tool()
    assert generate(source, target, tmp_path, "script") == (
        None, f"The placeholder {{{placeholder}}} may show a function given as a value, which the generated code "
              "cannot show as the script does")
