"""korvane: physical quantities with units and uncertainties."""

from korvane import _core
from korvane._core import __version__

__all__ = ["__version__"]
