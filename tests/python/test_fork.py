"""Children made by fork while the parent's threads run scripts: Ctrl-C reaches a child
forked from a thread other than the main one, no lock a parent's thread held at the
fork keeps a child waiting, and a child's parallel work never waits on the parent's
pool."""

import os
import signal
import subprocess
import sys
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


# --- Parallel work in children forked beside the parent's -----------------------------

# A program that keeps a thread at parallel work while its main thread forks 1500
# children, four at a time, each running a parallel_map (which hands even a short vector
# to the pool) and checking its result; it prints how many children were still at work
# after 10 s (and were killed) and how many failed. Run in a process of its own: a
# small one forks much faster than the test process.
FORKING_PROGRAM = """
import os, select, signal, threading, time
from korvane._core import Interpreter

PARENT_WORK = {work!r}
CHILD_WORK = "g(n) = n * 3\\nw = parallel_map(g, for i in 0..64 {{ i }})\\nw"
CHILD_RESULT = [3.0 * i for i in range(64)]

stop = threading.Event()
first_round = threading.Event()

def keep_working():
    interpreter = Interpreter()
    while not stop.is_set():
        interpreter.evaluate(PARENT_WORK)
        first_round.set()

thread = threading.Thread(target=keep_working, daemon=True)
thread.start()
if not first_round.wait(60):
    raise SystemExit("the parent's work never finished a round")

hung = failed = 0
running = {{}}  # a pidfd of each child at work: (pid, the time it must be done by)

def collect(timeout):
    global hung, failed
    for handle in select.select(list(running), [], [], timeout)[0]:
        pid, _ = running.pop(handle)
        os.close(handle)
        failed += os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) != 0
    now = time.monotonic()
    for handle, (pid, deadline) in list(running.items()):
        if now > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(handle)
            del running[handle]
            hung += 1

for _ in range(1500):
    while len(running) >= 4:
        collect(1.0)
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            values = Interpreter().evaluate(CHILD_WORK)[-1]
            status = 0 if [value.mean for value in values] == CHILD_RESULT else 2
        finally:
            os._exit(status)
    running[os.pidfd_open(pid)] = (pid, time.monotonic() + 10)
while running:
    collect(1.0)
stop.set()
thread.join()
print(hung, failed)
"""


@pytest.mark.parametrize(
    "work",
    [
        "g(n) = n * 2\nv = for i in 0..20000 { i }\nw = parallel_map(g, v)\n1",
        "w = for i in 0..20000 { i * 2 }\n1",
    ],
    ids=["beside-a-parallel-map", "beside-a-parallel-for-expression"],
)
def test_every_child_forked_beside_parallel_work_finishes_its_own_in_time(work):
    done = subprocess.run([sys.executable, "-c", FORKING_PROGRAM.format(work=work)], capture_output=True, text=True,
                          timeout=600)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "0 0\n"  # none hung, none failed
