"""The Interpreter class: scripts evaluated against persistent globals, the conversions
of their values in both directions, Python callables registered as script functions,
the calculus members, the interpreter lock and interrupting a long script."""

import gc
import math
import os
import signal
import subprocess
import sys
import threading
import time
import weakref

import numpy
import pytest

from korvane._core import (
    Interpreter,
    KvnModuleCore,
    Quantity,
    RationalUnit,
    UnitRegistry,
    evaluate_kvn_native,
    transpile_kvn_native,
)
from script_bridge import loop_source_lasting, needs_calc, stamps_inside


def returning(value):
    """An interpreter whose script function g() returns `value` from Python."""
    interpreter = Interpreter()
    interpreter.register_function(lambda: value, "g")
    return interpreter


def self_containing_list():
    items = []
    items.append(items)
    return items


# --- Python values into the script (a callback's result, read back by evaluate) ------

@pytest.mark.parametrize(
    ("value", "expected"),
    [
        (True, True),
        (numpy.bool_(False), False),
        (1, 1.0),
        (numpy.int64(3), 3.0),
        (-1.0, -1.0),
        ("abc", "abc"),
        (b"ab", [97.0, 98.0]),
        ((1, 2), [1.0, 2.0]),
        ({1}, [1.0]),
        ({"k": 1}, ["k"]),
        ([[1, "a"], [False]], [[1.0, "a"], [False]]),
        (None, None),
    ],
    ids=["bool", "numpy-bool", "int", "numpy-int", "minus-one", "str", "bytes", "tuple", "set", "dict-keys", "nested", "none"],
)
def test_python_values_become_script_values(value, expected):
    result = returning(value).evaluate("g()")[0]
    assert result == expected
    assert type(result) is type(expected)


def test_a_generator_and_nan_convert():
    assert returning(x for x in (3, 4)).evaluate("g()") == [[3.0, 4.0]]
    assert math.isnan(returning(float("nan")).evaluate("g()")[0])


def test_a_quantity_comes_back_as_a_copy():
    quantity = Interpreter().evaluate("3 m")[0]
    result = returning(quantity).evaluate("g()")[0]
    assert isinstance(result, Quantity) and result is not quantity
    assert (result.mean, str(result.unit)) == (3.0, "m")


@pytest.mark.parametrize(
    ("value", "message"),
    [
        (object(), None),
        ([1, [2, object()]], None),
        (self_containing_list(), "RecursionError: "),
    ],
    ids=["object", "nested-object", "self-containing"],
)
def test_unconvertible_results_fail_the_script(value, message):
    with pytest.raises(ValueError) as raised:
        returning(value).evaluate("g()")
    if message is None:
        culprit = value if not isinstance(value, list) else value[1][1]
        assert str(raised.value) == f"TypeError: Cannot convert Python value {culprit} to a KVN value"
    else:
        assert str(raised.value).startswith(message)


def test_an_object_whose_str_fails_is_named_by_its_type(monkeypatch):
    class Unprintable:
        def __str__(self):
            raise RuntimeError("no text")

    unraisable = []
    monkeypatch.setattr("sys.unraisablehook", unraisable.append)
    with pytest.raises(ValueError) as raised:
        returning(Unprintable()).evaluate("g()")
    assert str(raised.value) == "TypeError: Cannot convert Python value <unprintable Unprintable object> to a KVN value"
    assert [type(u.exc_value) for u in unraisable] == [RuntimeError]


def test_nesting_past_the_recursion_limit_is_a_recursion_error():
    deep = []
    for _ in range(100_000):
        deep = [deep]
    with pytest.raises(ValueError, match="^RecursionError: "):
        returning(deep).evaluate("g()")


# --- script values into Python ------------------------------------------------------

@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ("f(x) = x\nf", "f"),
        ('"x = 2" + 0', "x = 2"),
        ("1 .. 5", "1.0 .. 5.0"),
        ("True", True),
        ('"text"', "text"),
        ("[1, [True, \"a\"]]", None),
        ('use plot from plot\nplot("a")', "\U0001f4ca Korvane Live Plot: [No data points]"),
    ],
    ids=["function", "equation", "range", "bool", "string", "vector", "plot"],
)
def test_script_values_become_python_values(source, expected):
    result = Interpreter().evaluate(source)[-1]
    if expected is None:
        assert isinstance(result[0], Quantity) and result[0].mean == 1.0
        assert result[1] == [True, "a"]
    else:
        assert result == expected
        assert type(result) is type(expected)


def test_an_uncertain_quantity_becomes_a_quantity():
    result = Interpreter().evaluate("3 ± 2σ m")[0]
    assert isinstance(result, Quantity)
    assert (result.mean, str(result.unit)) == (3.0, "m")


