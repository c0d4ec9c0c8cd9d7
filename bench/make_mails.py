#!/usr/bin/env python3
"""Writes a folder of N mail files (default 10,000) for bench_mail_open,
built from the mail fixtures with varied headers, body sizes and attachments.
With --short every mail is a few hundred bytes (a few body lines, every third
one with a tiny attachment), so that 100,000 of them stay small on disk.

    python3 bench/make_mails.py [--short] OUT_FOLDER [N]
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


def short(i, rng):
    body = "\r\n".join(" ".join(rng.choice(WORDS) for _ in range(8)) for _ in range(rng.randint(1, 4)))
    head = ("From: Sender %d <s%d@example.org>\r\nTo: User %d <u%d@example.com>\r\nSubject: %s %d\r\n"
            "Date: Tue, %d Jan 2019 %02d:%02d:00 +0100\r\nMIME-Version: 1.0\r\n"
            % (i, i, i % 50, i % 50, rng.choice(WORDS), i, 1 + i % 28, i % 24, i % 60))
    if i % 3:
        return (head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n").encode()
    return (head + 'Content-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\n'
            "Content-Type: text/plain\r\n\r\n%s\r\n--b\r\n"
            'Content-Type: text/plain; name="n%d.txt"\r\n\r\nnote %d\r\n--b--\r\n'
            % (body, i, i)).encode()


def main():
    args = [a for a in sys.argv[1:] if a != "--short"]
    if not args:
        print(__doc__)
        return 2
    out = args[0]
    count = int(args[1]) if len(args) > 1 else 10000
    os.makedirs(out, exist_ok=True)
    templates = []
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".eml"):
            with open(os.path.join(FIXTURES, name), "rb") as f:
                templates.append(f.read())
    rng = random.Random(42)
    width = max(5, len(str(count - 1)))
    for i in range(count):
        with open(os.path.join(out, "mail%0*d.eml" % (width, i)), "wb") as f:
            f.write(short(i, rng) if "--short" in sys.argv else varied(i, rng, templates))
    return 0


if __name__ == "__main__":
    sys.exit(main())
