"""KvnModuleCore: a script module built once from a source or a file, its functions
listed, inspected and invoked from Python; and evaluate_kvn_native, one script run in a
throw-away interpreter."""

import pytest

from korvane._core import KvnModuleCore, Quantity, evaluate_kvn_native
from script_bridge import loop_source_lasting, stamps_inside

SOURCE = (
    "scale = 3\n"
    "double(x) = x * 2\n"
    "@requires(x, \"x must be non-zero\")\n"
    "inverse(x) = 1 / x\n"
    "area(w: m, h: m, n) = w * h * n\n"
)


@pytest.fixture
def module():
    return KvnModuleCore.from_source("shapes", SOURCE)


# --- creation -------------------------------------------------------------------------

@pytest.mark.parametrize(
    ("file_name", "module_name"),
    [("shapes.kvn", "shapes"), ("noext", "noext"), (".hidden", ".hidden"), ("a.b.kvn", "a.b")],
    ids=["extension", "no-dot", "leading-dot", "two-dots"],
)
def test_from_file_names_the_module_after_the_file(tmp_path, file_name, module_name):
    path = tmp_path / file_name
    path.write_text("f(x) = x\n")
    loaded = KvnModuleCore.from_file(str(path))
    with pytest.raises(ValueError) as raised:
        loaded.invoke("g", [])
    assert str(raised.value) == f"'g' is not a function this module ('{module_name}') exports"


@pytest.mark.parametrize("which", ["folder", "missing"])
def test_from_file_needs_a_regular_file(tmp_path, which):
    path = str(tmp_path if which == "folder" else tmp_path / "absent.kvn")
    with pytest.raises(FileNotFoundError) as raised:
        KvnModuleCore.from_file(path)
    assert str(raised.value) == f"No such file: '{path}'"


def test_from_file_refuses_text_that_is_not_utf8(tmp_path):
    path = tmp_path / "bad.kvn"
    path.write_bytes(b"f(x) = x\n\xc3(")
    with pytest.raises(ValueError) as raised:
        KvnModuleCore.from_file(str(path))
    assert str(raised.value) == f"Failed to read {path}: invalid UTF-8 at byte 9"


def test_a_module_resolves_its_use_from_the_working_folder(tmp_path, monkeypatch):
    (tmp_path / "helpers.kvn").write_text("double(x) = x * 2\nexport double\n")
    other = tmp_path / "other"
    other.mkdir()
    (other / "helpers.kvn").write_text("double(x) = x * 100\nexport double\n")
    (other / "m.kvn").write_text("use * from helpers\nquad(x) = double(double(x))\n")
    monkeypatch.chdir(tmp_path)
    assert KvnModuleCore.from_file(str(other / "m.kvn")).invoke("quad", [1]) == 4.0


@pytest.mark.parametrize(
    ("source", "message"),
    [("f(x) = x\n)(", "Parse error: "), ("x = 1\nnope()", "Undefined function 'nope'")],
    ids=["parse", "statement"],
)
def test_a_failed_build_raises_value_error(source, message):
    with pytest.raises(ValueError) as raised:
        KvnModuleCore.from_source("m", source)
    assert str(raised.value).startswith(message)


def test_the_class_has_no_constructor():
    with pytest.raises(TypeError) as raised:
        KvnModuleCore()
    assert str(raised.value) == "No constructor defined for KvnModuleCore"
    assert KvnModuleCore.__module__ == "korvane._core"
    assert "@requires/@ensures" in KvnModuleCore.__doc__
    assert KvnModuleCore.invoke.__text_signature__ == "($self, fn_name, args)"


@pytest.mark.parametrize(
    ("name", "signature"),
    [("from_file", "(path)"), ("from_source", "(name, source)"), ("list_functions", "($self)"),
     ("get_params", "($self, fn_name)"), ("invoke", "($self, fn_name, args)")],
    ids=["from_file", "from_source", "list_functions", "get_params", "invoke"],
)
def test_member_signatures_without_documentation(name, signature):
    member = getattr(KvnModuleCore, name)
    assert member.__text_signature__ == signature
    assert member.__doc__ in (None, "")


# --- listing and parameters -----------------------------------------------------------

@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ("x = 1\ny = 2", []),
        ("f(x) = x\nx = 1\ny = 2", ["f"]),
        ("b(x) = x\nB(x) = x\né(x) = x\na(x) = x\n_z(x) = x", ["B", "_z", "a", "b", "é"]),
    ],
    ids=["none", "only-functions", "byte-order"],
)
def test_list_functions(source, expected):
    assert KvnModuleCore.from_source("m", source).list_functions() == expected


def test_get_params(module):
    assert module.get_params("area") == ["w", "h", "n"]
    with pytest.raises(KeyError) as raised:
        module.get_params("scale")
    assert raised.value.args == ("Function 'scale' not found",)


# --- invoke ---------------------------------------------------------------------------

@pytest.mark.parametrize("args", [[4], (4,)], ids=["list", "tuple"])
def test_invoke_takes_any_sequence(module, args):
    assert module.invoke("double", args) == 8.0


