"""Test corpora built from independent references, with fixed seeds.

Values come from python-stdnum (check digits), phonenumbers (valid numbers of
each region, in its usual written forms) and Faker's locale providers; each
is set in a sentence of its locale's language. The PII-free corpora are
English prose, Python source (the standard library's own) and generated
server logs. Nothing here depends on the package under test.
"""

from __future__ import annotations

import datetime
import pathlib
import random
import string
import sysconfig
from dataclasses import dataclass

import phonenumbers
from faker import Faker
from stdnum import iban as stdnum_iban
from stdnum import luhn
from stdnum.br import cpf as br_cpf
from stdnum.cn import ric as cn_ric
from stdnum.de import idnr as de_idnr
from stdnum.gb import nhs as gb_nhs
from stdnum.in_ import aadhaar as in_aadhaar
from stdnum.jp import in_ as jp_in
from stdnum.kr import rrn as kr_rrn
from stdnum.us import ssn as us_ssn

LOCALES = ("en_US", "en_GB", "en_IN", "zh_CN", "ja_JP", "ko_KR", "de_DE", "pt_BR")
TYPES = ("phone", "email", "card", "iban", "ip", "national_id", "date_of_birth")
REGION = {"en_US": "US", "en_GB": "GB", "en_IN": "IN", "zh_CN": "CN", "ja_JP": "JP",
          "ko_KR": "KR", "de_DE": "DE", "pt_BR": "BR"}

# Sentences of each locale's language; {v} is the value. Some carry a label,
# some do not, as real messages do.
TEMPLATES: dict[str, dict[str, list[str]]] = {
    "en": {
        "phone": ["Please call me at {v} tomorrow.", "My number is {v}.", "Phone: {v}",
                  "You can reach the office on {v} after nine.", "Text {v} if you are late."],
        "email": ["Send the invoice to {v} please.", "Email: {v}", "Contact {v} for details."],
        "card": ["My card number is {v}.", "Charge it to {v}, thanks.", "Card: {v} (exp 04/29)"],
        "iban": ["Please transfer the money to {v}.", "IBAN: {v}", "My account is {v}."],
        "ip": ["The request came from {v} at noon.", "Server {v} is down again.", "IP address: {v}"],
        "date_of_birth": ["Date of birth: {v}", "DOB: {v}", "I was born on {v}.",
                          "Her date of birth is {v}."],
    },
    "zh": {
        "phone": ["我的手机号是{v}，有事打给我。", "电话：{v}", "请拨打{v}联系我们。", "联系方式 {v}"],
        "email": ["请把发票发到{v}。", "邮箱：{v}", "联系邮箱 {v}"],
        "card": ["我的银行卡号是{v}。", "卡号：{v}", "请转账到{v}这张卡。"],
        "iban": ["请汇款到账户{v}。", "IBAN：{v}"],
        "ip": ["请求来自{v}。", "服务器地址是{v}。", "IP：{v}"],
        "national_id": ["我的身份证号是{v}。", "身份证号码：{v}", "证件号 {v}"],
        "date_of_birth": ["出生日期：{v}", "我的生日是{v}。"],
    },
    "ja": {
        "phone": ["電話番号は{v}です。", "連絡先：{v}", "{v}までお電話ください。", "携帯 {v}"],
        "email": ["メールは{v}までお願いします。", "メールアドレス：{v}"],
        "card": ["カード番号は{v}です。", "クレジットカード：{v}"],
        "iban": ["振込先は{v}です。", "IBAN：{v}"],
        "ip": ["アクセス元は{v}でした。", "サーバー{v}が停止しました。"],
        "national_id": ["マイナンバーは{v}です。", "個人番号：{v}"],
        "date_of_birth": ["生年月日：{v}", "生年月日は{v}です。"],
    },
    "ko": {
        "phone": ["제 전화번호는 {v}입니다.", "연락처: {v}", "{v}로 전화 주세요.", "휴대폰 {v}"],
        "email": ["이메일은 {v}입니다.", "메일 주소: {v}"],
        "card": ["카드 번호는 {v}입니다.", "신용카드: {v}"],
        "iban": ["계좌는 {v}입니다.", "IBAN: {v}"],
        "ip": ["접속 IP는 {v}입니다.", "서버 {v}에 장애가 발생했습니다."],
        "national_id": ["주민등록번호: {v}", "제 주민번호는 {v}입니다."],
        "date_of_birth": ["생년월일: {v}", "생년월일은 {v}입니다."],
    },
    "de": {
        "phone": ["Rufen Sie mich unter {v} an.", "Telefon: {v}", "Meine Handynummer ist {v}.",
                  "Sie erreichen uns unter {v} ab neun Uhr."],
        "email": ["Bitte schicken Sie die Rechnung an {v}.", "E-Mail: {v}"],
        "card": ["Meine Kartennummer ist {v}.", "Kreditkarte: {v}"],
        "iban": ["Bitte überweisen Sie den Betrag auf {v}.", "IBAN: {v}", "Mein Konto: {v}"],
        "ip": ["Die Anfrage kam von {v}.", "Der Server {v} ist nicht erreichbar."],
        "national_id": ["Steuer-ID: {v}", "Meine Steuer-Identifikationsnummer lautet {v}.",
                        "Identifikationsnummer {v}"],
        "date_of_birth": ["Ich bin geboren am {v}.", "Geburtsdatum: {v}"],
    },
    "pt": {
        "phone": ["Meu telefone é {v}.", "Ligue para {v} amanhã.", "Telefone: {v}", "Contato: {v}"],
        "email": ["Envie a fatura para {v}, por favor.", "E-mail: {v}"],
        "card": ["O número do meu cartão é {v}.", "Cartão: {v}"],
        "iban": ["Transfira o valor para {v}.", "IBAN: {v}"],
        "ip": ["A requisição veio de {v}.", "O servidor {v} caiu de novo."],
        "national_id": ["Meu CPF é {v}.", "CPF: {v}", "Informe o CPF {v} no cadastro."],
        "date_of_birth": ["Data de nascimento: {v}", "Nasci em {v}."],
    },
}
EN_ID_TEMPLATES = {
    "en_US": ["My SSN is {v}.", "SSN: {v}", "Social Security number {v}"],
    "en_GB": ["My National Insurance number is {v}.", "NI number: {v}", "NHS number: {v}"],
    "en_IN": ["Aadhaar: {v}", "My Aadhaar number is {v}.", "PAN: {v}"],
}
LANGUAGE = {"en_US": "en", "en_GB": "en", "en_IN": "en", "zh_CN": "zh", "ja_JP": "ja",
            "ko_KR": "ko", "de_DE": "de", "pt_BR": "pt"}
