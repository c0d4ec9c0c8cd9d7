#include "MailHeaderText.h"
#include "MimeParts.h"
#include "MimeQuotedPrintable.h"
#include "xCodePage.h"
#include "BodyCharset.h"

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

// The iconv name the library gives a charset label: encoded words are read
// as the library reads them, so that the list and the whole message agree
// (the charset service reads some labels as a wider charset). The
// library's table is behind a process-wide lock; each thread remembers the
// names it has asked.
QByteArray IconvName(const QByteArray &label)
{
    thread_local QHash<QByteArray, QByteArray> known;
    const auto it = known.constFind(label);
    if (it != known.cend())
        return *it;
    if (known.size() > 256)
        known.clear();
    const char *name = g_mime_charset_iconv_name(label.constData());
    const QByteArray value = name ? QByteArray(name) : label;
    known.insert(label, value);
    return value;
}

struct TToken
{
    const char *Text = nullptr;
    qsizetype Length = 0;
    char Encoding = 0;   // 'B' or 'Q' for an encoded word
    bool EightBit = false;
    QByteArray Charset;  // an encoded word's, by its iconv name
};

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
    label = label.toLower();
    token.Encoding = (mark[1] == 'B' || mark[1] == 'b') ? 'B' : 'Q';
    token.Text = payload;
    token.Length = end - payload;
    // Text of "x-unknown" charset is read as the library reads it.
    token.Charset = label == "x-unknown" ? label : IconvName(label);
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

// The "Q" encoding, as one text over the words of a run: a "=" and its two
// hex digits may be split between words; "_" is a blank; a "=" that is no
// escape stays.
struct TQDecoder
{
    int Need = 0;  // 2: a "=" ended the last word; 1: "=" and one hex digit did
    char Saved = 0;

    void Decode(const char *in, qsizetype length, QByteArray &out)
    {
        const char *p = in, *const end = in + length;
        if (length == 0)
            return;
        if (Need > 0) {
            if (HexDigitValue(*p) >= 0) {
                if (Need == 1) {
                    out.append(char(HexDigitValue(Saved) << 4 | HexDigitValue(*p++)));
                    Need = 0;
                } else {
                    Need = 0;
                    p = Escape(p, end, out);
                }
            } else {
                // The last word ended in a broken escape.
                out.append('=');
                if (Need == 1)
                    out.append(Saved);
                Need = 0;
            }
        }
        while (p < end) {
            const char c = *p++;
            if (c == '=')
                p = Escape(p, end, out);
            else
                out.append(c == '_' ? ' ' : c);
            if (Need > 0)
                break;
        }
    }

    // After a "=" at p.
    const char *Escape(const char *p, const char *end, QByteArray &out)
    {
        if (end - p >= 2) {
            if (HexDigitValue(p[0]) >= 0 && HexDigitValue(p[1]) >= 0) {
                out.append(char(HexDigitValue(p[0]) << 4 | HexDigitValue(p[1])));
                return p + 2;
            }
            out.append('=');
            return p;
        }
        if (p < end) {
            if (HexDigitValue(*p) >= 0) {
                Saved = *p;
                Need = 1;
                return end;
            }
            out.append('=');
            return p;
        }
        Need = 2;
        return end;
    }
};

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

// The decoded bytes of a run of encoded words as text. False for a charset
// that the library reads in ways of its own (an unknown one, "x-unknown").
bool Convert(const QByteArray &bytes, const QByteArray &charset, QString &text)
{
    if (bytes.isEmpty())
        return true;
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0) {
        text = Utf8Marked(bytes);
        return true;
    }
    if (IsCp1252(charset)) {
        // The five codes the code page leaves undefined are invalid there.
        QByteArray marked = bytes;
        for (char &c : marked)
            if (std::strchr("\x81\x8D\x8F\x90\x9D", c) && c)
                c = '?';
        text = AnsiToString(marked);
        return true;
    }
    return charset.compare("x-unknown", Qt::CaseInsensitive) != 0 && DecodeBytes(bytes, charset, TBadBytes::Mark, text);
}

} // namespace

QString DecodeWords(const QByteArray &text)
{
    // Words in a charset whose decoder errs after taking its whole input
    // are read in the charset that decoder extends (as the library is given
    // them), so that the list and the whole message read them alike.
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
        // A run of words of one encoding and charset is one text.
        size_t next = i + 1;
        while (next < tokens.size() && tokens[next].Encoding == token.Encoding && tokens[next].Charset == token.Charset)
            ++next;
        decoded.clear();
        if (token.Encoding == 'B') {
            int state = 0;
            guint32 save = 0;
            for (size_t k = i; k < next; ++k) {
                const qsizetype at = decoded.size();
                decoded.resize(at + tokens[k].Length + 4);
                const size_t n = g_mime_encoding_base64_decode_step(
                    reinterpret_cast<const unsigned char *>(tokens[k].Text), size_t(tokens[k].Length),
                    reinterpret_cast<unsigned char *>(decoded.data() + at), &state, &save);
                decoded.resize(at + qsizetype(n));
            }
        } else {
            TQDecoder q;
            for (size_t k = i; k < next; ++k)
                q.Decode(tokens[k].Text, tokens[k].Length, decoded);
        }
        QString text;
        if (!Convert(decoded, token.Charset, text))
            return DecodeWordsByLibrary(QByteArray(begin, end - begin));
        out += text;
        i = next;
    }
    // The library answers a C string: a decoded NUL ends the text.
    const qsizetype nul = out.indexOf(QChar(0));
    if (nul >= 0)
        out.truncate(nul);
    return out;
}

QString DecodeWordsByLibrary(const QByteArray &utf8)
{
    // Words in a charset whose decoder the library cannot run safely are
    // relabelled first.
    const QByteArray guarded = MailCharset::GuardEncodedWords(utf8);
    char *decoded = g_mime_utils_header_decode_text(MimeParserOptions(), guarded.constData());
    if (!decoded)
        return QString();
    const QString result = QString::fromUtf8(decoded);
    g_free(decoded);
    return result;
}

} // namespace MailHeaderText
