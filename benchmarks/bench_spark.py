"""A local[4] Spark job over 100,000 rows: redact_column under "consistent", then a check
that every value got one code across all partitions, and the restore.

    taskset -c 2-5 python benchmarks/bench_spark.py [--rows 100000] [--partitions 8]
"""

import argparse
import json
import os
import sys
import time
import warnings

from pyspark.sql import SparkSession
from pyspark.sql.types import LongType, StringType, StructField, StructType

from quelt_redact import Redactor
from quelt_redact.spark import redact_column, restore_column


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=100_000)
    ap.add_argument("--partitions", type=int, default=8)
    args = ap.parse_args()
    warnings.simplefilter("ignore", FutureWarning)
    os.environ["PYSPARK_PYTHON"] = sys.executable
    os.environ["SPARK_LOCAL_IP"] = "127.0.0.1"
    spark = (
        SparkSession.builder.master("local[4]").appName("bench-spark")
        .config("spark.driver.host", "127.0.0.1").config("spark.driver.bindAddress", "127.0.0.1")
        .config("spark.ui.enabled", "false").getOrCreate()
    )
    phones = [f"1391234{i:04d}" for i in range(5000)]
    rows = [(i, f"工单{i}：客户电话{phones[i % len(phones)]}，邮箱 user{i % 3000}@corp.cn，IP 10.{i % 200}.{i % 7}.{i % 250}")
            for i in range(args.rows)]
    schema = StructType([StructField("id", LongType()), StructField("body", StringType())])
    df = spark.createDataFrame(rows, schema).repartition(args.partitions).cache()
    df.count()
    redactor = Redactor(languages=["zh"], salt=b"bench-spark", strategies={"*": "consistent"})
    t0 = time.perf_counter()
    out = redact_column(df, "body", redactor).cache()
    n = out.count()
    t1 = time.perf_counter()
    codes = {}
    for row in out.select("body_key").toLocalIterator():
        for code, original in json.loads(row.body_key)["key"].items():
            codes.setdefault(original, set()).add(code)
    consistent = all(len(c) == 1 for c in codes.values())
    distinct = len({next(iter(c)) for c in codes.values()}) == len(codes)
    t2 = time.perf_counter()
    mismatches = (restore_column(out, "body_redacted", key_column="body_key")
                  .filter("body <> body_redacted_restored").count())
    t3 = time.perf_counter()
    print(f"{n} rows in {args.partitions} partitions on local[4]: redact {t1 - t0:.1f} s "
          f"({n / (t1 - t0):.0f} rows/s), restore and compare {t3 - t2:.1f} s; "
          f"{len(codes)} distinct values, one code each: {consistent}, no code shared: {distinct}, "
          f"rows not restored exactly: {mismatches}")
    spark.stop()


if __name__ == "__main__":
    main()
