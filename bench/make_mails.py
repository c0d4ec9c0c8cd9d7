#!/usr/bin/env python3
"""Writes a folder of N mail files (default 10,000) for the mail benchmarks.

By default the mails have the shape and sizes of a real mailbox: a header
block with several "Received" lines, encoded-word subjects and names in
UTF-8 and ISO-8859-1, bodies in plain text or as text and HTML
alternatives (quoted-printable or base64, several charsets), inline
pictures of a signature or a newsletter, and attachments of typical sizes
(documents of 20 KB to 2 MB, photos of 100 KB to 3 MB), plus the mail
fixtures of the tests with new subjects. Most mails are a few KB to a few
hundred KB; about one in six carries attachments. One mail in fifty has a
less common shape of its own: a forwarded message, a delivery report or a
read receipt, an attachment marked only by its Content-Disposition inside a
nested multipart, an HTML part of a few hundred KB before the attachment, a
header block of hundreds of KB (one longer than 2000 lines), a message
without Content-Type, a single-part attachment, a digest, folded and
unusually written Content-Type fields, bare LF line ends. One mail in ten
is signed or encrypted with S/MIME as mail programs send it (made by the
openssl command with a key of its own): a detached signature
(multipart/signed with smime.p7s), an opaque signature or an encrypted
payload (application/pkcs7-mime, smime.p7m), the signed content being text
or text with an attachment.

With --short every mail is a few hundred bytes (a few body lines, every third
one with a tiny attachment), so that 100,000 of them stay small on disk.

With --raw-headers every mail is small (under 2 KB) and its header fields
are raw 8-bit bytes as older mail programs and gateways write them: names and
subjects in windows-1251, KOI8-R or Shift_JIS without encoded words, one mail
in eight in ISO-2022-JP (escapes, 7-bit). One in three is a multipart (text
and HTML alternatives, or text and a small attachment) whose text part
declares the charset; of the others, two in three declare it.

With --encoded-words every mail is as small as those, but its names and
subject are encoded words (RFC 2047), B and Q, in UTF-8, windows-1251,
KOI8-R, ISO-8859-1, Shift_JIS or ISO-2022-JP, as current mail programs
write them; the text part declares its charset.

With --huge MB the folder gets one mail of about that many megabytes instead
(text and HTML, then attachments of 10 to 30 MB), for the cost of the list
and of a full open of one large file.

    python3 bench/make_mails.py [--short | --raw-headers | --encoded-words | --huge MB] OUT_FOLDER [N]
"""
import base64
import os
import quopri
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "mail")
WORDS = ("alpha beta gamma delta report meeting budget invoice offer schedule update review quarter "
         "figures draft contract agenda minutes project deadline customer supplier order delivery").split()
ACCENTED = "café résumé naïve Müller Grüße façade Ærø señor Bjørn Łódź".split()
FIRST = "Anna Bob Carla David Erik Fiona Georg Hanna Ivan Julia Karl Lena Marco Nina Oskar Paula".split()
LAST = "Smith Jones Müller Schmidt García Rossi Dubois Novak Kowalski Berg Olsen Costa".split()
CHARSETS = ["utf-8", "utf-8", "utf-8", "iso-8859-1", "windows-1252", "us-ascii"]
ATTACHMENTS = [  # (extension, content type, smallest, largest size in bytes)
    ("pdf", "application/pdf", 40000, 2000000),
    ("docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", 20000, 500000),
    ("xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 15000, 400000),
    ("jpg", "image/jpeg", 100000, 3000000),
    ("zip", "application/zip", 50000, 1500000),
    ("txt", "text/plain", 500, 20000),
]


def encoded_word(text, charset):
    data = text.encode(charset, "replace")
    if all(b < 128 for b in data):
        return text
    return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode())


def person(rng, k):
    first, last = rng.choice(FIRST), rng.choice(LAST)
    name = "%s %s" % (first, last)
    addr = "%s.%s%d@%s" % (first.lower(), last.lower().encode("ascii", "ignore").decode(), k,
                           rng.choice(["example.com", "example.org", "example.net"]))
    if rng.random() < 0.3:
        return "%s <%s>" % (encoded_word(name, "utf-8"), addr)
    if rng.random() < 0.5:
        return '"%s" <%s>' % (name.encode("ascii", "ignore").decode(), addr)
    return addr


