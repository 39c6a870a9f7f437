"""The in-place buffer functions: which buffers they take (native float64, aligned,
writable, contiguous), the updates they make, the refusals that leave the data as it
was, and NumPy as a bit-for-bit oracle of the arithmetic."""

import array
import ctypes
import ctypes.util

import numpy as np
import pytest

from korvane._core import (
    DimVector,
    UnitDefinition,
    batch_scale_and_shift_inplace,
    batch_to_si_inplace,
    convert_units_inplace,
    step_euler_inplace,
)

METRE = UnitDefinition("m", DimVector({"L": 1}), "linear")
KILOMETRE = UnitDefinition("km", DimVector({"L": 1}), "linear", scale=1000.0)
CELSIUS = UnitDefinition("degC", DimVector({"O": 1}), "offset", offset=273.15)
KELVIN = UnitDefinition("K", DimVector({"O": 1}), "linear")
DECIBEL = UnitDefinition("dB", DimVector({}), "logarithmic", factor=10.0, reference=1e-3)
DECIBEL_AGAIN = UnitDefinition("dBm", DimVector({}), "logarithmic", factor=10.0, reference=1e-3)


def snapshot(buf):
    view = memoryview(buf)
    return bytes(view.cast("B")) if view.c_contiguous else np.array(buf).tobytes()


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


# Each function applied to one buffer (Euler uses it for both positions and velocities).
APPLY = {
    "to_si": lambda buf: batch_to_si_inplace(buf, 1000.0),
    "scale_and_shift": lambda buf: batch_scale_and_shift_inplace(buf, 2.0, 1.0),
    "euler": lambda buf: step_euler_inplace(buf, buf, 0.5),
    "convert": lambda buf: convert_units_inplace(buf, KILOMETRE, METRE),
}
# What each does to a float64 NumPy array of the same values.
EXPECT = {
    "to_si": lambda a: a * 1000.0,
    "scale_and_shift": lambda a: a * 2.0 + 1.0,
    "euler": lambda a: a * 0.5 + a,
    "convert": lambda a: a * 1000.0 / 1.0,
}


# --- accepted buffers -----------------------------------------------------------


def float64_views():
    return {
        "ndarray": lambda: np.array([0.5, -2.0, 3.25]),
        "ndarray-2d": lambda: np.arange(6.0).reshape(2, 3),
        "memoryview-cast": lambda: memoryview(bytearray(np.array([1.5, -4.0]).tobytes())).cast("d"),
        "array.array": lambda: array.array("d", [1.0, 2.0, 7.5]),
        "empty-ndarray": lambda: np.zeros(0),
        "empty-memoryview": lambda: memoryview(bytearray()).cast("d"),
        "empty-array.array": lambda: array.array("d"),
    }


@pytest.mark.parametrize("function", APPLY)
@pytest.mark.parametrize("make", float64_views().values(), ids=float64_views().keys())
def test_native_float64_buffers_are_updated_in_place(function, make):
    buf = make()
    before = np.frombuffer(snapshot(buf), dtype=np.float64)
    assert APPLY[function](buf) is None
    after = np.frombuffer(snapshot(buf), dtype=np.float64)
    assert bits(after).tolist() == bits(EXPECT[function](before)).tolist()


def test_a_zeroed_bytearray_seen_as_doubles_is_written_through_to_its_bytes():
    raw = bytearray(16)
    batch_scale_and_shift_inplace(memoryview(raw).cast("d"), 1.0, 2.5)
    assert np.frombuffer(bytes(raw)).tolist() == [2.5, 2.5]


# --- refused buffers: nothing is written --------------------------------------------


