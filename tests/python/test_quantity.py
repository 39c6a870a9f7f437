"""The Python class Quantity: construction, attributes, text forms and pickling; its
operators, functions and comparisons; and quantities whose value is any Python object
(the tensor backend)."""

import copy
import decimal
import gc
import math
import operator
import pickle
import subprocess
import sys
import weakref

import numpy
import pytest
import uncertainties
from hypothesis import given, settings
from hypothesis import strategies as st
from uncertainties import umath

from korvane._core import Interpreter, Quantity, QuantityMatrix, QuantityVector, RationalUnit, UnitRegistry

M = RationalUnit({"m": 1})
S = RationalUnit({"s": 1})
D = RationalUnit({})
KM = RationalUnit({"m": 1}, scale=1000.0, display_name="km")
DEG_C = RationalUnit({"K": 1}, offset=273.15, display_name="degC")
PERCENT = RationalUnit({}, scale=0.01)
DEGREE = RationalUnit({"rad": 1}, scale=math.pi / 180, display_name="deg")


ITEM_FAILURE = (
    "TensorBackend::{}: cannot extract a scalar via `.item()` \u2014 likely a multi-element magnitude, but could "
    "also indicate a non-numeric or unsupported value type; array-valued native uncertainty backends are not yet "
    "supported: {}"
)


# --- construction, attributes, text and pickling ------------------------------------------


@pytest.mark.parametrize(
    ("make", "mean", "std_dev", "model"),
    [
        (lambda: Quantity(5.0, M), 5.0, 0.0, "gaussian"),
        (lambda: Quantity(5, M), 5.0, 0.0, "gaussian"),
        (lambda: Quantity(True, M), 1.0, 0.0, "gaussian"),
        (lambda: Quantity(magnitude=5.0, unit=M), 5.0, 0.0, "gaussian"),
        (lambda: Quantity(5.0, M, 0.1), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(mean=5.0, unit=M, std_dev=0.1), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(5.0, M, -0.1), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(5.0, M, float("nan")), 5.0, 0.0, "gaussian"),
        (lambda: Quantity(5.0, M, float("inf")), 5.0, 0.0, "gaussian"),
        (lambda: Quantity(5.0, M, 0.0, mode="monte_carlo"), 5.0, 0.0, "monte_carlo"),
        (lambda: Quantity(5.0, M, 0.1, mode="Unscented"), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(5.0, M, 0.1, mode=" unscented"), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(5.0, M, 0.1, mode="montecarlo"), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(5.0, M, 0.1, mode="moments"), 5.0, 0.1, "gaussian"),
        (lambda: Quantity(5.0, M, magnitude=7.0), 7.0, 0.0, "gaussian"),
        (lambda: Quantity(5.0, M, mean=7.0, magnitude=8.0), 8.0, 0.0, "gaussian"),
        (lambda: Quantity(5.0, M, 0.2, uncertainty=0.3, std_dev=0.4), 5.0, 0.3, "gaussian"),
        (lambda: Quantity(numpy.float64(3.0), M), 3.0, 0.0, "gaussian"),
        (lambda: Quantity(numpy.int64(3), M), 3.0, 0.0, "tensor"),
        (lambda: Quantity(numpy.array([1.0]), M, numpy.array([0.5])), 1.0, 0.5, "tensor"),
        (lambda: Quantity(5.0, M, 0.1, "monte_carlo", 10, "surplus", bogus=1), None, None, "monte_carlo"),
    ],
    ids=["float", "int", "bool", "keywords", "spread", "spread-keywords", "negative-spread", "nan-spread",
         "inf-spread", "monte-carlo-zero", "mode-case", "mode-blank", "mode-spelling", "mode-moments",
         "magnitude-wins", "magnitude-over-mean", "uncertainty-over-std-dev", "numpy-float", "numpy-int",
         "numpy-arrays", "surplus-ignored"],
)
def test_constructor_forms(make, mean, std_dev, model):
    q = make()
    assert q.uncertainty_model == model
    if mean is not None:
        assert q.mean == q.magnitude == pytest.approx(mean)
        assert q.std_dev == q.uncertainty == pytest.approx(std_dev)


@pytest.mark.parametrize(
    ("arguments", "one_sample"),
    [({}, False), ({"samples": 1}, True), ({"samples": -1}, False), ({"samples": 1.0}, False),
     ({"samples": numpy.uint8(1)}, True)],
    ids=["default", "one", "negative", "float", "numpy-index"],
)
def test_monte_carlo_sample_counts(arguments, one_sample):
    q = Quantity(5.0, M, 0.1, "monte_carlo", **arguments)
    assert q.uncertainty_model == "monte_carlo"
    if one_sample:
        assert q.std_dev == 0.0  # the spread of a single sample
    else:
        assert q.std_dev == pytest.approx(0.1, rel=0.2)  # 1000 draws


def test_monte_carlo_without_samples_reads_as_an_empty_sample_set():
    q = Quantity(5.0, M, 0.1, mode="monte_carlo", samples=0)
    assert q.mean == 0.0
    assert math.isnan(q.std_dev)


