"""SciPy as an oracle for definite integrals.

Feeds the test-only script probe about thirty integrands with their bounds and compares
each result with scipy.integrate.quad (limit 2000): within 1e-10 relative of quad's
estimate, or within quad's own error estimate where that is larger. The divergent
integrands must fail with "Integral of {text} over [a, b] does not converge".

A second table holds what defeats a sampling rule: jumps and kinks near both ends and
inside, also beside a smooth part, poles whose two sides cancel (also between two
doubles, also weak ones on a large smooth part), integrable singularities at 0 and at other ends, powers whose samples
underflow. Each either meets max(1e-10 |I|, 1e-14 ∫ |f|) (plus quad's own error
estimate, quad told where the jump or kink is) or fails with its message. A random third
part does the same for a few hundred jump and kink positions, and for kinks, ramps and
jumps beside smooth parts where a first panel's two estimates agree, and for weak poles
between two doubles on large smooth parts.

    python3 check_integral_scipy.py PATH/TO/korvane_script_probe

Exit code 77 (skipped) when SciPy is missing, unless CI is set.
"""

import math
import os
import random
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


# The script's orderings compare exactly, as Python's do.
def gt(x, c):
    return x > c


def lt(x, c):
    return gt(c, x)


# What defeats a sampling rule: (integrand text, bounds, the integrand in Python, the
# points quad is told of, the expected outcome). The outcome is None for quad's value,
# "diverges" for "does not converge", "budget" for the budget message, or another
# error text as it stands.
EDGE = [
    # Jumps and kinks between an end and the first sample beside it, and inside.
    ("x > 0.991 ? 1 : 0", 0, 1, lambda x: 1.0 if gt(x, 0.991) else 0.0, [0.991], None),
    ("x > 0.009 ? 1 : 0", 0, 1, lambda x: 1.0 if gt(x, 0.009) else 0.0, [0.009], None),
    ("x > 0.999 ? 1 : 0", 0, 1, lambda x: 1.0 if gt(x, 0.999) else 0.0, [0.999], None),
    ("x > 0.9999 ? 1 : 0", 0, 1, lambda x: 1.0 if gt(x, 0.9999) else 0.0, [0.9999], None),
    ("x < 0.001 ? 1 : 0", 0, 1, lambda x: 1.0 if lt(x, 0.001) else 0.0, [0.001], None),
    ("x < 0.0001 ? 3 : 0", 0, 1, lambda x: 3.0 if lt(x, 0.0001) else 0.0, [0.0001], None),
    ("floor(x)", -1.028, 2.051, math.floor, [-1, 0, 1, 2], None),
    ("floor(x)", -1.009, 1, math.floor, [-1, 0], None),
    ("abs(x - 0.991)", 0, 1, lambda x: abs(x - 0.991), [0.991], None),
    ("abs(x - 0.009)", 0, 1, lambda x: abs(x - 0.009), [0.009], None),
    ("x > 0.5 ? 1 : 0", 0, 1, lambda x: 1.0 if gt(x, 0.5) else 0.0, [0.5], None),
    ("x < 0.0005 ? 2 : 1", 0, 1, lambda x: 2.0 if lt(x, 0.0005) else 1.0, [0.0005], None),
    ("x > 0.9995 ? 2 : 1", 0, 1, lambda x: 2.0 if gt(x, 0.9995) else 1.0, [0.9995], None),
    ("abs(x - 0.0007) + 1", 0, 1, lambda x: abs(x - 0.0007) + 1, [0.0007], None),
    ("x > 1.7 ? sin(x) : cos(x)", 0, 3, lambda x: math.sin(x) if gt(x, 1.7) else math.cos(x), [1.7], None),
    ("max(sin(x), 0.2)", 0, 3, lambda x: max(math.sin(x), 0.2), [math.asin(0.2), math.pi - math.asin(0.2)], None),
    ("floor(10*x)", 0, 1, lambda x: math.floor(10 * x), [k / 10 for k in range(1, 10)], None),
    ("x < 1/3 ? x : 1 - x", 0, 1, lambda x: x if lt(x, 1 / 3) else 1 - x, [1 / 3], None),
    ("exp(x) * (x > 2.0001 ? 1 : 0)", 0, 3, lambda x: math.exp(x) if gt(x, 2.0001) else 0.0, [2.0001], None),
    ("abs(sin(7*x))", -2, 2.5, lambda x: abs(math.sin(7 * x)), [k * math.pi / 7 for k in range(-4, 6)], None),
    # Jumps inside refined down to the doubles around them, and a kink where a first
    # panel's two estimates agree.
    ("x < 4.375 ? (-1 * x^4) : (2 * x^4)", 1, 4.75, lambda x: -x**4 if lt(x, 4.375) else 2 * x**4, [4.375], None),
    ("x < 90.01 ? cos(1.5 * x) : 0", 0.1, 100, lambda x: math.cos(1.5 * x) if lt(x, 90.01) else 0.0, [90.01], None),
    ("abs(x - 0.37316987298107784)", 0, 1, lambda x: abs(x - 0.37316987298107784), [0.37316987298107784], None),
    # The same beside a smooth part, whose own difference the panel then shows.
    ("sin(x) + abs(x - 0.37683012701892216)", 0, 1, lambda x: math.sin(x) + abs(x - 0.37683012701892216),
     [0.37683012701892216], None),
    ("cos(3*x) + 100.0 * abs(x - 0.18841506350946108)", 0, 0.5,
     lambda x: math.cos(3 * x) + 100.0 * abs(x - 0.18841506350946108), [0.18841506350946108], None),
    ("sin(x) + ((x > 3.4868301270189224) ? 1.0 * (x - 3.4868301270189224) : 0)", 2.5, 3.5,
     lambda x: math.sin(x) + (x - 3.4868301270189224 if gt(x, 3.4868301270189224) else 0.0), [3.4868301270189224],
     None),
    # Poles whose two sides cancel, and others: the integral does not exist.
    ("1/x", -1, 2, None, [], "diverges"),
    ("1/x", -2, 1, None, [], "diverges"),
    ("1/sin(x)", -1, 2, None, [], "diverges"),
    ("1/(x - 0.4567)", 0, 1, None, [], "diverges"),
    ("1/(x - 1.2345)", 0, 3, None, [], "diverges"),
    ("cos(x)/sin(x)", -1, 2, None, [], "diverges"),
    # Poles between two doubles: tan is about 1.6e16 at the double nearest pi/2.
    ("tan(x)", 1.0, 2.141592653589793, None, [], "diverges"),
    ("tan(x)", 0.7466753048711214, 2.5579744558201787, None, [], "diverges"),
    ("tan(x)", 1.1161087842814887, 2.803801697212709, None, [], "diverges"),
    ("x^(-3)", -1, 2, None, [], "diverges"),
    # Weak poles on a large smooth part, between two doubles.
    ("1000 + 1e-3*tan(x - -0.531828709279905)", 0.5961190100731869, 2.395589111319662, None, [], "diverges"),
    ("1000.0 + 0.001*tan(x - -2.409485437734951)", -1.213692152166288, -0.8025485242936179, None, [], "diverges"),
    ("1000 + 1e-5/cos(x)", 1, 2, None, [], "diverges"),
    # Integrable singularities between two doubles where the argument's rounding is
    # coarser than the variable's spacing (x near 0, x - c near 1.57).
    ("1000 + abs(cos(x - -1.5202373972950056))^(-0.5)", -1.1193205668503263, 0.8367571717434773,
     lambda x: 1000 + abs(math.cos(x + 1.5202373972950056)) ** -0.5, [-1.5202373972950056 + math.pi / 2], None),
    ("abs(cos(x - -1.5202373972950056))^(-0.85)", -1.1193205668503263, 0.8367571717434773, None, [], "budget"),
    ("1/(1 - x)", 0, 1, None, [], "diverges"),
    ("(1 - x)^(-1.5)", 0, 1, None, [], "diverges"),
    # Integrable singularities inside and at 0.
    ("abs(x)^(-0.5)", -1, 1, lambda x: abs(x) ** -0.5, [0], None),
    ("abs(x)^(-0.5)", -1, 2, lambda x: abs(x) ** -0.5, [0], None),
    ("abs(x)^(-0.3) * cos(x)", -1, 2, lambda x: abs(x) ** -0.3 * math.cos(x), [0], None),
    ("abs(x - 0.3)^(-0.5)", 0, 1, lambda x: abs(x - 0.3) ** -0.5, [0.3], None),  # split at 0.3, summed towards it
    ("abs(x - 0.123)^(-0.3)", 0, 1, lambda x: abs(x - 0.123) ** -0.3, [0.123], None),  # a sample lands on 0.123
    ("abs(x)^(-0.5)", -1.01, 0.99, lambda x: abs(x) ** -0.5, [0], None),  # a middle sample on 0
    ("abs(x)^(-1)", -1.01, 0.99, None, [], "diverges"),
    ("1/sqrt(x)", 0, 1, lambda x: x**-0.5, [], None),
    ("ln(x)^2", 0, 1, lambda x: math.log(x) ** 2, [], None),
    ("x^(-0.9)", 0, 1, lambda x: x**-0.9, [], None),
    # A sample exactly where the integrand fails, beside samples that evaluate.
    ("ln(abs(x))", -1, 1, lambda x: math.log(abs(x)), [0], None),
    ("ln(x^2)", -1, 1, lambda x: math.log(x * x), [0], None),
    ("1/sqrt(abs(x))", -1, 4, lambda x: abs(x) ** -0.5, [0], None),
    ("sin(x)/x", -1, 1, lambda x: math.sin(x) / x, [0], None),
    ("(x^2 - 0.09)/(x - 0.3)", 0, 1, lambda x: x + 0.3, [], None),
    ("1/x", -1, 1, None, [], "diverges"),
    ("1/x^2", -1, 1, None, [], "diverges"),
    # A logarithm at 1/3 or 2/3 of every panel that holds it, unsampled.
    ("ln(abs(x))", -1, 2, lambda x: math.log(abs(x)), [0], None),
    ("ln(abs(x - 1.7))", 0, 3, lambda x: math.log(abs(x - 1.7)), [1.7], None),
    ("ln(abs(x - 0.5))", 0, 3, lambda x: math.log(abs(x - 0.5)), [0.5], None),
    # Integrable singularities at an end other than 0, through the antiderivative.
    ("(1-x)^(-0.5)", 0, 1, lambda x: (1 - x) ** -0.5, [], None),
    ("(x-1)^(-0.5)", 1, 2, lambda x: (x - 1) ** -0.5, [], None),
    ("(1-x^2)^(-0.5)", 0, 1, lambda x: (1 - x * x) ** -0.5, [], None),
    ("(2-x)^(-0.5)", 0, 2, lambda x: (2 - x) ** -0.5, [], None),
    ("(1-x)^(-0.65)", 0, 1, None, [], 1 / (1 - 0.65)),
    ("(1-x)^(-0.8)", 0, 1, None, [], 1 / (1 - 0.8)),
    ("(1-x)^(-0.9)", 0, 1, None, [], 1 / (1 - 0.9)),
    # Powers whose samples underflow (quad misses where they live: their exact values).
    ("x^1000000", 0, 1, None, [], 1 / 1000001),
    ("x^100000", 0, 1, None, [], 1 / 100001),
    ("exp(-1000000*x)", 0, 1, None, [], 1e-6),
    ("3 * x^20000", 0, 1, None, [], 3 / 20001),
    ("x^40 * (x > 0.25 ? 1 : 0)", 0, 1, lambda x: x**40 if gt(x, 0.25) else 0.0, [0.25], None),
    # Out of samples before the tolerance, without growth.
    ("sin(exp(x))", 0, 12, None, [], "budget"),
]

