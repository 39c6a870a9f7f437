"""Children made by fork while the parent's threads run scripts: Ctrl-C reaches a child
forked from a thread other than the main one."""

import os
import signal
import threading
import time

import pytest

from korvane._core import Interpreter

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
    finally:
        os.close(read)
    assert wait_for_exit(pid, 10) == INTERRUPTED
