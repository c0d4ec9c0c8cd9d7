#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"
#include "text/MailCharset.h"
#include "text/MailHeaderText.h"
#include "xCodePage.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <algorithm>
#include <vector>

// Every charset family that mail uses, decoded on every route of the
// program (a body, encoded words split at random character boundaries,
// padded and unpadded, an RFC 2231 name, a raw header field) against ICU's
// decoder of the same superset. Where the web's table differs from ICU the
// difference is listed, with its reason, and nowhere else.

namespace {

// ICU's reading of bytes; false when it finds a bad sequence. The
// converter of the last name asked is kept.
bool IcuDecode(const char *icuName, const QByteArray &bytes, QString &text)
{
    static UConverter *cnv = nullptr;
    static QByteArray open;
    UErrorCode error = U_ZERO_ERROR;
    if (!cnv || open != icuName) {
        if (cnv)
            ucnv_close(cnv);
        cnv = ucnv_open(icuName, &error);
        if (U_FAILURE(error)) {
            cnv = nullptr;
            return false;
        }
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
        open = icuName;
    }
    ucnv_reset(cnv);
    UChar out[256];
    std::vector<UChar> big;
    UChar *buffer = out;
    int32_t room = 256;
    if (bytes.size() * 2 + 16 > room) {
        big.resize(size_t(bytes.size()) * 2 + 16);
        buffer = big.data();
        room = int32_t(big.size());
    }
    const int32_t n = ucnv_toUChars(cnv, buffer, room, bytes.constData(), int32_t(bytes.size()), &error);
    if (U_FAILURE(error))
        return false;
    text = QString(reinterpret_cast<const QChar *>(buffer), n);
    return true;
}

bool IsPrivateUse(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF)
            return true;
    return false;
}

struct TFamily
{
    const char *Label;   // as mail writes it
    const char *Icu;     // ICU's decoder of the same superset
    int MinAgreeing;     // characters both read alike, at least
    // Where the table reads otherwise than ICU, beyond ICU's private-use
    // characters (which the table maps to real characters or has none
    // for): the bytes' first byte and the reason.
    std::vector<unsigned char> OtherLeads;
};

// The characters of a family: every byte and every pair (and, for
// ISO-2022-JP, every pair of JIS X 0208 behind its escape) that ICU reads
// as one character, the ones the table reads alike.
struct TAlphabet
{
    std::vector<QByteArray> Bytes;
    std::vector<QString> Texts;
};

QByteArray Jis(const QByteArray &pair)
{
    return "\x1B$B" + pair + "\x1B(B";
}

TAlphabet Alphabet(const TFamily &f, const QByteArray &iconvName, int &differing)
{
    TAlphabet a;
    const bool jis = QByteArray(f.Label) == "iso-2022-jp";
    std::vector<QByteArray> candidates;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F && !(jis && b >= 0x80))
            candidates.push_back(QByteArray(1, char(b)));
    for (int lead = 0x81; lead < 0xFF; ++lead)
        for (int trail = 0x30; trail < 0xFF; ++trail) {
            if (jis && (lead > 0x7E || trail > 0x7E))
                continue;
            candidates.push_back(QByteArray(1, char(lead)) + char(trail));
        }
    if (QByteArrayView(f.Icu) == "gb18030") {
        // Four-byte sequences: the start of each range of them, and random
        // ones.
        QRandomGenerator r(18030);
        for (int k = 0; k < 3000; ++k) {
            const char four[4] = {char(0x81 + r.bounded(126)), char(0x30 + r.bounded(10)), char(0x81 + r.bounded(126)),
                                  char(0x30 + r.bounded(10))};
            candidates.push_back(QByteArray(four, 4));
        }
    }
    if (jis)
        for (int lead = 0x21; lead < 0x7F; ++lead)
            for (int trail = 0x21; trail < 0x7F; ++trail)
                candidates.push_back(Jis(QByteArray(1, char(lead)) + char(trail)));
    differing = 0;
    for (const QByteArray &bytes : candidates) {
        QString icu, ours;
        if (!IcuDecode(f.Icu, bytes, icu) || icu.isEmpty() || icu.size() > 2)
            continue;
        if (icu.size() == 2 && !icu.at(0).isHighSurrogate())
            continue; // a byte and the one after it: not one character
        const bool ourOk = DecodeBytes(bytes, iconvName, TBadBytes::Fail, ours);
        if (ourOk && ours == icu) {
            a.Bytes.push_back(bytes);
            a.Texts.push_back(icu);
            continue;
        }
        const auto lead = static_cast<unsigned char>(bytes.at(0));
        // GB18030-2022 moved ten vertical forms from four bytes to pairs
        // that ICU (of 2005) reads as private use.
        const bool movedForm = bytes.size() == 4 && icu.size() == 1 && icu.at(0).unicode() >= 0xFE10
                               && icu.at(0).unicode() <= 0xFE19;
        const bool listed = movedForm
                            || std::find(f.OtherLeads.begin(), f.OtherLeads.end(), lead) != f.OtherLeads.end();
        EXPECT_TRUE(IsPrivateUse(icu) || listed)
            << f.Label << " " << bytes.toHex().constData() << " ICU " << icu.toStdString() << " here "
            << (ourOk ? ours.toStdString() : std::string("(bad)"));
        ++differing;
    }
    return a;
}

