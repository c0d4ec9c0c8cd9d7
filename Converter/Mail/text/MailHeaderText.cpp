#include "text/MailHeaderText.h"
#include "text/MailCharset.h"
#include "text/MimeQuotedPrintable.h"
#include "text/MimeBase64.h"
#include "xCodePage.h"
#include "text/BodyCharset.h"

#include <QHash>
// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <cstring>
#include <vector>

namespace MailHeaderText {
namespace {

bool IsLwsp(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

bool StartsWith(const char *p, const char *end, const char *two)
{
    return end - p >= 2 && p[0] == two[0] && p[1] == two[1];
}

bool IsEncoding(char c)
{
    return c == 'B' || c == 'b' || c == 'Q' || c == 'q';
}

// The character k places after p, or NUL at or past the end.
char At(const char *p, const char *end, qsizetype k)
{
    return end - p > k ? p[k] : '\0';
}

struct TToken
{
    const char *Text = nullptr;
    qsizetype Length = 0;
    char Encoding = 0;   // 'B' or 'Q' for an encoded word
    bool EightBit = false;
    QByteArray Charset;  // an encoded word's, by its iconv name; "?" and the label when unknown
};

// The charset of a label by the charset service, the one lookup of every
// reader; a label it does not know keeps its own (normalised) spelling, so
// that only words under the same unknown label join.
QByteArray CharsetOfLabel(const QByteArray &label)
{
    const QByteArray name = CharsetIconvName(label);
    if (!name.isEmpty())
        return name;
    return '?' + NormalizedCharsetLabel(label);
}

// An encoded word: "=?" charset ["*" language] "?" B|Q "?" text "?=". The
// charset is whatever stands before the first "?", as the library takes it.
bool ParseEncodedWord(const char *word, qsizetype length, TToken &token)
{
    if (length < 7 || !StartsWith(word, word + length, "=?") || word[length - 2] != '?' || word[length - 1] != '=')
        return false;
    const char *const charset = word + 2;
    if (*charset == '?' || *charset == '*')
        return false;
    const char *const mark = static_cast<const char *>(std::memchr(charset, '?', size_t(length - 2)));
    if (!mark || mark + 2 >= word + length || mark[2] != '?' || !IsEncoding(mark[1]))
        return false;
    const char *const payload = mark + 3;
    const char *const end = word + length - 2;
    if (payload > end)
        return false;
    QByteArray label(charset, mark - charset);
    // A language after "*" is no part of the charset.
    if (const qsizetype star = label.indexOf('*'); star >= 0)
        label.truncate(star);
    token.Encoding = (mark[1] == 'B' || mark[1] == 'b') ? 'B' : 'Q';
    token.Text = payload;
    token.Length = end - payload;
    token.Charset = CharsetOfLabel(label);
    return true;
}

// The words and white space of the text. White space between two encoded
// words is dropped; an encoded word glued to other text is found all the same.
std::vector<TToken> Tokenize(const char *p, const char *end)
{
    std::vector<TToken> tokens;
    bool encoded = false; // the last word was an encoded one
    while (p < end) {
        const char *const blank = p;
        while (p < end && IsLwsp(*p))
            ++p;
        TToken lwsp;
        lwsp.Text = blank;
        lwsp.Length = p - blank;
        if (p == end) {
            if (lwsp.Length > 0)
                tokens.push_back(lwsp);
            break;
        }
        const char *const word = p;
        bool ascii = true;
        bool plain = true; // scan as a word that is no encoded word
        if (StartsWith(p, end, "=?")) {
            // The charset (if there is one at all) runs to the next "?".
            for (p += 2; p < end && *p != '?'; ++p)
                ascii = ascii && IsAscii(*p);
            if (At(p, end, 0) == '?' && IsEncoding(At(p, end, 1)) && At(p, end, 2) == '?') {
                for (p += 3; p < end && !StartsWith(p, end, "?="); ++p)
                    ascii = ascii && IsAscii(*p);
                if (p < end) {
                    p += 2;
                    plain = false;
                } else {
                    // Never ended: a word from its third character on.
                    p = word + 2;
                    ascii = true;
                }
            }
            // Else the word goes on from where the charset ended.
        }
        if (plain) {
            // Up to white space or to an encoded word glued to this one.
            while (p < end && !IsLwsp(*p) && !StartsWith(p, end, "=?")) {
                ascii = ascii && IsAscii(*p);
                ++p;
            }
        }
        TToken token;
        if (ParseEncodedWord(word, p - word, token)) {
            if (!encoded && lwsp.Length > 0)
                tokens.push_back(lwsp);
            tokens.push_back(token);
            encoded = true;
        } else {
            if (lwsp.Length > 0)
                tokens.push_back(lwsp);
            token.Text = word;
            token.Length = p - word;
            token.EightBit = !ascii;
            tokens.push_back(token);
            encoded = false;
        }
    }
    return tokens;
}

// The "Q" encoding of one word: "=" and two hex digits is a byte, "_" a
// blank; a "=" that is no escape stays.
void DecodeQ(const char *p, qsizetype length, QByteArray &out)
{
    const char *const end = p + length;
    while (p < end) {
        const char c = *p++;
        if (c == '=' && end - p >= 2 && HexDigitValue(p[0]) >= 0 && HexDigitValue(p[1]) >= 0) {
            out.append(char(HexDigitValue(p[0]) << 4 | HexDigitValue(p[1])));
            p += 2;
        } else {
            out.append(c == '_' ? ' ' : c);
        }
    }
}

// The "B" encoding of one word, by itself: its padding ends it, and the
// next word starts afresh. A word whose writer left the padding off ends
// with the bytes its last characters hold all the same, as the body's
// decoder reads them.
void DecodeB(const char *p, qsizetype length, QByteArray &out)
{
    TBase64Decoder decoder;
    const qsizetype at = out.size();
    out.resize(at + TBase64Decoder::MaxDecoded(length));
    qsizetype n = decoder.Decode(p, length, out.data() + at);
    n += decoder.Finish(out.data() + at + n);
    out.resize(at + n);
}

// Bytes valid in UTF-8 as they are; each byte where a sequence is invalid
// (a NUL too) becomes "?".
QString Utf8Marked(QByteArray bytes)
{
    const char *start = bytes.data();
    const char *p = start;
    qsizetype left = bytes.size();
    while (!g_utf8_validate(p, left, &p)) {
        left = bytes.size() - (p - start);
        bytes[qsizetype(p - start)] = '?';
    }
    return QString::fromUtf8(bytes);
}

// Bytes in no known charset: UTF-8 when they are, else what the library
// takes for them.
QString Unknown8Bit(const QByteArray &bytes)
{
    if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return QString::fromUtf8(bytes);
    char *text = g_mime_utils_decode_8bit(MimeParserOptions(), bytes.constData(), size_t(bytes.size()));
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

bool IsCp1252(const QByteArray &name)
{
    return name.compare("CP1252", Qt::CaseInsensitive) == 0 || name.compare("WINDOWS-1252", Qt::CaseInsensitive) == 0;
}

// The decoded bytes of adjacent encoded words of one charset as text;
// bytes invalid in the charset become "?" (a bad pair of a double-byte
// code page one "?").
QString Convert(const QByteArray &bytes, const QByteArray &charset)
{
    if (bytes.isEmpty())
        return QString();
    if (charset.startsWith('?'))
        return Unknown8Bit(bytes); // a charset this system does not know
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0)
        return Utf8Marked(bytes);
    if (IsCp1252(charset))
        return AnsiToString(bytes); // the five codes the page leaves undefined are its C1 controls
    QString text;
    if (!DecodeBytes(bytes, charset, TBadBytes::Mark, text))
        return Unknown8Bit(bytes);
    return text;
}

} // namespace

QString DecodeWords(const QByteArray &text)
{
    // Words under a label whose decoder errs after taking its whole input
    // are read in the charset that decoder extends, as every other reader
    // of the message is given them.
    const QByteArray utf8 = MailCharset::GuardEncodedWords(text);
    // The text ends at a NUL byte, as a C string does.
    const char *const begin = utf8.constData();
    const char *const end = begin + qstrnlen(begin, size_t(utf8.size()));
    const std::vector<TToken> tokens = Tokenize(begin, end);
    QString out;
    out.reserve(utf8.size());
    QByteArray decoded;
    for (size_t i = 0; i < tokens.size();) {
        const TToken &token = tokens[i];
        if (!token.Encoding) {
            const QByteArray text = QByteArray::fromRawData(token.Text, token.Length);
            out += token.EightBit ? Unknown8Bit(text) : QString::fromLatin1(text);
            ++i;
            continue;
        }
        // Each word is decoded by itself; the bytes of adjacent words of
        // one charset are joined before they are read, so that a character
        // a writer split between two words stays whole.
        size_t next = i + 1;
        while (next < tokens.size() && tokens[next].Encoding && tokens[next].Charset == token.Charset)
            ++next;
        decoded.clear();
        for (size_t k = i; k < next; ++k) {
            if (tokens[k].Encoding == 'B')
                DecodeB(tokens[k].Text, tokens[k].Length, decoded);
            else
                DecodeQ(tokens[k].Text, tokens[k].Length, decoded);
        }
        out += Convert(decoded, token.Charset);
        i = next;
    }
    // A decoded NUL ends the text, as it ends a C string.
    const qsizetype nul = out.indexOf(QChar(0));
    if (nul >= 0)
        out.truncate(nul);
    return out;
}

} // namespace MailHeaderText
