/*
 * Turns the bytes of line-based text files, whose lines hold a head, a colon and a value, into
 * text, and takes their values apart or escapes them. DecodeTextBytes and DecodeTextFile share
 * DecodeText, which goes from the surest sign of a charset to the weakest and ends with the ANSI
 * code page. Functions with an eightBit parameter undo that last step through StringToAnsi to
 * reach a value's bytes again, so the flag must match how the text was decoded. Split a value
 * before unescaping it: SplitTextValue needs the backslashes to tell an escaped separator from a
 * real one.
 */
#include "text/MailTextFile.h"

#include "text/BodyCharset.h"
#include "text/CharsetConv.h"
#include "text/MimeQuotedPrintable.h"

#include <QDate>
#include <QStringDecoder>

bool IsValidUtf8(const QByteArray &data)
{
    QByteArrayView view(data);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString text = dec.decode(view); // the decoding runs when the result is taken
    (void)text;
    return !dec.hasError();
}

namespace {

bool IsBlankByte(char c)
{
    return c == ' ' || c == '\t';
}

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many continuation bytes the UTF-8 sequence at the end of the bytes
// still lacks: 0 when it ends with a whole character (or with anything that
// is no start of a sequence).
int MissingUtf8Bytes(const QByteArray &bytes)
{
    // Counts the continuation bytes passed on the way back to the start byte. For bytes ending in
    // E2 82, E2 asks for 3 and have is 1, so 1 byte is missing.
    int have = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0 && have < 4; --i, ++have) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
        return length > have + 1 ? length - have - 1 : 0;
    }
    return 0;
}

// The bytes with every fold (a line break and a blank or TAB) that falls
// inside a UTF-8 character moved to just after that character, so that
// the line break parts whole characters and unfolding gives the same text.
// Writers that fold at 75 octets split characters so.
QByteArray MendFoldsInCharacters(const QByteArray &data)
{
    // For example C3 CR LF blank A9 becomes C3 A9 CR LF blank.
    QByteArray out;
    out.reserve(data.size());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n;) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n') {
            out.append(c);
            ++i;
            continue;
        }
        const qsizetype breakLength = c == '\r' && i + 1 < n && data.at(i + 1) == '\n' ? 2 : 1;
        const qsizetype blank = i + breakLength;
        // Looks at the end of out, not of data, so that a character mended at an earlier fold
        // counts as whole. A line break without a blank after it is no fold and is left alone.
        const int missing = blank < n && IsBlankByte(data.at(blank)) ? MissingUtf8Bytes(out) : 0;
        // The fold moves only when all the missing bytes stand right behind the blank; otherwise
        // it is copied as it was.
        bool whole = missing > 0 && blank + missing < n;
        for (int k = 1; whole && k <= missing; ++k)
            whole = IsContinuationByte(data.at(blank + k));
        if (whole)
            out.append(data.constData() + blank + 1, missing);
        // When nothing is moved, only the line break is copied here, and the blank follows as an
        // ordinary byte in the next round.
        out.append(data.constData() + i, breakLength + (whole ? 1 : 0));
        i = blank + (whole ? 1 + missing : 0);
    }
    return out;
}

// Declared ahead because the two public functions below call it before its definition.
TTextFileText DecodeText(const QByteArray &data, bool folded);

} // namespace

QString DecodeTextBytes(const QByteArray &data)
{
    return DecodeText(data, false).Text;
}

TTextFileText DecodeTextFile(const QByteArray &data)
{
    return DecodeText(data, true);
}

namespace {

// The flag in the result is true only when the text was read by the ANSI code page. With folded
// set, folds inside UTF-8 characters are mended where the bytes need it.
TTextFileText DecodeText(const QByteArray &data, bool folded)
{
    // A byte order mark settles the charset at once, with no test of the bytes behind it; the mark
    // itself is cut off.
    if (data.startsWith("\xEF\xBB\xBF")) {
        const QByteArray text = folded ? MendFoldsInCharacters(data.mid(3)) : data.mid(3);
        return {QString::fromUtf8(text), false};
    }
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder dec(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return {dec.decode(QByteArrayView(data).sliced(2)), false};
    }
    // Must come before the UTF-8 test: text that switches charsets by escape sequences consists of
    // ASCII bytes, which that test would accept as they stand.
    if (const QString escaped = MailCharset::EscapeCharset(data); !escaped.isEmpty())
        return {DecodeWithCodec(data, TCharsetCodec{escaped.toLatin1()}), false};
    if (IsValidUtf8(data))
        return {QString::fromUtf8(data), false};
    if (folded) {
        // UTF-8 once its folds part whole characters: the file's charset is
        // that of its unfolded lines.
        const QByteArray mended = MendFoldsInCharacters(data);
        if (IsValidUtf8(mended))
            return {QString::fromUtf8(mended), false};
    }
    return {AnsiToString(data), true};
}

} // namespace

// CR, LF and CR LF each end one line. Empty lines inside the text are kept, but a break at the
// very end adds none, and empty text gives an empty list.
QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// The date as days since 30 December 1899, so 1 January 1900 gives 2. On failure the result is 0,
// which is also a valid date, so only the return value tells them apart.
bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    result = 0;
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    result = TDateTime(QDate(1899, 12, 30).daysTo(QDate(year, month, day)));
    return true;
}

