"""SymPy as an oracle for the engine's series, ODE solutions and Laplace transforms.

Feeds the test-only probe program generated requests (fixed seed) and compares numbers,
never texts:
  - series: the coefficients of each power of (x - a) equal those of sympy.series (to
    1e-12 relative for the long series of LONG_SERIES, which must be answered);
  - laplace: the transform equals sympy.laplace_transform(f, t, s, noconds=True) at
    random s beyond the poles;
  - inv_laplace: the inverse equals sympy.inverse_laplace_transform at random t > 0;
  - dsolve: every answer satisfies its ODE (random x, C1 and C2; an implicit answer
    G(y) = K(x) through y' = K'(x)/G'(y)), with a relative residual below 1e-9.
  - series about points where function values stay symbolic (sin(1), ln(2)): generated
    expressions of the engine's functions, whose series must exist exactly where
    SymPy's is a polynomial with real coefficients (and then equal it), and fail with
    "does not exist" elsewhere; long ones (LONG_SYMBOLIC), whose derivative trees
    outgrow the node limit, against mpmath's Taylor coefficients of SymPy's function;
    and rational functions of whole numbers (EXACT_SERIES), whose whole coefficients
    below 2^53 must be exact.
  - quotients whose numerator and denominator both vanish at the point (REMOVABLE_SERIES
    and generated ones), and poles times zeros (POLE_TIMES_ZERO and generated ones):
    SymPy's series to 1e-12 where it is a polynomial, "does not exist" where it has a
    pole or a branch point (NO_SERIES, POLES, ROOT_BRANCHES); series past a square
    root's branch point that the expression does not keep (THROUGH_ROOT) to 1e-12; such quotients about the symbol a
    (SYMBOLIC_QUOTIENTS, SYMBOLIC_POLES) at several values of a; products of exact
    coefficients far past order 30 (EXACT_PRODUCTS) to 1e-12, zeros written as none;
    series whose coefficients come from derivative trees (DERIVATIVE_SERIES) to 1e-12
    of mpmath's, or refused as not computable to full precision.
  - removable quotients about points written with 1 to 3 decimals (DECIMAL_FAMILIES):
    SymPy's series about the exact decimal to 1e-12 of the largest coefficient, at
    most 1 % refused.
Refusals and unevaluated integrals are printed, not failures, except where said.

    python3 check_series_ode_laplace_sympy.py PATH/TO/korvane_symbolic_probe

Exit code 77 (skipped) when SymPy is missing, unless CI is set.
"""

import cmath
import os
import random
import sys

import mpmath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_symbolic_sympy as common  # noqa: E402  (exits 77 itself without sympy)
from sympy.parsing.sympy_parser import rationalize  # noqa: E402

sympy = common.sympy
parse_expr = common.parse_expr

SEED = 20261215
TOLERANCE = 1e-9
POINTS = 5

X, Y, A = common.X, common.Y, common.A
T = sympy.Symbol("t", positive=True)
S = sympy.Symbol("s", positive=True)
H = sympy.Symbol("h")
C1, C2 = sympy.symbols("C1 C2")
YP, YPP = sympy.symbols("YP YPP")
ENGINE_NAMES = {**common.NAMES, **common.FUNCTIONS, "t": T, "s": S, "C1": C1, "C2": C2}


def from_engine(text):
    return parse_expr(text, local_dict=ENGINE_NAMES, transformations=common.TRANSFORMS)


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b))


def real(expr, point):
    return common.real_value(expr, point)


# Series: smooth functions about points where they are defined.
SMOOTH = ["sin", "cos", "exp", "sinh", "cosh", "atan"]


