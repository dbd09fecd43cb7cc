"""Find personal data in text, replace it before it reaches a language model,
and put it back into the answer afterwards.

    >>> from quelt_redact import Redactor
    >>> r = Redactor().redact("我的手机号是13812345678")
    >>> r.restore(r.text)
    '我的手机号是13812345678'
"""

from . import _core, _engine
from ._check import AnswerWarning, RestoreReport
from ._config import ConfigError
from ._conversation import Conversation
from ._core import PatternMatch, ShakeRng
from ._errors import InternalError, KeyFileError, SecurityWarning
from ._options import LANGUAGES, SALT_ENV, STRATEGIES, Detector, Faker
from ._redaction import Redaction
from ._redactor import Redactor
from ._types import EntityType, entity_types
from ._warnings import RedactionWarning

__all__ = [
    "LANGUAGES",
    "SALT_ENV",
    "STRATEGIES",
    "AnswerWarning",
    "ConfigError",
    "Conversation",
    "Detector",
    "EntityType",
    "Faker",
    "InternalError",
    "KeyFileError",
    "PatternMatch",
    "Redaction",
    "RedactionWarning",
    "Redactor",
    "RestoreReport",
    "SecurityWarning",
    "ShakeRng",
    "_core",
    "entity_types",
]
__version__ = _engine.version()