@pytest.mark.parametrize(
    ("make", "error", "message"),
    [
        (lambda: Quantity(5.0, "m"), ValueError, "unit is required and must be a RationalUnit"),
        (lambda: Quantity(5.0), ValueError, "unit is required and must be a RationalUnit"),
        (lambda: Quantity(5.0, M, unit="m"), ValueError, "unit is required and must be a RationalUnit"),
        (lambda: Quantity(2**1100, M), OverflowError, "int too large to convert to float"),
        (lambda: Quantity(5.0, M, float("inf"), "monte_carlo"), ValueError,
         "variation parameter is non-finite in (log)normal distribution"),
        (lambda: Quantity(5.0, M, float("nan"), mode="monte_carlo"), ValueError,
         "variation parameter is non-finite in (log)normal distribution"),
        (lambda: Quantity(5.0, M, 0.1, "monte_carlo", 2**62), MemoryError, None),
    ],
    ids=["unit-text", "no-unit", "unit-keyword-replaces", "huge-int", "monte-carlo-inf", "monte-carlo-nan",
         "samples-beyond-memory"],
)
def test_constructor_refusals(make, error, message):
    with pytest.raises(error) as raised:
        make()
    if message is not None:
        assert str(raised.value) == message
    assert Quantity(1.0, M).mean == 1.0  # the module goes on working


def test_unscented_mode_and_a_str_spread():
    q = Quantity(5.0, M, 0.1, mode="unscented")
    assert q.uncertainty_model == "unscented"
    assert q.mean == pytest.approx(5.0)
    odd = Quantity(5.0, M, "abc")
    assert odd.uncertainty_model == "tensor"
    assert odd.mean == 5.0


def test_copy_form_keeps_sources_and_class():
    class Length(Quantity):
        pass

    q = Quantity(2.0, M, 0.1)
    same = Quantity(q, unit=KM, mode="monte_carlo")
    assert same.unit == M and same.std_dev == pytest.approx(0.1)
    assert (q - same).std_dev == 0.0  # fully correlated
    derived = Length(q)
    assert type(derived) is Length
    assert type(derived + q) is Quantity
    derived.note = "attributes of its own"
    assert derived.note == "attributes of its own"


@pytest.mark.parametrize(
    ("q", "text", "representation"),
    [
        (Quantity(5.0, M), "5.0 m", "Quantity(5, m)"),
        (Quantity(5.0, M, 0.1), "5.00 ± 0.10 m", "Quantity(5, m, uncertainty=0.1)"),
        (Quantity(1.0, D), "1.0", "Quantity(1, )"),
        (Quantity(-0.0, M), "0.0 m", "Quantity(-0, m)"),
        (Quantity(1.0, KM), "1.0 km", "Quantity(1, km)"),
        (Quantity(1234.5, M, 25), "1230 ± 30 m", "Quantity(1234.5, m, uncertainty=25)"),
        (Quantity(12.3456, M, 0.00015), "12.34560 ± 0.00015 m", "Quantity(12.3456, m, uncertainty=0.00015)"),
    ],
    ids=["exact", "uncertain", "dimensionless", "negative-zero", "display-name", "tens", "two-digits"],
)
def test_text_forms(q, text, representation):
    assert str(q) == text
    assert repr(q) == representation


H = RationalUnit({"s": 1}, scale=3600.0, display_name="h")
MM = RationalUnit({"m": 1}, scale=0.001, display_name="mm")
W = RationalUnit({"kg": 1, "m": 2, "s": -3}, display_name="W")
KN = RationalUnit({"kg": 1, "m": 1, "s": -2}, scale=1000.0)


@pytest.mark.parametrize(
    ("make", "text", "representation"),
    [
        (lambda: Quantity(100.0, KM) / Quantity(2.0, H), "13.8888888888889 m * s^-1",
         "Quantity(13.88888888888889, m * s^-1)"),
        (lambda: Quantity(36.0, W) * Quantity(2.0, H), "259200.0 J", "Quantity(259200, J)"),
        (lambda: Quantity(1.5, MM) / Quantity(1.0, KM), "1.5e-6", "Quantity(0.0000015, )"),
        (lambda: Quantity(2.0, KM, 0.1) * Quantity(1.0, KM), "2000000 ± 100000 m^2",
         "Quantity(2000000, m^2, uncertainty=100000)"),
        (lambda: Quantity(3.0, KN, 0.5), "3000 ± 500 N", "Quantity(3, kN, uncertainty=0.5)"),
        (lambda: Quantity(2.0, KM) * Quantity(3.0, D), "6.0 km", "Quantity(6, km)"),
    ],
    ids=["km-per-h", "watt-hours", "mm-per-km", "square-km-uncertain", "prefix-names-the-scale",
         "display-name-kept"],
)
def test_repr_writes_the_numbers_that_belong_beside_its_unit_text(make, text, representation):
    q = make()
    assert str(q) == text
    assert repr(q) == representation
    # The numbers are those of str; what the quantity holds is unchanged.
    back = pickle.loads(pickle.dumps(q))
    assert (back.mean, back.std_dev, back.unit) == (q.mean, q.std_dev, q.unit)
    assert repr(back) == representation


def test_units_come_from_the_cache_and_core_units_are_fresh():
    q = Quantity(1.0, M)
    assert q.unit is q.unit
    assert q.unit is Quantity(2.0, RationalUnit({"m": 1})).unit
    assert q.core_unit is not q.core_unit
    assert q.core_unit == q.core_unit == M


