"""Ctrl-C in a large conversion of script results to Python objects: how soon a program
that ends with the KeyboardInterrupt exits, and what freeing the half-made objects off
the caller's path costs beside freeing the same kind of objects after a normal return.

    python3 benchmarks/late_release_bench.py [rounds]

Exit: a child process builds `v = linspace(0, 1, 1000000)` and converts `v` thirty times
(`evaluate("v\\n" * 30)`); the parent sends it SIGINT 0.5, 1 and 2 s into the conversion,
and the child lets the KeyboardInterrupt end it. Printed: seconds from the signal to
the exception, and from the exception to the exit in wall time and in the processor
time the child spent after the exception (the machine's other load inflates the first,
not the second). The peer is the same child interrupted in time.sleep, with nothing
made. The cases are interleaved; medians over the rounds (default 3).

Freeing: objects a second, for `del` of ten converted results of a million items after a
normal return, and for the releasing thread freeing what an interrupted conversion of
the same ten results had made (timed from the exception until that thread ends, the
main thread waiting in join). Interleaved, medians over the rounds.

Late signals: a child converts a vector of three million quantities (`v = linspace(0, 1,
3000000)`, `evaluate("v")`) again and again; the parent sends SIGINT at a fraction of
the call's measured time (half of it to just past it) or as soon as the child says the
call returned, after which the child goes on making objects and spinning in a loop.
Printed: seconds from the signal to the KeyboardInterrupt, median and largest over the
rounds, and how many rounds ended normally or lost the signal, with and without a
`gc.callbacks` hook. The peer is the same child interrupted in its loop with nothing
converted.

Run it against a Release build of the module (pip install . builds one).
"""

import os
import resource
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import machine_load  # noqa: E402

import korvane._core as core  # noqa: E402

CHILD = """
import signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from korvane._core import Interpreter
interpreter = Interpreter()
interpreter.evaluate("use * from array\\nv = linspace(0, 1, 1000000)")
print("ready", flush=True)
try:
    if sys.argv[1] == "convert":
        interpreter.evaluate("v\\n" * 30)
    else:
        time.sleep(100)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), time.process_time(), flush=True)
    raise
"""


def children_cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def exit_round(mode, delay):
    """(signal to exception, exception to exit, processor seconds after the exception)."""
    cpu_before = children_cpu()
    child = subprocess.Popen([sys.executable, "-c", CHILD, mode], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(delay)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    words = child.stdout.readline().split()
    child.wait()
    ended = time.monotonic()
    caught, cpu_caught = float(words[1]), float(words[2])
    return caught - sent, ended - caught, children_cpu() - cpu_before - cpu_caught


def part_exit(rounds):
    cases = [("convert", 0.5), ("convert", 1.0), ("convert", 2.0), ("sleep", 1.0)]
    samples = {case: [] for case in cases}
    for _ in range(rounds):
        for case in cases:
            samples[case].append(exit_round(*case))
    print(f"\nExit after Ctrl-C (median of {rounds}, interleaved): signal->exception, exception->exit,"
          " processor seconds after the exception")
    for (mode, delay), rows in samples.items():
        name = f"converting 30 x 1 000 000, signal at {delay} s" if mode == "convert" else "peer: interrupted in sleep"
        columns = [statistics.median(row[k] for row in rows) for k in range(3)]
        print(f"  {name:45s} {columns[0] * 1000:7.1f} ms {columns[1]:7.3f} s {columns[2]:7.3f} s")


def release_thread():
    for thread in threading.enumerate():
        if thread.name == "korvane-release":
            return thread
    return None


def part_freeing(rounds):
    signal.signal(signal.SIGALRM, signal.default_int_handler)
    interpreter = core.Interpreter()
    interpreter.evaluate("use * from array\nv = linspace(0, 1, 1000000)")
    source = "v\n" * 10
    timings = []
    for _ in range(3):
        start = time.perf_counter()
        interpreter.evaluate(source)
        timings.append(time.perf_counter() - start)
    whole = min(timings)

    def normal():
        results = interpreter.evaluate(source)
        blocks = sys.getallocatedblocks()
        start = time.perf_counter()
        del results
        return (blocks - sys.getallocatedblocks()) / (time.perf_counter() - start)

    def background():
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.5 * whole)
            interpreter.evaluate(source)
            signal.setitimer(signal.ITIMER_REAL, 0)
            return None
        except KeyboardInterrupt:
            start = time.perf_counter()
            signal.setitimer(signal.ITIMER_REAL, 0)
        blocks = sys.getallocatedblocks()
        thread = release_thread()
        if thread is not None:
            thread.join()
        return (blocks - sys.getallocatedblocks()) / (time.perf_counter() - start)

    rates = {"after a normal return (del)": [], "by the releasing thread": []}
    for _ in range(rounds):
        rates["after a normal return (del)"].append(normal())
        rate = background()
        if rate is not None:
            rates["by the releasing thread"].append(rate)
    print(f"\nFreeing converted objects (median of {rounds}, interleaved)")
    medians = {name: statistics.median(values) for name, values in rates.items() if values}
    for name, rate in medians.items():
        print(f"  {name:30s} {rate / 1e6:6.2f} million blocks/s")
    if len(medians) == 2:
        ratio = medians["after a normal return (del)"] / medians["by the releasing thread"]
        print(f"  cost of the releasing thread / cost of del: {ratio:.2f}")


