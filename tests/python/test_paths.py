"""Paths and files from Python and from scripts: a NUL in a path is refused before the
file system is touched, an export replaces only a regular file, and Ctrl-C ends the
sampling of a plot at once, with nothing written."""

import json
import os
import signal
import stat
import threading
import time

import pytest

from korvane._core import Interpreter, KvnModuleCore


def run_script(source):
    return Interpreter().evaluate(source)


# --- NUL in a path ------------------------------------------------------------------

def test_a_base_dir_with_a_nul_is_refused_as_open_refuses_it(tmp_path):
    for base_dir in (str(tmp_path) + "\0ext", "\0"):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            Interpreter(base_dir=base_dir)
        with pytest.raises(ValueError, match="^embedded null byte$"):
            open(base_dir)


def test_from_file_with_a_nul_loads_nothing(tmp_path):
    path = tmp_path / "m.kvn"
    path.write_text("f(x) = 2 * x\n")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        KvnModuleCore.from_file(str(path) + "\0.txt")
    assert KvnModuleCore.from_file(str(path)).list_functions() == ["f"]


@pytest.mark.parametrize(
    ("source", "message"),
    [
        ('use * from plot\nexport3d("x", "a.obj\0.ply")', "Failed to write a.obj\\0.ply: embedded null byte"),
        ('use * from plot\nexport3d("x", file = "a.obj\0.ply")', "Failed to write a.obj\\0.ply: embedded null byte"),
        ('use * from plot\nexport3d("x", "a.obj\0")', "Failed to write a.obj\\0: embedded null byte"),
        ('use * from "m\0.kvn"', "Module name 'm\\0.kvn' is not a path inside the module folder"),
    ],
    ids=["export-positional", "export-keyword", "export-nul-in-the-extension", "use"],
)
def test_a_script_path_with_a_nul_touches_nothing(tmp_path, monkeypatch, source, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "m.kvn").write_text("x = 1\n")
    with pytest.raises(ValueError) as raised:
        Interpreter(base_dir=str(tmp_path)).evaluate(source)
    assert str(raised.value) == message
    assert sorted(os.listdir(tmp_path)) == ["m.kvn"]


# --- What an export may replace -----------------------------------------------------

