#include "mime/MimePartNames.h"
#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"

#include <QMap>
#include <QPair>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

// Removes the characters that cannot be part of a file name.
QString CleanName(const QString &name)
{
    QString s = name;
    for (QChar &c : s)
        if (c == QChar(0) || QStringLiteral("\"*/:<>?\\|").contains(c))
            c = u'_';
    if (!s.isEmpty() && (s.endsWith(u' ') || s.endsWith(u'.')))
        s.chop(1);
    if (s.isEmpty())
        s = QStringLiteral("_");
    return s;
}

QString Utf8Text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The double-byte charset that raw header bytes are read in, when its second
// bytes may be ASCII punctuation (many Shift_JIS, Big5 and GBK characters).
enum class TDoubleByte { None, ShiftJis, Other };

TDoubleByte HeaderDoubleByte()
{
    const QString charset = MailCharset::CurrentHeaderCharset().toLower();
    static const char *const shiftJis[] = {"shift_jis", "shift-jis", "sjis", "x-sjis", "cp932", "windows-31j", "ms_kanji", "windows-932"};
    static const char *const others[] = {"big5", "big5-hkscs", "cp950", "gbk", "gb2312", "gb18030", "cp936", "windows-936", "x-gbk"};
    for (const char *name : shiftJis)
        if (charset == QLatin1String(name))
            return TDoubleByte::ShiftJis;
    for (const char *name : others)
        if (charset == QLatin1String(name))
            return TDoubleByte::Other;
    return TDoubleByte::None;
}

