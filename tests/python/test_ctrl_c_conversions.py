"""Ctrl-C while a script's results become Python objects, in child processes that the
test sends a real SIGINT: a program that ends with the exception exits at once, its
half-made results left for the process's end."""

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

    def line(self):
        """The child's next line, split in words; fails the test when none comes in time."""
        ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, self.deadline - time.monotonic()))
        if not ready:
            self.kill()
            pytest.fail("the child wrote nothing within its time limit")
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
