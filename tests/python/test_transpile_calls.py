"""Calls whose meaning the script decides from what a name holds where the call runs,
in generated programs compiled and run by each target's toolchain over the stand-in
runtimes and compared with the interpreter: a `where` binding the name its own body
calls, a function called with one function given as a value (the script composes the
two), sums and differences in texts whose sides may have other dimensions, and calls of
equations with named arguments inside texts, with operators and negative numbers around
them. Each row runs on every target: it prints what the script prints, or every target
refuses it with its "Codegen error"."""

import pytest

from codegen_runs import TARGETS, batched_runs, mismatch

LANGUAGES = {"py": "Python", "rs": "Rust", "java": "Java", "js": "JavaScript", "ts": "TypeScript"}
TYPED = ("rs", "java", "ts")


def where_refused(name, reason):
    return f"The where binding '{name}' cannot be inlined without changing the result: {reason}"


NO_NAME = "the body calls '{}', and its value names no function the call could call"


def composition(call, argument, function, placeholder=""):
    inside = f" in the placeholder {{{placeholder}}}" if placeholder else ""
    return (f"The call '{call}'{inside} passes '{argument}', which may be a function given as a value, as the one "
            f"argument of '{function}': the script makes the composition of the two functions, which the generated "
            "code cannot write")


def added(placeholder, operation, left, left_held, right, right_held):
    return (f"The placeholder {{{placeholder}}} applies '{operation}' to '{left}', which may hold {left_held}, and "
            f"'{right}', which may hold {right_held}: the script cannot add them and keeps the text, which the "
            "generated code cannot show")


def parameter_called(name, function):
    return {target: f"parameter '{name}' of '{function}' is called as a function, which {LANGUAGES[target]} codegen "
                    "cannot write" for target in TYPED}


FUNCTIONS = "g(x) = x + 1\nd(x) = x * 100\n"
NORM = "sq(x) = x^2\ncube(x) = x^3\nnorm(fn) = fn(3) + fn(4)\n"
EQUATION = "cost = \"c = 0.3 * n\"\nr = cost(n = 1)\n"

