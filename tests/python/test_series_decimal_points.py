"""`series` about points written with decimals that doubles do not hold (0.3, 1.7, 2.4),
through removable singularities, as `evaluate` runs it after `use * from calc`. SymPy is
the oracle, each decimal read as the exact decimal (0.3 = 3/10): the coefficients of the
answer, its own decimals read as exact too, agree to 1e-12 relative to the largest."""
import math

import pytest
import sympy
from sympy.parsing.sympy_parser import convert_xor, parse_expr, rationalize, standard_transformations

from korvane._core import Interpreter
from script_bridge import INTERRUPTED_CHILD, interrupt_when_ready, needs_calc

X, H = sympy.symbols("x h")
READ = standard_transformations + (convert_xor, rationalize)
NAMES = {"x": X, "ln": sympy.log, "sin": sympy.sin, "csc": sympy.csc}
IMPRECISE = "cannot be computed to full precision at order"


def series(text, point, order):
    return Interpreter().evaluate(f'use * from calc\nseries("{text}", "x", {point}, {order})')[-1]


def coefficients(expr, point, order):
    """The coefficients of powers 0..order of x - point of `expr`'s expansion there."""
    expansion = sympy.series(expr.subs(X, point + H), H, 0, order + 1).removeO()
    poly = sympy.Poly(sympy.expand(expansion), H)
    return [poly.coeff_monomial(H**k) for k in range(order + 1)], poly.degree()


def assert_exact_series(text, point, order):
    got = series(text, point, order)
    a = sympy.Rational(point)
    theirs, _ = coefficients(parse_expr(text, local_dict=NAMES, transformations=READ), a, order)
    mine, degree = coefficients(parse_expr(got, local_dict=NAMES, transformations=READ), a, order)
    assert degree <= order, got
    largest = max(abs(c) for c in theirs)
    for k, (m, t) in enumerate(zip(mine, theirs)):
        assert abs(sympy.N(m - t, 30)) <= 1e-12 * largest, (k, got)


@needs_calc
@pytest.mark.parametrize(
    ("text", "point", "order"),
    [
        ("(x^2 - 0.3^2)/(x - 0.3)", "0.3", 3),
        ("(x^2 - 0.09)/(x - 0.3)", "0.3", 3),
        ("ln(x/1.7)/(x - 1.7)", "1.7", 3),
        ("(x - 0.3)/ln(x/0.3)", "0.3", 2),
        ("(x - 2.4)/(x^2 - 2.4^2)", "2.4", 5),
        ("(x - 0.3)^2/(x^2 - 0.09)", "0.3", 2),
        ("(x^3 - 0.027)/(x - 0.3)", "0.3", 4),
        ("(x^2 - 0.36)/(x - 0.6)", "0.6", 4),
        ("(x^2 - 0.09)/sin(x - 0.3)", "0.3", 4),
        ("(x^2 - 0.09)*csc(x - 0.3)", "0.3", 4),
        ("ln(1 + x - 0.731)/(x - 0.731)", "0.731", 8),
        ("ln(1 + x - 0.731)/(x - 0.731)", "0.731", 12),
        ("(x - 0.239)/ln(x/0.239)", "0.239", 0),
        ("(x^20 - 0.3^20)/(x - 0.3)", "0.3", 3),
    ],
    ids=["square-written-as-power", "square-as-decimal", "log-over-difference", "difference-over-log",
         "difference-over-squares", "square-over-squares", "cube", "at-0.6", "over-sine", "times-cosecant",
         "log-order-8", "log-order-12", "difference-over-log-order-0", "twentieth-power"],
)
def test_a_removable_singularity_about_a_decimal_point_gives_the_exact_series(text, point, order):
    assert_exact_series(text, point, order)


@needs_calc
@pytest.mark.parametrize("order", [0, 1, 3, 6])
def test_a_difference_quotient_about_a_negative_decimal_is_answered_at_every_order(order):
    assert_exact_series("(sin(x) - sin((-0.2)))/(x - (-0.2))", "-0.2", order)


