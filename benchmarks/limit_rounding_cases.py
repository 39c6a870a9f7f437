"""Random limits as users write them: a textbook quotient that cancels at the point plus a
term that vanishes there, checked against mpmath at 50 digits. Prints how many `limit`
gets right (within 1e-9 relative), refuses ("does not settle", or no route) and gets
wrong, with the wrong ones listed, and the cost per call by the route that answers.

    python3 benchmarks/limit_rounding_cases.py [count] [seed]

Quotients Q(u): (1 - cos u)/u^2, (e^u - 1)/u, (u - sin u)/u^3, (sqrt(1 + u) - 1)/u,
ln(1 + u)/u, with u = x, x - 1.7, x/(2.4 nm), x/(kB*300 K), 1e9*x (the target where
u = 0, in a unit drawn among those of its dimension); vanishing terms c*u, |u|,
u*ln|u|, log(1 + |u|), sqrt|u|, u*q with q uncertain, a call of a script function. The
oracle is the function of u at u = 1e-30 in mpmath at 50 digits (120 digits of working
precision): the quotient is within 1e-30 of its limit there and the term within 1e-15.
"""

import random
import sys
import time

import mpmath

from korvane._core import Interpreter

NAMES = "kB = 1.380649e-23 J/K\nq = 2 ± 0.1\nh(y) = 3*y\n"

# (script text of Q with U for u, mpmath function of u)
QUOTIENTS = [
    ("(1 - cos(U))/(U)^2", lambda u: (1 - mpmath.cos(u)) / u**2),
    ("(exp(U) - 1)/(U)", lambda u: mpmath.expm1(u) / u),
    ("((U) - sin(U))/(U)^3", lambda u: (u - mpmath.sin(u)) / u**3),
    ("(sqrt(1 + U) - 1)/(U)", lambda u: (mpmath.sqrt(1 + u) - 1) / u),
    ("ln(1 + U)/(U)", lambda u: mpmath.log1p(u) / u),
]

# (text of u, targets as the script writes them)
ARGUMENTS = [
    ("x", ["0"]),
    ("x - 1.7", ["1.7"]),
    ("x/(2.4 nm)", ["0 nm", "0 m", "0 um", "0 pm"]),
    ("x/(kB*300 K)", ["0 J", "0 eV", "0 meV", "0 zJ"]),
    ("1e9*x", ["0"]),
]


def terms(rng):
    """(script text of the vanishing term with U for u, mpmath function of u)."""
    c = rng.choice([0.3, 2.5, 1e3, 1e6, -4.0])
    return rng.choice([
        (f"{c}*(U)", lambda u: c * u),
        ("abs(U)", lambda u: abs(u)),
        ("(U)*ln(abs(U))", lambda u: u * mpmath.log(abs(u))),
        ("log(1 + abs(U))", lambda u: mpmath.log10(1 + abs(u))),
        ("sqrt(abs(U))", lambda u: mpmath.sqrt(abs(u))),
        ("(U)*q", lambda u: 2 * u),
        ("h(U)", lambda u: 3 * u),
    ])


def draw(rng):
    quotient, q = rng.choice(QUOTIENTS)
    argument, targets = rng.choice(ARGUMENTS)
    term, t = terms(rng)
    text = (quotient + " + " + term).replace("U", argument)
    with mpmath.workdps(120):
        u = mpmath.mpf("1e-30")
        truth = q(u) + t(u)
    with mpmath.workdps(50):
        truth = +truth
    return f'limit("{text}", "x", {rng.choice(targets)})', float(truth)


def mean_of(value):
    return value if isinstance(value, float) else value.mean


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 75
    rng = random.Random(seed)
    interpreter = Interpreter()
    interpreter.evaluate("use * from calc\n" + NAMES)
    tally = {"right": 0, "refused": 0, "wrong": 0}
    wrong = []
    seconds = {"right": [], "refused": []}
    for _ in range(count):
        call, truth = draw(rng)
        started = time.perf_counter()
        try:
            got = mean_of(interpreter.evaluate(call)[-1])
        except ValueError as error:
            seconds["refused"].append(time.perf_counter() - started)
            tally["refused"] += 1
            if "does not settle" not in str(error):
                wrong.append((call, truth, f"error {error}"))
            continue
        elapsed = time.perf_counter() - started
        if abs(got - truth) <= 1e-9 * abs(truth):
            tally["right"] += 1
            seconds["right"].append(elapsed)
        else:
            tally["wrong"] += 1
            wrong.append((call, truth, got))
    print(f"{count} cases, seed {seed}: {tally}")
    for kind, times in seconds.items():
        if times:
            times.sort()
            print(f"  {kind}: median {times[len(times) // 2] * 1e6:.0f} us per call")
    for call, truth, got in wrong:
        print(f"  {call}: true {truth!r}, got {got!r}")


if __name__ == "__main__":
    main()