# (id, script, outcome): None where every target prints what the script prints, a
# message every target refuses with, or the message per target (the others run).
ROWS = [
    # A `where` whose body calls the name it binds: the call calls what the value names
    # (a function, an equation, a parameter), or, for a value that is no name or a call
    # in a text, every target refuses.
    ("where-binds-the-function-called", FUNCTIONS + "r = g(1) where g = d", None),
    ("where-binds-the-function-called-in-a-text", FUNCTIONS + "t = \"{g(1)}\" where g = d",
     where_refused("g", "a string placeholder calls it, and text is never substituted")),
    ("where-binds-the-equation-called", "e = \"y = 2 * x\"\ne3 = \"y = 3 * x\"\nr2 = e(x = 1)\ns = e(x = 3) where e = e3",
     None),
    ("where-binds-an-equation-text-to-the-equation-called",
     "e = \"y = 2 * x\"\nr2 = e(x = 1)\ns = e(x = 3) where e = \"y = 3 * x\"", where_refused("e", NO_NAME.format("e"))),
    ("where-binds-a-number-to-the-equation-called-in-a-text",
     "e = \"y = 2 * x\"\nr2 = e(x = 1)\nt = \"{e(x = 3)}\" where e = 5", where_refused("e", NO_NAME.format("e"))),
    ("where-binds-a-number-to-the-function-called", "g(x) = x + 1\nr = g(1) where g = 5",
     where_refused("g", NO_NAME.format("g"))),
    ("where-in-a-body-binds-the-function-called", FUNCTIONS + "m(y) = g(y) where g = d\nr = m(1)", None),
    ("where-around-a-sum-binds-the-function-called",
     FUNCTIONS + "r = g(g(2)) + 0 where g = d\nd(x) = x * 7\ns = g(1.7) where g = d", None),
    ("where-binds-a-parameter-called", FUNCTIONS + "k(h, z) = g(z) where g = h\nr = k(d, 2)",
     parameter_called("h", "k")),
    ("where-binds-a-for-variable-that-would-capture-the-call", FUNCTIONS + "v = for d in [1, 2] { g(d) } where g = d",
     where_refused("g", "the for-variable 'd' around a call would capture the name of its value")),
    # The function called through the binding reads a name of the body that calls it.
    ("where-binds-a-function-reading-a-name-of-the-caller", "n = 100\nd(x) = x + n\nm(n) = g(1) where g = d\nr = m(5)",
     {target: f"Function 'd' reads 'n' as bound where it is called, and 'm' calls it with a 'n' of its own: "
              f"{LANGUAGES[target]} codegen cannot write what the script reads" for target in TARGETS}),
    ("where-binds-what-the-call-reads", FUNCTIONS + "r = g(x) * x where x = 2\ns = d(g(y)) where y = -0.3", None),
    # One function given as a value: the script's composition.
    ("one-function-passed", NORM + "r = norm(sq)", composition("norm(sq)", "sq", "norm")),
    ("one-function-passed-in-a-text", NORM + "t = \"{norm(sq)}\"",
     composition("norm(sq)", "sq", "norm", "norm(sq)")),
    ("one-function-passed-to-a-caller", FUNCTIONS + "m(h) = h(1)\nr = m(d)", composition("m(d)", "d", "m")),
    ("one-function-passed-to-a-text-that-passes-it-on",
     "s1(x) = x + 1\napply(fn, x) = fn(x)\nw(fn) = \"{apply(fn, 1)}\"\nr = w(s1)", composition("w(s1)", "s1", "w")),
    ("one-function-from-a-for-variable", NORM + "v = for h in [sq, cube] { norm(h) }",
     composition("norm(h)", "h", "norm")),
    ("a-function-passed-with-another-argument",
     "s1(x) = x + 1\napply(fn, x) = fn(x)\nt = \"{apply(s1, 1)}\"\nr = apply(s1, -2.4)", parameter_called("fn", "apply")),
    ("one-argument-that-is-no-function", "sq(x) = x^2\ncube(x) = x^3\nr = sq(cube(2))\nt = \"{sq(-1.7)}\"", None),
    # Sums and differences of dimensions a text shows.
    ("a-text-adds-a-time-to-a-length", "x = 1 m\nt = \"{x + 1 s}\"",
     added("x + 1 s", "+", "x", "a quantity in m", "1 s", "a quantity in s")),
    ("a-text-takes-a-length-from-a-plain-number", "x = 2\nt = \"{x - 1 m}\"",
     added("x - 1 m", "-", "x", "a plain number", "1 m", "a quantity with dimensions")),
    ("a-text-adds-lengths", "x = 1 m\ny = 2.4 km\nt = \"{x + y} {x - 3 cm} {-x + 0.3 m}\"", None),
    # Equation calls in texts, with every operator around them and negative arguments.
    ("an-equation-call-compared-in-a-text", EQUATION + "a = \"{cost(n = 10) < 5} {cost(n = 2) >= 0.6}\"", None),
    ("an-equation-call-with-a-negative-argument", EQUATION + "b = \"{cost(n = -3)}\"", None),
    ("an-equation-call-negated", EQUATION + "c = \"{-cost(n = 3)}\"\nd = -cost(n = 1.7)", None),
    ("an-equation-call-under-every-operator",
     EQUATION + "e = \"{cost(n = 2) == 0.6} {not (cost(n = 1) > 1)} {cost(n = 1) >= 0.3 ? 1 : 2} "
                "<{cost(n = cost(n = 2)) * 2}> {cost(n = -1.5) <= -0.4} {-cost(n = -2) != 0.6}\"", None),
    ("an-equation-of-two-names-called-in-a-text",
     "area = \"a = 2 * w * h\"\nr = area(w = 2, h = 3)\nt = \"{area(h = -1, w = 2) < 0} {not (area(w = 1, h = 1) == 2)}\"",
     None),
]


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    return batched_runs(tmp_path_factory, [source for _, source, _ in ROWS])


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source", "outcome"), ROWS, ids=[name for name, _, _ in ROWS])
def test_each_call_runs_as_the_script_or_is_refused_on_every_target(target, name, source, outcome, runs):
    index = [row for row, _, _ in ROWS].index(name)
    message = outcome.get(target) if isinstance(outcome, dict) else outcome
    assert mismatch(source, runs(target)[index]) == ("refused: " + message if message else "")