# Random jump and kink positions: so many of each, seeded so that a failure repeats.
RANDOM_POSITIONS = 150
# Kinks, ramps and jumps where a first panel's two estimates agree, beside smooth parts.
RANDOM_BESIDE_SMOOTH = 60
# Weak poles between two doubles on a large smooth part (a pole's weight from 1e-8 of the
# smooth part up): each does not converge.
RANDOM_WEAK_POLES = 90
# Integrable singularities inside random intervals, at points written with one to three
# decimals: each within the tolerance of quad's value or refused, never a wrong value;
# and poles there, sampled or not, each does not converge.
RANDOM_SINGULARITIES = 90
RANDOM_POLES = 30
SMOOTH_PARTS = [("sin(x)", math.sin), ("exp(x)", math.exp), ("cos(3*x)", lambda x: math.cos(3 * x)),
                ("x^4", lambda x: x**4), ("1/(1 + x^2)", lambda x: 1 / (1 + x * x))]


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


def request(script, text, a, b):
    return f"integral\t{script}\t{text}\tx\t{bound_text(a)}\t{bound_text(b)}\n"


def random_rows():
    """Jumps and kinks at random positions in (0, 1), on both sides of a non-zero
    integrand, with quad told where they are."""
    generator = random.Random(4817)
    rows = []
    for _ in range(RANDOM_POSITIONS):
        c = generator.random()
        rows.append((f"x > {c!r} ? 2 : 1", 0, 1, lambda x, c=c: 2.0 if gt(x, c) else 1.0, [c], None))
        k = generator.random()
        rows.append((f"abs(x - {k!r})", 0, 1, lambda x, k=k: abs(x - k), [k], None))
    fractions = [(3 - math.sqrt(3)) / 4, (1 + math.sqrt(3)) / 4]
    for i in range(RANDOM_BESIDE_SMOOTH):
        text, smooth = SMOOTH_PARTS[i % len(SMOOTH_PARTS)]
        a = generator.uniform(-3, 1)
        b = a + generator.uniform(0.5, 4)
        c = a + (generator.randrange(1, 99) + generator.choice(fractions)) * (b - a) / 100
        w = generator.uniform(0.01, 100)
        part, function = [
            (f"{w!r} * abs(x - {c!r})", lambda x, c=c, w=w: w * abs(x - c)),
            (f"((x > {c!r}) ? {w!r} * (x - {c!r}) : 0)", lambda x, c=c, w=w: w * (x - c) if gt(x, c) else 0.0),
            (f"((x > {c!r}) ? {w!r} : 0)", lambda x, c=c, w=w: w if gt(x, c) else 0.0),
        ][i % 3]
        rows.append((f"{text} + {part}", a, b, lambda x, s=smooth, f=function: s(x) + f(x), [c], None))
    for i in range(RANDOM_WEAK_POLES):
        pole = generator.uniform(-3, 3)
        a = pole - generator.uniform(1e-3, 1.5)
        b = pole + generator.uniform(1e-3, 1.5)
        c = pole - math.pi / 2
        background, scale = generator.choice([("1000", 1000), ("-50", 50), ("1000000.0", 1e6), ("1", 1),
                                              ("1000*exp(x/3)", 1000), ("500 + 300*sin(2*x)", 500),
                                              ("-200*cos(x)", 200)])
        weight = scale * generator.choice([1e-6, 1e-8, 1e-3]) if scale != 1 else 1
        shape = ["tan(x - {c!r})", "1/cos(x - {c!r})", "1/abs(cos(x - {c!r}))", "tan(x - {c!r})^3",
                 "1/cos(x - {c!r})^2"][i % 5].format(c=c)
        rows.append((f"{background} + {weight!r} * {shape}", a, b, None, [], "diverges"))
    for i in range(RANDOM_SINGULARITIES):
        c = round(generator.uniform(-2, 2), generator.choice([1, 2, 3]))
        a = round(c - generator.uniform(0.05, 1.5), generator.choice([1, 2]))
        b = round(c + generator.uniform(0.05, 1.5), generator.choice([1, 2]))
        p = round(generator.uniform(0.1, 0.9), 1)
        text, function = [
            (f"ln(abs(x - {c!r}))", lambda x, c=c: math.log(abs(x - c))),
            (f"abs(x - {c!r})^(-{p!r})", lambda x, c=c, p=p: abs(x - c) ** -p),
            (f"ln(abs(sin(x - {c!r})))", lambda x, c=c: math.log(abs(math.sin(x - c)))),
        ][i % 3]
        rows.append((text, a, b, function, [c], "integrable"))
    for i in range(RANDOM_POLES):
        c = round(generator.uniform(-2, 2), generator.choice([1, 2, 3]))
        a = round(c - generator.uniform(0.05, 1.5), generator.choice([1, 2]))
        b = round(c + generator.uniform(0.05, 1.5), generator.choice([1, 2]))
        shape = ["1/(x - {c!r})", "1/(x - {c!r})^2", "1/abs(x - {c!r})"][i % 3].format(c=c)
        rows.append((shape, a, b, None, [], "diverges"))
    return rows


