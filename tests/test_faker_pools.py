"""The reserved pools as Python sees them: values, order, shapes, fresh objects."""

import pytest

from quelt_redact import _core
import reference_fakes as ref

EXPECTED = {
    "rfc2606_domains": ref.SHARED["rfc2606_domains"],
    "rfc5737_prefixes": ref.SHARED["rfc5737_prefixes"],
    "rfc7042_mac_prefix": ref.SHARED["rfc7042_mac_prefix"],
    "reserved_person_names_en": [n for n, _ in ref.PERSON_NAMES_EN],
    "reserved_addresses_en": [a for a, _ in ref.ADDRESSES_EN],
    "reserved_person_names_zh": [n for n, _ in ref.PERSON_NAMES_ZH],
    "reserved_cities_zh": ref.CITIES_ZH,
    "passport_prefixes_zh": ref.ZH["passport_prefixes"],
    "plate_special_prefixes_zh": ref.ZH["plate_special_prefixes"],
    "hkid_reserved_letter": ref.ZH["hkid_reserved_letter"],
    "twid_reserved_letter": ref.ZH["twid_reserved_letter"],
    "macau_reserved_lead": ref.ZH["macau_reserved_lead"],
    "twarc_reserved_prefix": ref.ZH["twarc_reserved_prefix"],
    "reserved_person_names_aliases_en": ref.PERSON_NAMES_EN,
    "reserved_addresses_en_aliases": ref.ADDRESSES_EN,
    "reserved_person_names_aliases_zh": ref.PERSON_NAMES_ZH,
    "reserved_addresses_zh_aliases": ref.ADDRESSES_ZH_ALIASES,
}


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_pool_values_and_order(name):
    fn = getattr(_core, name)
    assert fn() == EXPECTED[name]
    assert fn.__text_signature__ == "()"
    with pytest.raises(TypeError):
        fn(1)


@pytest.mark.parametrize("name", sorted(n for n, v in EXPECTED.items() if isinstance(v, list)))
def test_each_call_returns_new_objects(name):
    fn = getattr(_core, name)
    first = fn()
    first.append("junk")
    if isinstance(first[0], tuple):
        first[0][-1].append("junk")  # the nested alias/street list too
    assert fn() == EXPECTED[name]
    assert fn() is not fn()


def test_shapes_of_nested_entries():
    city = _core.reserved_cities_zh()[0]
    assert type(city) is tuple and type(city[2]) is list
    key, aliases = _core.reserved_addresses_zh_aliases()[0]
    assert type(key) is tuple and key == ("滨海市", "东江区", "八荒街") and type(aliases) is list
    name, aliases = _core.reserved_person_names_aliases_en()[6]
    assert (name, aliases) == ("John Q. Public", ["约翰·Q·普布利克"])
    assert "\u00b7" in _core.reserved_person_names_aliases_en()[0][1][0]
    assert len(_core.reserved_person_names_aliases_en()) == 10
    assert _core.reserved_person_names_aliases_zh()[0][0] == "张三"
    assert len(_core.reserved_person_names_aliases_zh()) == 13


def test_accessors_are_safe_from_many_threads():
    import threading

    results = []

    def worker():
        results.append((_core.reserved_addresses_zh_aliases(), _core.rfc2606_domains()))

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == results[0] for r in results) and len(results) == 8
