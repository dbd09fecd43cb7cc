"""A small, independent Python model of the realistic-fake pipeline.

It recomputes seeds (HMAC-SHA256 via hmac), the generator stream (hashlib's
SHAKE-256), the randint rejection rule, every built-in faker and the
unique-fake loop from their written rules, with its own copy of the pools,
so that the native module can be checked against it draw for draw.
"""

import datetime
import hashlib
import hmac
import re

SHARED = {
    "rfc2606_domains": ["example.com", "example.org", "example.net"],
    "rfc5737_prefixes": ["192.0.2", "198.51.100", "203.0.113"],
    "rfc7042_mac_prefix": "00:00:5E:00:53",
}

PERSON_NAMES_EN = [
    ("John Doe", ["约翰·多伊", "约翰多伊"]),
    ("Jane Doe", ["简·多伊", "简多伊"]),
    ("Jane Roe", ["简·罗", "简罗"]),
    ("John Roe", ["约翰·罗", "约翰罗"]),
    ("Richard Roe", ["理查德·罗", "理查德罗"]),
    ("Mary Roe", ["玛丽·罗", "玛丽罗"]),
    ("John Q. Public", ["约翰·Q·普布利克"]),
    ("Mara Quillon", ["玛拉·奎隆", "玛拉奎隆"]),
    ("Pat Roe", ["帕特·罗", "帕特罗"]),
    ("Sandy Doe", ["桑迪·多伊", "桑迪多伊"]),
]

ADDRESSES_EN = [
    ("1313 Mockingbird Lane, Springfield, USA", ["美国斯普林菲尔德嘲鸫巷1313号"]),
    ("742 Evergreen Terrace, Springfield, USA", ["美国斯普林菲尔德常青露台742号"]),
    ("221B Baker Street, London, UK", ["英国伦敦贝克街221B号"]),
    ("12 Grimmauld Place, London, UK", ["英国伦敦格里莫广场12号"]),
    ("1630 Revello Drive, Sunnydale, USA", ["美国阳光镇雷维洛大道1630号"]),
    ("31 Spooner Street, Quahog, USA", ["美国奎霍格斯普纳街31号"]),
]

PERSON_NAMES_ZH = [
    ("张三", ["Zhang San", "Zhang3", "ZhangSan"]),
    ("李四", ["Li Si", "Li4", "LiSi"]),
    ("王五", ["Wang Wu", "Wang5", "WangWu"]),
    ("赵六", ["Zhao Liu", "Zhao6", "ZhaoLiu"]),
    ("钱七", ["Qian Qi", "Qian7", "QianQi"]),
    ("焦大", ["Jiao Da", "JiaoDa"]),
    ("茗烟", ["Ming Yan", "MingYan"]),
    ("傻大姐", ["Sha Dajie", "Silly Big Sister"]),
    ("彩云", ["Cai Yun", "CaiYun"]),
    ("佩凤", ["Pei Feng", "PeiFeng"]),
    ("偕鸳", ["Xie Yuan", "XieYuan"]),
    ("卷帘", ["Juan Lian", "JuanLian"]),
    ("毕马温", ["Bi Mawen", "BiMawen"]),
]

CITIES_ZH = [
    ("滨海市", "东江区", ["八荒街", "九垣街", "十方路", "万象路"]),
    ("滨海市", "西陆区", ["青鸾街", "白虎街", "玄武路"]),
    ("滨海市", "北原区", ["朱雀路", "麒麟街"]),
]

_PINYIN = {
    "东江区": "Dongjiang District", "西陆区": "Xilu District", "北原区": "Beiyuan District",
    "八荒街": "Bahuang Street", "九垣街": "Jiuyuan Street", "十方路": "Shifang Road",
    "万象路": "Wanxiang Road", "青鸾街": "Qingluan Street", "白虎街": "Baihu Street",
    "玄武路": "Xuanwu Road", "朱雀路": "Zhuque Road", "麒麟街": "Qilin Street",
}
ADDRESSES_ZH_ALIASES = [
    ((city, district, street), [f"{_PINYIN[street]}, {_PINYIN[district]}, Binhai City"])
    for city, district, streets in CITIES_ZH
    for street in streets
]

