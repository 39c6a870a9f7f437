"""Names in generated programs stand for what they stand for in the script: a read is
written only where every path that reaches it binds the name, a later definition of a
function gets a name of its own, and each call calls the definition in force where it
runs. Each row is transpiled to every target, compiled and run by the target's own
toolchain, and compared with the interpreter, or refused with its exact message."""

import pytest

from codegen_runs import TARGETS, batched_runs, mismatch

WORDS = {"py": "Python", "rs": "Rust", "java": "Java", "js": "JavaScript", "ts": "TypeScript"}


def unbound(name):
    """The refusal of a read no path binds: Python, JavaScript and TypeScript check it before writing,
    Rust and Java where they write the read."""
    def message(target):
        if target in ("rs", "java"):
            return (f"'{name}' is not a variable in scope here ({WORDS[target]} codegen reads only parameters and "
                    "earlier variables of the same function)")
        return f"'{name}' is read where nothing binds it (the script reads it as its own text), which " \
               f"{WORDS[target]} codegen cannot write"
    return message


def caller_binds(function, name, caller, word=None):
    """The refusal of a call made where a for-expression or a `where` binds a name the body
    it runs reads from where it is called: the same on every target."""
    message = lambda target: (f"Function '{function}' reads '{name}' as bound where it is called, and {caller} calls "
                              f"it with a '{name}' of its own: {word or WORDS[target]} codegen cannot write what the "
                              "script reads")
    return {target: message(target) for target in WORDS}


LOOP_USE = ("'d' is bound by a `use` in a while loop of the top level, which the script keeps for the rest of the run "
            "once the loop has run: {word} codegen binds it inside the loop only, and cannot write this call of 'd' as "
            "the script makes it")


COST = "rate = 0.3\ncost = \"c = rate * n\"\nr0 = cost(n = 1)"


def equation_reads(caller):
    return everywhere(f"Equation 'cost' reads 'rate' as bound where it is called, and {caller} calls it with a 'rate' of "
                      "its own: {word} codegen cannot write what the script reads")


def returns_text(function):
    """Rust, Java and TypeScript functions give Quantities only."""
    return {target: f"Function '{function}' returns a String, where {WORDS[target]} codegen returns only a Quantity"
            for target in ("rs", "java", "ts")}


def everywhere(text):
    return lambda target: text.replace("{word}", WORDS[target])


def java_nested(name):
    return {"java": f"Nested function definitions are not supported in Java codegen (function '{name}')"}


