"""The module object: identity across imports, its attributes, sub-interpreters, and
what every class of the module shares (final classes, no stray attributes, argument
errors)."""

import importlib
import importlib.metadata
import sys

import pytest

import korvane._core as core

# Public names in registration order; each class or function joins the list when it lands.
REGISTERED = [
    "Lineage",
    "AsymmetricMoments",
    "MomentsBackend",
    "max_skewness",
    "RationalUnit",
    "UnitRegistry",
    "Quantity",
    "QuantityVector",
    "QuantityMatrix",
    "Interpreter",
    "KvnModuleCore",
    "PruningConfig",
    "CovarianceStore",
    "DimVector",
    "UnitDefinition",
    "Expr",
    "batch_to_si_inplace",
    "step_euler_inplace",
    "batch_scale_and_shift_inplace",
    "parse_unit_expression",
    "eval_dual_number",
    "propagate_hessian_uncertainty",
    "to_arrow_record_batch",
    "convert_units_inplace",
    "dim_vector_from_dict",
    "tokenize_kvn_expression",
    "evaluate_kvn_native",
    "transpile_kvn_native",
    "export_mesh_3d_native",
    "__version__",
]
ADDED_BY_CPYTHON = {"__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__"}


def test_version():
    assert core.__version__ == "0.2.4"


def test_package_metadata_carries_the_same_version():
    # One source: the project version in CMakeLists.txt feeds both.
    assert importlib.metadata.version("korvane") == core.__version__


def test_repeated_import_returns_the_same_module():
    again = importlib.import_module("korvane._core")
    assert again is core
    saved = sys.modules.pop("korvane._core")
    try:
        reimported = importlib.import_module("korvane._core")
    finally:
        sys.modules["korvane._core"] = saved
    assert reimported is core
    assert importlib.reload(core) is core


def test_module_holds_exactly_the_registered_names_in_order():
    names = list(vars(core))
    assert set(names) - set(REGISTERED) == ADDED_BY_CPYTHON
    assert [name for name in names if name in REGISTERED] == REGISTERED


def test_module_identity():
    assert core.__name__ == "korvane._core"
    assert core.__doc__ == ""


def test_import_in_a_sub_interpreter_is_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.RunFailedError, match="ImportError.*does not support sub-interpreters"):
            interpreters.run_string(interp, "import korvane._core")
    finally:
        interpreters.destroy(interp)
    # The first interpreter keeps working.
    assert core.DimVector({"L": 1}) == core.DimVector({"L": 1})


@pytest.mark.parametrize(
    "cls",
    [
        core.Lineage,
        core.AsymmetricMoments,
        core.MomentsBackend,
        core.UnitRegistry,
        core.QuantityVector,
        core.QuantityMatrix,
        core.Interpreter,
        core.KvnModuleCore,
        core.PruningConfig,
        core.CovarianceStore,
        core.DimVector,
        core.UnitDefinition,
        core.Expr,
    ],
    ids=lambda c: c.__name__,
)
def test_final_classes_refuse_subclassing(cls):
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Derived", (cls,), {})


@pytest.mark.parametrize(
    "instance",
    [
        core.Lineage.exact(),
        core.AsymmetricMoments.exact(),
        core.MomentsBackend.measured(1.0, 1.0, 1.0),
        core.UnitRegistry(),
        core.QuantityVector([]),
        core.QuantityMatrix([[]]),
        core.Interpreter(),
        core.KvnModuleCore.from_source("m", ""),
        core.PruningConfig(),
        core.CovarianceStore(),
        core.DimVector({}),
        core.UnitDefinition("m", core.DimVector({"L": 1}), "linear"),
        core.Expr.symbol("x"),
    ],
    ids=lambda o: type(o).__name__,
)
def test_instances_without_a_dict_refuse_new_attributes(instance):
    with pytest.raises(AttributeError):
        instance.extra = 1
    assert not hasattr(instance, "__dict__")


