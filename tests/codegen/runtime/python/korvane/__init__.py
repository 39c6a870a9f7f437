"""A stand-in for the runtime package that generated Python modules import: the names
of their prelude and just enough behind them to run the test corpus. A quantity carries
a magnitude in its unit, the unit's text, its scale to coherent SI units and its
dimension, and an uncertainty; sums and comparisons convert the right operand into the
left one's unit, products combine the unit texts. A quantity prints as its magnitude and
unit text."""

import fractions
import math
import re

__all__ = ["Q_", "Quantity", "KorEquation", "KorFunction", "kor_function"]

# The units the corpus writes: scale to coherent SI, exponents of L, M, T, I, Θ.
_UNITS = {
    "m": (1.0, (1, 0, 0, 0, 0)), "g": (1e-3, (0, 1, 0, 0, 0)), "s": (1.0, (0, 0, 1, 0, 0)),
    "A": (1.0, (0, 0, 0, 1, 0)), "K": (1.0, (0, 0, 0, 0, 1)), "N": (1.0, (1, 1, -2, 0, 0)),
    "J": (1.0, (2, 1, -2, 0, 0)), "W": (1.0, (2, 1, -3, 0, 0)), "Pa": (1.0, (-1, 1, -2, 0, 0)),
    "Hz": (1.0, (0, 0, -1, 0, 0)), "V": (1.0, (2, 1, -3, -1, 0)), "min": (60.0, (0, 0, 1, 0, 0)),
    "h": (3600.0, (0, 0, 1, 0, 0)), "L": (1e-3, (3, 0, 0, 0, 0)),
}
_PREFIXES = {"k": 1e3, "c": 1e-2, "m": 1e-3, "u": 1e-6, "µ": 1e-6, "n": 1e-9, "M": 1e6, "G": 1e9}
_NONE = (0, 0, 0, 0, 0)


def _symbol(name):
    if name in _UNITS:
        return _UNITS[name]
    if name[:1] in _PREFIXES and name[1:] in _UNITS:
        scale, dims = _UNITS[name[1:]]
        return _PREFIXES[name[:1]] * scale, dims
    raise ValueError(f"the test runtime knows no unit '{name}'")


def _parse_unit(text):
    """(scale, dimension) of a unit text: symbols, numbers, *, /, ^ and parentheses."""
    tokens = re.findall(r"[^\W\d]+|\d+(?:\.\d+)?|[-()*/^]", text)
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else None

    def atom():
        nonlocal position
        token = peek()
        position += 1
        if token == "(":
            value = product()
            position += 1  # ")"
        elif re.fullmatch(r"\d+(?:\.\d+)?", token):
            value = (float(token), _NONE)
        else:
            value = _symbol(token)
        if peek() == "^":
            position += 1
            sign = -1.0
            if peek() == "-":
                position += 1
            else:
                sign = 1.0
            exponent = sign * float(tokens[position])
            position += 1
            value = (value[0] ** exponent, tuple(d * exponent for d in value[1]))
        return value

    def product():
        nonlocal position
        scale, dims = atom()
        while peek() in ("*", "/"):
            op = peek()
            position += 1
            other_scale, other_dims = atom()
            if op == "*":
                scale, dims = scale * other_scale, tuple(a + b for a, b in zip(dims, other_dims))
            else:
                scale, dims = scale / other_scale, tuple(a - b for a, b in zip(dims, other_dims))
        return scale, dims

    if not tokens:
        return 1.0, _NONE
    return product()


def _unit(a, op, b):
    if not a:
        return b if op == "*" else (f"1/({b})" if b else "")
    if not b:
        return a
    return f"({a}){op}({b})"


