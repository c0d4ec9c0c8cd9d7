/*
 * Turns the bytes of a mail message into decoded headers, addresses, a date and a tree of parts,
 * or builds such a tree from given texts and file names. SetSource clears the old state, parses
 * with GMime, fills the header fields, has BuildPart make the tree and then runs the attachment
 * callbacks while the GMime objects still exist, so the callbacks must be set beforehand. Headers,
 * and text without a declared charset, are tried as ASCII, UTF-8, the detector's guess and finally
 * the 8-bit code page. The lookups for text, HTML and attachments all walk the tree under FRoot.
 */
#include "MimeMessage.h"
#include "CharsetConv.h"
#include "xMailDate.h"

#include <QRegularExpression>
// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <unicode/ucsdet.h>

#include <mutex>

void InitializeMimeLibrary()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the one initialisation is done; later calls return
    // at once.
    std::call_once(once, [] { g_mime_init(); });
}

// ---------------------------------------------------------------- charsets

namespace {

bool IsAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool IsValidUtf8(const QByteArray &bytes)
{
    // With a length given, GLib also rejects NUL bytes, so non-ASCII data that contains one goes
    // on to the detector.
    return g_utf8_validate(bytes.constData(), bytes.size(), nullptr);
}

QString DetectCharset(const QByteArray &bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *csd = ucsdet_open(&status);
    if (U_FAILURE(status))
        return QString();
    QString name;
    // A confidence of 10 is the detector's floor ("no idea"). Text without
    // NUL bytes is never UTF-16 or UTF-32, whatever it guesses for short values.
    const bool hasNul = bytes.contains('\0');
    // At most 1 << 20 = 1048576 bytes are examined, which also keeps the length within int32_t.
    ucsdet_setText(csd, bytes.constData(), int32_t(qMin<qsizetype>(bytes.size(), 1 << 20)), &status);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(csd, &count, &status);
    for (int32_t i = 0; U_SUCCESS(status) && matches && i < count; ++i) {
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        const char *n = ucsdet_getName(matches[i], &status);
        // Matches come in falling order of confidence, so the first weak one ends the search. With
        // UTF-16BE at 35 and ISO-8859-1 at 20 and no NUL in the data, the first is skipped and the
        // second taken.
        if (U_FAILURE(status) || !n || confidence <= 10)
            break;
        const QString candidate = QString::fromLatin1(n);
        if (!hasNul && (candidate.startsWith(QLatin1String("UTF-16")) || candidate.startsWith(QLatin1String("UTF-32"))))
            continue;
        name = candidate;
        break;
    }
    // Closing the detector also frees its matches; name is a copy and stays valid.
    ucsdet_close(csd);
    return name;
}

} // namespace