@pytest.mark.parametrize(
    ("source", "representation", "text", "mean"),
    [
        ("100 km / 2 h", "Quantity(13.88888888888889, m * s^-1)", "13.8888888888889 m * s^-1", 50.0 * 1000 / 3600),
        ("36 W * 2 h", "Quantity(259200, J)", "259200.0 J", 72.0 * 3600),
        ("(1.5 mm) / (1 km)", "Quantity(0.0000015, )", "1.5e-6", 1.5 * (0.001 / 1000)),
        ("1 m * 1.5 * ((2 cm) / (1 km))", "Quantity(0.000030000000000000004, m)", "3.0000000000000004e-5 m",
         3.0 * (0.01 / 1000)),
        ("1.5 m ± 30 cm", "Quantity(1.5, m, uncertainty=0.3)", "1.5 ± 0.3 m", 1.5),
        ("20 degC ± 0.5 K", "Quantity(20, degC, uncertainty=0.5)", "20.0 ± 0.5 degC", 20.0),
    ],
    ids=["km-per-h", "watt-hours", "mm-per-km", "scaled-metres", "uncertainty-in-cm", "uncertainty-in-kelvin"],
)
def test_script_quantities_show_the_numbers_that_belong_beside_their_unit_texts(source, representation, text, mean):
    result = Interpreter().evaluate(source)[0]
    assert (repr(result), str(result), result.mean) == (representation, text, mean)


def test_a_vector_ten_thousand_deep_converts():
    source = "v = 0\nn = 10000\nwhile n {\n  n = n - 1\n  v = [v]\n}"
    result = Interpreter().evaluate(source)[-1]
    # Walked by hand: == and repr of such a list reach Python's recursion limit.
    depth = 0
    while isinstance(result, list):
        assert len(result) == 1
        result = result[0]
        depth += 1
    assert depth == 10000
    assert isinstance(result, Quantity) and result.mean == 0.0


# --- evaluate -------------------------------------------------------------------------

def test_globals_persist_between_evaluations():
    interpreter = Interpreter()
    first = interpreter.evaluate("x = 2\nx * 3")
    assert [q.mean for q in first] == [2.0, 6.0]
    assert interpreter.evaluate("x + 1")[0].mean == 3.0


def test_a_grammar_error_changes_nothing():
    interpreter = Interpreter()
    interpreter.evaluate("x = 2")
    with pytest.raises(ValueError, match="^Parse error: "):
        interpreter.evaluate("x = 5\n)(")
    assert interpreter.evaluate("x")[0].mean == 2.0


AMBIGUOUS_M = (
    "--> 2:1\nAmbiguous 'm' in the quantity literal `5 m`: 'm' is a registered unit symbol and also a name this "
    "script binds earlier, and KorvaneScript will not guess which one you meant. Write `5 * m` to multiply by the "
    "variable, or `5 * \"m\"` to keep the unit."
)


@pytest.mark.parametrize(
    "source, message",
    [
        ("@", "Parse error:  --> 1:2\n  |\n1 | @\n  |  ^---\n  |\n  = expected identifier"),
        ("x y", "--> 1:3\nMissing operator between 'x' and 'y': KorvaneScript does not read two bare names side by "
                "side as a product. Write `x * y` if you meant to multiply them, or add whatever operator belongs "
                "between them."),
        ("m = 2\nx = 5 m", AMBIGUOUS_M),
        ("@deprecated\nf(x) = x", "Unknown decorator '@deprecated'"),
        ("1 \u00b1 \u221e m", "Invalid uncertainty"),
    ],
    ids=["grammar", "implicit product", "shadowed unit", "decorator", "literal"],
)
def test_front_end_failures_reach_python_with_their_text(source, message):
    with pytest.raises(ValueError) as raised:
        Interpreter().evaluate(source)
    assert str(raised.value) == message


def test_statements_before_a_failure_stay_committed():
    interpreter = Interpreter()
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate("x = 7\nnope()")
    assert str(raised.value) == "Undefined function 'nope'"
    assert interpreter.evaluate("x")[0].mean == 7.0


def test_none_values_are_kept():
    assert Interpreter().evaluate("f(x) = x\n1")[0] is None


def test_wrong_argument_types_name_the_parameter():
    with pytest.raises(TypeError, match="^argument 'source': "):
        Interpreter().evaluate(1)
    with pytest.raises(TypeError, match="^argument 'base_dir': "):
        Interpreter(base_dir=1)


def test_class_shape():
    assert Interpreter.__text_signature__ == "(base_dir=None)"
    assert Interpreter.__module__ == "builtins"
    assert Interpreter.evaluate.__text_signature__ == "($self, source)"
    assert Interpreter.register_function.__text_signature__ == "($self, callback, name)"
    assert Interpreter.register_function.__doc__.startswith("Registers a Python callable as a KVN function named `name`.")


