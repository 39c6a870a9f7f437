"""Calc texts with placeholders drawn at random as users write them, each with its value
from an independent oracle (mpmath for plain values, pint for units, uncertainties for
spreads and correlations, SymPy for symbolic texts). Shared by
tests/python/test_calc_placeholders.py (a seeded sample) and by running this file, which
counts wrong and refused answers over the full draw, both for the texts as written and
for the same texts with each placeholder's shown text pasted in (what a text that
splices the display reads).

A case is a script source whose last statement gives the answer, and `check(value)`,
which says "ok", "wrong: ..." for the answer (a Quantity, a number or a text)."""

import math
import random
import re

import mpmath
import pint
import sympy
import uncertainties
from uncertainties import umath

UREG = pint.UnitRegistry()

# (script unit text, pint unit text)
UNITS = [
    ("m", "m"), ("km/h", "km/h"), ("kg", "kg"), ("s", "s"), ("m/s", "m/s"), ("N/m", "N/m"),
    ("kg/m^2", "kg/m**2"), ("mm", "mm"), ("g", "g"), ("J", "J"),
]
DECIMALS = [0.3, 1.7, 2.4, 0.1 + 0.2, 1.23456, 9.81, 0.5, 3.0]


def decimal_value(rng):
    """A value as users write them: a common decimal, negative, tiny or huge."""
    roll = rng.random()
    if roll < 0.5:
        value = rng.choice(DECIMALS)
    elif roll < 0.7:
        value = round(rng.uniform(0.01, 100), rng.randint(1, 4))
    elif roll < 0.85:
        value = rng.choice([1e-9, 2.5e-7, 3.3e-12]) * rng.choice([1, 7])
    else:
        value = rng.choice([1e6, 4.2e9, 6.02e23])
    return -value if rng.random() < 0.3 else value


def number_text(value):
    """The script text that reads back as `value`."""
    return repr(float(value))


def close(got, want, rel=1e-9, abs_tol=0.0):
    return math.isclose(got, want, rel_tol=rel, abs_tol=abs_tol)


class Case:
    def __init__(self, source, check, written):
        self.source = source  # with "{p}" placeholders as written
        self.check = check
        self.written = written  # a short text for reports
        self.nest = None  # (inner text, a, b) of a nested case

    def spliced(self):
        """The same source with each placeholder giving its value's shown text (a text
        placeholder splices as text): what a text that splices the display reads."""
        text = self.source
        for code in ("p", "r"):
            text = text.replace("{" + code + "}", "{shown_of(" + code + ")}")
        return text.replace("use * from calc\n", "use * from calc\nshown_of(v) = \"{v}\"\n", 1)


def si_of(quantity):
    """A korvane Quantity's mean and pint dimensionality in base units."""
    unit = re.sub(r"\^(-?\d+)/(\d+)", r"**(\1/\2)", str(quantity.unit))
    q = (quantity.mean * UREG.parse_expression(unit if unit else "1")).to_base_units()
    return q.magnitude, q.dimensionality


def power_case(rng):
    """A quantity with a unit raised to a power in an integrand: ∫ {p}^n * t dt over 0..1
    is p^n / 2."""
    value = decimal_value(rng)
    unit, pint_unit = rng.choice(UNITS)
    power = rng.choice([2, 3, -1, -2] + ([0.5] if value > 0 else []))
    written = f"({power})" if power < 0 else f"{power}"  # the script reads x^(-1), not x^-1
    source = f"use * from calc\np = {number_text(value)} {unit}\nintegral(\"{{p}}^{written} * t\", \"t\", 0, 1)"
    want = (UREG.Quantity(value, pint_unit) ** power / 2).to_base_units()

    def check(got):
        if not hasattr(got, "unit"):
            return f"wrong: {got!r}"
        mean, dims = si_of(got)
        if dims != want.dimensionality or not close(mean, want.magnitude):
            return f"wrong: {got!r}, want {want}"
        return "ok"

    return Case(source, check, f"({value} {unit})^{power}")


