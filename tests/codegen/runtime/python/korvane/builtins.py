"""The built-ins of the generated prelude, as far as the test corpus needs them."""

__all__ = ["vector", "gradient", "trapz", "solve", "deriv", "integral"]


def vector(*items):
    return list(items)


def _absent(name):
    def missing(*args, **kwargs):
        raise NotImplementedError(f"the test runtime has no {name}")

    missing.__name__ = name
    return missing


gradient = _absent("gradient")
trapz = _absent("trapz")
solve = _absent("solve")
deriv = _absent("deriv")
integral = _absent("integral")
