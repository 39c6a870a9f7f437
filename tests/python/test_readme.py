"""The README's Python examples run as written, and every value that a comment after
an expression states is the value the code gives: the repr of the result, or
"SomeError: message" for the exception it raises. So the README cannot drift from the
module."""

import ast
import io
import pathlib
import re
import tokenize

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
BLOCK = re.compile(r"^( *)```python\n(.*?)^\1```", re.S | re.M)
RAISES = re.compile(r"^(\w+(?:Error|Exception)): (.*)$")


def examples():
    """Each ```python block of the README, unindented, with its first line's number."""
    text = README.read_text(encoding="utf-8")
    found = []
    for match in BLOCK.finditer(text):
        indent = len(match.group(1))
        code = "\n".join(line[indent:] for line in match.group(2).splitlines())
        found.append((text.count("\n", 0, match.start()) + 1, code))
    return found


def stated_values(code):
    """The comment that ends each line of `code`, by line number."""
    comments = {}
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        if token.type == tokenize.COMMENT:
            comments[token.start[0]] = token.string[1:].strip()
    return comments


def test_the_readme_has_python_examples():
    assert len(examples()) >= 4


@pytest.mark.parametrize("code", [pytest.param(code, id=f"README line {line}") for line, code in examples()])
def test_readme_example_gives_the_values_its_comments_state(code):
    stated = stated_values(code)
    namespace = {}
    checked = 0
    for statement in ast.parse(code).body:
        expected = stated.get(statement.end_lineno)
        if expected is None or not isinstance(statement, ast.Expr):
            exec(compile(ast.Module([statement], type_ignores=[]), str(README), "exec"), namespace)
            continue
        expression = compile(ast.Expression(statement.value), str(README), "eval")
        raised = RAISES.match(expected)
        if raised:
            with pytest.raises(Exception) as error:
                eval(expression, namespace)
            assert (type(error.value).__name__, str(error.value)) == raised.groups()
        else:
            assert repr(eval(expression, namespace)) == expected
        checked += 1
    assert checked > 0, "an example states no value"
