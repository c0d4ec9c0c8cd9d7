#!/usr/bin/env python3
# Writes the seeds of the mime_cut fuzz target: small mail files of the
# shapes mail programs write (nested multiparts, an attached message with
# its own multipart, base64 and quoted-printable parts, a last text part).
import base64, os, random, sys

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mime_cut")
os.makedirs(here, exist_ok=True)
rnd = random.Random(7)

def b64(data, eol):
    text = base64.b64encode(data).decode()
    return "".join(text[i:i + 76] + eol for i in range(0, len(text), 76))

def lines(items, eol):
    return "".join(l + eol for l in items)

def nested(eol, mixed):
    inner = lines(["From: c@example.org", "Subject: Inner", "MIME-Version: 1.0",
                   'Content-Type: multipart/mixed; boundary="in"', "", "--in", "Content-Type: text/plain", "",
                   "Inner.", "--in", 'Content-Type: application/octet-stream; name="i.bin"',
                   "Content-Transfer-Encoding: base64", ""], eol) + b64(bytes(rnd.randrange(256) for _ in range(200)), eol) + lines(["--in--"], eol)
    mail = lines(["From: a@example.org", "Subject: Seed", "MIME-Version: 1.0",
                  'Content-Type: multipart/mixed; boundary="%s"' % mixed, "", "--" + mixed,
                  'Content-Type: multipart/alternative; boundary="alt"', "", "--alt",
                  "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
                  "Gr=C3=BC=C3=9Fe, a long line that goes on and on and on and on and on and on=", "and ends.",
                  "--alt", 'Content-Type: multipart/related; boundary="rel"', "", "--rel",
                  "Content-Type: text/html", "", '<p><img src="cid:p"></p>', "--rel",
                  'Content-Type: image/gif; name="p.gif"', "Content-ID: <p>", "Content-Transfer-Encoding: base64", ""], eol)
    mail += b64(b"GIF89a" + bytes(rnd.randrange(256) for _ in range(500)), eol)
    mail += lines(["--rel--", "--alt--", "--" + mixed, 'Content-Type: text/plain; name="n.txt"',
                   "Content-Disposition: attachment", "Content-Transfer-Encoding: quoted-printable", "",
                   "Price =E2=82=AC 5", "--" + mixed, "Content-Type: message/rfc822", ""], eol)
    mail += inner + eol
    mail += lines(["--" + mixed, 'Content-Type: text/plain; name="last.txt"', "Content-Disposition: attachment", "",
                   "Last.", "--" + mixed + "--"], eol)
    return mail

def one_part(eol):
    return lines(["From: a@example.org", "Subject: One", "MIME-Version: 1.0",
                  'Content-Type: application/pdf; name="d.pdf"', "Content-Transfer-Encoding: base64", ""], eol) + \
        b64(bytes(rnd.randrange(256) for _ in range(400)), eol)

for name, text in [("nested-crlf.eml", nested("\r\n", "mix_1")), ("nested-lf.eml", nested("\n", "=_Part_7.8")),
                   ("one-part.eml", one_part("\n"))]:
    with open(os.path.join(here, name), "wb") as f:
        f.write(text.encode())

# A mail whose one body is an attached message with its own multipart: the
# attached message's own structure decides whether the file holds it whole.
enclosed = lines(["From: d@example.org", "Subject: Fwd: Seed", "MIME-Version: 1.0",
                  "Content-Type: message/rfc822", ""], "\n") + nested("\n", "fwd_1")

# A line like a boundary line with a lone CR and more text after it: no
# boundary in the whole file, whatever a start that ends at the CR reads.
lone_cr = lines(["From: a@example.org", "Subject: Lone", "MIME-Version: 1.0",
                 'Content-Type: multipart/mixed; boundary="m1"', "", "--m1",
                 'Content-Type: application/octet-stream; name="a.bin"', "", "first line"], "\n") + \
    "--m1\roC more of a.bin\nend of a\n" + \
    lines(["--m1", 'Content-Type: text/plain; name="b.txt"', "Content-Disposition: attachment", "", "b", "--m1--"], "\n")

# S/MIME data attached among other parts: BER of open lengths, whole and
# stopped before its last end-of-contents octets.
def ber(tag, content):
    return bytes([tag, 0x80]) + content + b"\0\0"

def der(tag, content):
    n = len(content)
    head = bytes([tag, n]) if n < 0x80 else bytes([tag, 0x82, n >> 8, n & 0xFF])
    return head + content

cms = ber(0x30, der(0x06, bytes.fromhex("2a864886f70d010702")) +
          ber(0xA0, ber(0x24, der(0x04, bytes(rnd.randrange(256) for _ in range(300))))))
signed = lines(["From: a@example.org", "Subject: Signed files", "MIME-Version: 1.0",
                'Content-Type: multipart/mixed; boundary="s1"', "", "--s1", "Content-Type: text/plain", "",
                "Two signed files.", "--s1", 'Content-Type: application/pkcs7-mime; name="whole.p7m"',
                "Content-Transfer-Encoding: base64", ""], "\r\n") + b64(cms, "\r\n") + \
    lines(["--s1", 'Content-Type: application/pkcs7-mime; name="short.p7m"',
           "Content-Transfer-Encoding: base64", ""], "\r\n") + b64(cms[:-2], "\r\n") + lines(["--s1--"], "\r\n")

for name, text in [("enclosed-message-body.eml", enclosed), ("lone-cr-after-boundary.eml", lone_cr),
                   ("cms-data-attached.eml", signed)]:
    with open(os.path.join(here, name), "wb") as f:
        f.write(text.encode("latin-1"))
