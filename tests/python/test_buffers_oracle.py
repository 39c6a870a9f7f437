"""NumPy as the oracle of the in-place buffer functions: the same products and sums,
each rounded on its own, give the same bits (NaN, infinities, subnormals and signed
zeros included)."""

import numpy as np
import pytest

from korvane._core import batch_scale_and_shift_inplace, batch_to_si_inplace, step_euler_inplace

SPECIAL = [0.0, -0.0, np.inf, -np.inf, np.nan, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308]


def random_values(seed, n=1003):
    """n doubles over a wide range of exponents, with the special values mixed in; an odd
    length exercises the tail after any vectorised part."""
    rng = np.random.default_rng(seed)
    values = rng.standard_normal(n) * 10.0 ** rng.integers(-300, 300, n)
    values[rng.integers(0, n, len(SPECIAL))] = SPECIAL
    return values


@pytest.fixture(autouse=True)
def quiet_numpy():
    # Overflow and invalid operations are part of the inputs, not accidents.
    with np.errstate(all="ignore"):
        yield


def same_bits(actual, expected):
    return actual.view(np.uint64).tolist() == expected.view(np.uint64).tolist()


SCALARS = [1000.0, -1.0, 0.1, 1e-310, 3.0e300, np.inf, np.nan]


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("factor", SCALARS, ids=str)
def test_to_si_is_numpy_multiplication_bit_for_bit(seed, factor):
    a = random_values(seed)
    buf = a.copy()
    batch_to_si_inplace(buf, factor)
    assert same_bits(buf, a * factor)


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize(("scale", "shift"), [(2.0, 1.0), (0.1, 0.2), (-1e300, 1e300), (1e-300, -5e-324)],
                         ids=str)
def test_scale_and_shift_is_numpy_multiply_then_add_bit_for_bit(seed, scale, shift):
    a = random_values(seed)
    buf = a.copy()
    batch_scale_and_shift_inplace(buf, scale, shift)
    assert same_bits(buf, a * scale + shift)


@pytest.mark.parametrize("seed", range(3))
def test_euler_is_numpy_multiply_then_add_bit_for_bit(seed):
    p = random_values(seed)
    v = random_values(seed + 100)
    positions = p.copy()
    step_euler_inplace(positions, v, 0.01)
    assert same_bits(positions, v * 0.01 + p)


def test_euler_with_one_buffer_for_both_reads_each_element_before_writing_it():
    p = random_values(7)
    buf = p.copy()
    step_euler_inplace(buf, buf, 0.25)
    assert same_bits(buf, p * 0.25 + p)
