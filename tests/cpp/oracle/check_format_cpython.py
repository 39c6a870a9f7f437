"""CPython as an oracle for the format specifications, through the script probe.

    python3 check_format_cpython.py PATH/TO/korvane_script_probe

Fixed and exponent notation: format(x, f".{p}f") and format(x, f".{p}e") (the exponent
written without "+" and leading zeros) on 10^4 random finite doubles (fixed seed: any
magnitude, random bit patterns, exact decimal ties), each at every precision from 0
to 20. Fractions: "frac" and "ifrac" of n/d for |n| < 10^4 and d = 2^a * 5^b <= 10^4
give Fraction(n, d); 1/3 gives its number text.
"""

import random
import re
import struct
import subprocess
import sys
from fractions import Fraction

SEED = 20261214
COUNT = 10_000


def random_doubles(rng):
    values = []
    while len(values) < COUNT:
        kind = rng.randrange(4)
        if kind == 0:  # any finite bit pattern
            x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if x != x or x in (float("inf"), float("-inf")):
                continue
        elif kind == 1:  # ordinary magnitudes
            x = rng.uniform(-1, 1) * 10.0 ** rng.randint(-12, 15)
        elif kind == 2:  # exact decimal ties: odd multiples of 5 * 10^-(k+1) that are dyadic
            k = rng.randint(0, 6)
            x = (2 * rng.randint(-10**4, 10**4) + 1) / 2 ** (k + 1)
        else:  # short decimals, whose neighbours round either way
            x = round(rng.uniform(-1000, 1000), rng.randint(0, 6))
        values.append(x)
    return values


def python_exponent(x, p):
    text = format(x, f".{p}e")
    mantissa, exponent = text.split("e")
    return f"{mantissa}e{int(exponent)}"


def parse_fraction(text):
    """Fraction of our "n", "n/d" or "w r/d" text, or None."""
    match = re.fullmatch(r"(-?\d+)(?: (\d+)/(\d+)|/(\d+))?", text)
    if not match:
        return None
    whole, rest, rest_den, den = match.groups()
    if den is not None:
        return Fraction(int(whole), int(den))
    if rest is not None:
        magnitude = abs(int(whole)) + Fraction(int(rest), int(rest_den))
        return -magnitude if whole.startswith("-") else magnitude
    return Fraction(int(whole))


def main():
    probe = sys.argv[1]
    rng = random.Random(SEED)
    cases = []  # (request, expected answer line, what)
    for x in random_doubles(rng):
        for p in range(21):
            cases.append((f"format\t{x!r}\t.{p}f", "ok\t" + format(x, f".{p}f"), f"{x!r} .{p}f"))
            cases.append((f"format\t{x!r}\t.{p}e", "ok\t" + python_exponent(x, p), f"{x!r} .{p}e"))
    denominators = sorted({2**a * 5**b for a in range(14) for b in range(6) if 2**a * 5**b <= 10**4})
    fractions = []
    for d in denominators:
        for _ in range(20):
            fractions.append(Fraction(rng.randint(-9999, 9999), d))
    requests = [request for request, _, _ in cases]
    for f in fractions:
        requests.append(f"format\t{float(f.numerator / f.denominator)!r}\tfrac")
        requests.append(f"format\t{float(f.numerator / f.denominator)!r}\tifrac")
    requests.append(f"format\t{1 / 3!r}\tfrac")

    answers = subprocess.run([probe], input="".join(r + "\n" for r in requests), capture_output=True, text=True,
                             check=True).stdout.split("\n")
    failures = []
    for (request, expected, what), actual in zip(cases, answers):
        if actual != expected:
            failures.append(f"{what}: CPython {expected!r}, ours {actual!r}")
    rest = answers[len(cases):]
    for i, f in enumerate(fractions):
        for mode, line in (("frac", rest[2 * i]), ("ifrac", rest[2 * i + 1])):
            status, _, text = line.partition("\t")
            got = parse_fraction(text) if status == "ok" else None
            if got != f or (mode == "frac" and " " in text):
                failures.append(f"{f} as {mode}: ours {line!r}")
    third = rest[2 * len(fractions)]
    if third != "ok\t0.333333333333333":
        failures.append(f"1/3 as frac: ours {third!r}")
    for failure in failures[:20]:
        print(failure)
    total = len(cases) + 2 * len(fractions) + 1
    print(f"{total} checks, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