def test_attributes_are_read_only():
    q = Quantity(1.0, M)
    with pytest.raises(AttributeError):
        q.mean = 2.0
    assert q.mean == 1.0


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, lambda q: pickle.loads(pickle.dumps(q))],
                         ids=["copy", "deepcopy", "pickle"])
@pytest.mark.parametrize("unit", [KM, DEG_C, M], ids=["km", "degC", "m"])
def test_copies_keep_the_unit_and_draw_a_fresh_source(duplicate, unit):
    q = Quantity(1.5, unit, 0.2)
    twin = duplicate(q)
    assert type(twin) is Quantity
    assert twin.core_unit == unit
    assert twin.unit.to_string() == unit.to_string()
    assert (twin.mean, twin.std_dev) == (q.mean, q.std_dev)
    assert (twin - q).std_dev == pytest.approx(0.2 * math.sqrt(2))  # uncorrelated


def test_pickling_a_monte_carlo_quantity_gives_a_gaussian_one():
    q = Quantity(5.0, M, 0.1, mode="monte_carlo")
    back = pickle.loads(pickle.dumps(q))
    assert back.uncertainty_model == "gaussian"
    assert (back.mean, back.std_dev) == (q.mean, q.std_dev)
    assert q.__reduce__()[0] is Quantity


# --- arithmetic, functions and comparisons ---------------------------------------------------


A = Quantity(2.0, M, 0.1)
B = Quantity(3.0, M, 0.2)


@pytest.mark.parametrize(
    ("compute", "mean", "std_dev", "unit"),
    [
        (lambda: A + B, 5.0, math.hypot(0.1, 0.2), M),
        (lambda: A - A, 0.0, 0.0, M),
        (lambda: A * B, 6.0, math.hypot(0.3, 0.4), M * M),
        (lambda: 2.0 * A, 4.0, 0.2, M),
        (lambda: A * 2, 4.0, 0.2, M),
        (lambda: A * A, 4.0, 0.4, M * M),
        (lambda: A / 2.0, 1.0, 0.05, M),
        (lambda: A / Quantity(4.0, S), 0.5, 0.025, M / S),
        (lambda: A ** 2, 4.0, 0.4, M ** 2),
        (lambda: Quantity(4.0, M * M) ** 0.5, 2.0, 0.0, M),
        (lambda: pow(A, 2, 7), 4.0, 0.4, M ** 2),
        (lambda: -A, -2.0, 0.1, M),
        (lambda: abs(Quantity(-3.0, M, 0.1)), 3.0, 0.1, M),
        (lambda: Quantity(1.0, D) + 1.0, 2.0, 0.0, D),
        (lambda: 1.0 + Quantity(1.0, D), 2.0, 0.0, D),
        (lambda: Quantity(3.0, D) - 2.0, 1.0, 0.0, D),
        (lambda: Quantity(4.0, M * M).sqrt(), 2.0, 0.0, M),
        (lambda: Quantity(20.0, DEG_C) * 2.0, 586.3, 0.0, RationalUnit({"K": 1})),
    ],
    ids=["add", "self-cancels", "multiply", "reflected-multiply", "int-operand", "square-by-product",
         "divide", "divide-by-quantity", "power", "half-power", "three-argument-pow", "negate", "abs",
         "dimensionless-plus-number", "number-plus-dimensionless", "dimensionless-minus-number", "sqrt",
         "affine-in-its-absolute-unit"],
)
def test_arithmetic(compute, mean, std_dev, unit):
    result = compute()
    assert type(result) is Quantity
    assert result.mean == pytest.approx(mean)
    assert result.std_dev == pytest.approx(std_dev, abs=1e-15)
    if unit is not None:
        assert result.unit == unit


