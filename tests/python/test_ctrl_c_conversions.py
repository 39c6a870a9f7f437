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


def test_the_releasing_thread_leaves_signals_to_the_main_thread():
    # A SIGINT the releasing thread took would leave the main thread's blocking call (a
    # sleep, a read) waiting, and the handler with it: the thread blocks signals, faults
    # aside. Its hooks see the mask it runs with.
    import threading

    from korvane._core import Interpreter

    interpreter = Interpreter()
    interpreter.evaluate("v = for i in 0..100000 { i * 1 m }")
    seen = []

    def hook(phase, info):
        if phase == "start":
            blocked = signal.pthread_sigmask(signal.SIG_BLOCK, [])
            seen.append((threading.current_thread().name, signal.SIGINT in blocked, signal.SIGSEGV in blocked))

    was = gc.isenabled()
    gc.enable()
    gc.callbacks.append(hook)
    try:
        interpreter.evaluate("v")
    finally:
        gc.callbacks.remove(hook)
        gc.enable() if was else gc.disable()
    assert ("korvane-release", True, False) in seen
    assert signal.SIGINT not in signal.pthread_sigmask(signal.SIG_BLOCK, [])


# --- The hand-over to the releasing thread raises -------------------------------------

def releasing_thread():
    import threading

    return next((t for t in threading.enumerate() if t.name == "korvane-release"), None)


def wait_for_the_releasing_thread():
    # A thread still starting cannot be joined yet.
    deadline = time.monotonic() + CHILD_LIMIT
    while releasing_thread() is not None:
        assert time.monotonic() < deadline
        time.sleep(0.01)


def large_lists_left():
    return [o for o in gc.get_objects() if type(o) is list and len(o) == 1_000_000]


# The Python calls by which a large conversion hands work to the releasing thread; in each
# row one raises KeyboardInterrupt once, as a signal handler does that runs in it. The
# first Event.wait is Thread.start's own; the last row passes over it to the wait for
# the collection handed over, which has a time limit.
HAND_OVER_CALLS = {
    "threading.Event": ("threading", "Event"),
    "Thread.start": ("threading.Thread", "start"),
    "Thread.is_alive": ("threading.Thread", "is_alive"),
    "Event.wait": ("threading.Event", "wait"),
    "Event.wait with a time limit": ("threading.Event", "wait"),
}


# The faces that convert a script's result of a million quantities: a call that makes it
# and returns it.
def conversion_face(face):
    from korvane._core import Interpreter, KvnModuleCore, evaluate_kvn_native

    if face == "Interpreter.evaluate":
        interpreter = Interpreter()
        interpreter.evaluate("v = for i in 0..1000000 { i * 1 m }")
        return lambda: interpreter.evaluate("v")[0]
    if face == "evaluate_kvn_native":
        return lambda: evaluate_kvn_native("for i in 0..1000000 { i * 1 m }")[0]
    if face == "a registered function's argument":
        interpreter = Interpreter()
        interpreter.evaluate("v = for i in 0..1000000 { i * 1 m }")
        given = []
        interpreter.register_function(lambda items: given.append(items) or 0, "keep")
        return lambda: (interpreter.evaluate("keep(v)"), given.pop())[1]
    module = KvnModuleCore.from_source("large", "made(n) = for i in 0..n { i * 1 m }\n")
    return lambda: module.invoke("made", [1000000])


