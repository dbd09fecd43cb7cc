"""The engine module: built beside _core, over the same classes."""

import pathlib
import sys
import tomllib

import pytest

import quelt_redact
from quelt_redact import _core, _engine

PM = _core.PatternMatch


def test_engine_is_an_abi3_module_of_the_package():
    assert pathlib.Path(_engine.__file__).name.endswith(".abi3.so")
    assert pathlib.Path(_engine.__file__).parent == pathlib.Path(_core.__file__).parent


@pytest.mark.skipif(sys.version_info < (3, 11), reason="tomllib")
def test_version_is_the_one_of_pyproject():
    pyproject = pathlib.Path(__file__).parents[1] / "pyproject.toml"
    version = tomllib.loads(pyproject.read_text(encoding="utf-8"))["project"]["version"]
    assert _engine.version() == version == quelt_redact.__version__


def test_matches_it_builds_are_core_pattern_matches():
    found = [PM("13812345678", "phone", 3, 14, 0.3, 2), PM("a", "t", 0, 1)]
    shifted = _engine.shift_matches(found, 10)
    assert all(type(m) is PM for m in shifted)
    assert shifted == [PM("13812345678", "phone", 13, 24), PM("a", "t", 10, 11)]
    assert [(m.confidence, m.layer) for m in shifted] == [(0.3, 2), (1.0, 0)]
    # what _core reads, _engine reads, and the other way round
    assert _core.merge_entities(shifted) == _engine.shift_matches(_core.merge_entities(found), 10)


def test_shift_back_and_its_limits():
    assert _engine.shift_matches([PM("a", "t", 5, 6)], -5) == [PM("a", "t", 0, 1)]
    assert _engine.shift_matches([], -3) == []
    with pytest.raises(ValueError, match="^offset moves a match before the start of the text$"):
        _engine.shift_matches([PM("a", "t", 5, 6), PM("b", "t", 2, 3)], -3)
    with pytest.raises(ValueError, match="past the largest offset"):
        _engine.shift_matches([PM("a", "t", 0, 2**64 - 1)], 1)


@pytest.mark.parametrize("args, param", [
    (([("a", "t", 0, 1)], 0), "matches"),
    (("not a list", 0), "matches"),
    (([], 1.5), "offset"),
    (([], "1"), "offset"),
])
def test_argument_errors_name_the_parameter(args, param):
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        _engine.shift_matches(*args)


def test_the_shared_argument_matcher_words_errors_as_core_does():
    with pytest.raises(TypeError, match=r"^shift_matches\(\) missing required argument 'offset' \(pos 2\)$"):
        _engine.shift_matches([])
    with pytest.raises(TypeError, match=r"^version\(\) takes no positional arguments$"):
        _engine.version(1)
    with pytest.raises(OverflowError):
        _engine.shift_matches([], 2**63)