// Random text of the alphabet, as bytes and as text, with the character
// boundaries in the bytes.
struct TSample
{
    QByteArray Bytes;
    QString Text;
    std::vector<qsizetype> Bounds;
};

TSample Sample(const TAlphabet &a, QRandomGenerator &r, int length, bool names)
{
    TSample s;
    while (s.Text.size() < length) {
        const size_t k = size_t(r.bounded(int(a.Bytes.size())));
        const QString &t = a.Texts[k];
        // A name keeps to characters a file name holds as they are.
        if (names && (t.at(0).unicode() < 0xA0 || t.at(0).category() == QChar::Other_Format))
            continue;
        s.Bytes += a.Bytes[k];
        s.Text += t;
        s.Bounds.push_back(s.Bytes.size());
    }
    return s;
}

// The sample as encoded words, split at random character boundaries, B or
// Q at random, a B word padded or not.
QByteArray EncodedWords(const TSample &s, const char *label, QRandomGenerator &r)
{
    QByteArray out;
    qsizetype from = 0;
    while (from < s.Bytes.size()) {
        qsizetype to = s.Bytes.size();
        for (const qsizetype b : s.Bounds)
            if (b > from && r.bounded(3) == 0) {
                to = b;
                break;
            }
        const QByteArray piece = s.Bytes.mid(from, to - from);
        if (!out.isEmpty())
            out += r.bounded(2) ? " " : "\r\n ";
        if (r.bounded(2)) {
            QByteArray b64 = piece.toBase64();
            if (r.bounded(2))
                while (b64.endsWith('='))
                    b64.chop(1);
            out += "=?" + QByteArray(label) + "?B?" + b64 + "?=";
        } else {
            QByteArray q;
            for (const char c : piece) {
                const auto u = static_cast<unsigned char>(c);
                if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
                    q += c;
                else
                    q += '=' + QByteArray(1, c).toHex().toUpper();
            }
            out += "=?" + QByteArray(label) + "?Q?" + q + "?=";
        }
        from = to;
    }
    return out;
}

QByteArray Percent(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            out += c;
        else
            out += '%' + QByteArray(1, c).toHex().toUpper();
    }
    return out;
}

QString AttachmentName(const QByteArray &mail)
{
    TMimeMessage msg;
    msg.SetSource(mail);
    const auto parts = msg.AttachmentParts();
    return parts.size() == 1 ? parts.front()->FileName : QString();
}

} // namespace

