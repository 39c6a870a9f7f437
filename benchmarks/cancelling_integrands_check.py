"""Random definite integrals whose samples cancel, checked against mpmath: 1 - cos(u),
exp(u) - 1, sqrt(1 + u) - 1, ln(1 + u) and quotients that are removable at an end of the
interval ((1 - cos(u))/u^2, (exp(u) - 1)/u, (u - sin(u))/u^3, ...), with u = k*(x - c)
plain or u = k*(x - c)/(2.4 nm) with bounds in nm, the removable end at either bound,
over ordinary intervals (widths 0.05 to 3) and tiny ones (1e-11 to 1e-3). Each result is
right (within 1e-10 of mpmath, relative), refused (an error), or wrong; prints the
counts and every wrong case, and the slowest case's seconds. The oracle samples each
point with as many more digits as its distance from the removable end costs.

    python3 benchmarks/cancelling_integrands_check.py [--count N] [--seed S]
"""

import argparse
import random
import time

import mpmath

from korvane._core import Interpreter

FORMS = [
    ("1 - cos(U)", lambda u: 1 - mpmath.cos(u)),
    ("exp(U) - 1", lambda u: mpmath.expm1(u)),
    ("sqrt(1 + U) - 1", lambda u: mpmath.sqrt(1 + u) - 1),
    ("ln(1 + U)", lambda u: mpmath.log1p(u)),
    ("(1 - cos(U))/(U)^2", lambda u: (1 - mpmath.cos(u)) / u**2),
    ("(exp(U) - 1)/(U)", lambda u: mpmath.expm1(u) / u),
    ("(sqrt(1 + U) - 1)/(U)", lambda u: (mpmath.sqrt(1 + u) - 1) / u),
    ("(U - sin(U))/(U)^3", lambda u: (u - mpmath.sin(u)) / u**3),
    ("(exp(U) - 1 - U)/(U)^2", lambda u: (mpmath.exp(u) - 1 - u) / u**2),
    ("ln(1 + U)/(U)", lambda u: mpmath.log1p(u) / u),
    ("sin(U)/(U)", lambda u: mpmath.sin(u) / u),
]


def oracle(integrand, k, c, a, b):
    # over t = x - c, the removable end at t = 0 exactly
    mpmath.mp.dps = 30
    lo, hi = mpmath.mpf(a) - mpmath.mpf(c), mpmath.mpf(b) - mpmath.mpf(c)

    def sample(t):
        extra = 0 if t == 0 else max(0, int(-4 * mpmath.log10(abs(t))))
        with mpmath.workdps(40 + extra):
            return integrand(mpmath.mpf(k) * t)

    return mpmath.quad(sample, [lo, hi])


def draw(generator):
    text, integrand = generator.choice(FORMS)
    k = generator.choice([1, 0.3, 1.7, 2.4])
    c = generator.choice([0, 0.3, 1.7])
    tiny = generator.random() < 0.5
    width = 10 ** generator.uniform(-11, -3) if tiny else round(generator.uniform(0.05, 3), 2)
    # sqrt(1 + u) and ln(1 + u) need u > -1
    if "1 + U" in text:
        width = min(width, 0.9 / k)
    width = float(f"{width:.3g}")
    at_lower = generator.random() < 0.5
    a, b = (c, c + width) if at_lower else (c - width, c)
    nm = generator.random() < 0.3
    shifted = f"(x - {c})" if c else "x"
    u = f"{k}*{shifted}/(2.4 nm)" if nm else f"{k}*{shifted}"
    scale = 1 / 2.4 if nm else 1.0
    return text.replace("U", u), integrand, k * scale, c, a, b, nm


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=76)
    args = parser.parse_args()
    generator = random.Random(args.seed)
    counts = {"right": 0, "refused": 0, "wrong": 0}
    by_kind = {}
    slowest = (0.0, "")
    interpreter = Interpreter()
    interpreter.evaluate("use * from calc")
    for _ in range(args.count):
        text, integrand, k, c, a, b, nm = draw(generator)
        unit = " nm" if nm else ""
        source = f'integral("{text}", "x", {a!r}{unit}, {b!r}{unit})' + (" / (1 nm)" if nm else "")
        expected = oracle(integrand, k, c, a, b)
        start = time.perf_counter()
        try:
            value = interpreter.evaluate(source)[-1]
            value = value.mean if nm else value
            outcome = "right" if abs(value - expected) <= 1e-10 * abs(expected) else "wrong"
        except Exception as error:  # a refusal
            value, outcome = str(error), "refused"
        seconds = time.perf_counter() - start
        slowest = max(slowest, (seconds, source))
        counts[outcome] += 1
        kind = ("nm" if nm else "plain", "tiny" if b - a < 1e-3 else "ordinary")
        by_kind.setdefault(kind, {"right": 0, "refused": 0, "wrong": 0})[outcome] += 1
        if outcome == "wrong":
            print(f"WRONG {source}: {value!r}, mpmath {mpmath.nstr(expected, 17)}")
    print(f"{args.count} cases: {counts}")
    for kind, kind_counts in sorted(by_kind.items()):
        print(f"  {kind[0]:5} {kind[1]:8}: {kind_counts}")
    print(f"slowest {slowest[0]:.3f} s: {slowest[1]}")


if __name__ == "__main__":
    main()
