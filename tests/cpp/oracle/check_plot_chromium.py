"""A line plot's SVG in headless Chromium, through the script probe: it renders without
a console error, draws the curve's colour inside the plot area, and shows an injected
title as text without running it. Documents with a character XML forbids in the title,
or points that are not finite, render without a console error too.

    python3 check_plot_chromium.py PATH/TO/korvane_script_probe

Exits 77 (skipped) when Chromium is missing, unless CI=true.
"""

import os
import pathlib
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))
from chromium_pipe import Chromium, chromium_path  # noqa: E402
from probe_client import Probe  # noqa: E402

HOSTILE = "</text><script>window.__x=1</script>"
# Documents with what a browser cannot read unless it is left out: a character XML
# forbids, points that are not finite.
AWKWARD = [
    'plot([1, 2], [1, 2], "a\x01b")',
    "plot([0, 1, 2, 3], [1, inf, 3, 2])",
    'plot_field("inf - inf", "0")',
    "plot_nd([[inf - inf, 1], [2, 3]])",
]
CURVE = (0x4E, 0xC9, 0xB0)
PLOT_AREA = (80, 40, 490, 260)  # x, y, width, height


def main():
    if chromium_path() is None:
        if os.environ.get("CI") == "true":
            print("chromium is needed for the plot rendering check (scripts/install.sh installs it)")
            return 1
        print("chromium is not installed: skipped")
        return 77
    with Probe(sys.argv[1]) as probe:
        svg = probe.document(f'use * from plot\nplot([0, 1, 2, 3], [0, 3, 1, 2], "{HOSTILE}")')
        awkward = [(script, probe.document("use * from plot\n" + script)) for script in AWKWARD]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "plot.svg"
        path.write_text(svg, encoding="utf-8")
        browser = Chromium(width=600, height=350)
        try:
            browser.events.clear()
            browser.open(path.as_uri())
            problems = browser.problems()
            if problems:
                failures.append(f"problems while rendering: {problems}")
            title = browser.evaluate("document.querySelector('text').textContent")
            if title != HOSTILE:
                failures.append(f"title shows {title!r}")
            if browser.evaluate("typeof window.__x") != "undefined":
                failures.append("the injected script ran")
            if browser.evaluate("document.getElementsByTagName('script').length") != 0:
                failures.append("the document holds a script element")
            width, height, rows = browser.screenshot(*PLOT_AREA)
            curve = sum(1 for row in rows for pixel in row if max(abs(a - b) for a, b in zip(pixel, CURVE)) <= 2)
            if curve < 200:
                failures.append(f"only {curve} pixels of the curve colour in the {width}x{height} plot area")
            for k, (script, document) in enumerate(awkward):
                path = pathlib.Path(folder) / f"awkward{k}.svg"
                path.write_text(document, encoding="utf-8")
                browser.events.clear()
                browser.open(path.as_uri())
                problems = browser.problems()
                if problems:
                    failures.append(f"{script!r}: problems while rendering: {problems}")
                if browser.evaluate("document.documentElement.localName") != "svg":
                    failures.append(f"{script!r}: the document is not read as SVG")
        finally:
            browser.close()
    for failure in failures:
        print(failure)
    print(f"rendering checked, {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