def expected_message(text, a, b, outcome):
    integral = f"Integral of {text} over [{message_number(a)}, {message_number(b)}]"
    if outcome == "diverges":
        return f"{integral} does not converge"
    if outcome == "budget":
        return f"{integral} did not reach the tolerance within 200000 samples"
    return outcome


def check_edge(row, answer):
    """Whether the answer meets the row: its message, or a value within
    max(1e-10 |I|, 1e-14 ∫ |f|) of quad's (plus quad's own error estimate)."""
    text, a, b, function, points, outcome = row
    status, _, value = answer.partition("\t")
    if outcome == "integrable":
        # Refused is not wrong: for want of samples, or near the steepness the rule
        # takes for a pole (|x - c|^-0.9).
        if answer in (f"error\t{expected_message(text, a, b, refusal)}" for refusal in ("budget", "diverges")):
            return None
        outcome = None
    if isinstance(outcome, str):
        message = expected_message(text, a, b, outcome)
        return None if answer == f"error\t{message}" else f"{answer}, expected the error {message!r}"
    if status != "ok":
        return value
    if outcome is None:
        options = {"epsabs": 0, "epsrel": 1e-13, "limit": 2000}
        if points:
            options["points"] = points
        expected, error = quad(function, a, b, **options)
        absolute, _ = quad(lambda x: abs(function(x)), a, b, **options)
    else:
        expected, error, absolute = outcome, 0.0, abs(outcome)
    allowed = max(TOLERANCE * abs(expected), 1e-14 * absolute) + error
    if abs(float(value) - expected) > allowed:
        return f"got {value}, expected {expected!r} within {allowed:.1e} (off by {abs(float(value) - expected):.1e})"
    return None


def main():
    probe = sys.argv[1]
    edge = EDGE + random_rows()
    requests = "".join(request(script, text, a, b) for script, text, a, b, _ in CASES)
    requests += "".join(request("", text, a, b) for text, a, b in DIVERGENT)
    requests += "".join(request("", row[0], row[1], row[2]) for row in edge)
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
    for row, answer in zip(edge, answers[len(CASES) + len(DIVERGENT):]):
        problem = check_edge(row, answer)
        if problem is not None:
            print(f"{row[0]} from {row[1]} to {row[2]}: {problem}")
            failures += 1
    print(f"{len(CASES)} integrals, {len(DIVERGENT)} divergent ones and {len(edge)} that defeat sampling "
          f"({2 * RANDOM_POSITIONS + RANDOM_BESIDE_SMOOTH + RANDOM_WEAK_POLES + RANDOM_SINGULARITIES + RANDOM_POLES} "
          f"at random positions), {failures} failed")
    return 1 if failures or len(answers) != len(CASES) + len(DIVERGENT) + len(edge) else 0


if __name__ == "__main__":
    sys.exit(main())