bool IsFirstByte(TDoubleByte kind, char c)
{
    const auto b = static_cast<unsigned char>(c);
    switch (kind) {
    case TDoubleByte::ShiftJis:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case TDoubleByte::Other:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

// Reads a raw value character by character: the second byte of a
// character of two bytes is the character's, whatever ASCII punctuation it
// is ("\\" is the second byte of Shift_JIS 表; in ISO-2022-JP, between
// the escapes that open and close a double-byte set, "、" is the bytes
// '!' and '"').
class TCharacters
{
public:
    TCharacters() : FDoubleByte(HeaderDoubleByte()) {}

    // Whether the byte at i starts such a character: a first byte followed
    // by a second byte of the charset (0x40 and above; a quote, a ";" or a
    // blank after a first byte end a value that a program cut inside a
    // character), or a pair of a double-byte set of ISO-2022. Bytes must
    // be looked at in order, from the start of a quoted string.
    bool PairAt(const QByteArray &bytes, qsizetype i)
    {
        const char c = bytes[i];
        const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
        if (FEscapeLeft > 0) {
            --FEscapeLeft; // a byte of an escape sequence
            return false;
        }
        if (c == '\x1B') {
            // "ESC $ B" opens a double-byte set ("ESC $ ( D" too), "ESC ( B"
            // closes it.
            const char third = i + 2 < bytes.size() ? bytes[i + 2] : '\0';
            if (next == '$')
                FIso2022Double = true;
            else if (next == '(')
                FIso2022Double = false;
            FEscapeLeft = next == '$' && (third == '(' || third == ')') ? 3 : 2;
            return false;
        }
        if (FIso2022Double) {
            // A quote that ends the value (a ";", a blank or nothing after
            // it) closes it, also where a program cut the value inside a
            // character.
            const auto ends = [](char c) { return c == ';' || c == ' ' || c == '\t' || c == '\0'; };
            const char after = i + 2 < bytes.size() ? bytes[i + 2] : '\0';
            if ((c == '"' && ends(next)) || (next == '"' && ends(after)))
                return false;
            return c >= 0x21 && c <= 0x7E && next >= 0x21 && next <= 0x7E;
        }
        return IsFirstByte(FDoubleByte, c) && static_cast<unsigned char>(next) >= 0x40;
    }

private:
    TDoubleByte FDoubleByte;
    bool FIso2022Double = false;
    int FEscapeLeft = 0;
};

// Splits a raw parameter list at the ";" characters outside double quotes.
QList<QByteArray> SplitParameters(const QByteArray &raw)
{
    TCharacters characters;
    QList<QByteArray> pieces;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Outside quotes the syntax's ASCII decides (no second byte of a
        // raw token is a ";").
        if (quoted && characters.PairAt(raw, i)) {
            ++i;
        } else if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            characters = TCharacters();
        } else if (c == ';' && !quoted) {
            pieces.append(raw.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    pieces.append(raw.mid(start).trimmed());
    return pieces;
}

// The value of a parameter without its quotes: a quoted string's quoted
// pairs resolved (a character's second byte is never an escape); a token as
// it stands.
QByteArray Unquoted(const QByteArray &value)
{
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return value;
    TCharacters characters;
    QByteArray unquoted;
    unquoted.reserve(value.size());
    for (qsizetype k = 1; k + 1 < value.size(); ++k) {
        if (characters.PairAt(value, k) && k + 2 < value.size())
            unquoted.append(value[k++]);
        else if (value[k] == '\\' && k + 2 < value.size())
            ++k;
        unquoted.append(value[k]);
    }
    return unquoted;
}

// One parameter as a header wrote it, in whichever of its spellings: a
// plain value ("name=value", quoted or not, maybe holding encoded words or
// raw 8-bit bytes), an extended value ("name*=charset'language'%XX...") or
// continuations ("name*0=...; name*1*=%XX..."), joined.
struct TParameter
{
    bool Found = false;
    bool Encoded = false;     // an extended value or continuation: percent-encoded bytes
    QByteArray Charset;       // that charset, possibly empty
    QByteArray Bytes;         // the value's bytes, unquoted, percent-decoded, joined
    bool Gap = false;         // continuations with a piece missing: Bytes end before it
};

// The charset'language' prefix of an extended value, and the bytes after it.
void ReadExtended(const QByteArray &value, TParameter &p)
{
    const QByteArray text = Unquoted(value);
    const qsizetype first = text.indexOf('\''), second = first < 0 ? -1 : text.indexOf('\'', first + 1);
    p.Encoded = true;
    p.Charset = second > 0 ? text.left(first).trimmed() : QByteArray();
    p.Bytes = QByteArray::fromPercentEncoding(second > 0 ? text.mid(second + 1) : text);
}

// Continuations beyond this are not joined (a name is at most a few hundred
// bytes; the header can be as long as a message).
constexpr int MaxSegments = 1000;

// The parameter of that name in a raw header value (unfolded): the extended
// value first, then the continuations, then the plain value.
TParameter FindParameter(const QByteArray &raw, const char *name)
{
    const QList<QByteArray> pieces = SplitParameters(raw);
    const QByteArray plain = QByteArray(name).toLower(), extended = plain + '*';
    QByteArray plainValue, extendedValue;
    bool hasPlain = false, hasExtended = false;
    // Continuations by their number: whether percent-encoded, and the value.
    QMap<int, QPair<bool, QByteArray>> segments;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype eq = pieces[i].indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = pieces[i].left(eq).trimmed().toLower();
        const QByteArray value = pieces[i].mid(eq + 1).trimmed();
        if (key == plain) {
            if (!hasPlain)
                plainValue = value;
            hasPlain = true;
        } else if (key == extended) {
            if (!hasExtended)
                extendedValue = value;
            hasExtended = true;
        } else if (key.startsWith(extended) && key.size() > extended.size()) {
            // "name*N" or "name*N*".
            QByteArray number = key.mid(extended.size());
            const bool encoded = number.endsWith('*');
            if (encoded)
                number.chop(1);
            bool ok = false;
            const int n = number.toInt(&ok);
            if (ok && n >= 0 && n < MaxSegments && !number.startsWith('+') && !number.startsWith('-')
                && !segments.contains(n))
                segments.insert(n, {encoded, value});
        }
    }
    TParameter p;
    if (hasExtended) {
        p.Found = true;
        ReadExtended(extendedValue, p);
    } else if (segments.contains(0)) {
        p.Found = true;
        int n = 0;
        for (; segments.contains(n); ++n) {
            const auto &[encoded, value] = segments[n];
            if (value.isEmpty())
                break;
            if (!encoded) {
                p.Bytes += Unquoted(value);
            } else if (n == 0) {
                ReadExtended(value, p);
            } else {
                p.Encoded = true;
                p.Bytes += QByteArray::fromPercentEncoding(Unquoted(value));
            }
        }
        p.Gap = segments.upperBound(n) != segments.end();
    } else if (hasPlain) {
        p.Found = true;
        p.Bytes = Unquoted(plainValue);
    }
    return p;
}

// The text of a parameter: in the charset an extended value names when
// that holds its bytes (InNamedCharset); any other bytes, and a plain value,
// as undeclared header text (encoded words decoded, raw 8-bit bytes read in
// the header charset in force).
// The bytes of it that the named charset holds: all of them, or all but a
// character cut off at the end (where a piece of the continuations is
// missing, the piece before the gap may end inside a character); null
// when the charset holds no such bytes.
QByteArray NamedCharsetBytes(const TParameter &p)
{
    if (!p.Encoded || p.Charset.isEmpty())
        return QByteArray();
    const QString charset = QString::fromLatin1(p.Charset);
    if (MailCharset::DecodesStrictly(p.Bytes, charset))
        return p.Bytes.isNull() ? QByteArray("") : p.Bytes;
    if (!p.Gap)
        return QByteArray();
    for (qsizetype cut = 1; cut <= 3 && cut < p.Bytes.size(); ++cut)
        if (MailCharset::DecodesStrictly(p.Bytes.chopped(cut), charset))
            return p.Bytes.chopped(cut);
    return QByteArray();
}

bool InNamedCharset(const TParameter &p)
{
    return !NamedCharsetBytes(p).isNull();
}

QString DecodeParameter(const TParameter &p)
{
    if (const QByteArray bytes = NamedCharsetBytes(p); !bytes.isNull())
        return MailCharset::Decode(bytes, QString::fromLatin1(p.Charset));
    return MailCharset::DecodeHeader(p.Bytes);
}

// The bytes of a parameter that only a header charset reads: raw 8-bit
// bytes or ISO-2022 escapes, written so or percent-encoded without a
// charset that holds them. Empty for any other.
QByteArray UndeclaredBytes(const QByteArray &raw, const char *name)
{
    const TParameter p = FindParameter(raw, name);
    return p.Found && MailCharset::HasRawHeaderBytes(p.Bytes) && !InNamedCharset(p) ? p.Bytes : QByteArray();
}

// Whether a raw field may hold a parameter that UndeclaredBytes finds:
// most part headers are plain ASCII without extended values.
bool MayHoldUndeclaredBytes(const QByteArray &raw)
{
    return MailCharset::HasRawHeaderBytes(raw) || raw.contains('*');
}

// Adds the undeclared bytes of a part's names to a block of fields, and
// those of its parts: each value a field of its own.
void CollectUndeclaredNames(GMimeObject *obj, int depth, int &parts, QByteArray &block)
{
    if (!obj || depth > TMimeMessage::MaxDepth || ++parts > TMimeMessage::MaxParts)
        return;
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart *mp = GMIME_MULTIPART(obj);
        const int count = g_mime_multipart_get_count(mp);
        for (int i = 0; i < count; ++i)
            CollectUndeclaredNames(g_mime_multipart_get_part(mp, i), depth + 1, parts, block);
        return;
    }
    const auto add = [&block](const QByteArray &bytes) {
        if (!bytes.isEmpty())
            block += "X: " + bytes + '\n';
    };
    const QByteArray type = MimeUnfold(MimeRawHeaderValue(obj, "Content-Type"));
    if (MayHoldUndeclaredBytes(type)) {
        add(UndeclaredBytes(type, "name"));
        add(UndeclaredBytes(type, "filename"));
    }
    const QByteArray disposition = MimeUnfold(MimeRawHeaderValue(obj, "Content-Disposition"));
    if (MayHoldUndeclaredBytes(disposition))
        add(UndeclaredBytes(disposition, "filename"));
    const QByteArray description = MimeUnfold(MimeRawHeaderValue(obj, "Content-Description"));
    if (MailCharset::HasRawHeaderBytes(description))
        add(description);
}

// The subject of an attached message: its raw 8-bit bytes are read as that
// message reads its own fields.
QString InnerSubject(GMimeMessage *inner)
{
    GMimeObject *obj = GMIME_OBJECT(inner);
    const QByteArray raw = MimeRawHeaderValue(obj, "Subject");
    if (!MailCharset::HasRawHeaderBytes(raw))
        return MailCharset::DecodeHeader(raw);
    char *headers = g_mime_object_get_headers(obj, nullptr);
    const QByteArray block(headers ? headers : "");
    g_free(headers);
    const MailCharset::THeaderCharsetScope scope(
        MailCharset::HeaderCharset(block, MimeDeclaredTextCharset(g_mime_message_get_mime_part(inner))));
    return MailCharset::DecodeHeader(raw);
}

} // namespace