ZH = {
    "passport_prefixes": ["E", "G"],
    "plate_special_prefixes": ["测", "领"],
    "hkid_reserved_letter": "Z",
    "twid_reserved_letter": "W",
    "macau_reserved_lead": "9",
    "twarc_reserved_prefix": "WW",
}


def seed_from_value(value, type_, salt):
    return hmac.new(salt, f"{type_}:{value}".encode(), hashlib.sha256).digest()


class RefRng:
    """SHAKE-256 output read front to back, with the randint rejection rule."""

    def __init__(self, seed):
        self.seed = bytes(seed)
        self.buf = hashlib.shake_256(self.seed).digest(512)
        self.pos = 0

    def read(self, k):
        while self.pos + k > len(self.buf):
            self.buf = hashlib.shake_256(self.seed).digest(2 * len(self.buf))
        out = self.buf[self.pos:self.pos + k]
        self.pos += k
        return out

    def randint(self, a, b):
        span = b - a
        n = span + 1
        k = max(1, (span.bit_length() + 7) // 8)
        limit = 256**k - (256**k) % n
        while True:
            x = int.from_bytes(self.read(k), "big")
            if x < limit:
                return a + x % n

    def choice_index(self, n):
        return self.randint(0, n - 1)

    def digits(self, n):
        return "".join(str(self.randint(0, 9)) for _ in range(n))


def gb11643(body):
    weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    return "10X98765432"[sum(int(c) * w for c, w in zip(body, weights)) % 11]


def luhn(body):
    total = 0
    for i, c in enumerate(reversed(body)):
        d = int(c)
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return str((10 - total % 10) % 10)


def hkid(letter, digits):
    s = (" " + letter if len(letter) == 1 else letter) + digits
    vals = [36 if c == " " else (ord(c) - 64 if c.isalpha() else int(c)) for c in s[:8]]
    r = sum(v * w for v, w in zip(vals, [9, 8, 7, 6, 5, 4, 3, 2])) % 11
    c = 0 if r == 0 else 11 - r
    return "X" if c == 10 else str(c)


TWID_CODES = dict(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                      [10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21, 22, 35, 23, 24, 25,
                       26, 27, 28, 29, 32, 30, 31, 33]))


def twid(letter, digits):
    code = TWID_CODES[letter]
    total = code // 10 + 9 * (code % 10)
    total += sum(int(c) * w for c, w in zip(digits, [8, 7, 6, 5, 4, 3, 2, 1]))
    return str((10 - total % 10) % 10)


def _age(value, rng):
    m = re.search(r"\d+", value)
    if not m or not m.group().isascii():
        return value, []
    delta = rng.randint(-5, 5)
    if delta == 0:
        delta = -1 if rng.randint(0, 1) == 0 else 1
    age = min(149, max(0, int(m.group()) + delta))
    return value[:m.start()] + str(age) + value[m.end():], []


_DATE_FORMS = [
    re.compile(r"(?P<y>\d{4})年(?P<m>\d{1,2})月(?P<d>\d{1,2})(?P<suffix>[日号])"),
    re.compile(r"(?P<y>\d{4})(?P<sep>[-/.])(?P<m>\d{1,2})[-/.](?P<d>\d{1,2})"),
    re.compile(r"(?P<m>\d{1,2})/(?P<d>\d{1,2})/(?P<y>\d{4})"),
]


def _date(value, rng):
    for form, pat in enumerate(_DATE_FORMS):
        m = pat.search(value)
        if m is None:
            continue
        if not all(m.group(g).isascii() for g in "ymd"):
            return value, []
        try:
            day = datetime.date(int(m.group("y")), int(m.group("m")), int(m.group("d")))
        except ValueError:
            return value, []
        delta = rng.randint(-30, 30)
        if delta == 0:
            delta = -7 if rng.randint(0, 1) == 0 else 7
        new = datetime.date.fromordinal(day.toordinal() + delta)
        if form == 0:
            text = f"{new.year:04}年{new.month}月{new.day}{m.group('suffix')}"
        elif form == 1:
            sep = m.group("sep")
            text = f"{new.year:04}{sep}{new.month:02}{sep}{new.day:02}"
        else:
            text = f"{new.month:02}/{new.day:02}/{new.year:04}"
        return value[:m.start()] + text + value[m.end():], []
    return value, []


