"""The script probe's own protocol, checked through a child process.

    python3 check_script_probe.py PATH/TO/korvane_script_probe

Every request gives exactly one answer line, "ok" or "error", a tab and the text.
"""

import subprocess
import sys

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