def same_float(a, b):
    """Equal bit for bit as far as Python can tell: NaN matches NaN, and zeros keep their sign."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


class Length(Quantity):
    pass


@pytest.mark.parametrize(
    ("left", "right", "compute", "unit"),
    [
        (Quantity(0.1, M), Quantity(0.2, M), operator.add, M),
        (Quantity(-0.0, M), Quantity(-0.0, M), operator.add, M),
        (Quantity(-0.0, M), Quantity(0.0, M), operator.sub, M),
        (Quantity(0.0, M), Quantity(0.0, M), operator.sub, M),
        (Quantity(math.inf, M), Quantity(math.inf, M), operator.sub, M),
        (Quantity(math.nan, M), Quantity(1.0, M), operator.add, M),
        (Quantity(1.0, KM), Quantity(2.0, KM, 0.0), operator.sub, KM),
        (Quantity(0.5, D), 0.25, operator.add, D),
        (1e16, Quantity(1.0, D), operator.add, D),
        (Length(1.0, M), Quantity(2.0, M), operator.add, M),
        (Quantity(2.0, M), Length(1.0, M), operator.add, M),
        (Length(3.0, M), Length(0.1, M), operator.sub, M),
        (Quantity(-1e308, M), Quantity(-1e308, M), operator.add, M),
    ],
    ids=["rounding", "negative-zeros", "negative-minus-positive-zero", "zero-minus-zero", "infinities",
         "nan", "zero-spread-is-exact", "number-right", "number-left", "subclass",
         "subclass-right", "subclasses-difference", "overflow"],
)
def test_exact_sums_are_the_plain_arithmetic_of_the_means(left, right, compute, unit):
    mean = lambda x: x.mean if isinstance(x, Quantity) else x  # noqa: E731
    result = compute(left, right)
    assert type(result) is Quantity
    assert same_float(result.mean, compute(mean(left), mean(right)))
    assert result.std_dev == 0.0
    assert result.uncertainty_model == "gaussian"
    assert result.unit == unit


class Marker:
    pass


def test_quantities_made_after_others_were_dropped_start_fresh():
    # Dropped instances are kept for reuse: a new one must carry nothing of an old one.
    for i in range(300):
        old = Quantity(float(i), M) + Quantity(1.0, M)
        old.note = i
        old.itself = old  # a cycle through the instance dictionary
        del old
    gc.collect()
    fresh = [Quantity(1.0, M) + Quantity(2.0, M, 0.5) for _ in range(300)]
    # Without a dictionary a quantity can lead nowhere: the collector leaves it out.
    assert all(not gc.is_tracked(q) and q.mean == 3.0 and q.std_dev == 0.5 and q.unit == M for q in fresh)
    assert all(not hasattr(q, "note") and q.__dict__ == {} for q in fresh)
    kept = fresh[0]
    kept.itself = kept
    kept.marker = Marker()
    marker = weakref.ref(kept.marker)
    del fresh, kept
    gc.collect()
    assert marker() is None


def quantity_from_a_script():
    [made] = Interpreter().evaluate("2 m")
    return made


GAINS_A_DICTIONARY = {
    "setattr": lambda q, held: setattr(q, "held", held),
    "__dict__ item": lambda q, held: q.__dict__.__setitem__("held", held),
    "vars": lambda q, held: vars(q).update(held=held),
    "__dict__ set": lambda q, held: setattr(q, "__dict__", {"held": held}),
}


@pytest.mark.parametrize("make", [quantity_from_a_script, lambda: Quantity(1.0, M) * 2.0], ids=["script", "arithmetic"])
@pytest.mark.parametrize("gain", list(GAINS_A_DICTIONARY))
def test_a_quantity_that_gains_a_dictionary_leading_back_to_it_is_collected(make, gain):
    # Quantities stay out of the collector until they have a dictionary; every way to
    # one brings them in, or the cycle below would never be freed.
    q = make()
    assert not gc.is_tracked(q)
    marker = Marker()
    gone = weakref.ref(marker)
    GAINS_A_DICTIONARY[gain](q, (q, marker))
    assert gc.is_tracked(q)
    del q, marker
    gc.collect()
    assert gone() is None


def test_a_quantity_refuses_the_generic_attribute_setters_that_would_pass_over_its_own():
    q = quantity_from_a_script()
    for setter, arguments in [(object.__setattr__, ("held", q)), (object.__delattr__, ("held",))]:
        with pytest.raises(TypeError, match=f"can't apply this {setter.__name__} to korvane._core.Quantity object"):
            setter(q, *arguments)
    assert q.__dict__ == {}


def test_a_tensor_backed_quantity_is_collected_from_the_start():
    # Its value holds Python objects, which may lead back to it.
    q = Quantity(numpy.array([1.0]), M, numpy.array([0.5]))
    assert gc.is_tracked(q) and gc.is_tracked(q * 2.0)


def test_exact_plus_uncertain_keeps_the_source():
    x = Quantity(2.0, M, 0.3)
    total = Quantity(1.0, M) + x
    assert total.std_dev == pytest.approx(0.3)
    assert (total - x).std_dev == 0.0


def test_nan_power_is_dimensionless():
    assert (A ** float("nan")).unit == D


@pytest.mark.parametrize(
    ("compute", "error", "message"),
    [
        (lambda: Quantity(1.0, M) + Quantity(1.0, KM), TypeError, "Unit mismatch"),
        (lambda: Quantity(1.0, M) + 1.0, TypeError, "Unit mismatch"),
        (lambda: Quantity(1.0, M) - Quantity(1.0, S), TypeError, "Unit mismatch"),
        (lambda: 2.0 - Quantity(1.0, D), TypeError, "unsupported operand type(s) for -: 'float' and 'korvane._core.Quantity'"),
        (lambda: 2.0 / A, TypeError, "unsupported operand type(s) for /: 'float' and 'korvane._core.Quantity'"),
        (lambda: 2 ** A, TypeError, "unsupported operand type(s) for ** or pow(): 'int' and 'korvane._core.Quantity'"),
        (lambda: A ** "2", TypeError, "must be real number, not str"),
        (lambda: A ** A, TypeError, "must be real number, not korvane._core.Quantity"),
        (lambda: A / Quantity(0.0, M), ArithmeticError,
         "Division by zero: Uncertainty propagation denominator is zero"),
        (lambda: Quantity(-4.0, M).sqrt(), ArithmeticError,
         "Domain error: sqrt of a negative value (-4) is undefined for real numbers"),
        (lambda: A < A, TypeError, "'<' not supported between instances of 'korvane._core.Quantity' and 'korvane._core.Quantity'"),
        (lambda: max(A, Quantity(2.0, M)), TypeError,
         "'>' not supported between instances of 'korvane._core.Quantity' and 'korvane._core.Quantity'"),
        (lambda: sorted([A, Quantity(2.0, M)]), TypeError,
         "'<' not supported between instances of 'korvane._core.Quantity' and 'korvane._core.Quantity'"),
        (lambda: A >= 1.0, TypeError, "'>=' not supported between instances of 'korvane._core.Quantity' and 'float'"),
        (lambda: hash(A), TypeError, "unhashable type: 'korvane._core.Quantity'"),
        (lambda: float(A), TypeError, "float() argument must be a string or a real number, not 'korvane._core.Quantity'"),
        (lambda: A.approx_eq(1.0), TypeError, "argument 'other': 'float' object cannot be converted to 'Quantity'"),
    ],
    ids=["metre-plus-kilometre", "metre-plus-number", "metre-minus-second",
         "number-minus-quantity", "number-over-quantity", "number-to-quantity", "str-exponent",
         "quantity-exponent", "zero-divisor", "negative-sqrt", "ordering", "max", "sorted", "ordering-with-number",
         "hash", "float", "approx-eq-other"],
)
def test_arithmetic_refusals(compute, error, message):
    with pytest.raises(error) as raised:
        compute()
    assert type(raised.value) is error
    assert str(raised.value) == message


@pytest.mark.parametrize(
    ("name", "function"),
    [("sin", lambda x: math.sin(math.radians(x))), ("cos", lambda x: math.cos(math.radians(x))),
     ("tan", lambda x: math.tan(math.radians(x))), ("exp", math.exp), ("log", math.log), ("tanh", math.tanh)],
    ids=lambda value: value if isinstance(value, str) else "",
)
def test_functions_take_an_angle_in_radians_in_trig_only_and_drop_the_unit(name, function):
    q = Quantity(1.3, DEGREE, 0.5)
    if name in ("exp", "log", "tanh"):
        with pytest.raises(TypeError, match=f"^{name} expects a dimensionless value, got 'deg'$"):
            getattr(q, name)()
        return
    result = getattr(q, name)()
    assert result.mean == pytest.approx(function(1.3))
    assert result.unit == D
    assert result.std_dev > 0.0


def test_sine_of_90_degrees_is_one():
    assert Quantity(90.0, DEGREE).sin().mean == math.sin(math.radians(90.0)) == 1.0


KILO_RATIO = RationalUnit({}, scale=1000.0)


@pytest.mark.parametrize("name", ["sin", "cos", "tan", "exp", "log", "tanh"])
@pytest.mark.parametrize(
    ("q", "number", "spread"),
    [(Quantity(70.0, PERCENT, 4.0), 0.7, 0.04), (Quantity(0.0012, KILO_RATIO, 0.0001), 1.2, 0.1)],
    ids=["percent", "kilo-ratio"],
)
def test_functions_of_a_scaled_ratio_take_the_number_it_is(q, number, spread, name):
    expected = getattr(umath, name)(uncertainties.ufloat(number, spread))
    result = getattr(q, name)()
    assert result.mean == pytest.approx(expected.nominal_value, rel=1e-15)
    assert result.std_dev == pytest.approx(expected.std_dev, rel=1e-12)
    assert result.unit == D


def test_an_rc_discharge_in_python_gives_what_the_script_gives():
    units = UnitRegistry.from_conf()
    x = Quantity(1, units.get_unit("s")) / (Quantity(10, units.get_unit("kOhm")) * Quantity(47, units.get_unit("uF")))
    decay = (-x).exp()
    [script] = Interpreter().evaluate("exp(-(1 s / (10 kOhm * 47 uF)))")
    assert decay.mean == pytest.approx(math.exp(-1 / (10e3 * 47e-6)), rel=1e-15)
    assert decay.mean == script.mean


def test_log_of_a_negative_mean_is_not_refused():
    assert math.isnan(Quantity(-1.0, D).log().mean)


@pytest.mark.parametrize(
    ("a", "b", "keywords", "expected"),
    [
        (Quantity(1.0, KM), Quantity(1000.0, M), {}, True),
        (Quantity(1.0, M), Quantity(1.05, M), {}, True),
        (Quantity(1.0, M), Quantity(1.05, M), {"rel_tol": 0.01}, False),
        (Quantity(1.0, M), Quantity(1.0, S), {}, False),
        (Quantity(0.0, M), Quantity(2e-6, M), {"rel_tol": 0.0}, True),
        (Quantity(float("nan"), M), Quantity(float("nan"), M), {}, False),
    ],
    ids=["km-and-m", "default-ten-percent", "one-percent", "other-dimensions", "absolute", "nan"],
)
def test_approx_eq(a, b, keywords, expected):
    assert a.approx_eq(b, **keywords) is expected


def test_approx_eq_signature():
    assert Quantity.approx_eq.__text_signature__ == "($self, other, rel_tol=0.1, abs_tol=1e-5)"
    assert Quantity.sqrt.__text_signature__ == "($self)"
    assert Quantity.__module__ == "korvane._core"


@pytest.mark.parametrize(
    ("left", "right", "equal"),
    [
        (Quantity(1.0, M, 0.1), Quantity(1.0, M, 0.5), True),
        (Quantity(1.0, KM), Quantity(1000.0, M), False),
        (Quantity(1.0, D), 1.0, True),
        (Quantity(1.0, PERCENT), 0.01, True),
        (Quantity(1.0, PERCENT), 1, False),
        (Quantity(1.0, M), 1.0, False),
        (Quantity(1.0, M), "x", False),
        (Quantity(1.0, M), None, False),
        (Quantity(float("nan"), D), float("nan"), False),
    ],
    ids=["uncertainty-ignored", "scale-differs", "dimensionless-number", "scaled-dimensionless",
         "scaled-dimensionless-not-its-given-number", "metre-number",
         "str", "none", "nan"],
)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)
    assert (right == left) is equal


# --- tensor-backed quantities ----------------------------------------------------------------


def test_tensor_values_follow_the_objects_own_arithmetic():
    spread = numpy.array([0.5])
    q = Quantity(numpy.array([1.0]), D, spread)
    total = q + 2.0
    assert total.uncertainty_model == "tensor"
    assert total.mean == 3.0
    assert total.std_dev == 0.5
    assert (q * 3.0 / 2.0 - 0.5).mean == 1.0
    assert (q ** 2.0).mean == 1.0
    assert str(Quantity(numpy.array([1.0]), M)) == "1.0 m"
    assert (Quantity(2.0, M) * numpy.array([3.0])).mean == 6.0


class Magnitude:
    """A value object that keeps a reference back to the quantity made from it."""

    def __float__(self):
        return 1.0


@pytest.mark.parametrize(
    "holder",
    [
        pytest.param(lambda m: Quantity(m, M), id="quantity-value"),
        pytest.param(lambda m: Quantity(numpy.array([1.0]), M, m), id="quantity-spread"),
        pytest.param(lambda m: QuantityVector([Quantity(1.0, M), Quantity(m, M)]), id="vector"),
        pytest.param(lambda m: QuantityMatrix([[Quantity(1.0, M)], [Quantity(m, M)]]), id="matrix"),
    ],
)
def test_a_cycle_through_a_tensor_quantitys_value_is_freed(holder):
    magnitude = Magnitude()
    held = holder(magnitude)
    assert magnitude in gc.get_referents(held)
    magnitude.back = held
    dead = weakref.ref(magnitude)
    del magnitude, held
    gc.collect()
    assert dead() is None


def test_two_element_tensor_adds_but_cannot_be_read():
    q = Quantity(numpy.array([1.0, 2.0]), D)
    total = q + 2.0  # only the other operand's mean is read
    assert total.uncertainty_model == "tensor"
    with pytest.raises(TypeError) as raised:
        _ = total.mean
    assert str(raised.value) == ITEM_FAILURE.format(
        "mean", "ValueError('can only convert an array of size 1 to a Python scalar')")
    assert Quantity(1.0, D).mean == 1.0


TWO = numpy.array([1.0, 2.0])
NO_ITEM = "AttributeError(\"'{}' object has no attribute 'item'\")"


@pytest.mark.parametrize(
    ("compute", "reader", "cause"),
    [
        (lambda: Quantity(1.0, M, 0.1) * "abc", "mean", NO_ITEM.format("str")),
        (lambda: Quantity(1.0, M, 0.1) * [1.0, 2.0], "mean", NO_ITEM.format("list")),
        (lambda: Quantity(1.0, M, None).std_dev, "std_dev", NO_ITEM.format("NoneType")),
        (lambda: Quantity(1.0, M, [0.1, 0.2]).std_dev, "std_dev", NO_ITEM.format("list")),
        (lambda: Quantity(TWO, M).mean, "mean", None),
        (lambda: str(Quantity(TWO, M)), "mean", None),
        (lambda: pickle.dumps(Quantity(TWO, M)), "mean", None),
        (lambda: Quantity(2.0, M) * Quantity(TWO, D), "mean", None),
    ],
    ids=["times-a-str", "times-a-list", "spread-none", "spread-list", "mean-of-two", "text-of-two", "pickle-of-two",
         "gaussian-times-two"],
)
def test_a_value_that_is_no_number_is_a_type_error(compute, reader, cause):
    with pytest.raises(TypeError) as raised:  # an Exception, never the panic exception
        compute()
    expected = ITEM_FAILURE.format(reader, cause or "ValueError('can only convert an array of size 1 to a Python scalar')")
    assert str(raised.value) == expected


def test_tensor_function_calls_the_objects_method():
    with pytest.raises(ArithmeticError) as raised:
        Quantity(numpy.array([1.0]), D).sin()
    assert str(raised.value) == "AttributeError: 'numpy.ndarray' object has no attribute 'sin'"


@pytest.mark.parametrize(
    ("compute", "symbol", "reference"),
    [
        (lambda q: q + 1.0, "+", operator.add),
        (lambda q: q - 1.0, "-", operator.sub),
        (lambda q: q ** 2, "** or pow()", operator.pow),
    ],
    ids=["add", "subtract", "power"],
)
def test_not_implemented_from_the_object_is_an_arithmetic_error(compute, symbol, reference):
    q = Quantity(decimal.Decimal(1), D)
    with pytest.raises(ArithmeticError) as raised:
        compute(q)
    with pytest.raises(TypeError) as cpython:
        reference(decimal.Decimal(1), 1.0)
    assert str(raised.value) == f"TypeError: {cpython.value}"
    assert symbol in str(raised.value)


def test_operands_that_are_neither_quantities_nor_numbers_become_tensors():
    for operand in ([1.0, 2.0], "text", object()):
        with pytest.raises(TypeError) as raised:
            Quantity(2.0, D) * operand
        assert str(raised.value) == ITEM_FAILURE.format("mean", NO_ITEM.format(type(operand).__name__))
    # A number operand is exact: no new source, the unit unchanged.
    doubled = Quantity(2.0, M, 0.1) * 2
    assert (doubled.mean, doubled.std_dev, doubled.uncertainty_model, doubled.unit) == (4.0, 0.2, "gaussian", M)
    assert (Quantity(2.0, D) * True).mean == 2.0


# An internal fault that only a test provokes: the last source id taken, a quantity with a
# spread needs a fresh one. In a process of its own, since no later id can be drawn there.
INTERNAL_FAULT_SCRIPT = """
from korvane._core import Lineage, Quantity, RationalUnit
Lineage(1.0, source_id=4294967295)
try:
    try:
        Quantity(1.0, RationalUnit({"m": 1}), 0.1)
    except Exception as error:
        print("caught by except Exception:", type(error).__name__)