REGISTER_DOC = (
    "Registers a Python callable as a KVN function named `name`. The callable\n"
    "receives KVN argument values converted to plain Python objects (Quantity,\n"
    "float, bool, str, None, or a list) and must return a value convertible back."
)
RELOAD_DOC = (
    "Re-scans `ext/` for native plugins whose file changed since load (or the\n"
    "last reload) and installs their updated functions, without restarting\n"
    "the process. No-op if this interpreter wasn't constructed with `base_dir`.\n"
    "Returns the names of functions (re)installed."
)


@pytest.mark.parametrize(
    ("name", "signature", "doc"),
    [
        ("register_function", "($self, callback, name)", REGISTER_DOC),
        ("evaluate", "($self, source)", None),
        ("deriv", "($self, expression, var)", None),
        ("integral", "($self, expression, var)", None),
        ("solve", "($self, equation, var)", None),
        ("get_fn_params", "($self, name)", None),
        ("reload_native_ext", "($self)", RELOAD_DOC),
    ],
    ids=["register_function", "evaluate", "deriv", "integral", "solve", "get_fn_params", "reload_native_ext"],
)
def test_method_signatures_and_docstrings(name, signature, doc):
    method = getattr(Interpreter, name)
    assert method.__text_signature__ == signature
    if doc is None:
        assert method.__doc__ in (None, "")
    else:
        assert method.__doc__ == doc


# --- register_function ----------------------------------------------------------------

def test_callbacks_receive_converted_arguments():
    interpreter = Interpreter()
    seen = []
    interpreter.register_function(lambda *args: seen.append(args) or len(args), "count")
    assert interpreter.evaluate('count(1, "a", True, [2])')[0] == 4.0
    (args,) = seen
    assert isinstance(args[0], Quantity) and args[0].mean == 1.0
    assert args[1:3] == ("a", True)
    assert isinstance(args[3], list) and args[3][0].mean == 2.0


@pytest.mark.parametrize(
    ("callback", "message"),
    [
        (lambda: (_ for _ in ()).throw(ValueError("bad")), "ValueError: bad"),
        (5, "TypeError: 'int' object is not callable"),
        (lambda: 1 / 0, "ZeroDivisionError: division by zero"),
    ],
    ids=["raises", "not-callable", "zero-division"],
)
def test_a_failing_callback_fails_the_script(callback, message):
    interpreter = Interpreter()
    interpreter.register_function(callback, "g")
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate("g()")
    assert str(raised.value) == message


BASE_EXCEPTIONS = [KeyboardInterrupt, SystemExit, GeneratorExit]


@pytest.mark.parametrize("kind", BASE_EXCEPTIONS, ids=lambda kind: kind.__name__)
def test_an_exception_that_is_not_an_exception_ends_the_run_unchanged(kind):
    raised = kind("from the callback")
    calls = []

    def stop(x):
        calls.append(x)
        raise raised

    interpreter = Interpreter()
    interpreter.evaluate("x = 1")
    interpreter.register_function(stop, "stop")
    with pytest.raises(kind) as caught:
        try:
            interpreter.evaluate("y = stop(1)\nz = stop(2)")
        except Exception:  # noqa: BLE001 - what a caller of an ordinary failure writes
            pytest.fail("the exception was turned into an Exception")
    assert caught.value is raised
    assert len(calls) == 1
    assert interpreter.evaluate("x\ny") == [1.0, "y"]


class RaisingMagnitude:
    """A tensor value whose own addition raises the exception it was given."""

    def __init__(self, raised):
        self.raised = raised

    def item(self):
        return 1.0

    def __add__(self, other):
        raise self.raised


@pytest.mark.parametrize("kind", [*BASE_EXCEPTIONS, TypeError], ids=lambda kind: kind.__name__)
def test_an_exception_from_a_tensor_values_method_in_a_run(kind):
    raised = kind("from the value")
    interpreter = Interpreter()
    interpreter.register_function(lambda: Quantity(RaisingMagnitude(raised), RationalUnit({"m": 1})), "make")
    if issubclass(kind, Exception):  # an ordinary failure of the script
        with pytest.raises(ValueError, match="^TypeError: from the value$"):
            interpreter.evaluate("y = make() + 1 m")
        return
    with pytest.raises(kind) as caught:
        interpreter.evaluate("y = make() + 1 m")
    assert caught.value is raised


@pytest.mark.parametrize("kind", BASE_EXCEPTIONS, ids=lambda kind: kind.__name__)
def test_an_exception_that_is_not_an_exception_ends_a_parallel_for_unchanged(kind, tmp_path, monkeypatch):
    raised = kind("from a worker")

    def stop_at_five(x):
        if x == 5:
            raise raised
        return x

    interpreter = Interpreter()
    interpreter.register_function(stop_at_five, "g")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text("[Settings]\nparallel_threshold = 4\n")
    try:
        with pytest.raises(kind) as caught:
            interpreter.evaluate("for i in 1..200 { g(i) }")
    finally:
        (tmp_path / "korvane.conf").unlink()
        UnitRegistry.from_conf()
    assert caught.value is raised


