#pragma once
// The charset labels mail uses, each with ICU's decoder of the superset the
// web's table reads it as, and the tools to write text in them: the
// characters ICU and the program read alike, random text of them, encoded
// words split at character boundaries. One table for every test that reads
// text in every label.
#include "xCodePage.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <algorithm>
#include <vector>

namespace EncodingFamilies {

// ICU's reading of bytes; false when it finds a bad sequence. The
// converter of the last name asked is kept.
inline bool IcuDecode(const char *icuName, const QByteArray &bytes, QString &text)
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

inline bool IsPrivateUse(const QString &text)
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
    // Characters that only the superset mail programs write under the
    // label has (or, for a label that names no narrower set, characters
    // far from ASCII): what a reader that takes the label narrowly loses.
    const char16_t *Superset = u"";
};

// The characters of a family: every byte and every pair (and, for
// ISO-2022-JP, every pair of JIS X 0208 behind its escape) that ICU reads
// as one character, the ones the table reads alike.
struct TAlphabet
{
    std::vector<QByteArray> Bytes;
    std::vector<QString> Texts;
};

inline QByteArray Jis(const QByteArray &pair)
{
    return "\x1B$B" + pair + "\x1B(B";
}

inline TAlphabet Alphabet(const TFamily &f, const QByteArray &iconvName, int &differing)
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

inline TSample Sample(const TAlphabet &a, QRandomGenerator &r, int length, bool names)
{
    TSample s;
    while (s.Text.size() < length) {
        const size_t k = size_t(r.bounded(int(a.Bytes.size())));
        const QString &t = a.Texts[k];
        // A name keeps to characters a file name holds as they are.
        if (names && (t.at(0).unicode() < 0xA0 || t.at(0).isSpace() || t.at(0).category() == QChar::Other_Format))
            continue;
        s.Bytes += a.Bytes[k];
        s.Text += t;
        s.Bounds.push_back(s.Bytes.size());
    }
    return s;
}

// The text as ICU's encoder of the family writes it, a character at a time
// (a stateful encoding's character stands behind its own escape), read back
// by ICU's decoder; an empty sample when ICU cannot write or read it back.
inline TSample IcuSample(const char *icuName, const QString &text)
{
    TSample s;
    UErrorCode error = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(icuName, &error);
    if (U_FAILURE(error))
        return {};
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
        char out[32];
        ucnv_resetFromUnicode(cnv);
        const int32_t got = ucnv_fromUChars(cnv, out, sizeof out, reinterpret_cast<const UChar *>(text.constData() + i),
                                            int32_t(n), &error);
        if (U_FAILURE(error) || got <= 0) {
            ucnv_close(cnv);
            return {};
        }
        s.Bytes += QByteArray(out, got);
        s.Bounds.push_back(s.Bytes.size());
        i += n;
    }
    ucnv_close(cnv);
    s.Text = text;
    QString back;
    for (qsizetype from = 0; const qsizetype to : s.Bounds) {
        QString one;
        if (!IcuDecode(icuName, s.Bytes.mid(from, to - from), one))
            return {};
        back += one;
        from = to;
    }
    return back == text ? s : TSample{};
}

// Two samples one after the other.
inline TSample Joined(const TSample &a, const TSample &b)
{
    TSample s = a;
    s.Bytes += b.Bytes;
    s.Text += b.Text;
    for (const qsizetype bound : b.Bounds)
        s.Bounds.push_back(a.Bytes.size() + bound);
    return s;
}

