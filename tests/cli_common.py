"""What the command-line test modules share: one message with two originals, a fixed salt, the message as a file."""

import pytest

from quelt_redact import SALT_ENV

MESSAGE = "我的手机号是13812345678，邮箱 alice@corp.cn\n"
ORIGINALS = ("13812345678", "alice@corp.cn")
CLI_SALT = "cli-tests"


@pytest.fixture(autouse=True)
def _fixed_salt(monkeypatch):
    monkeypatch.setenv(SALT_ENV, CLI_SALT)


@pytest.fixture
def message(tmp_path):
    path = tmp_path / "message.txt"
    path.write_text(MESSAGE, encoding="utf-8")
    return path
