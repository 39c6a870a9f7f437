"""Expr: builders, operators, methods, equality and hashing, the engine's limits, and
SymPy as an oracle for derivatives, antiderivatives, simplification and factoring."""

import math
import os
import random
import re
import subprocess
import sys

import pytest

from korvane._core import Expr, RationalUnit

x = Expr.symbol("x")
METRE = RationalUnit({"m": 1})
METRE_DEBUG = ('RationalUnit { dimensions: [("m", (1, 1))], scale: 1.0, offset: 0.0, '
               f"id: {METRE.id}, display_name: None }}")


def num(v):
    return Expr.number(v)


def node_text(e):
    """The node's debug text, from the representation Expr { node: ... }."""
    text = repr(e)
    assert text.startswith("Expr { node: ") and text.endswith(" }")
    return text[len("Expr { node: "):-2]


# --- the edge cases of the class, one row each -----------------------------------------

def raises(kind, message):
    return (kind, message)


EDGE_CASES = [
    ("number-int-equals-float", lambda: num(3) == num(3.0), True),
    ("number-of-str", lambda: num("3"), raises(TypeError, "argument 'v': must be real number, not str")),
    ("diff-n-0", lambda: (x * x).diff("x", n=0) == (x * x).simplify(), True),
    ("diff-n-minus-1", lambda: x.diff("x", -1), raises(TypeError, "argument 'n': can't convert negative int to unsigned")),
    ("diff-n-2-to-the-64", lambda: x.diff("x", 2**64), raises(TypeError, "argument 'n': int too big to convert")),
    ("diff-n-minus-2-to-the-70-by-keyword", lambda: x.diff("x", n=-2**70),
     raises(TypeError, "argument 'n': can't convert negative int to unsigned")),
    ("diff-n-2-to-the-64-minus-1", lambda: x.diff("x", 2**64 - 1),
     raises(ValueError, "Derivative order 18446744073709551615 exceeds the limit of 1000")),
    ("diff-var-not-a-name", lambda: (x * x).diff("2"), raises(ValueError, "Invalid variable name '2'")),
    ("diff-var-a-sum", lambda: (x * x).diff("x + 1"), raises(ValueError, "Invalid variable name 'x + 1'")),
    ("integrate-var-not-a-name", lambda: x.integrate("2"), raises(ValueError, "Invalid variable name '2'")),
    ("integrate-var-empty", lambda: x.integrate(""), raises(ValueError, "Invalid variable name ''")),
    ("integrate-var-inf", lambda: x.integrate("inf"), raises(ValueError, "Invalid variable name 'inf'")),
    ("integrate-var-primed", lambda: node_text(Expr.symbol("y'").integrate("y'")),
     'Div(Pow(Symbol("y\'"), Number(2.0)), Number(2.0))'),
    ("diff-n-float", lambda: x.diff("x", 1.5), raises(TypeError, "argument 'n': 'float' object cannot be interpreted as an integer")),
    ("diff-n-2", lambda: node_text((num(3) * x * x * x).diff("x", 2)), 'Mul([Number(18.0), Symbol("x")])'),
    ("diff-over-order-limit", lambda: x.diff("x", 1001), raises(ValueError, "Derivative order 1001 exceeds the limit of 1000")),
    ("diff-at-order-limit", lambda: x.diff("x", 1000) == num(0), True),
    ("diff-coefficient-past-double", lambda: (num(1e308) * x * x).diff("x", 2),
     raises(ValueError, f"Derivative of order 2 of {10**308} * x * x by x overflows: a coefficient passes the range "
                        "of double")),
    ("diff-log-of-minus-one", lambda: (x * Expr.ln(num(-1))).diff("x", 2),
     raises(ValueError, "Domain error: ln of a non-positive value (-1) is undefined for real numbers")),
    ("diff-negative-base-fractional-power", lambda: (x * num(-8) ** num(0.5)).diff("x"),
     raises(ValueError, "Domain error: -8^0.5 cannot be computed for a negative base with a non-integer exponent")),
    ("diff-over-zero", lambda: (x / num(0)).diff("x", 0), raises(ValueError, "Division by zero")),
    ("diff-coefficient-within-double", lambda: (num(1e307) * x * x).diff("x", 2) == num(2e307), True),
    ("diff-steps-count-against-the-node-limit", lambda: (x ** num(3)).diff("x", 40),
     raises(ValueError, "Expression grows beyond 1000000 nodes")),
    ("symbol-plus-number", lambda: node_text(x + num(1)), 'Add([Symbol("x"), Number(1.0)])'),
    ("metre-plus-number", lambda: Expr.quantity("d", METRE) + num(1),
     raises(ValueError, "Incompatible dimensions in Add: 'm' vs ''")),
    ("metre-minus-number", lambda: Expr.quantity("d", METRE) - num(1),
     raises(ValueError, "Incompatible dimensions in Add: 'm' vs ''")),
    ("metre-plus-kilometre", lambda: Expr.quantity("d", METRE) + Expr.quantity(
        "k", RationalUnit({"m": 1}, scale=1000.0, display_name="km")),
     raises(ValueError, "Incompatible dimensions in Add: 'm' vs 'km'")),
    ("sum-flattens-left", lambda: node_text((x + Expr.symbol("y")) + Expr.symbol("z")),
     'Add([Symbol("x"), Symbol("y"), Symbol("z")])'),
    ("sum-flattens-right", lambda: node_text(x + (Expr.symbol("y") + Expr.symbol("z"))),
     'Add([Symbol("x"), Symbol("y"), Symbol("z")])'),
    ("product-flattens", lambda: node_text((x * Expr.symbol("y")) * Expr.symbol("z")),
     'Mul([Symbol("x"), Symbol("y"), Symbol("z")])'),
    ("difference-unsimplified", lambda: node_text(x - x), 'Sub(Symbol("x"), Symbol("x"))'),
    ("division-by-zero-built", lambda: node_text(x / num(0)), 'Div(Symbol("x"), Number(0.0))'),
    ("three-argument-pow", lambda: pow(x, num(2), 7) == x ** num(2), True),
    ("three-argument-pow-any-modulus", lambda: pow(x, num(2), "m") == pow(x, num(2)), True),
    ("nan-unequal-to-itself", lambda: (lambda n: (n == n, n != n))(num(math.nan)), (False, True)),
    ("zero-equals-negative-zero", lambda: num(0.0) == num(-0.0), True),
    ("number-not-equal-to-int", lambda: num(1) == 1, False),
    ("number-not-equal-to-int-ne", lambda: num(1) != 1, True),
    ("integrate-unevaluated", lambda: (x * x).integrate("x"), raises(ValueError, "Cannot integrate pattern: x * x")),
    ("integrate-refused", lambda: Expr.ln(Expr.sin(x)).integrate("x"),
     raises(ValueError, "Unsupported integration pattern: ln(u) only supports linear argument")),
    ("integrate-simplified", lambda: node_text((num(2) * x).integrate("x")), 'Pow(Symbol("x"), Number(2.0))'),
    ("unit-of-number", lambda: num(2).unit() == RationalUnit(), True),
    ("unit-of-symbol", lambda: x.unit(), None),
    ("unit-of-sin-of-number", lambda: Expr.sin(num(1)).unit(), None),
    ("unit-of-sin-of-metres", lambda: Expr.sin(Expr.quantity("d", METRE)).unit(),
     raises(ValueError, "Transcendental function argument must be dimensionless")),
    ("unit-of-metres", lambda: Expr.quantity("d", METRE).unit() == METRE, True),
    ("unit-of-metres-cached", lambda: Expr.quantity("d", METRE).unit() is Expr.quantity("e", METRE).unit(), True),
    ("no-constructor", lambda: Expr(), raises(TypeError, "No constructor defined for Expr")),
    ("builders-do-not-simplify", lambda: node_text(Expr.sin(num(0))), "Sin(Number(0.0))"),
    ("simplify", lambda: node_text(Expr.sin(num(0)).simplify()), "Number(0.0)"),
    ("factor-not-simplified-after", lambda: node_text((x * Expr.symbol("a") + x * Expr.symbol("b")).factor()),
     'Mul([Add([Symbol("a"), Symbol("b")]), Symbol("x")])'),
    ("quantity-keeps-display-name", lambda: "display_name: Some(\"km\")" in repr(
        Expr.quantity("k", RationalUnit({"m": 1}, scale=1000.0, display_name="km"))), True),
    ("quantity-of-a-unit-subclass", lambda: Expr.quantity("d", type("U", (RationalUnit,), {})({"m": 1})).unit() == METRE,
     True),
    ("quantity-needs-a-unit", lambda: Expr.quantity("d", 1.0),
     raises(TypeError, "argument 'unit': 'float' object cannot be converted to 'RationalUnit'")),
    ("symbol-needs-a-str", lambda: Expr.symbol(1), raises(TypeError, "argument 's': 'int' object cannot be converted to 'PyString'")),
    ("sin-needs-an-expr", lambda: Expr.sin(1.0), raises(TypeError, "argument 'e': 'float' object cannot be converted to 'Expr'")),
    ("empty-symbol", lambda: node_text(Expr.symbol("")), 'Symbol("")'),
    ("str-is-repr", lambda: str(x) == repr(x), True),
    ("repr-of-quantity", lambda: repr(Expr.quantity("d", METRE)), f'Expr {{ node: Quantity("d", {METRE_DEBUG}) }}'),
]


