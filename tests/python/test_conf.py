"""korvane.conf in the working directory, read after the compiled-in configuration by
every UnitRegistry.from_conf(): its units, and the warnings on standard error."""

import pytest

from korvane._core import RationalUnit, UnitRegistry


@pytest.fixture
def conf(tmp_path, monkeypatch):
    """Writes korvane.conf (bytes or text) into a fresh working directory."""
    monkeypatch.chdir(tmp_path)

    def write(content):
        path = tmp_path / "korvane.conf"
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
        return path

    return write


def from_conf_with_stderr(capfd):
    capfd.readouterr()
    registry = UnitRegistry.from_conf()
    return registry, capfd.readouterr().err


def invalid(key, value):
    return f"korvane.conf: invalid {key} '{value}'; keeping default\n"


@pytest.mark.parametrize(
    ("line", "warning"),
    [
        ("max_loop_iterations = +5", ""),
        ("max_loop_iterations = -5", invalid("max_loop_iterations", "-5")),
        ("max_loop_iterations = 1e6", invalid("max_loop_iterations", "1e6")),
        ("max_loop_iterations = 18446744073709551615", ""),
        ("max_loop_iterations = 18446744073709551616", invalid("max_loop_iterations", "18446744073709551616")),
        ("max_loop_iterations =   ", invalid("max_loop_iterations", "")),
        ("parallel_threshold = 5000 # note", invalid("parallel_threshold", "5000 # note")),
        ("max_pipeline_steps = 0x10", invalid("max_pipeline_steps", "0x10")),
        ("propagation_mode = MONTE_CARLO", ""),
        ("propagation_mode =  montecarlo ", ""),
        (
            "propagation_mode = fast",
            "korvane.conf: unknown propagation mode 'fast', expected one of: correlated, uncorrelated, "
            "monte_carlo, unscented; keeping correlated\n",
        ),
        ("Max_Loop_Iterations = -5", ""),
        ("mkml_recursion_limit = lots", ""),
    ],
    ids=["plus-sign", "minus-sign", "exponent", "largest", "one-too-large", "empty", "inline-comment", "hex",
         "mode-upper-case", "mode-alias", "unknown-mode", "key-case-matters", "unread-key"],
)
def test_settings_lines_warn_on_standard_error_exactly(conf, capfd, line, warning):
    conf(f"[Settings]\n{line}\n")
    _, err = from_conf_with_stderr(capfd)
    assert err == warning


def test_the_warnings_come_again_on_every_build(conf, capfd):
    conf("[Settings]\nmax_loop_iterations = -1\nparallel_threshold = x\n")
    expected = invalid("max_loop_iterations", "-1") + invalid("parallel_threshold", "x")
    assert from_conf_with_stderr(capfd)[1] == expected
    assert from_conf_with_stderr(capfd)[1] == expected


def test_carriage_return_line_ends_read_like_line_feeds(conf, capfd):
    text = "[Settings]\nmax_loop_iterations = -5\n[Units]\nfoo = 2 m [foo, foos]\n"
    conf(text)
    lf, lf_err = from_conf_with_stderr(capfd)
    conf(text.replace("\n", "\r\n"))
    crlf, crlf_err = from_conf_with_stderr(capfd)
    assert crlf_err == lf_err == invalid("max_loop_iterations", "-5")
    assert crlf.get_unit("foos") == lf.get_unit("foos") == RationalUnit({"m": 1}, scale=2.0)
    assert repr(crlf.get_unit("foos")) == "foo"


def test_a_section_line_with_a_trailing_comment_keeps_the_previous_section(conf, capfd):
    conf("[Settings]\n[Units] # lengths\nfoo = 2, L, [foo]\n[Units]\nqux = 3, L, [qux]\n")
    registry, err = from_conf_with_stderr(capfd)
    assert err == ""
    assert registry.contains("foo") is False
    assert registry.get_unit("qux") == RationalUnit({"m": 1}, scale=3.0)


