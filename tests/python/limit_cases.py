"""Random limits as users write them, each with SymPy's limit at exact rationals as the
oracle, for `limit`: scaled values (L + s·g(x/c) with L from 1e-12 to 1e12, plain or in
a unit, at 0 of that unit), expressions with a scale of their own (f(x/s) at 0, s from
1e-12 to 1e2 or a length, energy, time, current or mass in one of 15 units), limits
that do not exist (oscillating), and ordinary textbook limits at 0, at decimal points
and at ±inf.

A case is right where `limit` gives SymPy's value within 1e-9 relative (exactly 0 or
±inf where SymPy's is), refused where it fails "does not settle" (or the series or probes
say the limit cannot be had), wrong otherwise; a limit that does not exist must be
refused. test_limit_values.py runs a seeded few of each family; the full counts:

    python tests/python/limit_cases.py [--seed N] [--scaled 600] [--inner 400]
                                       [--oscillating 600] [--ordinary 1000]
"""
import argparse
import math
import random
import time

UNITS = ["nm", "eV", "pA", "us", "mg", "km", "kJ"]
COHERENT = {"nm": "m", "um": "m", "mm": "m", "m": "m", "km": "m", "eV": "J", "meV": "J", "keV": "J", "J": "J",
            "ns": "s", "us": "s", "ms": "s", "s": "s", "pA": "A", "mg": "kg"}
SCALE_UNITS = ["nm", "um", "mm", "m", "km", "eV", "meV", "keV", "J", "ns", "us", "ms", "s", "pA", "mg"]


def decimal(rng, low_exp, high_exp):
    """A decimal of 1 to 3 significant digits between 10^low_exp and 10^high_exp."""
    digits = rng.randint(1, 3)
    return f"{rng.uniform(1, 10) * 10.0 ** rng.randint(low_exp, high_exp - 1):.{digits}g}"


def constant(rng):
    return rng.choice(["0.3", "1.7", "2.4", "0.5", "3", decimal(rng, -1, 1)])


# g(y) with its value at 0 (as text SymPy reads), each continuous at 0 from above.
SCALED_FORMS = [
    ("sin({y})", "0"), ("{y}", "0"), ("({y})^2", "0"), ("1 - cos({y})", "0"), ("exp({y}) - 1", "0"),
    ("ln(1 + {y})", "0"), ("sqrt({y})", "0"), ("({y})*ln({y})", "0"), ("tan({y})", "0"), ("cos({y})", "1"),
    ("exp(-{y})", "1"), ("1/(1 + {y})", "1"), ("sin({y})/cos({y})", "0"), ("sqrt(1 + {y})", "1"),
]

# f(y) at y → 0+ whose limit SymPy gives.
INNER_FORMS = [
    "sin({y})/({y})", "(exp({y}) - 1)/({y})", "(1 - cos({y}))/({y})^2", "({y})/(exp({y}) - 1)", "ln(1 + {y})/({y})",
    "1/(1 + {y})", "(1 + {y})^2", "cos({y})", "exp({y})", "sqrt(1 + {y})", "tan({y})/({y})", "sin({y})/({y}*cos({y}))",
    "(1 + {y})^(1/({y}))", "({y})*ln({y})", "sqrt({y})", "({y})^2*sin(1/({y}))", "1/({y})", "ln({y})",
    "-1/({y})^2", "(sqrt(1 + {y}) - 1)/({y})", "({y} - sin({y}))/({y})^3", "(tan({y}) - {y})/({y})^3 + 2",
]

# Limits that do not exist, in `a` (a decimal) and `b`.
OSCILLATING_FORMS = [
    ("sin({a}*x) + {b}", "inf"), ("cos({a}*x)", "inf"), ("x*sin({a}*x)", "inf"), ("sin({a}*x)^2", "inf"),
    ("exp(sin({a}*x))", "inf"), ("{b} + sin({a}/x)", "0"), ("sin({a}/x)/x", "0"), ("cos({a}/x)", "0"),
    ("sin({a}/x)*{b}", "0"), ("sin({a}*x)/({b} + sin(x)^2)", "inf"), ("cos({a}/x)/x^0.5", "0"),
    ("sin({a}*x) - cos(x)", "-inf"), ("tan({a}*x)", "inf"),
]