DOB_FORMATS = {"en_US": "%m/%d/%Y", "en_GB": "%d/%m/%Y", "en_IN": "%d/%m/%Y", "de_DE": "%d.%m.%Y",
               "pt_BR": "%d/%m/%Y"}


_fallback_fake = Faker("de_DE")
_fallback_fake.seed_instance(0)


@dataclass(frozen=True)
class Sample:
    locale: str
    type: str
    text: str
    start: int  # the value's span in text, code points
    end: int

    @property
    def value(self) -> str:
        return self.text[self.start : self.end]


def _phones(locale: str, rng: random.Random, fake: Faker, n: int) -> list[str]:
    """Valid numbers of the region: half Faker's (kept when phonenumbers takes
    them as valid), half random valid numbers in national, international and
    E.164 form."""
    region = REGION[locale]
    out: list[str] = []
    for _ in range(n * 20):
        if len(out) >= n // 2:
            break
        v = fake.phone_number()
        try:
            if phonenumbers.is_valid_number(phonenumbers.parse(v, region)):
                out.append(v)
        except phonenumbers.NumberParseException:
            pass
    kinds = (phonenumbers.PhoneNumberType.MOBILE, phonenumbers.PhoneNumberType.FIXED_LINE)
    formats = (phonenumbers.PhoneNumberFormat.NATIONAL, phonenumbers.PhoneNumberFormat.INTERNATIONAL,
               phonenumbers.PhoneNumberFormat.E164)
    while len(out) < n:
        example = phonenumbers.example_number_for_type(region, rng.choice(kinds))
        digits = str(example.national_number)
        keep = min(4, len(digits) - 4)
        candidate = digits[:keep] + "".join(rng.choice(string.digits) for _ in digits[keep:])
        num = phonenumbers.parse("+" + str(example.country_code) + candidate)
        if phonenumbers.is_valid_number(num):
            out.append(phonenumbers.format_number(num, rng.choice(formats)))
    return out


def _with_check(rng: random.Random, body_len: int, valid, make) -> str:
    while True:
        v = make("".join(rng.choice(string.digits) for _ in range(body_len)))
        if valid(v):
            return v


