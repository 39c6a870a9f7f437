"""Ctrl-C beside large conversions: how soon a SIGINT to the main thread raises
KeyboardInterrupt, and how many are lost or raised twice, while conversions run on
another thread or the main thread converts and then goes on making objects.

    python3 benchmarks/ctrl_c_beside_bench.py [signals] [--module-path DIR]

Each case is a child process; the parent sends it `signals` SIGINTs (default 12), each at
a random moment 0.3 to 1 s after the child reports it is ready for the next one. The
child catches the KeyboardInterrupt, reports when, and waits 0.3 s with the handler in
place (a second KeyboardInterrupt then counts as raised twice). A signal that raises
nothing within 5 s counts as lost (the parent then sends another to go on; after twice
`signals` lost, the case ends).

Cases, each without a `gc.callbacks` hook, with one that makes 50 quantities and with
one that makes 50 lists:
- another thread converts 10^6 quantities (`evaluate("v")`) in a loop, keeping the last
  result; the main thread spins making one list at a time and freeing it
  ("beside, main spins") or making lists it keeps a while ("beside, main makes lists");
- the main thread converts `[v, v, v, v, v]` (v 2 * 10^5 quantities) then makes 10^5
  lists, again and again ("main converts");
- peer: a pure Python thread makes 10^6 lists in a loop beside the main thread making
  lists, nothing converted ("peer, main makes lists").
Printed per case: median and largest seconds from signal to exception, lost, twice, and
how many "Exception ignored" reports the child wrote. `--module-path` puts DIR first on
the children's path (to measure another build of the module beside this one).
"""

import os
import random
import select
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import machine_load  # noqa: E402

CHILD = """
import gc, os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from korvane._core import Interpreter
OTHER, MAIN, HOOK = sys.argv[1:4]
main = Interpreter()
main.evaluate("v = for i in 0..200000 { i * 1 m }")
one_metre = main.evaluate("1 m")[0]
if OTHER != "none":
    other = Interpreter()
    other.evaluate("v = for i in 0..1000000 { i * 1 m }")

    def loop():
        kept = None
        while True:
            kept = other.evaluate("v") if OTHER == "converts" else [[j] for j in range(1000000)]

    threading.Thread(target=loop, daemon=True).start()
if HOOK == "quantities":
    gc.callbacks.append(lambda phase, info: [one_metre * n for n in range(50)])
elif HOOK == "lists":
    gc.callbacks.append(lambda phase, info: [[n] for n in range(50)])
print("ready", flush=True)
while sys.stdin.readline():
    try:
        while True:
            if MAIN == "converts":
                result = main.evaluate("[v, v, v, v, v]")
                result = [[j] for j in range(100000)]
            elif MAIN == "lists":
                made = [[j] for j in range(1000)]
            else:
                made = [0.5]
    except KeyboardInterrupt:
        os.write(1, ("caught %r\\n" % time.monotonic()).encode())
    result = made = None
    try:
        time.sleep(0.3)
        os.write(1, b"once\\n")
    except KeyboardInterrupt:
        os.write(1, b"twice\\n")
"""

CASES = [
    ("beside, main spins", "converts", "spins"),
    ("beside, main makes lists", "converts", "lists"),
    ("main converts", "none", "converts"),
    ("peer, main makes lists", "python", "lists"),
]


def run_case(other, main, hook, signals, env):
    child = subprocess.Popen([sys.executable, "-c", CHILD, other, main, hook], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    assert child.stdout.readline().split() == ["ready"]
    late, lost, twice = [], 0, 0
    for _ in range(signals):
        child.stdin.write("\n")
        child.stdin.flush()
        time.sleep(random.uniform(0.3, 1.0))
        while True:
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            ready, _, _ = select.select([child.stdout], [], [], 5)
            if ready:
                break
            lost += 1
            if lost >= 2 * signals:  # the case ends here
                break
        if not ready:
            break
        words = child.stdout.readline().split()
        late.append(float(words[1]) - sent)
        twice += child.stdout.readline().strip() == "twice"
    child.kill()
    _, err = child.communicate()
    return late, lost, twice, err.count("Exception ignored")


def main():
    args = sys.argv[1:]
    env = dict(os.environ)
    if "--module-path" in args:
        at = args.index("--module-path")
        env["PYTHONPATH"] = args[at + 1] + os.pathsep + env.get("PYTHONPATH", "")
        del args[at:at + 2]
    signals = int(args[0]) if args else 12
    print(f"{signals} signals a case; {machine_load()}")
    for name, other, main_does in CASES:
        for hook in ("none", "quantities", "lists"):
            late, lost, twice, ignored = run_case(other, main_does, hook, signals, env)
            times = (f"median {statistics.median(late) * 1e3:7.1f} ms, largest {max(late) * 1e3:7.1f} ms"
                     if late else "none raised")
            print(f"{name:26} hook {hook:10}: {len(late)} raised, {times}, lost {lost}, twice {twice}, "
                  f"ignored {ignored}")
    print(machine_load())


if __name__ == "__main__":
    main()