class FailingItem:
    """A tensor value whose item(), the read of its mean, raises the exception it was given."""

    def __init__(self, raised):
        self.raised = raised

    def item(self):
        raise self.raised


# Each reads the mean of `q` on the pool's workers.
ON_THE_POOL = [
    pytest.param("for i in [1, 2, 3, 4, 5, 6, 7, 8] { sqrt(q) * i }", id="for-expression"),
    pytest.param("f(x) = sqrt(q) * x\nparallel_map(f, [1, 2, 3, 4, 5, 6, 7, 8])", id="parallel_map"),
]


@pytest.mark.parametrize("source", ON_THE_POOL)
@pytest.mark.parametrize("kind", [*BASE_EXCEPTIONS, TypeError], ids=lambda kind: kind.__name__)
def test_an_exception_from_reading_a_tensor_value_on_the_pool_is_the_run_threads(kind, source, tmp_path, monkeypatch):
    raised = kind("from item")
    interpreter = Interpreter()
    interpreter.register_function(lambda: Quantity(FailingItem(raised), RationalUnit({"m": 1})), "make")
    interpreter.evaluate("q = make()")
    with pytest.raises(kind) as on_the_run_thread:
        interpreter.evaluate("sqrt(q)")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text("[Settings]\nparallel_threshold = 4\n")
    try:
        with pytest.raises(kind) as on_the_pool:
            interpreter.evaluate(source)
    finally:
        (tmp_path / "korvane.conf").unlink()
        UnitRegistry.from_conf()
    if issubclass(kind, Exception):  # the caller's input: the same TypeError as on the run's thread
        assert str(on_the_run_thread.value).startswith("TensorBackend::mean: cannot extract a scalar via `.item()`")
        assert str(on_the_run_thread.value).endswith(": TypeError('from item')")
        assert str(on_the_pool.value) == str(on_the_run_thread.value)
    else:
        assert on_the_run_thread.value is raised
        assert on_the_pool.value is raised


def test_an_interpreter_in_a_reference_cycle_is_freed():
    class Model:
        def __init__(self):
            self.kvn = Interpreter()
            self.kvn.register_function(self.scale, "scale")

        def scale(self, x):
            return x * 2

    model = Model()
    assert model.kvn.evaluate("scale(2)")[0].mean == 4.0
    assert gc.is_tracked(model.kvn)
    assert model.scale.__self__ is model
    dead = weakref.ref(model)
    del model
    gc.collect()
    assert dead() is None


def test_the_collector_sees_the_registered_callables():
    interpreter = Interpreter()
    first, second = (lambda: 1), (lambda: 2)
    interpreter.register_function(first, "first")
    interpreter.register_function(second, "second")
    referents = gc.get_referents(interpreter)
    assert any(item is first for item in referents)
    assert any(item is second for item in referents)
    assert any(item is Interpreter for item in referents)


def test_registering_twice_releases_the_first():
    class Callback:
        def __init__(self, value):
            self.value = value

        def __call__(self):
            return self.value

    interpreter = Interpreter()
    first = Callback(1)
    dead = weakref.ref(first)
    interpreter.register_function(first, "g")
    del first
    interpreter.register_function(Callback(2), "g")
    gc.collect()
    assert dead() is None
    assert interpreter.evaluate("g()") == [2.0]


def test_a_callback_calling_back_into_its_interpreter_is_refused():
    interpreter = Interpreter()
    interpreter.evaluate("f(a) = a")
    interpreter.register_function(lambda: interpreter.evaluate("1"), "again")
    interpreter.register_function(lambda: interpreter.get_fn_params("f"), "params")
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate("again()")
    assert str(raised.value) == "RuntimeError: Already borrowed"
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate("params()")
    assert str(raised.value) == "RuntimeError: Already mutably borrowed"


def test_registered_names_never_shadow_built_ins_but_shadow_script_functions():
    interpreter = Interpreter()
    interpreter.evaluate("f(x) = x")
    interpreter.register_function(lambda *args: "python", "vector")
    interpreter.register_function(lambda *args: "python", "f")
    assert interpreter.evaluate("vector(1)")[0][0].mean == 1.0
    assert interpreter.evaluate("f(1)") == ["python"]