def _nino(rng: random.Random) -> str:
    first = "ABCEGHJKLMNOPRSTWXYZ"
    second = "ABCEGHJKLMNPRSTWXYZ"
    while True:
        prefix = rng.choice(first) + rng.choice(second)
        if prefix not in {"BG", "GB", "KN", "NK", "NT", "TN", "ZZ"}:
            break
    d = "".join(rng.choice(string.digits) for _ in range(6))
    suffix = rng.choice("ABCD")
    return rng.choice([f"{prefix}{d}{suffix}", f"{prefix} {d[:2]} {d[2:4]} {d[4:]} {suffix}"])


def _national_id(locale: str, rng: random.Random, fake: Faker) -> str:
    if locale == "en_US":
        while True:
            v = fake.ssn()
            if us_ssn.is_valid(v):
                return v
    if locale == "en_GB":
        if rng.random() < 0.5:
            return _nino(rng)
        v = _with_check(rng, 9, gb_nhs.is_valid, lambda b: b + _nhs_digit(b))
        return rng.choice([v, f"{v[:3]} {v[3:6]} {v[6:]}"])
    if locale == "en_IN":
        if rng.random() < 0.7:
            v = fake.aadhaar_id()
            assert in_aadhaar.is_valid(v)
            return rng.choice([v, f"{v[:4]} {v[4:8]} {v[8:]}"])
        letters = "".join(rng.choice(string.ascii_uppercase) for _ in range(3))
        return letters + rng.choice("PCHFAT") + rng.choice(string.ascii_uppercase) + \
            "".join(rng.choice(string.digits) for _ in range(4)) + rng.choice(string.ascii_uppercase)
    if locale == "zh_CN":
        while True:  # Faker's birth dates can be later than the number allows
            v = fake.ssn()
            if cn_ric.is_valid(v):
                return v
    if locale == "ja_JP":
        v = _with_check(rng, 11, jp_in.is_valid, lambda b: b + jp_in.calc_check_digit(b))
        return rng.choice([v, f"{v[:4]} {v[4:8]} {v[8:]}"])
    if locale == "ko_KR":
        while True:
            v = fake.ssn()
            if kr_rrn.is_valid(v):
                return v
    if locale == "de_DE":
        v = _with_check(rng, 10, de_idnr.is_valid, lambda b: b + _idnr_digit(b))
        return rng.choice([v, f"{v[:2]} {v[2:5]} {v[5:8]} {v[8:]}"])
    if locale == "pt_BR":
        v = fake.cpf()
        assert br_cpf.is_valid(v)
        return rng.choice([v, br_cpf.compact(v)])
    raise ValueError(locale)


def _nhs_digit(body: str) -> str:
    check = (11 - sum(int(d) * (10 - i) for i, d in enumerate(body)) % 11) % 11
    return str(check) if check < 10 else "X"


def _idnr_digit(body: str) -> str:
    from stdnum.iso7064 import mod_11_10

    return mod_11_10.calc_check_digit(body)


def _value(locale: str, type_: str, rng: random.Random, fake: Faker) -> str:
    if type_ == "email":
        return fake.email()
    if type_ == "card":
        v = fake.credit_card_number()
        assert luhn.is_valid(v)
        if rng.random() < 0.5 and len(v) == 16:
            v = " ".join(v[i : i + 4] for i in range(0, 16, 4))
        elif rng.random() < 0.5 and len(v) == 15:
            v = f"{v[:4]} {v[4:10]} {v[10:]}"
        return v
    if type_ == "iban":
        # Some locales' providers make IBANs of countries without IBANs, or
        # of the wrong length; those are not IBANs, so the value is redrawn.
        v = fake.iban()
        for _ in range(20):
            if stdnum_iban.is_valid(v):
                break
            v = fake.iban()
        else:
            v = _fallback_fake.iban()
        if rng.random() < 0.5:
            v = " ".join(v[i : i + 4] for i in range(0, len(v), 4))
        return v
    if type_ == "ip":
        return fake.ipv4() if rng.random() < 0.7 else fake.ipv6()
    if type_ == "national_id":
        return _national_id(locale, rng, fake)
    if type_ == "date_of_birth":
        d: datetime.date = fake.date_of_birth(minimum_age=18, maximum_age=90)
        if locale in ("zh_CN", "ja_JP"):
            return f"{d.year}年{d.month}月{d.day}日"
        if locale == "ko_KR":
            return f"{d.year}년 {d.month}월 {d.day}일"
        return d.strftime(DOB_FORMATS[locale])
    raise ValueError(type_)