# Ordinary textbook limits in a (a decimal), b, c (small whole numbers) at a target.
ORDINARY_FORMS = [
    ("(exp(x) - exp({a}))/(x - {a})", "{a}"), ("(sin(x) - sin({a}))/(x - {a})", "{a}"),
    ("(cos(x) - cos({a}))/(x - {a})", "{a}"), ("(ln(x) - ln({a}))/(x - {a})", "{a}"),
    ("(sqrt(x) - sqrt({a}))/(x - {a})", "{a}"), ("(x^2 - {a}^2)/(x - {a})", "{a}"),
    ("(x^3 - {a}^3)/(x - {a})", "{a}"), ("(tan(x) - tan({a}))/(x - {a})", "{a}"),
    ("(1 - cos({b}*x))/x^2", "0"), ("sin({b}*x)/sin({c}*x)", "0"), ("(exp({b}*x) - 1)/sin({c}*x)", "0"),
    ("ln(1 + {a}*x)/x", "0"), ("(1 + {a}*x)^(1/x)", "0"), ("x^2*sin(1/x)", "0"), ("tan({b}*x)/x", "0"),
    ("(x - sin(x))/x^3 + {a}", "0"), ("(exp(x) - 1 - x)/x^2", "0"), ("exp((1 - cos(x))/x^2)", "0"),
    ("(tan(x) - x)/x^3 + x", "0"), ("(1 - cos(x))/(x*sin(x))", "0"), ("x*ln(x) + {a}", "0"),
    ("sqrt(x)*ln(x)", "0"), ("(sqrt(1 + {a}*x) - 1)/x", "0"), ("(exp(x)/2 + exp(-x)/2 - 1)/x^2", "0"),
    ("({a}*x^2 + {b})/({c}*x^2 + x)", "inf"), ("sqrt(x^2 + {a}*x) - x", "inf"), ("(1 + {a}/x)^x", "inf"),
    ("x*sin({a}/x)", "inf"), ("x*(exp({a}/x) - 1)", "inf"), ("(x + {a})/(x - {a})", "inf"),
    ("ln(x)/x^{a}", "inf"), ("x^{b}*exp(-x)", "inf"), ("x*tan(1/x)", "inf"), ("x/(x + {a})", "-inf"),
    ("exp(x)", "-inf"), ("(2*x^2 + {a})/(x^2 - {a})", "-inf"), ("1/(x - {a})", "{a}"),
    ("-1/(x - {a})^2", "{a}"), ("ln(x - {a})", "{a}"), ("x^{a}", "0"), ("{a}^x", "inf"), ("(x - {a})*ln(x - {a})", "{a}"),
]


def sympy_limit(text, target, sympy):
    """SymPy's limit from above (at a finite target) of a script text in x, each decimal
    read as the exact decimal."""
    x = sympy.Symbol("x", positive=True) if target in ("0", "inf") else sympy.Symbol("x", real=True)
    expr = sympy.sympify(text.replace("^", "**").replace("ln(", "log("), locals={"x": x}, rational=True)
    infinities = {"inf": sympy.oo, "-inf": -sympy.oo}
    if target in infinities:
        return sympy.limit(expr, x, infinities[target])
    return sympy.limit(expr, x, sympy.Rational(target), dir="+")


def scaled_case(rng):
    """L + s·g(x/c) at 0, plain or in a unit; returns (script source, SymPy text, unit)."""
    unit = rng.choice(["", *UNITS])
    big = decimal(rng, -12, 12)
    small = decimal(rng, -12, 12)
    scale = decimal(rng, -12, 3) if not unit else constant(rng)
    form, _ = rng.choice(SCALED_FORMS)
    sign = rng.choice(["+", "-"])
    if unit:
        text = f"{big} {unit} {sign} {small} {unit}*(" + form.format(y=f"x/({scale} {unit})") + ")"
        source = f'limit("{text}", "x", 0 {unit}) => {unit}'
    else:
        text = f"{big} {sign} {small}*(" + form.format(y=f"x/{scale}") + ")"
        source = f'limit("{text}", "x", 0)'
    oracle_text = f"{big} {sign} {small}*(" + form.format(y=f"x/{scale}") + ")"
    return source, oracle_text, "0"


