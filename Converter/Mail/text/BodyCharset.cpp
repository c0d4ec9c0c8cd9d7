#include <gmime/gmime.h> // before Qt: Qt's keyword macros clash with GLib's names

#include "text/BodyCharset.h"
#include <cstring>

#include "text/CharsetReading.h"
#include "text/MailCharset.h"
#include "EncodingLabels.h"
#include "xCodePage.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringDecoder>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

namespace {

using MailCharset::TBodyKind;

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

// The statistical detector of the calling thread (uchardet), made on first
// use and kept: making one sets up all its probers each time.
class TThreadUchardet
{
public:
    ~TThreadUchardet()
    {
        if (FDetector)
            uchardet_delete(FDetector);
    }
    // Its answer for the bytes, upper case ("WINDOWS-1250"); empty when it
    // has none.
    QByteArray Detect(const QByteArray &bytes)
    {
        if (!FDetector)
            FDetector = uchardet_new();
        if (!FDetector)
            return {};
        uchardet_reset(FDetector);
        if (uchardet_handle_data(FDetector, bytes.constData(), size_t(bytes.size())) != 0)
            return {};
        uchardet_data_end(FDetector);
        const char *name = uchardet_get_charset(FDetector);
        const QByteArray answer = name ? QByteArray(name).toUpper() : QByteArray();
        uchardet_reset(FDetector);
        return answer;
    }

private:
    uchardet_t FDetector = nullptr;
};

// ICU's best candidate and its confidence (10 is its "no idea"); text
// without NUL bytes is never UTF-16 or UTF-32, whatever it guesses for
// short values.
struct TIcuGuess
{
    QString Name;
    int32_t Confidence = 0;
};

TIcuGuess IcuGuess(const QByteArray &bytes, TBodyKind kind)
{
    thread_local TThreadDetector detector;
    TIcuGuess guess;
    UCharsetDetector *csd = detector.Get();
    if (!csd)
        return guess;
    UErrorCode status = U_ZERO_ERROR;
    const bool hasNul = bytes.contains('\0');
    // Tags are not text: the detector leaves them out of HTML.
    ucsdet_enableInputFilter(csd, kind == TBodyKind::Html);
    ucsdet_setText(csd, bytes.constData(), int32_t(qMin(bytes.size(), MailCharset::DetectLimit)), &status);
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
        guess.Name = candidate;
        guess.Confidence = confidence;
        break;
    }
    // The detector keeps no pointer to these bytes past this call.
    status = U_ZERO_ERROR;
    ucsdet_setText(csd, "", 0, &status);
    ucsdet_enableInputFilter(csd, false);
    return guess;
}

// The single-byte code pages ICU finds the bytes could be in, best first,
// as mail names them (its ISO-8859 answers as the Windows code pages mail
// programs write under them).
QStringList IcuRanking(const QByteArray &bytes)
{
    thread_local TThreadDetector detector;
    QStringList ranking;
    UCharsetDetector *csd = detector.Get();
    if (!csd)
        return ranking;
    UErrorCode status = U_ZERO_ERROR;
    ucsdet_enableInputFilter(csd, false);
    ucsdet_setText(csd, bytes.constData(), int32_t(qMin(bytes.size(), MailCharset::DetectLimit)), &status);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(csd, &count, &status);
    static const QHash<QByteArray, QString> mailNames = {
        {"ISO-8859-1", QStringLiteral("windows-1252")}, {"ISO-8859-2", QStringLiteral("ISO-8859-2")},
        {"ISO-8859-5", QStringLiteral("ISO-8859-5")},   {"ISO-8859-6", QStringLiteral("windows-1256")},
        {"ISO-8859-7", QStringLiteral("ISO-8859-7")},   {"ISO-8859-8", QStringLiteral("windows-1255")},
        {"ISO-8859-8-I", QStringLiteral("windows-1255")}, {"ISO-8859-9", QStringLiteral("windows-1254")},
        {"windows-1250", QStringLiteral("windows-1250")}, {"windows-1251", QStringLiteral("windows-1251")},
        {"windows-1252", QStringLiteral("windows-1252")}, {"windows-1253", QStringLiteral("windows-1253")},
        {"windows-1254", QStringLiteral("windows-1254")}, {"windows-1255", QStringLiteral("windows-1255")},
        {"windows-1256", QStringLiteral("windows-1256")}, {"KOI8-R", QStringLiteral("KOI8-R")}};
    for (int32_t i = 0; U_SUCCESS(status) && matches && i < count; ++i) {
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        const char *n = ucsdet_getName(matches[i], &status);
        if (U_FAILURE(status) || !n || confidence <= 10)
            break;
        if (const auto it = mailNames.constFind(QByteArray(n)); it != mailNames.cend())
            ranking << *it;
    }
    status = U_ZERO_ERROR;
    ucsdet_setText(csd, "", 0, &status);
    return ranking;
}