def smooth_expression(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return rng.choice(["x", "x", "(2)", "(3)", "(0.5)"])
    a = smooth_expression(rng, depth - 1)
    choice = rng.randrange(5)
    if choice == 0:
        return f"({a} + {smooth_expression(rng, depth - 1)})"
    if choice == 1:
        return f"({a} * {smooth_expression(rng, depth - 1)})"
    if choice == 2:
        return f"({a})^({rng.choice([2, 3])})"
    return f"{rng.choice(SMOOTH)}({a})"


def series_cases(rng):
    fixed = ["sin(x)", "cos(2*x)", "exp(x)", "ln(1 + x)", "1/(1 - x)", "sqrt(1 + x)", "atan(x)", "x^3 - 2*x + 1",
             "sinh(x)*cos(x)", "exp(sin(x))"]
    cases = [(text, rng.choice(["0", "0.5"]), rng.randrange(0, 7)) for text in fixed]
    cases += [(smooth_expression(rng, 3), rng.choice(["0", "1", "0.5"]), rng.randrange(0, 7)) for _ in range(50)]
    return cases


# Long series about numbers, up to order 30, whose coefficients must equal SymPy's to
# 1e-12 relative (a coefficient that SymPy gives as 0 within 1e-12 of its neighbours).
LONG_SERIES = [
    ("1/(1-x)", "0", 30), ("1/(1 + x^2)", "0", 30), ("atan(x)", "0", 30), ("sqrt(1 + x)", "0", 30),
    ("ln(1+x)", "0", 30), ("tan(x)", "0", 30), ("asin(x)", "0", 30), ("exp(sin(x))", "0", 12),
    ("sinh(x)*cos(x)", "0", 30), ("sec(x) + tanh(x)", "0", 30), ("ln(1 + x)/(1 + x)", "0", 25),
    ("1/(1 + x^2)", "0.5", 30), ("(1 + x)^(-3)", "2", 30), ("sqrt(3 + x^2)", "1", 20), ("x^x", "1", 6),
    ("1/(1 - x) + x^5", "-0.5", 30), ("cosh(x)/(2 - x)", "0", 30), ("exp(x)*sin(x)", "0", 30),
]
LONG_TOLERANCE = 1e-12


def check_series(text, point, order, result, strict=False):
    a = sympy.nsimplify(point)
    f = from_engine(text)
    expected = sympy.series(f, X, a, order + 1).removeO()
    got = from_engine(result)
    mine = sympy.Poly(sympy.expand(got.subs(X, a + H)), H)
    theirs = sympy.Poly(sympy.expand(expected.subs(X, a + H)), H)
    c_mine = [complex(mine.coeff_monomial(H**k)) for k in range(order + 1)]
    c_theirs = [complex(theirs.coeff_monomial(H**k).evalf(30)) for k in range(order + 1)]
    for k in range(order + 1):
        if strict:
            scale = abs(c_theirs[k]) or max(abs(c) for c in c_theirs[max(k - 1, 0):k + 2])
            if abs(c_mine[k] - c_theirs[k]) > LONG_TOLERANCE * scale:
                return False
        elif not close(c_mine[k], c_theirs[k]):
            return False
    return mine.degree() <= order


# Series about points where values stay symbolic: the functions the engine expands.
SYMBOLIC_FUNCTIONS = ["sin", "cos", "tan", "exp", "ln", "sqrt", "atan", "asin", "acos", "tanh", "sinh", "sec"]
SYMBOLIC_POINTS = ["0.5", "1", "2", "-0.5", "1.5", "0.3"]


def symbolic_point_case(rng):
    f, g = rng.choice(SYMBOLIC_FUNCTIONS), rng.choice(SYMBOLIC_FUNCTIONS)
    c = rng.choice(["1", "2", "0.5", "3"])
    text = rng.choice([f"{f}({c}*x) + {g}(x)", f"{f}(x) * {g}(x + {c})", f"{f}({g}(x))", f"{f}(x)/(x - {c})",
                       f"{f}(x)^2 + x", f"{c}^x * {g}(x)", f"{f}(x - {c})"])
    return text, rng.choice(SYMBOLIC_POINTS), rng.randrange(0, 6)


# Long series whose derivative trees outgrow the node limit (a value stays symbolic):
# answered, coefficients to 1e-12 relative of mpmath's.
LONG_SYMBOLIC = [("sqrt(x)", "2", 10), ("ln(1+x)", "0.5", 30), ("acos(x)", "0", 30), ("exp(x)*sin(x)", "1", 20),
                 ("sin(asin(sqrt(x)))", "0.75", 9), ("ln(x)", "2", 11)]

# Products whose coefficients cancel: where SymPy's coefficient is 0 the engine writes no
# term (no residue of its rounding), the others to 1e-12 relative.
CANCELLING_SERIES = [
    ("sin(x)^2 + cos(x)^2", 10), ("exp(x)*cos(x)", 6), ("exp(x)*exp(-x)", 8), ("sin(x)*exp(-x)", 12),
    ("exp(-x)*cos(x)", 7), ("cosh(x)^2 - sinh(x)^2", 16), ("sin(2*x) - 2*sin(x)*cos(x)", 20),
    ("exp(x)*sin(x)*cos(x)", 15), ("exp(3*x)*exp(-2*x) - exp(x)", 12), ("sin(x)*cosh(x) + cos(x)*sinh(x)", 18),
    ("exp(-x)*sin(x) + exp(x)*cos(x)", 11), ("cos(x)^2 - sin(x)^2 - cos(2*x) + 1", 14),
]

# Series past the node limit, by the arithmetic with values that stay symbolic as
# numbers: generated compositions about points where those values are irrational. Each
# is answered with every coefficient within 1e-12 of mpmath's Taylor coefficients at 50
# digits, or refused as not computable to full precision; "does not exist" only where
# mpmath's coefficients are not finite and real.
FALLBACK_FUNCTIONS = ["sin", "cos", "exp", "ln", "sqrt", "atan", "asin", "tan", "sinh", "acos"]
FALLBACK_POINTS = ["0.75", "0.3", "2", "0.5", "1.5"]
IMPRECISE = "cannot be computed to full precision at order"


def fallback_case(rng):
    f, g, h = (rng.choice(FALLBACK_FUNCTIONS) for _ in range(3))
    text = rng.choice([f"{f}({g}({h}(x)))", f"{f}({g}(x)) * {h}(x)", f"{f}({g}(x)) + {h}(2*x)"])
    return text, rng.choice(FALLBACK_POINTS), rng.randrange(12, 17)


def real_only(function):
    """`function` of mpmath, failing where its value is not real (acos(1.5), ln(-1))."""
    def value(argument):
        result = function(argument)
        if isinstance(result, mpmath.mpc):
            raise ValueError("not real")
        return result
    return value


REAL_FUNCTIONS = {name: real_only(getattr(mpmath, name)) for name in ["asin", "acos", "ln", "log", "sqrt"]}


def mpmath_coefficients(text, point, order):
    """mpmath's Taylor coefficients at 50 digits of the real function, or None where one
    is not finite and real."""
    f = sympy.lambdify(X, from_engine(text), [REAL_FUNCTIONS, "mpmath"])
    with mpmath.workdps(50):
        try:
            raw = mpmath.taylor(f, mpmath.mpf(point), order)
        except (ValueError, ZeroDivisionError):
            return None
        if any(not mpmath.isfinite(c) or abs(mpmath.im(c)) > 1e-30 * max(1, abs(c)) for c in raw):
            return None
        return [float(mpmath.re(c)) for c in raw]


def check_fallback(text, point, order, status, result):
    theirs = mpmath_coefficients(text, point, order)
    if theirs is None:
        return status == "error" and result.endswith("does not exist")
    if status == "error":
        return IMPRECISE in result
    return agrees_with_taylor(theirs, result, point, order)


def check_cancelling(text, order, result):
    theirs = sympy.expand(sympy.series(from_engine(text), X, 0, order + 1).removeO())
    mine = sympy.expand(from_engine(result))
    for k in range(order + 1):
        t, m = theirs.coeff(X, k), mine.coeff(X, k)
        if t == 0:
            if m != 0:
                return False
        elif abs(float(m) - float(t)) > LONG_TOLERANCE * abs(float(t)):
            return False
    return sympy.degree(mine, X) <= order


# Rational functions of whole numbers: each coefficient below 2^53 exactly SymPy's.
EXACT_SERIES = [
    ("1/(1 + x)^2", 30), ("1/(1 - x)^3", 30), ("(1 + 2*x)/(1 - x - x^2)", 75), ("1/(1-2*x)", 52),
    ("x/(1 - x)^2", 40), ("1/((1 - x)*(1 - 3*x))", 33), ("(1 + x^2)/(1 - x)^4", 40), ("1/(1 - 2*x)", 170),
    ("exp(1000*x)", 120),
]


def taylor_polynomial(expected, point):
    """The coefficients of SymPy's expansion `expected` in powers of x - point, or None
    when it is no polynomial with real, finite coefficients."""
    try:
        poly = sympy.Poly(sympy.expand(expected.subs(X, point + H)), H)
    except sympy.PolynomialError:
        return None
    coefficients = []
    for k in range(max(poly.degree(), 0) + 1):
        value = complex(poly.coeff_monomial(H**k).evalf(30))
        if not cmath.isfinite(value) or abs(value.imag) > 1e-12 * max(1.0, abs(value.real)):
            return None
        coefficients.append(value.real)
    return coefficients


def engine_coefficients(result, point, order):
    got = sympy.expand(from_engine(result).subs(X, point + H))
    poly = sympy.Poly(got, H)
    if poly.degree() > order:
        return None
    return [complex(poly.coeff_monomial(H**k).evalf(30)) for k in range(order + 1)]


def check_symbolic_point(text, point, order, status, result):
    """Whether the engine's answer or refusal agrees with SymPy's series: every
    coefficient to 1e-12 relative (and within `close`)."""
    a = sympy.nsimplify(point)
    try:
        expected = sympy.series(from_engine(text), X, a, order + 1).removeO()
    except sympy.PoleError:  # a branch point: no expansion in powers of x - a
        expected = None
    theirs = None if expected is None else taylor_polynomial(expected, a)
    if theirs is None:
        return status == "error" and result.endswith("does not exist")
    if status != "ok":
        return False
    theirs += [0.0] * (order + 1 - len(theirs))
    mine = engine_coefficients(result, a, order)
    # SymPy's exact zeros come out of evalf as noise far below every coefficient
    floor = 1e-12 * max(abs(t) for t in theirs)
    return mine is not None and all(close(m, t) and abs(m - t) <= LONG_TOLERANCE * max(abs(t), floor)
                                    for m, t in zip(mine, theirs))


def check_long_symbolic(text, point, order, result):
    theirs = mpmath_coefficients(text, point, order)
    return theirs is not None and agrees_with_taylor(theirs, result, point, order)


def agrees_with_taylor(theirs, result, point, order):
    """Whether the engine's polynomial has mpmath's coefficients `theirs`, to 1e-12."""
    mine = engine_coefficients(result, sympy.nsimplify(point), order)
    if mine is None:
        return False
    for k in range(order + 1):
        # mpmath leaves noise far below its neighbours where a coefficient is 0
        scale = max(abs(theirs[k]), 1e-12 * max(abs(c) for c in theirs[max(k - 1, 0):k + 2]))
        if abs(mine[k] - theirs[k]) > LONG_TOLERANCE * scale:
            return False
    return True


def check_exact(text, order, result):
    """Each term's coefficient as the engine writes it (an integer where it writes no
    decimals), against SymPy's."""
    theirs = sympy.expand(sympy.series(from_engine(text), X, 0, order + 1).removeO())
    mine = sympy.expand(from_engine(result))
    for k in range(order + 1):
        t, m = theirs.coeff(X, k), mine.coeff(X, k)
        if t.is_Integer and abs(t) < 2**53:
            if not (m.is_Integer and m == t):
                return False
        elif abs(float(m) - float(t)) > LONG_TOLERANCE * abs(float(t)):
            return False
    return sympy.degree(mine, X) <= order


# Quotients whose numerator and denominator both vanish at the point: the leading zeros
# cancel, as in SymPy's series; each must be answered, to 1e-12 relative.
REMOVABLE_SERIES = [
    ("sin(x)/x", "0", 6), ("x/(exp(x) - 1)", "0", 4), ("(1 - cos(x))/x^2", "0", 10), ("ln(1 + x)/x", "0", 12),
    ("(x^2 - 1)/(x - 1)", "1", 3), ("sin(x - 2)/(x - 2)", "2", 8), ("tan(x)/sin(x)", "0", 8),
    ("(exp(x) - 1 - x)/x^2", "0", 8), ("x^2/(cosh(x) - 1)", "0", 8), ("atan(x)/asin(x)", "0", 9),
    ("(sin(x)/x)/(tan(x)/x)", "0", 8), ("sin(x)*sin(x - 2)/(x - 2)", "2", 6), ("sinh(x)/x", "0", 30),
    ("x/(exp(x) - 1)", "0", 30), ("x^5/sin(x)^5", "0", 6), ("(x^3/x^3)/x^0", "0", 3),
]
# A pole times a zero (csc, cot, csch, coth or a negative power where its argument
# vanishes, beside a factor that cancels it), and poles whose sum cancels: each must be
# answered, to 1e-12 relative.
POLE_TIMES_ZERO = [
    ("x*csc(x)", "0", 4), ("x*cot(x)", "0", 4), ("x^2*csc(x)^2", "0", 4), ("sin(x)*csc(x)", "0", 4),
    ("(exp(x)-1)*csc(x)", "0", 4), ("x*csc(x)", "0", 30), ("x*coth(x)", "0", 12), ("sinh(x)*csc(x)", "0", 10),
    ("(x - 1)*cot(x - 1)", "1", 8), ("csc(x) - 1/x", "0", 9), ("x^(-2)*sin(x)^2", "0", 8),
    ("cot(x) - 1/x + x/3", "0", 9), ("x*csch(x) + x*csc(x)", "0", 10), ("tan(x)*cot(x)", "0", 6),
    ("x*(1/x + csc(x))", "0", 6), ("(x*csc(x))^3", "0", 6), ("exp(x*cot(x))", "0", 6),
]
# Poles that nothing cancels, and branch points: "does not exist".
POLES = [("csc(x)", "0", 3), ("cot(x)", "0", 3), ("x*csc(x)^2", "0", 3), ("x^2*csc(x)^3", "0", 3),
         ("exp(1/x)*x", "0", 3), ("sin(csc(x))*x", "0", 3), ("csc(x) + 1/x", "0", 3), ("x^(-3)*sin(x)^2", "0", 3)]
# Past a square root's branch point that the expression does not keep (acos(x)^2 about
# 1 has SymPy's real series from both sides): each must be answered, to 1e-12; where the
# root stays (an odd power of it), "does not exist".
THROUGH_ROOT = [("acos(x)^2", "1", 3), ("acos(x)^2", "1", 12), ("acos(x)^4", "1", 6), ("acos(x)*sqrt(1 - x)", "1", 5),
                ("acos(x)/sqrt(1 - x)", "1", 5), ("sin(acos(x))^2", "1", 4), ("acos(x)^2 + exp(x)", "1", 6),
                ("acos(-x)^2", "-1", 5), ("acos(x/2)^2", "2", 5), ("acos(x)^2 * acos(x)^2 / 4", "1", 4)]
ROOT_BRANCHES = [("acos(x)", "1", 3), ("acos(x)^3", "1", 3), ("asin(x)^2", "1", 3), ("acos(x)^2", "-1", 3),
                 ("sqrt(1 - x)", "1", 2), ("asin(1 - x^2)", "0", 3), ("acos(x)^2 + sqrt(1 - x)", "1", 3)]
# Functions with a pole at 0 and functions vanishing there, for generated products.
POLE_FUNCTIONS = ["csc(x)", "cot(x)", "csch(x)", "coth(x)", "1/x", "x^(-1)", "1/sin(x)", "cos(x)/tan(x)"]


def pole_case(rng):
    pole, zero, other = rng.choice(POLE_FUNCTIONS), rng.choice(VANISHING), rng.choice(POLE_FUNCTIONS)
    p = rng.randint(1, 3)
    text = rng.choice([f"({zero})*({pole})", f"({zero})^{p}*({pole})^{p}", f"({pole})*({zero}) + cos(x)",
                       f"exp(({zero})*({pole}))", f"({pole})*({zero})*({other})*({zero})",
                       f"({pole})^{p}*({zero})^{p + 1}", f"({pole}) - ({other})", f"({zero})*({pole})^2"])
    return text, "0", rng.randrange(1, 11)


# Quotients with a pole or a branch point at the point: "does not exist".
NO_SERIES = [("sin(x)/x^2", "0", 4), ("1/(exp(x) - 1)", "0", 4), ("sqrt(x)/x", "0", 3), ("x/(1 - cos(x))", "0", 3),
             ("cos(x)/x", "0", 3), ("(x - 1)/(x^2 - 2*x + 1)", "1", 2), ("sin(x)^3/x^4", "0", 5)]
# Functions vanishing at 0 for generated quotients, whose series exist or have a pole.
VANISHING = ["sin(x)", "tan(x)", "sinh(x)", "atan(x)", "asin(x)", "exp(x) - 1", "ln(1 + x)", "1 - cos(x)", "x",
             "x*exp(x)", "tanh(x)", "sqrt(1 + x) - 1", "x^2"]


def removable_case(rng):
    f, g, h = (rng.choice(VANISHING) for _ in range(3))
    p, q = rng.randint(1, 3), rng.randint(1, 3)
    text = rng.choice([f"({f})^{p}/({g})^{q}", f"({f})*({h})/({g})", f"exp({f})*({g})/({h})",
                       f"(({f})/({g}))/(({h})/x)", f"cos(x) + ({f})/({g})"])
    return text, "0", rng.randrange(1, 11)


# Products of exact coefficients whose sums cancel, past where doubles keep 1e-12.
EXACT_PRODUCTS = [("exp(x)*sin(x)", 40), ("exp(x)*cos(x)", 40), ("sin(x)*exp(-x)", 40), ("exp(-x)*cos(x)", 40),
                  ("exp(x)*sin(x)", 100), ("exp(2*x)*cos(3*x)", 40), ("sinh(x)*sin(x)", 60), ("cos(x)*cosh(x)", 80)]

# Series whose coefficients come from derivative trees (the values at the point stay
# symbolic), each to 1e-12 of mpmath's or refused as not computable to full precision;
# the first must be answered.
DERIVATIVE_SERIES = [("ln(1+x)", "0.25", 10), ("ln(1+x)", "1.5", 10), ("atan(x)", "0.5", 9), ("sqrt(x)", "0.75", 10),
                     ("exp(x)*ln(x)", "2", 8), ("1/(2 + sin(x))", "1", 8), ("ln(x)^2", "3", 9)]


def check_strict(text, point, order, status, result):
    """Answered, each coefficient to 1e-12 relative of SymPy's series."""
    return status == "ok" and check_series(text, point, order, result, strict=True)


def check_derivative_series(text, point, order, status, result):
    theirs = mpmath_coefficients(text, point, order)
    if status != "ok":
        return IMPRECISE in result
    return theirs is not None and agrees_with_taylor(theirs, result, point, order)


def judge_series_limits(probe):
    """Removable singularities, poles, exact products and derivative-path series: 1 when
    any disagreed, else 0."""
    rng = random.Random(SEED + 3)
    generated = [removable_case(rng) for _ in range(60)]
    poles = [pole_case(random.Random(SEED + 5 + i)) for i in range(80)]
    rows = ([(text, point, order, check_strict) for text, point, order in REMOVABLE_SERIES] +
            [(text, point, order, lambda *args: args[3] == "error" and args[4].endswith("does not exist"))
             for text, point, order in NO_SERIES] +
            [(text, point, order, lambda t, a, n, status, result: check_symbolic_point(t, a, n, status, result))
             for text, point, order in generated] +
            [(text, point, order, check_strict) for text, point, order in POLE_TIMES_ZERO] +
            [(text, point, order, lambda *args: args[3] == "error" and args[4].endswith("does not exist"))
             for text, point, order in POLES] +
            [(text, point, order, lambda t, a, n, status, result: check_symbolic_point(t, a, n, status, result))
             for text, point, order in poles] +
            [(text, point, order, check_strict) for text, point, order in THROUGH_ROOT] +
            [(text, point, order, lambda *args: args[3] == "error" and args[4].endswith("does not exist"))
             for text, point, order in ROOT_BRANCHES] +
            [(text, "0", order, lambda t, a, n, status, result: status == "ok" and check_cancelling(t, n, result))
             for text, order in EXACT_PRODUCTS] +
            [(text, point, order, check_derivative_series) for text, point, order in DERIVATIVE_SERIES])
    answers = common.run_probe(probe, [("series", text, "x", point, str(order)) for text, point, order, _ in rows])
    failures = [f"FAILED series({text}, x, {point}, {order}) gave {status}: {result[:300]}"
                for (text, point, order, check), (status, result) in zip(rows, answers)
                if not check(text, point, order, status, result)]
    if answers[len(rows) - len(DERIVATIVE_SERIES)][0] != "ok":
        failures.append(f"FAILED series{DERIVATIVE_SERIES[0]} was not answered")
    first = len(REMOVABLE_SERIES) + len(NO_SERIES)
    removable = sum(1 for status, _ in answers[first:first + len(generated)] if status == "ok")
    first += len(generated) + len(POLE_TIMES_ZERO) + len(POLES)
    cancelled = sum(1 for status, _ in answers[first:first + len(poles)] if status == "ok")
    imprecise = sum(1 for status, result in answers if status == "error" and IMPRECISE in result)
    print(f"{len(rows) - len(failures)} quotients that vanish at the point, exact products and derivative-path "
          f"series agreed ({removable} of {len(generated)} generated quotients and {cancelled} of {len(poles)} "
          f"generated poles beside zeros answered, {imprecise} refused as not "
          f"computable to full precision), {len(failures)} failed")
    print("\n".join(failures))
    return 1 if failures else 0


# Quotients that cancel about the symbol a (their derivatives meet 0/0 there), and a
# pole there: each checked at values of a against SymPy's series about a, to 1e-12.
SYMBOLIC_QUOTIENTS = [
    ("(x^2 - a^2)/(x - a)", 3), ("sin(x - a)/(x - a)", 6), ("(x - a)*csc(x - a)", 4), ("(x - a)*cot(x - a)", 4),
    ("(exp(x) - exp(a))/(x - a)", 4), ("(x^3 - a^3)/(x^2 - a^2)", 3), ("sin(x - a)^2/(x - a)^2", 4),
    ("(ln(x) - ln(a))/(x - a)", 3),
]
SYMBOLIC_POLES = [("1/(x - a)", 2), ("sin(x - a)/(x - a)^2", 3), ("csc(x - a)", 2)]
A_VALUES = [0.7, 1.3, 2.5]


def agrees_about_a(text, order, result):
    expected = sympy.series(from_engine(text), X, common.A, order + 1).removeO()
    got = from_engine(result)
    for a in A_VALUES:
        mine = sympy.Poly(sympy.expand(got.subs(common.A, a).subs(X, a + H)), H)
        theirs = sympy.Poly(sympy.expand(expected.subs(common.A, a).subs(X, a + H)), H)
        if mine.degree() > order:
            return False
        for k in range(order + 1):
            m, t = complex(mine.coeff_monomial(H**k)), complex(theirs.coeff_monomial(H**k).evalf(30))
            if abs(m - t) > LONG_TOLERANCE * max(abs(t), 1e-300):
                return False
    return True


def judge_symbolic_quotients(probe):
    """Quotients that cancel about a symbol: 1 when any disagreed, else 0."""
    rows = ([(text, order, lambda t, n, status, result: status == "ok" and agrees_about_a(t, n, result))
             for text, order in SYMBOLIC_QUOTIENTS] +
            [(text, order, lambda t, n, status, result: status == "error" and result.endswith("does not exist"))
             for text, order in SYMBOLIC_POLES])
    answers = common.run_probe(probe, [("series", text, "x", "a", str(order)) for text, order, _ in rows])
    failures = [f"FAILED series({text}, x, a, {order}) gave {status}: {result[:300]}"
                for (text, order, check), (status, result) in zip(rows, answers)
                if not check(text, order, status, result)]
    print(f"{len(rows) - len(failures)} quotients and poles about a symbol agreed, {len(failures)} failed")
    print("\n".join(failures))
    return 1 if failures else 0


# Quotients with a removable singularity about points written with 1 to 3 decimals,
# which doubles do not hold: each family in h = x - a with the point a a symbol (A),
# and the text the engine is given, the power of a written as a power ("0.3^2") or as
# its exact decimal ("0.09"). The series must equal SymPy's for the exact decimal point
# (0.3 = 3/10) to 1e-12 relative to its largest coefficient, or be refused; at most
# DECIMAL_REFUSALS of them refused.
DECIMAL_FAMILIES = [
    ("(x^2 - {a2})/(x - {a})", lambda a, h: ((a + h)**2 - a**2) / h),
    ("ln(x/{a})/(x - {a})", lambda a, h: sympy.log(1 + h / a) / h),
    ("(x - {a})/ln(x/{a})", lambda a, h: h / sympy.log(1 + h / a)),
    ("sin(x^2 - {a2})/(x - {a})", lambda a, h: sympy.sin((a + h)**2 - a**2) / h),
    ("(x^2 - {a2})/sin(x - {a})", lambda a, h: ((a + h)**2 - a**2) / sympy.sin(h)),
    ("(x - {a})/(x^2 - {a2})", lambda a, h: h / ((a + h)**2 - a**2)),
    ("(x^3 - {a3})/(x - {a})", lambda a, h: ((a + h)**3 - a**3) / h),
]
DECIMAL_POINTS = 200
DECIMAL_ORDER = 5
DECIMAL_REFUSALS = 0.01


def decimal_text(value):
    """The exact decimal of a Rational whose denominator divides a power of 10."""
    return format(sympy.Float(value, 40), "f").rstrip("0").rstrip(".") if value != int(value) else str(int(value))


def decimal_cases(rng):
    """(text, point, order, coefficients of SymPy's series about the exact point)."""
    expansions = [sympy.series(family(A, H), H, 0, DECIMAL_ORDER + 1).removeO() for _, family in DECIMAL_FAMILIES]
    coefficient_functions = [sympy.lambdify(A, [e.coeff(H, k) for k in range(DECIMAL_ORDER + 1)], "mpmath")
                             for e in expansions]
    cases = []
    for _ in range(DECIMAL_POINTS):
        places = rng.randint(1, 3)
        a = sympy.Rational(rng.randint(1, 4 * 10**places - 1), 10**places)
        while a.q == 1 or (a * 2**10).q == 1:  # a point that doubles do not hold
            a = sympy.Rational(rng.randint(1, 4 * 10**places - 1), 10**places)
        which = rng.randrange(len(DECIMAL_FAMILIES))
        template = DECIMAL_FAMILIES[which][0]
        as_powers = rng.random() < 0.5
        text = template.format(a=decimal_text(a), a2=f"{decimal_text(a)}^2" if as_powers else decimal_text(a**2),
                               a3=f"{decimal_text(a)}^3" if as_powers else decimal_text(a**3))
        order = rng.randint(0, DECIMAL_ORDER)
        with mpmath.workdps(40):
            theirs = [mpmath.mpf(c) for c in coefficient_functions[which](mpmath.mpf(a.p) / a.q)][:order + 1]
        cases.append((text, a, order, theirs))
    return cases


def agrees_exactly(result, point, theirs):
    """The engine's polynomial, its decimals read as exact, has the coefficients `theirs`
    to 1e-12 relative to the largest."""
    got = parse_expr(result, local_dict=ENGINE_NAMES, transformations=common.TRANSFORMS + (rationalize,))
    poly = sympy.Poly(sympy.expand(got.subs(X, point + H)), H)
    if poly.degree() >= len(theirs):
        return False
    largest = max(abs(c) for c in theirs)
    mine = [complex(poly.coeff_monomial(H**k).evalf(40)) for k in range(len(theirs))]
    return all(abs(m.imag) <= 1e-12 * largest and abs(m.real - c) <= 1e-12 * largest for m, c in zip(mine, theirs))


def judge_decimal_points(probe):
    """Removable quotients about decimal points: 1 when any answer disagreed or more than
    DECIMAL_REFUSALS of them were refused, else 0."""
    cases = decimal_cases(random.Random(SEED + 7))
    answers = common.run_probe(probe, [("series", text, "x", decimal_text(a), str(order))
                                       for text, a, order, _ in cases])
    wrong, refused = [], []
    for (text, a, order, theirs), (status, result) in zip(cases, answers):
        if status != "ok":
            refused.append(f"refused      series({text}, x, {decimal_text(a)}, {order}): {result}")
        elif not agrees_exactly(result, a, theirs):
            wrong.append(f"FAILED series({text}, x, {decimal_text(a)}, {order}) gave {result[:300]}")
    print("\n".join(refused))
    print(f"{len(cases) - len(wrong) - len(refused)} removable quotients about decimal points agreed, "
          f"{len(refused)} refused, {len(wrong)} wrong")
    print("\n".join(wrong))
    return 1 if wrong or len(refused) > DECIMAL_REFUSALS * len(cases) else 0


def table_cases(rng, count, rows):
    """`count` texts, each a random row of `rows(rng)` or, two times in five, a sum of two."""
    out = []
    for _ in range(count):
        choices = rows(rng)
        text = rng.choice(choices)
        if rng.random() < 0.4:
            text = f"{text} + {rng.choice(choices)}"
        out.append(text)
    return out


def agree_on(got, expected, symbol, low, high, rng):
    """Whether two expressions in `symbol` agree at POINTS random values in [low, high]
    where both are real; None when none was."""
    checked = 0
    for _ in range(POINTS):
        point = {symbol: sympy.Float(rng.uniform(low, high))}
        lv, rv = real(got, point), real(expected, point)
        if lv is None or rv is None:
            continue
        if not close(lv, rv):
            return False
        checked += 1
    return True if checked else None


# Laplace: the forward table with random coefficients.
def laplace_rows(rng):
    a = rng.choice([1, 2, 3, 0.5])
    n = rng.randrange(0, 6)
    c = rng.choice([1, 2, 5, -3])
    d = rng.choice([2, 4, 5])
    return [f"{c}", f"t^{n}", f"{c}*t", f"sin({a}*t)", f"cos({a}*t)", f"sinh({a}*t)", f"cosh({a}*t)",
            f"exp({a}*t)", f"exp(-{a}*t)", f"{c}*sin({a}*t)", f"t/{d}", f"exp(t/{d})", f"sin(-t/{d})",
            f"0.5*cos({a}*t)", f"{c}*t^{n}/{d}"]


# Rational coefficients, which simplification writes as quotients by numbers: these
# must be transformed, not refused.
REQUIRED_LAPLACE = ["t/2", "exp(t/2)", "0.5*cos(2*t)", "cosh(t/4)", "(t^2 + sin(t))/4", "exp(-0.5*t)"]


def check_laplace(text, result, rng):
    f = from_engine(text).subs(sympy.Symbol("t"), T)
    expected = sympy.laplace_transform(f, T, S, noconds=True)
    # s beyond every pole of the rows (|a| <= 3)
    return agree_on(from_engine(result), expected, S, 4, 9, rng)


# Inverse Laplace: the shapes the inverse table covers.
def inverse_rows(rng):
    a = rng.choice([1, 2, 3])
    c = rng.choice([1, 2, 5])
    return [f"{c}/s", "1/s^2", f"1/(s - {a})", f"1/(s + {a})", f"s/(s^2 + {a * a})", f"{a}/(s^2 + {a * a})",
            f"1/(s^2 + {a * a})"]


def check_inverse(text, result, rng):
    expected = sympy.inverse_laplace_transform(from_engine(text), S, T).subs(sympy.Heaviside(T), 1)
    return agree_on(from_engine(result), expected, T, 0.1, 3, rng)


# ODEs: the shapes of the three methods with random coefficients.
def ode_cases(rng):
    out = []
    for _ in range(45):
        a = rng.choice([1, 2, -1, 0.5])
        b = rng.choice([0, 1, -3, 2, 4])
        c = rng.choice([1, 2, -4, 5, 0.25])
        k = rng.choice([0, 0, 3, -2])
        p = rng.choice(["2", "x", "-1", "3*x^2", "cos(x)"])
        q = rng.choice(["0", "1", "x", "exp(x)", "sin(x)"])
        f = rng.choice(["x", "cos(x)", "exp(x)", "2"])
        g = rng.choice(["y", "1/y", "y^3"])
        out.append(rng.choice([
            f"{a}*y'' + {b}*y' + {c}*y = {k}",
            f"y'' + {b}*y' = 0",
            f"y' + {p}*y = {q}",
            f"y' = {p}*y",
            f"y' - {c}*y = {k}",
            f"y' = {f}*{g}",
        ]))
    return out


def ode_sides(text):
    """The two sides of the equation with y'', y' and y as YPP, YP and Y."""
    names = {**ENGINE_NAMES, "YP": YP, "YPP": YPP}

    def parse(part):
        return parse_expr(part.replace("y''", "YPP").replace("y'", "YP"), local_dict=names,
                          transformations=common.TRANSFORMS)

    left, _, right = text.partition("=")
    return parse(left), parse(right) if right.strip() else sympy.Integer(0)


def check_ode(text, result, rng):
    left, right = ode_sides(text)
    lhs, _, rhs = result.partition(" = ")
    explicit = lhs == "y"
    for _ in range(POINTS):
        point = {X: sympy.Float(rng.uniform(0.2, 2)), C1: sympy.Float(rng.uniform(0.5, 2)),
                 C2: sympy.Float(rng.uniform(0.5, 2))}
        if explicit:
            solution = from_engine(rhs)
            values = {Y: solution, YP: sympy.diff(solution, X), YPP: sympy.diff(solution, X, 2)}
        else:
            # G(y) = K(x): any y on the curve has y' = K'(x) / G'(y); take y from the
            # relation's own variable at a random value and check the slope.
            g, k = from_engine(lhs), from_engine(rhs)
            point[Y] = sympy.Float(rng.uniform(0.5, 2))
            values = {YP: sympy.diff(k, X) / sympy.diff(g, Y)}
        lv = real(left.subs(values), point)
        rv = real(right.subs(values), point)
        if lv is None or rv is None:
            return None
        if not close(lv, rv):
            return False
    return True


def main():
    probe = sys.argv[1]
    rng = random.Random(SEED)
    cases = [("series", text, "x", point, str(order)) for text, point, order in series_cases(rng) + LONG_SERIES]
    long_series = {(text, point, str(order)) for text, point, order in LONG_SERIES}
    cases += [("laplace", text, "t", "s") for text in table_cases(rng, 40, laplace_rows) + REQUIRED_LAPLACE]
    cases += [("inv_laplace", text, "s", "t") for text in table_cases(rng, 25, inverse_rows)]
    cases += [("dsolve", text, "y", "x") for text in ode_cases(rng)]
    answers = common.run_probe(probe, cases)
    symbolic_rng = random.Random(SEED + 1)  # its own, so the cases above stay as they were
    failed = judge_series_existence(probe, [symbolic_point_case(symbolic_rng) for _ in range(40)])
    failed |= judge_fallback(probe, fallback_cases())
    failed |= judge_series_limits(probe)
    failed |= judge_symbolic_quotients(probe)
    failed |= judge_decimal_points(probe)

    checks = {
        "series": lambda case, result: check_series(case[1], case[3], int(case[4]), result,
                                                    strict=case[1:2] + case[3:5] in long_series),
        "laplace": lambda case, result: check_laplace(case[1], result, rng),
        "inv_laplace": lambda case, result: check_inverse(case[1], result, rng),
        "dsolve": lambda case, result: check_ode(case[1], result, rng),
    }
    required = [("laplace", text) for text in REQUIRED_LAPLACE] + [("series", text) for text, _, _ in LONG_SERIES]
    return common.judge(cases, answers, lambda case, result: checks[case[0]](case, result), {"dsolve"},
                        required) or failed


def fallback_cases():
    rng = random.Random(SEED + 2)
    return [fallback_case(rng) for _ in range(3)]


def judge_fallback(probe, cases):
    """The cancelling products and the arithmetic past the node limit: 1 when any
    disagreed, else 0."""
    requests = [("series", text, "x", "0", str(order)) for text, order in CANCELLING_SERIES]
    requests += [("series", text, "x", point, str(order)) for text, point, order in cases]
    answers = common.run_probe(probe, requests)
    verdicts = [status == "ok" and check_cancelling(text, order, result)
                for (text, order), (status, result) in zip(CANCELLING_SERIES, answers)]
    verdicts += [check_fallback(text, point, order, *answer)
                 for (text, point, order), answer in zip(cases, answers[len(CANCELLING_SERIES):])]
    failures = [f"FAILED series{request[1:]} gave {answer[0]}: {answer[1][:300]}"
                for request, answer, verdict in zip(requests, answers, verdicts) if not verdict]
    imprecise = sum(1 for status, result in answers if status == "error" and IMPRECISE in result)
    print(f"{len(requests) - len(failures)} cancelling products and series past the node limit agreed "
          f"({imprecise} refused as not computable to full precision), {len(failures)} failed")
    print("\n".join(failures))
    return 1 if failures else 0


def judge_series_existence(probe, symbolic):
    """The series about points where values stay symbolic, the long ones past the node
    limit and the exact ones: 1 when any disagreed, else 0."""
    requests = [("series", text, "x", point, str(order)) for text, point, order in symbolic]
    requests += [("series", text, "x", point, str(order)) for text, point, order in LONG_SYMBOLIC]
    requests += [("series", text, "x", "0", str(order)) for text, order in EXACT_SERIES]
    answers = common.run_probe(probe, requests)
    failures = []
    verdicts = [check_symbolic_point(text, point, order, *answer)
                for (text, point, order), answer in zip(symbolic, answers)]
    rest = answers[len(symbolic):]
    for (text, point, order), (status, result) in zip(LONG_SYMBOLIC, rest):
        verdicts.append(status == "ok" and check_long_symbolic(text, point, order, result))
    for (text, order), (status, result) in zip(EXACT_SERIES, rest[len(LONG_SYMBOLIC):]):
        verdicts.append(status == "ok" and check_exact(text, order, result))
    for request, answer, verdict in zip(requests, answers, verdicts):
        if not verdict:
            failures.append(f"FAILED series{request[1:]} gave {answer[0]}: {answer[1][:300]}")
    refused = sum(1 for status, _ in answers if status != "ok")
    print(f"{len(requests) - len(failures)} series about symbolic values, past the node limit or exact agreed "
          f"({refused} refused as SymPy's does not exist), {len(failures)} failed")
    print("\n".join(failures))
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