@pytest.mark.parametrize(("call", "expected"), [row[1:] for row in EDGE_CASES], ids=[row[0] for row in EDGE_CASES])
def test_edge_cases(call, expected):
    if isinstance(expected, tuple) and len(expected) == 2 and isinstance(expected[0], type) and \
            issubclass(expected[0], BaseException):
        kind, message = expected
        with pytest.raises(kind) as raised:
            call()
        assert type(raised.value) is kind
        assert str(raised.value) == message
    else:
        assert call() == expected


@pytest.mark.parametrize(
    "operation",
    [lambda: x + 1, lambda: 2 * x, lambda: x / 2.0, lambda: x ** 2, lambda: 2 ** x, lambda: -x,
     lambda: x < x, lambda: x >= num(1), lambda: x - "a"],
    ids=["add-int", "int-times", "div-float", "pow-int", "int-pow", "negate", "less", "greater-equal", "sub-str"],
)
def test_operators_take_only_expressions(operation):
    with pytest.raises(TypeError):
        operation()


def test_text_signatures_are_the_docstrings():
    expected = {
        "number": "(v)", "symbol": "(s)", "quantity": "(name, unit)", "sin": "(e)", "cos": "(e)", "ln": "(e)",
        "exp": "(e)", "simplify": "($self)", "factor": "($self)", "diff": "($self, var, n=1)",
        "integrate": "($self, var)", "unit": "($self)",
    }
    for name, signature in expected.items():
        member = getattr(Expr, name)
        assert member.__text_signature__ == signature, name
        assert member.__doc__ is None, name
    assert Expr.__module__ == "korvane._core"
    assert "korvane._core.Expr" in Expr.__doc__