def test_a_callback_in_a_parallel_for_gives_the_sequential_result(tmp_path, monkeypatch):
    interpreter = Interpreter()
    interpreter.register_function(lambda x: x.mean * x.mean, "sq")
    source = "u = 1 m\nfor i in [1, 2, 3, 4, 5, 6, 7, 8] { sq(i) }"
    sequential = interpreter.evaluate(source)[-1]
    monkeypatch.chdir(tmp_path)
    conf = tmp_path / "korvane.conf"
    conf.write_text("[Settings]\nparallel_threshold = 4\n")
    try:
        parallel = interpreter.evaluate(source)[-1]
    finally:
        conf.unlink()
        UnitRegistry.from_conf()
    assert parallel == sequential == [float(i * i) for i in range(1, 9)]


# --- get_fn_params --------------------------------------------------------------------

@pytest.mark.parametrize(
    ("name", "expected"),
    [("f", ["a", "b"]), ("registered", None), ("x", None), ("unbound", None)],
    ids=["script-function", "registered", "variable", "unbound"],
)
def test_get_fn_params(name, expected):
    interpreter = Interpreter()
    interpreter.evaluate("f(a, b) = a + b\nx = 2")
    interpreter.register_function(lambda: 1, "registered")
    assert interpreter.get_fn_params(name) == expected


# --- deriv, integral, solve -----------------------------------------------------------

@needs_calc
def test_deriv_integral_and_solve():
    interpreter = Interpreter()
    derivative = interpreter.deriv("x^2", "x")
    assert evaluate_kvn_native(f"x = 3\n{derivative}")[-1].mean == 6.0
    assert float(interpreter.solve("2*x + 4 = 10", "x")) == 3.0
    antiderivative = interpreter.integral("2*x", "x")
    assert evaluate_kvn_native(f"x = 3\n{antiderivative}")[-1].mean == 9.0


@needs_calc
@pytest.mark.parametrize(
    ("method", "expression", "name", "value_at_3"),
    [
        ("deriv", "depth^2", "depth", 6.0),
        ("deriv", "sin(delta)", "delta", math.cos(3.0)),
        ("deriv", "deg^3 + eg", "deg", 27.0),
        ("deriv", "x^2", "dx", 6.0),
        ("integral", "2*dist", "dist", 9.0),
        ("integral", "exp(day)", "day", math.exp(3.0)),
        ("integral", "2*x", "dx", 9.0),
        ("solve", "2*depth + 4 = 10", "depth", 3.0),
        ("solve", "2*x + 4 = 10", "dx", 3.0),
    ],
    ids=["deriv-depth", "deriv-delta", "deriv-deg-beside-eg", "deriv-dx", "integral-dist", "integral-day",
         "integral-dx", "solve-depth", "solve-dx"],
)
def test_a_name_beginning_with_d_is_the_variable_where_the_text_holds_it(method, expression, name, value_at_3):
    result = getattr(Interpreter(), method)(expression, name)
    if method == "solve":
        assert float(result) == value_at_3
        return
    variable = name if name in expression else name[1:]
    assert evaluate_kvn_native(f"{variable} = 3\n{result}")[-1].mean == pytest.approx(value_at_3, rel=1e-15)


@needs_calc
def test_texts_are_never_spliced_into_script():
    interpreter = Interpreter()
    with pytest.raises(ValueError) as raised:
        interpreter.deriv('x", "x")\nuse * from "nothere"\nderiv("x', "x")
    assert "nothere'" not in str(raised.value)
    assert not str(raised.value).startswith("No such module or domain")
    try:
        interpreter.deriv("{use integral from calc}x", "x")
    except ValueError:
        pass
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate('integral("x", "x")')
    assert str(raised.value) == "Undefined function 'integral'"


@needs_calc
@pytest.mark.parametrize(
    ("method", "args", "name"),
    [
        ("deriv", ("sin(x)", 'x"'), 'x"'),
        ("deriv", ("x^2", "2"), "2"),
        ("deriv", ("x^2", ""), ""),
        ("integral", ("x^2", "x y"), "x y"),
        ("integral", ("x^2", "inf"), "inf"),
        ("solve", ("2*x = 4", "NaN"), "NaN"),
        ("solve", ("2*x = 4", "x + 1"), "x + 1"),
        ("integral", ("x^2", "if"), "if"),
        ("solve", ("2*x = 4", "then"), "then"),
        ("integral", ("x^2", "True"), "True"),
        ("deriv", ("x", "False"), "False"),
        ("deriv", ("e^2 + e", "e"), "e"),
        ("solve", ("pi = 2", "pi"), "pi"),
    ],
    ids=["deriv-quote", "deriv-number", "deriv-empty", "integral-two-names", "integral-inf", "solve-nan",
         "solve-sum", "integral-script-word", "solve-script-word", "integral-true", "deriv-false", "deriv-e",
         "solve-pi"],
)
def test_a_variable_that_is_no_name_is_refused(method, args, name):
    with pytest.raises(ValueError) as raised:
        getattr(Interpreter(), method)(*args)
    assert str(raised.value) == f"Invalid variable name '{name}'"


