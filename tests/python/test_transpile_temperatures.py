"""Vectors of temperatures, temperature differences and unit powers in generated programs:
every target writes what the script gives or refuses it, never a different value.
Refusals carry the script's own message. The stand-in runtimes know no unit with an
offset, so programs holding temperatures are checked by what the generator writes; the
others are compiled and run by each target's toolchain and compared with the script."""

import re

import pytest

from codegen_runs import TARGETS, batched_runs, generate, mismatch, need_tool

POWER = "a unit's power must be a number: write 9.81 m/s^2, or (9.81 m/s)^n for the power of the value"

# name, source, the refusal every target gives (None: each target writes every element
# as a literal in the unit the script gives it, or refuses).
WRITTEN = [
    ("a-vector-of-temperatures", "x = [20, 22, 21] degC\nx", None),
    ("a-named-vector-before-a-temperature-unit", "v = [20, 22]\ny = (v) degC\ny", None),
    ("a-vector-of-temperature-literals", "x = [20 degC, 22 degC]\nx", None),
    ("a-difference-to-fahrenheit", "x = 15 delta_degC => degF\nx",
     "15 delta_degC is a temperature difference: convert it to delta_degF"),
    ("a-difference-less-a-temperature", "x = 15 delta_degC - 20 degC\nx", "Unit mismatch"),
    ("a-name-as-a-units-power", "n = 2\nx = 9.81 m/s^n\nx", POWER),
    ("a-vector-before-a-grouped-temperature-unit", "x = [20, 22] (degC)\nx", None),
    ("a-vector-before-a-temperature-unit-to-the-power-one", "x = [20, 22] degC^1\nx", None),
    ("a-call-before-a-temperature-unit", "use * from array\nx = linspace(20, 22, 2) degC\nx", None),
]

RUNS = [
    ("a-group-with-a-negative-power", "x = 2 (m/s)^-1\ny = x * (3 m/s)\ny"),
    ("a-group-with-a-negative-power-times-a-length", "x = 2.4 (s)^-1\nd = x * (0.5 s)\nd"),
    ("a-reciprocal-unit-after-a-number", "x = 120 1/s\nn = x * (30 s)\nn"),
    ("a-conversion-to-a-reciprocal-unit", "x = 4 Hz => 1/s\ny = x * (3 s)\ny"),
]


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source", "refusal"), WRITTEN, ids=[name for name, _, _ in WRITTEN])
def test_targets_write_temperatures_as_the_script_gives_them_or_refuse(target, name, source, refusal, tmp_path):
    need_tool()
    text, refused = generate(source, target, tmp_path, name.replace("-", "_"))
    if refusal is not None:
        assert text is None and refusal in refused
    elif text is not None:
        # Every temperature the script holds is written as a literal of its own unit.
        assert len(re.findall(r'2[02](?:\.0)?, "degC"', text)) == 2, text


@pytest.fixture(scope="module")
def outcomes(tmp_path_factory):
    return batched_runs(tmp_path_factory, [source for _, source in RUNS])


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize(("name", "source"), RUNS, ids=[name for name, _ in RUNS])
def test_a_group_with_a_negative_power_runs_as_the_script_gives_it(target, name, source, outcomes):
    index = [row for row, _ in RUNS].index(name)
    assert mismatch(source, outcomes(target)[index]) == ""