# (id, script, refusals: a function of the target or a dict target -> message; None: runs everywhere).
ROWS = [
    # Reads after loops.
    ("a-loop-local-read-after-a-loop-that-never-runs", "i = 0\nwhile i < 0 {\n  v = 1\n  i = i + 1\n}\nt = v",
     unbound("v")),
    ("a-loop-local-read-after-a-loop-that-runs", "i = 0\nwhile i < 2 {\n  v = i\n  i = i + 1\n}\nt = v", unbound("v")),
    ("a-loop-local-read-after-the-loop-in-a-body",
     "f(x) =\n  i = 0\n  while i < x {\n    v = i * 2\n    i = i + 1\n  }\n  v\nr = f(2)", unbound("v")),
    ("a-read-before-its-binding-in-a-loop", "i = 0\nwhile i < 2 {\n  t = w\n  w = i\n  i = i + 1\n}", unbound("w")),
    ("names-bound-before-a-loop-read-after-it",
     "v = 0\ni = 0\nwhile i < 3 {\n  u = i * 2\n  v = v + u\n  i = i + 1\n}\nt = v + i\n"
     "f(x) =\n  s = x\n  j = 0\n  while j < 2 {\n    s = s * 2\n    j = j + 1\n  }\n  s + j\nr = f(1.5)", None),
    # A body reads a top-level name: bound before every call, or refused.
    ("a-top-level-name-bound-before-every-call",
     "k = 2\nf(x) = x * k\nr = f(3)\nk = 5\ns = f(3)\ng(x) = f(x) + k\nq = g(1)", {"rs": unbound("k")("rs"),
                                                                                "java": unbound("k")("java")}),
    ("a-top-level-name-bound-after-a-call", "f(x) = k\nr = f(1)\nk = 2\ns = f(1)",
     {target: unbound("k")(target) for target in ("py", "js", "ts", "rs", "java")}),
    ("a-top-level-name-bound-after-a-call-through-another", "f(x) = k\ng(x) = f(x)\nr = g(1)\nk = 2",
     {target: unbound("k")(target) for target in ("py", "js", "ts", "rs", "java")}),
    ("a-caller-binding-its-own-name", "k = 1\nf(x) = x * k\ng(x) =\n  k = 5\n  f(x)\nr = g(1)",
     caller_binds("f", "k", "'g'")),
    # Names the Python module predefines.
    ("python-module-names-unbound", "t = __file__", unbound("__file__")),
    ("python-module-name-of-a-parameter-read-at-the-top-level", "f(__builtins__) = __builtins__\nt = __builtins__",
     unbound("__builtins__")),
    ("python-module-names-bound",
     "__file__ = 2\n__name__ = 3\n__builtins__ = 4\n__doc__ = 5\n__spec__ = 6\n__loader__ = 7\n__package__ = 8\n"
     "__cached__ = 9\n__annotations__ = 10\n"
     "t = __file__ + __name__ + __builtins__ + __doc__ + __spec__ + __loader__ + __package__ + __cached__ + "
     "__annotations__\nf(__file__) = __file__ * 2\nr = f(4)", None),
    # A function defined twice at the top level.
    ("a-function-defined-twice", "g(x) = x * 2\nr = g(2)\ng(x) = x * 3\ns = g(2)", None),
    ("a-function-defined-three-times-with-a-body-calling-the-last",
     "g(x) = x * 2\nr = g(2)\nh(x) = g(x) + 1\ng(x) = x * 3\ns = g(2)\ng(x) = x * 4\nt = g(2)\nu = h(2)\nv = h(1)", None),
    ("a-function-defined-twice-called-in-texts",
     "g(x) = x * 2\nr = g(2)\ns = \"{g(2)}\"\ng(x) = x * 3\nt = \"{g(2)} and {g(1)}\"\nu = g(1)\n"
     "h(x) = \"{g(x)}\"\nv = h(5)", {target: f"Function 'h' returns a String, where {language} codegen returns only a "
                                    "Quantity" for target, language in [("rs", "Rust"), ("java", "Java"),
                                                                         ("ts", "TypeScript")]}),
    ("a-recursive-function-redefined", "g(n) = n < 1 ? 1 : n * g(n - 1)\na = g(4)\ng(n) = n * 3\nb = g(4)", None),
    ("a-body-calling-each-definition", "g(x) = x * 2\nh(x) = g(x)\na = h(1)\ng(x) = x * 3\nb = h(1)",
     everywhere("Function 'h' calls 'g', which names another function at another call of 'h': {word} codegen cannot "
                "write the call as the script makes it")),
    # A nested function named like a top-level one or a parameter.
    ("a-nested-function-named-like-a-top-level-one",
     "g(y) = y * 3\nf(x) =\n  a = g(x)\n  g(y) = y * 2\n  a + g(x)\nr = f(1)", java_nested("g")),
    ("a-nested-function-named-like-a-parameter", "f(g, x) =\n  a = g * x\n  g(y) = y * 2\n  a + g(x)\nr = f(2, 3)",
     java_nested("g")),
    ("a-nested-function-named-like-its-function", "f(x) =\n  f(y) = y * 2\n  f(x) + 1\nr = f(1)", java_nested("f")),
    ("two-nested-functions-of-one-name", "f(x) =\n  g(y) = y * 2\n  a = g(x)\n  g(y) = y * 5\n  a + g(x)\nr = f(1)",
     java_nested("g")),
    ("a-nested-function-called-by-another-after-it-is-redefined",
     "g(y) = y * 3\nf(x) =\n  h(z) = g(z)\n  a = h(x)\n  g(y) = y * 2\n  a + h(x)\nr = f(1)",
     everywhere("Function 'h' calls 'g', which names another function at another call of 'h': {word} codegen cannot "
                "write the call as the script makes it")),
    # A variable and a function of one name: Rust's variable hides its function from calls.
    ("a-variable-then-a-function-of-its-name", "g = 5\nt = g\ng(x) = x * 2\nr = g(1)",
     {"rs": "'g' names both a function and a variable: Rust codegen cannot call the function where the variable is in "
            "scope",
      **{target: f"'g' names both a function and a variable, which {WORDS[target]} codegen cannot declare twice in "
                 "one scope" for target in ("js", "ts")}}),
    ("a-parameter-named-like-a-function-called-elsewhere",
     "g(x) = x * 2\nr = g(1)\nf(g) = g * 2\ns = f(2)\nh(x) =\n  k = g(x)\n  k\nu = h(1)", None),
    # A for-expression's variable and a `where` name bind the name for the bodies called inside them.
    ("a-for-variable-read-by-a-body", "k = 1\nf(x) = x * k\nv = for k in [2, 3] { f(1) }",
     caller_binds("f", "k", "the top level")),
    ("a-where-name-read-by-a-body", "k = 1\nf(x) = x * k\nr = f(1) + 0 where k = 5",
     caller_binds("f", "k", "the top level")),
    ("a-where-name-read-by-a-body-through-another", "k = 1\nf(x) = x * k\nh(x) = f(x) + 1\nr = h(1) where k = 5",
     caller_binds("f", "k", "the top level")),
    ("a-for-variable-in-a-body-read-by-a-body", "k = 1\nf(x) = x * k\ng(x) = for k in [2, 3] { f(x) }\nv = g(1)",
     caller_binds("f", "k", "'g'")),
    ("a-where-name-in-a-body-read-by-a-body", "k = 1\nf(x) = x * k\ng(x) = f(x) + 0 where k = 5\nr = g(1)",
     caller_binds("f", "k", "'g'")),
    ("a-where-name-in-a-placeholder-read-by-a-body", "k = 1\nf(x) = x * k\nt = \"{f(1) where k = 5}\"",
     caller_binds("f", "k", "the top level")),
    ("a-where-name-around-a-text-read-by-a-body", "k = 1\nf(x) = x * k\nt = \"{f(1)}\" where k = 5",
     caller_binds("f", "k", "the top level")),
    ("for-variables-and-where-names-no-body-reads",
     "k = 1\nf(x) = x * 2\nv = for k in [2, 3] { f(k) + k }\nr = f(k) + k where k = 5\ng(x) = f(x) + k\ns = g(2)",
     {"rs": "for-expressions are not supported for Rust", "java": "for-expressions are not supported for Java",
      "ts": "for-expressions are not supported for TypeScript"}),
    ("a-where-name-no-body-reads", "k = 1\nf(x) = x * 2\nr = f(k) + k where k = 5\ns = f(k)", None),
    # A function passed as a value runs where it is called, through a parameter, an alias, a
    # returned function or a placeholder: the bindings around that call are the script's.
    ("a-function-passed-to-a-helper-inside-a-for-and-a-where",
     "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\nv = for k in [2, 3] { h(f, 1) }\nr = h(f, 1) where k = 5",
     caller_binds("f", "k", "the top level")),
    ("a-helper-assigning-the-name-before-calling-a-function-value",
     "k = 1\nf(x) = x * k\nh(fn, x) =\n  k = 7\n  fn(x)\nr = h(f, 1)", caller_binds("f", "k", "'h'")),
    ("a-helper-with-a-parameter-of-the-name", "k = 1\nf(x) = x * k\nh(fn, k) = fn(1)\nr = h(f, 9)",
     caller_binds("f", "k", "'h'")),
    ("an-alias-of-a-function-passed-inside-a-where",
     "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\ng = f\nr = h(g, 1) where k = 5",
     caller_binds("f", "k", "the top level")),
    ("a-returned-function-passed-inside-a-where",
     "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\nmk(x) = f\nr = h(mk(1), 2) where k = 5",
     caller_binds("f", "k", "the top level")),
    ("a-function-passed-in-a-placeholder-under-a-where",
     "k = 1\nf(x) = x * k\nh(fn, x) = fn(x)\nt = \"{h(f, 1) where k = 5}\"",
     caller_binds("f", "k", "the top level")),
    ("a-recursive-helper-running-a-function-value-inside-a-parameter-of-the-name",
     "k = 1\nf(x) = x * k\nh(fn, n) = n < 1 ? fn(1) : h(fn, n - 1)\ng(k) = h(f, 2)\nr = g(3)",
     caller_binds("f", "k", "'g'")),
    ("a-nested-function-returned-and-run-through-a-parameter",
     "k = 1\nh(fn, x) = fn(x)\nmk(k) =\n  f(x) = x * k\n  f\nr = h(mk(5), 1)",
     everywhere("Function 'f' reads 'k' of 'mk' around it and is read as a value, so a call may run it where another "
                "'k' is bound: {word} codegen cannot write what the script reads")),
    ("a-function-value-calling-a-name-its-helper-binds-as-a-parameter",
     "g(x) = x * 2\nf(x) = g(x)\nh(fn, g) = fn(1)\nd(x) = x * 5\nr = h(f, d)",
     everywhere("Function 'f' calls 'g' as bound where it is called, and 'h' calls it with a 'g' of its own: "
                "{word} codegen cannot write what the script calls")),
    ("a-nested-function-reading-its-body's-name-called-through-another",
     "outer(k) =\n  f(x) = x * k\n  g(y) = f(y) + 1\n  g(2)\nr = outer(3)",
     {"rs": unbound("k")("rs"), **java_nested("f")}),
    ("a-nested-function-called-from-a-nested-one-binding-its-name",
     "outer(k) =\n  f(x) = x * k\n  g(k) = f(1)\n  g(2)\nr = outer(3)", caller_binds("f", "k", "'g'")),
    ("a-nested-function-called-in-a-for-of-its-name", "outer(k) =\n  f(x) = x * k\n  for k in [5, 6] { f(1) }\n"
     "r = outer(3)", caller_binds("f", "k", "'outer'")),
    ("a-function-passed-where-only-the-top-level-binds-its-name",
     "k = 2\nf(x) = x * k\nh(fn, x) = fn(x)\nr = h(f, 3)\ng(k) = k * 2\ns = g(4) + h(f, 1)",
     {"ts": "parameter 'fn' of 'h' is called as a function, which TypeScript codegen cannot write",
      "rs": unbound("k")("rs"), "java": unbound("k")("java")}),
    ("a-for-variable-around-a-helper-reaching-no-reader-of-it",
     "k = 2\nf(x) = x * 3\nh(fn, x) = fn(x)\nv = for k in [1, 2] { h(f, k) }",
     {target: f"parameter 'fn' of 'h' is called as a function, which {WORDS[target]} codegen cannot write"
      for target in ("ts", "rs", "java")}),
    # A `use` in a body binds its name once the body runs, for the rest of the run; a
    # `use` of a module or member the script does not have fails where it runs.
    ("a-use-in-a-body-that-never-runs", "d(x) = x * 10\nf(x) =\n  use deriv as d from calc\n  1\na = d(2)", None),
    ("a-use-in-a-body-that-runs-beside-a-call-outside-it",
     "d(x) = x * 10\nf(x) =\n  use deriv as d from calc\n  1\na = d(2)\nb = f(1)",
     everywhere("'d' is bound by a `use` in function 'f', which the script keeps for the rest of the run once 'f' has "
                "run: {word} codegen binds it inside 'f' only, and cannot write this call of 'd' as the script makes "
                "it")),
    ("a-use-in-a-body-returning-before-it",
     "d(x) = x * 10\nf(x) =\n  return 1\n  use deriv as d from calc\na = d(2)\nb = f(1)",
     everywhere("'d' is bound by a `use` in function 'f', which the script keeps for the rest of the run once 'f' has "
                "run: {word} codegen binds it inside 'f' only, and cannot write this call of 'd' as the script makes "
                "it")),
    ("a-use-in-a-body-called-after-it", "d(x) = x * 10\nf(x) =\n  use deriv as d from calc\n  d(x, \"x\")\n"
     "b = f(\"x^3\")",
     {target: f"built-in 'deriv' is not supported for {WORDS[target]}" for target in ("js", "ts", "rs", "java")}),
    ("a-use-of-a-missing-module-in-a-body-run-from-a-placeholder", "f(n) =\n  use sqrt from math\nt = \"[{f(1)}]\"",
     everywhere("No such module or domain 'math'")),
    ("a-use-of-a-missing-member-in-a-body-never-run", "f(n) =\n  use nosuch from calc\n  n\nt = 1",
     everywhere("no such function 'nosuch' in domain 'calc'")),
    # A name a `use` binds to a member of a family calls it from where the `use` stands.
    ("a-use-alias-after-a-call-of-a-function-of-that-name",
     "d(x) = x * 2\nr = d(3)\nuse trapz as d from array\ns = 1", None),
    ("a-body-calling-a-use-alias-and-a-function-of-its-name",
     "d(x) = x * 2\nh(x) = d(x)\na = h(1)\nuse norm as d from array\nb = h([3, 4])",
     everywhere("Function 'h' calls 'd', which names another function at another call of 'h': {word} codegen cannot "
                "write the call as the script makes it")),
    ("a-use-alias-read-as-a-value", "use trapz as d from array\nt = d",
     {**{target: "'d' is read where nothing binds it (the script reads it as 1 d), which "
                 f"{WORDS[target]} codegen cannot write" for target in ("py", "js", "ts")},
      **{target: f"'d' is not a variable in scope here ({WORDS[target]} codegen reads only parameters and earlier "
                 "variables of the same function)" for target in ("rs", "java")}}),
    ("a-use-alias-shown-in-a-text", "use trapz as m from array\nt = \"{m} and {m * 2}\"", None),
    # An equation called as a function reads the constants where it is called, as a body does.
    ("an-equation-called-in-a-sweep-of-a-constant-it-reads",
     f"{COST}\nv = for rate in [0.3, 1.7, 2.4] {{ cost(n = 10) }}", equation_reads("the top level")),
    ("an-equation-called-under-a-where-binding-a-constant-it-reads", f"{COST}\nr = cost(n = 10) where rate = 2.4",
     equation_reads("the top level")),
    ("an-equation-called-by-a-function-with-a-parameter-of-the-constant",
     f"{COST}\nf(rate) = cost(n = 10)\ns = f(2.4)", equation_reads("'f'")),
    ("an-equation-called-by-a-function-assigning-the-constant",
     f"{COST}\ng(x) =\n  rate = 1.7\n  cost(n = x)\nu = g(10)", equation_reads("'g'")),
    ("an-equation-called-in-a-text-under-a-where", f"{COST}\nt = \"{{cost(n = 2)}}\" where rate = 1.7",
     equation_reads("the top level")),
    ("an-equation-reading-a-constant-bound-again", f"{COST}\nrate = 1.7\nr1 = cost(n = 10)\n"
     "v = for j in [0.3, 2.4] { cost(n = j) }",
     {"rs": unbound("rate")("rs"), "java": unbound("rate")("java"),
      "ts": "for-expressions are not supported for TypeScript"}),
    # A placeholder calling an equation is code the script evaluates.
    ("an-equation-called-in-a-text", "e = \"y = 2 * x\"\nt = \"{e(x = 3)}\"", None),
    ("an-equation-called-in-texts-with-other-code",
     "e = \"y = 2 * x\"\nt = \"{e(x = 3 km/h)} and {e(x = 1.7 km/h) * 2}, { e(x = 0.3 km/h) => m/s }\"\n"
     "w = e(x = 2.4 km/h)", None),
    # The flow reads an equation's function once for all its calls: given a plain number
    # and a speed, its result may hold either, which a conversion in a text cannot show.
    ("an-equation-called-with-two-dimensions-and-converted-in-a-text",
     "e = \"y = 2 * x\"\nt = \"{e(x = 3)} and { e(x = 0.3 km/h) => m/s }\"",
     everywhere("The placeholder {e(0.3 km/h) => m/s} converts 'e(0.3 km/h)', which may hold quantities of more "
                "than one dimension, to 'm/s': the script cannot convert it and keeps the text, which the generated "
                "code cannot show")),
    ("an-equation-called-in-a-text-swept-by-a-for", "e = \"y = 2 * x\"\nu = for k in [1, 2] { \"{e(x = k)}\" }",
     {target: f"for-expressions are not supported for {WORDS[target]}" for target in ("rs", "java", "ts")}),
    # A `use` in a loop of the top level binds its name for the rest of the run once the loop has run.
    ("a-use-in-a-top-level-loop-before-a-call-after-it",
     "d(e, v) = 10\ni = 0\nwhile i < 1 {\n  use deriv as d from calc\n  i = i + 1\n}\nb = d(\"x^2\", \"x\")",
     everywhere(LOOP_USE)),
    ("a-use-in-a-top-level-loop-that-never-runs", "d(x) = x * 10\ni = 0\nwhile i < 0 {\n  use trapz as d from array\n"
     "  i = i + 1\n}\nb = d(2)", everywhere(LOOP_USE)),
    ("a-use-in-a-top-level-loop-before-a-body-calling-its-name",
     "d(x) = x * 10\nh(x) = d(x) + 1\ni = 0\nwhile i < 1 {\n  use norm as d from array\n  i = i + 1\n}\nb = h([3, 4])",
     everywhere(LOOP_USE)),
    ("a-use-in-a-top-level-loop-after-calls-before-it",
     "d(x) = x * 10\na = d(2)\ni = 0\nwhile i < 0 {\n  use trapz as d from array\n  i = i + 1\n}\nb = i + 1", None),
    # Where a `where` binds a function's name, every target runs the script's binding or refuses.
    ("a-where-binding-a-function-a-body-calls", "g(x) = x + 1\nf(x) = g(x)\nd(x) = x * 100\nr = f(1) where g = d",
     everywhere("Function 'f' calls 'g' as bound where it is called, and the top level calls it with a 'g' of its own: "
                "{word} codegen cannot write what the script calls")),
    # A text of a function reads a constant of the top level bound before every call of it.
    ("a-constant-bound-before-a-function-reading-it-in-a-text", "base = 2\nf(v) = \"{v < base}\"\nr = f(3)",
     returns_text("f")),
    ("a-constant-bound-after-the-definition-before-every-call",
     "f(v) = \"speed {v + base}\"\nbase = 0.3 km/h\nr = f(1.7 km/h)\nbase = 2.4 km/h\ns = f(1 km/h)\n"
     "g(base) = base * 2\nw = g(1)", returns_text("f")),
    ("a-constant-bound-after-a-call", "f(v) = \"{v < base}\"\nr = f(3)\nbase = 2",
     everywhere("The placeholder {v < base} in function 'f' reads 'base', which the top level does not bind before "
                "'f' may first run: the generated code cannot show it as the script does")),
    ("a-constant-bound-after-a-text-calling-the-function",
     "f(v) = \"{v < base}\"\nt = \"<{f(3)}>\"\nbase = 2\nr = f(3)",
     everywhere("The placeholder {v < base} in function 'f' reads 'base', which the top level does not bind before "
                "'f' may first run: the generated code cannot show it as the script does")),
    ("a-text-reading-a-name-its-own-body-binds-after-it",
     "base = 2\nf(v) =\n  s = \"{v < base}\"\n  base = 3\n  s\nr = f(3)",
     everywhere("The placeholder {v < base} in function 'f' reads 'base', which only its caller can bind: the generated "
                "code cannot show it as the script does")),
    ("a-constant-read-in-a-text-swept-around-the-call",
     "base = 2\nf(v) = \"{v < base}\"\nr = for base in [1, 5] { f(3) }", caller_binds("f", "base", "the top level")),
]


@pytest.fixture(scope="module")
def outcomes(tmp_path_factory):
    return batched_runs(tmp_path_factory, [source for _, source, _ in ROWS])


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source", "refusals"), ROWS, ids=[name for name, _, _ in ROWS])
def test_names_stand_for_what_they_stand_for_in_the_script(target, name, source, refusals, outcomes):
    index = [row for row, _, _ in ROWS].index(name)
    if refusals is None:
        refusal = ""
    elif callable(refusals):
        refusal = refusals(target)
    else:
        refusal = refusals.get(target, "")
    assert mismatch(source, outcomes(target)[index]) == ("refused: " + refusal if refusal else "")
