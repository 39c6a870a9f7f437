"""`series` of texts that grow: a removable pole, (x + 1.3)*cot(x + 1.3), inside n levels of
ln(2 + ...) about -1.3 at order 1 beside the same nest around a plain x; chains (sums of n
terms) and wide products, each at orders 1 and 10. Medians of interleaved rounds; the
last column is the time per level or term in microseconds, which stays flat where the
cost grows linearly.

    python3 benchmarks/series_nest_bench.py

Run it against a Release build of the module (pip install . builds one).
"""

from bench_common import interleaved, machine_load
from korvane._core import Interpreter

POLE = "(x - (-1.3))*cot(x - (-1.3))"


def nest(inner, levels):
    for _ in range(levels):
        inner = f"ln(2 + {inner})"
    return inner


def chain(terms):
    return " + ".join(f"sin(x + {k / 7:.4f})" for k in range(terms))


def product(factors):
    return "*".join(f"(1 + x/{k + 2})" for k in range(factors))


def call(text, order):
    interpreter = Interpreter()
    source = f'use * from calc\nseries("{text}", "x", "(-1.3)", {order})'
    return lambda: interpreter.evaluate(source)


def main():
    print(machine_load())
    print(f"{'text':<40} {'n':>5} {'order':>6} {'ms':>10} {'us per n':>10}")
    for n in (16, 32, 64, 128, 250):
        times = interleaved({"pole": call(nest(POLE, n), 1), "plain": call(nest("x", n), 1)}, number=1, repeat=5)
        for name in ("pole", "plain"):
            label = f"nest of ln(2 + ...) around {'the pole' if name == 'pole' else 'x'}"
            print(f"{label:<40} {n:>5} {1:>6} {times[name] * 1e3:10.2f} {times[name] * 1e6 / n:10.1f}")
    for label, build in (("chain of sin(x + c)", chain), ("product of (1 + x/k)", product)):
        for n in (50, 100, 200, 400):
            for order in (1, 10):
                times = interleaved({"it": call(build(n), order)}, number=1, repeat=5)
                print(f"{label:<40} {n:>5} {order:>6} {times['it'] * 1e3:10.2f} {times['it'] * 1e6 / n:10.1f}")


if __name__ == "__main__":
    main()
