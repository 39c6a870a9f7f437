"""Interpreter.reload_native_ext: native plug-ins that scripts loaded are loaded again
when their file changes, and the installed functions that the new build has are
replaced. The plug-in libraries are built here from the C sources of the plug-in tests."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from korvane._core import Interpreter

PLUGINS = Path(__file__).resolve().parent.parent / "cpp" / "plugins"
COMPILER = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")

# A rebuild of the test plug-in: add1 adds 10 now, echo stays, fresh is new (and was never
# installed), and add1 is listed twice.
REBUILT = r"""
#include "kvn_plugin.h"
static void fn_add1(PluginValue* out, const PluginValue* args, uint64_t count) {
  if (count != 1) return;
  out->tag = 1;
  out->number = args[0].number + 10.0;
}
static void fn_echo(PluginValue* out, const PluginValue* args, uint64_t count) {
  if (count == 1) *out = args[0];
}
static const PluginFunction table[] = {
    {"fresh", fn_add1}, {"echo", fn_echo}, {"add1", fn_add1}, {"add1", fn_add1}};
void kvn_plugin_entry(PluginExports* exports) {
  exports->abi_version = 2;
  exports->functions = table;
  exports->count = 4;
}
"""

pytestmark = pytest.mark.skipif(COMPILER is None, reason="no C compiler to build the plug-in fixtures")


def build(source: Path, target: Path):
    """Builds `source` into `target` and moves its modification time forward, so that a
    rebuild within the file system's time resolution still counts as a change."""
    before = target.stat().st_mtime_ns if target.exists() else 0
    built = target.with_suffix(".tmp")
    subprocess.run([COMPILER, "-shared", "-fPIC", "-std=c11", "-I", str(PLUGINS), "-o", str(built), str(source), "-lm"],
                   check=True)
    built.replace(target)
    stamp = max(before + 1_000_000_000, target.stat().st_mtime_ns)
    os.utime(target, ns=(stamp, stamp))


@pytest.fixture
def loaded(tmp_path):
    """An interpreter with base_dir whose script loaded ext/fx.dylib (the test plug-in)."""
    (tmp_path / "ext").mkdir()
    library = tmp_path / "ext" / "fx.dylib"
    build(PLUGINS / "fixture_v2.c", library)
    interpreter = Interpreter(base_dir=str(tmp_path))
    interpreter.evaluate("use * from fx")
    assert interpreter.evaluate("add1(1)") == [2.0]
    return interpreter, library, tmp_path


def test_without_base_dir_nothing_is_reloaded():
    assert Interpreter().reload_native_ext() == []


def test_an_unchanged_library_is_not_reloaded(loaded):
    interpreter, _, _ = loaded
    assert interpreter.reload_native_ext() == []


def test_a_rebuilt_library_replaces_the_installed_functions(loaded):
    interpreter, library, folder = loaded
    source = folder / "rebuilt.c"
    source.write_text(REBUILT)
    build(source, library)
    assert interpreter.reload_native_ext() == ["add1", "echo"]
    assert interpreter.evaluate("add1(1)") == [11.0]
    # describe came only with the old build: it stays installed, and its library stays
    # open while it is.
    assert interpreter.evaluate('describe("a")') == ["4:0:a"]
    with pytest.raises(ValueError, match="^Undefined function 'fresh'$"):
        interpreter.evaluate("fresh(1)")
    assert interpreter.reload_native_ext() == []


def test_a_library_that_fails_to_load_leaves_the_old_one(loaded, capfd):
    interpreter, library, _ = loaded
    build(PLUGINS / "fixture_v1.c", library)
    capfd.readouterr()
    assert interpreter.reload_native_ext() == []
    assert capfd.readouterr().err == (
        f"warning: failed to reload native extension {library}: "
        "ABI version mismatch: plugin is v1, interpreter expects v2\n"
    )
    assert interpreter.evaluate("add1(1)") == [2.0]