// The time as a fraction of a day: 06:00 is 21600000 of 86400000 milliseconds, or 0.25. A leap
// second (60) is refused.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result)
{
    result = 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    result = (((hour * 60 + minute) * 60 + second) * 1000.0 + msec) / 86400000.0;
    return true;
}

// Expects lines already joined: a "=" is dropped only as the very last byte, and one before a line
// break inside the input stays. A "=" without two hex digits is kept too.
QByteArray DecodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '=') {
            out.append(c);
            continue;
        }
        if (i + 1 == in.size())
            break;
        if (i + 2 < in.size()) {
            const int hi = HexDigitValue(in.at(i + 1)), lo = HexDigitValue(in.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// A colon inside quotes does not count: X;A="b:c":d gives 9. After an unclosed quote no colon is
// found, and the result is -1.
qsizetype PropertyHeadEnd(const QString &line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'"')
            quoted = !quoted;
        else if (line.at(i) == u':' && !quoted)
            return i;
    }
    return -1;
}

QString CharsetOfHead(const QString &head)
{
    const qsizetype p = head.indexOf(QLatin1String("CHARSET="), 0, Qt::CaseInsensitive);
    if (p < 0)
        return QString();
    const qsizetype start = p + 8;
    const qsizetype end = head.indexOf(u';', start);
    return head.mid(start, end < 0 ? -1 : end - start).trimmed();
}

// Names without a codec are passed over, so a later line can still supply the charset.
QString DeclaredCharset(const QStringList &lines)
{
    for (const QString &line : lines) {
        const qsizetype colon = PropertyHeadEnd(line);
        if (colon < 0)
            continue;
        const QString charset = CharsetOfHead(line.left(colon));
        if (!charset.isEmpty() && CodecByName(charset))
            return charset;
    }
    return QString();
}

// A declared charset with a codec wins outright; an unknown one is ignored and the bytes are
// examined instead. The fallback is asked only after the UTF-8 test, so it never overrides bytes
// that are valid UTF-8.
QString DecodeCharsetBytes(const QByteArray &bytes, const QString &charset, const QString &fallback)
{
    if (!charset.isEmpty()) {
        const std::optional<TCharsetCodec> codec = CodecByName(charset);
        if (codec)
            return DecodeWithCodec(bytes, codec);
    }
    if (const QString escaped = MailCharset::EscapeCharset(bytes); !escaped.isEmpty())
        return DecodeWithCodec(bytes, TCharsetCodec{escaped.toLatin1()});
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    if (!fallback.isEmpty()) {
        if (const std::optional<TCharsetCodec> codec = CodecByName(fallback))
            return DecodeWithCodec(bytes, codec);
    }
    return AnsiToString(bytes);
}

QByteArray TextValueBytes(const QString &value, bool eightBit)
{
    return eightBit ? StringToAnsi(value) : value.toUtf8();
}

QString RawCharsetValue(const QString &value, const QString &charset, bool eightBit, const QString &fallback)
{
    // Text that did not come through the ANSI code page is already right, and turning it back into
    // ANSI bytes could lose characters.
    if (!eightBit)
        return value;
    if (!charset.isEmpty() && CodecByName(charset))
        return DecodeCharsetBytes(StringToAnsi(value), charset);
    // The charset is passed empty so that escape sequences and UTF-8 are tried before the
    // fallback.
    if (!fallback.isEmpty())
        return DecodeCharsetBytes(StringToAnsi(value), QString(), fallback);
    return value;
}

QString UnfoldedPart(const QString &continuation)
{
    if (continuation.isEmpty() || (continuation.at(0) != u' ' && continuation.at(0) != u'\t'))
        return continuation;
    // Only the one blank that marks the fold goes; further ones belong to the value.
    return continuation.mid(1);
}

// Backslash pairs and quotes stay in the pieces: a\;b;c split at ";" gives a\;b and c. An empty
// value gives one empty piece.
QStringList SplitTextValue(const QString &value, QChar separator, bool quotes)
{
    QStringList pieces;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (quotes && c == u'"') {
            quoted = !quoted;
            current += c;
        } else if (c == separator && !quoted) {
            pieces.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    pieces.append(current);
    return pieces;
}

// One pass from left to right, each pair used up at once: with full set, two backslashes and an
// "n" become a backslash and an "n", not a line break. Without full only "\;" is resolved. An
// unknown escape keeps its backslash.
QString UnescapeTextValue(const QString &value, bool full)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(i + 1);
        if (next == u';' || (full && (next == u',' || next == u'\\' || next == u':'))) {
            out += next;
            ++i;
        } else if (full && (next == u'n' || next == u'N')) {
            out += QLatin1String("\r\n");
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QStringList UnescapeTextValues(const QStringList &pieces, bool full)
{
    QStringList out;
    out.reserve(pieces.size());
    for (const QString &p : pieces)
        out.append(UnescapeTextValue(p, full));
    return out;
}

QString EscapeTextValue(const QString &text, bool full)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u';' || (full && (c == u',' || c == u'\\'))) {
            out += u'\\';
            out += c;
        } else if (full && (c == u'\r' || c == u'\n')) {
            // CR LF is one line break and must give a single "\n"; UnescapeTextValue turns it back
            // into CR LF, whichever break stood here.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}
