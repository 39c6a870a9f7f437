"""The plot family's SVG documents read by Python's XML parser, through the script probe.

    python3 check_plot_documents.py PATH/TO/korvane_script_probe

Every document parses, its root is `svg` in the SVG namespace, its title reads back as
the script wrote it (less what XML forbids) and no attribute holds NaN or an infinity;
the line plot's polyline agrees with the layout computed here from the same numbers
(sorted by x, one decimal).
"""

import random
import sys
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
from probe_client import Probe  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
HOSTILE = "</text><script>window.__x=1</script>"

# (script after `use * from plot`, the title the document must show)
DOCUMENTS = [
    ("plot([1, 4, 9])", "Korvane Live Plot"),
    ("plot([1 m, 2, 3 s], [1, 2, 3])", "Korvane Live Plot"),
    ("plot([3, 1, 2], [1 s, 2, 3], \"Unsorted & <odd>\")", "Unsorted & <odd>"),
    ("plot(5)", "Korvane Live Plot"),
    ("plot([1, inf - inf, 2], [1, 2, 3])", "Korvane Live Plot"),
    (f"plot([1, 2], [1, 2], \"{HOSTILE}\")", HOSTILE),
    ("plot([1, 2], [1, 2], \"quote ' stays\")", "quote ' stays"),
    ("plot_field(\"-y\", \"x\")", "Vector Field Plot: F = (-y, x)"),
    ("plot_field(\"x < y\", \"y > x\")", "Vector Field Plot: F = (x < y, y > x)"),
    (f"plot_field(\"1\", \"0\", \"{HOSTILE}\")", HOSTILE),
    ("plot_nd([[1, 2, 3], [4, 5, 6]])", "N-Dimensional Parallel Coordinates Plot"),
    ("plot_nd([[1, 2, 3], [4], []], \"<rows> & 'more'\")", "<rows> & 'more'"),
    # Characters XML forbids are left out; points that are not finite are not drawn.
    ("plot([1, 2], [1, 2], \"a\x01b\ufffec\")", "abc"),
    ("plot([0, 1, 2, 3], [1, inf, 3, 2])", "Korvane Live Plot"),
    ("plot_field(\"inf - inf\", \"0\", \"\x0bfield\")", "field"),
    ("plot_nd([[inf - inf, 1], [2, 3]])", "N-Dimensional Parallel Coordinates Plot"),
]


def first_text(root):
    return next(root.iter(SVG + "text")).text or ""


def check_documents(probe):
    failures = 0
    for script, title in DOCUMENTS:
        document = probe.document("use * from plot\n" + script)
        try:
            root = ET.fromstring(document)
        except ET.ParseError as error:
            print(f"{script!r}: does not parse: {error}")
            failures += 1
            continue
        if root.tag != SVG + "svg":
            print(f"{script!r}: root is {root.tag!r}")
            failures += 1
        if first_text(root) != title:
            print(f"{script!r}: title reads {first_text(root)!r}, expected {title!r}")
            failures += 1
        for element in root.iter():
            for name, value in element.attrib.items():
                if "NaN" in value or "inf" in value:
                    print(f"{script!r}: {element.tag} {name}={value!r} is not a number a browser reads")
                    failures += 1
    return failures


def expected_polyline(xs, ys):
    pairs = sorted(zip(xs, ys), key=lambda p: p[0])
    xmin, xmax = pairs[0][0], pairs[-1][0]
    xr = xmax - xmin if xmax != xmin else 1.0
    ymin, ymax = min(ys), max(ys)
    yr = ymax - ymin if ymax != ymin else 1.0
    return " ".join(f"{(x - xmin) / xr * 490 + 80:.1f},{(1 - (y - ymin) / yr) * 260 + 40:.1f}" for x, y in pairs)


def check_layout(probe):
    failures = 0
    rng = random.Random(20261214)
    for case in range(20):
        n = rng.randint(1, 40)
        xs = [round(rng.uniform(-50, 50), 3) for _ in range(n)]
        ys = [round(rng.uniform(-1e3, 1e3), 2) for _ in range(n)]
        if case % 4 == 0:
            xs = [float(rng.randint(0, 5)) for _ in range(n)]  # repeated x keep their order
        script = f"use * from plot\nplot([{', '.join(map(repr, xs))}], [{', '.join(map(repr, ys))}])"
        root = ET.fromstring(probe.document(script))
        points = next(root.iter(SVG + "polyline")).get("points")
        expected = expected_polyline(xs, ys)
        if points != expected:
            print(f"layout case {case}: polyline {points!r}, expected {expected!r}")
            failures += 1
    return failures


def main():
    with Probe(sys.argv[1]) as probe:
        failures = check_documents(probe) + check_layout(probe)
    print(f"{len(DOCUMENTS)} documents and 20 layouts, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