def samples(per_cell: int = 300, seed: int = 13) -> list[Sample]:
    """per_cell values of every type for every locale, each in a sentence."""
    out: list[Sample] = []
    for li, locale in enumerate(LOCALES):
        lang = LANGUAGE[locale]
        fake = Faker(locale)
        fake.seed_instance(seed + li)
        rng = random.Random(seed * 100 + li)
        for type_ in TYPES:
            if type_ == "phone":
                values = _phones(locale, rng, fake, per_cell)
            else:
                values = [_value(locale, type_, rng, fake) for _ in range(per_cell)]
            templates = (EN_ID_TEMPLATES[locale] if lang == "en" and type_ == "national_id"
                         else TEMPLATES[lang][type_])
            for i, v in enumerate(values):
                t = templates[i % len(templates)]
                if locale == "en_IN" and type_ == "national_id":
                    t = templates[2] if not v[0].isdigit() else templates[i % 2]
                if locale == "en_GB" and type_ == "national_id":
                    t = templates[2] if v[0].isdigit() else templates[i % 2]
                start = t.index("{v}")
                text = t.replace("{v}", v)
                out.append(Sample(locale, type_, text, start, start + len(v)))
    return out


def prose(size: int = 200_000, seed: int = 7) -> str:
    """English prose without personal data (Faker's sentence generator)."""
    fake = Faker("en_US")
    fake.seed_instance(seed)
    parts: list[str] = []
    n = 0
    while n < size:
        p = fake.paragraph(nb_sentences=6)
        parts.append(p)
        n += len(p) + 2
    return "\n\n".join(parts)


def source_code(size: int = 1_000_000) -> str:
    """Python source of the standard library, first files in sorted order."""
    root = pathlib.Path(sysconfig.get_paths()["stdlib"])
    parts: list[str] = []
    n = 0
    for path in sorted(root.glob("*.py")):
        text = path.read_text(encoding="utf-8", errors="replace")
        parts.append(text)
        n += len(text)
        if n >= size:
            break
    return "".join(parts)[:size]


def server_logs(lines: int = 5000, seed: int = 11) -> str:
    """Generated service logs: timestamps, request ids, hashes, durations,
    build numbers, counters; no address, name or contact of anyone."""
    rng = random.Random(seed)
    start = datetime.datetime(2026, 3, 1, 8, 0, 0)
    paths = ["/api/v2/orders/{}", "/health", "/static/app.{}.js", "/api/v1/items/{}/stock", "/metrics"]
    out = []
    for i in range(lines):
        ts = start + datetime.timedelta(milliseconds=i * rng.randint(5, 900))
        rid = "".join(rng.choice("0123456789abcdef") for _ in range(32))
        sha = "".join(rng.choice("0123456789abcdef") for _ in range(40))
        path = rng.choice(paths).format(rng.randint(1, 10**rng.randint(3, 12)))
        kind = i % 6
        if kind == 0:
            out.append(f"{ts.isoformat(timespec='milliseconds')}Z INFO  http method=GET path={path} "
                       f"status={rng.choice([200, 201, 204, 304, 404, 500])} duration_ms={rng.randint(1, 5000)} "
                       f"bytes={rng.randint(0, 10**7)} request_id={rid}")
        elif kind == 1:
            out.append(f"{ts:%Y-%m-%d %H:%M:%S},{rng.randint(0, 999):03d} DEBUG worker-{rng.randint(1, 64)} "
                       f"job={rng.randint(10**8, 10**12)} attempt={rng.randint(1, 5)} queue_depth={rng.randint(0, 99999)}")
        elif kind == 2:
            out.append(f"[{int(ts.timestamp())}] deploy build {rng.randint(1, 9)}.{rng.randint(0, 40)}."
                       f"{rng.randint(0, 999)}.{rng.randint(0, 99)} commit={sha[:12]} sha={sha}")
        elif kind == 3:
            out.append(f"{ts.isoformat()} WARN cache miss key=user:{rng.randint(10**5, 10**11)}:profile "
                       f"ttl={rng.randint(1, 86400)} ts_ms={int(ts.timestamp() * 1000)}")
        elif kind == 4:
            out.append(f"{ts.isoformat()} ERROR db timeout after {rng.randint(100, 30000)}ms txn={rid[:16]} "
                       f"rows={rng.randint(0, 10**6)} pid={rng.randint(100, 99999)} trace={sha[:16]}-{rid[:8]}")
        else:
            out.append(f"{ts.isoformat()} INFO  gc pause={rng.random() * 100:.3f}ms heap={rng.randint(10**6, 10**10)} "
                       f"version {rng.randint(1, 3)}.{rng.randint(0, 20)}.{rng.randint(0, 200)} uptime_s={rng.randint(0, 10**7)}")
    return "\n".join(out) + "\n"
