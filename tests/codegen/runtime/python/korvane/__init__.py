"""A stand-in for the runtime package that generated Python modules import: the names
of their prelude and just enough behind them to run the test corpus. Quantities carry
a magnitude, a unit text and an uncertainty; units combine as text, with no conversion,
and a quantity prints as its magnitude and unit text."""

import math

__all__ = ["Q_", "Quantity", "KorEquation", "KorFunction", "kor_function"]


def _unit(a, op, b):
    if not a:
        return b if op == "*" else (f"1/({b})" if b else "")
    if not b:
        return a
    return f"({a}){op}({b})"


class Quantity:
    def __init__(self, value, unit="", uncertainty=0.0):
        self.value = float(value)
        self.unit = unit
        self.uncertainty = float(uncertainty)

    @staticmethod
    def _of(other):
        return other if isinstance(other, Quantity) else Quantity(other)

    def _same_unit(self, other):
        if self.unit != other.unit:
            raise TypeError(f"Unit mismatch: expected '{self.unit}', got '{other.unit}'")

    def __add__(self, other):
        other = self._of(other)
        self._same_unit(other)
        return Quantity(self.value + other.value, self.unit, math.hypot(self.uncertainty, other.uncertainty))

    def __sub__(self, other):
        other = self._of(other)
        self._same_unit(other)
        return Quantity(self.value - other.value, self.unit, math.hypot(self.uncertainty, other.uncertainty))

    def __mul__(self, other):
        other = self._of(other)
        return Quantity(self.value * other.value, _unit(self.unit, "*", other.unit))

    def __truediv__(self, other):
        other = self._of(other)
        return Quantity(self.value / other.value, _unit(self.unit, "/", other.unit))

    def __pow__(self, other):
        exponent = other.value if isinstance(other, Quantity) else other
        unit = f"({self.unit})^{exponent:g}" if self.unit else ""
        return Quantity(self.value**exponent, unit)

    __radd__ = __add__
    __rmul__ = __mul__

    def __rsub__(self, other):
        return self._of(other) - self

    def __rtruediv__(self, other):
        return self._of(other) / self

    def __neg__(self):
        return Quantity(-self.value, self.unit, self.uncertainty)

    def __bool__(self):
        return abs(self.value) > 1e-15

    def __float__(self):
        return self.value

    def _compare(self, other):
        other = self._of(other)
        self._same_unit(other)
        return self.value, other.value

    def __lt__(self, other):
        a, b = self._compare(other)
        return a < b

    def __gt__(self, other):
        a, b = self._compare(other)
        return a > b

    def __le__(self, other):
        a, b = self._compare(other)
        return a <= b

    def __ge__(self, other):
        a, b = self._compare(other)
        return a >= b

    def __eq__(self, other):
        a, b = self._compare(other)
        return abs(a - b) < 1e-9  # the script's ==

    def __ne__(self, other):
        return not self == other

    __hash__ = None

    # The built-ins generated code calls as methods.
    def sqrt(self):
        return Quantity(math.sqrt(self.value), f"({self.unit})^0.5" if self.unit else "")

    def abs(self):
        return Quantity(abs(self.value), self.unit, self.uncertainty)

    def floor(self):
        return Quantity(math.floor(self.value), self.unit)

    def ceil(self):
        return Quantity(math.ceil(self.value), self.unit)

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
        text = format(self.value, spec)
        return f"{text} {self.unit}" if self.unit else text

    def to(self, unit):
        if unit != self.unit:
            raise NotImplementedError(f"the test runtime does not convert '{self.unit}' to '{unit}'")
        return self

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