TEST(WebEncodings, EveryRouteReadsAsAnIndependentDecoder)
{
    InitializeMimeLibrary();
    const TFamily families[] = {
        // The table has no characters at windows-1253's AA and
        // windows-874's DB-DE and FC-FF (ICU: private use).
        {"iso-8859-1", "windows-1252", 220, {}},
        {"us-ascii", "windows-1252", 220, {}},
        {"windows-1250", "windows-1250", 220, {}},
        {"windows-1251", "windows-1251", 220, {}},
        {"windows-1253", "windows-1253", 210, {0xAA}},
        {"iso-8859-9", "windows-1254", 220, {}},
        {"windows-1255", "windows-1255", 200, {}},
        {"windows-1256", "windows-1256", 220, {}},
        {"windows-1257", "windows-1257", 220, {}},
        {"windows-1258", "windows-1258", 220, {}},
        {"tis-620", "windows-874", 200, {}},
        {"koi8-r", "KOI8-R", 220, {}},
        {"iso-8859-2", "ISO-8859-2", 220, {}},
        {"iso-8859-15", "ISO-8859-15", 220, {}},
        // GB18030-2022 moved 18 pairs (A6D9-A6F3 and FE51-FEA0) out of
        // private use; ICU's reading is the 2005 one.
        {"gb2312", "gb18030", 21000, {}},
        {"gbk", "gb18030", 21000, {}},
        // The Hong Kong set of 2008 gives 87A4 and 87AC characters ICU's
        // set of 2004 has none for; ICU's private-use readings of leads
        // 81-86 and of later additions are none or characters here.
        {"big5", "Big5-HKSCS", 18000, {0x87}},
        {"big5-hkscs", "Big5-HKSCS", 18000, {0x87}},
        {"shift_jis", "windows-31j", 7000, {}},
        // ICU reads EUC-JP's bytes 0x80-0xA0 alone as C1 controls; the
        // table has none for them.
        {"euc-jp", "EUC-JP", 6800, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
                                    0x8D, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B,
                                    0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0x8E}},
        // ICU reads 0x80 alone as a control; the table has none for it.
        {"euc-kr", "windows-949", 17000, {0x80}},
        {"ks_c_5601-1987", "windows-949", 17000, {0x80}},
        {"iso-2022-jp", "ISO-2022-JP", 6800, {}},
    };
    QRandomGenerator r(20261218);
    for (const TFamily &f : families) {
        SCOPED_TRACE(f.Label);
        const QByteArray iconvName = CharsetIconvName(f.Label);
        ASSERT_FALSE(iconvName.isEmpty());
        int differing = 0;
        const TAlphabet a = Alphabet(f, iconvName, differing);
        EXPECT_GE(int(a.Bytes.size()), f.MinAgreeing) << differing << " differ";
        if (a.Bytes.empty())
            continue;
        const bool jis = QByteArray(f.Label) == "iso-2022-jp";
        for (int round = 0; round < 30; ++round) {
            const TSample s = Sample(a, r, 1 + r.bounded(14), false);
            // ICU takes an escape right after another for an error: its
            // reading of the characters one by one stands.
            QString icu;
            if (!jis) {
                ASSERT_TRUE(IcuDecode(f.Icu, s.Bytes, icu));
                ASSERT_EQ(icu, s.Text);
            }
            // The body.
            EXPECT_EQ(MailCharset::Decode(s.Bytes, QString::fromLatin1(f.Label)), s.Text) << s.Bytes.toHex().constData();
            // Encoded words. An ISO-2022-JP word holds whole escapes.
            if (!jis) {
                const QByteArray words = EncodedWords(s, f.Label, r);
                EXPECT_EQ(MailHeaderText::DecodeWords(words), s.Text) << words.constData();
            }
            // A raw header field, in the message's charset (a field that is
            // UTF-8 as well is read as UTF-8; blanks around it go).
            if (s.Text == s.Text.trimmed() && !QString::fromUtf8(s.Bytes).toUtf8().startsWith(s.Bytes)) {
                MailCharset::THeaderCharsetScope scope(QString::fromLatin1(f.Label));
                EXPECT_EQ(MailCharset::DecodeHeader(s.Bytes), s.Text.trimmed()) << s.Bytes.toHex().constData();
            }
        }
        // RFC 2231 names, in the charset the value names.
        for (int round = 0; round < 4; ++round) {
            const TSample s = Sample(a, r, 1 + r.bounded(10), true);
            const QByteArray mail = "From: a@example.com\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
                                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                    "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                                    "--b\r\nContent-Type: application/octet-stream\r\n"
                                    "Content-Disposition: attachment; filename*="
                                    + QByteArray(f.Label) + "''" + Percent(s.Bytes) + ".bin\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b--\r\n";
            EXPECT_EQ(AttachmentName(mail), s.Text + QStringLiteral(".bin")) << s.Bytes.toHex().constData();
        }
    }
}