def test_an_export_leaves_special_files_and_link_loops_alone(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    os.mkfifo("pipe")
    os.symlink("pipe", "to_pipe")
    os.symlink("loop", "loop")
    os.mkdir("folder")
    for name, reason in [
        ("pipe", "not a regular file"),
        ("to_pipe", "not a regular file"),
        ("folder", "not a regular file"),
        ("loop", "Too many levels of symbolic links"),
    ]:
        with pytest.raises(ValueError) as raised:
            run_script(f'use * from plot\nexport3d("x", "{name}", "stl")')
        assert str(raised.value) == f"Failed to write {name}: {reason}"
    assert sorted(os.listdir(tmp_path)) == ["folder", "loop", "pipe", "to_pipe"]
    assert stat.S_ISFIFO(os.lstat("pipe").st_mode)
    assert os.readlink("to_pipe") == "pipe" and os.readlink("loop") == "loop"
    assert os.listdir("folder") == []

    with open("real.stl", "w") as file:
        file.write("old")
    os.symlink("real.stl", "link.stl")
    run_script('use * from plot\nexport3d("x", "link.stl")')
    assert os.readlink("link.stl") == "real.stl"
    assert os.path.getsize("real.stl") == 84 + 50 * 2 * 24 * 24  # a binary STL of the 25 x 25 grid


@pytest.mark.parametrize(
    ("make", "name", "reason"),
    [
        (lambda: os.mkfifo("out.stl"), "out.stl", "not a regular file"),
        (lambda: (os.mkfifo("pipe"), os.symlink("pipe", "out.stl")), "out.stl", "not a regular file"),
        (lambda: os.mkdir("out.stl"), "out.stl", "not a regular file"),
        (lambda: os.symlink("out.stl", "out.stl"), "out.stl", "Too many levels of symbolic links"),
        (lambda: (os.symlink("pong", "ping"), os.symlink("ping", "pong")), "ping", "Too many levels of symbolic links"),
        (lambda: None, "/proc/self/fd/", "not a regular file"),
        (lambda: None, "/dev/fd/.", "not a regular file"),
    ],
    ids=["fifo", "link-to-fifo", "folder", "link-to-itself", "two-links-in-a-ring", "descriptor-folder",
         "descriptor-folder-dot"],
)
def test_an_export_to_a_name_it_cannot_replace_samples_nothing(tmp_path, monkeypatch, make, name, reason):
    monkeypatch.chdir(tmp_path)
    make()
    before = sorted(os.listdir(tmp_path))
    calls = []
    interpreter = Interpreter()
    interpreter.register_function(lambda x: calls.append(x) or 1.0, "cnt")
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate(f'use * from plot\nexport3d("cnt(x) + y", "{name}")')
    assert str(raised.value) == f"Failed to write {name}: {reason}"
    assert calls == []
    assert sorted(os.listdir(tmp_path)) == before

    # The same callback samples the whole grid once the name can be written.
    interpreter.evaluate('use * from plot\nexport3d("cnt(x) + y", "fine.stl")')
    assert len(calls) == 25 * 25


# A program that prints "before", runs the script given as its argument (its exports
# refused, each message to stderr with the number of samples taken), and prints "after".
STREAM_PROGRAM = """
import sys
from korvane._core import Interpreter
print("before", flush=True)
calls = []
interpreter = Interpreter()
interpreter.register_function(lambda x: calls.append(x) or 1.0, "cnt")
interpreter.evaluate("use * from plot\\ng(x, y) = cnt(x) + y")
for source in sys.argv[1:]:
    try:
        interpreter.evaluate(source)
        print("written", file=sys.stderr)
    except ValueError as error:
        print(f"{error} ({len(calls)} samples)", file=sys.stderr)
print("after", flush=True)
"""

STREAM_EXPORTS = [
    ('export3d("cnt(x) + y", "{path}")', "/dev/stdout", 1),
    ('export3d("cnt(x) + y", "{path}", "obj")', "/dev/fd/1", 1),
    ('export_3d("cnt(x) + y", file = "{path}", format = "html")', "/proc/self/fd/1", 1),
    ('export3d(g, "{path}", "glb")', "/dev/stderr", 2),
    ('export_3d(g, filename = "{path}", format = "ply")', "/proc/self/fd/2", 2),
    ('export3d("cnt(x) + y", "{path}", "gltf")', "out.stl", 1),
]


@pytest.mark.parametrize(
    ("call", "path", "descriptor"), STREAM_EXPORTS,
    ids=["export3d-stdout", "obj-dev-fd", "page-proc-self-fd", "function-stderr", "ply-proc-stderr",
         "link-to-stdout"],
)
@pytest.mark.parametrize("stdout_to", ["appended-file", "pipe"])
def test_an_export_to_a_standard_stream_is_refused_before_sampling(tmp_path, call, path, descriptor, stdout_to):
    import subprocess
    import sys

    os.symlink("/dev/stdout", tmp_path / "out.stl")
    (tmp_path / "run.log").write_text("EARLIER RUN\n")
    source = call.format(path=path)
    # The second export would name the file the first one replaced.
    command = [sys.executable, "-c", STREAM_PROGRAM, source, source]
    if stdout_to == "appended-file":
        with open(tmp_path / "run.log", "a") as log:
            child = subprocess.run(command, cwd=tmp_path, stdout=log, stderr=subprocess.PIPE, text=True,
                                   timeout=120)
        shown = (tmp_path / "run.log").read_text()
        assert shown == "EARLIER RUN\nbefore\nafter\n"
    else:
        child = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=120)
        shown = child.stdout
        assert shown == "before\nafter\n"
        assert (tmp_path / "run.log").read_text() == "EARLIER RUN\n"
    message = f"Failed to write {path}: an open stream (descriptor {descriptor}), not a file (0 samples)\n"
    assert child.returncode == 0, child.stderr
    assert child.stderr == message * 2
    assert sorted(os.listdir(tmp_path)) == ["out.stl", "run.log"]


def other_user_command():
    """The command prefix that runs a program as the user nobody, or None where this run
    cannot (not root, no such user, neither setpriv nor runuser)."""
    import pwd
    import shutil

    if os.geteuid() != 0:
        return None
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        return None
    if shutil.which("setpriv"):
        return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
    if shutil.which("runuser"):
        return ["runuser", "-u", "nobody", "--"]
    return None


def special_file_in_a_folder_only_root_writes():
    """A FIFO in a folder that every user reads and only root writes; its folder."""
    import tempfile

    folder = tempfile.mkdtemp(prefix="korvane-fifo-", dir="/tmp")
    os.chmod(folder, 0o755)
    os.mkfifo(os.path.join(folder, "out.stl"))
    return folder


