"""The viewer page in headless Chromium: it draws the surface with WebGL, raises no
error, and shows hostile titles and labels as text without running them. Skipped when
Chromium is missing, unless CI=true (then it fails)."""

import os

import pytest

import korvane._core as core
from chromium_pipe import Chromium, chromium_path

BACKGROUND = (0x0F, 0x17, 0x2A)
HOSTILE_TITLE = "</title><script>window.__x=1</script>"
HOSTILE_LABEL = "'\"</script><img src=x onerror=window.__x=2>"


@pytest.fixture(scope="module")
def browser():
    if chromium_path() is None:
        if os.environ.get("CI") == "true":
            pytest.fail("chromium is needed for the viewer page tests (scripts/install.sh installs it)")
        pytest.skip("chromium is not installed")
    chromium = Chromium(width=800, height=600)
    yield chromium
    chromium.close()


def open_page(browser, tmp_path, name, title="Surface", labels=("m", "s", "kg"), x_grid=(0.0, 1.0),
              z_grid=(1.0, 2.0, 3.0, 5.0)):
    page = core.export_mesh_3d_native(title, *labels, list(x_grid), [0.0, 2.0], list(z_grid), 2, 2, "html")
    path = tmp_path / f"{name}.html"
    path.write_bytes(page)
    browser.events.clear()
    browser.open(path.as_uri())
    return page.decode()


def test_fixture_draws_without_errors(browser, tmp_path):
    page = open_page(browser, tmp_path, "fixture")
    assert browser.problems() == []
    assert browser.evaluate("document.querySelectorAll('canvas').length") == 1
    assert browser.evaluate(
        "(() => { const c = document.querySelector('canvas'); return !!(c.getContext('webgl2') || c.getContext('webgl')); })()"
    )
    script = browser.evaluate("document.scripts[2].text")
    assert "[0, 2, 1, 2, 3, 1]" in script
    assert "[0.05, 0.01, 0.9387913, " in script
    for constant in ("xMin = 0", "xMax = 1", "yMin = 0", "yMax = 2", "zMin = 1", "zMax = 5"):
        assert constant in script
    assert script in page

    width, height, rows = browser.screenshot(200, 150, 400, 300)
    assert (width, height) == (400, 300)
    drawn = sum(1 for row in rows for pixel in row if max(abs(a - b) for a, b in zip(pixel, BACKGROUND)) > 8)
    assert drawn >= 0.02 * width * height, f"{drawn} pixels differ from the background"


def test_hostile_title_and_labels_stay_text(browser, tmp_path):
    open_page(browser, tmp_path, "hostile", title=HOSTILE_TITLE, labels=(HOSTILE_LABEL,) * 3)
    assert browser.problems() == []
    assert browser.evaluate("document.title") == HOSTILE_TITLE
    assert browser.evaluate("document.querySelector('#hud h2').textContent") == HOSTILE_TITLE
    assert browser.evaluate("typeof window.__x") == "undefined"
    assert browser.evaluate("document.querySelectorAll('img').length") == 0
    assert browser.evaluate("document.querySelectorAll('script').length") == 3
    assert HOSTILE_LABEL in browser.evaluate("document.querySelector('.cb-title').textContent")

    browser.move_mouse(400, 300)
    browser.next_frames()
    tooltip = browser.evaluate("document.getElementById('tooltip').textContent")
    assert tooltip.startswith("📍 Point")
    assert tooltip.count(f"({HOSTILE_LABEL})") == 3
    assert browser.evaluate("document.getElementById('tooltip').querySelectorAll('*').length") == 1
    assert browser.evaluate("typeof window.__x") == "undefined"


def test_values_that_are_not_finite_raise_no_exception(browser, tmp_path):
    open_page(browser, tmp_path, "not_finite", x_grid=(0.0, float("inf")), z_grid=(1.0, float("nan"), 3.0, 5.0))
    exceptions = [p for p in browser.problems() if p[0] == "exception"]
    assert exceptions == []
    script = browser.evaluate("document.scripts[2].text")
    assert "xMin = 0, xMax = Infinity;" in script
    assert "new Float32Array([0.0, 0.0, NaN, Infinity, 0.0, NaN, " in script
    browser.next_frames()  # the render loop keeps running
    assert [p for p in browser.problems() if p[0] == "exception"] == []
    assert browser.evaluate("document.querySelectorAll('canvas').length") == 1