bool SameName(const QString &a, const char *b)
{
    const QLatin1String name(b);
    return a.size() == name.size() && a.compare(name, Qt::CaseInsensitive) == 0;
}

// Latin code pages that ICU tells apart only by a few letters: a guess of
// one of them below this confidence is taken as windows-1252.
constexpr int32_t ConfidentLatin = 50;
// ICU's confidence in Western text above which it overrules a Central
// European answer of uchardet (short Western texts with a few accented
// letters look Central European to uchardet now and then).
constexpr int32_t ConfidentWestern = 60;

bool IsLatin(const QString &name)
{
    static const char *const latin[] = {"ISO-8859-1", "ISO-8859-2", "ISO-8859-9", "ISO-8859-15",
                                        "windows-1250", "windows-1252", "windows-1254"};
    for (const char *l : latin)
        if (SameName(name, l))
            return true;
    return false;
}

bool IsWestern(const QString &name)
{
    return SameName(name, "ISO-8859-1") || SameName(name, "windows-1252");
}

bool IsCentralEuropean(const QString &name)
{
    return SameName(name, "ISO-8859-2") || SameName(name, "windows-1250");
}

// Whether the bytes use the range 0x80-0x9F, where the ISO-8859 charsets
// have only control characters and the Windows code pages have letters and
// punctuation.
bool HasC1Bytes(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0)
            return true;
    return false;
}

// The code page to read an answer of uchardet with: Windows code pages for
// their ISO-8859 subsets where the bytes show it (mail programs on Windows
// write them, and an ISO-8859 charset has no characters at 0x80-0x9F);
// empty for answers that are no charset of mail (DOS and Mac code pages of
// Latin scripts, which it names for short Western or Central European texts
// now and then) or that the bytes contradict.
QString MailCharsetOf(const QByteArray &answer, const QByteArray &bytes)
{
    if (answer.isEmpty() || answer == "ASCII" || answer.startsWith("UTF-8"))
        return {};
    if (answer.startsWith("UTF-16") || answer.startsWith("UTF-32"))
        return bytes.contains('\0') ? QString::fromLatin1(answer) : QString();
    static const char *const accepted[] = {
        "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255",
        "WINDOWS-1256", "WINDOWS-1257", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
        "ISO-8859-10", "ISO-8859-13", "ISO-8859-15", "ISO-8859-16", "KOI8-R", "KOI8-U", "IBM855", "IBM866",
        "MAC-CYRILLIC", "SHIFT_JIS", "EUC-JP", "ISO-2022-JP", "GB18030", "BIG5", "EUC-TW", "EUC-KR", "UHC",
        "ISO-2022-KR", "ISO-2022-CN", "JOHAB"};
    const bool c1 = HasC1Bytes(bytes);
    if (answer == "ISO-8859-1")
        return QStringLiteral("windows-1252");
    if (answer == "ISO-8859-9")
        return QStringLiteral("windows-1254");
    if (answer == "TIS-620" || answer == "ISO-8859-11")
        return QStringLiteral("windows-874");
    if (answer == "ISO-8859-2")
        return c1 ? QStringLiteral("windows-1250") : QStringLiteral("ISO-8859-2");
    if (answer == "ISO-8859-7") {
        // Windows puts the capital alpha with tonos at 0xA2, where ISO-8859-7
        // has a quotation mark; it has it at 0xB6.
        const bool windows = c1 || bytes.count('\xA2') > bytes.count('\xB6');
        return windows ? QStringLiteral("windows-1253") : QStringLiteral("ISO-8859-7");
    }
    if (answer == "ISO-8859-8")
        return c1 ? QStringLiteral("windows-1255") : QStringLiteral("ISO-8859-8");
    // The Macintosh code page has its capital letters at 0x80-0x9F, where
    // Windows Cyrillic has punctuation: text without such bytes that the
    // detector takes for it ("—чЄт" for "Счёт") is Windows Cyrillic.
    if (answer == "MAC-CYRILLIC" && !c1)
        return QStringLiteral("windows-1251");
    for (const char *name : accepted)
        if (answer == name)
            return answer.startsWith("WINDOWS-") ? QString::fromLatin1(answer).toLower() : QString::fromLatin1(answer);
    return {};
}