namespace {

// Decodes leniently with the converter that GMime's alias table names for
// charset (invalid bytes are skipped); the 8-bit code page when there is none.
QString DecodeNamed(const QByteArray &bytes, const QString &charset)
{
    InitializeMimeLibrary(); // the alias table is GMime's; an Outlook body may come first
    const QByteArray raw = charset.toLatin1();
    const char *iconvName = g_mime_charset_iconv_name(raw.constData());
    if (!iconvName)
        return AnsiToString(bytes);
    QString text = DecodeWithCodec(bytes, TCharsetCodec{QByteArray(iconvName)});
    // A byte-order mark passed through by the converter is not text.
    if (!text.isEmpty() && text[0] == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

} // namespace

// Decodes with a declared charset and does no guessing: an empty name means the 8-bit code page,
// "unicode" means UTF-16LE. UTF-8 is handled by Qt, which marks invalid bytes with replacement
// characters, whereas DecodeNamed skips them.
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

QString MailCharset::DecodeUndeclared(const QByteArray &bytes)
{
    // The tests run from certain to guessed. The bytes C3 A9 are valid UTF-8 and are taken as
    // such; a lone E9 is not and goes to the detector.
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    // The detector may still answer UTF-8 for short values; these bytes are
    // known not to be UTF-8, and decoding them so would drop characters.
    const QString detected = DetectCharset(bytes);
    if (detected.isEmpty() || detected.startsWith(QLatin1String("UTF-8"), Qt::CaseInsensitive))
        return AnsiToString(bytes);
    return DecodeNamed(bytes, detected);
}

namespace {

GMimeParserOptions *ParserOptions()
{
    // Made once and only read afterwards.
    static GMimeParserOptions *options = [] {
        InitializeMimeLibrary();
        GMimeParserOptions *o = g_mime_parser_options_new();
        static const char *fallback[] = {"UTF-8", "WINDOWS-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        // The loose modes accept headers, addresses and parameters that break the strict grammar,
        // and the last setting lets a bare "postmaster" pass as an address.
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
        return o;
    }();
    return options;
}

// Joins a folded header by dropping only the CR and LF. The blank that opens a continuation line
// stays and separates the words: "a\r\n b" becomes "a b".
QByteArray Unfold(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' || c == '\n')
            continue;
        out.append(c);
    }
    return out.trimmed();
}

} // namespace

// Raw 8-bit characters and encoded words may stand in the same header, so the value is first made
// into text and then passed to GMime as UTF-8 to resolve the "=?" words. Without "=?" that second
// step is skipped.
QString MailCharset::DecodeHeader(const QByteArray &raw)
{
    const QByteArray unfolded = Unfold(raw);
    const QString text = DecodeUndeclared(unfolded);
    if (!text.contains(QLatin1String("=?")))
        return text;
    const QByteArray utf8 = text.toUtf8();
    char *decoded = g_mime_utils_header_decode_text(ParserOptions(), utf8.constData());
    if (!decoded)
        return text;
    const QString result = QString::fromUtf8(decoded);
    // The string was allocated by GLib and must be released with g_free, after the copy into
    // result.
    g_free(decoded);
    return result;
}

// ---------------------------------------------------------------- addresses

namespace {

// Appends the mailboxes of list to out in order and flattens groups by recursion. The group "team:
// a@x, b@x;" adds two items and its own name is not kept. A null list adds nothing.
void CollectMailboxes(InternetAddressList *list, std::vector<std::shared_ptr<TMailAddressItem>> &out)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(ia))
            continue;
        auto item = std::make_shared<TMailAddressItem>();
        item->Name = QString::fromUtf8(internet_address_get_name(ia)).trimmed();
        item->Email = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))).trimmed();
        out.push_back(std::move(item));
    }
}

// An empty result means the text was blank or held no mailbox. SetFullAddress and Add rely on this
// to keep such text as a plain Email.
std::vector<std::shared_ptr<TMailAddressItem>> ParseAddresses(const QString &text)
{
    std::vector<std::shared_ptr<TMailAddressItem>> out;
    if (text.trimmed().isEmpty())
        return out;
    const QByteArray utf8 = text.toUtf8();
    InternetAddressList *list = internet_address_list_parse(ParserOptions(), utf8.constData());
    CollectMailboxes(list, out);
    // The items hold copies of the strings, so the list and the addresses it owns can be released
    // once they are collected.
    if (list)
        g_object_unref(list);
    return out;
}

// Tells whether a display name holds characters with a meaning of their own in address syntax.
// Unquoted, the name "Sales, North" would read as two addresses.
bool NeedsQuoting(const QString &name)
{
    for (QChar c : name)
        if (QStringLiteral("()<>[]:;@\\,.\"").contains(c))
            return true;
    return false;
}

} // namespace

QString TMailAddressItem::FullAddress() const
{
    if (Name.isEmpty())
        return Email;
    QString name = Name;
    if (NeedsQuoting(name) && !name.startsWith(u'"')) {
        // Backslashes are doubled before quotes are escaped. In the other order the backslash
        // added for a quote would itself be doubled: a"b must become a\"b, not a\\"b. A name that
        // already starts with a quote is left as it is.
        name.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        name = u'"' + name + u'"';
    }
    if (Email.isEmpty())
        return name;
    return name + QStringLiteral(" <") + Email + u'>';
}

// Keeps only the first address of the text. When none can be parsed, the trimmed text becomes
// Email and Name is emptied, so no old name stays beside a new address.
void TMailAddressItem::SetFullAddress(const QString &fullAddress)
{
    const auto items = ParseAddresses(fullAddress);
    if (items.empty()) {
        Name.clear();
        Email = fullAddress.trimmed();
        return;
    }
    Name = items.front()->Name;
    Email = items.front()->Email;
}