@needs_calc
@pytest.mark.parametrize(
    ("text", "point", "order", "message"),
    [
        # 3e-16 from 0.3^2 is a pole, not a residue of rounding
        ("(x^2 - 0.0900000000000003)/(x - 0.3)", "0.3", 3,
         "Series of (x^2 - 0.0900000000000003)/(x - 0.3) about x = 0.3 does not exist"),
        ("(x^2 - 0.09)/(x - 0.3)^2", "0.3", 2, "Series of (x^2 - 0.09)/(x - 0.3)^2 about x = 0.3 does not exist"),
        # its pole 5e-16 from the point is nearer than the doubles can check
        ("1/(x^2 - 0.0900000000000003)", "0.3", 1,
         f"Series of 1/(x^2 - 0.0900000000000003) about x = 0.3 {IMPRECISE} 1"),
    ],
    ids=["pole-beyond-rounding", "pole-of-first-order", "pole-nearer-than-the-digits"],
)
def test_a_pole_beside_a_decimal_point_is_refused(text, point, order, message):
    with pytest.raises(ValueError) as raised:
        series(text, point, order)
    assert str(raised.value) == message


RANGE = "cannot be computed: a coefficient passes the range of double"


@needs_calc
@pytest.mark.parametrize(
    ("text", "point", "order", "message"),
    [
        # e^1000 is finite, no double: the series exists, its coefficients are no doubles
        ("exp(x)*sin(x)", "1000", 3, f"Series of exp(x) * sin(x) about x = 1000 {RANGE}"),
        ("exp(x)", "1000", 3, f"Series of exp(x) about x = 1000 {RANGE}"),
        ("exp(x)*sin(x)", "750", 0, f"Series of exp(x) * sin(x) about x = 750 {RANGE}"),
        # exp(40) = 2.35e17 holds no phase of sin or cos (0.948 and 0.318 for e^40)
        ("sin(exp(x))", "40", 0, f"Series of sin(exp(x)) about x = 40 {IMPRECISE} 0"),
        ("sin(exp(x))", "40", 2, f"Series of sin(exp(x)) about x = 40 {IMPRECISE} 0"),
        ("cos(exp(x))", "40", 0, f"Series of cos(exp(x)) about x = 40 {IMPRECISE} 0"),
        ("cos(exp(x))", "40", 3, f"Series of cos(exp(x)) about x = 40 {IMPRECISE} 0"),
        ("tan(exp(x))", "40", 1, f"Series of tan(exp(x)) about x = 40 {IMPRECISE} 0"),
        ("sin(1e20*x)", "0.3", 0, f"Series of sin(100000000000000000000 * x) about x = 0.3 {IMPRECISE} 0"),
        ("cos(x^3 + 1)", "20000", 1, f"Series of cos(1 + x^3) about x = 20000 {IMPRECISE} 0"),
        # the argument folded in doubles, 51059999.99999999 for 51060000, costs 1e-8 of the value
        ("cos(3.7e7*x)", "-1.38", 0, f"Series of cos(37000000 * x) about x = -1.38 {IMPRECISE} 0"),
        ("sin(x^3 + 0.64)", "2331.2", 0, f"Series of sin(0.64 + x^3) about x = 2331.2 {IMPRECISE} 0"),
        # e^-800 is not 0, yet below every double: the series exists, no coefficient is 0
        ("exp(-x)", "800", 1, f"Series of exp(-1 * x) about x = 800 {RANGE}"),
        ("exp(-x)*cos(x)", "250000", 2, f"Series of cos(x) * exp(-1 * x) about x = 250000 {RANGE}"),
        ("exp(x)", "-1e5", 0, f"Series of exp(x) about x = -100000 {RANGE}"),
        ("exp(-x^2)", "30", 0, f"Series of exp(-1 * x^2) about x = 30 {RANGE}"),
        # a term past the range beside a finite one is no cancellation (it read "0")
        ("exp(x)^2 - 10", "400", 0, f"Series of exp(x)^2 - 10 about x = 400 {RANGE}"),
        ("(1e300^(1/x))^2 - 10", "0.3", 0, f"Series of ({10**300}^(1/x))^2 - 10 about x = 0.3 {RANGE}"),
    ],
    ids=["exp-sin-past-double", "exp-past-double", "exp-sin-order-0", "sin-of-exp-40", "sin-of-exp-40-order-2",
         "cos-of-exp-40", "cos-of-exp-40-order-3", "tan-of-exp-40", "sin-of-1e20-x", "cos-of-a-huge-cube",
         "cos-of-a-folded-product", "sin-of-a-folded-cube", "exp-below-double", "exp-cos-below-double",
         "exp-at-minus-1e5", "gaussian-at-30", "past-double-minus-10", "power-past-double-minus-10"],
)
def test_a_series_the_doubles_cannot_hold_says_why(text, point, order, message):
    with pytest.raises(ValueError) as raised:
        series(text, point, order)
    assert str(raised.value) == message


