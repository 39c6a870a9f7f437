"""The viewer page in headless Chromium: it draws the surface with WebGL, raises no
error, and shows hostile titles and labels as text without running them. Skipped when
Chromium is missing, unless CI=true (then it fails)."""

import os

import pytest

import korvane._core as core
from korvane._core import Interpreter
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


def page_data(browser):
    """The page script's data literals (vertices, indices, colours) as lists, and its
    constants, read back by the browser's own script engine."""
    script = browser.evaluate("document.scripts[2].text")
    start = script.index("var vertices")
    end = script.index("\n", script.index("var zMin"))
    data = browser.evaluate(
        "(() => { " + script[start:end] + "; return {vertices: Array.from(vertices), indices: Array.from(indices), "
        "colors: Array.from(colors), xMin, xMax, yMin, yMax, zMin, zMax}; })()"
    )
    return script, data


def test_values_that_are_not_finite_are_left_out_without_a_console_error(browser, tmp_path):
    open_page(browser, tmp_path, "not_finite", x_grid=(0.0, float("inf")), z_grid=(1.0, float("nan"), 3.0, 5.0))
    assert browser.problems() == []
    script, data = page_data(browser)
    assert "NaN" not in script and "Infinity" not in script
    # The ranges are those of the points drawn: the height 5 stands at an infinite x.
    assert (data["xMin"], data["xMax"], data["zMin"], data["zMax"]) == (0, 0, 1, 3)
    # Only the points (0, 0) and (0, 2) are finite: no face is left.
    assert data["vertices"] == [0.0, 0.0, 0.0, 0.0, 2.0, 0.5] and data["indices"] == []
    browser.next_frames()  # the render loop keeps running
    assert browser.problems() == []
    assert browser.evaluate("document.querySelectorAll('canvas').length") == 1


def test_infinite_heights_leave_the_finite_surface_its_scale(browser, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    # exp(x * 400) overflows in the two columns x = 11/6 and x = 2.
    Interpreter().evaluate('use * from plot\nexport3d("exp(x * 400)", "nf.html")')
    browser.events.clear()
    browser.open((tmp_path / "nf.html").as_uri())
    assert browser.problems() == []
    script, data = page_data(browser)
    assert "NaN" not in script and "Infinity" not in script
    assert len(data["vertices"]) == 23 * 25 * 3
    assert len(data["indices"]) == 2 * 22 * 24 * 3
    # The highest finite point keeps the full height, half the horizontal extent of 4.
    assert max(data["vertices"][2::3]) == 2
    assert 1e289 < data["zMax"] < 1e290
    browser.next_frames()
    assert browser.problems() == []


NO_SURFACE = "No finite point was sampled: there is no surface to draw."


@pytest.mark.parametrize(
    "expression",
    ["x * (inf - inf)", "exp(1000) + x * y"],
    ids=["NaN-everywhere", "infinite-everywhere"],
)
def test_a_surface_with_no_finite_point_is_a_page_that_says_so_in_silence(browser, tmp_path, monkeypatch, expression):
    monkeypatch.chdir(tmp_path)
    Interpreter().evaluate(f'use * from plot\nexport3d("{expression}", "empty.html")')
    browser.events.clear()
    browser.open((tmp_path / "empty.html").as_uri())
    browser.next_frames()
    assert browser.console_messages() == []
    assert browser.problems() == []
    script, data = page_data(browser)
    assert "NaN" not in script and "Infinity" not in script
    assert data["vertices"] == [] and data["indices"] == []
    assert browser.evaluate("document.querySelectorAll('canvas').length") == 0
    assert browser.evaluate("document.getElementById('no-surface').textContent") == NO_SURFACE
    assert browser.evaluate("getComputedStyle(document.getElementById('ranges')).display") == "none"
    assert browser.evaluate("getComputedStyle(document.getElementById('colorbar')).display") == "none"


def test_a_column_beyond_32_bit_floats_takes_no_part_in_the_ranges(browser, tmp_path):
    open_page(browser, tmp_path, "beyond_f32", x_grid=(0.0, 1e39), z_grid=(1.0, 9.0, 3.0, 5.0))
    browser.next_frames()
    assert browser.console_messages() == []
    script, data = page_data(browser)
    assert (data["xMin"], data["xMax"], data["zMin"], data["zMax"]) == (0, 0, 1, 3)
    assert data["vertices"][0::3] == [0.0, 0.0]
    assert browser.evaluate("document.querySelector('#ranges p').textContent") == "X: 0.000 → 0.000  (m)"
