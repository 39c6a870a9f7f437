"""Cost of Python quantity arithmetic.

Prints, in one run, nanoseconds per operation and the ratio to a plain Python float
add for: the exact same-unit add (goal at most 3.5 times a float add; timed interleaved
with the float add), the Gaussian add
with 1 + 1 and 4 + 4 sources (goal at most 10 times), the multiply (also one whose
unit's text hides its scale, handed out in the coherent unit), and reading
``q.std_dev``; beside them the `uncertainties` package's ``x + y`` on the same sources
(goal: korvane at least 10 times faster) and, when pint is installed, pint's same-unit
add.

    python3 benchmarks/quantity_bench.py
"""

import uncertainties

from bench_common import best_of, interleaved_statements, machine_load
from korvane._core import Quantity, RationalUnit

NUMBER = 300_000


def gaussian_sum(unit, sigmas):
    """A quantity depending on one source per sigma."""
    total = Quantity(0.0, unit)
    for sigma in sigmas:
        total = total + Quantity(1.0, unit, sigma)
    return total


def row(label, seconds, float_add, goal=""):
    print(f"{label:<42} {seconds * 1e9:8.1f} ns  {seconds / float_add:6.1f} x float add  {goal}")


def main():
    metre = RationalUnit({"m": 1})
    exact = {"a": Quantity(1.5, metre), "b": Quantity(2.5, metre)}
    # The goal row, timed interleaved with its peer.
    paired = interleaved_statements({"float": ("a + b", {"a": 1.5, "b": 2.5}), "exact": ("a + b", exact)}, NUMBER)
    print(f"{machine_load()}")
    print(f"{'Python float a + b':<42} {paired['float'] * 1e9:8.1f} ns")
    row("exact same-unit add, interleaved", paired["exact"], paired["float"], "(goal <= 3.5)")
    float_add = best_of("a + b", {"a": 1.5, "b": 2.5}, NUMBER)

    one = {"a": Quantity(1.5, metre, 0.1), "b": Quantity(2.5, metre, 0.2)}
    four = {"a": gaussian_sum(metre, (0.1, 0.2, 0.3, 0.4)), "b": gaussian_sum(metre, (0.5, 0.6, 0.7, 0.8))}
    exact_add = best_of("a + b", exact, NUMBER)
    one_add = best_of("a + b", one, NUMBER)
    four_add = best_of("a + b", four, NUMBER)
    multiply = best_of("a * b", one, NUMBER)
    # A product whose unit's text hides its scale (km times m, written "m^2") is handed
    # out in the coherent unit: one more exact multiply and a unit block looked up.
    kilometre = RationalUnit({"m": 1}, scale=1000.0)
    hidden = best_of("a * b", {"a": Quantity(1.5, kilometre, 0.1), "b": Quantity(2.5, metre, 0.2)}, NUMBER)
    spread = best_of("a.std_dev", four, NUMBER)
    row("exact same-unit add, best of 7", exact_add, float_add)
    row("Gaussian add, 1 + 1 sources", one_add, float_add, "(goal <= 10)")
    row("Gaussian add, 4 + 4 sources", four_add, float_add, "(goal <= 10)")
    row("Gaussian multiply, 1 + 1 sources", multiply, float_add)
    row("Gaussian multiply, km * m (hidden scale)", hidden, float_add)
    row("q.std_dev, 4 sources", spread, float_add)

    u_one = {"a": uncertainties.ufloat(1.5, 0.1), "b": uncertainties.ufloat(2.5, 0.2)}
    u_four = {
        "a": sum(uncertainties.ufloat(1.0, s) for s in (0.1, 0.2, 0.3, 0.4)),
        "b": sum(uncertainties.ufloat(1.0, s) for s in (0.5, 0.6, 0.7, 0.8)),
    }
    assert abs((four["a"] + four["b"]).std_dev - (u_four["a"] + u_four["b"]).std_dev) < 1e-12
    u_one_add = best_of("a + b", u_one, NUMBER)
    u_four_add = best_of("a + b", u_four, NUMBER)
    u_four_spread = best_of("(a + b).std_dev", u_four, NUMBER // 10)
    row("uncertainties x + y, 1 + 1 sources", u_one_add, float_add)
    row("uncertainties x + y, 4 + 4 sources", u_four_add, float_add)
    row("uncertainties (x + y).std_dev, 4 + 4", u_four_spread, float_add)
    print(f"{'ratio uncertainties / korvane, 1 + 1':<42} {u_one_add / one_add:8.1f}  (goal >= 10)")
    print(f"{'ratio uncertainties / korvane, 4 + 4':<42} {u_four_add / four_add:8.1f}  (goal >= 10)")
    korvane_with_spread = best_of("(a + b).std_dev", four, NUMBER)
    print(f"{'ratio with the spread read, 4 + 4':<42} {u_four_spread / korvane_with_spread:8.1f}")

    try:
        import pint
    except ImportError:
        print("pint not installed: its same-unit add is not measured")
        return
    registry = pint.UnitRegistry()
    p = {"a": 1.5 * registry.metre, "b": 2.5 * registry.metre}
    pint_add = best_of("a + b", p, NUMBER // 10)
    row("pint same-unit add", pint_add, float_add)
    print(f"{'ratio pint / korvane exact add':<42} {pint_add / exact_add:8.1f}")


if __name__ == "__main__":
    main()
