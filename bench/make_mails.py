#!/usr/bin/env python3
"""Writes a folder of N mail files (default 10,000) for bench_mail_open,
built from the mail fixtures with varied headers, body sizes and attachments.

    python3 bench/make_mails.py OUT_FOLDER [N]
"""
import base64
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "mail")
WORDS = "alpha beta gamma delta report meeting budget invoice offer schedule update review".split()


def varied(i, rng, templates):
    kind = i % 4
    if kind == 0:
        # A fixture as it is, with a new subject and date.
        data = rng.choice(templates)
        return data.replace(b"Subject: ", b"Subject: #%d " % i, 1)
    to = ", ".join("User %d <u%d@example.com>" % (k, k) for k in range(rng.randint(1, 12)))
    received = "".join(
        "Received: from h%d.example.net (h%d.example.net [198.51.100.%d])\r\n\tby mx.example.com; Tue, 1 Jan 2019 12:00:00 +0000\r\n"
        % (k, k, k) for k in range(rng.randint(1, 8)))
    body = "\r\n".join(" ".join(rng.choice(WORDS) for _ in range(12)) for _ in range(rng.randint(5, 400)))
    head = ("%sFrom: Sender %d <s%d@example.org>\r\nTo: %s\r\nSubject: %s %d\r\n"
            "Date: Tue, %d Jan 2019 %02d:%02d:00 +0100\r\nMIME-Version: 1.0\r\n"
            % (received, i, i, to, rng.choice(WORDS), i, 1 + i % 28, i % 24, i % 60))
    if kind == 1:
        return (head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n").encode()
    attachment = base64.encodebytes(os.urandom(rng.choice([1000, 20000, 200000]))).decode().replace("\n", "\r\n")
    return (head + 'Content-Type: multipart/mixed; boundary="b%d"\r\n\r\n--b%d\r\n'
            "Content-Type: text/plain\r\n\r\n%s\r\n--b%d\r\n"
            'Content-Type: application/octet-stream; name="file%d.bin"\r\n'
            "Content-Transfer-Encoding: base64\r\n\r\n%s--b%d--\r\n"
            % (i, i, body, i, i, attachment, i)).encode()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    os.makedirs(out, exist_ok=True)
    templates = []
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".eml"):
            with open(os.path.join(FIXTURES, name), "rb") as f:
                templates.append(f.read())
    rng = random.Random(42)
    for i in range(count):
        with open(os.path.join(out, "mail%05d.eml" % i), "wb") as f:
            f.write(varied(i, rng, templates))
    return 0


if __name__ == "__main__":
    sys.exit(main())
