"""Ctrl-C while a script's results become Python objects, in child processes that the
test sends a real SIGINT: a program that ends with the exception exits at once, its
half-made results left for the process's end."""

import gc
import os
import resource
import select
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Seconds a child may take in all before it counts as hung.
CHILD_LIMIT = 120

PRELUDE = """
import gc, os, signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from korvane._core import Interpreter

def say(*words):
    print(*words, flush=True)
"""


class Child:
    """A Python child running `body` after PRELUDE; it talks in lines on stdout, the test
    answers on stdin."""

    def __init__(self, body, cwd, limit=CHILD_LIMIT):
        self.process = subprocess.Popen(
            [sys.executable, "-c", PRELUDE + textwrap.dedent(body)],
            cwd=cwd,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        self.deadline = time.monotonic() + limit

    def line(self, within=None, missing="the child wrote nothing within its time limit"):
        """The child's next line, split in words; fails the test with `missing` when none
        comes in time: within `within` seconds, and before the child's limit."""
        wait = max(0.0, self.deadline - time.monotonic())
        ready, _, _ = select.select([self.process.stdout], [], [], wait if within is None else min(wait, within))
        if not ready:
            self.kill()
            pytest.fail(missing)
        text = self.process.stdout.readline()
        if not text:
            pytest.fail("the child ended early: " + self.finish()[1])
        return text.split()

    def answer(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def interrupt(self):
        """Sends SIGINT; the moment it was sent (time.monotonic, the child's clock too)."""
        sent = time.monotonic()
        self.process.send_signal(signal.SIGINT)
        return sent

    def finish(self):
        """The exit status and the standard error, once the child ends."""
        try:
            _, err = self.process.communicate(timeout=max(0.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail("the child did not end within its time limit")
        return self.process.returncode, err

    def kill(self):
        self.process.kill()
        self.process.communicate()


# --- A program that ends with the interrupt -------------------------------------------

def children_cpu_seconds():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


@pytest.mark.parametrize("delay", [0.5, 1.0, 2.0])
def test_a_program_ended_by_ctrl_c_in_a_large_conversion_exits_at_once(tmp_path, delay):
    cpu_before = children_cpu_seconds()
    child = Child(
        """
        interpreter = Interpreter()
        interpreter.evaluate("use * from array\\nv = linspace(0, 1, 1000000)")
        say("ready")
        try:
            interpreter.evaluate("v\\n" * 30)
        except KeyboardInterrupt:
            say("interrupted", time.monotonic(), time.process_time())
            raise
        say("finished")
        """,
        tmp_path,
    )
    assert child.line() == ["ready"]
    time.sleep(delay)
    sent = child.interrupt()
    words = child.line()
    assert words[0] == "interrupted"
    caught, cpu_when_caught = float(words[1]), float(words[2])
    status, err = child.finish()
    ended = time.monotonic()
    # Python ends a program that a KeyboardInterrupt ends with SIGINT itself.
    assert status == -signal.SIGINT
    assert err.rstrip().endswith("KeyboardInterrupt")
    assert caught - sent < 0.5  # a loaded machine may keep the child from running for a while
    # Millions of half-made objects wait; the exit does not walk or free them. The work
    # done after the exception is counted in processor time, which the machine's other
    # load leaves alone (a quiet machine exits in about half a second of wall time).
    cpu_after = children_cpu_seconds() - cpu_before - cpu_when_caught
    assert cpu_after < 1.0
    assert ended - caught < 10.0


# --- However late the signal lands ----------------------------------------------------

LATE_ROUNDS = """
interpreter = Interpreter()
interpreter.evaluate(SETUP)
if HOOK:
    gc.callbacks.append(lambda phase, info: None)

def once():
    started = time.monotonic()
    result = interpreter.evaluate(SOURCE)
    return time.monotonic() - started

say("measured", min(once(), once()))
while sys.stdin.readline().strip() == "go":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    say("started", time.monotonic())
    try:
        result = interpreter.evaluate(SOURCE)
        returned = time.monotonic()
        # One signal a round: one that comes later is dropped.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        outcome = ("returned", returned)
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        outcome = ("interrupted", time.monotonic())
    say(*outcome)
    result = None
"""

# A vector of a million items, as numbers and as quantities, converted by each call.
LATE_CASES = {
    "numbers": ("use * from array\nv = linspace(0, 1, 1000000)", "v"),
    "quantities": ("v = for i in 0..999999 { i * 1 m }", "v"),
}


@pytest.mark.parametrize("kind", list(LATE_CASES))
@pytest.mark.parametrize("hook", [False, True], ids=["no-gc-callbacks", "gc-callbacks"])
def test_ctrl_c_however_late_in_a_conversion_ends_it_at_once(tmp_path, kind, hook):
    setup, source = LATE_CASES[kind]
    child = Child(f"SETUP = {setup!r}\nSOURCE = {source!r}\nHOOK = {hook!r}\n" + LATE_ROUNDS, tmp_path, 300)
    words = child.line()
    assert words[0] == "measured"
    took = float(words[1])
    # The signal lands from halfway through the call to just after it.
    interrupted = []
    for fraction in (0.5, 0.8, 0.9, 0.95, 0.98, 1.0, 1.02):
        child.process.stdin.write("go\n")
        child.process.stdin.flush()
        words = child.line()
        assert words[0] == "started"
        time.sleep(max(0.0, float(words[1]) + fraction * took - time.monotonic()))
        sent = child.interrupt()
        words = child.line()
        if words[0] == "returned":
            # Only a call that had ended before the signal returns normally.
            assert float(words[1]) < sent + 0.002, f"the call returned {float(words[1]) - sent:.3f} s after the signal"
        else:
            assert words[0] == "interrupted", words
            interrupted.append(float(words[1]) - sent)
    child.process.stdin.write("end\n")
    child.process.stdin.flush()
    status, err = child.finish()
    assert status == 0, err
    assert [seconds for seconds in interrupted if seconds >= 0.2] == []
    assert len(interrupted) >= 1


# --- Just after a large result is returned ---------------------------------------------

AFTER_RETURN = """
interpreter = Interpreter()
interpreter.evaluate("v = for i in 0..999999 { i * 1 m }")
if HOOK:
    gc.callbacks.append(lambda phase, info: None)
say("ready")
while sys.stdin.readline().strip() == "go":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        result = interpreter.evaluate("v")
        os.write(1, b"returned\\n")
        later = lambda: result  # the program goes on, making objects
        while True:
            pass
    except KeyboardInterrupt:
        interrupted = time.monotonic()
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    say("interrupted", interrupted)
    result = later = None
"""


@pytest.mark.parametrize("hook", [False, True], ids=["no-gc-callbacks", "gc-callbacks"])
def test_ctrl_c_just_after_a_large_result_returns_is_not_held_back_or_lost(tmp_path, hook):
    # The million quantities the call made are the program's now: the collector's next run
    # must not walk them while Ctrl-C waits, nor hand the signal to its callbacks.
    child = Child(f"HOOK = {hook!r}\n" + AFTER_RETURN, tmp_path, 300)
    assert child.line() == ["ready"]
    for _ in range(5):
        child.process.stdin.write("go\n")
        child.process.stdin.flush()
        assert child.line() == ["returned"]
        sent = child.interrupt()
        words = child.line(within=10, missing="the interrupt was lost")
        assert words[0] == "interrupted"
        assert float(words[1]) - sent < 0.2
    child.process.stdin.write("end\n")
    child.process.stdin.flush()
    status, err = child.finish()
    assert (status, err) == (0, "")


@pytest.mark.parametrize("enabled", [True, False], ids=["collector-enabled", "collector-disabled"])
def test_a_large_conversion_returns_with_the_collector_as_found_and_nothing_owed(enabled):
    # The collection that the call's objects owe ran before it returned (its hooks were
    # called for it); with the collector disabled nothing runs.
    from korvane._core import Interpreter

    interpreter = Interpreter()
    interpreter.evaluate("v = for i in 0..100000 { [i * 1 m, i * 1 s] }")
    seen = []
    hook = lambda phase, info: seen.append((phase, info["generation"]))  # noqa: E731
    was = gc.isenabled()
    gc.collect()
    gc.callbacks.append(hook)
    try:
        gc.enable() if enabled else gc.disable()
        result = interpreter.evaluate("v")
        count, collected = gc.get_count()[0], list(seen)
        assert gc.isenabled() is enabled
    finally:
        gc.callbacks.remove(hook)
        gc.enable() if was else gc.disable()
    assert len(result[0]) == 100_000 and result[0][-1][1].mean == 99999
    if enabled:
        assert ("start", 0) in collected and ("stop", 0) in collected
        assert count < gc.get_threshold()[0]
    else:
        assert collected == []


def test_conversions_on_two_threads_leave_the_collector_enabled():
    # While the main thread waits for a collection it handed over (a hook makes it long),
    # another thread converts large results of its own; neither may leave the collector
    # paused.
    import threading

    from korvane._core import Interpreter

    source = "v = for i in 0..70000 { i * 1 m }"
    main, other = Interpreter(), Interpreter()
    main.evaluate(source)
    other.evaluate(source)
    sizes = []

    def convert():
        for _ in range(20):
            sizes.append(len(other.evaluate("v")[0]))

    was = gc.isenabled()
    hook = lambda phase, info: time.sleep(0.005)  # noqa: E731
    gc.enable()
    gc.callbacks.append(hook)
    try:
        thread = threading.Thread(target=convert)
        thread.start()
        for _ in range(20):
            assert len(main.evaluate("v")[0]) == 70000
        thread.join()
        assert gc.isenabled()
    finally:
        gc.callbacks.remove(hook)
        gc.enable() if was else gc.disable()
    assert sizes == [70000] * 20