# (integrand text in y with {p}, mpmath form in (p, y)) for the inner integral over y in 0..1
INNERS = [
    ("y*{p}^2", lambda p, y: y * p**2),
    ("{p}^2", lambda p, y: p**2),
    ("exp(-{p}^2) * y", lambda p, y: mpmath.exp(-p**2) * y),
    ("{p}^3 * y^2", lambda p, y: p**3 * y**2),
    ("y^2 + {p}", lambda p, y: y**2 + p),
    ("cos({p} * y)", lambda p, y: mpmath.cos(p * y)),
    ("{c} * {p}^2 - y", lambda p, y, c=None: None),  # filled per case
]


def nested_case(rng):
    """f(p) = integral(inner, "y", 0, 1) integrated over x from a < 0 to b."""
    index = rng.randrange(len(INNERS))
    text, form = INNERS[index]
    c = rng.choice(DECIMALS)
    if index == len(INNERS) - 1:
        text = text.replace("{c}", number_text(c))
        form = lambda p, y: c * p**2 - y  # noqa: E731
    a = -rng.choice([0.3, 1.0, 1.7, 2.4, 0.5])
    b = rng.choice([0.3, 1.0, 1.7, 2.4, -0.1 * rng.randint(0, 2)])
    if b <= a:
        b = a + 1.0
    source = (f"use * from calc\nf(p) = integral(\"{text}\", \"y\", 0, 1)\n"
              f"integral(\"f(x)\", \"x\", {number_text(a)}, {number_text(b)})")
    want = float(mpmath.quad(lambda x: mpmath.quad(lambda y: form(x, y), [0, 1]), [a, b]))

    def check(got):
        mean = getattr(got, "mean", got)
        if not isinstance(mean, (int, float)) or not close(mean, want, rel=1e-7, abs_tol=1e-9):
            return f"wrong: {got!r}, want {want}"
        return "ok"

    case = Case(source, check, f"f(p) = ∫ {text} dy, ∫ f over [{a}, {b}]")
    case.nest = (text, a, b)
    return case


# (integrand text in t with {r}, uncertainties form of r) for ∫ over t in 0..1
UNCERTAIN = [
    ("{r} * t", lambda r: r / 2),
    ("{r}^2 * t", lambda r: r**2 / 2),
    ("{r}^3", lambda r: r**3),
    ("exp(-{r}) * t", lambda r: umath.exp(-r) / 2),
    ("{r} * t^2 + {r}^2", lambda r: r / 3 + r**2),
]


def uncertain_case(rng):
    """An uncertain plain value in an integrand: mean, spread, and the correlation with
    the value (the spread of result - k * r for the k that uncertainties says cancels
    their common part)."""
    mean = rng.choice([1.23456, 0.3, 1.7, 2.4, -0.8, -1.5])
    spread = abs(mean) * rng.choice([0.01, 0.05, 0.002])
    text, form = rng.choice(UNCERTAIN)
    r = uncertainties.ufloat(mean, spread)
    want = form(r)
    k = want.derivatives[r] if r in want.derivatives else 0.0
    rest = want - k * r
    source = (f"use * from calc\nr = {number_text(mean)} ± {number_text(spread)}\n"
              f"res = integral(\"{text}\", \"t\", 0, 1)\n[res, res - {number_text(k)} * r]")

    def check(got):
        if not isinstance(got, list) or len(got) != 2:
            return f"wrong: {got!r}"
        res, left = got
        if not close(res.mean, want.nominal_value, rel=1e-8) or not close(res.std_dev, want.std_dev, rel=1e-6):
            return f"wrong: {res!r}, want {want}"
        if not close(left.std_dev, rest.std_dev, rel=1e-6, abs_tol=1e-12 * want.std_dev):
            return f"wrong correlation: {left!r}, want spread {rest.std_dev}"
        return "ok"

    return Case(source, check, f"r = {mean} ± {spread}, ∫ {text} dt")


def limit_case(rng):
    """A quantity in a limit's text: sin(x)/x * {p}^n at 0 is p^n."""
    value = decimal_value(rng)
    if abs(value) < 1e-6 or abs(value) > 1e5:
        value = rng.choice(DECIMALS)
    unit, pint_unit = rng.choice(UNITS)
    power = rng.choice([1, 2, 3])
    source = f"use * from calc\np = {number_text(value)} {unit}\nlimit(\"sin(x)/x * {{p}}^{power}\", \"x\", 0)"
    want = (UREG.Quantity(value, pint_unit) ** power).to_base_units()

    def check(got):
        if not hasattr(got, "unit"):
            return f"wrong: {got!r}"
        mean, dims = si_of(got)
        if dims != want.dimensionality or not close(mean, want.magnitude, rel=1e-6):
            return f"wrong: {got!r}, want {want}"
        return "ok"

    return Case(source, check, f"limit of sin(x)/x * ({value} {unit})^{power}")


