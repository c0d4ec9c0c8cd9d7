#!/usr/bin/env python3
"""Writes N mails made from the mails of IN_FOLDER (make_mails.py's) by
changing them around their header block and MIME structure, to compare the
answers of two builds on shapes a generator does not write: header fields
repeated, folded, empty, missing or written unusually (8-bit bytes, encoded
words, groups, blanks or odd characters in names, lines that are no field,
an mbox "From " line), top-level types changed or given twice, boundary
lines lost, doubled or followed by blanks, dispositions and part types
swapped, LF line ends. The same SEED (default 53) gives the same mails.

    python3 bench/mutate_mails.py IN_FOLDER OUT_FOLDER N [SEED]
"""
import os, random, sys, re

src, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 53)
os.makedirs(out, exist_ok=True)
names = sorted(os.listdir(src))

HEADER_MUTATIONS = []


def hm(f):
    HEADER_MUTATIONS.append(f)
    return f


def split(data):
    for sep in (b"\r\n\r\n", b"\n\n"):
        i = data.find(sep)
        if i >= 0:
            return data[:i], sep, data[i + len(sep):]
    return data, b"", b""


def lines_of(head):
    return head.split(b"\r\n") if b"\r\n" in head else head.split(b"\n")


def field(lines, name):
    for i, l in enumerate(lines):
        if l.lower().startswith(name.lower() + b":"):
            return i
    return -1


def drop_field(lines, name):
    i = field(lines, name)
    if i >= 0:
        del lines[i]


def fold_at_last_blank(lines, name, prefixes):
    """Folds the field's line at its last blank; the fold starts with one
    of prefixes (a random one when there are several)."""
    i = field(lines, name)
    if i >= 0 and b" " in lines[i][len(name) + 2:]:
        k = lines[i].rfind(b" ")
        prefix = prefixes[0] if len(prefixes) == 1 else rng.choice(prefixes)
        lines[i:i + 1] = [lines[i][:k], prefix + lines[i][k + 1:]]


@hm
def repeat_subject(lines):
    lines.append(b"Subject: second subject")


@hm
def repeat_from(lines):
    lines.insert(rng.randrange(len(lines) + 1), b"From: Other <other@example.net>")


@hm
def drop_from(lines):
    drop_field(lines, b"From")


@hm
def from_no_name(lines):
    i = field(lines, b"From")
    if i >= 0:
        lines[i] = rng.choice([b"From: plain@example.org", b"From: <angle@example.org>", b"From: nobody",
                               b"From:", b"From: \"\" <q@example.org>", b"From: \"Quoted \\\"Name\\\"\" <q@example.org>",
                               b"From: undisclosed:;", b"From: Group: a@example.org, b@example.org;",
                               b"From: =?utf-8?B?w5xiZXI=?=", b"From: Name (comment) <c@example.org>",
                               b"From: a@example.org, b@example.org", b"From: \xc3\x9cber Raw <raw@example.org>",
                               b"From: \xdcber Latin <raw@example.org>", b"From: name <broken",
                               b"From: <>", b"From: @", b"From: Someone <someone>"])


@hm
def return_path(lines):
    lines.insert(0, rng.choice([b"Return-Path: <bounce@example.org>", b"Return-Path: <>",
                                b"Return-Path: bare@example.org", b"Return-Path:  < spaced@example.org > "]))


@hm
def fold_from(lines):
    fold_at_last_blank(lines, b"From", [b"\t"])


@hm
def fold_subject(lines):
    fold_at_last_blank(lines, b"Subject", [b" ", b"\t", b"   "])


@hm
def raw_subject(lines):
    i = field(lines, b"Subject")
    if i >= 0:
        lines[i] = b"Subject: " + rng.choice([b"Gr\xc3\xbc\xc3\x9fe raw utf-8", b"Gr\xfc\xdfe raw latin",
                                               b"=?iso-8859-1?q?caf=E9?= and =?utf-8?B?w5w=?=",
                                               b"broken =?utf-8?q?no end", b"", b"  spaced  ",
                                               b"tab\there", b"=?unknown-charset?B?QUJD?=",
                                               b"\x00nul", b"ctl \x01 char", b"\xe2\x82\xac euro"])


@hm
def subject_variants(lines):
    i = field(lines, b"Subject")
    if i >= 0:
        v = lines[i][8:]
        lines[i] = rng.choice([b"SUBJECT:", b"subject:", b"Subject :", b"Subject\t:", b"Subject:"]) + v


@hm
def drop_subject(lines):
    drop_field(lines, b"Subject")


