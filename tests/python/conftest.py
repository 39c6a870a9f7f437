"""Fixtures shared by the module's tests."""

import signal

import pytest

from korvane._core import UnitRegistry


@pytest.fixture
def uncorrelated(tmp_path, monkeypatch):
    """Runs a test under the uncorrelated propagation mode, set the way users set it: a
    korvane.conf in the working directory, read by UnitRegistry.from_conf(). Afterwards
    the file goes and the compiled-in text restores the correlated mode."""
    monkeypatch.chdir(tmp_path)
    conf = tmp_path / "korvane.conf"
    conf.write_text("[Settings]\npropagation_mode = uncorrelated\n")
    UnitRegistry.from_conf()
    yield
    conf.unlink()
    UnitRegistry.from_conf()


@pytest.fixture
def default_sigint():
    """Python's own SIGINT handler, raising KeyboardInterrupt, for a test that sends itself
    SIGINT: a run started with SIGINT ignored (nohup, a background job of a shell) would
    otherwise never see the signal. The handler found before comes back afterwards."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)