X = sympy.Symbol("x")


def symbolic_case(rng):
    """A value in a text the symbolic engine reads: simplify("{p} * x") holds the value
    with all its digits (a temperature in kelvin)."""
    roll = rng.random()
    if roll < 0.6:
        value = decimal_value(rng) if rng.random() < 0.5 else rng.uniform(-50, 50)
        source = f"use * from calc\np = {number_text(value)}\nsimplify(\"{{p}} * x\")"
        want, unit = value, None
    elif roll < 0.8:
        value = round(rng.uniform(-40, 120), rng.randint(0, 3))
        source = f"use * from calc\np = {number_text(value)} degC\nsimplify(\"{{p}} * x\")"
        want, unit = value + 273.15, "K"
    else:
        value = decimal_value(rng)
        source = f"use * from calc\np = {number_text(value)} m\nsimplify(\"{{p}} * x\")"
        want, unit = value, "m"

    def check(got):
        if not isinstance(got, str):
            return f"wrong: {got!r}"
        symbols = {"x": X}
        if unit:
            symbols[unit] = sympy.Symbol(unit)
        try:
            tree = sympy.sympify(got.replace("^", "**"), locals=symbols)
        except (sympy.SympifyError, SyntaxError, TypeError):
            return f"wrong: {got!r} does not read"
        factor = tree / X / (symbols[unit] if unit else 1)
        if factor.free_symbols or float(factor) != float(want):
            return f"wrong: {got!r}, want {want!r}"
        return "ok"

    return Case(source, check, f"{value} {unit or ''} in simplify")


FAMILIES = {
    "powers": (power_case, 100),
    "nested": (nested_case, 40),
    "uncertain": (uncertain_case, 40),
    "symbolic": (symbolic_case, 60),
    "limit": (limit_case, 40),
}


def draw(family, count, seed):
    rng = random.Random(seed)
    make = FAMILIES[family][0]
    return [make(rng) for _ in range(count)]


def answer(source):
    from korvane._core import Interpreter

    values = Interpreter().evaluate(source)
    return values[-1]


def judge(case, source):
    """ "ok", "wrong: …" or "refused: …" for `source`."""
    try:
        got = answer(source)
    except Exception as error:  # noqa: BLE001 - any refusal counts as one
        return f"refused: {type(error).__name__}: {error}"
    return case.check(got)


def shown(value):
    """The script's display of a plain number."""
    from korvane._core import Interpreter

    return Interpreter().evaluate(f"x = {number_text(value)}\n\"{{x}}\"")[-1]


def judge_nest_spliced(case):
    """A nested case as a text splicing the display reads it: the inner integral of the
    text with the outer variable's shown text pasted in, integrated by SciPy over x."""
    from scipy import integrate

    text, a, b = case.nest

    def inner(x):
        got = answer(f"use * from calc\nintegral(\"{text.replace('{p}', shown(x))}\", \"y\", 0, 1)")
        return float(getattr(got, "mean", got))

    try:
        value, _ = integrate.quad(inner, a, b, limit=50)
    except Exception as error:  # noqa: BLE001 - any refusal counts as one
        return f"refused: {type(error).__name__}: {error}"
    return case.check(value)


if __name__ == "__main__":
    import collections

    for family, (_, count) in FAMILIES.items():
        tallies = {"as written": collections.Counter(), "display spliced": collections.Counter()}
        examples = collections.defaultdict(list)
        for case in draw(family, count, seed=20261215):
            for face in tallies:
                if face == "as written":
                    verdict = judge(case, case.source)
                elif case.nest:
                    verdict = judge_nest_spliced(case)
                else:
                    verdict = judge(case, case.spliced())
                kind = verdict.split(":")[0]
                tallies[face][kind] += 1
                if kind != "ok" and len(examples[face]) < 3:
                    examples[face].append(f"{case.written}: {verdict}")
        for face, tally in tallies.items():
            print(f"{family:10} {face:16} wrong {tally['wrong']:3}  refused {tally['refused']:3}  total {count}")
            for line in examples[face]:
                print("    ", line[:200])