except BaseException as error:
    panic = type(error)
    print(panic.__module__, panic.__name__, issubclass(panic, Exception), issubclass(panic, BaseException), error)
print(Quantity(2.0, RationalUnit({"m": 1})) * 3.0)
"""


def test_an_internal_fault_is_the_panic_exception_that_except_exception_misses():
    run = subprocess.run([sys.executable, "-c", INTERNAL_FAULT_SCRIPT], capture_output=True, text=True, check=True)
    assert run.stdout.splitlines() == [
        "korvane._core PanicException False True source ids exhausted",
        "6.0 m",  # the module stays usable
    ]


class Raiser:
    """A value object whose own code (operators, methods, conversions, iteration) raises the
    exception it was given."""

    def __init__(self, raised):
        self.raised = raised

    def __str__(self):
        return "raiser"

    def _raise(self, *args):
        raise self.raised

    __add__ = __sub__ = __mul__ = __truediv__ = __pow__ = __float__ = __index__ = __iter__ = _raise
    item = abs = sqrt = sin = exp = _raise


def evaluate_a_callback_returning(value):
    interpreter = Interpreter()
    interpreter.register_function(lambda: value, "f")
    return interpreter.evaluate("f()")


BASE_EXCEPTIONS = [KeyboardInterrupt, SystemExit, GeneratorExit]
FROM_THE_METHOD = (ArithmeticError, "TypeError: from the value")
FROM_ITEM = (TypeError, ITEM_FAILURE.format("mean", "TypeError('from the value')"))
FROM_SPREAD_ITEM = (TypeError, ITEM_FAILURE.format("std_dev", "TypeError('from the value')"))


# Each operation on a value object that raises, and what an ordinary exception (TypeError)
# from it becomes: an exception class and message, or the result when it is absorbed.
@pytest.mark.parametrize(
    ("compute", "ordinary"),
    [
        pytest.param(lambda r: Quantity(r, D) + 1.0, FROM_THE_METHOD, id="add"),
        pytest.param(lambda r: Quantity(r, D) - 1.0, FROM_THE_METHOD, id="subtract"),
        pytest.param(lambda r: Quantity(r, D) * 2.0, FROM_THE_METHOD, id="multiply"),
        pytest.param(lambda r: Quantity(r, D) / 2.0, FROM_THE_METHOD, id="divide"),
        pytest.param(lambda r: Quantity(r, D) ** 2, FROM_THE_METHOD, id="power"),
        pytest.param(lambda r: 1.0 + Quantity(r, D), FROM_THE_METHOD, id="reflected-add"),
        pytest.param(lambda r: 2.0 * Quantity(r, D), FROM_THE_METHOD, id="reflected-multiply"),
        pytest.param(lambda r: Quantity(2.0, D) * r, FROM_ITEM, id="times-the-object"),
        pytest.param(lambda r: -Quantity(r, D), FROM_ITEM, id="negate"),
        pytest.param(lambda r: abs(Quantity(r, D)), FROM_THE_METHOD, id="abs"),
        pytest.param(lambda r: Quantity(r, D).sqrt(), FROM_ITEM, id="sqrt"),
        pytest.param(lambda r: Quantity(r, D).sin(), FROM_THE_METHOD, id="sin"),
        pytest.param(lambda r: Quantity(r, D).exp(), FROM_THE_METHOD, id="exp"),
        pytest.param(lambda r: Quantity(r, D) == 1.0, FROM_ITEM, id="equal-a-number"),
        pytest.param(lambda r: Quantity(1.0, D) == r, (None, False), id="equal-the-object"),
        pytest.param(lambda r: str(Quantity(r, M)), FROM_ITEM, id="str"),
        pytest.param(lambda r: repr(Quantity(r, M)), FROM_ITEM, id="repr"),
        pytest.param(lambda r: format(Quantity(r, M), ""), FROM_ITEM, id="format"),
        pytest.param(lambda r: pickle.dumps(Quantity(r, M)), FROM_ITEM, id="pickle"),
        pytest.param(lambda r: Quantity(r, M).mean, FROM_ITEM, id="mean"),
        pytest.param(lambda r: Quantity(r, M).magnitude, FROM_ITEM, id="magnitude"),
        pytest.param(lambda r: Quantity(1.0, M, r).std_dev, FROM_SPREAD_ITEM, id="spread"),
        pytest.param(lambda r: RationalUnit({"m": r}), (None, D), id="unit-exponent"),
        pytest.param(lambda r: Quantity(1.0, M, 0.1, "gaussian", r).std_dev, (None, 0.1), id="samples"),
        pytest.param(evaluate_a_callback_returning,
                     (ValueError, "TypeError: Cannot convert Python value raiser to a KVN value"), id="script-value"),
    ],
)
@pytest.mark.parametrize("kind", [*BASE_EXCEPTIONS, TypeError], ids=lambda kind: kind.__name__)
def test_an_exception_that_is_not_an_exception_reaches_the_caller_unchanged(compute, ordinary, kind):
    raised = kind("from the value")
    if issubclass(kind, Exception):  # an ordinary failure keeps its conversion
        expected_type, expected = ordinary
        if expected_type is None:
            assert compute(Raiser(raised)) == expected
            return
        with pytest.raises(expected_type) as caught:
            compute(Raiser(raised))
        assert str(caught.value) == expected
        return
    with pytest.raises(kind) as caught:
        try:
            compute(Raiser(raised))
        except Exception:  # noqa: BLE001 - what a caller of an ordinary failure writes
            pytest.fail("the exception was turned into an Exception")
    assert caught.value is raised


class Unprintable:
    """A value that converts to nothing and whose str() raises the exception it was given."""

    def __init__(self, raised):
        self.raised = raised

    def __float__(self):
        raise TypeError("no number")

    def __str__(self):
        raise self.raised


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")  # str() failing is reported so
@pytest.mark.parametrize("kind", [*BASE_EXCEPTIONS, TypeError], ids=lambda kind: kind.__name__)
def test_an_exception_that_is_not_an_exception_from_str_in_a_message_reaches_the_caller(kind):
    raised = kind("from str")
    if issubclass(kind, Exception):
        with pytest.raises(ValueError) as caught:
            evaluate_a_callback_returning(Unprintable(raised))
        assert str(caught.value) == "TypeError: Cannot convert Python value <unprintable Unprintable object> to a KVN value"
        return
    with pytest.raises(kind) as caught:
        evaluate_a_callback_returning(Unprintable(raised))
    assert caught.value is raised


def test_tensor_spread_object_is_never_changed():
    spread = numpy.array([0.25])
    q = Quantity(numpy.array([4.0]), D, spread)
    result = ((q + 1.0) * 2.0 - 3.0) / 2.0
    assert result.std_dev == 0.25
    assert spread[0] == 0.25


# --- laws ---------------------------------------------------------------------------------

finite = st.floats(min_value=-1e6, max_value=1e6, allow_nan=False).filter(lambda x: abs(x) > 1e-3)
# No spreads near the bottom of the normal floats: one times a scale below 1 can fall
# below them, which the constructor refuses as a spread the unit cannot hold to full
# precision (tested with the constructor's range).
spreads = st.one_of(st.just(0.0), st.floats(min_value=1e-300, max_value=1e3, allow_nan=False))
units = st.sampled_from([M, S, KM, DEG_C, M * M / S, RationalUnit({"m": 1}, scale=0.3048)])
# Products take a temperature in its absolute unit, so the law below holds for units
# without an offset.
# Each with the unit (x * y) / y comes back in and the factor to it: the product with
# seconds has no name, its text hides the scale (km·s is written "m * s"), so it comes
# in the coherent unit of that text, and so does the quotient.
linear_units = st.sampled_from(
    [(M, M, 1.0), (S, S, 1.0), (KM, M, 1000.0), (M * M / S, M * M / S, 1.0),
     (RationalUnit({"m": 1}, scale=0.3048), M, 0.3048)]
)


@settings(max_examples=60, deadline=None)
@given(mean=finite, std_dev=spreads, unit=units)
def test_pickle_round_trip_keeps_mean_spread_and_unit(mean, std_dev, unit):
    q = Quantity(mean, unit, std_dev)
    back = pickle.loads(pickle.dumps(q))
    assert (back.mean, back.std_dev) == (q.mean, q.std_dev)
    assert back.core_unit == q.core_unit
    assert str(back) == str(q)


@settings(max_examples=60, deadline=None)
@given(a=finite, b=finite, sa=spreads, sb=spreads, units=linear_units)
def test_product_then_quotient_gives_back_the_left_operand(a, b, sa, sb, units):
    unit, back_unit, factor = units
    x, y = Quantity(a, unit, sa), Quantity(b, S, sb)
    back = (x * y) / y
    assert back.unit == back_unit
    assert back.mean == pytest.approx(a * factor, rel=1e-12)
    assert back.std_dev == pytest.approx(sa * factor, rel=1e-9, abs=1e-9 * abs(a * factor))
