"""Ctrl-C and the interpreter lock: how soon a signal ends each kind of script run, and
what the interrupt check costs a run beside a busy Python thread.

    python3 benchmarks/interrupt_bench.py [--busy-thread-only] [words of case names]

The first half sends a signal 0.2 s into a run (1.5 s for one case; a kernel timer,
SIGALRM, whose handler raises KeyboardInterrupt as Ctrl-C's does; no thread has to take
the interpreter lock to send it) and prints the median, over five runs, of the time from the signal to the moment
the caller receives KeyboardInterrupt. The peer is CPython itself: a Python loop
inside a function, interrupted the same way.

The second half times one script run (medians of seven, the cases interleaved) alone, beside a
Python thread that spins in Python code (it holds the interpreter lock but for
CPython's switch interval), and beside a thread that works with the lock released
(hashing with the lock released), with the run on the main thread and on another
thread. --busy-thread-only runs the second half alone; words run only the cases of the first
whose names hold one of them. Only the
main thread checks for signals; a run elsewhere never takes the lock for it.

Run it against a Release build of the module (pip install . builds one).
"""

import hashlib
import os
import signal
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import machine_load  # noqa: E402

import korvane._core as core  # noqa: E402

DELAY = 0.2053  # not a whole number of the check's 10 ms intervals
LATE_DELAY = 1.5053


def nested_loops(outer):
    return f"a = {outer}\nwhile a {{\n  b = 9999\n  while b {{\n    b = b - 1\n  }}\n  a = a - 1\n}}"


ENDLESS = nested_loops(9999)
SLOW_ELEMENT = "f(n) =\n  c = n\n  while c {\n    b = 999\n    while b {\n      b = b - 1\n    }\n    c = c - 1\n  }\n  c\n"


def balanced_sum(terms):
    if len(terms) == 1:
        return terms[0]
    middle = len(terms) // 2
    return f"({balanced_sum(terms[:middle])} + {balanced_sum(terms[middle:])})"


def python_loop():
    total = 0
    for i in range(10**10):
        total += i
    return total


def latency(run, delay=DELAY):
    """Seconds from the signal, `delay` seconds into the run, to KeyboardInterrupt in the
    caller (None when the run ended before the signal). A run that fails on its own
    (ValueError) after the signal without taking it meets the signal's handler right after."""

    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    start = time.perf_counter()
    signal.setitimer(signal.ITIMER_REAL, delay)
    try:
        try:
            run()
        except ValueError:
            pass
        signal.setitimer(signal.ITIMER_REAL, 0)
        return None
    except KeyboardInterrupt:
        return time.perf_counter() - start - delay
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def with_parallel_settings(run):
    """`run` with for-expressions of four elements or more on the pool."""

    def wrapped():
        with open("korvane.conf", "w") as conf:
            conf.write("[Settings]\nparallel_threshold = 4\n")
        try:
            run()
        finally:
            os.remove("korvane.conf")
            core.UnitRegistry.from_conf()

    return wrapped


def beside_another_parallel_for(run):
    """`run` while another thread runs a parallel for-expression (ended afterwards)."""

    def wrapped():
        stop = threading.Event()
        started = threading.Event()

        def keep_going(x):
            started.set()
            if stop.is_set():
                raise KeyboardInterrupt
            return x

        other = core.Interpreter()
        other.evaluate(SLOW_ELEMENT)
        other.register_function(keep_going, "keep_going")

        def background():
            try:
                other.evaluate("for i in 1..100000 { keep_going(f(20)) }")
            except KeyboardInterrupt:
                pass

        thread = threading.Thread(target=background)
        thread.start()
        started.wait()
        try:
            run()
        finally:
            stop.set()
            thread.join()

    return wrapped


# Each integrand integrates in turn, spliced: no function call is left to poll at.
NESTED_INTEGRALS = """use * from calc
f1(p) = p^2
f2(p) = p * integral("f1(t)", "t", 0, p)
f3(p) = p * integral("f2(s)", "s", 0, p)"""


def interpreter_with(source):
    interpreter = core.Interpreter()
    interpreter.evaluate(source)
    return interpreter