@pytest.fixture(scope="module")
def package_every_user_reads():
    """A copy of the installed package in a folder every user reads: the one installed may
    stand where only root may look (an interpreter under /root)."""
    import shutil
    import tempfile

    import korvane

    folder = tempfile.mkdtemp(prefix="korvane-package-", dir="/tmp")
    shutil.copytree(os.path.dirname(korvane.__file__), os.path.join(folder, "korvane"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    for root, folders, files in os.walk(folder):
        os.chmod(root, 0o755)
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)
    yield folder
    shutil.rmtree(folder)


@pytest.mark.parametrize("target", ["/dev/null", "/dev/zero", "fifo"], ids=["dev-null", "dev-zero", "fifo"])
def test_an_export_over_a_special_file_says_so_to_a_user_who_may_not_write_its_folder(target, request):
    import shutil
    import subprocess
    import sys

    command = other_user_command()
    if command is None:
        pytest.skip("needs root, the user nobody and setpriv or runuser")
    package = request.getfixturevalue("package_every_user_reads")
    folder = None
    if target == "fifo":
        folder = special_file_in_a_folder_only_root_writes()
        target = os.path.join(folder, "out.stl")
    try:
        child = subprocess.run(
            [*command, sys.executable, "-c",
             "import sys\nfrom korvane._core import Interpreter\n"
             "try:\n    Interpreter().evaluate(sys.argv[1])\nexcept ValueError as error:\n    print(error)\n",
             f'use * from plot\nexport3d("x", "{target}")'],
            cwd="/", capture_output=True, text=True, timeout=120,
            env={**os.environ, "PYTHONPATH": package},
        )
        assert child.returncode == 0, child.stderr
        assert child.stdout == f"Failed to write {target}: not a regular file\n"
        # Root, who may write the folder, is told the same.
        with pytest.raises(ValueError) as raised:
            run_script(f'use * from plot\nexport3d("x", "{target}")')
        assert str(raised.value) == f"Failed to write {target}: not a regular file"
    finally:
        if folder is not None:
            shutil.rmtree(folder)


def counting_interpreter():
    """An interpreter with `cnt(x)`, which records every call, and the list of calls."""
    calls = []
    interpreter = Interpreter()
    interpreter.register_function(lambda x: calls.append(x) or 1.0, "cnt")
    return interpreter, calls


@pytest.mark.parametrize(
    ("make", "name", "reason"),
    [
        (lambda: os.symlink("x", "x"), "x/a.stl", "Too many levels of symbolic links"),
        (lambda: None, "nodir/a.stl", "No such file or directory"),
        (lambda: os.symlink("nodir/a.stl", "out.stl"), "out.stl", "No such file or directory"),
        (lambda: open("file", "w").close(), "file/a.stl", "Not a directory"),
        (lambda: os.mkfifo("pipe"), "pipe/a.stl", "Not a directory"),
        (lambda: None, "", "No such file or directory"),
        (lambda: None, "n" * 256 + ".stl", "File name too long"),
        (lambda: None, "./" * 2048 + "a.stl", "File name too long"),
    ],
    ids=["folder-a-link-loop", "no-folder", "link-to-a-missing-folder", "folder-a-file", "folder-a-fifo",
         "empty-name", "name-too-long", "path-too-long"],
)
def test_an_export_into_a_folder_or_name_it_cannot_write_samples_nothing(tmp_path, monkeypatch, make, name, reason):
    monkeypatch.chdir(tmp_path)
    make()
    before = sorted(os.listdir(tmp_path))
    interpreter, calls = counting_interpreter()
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate(f'use * from plot\nexport3d("cnt(x) + y", "{name}")')
    assert str(raised.value) == f"Failed to write {name}: {reason}"
    assert calls == []
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize(
    ("call", "message"),
    [
        ('export3d("cnt(x) + y", "surface.log")', "Unsupported export format: log"),
        ('export3d("cnt(x) + y", "surface.STLX")', "Unsupported export format: STLX"),
        ('export_3d("cnt(x) + y", "surface.obj", "xyz")', "Unsupported export format: xyz"),
        ('export3d("cnt(x) + y", filename = "surface.stl", format = "ply2")', "Unsupported export format: ply2"),
        ('export3d("cnt(x) + y", "surface.")', "Unsupported export format: "),
        ('export3d("cnt(x) + y", "/proc/self/fdinfo/1")',
         "Failed to write /proc/self/fdinfo/1: No such file or directory"),
        ('export3d("cnt(x) + y", "/proc/self/status")', "Failed to write /proc/self/status: No such file or directory"),
        ('export3d("cnt(x) + y", "/proc/surface.stl")', "Failed to write /proc/surface.stl: No such file or directory"),
        ('export3d("cnt(x) + y", "/sys/surface.stl")', "Failed to write /sys/surface.stl: Permission denied"),
        ('export3d("cnt(x) + y", "/proc/nothing/a.log")',
         "Failed to write /proc/nothing/a.log: No such file or directory"),
    ],
    ids=["log", "unknown-upper-case", "third-argument", "format-keyword", "empty-extension", "fdinfo-entry",
         "proc-file", "proc-folder", "sys-folder", "name-before-format"],
)
def test_an_export_to_a_format_or_kernel_folder_it_cannot_write_samples_nothing(tmp_path, monkeypatch, call, message):
    monkeypatch.chdir(tmp_path)
    interpreter, calls = counting_interpreter()
    with pytest.raises(ValueError) as raised:
        interpreter.evaluate(f"use * from plot\n{call}")
    assert str(raised.value) == message
    assert calls == []
    assert os.listdir(tmp_path) == []


def test_a_name_of_the_longest_length_allowed_is_written(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    name = "n" * 251 + ".stl"
    interpreter, calls = counting_interpreter()
    interpreter.evaluate(f'use * from plot\nexport3d("cnt(x) + y", "./{name}")')
    assert len(calls) == 25 * 25
    assert os.listdir(tmp_path) == [name]


def export_as_another_user(folder, names):
    """For each name, the number of calls of `cnt` and the message of an export to it, run
    in `folder` by a user other than the superuser (a child process when the test runs as
    the superuser, whose writes folder permissions do not bind)."""

    def exports():
        found = []
        for name in names:
            interpreter, calls = counting_interpreter()
            try:
                interpreter.evaluate(f'use * from plot\nexport3d("cnt(x) + y", "{name}")')
                found.append((len(calls), None))
            except ValueError as error:
                found.append((len(calls), str(error)))
        return found

    if os.geteuid() != 0:
        previous = os.getcwd()
        os.chdir(folder)
        try:
            return exports()
        finally:
            os.chdir(previous)
    reading, writing = os.pipe()
    child = os.fork()
    if child == 0:
        status = 1
        try:
            os.close(reading)
            os.chdir(folder)
            os.setgid(65534)
            os.setuid(65534)
            os.write(writing, json.dumps(exports()).encode())
            status = 0
        finally:
            os._exit(status)
    os.close(writing)
    with os.fdopen(reading, "rb") as pipe:
        text = pipe.read().decode()
    deadline = time.monotonic() + 60
    while (waited := os.waitpid(child, os.WNOHANG))[0] == 0 and time.monotonic() < deadline:
        time.sleep(0.02)
    if waited[0] == 0:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        pytest.fail("the exporting child did not end within 60 s")
    assert os.waitstatus_to_exitcode(waited[1]) == 0
    return [tuple(row) for row in json.loads(text)]


def test_an_export_into_a_folder_that_cannot_be_searched_or_written_samples_nothing(tmp_path):
    folder = tmp_path / "work"
    folder.mkdir()
    (folder / "sealed").mkdir()  # may be searched, not written
    (folder / "closed").mkdir()  # may be written, not searched
    (folder / "open").mkdir()
    for path, mode in [(folder, 0o777), (folder / "sealed", 0o555), (folder / "closed", 0o666), (folder / "open", 0o777)]:
        os.chmod(path, mode)
    os.chmod(tmp_path, 0o755)
    found = export_as_another_user(folder, ["sealed/a.stl", "closed/a.stl", "open/a.stl"])
    assert found == [
        (0, "Failed to write sealed/a.stl: Permission denied"),
        (0, "Failed to write closed/a.stl: Permission denied"),
        (25 * 25, None),
    ]
    os.chmod(folder / "closed", 0o777)
    assert os.listdir(folder / "sealed") == [] and os.listdir(folder / "closed") == []
    assert os.listdir(folder / "open") == ["a.stl"]


# --- Ctrl-C while a plot samples ----------------------------------------------------

def slow_function(rounds):
    """A script function slow(x) = x that runs `rounds` 9999-step loops first."""
    return (
        "slow(x) =\n"
        f"  a = {rounds}\n"
        "  while a {\n"
        "    b = 9999\n"
        "    while b { b = b - 1 }\n"
        "    a = a - 1\n"
        "  }\n"
        "  x\n"
    )


@pytest.fixture(scope="module")
def slow_source():
    """slow(x) taking about 20 ms a call, so that 625 samples take about 12 s."""
    interpreter = Interpreter()
    interpreter.evaluate(slow_function(4))
    per_call = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        interpreter.evaluate("slow(1)")
        per_call = min(per_call, time.perf_counter() - start)
    return slow_function(max(1, int(4 * 0.02 / per_call)))


@pytest.mark.parametrize(
    "call",
    ['export3d("slow (x)", "i.stl")', 'plot3d("slow (x)")', 'plot_field("slow (x)", "0")'],
    ids=["export3d", "plot3d", "plot_field"],
)
def test_ctrl_c_ends_the_sampling_at_once_and_writes_nothing(tmp_path, monkeypatch, slow_source, call, default_sigint):
    monkeypatch.chdir(tmp_path)
    interpreter = Interpreter()
    interpreter.evaluate("use * from plot\n" + slow_source)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            interpreter.evaluate(call)
    finally:
        timer.cancel()
    # A sample point counted 0 for every later interrupted point: seconds more.
    assert time.perf_counter() - start < 1.5
    assert os.listdir(tmp_path) == []
