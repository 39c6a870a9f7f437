"""A client of the test-only script probe: one child process, one request line and one
answer line at a time (see script_probe.cpp for the protocol)."""

import subprocess


def escape_field(text):
    return text.replace("\n", "\\n")


class Probe:
    def __init__(self, path, cwd=None):
        self.process = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8", cwd=cwd
        )

    def ask(self, *fields):
        self.process.stdin.write("\t".join(escape_field(f) for f in fields) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline().rstrip("\n")
        status, _, text = line.partition("\t")
        return status, text.replace("\\n", "\n")

    def document(self, script):
        status, text = self.ask("document", script)
        if status != "ok":
            raise RuntimeError(f"{script!r}: {text}")
        return text

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