def test_results_never_share_with_operands():
    a = x + Expr.symbol("y")
    before = repr(a)
    _ = [a + x, a * a, a.simplify(), a.factor(), a.diff("x"), Expr.sin(a)]
    assert repr(a) == before


# --- the engine's limits -----------------------------------------------------------

def test_builders_and_operators_refuse_trees_past_the_depth_limit():
    e = x
    for _ in range(511):
        e = Expr.sin(e)
    with pytest.raises(ValueError, match="^Expression nests deeper than 512 levels$"):
        Expr.sin(e)
    with pytest.raises(ValueError, match="^Expression nests deeper than 512 levels$"):
        e / x
    assert repr(e).count("Sin(") == 511
    del e  # released without recursion


def test_a_hundred_thousand_sines_end_in_an_error_not_a_crash():
    e = x
    with pytest.raises(ValueError, match="nests deeper"):
        for _ in range(100_000):
            e = Expr.sin(e)
    assert hash(e) == hash(e)


def test_products_past_the_node_limit_are_refused():
    e = x + Expr.symbol("y")
    with pytest.raises(ValueError, match="^Expression grows beyond 1000000 nodes$"):
        for _ in range(40):
            e = e ** e


# --- hashing ------------------------------------------------------------------------

def sip13_in_subprocess(data: bytes, code: str = "") -> str:
    """Runs a CPython with PYTHONHASHSEED=0, where hash(bytes) is SipHash-1-3 with zero keys."""
    script = f"import sys\n{code}\nprint(hash({data!r}))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                          check=True).stdout.strip()


def test_hash_is_siphash13_of_the_debug_text_and_a_0xff_byte():
    assert sys.hash_info.algorithm in ("siphash13", "siphash24")
    if sys.hash_info.algorithm != "siphash13":
        pytest.skip("this CPython does not hash bytes with SipHash-1-3")
    for e in [x, num(1) + x, Expr.quantity("d", METRE), Expr.sin(num(-2.5))]:
        data = node_text(e).encode() + b"\xff"
        assert str(hash(e)) == sip13_in_subprocess(data)