// The text of an HTML page as a reader sees it, for the detectors: tags,
// comments and the insides of style and script elements left out (their
// ASCII words would read as a Latin language).
QByteArray HtmlTextBytes(const QByteArray &html)
{
    QByteArray out;
    const qsizetype n = qMin(html.size(), MailCharset::DetectLimit);
    out.reserve(n);
    const QByteArray lower = html.left(n).toLower();
    qsizetype i = 0;
    auto skipPast = [&](const char *end, qsizetype from) {
        const qsizetype p = lower.indexOf(end, from);
        return p < 0 ? n : p + qsizetype(qstrlen(end));
    };
    while (i < n) {
        const char c = html[i];
        if (c != '<') {
            out.append(c);
            ++i;
            continue;
        }
        if (lower.mid(i, 4) == "<!--") {
            i = skipPast("-->", i + 4);
        } else {
            const QByteArray name = lower.mid(i + 1, 6);
            const qsizetype close = skipPast(">", i + 1);
            if (name.startsWith("style") || name.startsWith("script")) {
                const qsizetype p = lower.indexOf(name.startsWith("style") ? "</style" : "</script", close);
                i = p < 0 ? n : skipPast(">", p);
            } else {
                i = close;
            }
        }
        out.append(' ');
    }
    return out;
}

