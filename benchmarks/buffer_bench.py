"""Cost of the in-place buffer functions on bulk data.

Prints, in one run, the time of ``batch_to_si_inplace(a, f)``,
``batch_scale_and_shift_inplace(a, s, t)`` and ``convert_units_inplace(a, src, dst)``
(km to m and back, degC to K and back) on an array of 10⁷ doubles beside NumPy's
in-place forms of the same arithmetic (``out=a``, which is what the augmented
assignments do), and the ratio (goal: at most 1.5 times NumPy's time). Each pair is
timed interleaved, medians, with the machine's load printed. Both sides are bound by
memory bandwidth; NumPy's scale-and-shift and offset conversions make two passes over
the array where ours make one.

    python3 benchmarks/buffer_bench.py
"""

import numpy as np

from bench_common import interleaved, machine_load
from korvane._core import (
    DimVector,
    UnitDefinition,
    batch_scale_and_shift_inplace,
    batch_to_si_inplace,
    convert_units_inplace,
)

N = 10_000_000
NUMBER = 4
GOAL = 1.5

METRE = UnitDefinition("m", DimVector({"L": 1}), "linear")
KILOMETRE = UnitDefinition("km", DimVector({"L": 1}), "linear", scale=1000.0)
CELSIUS = UnitDefinition("degC", DimVector({"O": 1}), "offset", offset=273.15)
KELVIN = UnitDefinition("K", DimVector({"O": 1}), "linear")


def main():
    # Values and factors whose repeated use keeps the values finite and normal.
    a = np.random.default_rng(0).uniform(1.0, 2.0, N)
    rows = [
        ("batch_to_si_inplace", lambda: batch_to_si_inplace(a, 1.0000001),
         lambda: np.multiply(a, 1.0000001, out=a)),
        ("batch_scale_and_shift_inplace", lambda: batch_scale_and_shift_inplace(a, 0.5, 0.75),
         lambda: (np.multiply(a, 0.5, out=a), np.add(a, 0.75, out=a))),
        # A round trip per call, so the values stay where they were.
        ("convert_units_inplace km->m->km",
         lambda: (convert_units_inplace(a, KILOMETRE, METRE), convert_units_inplace(a, METRE, KILOMETRE)),
         lambda: (np.multiply(a, 1000.0, out=a), np.divide(a, 1000.0, out=a))),
        ("convert_units_inplace degC->K->degC",
         lambda: (convert_units_inplace(a, CELSIUS, KELVIN), convert_units_inplace(a, KELVIN, CELSIUS)),
         lambda: (np.add(a, 273.15, out=a), np.subtract(a, 273.15, out=a))),
    ]
    print(f"{N:,} doubles, medians of 9 interleaved rounds of {NUMBER} calls; {machine_load()}")
    print(f"{'function':<36} {'korvane':>10} {'NumPy in place':>15} {'korvane / NumPy':>16}  goal <= {GOAL}x")
    for name, ours, numpy_form in rows:
        times = interleaved({"ours": ours, "numpy": numpy_form}, NUMBER)
        ratio = times["ours"] / times["numpy"]
        verdict = "met" if ratio <= GOAL else "not met"
        print(f"{name:<36} {times['ours'] * 1e3:>7.2f} ms {times['numpy'] * 1e3:>12.2f} ms {ratio:>15.2f}x  {verdict}")
    print(f"after: {machine_load()}")


if __name__ == "__main__":
    main()
