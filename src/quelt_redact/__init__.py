"""Find personal data in text, replace it before it reaches a language model,
and put it back into the answer afterwards."""

from . import _core

__all__ = ["_core"]
__version__ = "0.1.0"