namespace MimePartNames {

QString TypeParameter(GMimeObject *obj, const char *name)
{
    // The library drops every parameter of a type without a subtype
    // ("application; name=x.pdf") and reads raw bytes in its fallback
    // charsets: every spelling is read here, the library's reading only for
    // a value this reader finds no parameter in.
    const QByteArray raw = MimeUnfold(MimeRawHeaderValue(obj, "Content-Type"));
    if (const TParameter p = FindParameter(raw, name); p.Found)
        return DecodeParameter(p);
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    return ct ? Utf8Text(g_mime_content_type_get_parameter(ct, name)) : QString();
}

QString DispositionFileName(GMimeObject *obj)
{
    QString name;
    const QByteArray raw = MimeUnfold(MimeRawHeaderValue(obj, "Content-Disposition"));
    if (const TParameter p = FindParameter(raw, "filename"); p.Found) {
        name = DecodeParameter(p);
    } else if (GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj)) {
        name = Utf8Text(g_mime_content_disposition_get_parameter(disp, "filename"));
    }
    name.remove(u'\t');
    return name;
}

QString NamesCharset(GMimeObject *body)
{
    QByteArray block;
    int parts = 0;
    CollectUndeclaredNames(body, 0, parts, block);
    return block.isEmpty() ? QString() : MailCharset::HeaderCharset(block, MimeDeclaredTextCharset(body));
}

// The name by the naming rule, before the inline-image replacement.
QString NameOf(GMimeObject *obj, const TMimeBody &part)
{
    QString name = DispositionFileName(obj);
    if (name.isEmpty())
        name = TypeParameter(obj, "filename");
    if (name.isEmpty()) {
        const QString description = MailCharset::DecodeHeader(MimeRawHeaderValue(obj, "Content-Description"));
        if (description.length() > 3 && description[description.length() - 4] != u'.')
            name = CleanName(description + QStringLiteral(".dat"));
        else
            name = description;
    }
    if (name.isEmpty() && !part.TypeName.isEmpty())
        name = CleanName(part.TypeName);
    if (name.isEmpty() && part.ContentType.compare(QLatin1String("message/rfc822"), Qt::CaseInsensitive) == 0
        && GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (inner) {
            const QString subject = InnerSubject(inner);
            name = CleanName(subject + QStringLiteral(".eml"));
        }
    }
    return name;
}

} // namespace MimePartNames