@pytest.mark.parametrize(
    "face", ["Interpreter.evaluate", "evaluate_kvn_native", "KvnModuleCore.invoke", "a registered function's argument"]
)
@pytest.mark.parametrize("call", list(HAND_OVER_CALLS))
def test_a_keyboard_interrupt_raised_in_the_hand_over_ends_the_call(call, face):
    import threading

    convert = conversion_face(face)
    owner_name, name = HAND_OVER_CALLS[call]
    owner = threading if owner_name == "threading" else getattr(threading, owner_name.split(".")[1])
    original = getattr(owner, name)
    raised = []

    def boom(*args, **kwargs):
        if call == "Event.wait with a time limit" and len(args) + len(kwargs) < 2:
            return original(*args, **kwargs)
        setattr(owner, name, original)
        raised.append(threading.current_thread().name)
        raise KeyboardInterrupt

    hooks = []
    if call == "Thread.is_alive":
        # The thread is asked whether it still works only while it does: a hook keeps it
        # in the first collection handed to it, longer than the call waits for it.
        def slow(phase, info):
            if phase == "stop" and threading.current_thread().name == "korvane-release" and not hooks[1:]:
                hooks.append(phase)
                time.sleep(1.5)

        hooks.append(slow)
        gc.callbacks.append(slow)
    wait_for_the_releasing_thread()
    was = gc.isenabled()
    gc.enable()
    setattr(owner, name, boom)
    try:
        with pytest.raises(KeyboardInterrupt):
            convert()
        assert gc.isenabled()
    finally:
        setattr(owner, name, original)
        if hooks:
            gc.callbacks.remove(hooks[0])
        gc.enable() if was else gc.disable()
    assert raised == ["MainThread"]
    # What the call made is released (by the releasing thread, or by the caller when the
    # thread could not take it), and the next call returns the whole result.
    wait_for_the_releasing_thread()
    assert large_lists_left() == []
    assert convert()[-1].mean == 999999


def test_when_the_release_cannot_be_handed_over_the_caller_releases_and_both_exceptions_show():
    # The hand-over of a collection raises; then starting the thread that would release
    # what the call made raises too: the call releases it itself, and ends with the later
    # exception, the earlier one as its context.
    import threading

    convert = conversion_face("Interpreter.evaluate")
    wait_for_the_releasing_thread()
    original_event, original_start = threading.Event, threading.Thread.start

    class Second(Exception):
        pass

    def event(*args, **kwargs):
        threading.Event = original_event
        raise KeyboardInterrupt

    def start(self):
        threading.Thread.start = original_start
        raise Second("no thread")

    was = gc.isenabled()
    gc.enable()
    threading.Event, threading.Thread.start = event, start
    try:
        with pytest.raises(Second) as raised:
            convert()
        assert gc.isenabled()
    finally:
        threading.Event, threading.Thread.start = original_event, original_start
        gc.enable() if was else gc.disable()
    assert isinstance(raised.value.__context__, KeyboardInterrupt)
    assert releasing_thread() is None
    assert large_lists_left() == []


# --- Real signals at random moments ---------------------------------------------------

RANDOM_ROUNDS = """
import random
from korvane._core import Interpreter

class Stop(Exception):
    pass

def stop(signum, frame):
    raise Stop

HANDLER = signal.default_int_handler if RAISING == "default" else stop
INTERRUPT = KeyboardInterrupt if RAISING == "default" else Stop
signal.signal(signal.SIGINT, HANDLER)
interpreter = Interpreter()
interpreter.evaluate(SETUP)
if HOOK:
    gc.callbacks.append(lambda phase, info: [[n] for n in range(50)])

def spin(seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        made = [[0.5], {}]

took = {}
for source in SOURCES:
    started = time.monotonic()
    interpreter.evaluate(source)
    took[source] = time.monotonic() - started
say("ready")
for line in sys.stdin:
    if line.strip() != "go":
        break
    source = random.choice(SOURCES)
    outcome = "lost"
    try:
        # The signal may come as soon as the parent reads this line.
        say("started", time.monotonic(), took[source])
        result = interpreter.evaluate(source)
        # The signal lands after the return, or landed in the call and was lost.
        spin(3.0)
    except INTERRUPT:
        outcome = "interrupted"
    caught = time.monotonic()
    result = None
    try:
        spin(0.05)
        again = "once"
    except INTERRUPT:
        again = "twice"
    say(outcome, caught, again)
"""

