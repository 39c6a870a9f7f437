"""Three-level nests drawn at random as users write them, whose levels pass values down by
placeholders ("{p}"), by the parameters a spliced call binds and reads in its bounds, and
by a global the texts read; shared by tests/python/test_nested_integrals.py and by
benchmarks/integral_random_nest_bench.py (both against SciPy's tplquad). A nest is

    c = C
    f1(q, r) = integral("leaf(s, {q}, {r}, c)", "s", lo1(q, r), hi1(q, r))
    f2(p) = integral("f1(A(t, {p}), B(t, {p}))", "t", lo2(p), hi2(p))
    integral("f2(x)", "x", a, b)

which is the iterated integral of leaf(s, A(t, x), B(t, x), c) over s, t and x."""

import math
import random
import warnings

from scipy import integrate

# (text in s, {q}, {r} and c; the same in Python)
LEAVES = [
    ("{q}*s^2 + {r}", lambda s, q, r, c: q * s**2 + r),
    ("sin({q}*s) + {r}*c", lambda s, q, r, c: math.sin(q * s) + r * c),
    ("exp(-c*s)*({q} + {r}*s)", lambda s, q, r, c: math.exp(-c * s) * (q + r * s)),
    ("cos({q} + s)*{r}", lambda s, q, r, c: math.cos(q + s) * r),
    ("(s + {q})*(s - {r})", lambda s, q, r, c: (s + q) * (s - r)),
    ("c*s*{q}*{r} - s^3", lambda s, q, r, c: c * s * q * r - s**3),
    # Sampled rather than integrated in closed form.
    ("sqrt(s^2 + {q}^2 + 0.1)*{r}", lambda s, q, r, c: math.sqrt(s**2 + q**2 + 0.1) * r),
    ("{r}/(1 + (s - {q})^2)", lambda s, q, r, c: r / (1 + (s - q) ** 2)),
    ("ln(2 + sin(c*s + {q}))", lambda s, q, r, c: math.log(2 + math.sin(c * s + q))),
]
# The inner bounds, read from f1's parameters or the global.
INNER_BOUNDS = [("0", lambda q, r, c: 0.0), ("1", lambda q, r, c: 1.0), ("q", lambda q, r, c: q),
                ("r", lambda q, r, c: r), ("c", lambda q, r, c: c)]
# The arguments f2's text passes to f1, in its variable t and the placeholder {p}.
ARGUMENTS = [("{p}", lambda t, p, c: p), ("t", lambda t, p, c: t), ("{p}*t", lambda t, p, c: p * t),
             ("t + {p}", lambda t, p, c: t + p), ("c*t", lambda t, p, c: c * t), ("{p} - t", lambda t, p, c: p - t)]
MIDDLE_BOUNDS = [("0", lambda p, c: 0.0), ("1", lambda p, c: 1.0), ("p", lambda p, c: p), ("c", lambda p, c: c),
                 ("p/2", lambda p, c: p / 2)]
CONSTANTS = ["0.3", "1.7", "2.4", "0.5"]
ENDS = [("0", 0.0), ("1", 1.0), ("0.3", 0.3), ("-0.5", -0.5), ("1.7", 1.7)]


class PlaceholderNest:
    """One random nest: its script text, the outer call and the iterated integral's pieces."""

    def __init__(self, seed):
        generator = random.Random(seed)
        constant = generator.choice(CONSTANTS)
        self.c = float(constant)
        leaf_text, self.leaf = generator.choice(LEAVES)
        (lo1_text, self.lo1), (hi1_text, self.hi1) = generator.sample(INNER_BOUNDS, 2)
        (a_text, self.first), (b_text, self.second) = generator.sample(ARGUMENTS, 2)
        (lo2_text, self.lo2), (hi2_text, self.hi2) = generator.sample(MIDDLE_BOUNDS, 2)
        (a, self.a), (b, self.b) = generator.sample(ENDS, 2)
        self.definitions = "\n".join([
            "use * from calc",
            f"c = {constant}",
            f'f1(q, r) = integral("{leaf_text}", "s", {lo1_text}, {hi1_text})',
            f'f2(p) = integral("f1({a_text}, {b_text})", "t", {lo2_text}, {hi2_text})',
        ])
        self.call = f'integral("f2(x)", "x", {a}, {b})'

    def tplquad(self):
        """SciPy's value of the nest, with its error estimate."""
        c = self.c

        def arguments(x, t):
            return self.first(t, x, c), self.second(t, x, c)

        def leaf(s, t, x):
            return self.leaf(s, *arguments(x, t), c)

        with warnings.catch_warnings():
            # Its own error estimate, returned, tells how far it got.
            warnings.simplefilter("ignore", integrate.IntegrationWarning)
            return integrate.tplquad(
                leaf, self.a, self.b, lambda x: self.lo2(x, c), lambda x: self.hi2(x, c),
                lambda x, t: self.lo1(*arguments(x, t), c), lambda x, t: self.hi1(*arguments(x, t), c),
                epsabs=1e-14, epsrel=1e-13)

    def __repr__(self):
        return self.definitions + "\n" + self.call