def refused_buffers():
    misaligned = np.frombuffer(bytearray(8 * 3 + 1), dtype=np.float64, offset=1, count=3)
    read_only_array = np.array([1.0, 2.0])
    read_only_array.flags.writeable = False
    every_second = np.arange(6.0)[::2]
    return [
        ("float32", np.array([1.0, 2.0], dtype=np.float32), BufferError, "buffer contents are not compatible with f64"),
        ("int64", np.array([1, 2], dtype=np.int64), BufferError, "buffer contents are not compatible with f64"),
        ("bytearray", bytearray(16), BufferError, "buffer contents are not compatible with f64"),
        ("big-endian", np.array([1.0, 2.0], dtype=">f8"), BufferError, "buffer contents are not compatible with f64"),
        ("complex-halves", np.zeros(2, dtype=np.complex64), BufferError, "buffer contents are not compatible with f64"),
        ("misaligned", misaligned, BufferError, "buffer contents are insufficiently aligned for f64"),
        ("misaligned-memoryview", memoryview(bytearray(17))[1:].cast("d"), BufferError,
         "buffer contents are insufficiently aligned for f64"),
        ("bytes", bytes(16), BufferError, None),
        ("read-only-memoryview", memoryview(bytearray(16)).cast("d").toreadonly(), BufferError, None),
        ("read-only-ndarray", read_only_array, ValueError, "buffer source array is read-only"),
        ("every-second", every_second, BufferError, "Invalid buffer"),
        ("fortran-order", np.asfortranarray(np.arange(6.0).reshape(2, 3)), BufferError, "Invalid buffer"),
        ("reversed", np.arange(3.0)[::-1], BufferError, "Invalid buffer"),
    ]


@pytest.mark.parametrize("function", APPLY)
@pytest.mark.parametrize(
    ("buf", "error", "message"),
    [row[1:] for row in refused_buffers()],
    ids=[row[0] for row in refused_buffers()],
)
def test_refused_buffers_raise_and_stay_unchanged(function, buf, error, message):
    if function == "euler" and message == "Invalid buffer":
        message = "Invalid positions buffer"
    before = snapshot(buf)
    with pytest.raises(error) as raised:
        APPLY[function](buf)
    if message is not None:
        assert str(raised.value) == message
    assert snapshot(buf) == before


def test_euler_refuses_a_bad_velocities_buffer_after_a_good_positions_buffer():
    positions = np.zeros(3)
    velocities = np.arange(6.0)[::2]
    with pytest.raises(BufferError) as raised:
        step_euler_inplace(positions, velocities, 1.0)
    assert str(raised.value) == "Invalid velocities buffer"
    assert positions.tolist() == [0.0, 0.0, 0.0]


def test_euler_names_positions_first_when_both_buffers_are_strided():
    positions = np.arange(6.0)[::2]
    velocities = np.arange(6.0)[::2]
    with pytest.raises(BufferError) as raised:
        step_euler_inplace(positions, velocities, 1.0)
    assert str(raised.value) == "Invalid positions buffer"


def test_a_refused_velocities_format_leaves_positions_untouched():
    positions = np.ones(2)
    with pytest.raises(BufferError, match="^buffer contents are not compatible with f64$"):
        step_euler_inplace(positions, np.ones(2, dtype=np.float32), 1.0)
    assert positions.tolist() == [1.0, 1.0]


# --- the updates -------------------------------------------------------------------


