"""A program ends cleanly while daemon threads are inside the module: whatever they run
(a script, parallel work on the pool, a Python callable or a tensor's arithmetic that
the pool calls, a conversion, an export, a covariance propagation), the exit neither
aborts nor hangs. Each program runs in a child process with a time limit."""

import subprocess
import sys
import textwrap

import pytest

# Two daemon threads, each with its own interpreter, run a round of work over and over;
# once a round is done, the main thread waits a little (the threads are then well inside
# a later round) and ends the program.
PROGRAM = """
import sys, threading, time
import numpy as np
import korvane._core as core
from korvane._core import CovarianceStore, Interpreter, KvnModuleCore, Quantity, RationalUnit

first_round = threading.Event()

def loop():
    interpreter = Interpreter()
    interpreter.register_function(lambda q: q, "same")
{setup}
    while True:
{body}
        first_round.set()

for _ in range(2):
    threading.Thread(target=loop, daemon=True).start()
if not first_round.wait(60):
    raise SystemExit("no round finished")
time.sleep(0.2)
{ending}
"""

EXIT = "sys.exit(0)"
RETURN = ""  # the main thread's code ends

SCRIPT_WHILE = 'interpreter.evaluate("a = 0\\nwhile a < 5000 {{ a = a + 1 }}\\na")'
SCRIPT_PARALLEL_MAP = 'interpreter.evaluate("g(n) = n * n\\nv = for i in 0..20000 {{ i }}\\nw = parallel_map(g, v)\\n1")'

# (id, a thread's set-up, one round of its work, how the main thread ends)
WORK = [
    ("while-loop-then-sys-exit", "", SCRIPT_WHILE, EXIT),
    ("while-loop-then-return", "", SCRIPT_WHILE, RETURN),
    ("parallel-map-then-sys-exit", "", SCRIPT_PARALLEL_MAP, EXIT),
    ("parallel-map-then-return", "", SCRIPT_PARALLEL_MAP, RETURN),
    ("parallel-for-expression", "", 'interpreter.evaluate("w = for i in 0..20000 {{ i * i }}\\n1")', RETURN),
    ("parallel-map-of-a-python-callable", "",
     'interpreter.evaluate("h(n) = same(n)\\nv = for i in 0..20000 {{ i }}\\nw = parallel_map(h, v)\\n1")', EXIT),
    ("parallel-for-expression-calling-python", "",
     'interpreter.evaluate("w = for i in 0..12000 {{ same(i) }}\\n1")', RETURN),
    ("tensor-arithmetic-on-the-pool",
     'q = Quantity(np.array([2.0]), RationalUnit({{"m": 1}}), np.array([0.1]))\n'
     'interpreter.register_function(lambda x: q, "tensor")\ninterpreter.evaluate("t = tensor(1)")',
     'interpreter.evaluate("w = for i in 0..12000 {{ t * i }}\\n1")', RETURN),
    ("calculus-member", "", 'interpreter.integral("sin(x)^2 * exp(x)", "x")', EXIT),
    ("module-invoke", 'module = KvnModuleCore.from_source("m", "f(n) = for i in 0..20000 {{ i * n }}")',
     'module.invoke("f", [2])', RETURN),
    ("throw-away-interpreter", "", 'core.evaluate_kvn_native("w = for i in 0..20000 {{ i * i }}\\n1")', EXIT),
    ("conversion-of-a-large-result", 'interpreter.evaluate("use * from array\\nv = linspace(0, 1, 100000)")',
     'interpreter.evaluate("v")', EXIT),
    ("script-export", "", 'interpreter.evaluate("use * from plot\\nexport3d(\\"sin(x) * y\\", \\"{folder}/a.stl\\")")',
     RETURN),
    ("mesh-export",
     "xs = [float(i) for i in range(300)]\nzs = [float(i % 17) for i in range(300 * 300)]",
     'core.export_mesh_3d_native("t", "x", "y", "z", xs, xs, zs, 300, 300, "stl")', EXIT),
    ("arrow-export", 'quantities = [Quantity(float(i), RationalUnit({{"m": 1}}), 0.1) for i in range(20000)]',
     "core.to_arrow_record_batch(quantities)", RETURN),
    ("covariance-propagation",
     "store = CovarianceStore()\nstore.register_variable(1, np.eye(200) + 0.5)\njacobian = np.ones((200, 200))",
     "store.propagate(2, [1], [jacobian])", EXIT),
]


@pytest.mark.parametrize(("setup", "body", "ending"), [row[1:] for row in WORK], ids=[row[0] for row in WORK])
def test_the_program_exits_cleanly_while_daemon_threads_are_inside_the_module(tmp_path, setup, body, ending):
    program = PROGRAM.format(setup=textwrap.indent(setup.format(folder=tmp_path), " " * 4),
                             body=textwrap.indent(body.format(folder=tmp_path), " " * 8), ending=ending)
    done = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, capture_output=True, text=True,
                          timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
