"""Helpers shared by the tests of the bridge to the script language."""

import signal
import subprocess
import sys
import threading
import time

import pytest

from korvane._core import Interpreter, evaluate_kvn_native


def _calc_family_answers():
    try:
        evaluate_kvn_native('use deriv from calc\nderiv("x", "x")')
    except ValueError as error:
        return str(error) != "Undefined function 'deriv'"
    return True


# The calculus members deriv, integral and solve route to the calc family; their tests
# run once the family answers calls.
needs_calc = pytest.mark.skipif(not _calc_family_answers(), reason="the calc family is not built")


def nested_loops(outer):
    """A script of `outer` rounds of a 9999-step while loop (no single loop reaches the
    10 000-step bound)."""
    return (
        f"a = {outer}\n"
        "while a {\n"
        "  b = 9999\n"
        "  while b {\n"
        "    b = b - 1\n"
        "  }\n"
        "  a = a - 1\n"
        "}"
    )


def loop_source_lasting(seconds, run):
    """The nested-loop script that `run` takes about `seconds` to evaluate."""
    # The fastest of three short runs sets the pace, so that a run slowed by a busy
    # machine while calibrating cannot make the real run too short to judge.
    per_round = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        run(nested_loops(2))
        per_round = min(per_round, (time.perf_counter() - start) / 2)
    return nested_loops(max(2, int(seconds / per_round) + 1))


def stamps_inside(run, margin=0.05):
    """Runs `run()` while another thread stamps the time every millisecond; returns how
    many stamps fell inside the run (`margin` seconds from either end left out) and the
    run's duration."""
    stamps = []
    stop = threading.Event()

    def stamper():
        while not stop.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.001)

    thread = threading.Thread(target=stamper)
    thread.start()
    time.sleep(0.02)
    start = time.perf_counter()
    try:
        run()
    finally:
        end = time.perf_counter()
        stop.set()
        thread.join()
    inside = [s for s in stamps if start + margin < s < end - margin]
    return len(inside), end - start


# A child for interrupt_when_ready: runs the script `nested`, then `text`, and prints
# "interrupted" with the time its KeyboardInterrupt arrived (then "usable" after one more
# statement), or "finished".
INTERRUPTED_CHILD = """
import signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from korvane._core import Interpreter
interpreter = Interpreter()
interpreter.evaluate({nested!r})
print("ready", flush=True)
try:
    interpreter.evaluate({text!r})
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
    interpreter.evaluate("x = 1")  # still usable
    print("usable", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


def interrupt_when_ready(source, delay, **popen):
    """Run `source` in a child Python that prints "ready" before the work to interrupt,
    send it a real SIGINT `delay` seconds after that line, and return its output, its
    error output and the monotonic time the signal was sent."""
    child = subprocess.Popen([sys.executable, "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, **popen)
    try:
        assert child.stdout.readline().split() == ["ready"]
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    return out, err, sent


def evaluation_refusal(source):
    """The message of the ValueError that evaluating `source` on a fresh Interpreter raises."""
    with pytest.raises(ValueError) as caught:
        Interpreter().evaluate(source)
    return str(caught.value)
