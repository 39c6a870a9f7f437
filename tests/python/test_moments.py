"""AsymmetricMoments, MomentsBackend and max_skewness: half-widths to moments and back,
measured values and their read-outs, the messages of impossible shapes."""

import math

import pytest

from korvane._core import AsymmetricMoments, Lineage, MomentsBackend, max_skewness

INF = float("inf")
NAN = float("nan")
SKEW_MESSAGE = (
    "A skewness of 1.6406 cannot be written as a pair of half-widths: the dimidiated Gaussian tops out at "
    "1.6406, reached only when one side is zero"
)


def test_max_skewness_is_the_one_sided_shape():
    assert max_skewness() == 1.640560926866267
    assert AsymmetricMoments.from_sigmas(0.0, 1.0).skewness == max_skewness()
    assert max_skewness.__text_signature__ == "()"


@pytest.mark.parametrize(
    "minus, plus, shift, variance, third",
    [
        (1.0, 1.0, 0.0, 1.0, 0.0),
        (0.0, 0.0, 0.0, 0.0, 0.0),
        (1.0, 2.0, 0.3989422804014327, 2.3408450569081047, 2.720112094477795),
        (2, 1, -0.3989422804014327, 2.3408450569081047, -2.720112094477795),
        (-0.0, 0.0, 0.0, 0.0, 0.0),
    ],
    ids=["symmetric", "no-spread", "skewed-right", "skewed-left-ints", "negative-zero"],
)
def test_from_sigmas_gives_the_dimidiated_moments(minus, plus, shift, variance, third):
    moments = AsymmetricMoments.from_sigmas(minus, plus)
    assert (moments.shift, moments.variance, moments.third) == (shift, variance, third)
    assert moments.std_dev == math.sqrt(variance)
    assert math.copysign(1, moments.skewness) == math.copysign(1, third) or third == 0.0
    assert moments.sigmas() == pytest.approx((minus, plus), abs=1e-9)


def test_exact_moments():
    exact = AsymmetricMoments.exact()
    assert exact == AsymmetricMoments.from_sigmas(0.0, 0.0)
    assert exact.sigmas() == (0.0, 0.0)
    assert (exact.std_dev, exact.skewness) == (0.0, 0.0)
    assert repr(exact) == "AsymmetricMoments(shift=0, variance=0, third=0)"


def test_the_one_sided_shape_converts_back():
    minus, plus = AsymmetricMoments.from_sigmas(0.0, 1.0).sigmas()
    assert minus == pytest.approx(0.0, abs=1e-6) and plus == pytest.approx(1.0, abs=1e-6)


@pytest.mark.parametrize(
    "minus, plus, quoted",
    [(-1.0, 1.0, "(-1, 1)"), (NAN, 1.0, "(NaN, 1)"), (1.0, INF, "(1, inf)"), (0.5, -INF, "(0.5, -inf)")],
    ids=["negative", "nan", "inf", "-inf"],
)
def test_bad_half_widths_are_refused_by_both_constructors(minus, plus, quoted):
    message = "An asymmetric uncertainty needs two finite non-negative half-widths, got " + quoted
    with pytest.raises(ValueError) as raised:
        AsymmetricMoments.from_sigmas(minus, plus)
    assert str(raised.value) == message
    before = Lineage.fresh_id()
    with pytest.raises(ValueError) as raised:
        MomentsBackend.measured(0.0, minus, plus)
    assert str(raised.value) == message
    assert Lineage.fresh_id() == before + 1  # no id drawn


def test_equal_moments_compare_equal_and_are_unhashable():
    a, b = AsymmetricMoments.from_sigmas(1.0, 2.0), AsymmetricMoments.from_sigmas(1.0, 2.0)
    assert a == b and not (a != b)
    assert a != AsymmetricMoments.exact()
    assert (a == 1.0) is False
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        a < b  # noqa: B015


def test_measured_value_and_its_read_outs():
    before = Lineage.fresh_id()
    x = MomentsBackend.measured(10.0, 1.0, 2.0)
    assert Lineage.fresh_id() == before + 2  # the measurement drew one id
    assert x.mean == 10.398942280401434 == 10.0 + 1.0 / math.sqrt(2.0 * math.pi)
    assert x.std_dev == pytest.approx(math.sqrt(2.5 - 1.0 / (2.0 * math.pi)), rel=1e-15)
    assert x.third == 2.720112094477795
    assert x.mode() == pytest.approx(10.0, abs=1e-12)
    assert x.sigmas() == pytest.approx((1.0, 2.0), abs=1e-9)
    moments, quoted = x.moments(), AsymmetricMoments.from_sigmas(1.0, 2.0)
    assert (moments.variance, moments.third) == (quoted.variance, quoted.third)
    assert moments.shift == pytest.approx(quoted.shift, rel=1e-12)
    assert repr(x) == "MomentsBackend(mean=10.398942280401434, -1, +2)"


def test_a_measurement_without_spread_still_draws_an_id():
    before = Lineage.fresh_id()
    x = MomentsBackend.measured(5.0, 0.0, 0.0)
    assert Lineage.fresh_id() == before + 2
    assert (x.mean, x.std_dev, x.third, x.sigmas(), x.mode()) == (5.0, 0.0, 0.0, (0.0, 0.0), 5.0)
    assert repr(x) == "MomentsBackend(mean=5, -0, +0)"


def test_half_widths_past_the_ceiling_fail_while_the_text_falls_back():
    # With half-widths this small the computed skewness rounds past the ceiling.
    tiny = MomentsBackend.measured(0.0, 0.0, 1e-105)
    for read_out in (tiny.sigmas, tiny.mode, tiny.moments):
        with pytest.raises(ValueError) as raised:
            read_out()
        assert str(raised.value) == SKEW_MESSAGE
    assert repr(tiny).startswith("MomentsBackend(mean=0.000") and ", third=0.000" in repr(tiny)
    with pytest.raises(ValueError, match="^A skewness of 1.6406 "):
        AsymmetricMoments.from_sigmas(0.0, 1e-105).sigmas()


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: AsymmetricMoments(), TypeError, "No constructor defined for AsymmetricMoments"),
        (lambda: MomentsBackend(), TypeError, "No constructor defined for MomentsBackend"),
        (
            lambda: AsymmetricMoments.from_sigmas("a", 1.0),
            TypeError,
            "argument 'sigma_minus': must be real number, not str",
        ),
        (
            lambda: MomentsBackend.measured(1.0, 1.0, None),
            TypeError,
            "argument 'sigma_plus': must be real number, not NoneType",
        ),
        (lambda: MomentsBackend.measured([], 1.0, 1.0), TypeError, "argument 'value': must be real number, not list"),
    ],
    ids=["no-moments-constructor", "no-backend-constructor", "str-half-width", "none-half-width", "list-value"],
)
def test_calls_that_are_refused(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_docs_and_identity():
    assert MomentsBackend.__doc__ == (
        "An asymmetric measurement: the mean, the spread with its provenance, and the third moment."
    )
    assert MomentsBackend.mode.__doc__ == "The value to quote the half-widths around."
    assert AsymmetricMoments.third.__doc__.startswith("The third central moment.")
    x = MomentsBackend.measured(1.0, 1.0, 1.0)
    assert x == x and x != MomentsBackend.measured(1.0, 1.0, 1.0)  # identity comparison
    assert isinstance(hash(x), int)
