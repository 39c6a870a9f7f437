"""How the transpile of scripts whose placeholders compare quantities grows with the
script: the kind flow follows kinds, dimensions and vector lengths along every path, so
each doubling of a chain, a nesting or a wide program should about double the time.

    python3 benchmarks/transpile_kinds_bench.py [--rounds 9]

Prints, per shape and target (Python, and Rust, which follows the dimensions alone), the median milliseconds of interleaved rounds at three
sizes and the ratio of each size's time to the one before (2.0 is linear).
"""

import argparse

import korvane._core as core
from bench_common import interleaved, machine_load


def chain(n):
    """Each name a product or a negation of the one before, compared at the end."""
    lines = ["x0 = 1.7 km/h"]
    lines += [f"x{i} = x{i - 1} * 2 / 1 s" if i % 2 else f"x{i} = -x{i - 1} * 1 s" for i in range(1, n)]
    lines.append(f"t = \"{{x{n - 1} < {'1 m/s^2' if (n - 1) % 2 else '1 m/s'}}}\"")
    return "\n".join(lines)


def functions(n):
    """Each function calls the one before and compares in its own text; the last called."""
    lines = ["f0(x) = x * 2"]
    lines += [f"f{i}(x) =\n  t = \"{{-x > 1 cm}}\"\n  f{i - 1}(x) * 2.4" for i in range(1, n)]
    lines.append(f"r = \"{{f{n - 1}(0.3 m) > 1 cm}}\"")
    return "\n".join(lines)


def nesting(n):
    """Products, powers, negations and quotients nested n deep inside one comparison."""
    expr = "a"
    for i in range(n):
        expr = f"({expr} * 2)^1" if i % 3 == 0 else f"-{expr}" if i % 3 == 1 else f"({expr} / 1.7)"
    return f"a = 2 m\nt = \"{{{expr} < 1 m}}\""


def wide(n):
    """n independent names, each squared and compared in its own text."""
    return "\n".join(f"a{i} = {i} m\nb{i} = a{i} * a{i}\nt{i} = \"{{b{i} >= 3 m^2}} {{a{i} == -a{i}}}\"" for i in range(n))


SHAPES = {"chain": (chain, [1000, 2000, 4000]), "functions": (functions, [200, 400, 800]),
          "nesting": (nesting, [40, 80, 160]), "wide": (wide, [500, 1000, 2000])}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=9)
    options = parser.parse_args()
    print(f"medians of {options.rounds} interleaved rounds; {machine_load()}")
    for target in ("py", "rs"):
        for shape, (make, sizes) in SHAPES.items():
            sources = {size: make(size) for size in sizes}
            times = interleaved({size: (lambda source=source: core.transpile_kvn_native(source, target))
                                 for size, source in sources.items()}, number=1, repeat=options.rounds)
            cells, before = [], None
            for size in sizes:
                ratio = f" (x{times[size] / before:.2f})" if before else ""
                cells.append(f"{size}: {times[size] * 1000:.1f} ms{ratio}")
                before = times[size]
            print(f"{target:>2} {shape:>9}  " + "   ".join(cells))


if __name__ == "__main__":
    main()
