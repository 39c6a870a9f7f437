"""The built-ins of the generated prelude, as far as the test corpus needs them. The calc
members run in the module under test (korvane._core, found past this stand-in on the
path): the member is called by a script with the arguments the generated code passes, so
a generated call gives what the script's call gives."""

import importlib.machinery
import os
import sys

import korvane

__all__ = ["vector", "gradient", "trapz", "solve", "deriv", "integral"]


def vector(*items):
    return list(items)


def _absent(name):
    def missing(*args, **kwargs):
        raise NotImplementedError(f"the test runtime has no {name}")

    missing.__name__ = name
    return missing


def _core():
    """The extension module of the package this stand-in shadows."""
    stand_in = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    others = [entry for entry in sys.path if os.path.abspath(entry or os.curdir) != stand_in]
    real = importlib.machinery.PathFinder.find_spec("korvane", others)
    if real is None or not real.submodule_search_locations:
        raise ImportError("the package under test is not installed")
    for location in real.submodule_search_locations:
        if location not in korvane.__path__:
            korvane.__path__.append(location)
    from korvane import _core

    return _core


def _script_text(value):
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, korvane.Quantity):
        return f"({value.value!r} {value.unit})" if value.unit else f"({value.value!r})"
    raise TypeError(f"the test runtime passes no {type(value).__name__} to a calc member")


def _calc(name):
    def member(*args):
        core = _core()
        source = f"use {name} from calc\n{name}({', '.join(map(_script_text, args))})"
        value = core.Interpreter().evaluate(source)[-1]
        if isinstance(value, core.Quantity):
            return korvane.Q_(value.mean, str(value.unit))
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return korvane.Q_(value, "")
        return value

    member.__name__ = name
    return member


gradient = _absent("gradient")
trapz = _absent("trapz")
solve = _calc("solve")
deriv = _calc("deriv")
integral = _calc("integral")