class Quantity:
    def __init__(self, value, unit="", uncertainty=0.0, scale=None, dims=None):
        self.value = float(value)
        self.unit = unit
        self.uncertainty = float(uncertainty)
        if scale is None:
            scale, dims = _parse_unit(unit)
        self.scale = scale
        self.dims = dims

    @staticmethod
    def _of(other):
        return other if isinstance(other, Quantity) else Quantity(other)

    @property
    def si(self):
        """The magnitude in coherent SI units."""
        return self.value * self.scale

    def _in_my_unit(self, other):
        other = self._of(other)
        if other.dims != self.dims:
            raise TypeError(f"Unit mismatch: expected '{self.unit}', got '{other.unit}'")
        factor = other.scale / self.scale  # exactly 1 for the same unit
        return other.value * factor, other.uncertainty * factor

    def _like(self, value, uncertainty):
        return Quantity(value, self.unit, uncertainty, self.scale, self.dims)

    def __add__(self, other):
        value, uncertainty = self._in_my_unit(other)
        return self._like(self.value + value, math.hypot(self.uncertainty, uncertainty))

    def __sub__(self, other):
        value, uncertainty = self._in_my_unit(other)
        return self._like(self.value - value, math.hypot(self.uncertainty, uncertainty))

    def __mul__(self, other):
        other = self._of(other)
        return Quantity(self.value * other.value, _unit(self.unit, "*", other.unit), 0.0, self.scale * other.scale,
                        tuple(a + b for a, b in zip(self.dims, other.dims)))

    def __truediv__(self, other):
        other = self._of(other)
        return Quantity(self.value / other.value, _unit(self.unit, "/", other.unit), 0.0, self.scale / other.scale,
                        tuple(a - b for a, b in zip(self.dims, other.dims)))

    def __pow__(self, other):
        exponent = other.value if isinstance(other, Quantity) else other
        unit = f"({self.unit})^{exponent:g}" if self.unit else ""
        return Quantity(self.value**exponent, unit, 0.0, self.scale**exponent, tuple(d * exponent for d in self.dims))

    __radd__ = __add__
    __rmul__ = __mul__

    def __rsub__(self, other):
        return self._of(other) - self

    def __rtruediv__(self, other):
        return self._of(other) / self

    def __neg__(self):
        return self._like(-self.value, self.uncertainty)

    def __bool__(self):
        return abs(self.value) > 1e-15

    def __float__(self):
        return self.value

    def _compare(self, other):
        value, _ = self._in_my_unit(other)
        return self.value, value

    def _magnitudes(self, other):
        # The script's orderings: the two magnitudes compared exactly.
        other = self._of(other)
        self._in_my_unit(other)  # a unit mismatch fails, as in the script
        return self.si, other.si

    def __lt__(self, other):
        a, b = self._magnitudes(other)
        return a < b

    def __gt__(self, other):
        a, b = self._magnitudes(other)
        return a > b

    def __le__(self, other):
        a, b = self._magnitudes(other)
        return a <= b

    def __ge__(self, other):
        a, b = self._magnitudes(other)
        return a >= b

    def __eq__(self, other):
        # The script's ==: within 1e-9 in the smaller unit of the two.
        other = self._of(other)
        a, b = self._compare(other)
        tolerance = 1e-9 * (min(self.scale, other.scale) if any(self.dims) else 1.0)
        return abs(a - b) * self.scale < tolerance

    def __ne__(self, other):
        return not self == other

    __hash__ = None

    # The built-ins generated code calls as methods.
    def sqrt(self):
        return self**0.5

    def abs(self):
        return self._like(abs(self.value), self.uncertainty)

    def floor(self):
        return self._like(math.floor(self.value), 0.0)

    def ceil(self):
        return self._like(math.ceil(self.value), 0.0)

    def _function(self, function):
        return Quantity(function(self.value))

    def sin(self):
        return self._function(math.sin)

    def cos(self):
        return self._function(math.cos)

    def tan(self):
        return self._function(math.tan)

    def exp(self):
        return self._function(math.exp)

    def ln(self):
        return self._function(math.log)

    def log10(self):
        return self._function(math.log10)

    def __format__(self, spec):
        text = str(fractions.Fraction(self.value).limit_denominator(10**6)) if spec == "frac" else format(self.value, spec)
        return f"{text} {self.unit}" if self.unit else text

    def to(self, unit):
        scale, dims = _parse_unit(unit)
        if dims != self.dims:
            raise TypeError(f"cannot convert '{self.unit}' to '{unit}'")
        return Quantity(self.si / scale, unit, self.uncertainty * self.scale / scale, scale, dims)

    def approx_eq(self, other, rel, abs_tol):
        a, b = self._compare(other)
        return math.isclose(a, b, rel_tol=rel, abs_tol=abs_tol)

    def exact_eq(self, other):
        a, b = self._compare(other)
        return a == b

    def __str__(self):
        return f"{self.value!r} {self.unit}" if self.unit else repr(self.value)

    __repr__ = __str__


def Q_(value, unit="", uncertainty=0.0):
    return Quantity(value, unit, uncertainty)


class KorEquation:
    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


class KorFunction:
    def __init__(self, function, name, params):
        self.function = function
        self.name = name
        self.params = params

    def __call__(self, *args, **kwargs):
        return self.function(*args, **kwargs)

    def __str__(self):
        return f"fn {self.name}"


def kor_function(name, params):
    def wrap(function):
        return KorFunction(function, name, params)

    return wrap
