"""Cost of a registry from configuration and of parsing unit text.

Prints, in one run, the time of ``UnitRegistry.from_conf()`` (without a korvane.conf,
then with an unchanged one in the working directory) and of
``parse_unit_expression("kg*m/s^2")``, beside the same work in pint when pint is
importable. Then a long unit text of 25 symbols (products, quotients, powers,
parentheses, superscripts and a middle dot) parsed by korvane and by pint, the two
timed interleaved (alternating rounds, medians), with the ratio against its goal
(pint's time at least 20 times korvane's) and the machine's load: once the same text
again and again, which both answer from their tables of recently parsed texts, and once
a new text at every call, which both sides parse. pint is never a dependency of korvane: install
it only in the environment you run this script from, for example

    python3 -m venv --system-site-packages /tmp/bench && /tmp/bench/bin/pip install pint
    /tmp/bench/bin/python benchmarks/conf_bench.py

Run: python3 benchmarks/conf_bench.py
"""

import os
import re
import tempfile
import timeit

from bench_common import interleaved, interleaved_statements, machine_load
from korvane._core import UnitRegistry, parse_unit_expression

EXPRESSION = "kg*m/s^2"
# 25 symbols; pint reads the same text with the same meaning (kg and mol cancel).
LONG_EXPRESSION = "kg*m^2*s^-3*A^-1*mol*cd*K^-1*(m/s)^2*J/(kg*K)*N\u00b7m*W/m\u00b2*Pa*s\u207b\u00b9*V*C/mol*Hz*lx*T*Wb"
LONG_GOAL = 20.0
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


def long_text_side():
    """The long text given again and again: korvane beside pint's faster entry
    (parse_units or Unit), interleaved, medians. Both sides answer a text given again
    from their tables of recently parsed texts; the next row has both parse."""
    try:
        import pint
    except ImportError:
        print("pint is not installed here: no comparison for the long text")
        return
    registry = pint.UnitRegistry()
    namespace = {"parse_unit_expression": parse_unit_expression, "registry": registry, "text": LONG_EXPRESSION}
    cases = {
        "korvane parse_unit_expression": ("parse_unit_expression(text)", namespace),
        "pint parse_units": ("registry.parse_units(text)", namespace),
        "pint Unit": ("registry.Unit(text)", namespace),
    }
    print(f"long text ({len(re.findall('[A-Za-z]+', LONG_EXPRESSION))} symbols): {LONG_EXPRESSION}")
    print(f"before: {machine_load()}; /proc/loadavg {read_loadavg()}")
    median = interleaved_statements(cases, number=2_000, repeat=15)
    for name, seconds in median.items():
        print(f"  {name:34} {seconds * 1e6:9.3f} us  (median of 15 interleaved rounds)")
    ours = median["korvane parse_unit_expression"]
    pint_best = min(median["pint parse_units"], median["pint Unit"])
    print(f"  pint (faster entry) / korvane:     {pint_best / ours:9.1f}x  goal >= {LONG_GOAL:.0f}x")
    print(f"after: {machine_load()}; /proc/loadavg {read_loadavg()}")


def distinct_texts_side():
    """The long text made new at every call (a factor m^k appended, k counting up), so
    that pint's cache of parsed text never answers: both sides parse every text."""
    try:
        import pint
    except ImportError:
        return
    registry = pint.UnitRegistry()
    number, repeat = 300, 9
    count = 1 + number * repeat  # the warming call, then every timed round

    def texts(first):
        return iter([f"{LONG_EXPRESSION}*m^{k}" for k in range(first, first + count)])

    ours, theirs = texts(1), texts(1 + count)  # no text is parsed twice by either side
    cases = {
        "korvane parse_unit_expression": lambda: parse_unit_expression(next(ours)),
        "pint parse_units": lambda: registry.parse_units(next(theirs)),
    }
    median = interleaved(cases, number=number, repeat=repeat)
    print(f"a new long text at every call (pint parses each): {machine_load()}")
    for name, seconds in median.items():
        print(f"  {name:34} {seconds * 1e6:9.3f} us  (median of {repeat} interleaved rounds)")
    ratio = median["pint parse_units"] / median["korvane parse_unit_expression"]
    print(f"  pint / korvane:                    {ratio:9.1f}x  goal >= {LONG_GOAL:.0f}x")


def read_loadavg():
    try:
        with open("/proc/loadavg", encoding="ascii") as loadavg:
            return loadavg.read().strip()
    except OSError:
        return "unavailable"


def main():
    bare, parse = korvane_side()
    pint_side(bare, parse)
    long_text_side()
    distinct_texts_side()


if __name__ == "__main__":
    main()
