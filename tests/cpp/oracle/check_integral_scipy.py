"""SciPy as an oracle for definite integrals.

Feeds the test-only script probe about thirty integrands with their bounds and compares
each result with scipy.integrate.quad (limit 2000): within 1e-10 relative of quad's
estimate, or within quad's own error estimate where that is larger. The divergent
integrands must fail with "Integral of {text} over [a, b] does not converge".

    python3 check_integral_scipy.py PATH/TO/korvane_script_probe

Exit code 77 (skipped) when SciPy is missing, unless CI is set.
"""

import math
import os
import subprocess
import sys
import warnings

try:
    from scipy.integrate import IntegrationWarning, quad
except ImportError:
    print("scipy is not installed")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

INF = math.inf
TOLERANCE = 1e-10
# quad warns where it cannot reach 1e-13 (singular ends); its error estimate says how far.
warnings.simplefilter("ignore", IntegrationWarning)

# (script run first, integrand text, bounds, the integrand in Python)
CASES = [
    ("", "x^3 + 2*x", 0, 2, lambda x: x**3 + 2 * x),
    ("", "sin(x)", 0, math.pi, math.sin),
    ("", "cos(3*x) + x", -1, 2, lambda x: math.cos(3 * x) + x),
    ("", "exp(x)", 0, 1, math.exp),
    ("", "sin(x)^2 * exp(x / 3)", 0, 2, lambda x: math.sin(x) ** 2 * math.exp(x / 3)),
    ("", "sqrt(1 + x^2)", 0, 3, lambda x: math.sqrt(1 + x * x)),
    ("", "1 / (2 + cos(x))", 0, 2 * math.pi, lambda x: 1 / (2 + math.cos(x))),
    ("", "x^2 / (1 + x^4)", -1, 1, lambda x: x * x / (1 + x**4)),
    ("f(t) = t * sin(t)", "f(x) + 1", 0, 1, lambda x: x * math.sin(x) + 1),
    ("", "log(x)", 1, 2, math.log),
    ("", "log(1 + x^2)", 0, 2, lambda x: math.log(1 + x * x)),
    ("", "x * ln(x + 1)", 0, 1, lambda x: x * math.log(x + 1)),
    ("", "exp(-x)", 0, INF, lambda x: math.exp(-x)),
    ("", "exp(-x)", 1, INF, lambda x: math.exp(-x)),
    ("", "exp(-x^2)", -INF, INF, lambda x: math.exp(-x * x)),
    ("", "x * exp(-x)", 0, INF, lambda x: x * math.exp(-x)),
    ("", "exp(-2 * x) * cos(x)", 0, INF, lambda x: math.exp(-2 * x) * math.cos(x)),
    ("", "exp(x)", -INF, 0, math.exp),
    ("", "1 / (1 + x^2)", 0, INF, lambda x: 1 / (1 + x * x)),
    ("", "1 / (1 + x^2)", -INF, INF, lambda x: 1 / (1 + x * x)),
    ("", "1 / (1 + x)^2", 0, INF, lambda x: 1 / (1 + x) ** 2),
    ("", "1 / (4 + x^2)^1.5", -INF, 2, lambda x: 1 / (4 + x * x) ** 1.5),
    # What 100 fixed panels got wrong: narrow peaks on wide intervals, fast oscillation,
    # singular ends.
    ("", "exp(-x^2)", -1000, 1000, lambda x: math.exp(-x * x)),
    ("", "1/(1+x^2)", -1000, 1000, lambda x: 1 / (1 + x * x)),
    ("", "cos(x^2)", 0, 30, lambda x: math.cos(x * x)),
    ("", "sin(x)^2", 0, 1000, lambda x: math.sin(x) ** 2),
    ("", "1/sqrt(x)", 0, 1, lambda x: 1 / math.sqrt(x)),
    ("", "ln(x)", 0, 1, math.log),
    ("", "sin(x)/x", 0, 1, lambda x: math.sin(x) / x),
    ("", "x^(-0.5) * exp(-x)", 0, INF, lambda x: x**-0.5 * math.exp(-x)),
    ("", "abs(x - 0.3)", -1, 1, lambda x: abs(x - 0.3)),
    ("", "exp(-x^2)", 0, 1, lambda x: math.exp(-x * x)),
]

# (integrand text, bounds): integrals without a value.
DIVERGENT = [
    ("1/x", 0, 1), ("1/x^2", 0, 1), ("x^2", 0, INF), ("x^(-2)", -1, 1), ("tan(x)", 0, 3), ("x^(-2)", -1, 2),
    ("1/x", 1, INF), ("sin(x)", 0, INF),
]


def quad_reference(function, a, b):
    """quad's estimate and error bound, which it computes over finite pieces around the
    middle of a wide interval (where the integrand lives) when one piece is not enough."""
    if math.isfinite(a) and math.isfinite(b) and b - a > 100:
        pieces = [a, -50.0, 50.0, b] if a < -50 and b > 50 else [a, a + (b - a) / 2, b]
        parts = [quad(function, lo, hi, epsabs=0, epsrel=1e-13, limit=2000) for lo, hi in zip(pieces, pieces[1:])]
        return sum(p[0] for p in parts), sum(p[1] for p in parts)
    value, error = quad(function, a, b, epsabs=0, epsrel=1e-13, limit=2000)
    return value, error


def bound_text(value):
    return "inf" if value == INF else "-inf" if value == -INF else repr(float(value))


def message_number(value):
    """A bound as the message writes it: the shortest decimal, no ".0" for whole numbers."""
    return bound_text(value).removesuffix(".0")


def main():
    probe = sys.argv[1]
    requests = "".join(
        f"integral\t{script}\t{text}\tx\t{bound_text(a)}\t{bound_text(b)}\n" for script, text, a, b, _ in CASES
    )
    requests += "".join(f"integral\t\t{text}\tx\t{bound_text(a)}\t{bound_text(b)}\n" for text, a, b in DIVERGENT)
    answers = subprocess.run([probe], input=requests, capture_output=True, text=True, check=True).stdout.splitlines()
    failures = 0
    for (script, text, a, b, function), answer in zip(CASES, answers):
        status, _, value = answer.partition("\t")
        expected, error = quad_reference(function, a, b)
        if status != "ok":
            print(f"{text} from {a} to {b}: {value}")
            failures += 1
        elif abs(float(value) - expected) > max(TOLERANCE * abs(expected), error):
            print(f"{text} from {a} to {b}: got {value}, quad {expected!r} ± {error:.1e} "
                  f"(relative {abs(float(value) / expected - 1):.2e})")
            failures += 1
    for (text, a, b), answer in zip(DIVERGENT, answers[len(CASES):]):
        message = f"Integral of {text} over [{message_number(a)}, {message_number(b)}] does not converge"
        if answer != f"error\t{message}":
            print(f"{text} from {a} to {b}: {answer}, expected the error {message!r}")
            failures += 1
    print(f"{len(CASES)} integrals and {len(DIVERGENT)} divergent ones, {failures} failed")
    return 1 if failures or len(answers) != len(CASES) + len(DIVERGENT) else 0


if __name__ == "__main__":
    sys.exit(main())
