"""The figures behind the README's "Limits" section: what the module keeps, drops,
refuses or costs where a user could expect otherwise.

Every measurement runs in a fresh child process of this script, so that no cache,
allocator arena or thread pool of one measurement is seen by the next. Memory is read
from /proc/self/status: VmRSS now and VmHWM, the peak since the peak was last reset
through /proc/self/clear_refs (the reset happens right before the measured work, after
its inputs are built). Figures are in MB (10^6 bytes) above the child's resident size
just before the work.

    python3 benchmarks/limits_bench.py

The 5 000-step chain of distinct unit symbols holds about 2 GB at its peak.

Run it against a Release build of the module (pip install . builds one). The goals
printed beside the figures are the bounds the README states; a figure past its goal
means the README needs a new number.
"""

import ctypes
import gc
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np

import korvane._core as core

MB = 1e6


def memory():
    """Resident and peak resident bytes of this process."""
    values = {}
    with open("/proc/self/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0]) * 1024
    return values["VmRSS"], values["VmHWM"]


class Watch:
    """Resident memory from the moment it is made: `peak()` and `now()` in bytes above
    the starting resident size."""

    def __init__(self):
        gc.collect()
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")  # VmHWM restarts from the current VmRSS
        self.start = memory()[0]

    def peak(self):
        return memory()[1] - self.start

    def now(self):
        gc.collect()
        return memory()[0] - self.start

    def trimmed(self):
        """now() after the C allocator has handed its free memory back to the system,
        so that what is left is memory still in use."""
        gc.collect()
        ctypes.CDLL(None).malloc_trim(0)
        return memory()[0] - self.start


def metre():
    return core.UnitRegistry.default_si().get_unit("m")


def letters(i):
    """A unit symbol of letters alone for `i` (digits after a symbol are its exponent)."""
    return "x" + "".join(chr(ord("a") + int(digit)) for digit in str(i))


# Each child measurement takes its argument text and returns a dict of figures.


def unit_chain(argument):
    """A product chain of `steps` distinct units, every reference dropped afterwards; the
    same chain again (its units are all cached by then)."""
    kind, steps = argument.split(":")
    steps = int(steps)
    m = metre()
    factors = [core.parse_unit_expression(letters(i)) for i in range(steps)] if kind == "symbols" else None

    def chain():
        u = m
        for i in range(steps):
            u = u * (factors[i] if factors else m)
        return len(u.to_string())

    watch = Watch()
    text_length = chain()
    first = watch.trimmed()
    chain()
    again = watch.trimmed() - first
    return {"retained": first, "peak": watch.peak(), "again": again, "text": text_length}


def root_chain(_):
    """u = u * m^(1/k) until an exponent leaves 64-bit integers."""
    m = metre()
    u = m
    for k in range(1, 1000):
        try:
            u = u * m ** (1, k)
        except ValueError as error:
            return {"step": k, "message": str(error)}
    return {"step": None, "message": ""}


def overflow(_):
    """An uncertainty whose coefficient leaves the doubles, beside one that stays in."""
    m = metre()
    dropped = core.Quantity(1.0, m, 1e200) * 1e200
    kept = core.Quantity(1.0, m, 1e200) * 1e100
    return {"dropped": dropped.std_dev, "dropped_mean": dropped.mean, "kept": kept.std_dev}


def monte_carlo(_):
    """One Monte Carlo quantity of 1000 draws: its mean and spread."""
    q = core.Quantity(1.0, metre(), 0.1, mode="monte_carlo", samples=1000)
    return {"mean": q.mean, "std_dev": q.std_dev}


def script_vector(source):
    """One script statement that builds a vector: the peak while it runs and converts,
    with the Python list held, after the list is dropped, and after malloc_trim."""
    interpreter = core.Interpreter()
    interpreter.evaluate("1 m")
    watch = Watch()
    start = time.perf_counter()
    values = interpreter.evaluate(source)
    seconds = time.perf_counter() - start
    count = len(values[0])
    held = watch.now()
    del values
    dropped = watch.now()
    trimmed = watch.trimmed()
    return {"count": count, "peak": watch.peak(), "held": held, "dropped": dropped, "trimmed": trimmed,
            "seconds": seconds}


def loop_caps(_):
    """The messages of the loop ceilings, one step past each."""
    messages = {}
    for name, source in (("while", "n = 0\nwhile True { n = n + 1 }"), ("for", "for i in 0..1000001 { i }")):
        try:
            core.Interpreter().evaluate(source)
            messages[name] = ""
        except ValueError as error:
            messages[name] = str(error)
    return messages


EXPORT_SIZE = 400


def export(fmt):
    """One mesh export of a 400 x 400 surface: the output's size and the peak above the
    resident size with the grids already built."""
    x = np.linspace(-3.0, 3.0, EXPORT_SIZE)
    y = np.linspace(-2.0, 2.0, EXPORT_SIZE)
    z = (np.sin(x[np.newaxis, :]) * np.cos(y[:, np.newaxis])).ravel()
    watch = Watch()
    data = core.export_mesh_3d_native("surface", "x", "y", "z", x, y, z, EXPORT_SIZE, EXPORT_SIZE, fmt)
    return {"bytes": len(data), "peak": watch.peak()}


def interrupt(source):
    """Seconds from a SIGINT sent 0.3 s into `source` to the moment its handler ran (in
    a check of the run, or right after a run that did not check), and how the run
    ended."""
    interpreter = core.Interpreter()
    sent, handled, ended = [], [], []

    def handler(signum, frame):
        handled.append(time.perf_counter())
        raise KeyboardInterrupt

    signal.signal(signal.SIGINT, handler)
    timer = threading.Timer(0.3, lambda: (sent.append(time.perf_counter()), os.kill(os.getpid(), signal.SIGINT)))
    timer.start()
    try:
        try:
            interpreter.evaluate(source)
            ended.append("finished")
        except ValueError as error:
            ended.append(f"ValueError ({error})")
        time.sleep(5)  # a signal that no check took is handled here
    except KeyboardInterrupt as error:
        if not ended and error.__context__ is not None:
            ended.append(f"{type(error.__context__).__name__} ({error.__context__})")
    timer.join()
    outcome = ended[0] + ", then KeyboardInterrupt" if ended else "KeyboardInterrupt"
    return {"outcome": outcome, "latency": handled[0] - sent[0]}


CHILDREN = {f.__name__: f for f in (unit_chain, root_chain, overflow, monte_carlo, script_vector, loop_caps, export,
                                    interrupt)}


def measure(name, argument=""):
    """Runs CHILDREN[name](argument) in a fresh Python process and returns its figures."""
    completed = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", name, argument],
                               capture_output=True, text=True, check=True)
    return json.loads(completed.stdout)


