#include "text/MailCharset.h"
#include "text/BodyCharset.h"
#include "text/CharsetConv.h"
#include "text/MailHeaderText.h"

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QHash>
#include <iconv.h>
#include <mutex>

void InitializeMimeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// ---------------------------------------------------------------- charsets

namespace {

bool IsValidUtf8MimeMessage(const QByteArray &bytes)
{
    return g_utf8_validate(bytes.constData(), bytes.size(), nullptr);
}

} // namespace

namespace {

// Decodes leniently with the converter that the charset service names for
// charset (invalid bytes are skipped); the 8-bit code page when there is none.
QString DecodeNamed(const QByteArray &bytes, const QString &charset)
{
    QString text = DecodeWithCodec(bytes, CodecByName(charset));
    // A byte-order mark passed through by the converter is not text.
    if (!text.isEmpty() && text[0] == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

} // namespace

QString MailCharset::Decode(const QByteArray &bytes, const QString &charset)
{
    const QString name = charset.trimmed();
    if (name.compare(QLatin1String("unicode"), Qt::CaseInsensitive) == 0)
        return DecodeNamed(bytes, QStringLiteral("UTF-16LE"));
    if (name.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    if (name.isEmpty())
        return AnsiToString(bytes);
    return DecodeNamed(bytes, name);
}

namespace {

// The header charset in force on this thread (THeaderCharsetScope).
thread_local const MailCharset::THeaderCharsetScope *HeaderScope = nullptr;

bool IsAsciiLabel(const QString &name)
{
    static const char *const ascii[] = {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "us"};
    for (const char *a : ascii)
        if (name.compare(QLatin1String(a), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool MailCharset::DecodesStrictly(const QByteArray &bytes, const QString &charset)
{
    const std::optional<TCharsetCodec> codec = CodecByName(charset);
    QString text;
    return codec && DecodeBytes(bytes, codec->IconvName, TBadBytes::Fail, text);
}

MailCharset::THeaderCharsetScope::THeaderCharsetScope(const QString &charset) : FCharset(charset), FOuter(HeaderScope)
{
    HeaderScope = this;
}

MailCharset::THeaderCharsetScope::~THeaderCharsetScope()
{
    HeaderScope = FOuter;
}

QString MailCharset::CurrentHeaderCharset()
{
    return HeaderScope ? HeaderScope->Charset() : QString();
}

bool MailCharset::HasRawHeaderBytes(QByteArrayView headerBlock)
{
    // Every header block is looked through several times: eight bytes at a
    // step for bytes above ASCII, memchr for ESC.
    return !IsAsciiBytes(headerBlock) || headerBlock.contains('\x1B');
}

QString MailCharset::HeaderCharset(QByteArrayView headerBlock, const QString &textCharset)
{
    if (!HasRawHeaderBytes(headerBlock))
        return {};
    // The values of the fields that hold such bytes, with their folds, one
    // per line: the names and the ASCII fields would only dilute a guess.
    // ISO-2022 escapes are looked for in the whole block.
    if (const QString escaped = EscapeCharset(QByteArray::fromRawData(headerBlock.data(), headerBlock.size()));
        !escaped.isEmpty())
        return escaped;
    QByteArray raw;
    bool taking = false;
    bool contentType = false;
    // A stray byte in the charset label of a Content-Type field is no text
    // of the header: it must not outvote the fields the label names a
    // charset for ("shift_jis" followed by a no-break space).
    const auto withoutCharsetLabel = [](QByteArrayView line) {
        QByteArray text = line.toByteArray();
        const qsizetype at = text.toLower().indexOf("charset");
        if (at < 0)
            return text;
        qsizetype p = at + 7;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || text[p] != '=')
            return text;
        qsizetype end = p + 1;
        while (end < text.size() && text[end] != ';')
            ++end;
        return text.remove(at, end - at);
    };
    for (qsizetype pos = 0; pos < headerBlock.size();) {
        qsizetype lf = headerBlock.indexOf('\n', pos);
        if (lf < 0)
            lf = headerBlock.size();
        const QByteArrayView line = headerBlock.sliced(pos, lf - pos);
        const bool fold = !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
        if (!fold) {
            // A field whose first line is ASCII may fold onto 8-bit lines:
            // the field is taken as a whole from its first line.
            qsizetype end = lf;
            while (end < headerBlock.size() && end + 1 < headerBlock.size()
                   && (headerBlock[end + 1] == ' ' || headerBlock[end + 1] == '\t')) {
                const qsizetype next = headerBlock.indexOf('\n', end + 1);
                end = next < 0 ? headerBlock.size() : next;
            }
            // A field in UTF-8 is read so whatever the others are in (the
            // form cannot be mistaken): it takes no part in the guess.
            const QByteArrayView field = headerBlock.sliced(pos, end - pos);
            taking = HasRawHeaderBytes(field) && !g_utf8_validate(field.data(), field.size(), nullptr);
            contentType = line.size() >= 13 && qstrnicmp(line.data(), "content-type:", 13) == 0;
            if (taking) {
                const qsizetype colon = line.indexOf(':');
                const QByteArrayView value = line.sliced(colon < 0 ? 0 : colon + 1).trimmed();
                raw.append(contentType ? withoutCharsetLabel(value) : value.toByteArray());
                raw.append('\n');
            }
        } else if (taking) {
            raw.append(contentType ? withoutCharsetLabel(line.trimmed()) : line.trimmed().toByteArray());
            raw.append('\n');
        }
        pos = lf + 1;
    }
    if (raw.isEmpty())
        return QStringLiteral("UTF-8"); // every field that is not ASCII is UTF-8
    const QString declared = textCharset.trimmed();
    if (!declared.isEmpty() && !IsAsciiLabel(declared) && !NamesUnsafeDecoder(declared.toLatin1())
        && DeclaredCharsetReads(raw, declared))
        return declared;
    const QString guessed = GuessCharset(raw);
    return guessed.isEmpty() ? QStringLiteral("windows-1252") : guessed;
}

QString MailCharset::DecodeUndeclared(const QByteArray &bytes)
{
    if (const QString escaped = EscapeCharset(bytes); !escaped.isEmpty())
        return DecodeNamed(bytes, escaped);
    if (IsAsciiBytes(bytes))
        return QString::fromLatin1(bytes);
    if (IsValidUtf8MimeMessage(bytes))
        return QString::fromUtf8(bytes);
    if (HeaderScope && !HeaderScope->Charset().isEmpty())
        return Decode(bytes, HeaderScope->Charset());
    // The detector may still answer UTF-8 for short values; these bytes are
    // known not to be UTF-8, and decoding them so would drop characters.
    const QString guessed = GuessCharset(bytes);
    return guessed.isEmpty() ? AnsiToString(bytes) : DecodeNamed(bytes, guessed);
}

GMimeParserOptions *MimeParserOptions()
{
    // Made once and only read afterwards.
    static GMimeParserOptions *options = [] {
        InitializeMimeLibrary();
        GMimeParserOptions *o = g_mime_parser_options_new();
        static const char *fallback[] = {"UTF-8", "WINDOWS-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        // Raw 8-bit fields the library reads fall back to windows-1252.
        KeepMimeConverterLoaded(g_mime_charset_iconv_name("WINDOWS-1252"));
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
        return o;
    }();
    return options;
}

void KeepMimeConverterLoaded(const char *iconvName)
{
    if (!iconvName || !*iconvName)
        return;
    static std::mutex lock;
    // Never closed nor destroyed: the converters stay reachable to the end.
    static auto *const kept = new QHash<QByteArray, iconv_t>;
    const QByteArray name(iconvName);
    const std::lock_guard<std::mutex> guard(lock);
    if (kept->contains(name) || kept->size() >= 256)
        return;
    // A name iconv refuses is kept too, so that it is not asked again.
    kept->insert(name, iconv_open("UTF-8", iconvName));
}

QByteArray MimeUnfold(const QByteArray &raw)
{
    // Written through a pointer: a header's bytes pass here one by one.
    // The blank that starts a folded line is a blank of the text: a tab
    // there (as many programs fold) is read as a space, so that no tab of a
    // fold reaches a list cell or a report.
    QByteArray out(raw.size(), Qt::Uninitialized);
    char *o = out.data();
    bool lineEnd = false;
    for (const char c : raw) {
        if (c == '\r' || c == '\n') {
            lineEnd = lineEnd || c == '\n';
            continue;
        }
        *o++ = lineEnd && c == '\t' ? ' ' : c;
        lineEnd = false;
    }
    out.truncate(o - out.constData());
    return std::move(out).trimmed();
}

QString MailCharset::DecodeHeader(const QByteArray &raw)
{
    const QByteArray unfolded = MimeUnfold(raw);
    const QString text = DecodeUndeclared(unfolded);
    if (!text.contains(QLatin1String("=?")))
        return text;
    return MailHeaderText::DecodeWords(text.toUtf8());
}

