"""Definite integrals nested in their integrands, side by side with SciPy's iterated
quadrature (scipy.integrate.dblquad, tplquad, nquad for four levels) over the same
iterated integral. Prints the machine's load, then per case the median seconds of
korvane and of SciPy (rounds interleaved, so both see the same load) and both values.

Cases: the polynomial nest f1(p) = p^2, f_{k+1}(p) = p * ∫ f_k over 0..p (two to four
levels, closed forms of the inner integrals); nests whose value is 0; a four-level
polynomial nest with factors and shifted bounds; levels that must sample (a unit, an
uncertain literal, sin², sin·exp); leaves smooth on their interval though not entire (1/(1 + p^2), sqrt(1 + p^3),
...) and abs(p - 0.3) at two and three levels, the variable spelled like the unit its leaf
carries (s beside (1 s)); with --careful, inner integrands that oscillate or peak; and random
three-level nests of polynomials, exp, sin and cos (tests/python/nested_integral_cases.py,
the same the tests check). Goal: each stated case within 2 s (three levels) or 1 s (two)
and each random three-level nest within 10 s, one thread.

    python3 benchmarks/integral_nested_bench.py [--rounds N] [--random N] [--careful] [--only TEXT]

Run it against a Release build of the module (pip install . builds one).
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from bench_common import interleaved, machine_load  # noqa: E402
from nested_integral_cases import Nest  # noqa: E402
import sympy  # noqa: E402
from scipy import integrate  # noqa: E402

from korvane._core import Interpreter  # noqa: E402

sin, cos, exp = math.sin, math.cos, math.exp

POLYNOMIAL = """f1(p) = p^2
f2(p) = p * integral("f1(t)", "t", 0, p)
f3(p) = p * integral("f2(s)", "s", 0, p)
f4(p) = p * integral("f3(r)", "r", 0, p)"""
THREE_OF = 'f2(p) = p * integral("f1(t)", "t", 0, p)\nf3(p) = p * integral("f2(s)", "s", 0, p)'

# name: (definitions, call, SciPy's computation of the same iterated integral)
CASES = {
    "p^2 nest, two levels": (POLYNOMIAL, 'integral("f2(x)", "x", 0, 1)',
                             lambda: integrate.dblquad(lambda t, x: x * t * t, 0, 1, 0, lambda x: x)[0]),
    "p^2 nest, three levels": (POLYNOMIAL, 'integral("f3(x)", "x", 0, 1)',
                               lambda: integrate.tplquad(lambda t, s, x: x * s * t * t, 0, 1, 0, lambda x: x, 0,
                                                         lambda x, s: s)[0]),
    "p^2 nest, four levels": (POLYNOMIAL, 'integral("f4(x)", "x", 0, 1)',
                              lambda: integrate.nquad(lambda t, s, r, x: x * r * s * t * t,
                                                      [lambda s, r, x: (0, s), lambda r, x: (0, r),
                                                       lambda x: (0, x), (0, 1)])[0]),
    "value 0, sin(u) exp(u^2)": ('f2(p) = integral("sin(u)*exp(u^2)", "u", -p, p)', 'integral("f2(x)", "x", 0, 1)',
                                 lambda: integrate.dblquad(lambda u, x: sin(u) * exp(u * u), 0, 1, lambda x: -x,
                                                           lambda x: x)[0]),
    "value 0, three levels": ('f1(p) = p^3 - p\nf2(p) = sin(p) * integral("f1(u2)", "u2", p, 1)\n'
                              'f3(p) = p * integral("f2(u3)", "u3", -p, p)', 'integral("f3(x)", "x", 0, 1)',
                              lambda: integrate.tplquad(lambda u2, u3, x: x * sin(u3) * (u2**3 - u2), 0, 1,
                                                        lambda x: -x, lambda x: x, lambda x, u3: u3,
                                                        lambda x, u3: 1)[0]),
    "four levels, shifted bounds": ('f1(p) = 3*p + 1\nf2(p) = (p^2 + 1) * integral("f1(u2)", "u2", 0, p + 1)\n'
                                    'f3(p) = integral("f2(u3)", "u3", 0, p^2)\n'
                                    'f4(p) = p * integral("f3(u4)", "u4", -p, p + 1)', 'integral("f4(x)", "x", 0, 0.5)',
                                    lambda: integrate.nquad(lambda u2, u3, u4, x: x * (u3 * u3 + 1) * (3 * u2 + 1),
                                                            [lambda u3, u4, x: (0, u3 + 1), lambda u4, x: (0, u4 * u4),
                                                             lambda x: (-x, x + 1), (0, 0.5)])[0]),
    "unit in the leaf": ("f1(p) = p^2 * (1 m)\n" + THREE_OF, 'integral("f3(x)", "x", 0, 1)',
                         lambda: integrate.tplquad(lambda t, s, x: x * s * t * t, 0, 1, 0, lambda x: x, 0,
                                                   lambda x, s: s)[0]),
    "uncertain literal in the leaf": ("f1(p) = (2 ± 0.1) * p^2\n" + THREE_OF, 'integral("f3(x)", "x", 0, 1)',
                                      lambda: integrate.tplquad(lambda t, s, x: 2 * x * s * t * t, 0, 1, 0,
                                                                lambda x: x, 0, lambda x, s: s)[0]),
    "sin^2 levels": ('f1(p) = sin(p)\nf2(p) = integral("f1(t) * f1(t)", "t", 0, p)\n'
                     'f3(p) = integral("f2(s) * f1(s)", "s", 0, p)', 'integral("f3(x)", "x", 0, 1)',
                     lambda: integrate.tplquad(lambda t, s, x: sin(t) ** 2 * sin(s), 0, 1, 0, lambda x: x, 0,
                                               lambda x, s: s)[0]),
    "sin exp levels": ('f1(p) = sin(p)*exp(p)\nf2(p) = integral("f1(u2)", "u2", p, 2*p)\n'
                       'f3(p) = cos(p) * integral("f2(u3)", "u3", 0, p)', 'integral("f3(x)", "x", 0, 0.5)',
                       lambda: integrate.tplquad(lambda u2, u3, x: cos(x) * sin(u2) * exp(u2), 0, 0.5, 0,
                                                 lambda x: x, lambda x, u3: u3, lambda x, u3: 2 * u3)[0]),
}

# Leaves smooth on their interval but not entire (a denominator, a root), and a kink the
# text places: g2(p) = ∫_0^p g1, g3(p) = ∫_0^p g2, at two and three levels.
SMOOTH_LEAVES = {
    "1/(1 + p^2)": lambda t: 1 / (1 + t * t),
    "exp(-p^2)": lambda t: exp(-t * t),
    "sqrt(1 + p^3)": lambda t: math.sqrt(1 + t**3),
    "sqrt(1 + p^2)": lambda t: math.sqrt(1 + t * t),
    "1/(1 + p^4)": lambda t: 1 / (1 + t**4),
    "sqrt(p + 1)": lambda t: math.sqrt(t + 1),
    "exp(-0.3*p)*sqrt(1 + p)": lambda t: exp(-0.3 * t) * math.sqrt(1 + t),
    "abs(p - 0.3)": lambda t: abs(t - 0.3),
}
for _leaf, _g in SMOOTH_LEAVES.items():
    CASES[f"{_leaf}, three levels"] = (
        f'g1(p) = {_leaf}\ng2(p) = integral("g1(t)", "t", 0, p)\ng3(p) = integral("g2(s)", "s", 0, p)',
        'integral("g3(x)", "x", 0, 1)',
        lambda g=_g: integrate.tplquad(lambda t, s, x: g(t), 0, 1, 0, lambda x: x, 0, lambda x, s: s)[0])
    CASES[f"{_leaf}, two levels"] = (
        f'g1(p) = {_leaf}\ng2(p) = integral("g1(t)", "t", 0, p)', 'integral("g2(x)", "x", 0, 1)',
        lambda g=_g: integrate.dblquad(lambda t, x: g(t), 0, 1, 0, lambda x: x)[0])
for _name in ("s", "m"):
    CASES[f"variable {_name} beside (1 {_name}), three levels"] = (
        f'g1(p) = sqrt(1 + p^3) * (1 {_name})\ng2(p) = integral("g1({_name})", "{_name}", 0, p)\n'
        f'g3(p) = integral("g2({_name})", "{_name}", 0, p)', 'integral("g3(x)", "x", 0, 1)',
        lambda: integrate.tplquad(lambda t, s, x: math.sqrt(1 + t**3), 0, 1, 0, lambda x: x, 0, lambda x, s: s)[0])
    CASES[f"variable {_name} beside (1 {_name}), two levels"] = (
        f'g1(p) = sqrt(1 + p^3) * (1 {_name})\ng2(p) = integral("g1({_name})", "{_name}", 0, p)',
        'integral("g2(x)", "x", 0, 1)',
        lambda: integrate.dblquad(lambda t, x: math.sqrt(1 + t**3), 0, 1, 0, lambda x: x)[0])
# SciPy's quad told where the narrow peak stands (a point outside a level's range is left
# out by nquad's own check, so the options give it only where it lies inside).
PEAK_AT_037 = lambda *outer: {"points": [0.37], "limit": 200, "epsabs": 1e-15, "epsrel": 1e-11}  # noqa: E731
# Inner integrands that oscillate or peak (run with --careful).
CAREFUL = {
    "inner exp(-1e5*(t - 0.37)^2)": ('f(p) = integral("exp(-1e5*(t - 0.37)^2)", "t", 0, p)',
                                     'integral("f(x)", "x", 0.5, 1)',
                                     lambda: integrate.dblquad(lambda t, x: exp(-1e5 * (t - 0.37) ** 2), 0.5, 1, 0,
                                                               lambda x: x, epsabs=1e-13, epsrel=1e-12)[0]),
    "inner sin(187.3*t)*exp(-0.4*t)": ('f(p) = integral("sin(187.3*t)*exp(-0.4*t)", "t", 0, p)',
                                       'integral("f(x)", "x", 0.3, 1.7)',
                                       lambda: integrate.dblquad(lambda t, x: sin(187.3 * t) * exp(-0.4 * t), 0.3,
                                                                 1.7, 0, lambda x: x, epsabs=1e-13,
                                                                 epsrel=1e-12)[0]),
    "inner cos(120*t)*exp(t)": ('f(p) = integral("cos(120*t)*exp(t)", "t", 0, p)', 'integral("f(x)", "x", 0, 1.3)',
                                lambda: integrate.dblquad(lambda t, x: cos(120 * t) * exp(t), 0, 1.3, 0,
                                                          lambda x: x, epsabs=1e-13, epsrel=1e-12)[0]),
    "inner cos(53.7*t)*exp(t)": ('f(p) = integral("cos(53.7*t)*exp(t)", "t", 0, p)', 'integral("f(x)", "x", 0, 1.3)',
                                 lambda: integrate.dblquad(lambda t, x: cos(53.7 * t) * exp(t), 0, 1.3, 0,
                                                           lambda x: x, epsabs=1e-13, epsrel=1e-12)[0]),
    # A peak far narrower than the outer range (SciPy is given its centre as a point),
    # at two and three levels, and the oscillation outer over 0..1.3.
    "inner exp(-1e7*(t - 0.37)^2), two levels": (
        'f(p) = integral("exp(-1e7*(t - 0.37)^2)", "t", 0, p)', 'integral("f(x)", "x", 0, 1.3)',
        lambda: integrate.nquad(lambda t, x: exp(-1e7 * (t - 0.37) ** 2), [lambda x: (0, x), (0, 1.3)],
                                opts=[PEAK_AT_037, PEAK_AT_037])[0]),
    "inner exp(-1e7*(t - 0.37)^2), three levels": (
        'g2(p) = integral("exp(-1e7*(t - 0.37)^2)", "t", 0, p)\ng3(p) = integral("g2(s)", "s", 0, p)',
        'integral("g3(x)", "x", 0, 1.3)',
        lambda: integrate.nquad(lambda t, s, x: exp(-1e7 * (t - 0.37) ** 2),
                                [lambda s, x: (0, s), lambda x: (0, x), (0, 1.3)],
                                opts=[PEAK_AT_037, PEAK_AT_037, PEAK_AT_037])[0]),
    "inner sin(187.3*t)*exp(-0.4*t), 0..1.3": (
        'f(p) = integral("sin(187.3*t)*exp(-0.4*t)", "t", 0, p)', 'integral("f(x)", "x", 0, 1.3)',
        lambda: integrate.dblquad(lambda t, x: sin(187.3 * t) * exp(-0.4 * t), 0, 1.3, 0, lambda x: x,
                                  epsabs=1e-13, epsrel=1e-12)[0]),
    "inner cos(240*t)*exp(0.3*t), three levels": (
        'g2(p) = integral("cos(240*t)*exp(0.3*t)", "t", 0, p)\ng3(p) = integral("g2(s)", "s", 0, p)',
        'integral("g3(x)", "x", 0, 1.7)',
        # tplquad and nquad take minutes here: SciPy's quad of the same iterated integral
        # as one, ∫_0^1.7 (1.7 - t)^2 / 2 g(t) dt (Cauchy's formula for repeated integrals).
        lambda: integrate.quad(lambda t: (1.7 - t) ** 2 / 2 * cos(240 * t) * exp(0.3 * t), 0, 1.7, limit=400,
                               epsabs=1e-14, epsrel=1e-12)[0]),
}


def random_case(seed):
    """A random three-level nest and SciPy's tplquad of the same iterated integral."""
    nest = Nest(seed, 3)
    v = sympy.Symbol("v", real=True)
    numeric = lambda form: sympy.lambdify(v, form(v), "math")  # noqa: E731
    leaf = numeric(nest.leaf)
    (outer2, weight2, lo2, hi2), (outer3, weight3, lo3, hi3) = nest.levels
    o2, w2, o3, w3 = numeric(outer2), numeric(weight2), numeric(outer3), numeric(weight3)
    l2, h2, l3, h3 = (numeric(bound) for bound in (lo2, hi2, lo3, hi3))

    def scipy_value():
        return integrate.tplquad(lambda t, s, x: o3(x) * w3(s) * o2(s) * w2(t) * leaf(t), float(nest.a),
                                 float(nest.b), l3, h3, lambda x, s: l2(s), lambda x, s: h2(s))[0]

    return nest.definitions.removeprefix("use * from calc\n"), nest.call, scipy_value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--random", type=int, default=12, help="random three-level nests")
    parser.add_argument("--careful", action="store_true", help="also the oscillating inner integrands")
    parser.add_argument("--only", default="", help="only the cases whose name holds this text")
    options = parser.parse_args()
    cases = dict(CASES, **(CAREFUL if options.careful else {}))
    for seed in range(options.random):
        cases[f"random three levels, seed {seed}"] = random_case(seed)
    cases = {name: case for name, case in cases.items() if options.only in name}
    timed, values = {}, {}
    for name, (definitions, call, peer) in cases.items():
        interpreter = Interpreter()
        interpreter.evaluate("use * from calc\n" + definitions)
        timed[(name, "korvane")] = lambda interpreter=interpreter, call=call: interpreter.evaluate(call)
        timed[(name, "scipy")] = peer
        value = interpreter.evaluate(call)[-1]
        values[name] = (getattr(value, "mean", value), peer())
    seconds = interleaved(timed, number=1, repeat=options.rounds)
    print(machine_load())
    print(f"  {'case':36s} {'korvane':>10s} {'tplquad':>10s}   {'korvane value':>24s} {'scipy value':>24s}")
    for name in cases:
        ours, theirs = seconds[(name, "korvane")], seconds[(name, "scipy")]
        value, peer = values[name]
        print(f"  {name:36s} {ours * 1000:8.2f}ms {theirs * 1000:8.2f}ms   {value:24.17g} {peer:24.17g}")


if __name__ == "__main__":
    main()
