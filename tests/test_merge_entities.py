"""merge_entities: overlap removal by length, then confidence, against the last kept span."""

import pytest

from quelt_redact import _core

PM = _core.PatternMatch


def span(start, end, conf=1.0, type_="t", text=None, layer=0):
    return PM(text if text is not None else f"{start}-{end}", type_, start, end, conf, layer)


def spans(result):
    return [(m.start, m.end) for m in result]


@pytest.mark.parametrize(
    ("given", "kept"),
    [
        ([], []),
        ([(0, 5)], [(0, 5)]),
        ([(0, 5), (5, 9)], [(0, 5), (5, 9)]),  # touching spans do not overlap
        ([(5, 9), (0, 5)], [(0, 5), (5, 9)]),
        ([(0, 10), (2, 5)], [(0, 10)]),
        ([(2, 5), (0, 10)], [(0, 10)]),
        ([(0, 5), (3, 10), (9, 20)], [(9, 20)]),  # a chain: each newcomer meets the winner only
        ([(9, 20), (3, 10), (0, 5)], [(9, 20)]),
        ([(0, 10), (5, 5)], [(0, 10)]),  # an empty span inside is dropped
        ([(0, 10), (0, 0)], [(0, 10), (0, 0)]),  # at the start it is kept, after the longer
        ([(0, 10), (0, 0), (2, 5)], [(0, 10), (0, 0), (2, 5)]),
        ([(30, 40), (0, 3), (10, 20), (15, 16)], [(0, 3), (10, 20), (30, 40)]),
    ],
)
def test_spans_kept(given, kept):
    assert spans(_core.merge_entities([span(s, e) for s, e in given])) == kept


def test_longer_wins_whatever_the_confidence():
    (m,) = _core.merge_entities([span(0, 10, 0.1), span(2, 5, 1.0)])
    assert (m.start, m.end, m.confidence) == (0, 10, 0.1)
    (m,) = _core.merge_entities([span(0, 5, 1.0), span(3, 10, 0.1)])
    assert (m.start, m.end) == (3, 10)


@pytest.mark.parametrize("order", [(0.5, 0.9), (0.9, 0.5)])
def test_equal_spans_keep_the_more_confident(order):
    (m,) = _core.merge_entities([span(0, 5, c) for c in order])
    assert m.confidence == 0.9


def test_equal_spans_of_equal_confidence_keep_the_first():
    (m,) = _core.merge_entities([span(0, 5, 0.7, text="first"), span(0, 5, 0.7, text="second")])
    assert m.text == "first"


def test_nan_confidence_lets_the_newcomer_in():
    (m,) = _core.merge_entities([span(0, 5, 1.0, text="a"), span(0, 5, float("nan"), text="b")])
    assert m.text == "b"
    (m,) = _core.merge_entities([span(0, 5, float("nan"), text="a"), span(0, 5, 1.0, text="b")])
    assert m.text == "b"


def test_types_compete_and_the_winner_keeps_its_fields():
    phone = span(0, 11, 1.0, "phone", "13900001111", layer=3)
    ident = span(2, 8, 1.0, "id_number", "900001", layer=7)
    (m,) = _core.merge_entities([ident, phone])
    assert (m.type, m.text, m.layer, m.start, m.end) == ("phone", "13900001111", 3, 0, 11)


def test_end_below_start_counts_as_very_long():
    odd = span(5, 2, 0.1, text="odd")
    # The unsigned length is close to 2**64: it beats the visibly longer span it overlaps...
    assert [m.text for m in _core.merge_entities([span(0, 100), odd])] == ["odd"]
    # ...and sorts first among equal starts; [5, 50) then does not overlap it (5 < 2 is false).
    assert [m.text for m in _core.merge_entities([span(5, 50), odd])] == ["odd", "5-50"]


def test_result_is_new_objects_and_inputs_are_untouched():
    given = (span(0, 5, 0.5), span(0, 5, 0.9), span(7, 9))
    result = _core.merge_entities(given)
    assert isinstance(result, list)
    assert all(r is not g for r in result for g in given)
    assert [(m.start, m.end, m.confidence) for m in given] == [(0, 5, 0.5), (0, 5, 0.9), (7, 9, 1.0)]
    assert result == [given[1], given[2]]


@pytest.mark.parametrize("bad", ["abc", 5, None, {0: span(0, 1)}, [span(0, 1), (0, 1)], [object()]])
def test_wrong_arguments_raise_type_error_naming_entities(bad):
    with pytest.raises(TypeError, match="entities"):
        _core.merge_entities(bad)


def test_errors_while_iterating_propagate():
    class Broken:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            raise RuntimeError("boom")

    with pytest.raises(RuntimeError, match="boom"):
        _core.merge_entities(Broken())


def test_keyword_argument_and_arity():
    assert spans(_core.merge_entities(entities=[span(1, 2)])) == [(1, 2)]
    with pytest.raises(TypeError):
        _core.merge_entities()
    with pytest.raises(TypeError):
        _core.merge_entities([], [])