@needs_calc
@pytest.mark.parametrize(
    ("text", "point", "order"),
    [
        ("exp(x)*sin(x)", "700", 3),  # e^700 = 1e304 still a double
        ("sin(exp(x))", "3", 3),
        ("cos(1000*x)", "0.25", 4),
        ("sin(x)", "100000", 3),
        # exact trees whose value the arithmetic in double finds to 1e-11 only
        ("exp(x)*sin(x)", "1.7", 30),
        # low orders far from 0: the check steps within the distance over which the
        # expression changes, not from an eighth of the point
        ("sin(x)", "1e6", 0),
        ("sin(x)", "1e6", 3),
        ("cos(x)", "123456.7", 0),
        ("exp(-x)", "300", 0),
        ("x*sin(x)", "670", 0),
        ("x*sin(x)", "95551.4", 0),
        ("sin(x)", "7398000000", 0),
        ("sin(0.3*x)", "10000", 0),
        ("sin(x)/x", "529363.5", 0),
        ("cos(x)", "66180", 0),
        ("exp(-x)", "700", 1),
    ],
    ids=["exp-sin-at-700", "sin-of-exp-3", "cos-of-1000-x", "sin-at-1e5", "exp-sin-order-30", "sin-at-1e6-order-0",
         "sin-at-1e6-order-3", "cos-at-123456.7", "exp-at-300", "x-sin-at-670", "x-sin-at-95551.4",
         "sin-at-7.4e9", "sin-of-0.3x-at-1e4", "sinc-at-529363.5", "cos-at-66180", "exp-at-700-order-1"],
)
def test_large_values_that_doubles_hold_are_still_answered(text, point, order):
    got = series(text, point, order)
    a = sympy.Rational(point)
    theirs, _ = coefficients(parse_expr(text, local_dict=NAMES, transformations=READ), a, order)
    mine, _ = coefficients(parse_expr(got, local_dict=NAMES, transformations=READ), a, order)
    for k, (m, t) in enumerate(zip(mine, theirs)):
        assert abs(sympy.N(m - t, 30)) <= 1e-11 * abs(sympy.N(t, 30)), (k, got)


def nest(inner, levels):
    for _ in range(levels):
        inner = f"ln(2 + {inner})"
    return inner


@needs_calc
@pytest.mark.parametrize("levels", [1, 3, 26, 250])
def test_a_removable_pole_inside_a_nest_of_logarithms_gives_the_nests_value(levels):
    # u*cot(u) is 1 + O(u^2) about u = 0: the nest of ln(2 + ...) about -1.3 at order 1
    # is its value at 1 (ln(2 + 1), then ln(2 + that), ...) with no term in x + 1.3.
    got = Interpreter().evaluate(
        f'use * from calc\nseries("{nest("(x - (-1.3))*cot(x - (-1.3))", levels)}", "x", "(-1.3)", 1)')[-1]
    value = 1.0
    for _ in range(levels):
        value = math.log(2 + value)
    assert float(got) == pytest.approx(value, rel=1e-15)




@needs_calc
@pytest.mark.parametrize(
    "text",
    [
        f'series("{nest("(x - (-1.3))*cot(x - (-1.3))", 128)}", "x", "(-1.3)", 1)',
        f'series("{" + ".join(f"sin(x + {k / 7:.4f})" for k in range(1500))}", "x", 0.3, 170)',
    ],
    ids=["nest-of-128-levels", "wide-sum-at-order-170"],
)
def test_ctrl_c_ends_a_series_at_once(text):
    # The nest takes milliseconds and may finish before the signal; the wide sum takes
    # seconds. Either way no single term outlasts the check by more than a moment.
    out, err, sent = interrupt_when_ready(INTERRUPTED_CHILD.format(nested="use * from calc", text=text), 0.3)
    lines = [line.split() for line in out.splitlines()]
    assert lines and lines[0][0] in ("interrupted", "finished"), err
    if lines[0][0] == "interrupted":
        assert float(lines[0][1]) - sent < 0.5
