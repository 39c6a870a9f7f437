"""Children made by fork while the parent's threads run scripts: Ctrl-C reaches a child
forked from a thread other than the main one, and no lock a parent's thread held at the
fork keeps a child waiting."""

import os
import signal
import threading
import time

import pytest

from korvane._core import Interpreter, UnitRegistry

# Three nested loops of 9999 rounds each: hours of work, so it ends by an interrupt only.
ENDLESS = (
    "a = 9999\nwhile a {\n  b = 9999\n  while b {\n    c = 9999\n"
    "    while c {\n      c = c - 1\n    }\n    b = b - 1\n  }\n  a = a - 1\n}"
)


def wait_for_exit(pid, seconds):
    """The child's exit code, or None (the child killed) when it runs longer than `seconds`."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


# --- Ctrl-C in a child forked from a thread ------------------------------------------

INTERRUPTED = 3


def fork_from_a_thread(child_body):
    """Forks from a new thread; the child runs `child_body()` and exits with its result."""
    forked = []

    def fork():
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                status = child_body()
            finally:
                os._exit(status)
        forked.append(pid)

    thread = threading.Thread(target=fork)
    thread.start()
    thread.join()
    return forked[0]


@pytest.mark.parametrize(
    "warm_parent",
    [False, True],
    ids=["parent-never-evaluated", "parent-read-its-main-thread-first"],
)
def test_ctrl_c_ends_a_long_loop_in_a_child_forked_from_a_thread(warm_parent):
    interpreter = Interpreter()
    if warm_parent:
        interpreter.evaluate("1 m")  # the parent has read which thread is its main one
    read, write = os.pipe()

    def child():
        os.close(read)
        signal.signal(signal.SIGINT, signal.default_int_handler)
        os.write(write, b"r")
        try:
            interpreter.evaluate(ENDLESS)
        except KeyboardInterrupt:
            return INTERRUPTED
        return 0

    pid = fork_from_a_thread(child)
    os.close(write)
    try:
        assert os.read(read, 1) == b"r"
        time.sleep(0.3)  # well inside the loop
        os.kill(pid, signal.SIGINT)
        signalled = time.monotonic()
    finally:
        os.close(read)
    assert wait_for_exit(pid, 10) == INTERRUPTED
    # The run checks for signals every 10 ms; the loop itself would go on for hours.
    assert time.monotonic() - signalled < 3


# --- Locks held by a parent's threads at the fork ------------------------------------

def changing_units(interpreter, step):
    # Texts the thread's own recent units cannot all keep, so that every round goes to
    # the shared table.
    power = step % 40 + 1
    interpreter.evaluate(f"(1 m^{power}) + (2 cm^{power})\n3 kg*m^{power}/s^2")


def parallel_maps(interpreter, step):
    interpreter.evaluate(f"f(x) = x * {step % 7 + 1} cm\nparallel_map(f, [1 m, 2 m, 3 km, 4 mm, 5 m, 6 m, 7 m, 8 m])")


def conf_rewrites(interpreter, step):
    with open("korvane.conf.new", "w") as conf:
        conf.write(f"[Settings]\nparallel_threshold = {step % 2 + 4}\n")
    os.replace("korvane.conf.new", "korvane.conf")
    interpreter.evaluate("1 m")


@pytest.mark.parametrize(
    "work",
    [
        (changing_units, changing_units, changing_units),
        (changing_units, parallel_maps, conf_rewrites),
    ],
    ids=["three-threads-changing-units", "units-parallel-map-and-conf-rewrites"],
)
def test_every_child_forked_beside_evaluating_threads_finishes(tmp_path, monkeypatch, work):
    monkeypatch.chdir(tmp_path)
    stop = threading.Event()
    failures = []

    def keep_evaluating(each, offset):
        interpreter = Interpreter()
        step = offset
        try:
            while not stop.is_set():
                each(interpreter, step)
                step += 1
        except Exception as error:  # reported below, not lost with the thread
            failures.append(error)

    threads = [threading.Thread(target=keep_evaluating, args=(each, k * 13)) for k, each in enumerate(work)]
    for thread in threads:
        thread.start()
    hung = 0
    wrong = 0
    try:
        for _ in range(300):
            pid = os.fork()
            if pid == 0:
                status = 1
                try:
                    value = Interpreter().evaluate("1 m + 2 cm")[-1]
                    status = 0 if abs(value.mean - 1.02) < 1e-12 and str(value.unit) == "m" else 2
                finally:
                    os._exit(status)
            code = wait_for_exit(pid, 10)
            if code is None:
                hung += 1
                break  # one child waiting for ever is the fault; no need for more
            wrong += code != 0
            time.sleep(0.01)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
        if os.path.exists("korvane.conf"):
            os.remove("korvane.conf")
            UnitRegistry.from_conf()
    assert failures == []
    assert (hung, wrong) == (0, 0)
