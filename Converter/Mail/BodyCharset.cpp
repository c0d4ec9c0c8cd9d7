#include <gmime/gmime.h> // before Qt: Qt's keyword macros clash with GLib's names

#include "BodyCharset.h"

#include "MimeMessage.h"
#include "xCodePage.h"

#include <QList>
#include <QPair>
#include <QStringDecoder>
#include <unicode/ucsdet.h>

namespace {

// The detector of the calling thread, opened on first use and kept: opening
// one loads ICU's recognisers each time.
class TThreadDetector
{
public:
    ~TThreadDetector()
    {
        if (FCsd)
            ucsdet_close(FCsd);
    }
    UCharsetDetector *Get()
    {
        if (!FCsd && !FFailed) {
            UErrorCode status = U_ZERO_ERROR;
            FCsd = ucsdet_open(&status);
            if (U_FAILURE(status)) {
                FCsd = nullptr;
                FFailed = true;
            }
        }
        return FCsd;
    }

private:
    UCharsetDetector *FCsd = nullptr;
    bool FFailed = false;
};

// Latin code pages the detector tells apart only by a few letters: a guess
// of one of them below this confidence is taken as windows-1252.
constexpr int32_t ConfidentLatin = 50;

bool IsLatin(const QString &name)
{
    static const char *const latin[] = {"ISO-8859-1", "ISO-8859-2", "ISO-8859-9", "ISO-8859-15",
                                        "windows-1250", "windows-1252", "windows-1254"};
    for (const char *l : latin)
        if (name.compare(QLatin1String(l), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Whether iconv can decode the charset that GMime's alias table names.
bool KnownCharset(const QString &name)
{
    if (name.isEmpty())
        return false;
    InitializeMimeLibrary(); // the alias table is GMime's
    const QByteArray raw = name.toLatin1();
    const char *iconvName = g_mime_charset_iconv_name(raw.constData());
    if (!iconvName)
        return false;
    // The charset service keeps the converter it opens for this thread.
    return CanDecodeCharset(QByteArray(iconvName));
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/';
}

// The attributes of one tag, from just after its name to its ">"; names in
// lower case, values unquoted.
QList<QPair<QByteArray, QByteArray>> TagAttributes(const QByteArray &head, qsizetype &pos)
{
    QList<QPair<QByteArray, QByteArray>> attrs;
    const qsizetype n = head.size();
    while (pos < n) {
        while (pos < n && IsSpace(head[pos]))
            ++pos;
        if (pos >= n || head[pos] == '>')
            break;
        const qsizetype nameStart = pos;
        while (pos < n && !IsSpace(head[pos]) && head[pos] != '=' && head[pos] != '>')
            ++pos;
        const QByteArray name = head.mid(nameStart, pos - nameStart).toLower();
        while (pos < n && (head[pos] == ' ' || head[pos] == '\t' || head[pos] == '\n' || head[pos] == '\r'))
            ++pos;
        QByteArray value;
        if (pos < n && head[pos] == '=') {
            ++pos;
            while (pos < n && (head[pos] == ' ' || head[pos] == '\t' || head[pos] == '\n' || head[pos] == '\r'))
                ++pos;
            if (pos < n && (head[pos] == '"' || head[pos] == '\'')) {
                const char quote = head[pos++];
                const qsizetype end = head.indexOf(quote, pos);
                value = head.mid(pos, (end < 0 ? n : end) - pos);
                pos = end < 0 ? n : end + 1;
            } else {
                const qsizetype start = pos;
                while (pos < n && !IsSpace(head[pos]) && head[pos] != '>')
                    ++pos;
                value = head.mid(start, pos - start);
            }
        }
        if (!name.isEmpty())
            attrs.append({name, value});
    }
    return attrs;
}

// The charset named by a content value ("text/html; charset=windows-1251").
QByteArray CharsetOfContent(const QByteArray &content)
{
    const QByteArray lower = content.toLower();
    const qsizetype p = lower.indexOf("charset");
    if (p < 0)
        return {};
    qsizetype pos = p + 7;
    while (pos < content.size() && (content[pos] == ' ' || content[pos] == '\t'))
        ++pos;
    if (pos >= content.size() || content[pos] != '=')
        return {};
    ++pos;
    while (pos < content.size() && (content[pos] == ' ' || content[pos] == '\t'))
        ++pos;
    if (pos < content.size() && (content[pos] == '"' || content[pos] == '\'')) {
        const char quote = content[pos++];
        const qsizetype end = content.indexOf(quote, pos);
        return end < 0 ? QByteArray() : content.mid(pos, end - pos);
    }
    const qsizetype start = pos;
    while (pos < content.size() && content[pos] != ';' && content[pos] != ' ' && content[pos] != '\t')
        ++pos;
    return content.mid(start, pos - start);
}

QString DecodeUtf16(const QByteArray &bytes, bool littleEndian)
{
    QStringDecoder dec(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    return dec.decode(bytes);
}

} // namespace

namespace MailCharset {

QString BomCharset(const QByteArray &bytes, int *bomSize)
{
    int size = 0;
    QString name;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        size = 3;
        name = QStringLiteral("UTF-8");
    } else if (bytes.startsWith("\xFF\xFE")) {
        size = 2;
        name = QStringLiteral("UTF-16LE");
    } else if (bytes.startsWith("\xFE\xFF")) {
        size = 2;
        name = QStringLiteral("UTF-16BE");
    }
    if (bomSize)
        *bomSize = size;
    return name;
}

QString HtmlMetaCharset(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(1024);
    const QByteArray lower = head.toLower();
    qsizetype pos = 0;
    while (pos < head.size()) {
        const qsizetype lt = lower.indexOf('<', pos);
        if (lt < 0)
            break;
        if (lower.mid(lt, 4) == "<!--") {
            const qsizetype end = lower.indexOf("-->", lt + 4);
            if (end < 0)
                break;
            pos = end + 3;
            continue;
        }
        pos = lt + 1;
        if (lower.mid(lt, 5) != "<meta" || lt + 5 >= head.size() || !IsSpace(head[lt + 5]))
            continue;
        pos = lt + 5;
        bool httpEquivContentType = false;
        QByteArray charset, content;
        for (const auto &[name, value] : TagAttributes(head, pos)) {
            if (name == "charset" && charset.isEmpty())
                charset = value.trimmed();
            else if (name == "http-equiv")
                httpEquivContentType = value.trimmed().toLower() == "content-type";
            else if (name == "content" && content.isEmpty())
                content = value;
        }
        if (charset.isEmpty() && httpEquivContentType)
            charset = CharsetOfContent(content).trimmed();
        if (charset.isEmpty())
            continue;
        QString name = QString::fromLatin1(charset);
        // A page cannot declare UTF-16 in 8-bit bytes; browsers read it as UTF-8.
        if (name.startsWith(QLatin1String("utf-16"), Qt::CaseInsensitive))
            name = QStringLiteral("UTF-8");
        return name;
    }
    return QString();
}

QString GuessCharset(const QByteArray &bytes, TBodyKind kind)
{
    thread_local TThreadDetector detector;
    UCharsetDetector *csd = detector.Get();
    if (!csd)
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    QString name;
    int32_t nameConfidence = 0;
    // A confidence of 10 is the detector's floor ("no idea"). Text without
    // NUL bytes is never UTF-16 or UTF-32, whatever it guesses for short values.
    const bool hasNul = bytes.contains('\0');
    // Tags are not text: the detector leaves them out of HTML.
    ucsdet_enableInputFilter(csd, kind == TBodyKind::Html);
    ucsdet_setText(csd, bytes.constData(), int32_t(qMin<qsizetype>(bytes.size(), 1 << 20)), &status);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(csd, &count, &status);
    for (int32_t i = 0; U_SUCCESS(status) && matches && i < count; ++i) {
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        const char *n = ucsdet_getName(matches[i], &status);
        if (U_FAILURE(status) || !n || confidence <= 10)
            break;
        const QString candidate = QString::fromLatin1(n);
        if (!hasNul && (candidate.startsWith(QLatin1String("UTF-16")) || candidate.startsWith(QLatin1String("UTF-32"))))
            continue;
        name = candidate;
        nameConfidence = confidence;
        break;
    }
    // The detector keeps no pointer to these bytes past this call.
    status = U_ZERO_ERROR;
    ucsdet_setText(csd, "", 0, &status);
    ucsdet_enableInputFilter(csd, false);
    if (name.isEmpty() || name.startsWith(QLatin1String("UTF-8"), Qt::CaseInsensitive))
        return QString();
    // ISO-8859-1 bytes are windows-1252 bytes, with the characters of 0x80-0x9F.
    if (IsLatin(name) && (nameConfidence < ConfidentLatin || name.compare(QLatin1String("ISO-8859-1"), Qt::CaseInsensitive) == 0))
        return QStringLiteral("windows-1252");
    return name;
}

QString DecodeBody(const QByteArray &bytes, const QString &declared, TBodyKind kind)
{
    const QString named = declared.trimmed();
    if (!named.isEmpty())
        return Decode(bytes, named);
    int bomSize = 0;
    const QString bom = BomCharset(bytes, &bomSize);
    if (!bom.isEmpty()) {
        const QByteArray rest = bytes.mid(bomSize);
        if (bom == QLatin1String("UTF-8"))
            return QString::fromUtf8(rest);
        return DecodeUtf16(rest, bom == QLatin1String("UTF-16LE"));
    }
    if (kind == TBodyKind::Html) {
        const QString meta = HtmlMetaCharset(bytes);
        if (KnownCharset(meta))
            return Decode(bytes, meta);
    }
    if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return QString::fromUtf8(bytes);
    const QString guess = GuessCharset(bytes, kind);
    return guess.isEmpty() ? AnsiToString(bytes) : Decode(bytes, guess);
}

} // namespace MailCharset