// Whether the charset service can decode the charset of a label.
bool KnownCharset(const QString &name)
{
    return !CharsetIconvName(name.toLatin1()).isEmpty();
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

namespace {

// The ISO-2022 decoders, in the order they are preferred when several read
// every designation a text makes: the narrowest first.
enum TIso2022Decoder : unsigned {
    Iso2022Jp = 1, Iso2022Jp3 = 2, Iso2022Jp2 = 4, Iso2022Kr = 8, Iso2022Cn = 16,
};
const struct { unsigned Decoder; const char *Name; } Iso2022Names[] = {
    {Iso2022Jp, "ISO-2022-JP"}, {Iso2022Jp3, "ISO-2022-JP-3"}, {Iso2022Jp2, "ISO-2022-JP-2"},
    {Iso2022Kr, "ISO-2022-KR"}, {Iso2022Cn, "ISO-2022-CN"},
};

// One escape sequence that designates a character set: its length, the
// decoders that know the set, and whether the set is double-byte and
// designated into G0 (its characters then follow the escape directly).
struct TDesignation
{
    int Length = 0;
    unsigned Decoders = 0;
    bool DoubleG0 = false;
};

// The designation at data[i] (an ESC); Length 0 for an escape that
// designates no set (a terminal's colours, an announcer such as "ESC & @").
TDesignation DesignationAt(const char *data, qsizetype i, qsizetype n)
{
    const char a = i + 1 < n ? data[i + 1] : '\0';
    const char b = i + 2 < n ? data[i + 2] : '\0';
    const char c = i + 3 < n ? data[i + 3] : '\0';
    const unsigned japanese = Iso2022Jp | Iso2022Jp2 | Iso2022Jp3;
    if (a == '(' && (b == 'B' || b == 'J'))
        return {3, japanese, false}; // ASCII, JIS X 0201 Roman
    if (a == '(' && b == 'I')
        return {3, Iso2022Jp2 | Iso2022Jp3, false}; // JIS X 0201 half-width katakana
    if (a == '$' && (b == '@' || b == 'B'))
        return {3, japanese, true}; // JIS X 0208
    if (a == '$' && b == 'A')
        return {3, Iso2022Jp2, true}; // GB 2312
    if (a == '$' && b == '(' && (c == 'C' || c == 'D'))
        return {4, Iso2022Jp2, true}; // KS C 5601, JIS X 0212
    if (a == '$' && b == '(' && (c == 'O' || c == 'P' || c == 'Q'))
        return {4, Iso2022Jp3, true}; // JIS X 0213
    if (a == '.' && (b == 'A' || b == 'F'))
        return {3, Iso2022Jp2, false}; // ISO-8859-1 and -7 in G2
    if (a == '$' && b == ')' && c == 'C')
        return {4, Iso2022Kr, false};
    // The extension planes of ISO-2022-CN are read as the base set reads
    // them: its extended decoder is not safe to run.
    if (a == '$' && ((b == ')' && (c == 'A' || c == 'G' || c == 'E')) || b == '*' || b == '+'))
        return {4, Iso2022Cn, false};
    return {};
}

// Whether the characters of the double-byte sets are whole: in G0 after its
// designation, and in G1 between shift out and shift in, every byte up to
// the next escape, shift or line end is one of a pair of 0x21..0x7E. ASCII
// that holds a designation by chance has blanks and odd runs there, which
// the decoders would read as characters all the same.
bool DoubleBytesWhole(const char *data, qsizetype n)
{
    bool doubleG0 = false, shifted = false;
    qsizetype run = 0; // bytes of the current double-byte run
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '\x1B' || c == '\x0E' || c == '\x0F' || c == '\r' || c == '\n') {
            if (run % 2)
                return false;
            run = 0;
            if (c == '\x0E') {
                shifted = true;
            } else if (c == '\x0F') {
                shifted = false;
            } else if (c == '\r' || c == '\n') {
                // The blanks that fold a line (cards, calendars, headers)
                // are no characters of a double-byte run.
                shifted = false;
                while (i + 1 < n && (data[i + 1] == ' ' || data[i + 1] == '\t'))
                    ++i;
            } else if (i + 2 < n && data[i + 1] == 'N') {
                i += 2; // a single shift to G2 and its one character
            } else if (const TDesignation d = DesignationAt(data, i, n); d.Length > 0) {
                if (!(d.Decoders & Iso2022Kr) && !(d.Decoders & Iso2022Cn))
                    doubleG0 = d.DoubleG0;
                i += d.Length - 1;
            }
            continue;
        }
        if (!doubleG0 && !shifted)
            continue;
        if (c < 0x21 || c > 0x7E)
            return false;
        ++run;
    }
    return run % 2 == 0;
}

} // namespace

QString EscapeCharset(const QByteArray &bytes)
{
    const char *const data = bytes.constData();
    qsizetype n = qMin(bytes.size(), DetectLimit);
    const void *first = std::memchr(data, '\x1B', size_t(n));
    if (!first)
        return {};
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return {};
    // The decoders that know every designation met.
    unsigned decoders = ~0u;
    bool designated = false;
    for (qsizetype i = static_cast<const char *>(first) - data; i < n; ++i) {
        if (data[i] != '\x1B')
            continue;
        const TDesignation d = DesignationAt(data, i, n);
        if (d.Length == 0)
            continue;
        designated = true;
        decoders &= d.Decoders;
        i += d.Length - 1;
    }
    if (!designated)
        return {};
    const char *name = nullptr;
    for (const auto &candidate : Iso2022Names)
        if (decoders & candidate.Decoder) {
            name = candidate.Name;
            break;
        }
    if (!name)
        return {}; // no decoder reads every set the text designates
    // Only text that decodes without an error is taken for ISO-2022. A part
    // of a longer text ends at a line end, where the text is in ASCII again.
    if (n < bytes.size()) {
        const qsizetype lf = bytes.lastIndexOf('\n', n - 1);
        n = lf < 0 ? n : lf + 1;
    }
    if (!DoubleBytesWhole(data, n))
        return {};
    QString text;
    if (!DecodeBytes(bytes.first(n), QByteArray(name), TBadBytes::Fail, text))
        return {};
    return QLatin1String(name);
}

