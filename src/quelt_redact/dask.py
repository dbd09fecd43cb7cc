"""Redact and restore Dask DataFrame columns and bags of texts.

    from quelt_redact import Redactor
    from quelt_redact.dask import redact_bag, redact_column, restore_bag, restore_column

    redactor = Redactor(strategies={"*": "consistent"}, salt=secret)
    ddf = redact_column(ddf, "body", redactor)        # adds body_redacted and body_key
    ddf = restore_column(ddf, "answer", key_column="body_key")
    redactions = redact_bag(texts, redactor)          # a bag of Redaction objects

Needs the `dask` extra. The Redactor is one node of the task graph, so each
worker receives it once and every partition reuses it.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from ._columns import redact_texts, restore_texts
from ._redaction import Redaction
from ._redactor import Redactor

if TYPE_CHECKING:
    import dask.bag as db
    import dask.dataframe as dd
    import pandas as pd

__all__ = ["redact_bag", "redact_column", "restore_bag", "restore_column"]


def _check(df: dd.DataFrame, column: str, *new: str) -> None:
    if column not in df.columns:
        raise ValueError(f"the DataFrame has no column {column!r}")
    for name in new:
        if name in df.columns:
            raise ValueError(f"the DataFrame already has a column {name!r}; choose another name")
    if len(set(new)) != len(new):
        raise ValueError("the new columns need distinct names")


def _redact_partition(part: pd.DataFrame, redactor: Redactor, column: str, output: str, key: str) -> pd.DataFrame:
    import pandas as pd

    texts, keys = redact_texts(redactor, part[column].tolist())
    part = part.copy()
    part[output] = pd.Series(texts, index=part.index, dtype=object)
    part[key] = pd.Series(keys, index=part.index, dtype=object)
    return part


def _restore_partition(
    part: pd.DataFrame, column: str, key: str, output: str, marker: str | None
) -> pd.DataFrame:
    import pandas as pd

    part = part.copy()
    restored = restore_texts(part[column].tolist(), part[key].tolist(), marker)
    part[output] = pd.Series(restored, index=part.index, dtype=object)
    return part


def _meta_with(df: dd.DataFrame, *names: str) -> pd.DataFrame:
    import pandas as pd

    meta = df._meta.copy()
    for name in names:
        meta[name] = pd.Series([], dtype=object)
    return meta


def _shared(redactor: Redactor) -> Any:
    import dask

    # One graph node for the Redactor: shipped to each worker once, not inlined in every task.
    return dask.delayed(redactor, pure=True, traverse=False)


def redact_column(
    df: dd.DataFrame,
    column: str,
    redactor: Redactor,
    *,
    output_column: str | None = None,
    key_column: str | None = None,
) -> dd.DataFrame:
    """`df` with the redacted text of `column` and each row's key (JSON) in two new columns.

    They default to "{column}_redacted" and "{column}_key". A missing value
    stays missing, with no key. The key column holds the originals.
    """
    if not isinstance(redactor, Redactor):
        raise TypeError("redactor must be a Redactor")
    output_column = output_column or f"{column}_redacted"
    key_column = key_column or f"{column}_key"
    _check(df, column, output_column, key_column)
    return df.map_partitions(
        _redact_partition, _shared(redactor), column, output_column, key_column,
        meta=_meta_with(df, output_column, key_column),
    )


def restore_column(
    df: dd.DataFrame,
    column: str,
    *,
    key_column: str,
    output_column: str | None = None,
    display_marker: str | None = None,
) -> dd.DataFrame:
    """`df` with `column` restored with each row's key, in "{column}_restored" by default."""
    output_column = output_column or f"{column}_restored"
    _check(df, column, output_column)
    _check(df, key_column)
    return df.map_partitions(
        _restore_partition, column, key_column, output_column, display_marker,
        meta=_meta_with(df, output_column),
    )


def _redact_texts(texts: list[str], redactor: Redactor) -> list[Redaction]:
    return [redactor.redact(text) for text in texts]


def _restore_pairs(pairs: list[tuple[str, Any]], marker: str | None) -> list[str | None]:
    return restore_texts([answer for answer, _ in pairs], [key for _, key in pairs], marker)


def redact_bag(texts: db.Bag, redactor: Redactor) -> db.Bag:
    """A bag of Redaction objects, one per text, in the bag's order."""
    if not isinstance(redactor, Redactor):
        raise TypeError("redactor must be a Redactor")
    return texts.map_partitions(_redact_texts, _shared(redactor))


def restore_bag(pairs: db.Bag, display_marker: str | None = None) -> db.Bag:
    """Restored texts from a bag of (answer, key) pairs; a key is a Redaction, a dict or a key cell."""
    return pairs.map_partitions(_restore_pairs, display_marker)