def number_of(value):
    return value.mean if isinstance(value, Quantity) else float(value)


@needs_calc
@pytest.mark.parametrize(
    ("definitions", "integrand", "jumps"),
    [
        ('f(x) = "2" > "10" ? x : 0', "f(x)", []),
        ('f(x) = if "1e3" == "1000" then 1 else x', "f(x)", []),
        ('f(x) = (x : .1f) == "0.5" ? 1 : 0', "f(x)", [0.45, 0.55]),
        ('f(x) = integral("t^2", "t", 0, x)', "f(x)", []),
        ("t = 1\ng(x) = x + t\nf(x) = (x where t = 10)", "f(g(x))", []),
        ("t = 1\nf(x) = (x + t) * (x where t = 10)", "f(f(x))", []),
        ("k = 2\nh(x) = x * k\nf(x) = h(x) where k = 3", "f(x) + h(x)", []),
    ],
    ids=["strings-order-by-bytes", "strings-differ", "format-gives-a-string", "nested-integral", "where-of-an-argument",
         "where-of-the-same-function", "where-seen-by-a-callee"],
)
def test_a_definite_integral_of_user_functions_integrates_what_the_script_computes(definitions, integrand, jumps):
    """SciPy's quad over the script's own values of the integrand is the oracle."""
    quad = pytest.importorskip("scipy.integrate").quad
    interpreter = Interpreter()
    interpreter.evaluate("use * from calc\n" + definitions)
    got = interpreter.evaluate(f'integral("{integrand}", "x", 0, 1)')[-1]
    pointwise = Interpreter()
    pointwise.evaluate("use * from calc\n" + definitions)

    def value(x):
        return number_of(pointwise.evaluate(integrand.replace("(x)", f"({x!r})"))[-1])

    expected, _ = quad(value, 0, 1, points=jumps or None, epsabs=1e-12, epsrel=1e-12, limit=200)
    assert got == pytest.approx(expected, rel=1e-8, abs=1e-10)


@needs_calc
@pytest.mark.parametrize(
    ("definitions", "call", "unit", "integrand", "a", "b"),
    [
        ("", 'integral("(200 N/m) * x", "x", 0 cm, 10 cm)', "J", lambda x: 200 * x, 0, 0.1),
        ("", 'integral("(200 N/m) * x", "x", 0 m, 0.1 m)', "J", lambda x: 200 * x, 0, 0.1),
        ("", 'integral("(200 N/m) * x", "x", 0, 100 mm)', "J", lambda x: 200 * x, 0, 0.1),
        ("P(t) = 5 kW * (1 - exp(-t / (10 s)))", 'integral("P(t)", "t", 0 s, 60 s)', "J",
         lambda t: 5000 * (1 - math.exp(-t / 10)), 0, 60),
        ("P(t) = 5 kW * (1 - exp(-t / (10 s)))", 'integral("P(t)", "t", 0 s, 1 min)', "J",
         lambda t: 5000 * (1 - math.exp(-t / 10)), 0, 60),
        ("", 'integral("4.9 kg*m/s^2 * t", "t", 0 s, 2 s)', "kg*m", lambda t: 4.9 * t, 0, 2),
        ("", 'integral("x^2", "x", 1 km, 2000 m)', "m^3", lambda x: x * x, 1000, 2000),
    ],
    ids=["spring-cm", "spring-m", "spring-plain-lower", "power-s", "power-min", "force-after-unit", "km-and-m"],
)
def test_a_definite_integral_over_bounds_in_units_is_a_quantity(definitions, call, unit, integrand, a, b):
    """SciPy's quad of the same integrand in SI numbers is the oracle."""
    quad = pytest.importorskip("scipy.integrate").quad
    interpreter = Interpreter()
    interpreter.evaluate("use * from calc\n" + definitions)
    got = interpreter.evaluate(call)[-1]
    assert isinstance(got, Quantity)
    converted = interpreter.evaluate(f"{call} => {unit}")[-1]
    assert str(converted.unit) == unit
    expected, _ = quad(integrand, a, b, epsabs=0, epsrel=1e-13)
    assert converted.mean == pytest.approx(expected, rel=1e-9)


@needs_calc
def test_a_definite_integral_over_plain_bounds_stays_a_float_only_for_a_plain_integrand():
    interpreter = Interpreter()
    got = interpreter.evaluate('use * from calc\nintegral("2*t", "t", 0, 3)\nintegral("3 m/s", "s", 1, 2)')
    assert type(got[1]) is float and got[1] == 9.0
    assert isinstance(got[2], Quantity) and str(got[2].unit) == "m"
    assert got[2].mean == pytest.approx(3 * math.log(2), rel=1e-14)
    with pytest.raises(ValueError, match="^Unit mismatch: expected 'm', got 's'$"):
        interpreter.evaluate('integral("x", "x", 1 m, 2 s)')