def test_hash_is_the_same_in_another_process():
    code = ("from korvane._core import Expr, RationalUnit\n"
            "x = Expr.symbol('x')\n"
            "print(hash(Expr.sin(x) * Expr.quantity('d', RationalUnit({'m': 1})) * Expr.number(-0.0)))")
    expression = Expr.sin(x) * Expr.quantity("d", METRE) * num(-0.0)
    for seed in ("1", "2"):
        env = dict(os.environ, PYTHONHASHSEED=seed)
        out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
        assert out.stdout.strip() == str(hash(expression))


@pytest.mark.parametrize(
    ("a", "b"),
    [
        (lambda: num(0.0), lambda: num(-0.0)),
        (lambda: Expr.sin(num(0.0)) * x, lambda: Expr.sin(num(-0.0)) * x),
        (lambda: Expr.quantity("d", METRE), lambda: Expr.quantity("d", RationalUnit({"m": 1}, display_name="metre"))),
        (lambda: x + num(3), lambda: x + num(3.0)),
    ],
    ids=["signed-zeros", "signed-zeros-inside", "display-names", "int-and-float"],
)
def test_equal_trees_hash_alike(a, b):
    assert a() == b()
    assert hash(a()) == hash(b())


def test_hash_separates_distinct_trees():
    trees = [x, Expr.symbol("y"), num(1), num(2), x + num(1), num(1) + x, Expr.sin(x), Expr.cos(x)]
    assert len({hash(t) for t in trees}) == len(trees)
    assert hash(x) != -1


# --- SymPy as the oracle ------------------------------------------------------------

sympy = pytest.importorskip("sympy")
SX = sympy.Symbol("x", real=True)
SY = sympy.Symbol("y", real=True)

KIND_FUNCTIONS = {
    "Sin": sympy.sin, "Cos": sympy.cos, "Tan": sympy.tan, "Cot": sympy.cot, "Sec": sympy.sec, "Csc": sympy.csc,
    "Arcsin": sympy.asin, "Arccos": sympy.acos, "Arctan": sympy.atan, "Arccot": sympy.acot, "Arcsec": sympy.asec,
    "Arccsc": sympy.acsc, "Sinh": sympy.sinh, "Cosh": sympy.cosh, "Tanh": sympy.tanh, "Coth": sympy.coth,
    "Sech": sympy.sech, "Csch": sympy.csch, "Ln": sympy.log, "Exp": sympy.exp, "Abs": sympy.Abs,
    "Sqrt": sympy.sqrt,
}
TOKEN = re.compile(r'\s*(?:(?P<number>-?(?:inf|NaN|[0-9.]+(?:e-?[0-9]+)?))|(?P<word>[A-Za-z]+)|(?P<string>"(?:[^"\\]|\\.)*")|(?P<punct>[()\[\],]))')


class DebugReader:
    """Reads a node's debug text back into a SymPy expression (test side only)."""

    def __init__(self, text):
        self.tokens = [m for m in TOKEN.finditer(text)]
        self.pos = 0

    def next(self):
        token = self.tokens[self.pos]
        self.pos += 1
        return token

    def expect(self, punct):
        token = self.next()
        assert token.group("punct") == punct, (token.group(0), punct)

    def node(self):
        kind = self.next().group("word")
        self.expect("(")
        if kind == "Number":
            value = float(self.next().group("number"))
            result = sympy.Integer(int(value)) if value.is_integer() else sympy.Float(value)
        elif kind == "Symbol":
            result = sympy.Symbol(self.next().group("string")[1:-1], real=True)
        elif kind in ("Add", "Mul"):
            self.expect("[")
            items = [self.node()]
            while self.tokens[self.pos].group("punct") == ",":
                self.pos += 1
                items.append(self.node())
            self.expect("]")
            result = sympy.Add(*items) if kind == "Add" else sympy.Mul(*items)
        elif kind in ("Sub", "Div", "Pow"):
            left = self.node()
            self.expect(",")
            right = self.node()
            result = {"Sub": lambda a, b: a - b, "Div": lambda a, b: a / b, "Pow": lambda a, b: a ** b}[kind](left, right)
        elif kind in KIND_FUNCTIONS:
            result = KIND_FUNCTIONS[kind](self.node())
        elif kind == "Integral":  # an integral left unevaluated inside a result
            integrand = self.node()
            self.expect(",")
            result = sympy.Integral(integrand, sympy.Symbol(self.next().group("string")[1:-1], real=True))
        else:
            raise NotImplementedError(kind)
        self.expect(")")
        return result


def to_sympy(e):
    return DebugReader(node_text(e)).node()


