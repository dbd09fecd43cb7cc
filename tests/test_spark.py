"""The Spark helpers on a real local Spark session (local[4], loopback only)."""

import json
import os
import re
import shutil
import sys

import pytest

if not os.environ.get("CI"):
    pytest.importorskip("pyspark")
    if shutil.which("java") is None:
        pytest.skip("no Java runtime for Spark", allow_module_level=True)

from pyspark.sql import SparkSession  # noqa: E402
from pyspark.sql.types import LongType, StringType, StructField, StructType  # noqa: E402

from quelt_redact import Redactor  # noqa: E402
from quelt_redact.spark import redact_column, restore_column  # noqa: E402

# Spark's own notice about the installed pandas, not a fault of ours.
pytestmark = pytest.mark.filterwarnings("ignore:PySpark does not yet fully support pandas:FutureWarning")

ROWS = 10_000
PHONES = [f"1391234{i:04d}" for i in range(500)]


@pytest.fixture(scope="module")
def spark():
    os.environ["PYSPARK_PYTHON"] = sys.executable
    os.environ["SPARK_LOCAL_IP"] = "127.0.0.1"
    session = (
        SparkSession.builder.master("local[4]")
        .appName("quelt-redact-tests")
        .config("spark.driver.host", "127.0.0.1")
        .config("spark.driver.bindAddress", "127.0.0.1")
        .config("spark.ui.enabled", "false")
        .config("spark.sql.shuffle.partitions", "4")
        .config("spark.sql.execution.arrow.maxRecordsPerBatch", "500")
        .getOrCreate()
    )
    yield session
    session.stop()


def rows():
    for i in range(ROWS):
        # Every phone recurs in many rows, so in several partitions.
        text = None if i % 97 == 0 else f"工单{i}：客户电话{PHONES[i % len(PHONES)]}，邮箱 u{i % 50}@corp.cn"
        yield (i, text)


def test_consistent_codes_across_partitions_and_exact_restore(spark):
    schema = StructType([StructField("id", LongType()), StructField("body", StringType())])
    df = spark.createDataFrame(list(rows()), schema).repartition(6)
    assert df.rdd.getNumPartitions() >= 4
    redactor = Redactor(languages=["zh"], salt=b"spark-test", strategies={"*": "consistent"})

    redacted = redact_column(df, "body", redactor).cache()
    assert redacted.columns == ["id", "body", "body_redacted", "body_key"]
    got = redacted.collect()
    assert len(got) == ROWS

    codes: dict[str, set[str]] = {}
    for row in got:
        if row.body is None:
            assert row.body_redacted is None and row.body_key is None
            continue
        assert not any(p in row.body_redacted for p in PHONES)
        for code, original in json.loads(row.body_key)["key"].items():
            codes.setdefault(original, set()).add(code)
    phone_codes = {o: c for o, c in codes.items() if o in PHONES}
    assert len(phone_codes) == len(PHONES)
    # One code per value in every partition, and no code shared by two values.
    assert all(len(c) == 1 for c in codes.values())
    assert len({next(iter(c)) for c in codes.values()}) == len(codes)
    assert all(re.fullmatch(r"PHONE-[0-9A-Z]{16}", next(iter(c))) for c in phone_codes.values())
    # The driver's own Redactor gives the codes the executors gave.
    sample = next(r for r in got if r.body is not None)
    assert redactor.redact(sample.body).text == sample.body_redacted

    restored = restore_column(redacted, "body_redacted", key_column="body_key")
    pairs = restored.select("body", "body_redacted_restored").collect()
    assert all(r.body == r.body_redacted_restored for r in pairs)
    redacted.unpersist()


def test_bad_columns_are_refused_before_any_job(spark):
    df = spark.createDataFrame([(1, "a")], "id long, body string")
    redactor = Redactor(salt=1)
    with pytest.raises(ValueError, match="no column 'text'"):
        redact_column(df, "text", redactor)
    with pytest.raises(TypeError, match="not strings"):
        redact_column(df, "id", redactor)
    with pytest.raises(ValueError, match="already has a column 'id'"):
        redact_column(df, "body", redactor, output_column="id")
    with pytest.raises(TypeError, match="must be a Redactor"):
        redact_column(df, "body", {"salt": 1})
