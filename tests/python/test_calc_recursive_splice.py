"""The calc members over a user function that calls itself: the splicing of its body
into the member's text stops at its bound and the member fails soon, from the script and
from the Interpreter's members, and a Ctrl-C while it runs (a child process sent a real
SIGINT) raises at once."""

import random
import textwrap
import time

import pytest

from korvane._core import Interpreter
from script_bridge import interrupt_when_ready, needs_calc

RECURSIVE = "use * from calc\nh(x, y) = (h(x, x) where x = h(x, t))"

NO_SYMBOLIC_WHERE = (
    "Cannot represent 'where' symbolically: conditionals, comparisons, and/or/not, where and format "
    "specifications are evaluated numerically only"
)
TOO_DEEP = "Maximum call depth of 1000 exceeded in 'h'"

# A bound far above the fraction of a second the bounded splice takes and far below the
# minutes that a splice growing without bound took: it separates the two, no more.
SOON = 10.0


def failing_soon(call):
    """The message of the ValueError that `call()` raises, and the seconds it took."""
    start = time.perf_counter()
    with pytest.raises(ValueError) as raised:
        call()
    return str(raised.value), time.perf_counter() - start


@needs_calc
@pytest.mark.parametrize(
    "text, prefix, suffix",
    [
        ('deriv("h(x, x)", "x")', NO_SYMBOLIC_WHERE, ""),
        ('diff("h(x, x)", "x", 2)', NO_SYMBOLIC_WHERE, ""),
        ('integral("h(x, x)", "x")', NO_SYMBOLIC_WHERE, ""),
        ('series("h(x, x)", "x", 0, 2)', NO_SYMBOLIC_WHERE, ""),
        ('limit("h(x, x)", "x", 1)', TOO_DEEP, ""),
        # The depth guard ends the whole evaluation as it is, as in an integral's integrand.
        ('integral("h(x, x)", "x", 0, 1)', TOO_DEEP, ""),
    ],
    ids=["deriv", "deriv-twice", "antiderivative", "series", "limit", "definite-integral"],
)
def test_a_recursive_splice_fails_soon_in_the_script(text, prefix, suffix):
    interpreter = Interpreter()
    interpreter.evaluate(RECURSIVE)
    message, seconds = failing_soon(lambda: interpreter.evaluate(text))
    assert message.startswith(prefix) and message.endswith(suffix), message
    assert seconds < SOON


@needs_calc
@pytest.mark.parametrize(
    "member, arguments, message",
    [("deriv", ("h(x, x)", "x"), NO_SYMBOLIC_WHERE), ("integral", ("h(x, x)", "x"), NO_SYMBOLIC_WHERE)],
    ids=["deriv", "integral"],
)
def test_a_recursive_splice_fails_soon_through_the_members(member, arguments, message):
    interpreter = Interpreter()
    interpreter.evaluate(RECURSIVE)
    got, seconds = failing_soon(lambda: getattr(interpreter, member)(*arguments))
    assert got == message
    assert seconds < SOON


CHILD = """
import signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
from korvane._core import Interpreter

interpreter = Interpreter()
interpreter.evaluate(RECURSIVE)
print("ready", flush=True)
try:
    while True:
        for text in TEXTS:
            try:
                interpreter.evaluate(text)
            except ValueError:
                pass
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""

TEXTS = ['deriv("h(x, x)", "x")', 'limit("h(x, x)", "x", 1)', 'integral("h(x, x)", "x", 0, 1)']


@needs_calc
@pytest.mark.parametrize("round_", range(4))
def test_ctrl_c_ends_the_members_over_a_recursive_splice_at_once(tmp_path, round_):
    source = f"RECURSIVE = {RECURSIVE!r}\nTEXTS = {TEXTS!r}\n" + textwrap.dedent(CHILD)
    out, err, sent = interrupt_when_ready(source, random.Random(round_).uniform(0.2, 1.5), cwd=tmp_path)
    words = out.split()
    assert words[:1] == ["interrupted"], err
    # The splice and the calls it leaves poll the interrupt; a loaded machine may keep
    # the child from running for a while, so the bound is five times the goal of 0.1 s.
    assert float(words[1]) - sent < 0.5