// An index out of range gives a null pointer, which callers must expect.
std::shared_ptr<TMailAddressItem> TMailAddressList::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[size_t(index)];
}

// One text may hold several addresses, and each becomes an item. Blank text adds nothing; text
// that gives no mailbox is kept as one item with only Email set.
void TMailAddressList::Add(const QString &fullAddress)
{
    auto items = ParseAddresses(fullAddress);
    if (items.empty()) {
        if (fullAddress.trimmed().isEmpty())
            return;
        auto item = std::make_shared<TMailAddressItem>();
        item->Email = fullAddress.trimmed();
        items.push_back(item);
    }
    for (auto &item : items)
        FItems.push_back(item);
}

void TMailAddressList::Delete(int index)
{
    if (index >= 0 && index < Count())
        FItems.erase(FItems.begin() + index);
}

// ---------------------------------------------------------------- parts

QString TMimeBody::FieldValue(const QString &name) const
{
    // Fields stand in header order, so of several fields with the same name the topmost is
    // returned. A missing name gives a null string.
    for (const auto &f : Fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return QString();
}

namespace {

// Removes the characters that cannot be part of a file name.
QString CleanName(const QString &name)
{
    QString s = name;
    for (QChar &c : s)
        if (c == QChar(0) || QStringLiteral("\"*/:<>?\\|").contains(c))
            c = u'_';
    // One trailing space or dot is dropped, and an empty result becomes "_", so the name is never
    // empty: "a/b: c." ends up as "a_b_ c".
    if (!s.isEmpty() && (s.endsWith(u' ') || s.endsWith(u'.')))
        s.chop(1);
    if (s.isEmpty())
        s = QStringLiteral("_");
    return s;
}

QString Utf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

bool StartsWithCI(const QString &s, const char *prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Copies the bytes out of the memory stream, because the array belongs to the stream and goes away
// with it.
QByteArray StreamBytes(GMimeStream *stream)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array || array->len == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
}

// The decoded body of a leaf part, or the serialised enclosed message.
QByteArray DecodeObject(GMimeObject *obj)
{
    // Writing a part's content wrapper to a stream undoes its transfer encoding, while an enclosed
    // message is written out whole with its headers. An object of another kind, or one without
    // content, gives empty bytes.
    GMimeStream *mem = g_mime_stream_mem_new();
    if (GMIME_IS_PART(obj)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
        if (content)
            g_mime_data_wrapper_write_to_stream(content, mem);
    } else if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (inner)
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem);
    }
    // The bytes must be taken before the stream is released.
    QByteArray bytes = StreamBytes(mem);
    g_object_unref(mem);
    return bytes;
}

// Measures the content as it stands in the message, before transfer decoding: three bytes sent as
// base64 count as four. An unknown length and an enclosed message both give 0.
qint64 EncodedSizeOf(GMimeObject *obj)
{
    if (GMIME_IS_PART(obj)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
        GMimeStream *s = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        const gint64 len = s ? g_mime_stream_length(s) : 0;
        return len > 0 ? len : 0;
    }
    return 0;
}

// Returns the first header of that name, still folded and encoded. A missing header gives a null
// array, a present but empty one a non-null empty array; the choice of date in SetSource depends
// on that difference.
QByteArray RawHeaderValue(GMimeObject *obj, const char *name)
{
    GMimeHeaderList *list = g_mime_object_get_header_list(obj);
    const int n = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(h), name) == 0) {
            const char *raw = g_mime_header_get_raw_value(h);
            return raw ? QByteArray(raw) : QByteArray();
        }
    }
    return QByteArray();
}

QString DecodedField(GMimeObject *obj, const char *name)
{
    return MailCharset::DecodeHeader(RawHeaderValue(obj, name));
}

// Text of a text part from its transfer-decoded bytes and the charset rule.
QString DecodeText(QByteArray bytes, const QString &charset)
{
    // One closing NUL is taken as a terminator and kept out of the text.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QString text = charset.trimmed().isEmpty() ? MailCharset::DecodeUndeclared(bytes)
                                               : MailCharset::Decode(bytes, charset);
    // When decoding yields nothing although there are bytes, each byte is cut to seven bits so
    // that something readable is left: E9 becomes 69, the letter "i".
    if (text.isEmpty() && !bytes.isEmpty()) {
        text.reserve(bytes.size());
        for (char c : bytes)
            text.append(QChar(static_cast<unsigned char>(c) & 0x7F));
    }
    return text;
}

