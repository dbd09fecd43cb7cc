"""Support tickets with personal data, and answers that echo them the way models do.

Shared by the answer-check tests and benchmarks/answer_quality.py. Values
come from Faker (seeded); the echoes rewrite the fakes of a redaction into
the forms models write: regrouped digits, full-width digits, capitals.
"""

from __future__ import annotations

import random
import re

from faker import Faker

ZH_TICKETS = (
    "您好，我的手机号是{phone}，邮箱{email}，订单三天了还没有发货，请尽快处理。",
    "客服你好，我叫{name}，身份证号{id}，实名认证一直失败，能帮忙看一下吗？",
    "退款没有到账，银行卡号{card}，预留手机{phone}，麻烦核实。",
    "我们公司服务器{ip}无法访问你们的接口，联系人电话{phone}，邮箱{email}。",
    "请把发票寄到我的邮箱{email}，有问题打{phone}。谢谢！",
)
EN_TICKETS = (
    "Hi, I can't log in to my account. My email is {email} and my phone is {phone}. Please call me back.",
    "Hello, the refund for my order has not arrived. Card {card}, contact {email}.",
    "Our server at {ip} gets a 403 from your API since Monday; reach me at {phone} or {email}.",
    "I changed my number to {phone} last week but the SMS codes still go to the old one.",
)
ZH_ANSWERS = (
    "您好，已收到您的工单。我们会通过{phone}与您联系，处理结果也会发到{email}。",
    "您好，已为您登记：联系电话 {phone}，邮箱 {email}。我们会把发票发送到您的邮箱，如有疑问请回复本邮件。",
    "抱歉给您带来不便。请确认手机号{phone}是否正确，我们稍后回电。再次确认：{phone}。",
)
EN_ANSWERS = (
    "Thanks for reaching out. We will call you at {phone} and send a confirmation to {email}.",
    "Hi! I've noted your contact details ({phone}, {email}). Please send the invoice to {phone} if you prefer SMS.",
    "Sorry about that. Could you confirm that {phone} is still your number? We'll share the update with {email} "
    "as soon as possible. Again, the number we have is {phone}.",
)

_FULL_WIDTH = str.maketrans("0123456789", "０１２３４５６７８９")


def regroup(value: str, rng: random.Random) -> str:
    """A digit string as a model may rewrite it: grouped, dashed, dotted or full width."""
    if not re.fullmatch(r"\d{8,}", value):
        return value
    style = rng.randrange(5)
    if style == 0:
        return value
    if style == 4:
        return value.translate(_FULL_WIDTH)
    sep = (" ", "-", ".")[style - 1]
    return sep.join([value[:3], value[3:7], value[7:]]) if len(value) == 11 else sep.join(
        value[i : i + 4] for i in range(0, len(value), 4)
    )


def tickets(n: int, seed: int = 14) -> list[str]:
    zh, en = Faker("zh_CN"), Faker("en_US")
    zh.seed_instance(seed)
    en.seed_instance(seed)
    rng = random.Random(seed)
    out = []
    for i in range(n):
        if i % 3 == 2:
            fake, template = en, rng.choice(EN_TICKETS)
            phone = zh.phone_number()  # reached by Chinese mobile: the tables know it
        else:
            fake, template = zh, rng.choice(ZH_TICKETS)
            phone = zh.phone_number()
        out.append(template.format(
            phone=phone, email=fake.email(), name=zh.name(), id=zh.ssn(),
            card=zh.credit_card_number(), ip=fake.ipv4_public(),
        ))
    return out


def paraphrase(redaction, rng: random.Random) -> str:
    """An answer that repeats the ticket's fakes in a model's own words and forms."""
    phones = [r for r in redaction.key if re.fullmatch(r"1\d{10}|\(555\) 555-01\d\d", r)]
    emails = [r for r in redaction.key if "@" in r]
    if not phones or not emails:
        return redaction.text
    zh = any("\u4e00" <= c <= "\u9fff" for c in redaction.text)
    template = rng.choice(ZH_ANSWERS if zh else EN_ANSWERS)
    email = emails[0]
    if rng.random() < 0.3:
        email = email.upper()
    return template.format(phone=regroup(phones[0], rng), email=email)