def test_invoke_converts_to_declared_units(module):
    width, height, duration = evaluate_kvn_native("200 cm\n3 m\n2 s")
    area = module.invoke("area", [width, height, 1])
    assert isinstance(area, Quantity) and area.mean == 6.0 and str(area.unit) == "m^2"
    with pytest.raises(ValueError, match="^Argument for parameter 'w' of function 'area' has a unit incompatible"):
        module.invoke("area", [duration, height, 1])


@pytest.mark.parametrize(
    ("args", "parameter", "got"),
    [
        ("1 kg\n3 m", "w", "kg"),
        ("2 m\n2 s", "h", "s"),
        ("2 m\n5 m/s", "h", "m/s"),
        ("5\n3 m", "w", ""),
    ],
    ids=["mass-for-w", "time-for-h", "speed-for-h", "dimensionless-for-w"],
)
def test_a_unit_refused_by_a_declared_unit_is_named_as_got(module, args, parameter, got):
    width, height = evaluate_kvn_native(args)
    with pytest.raises(ValueError) as raised:
        module.invoke("area", [width, height, 1])
    assert str(raised.value) == (
        f"Argument for parameter '{parameter}' of function 'area' has a unit incompatible with declared unit 'm': "
        f"Unit mismatch: expected 'm', got '{got}'"
    )


@pytest.mark.parametrize(
    ("args", "message"),
    [
        ("a", "argument 'args': a str is not accepted where a sequence is expected"),
        (5, "argument 'args': 'int' object cannot be converted to 'Sequence'"),
        ({"x": 1}, "argument 'args': 'dict' object cannot be converted to 'Sequence'"),
    ],
    ids=["str", "int", "dict"],
)
def test_invoke_refuses_what_is_not_a_sequence(module, args, message):
    with pytest.raises(TypeError) as raised:
        module.invoke("double", args)
    assert str(raised.value) == message


def test_an_unconvertible_argument_stops_the_call(module):
    thing = object()
    with pytest.raises(TypeError) as raised:
        module.invoke("double", [thing])
    assert str(raised.value) == f"Cannot convert Python value {thing} to a KVN value"
    looped = []
    looped.append(looped)
    with pytest.raises(RecursionError):
        module.invoke("double", [looped])
    assert module.invoke("double", [[1, [2]]]) == [2.0, [4.0]]


@pytest.mark.parametrize(
    ("name", "args", "message"),
    [
        ("scale", [], "'scale' is not a function this module ('shapes') exports"),
        ("double", [], "Function double expects 1 args, got 0"),
        ("inverse", [0], "@requires violated: x must be non-zero"),
    ],
    ids=["not-a-function", "arity", "contract"],
)
def test_failed_calls_leave_the_module_usable(module, name, args, message):
    with pytest.raises(ValueError) as raised:
        module.invoke(name, args)
    assert str(raised.value) == message
    assert module.invoke("inverse", [4]) == 0.25


def test_a_reassigned_function_name(tmp_path):
    reassigned = KvnModuleCore.from_source("m", "f(x) = x\nf = 3")
    with pytest.raises(ValueError) as raised:
        reassigned.invoke("f", [1])
    assert str(raised.value) == (
        "'f' is listed as a function in module 'm' but its binding was reassigned to a non-function "
        "value after definition"
    )


def test_calls_do_not_change_the_module():
    counter = KvnModuleCore.from_source("m", "n = 1\nbump(x) =\n  n = n + x\n  n\n")
    assert counter.invoke("bump", [1]) == counter.invoke("bump", [1])


def test_invoke_releases_the_lock_and_from_source_holds_it():
    def build(source):
        return KvnModuleCore.from_source("m", source)

    source = loop_source_lasting(0.3, build)
    inside, duration = stamps_inside(lambda: build(source))
    assert duration > 0.15 and inside == 0

    body = "\n".join("  " + line for line in source.splitlines())
    looping = KvnModuleCore.from_source("m", f"run(x) =\n{body}\n  x\n")
    inside, duration = stamps_inside(lambda: looping.invoke("run", [1]))
    assert duration > 0.15 and inside > 10


# --- evaluate_kvn_native --------------------------------------------------------------

@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ("", []),
        ("# only a comment\n", []),
        ("f(x) = x", []),
        ('a = 1\nb = "t"\na + 1', [1.0, "t", 2.0]),
        ("f(x) = x\nf(2)\nTrue", [2.0, True]),
    ],
    ids=["empty", "comment", "only-a-function", "assignments-and-expression", "none-dropped"],
)
def test_evaluate_kvn_native_values(source, expected):
    values = evaluate_kvn_native(source)
    assert [v.mean if isinstance(v, Quantity) else v for v in values] == expected


def test_evaluate_kvn_native_failures():
    with pytest.raises(ValueError) as raised:
        evaluate_kvn_native("x = 1\nnope()")
    assert str(raised.value) == "Undefined function 'nope'"
    with pytest.raises(ValueError, match="^Parse error: "):
        evaluate_kvn_native(")(")
    with pytest.raises(TypeError, match="^argument 'source': "):
        evaluate_kvn_native(b"1")


def test_evaluate_kvn_native_calls_share_nothing():
    assert evaluate_kvn_native("zeta = 5")[0].mean == 5.0
    assert evaluate_kvn_native("zeta") == ["zeta"]
