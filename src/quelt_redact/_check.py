"""What an answer check and a restore report say: structured warnings."""

from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass
from typing import Final, Literal

WarningKind = Literal["injection", "exfiltration", "fabrication", "unrestored"]
KINDS: Final = ("injection", "exfiltration", "fabrication", "unrestored")


@dataclass(frozen=True)
class AnswerWarning:
    """One finding about a model's answer.

    kind: "injection" (a replacement used that was never sent, or far more
    often than sent), "exfiltration" (a replacement inside a web address or
    sent on to an outside address), "fabrication" (a reserved-range value
    nobody sent) or "unrestored" (a replacement in a form restore does not
    put back, such as one run on into a longer number).
    replacement: the replacement or reserved-range value concerned (never an
    original). start, end: its span in the answer, in code points.
    message: the sentence to show; str() gives it.
    """

    kind: WarningKind
    replacement: str
    start: int
    end: int
    message: str

    def __str__(self) -> str:
        return self.message

    def to_dict(self) -> dict[str, object]:
        return {
            "kind": self.kind,
            "replacement": self.replacement,
            "start": self.start,
            "end": self.end,
            "message": self.message,
        }


def _warnings(rows: Iterable[tuple[str, str, int, int, str]]) -> list[AnswerWarning]:
    return [AnswerWarning(kind, value, start, end, message) for kind, value, start, end, message in rows]  # type: ignore[arg-type]


@dataclass(frozen=True)
class RestoreReport:
    """A restored answer and what restore could not place.

    text: the answer with the originals put back; restored: how many
    replacements were put back; leftovers: the fakes and reserved-range
    values still in it, as AnswerWarning objects whose spans refer to the
    answer as given (after any display marker was removed); reserved_values:
    how many leftovers are reserved-range values; reserved_restored: how many
    reserved-range values were put back.
    """

    text: str
    restored: int
    leftovers: tuple[AnswerWarning, ...]
    reserved_values: int
    reserved_restored: int

    @property
    def complete(self) -> bool:
        """True when no fake or reserved-range value is left in the text."""
        return not self.leftovers

    @property
    def key_mismatch(self) -> bool:
        """No reserved-range value was restored, yet the answer holds some:
        the key is probably not the one these fakes came from."""
        return self.reserved_restored == 0 and self.reserved_values > 0

    def notes(self) -> list[str]:
        """The lines to show a user: one per leftover, and a note on a wrong key."""
        lines = [w.message for w in self.leftovers]
        if self.key_mismatch:
            lines.append(
                f"none of the fakes in the answer matched the key, yet it holds {self.reserved_values} "
                "reserved-range value(s): is this the key of the conversation the answer belongs to?"
            )
        return lines


def _report(row: tuple[str, int, list[tuple[str, str, int, int, str]], int, int]) -> RestoreReport:
    text, restored, leftovers, reserved, reserved_restored = row
    return RestoreReport(text, restored, tuple(_warnings(leftovers)), reserved, reserved_restored)