def _address_zh(value, rng):
    city, district, streets = CITIES_ZH[rng.choice_index(len(CITIES_ZH))]
    street = streets[rng.choice_index(len(streets))]
    n = rng.randint(1, 999)
    aliases = []
    for key, names in ADDRESSES_ZH_ALIASES:
        if key == (city, district, street):
            aliases = [f"{n} {a}" for a in names]
            break
    return f"{city}{district}{street}{n}号", aliases


def _pick(pool, rng):
    entry, aliases = pool[rng.choice_index(len(pool))]
    return entry, list(aliases)


def _id_number(value, rng):
    r = rng.digits(3)
    y, m, d, s = rng.randint(1960, 2005), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 999)
    body = f"999{r}{y:04}{m:02}{d:02}{s:03}"
    return body + gb11643(body), []


def _card(value, rng):
    body = "999999" + rng.digits(9)
    return body + luhn(body), []


def _email(value, rng):
    n = rng.randint(1000, 99999)
    domains = SHARED["rfc2606_domains"]
    return f"user{n}@{domains[rng.choice_index(len(domains))]}", []


def _ip(value, rng):
    if ":" in value:
        return f"2001:db8::{rng.randint(1, 65535):x}", []
    prefixes = SHARED["rfc5737_prefixes"]
    prefix = prefixes[rng.choice_index(len(prefixes))]
    return f"{prefix}.{rng.randint(1, 254)}", []


def _hkid(value, rng):
    d = rng.digits(6)
    return f"Z{d}({hkid('Z', d)})", []


def _twid(value, rng):
    d = rng.digits(8)
    return f"W{d}{twid('W', d)}", []


def _macau(value, rng):
    d = rng.digits(6)
    return f"9/{d}/{rng.randint(0, 9)}", []


def _ssn(value, rng):
    g = rng.randint(1, 99)
    s = rng.randint(1, 9999)
    return f"999-{g:02}-{s:04}", []


FAKERS = {
    "fake_phone_reserved": lambda v, r: ("19999" + r.digits(6), []),
    "fake_phone_landline_reserved": lambda v, r: ("099-" + r.digits(8), []),
    "fake_id_number_reserved": _id_number,
    "fake_hkid_reserved": _hkid,
    "fake_twid_reserved": _twid,
    "fake_macau_id_reserved": _macau,
    "fake_taiwan_arc_reserved": lambda v, r: ("WW" + r.digits(8), []),
    "fake_bank_card_reserved": _card,
    "fake_passport_reserved": lambda v, r: (["E", "G"][r.choice_index(2)] + "99999" + r.digits(3), []),
    "fake_license_plate_reserved": lambda v, r: (
        ["测", "领"][r.choice_index(2)] + chr(65 + r.randint(0, 25)) + "99999", []),
    "fake_address_reserved": _address_zh,
    "fake_date_of_birth_noise": _date,
    "fake_person_reserved": lambda v, r: _pick(PERSON_NAMES_ZH, r),
    "fake_age_noise": _age,
    "fake_phone_en_reserved": lambda v, r: (f"(555) 555-01{r.randint(0, 99):02}", []),
    "fake_ssn_en_reserved": _ssn,
    "fake_credit_card_en_reserved": _card,
    "fake_address_en_reserved": lambda v, r: _pick(ADDRESSES_EN, r),
    "fake_person_en_reserved": lambda v, r: _pick(PERSON_NAMES_EN, r),
    "fake_email_reserved": _email,
    "fake_ip_reserved": _ip,
    "fake_mac_reserved": lambda v, r: (f"00:00:5E:00:53:{r.randint(0, 255):02X}", []),
}


def debug_quote(s):
    out = []
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\0":
            out.append("\\0")
        elif ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F:
            out.append(f"\\u{{{ord(ch):x}}}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


class NoUniqueFake(Exception):
    pass


def generate_unique_fake(faker_name, value, type_, salt, used):
    faker = FAKERS[faker_name]
    seed_text = value
    last = None
    for attempt in range(10):
        fake, aliases = faker(value, RefRng(seed_from_value(seed_text, type_, salt)))
        if fake != value and fake not in used:
            return fake, aliases
        last = fake
        seed_text += f"#{attempt}"
    raise NoUniqueFake(
        f"Could not generate unique fake for {type_} after 10 attempts "
        f"(last: Some({debug_quote(last)}))")
