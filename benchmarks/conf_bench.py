"""Cost of a registry from configuration and of parsing unit text.

Prints, in one run, the time of ``UnitRegistry.from_conf()`` (without a korvane.conf,
then with an unchanged one in the working directory) and of
``parse_unit_expression("kg*m/s^2")``, beside the same work in pint when pint is
importable. pint is never a dependency of korvane: install it only in the
environment you run this script from, for example

    python3 -m venv --system-site-packages /tmp/bench && /tmp/bench/bin/pip install pint
    /tmp/bench/bin/python benchmarks/conf_bench.py

Run: python3 benchmarks/conf_bench.py
"""

import os
import tempfile
import timeit

from korvane._core import UnitRegistry, parse_unit_expression

EXPRESSION = "kg*m/s^2"
SAMPLE_CONF = "[Settings]\nparallel_threshold = 5000\n[Units]\nfurlong = 201.168, L, [fur]\n"


def best_of(function, number, repeat=7):
    """The fastest mean time of one call, in seconds."""
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number


def korvane_side():
    with tempfile.TemporaryDirectory() as folder:
        previous = os.getcwd()
        os.chdir(folder)
        try:
            UnitRegistry.from_conf()  # the compiled-in text is read once per process
            bare = best_of(UnitRegistry.from_conf, number=500)
            with open("korvane.conf", "w", encoding="utf-8") as conf:
                conf.write(SAMPLE_CONF)
            UnitRegistry.from_conf()  # the file's first reading
            with_file = best_of(UnitRegistry.from_conf, number=500)
        finally:
            os.chdir(previous)
    parse = best_of(lambda: parse_unit_expression(EXPRESSION), number=100_000)
    print(f"korvane UnitRegistry.from_conf(), no korvane.conf:        {bare * 1e6:10.1f} us")
    print(f"korvane UnitRegistry.from_conf(), unchanged korvane.conf: {with_file * 1e6:10.1f} us")
    print(f"korvane parse_unit_expression({EXPRESSION!r}):          {parse * 1e6:10.3f} us")
    return bare, parse


def pint_side(korvane_build, korvane_parse):
    try:
        import pint
    except ImportError:
        print("pint is not installed here: no comparison (see this script's docstring)")
        return
    build = best_of(pint.UnitRegistry, number=1, repeat=5)
    registry = pint.UnitRegistry()
    registry.parse_units(EXPRESSION)
    parse = best_of(lambda: registry.parse_units(EXPRESSION), number=20_000)
    print(f"pint {pint.__version__} UnitRegistry():                           {build * 1e6:10.1f} us"
          f"   ({build / korvane_build:.0f}x korvane)")
    print(f"pint parse_units({EXPRESSION!r}) (pint caches parsed text): {parse * 1e6:10.3f} us"
          f"   ({parse / korvane_parse:.1f}x korvane)")


def main():
    bare, parse = korvane_side()
    pint_side(bare, parse)


if __name__ == "__main__":
    main()