namespace {

// Words of Cyrillic or Greek letters in which a lower-case letter comes
// before a capital ("еЛЕНА", "εΜΕΞΑ"): text of KOI8 read in a code page
// that places the cases the other way round (Windows, ISO-8859 and the
// Greek ones), or the reverse. Written text has next to none.
int CaseInvertedWords(const QString &text)
{
    int inverted = 0;
    bool lowerSeen = false, counted = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool letter = (u >= 0x0370 && u <= 0x03FF) || (u >= 0x0400 && u <= 0x052F);
        if (!letter || !c.isLetter()) {
            lowerSeen = counted = false;
            continue;
        }
        if (c.isLower()) {
            lowerSeen = true;
        } else if (c.isUpper() && lowerSeen && !counted) {
            ++inverted;
            counted = true;
        }
    }
    return inverted;
}

// The single-byte code pages of Cyrillic and Greek that the detectors
// confuse with each other on short texts.
bool IsCyrillicOrGreekPage(const QString &name)
{
    static const char *const pages[] = {"windows-1251", "KOI8-R", "KOI8-U", "ISO-8859-5", "IBM866", "IBM855",
                                        "MAC-CYRILLIC", "windows-1253", "ISO-8859-7"};
    for (const char *p : pages)
        if (SameName(name, p))
            return true;
    return false;
}

// The detectors' answer (uchardet's, else ICU's) for bytes of which they
// are shown text (an HTML page's without its tags).
QString DetectedCharset(const QByteArray &bytes, const QByteArray &text, TBodyKind kind)
{
    thread_local TThreadUchardet uchardet;
    const QByteArray answer = uchardet.Detect(text);
    QString name = MailCharsetOf(answer, text);
    if (!name.isEmpty() && !IsCentralEuropean(name))
        return name;
    const TIcuGuess icu = IcuGuess(bytes, kind);
    if (!name.isEmpty())
        return IsWestern(icu.Name) && icu.Confidence >= ConfidentWestern ? QStringLiteral("windows-1252") : name;
    // uchardet has no answer of mail: ICU's candidate for Cyrillic, Greek,
    // Asian and other scripts; for Latin text windows-1252 unless ICU is
    // confident of another Latin code page, or uchardet too saw Central
    // European text in a DOS or Mac code page.
    name = icu.Name;
    if (name.isEmpty() || name.startsWith(QLatin1String("UTF-8"), Qt::CaseInsensitive))
        return QString();
    // EBCDIC Hebrew and Arabic are no charsets of mail.
    if (name.startsWith(QLatin1String("IBM42")))
        return QStringLiteral("windows-1252");
    const bool centralToo = answer == "IBM852" || answer == "MAC-CENTRALEUROPE";
    if (IsCentralEuropean(name) && centralToo)
        return HasC1Bytes(text) ? QStringLiteral("windows-1250") : name;
    // ISO-8859-1 bytes are windows-1252 bytes, with the characters of 0x80-0x9F.
    if (IsLatin(name) && (icu.Confidence < ConfidentLatin || SameName(name, "ISO-8859-1")))
        return QStringLiteral("windows-1252");
    return name;
}

// Russian text in either of its two code pages, told without the
// detectors, whose probers cost many times a reading: every byte above ASCII
// is a letter of the alphabet (0xC0-0xFF, where both pages hold it with the
// cases swapped) or one of the four bytes of "ё" and "Ё" in the two, the
// words of one reading start with capitals where the other's have small
// letters before capitals, and that reading is text as it stands (what the
// reading check keeps a Cyrillic answer for). The other
// scripts whose letters share these rows (Greek, Hebrew, Arabic) are left to
// the detectors where their own reading is text too. Empty where this does
// not decide; only texts the reading check weighs whole are told so.
QString CyrillicByCase(QByteArrayView bytes)
{
    if (bytes.size() > LettersLimit)
        return {};
    bool eightBit = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xC0 && b != 0xA3 && b != 0xB3 && b != 0xA8 && b != 0xB8)
            return {};
        eightBit = eightBit || b >= 0x80;
    }
    if (!eightBit)
        return {};
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    const QString windows = Decode(raw, QStringLiteral("windows-1251"));
    const QString koi8 = Decode(raw, QStringLiteral("KOI8-R"));
    const bool windowsCased = CaseInvertedWords(windows) == 0, koi8Cased = CaseInvertedWords(koi8) == 0;
    if (windowsCased == koi8Cased)
        return {};
    const QString name = windowsCased ? QStringLiteral("windows-1251") : QStringLiteral("KOI8-R");
    if (!ReadsAsScriptText(windowsCased ? windows : koi8, name))
        return {};
    // ISO-8859-7 reads these rows as windows-1253 does.
    for (const char *other : {"windows-1253", "windows-1255", "windows-1256"}) {
        const QString page = QLatin1String(other);
        if (ReadsAsScriptText(Decode(raw, page), page))
            return {};
    }
    return name;
}

} // namespace

