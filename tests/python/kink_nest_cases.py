"""Three-level nests of a leaf with kinks and roots that reach 0, drawn at random as users
write them, shared by tests/python/test_nested_integrals.py and by
benchmarks/integral_random_nest_bench.py --kind kinks (both against mpmath). A nest is

    h(p) = w1*piece1(p, c1) + w2*piece2(p, c2)
    f2(p) = integral("h(t)", "t", lo, p)
    f3(p) = integral("f2(s)", "s", lo, p)
    integral("f3(x)", "x", lo, end)

whose value is ∫_lo^end (end - u)²/2 h(u) du (Cauchy's formula for repeated integrals),
which mpmath computes as one integral split at the kinks."""

import random

import mpmath

# (text in p with {c}; the same for mpmath)
PIECES = [
    ("min(p, {c})", lambda u, c: min(u, c)),
    ("max(p, {c})", lambda u, c: max(u, c)),
    ("max(p - {c}, 0)", lambda u, c: max(u - c, 0)),
    ("max(p - {c}, 0)^1.5", lambda u, c: max(u - c, 0) ** 1.5),
    ("sqrt(abs(p - {c}))", lambda u, c: mpmath.sqrt(abs(u - c))),
    ("abs(p - {c})^1.5", lambda u, c: abs(u - c) ** 1.5),
    ("min({c} - p, 0)^2", lambda u, c: min(c - u, 0) ** 2),
    ("(p > {c} ? p - {c} : 0)", lambda u, c: u - c if u > c else 0),
]
CONSTANTS = ["0.3", "0.425", "0.7", "1.7"]
WEIGHTS = ["1", "2.4", "0.3"]
RANGES = [("0", "1"), ("0", "2.4"), ("0.1", "1.3")]


class KinkNest:
    """One random nest: its script text, the outer call and mpmath's value."""

    def __init__(self, seed):
        generator = random.Random(seed)
        self.chosen = [(generator.choice(PIECES), generator.choice(CONSTANTS), generator.choice(WEIGHTS))
                       for _ in range(2)]
        self.lo, self.end = generator.choice(RANGES)
        leaf = " + ".join(f"{weight}*{text.format(c=c)}" for (text, _), c, weight in self.chosen)
        self.definitions = (f'use * from calc\nh(p) = {leaf}\nf2(p) = integral("h(t)", "t", {self.lo}, p)\n'
                            f'f3(p) = integral("f2(s)", "s", {self.lo}, p)')
        self.call = f'integral("f3(x)", "x", {self.lo}, {self.end})'

    def expected(self):
        with mpmath.workdps(30):
            lo, end = mpmath.mpf(self.lo), mpmath.mpf(self.end)

            def leaf(u):
                return sum(mpmath.mpf(weight) * form(u, mpmath.mpf(c)) for (_, form), c, weight in self.chosen)

            points = sorted({mpmath.mpf(c) for _, c, _ in self.chosen if lo < mpmath.mpf(c) < end})
            return float(mpmath.quad(lambda u: (end - u) ** 2 / 2 * leaf(u), [lo, *points, end]))

    def __repr__(self):
        return self.definitions + "\n" + self.call