def sentence(rng, words=12):
    out = [rng.choice(WORDS) for _ in range(words)]
    if rng.random() < 0.2:
        out[rng.randrange(words)] = rng.choice(ACCENTED)
    return " ".join(out).capitalize() + "."


def paragraphs(rng, count):
    return ["  ".join(sentence(rng) for _ in range(rng.randint(1, 5))) for _ in range(count)]


def wrap(text, width=76):
    lines = []
    for para in text.split("\n"):
        while len(para) > width:
            cut = para.rfind(" ", 0, width)
            cut = width if cut <= 0 else cut
            lines.append(para[:cut])
            para = para[cut:].lstrip()
        lines.append(para)
    return "\r\n".join(lines)


def b64(data):
    return base64.encodebytes(data).decode().replace("\n", "\r\n")


def text_part(subtype, text, rng):
    charset = rng.choice(CHARSETS)
    data = text.encode(charset, "replace")
    if charset == "us-ascii" or all(b < 128 for b in data):
        enc, body = "7bit", wrap(text) + "\r\n"
    elif rng.random() < 0.7:
        enc, body = "quoted-printable", quopri.encodestring(data.replace(b"\n", b"\r\n")).decode().replace("\n", "\r\n")
    else:
        enc, body = "base64", b64(data)
    return ("Content-Type: text/%s; charset=\"%s\"\r\nContent-Transfer-Encoding: %s\r\n\r\n%s"
            % (subtype, charset, enc, body))


def binary(rng, size):
    return rng.randbytes(size)


