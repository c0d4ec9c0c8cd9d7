#include "MimePartNames.h"
#include "MimeMessage.h"
#include "MimeParts.h"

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
// bytes may be ASCII punctuation ("\\" is the second byte of Shift_JIS 表 and
// of many Big5 and GBK characters): such a byte after a first byte is no
// escape.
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

// Splits a raw parameter list at the ";" characters outside double quotes.
QList<QByteArray> SplitParameters(const QByteArray &raw)
{
    const TDoubleByte doubleByte = HeaderDoubleByte();
    QList<QByteArray> pieces;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (IsFirstByte(doubleByte, c))
            ++i; // the second byte is the character's, whatever it is
        else if (quoted && c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted) {
            pieces.append(raw.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    pieces.append(raw.mid(start).trimmed());
    return pieces;
}

QString PercentDecoded(const QByteArray &value, const QString &charset)
{
    return MailCharset::Decode(QByteArray::fromPercentEncoding(value), charset);
}

// A parameter of a raw header value read by hand: "name=value" with the
// value quoted or not, or "name*=charset'language'value".
QString RawParameter(const QByteArray &raw, const char *name)
{
    const QList<QByteArray> pieces = SplitParameters(raw);
    const QByteArray plain(name), extended = plain + '*';
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype eq = pieces[i].indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = pieces[i].left(eq).trimmed().toLower();
        QByteArray value = pieces[i].mid(eq + 1).trimmed();
        if (key == extended) {
            const qsizetype first = value.indexOf('\''), second = first < 0 ? -1 : value.indexOf('\'', first + 1);
            if (second > 0)
                return PercentDecoded(value.mid(second + 1), QString::fromLatin1(value.left(first)));
            return PercentDecoded(value, QString());
        }
        if (key != plain)
            continue;
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            const TDoubleByte doubleByte = HeaderDoubleByte();
            QByteArray unquoted;
            for (qsizetype k = 1; k + 1 < value.size(); ++k) {
                if (IsFirstByte(doubleByte, value[k]) && k + 2 < value.size())
                    unquoted.append(value[k++]);
                else if (value[k] == '\\' && k + 2 < value.size())
                    ++k;
                unquoted.append(value[k]);
            }
            value = unquoted;
        }
        return MailCharset::DecodeHeader(value);
    }
    return QString();
}

// A parameter written as raw 8-bit bytes or ISO-2022 escapes, unencoded (a
// file name as many mail programs write it), read by hand: the library
// would read its bytes in its fallback charsets, where the message's other
// raw fields are read in the message's header charset. Empty when the
// field holds no such bytes or not the parameter.
QString RawBytesParameter(const QByteArray &raw, const char *name)
{
    return MailCharset::HasRawHeaderBytes(raw) ? RawParameter(raw, name) : QString();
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

// A parameter of the part's Content-Type. The library drops every parameter
// of a type without a subtype ("application; name=x.pdf"), so such a header
// is read by hand.
QString TypeParameter(GMimeObject *obj, const char *name)
{
    const QByteArray raw = MimeUnfold(MimeRawHeaderValue(obj, "Content-Type"));
    if (const QString value = RawBytesParameter(raw, name); !value.isEmpty())
        return value;
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    const QString value = ct ? Utf8Text(g_mime_content_type_get_parameter(ct, name)) : QString();
    if (!value.isEmpty())
        return value;
    const QByteArray type = SplitParameters(raw).value(0);
    const qsizetype slash = type.indexOf('/');
    if (slash > 0 && slash + 1 < type.size())
        return QString(); // a whole type: the library read its parameters
    return RawParameter(raw, name);
}

// The "filename" of the part's Content-Disposition (the library has joined
// RFC 2231 continuations and decoded charset'language'value forms), without
// tab characters.
QString DispositionFileName(GMimeObject *obj)
{
    QString name = RawBytesParameter(MimeUnfold(MimeRawHeaderValue(obj, "Content-Disposition")), "filename");
    GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
    if (name.isEmpty() && disp)
        name = Utf8Text(g_mime_content_disposition_get_parameter(disp, "filename"));
    name.remove(u'\t');
    return name;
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