// Only LF ends a line here, and a CR directly before it is removed; a lone CR stays in the text. A
// final line end adds no empty line: "a\r\n\r\nb\n" gives "a", "" and "b".
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'\n') {
            qsizetype end = i;
            if (end > start && text[end - 1] == u'\r')
                --end;
            lines.append(text.mid(start, end - start));
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Carries what BuildPart gathers across the whole recursion. Objects pairs each attachment or
// inline image with its GMime object; those pointers are borrowed from the message and are valid
// only until it is released. Parts counts all nodes made so far.
struct TParseState {
    std::vector<std::pair<std::shared_ptr<TMimeBody>, GMimeObject *>> Objects;
    int Parts = 0;
};

// A part without a content type counts as "text/plain", the MIME default.
QString MainType(GMimeContentType *ct)
{
    if (!ct)
        return QStringLiteral("text/plain");
    return Utf8(g_mime_content_type_get_media_type(ct)) + u'/' + Utf8(g_mime_content_type_get_media_subtype(ct));
}

// The name by the naming rule, before the inline-image replacement.
QString NameOf(GMimeObject *obj, const TMimeBody &part)
{
    // The sources are tried in turn, each only if the name is still empty: the disposition's
    // "filename", the content type's "filename", the description, the content type's "name" and,
    // for an enclosed message, its subject.
    GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    // The disposition's "filename" (GMime has already joined RFC 2231
    // continuations and decoded charset'lang'value forms into it).
    QString name = disp ? Utf8(g_mime_content_disposition_get_parameter(disp, "filename")) : QString();
    name.remove(u'\t');
    if (name.isEmpty() && ct)
        name = Utf8(g_mime_content_type_get_parameter(ct, "filename"));
    if (name.isEmpty()) {
        const QString description = DecodedField(obj, "Content-Description");
        // A dot in fourth place from the end is taken as the start of an extension. "a.txt" is
        // kept unchanged, while "Report" has "p" there and becomes "Report.dat". Descriptions of
        // up to three characters are also kept.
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
            const QString subject = DecodedField(GMIME_OBJECT(inner), "Subject");
            // A subject is free text, so it has to be cleaned: "Re: plan" becomes "Re_ plan.eml".
            name = CleanName(subject + QStringLiteral(".eml"));
        }
    }
    return name;
}