def latency_cases():
    big = balanced_sum([f"x^{k}*sin({k}*x)" for k in range(1, 20000)])
    powers = balanced_sum([f"x^{k}" for k in range(1, 60000)])
    bigger = balanced_sum([f"x^{k}*sin({k}*x)" for k in range(1, 60000)])
    element = interpreter_with(SLOW_ELEMENT)
    calc = core.Interpreter()
    large = core.Interpreter()
    large.evaluate("v = for i in 0..1000000 { i }")
    spaced = core.Interpreter()
    spaced.evaluate("use * from array\nv = linspace(0, 1, 1000000)")
    nested = interpreter_with(NESTED_INTEGRALS)
    return {
        "CPython: a Python loop in a function": python_loop,
        "Interpreter.evaluate, nested while loops": lambda: core.Interpreter().evaluate(ENDLESS),
        "evaluate_kvn_native, nested while loops": lambda: core.evaluate_kvn_native(ENDLESS),
        "transpile_kvn_native, nested while loops": lambda: core.transpile_kvn_native(ENDLESS, "py"),
        "KvnModuleCore.from_source, nested while loops": lambda: core.KvnModuleCore.from_source("m", ENDLESS),
        "a parallel for-expression": with_parallel_settings(
            lambda: element.evaluate("for i in 1..100000 { f(20) }")),
        "a parallel for-expression beside another thread's": with_parallel_settings(beside_another_parallel_for(
            lambda: element.evaluate("for i in 1..100000 { f(20) }"))),
        "Interpreter.deriv of 20 000 terms": lambda: calc.deriv(big, "x"),
        "Interpreter.integral of 60 000 powers": lambda: calc.integral(powers, "x"),
        "simplify of 60 000 terms": lambda: calc.evaluate(f'use simplify from calc\nsimplify("{bigger}")'),
        "three definite integrals, each in the next's integrand": lambda: nested.evaluate(
            'integral("f3(x)", "x", 0, 1)'),
        "series of a growing expression": lambda: calc.evaluate(
            'use * from calc\nseries("exp(sin(x))*tan(x)", "x", 0, 40)'),
        "converting 10 x 1 000 000 values to Python": lambda: large.evaluate("[v, v, v, v, v, v, v, v, v, v]"),
        "converting 30 results of 1 000 000 values to Python": lambda: spaced.evaluate("v\n" * 30),
        # Late in the conversion, when millions of objects are made already.
        f"the same, the signal {LATE_DELAY} s into the run": (lambda: spaced.evaluate("v\n" * 30), LATE_DELAY),
    }


def part_latency(chosen):
    print(f"\nCtrl-C: seconds from a signal {DELAY} s into the run to KeyboardInterrupt in the caller"
          " (median of 5)")
    for name, run in latency_cases().items():
        if chosen and not any(word in name for word in chosen):
            continue
        run, delay = run if isinstance(run, tuple) else (run, DELAY)
        samples = [latency(run, delay) for _ in range(5)]
        finished = sum(sample is None for sample in samples)
        taken = [sample for sample in samples if sample is not None]
        figure = f"{statistics.median(taken) * 1000:8.1f} ms" if taken else "    (none)"
        note = f" ({finished} of 5 runs ended before the signal)" if finished else ""
        print(f"  {name:55s} {figure}{note}")


def busy_python(stop):
    while not stop.is_set():
        for _ in range(1000):
            pass


def hashing(stop):
    data = bytes(1 << 22)
    while not stop.is_set():
        hashlib.sha256(data).digest()  # hashes with the lock released


def on_thread(run):
    result = []
    thread = threading.Thread(target=lambda: result.append(run()))
    thread.start()
    thread.join()


def timed_beside(neighbour, run):
    """Seconds of `run()` while `neighbour` (None: nothing) runs on another thread."""
    stop = threading.Event()
    thread = threading.Thread(target=neighbour, args=(stop,)) if neighbour else None
    if thread:
        thread.start()
        time.sleep(0.01)
    start = time.perf_counter()
    run()
    seconds = time.perf_counter() - start
    stop.set()
    if thread:
        thread.join()
    return seconds


def part_busy_thread():
    interpreter = core.Interpreter()
    source = nested_loops(400)
    interpreter.evaluate(source)
    main_run = lambda: interpreter.evaluate(source)  # noqa: E731
    other_run = lambda: on_thread(main_run)  # noqa: E731
    cases = {
        ("main thread", "alone"): (None, main_run),
        ("main thread", "beside a busy Python thread"): (busy_python, main_run),
        ("main thread", "beside a thread hashing without the lock"): (hashing, main_run),
        ("another thread", "alone"): (None, other_run),
        ("another thread", "beside a busy Python thread"): (busy_python, other_run),
        ("another thread", "beside a thread hashing without the lock"): (hashing, other_run),
    }
    samples = {key: [] for key in cases}
    for _ in range(7):
        for key, (neighbour, run) in cases.items():
            samples[key].append(timed_beside(neighbour, run))
    medians = {key: statistics.median(times) for key, times in samples.items()}
    print(f"\nA script of 400 x 9 999 loop steps (median of 7, interleaved), the run on the main or another thread")
    for (where, beside), seconds in medians.items():
        ratio = seconds / medians[(where, "alone")]
        print(f"  {where:15s} {beside:42s} {seconds * 1000:8.1f} ms  {ratio:5.2f}x alone")


def main():
    os.chdir(tempfile.mkdtemp())  # the parallel cases write a korvane.conf here
    print(machine_load())
    with open("/proc/loadavg") as loadavg:
        print("/proc/loadavg:", loadavg.read().strip())
    chosen = [word for word in sys.argv[1:] if not word.startswith("--")]
    if "--busy-thread-only" not in sys.argv:
        part_latency(chosen)
    if not chosen:
        part_busy_thread()


if __name__ == "__main__":
    main()