@hm
def date_variants(lines):
    i = field(lines, b"Date")
    v = rng.choice([None, b"Date: garbage", b"Date: Mon, 32 Jan 2019 10:00:00 +0000", b"Date:",
                    b"Date: 1 Jan 2020 10:00 GMT", b"Date: Tue,  5 Mar 2024 08:00:00 +0100 (CET)",
                    b"Date: =?utf-8?q?Tue=2C_5_Mar_2024_08=3A00=3A00_+0100?=",
                    b"Date: Tue, 5 Mar 2024\r\n 08:00:00 +0100", b"Date: 2024-03-05T08:00:00Z"])
    if i >= 0:
        if v is None:
            del lines[i]
        else:
            lines[i:i + 1] = v.split(b"\r\n")
    if v is None and rng.random() < 0.5:
        lines.insert(0, b"Received: from x by y; Wed, 6 Mar 2024 09:00:00 +0000")


@hm
def no_field_line(lines):
    lines.insert(rng.randrange(1, len(lines) + 1), rng.choice([b"no field here", b"X-Name With Blank: v",
                                                               b": empty name", b"X-\x01ctl: v", b"X-Nul\x00: v",
                                                               b"X-\xe4: 8bit name", b"X-Empty:"]))


@hm
def first_line(lines):
    lines.insert(0, rng.choice([b"From someone@example.org Mon Jan  1 00:00:00 2024", b" continuation first",
                                b"\xef\xbb\xbfX-Bom: 1", b"1234"]))


@hm
def content_type_variants(lines):
    i = field(lines, b"Content-Type")
    if i < 0:
        return
    # the whole field with its folds
    j = i + 1
    while j < len(lines) and lines[j][:1] in (b" ", b"\t"):
        j += 1
    value = b" ".join(l.strip() for l in lines[i:j])[len(b"Content-Type:"):].strip()
    choice = rng.randrange(9)
    if choice == 0:
        new = [b"content-type: " + value.upper().replace(b"BOUNDARY", b"boundary")]
    elif choice == 1:
        new = [b"Content-Type: " + value.replace(b"; ", b";\r\n\t") if b"\r\n" in value else b"Content-Type: " + value]
        new = b"\r\n".join(new).split(b"\r\n")
    elif choice == 2:
        new = [b"Content-Type: " + value + b" (comment)"]
    elif choice == 3:
        new = [b"Content-Type: " + value.replace(b"/", b" / ", 1)]
    elif choice == 4:
        new = [b"Content-Type: " + value, b"Content-Type: text/plain"]
    elif choice == 5:
        new = []
    elif choice == 6:
        new = [b"Content-Type: application/pdf; name=\"x.pdf\""]
    elif choice == 7:
        new = [b"Content-Type: " + value, b"Content-Disposition: " + rng.choice([b"attachment", b"inline",
                                                                                 b"attachment; filename=smime.p7m",
                                                                                 b"attachment; filename=\"=?utf-8?B?w5w=?=\""])]
    else:
        new = [b"Content-Type: message/rfc822"]
    lines[i:j] = new


def mutate_head(head, data_lines_sep):
    lines = lines_of(head)
    for _ in range(rng.randint(1, 3)):
        rng.choice(HEADER_MUTATIONS)(lines)
    return data_lines_sep.join(lines)


def mutate_body(body, nl):
    bounds = re.findall(rb'boundary="?([^";\r\n]+)"?', body)
    if not bounds:
        return body
    b = rng.choice(bounds)
    marker = b"--" + b
    k = rng.randrange(5)
    if k == 0:  # a boundary line lost
        idx = [m.start() for m in re.finditer(re.escape(marker) + rb"\r?\n", body)]
        if idx:
            p = rng.choice(idx)
            e = body.find(b"\n", p) + 1
            body = body[:p] + body[e:]
    elif k == 1:  # doubled
        p = body.find(marker + nl)
        if p >= 0:
            body = body[:p] + marker + nl + body[p:]
    elif k == 2:  # blanks after
        body = body.replace(marker + nl, marker + b"  \t" + nl, 1)
    elif k == 3:  # disposition swapped
        body = body.replace(b"Content-Disposition: attachment", b"Content-Disposition: inline", 1) if rng.random() < .5 \
            else body.replace(b"Content-Disposition: inline", b"Content-Disposition: attachment", 1)
    else:  # type changed
        body = body.replace(b"Content-Type: image/", b"Content-Type: application/", 1) if rng.random() < .5 \
            else body.replace(b"Content-Type: text/html", b"Content-Type: text/x-whatever", 1)
    return body


for k in range(n):
    name = names[k % len(names)]
    with open(os.path.join(src, name), "rb") as f:
        data = f.read()
    head, sep, body = split(data)
    nl = b"\r\n" if sep == b"\r\n\r\n" else b"\n"
    if rng.random() < 0.8:
        head = mutate_head(head, nl)
    if rng.random() < 0.5:
        body = mutate_body(body, nl)
    data = head + sep + body
    if rng.random() < 0.1:
        data = data.replace(b"\r\n", b"\n")
    with open(os.path.join(out, "mut%05d.eml" % k), "wb") as f:
        f.write(data)
