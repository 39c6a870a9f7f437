"""The checkout's own virtual environment, .venv/, which scripts/install.sh makes when the
system manages python3 (Debian's own interpreter, which pip refuses to install into):
scripts/python_env.sh activates it for the scripts when no other is active, and
examples/tour.py runs in it when the python3 that starts the tour lacks the package."""

import os
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

import korvane._core as core

REPO = Path(__file__).resolve().parents[2]


def checkout(root, with_venv):
    """A checkout holding the scripts and the tour, with a .venv/ of this interpreter
    that sees the packages this run sees (the module among them) when `with_venv`."""
    shutil.copytree(REPO / "scripts", root / "scripts")
    shutil.copytree(REPO / "examples", root / "examples")
    if with_venv:
        venv.EnvBuilder(with_pip=False).create(root / ".venv")
        site = Path(subprocess.check_output([root / ".venv" / "bin" / "python3", "-c",
                                             "import sysconfig; print(sysconfig.get_path('purelib'))"], text=True).strip())
        paths = [path for path in sys.path if path.endswith("-packages")]
        (site / "this_run.pth").write_text("\n".join(paths) + "\n")
    return root


def without_active_venv():
    env = {key: value for key, value in os.environ.items() if key != "VIRTUAL_ENV"}
    return env


def python3_after_sourcing(root, env):
    command = 'source scripts/python_env.sh && command -v python3 && echo "${VIRTUAL_ENV:-none}"'
    result = subprocess.run(["bash", "-c", command], cwd=root, env=env, capture_output=True, text=True, check=True)
    return result.stdout.splitlines()


@pytest.mark.parametrize(
    "with_venv, active, expected",
    [
        pytest.param(True, None, ".venv", id="the checkout's venv when none is active"),
        pytest.param(True, "/elsewhere/env", "PATH", id="an active venv stays"),
        pytest.param(False, None, "PATH", id="no checkout venv: python3 from PATH"),
    ],
)
def test_the_scripts_work_in_the_checkouts_venv_when_no_other_is_active(tmp_path, with_venv, active, expected):
    root = checkout(tmp_path, with_venv)
    env = without_active_venv()
    if active is not None:
        env["VIRTUAL_ENV"] = active
    python3, virtual_env = python3_after_sourcing(root, env)
    if expected == ".venv":
        assert (python3, virtual_env) == (str(root / ".venv" / "bin" / "python3"), str(root / ".venv"))
    else:
        assert (python3, virtual_env) == (shutil.which("python3", path=env["PATH"]), active or "none")


def interpreter_is_managed(bin_dir, folder):
    """What python_env.sh says of the python3 in `bin_dir` (put first on PATH; a link
    elsewhere would leave the virtual environment it belongs to), sourced in `folder`,
    which holds no .venv/ to activate in its place."""
    assert (bin_dir / "python3").exists()
    env = dict(without_active_venv(), PATH=f"{bin_dir}:{os.environ['PATH']}")
    command = f"source '{REPO / 'scripts' / 'python_env.sh'}' && python3_is_externally_managed"
    return subprocess.run(["bash", "-c", command], cwd=folder, env=env).returncode == 0


def test_this_runs_interpreter_is_not_externally_managed(tmp_path):
    assert not interpreter_is_managed(Path(sys.executable).parent, tmp_path)


SYSTEM_PYTHON = Path("/usr/bin/python3")


@pytest.mark.skipif(
    not SYSTEM_PYTHON.exists()
    or not list(Path("/usr/lib").glob("python3*/EXTERNALLY-MANAGED")),
    reason="no system python3 that the system manages",
)
def test_the_system_python_is_externally_managed(tmp_path):
    assert interpreter_is_managed(SYSTEM_PYTHON.parent, tmp_path)


def run_tour(root):
    # -S: no site-packages, so this interpreter cannot import the package.
    return subprocess.run([sys.executable, "-S", str(root / "examples" / "tour.py")], cwd=root,
                          env=without_active_venv(), capture_output=True, text=True, timeout=300)


def test_the_tour_runs_again_in_the_checkouts_venv_when_python3_lacks_the_package(tmp_path):
    result = run_tour(checkout(tmp_path, with_venv=True))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[0] == f"korvane._core {core.__version__}"


def test_the_tour_without_a_checkout_venv_fails_on_the_import(tmp_path):
    result = run_tour(checkout(tmp_path, with_venv=False))
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == "ModuleNotFoundError: No module named 'korvane'"
