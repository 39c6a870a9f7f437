"""The calc members over a user function that calls itself twice inside a `where`,
h(x, y) = (h(x, x) where x = h(x, t)): splicing its body grows the text until the size
bound, and the member then fails. Prints the median seconds of each member's failing
call (seven rounds, the members interleaved), and the time from a SIGINT sent at a random
moment of a loop of those calls to the KeyboardInterrupt (median and largest of 20 child
processes). Goals: each call fails within 1 s; a signal raises within 0.1 s.

    python3 benchmarks/recursive_splice_bench.py

Run it against a Release build of the module (pip install . builds one).
"""

import os
import random
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import machine_load  # noqa: E402

from korvane._core import Interpreter  # noqa: E402

DEFINITIONS = "use * from calc\nh(x, y) = (h(x, x) where x = h(x, t))"
CALLS = {
    "deriv": 'deriv("h(x, x)", "x")',
    "limit": 'limit("h(x, x)", "x", 1)',
    "integral": 'integral("h(x, x)", "x", 0, 1)',
}

CHILD = f"""
import signal, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from korvane._core import Interpreter
interpreter = Interpreter()
interpreter.evaluate({DEFINITIONS!r})
print("ready", flush=True)
try:
    while True:
        for text in {list(CALLS.values())!r}:
            try:
                interpreter.evaluate(text)
            except ValueError:
                pass
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
"""


def failing_call_seconds():
    interpreter = Interpreter()
    interpreter.evaluate(DEFINITIONS)
    samples = {name: [] for name in CALLS}
    for _ in range(7):
        for name, text in CALLS.items():
            start = time.perf_counter()
            try:
                interpreter.evaluate(text)
            except ValueError:
                pass
            samples[name].append(time.perf_counter() - start)
    return {name: statistics.median(times) for name, times in samples.items()}


def interrupt_latencies(rounds=20):
    latencies = []
    generator = random.Random(8)
    for _ in range(rounds):
        child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True)
        child.stdout.readline()
        time.sleep(generator.uniform(0.2, 1.5))
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
        latencies.append(float(out.split()[0]) - sent)
    return latencies


def main():
    for name, seconds in failing_call_seconds().items():
        print(f"{name:9s} fails in {seconds:.3f} s (median of 7)  [{machine_load()}]")
    latencies = interrupt_latencies()
    print(
        f"SIGINT to KeyboardInterrupt: median {statistics.median(latencies) * 1000:.1f} ms, "
        f"largest {max(latencies) * 1000:.1f} ms over {len(latencies)} children  [{machine_load()}]"
    )


if __name__ == "__main__":
    main()