# Results of 10^5 to 10^6 items: a list of ten vectors, many statements each converted,
# statements whose values are large before a small one, a loop's value.
RANDOM_SETUP = "use * from array\nv = linspace(0, 1, 100000)"
RANDOM_SOURCES = [
    "[v, v, v, v, v, v, v, v, v, v]",
    "v\n" * 10,
    "a = linspace(0, 1, 100000)\nb = linspace(0, 1, 100000)\nc = linspace(0, 1, 100000)\n1",
    "for i in 0..100000 { i * 2 m }",
]


def random_rounds(tmp_path, raising, hook, rounds, seed):
    """Drives a child through `rounds` rounds, a SIGINT in each at a random moment from the
    start of the call to a little after its usual end; the outcomes and the child's
    standard error."""
    import random

    rng = random.Random(seed)
    child = Child(
        f"RAISING = {raising!r}\nHOOK = {hook!r}\nSETUP = {RANDOM_SETUP!r}\nSOURCES = {RANDOM_SOURCES!r}\n"
        + RANDOM_ROUNDS,
        tmp_path,
        300,
    )
    assert child.line() == ["ready"]
    outcomes = []
    for _ in range(rounds):
        child.process.stdin.write("go\n")
        child.process.stdin.flush()
        words = child.line()
        assert words[0] == "started", words
        started, took = float(words[1]), float(words[2])
        time.sleep(max(0.0, started + rng.uniform(0.0, 1.1) * took - time.monotonic()))
        sent = child.interrupt()
        words = child.line()
        outcomes.append((words[0], float(words[1]) - sent, words[2]))
    child.process.stdin.write("end\n")
    child.process.stdin.flush()
    status, err = child.finish()
    assert status == 0, err
    return outcomes, err


def folder(parent, name):
    path = parent / name
    path.mkdir()
    return path


def test_real_signals_at_random_moments_are_never_lost_or_raised_twice(tmp_path):
    # Four children at once, two at a time: Python's handler and one that raises an
    # exception of its own, each with and without a gc.callbacks hook that allocates;
    # 200 rounds in all.
    from concurrent.futures import ThreadPoolExecutor

    cases = [(raising, hook) for raising in ("default", "raising") for hook in (False, True)]
    with ThreadPoolExecutor(max_workers=2) as pool:
        futures = [
            pool.submit(random_rounds, folder(tmp_path, f"{raising}-{hook}"), raising, hook, 50, seed)
            for seed, (raising, hook) in enumerate(cases)
        ]
        results = [future.result() for future in futures]
    for (raising, hook), (outcomes, err) in zip(cases, results):
        assert [o for o in outcomes if o[0] != "interrupted"] == [], (raising, hook)
        assert [o for o in outcomes if o[2] != "once"] == [], (raising, hook)
        # The one report allowed is CPython's own: a handler's Exception raised just as
        # Thread.start() started the releasing thread leaves that thread to find itself
        # gone from threading's table of starting threads (a plain Python thread too).
        assert err.count("Exception ignored") == err.count("del _limbo[self]"), (raising, hook, err)


# --- Beside a conversion on another thread ---------------------------------------------

def test_the_main_thread_runs_and_collects_nothing_while_another_thread_converts():
    # The other thread's conversions pass the lock to the main thread as Python code does,
    # rather than hold it throughout; and the collections they owe run on that thread, not
    # on the main one (where a hook would take a Ctrl-C's exception), however long it
    # keeps what it made.
    import array
    import threading

    from korvane._core import Interpreter

    other = Interpreter()
    other.evaluate("v = for i in 0..1000000 { i * 1 m }")
    collections = []
    hook = lambda phase, info: collections.append(threading.current_thread().name)  # noqa: E731
    calls = []
    done = threading.Event()

    def convert():
        kept = None
        for _ in range(4):
            started = time.perf_counter()
            result = other.evaluate("v")
            calls.append((started, time.perf_counter()))
            kept, result = result, None
        kept = None
        done.set()

    was = gc.isenabled()
    gc.enable()
    gc.collect()
    gc.callbacks.append(hook)
    # The main thread's own loop makes no object the collector counts but the one list it
    # frees again, and keeps its times in an array of floats.
    times = array.array("d")
    try:
        thread = threading.Thread(target=convert, name="converter")
        thread.start()
        while not done.is_set():
            made = [0.5]
            times.append(time.perf_counter())
        thread.join()
    finally:
        gc.callbacks.remove(hook)
        gc.enable() if was else gc.disable()
    assert "MainThread" not in collections
    assert "converter" in collections
    for started, ended in calls:
        within = [t for t in times if started <= t <= ended]
        longest = max(later - earlier for earlier, later in zip(within, within[1:]))
        assert longest < (ended - started) / 4, f"the main thread waited {longest:.3f} s of {ended - started:.3f} s"


