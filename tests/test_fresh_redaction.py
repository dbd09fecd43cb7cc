"""The Redaction of a text redacted alone is built by a short path: it must be
the object the general path builds, in every way a caller can look at it."""

import copy
import dataclasses
import pickle
import warnings

import pytest

from quelt_redact import Redactor
from quelt_redact._redactor import _fresh_redaction, _redaction

TEXTS = [
    "",
    "nothing personal here",
    "hi, I'm Ann Lee, reach me at (415) 555-2671 or ann.lee@example.com",
    "客户张伟，身份证11010519491231002X，手机13812345678，邮箱zw@example.cn",
    "card 4111 1111 1111 1111 / 4111 1111 1111 1111, IBAN DE89370400440532013000",
    "我妈妈在家，电话13812345678",
]


@pytest.mark.parametrize("config", [{"salt": 4}, {"salt": 4, "strategies": {"self_reference": "keep"}}], ids=["default", "refused keep"])
@pytest.mark.parametrize("text", TEXTS)
def test_short_path_builds_the_general_paths_redaction(config, text):
    redactor = Redactor(**config)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result = redactor._engine.redact(text)
    fast, general = _fresh_redaction(result), _redaction(result, {}, {})
    if config.get("strategies") and "妈妈" in text:
        assert fast.warnings  # the refused keep is noted
    assert vars(fast) == vars(general)
    assert fast == general and hash(fast) == hash(general) and repr(fast) == repr(general)
    assert dataclasses.asdict(fast) == dataclasses.asdict(general)
    assert pickle.loads(pickle.dumps(fast)) == general
    assert copy.deepcopy(fast) == general
    assert fast.restore(fast.text) == general.restore(general.text) == text
    assert fast.to_dict() == general.to_dict()
    with pytest.raises(dataclasses.FrozenInstanceError):
        fast.text = "changed"
    with pytest.raises(TypeError):
        fast.key["x"] = "y"