@pytest.mark.parametrize(
    ("positions", "velocities", "expected"),
    [
        ([0.0, 1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [0.5, 2.0, 3.5, 3.0]),
        ([0.0, 1.0], [1.0, 2.0, 3.0], [0.5, 2.0]),
        ([], [1.0], []),
    ],
    ids=["more-positions", "more-velocities", "no-positions"],
)
def test_euler_steps_the_first_min_length_positions(positions, velocities, expected):
    p = np.array(positions, dtype=np.float64)
    v = np.array(velocities, dtype=np.float64)
    v_before = v.copy()
    step_euler_inplace(p, v, dt=0.5)
    assert p.tolist() == expected
    assert v.tolist() == v_before.tolist()


def test_scale_and_shift_example():
    buf = np.array([0.0, 1.0, -0.5])
    batch_scale_and_shift_inplace(buf, 2, 1)
    assert buf.tolist() == [1.0, 3.0, 0.0]


def test_to_si_example_on_five_elements():
    buf = np.array([1.0, 2.0, 3.0, 4.0, 5.0])
    assert batch_to_si_inplace(buf=buf, factor=1000.0) is None
    assert buf.tolist() == [1000.0, 2000.0, 3000.0, 4000.0, 5000.0]


@pytest.mark.parametrize(
    ("src", "dst", "values", "expected"),
    [
        (KILOMETRE, METRE, [1.0, -2.5, 0.001], [1000.0, -2500.0, 1.0]),
        (CELSIUS, KELVIN, [0.0, 100.0, -273.15], [273.15, 373.15, 0.0]),
        (DECIBEL, DECIBEL_AGAIN, [0.0, 3.0, -20.0], [0.0, 3.0, -20.0]),
    ],
    ids=["linear", "offset", "logarithmic"],
)
def test_conversions_between_definitions(src, dst, values, expected):
    data = np.array(values)
    convert_units_inplace(data, src, dst)
    assert data.tolist() == pytest.approx(expected, rel=1e-12, abs=1e-12)
    # Each element is the definitions' own one-number conversion, bit for bit.
    assert bits(data).tolist() == bits([src.convert_to(v, dst) for v in values]).tolist()


FAHRENHEIT = UnitDefinition("degF", DimVector({"O": 1}), "offset", scale=5.0 / 9.0, offset=459.67 * 5.0 / 9.0)
FOOT = UnitDefinition("ft", DimVector({"L": 1}), "linear", scale=0.3048)
NEPER_LIKE = UnitDefinition("dBu", DimVector({}), "logarithmic", factor=20.0, reference=0.775)
# The C library's pow and log10 one element at a time: NumPy may use vector versions of
# its own on some machines, and Python's math module raises instead of overflowing.
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("pow", "log10"):
    getattr(LIBM, _name).restype = ctypes.c_double
LIBM.pow.argtypes = [ctypes.c_double, ctypes.c_double]
LIBM.log10.argtypes = [ctypes.c_double]
POW10 = np.vectorize(lambda z: LIBM.pow(10.0, z), otypes=[np.float64])
LOG10 = np.vectorize(LIBM.log10, otypes=[np.float64])


# The rule each definition was made with: (kind, scale or factor, offset or reference).
RULES = {
    "m": ("linear", 1.0, 0.0),
    "km": ("linear", 1000.0, 0.0),
    "ft": ("linear", 0.3048, 0.0),
    "K": ("linear", 1.0, 0.0),
    "degC": ("offset", 1.0, 273.15),
    "degF": ("offset", 5.0 / 9.0, 459.67 * 5.0 / 9.0),
    "dB": ("logarithmic", 10.0, 1e-3),
    "dBu": ("logarithmic", 20.0, 0.775),
}


def numpy_to_base(a, d):
    kind, first, second = RULES[d.symbol]
    if kind == "linear":
        return a * first
    if kind == "offset":
        return a * first + second
    return POW10(a / first) * second


def numpy_from_base(b, d):
    kind, first, second = RULES[d.symbol]
    if kind == "linear":
        return b / first
    if kind == "offset":
        return (b - second) / first
    return first * LOG10(b / second)


RULE_PAIRS = {
    "scale": (KILOMETRE, FOOT),
    "scale-to-offset": (FOOT, FAHRENHEIT),
    "offset-to-scale": (CELSIUS, KELVIN),
    "offset-to-offset": (CELSIUS, FAHRENHEIT),
    "logarithmic": (DECIBEL, NEPER_LIKE),
    "logarithmic-to-scale": (DECIBEL, KILOMETRE),
    "scale-to-logarithmic": (METRE, DECIBEL),
}
LAYOUTS = {
    "1d-odd-length": lambda v: v[:1001].copy(),
    "2d-c-order": lambda v: v[:1000].reshape(40, 25).copy(),
    "3d-c-order": lambda v: v[:1000].reshape(10, 10, 10).copy(),
    "one-element": lambda v: v[:1].copy(),
    "memoryview": lambda v: memoryview(v[:257].copy()).cast("B").cast("d"),
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
@pytest.mark.parametrize("pair", RULE_PAIRS.values(), ids=RULE_PAIRS.keys())
def test_conversions_match_numpy_bit_for_bit(pair, layout):
    src, dst = pair
    rng = np.random.default_rng(7)
    values = rng.standard_normal(1001) * np.exp2(rng.integers(-40, 40, 1001))
    values[:6] = [0.0, -0.0, np.inf, -np.inf, np.nan, 1e-310]
    data = layout(values)
    before = np.array(data, dtype=np.float64)
    with np.errstate(all="ignore"):
        expected = numpy_from_base(numpy_to_base(before, src), dst)
    convert_units_inplace(data, src, dst)
    assert bits(np.asarray(data)).tolist() == bits(expected).tolist()


def test_conversion_to_a_definition_of_another_dimension_applies_both_formulas():
    data = np.array([2.0])
    convert_units_inplace(data, KILOMETRE, CELSIUS)
    assert data.tolist() == [(2.0 * 1000.0 - 273.15) / 1.0]


# --- argument errors ----------------------------------------------------------------


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda: batch_to_si_inplace(1.5, 2.0), TypeError,
         "argument 'buf': a bytes-like object is required, not 'float'"),
        (lambda: step_euler_inplace(np.zeros(1), "v", 1.0), TypeError,
         "argument 'velocities': a bytes-like object is required, not 'str'"),
        (lambda: batch_scale_and_shift_inplace(np.zeros(1), 1.0, "x"), TypeError,
         "argument 'shift': must be real number, not str"),
        (lambda: batch_to_si_inplace(np.zeros(1), None), TypeError,
         "argument 'factor': must be real number, not NoneType"),
        (lambda: convert_units_inplace(1.5, METRE, METRE), TypeError,
         "a bytes-like object is required, not 'float'"),
        (lambda: convert_units_inplace(1.5, "m", METRE), TypeError,
         "argument 'src': 'str' object cannot be converted to 'UnitDefinition'"),
        (lambda: convert_units_inplace(np.zeros(1), METRE, 1.0), TypeError,
         "argument 'dst': 'float' object cannot be converted to 'UnitDefinition'"),
        (lambda: convert_units_inplace(np.zeros(1, dtype=np.float32), METRE, METRE), BufferError,
         "buffer contents are not compatible with f64"),
        (lambda: batch_to_si_inplace(np.zeros(1)), TypeError,
         "batch_to_si_inplace() missing 1 required argument: 'factor'"),
    ],
    ids=["buf-not-a-buffer", "velocities-not-a-buffer", "shift-not-a-number", "factor-none",
         "data-not-a-buffer-unnamed", "src-before-data", "dst", "data-format-unnamed", "missing-argument"],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_minus_one_is_an_ordinary_factor():
    buf = np.array([2.0, -3.0])
    batch_to_si_inplace(buf, -1.0)
    assert buf.tolist() == [-2.0, 3.0]


def test_a_scalar_that_fails_after_the_buffer_leaves_the_buffer_untouched():
    buf = np.array([1.0, 2.0])
    with pytest.raises(TypeError):
        batch_scale_and_shift_inplace(buf, 2.0, object())
    assert buf.tolist() == [1.0, 2.0]


def test_views_are_released_so_the_array_can_be_resized():
    # An exported buffer pins an array.array: resizing it fails while a view is held.
    buf = array.array("d", [1.0, 2.0, 3.0, 4.0])
    batch_to_si_inplace(buf, 2.0)
    with pytest.raises(BufferError):
        batch_to_si_inplace(np.zeros(1, dtype=np.int8), 2.0)
    with pytest.raises(TypeError):
        batch_scale_and_shift_inplace(buf, 1.0, "x")
    with pytest.raises(BufferError):
        step_euler_inplace(buf, np.arange(4.0)[::2], 1.0)
    with pytest.raises(BufferError):
        step_euler_inplace(np.arange(4.0)[::2], buf, 1.0)
    with pytest.raises(BufferError):
        convert_units_inplace(memoryview(buf)[::2], METRE, METRE)
    buf.append(5.0)
    assert buf.tolist() == [2.0, 4.0, 6.0, 8.0, 5.0]