QString GuessCharset(const QByteArray &bytes, TBodyKind kind)
{
    if (const QString escaped = EscapeCharset(bytes); !escaped.isEmpty())
        return escaped;
    QByteArray text = kind == TBodyKind::Html ? HtmlTextBytes(bytes) : bytes.left(DetectLimit);
    if (text.trimmed().isEmpty())
        text = bytes.left(DetectLimit);
    // Bytes of Shift_JIS's form are no other charset of mail (see
    // ShiftJisByForm): the detectors are not asked, and where they are too
    // short for them (a few names and a subject) they are read right.
    // A text cut at the limit may end inside a pair: its form is judged up
    // to its last line end.
    QByteArrayView formed(text);
    if (bytes.size() > DetectLimit)
        if (const qsizetype lf = formed.lastIndexOf('\n'); lf >= 0)
            formed = formed.first(lf + 1);
    if (ShiftJisByForm(formed))
        return QStringLiteral("Shift_JIS");
    const auto ranked = [&formed] { return IcuRanking(formed.toByteArray()); };
    // What the reading check at the end would keep, it is not asked again.
    if (const QString cyrillic = CyrillicByCase(formed); !cyrillic.isEmpty())
        return cyrillic;
    QString name = DetectedCharset(bytes, text, kind);
    // Pairs of bytes of an EUC charset's or Big5's form that the detector
    // reads as no text of its single-byte answer.
    if (const QString pairs = DoubleByteCharsetByForm(formed, name); !pairs.isEmpty())
        return pairs;
    // The detectors take a few Western names and words for Central European
    // or Nordic text and the reverse now and then: the letters decide.
    if (name.isEmpty() || IsLatinCodePage(name))
        name = LatinCodePageByLetters(text, name);
    // A few names and a subject are too short for the detectors to tell
    // KOI8 from the Windows code pages and from Greek; the letters' case
    // tells them apart: the other reading is taken where the detected one
    // has words of inverted case and it has none.
    if (IsCyrillicOrGreekPage(name) && CaseInvertedWords(Decode(text, name)) > 0) {
        const bool koi8 = SameName(name, "KOI8-R") || SameName(name, "KOI8-U");
        const QString other = koi8 ? QStringLiteral("windows-1251") : QStringLiteral("KOI8-R");
        if (CaseInvertedWords(Decode(text, other)) == 0)
            name = other;
    }
    // A reading with characters that no text has (control, private-use and
    // box-drawing characters among letters: KOI8-U's own letters in KOI8-R,
    // Big5 in GB18030) or with letters of no language (Windows Cyrillic
    // read as Hebrew or Central European) is not the text: the charsets
    // the detectors confuse on a few words are asked for a better one.
    return ReadingCharset(formed, name, ranked);
}

