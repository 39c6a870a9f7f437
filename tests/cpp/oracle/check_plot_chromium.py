"""A line plot's SVG in headless Chromium, through the script probe: it renders without
a console error, draws the curve's colour inside the plot area, and shows an injected
title as text without running it.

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
        finally:
            browser.close()
    for failure in failures:
        print(failure)
    print(f"rendering checked, {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