BESIDE_ROUNDS = """
import threading
from korvane._core import Interpreter

interpreter = Interpreter()
interpreter.evaluate("v = for i in 0..200000 { i * 1 m }")
one_metre = interpreter.evaluate("1 m")[0]
if OTHER_THREAD:
    other = Interpreter()
    other.evaluate("v = for i in 0..500000 { i * 1 m }")

    def convert():
        kept = None
        while True:
            kept = other.evaluate("v")

    threading.Thread(target=convert, daemon=True).start()
if HOOK == "quantities":
    gc.callbacks.append(lambda phase, info: [one_metre * n for n in range(50)])
elif HOOK == "allocates":
    gc.callbacks.append(lambda phase, info: [[n] for n in range(50)])

def spin(seconds):
    # Makes one object the collector counts at a time, and frees it again.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        made = [0.5]

result = []
say("ready")
while sys.stdin.readline().strip() == "go":
    try:
        # The signal may come as soon as the parent reads this line.
        say("started", time.monotonic())
        while True:
            if MAIN_CONVERTS:
                result = interpreter.evaluate("[v, v, v, v, v]")
            spin(0.2)
            # Python frees a list whole, holding the lock (a million quantities take 0.1 s
            # or more on a loaded machine): the program frees the five parts one by one.
            while result:
                result.pop()
    except KeyboardInterrupt:
        caught = time.monotonic()
    result = None
    try:
        spin(0.05)
        again = "once"
    except KeyboardInterrupt:
        again = "twice"
    say("interrupted", caught, again)
"""


@pytest.mark.parametrize("hook", ["none", "quantities", "allocates"])
@pytest.mark.parametrize(
    "other_thread, main_converts", [(True, False), (False, True)], ids=["another-thread-converts", "main-converts"]
)
def test_ctrl_c_beside_conversions_comes_at_once_and_once(tmp_path, other_thread, main_converts, hook):
    # A SIGINT at a random moment while another thread converts large results in a loop,
    # or while the main thread converts a million quantities and goes on making objects:
    # KeyboardInterrupt within 0.2 s, once, never lost, and no hook reports it ignored.
    import random

    rng = random.Random(hook)
    child = Child(
        f"OTHER_THREAD = {other_thread!r}\nMAIN_CONVERTS = {main_converts!r}\nHOOK = {hook!r}\n" + BESIDE_ROUNDS,
        tmp_path,
        300,
    )
    assert child.line() == ["ready"]
    late = []
    for _ in range(6):
        child.process.stdin.write("go\n")
        child.process.stdin.flush()
        words = child.line()
        assert words[0] == "started"
        time.sleep(max(0.0, float(words[1]) + rng.uniform(0.0, 0.8) - time.monotonic()))
        sent = child.interrupt()
        words = child.line(within=10, missing="the interrupt was lost")
        assert words[0] == "interrupted" and words[2] == "once", words
        late.append(round(float(words[1]) - sent, 3))
    child.process.stdin.write("end\n")
    child.process.stdin.flush()
    status, err = child.finish()
    assert (status, err) == (0, "")
    assert [seconds for seconds in late if seconds >= 0.2] == []
