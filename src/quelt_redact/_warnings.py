"""Structured notes about one redaction: what happened, to which type, how often; never a value."""

from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass, field
from typing import Final

KEEP_REFUSED: Final = "keep_refused"
REALISTIC_FALLBACK: Final = "realistic_fallback"
LABEL_FALLBACK: Final = "label_fallback"
REPLACEMENT_IN_TEXT: Final = "replacement_in_text"
FAKES_RAN_OUT: Final = "fakes_ran_out"
LABEL_NUMBERING_CONTINUED: Final = "label_numbering_continued"
MATCH_LIMIT: Final = "match_limit"

# One line per kind, the per-type part filled in by _describe.
_TEXTS: Final = {
    KEEP_REFUSED: "'keep' refused for {} outside keep_whitelist; replaced with the type's default strategy",
    REALISTIC_FALLBACK: "no realistic fake could be made for {}; used the category label instead",
    LABEL_FALLBACK: "no table or pattern gives a label for {}; used a label made from the type name",
    REPLACEMENT_IN_TEXT: "replacements for {} also occur in the text as written; restore will change them",
    FAKES_RAN_OUT: "the realistic fakes ran out for {}; they got the type's pseudonym codes instead",
    LABEL_NUMBERING_CONTINUED: "labels for {} ran past (9999); their numbering continued",
    MATCH_LIMIT: "matching gave up at some positions of the text for {}; values there may have been left in place",
}
# What count counts, where it is not values.
_UNITS: Final = {MATCH_LIMIT: "pattern(s)"}
KINDS: Final = tuple(_TEXTS)


def _describe(counts: Iterable[tuple[str | None, int]], unit: str = "value(s)") -> str:
    parts = [f"{n} {unit} of type {t}" if t else f"{n} {unit}" for t, n in counts]
    return parts[0] if len(parts) == 1 else ", ".join(parts[:-1]) + " and " + parts[-1]


@dataclass(frozen=True)
class RedactionWarning:
    """One note of `Redaction.warnings`.

    kind: one of KINDS ("keep_refused", "realistic_fallback",
    "label_fallback", "replacement_in_text", "fakes_ran_out",
    "label_numbering_continued", "match_limit"); entity_type: the type it
    concerns; count: how many distinct values it concerns (for
    "match_limit": how many patterns of that type gave up somewhere). It
    never holds a value; str() gives a readable sentence.
    """

    kind: str
    entity_type: str | None
    count: int
    message: str = field(init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        if self.kind not in _TEXTS:
            raise ValueError(f"unknown warning kind {self.kind!r}; choose one of {', '.join(KINDS)}")
        unit = _UNITS.get(self.kind, "value(s)")
        object.__setattr__(self, "message", _TEXTS[self.kind].format(_describe([(self.entity_type, self.count)], unit)))

    def __str__(self) -> str:
        return self.message

    def to_dict(self) -> dict[str, object]:
        """JSON-ready form: kind, entity_type, count and the message."""
        return {"kind": self.kind, "entity_type": self.entity_type, "count": self.count, "message": self.message}


def summary_lines(warnings: Iterable[RedactionWarning]) -> list[str]:
    """One line per kind, counting every type it concerns, in the order the kinds first occur."""
    by_kind: dict[str, dict[str | None, int]] = {}
    for w in warnings:
        types = by_kind.setdefault(w.kind, {})
        types[w.entity_type] = types.get(w.entity_type, 0) + w.count
    return [_TEXTS[kind].format(_describe(types.items(), _UNITS.get(kind, "value(s)"))) for kind, types in by_kind.items()]