// Makes the node for obj and, for a multipart, its children by recursion. The node counts itself
// in state.Parts before any child is built. insideMultipart selects which rule decides between
// text, inline image and attachment.
std::shared_ptr<TMimeBody> BuildPart(GMimeObject *obj, bool insideMultipart, int depth, TParseState &state)
{
    auto part = std::make_shared<TMimeBody>();
    ++state.Parts;
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
    part->ContentType = MainType(ct);
    part->ContentDisposition = disp ? Utf8(g_mime_content_disposition_get_disposition(disp)) : QString();
    part->CharSet = ct ? Utf8(g_mime_content_type_get_parameter(ct, "charset")) : QString();
    part->TypeName = ct ? Utf8(g_mime_content_type_get_parameter(ct, "name")) : QString();
    part->ContentID = MailCharset::DecodeHeader(RawHeaderValue(obj, "Content-ID"));
    GMimeHeaderList *headers = g_mime_object_get_header_list(obj);
    const int n = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(headers, i);
        const char *raw = g_mime_header_get_raw_value(h);
        part->Fields.append({Utf8(g_mime_header_get_name(h)), MailCharset::DecodeHeader(raw ? QByteArray(raw) : QByteArray())});
    }

    const QString type = part->ContentType.toLower();
    const QString disposition = part->ContentDisposition.toLower();
    if (GMIME_IS_MULTIPART(obj) || type.startsWith(QLatin1String("multipart/"))) {
        part->Kind = TMimeBodyKind::Container;
        // Beyond MaxDepth a container stays in the tree without children.
        if (GMIME_IS_MULTIPART(obj) && depth < TMimeMessage::MaxDepth) {
            GMimeMultipart *mp = GMIME_MULTIPART(obj);
            const int count = g_mime_multipart_get_count(mp);
            // The count is shared by all levels and tested before each child, so the limit holds
            // for the whole message. Children past it are left out, and those already built
            // remain.
            for (int i = 0; i < count && state.Parts < TMimeMessage::MaxParts; ++i)
                part->Parts.push_back(BuildPart(g_mime_multipart_get_part(mp, i), true, depth + 1, state));
        }
        return part;
    }
    if (insideMultipart) {
        // Among siblings an image is inline unless it is marked as an attachment; a missing
        // disposition is enough. Other types than text become attachments even when marked
        // "inline".
        if (type.startsWith(QLatin1String("image/")) && disposition != QLatin1String("attachment"))
            part->Kind = TMimeBodyKind::InlineImage;
        else if (disposition != QLatin1String("attachment") && type.startsWith(QLatin1String("text/")))
            part->Kind = TMimeBodyKind::Text;
        else
            part->Kind = TMimeBodyKind::Attachment;
    } else {
        // A body that stands alone is text unless its disposition or main type says otherwise:
        // "text/html" is text, "application/pdf" an attachment.
        const bool attachment = disposition == QLatin1String("attachment") || StartsWithCI(type, "application/")
                                || StartsWithCI(type, "message/") || StartsWithCI(type, "audio/")
                                || StartsWithCI(type, "video/");
        part->Kind = attachment ? TMimeBodyKind::Attachment : TMimeBodyKind::Text;
    }
    // A message part is never read as text.
    if (part->Kind == TMimeBodyKind::Text && !GMIME_IS_PART(obj))
        part->Kind = TMimeBodyKind::Attachment;

    if (part->Kind == TMimeBodyKind::Text) {
        part->Lines = SplitLines(DecodeText(DecodeObject(obj), part->CharSet));
    } else {
        part->FileName = NameOf(obj, *part);
        // An inline image goes by the content type's "name" alone, whatever NameOf found.
        if (part->Kind == TMimeBodyKind::InlineImage)
            part->FileName = part->TypeName;
        part->EncodedSize = EncodedSizeOf(obj);
        // The content is not decoded here. Only the object is noted, so that SetSource decodes
        // just the parts a callback asks for.
        state.Objects.emplace_back(part, obj);
    }
    return part;
}

void Walk(const std::shared_ptr<TMimeBody> &part, const std::function<bool(const std::shared_ptr<TMimeBody> &)> &visit)
{
    // Depth first, in document order; visit returns false to stop.
    std::vector<std::shared_ptr<TMimeBody>> stack{part};
    while (!stack.empty()) {
        auto p = stack.back();
        stack.pop_back();
        if (!p)
            continue;
        if (!visit(p))
            return;
        // Children are pushed last to first because the stack hands back the latest entry: for
        // children B and C, C is pushed before B and B is visited first.
        for (auto it = p->Parts.rbegin(); it != p->Parts.rend(); ++it)
            stack.push_back(*it);
    }
}

// The header block of the source: lines up to the first empty line.
QStringList HeaderBlockLines(const QByteArray &source)
{
    // Without an empty line the whole source counts as header, hence the starting value.
    qsizetype end = source.size();
    qsizetype pos = 0;
    while (pos < source.size()) {
        qsizetype nl = source.indexOf('\n', pos);
        const qsizetype lineEnd = nl < 0 ? source.size() : nl;
        qsizetype len = lineEnd - pos;
        if (len > 0 && source[pos + len - 1] == '\r')
            --len;
        if (len == 0) {
            // The empty line itself is left out. In "A: 1\r\nB: 2\r\n\r\nhi" the line at offset 12
            // holds only a CR, so the first 12 bytes give the two header lines.
            end = pos;
            break;
        }
        if (nl < 0)
            break;
        pos = nl + 1;
    }
    return SplitLines(MailCharset::DecodeUndeclared(source.left(end)));
}

} // namespace

// ---------------------------------------------------------------- message

TMimeMessage::TMimeMessage()
{
    Clear();
}

TMimeMessage::~TMimeMessage() = default;