def attachment_part(rng, i, k, kind=None):
    ext, ctype, lo, hi = kind or rng.choice(ATTACHMENTS)
    # Sizes spread evenly on a log scale between the bounds, as they are in a mailbox.
    size = int(lo * (hi / lo) ** rng.random())
    name = "%s %d-%d.%s" % (rng.choice(WORDS), i, k, ext)
    if rng.random() < 0.2:
        name = "%s %d.%s" % (rng.choice(ACCENTED), i, ext)
        params = "name*=utf-8''%s" % "".join(c if c.isalnum() or c in ".-" else "%%%02X" % b
                                             for c in name for b in c.encode())[:200]
        head = "Content-Type: %s; %s\r\nContent-Disposition: attachment; filename*=utf-8''%s\r\n" % (
            ctype, params, params.split("''", 1)[1])
    else:
        head = 'Content-Type: %s; name="%s"\r\nContent-Disposition: attachment; filename="%s"\r\n' % (ctype, name, name)
    if ext == "txt":
        return head + "Content-Transfer-Encoding: 7bit\r\n\r\n" + wrap("\n".join(paragraphs(rng, max(1, size // 400)))) + "\r\n"
    return head + "Content-Transfer-Encoding: base64\r\n\r\n" + b64(binary(rng, size))


def inline_picture(rng, i, k, size):
    sub, ext = ("png", "png") if k % 2 == 0 else ("jpeg", "jpg")
    return ('Content-Type: image/%s; name="image%03d.%s"\r\nContent-Transfer-Encoding: base64\r\n'
            'Content-ID: <image%03d.%d@example.com>\r\nContent-Disposition: inline; filename="image%03d.%s"\r\n\r\n%s'
            % (sub, k, ext, k, i, k, ext, b64(binary(rng, size))))


def multipart(subtype, parts, boundary, preamble=""):
    out = 'Content-Type: multipart/%s;\r\n\tboundary="%s"\r\n\r\n%s' % (subtype, boundary, preamble)
    for p in parts:
        out += "--%s\r\n%s\r\n" % (boundary, p)
    return out + "--%s--\r\n" % boundary


def html_of(paras, pictures=0):
    cells = "".join('<p style="font-family:Arial,sans-serif;font-size:10pt;color:#333333">%s</p>\r\n' % p for p in paras)
    pics = "".join('<img src="cid:image%03d" width="120" height="40" alt="">\r\n' % k for k in range(pictures))
    return ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
            "<style>body{margin:0}</style></head>\r\n<body><table width=\"100%%\"><tr><td>\r\n%s%s</td></tr></table>"
            "</body></html>" % (cells, pics))


def head_block(i, rng, subject):
    hops = rng.randint(2, 9)
    received = "".join(
        "Received: from mail%d.example.net (mail%d.example.net [198.51.%d.%d])\r\n"
        "\tby mx%d.example.com (Postfix) with ESMTPS id %08X\r\n\tfor <inbox@example.com>; "
        "Tue, %d Mar 2022 %02d:%02d:%02d +0100\r\n"
        % (k, k, rng.randint(0, 255), rng.randint(1, 254), k, rng.getrandbits(32), 1 + i % 28, k, k, k)
        for k in range(hops))
    to = ", ".join(person(rng, k) for k in range(rng.choice([1, 1, 1, 2, 3, 5, 12])))
    cc = ", ".join(person(rng, 100 + k) for k in range(rng.choice([0, 0, 0, 1, 2, 4])))
    date = "%s, %d %s %d %02d:%02d:%02d %s" % (
        rng.choice(["Mon", "Tue", "Wed", "Thu", "Fri"]), 1 + i % 28,
        rng.choice(["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]),
        2015 + i % 9, i % 24, i % 60, (i * 7) % 60, rng.choice(["+0100", "+0000", "-0500", "+0900", "+0200"]))
    head = (received + "Return-Path: <bounce-%d@example.org>\r\nMessage-ID: <%08x.%d@example.org>\r\n"
            "Date: %s\r\nFrom: %s\r\nTo: %s\r\n" % (i, rng.getrandbits(32), i, date, person(rng, i), to))
    if cc:
        head += "Cc: %s\r\n" % cc
    if rng.random() < 0.3:
        head += "X-Originating-IP: [203.0.113.%d]\r\n" % rng.randint(1, 254)
    head += "Subject: %s\r\nMIME-Version: 1.0\r\n" % encoded_word(subject, rng.choice(["utf-8", "iso-8859-1"]))
    if rng.random() < 0.5:
        head += "X-Mailer: Mailer %d.%d\r\nThread-Topic: %s\r\n" % (rng.randint(1, 20), rng.randint(0, 9), subject)
    return head


def realistic(i, rng, templates):
    if i % 20 == 0 and templates:
        # A fixture as it is, with a new subject.
        return rng.choice(templates).replace(b"Subject: ", b"Subject: #%d " % i, 1)
    subject = "%s %s %d" % (rng.choice(["", "Re: ", "Fwd: ", "AW: "]), sentence(rng, rng.randint(2, 7))[:-1], i)
    head = head_block(i, rng, subject.strip())
    paras = paragraphs(rng, rng.choice([1, 2, 3, 5, 8, 15, 30, 60]))
    text = "\n\n".join(paras)
    kind = rng.random()
    if kind < 0.30:  # plain text
        return (head + text_part("plain", text, rng)).encode()
    alternative = multipart("alternative", [text_part("plain", text, rng), text_part("html", html_of(paras), rng)],
                            "alt-%d" % i)
    if kind < 0.70:  # text and HTML
        return (head + alternative).encode()
    if kind < 0.83:  # newsletter or signature: HTML with inline pictures
        count = rng.choice([1, 1, 2, 4, 8])
        pictures = [inline_picture(rng, i, k, rng.choice([3000, 8000, 20000, 60000, 150000])) for k in range(count)]
        alt = multipart("alternative", [text_part("plain", text, rng), text_part("html", html_of(paras, count), rng)],
                        "alt-%d" % i)
        return (head + multipart("related", [alt] + pictures, "rel-%d" % i)).encode()
    # Attachments after the text.
    count = rng.choice([1, 1, 1, 2, 3])
    parts = [alternative] + [attachment_part(rng, i, k) for k in range(count)]
    return (head + multipart("mixed", parts, "mix-%d" % i, "This is a multi-part message in MIME format.\r\n")).encode()


def rare(i, templates):
    """A mail of a less common shape, made with a random generator of its own."""
    rng = random.Random(i * 7919 + 1)
    shape = (i // 50) % 11
    subject = "Rare shape %d %d" % (shape, i)
    head = head_block(i, rng, subject)
    paras = paragraphs(rng, rng.choice([1, 3, 8]))
    text = "\n\n".join(paras)
    alternative = multipart("alternative", [text_part("plain", text, rng), text_part("html", html_of(paras), rng)],
                            "alt-%d" % i)
    if shape == 0:  # a forwarded message
        inner = (head_block(i + 1, rng, "Inner %d" % i) + alternative).encode().decode()
        part = 'Content-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n' + inner
        return (head + multipart("mixed", [text_part("plain", text, rng), part], "fwd-%d" % i)).encode()
    if shape == 1:  # the only attachment is a text part marked by its disposition, two levels down
        notes = ('Content-Type: text/plain; charset="utf-8"\r\nContent-Disposition: attachment; filename="notes %d.txt"'
                 '\r\n\r\n%s\r\n' % (i, wrap(text)))
        related = multipart("related", [alternative, notes], "rel-%d" % i)
        return (head + multipart("mixed", [related], "mix-%d" % i)).encode()
    if shape == 2:  # a read receipt (no attachment listed) or a delivery report (one)
        if i % 100 < 50:
            report = ("Content-Type: message/disposition-notification\r\n\r\nReporting-UA: mx.example.com\r\n"
                      "Final-Recipient: rfc822;inbox@example.com\r\nDisposition: manual-action/MDN-sent-manually; displayed\r\n")
            kind = "disposition-notification"
        else:
            report = ("Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.com\r\n\r\n"
                      "Final-Recipient: rfc822;nobody@example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n")
            kind = "delivery-status"
        out = ('Content-Type: multipart/report; report-type=%s;\r\n boundary="rep-%d"\r\n\r\n--rep-%d\r\n%s\r\n--rep-%d\r\n%s'
               '\r\n--rep-%d--\r\n' % (kind, i, i, text_part("plain", text, rng), i, report, i))
        return (head + out).encode()
    if shape == 3:  # an HTML part of a few hundred KB before the attachment
        big = paragraphs(rng, rng.choice([600, 1500, 3000]))
        alt = multipart("alternative", [text_part("plain", "\n\n".join(big), rng), text_part("html", html_of(big), rng)],
                        "alt-%d" % i)
        return (head + multipart("mixed", [alt, attachment_part(rng, i, 0)], "mix-%d" % i)).encode()
    if shape == 4:  # a header block of hundreds of KB; every fourth longer than 2000 lines
        hops = 2100 if i % 200 == 25 else rng.choice([600, 1200])
        extra = "".join("Received: from relay%d.example.net (relay%d.example.net [192.0.2.%d])\r\n"
                        "\tby relay%d.example.com; Tue, 1 Mar 2022 10:%02d:00 +0100\r\n" % (k, k, k % 250 + 1, k + 1, k % 60)
                        for k in range(hops // 2))
        return (extra + head + multipart("mixed", [alternative, attachment_part(rng, i, 0)], "mix-%d" % i)).encode()
    if shape == 5:  # no Content-Type at all
        return (head.replace("MIME-Version: 1.0\r\n", "") + "\r\n" + wrap(text) + "\r\n").encode()
    if shape == 6:  # the message is the attachment
        return (head + 'Content-Type: application/pdf; name="scan %d.pdf"\r\nContent-Transfer-Encoding: base64\r\n\r\n%s'
                % (i, b64(binary(rng, rng.choice([3000, 90000, 300000]))))).encode()
    if shape == 7:  # a digest: parts without Content-Type are messages
        msgs = ["\r\n" + head_block(i + k, rng, "Digest item %d" % k) + "\r\n" + wrap(sentence(rng)) + "\r\n" for k in range(3)]
        msgs = [m[2:] for m in msgs]  # each part begins with the enclosed message's own header
        return (head + multipart("digest", msgs, "dig-%d" % i)).encode()
    if shape == 8:  # a picture marked as an attachment inside a related part
        pic = inline_picture(rng, i, 0, 5000).replace("Content-Disposition: inline", "Content-Disposition: attachment")
        return (head + multipart("related", [alternative, pic], "rel-%d" % i)).encode()
    if shape == 9:  # folded, unusually written fields, a preamble with dashes, blanks after boundaries
        b = "=_Part_%d_%08x" % (i, rng.getrandbits(32))
        parts = [text_part("plain", text, rng),
                 'Content-type:  APPLICATION/Octet-Stream;\r\n\tname=\r\n "data %d.bin"\r\nContent-Transfer-Encoding: base64\r\n'
                 '\r\n%s' % (i, b64(binary(rng, 4000)))]
        out = ("Content-Type: multipart/MIXED;\r\n boundary=%s\r\n\r\n-- not a boundary\r\n--%sX not one either\r\n" % (b, b))
        for p in parts:
            out += "--%s  \r\n%s\r\n" % (b, p)
        return (head + out + "--%s--\r\n" % b).encode()
    # shape 10: bare LF line ends, text and HTML and an attachment
    body = multipart("mixed", [alternative, attachment_part(rng, i, 0)], "mix-%d" % i)
    return (head + body).replace("\r\n", "\n").encode()


class SMime:
    """Signs and encrypts with a key and certificate of its own, through the
    openssl command, as mail programs write S/MIME."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.key = os.path.join(self.dir.name, "key.pem")
        self.cert = os.path.join(self.dir.name, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                        "-out", self.cert, "-days", "3650", "-subj", "/CN=Bench Signer/emailAddress=signer@example.com"],
                       check=True, capture_output=True)

    def run(self, args, data):
        out = subprocess.run(["openssl", "smime", "-crlfeol"] + args, input=data, check=True, capture_output=True)
        text = out.stdout.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        # The mail's own header block says MIME-Version already.
        return text.replace(b"MIME-Version: 1.0\r\n", b"", 1)

    def mail(self, i, rng, templates):
        rng = random.Random(i * 104729 + 3)
        subject = "%s %d" % (sentence(rng, rng.randint(2, 6))[:-1], i)
        head = head_block(i, rng, subject).encode()
        text = "\n\n".join(paragraphs(rng, rng.choice([1, 2, 4, 8])))
        inner = text_part("plain", text, rng)
        if rng.random() < 0.35:
            inner = multipart("mixed", [inner, attachment_part(rng, i, 0, rng.choice(ATTACHMENTS[:3] + ATTACHMENTS[5:]))],
                              "inner-%d" % i)
        kind = rng.random()
        if kind < 0.5:
            body = self.run(["-sign", "-signer", self.cert, "-inkey", self.key], inner.encode())
        elif kind < 0.8:
            body = self.run(["-sign", "-nodetach", "-signer", self.cert, "-inkey", self.key], inner.encode())
        else:
            body = self.run(["-encrypt", "-aes256", self.cert], inner.encode())
        if rng.random() < 0.5:
            # Outlook writes the registered types, without "x-".
            body = body.replace(b"application/x-pkcs7", b"application/pkcs7")
        return head + body


def short(i, rng):
    body = "\r\n".join(" ".join(rng.choice(WORDS[:12]) for _ in range(8)) for _ in range(rng.randint(1, 4)))
    head = ("From: Sender %d <s%d@example.org>\r\nTo: User %d <u%d@example.com>\r\nSubject: %s %d\r\n"
            "Date: Tue, %d Jan 2019 %02d:%02d:00 +0100\r\nMIME-Version: 1.0\r\n"
            % (i, i, i % 50, i % 50, rng.choice(WORDS[:12]), i, 1 + i % 28, i % 24, i % 60))
    if i % 3:
        return (head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n").encode()
    return (head + 'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\n'
            "Content-Type: text/plain\r\n\r\n%s\r\n--b\r\n"
            'Content-Type: text/plain; name="n%d.txt"\r\n\r\nnote %d\r\n--b--\r\n'
            % (body, i, i)).encode()


RU_WORDS = ("счёт отчёт встреча договор поставка бюджет проект график заказ клиент письмо совещание "
            "оплата сроки вопрос ответ").split()
RU_NAMES = "Иван Петров|Мария Соколова|Алексей Смирнов|Ольга Кузнецова|Дмитрий Попов|Елена Волкова".split("|")
JA_WORDS = "会議 予定 報告 見積 契約 納品 請求 確認 資料 日程 連絡 案件 お願い 変更 打合せ".split()
JA_NAMES = "山田太郎 佐藤花子 鈴木一郎 高橋美咲 田中健 伊藤由美".split()


def raw_headers(i, rng):
    charset = ["windows-1251", "koi8-r", "shift_jis", "windows-1251", "koi8-r", "shift_jis", "shift_jis",
               "iso-2022-jp"][i % 8]
    ja = charset in ("shift_jis", "iso-2022-jp")
    words, names = (JA_WORDS, JA_NAMES) if ja else (RU_WORDS, RU_NAMES)
    glue = "" if ja else " "
    subject = "%s%s%d" % (rng.choice(["", "Re: ", "Fwd: "]), glue.join(rng.choice(words) for _ in range(rng.randint(2, 5))),
                          i)
    sender, to = rng.choice(names), rng.choice(names)
    lines = [glue.join(rng.choice(words) for _ in range(rng.randint(4, 12))) for _ in range(rng.randint(1, 6))]
    domain = "example.jp" if ja else "example.ru"
    head = ("Received: from mail%d.%s (mail%d.%s [198.51.100.%d])\r\n\tby mx.example.com with ESMTP id %08X;\r\n"
            "\tTue, %d Mar 2022 %02d:%02d:00 +0300\r\n"
            "Message-ID: <%08x.%d@%s>\r\nDate: Tue, %d Mar 2022 %02d:%02d:00 +0300\r\n"
            "From: %s <s%d@%s>\r\nTo: %s <u%d@%s>\r\nSubject: %s\r\nMIME-Version: 1.0\r\n"
            % (i % 7, domain, i % 7, domain, 1 + i % 254, rng.getrandbits(32), 1 + i % 28, i % 24, i % 60,
               rng.getrandbits(32), i, domain, 1 + i % 28, i % 24, i % 60, sender, i, domain, to, i % 50, domain, subject))
    text = "\r\n".join(lines) + "\r\n"
    encoding = "7bit" if charset == "iso-2022-jp" else "8bit"
    plain = "Content-Type: text/plain; charset=%s\r\nContent-Transfer-Encoding: %s\r\n\r\n" % (charset, encoding)
    if i % 3 == 0:
        if i % 2 == 0:
            html = ("Content-Type: text/html; charset=%s\r\nContent-Transfer-Encoding: %s\r\n\r\n<html><body>%s"
                    "</body></html>\r\n" % (charset, encoding, "".join("<p>%s</p>" % line for line in lines)))
            body = multipart("alternative", [plain + text, html], "alt-%d" % i)
        else:
            note = ("Content-Type: application/octet-stream; name=\"data%d.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
                    "Content-Disposition: attachment; filename=\"data%d.bin\"\r\n\r\n%s" % (i, i, b64(binary(rng, 300))))
            body = multipart("mixed", [plain + text, note], "mix-%d" % i)
    elif i % 3 == 1:
        body = plain + text
    else:
        body = "Content-Type: text/plain\r\nContent-Transfer-Encoding: %s\r\n\r\n%s" % (encoding, text)
    return (head + body).encode(charset)


DE_WORDS = "Rechnung Bestellung Lieferung Angebot Prüfung Übersicht Größe Grüße Bürozeiten Änderung".split()
DE_NAMES = "Jürgen Müller|Björn Schäfer|Anna Weiß|Günter Köhler|Zoë Dubé".split("|")


def encoded_word_b_or_q(text, charset, rng):
    data = text.encode(charset)
    if rng.random() < 0.5:
        return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode())
    q = "".join(chr(b) if (48 <= b < 58 or 65 <= b < 91 or 97 <= b < 123) else "_" if b == 32 else "=%02X" % b
                for b in data)
    return "=?%s?Q?%s?=" % (charset, q)


def encoded_words(i, rng):
    charset = ["utf-8", "windows-1251", "koi8-r", "iso-8859-1", "utf-8", "shift_jis", "iso-2022-jp", "utf-8"][i % 8]
    words, names = ((JA_WORDS, JA_NAMES) if charset in ("shift_jis", "iso-2022-jp")
                    else (DE_WORDS, DE_NAMES) if charset == "iso-8859-1" or i % 16 == 7
                    else (RU_WORDS, RU_NAMES))
    glue = "" if words is JA_WORDS else " "
    subject = glue.join(rng.choice(words) for _ in range(rng.randint(2, 5)))
    # Long subjects are split into several words, as mail programs fold them.
    pieces = [subject[k:k + 12] for k in range(0, len(subject), 12)]
    subject_field = "\r\n ".join(encoded_word_b_or_q(p, charset, rng) for p in pieces)
    sender, to = rng.choice(names), rng.choice(names)
    lines = [glue.join(rng.choice(words) for _ in range(rng.randint(4, 12))) for _ in range(rng.randint(1, 6))]
    head = ("Received: from mail%d.example.net (mail%d.example.net [198.51.100.%d])\r\n\tby mx.example.com with ESMTP "
            "id %08X;\r\n\tTue, %d Mar 2022 %02d:%02d:00 +0300\r\n"
            "Message-ID: <%08x.%d@example.net>\r\nDate: Tue, %d Mar 2022 %02d:%02d:00 +0300\r\n"
            "From: %s <s%d@example.net>\r\nTo: %s <u%d@example.net>\r\nSubject: %s %d\r\nMIME-Version: 1.0\r\n"
            % (i % 7, i % 7, 1 + i % 254, rng.getrandbits(32), 1 + i % 28, i % 24, i % 60, rng.getrandbits(32), i,
               1 + i % 28, i % 24, i % 60, encoded_word_b_or_q(sender, charset, rng), i, encoded_word_b_or_q(to, charset, rng), i % 50,
               subject_field, i))
    body_charset = "utf-8" if charset == "iso-2022-jp" else charset
    text = ("\r\n".join(lines) + "\r\n").encode(body_charset)
    plain = ("Content-Type: text/plain; charset=%s\r\nContent-Transfer-Encoding: base64\r\n\r\n" % body_charset
             + b64(text))
    if i % 3 == 0:
        note = ("Content-Type: application/octet-stream; name=\"%s\"\r\nContent-Transfer-Encoding: base64\r\n"
                "Content-Disposition: attachment; filename=\"%s\"\r\n\r\n%s"
                % (encoded_word_b_or_q("data%d.bin" % i, charset, rng), encoded_word_b_or_q("data%d.bin" % i, charset, rng),
                   b64(binary(rng, 300))))
        body = multipart("mixed", [plain, note], "mix-%d" % i)
    else:
        body = plain
    return (head + body).encode("ascii")


def huge(megabytes, rng):
    subject = "Large mail of %d MB" % megabytes
    paras = paragraphs(rng, 200)
    parts = [multipart("alternative", [text_part("plain", "\n\n".join(paras), rng),
                                       text_part("html", html_of(paras), rng)], "alt-huge")]
    written = sum(len(p) for p in parts)
    k = 0
    while written < megabytes << 20:
        size = min(rng.randint(10, 30) << 20, max(1 << 20, ((megabytes << 20) - written) * 3 // 4))
        parts.append(attachment_part(rng, 0, k, ("pdf", "application/pdf", size, size)))
        written += len(parts[-1])
        k += 1
    return (head_block(0, rng, subject) + multipart("mixed", parts, "mix-huge")).encode()


def main():
    args = sys.argv[1:]
    mode, size = "realistic", 0
    if args and args[0] == "--short":
        mode, args = "short", args[1:]
    elif args and args[0] == "--raw-headers":
        mode, args = "raw", args[1:]
    elif args and args[0] == "--encoded-words":
        mode, args = "words", args[1:]
    elif args and args[0] == "--huge" and len(args) > 1:
        mode, size, args = "huge", int(args[1]), args[2:]
    if not args:
        print(__doc__)
        return 2
    out = args[0]
    count = int(args[1]) if len(args) > 1 else 10000
    os.makedirs(out, exist_ok=True)
    rng = random.Random(42)
    if mode == "huge":
        with open(os.path.join(out, "huge%dmb.eml" % size), "wb") as f:
            f.write(huge(size, rng))
        return 0
    templates = []
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".eml"):
            with open(os.path.join(FIXTURES, name), "rb") as f:
                templates.append(f.read())
    width = max(5, len(str(count - 1)))
    smime = SMime() if mode == "realistic" else None
    for i in range(count):
        with open(os.path.join(out, "mail%0*d.eml" % (width, i)), "wb") as f:
            mail = (short(i, rng) if mode == "short" else raw_headers(i, rng) if mode == "raw"
                    else encoded_words(i, rng) if mode == "words" else realistic(i, rng, templates))
            if mode == "realistic" and i % 50 == 25:
                # Made after the common one, so that the other mails stay as they were.
                mail = rare(i, templates)
            elif mode == "realistic" and i % 10 == 3:
                mail = smime.mail(i, rng, templates)
            f.write(mail)
    return 0


if __name__ == "__main__":
    sys.exit(main())
