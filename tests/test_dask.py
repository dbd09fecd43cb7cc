"""The Dask helpers on a real distributed.LocalCluster of worker processes (loopback only)."""

import json
import os
import warnings

import pytest

if not os.environ.get("CI"):
    pytest.importorskip("distributed")
    pytest.importorskip("pandas")

import dask.bag as db  # noqa: E402
import dask.dataframe as dd  # noqa: E402
import pandas as pd  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

from quelt_redact import Redaction, Redactor  # noqa: E402
from quelt_redact.dask import redact_bag, redact_column, restore_bag, restore_column  # noqa: E402

PHONES = [f"1371234{i:04d}" for i in range(200)]


@pytest.fixture(scope="module")
def client():
    with warnings.catch_warnings():
        # The cluster's start-up notices (ports, memory limits) are not ours to fail on.
        warnings.simplefilter("ignore")
        cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None)
        client = Client(cluster)
    yield client
    client.close()
    cluster.close()


def texts(n):
    return [None if i % 41 == 0 else f"工单{i} 电话{PHONES[i % len(PHONES)]} 邮箱 u{i % 30}@corp.cn" for i in range(n)]


def test_dataframe_column_consistent_across_partitions_and_restored(client):
    pdf = pd.DataFrame({"id": range(3000), "body": texts(3000)})
    ddf = dd.from_pandas(pdf, npartitions=6)
    redactor = Redactor(languages=["zh"], salt=b"dask-test", strategies={"*": "consistent"})
    out = redact_column(ddf, "body", redactor)
    assert list(out.columns) == ["id", "body", "body_redacted", "body_key"]
    got = client.compute(out).result()
    assert len(got) == 3000 and got["id"].tolist() == list(range(3000))
    codes: dict[str, set[str]] = {}
    for body, redacted, key in zip(got["body"], got["body_redacted"], got["body_key"]):
        if pd.isna(body):
            assert pd.isna(redacted) and pd.isna(key)
            continue
        assert not any(p in redacted for p in PHONES)
        for code, original in json.loads(key)["key"].items():
            codes.setdefault(original, set()).add(code)
    assert all(len(c) == 1 for c in codes.values()) and len(codes) == 200 + 30
    back = client.compute(restore_column(out, "body_redacted", key_column="body_key")).result()
    def plain(values):
        return [None if pd.isna(v) else v for v in values]

    assert plain(back["body_redacted_restored"]) == plain(pdf["body"])


def test_bag_of_texts_gives_redactions_that_restore(client):
    items = [t for t in texts(500) if t is not None]
    bag = db.from_sequence(items, npartitions=5)
    redactor = Redactor(languages=["zh"], salt=b"dask-test", strategies={"*": "consistent"})
    redactions = client.compute(redact_bag(bag, redactor)).result()
    assert all(isinstance(r, Redaction) for r in redactions) and len(redactions) == len(items)
    assert redactions[7] == redactor.redact(items[7])
    pairs = db.from_sequence([(f"答：{r.text}", r) for r in redactions], npartitions=4)
    restored = client.compute(restore_bag(pairs)).result()
    assert restored == [f"答：{t}" for t in items]


def test_missing_column_is_refused():
    ddf = dd.from_pandas(pd.DataFrame({"a": ["x"]}), npartitions=1)
    with pytest.raises(ValueError, match="no column 'body'"):
        redact_column(ddf, "body", Redactor(salt=1))
    with pytest.raises(ValueError, match="already has a column 'a'"):
        redact_column(ddf, "a", Redactor(salt=1), key_column="a")
