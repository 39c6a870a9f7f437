"""Random `limit`s at an exact target of a textbook quotient plus a term in an uncertain
name q (one that vanishes at the point, or one with a limit of its own), against the
hand limit propagated by the `uncertainties` package. Each answer is refused, or its
spread is right (within 1e-6 of the oracle's, and the limit less the oracle's
dependence on q left with no spread) or wrong; the mean is counted apart, as the
probes' reading of the value is not what this checks. Prints the counts for the
interpreter's module; run it with two interpreters to compare.

    python3 benchmarks/limit_spread_oracle.py [count] [seed]
"""
import random
import sys

from uncertainties import ufloat

from korvane._core import Interpreter

# A quotient in U and its limit as U falls to 0.
QUOTIENTS = [("(1 - cos(U))/(U)^2", 0.5), ("(exp(U) - 1)/(U)", 1.0), ("((U) - sin(U))/(U)^3", 1 / 6),
             ("(sqrt(1 + U) - 1)/(U)", 0.5), ("ln(1 + U)/(U)", 1.0)]
# A term in q and the limit of its factor beside C*q.
TERMS = [("C*(U)*q", 0.0), ("C*q*abs(U)", 0.0), ("C*q*(U)*ln(abs(U))", 0.0), ("C*q*sqrt(abs(U))", 0.0),
         ("C*q*abs(U)^0.3", 0.0), ("C*q", 1.0), ("C*q*sin(U)/(U)", 1.0), ("C*q*exp(U)", 1.0),
         ("C*q*(1 + (U))", 1.0), ("C*q*cos(U)", 1.0), ("C*q*(1 + 1000*(U))", 1.0)]
# U in x and the target where it is 0.
ARGUMENTS = [("x", "0"), ("x - 1.7", "1.7"), ("1e9*x", "0"), ("x/2.4", "0"), ("x + 300", "-300")]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 75)
    q = ufloat(2.0, 0.1)
    right = refused = wrong = mean_off = 0
    for _ in range(count):
        quotient, value = rng.choice(QUOTIENTS)
        term, factor = rng.choice(TERMS)
        argument, target = rng.choice(ARGUMENTS)
        c = round(rng.uniform(-3, 3), 3)
        text = f"{quotient} + {term}".replace("U", argument).replace("C", repr(c))
        expected = value + c * factor * q
        slope = c * factor
        source = f'use * from calc\nq = 2 ± 0.1\nr = limit("{text}", "x", {target})\n[r, r - {slope!r}*q]'
        try:
            got, rest = Interpreter().evaluate(source)[-1]
        except ValueError:
            refused += 1
            continue
        mean, spread = (got, 0.0) if isinstance(got, float) else (got.mean, got.std_dev)
        rest_spread = 0.0 if isinstance(rest, float) else rest.std_dev
        if abs(mean - expected.n) > 1e-8 * max(1.0, abs(expected.n)):
            mean_off += 1
        if abs(spread - expected.s) <= 1e-6 * max(expected.s, 1e-6) and rest_spread <= 1e-8:
            right += 1
        else:
            wrong += 1
            print(f"wrong spread: {text} at {target}: {mean} ± {spread} (less {slope}*q: ± {rest_spread}), "
                  f"oracle {expected}")
    print(f"{count} limits: spread right {right}, refused {refused}, wrong {wrong}; mean off {mean_off}")


if __name__ == "__main__":
    main()