@needs_calc
def test_after_one_deriv_evaluate_calls_it_without_use():
    interpreter = Interpreter()
    with pytest.raises(ValueError, match="^Undefined function 'deriv'$"):
        interpreter.evaluate('deriv("x^2", "x")')
    interpreter.deriv("x", "x")
    assert interpreter.evaluate('deriv("x^2", "x")') == [interpreter.deriv("x^2", "x")]


# --- the interpreter lock and interrupts ---------------------------------------------

def test_evaluate_releases_the_lock_while_the_script_runs():
    interpreter = Interpreter()
    source = loop_source_lasting(0.3, interpreter.evaluate)
    inside, duration = stamps_inside(lambda: interpreter.evaluate(source))
    assert duration > 0.15
    assert inside > 10


def test_evaluate_kvn_native_holds_the_lock_throughout():
    source = loop_source_lasting(0.3, evaluate_kvn_native)
    inside, duration = stamps_inside(lambda: evaluate_kvn_native(source))
    assert duration > 0.15
    assert inside == 0


@needs_calc
def test_deriv_releases_the_lock():
    interpreter = Interpreter()
    # A longer text until the derivative lasts long enough to watch.
    for terms in (1600, 6400, 25600):
        text = " + ".join(f"x^{k}*sin({k}*x)" for k in range(1, terms))
        inside, duration = stamps_inside(lambda: interpreter.deriv(text, "x"), margin=0.01)
        if duration >= 0.1:
            break
    assert duration >= 0.1
    assert inside > 0


TRIPLE_LOOP = (
    "a = 9999\nwhile a {\n  b = 9999\n  while b {\n    c = 9999\n"
    "    while c {\n      c = c - 1\n    }\n    b = b - 1\n  }\n  a = a - 1\n}"
)


def test_ctrl_c_ends_a_long_evaluation(default_sigint):
    interpreter = Interpreter()
    interpreter.evaluate("x = 1")
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            interpreter.evaluate(TRIPLE_LOOP)
    finally:
        timer.cancel()
    assert time.perf_counter() - start < 1.2
    # The interpreter stays usable and the interrupted statement left nothing behind.
    assert interpreter.evaluate("x")[0].mean == 1.0
    assert interpreter.evaluate("b") == ["b"]


# The tests that send themselves SIGINT, in a run started with SIGINT ignored (as nohup
# and a shell's background jobs start it): each installs Python's own handler first.
SELF_SIGNALLING_TESTS = [
    "tests/python/test_interpreter.py::test_ctrl_c_ends_a_long_evaluation",
    "tests/python/test_paths.py::test_ctrl_c_ends_the_sampling_at_once_and_writes_nothing[export3d]",
]


def test_tests_that_send_themselves_sigint_pass_in_a_run_that_ignores_it():
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    result = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *SELF_SIGNALLING_TESTS],
        cwd=repo,
        capture_output=True,
        text=True,
        timeout=120,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN),
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"{len(SELF_SIGNALLING_TESTS)} passed" in result.stdout


def interrupt_thirty_conversions():
    """Interrupts the conversion of 30 results of a million items each about a third of
    the way through; the seconds from the signal to the exception, and the number of
    memory blocks the interpreter held before."""
    interpreter = Interpreter()
    interpreter.evaluate("use * from array\nv = linspace(0, 1, 1000000)")
    start = time.perf_counter()
    interpreter.evaluate("v")
    one = time.perf_counter() - start
    signalled = []

    def handler(signum, frame):
        signalled.append(time.perf_counter())
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    blocks = sys.getallocatedblocks()
    try:
        signal.setitimer(signal.ITIMER_REAL, 10 * one)
        with pytest.raises(KeyboardInterrupt):
            interpreter.evaluate("v\n" * 30)
        ended = time.perf_counter()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    return ended - signalled[0], blocks


def wait_until(condition, seconds=20):
    until = time.monotonic() + seconds
    while not condition() and time.monotonic() < until:
        time.sleep(0.02)
    return condition()


@pytest.mark.parametrize("enabled", [True, False], ids=["collector enabled", "collector disabled"])
def test_ctrl_c_ends_the_conversion_of_many_large_results_before_they_are_freed(enabled):
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        after_signal, blocks = interrupt_thirty_conversions()
        # Freeing the ten million objects made so far took over a second; they go after.
        assert after_signal < 0.5
        # They do go, and the collector is left as it was found.
        assert wait_until(lambda: sys.getallocatedblocks() < blocks + 100_000 and gc.isenabled() is enabled)
    finally:
        gc.enable() if was else gc.disable()