def test_a_new_dimension_letter_makes_a_base_unit(conf, capfd):
    conf("[Units]\neuro = 1.0, X, [EUR, euro]\ncent = 0.01, X, [ct, cents]\n")
    registry, err = from_conf_with_stderr(capfd)
    assert err == ""
    assert registry.get_unit("euro") == RationalUnit({"EUR": 1})
    assert registry.get_unit("cents") == RationalUnit({"EUR": 1}, scale=0.01)
    assert registry.get_unit("kEUR") == RationalUnit({"EUR": 1}, scale=1000.0)
    # The compiled-in text is still underneath.
    assert registry.get_unit("km") == RationalUnit({"m": 1}, scale=1000.0)


@pytest.mark.parametrize("micro", ["\u00b5", "\u03bc", "u"], ids=["micro-sign", "greek-mu", "ascii"])
def test_a_definition_in_the_file_reads_the_micro_prefix_in_each_spelling(conf, capfd, micro):
    conf(f"[Units]\nbigcap = 2.0, M^-1*L^-2*T^4*I^2, {micro}F, [bigcap]\nmicrogal = 1.0, L*T^-2, {micro}Gal, [uGal2]\n")
    registry, err = from_conf_with_stderr(capfd)
    assert err == ""
    assert registry.get_unit("bigcap") == RationalUnit({"A": 2, "kg": -1, "m": -2, "s": 4}, scale=2e-6)
    assert registry.get_unit("uGal2") == RationalUnit({"m": 1, "s": -2}, scale=1e-8)


def test_file_entries_override_and_add_to_the_compiled_in_text(conf, capfd):
    conf(
        "[Prefixes]\nkibi = Ki, 1024\n[Units]\nfoot = 0.3, L, [ft]\n"
        "[Categories]\nlength = [\"ft\"]\n[Constants]\nanswer = 42 1, a note\n"
    )
    registry, _ = from_conf_with_stderr(capfd)
    assert registry.get_unit("ft") == RationalUnit({"m": 1}, scale=0.3)
    assert registry.get_unit("Kim") == RationalUnit({"m": 1}, scale=1024.0)
    assert registry.get_prefixes()["Ki"] == 1024.0
    assert registry.get_categories()["length"] == ["ft"]
    assert registry.get_constants_meta()["answer"] == ("42 1", "a note", None)
    assert len(registry.get_constants_meta()) == 412


def test_a_changed_file_is_read_at_the_next_build(conf, capfd):
    conf("[Units]\nfoo = 2, L, [foo]\n")
    first, _ = from_conf_with_stderr(capfd)
    conf("[Units]\nfoo = 3, L, [foo]\n")  # same length, other bytes
    second, _ = from_conf_with_stderr(capfd)
    conf("[Units]\nfoo = 3, T, [foo]\n[Settings]\nmax_pipeline_steps = no\n")
    third, err = from_conf_with_stderr(capfd)
    assert first.get_unit("foo") == RationalUnit({"m": 1}, scale=2.0)
    assert second.get_unit("foo") == RationalUnit({"m": 1}, scale=3.0)
    assert third.get_unit("foo") == RationalUnit({"s": 1}, scale=3.0)
    assert err == invalid("max_pipeline_steps", "no")


def test_a_removed_or_unreadable_file_leaves_the_compiled_in_text(conf, capfd):
    path = conf("[Units]\nfoo = 2, L, [foo]\n")
    assert from_conf_with_stderr(capfd)[0].contains("foo") is True
    path.unlink()
    registry, err = from_conf_with_stderr(capfd)
    assert (registry.contains("foo"), err) == (False, "")

    conf(b"[Settings]\nmax_loop_iterations = -5\n[Units]\nfoo = 2, L, [foo]\n# \xff\n")
    registry, err = from_conf_with_stderr(capfd)
    assert (registry.contains("foo"), err) == (False, "")

    path.unlink()
    path.mkdir()
    registry, err = from_conf_with_stderr(capfd)
    assert (registry.contains("foo"), err) == (False, "")


def test_registries_built_earlier_do_not_change_with_the_file(conf, capfd):
    conf("[Units]\nfoo = 2, L, [foo]\n")
    earlier, _ = from_conf_with_stderr(capfd)
    conf("[Units]\nqux = 2, L, [qux]\n")
    later, _ = from_conf_with_stderr(capfd)
    assert (earlier.contains("foo"), earlier.contains("qux")) == (True, False)
    assert (later.contains("foo"), later.contains("qux")) == (False, True)
