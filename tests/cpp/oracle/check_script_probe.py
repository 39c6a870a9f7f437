"""The script probe's own protocol, checked through a child process.

    python3 check_script_probe.py PATH/TO/korvane_script_probe

Every request gives exactly one answer line, "ok" or "error", a tab and the text.
"""

import subprocess
import sys

# Two rows as parallel coordinates; the line feed between them travels as a backslash and "n".
ND_DOCUMENT = (
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 600 400\" width=\"100%\" height=\"100%\">"
    "<rect width=\"100%\" height=\"100%\" fill=\"#0d1117\"/><text x=\"300\" y=\"35\" text-anchor=\"middle\" "
    "fill=\"#58a6ff\" font-family=\"sans-serif\" font-size=\"16\" font-weight=\"bold\">Rows</text>"
    "<polyline points=\"60.0,60.0\" fill=\"none\" stroke=\"hsl(0,70%,60%)\" stroke-width=\"2\" opacity=\"0.75\"/>"
    "\\n<polyline points=\"60.0,350.0\" fill=\"none\" stroke=\"hsl(180,70%,60%)\" stroke-width=\"2\" opacity=\"0.75\"/>"
    "</svg>"
)

ROWS = [
    # (request line, expected answer line)
    ("run\t1 + 1", "ok\t2.0"),
    ("run\tx = 2\\nx * 3", "ok\t6.0"),
    ("run\tx = 2", "ok\t2.0"),
    ("run\tnope()", "error\tUndefined function 'nope'"),
    ("run\t\"a\\nb\"", "ok\ta\\nb"),
    ("run", "error\tprobe: 'run' takes 1 field(s), got 0"),
    ("run\t1\t2", "error\tprobe: 'run' takes 1 field(s), got 2"),
    ("nothing\t1", "error\tprobe: unknown request 'nothing'"),
    ("document\tuse * from plot\\nplot_nd([[20], [-20]], \"Rows\")", "ok\t" + ND_DOCUMENT),
    ("document\tuse * from plot\\nplot([])", "ok\t"),
    ("document\t1 + 1", "error\tprobe: the last statement gives no Plot"),
    ("document\tplot([1])", "error\tUndefined function 'plot'"),
    ("integral\t\t2*x\tx\t0\t3", "ok\t9"),
    ("integral\tc = 2\tc\tx\t-1\t0.5", "ok\t3"),
    ("integral\t\tx\tx\tinf\tinf", "ok\t0"),
    ("integral\t\tx\tx\t0\tone", "error\tprobe: 'one' is no number"),
    ("integral\t\tq\tx\t0\t1", "error\tCannot integrate: the integrand gives a String at x = 0.0021132486540518716, not a number"),
    ("integral\t\tx\tx\t0", "error\tprobe: 'integral' takes 5 field(s), got 4"),
    ("splice\tf(x) = x^2 + 1\tf(t) * 2", "ok\t(t ^ 2 + 1) * 2"),
    ("splice\tnope()\tf(t)", "error\tUndefined function 'nope'"),
    ("splice\t\t f(t) ", "ok\tf(t)"),
]


def main():
    probe = sys.argv[1]
    requests = "".join(request + "\n" for request, _ in ROWS)
    answers = subprocess.run([probe], input=requests, capture_output=True, text=True, check=True).stdout
    lines = answers.split("\n")
    if lines[-1] == "":
        lines.pop()
    failures = 0
    if len(lines) != len(ROWS):
        print(f"{len(ROWS)} requests gave {len(lines)} answer lines")
        failures += 1
    for (request, expected), actual in zip(ROWS, lines):
        if actual != expected:
            print(f"request {request!r}: expected {expected!r}, got {actual!r}")
            failures += 1
    print(f"{len(ROWS)} requests, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