// The address objects and the root are replaced, not emptied, so whoever still holds the old ones
// sees no change. From, the lists and FRoot are non-null afterwards, which HeaderSource and the
// loops in SetSource rely on. Callbacks and the update count are left alone.
void TMimeMessage::Clear()
{
    Subject.clear();
    From = std::make_shared<TMailAddressItem>();
    ToList = std::make_shared<TMailAddressList>();
    CCList = std::make_shared<TMailAddressList>();
    BCCList = std::make_shared<TMailAddressList>();
    Date = 0;
    FHeaderLines.clear();
    FRoot = std::make_shared<TMimeBody>();
}

void TMimeMessage::BeginUpdate()
{
    // Calls may nest, and only the outermost one clears the message.
    if (FUpdateCount++ == 0)
        Clear();
}

void TMimeMessage::EndUpdate()
{
    // A call without a matching BeginUpdate is ignored. In a nested pair the count goes 1, 2, 1,
    // 0, and the attachment events run only at the final 0.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    RunAttachmentEvents([](const std::shared_ptr<TMimeBody> &part) { return part->Data(); });
}

// Offers every attachment and inline image to OnSaveAttachment, which sets wantData to ask for the
// content. decode runs only for wanted parts and only if OnDataAdded is set. It is a parameter
// because SetSource takes the bytes from GMime objects and EndUpdate from the parts themselves.
void TMimeMessage::RunAttachmentEvents(const std::function<QByteArray(const std::shared_ptr<TMimeBody> &)> &decode)
{
    for (const auto &part : AttachmentParts()) {
        bool wantData = false;
        if (OnSaveAttachment)
            OnSaveAttachment(part, wantData);
        if (wantData && OnDataAdded)
            OnDataAdded(part, decode(part));
    }
}

// Joins the lines with LF, also after the last one; the extra 1 per line in the total reserves
// room for it.
void TMimeMessage::SetSourceLines(const QList<QByteArray> &lines)
{
    qsizetype total = 0;
    for (const auto &l : lines)
        total += l.size() + 1;
    QByteArray source;
    source.reserve(total);
    for (const auto &l : lines) {
        source.append(l);
        source.append('\n');
    }
    SetSource(source);
}