namespace {

// The script of a code page whose script writes vowels, tones or points as
// combining marks; Unknown for any other.
QChar::Script MarkedScriptOf(const QString &label)
{
    const QByteArray encoding = EncodingOfLabel(label.toLatin1());
    if (encoding == "windows-874")
        return QChar::Script_Thai;
    if (encoding == "windows-1255")
        return QChar::Script_Hebrew;
    return QChar::Script_Unknown;
}

// Whether a reading is text of such a script: it has letters of it, each
// mark stands on a letter of the script (or on the mark before it), and no
// word puts the script's letters next to letters of another. The code page
// maps nearly every byte above ASCII to the script, so text of another
// code page read in it shows letters of no word and marks on Latin letters
// ("café" as "caf" and a Thai tone mark).
bool IsPlacedScript(const QString &reading, QChar::Script script)
{
    bool letters = false;
    const qsizetype n = reading.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = reading[i];
        const QChar before = i > 0 ? reading[i - 1] : QChar();
        if (c.isMark()) {
            if (!before.isMark() && !(before.isLetter() && before.script() == script))
                return false;
            continue;
        }
        if (!c.isLetter() || c.script() != script)
            continue;
        letters = true;
        const QChar after = i + 1 < n ? reading[i + 1] : QChar();
        for (const QChar next : {before, after})
            if (next.isLetter() && next.script() != script)
                return false;
    }
    return letters;
}

} // namespace

bool DeclaredCharsetReads(const QByteArray &bytes, const QString &declared)
{
    if (!DecodesStrictly(bytes, declared))
        return false;
    const QString label = declared.trimmed().toLower();
    const bool iso8859 = label.startsWith(QLatin1String("iso-8859")) || label.startsWith(QLatin1String("iso8859"))
                         || label.startsWith(QLatin1String("iso_8859")) || label.startsWith(QLatin1String("latin"));
    if (iso8859 && HasC1Bytes(bytes))
        return false;
    // The cheap evidence first: a Cyrillic code page whose reading has no
    // character that no text has and no word of inverted case (KOI8 read as
    // windows-1251 and the reverse) is the bytes'. Other pages (the Latin
    // ones differ only in letters, Greek is told from Cyrillic by its
    // spelling) are weighed.
    if (const QString name = declared.trimmed(); IsCyrillicOrGreekPage(name) && !SameName(name, "windows-1253")
                                                 && !SameName(name, "ISO-8859-7")) {
        const QString reading = Decode(bytes, declared);
        if (NoTextCharacters(reading) == 0 && CaseInvertedWords(reading) == 0)
            return true;
    }
    // Thai vowels and tones and Hebrew points are marks, which the weighing
    // takes for symbols between letters: a reading in such a script whose
    // marks stand where the script writes them is the bytes'.
    if (const QChar::Script script = MarkedScriptOf(label); script != QChar::Script_Unknown) {
        const QString reading = Decode(bytes, declared);
        if (NoTextCharacters(reading) == 0 && IsPlacedScript(reading, script))
            return true;
    }
    return ReadingCharset(bytes, declared) == declared;
}

bool ShiftJisByForm(QByteArrayView bytes)
{
    TShiftJisForm form;
    if (!ReadShiftJisForm(bytes, form))
        return false;
    if (form.Pairs < 2 || 4 * form.Rare > form.Pairs || 3 * form.HighTrails < form.Pairs)
        return false;
    // The code page leaves some pairs of its rows unmapped.
    QString text;
    return DecodeBytes(QByteArray::fromRawData(bytes.data(), bytes.size()), QByteArrayLiteral("CP932"), TBadBytes::Fail,
                       text);
}

QString DecodeBody(const QByteArray &bytes, const QString &declared, TBodyKind kind)
{
    // A declared label that is no label at all (a stray byte inside it) is
    // no declaration: the text is read as undeclared text is.
    const QString named = declared.trimmed();
    if (!named.isEmpty() && !NormalizedCharsetLabel(named.toLatin1()).isEmpty())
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
    if (const QString escaped = EscapeCharset(bytes); !escaped.isEmpty())
        return Decode(bytes, escaped);
    if (g_utf8_validate(bytes.constData(), bytes.size(), nullptr))
        return QString::fromUtf8(bytes);
    const QString guess = GuessCharset(bytes, kind);
    return guess.isEmpty() ? AnsiToString(bytes) : Decode(bytes, guess);
}

