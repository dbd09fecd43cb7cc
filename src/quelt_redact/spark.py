"""Redact and restore a text column of a Spark DataFrame, through Arrow batches.

    from quelt_redact import Redactor
    from quelt_redact.spark import redact_column, restore_column

    redactor = Redactor(strategies={"*": "consistent"}, salt=secret)
    df = redact_column(df, "body", redactor)          # adds body_redacted and body_key
    df = restore_column(df, "answer", key_column="body_key")   # adds answer_restored

Needs the `spark` extra (pyspark and pyarrow). The Redactor travels to each
executor once, as a broadcast variable; under "consistent" the same value gets
the same code in every partition.
"""

from __future__ import annotations

from collections.abc import Iterator
from typing import TYPE_CHECKING, Any

from ._columns import redact_texts, restore_texts
from ._redactor import Redactor

if TYPE_CHECKING:
    import pyarrow as pa
    from pyspark.sql import DataFrame

__all__ = ["redact_column", "restore_column"]


def _check_column(df: DataFrame, column: str, *new: str) -> None:
    from pyspark.sql.types import StringType

    fields = {f.name: f for f in df.schema.fields}
    if column not in fields:
        raise ValueError(f"the DataFrame has no column {column!r}")
    if not isinstance(fields[column].dataType, StringType):
        raise TypeError(f"column {column!r} holds {fields[column].dataType.simpleString()}, not strings")
    for name in new:
        if name in fields:
            raise ValueError(f"the DataFrame already has a column {name!r}; choose another name")
    if len(set(new)) != len(new):
        raise ValueError("the new columns need distinct names")


class _InClosure:
    """The Redactor where no broadcast variable exists, with the same `.value` access."""

    def __init__(self, value: Redactor) -> None:
        self.value = value


def _with_columns(batch: pa.RecordBatch, values: list[list[str | None]], names: list[str]) -> pa.RecordBatch:
    import pyarrow as pa

    arrays = [*batch.columns, *(pa.array(v, type=pa.string()) for v in values)]
    return pa.RecordBatch.from_arrays(arrays, names=[*batch.schema.names, *names])


def redact_column(
    df: DataFrame,
    column: str,
    redactor: Redactor,
    *,
    output_column: str | None = None,
    key_column: str | None = None,
) -> DataFrame:
    """`df` with the redacted text of `column` and each row's key (JSON) in two new columns.

    They default to "{column}_redacted" and "{column}_key". A null stays null,
    with a null key. The key column holds the originals: keep it as private as
    the source column.
    """
    if not isinstance(redactor, Redactor):
        raise TypeError("redactor must be a Redactor")
    from pyspark.sql.types import StringType, StructField, StructType

    output_column = output_column or f"{column}_redacted"
    key_column = key_column or f"{column}_key"
    _check_column(df, column, output_column, key_column)
    try:
        shipped: Any = df.sparkSession.sparkContext.broadcast(redactor)
    except (AttributeError, NotImplementedError):
        shipped = _InClosure(redactor)  # Spark Connect has no broadcast: the function carries it
    schema = StructType([*df.schema.fields, StructField(output_column, StringType()),
                         StructField(key_column, StringType())])

    def redact_batches(batches: Iterator[pa.RecordBatch]) -> Iterator[pa.RecordBatch]:
        worker_redactor = shipped.value  # loaded once per Python worker, then cached
        for batch in batches:
            texts, keys = redact_texts(worker_redactor, batch.column(column).to_pylist())
            yield _with_columns(batch, [texts, keys], [output_column, key_column])

    return df.mapInArrow(redact_batches, schema)


def restore_column(
    df: DataFrame,
    column: str,
    *,
    key_column: str,
    output_column: str | None = None,
    display_marker: str | None = None,
) -> DataFrame:
    """`df` with `column` (a model's answer, or the redacted text) restored with each row's key.

    The result goes to "{column}_restored" unless `output_column` names it.
    """
    from pyspark.sql.types import StringType, StructField, StructType

    output_column = output_column or f"{column}_restored"
    _check_column(df, column, output_column)
    _check_column(df, key_column)
    schema = StructType([*df.schema.fields, StructField(output_column, StringType())])

    def restore_batches(batches: Iterator[pa.RecordBatch]) -> Iterator[pa.RecordBatch]:
        for batch in batches:
            texts = batch.column(column).to_pylist()
            keys = batch.column(key_column).to_pylist()
            yield _with_columns(batch, [restore_texts(texts, keys, display_marker)], [output_column])

    return df.mapInArrow(restore_batches, schema)