def from_sympy(s):
    """The Expr of a SymPy tree, built with the class's own builders and operators."""
    if s.is_Symbol:
        return Expr.symbol(s.name)
    if s.is_Number:
        return Expr.number(float(s))
    if s == sympy.E:
        return Expr.exp(Expr.number(1))
    args = [from_sympy(a) for a in s.args]
    if s.is_Add:
        out = args[0]
        for a in args[1:]:
            out = out + a
        return out
    if s.is_Mul:
        out = args[0]
        for a in args[1:]:
            out = out * a
        return out
    if s.is_Pow:
        return args[0] ** args[1]
    builders = {sympy.sin: Expr.sin, sympy.cos: Expr.cos, sympy.log: Expr.ln, sympy.exp: Expr.exp}
    return builders[s.func](args[0])


def random_sympy(rng, depth):
    """A random SymPy tree of numbers, x, y, + - * / **, sin, cos, ln and exp."""
    if depth == 0 or rng.random() < 0.25:
        return rng.choice([SX, SX, SY, sympy.Integer(rng.randint(1, 4)), sympy.Rational(rng.randint(1, 5), 2)])
    choice = rng.randrange(8)
    a = random_sympy(rng, depth - 1)
    if choice == 0:
        return sympy.Add(a, random_sympy(rng, depth - 1), evaluate=False)
    if choice == 1:
        return sympy.Add(a, sympy.Mul(-1, random_sympy(rng, depth - 1), evaluate=False), evaluate=False)
    if choice == 2:
        return sympy.Mul(a, random_sympy(rng, depth - 1), evaluate=False)
    if choice == 3:
        return sympy.Mul(a, sympy.Pow(random_sympy(rng, depth - 1), -1, evaluate=False), evaluate=False)
    if choice == 4:
        return sympy.Pow(a, sympy.Integer(rng.randint(2, 3)), evaluate=False)
    return rng.choice([sympy.sin, sympy.cos, sympy.exp, lambda u: sympy.log(u, evaluate=False)])(a)


POINTS = [(0.7, 1.3), (1.9, 0.4), (2.6, 2.2)]


def values(s):
    """The values of a SymPy tree at the points, None where one is not a finite real."""
    out = []
    for px, py in POINTS:
        try:
            v = complex(s.evalf(subs={SX: px, SY: py}))
        except (TypeError, ValueError, ZeroDivisionError, OverflowError):
            return None  # zoo, nan or a symbol left over
        if not (math.isfinite(v.real) and math.isfinite(v.imag)) or abs(v) > 1e12:
            return None
        out.append(v)
    return out


def assert_close(got, expected):
    for g, e in zip(got, expected):
        assert abs(g - e) <= 1e-7 * max(1.0, abs(e)), (got, expected)


def trees(count, seed):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        s = random_sympy(rng, 4)
        # Both as built and as SymPy evaluates it (which sees a division by y - y).
        if values(s) is not None and values(sympy.sympify(sympy.srepr(s))) is not None:
            out.append(s)
    return out


ORACLE_TREES = trees(60, 20261214)


@pytest.mark.parametrize("s", ORACLE_TREES, ids=lambda s: str(s)[:40])
def test_diff_agrees_with_sympy(s):
    expected = values(sympy.diff(s, SX))
    got = from_sympy(s).diff("x")
    if expected is None:
        return
    computed = values(to_sympy(got))
    assert computed is not None
    assert_close(computed, expected)


@pytest.mark.parametrize("s", ORACLE_TREES, ids=lambda s: str(s)[:40])
def test_simplify_and_factor_keep_the_value(s):
    expected = values(s)
    e = from_sympy(s)
    for transformed in (e.simplify(), e.factor(), e.factor().simplify()):
        computed = values(to_sympy(transformed))
        assert computed is not None, repr(transformed)
        assert_close(computed, expected)


@pytest.mark.parametrize("s", ORACLE_TREES, ids=lambda s: str(s)[:40])
def test_integrate_gives_an_antiderivative(s):
    try:
        antiderivative = from_sympy(s).integrate("x")
    except ValueError:
        return  # no rule for this integrand: refused, never a wrong result
    derivative = values(sympy.diff(to_sympy(antiderivative), SX))
    if derivative is None:
        return
    assert_close(derivative, values(s))


def test_the_oracle_trees_are_mostly_integrated():
    # The antiderivative check above must not pass by refusing everything.
    integrated = 0
    for s in ORACLE_TREES:
        try:
            from_sympy(s).integrate("x")
            integrated += 1
        except ValueError:
            pass
    assert integrated >= len(ORACLE_TREES) // 4
