"""korvane.conf changed by another process while scripts run: seen by the next evaluation,
and during one evaluation a little later (the unit texts of a running script are not
read against the file each time, a watcher reports the change). A child made by fork
keeps seeing changes too."""

import os
import subprocess
import sys

import pytest

from korvane._core import Interpreter, KvnModuleCore


def foo_conf(factor):
    return f"[Units]\nfoo = {factor}, L, [foo]\n"


# Evaluates `1 foo => m` until it reads 3 metres (each round of the while loop also
# works for a while), then gives that reading. The loop's own limit of 10 000 rounds ends
# it with an error if the change is never seen.
WAIT_FOR_THREE = "rounds = 0\nwhile (1 foo => m) < 2.5 m {\n  rounds = rounds + 1\n  w = for i in 0..2000 { i * 2 }\n}\n1 foo => m"


def replace_conf(folder, factor):
    """korvane.conf replaced whole by a rename, so that no reading sees it half written."""
    (folder / "korvane.conf.new").write_text(foo_conf(factor))
    os.replace(folder / "korvane.conf.new", folder / "korvane.conf")


def write_from_child_process(factor, delay=0.0):
    """A python3 child that replaces korvane.conf (in the working folder it shares) after
    `delay` seconds, by a rename."""
    program = (
        f"import os, time; time.sleep({delay}); open('korvane.conf.new', 'w').write({foo_conf(factor)!r}); "
        "os.replace('korvane.conf.new', 'korvane.conf')"
    )
    return subprocess.Popen([sys.executable, "-c", program])


@pytest.fixture
def folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "korvane.conf").write_text(foo_conf(2))
    return tmp_path


def test_a_write_by_another_process_between_two_evaluations_is_seen(folder):
    interpreter = Interpreter()
    assert str(interpreter.evaluate("1 foo => m")[0]) == "2.0 m"
    write_from_child_process(3).wait()
    assert str(interpreter.evaluate("1 foo => m")[0]) == "3.0 m"


def test_a_write_by_another_process_between_two_invokes_is_seen(folder):
    module = KvnModuleCore.from_source("m", "f(x) = x * 1 foo => m\n")
    assert str(module.invoke("f", [1.0])) == "2.0 m"
    write_from_child_process(3).wait()
    assert str(module.invoke("f", [1.0])) == "3.0 m"


def test_a_write_by_another_process_during_a_long_loop_is_seen_in_it(folder):
    interpreter = Interpreter()
    interpreter.evaluate("1 foo")  # the watcher is running before the loop starts
    writer = write_from_child_process(3, delay=0.05)
    try:
        assert str(interpreter.evaluate(WAIT_FOR_THREE)[-1]) == "3.0 m"
    finally:
        writer.wait()


def test_a_forked_child_sees_a_write_made_during_its_loop(folder):
    interpreter = Interpreter()
    interpreter.evaluate("1 foo")  # the parent's watcher runs; the child starts its own
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        status = 1
        try:
            os.close(read)
            os.write(write, b"ready")
            status = 0 if str(interpreter.evaluate(WAIT_FOR_THREE)[-1]) == "3.0 m" else 2
        finally:
            os._exit(status)
    os.close(write)
    assert os.read(read, 5) == b"ready"
    os.close(read)
    replace_conf(folder, 3)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