def inner_case(rng):
    """f(x/s) at 0: s a plain scale (written x/s or as a factor) or in one of 15 units."""
    form = rng.choice(INNER_FORMS)
    how = rng.choice(["plain", "factor", "unit"])
    if how in ("plain", "factor"):
        scale = decimal(rng, -12, 2)
        y = f"x/{scale}" if how == "plain" else f"{1 / float(scale)!r}*x"
        oracle_scale = scale if how == "plain" else None
        text = form.format(y=y)
        oracle = form.format(y=f"x/{oracle_scale}") if oracle_scale else form.format(y=f"{1 / float(scale)!r}*x")
        return f'limit("{text}", "x", 0)', oracle, "0"
    unit = rng.choice(SCALE_UNITS)
    scale = constant(rng) if rng.random() < 0.5 else decimal(rng, -3, 3)
    text = form.format(y=f"x/({scale} {unit})")
    target = f"0 {unit}" if how == "unit" else f"0 {COHERENT[unit]}"
    return f'limit("{text}", "x", {target})', form.format(y=f"x/{scale}"), "0"


def oscillating_case(rng):
    form, target = rng.choice(OSCILLATING_FORMS)
    text = form.format(a=constant(rng), b=constant(rng))
    point = f'"{target}"' if target.endswith("inf") else target
    return f'limit("{text}", "x", {point})', text, target


def ordinary_case(rng):
    form, target = rng.choice(ORDINARY_FORMS)
    values = {"a": constant(rng), "b": str(rng.randint(1, 5)), "c": str(rng.randint(1, 5))}
    text = form.format(**values)
    target = target.format(**values)
    point = f'"{target}"' if target.endswith("inf") else target
    return f'limit("{text}", "x", {point})', text, target


FAMILIES = {"scaled": scaled_case, "inner": inner_case, "oscillating": oscillating_case, "ordinary": ordinary_case}


def value_of(got):
    return got if isinstance(got, float) else got.mean


def judge(family, source, oracle_text, target, sympy, evaluate):
    """'right', 'refused' or 'wrong' (with the values), and the seconds the call took."""
    exists = family != "oscillating"
    started = time.perf_counter()
    try:
        got = value_of(evaluate(source))
    except ValueError as refusal:
        return ("refused", str(refusal)), time.perf_counter() - started
    elapsed = time.perf_counter() - started
    if not exists:
        return ("wrong", got, "does not exist"), elapsed
    oracle = sympy_limit(oracle_text, target, sympy)
    if oracle in (sympy.oo, -sympy.oo):
        right = got == (math.inf if oracle == sympy.oo else -math.inf)
    elif oracle == 0:
        right = got == 0.0
    elif not oracle.is_real:
        return ("wrong", got, str(oracle)), elapsed
    else:
        right = math.isfinite(got) and abs(got - float(oracle)) <= 1e-9 * abs(float(oracle))
    return (("right",) if right else ("wrong", got, float(oracle) if oracle.is_finite else str(oracle))), elapsed


def run(counts, seed, evaluate):
    import sympy

    report = {}
    for family, count in counts.items():
        rng = random.Random(f"{seed}-{family}")
        tally = {"right": 0, "refused": 0, "wrong": 0}
        listed = []
        times = []
        for _ in range(count):
            source, oracle_text, target = FAMILIES[family](rng)
            verdict, elapsed = judge(family, source, oracle_text, target, sympy, evaluate)
            times.append(elapsed)
            tally[verdict[0]] += 1
            if verdict[0] != "right":
                listed.append((verdict, source))
        report[family] = (tally, listed, sorted(times)[len(times) // 2] if times else 0.0)
    return report


def main():
    from korvane._core import Interpreter

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=71)
    for family, default in (("scaled", 600), ("inner", 400), ("oscillating", 600), ("ordinary", 1000)):
        parser.add_argument(f"--{family}", type=int, default=default)
    args = parser.parse_args()
    counts = {family: getattr(args, family) for family in FAMILIES}

    def evaluate(source):
        return Interpreter().evaluate("use * from calc\n" + source)[-1]

    for family, (tally, listed, median) in run(counts, args.seed, evaluate).items():
        print(f"{family}: {tally} (median {median * 1e6:.0f} us a call with the interpreter's start)")
        for verdict, source in listed:
            print("   ", verdict[0], source, *verdict[1:])


if __name__ == "__main__":
    main()