def test_a_child_forked_while_an_interrupted_conversion_is_freed_frees_it_too():
    after_signal, blocks = interrupt_thirty_conversions()
    assert after_signal < 0.5
    child = os.fork()
    if child == 0:
        status = 1
        try:
            freed = wait_until(lambda: sys.getallocatedblocks() < blocks + 100_000 and gc.isenabled())
            status = 0 if freed else 2
        finally:
            os._exit(status)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert wait_until(lambda: sys.getallocatedblocks() < blocks + 100_000 and gc.isenabled())


def test_a_signal_handler_ends_a_run_that_holds_the_lock():
    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    start = time.perf_counter()
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            evaluate_kvn_native(TRIPLE_LOOP)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.perf_counter() - start < 1.2


def run_from_file(source, folder):
    path = folder / "endless.kvn"
    path.write_text(source)
    return KvnModuleCore.from_file(str(path))


# Every way of running a script that holds the interpreter lock throughout ends at
# Ctrl-C (a signal handler that raises).
@pytest.mark.parametrize(
    "run",
    [
        pytest.param(lambda source, folder: evaluate_kvn_native(source), id="evaluate_kvn_native"),
        pytest.param(lambda source, folder: transpile_kvn_native(source, "py"), id="transpile_kvn_native"),
        pytest.param(lambda source, folder: KvnModuleCore.from_source("m", source), id="from_source"),
        pytest.param(run_from_file, id="from_file"),
    ],
)
def test_a_signal_handler_ends_every_run_that_holds_the_lock(run, tmp_path):
    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            run(TRIPLE_LOOP, tmp_path)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


# One element of a parallel for-expression: 20 rounds of a 999-step loop.
SLOW_ELEMENT = "f(n) =\n  c = n\n  while c {\n    b = 999\n    while b {\n      b = b - 1\n    }\n    c = c - 1\n  }\n  c\n"
LONG_PARALLEL_FOR = "for i in 1..100000 { f(20) }"


def test_ctrl_c_ends_a_parallel_for_while_another_thread_runs_one(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text("[Settings]\nparallel_threshold = 4\n")
    started = threading.Event()
    stop = threading.Event()

    def keep_going(x):
        started.set()
        if stop.is_set():
            raise KeyboardInterrupt
        return x

    other = Interpreter()
    other.evaluate(SLOW_ELEMENT)
    other.register_function(keep_going, "keep_going")
    outcome = []

    def background():
        try:
            other.evaluate("for i in 1..100000 { keep_going(f(20)) }")
        except KeyboardInterrupt:
            outcome.append("stopped")

    thread = threading.Thread(target=background)
    thread.start()
    interpreter = Interpreter()
    interpreter.evaluate(SLOW_ELEMENT)

    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        assert started.wait(10)
        start = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        with pytest.raises(KeyboardInterrupt):
            interpreter.evaluate(LONG_PARALLEL_FOR)
        # This thread's run ended first, long before either loop could finish.
        assert thread.is_alive()
        assert time.perf_counter() - start < 5
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        stop.set()
        thread.join()
        (tmp_path / "korvane.conf").unlink()
        UnitRegistry.from_conf()
    assert outcome == ["stopped"]


def test_a_script_on_another_thread_never_takes_the_lock_to_check_for_signals(tmp_path):
    done = tmp_path / "done.obj"
    interpreter = Interpreter()
    started = threading.Event()
    interpreter.register_function(lambda: started.set(), "started")
    source = (
        "started()\n"
        + loop_source_lasting(0.2, interpreter.evaluate)
        + f'\nuse export3d from plot\nexport3d("x", "{done}", "obj")'
    )
    thread = threading.Thread(target=interpreter.evaluate, args=(source,))
    previous = sys.getswitchinterval()
    finished_meanwhile = False
    thread.start()
    try:
        assert started.wait(10)
        # From here this thread keeps the interpreter lock but for a moment every half
        # second (the look at the file): the script runs to its end only if it never
        # asks for the lock on the way.
        sys.setswitchinterval(60)
        for _ in range(8):
            until = time.perf_counter() + 0.5
            while time.perf_counter() < until:
                pass
            finished_meanwhile = done.exists()
            if finished_meanwhile:
                break
    finally:
        sys.setswitchinterval(previous)
        thread.join()
    assert finished_meanwhile


@pytest.mark.parametrize("enabled", [True, False], ids=["collector enabled", "collector disabled"])
def test_returning_a_vector_leaves_the_cycle_collector_as_it_found_it(enabled):
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        values = Interpreter().evaluate("use * from array\nlinspace(0, 1, 5000)")
        assert gc.isenabled() is enabled
        assert len(values[-1]) == 5000
    finally:
        gc.enable() if was else gc.disable()