void TMimeMessage::SetSource(const QByteArray &sourceIn)
{
    InitializeMimeLibrary();
    Clear();
    QByteArray source = sourceIn;
    // An EMLX file starts with the byte count of the message on a line of
    // its own; it is not a header line.
    {
        qsizetype nl = source.indexOf('\n');
        QByteArray first = (nl < 0 ? source : source.left(nl)).trimmed();
        bool digits = !first.isEmpty() && first.size() <= 12;
        for (char c : first)
            digits = digits && c >= '0' && c <= '9';
        // The number is dropped only when a line end follows it: for "1234\n" five bytes go. The
        // limit of 12 digits and the digit test keep an ordinary header line from being taken for
        // a count.
        if (digits && nl >= 0)
            source.remove(0, nl + 1);
    }
    // The lines are taken after the count is removed and apart from GMime's parsing, so
    // HeaderSource and RawHeader have them even if no message can be constructed.
    FHeaderLines = HeaderBlockLines(source);

    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(source.constData(), size_t(source.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage *message = g_mime_parser_construct_message(parser, ParserOptions());
    // The parser and the stream can be released now; the message holds its own references to the
    // content that is decoded later.
    g_object_unref(parser);
    g_object_unref(stream);

    TParseState state;
    if (message) {
        GMimeObject *obj = GMIME_OBJECT(message);
        Subject = DecodedField(obj, "Subject");
        auto fromItems = ParseAddresses(DecodedField(obj, "From"));
        // Only the first sender is kept. A "From" that holds text but no mailbox is kept as the
        // Email.
        if (!fromItems.empty())
            From = fromItems.front();
        else if (!DecodedField(obj, "From").isEmpty())
            From->Email = DecodedField(obj, "From");
        GMimeHeaderList *headers = g_mime_object_get_header_list(obj);
        const int n = headers ? g_mime_header_list_get_count(headers) : 0;
        // All headers are gone through instead of one lookup by name, so the addresses of a
        // repeated "Cc" are all collected, in header order.
        for (int i = 0; i < n; ++i) {
            GMimeHeader *h = g_mime_header_list_get_header_at(headers, i);
            const char *name = g_mime_header_get_name(h);
            const char *raw = g_mime_header_get_raw_value(h);
            std::shared_ptr<TMailAddressList> target;
            if (g_ascii_strcasecmp(name, "To") == 0)
                target = ToList;
            else if (g_ascii_strcasecmp(name, "Cc") == 0)
                target = CCList;
            else if (g_ascii_strcasecmp(name, "Bcc") == 0)
                target = BCCList;
            if (target)
                for (auto &item : ParseAddresses(MailCharset::DecodeHeader(raw ? QByteArray(raw) : QByteArray())))
                    target->AddItem(item);
        }

        // The date: the "Date" header, else the date part of the first
        // "Received" header. A message without a usable date has none (0):
        // it never takes the time of reading.
        TDateTime offset = 0;
        const QByteArray dateRaw = RawHeaderValue(obj, "Date");
        // Presence alone decides: a "Date" header that cannot be read is not replaced by
        // "Received".
        if (!dateRaw.isNull()) {
            TryParseMailDate(MailCharset::DecodeHeader(dateRaw), Date, offset);
        } else {
            const QString received = DecodedField(obj, "Received");
            // The date of a "Received" header follows its last semicolon; earlier ones may belong
            // to the routing text. At most 1000 characters are passed on.
            const qsizetype semi = received.lastIndexOf(u';');
            if (semi >= 0)
                TryParseMailDate(received.mid(semi + 1, 1000).trimmed(), Date, offset);
        }

        GMimeObject *body = g_mime_message_get_mime_part(message);
        if (body)
            FRoot = BuildPart(body, false, 0, state);
    }
    // This has to come before the message is released, because the objects in state belong to it.
    // A part without an entry there gives empty bytes.
    RunAttachmentEvents([&state](const std::shared_ptr<TMimeBody> &part) {
        for (const auto &entry : state.Objects)
            if (entry.first == part)
                return DecodeObject(entry.second);
        return QByteArray();
    });
    // The borrowed pointers are dropped first, so none outlives the message.
    state.Objects.clear();
    if (message)
        g_object_unref(message);
}

QStringList TMimeMessage::HeaderSource() const
{
    // Lines read from a source are returned as they came. The lines below are put together from
    // the fields only for a message that has none, such as one made with Build.
    if (!FHeaderLines.isEmpty())
        return FHeaderLines;
    QStringList lines;
    auto joinList = [](const std::shared_ptr<TMailAddressList> &list) {
        QStringList items;
        for (int i = 0; i < list->Count(); ++i)
            items << list->Item(i)->FullAddress();
        return items.join(QStringLiteral(", "));
    };
    const QString from = From->FullAddress();
    if (!from.isEmpty())
        lines << QStringLiteral("From: ") + from;
    if (ToList->Count())
        lines << QStringLiteral("To: ") + joinList(ToList);
    if (CCList->Count())
        lines << QStringLiteral("Cc: ") + joinList(CCList);
    if (!Subject.isEmpty())
        lines << QStringLiteral("Subject: ") + Subject;
    // A Date of 0 means that the message has no date, so no line is written for it.
    if (Date != 0)
        lines << QStringLiteral("Date: ")
                     + TDateTimeToDateTime(Date).toString(QStringLiteral("ddd, d MMM yyyy HH:mm:ss"));
    return lines;
}

// Searches the stored lines and returns the rest of the first match, with encoded words still
// undecoded. The split is at the first colon, so "Subject: Re: x" gives "Re: x". Only that one
// line is returned, without continuation lines.
QString TMimeMessage::RawHeader(const QString &name) const
{
    for (const QString &line : FHeaderLines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

// Prefers the first "text/plain" part in document order. Without one, a text part of another type
// is accepted if it is the root or the only child of the root container; otherwise the result is
// null.
std::shared_ptr<TMimeBody> TMimeMessage::TextBody() const
{
    std::shared_ptr<TMimeBody> found;
    Walk(FRoot, [&found](const std::shared_ptr<TMimeBody> &p) {
        if (p->Kind == TMimeBodyKind::Text && p->ContentType.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
            found = p;
            return false;
        }
        return true;
    });
    if (found)
        return found;
    // For a message that is only "text/html" this returns the same part as HtmlBody.
    if (FRoot && FRoot->Kind == TMimeBodyKind::Text)
        return FRoot;
    if (FRoot && FRoot->Kind == TMimeBodyKind::Container && FRoot->Parts.size() == 1
        && FRoot->Parts.front()->Kind == TMimeBodyKind::Text)
        return FRoot->Parts.front();
    return nullptr;
}

// Finds the first "text/html" part and has no substitute: without one the result is null.
std::shared_ptr<TMimeBody> TMimeMessage::HtmlBody() const
{
    std::shared_ptr<TMimeBody> found;
    Walk(FRoot, [&found](const std::shared_ptr<TMimeBody> &p) {
        if (p->Kind == TMimeBodyKind::Text && p->ContentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0) {
            found = p;
            return false;
        }
        return true;
    });
    return found;
}

// Lists attachments and inline images together in document order, the order in which the callbacks
// see them.
std::vector<std::shared_ptr<TMimeBody>> TMimeMessage::AttachmentParts() const
{
    std::vector<std::shared_ptr<TMimeBody>> parts;
    Walk(FRoot, [&parts](const std::shared_ptr<TMimeBody> &p) {
        if (p->Kind == TMimeBodyKind::Attachment || p->Kind == TMimeBodyKind::InlineImage)
            parts.push_back(p);
        return true;
    });
    return parts;
}

// Builds the tree from the inside out, adding a layer only when it is needed. With everything
// given, the mixed container holds the related container and the attachments, and the related one
// holds the alternative texts and the pictures. Only names are stored, and nothing but FRoot
// changes.
void TMimeMessage::Build(const QString &plainText, const QString &htmlText, const QStringList &attachNames,
                         const QStringList &pictureNames)
{
    auto textPart = [](const char *type, const QString &text) {
        auto p = std::make_shared<TMimeBody>();
        p->Kind = TMimeBodyKind::Text;
        p->ContentType = QLatin1String(type);
        p->CharSet = QStringLiteral("utf-8");
        p->Lines = SplitLines(text);
        return p;
    };
    auto container = [](const char *type) {
        auto p = std::make_shared<TMimeBody>();
        p->Kind = TMimeBodyKind::Container;
        p->ContentType = QLatin1String(type);
        return p;
    };
    std::shared_ptr<TMimeBody> body;
    if (!htmlText.isEmpty()) {
        body = container("multipart/alternative");
        // Plain text comes before HTML because the alternatives of a multipart run from the
        // simplest to the richest.
        body->Parts.push_back(textPart("text/plain", plainText));
        body->Parts.push_back(textPart("text/html", htmlText));
    } else {
        body = textPart("text/plain", plainText);
    }
    if (!pictureNames.isEmpty()) {
        auto related = container("multipart/related");
        related->Parts.push_back(body);
        for (const QString &name : pictureNames) {
            auto p = std::make_shared<TMimeBody>();
            p->Kind = TMimeBodyKind::InlineImage;
            // The subtype comes from the extension: "scan.PNG" gives "image/png" and "photo.jpg"
            // gives "image/jpeg". Without a dot, section returns the whole name, hence the
            // separate test for one.
            const QString ext = name.section(u'.', -1).toLower();
            p->ContentType = name.contains(u'.') ? QStringLiteral("image/") + (ext == QLatin1String("jpg") ? QStringLiteral("jpeg") : ext)
                                                 : QStringLiteral("image/unknown");
            p->ContentDisposition = QStringLiteral("inline");
            p->TypeName = name;
            p->FileName = name;
            related->Parts.push_back(p);
        }
        body = related;
    }
    if (!attachNames.isEmpty()) {
        auto mixed = container("multipart/mixed");
        mixed->Parts.push_back(body);
        for (const QString &name : attachNames) {
            auto p = std::make_shared<TMimeBody>();
            p->Kind = TMimeBodyKind::Attachment;
            p->ContentType = QStringLiteral("application/octet-stream");
            p->ContentDisposition = QStringLiteral("attachment");
            p->TypeName = name;
            p->FileName = name;
            mixed->Parts.push_back(p);
        }
        body = mixed;
    }
    FRoot = body;
}
