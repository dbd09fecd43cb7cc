"""The Python composition of the redaction pipeline, as the reference of the engine.

It chains the module's single-purpose functions the way the package did before
the whole redaction became one native call; the engine must agree with it.
"""

from quelt_redact._composition import Composition as ReferenceRedactor

__all__ = ["ReferenceRedactor"]