LATE_CHILD = """
import gc, os, signal, sys, time
from korvane._core import Interpreter
interpreter = Interpreter()
interpreter.evaluate("use * from array\\nv = linspace(0, 1, 3000000)")
if sys.argv[1] == "hook":
    gc.callbacks.append(lambda phase, info: None)
def once():
    started = time.monotonic()
    result = interpreter.evaluate("v")
    return time.monotonic() - started
print("measured", min(once(), once()), flush=True)
for line in sys.stdin:
    signal.signal(signal.SIGINT, signal.default_int_handler)
    print("started", time.monotonic(), flush=True)
    try:
        if line.strip() == "convert":
            result = interpreter.evaluate("v")
            os.write(1, b"returned\\n")
            later = lambda: result
        while True:
            pass
    except KeyboardInterrupt:
        interrupted = time.monotonic()
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    print("interrupted", interrupted, flush=True)
    result = later = None
"""

# Seconds a round waits for the exception before it counts the signal as lost.
LOST_AFTER = 20.0


def late_child(hook):
    with open("korvane.conf", "w", encoding="utf-8") as conf:
        conf.write("[Settings]\nmax_loop_iterations = 3000000\n")
    child = subprocess.Popen([sys.executable, "-c", LATE_CHILD, "hook" if hook else "none"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    words = child.stdout.readline().split()
    assert words[0] == "measured", words
    return child, float(words[1])


def late_round(child, took, when):
    """Seconds from the signal to the exception; None when the signal was lost."""
    child.stdin.write("convert\n" if when != "loop" else "loop\n")
    child.stdin.flush()
    started = float(child.stdout.readline().split()[1])
    if when == "returned":
        assert child.stdout.readline().strip() == "returned"
    else:
        time.sleep(max(0.0, started + (0.05 if when == "loop" else when * took) - time.monotonic()))
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    words = []
    while not words or words[0] != "interrupted":
        ready, _, _ = select.select([child.stdout], [], [], LOST_AFTER)
        if not ready:
            return None
        words = child.stdout.readline().split()
    return float(words[1]) - sent


def part_late(rounds):
    cases = [0.5, 0.9, 0.99, 1.0, 1.01, "returned", "loop"]
    print(f"\nSignal to KeyboardInterrupt, 3 000 000 quantities converted (median and largest of {rounds})")
    for hook in (False, True):
        child, took = late_child(hook)
        samples = {case: [] for case in cases}
        for _ in range(rounds):
            for case in cases:
                samples[case].append(late_round(child, took, case))
        child.kill()
        child.wait()
        print(f"  {'with' if hook else 'without'} a gc.callbacks hook; the call takes {took:.3f} s")
        for case, values in samples.items():
            name = ("peer: nothing converted" if case == "loop" else "signal once the call returned"
                    if case == "returned" else f"signal at {case} of the call")
            lost = sum(value is None for value in values)
            seen = [value for value in values if value is not None]
            text = f"{statistics.median(seen) * 1000:7.1f} ms {max(seen) * 1000:7.1f} ms" if seen else " " * 21
            print(f"    {name:35s} {text}  lost {lost}")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    os.chdir(tempfile.mkdtemp())
    print(machine_load())
    part_exit(rounds)
    part_freeing(max(rounds, 5))
    part_late(max(rounds, 5))
    print(machine_load())


if __name__ == "__main__":
    main()