bool NamesUnsafeDecoder(QByteArrayView label)
{
    // The label as iconv reads it: letters and digits count, case does not;
    // a language tag after "*" (RFC 2231) is no part of it.
    static constexpr char Unsafe[] = "ISO2022CNEXT";
    auto isAsciiAlnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto asciiUpper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    qsizetype matched = 0;
    // iconv reads names in the C locale whatever the program's own.
    for (const char c : label) {
        if (c == '*' || c == '/')
            break;
        if (!isAsciiAlnum(c))
            continue;
        if (matched >= qsizetype(sizeof Unsafe) - 1 || asciiUpper(c) != Unsafe[matched]) {
            matched = -1;
            break;
        }
        ++matched;
    }
    if (matched == qsizetype(sizeof Unsafe) - 1)
        return true;
    // Other spellings iconv takes for the same decoder: ask the decoder the
    // label opens, as the library opens it, whether it errs after taking
    // the whole of a sample that the unsafe one does.
    const QByteArray name = label.first(label.indexOf('*') < 0 ? label.size() : label.indexOf('*')).toByteArray();
    if (name.isEmpty() || name.size() > 256)
        return false;
    thread_local QHash<QByteArray, bool> known;
    if (const auto it = known.constFind(name); it != known.cend())
        return *it;
    InitializeMimeLibrary();
    bool unsafe = false;
    if (const char *iconvName = g_mime_charset_iconv_name(name.constData())) {
        // Every label of an encoded word passes here before the library
        // decodes the word: its converter stays loaded from now on.
        KeepMimeConverterLoaded(iconvName);
        const iconv_t cd = iconv_open("UTF-8", iconvName);
        if (cd != iconv_t(-1)) {
            static const char Sample[] = "KA\x1BKA\nHJ\x0FL+\x0E";
            char *in = const_cast<char *>(Sample);
            size_t inLeft = sizeof Sample - 1;
            char out[256];
            char *o = out;
            size_t outLeft = sizeof out;
            unsafe = iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1) && errno != E2BIG && inLeft == 0;
            iconv_close(cd);
        }
    }
    if (known.size() < 1024)
        known.insert(name, unsafe);
    return unsafe;
}

bool GuardEncodedWordsInPlace(char *bytes, qsizetype size)
{
    static constexpr char Safe[] = "ISO2022CN*"; // "*" starts a language tag, which the library ignores
    constexpr qsizetype SafeSize = qsizetype(sizeof Safe) - 1;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    bool changed = false;
    for (qsizetype i = 0; i + 1 < size; ++i) {
        // Whole sources pass here: the next "=?" is looked for at memchr's
        // pace by its "?", which text has far fewer of than "=" (quoted-
        // printable has one at every line's end).
        const void *mark = std::memchr(bytes + i + 1, '?', size_t(size - 1 - i));
        if (!mark)
            break;
        i = static_cast<const char *>(mark) - bytes - 1;
        if (bytes[i] != '=')
            continue;
        // The label runs to the next "?" whatever its length: iconv drops
        // blanks and bytes above ASCII from a name, so a long label may
        // still name the decoder. A line end ends it unless the header is
        // folded there. Labels never overlap, so the scan stays linear.
        const qsizetype start = i + 2;
        qsizetype end = start;
        while (end < size && bytes[end] != '?') {
            if (bytes[end] == '\n' && (end + 1 >= size || (bytes[end + 1] != ' ' && bytes[end + 1] != '\t')))
                break;
            ++end;
        }
        if (end >= size || bytes[end] != '?')
            continue;
        // An unsafe label has twelve letters and digits at least, so the
        // safe one always fits in its place; blanks stay, so a folded
        // header keeps its lines.
        if (NamesUnsafeDecoder(QByteArrayView(bytes + start, end - start))) {
            qsizetype written = 0;
            for (qsizetype k = start; k < end; ++k) {
                if (isBlank(bytes[k]))
                    continue;
                bytes[k] = written < SafeSize ? Safe[written] : 'X';
                ++written;
            }
            changed = true;
        }
        i = end - 1;
    }
    return changed;
}

QByteArray GuardEncodedWords(const QByteArray &text)
{
    if (!text.contains("=?"))
        return text;
    QByteArray out = text;
    if (!GuardEncodedWordsInPlace(out.data(), out.size()))
        return text;
    return out;
}

} // namespace MailCharset
