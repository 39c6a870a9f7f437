"""tokenize_kvn_expression: the expression tokenizer's tokens as (kind, text, byte offset)
tuples, and its failures as ValueError with the tokenizer's message."""

import pytest

import korvane._core as core


@pytest.mark.parametrize(
    ("stmt", "tokens"),
    [
        ("a ± 1", [("IDENT", "a", 0), ("OP", "±", 2), ("NUMBER", "1", 5)]),
        ("", []),
        ("  # only a comment", []),
        ("x²+y⁻¹", [("IDENT", "x²", 0), ("OP", "+", 3), ("IDENT", "y", 4), ("SUP", "⁻¹", 5)]),
        ("√x", [("SQRT", "√", 0), ("IDENT", "x", 3)]),
        ("1..5", [("NUMBER", "1.", 0), ("NUMBER", ".5", 2)]),
        ("f''(x)", [("IDENT", "f''", 0), ("OP", "(", 3), ("IDENT", "x", 4), ("OP", ")", 5)]),
        ("'say \"hi\"'", [("STRING", 'say "hi"', 0)]),
        ("a × b ÷ c", [("IDENT", "a", 0), ("OP", "*", 2), ("IDENT", "b", 5), ("OP", "/", 7), ("IDENT", "c", 10)]),
        ("```raw```", [("STRING", "raw", 0), ("OP", "```", 0)]),
        ("1e999", [("NUMBER", "1e999", 0)]),
    ],
    ids=["plus-minus", "empty", "comment", "superscripts", "root", "range-dots", "primes", "single-quoted",
         "times-divide", "raw-block", "huge-number"],
)
def test_tokens(stmt, tokens):
    assert core.tokenize_kvn_expression(stmt) == tokens


def test_keyword_argument():
    assert core.tokenize_kvn_expression(stmt="x") == [("IDENT", "x", 0)]


@pytest.mark.parametrize(
    ("stmt", "message"),
    [
        ('"abc', "Unclosed string literal starting at column 0"),
        ("a ± $", "Unexpected character '$' at column 5 in: '\"a ± $\"'"),
        ("2·x", "Unexpected character '·' at column 1 in: '\"2·x\"'"),
    ],
    ids=["unclosed-string", "dollar", "middle-dot"],
)
def test_refused_text_raises_value_error(stmt, message):
    with pytest.raises(ValueError) as raised:
        core.tokenize_kvn_expression(stmt)
    assert str(raised.value) == message


@pytest.mark.parametrize("argument", [5, None, b"x", ["x"]], ids=["int", "none", "bytes", "list"])
def test_non_str_argument_raises_type_error_naming_stmt(argument):
    with pytest.raises(TypeError, match=r"argument 'stmt'"):
        core.tokenize_kvn_expression(argument)


def test_signature_is_the_whole_docstring():
    assert core.tokenize_kvn_expression.__text_signature__ == "(stmt)"
    assert core.tokenize_kvn_expression.__doc__ is None or core.tokenize_kvn_expression.__doc__ == ""
    assert core.tokenize_kvn_expression.__module__ == "korvane._core"


def test_int_argument_message():
    with pytest.raises(TypeError) as raised:
        core.tokenize_kvn_expression(5)
    assert str(raised.value) == "argument 'stmt': 'int' object cannot be converted to 'PyString'"