// The sample as encoded words, split at random character boundaries, B or
// Q at random (or the one named by only), a B word padded or not.
inline QByteArray EncodedWords(const TSample &s, const char *label, QRandomGenerator &r, char only = 0)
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
        if (only == 'B' || (only != 'Q' && r.bounded(2))) {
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

inline QByteArray Percent(const QByteArray &bytes)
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

// The labels, as mail writes them.
inline const std::vector<TFamily> &Families()
{
    static const std::vector<TFamily> families = {
        // The table has no characters at windows-1253's AA and
        // windows-874's DB-DE and FC-FF (ICU: private use).
        {"iso-8859-1", "windows-1252", 220, {}, u"Rechnung € 100 – “Bitte prüfen” ‘kurz’"},
        {"latin1", "windows-1252", 220, {}, u"Café … € ™ „Grüße“"},
        {"us-ascii", "windows-1252", 220, {}, u"Preis € 5 — “Angebot”"},
        {"windows-1252", "windows-1252", 220, {}, u"Œuvre • Živa Šola € “fin”"},
        {"windows-1250", "windows-1250", 220, {}, u"„Zpráva“ – Łódź € 100"},
        {"windows-1251", "windows-1251", 220, {}, u"«Отчёт» № 5 – € Ђ"},
        {"windows-1253", "windows-1253", 210, {0xAA}, u"Ώρα “Αθήνα” € …"},
        {"iso-8859-9", "windows-1254", 220, {}, u"Şükrü İğdır “fatura” € …"},
        {"windows-1255", "windows-1255", 200, {}, u"שָׁלוֹם ₪ € –"},
        {"windows-1256", "windows-1256", 220, {}, u"مَرْحَبًا پچگ € …"},
        {"windows-1257", "windows-1257", 220, {}, u"Ąžuolas „Rīga“ € –"},
        {"windows-1258", "windows-1258", 220, {}, u"Vi\u00EA\u0323t Nam ₫ € “Ưa”"},
        {"tis-620", "windows-874", 200, {}, u"สวัสดี “ครับ” € …"},
        {"koi8-r", "KOI8-R", 220, {}, u"Привет ≈ ÷ ©"},
        {"koi8-u", "KOI8-U", 220, {}, u"Ґанок їжак Євген"},
        {"iso-8859-2", "ISO-8859-2", 220, {}, u"Łódź Žluťoučký kůň"},
        {"iso-8859-15", "ISO-8859-15", 220, {}, u"Šokolaad ja žürii € 5"},
        // GB18030-2022 moved 18 pairs (A6D9-A6F3 and FE51-FEA0) out of
        // private use; ICU's reading is the 2005 one.
        {"gb2312", "gb18030", 21000, {}, u"𠮷野家 €100 鎔"},
        {"gbk", "gb18030", 21000, {}, u"𠮷野家 €100 镕"},
        {"gb18030", "gb18030", 21000, {}, u"𠮷野家 €100 ǹ"},
        // The Hong Kong set of 2008 gives 87A4 and 87AC characters ICU's
        // set of 2004 has none for; ICU's private-use readings of leads
        // 81-86 and of later additions are none or characters here.
        {"big5", "Big5-HKSCS", 18000, {0x87}, u"香港 嘅 會議 ぁ ①"},
        {"big5-hkscs", "Big5-HKSCS", 18000, {0x87}, u"關於 嘅 啱 € 會議"},
        {"shift_jis", "windows-31j", 7000, {}, u"①㈱ 髙﨑 ～ 表示"},
        // ICU reads EUC-JP's bytes 0x80-0xA0 alone as C1 controls; the
        // table has none for them.
        {"euc-jp", "EUC-JP", 6800, {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
                                    0x8D, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B,
                                    0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0x8E},
         u"①髙 会議"},
        // ICU reads 0x80 alone as a control; the table has none for it.
        {"euc-kr", "windows-949", 17000, {0x80}, u"똠방각하 €"},
        {"ks_c_5601-1987", "windows-949", 17000, {0x80}, u"똠방각하 쌰"},
        {"iso-2022-jp", "ISO-2022-JP", 6800, {}, u"①㈱ 会議の件"},
        {"utf-8", "UTF-8", 1900, {}, u"Grüße 😀 𠮷 €"},
    };
    return families;
}

} // namespace EncodingFamilies