def load():
    with open("/proc/loadavg") as loadavg:
        return loadavg.read().strip()


def main():
    print(f"/proc/loadavg: {load()} ({os.cpu_count()} processors)")

    print("\nUnit cache (never emptied): product chains, every reference dropped, then malloc_trim")
    print("  goal: none; the README states the retained figures")
    for kind in ("powers", "symbols"):
        for steps in (1000, 5000):
            f = measure("unit_chain", f"{kind}:{steps}")
            shape = "m^k" if kind == "powers" else f"a product of k distinct symbols (text of {f['text']} chars)"
            print(f"  {steps:5d} steps of {shape}: retained {f['retained'] / MB:8.1f} MB, peak {f['peak'] / MB:8.1f} MB,"
                  f" same chain again +{f['again'] / MB:.1f} MB")
    f = measure("root_chain")
    print(f"  u = u * m^(1/k) stops at k = {f['step']}: {f['message']}")

    print("\nUncertainty overflow (coefficient past a double is dropped)")
    f = measure("overflow")
    print(f"  Quantity(1, m, 1e200) * 1e200: mean {f['dropped_mean']:g}, std_dev {f['dropped']:g}"
          f" (goal: 0, the README's example); * 1e100: std_dev {f['kept']:g}")

    print("\nMonte Carlo draws (unseeded): Quantity(1, m, 0.1, mode='monte_carlo', samples=1000) in two processes")
    for run in (1, 2):
        f = measure("monte_carlo")
        print(f"  process {run}: mean {f['mean']!r}, std_dev {f['std_dev']!r}")

    print("\nScript vectors of 1 000 000 elements (goal: the README's bytes an element)")
    for source in ("for i in 0..1000000 { i * 2 }", "for i in 0..1000000 { i * 2 m }"):
        f = measure("script_vector", source)
        n = f["count"]
        print(f"  {source}: {f['seconds']:.2f} s, peak {f['peak'] / MB:.0f} MB ({f['peak'] / n:.0f} B an element),"
              f" list held {f['held'] / MB:.0f} MB, dropped {f['dropped'] / MB:.0f} MB,"
              f" after malloc_trim {f['trimmed'] / MB:.0f} MB")

    print("\nLoop ceilings")
    for name, message in measure("loop_caps").items():
        print(f"  {name}: {message}")

    print(f"\nMesh exports of a {EXPORT_SIZE} x {EXPORT_SIZE} surface: peak memory / output size"
          " (goal: the README's factor)")
    for fmt in ("obj", "ply", "stl_ascii", "html", "gltf", "stl", "glb"):
        f = measure("export", fmt)
        print(f"  {fmt:10s} output {f['bytes'] / MB:7.2f} MB, peak {f['peak'] / MB:7.2f} MB,"
              f" {f['peak'] / f['bytes']:.1f}x")

    print("\nCtrl-C (SIGINT 0.3 s into the run): time until the run ends")
    for source in ("f(x) = x\nfor i in 0..9999 { for j in 0..9999 { f(j) } }",
                   "for i in 0..100000 { for j in 0..999 { j } }",
                   'use * from calc\nseries("exp(sin(x))*tan(x)", x, 0, 40)'):
        f = measure("interrupt", source)
        print(f"  {source!r}: handled {f['latency']:.2f} s after the signal; {f['outcome']}")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--child":
        print(json.dumps(CHILDREN[sys.argv[2]](sys.argv[3] if len(sys.argv) > 3 else "")))
    else:
        main()
