"""Nested definite integrals drawn at random as users write them, shared by the tests
(against SymPy and mpmath) and by benchmarks/integral_nested_bench.py (against SciPy's
tplquad). A nest of n levels is

    f1(p) = leaf(p)
    fk(p) = outer_k(p) * integral("f(k-1)(uk) * weight_k(uk)", "uk", lo_k(p), hi_k(p))
    integral("fn(x)", "x", a, b)

with entire pieces (polynomials, exp, sin, cos, constants such as 0.3 and 1.7), so that
the whole is one iterated integral of a product, outer_n(x) · weight_n(s) outer_(n-1)(s) ·
... · weight_2(t) leaf(t), which is what tplquad takes for three levels."""

import random

import numpy
import sympy

p = sympy.Symbol("p", real=True)

# (text with {v} for the variable, SymPy form of the variable)
LEAVES = [
    ("{c} * {v}^2 - {v}", lambda v, c: c * v**2 - v),
    ("sin({v}) * exp({v})", lambda v, c: sympy.sin(v) * sympy.exp(v)),
    ("{c} * cos({v}) + {v}^3", lambda v, c: c * sympy.cos(v) + v**3),
    ("exp(-{c} * {v})", lambda v, c: sympy.exp(-c * v)),
    ("sin({c} * {v})", lambda v, c: sympy.sin(c * v)),
]
OUTERS = [
    ("", lambda v, c: sympy.Integer(1)),
    ("{v} * ", lambda v, c: v),
    ("cos({v}) * ", lambda v, c: sympy.cos(v)),
    ("({v}^2 + {c}) * ", lambda v, c: v**2 + c),
    ("exp(-{v}) * ", lambda v, c: sympy.exp(-v)),
]
WEIGHTS = [
    ("", lambda v, c: sympy.Integer(1)),
    (" * f1({v})", None),  # the leaf again
    (" * cos({v})", lambda v, c: sympy.cos(v)),
    (" * {v}", lambda v, c: v),
]
BOUNDS = [("0", lambda v: 0), ("{v}", lambda v: v), ("-{v}", lambda v: -v), ("{v} + 1", lambda v: v + 1),
          ("2*{v}", lambda v: 2 * v), ("{v}^2", lambda v: v**2), ("1", lambda v: 1)]
CONSTANTS = ["0.3", "1.7", "2.4", "0.5", "1"]
ENDS = [("0", 0), ("0.3", sympy.Rational(3, 10)), ("0.5", sympy.Rational(1, 2)), ("1", 1), ("-0.7", sympy.Rational(-7, 10))]


class Nest:
    """One random nest: its script text, the outer call, the bounds, and the factors of
    the iterated integral (SymPy forms in one variable each, bounds as functions)."""

    def __init__(self, seed, levels):
        generator = random.Random(seed)
        constant = generator.choice(CONSTANTS)
        c = sympy.nsimplify(constant)
        leaf_text, leaf_form = generator.choice(LEAVES)
        self.leaf = lambda v: leaf_form(v, c)
        lines = ["use * from calc", "f1(p) = " + leaf_text.format(v="p", c=constant)]
        self.levels = []  # (outer form, weight form, lo, hi) from the inside out
        for k in range(2, levels + 1):
            outer_text, outer_form = generator.choice(OUTERS)
            weight_text, weight_form = generator.choice(WEIGHTS)
            (lo_text, lo), (hi_text, hi) = generator.sample(BOUNDS, 2)
            u = f"u{k}"
            weight = self.leaf if weight_form is None else (lambda form: lambda v: form(v, c))(weight_form)
            outer = (lambda form: lambda v: form(v, c))(outer_form)
            lines.append(
                f"f{k}(p) = {outer_text.format(v='p', c=constant)}integral(\"f{k - 1}({u})"
                f"{weight_text.format(v=u)}\", \"{u}\", {lo_text.format(v='p')}, {hi_text.format(v='p')})")
            self.levels.append((outer, weight, lo, hi))
        (a_text, self.a), (b_text, self.b) = generator.sample(ENDS, 2)
        self.definitions = "\n".join(lines)
        self.call = f'integral("f{levels}(x)", "x", {a_text}, {b_text})'

    def iterated_gauss(self, points):
        """The nest by Gauss–Legendre rules of `points` nodes at every level (numpy): the
        pieces are entire and the intervals short, so that some 30 nodes already reach
        the rounding of doubles; two orders that agree tell that they have."""
        nodes, weights = numpy.polynomial.legendre.leggauss(points)
        numeric = lambda form: sympy.lambdify(p, form(p), "numpy")  # noqa: E731
        leaf = numeric(self.leaf)

        def level(k, v):
            """f_k at the points v (an array)."""
            if k == 0:
                return leaf(v) * numpy.ones_like(v)
            outer, weight, lo, hi = self.levels[k - 1]
            low, high = lo(v) * numpy.ones_like(v), hi(v) * numpy.ones_like(v)
            half, middle = (high - low) / 2, (high + low) / 2
            u = middle[:, None] + half[:, None] * nodes[None, :]
            inner = level(k - 1, u.ravel()).reshape(u.shape) * numeric(weight)(u)
            return numeric(outer)(v) * half * (inner @ weights)

        a, b = float(self.a), float(self.b)
        x = (a + b) / 2 + (b - a) / 2 * nodes
        return (b - a) / 2 * float(level(len(self.levels), x) @ weights)

    def __repr__(self):
        return self.definitions + "\n" + self.call