def test_qualified_type_names():
    assert core.DimVector.__module__ == "korvane._core"
    assert core.DimVector.__qualname__ == "DimVector"
    assert core.dim_vector_from_dict.__module__ == "korvane._core"


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: core.dim_vector_from_dict(), "dim_vector_from_dict() missing 1 required argument: 'pairs'"),
        (lambda: core.dim_vector_from_dict({}, {}), "dim_vector_from_dict() takes 1 positional argument but 2 were given"),
        (lambda: core.dim_vector_from_dict(pair={}), "dim_vector_from_dict() got an unexpected keyword argument 'pair'"),
        (lambda: core.dim_vector_from_dict({}, pairs={}), "dim_vector_from_dict() got multiple values for argument 'pairs'"),
        (lambda: core.dim_vector_from_dict([]), "argument 'pairs': 'list' object cannot be converted to 'PyDict'"),
        (lambda: core.DimVector.from_pairs(), "DimVector.from_pairs() missing 1 required argument: 'pairs'"),
        (lambda: core.DimVector(), "DimVector() missing 1 required argument: 'pairs'"),
        (lambda: core.DimVector({}).to_dict(1), "DimVector.to_dict() takes no arguments (1 given)"),
        (lambda: core.DimVector.dimensionless(1), "DimVector.dimensionless() takes no arguments (1 given)"),
    ],
    ids=["missing", "surplus", "unknown-keyword", "duplicate", "unconvertible", "static-missing",
         "constructor-missing", "no-arguments-method", "no-arguments-static"],
)
def test_wrong_calls_raise_type_errors_naming_the_problem(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_a_failed_call_changes_nothing():
    vector = core.DimVector({"L": 1})
    with pytest.raises(TypeError):
        core.DimVector.from_pairs([("M", 1), ("L", "x")])
    with pytest.raises(ValueError):
        core.DimVector({"M": 1, "X": 1})
    assert vector.to_dict() == {"L": 1}


# Function text signatures, and the docstrings the module fixes word for word (None
# where a docstring is told only by its content).
FUNCTIONS = [
    ("max_skewness", "()",
     "The largest skewness a pair of half-widths can express, reached only when one side is zero."),
    ("batch_to_si_inplace", "(buf, factor)", None),
    ("step_euler_inplace", "(positions, velocities, dt)",
     "Euler integration step over flat position/velocity buffers.\nBoth buffers must be f64 and same length."),
    ("batch_scale_and_shift_inplace", "(buf, scale, shift)",
     "Scale and shift buffer elements in-place: y = val * scale + shift."),
    ("parse_unit_expression", "(expr)", None),
    ("eval_dual_number", "(val, der, op)", None),
    ("propagate_hessian_uncertainty", "(f_mean, jacobian, hessian, covariance)", None),
    ("to_arrow_record_batch", "(quantities)", ""),
    ("convert_units_inplace", "(data, src, dst)",
     "Fast batch unit conversion: converts `data` in-place from `src` to `dst`."),
    ("dim_vector_from_dict", "(pairs)", "Create a DimVector from a Python dict {symbol: exponent}."),
    ("tokenize_kvn_expression", "(stmt)", ""),
    ("evaluate_kvn_native", "(source)", ""),
    ("transpile_kvn_native", "(source, target_str)", ""),
    ("export_mesh_3d_native",
     "(title, x_label, y_label, z_label, x_grid, y_grid, z_grid, rows, cols, format)", ""),
]


@pytest.mark.parametrize(("name", "signature", "doc"), FUNCTIONS, ids=[row[0] for row in FUNCTIONS])
def test_function_signatures_and_docstrings(name, signature, doc):
    function = getattr(core, name)
    assert function.__text_signature__ == signature
    assert function.__module__ == "korvane._core"
    if doc == "":
        assert function.__doc__ in (None, "")
    elif doc is not None:
        assert function.__doc__ == doc
    else:
        assert function.__doc__

