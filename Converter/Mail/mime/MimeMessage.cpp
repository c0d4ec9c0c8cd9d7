#include "mime/MimeMessage.h"
#include "mime/MimeWholeSource.h"
#include "mime/MimeMessageEnd.h"
#include "mime/BerStatedEnd.h"
#include "mime/MimePlacedPart.h"
#include "model/MailFileState.h"
#include "mime/MimeParts.h"
#include "mime/MimePartNames.h"
#include "model/MimeTypes.h"
#include "text/MimeBase64.h"
#include "text/MimeQuotedPrintable.h"
#include "text/CharsetConv.h"
#include "text/MailHeaderText.h"
#include "mime/MimeFieldParse.h"
#include "mime/xMailDate.h"
#include "model/MailSource.h"
#include "text/TextUnits.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QRegularExpression>
// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include "text/BodyCharset.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

// ---------------------------------------------------------------- addresses

namespace {

// The mailboxes of a parsed list: those at the top level and those of its
// groups. Groups do not nest (the text was bounded before parsing), and a
// group inside a group is skipped rather than walked.
void CollectMailboxes(InternetAddressList *list, std::vector<std::shared_ptr<TMailAddressItem>> &out)
{
    auto take = [&out](InternetAddress *ia) {
        if (!INTERNET_ADDRESS_IS_MAILBOX(ia))
            return;
        auto item = std::make_shared<TMailAddressItem>();
        item->Name = QString::fromUtf8(internet_address_get_name(ia)).trimmed();
        item->Email = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))).trimmed();
        // A word without "@" is an address only because the parser allows
        // addresses without a domain: it is text, encoded words included.
        if (!item->Email.contains(u'@') && item->Email.contains(QLatin1String("=?")))
            item->Email = MailCharset::DecodeHeader(item->Email.toUtf8());
        out.push_back(std::move(item));
    };
    const int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_GROUP(ia)) {
            take(ia);
            continue;
        }
        InternetAddressList *members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia));
        const int m = members ? internet_address_list_length(members) : 0;
        for (int k = 0; k < m; ++k)
            take(internet_address_list_get_address(members, k));
    }
}

// Parses an address list whose encoded words are still encoded: the list is
// split first and each display name decoded afterwards, so that an encoded
// word stays one display name: it can neither stand in for the address
// beside it nor split the list. Answers false when the text holds no address
// or group at all.
bool ParseAddressList(const QString &text, std::vector<std::shared_ptr<TMailAddressItem>> &out)
{
    if (text.trimmed().isEmpty())
        return false;
    const QByteArray bounded = MailAddress::BoundGroups(text.toUtf8(), 1);
    // The usual lists are read here, as the library reads them, without
    // its objects (and the process-wide locks they take).
    if (MimeFieldParse::PlainAddresses(bounded, out))
        return true;
    // The library would decode the encoded words of its display names by
    // its own rules (which lose the words after a padded one, and read the
    // labels otherwise): each "=?" is hidden behind a mark it takes for a
    // letter, and the names are decoded here once the list is split.
    static const QByteArray Mark = QByteArrayLiteral("\xEE\x80\x80?"); // U+E000 and "?"
    QByteArray utf8 = MailCharset::GuardEncodedWords(bounded);
    const bool hidden = utf8.contains("=?") && !utf8.contains(Mark.first(3));
    if (hidden)
        utf8.replace("=?", Mark);
    InternetAddressList *list = internet_address_list_parse(MimeParserOptions(), utf8.constData());
    const bool parsed = list && internet_address_list_length(list) > 0;
    const size_t first = out.size();
    CollectMailboxes(list, out);
    if (list)
        g_object_unref(list);
    if (hidden) {
        const QString mark = QString::fromUtf8(Mark), word = QStringLiteral("=?");
        for (size_t i = first; i < out.size(); ++i) {
            TMailAddressItem &item = *out[i];
            if (item.Name.contains(mark))
                item.Name = MailHeaderText::DecodeWords(item.Name.replace(mark, word).toUtf8()).trimmed();
            if (item.Email.contains(mark)) {
                item.Email.replace(mark, word);
                if (!item.Email.contains(u'@'))
                    item.Email = MailCharset::DecodeHeader(item.Email.toUtf8());
            }
        }
    }
    return parsed;
}

std::vector<std::shared_ptr<TMailAddressItem>> ParseAddresses(const QString &text)
{
    std::vector<std::shared_ptr<TMailAddressItem>> out;
    ParseAddressList(text, out);
    return out;
}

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
        name.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        name = u'"' + name + u'"';
    }
    if (Email.isEmpty())
        return name;
    return name + QStringLiteral(" <") + Email + u'>';
}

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

std::shared_ptr<TMailAddressItem> TMailAddressList::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[size_t(index)];
}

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
    for (const auto &f : Fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return QString();
}

namespace {

QString Utf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

bool StartsWithCIMimeMessage(const QString &s, const char *prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

QByteArray StreamBytes(GMimeStream *stream)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array || array->len == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
}

// The content of a leaf part in base64, which the one decoder of base64 mail
// data reads (never the library's own); none for any other.
GMimeDataWrapper *Base64Content(GMimeObject *obj)
{
    GMimeDataWrapper *content = GMIME_IS_PART(obj) ? g_mime_part_get_content(GMIME_PART(obj)) : nullptr;
    return content && g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64 ? content : nullptr;
}

// The content of a part in quoted-printable, which the program's own
// decoder reads (never the library's); none for any other.
GMimeDataWrapper *QuotedPrintableContent(GMimeObject *obj)
{
    GMimeDataWrapper *content = GMIME_IS_PART(obj) ? g_mime_part_get_content(GMIME_PART(obj)) : nullptr;
    return content && g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ? content
                                                                                                          : nullptr;
}

// The decoded body of a leaf part, or the serialised enclosed message.
QByteArray DecodeObject(GMimeObject *obj)
{
    if (GMimeDataWrapper *content = Base64Content(obj)) {
        QByteArray bytes;
        DecodeBase64Stream(g_mime_data_wrapper_get_stream(content), [&](const char *data, qsizetype n) {
            bytes.append(data, n);
            return true;
        });
        return bytes;
    }
    if (GMimeDataWrapper *content = QuotedPrintableContent(obj)) {
        QByteArray bytes;
        DecodeQuotedPrintableStream(g_mime_data_wrapper_get_stream(content), [&](const char *data, qsizetype n) {
            bytes.append(data, n);
            return true;
        });
        return bytes;
    }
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
    QByteArray bytes = StreamBytes(mem);
    g_object_unref(mem);
    return bytes;
}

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

// The text of a raw address field for the address parser: unfolded and with
// undeclared 8-bit bytes decoded, but with its encoded words left encoded.
QString AddressFieldText(const QByteArray &raw)
{
    return MailCharset::DecodeUndeclared(MimeUnfold(raw));
}

// Text of a text part from its transfer-decoded bytes and the charset rule.
QString DecodeText(QByteArray bytes, const QString &charset, MailCharset::TBodyKind kind)
{
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QString text = MailCharset::DecodeBody(bytes, charset, kind);
    if (text.isEmpty() && !bytes.isEmpty()) {
        text.reserve(bytes.size());
        for (char c : bytes)
            text.append(QChar(static_cast<unsigned char>(c) & 0x7F));
    }
    return text;
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Line ends are looked for by the library's search, not one by one.
    for (qsizetype i; (i = QStringView(text).indexOf(u'\n', start)) >= 0;) {
        qsizetype end = i;
        if (end > start && text[end - 1] == u'\r')
            --end;
        lines.append(text.mid(start, end - start));
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace

// A parsed source: the bytes and the library's message read from them. The
// parts decode their text and data from it on demand; it lives as long as
// any part does.
class TMimeParsedSource
{
public:
    explicit TMimeParsedSource(std::shared_ptr<TMailSource> bytes) : Bytes(std::move(bytes)) {}
    ~TMimeParsedSource()
    {
        // The library's objects read the bytes: they go first.
        if (Message)
            g_object_unref(Message);
        for (gpointer object : Objects)
            g_object_unref(object);
    }
    TMimeParsedSource(const TMimeParsedSource &) = delete;
    TMimeParsedSource &operator=(const TMimeParsedSource &) = delete;

    std::shared_ptr<TMailSource> Bytes;
    // The pieces of a whole file the parser read where it lies (no Bytes).
    std::shared_ptr<MimeWholeSource::TPieces> Pieces;
    GMimeMessage *Message = nullptr;
    std::vector<gpointer> Objects; // more objects of this parse to release
};

struct TMimePartBuilder
{
    static void Attach(TMimeBody &part, const std::shared_ptr<TMimeParsedSource> &source, GMimeObject *obj)
    {
        part.FSource = source;
        part.FObject = obj;
        part.FLinesDone = part.Kind != TMimeBodyKind::Text;
    }
    static GMimeObject *Object(const TMimeBody &part) { return static_cast<GMimeObject *>(part.FObject); }
};

QByteArray MimeMultipartBoundary(const TMimeBody &part)
{
    GMimeObject *obj = TMimePartBuilder::Object(part);
    if (!obj || !GMIME_IS_MULTIPART(obj))
        return QByteArray();
    return QByteArray(g_mime_multipart_get_boundary(GMIME_MULTIPART(obj)));
}

QStringList MimeTextPartLines(const QByteArray &bytes, const QString &charset, bool html)
{
    return SplitLines(DecodeText(bytes, charset, html ? MailCharset::TBodyKind::Html : MailCharset::TBodyKind::Text));
}

QString MimeTextPartText(const QByteArray &bytes, const QString &charset)
{
    const QString text = DecodeText(bytes, charset, MailCharset::TBodyKind::Text);
    // What SplitLines and a join with CR LF make, in one pass: a CR before
    // an LF is dropped, every line ends with CR LF, the last one too. The
    // lines are copied into the text's room directly, which grows when
    // the room guessed is not enough.
    const qsizetype n = text.size();
    QString out(n + n / 32 + 2, Qt::Uninitialized);
    qsizetype used = 0;
    const char16_t *p = QStringView(text).utf16(), *const end = p + n;
    while (p < end) {
        const char16_t *lf = TextUnits::FindLineEnd(p, end, false);
        const char16_t *lineEnd = lf < end && lf > p && lf[-1] == u'\r' ? lf - 1 : lf;
        TextUnits::WriteLine(out, used, p, lineEnd - p);
        p = lf < end ? lf + 1 : end;
    }
    out.resize(used);
    return out;
}

bool MimeTransferDecode(QByteArrayView content, const QByteArray &encoding, QByteArray &out)
{
    GMimeContentEncoding kind = GMIME_CONTENT_ENCODING_DEFAULT;
    if (!encoding.isEmpty()) {
        // A lone token, as the library reads the field.
        for (char c : encoding)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", c))
                return false;
        kind = g_mime_content_encoding_from_string(encoding.constData());
    }
    switch (kind) {
    case GMIME_CONTENT_ENCODING_BASE64: {
        TBase64Decoder decoder;
        out.resize(TBase64Decoder::MaxDecoded(content.size()));
        qsizetype n = decoder.Decode(content.data(), content.size(), out.data());
        n += decoder.Finish(out.data() + n);
        out.resize(n);
        return true;
    }
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        out = DecodeQuotedPrintableText(content.data(), content.size());
        return true;
    case GMIME_CONTENT_ENCODING_UUENCODE:
        return false;
    default:
        out = content.toByteArray();
        return true;
    }
}

namespace {

// The lines of a text part's decoded bytes, in its charset.
QStringList TextPartLines(const TMimeBody &Part, const QByteArray &Bytes)
{
    return MimeTextPartLines(Bytes, Part.CharSet,
                             Part.ContentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0);
}

} // namespace

const QStringList &TMimeBody::Lines() const
{
    if (!FLinesDone) {
        FLinesDone = true;
        if (FObject)
            FLines = TextPartLines(*this, DecodeObject(static_cast<GMimeObject *>(FObject)));
    }
    return FLines;
}

namespace {

// Keeps in memory the first bytes written to it, up to its limit, and
// refuses the write that goes beyond, which ends a decoder that writes into
// it. It is the target of a decode, never a file.
class TPrefixSink : public QIODevice
{
public:
    explicit TPrefixSink(qint64 limit) : FLimit(limit) { open(QIODevice::WriteOnly); }
    const QByteArray &Bytes() const { return FBytes; }
    bool Cut() const { return FCut; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 room = FLimit - FBytes.size();
        FBytes.append(data, qsizetype(std::min(room, len)));
        if (len <= room)
            return len;
        FCut = true;
        return -1;
    }

private:
    qint64 FLimit;
    QByteArray FBytes;
    bool FCut = false;
};

} // namespace

QStringList TMimeBody::LinesStart(qint64 maxBytes, bool *cut) const
{
    if (cut)
        *cut = false;
    auto *obj = static_cast<GMimeObject *>(FObject);
    // Decoding never makes a part larger than its encoded bytes.
    if (FLinesDone || !obj || !GMIME_IS_PART(obj) || EncodedSizeOf(obj) <= maxBytes)
        return Lines();
    TPrefixSink start(std::max<qint64>(0, maxBytes));
    WriteDecodedData(start);
    if (cut)
        *cut = start.Cut();
    return TextPartLines(*this, start.Bytes());
}

void TMimeBody::SetLines(const QStringList &lines)
{
    FLines = lines;
    FLinesDone = true;
}

QByteArray TMimeBody::DecodedData() const
{
    if (FHasData)
        return FData;
    if (FContent) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteDecodedData(buffer);
        return buffer.data();
    }
    if (!FObject)
        return FData;
    return DecodeObject(static_cast<GMimeObject *>(FObject));
}

bool TMimeBody::WriteDecodedData(QIODevice &out) const
{
    if (!FHasData && FContent) {
        const std::unique_ptr<QIODevice> in = FContent->Open();
        for (;;) {
            const QByteArray piece = in->read(1 << 20);
            if (piece.isEmpty())
                return true;
            if (out.write(piece) != piece.size())
                return false;
        }
    }
    auto *obj = static_cast<GMimeObject *>(FObject);
    if (FHasData || !obj || !GMIME_IS_PART(obj)) {
        const QByteArray data = DecodedData();
        return out.write(data) == data.size();
    }
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
    GMimeStream *encoded = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!encoded)
        return true;
    if (Base64Content(obj))
        return DecodeBase64Stream(encoded, [&](const char *data, qsizetype n) { return out.write(data, n) == n; });
    if (QuotedPrintableContent(obj))
        return DecodeQuotedPrintableStream(encoded,
                                           [&](const char *data, qsizetype n) { return out.write(data, n) == n; });
    // The same decoding as the library's own when it writes the content, read
    // through in pieces.
    g_mime_stream_reset(encoded);
    GMimeStream *decoded = g_mime_stream_filter_new(encoded);
    switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE: {
        GMimeFilter *filter = g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(content), FALSE);
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded), filter);
        g_object_unref(filter);
        break;
    }
    default:
        break;
    }
    bool ok = true;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = g_mime_stream_read(decoded, chunk.data(), size_t(chunk.size()));
        if (n <= 0)
            break;
        if (out.write(chunk.constData(), n) != n) {
            ok = false;
            break;
        }
    }
    g_object_unref(decoded);
    return ok;
}

qint64 TMimeBody::KnownDecodedSize() const
{
    if (FHasData)
        return FData.size();
    if (FContent)
        return FContent->KnownSize();
    // A part of a source held in memory (an attached message) is counted
    // there; one read from a file where it lies waits to be counted.
    if (FDataSize < 0 && FObject && FSource && FSource->Bytes)
        return DecodedSize();
    return FDataSize;
}

qint64 TMimeBody::DecodedSize() const
{
    if (FHasData)
        return FData.size();
    if (FDataSize >= 0)
        return FDataSize;
    if (FContent) {
        // Not kept: a size still being counted is asked again.
        return FContent->Size();
    }
    auto *obj = static_cast<GMimeObject *>(FObject);
    if (!obj)
        return 0;
    if (GMimeDataWrapper *content = Base64Content(obj)) {
        qint64 size = 0;
        DecodeBase64Stream(g_mime_data_wrapper_get_stream(content), [&](const char *, qsizetype n) {
            size += n;
            return true;
        });
        return FDataSize = size;
    }
    if (GMimeDataWrapper *content = QuotedPrintableContent(obj)) {
        qint64 size = 0;
        DecodeQuotedPrintableStream(g_mime_data_wrapper_get_stream(content), [&](const char *, qsizetype n) {
            size += n;
            return true;
        });
        return FDataSize = size;
    }
    // The library decodes into a stream that only counts what it is given.
    GMimeStream *counter = g_mime_stream_null_new();
    if (GMIME_IS_PART(obj)) {
        if (GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj)))
            g_mime_data_wrapper_write_to_stream(content, counter);
    } else if (GMIME_IS_MESSAGE_PART(obj)) {
        if (GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj)))
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, counter);
    }
    FDataSize = qint64(GMIME_STREAM_NULL(counter)->written);
    g_object_unref(counter);
    return FDataSize;
}

namespace {

struct TParseState {
    std::shared_ptr<TMimeParsedSource> Source; // what the parts decode from later
    int Parts = 0;
};

QString MainType(GMimeContentType *ct)
{
    if (!ct)
        return QStringLiteral("text/plain");
    return Utf8(g_mime_content_type_get_media_type(ct)) + u'/' + Utf8(g_mime_content_type_get_media_subtype(ct));
}

std::shared_ptr<TMimeBody> BuildPart(GMimeObject *obj, bool insideMultipart, int depth, TParseState &state)
{
    auto part = std::make_shared<TMimeBody>();
    ++state.Parts;
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
    part->ContentType = MainType(ct);
    part->ContentDisposition = disp ? Utf8(g_mime_content_disposition_get_disposition(disp)) : QString();
    part->CharSet = ct ? Utf8(g_mime_content_type_get_parameter(ct, "charset")) : QString();
    part->TypeName = MimePartNames::TypeParameter(obj, "name");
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
        // Keeps the library's object, for its boundary.
        TMimePartBuilder::Attach(*part, state.Source, obj);
        if (GMIME_IS_MULTIPART(obj) && depth < TMimeMessage::MaxDepth) {
            GMimeMultipart *mp = GMIME_MULTIPART(obj);
            const int count = g_mime_multipart_get_count(mp);
            for (int i = 0; i < count && state.Parts < TMimeMessage::MaxParts; ++i)
                part->Parts.push_back(BuildPart(g_mime_multipart_get_part(mp, i), true, depth + 1, state));
        }
        return part;
    }
    part->Kind = MimeLeafKind(type, disposition, insideMultipart);
    // A message part is never read as text.
    if (part->Kind == TMimeBodyKind::Text && !GMIME_IS_PART(obj))
        part->Kind = TMimeBodyKind::Attachment;

    // Text and data are decoded when they are asked for.
    TMimePartBuilder::Attach(*part, state.Source, obj);
    if (part->Kind != TMimeBodyKind::Text) {
        // An inline picture goes by the name of its type, else by the file
        // name of its disposition; any other part by the naming rule.
        if (part->Kind == TMimeBodyKind::InlineImage)
            part->FileName = !part->TypeName.isEmpty() ? part->TypeName : MimePartNames::DispositionFileName(obj);
        else
            part->FileName = MimePartNames::NameOf(obj, *part);
        part->EncodedSize = EncodedSizeOf(obj);
    }
    return part;
}

// Gives every listed part (a leaf or an enclosed message) that a source of
// size bytes ends inside the reason: its content there is only its start.
// Open: the source ends inside the part, if anywhere (the part is the last
// of every multipart around it that never closed). An enclosed message
// that is open is cut whatever its own structure says: what follows its
// end (the text after its closing boundary) is its content too.
void MarkCutParts(TMimeBody &part, qint64 size, const MimeMessageEnd::TReadAt &read, const QString &reason,
                  bool open = true, int depth = 0)
{
    if (depth > TMimeMessage::MaxDepth)
        return;
    GMimeObject *obj = TMimePartBuilder::Object(part);
    const bool unclosed = open && obj && MimeMessageEnd::EndsInside(obj, size, read);
    for (size_t i = 0; i < part.Parts.size(); ++i)
        MarkCutParts(*part.Parts[i], size, read, reason, unclosed && i + 1 == part.Parts.size(), depth + 1);
    if (part.Kind != TMimeBodyKind::Container && obj
        && ((open && GMIME_IS_MESSAGE_PART(obj)) || MimeMessageEnd::EndsInside(obj, size, read)))
        part.CutReason = reason;
}

// Takes out of the tree the leaves whose header block a source of size
// bytes ends in: such a header may name another kind of part than the
// whole one does, and the part is read from the whole file.
void DropHeaderCutParts(TMimeBody &part, qint64 size, int depth = 0)
{
    if (depth > TMimeMessage::MaxDepth)
        return;
    // Only the last part of the last level can be the one the bound cut:
    // the parse went on past every other one, so their headers ended (a
    // part without content, as a broken header leaves one, included).
    auto &parts = part.Parts;
    if (parts.empty())
        return;
    if (parts.back()->Kind != TMimeBodyKind::Container
        && !MimeMessageEnd::HeaderEnded(TMimePartBuilder::Object(*parts.back()), size))
        parts.pop_back();
    else
        DropHeaderCutParts(*parts.back(), size, depth + 1);
}

// Reads the bytes of a source held in memory.
MimeMessageEnd::TReadAt ReadHeld(const char *data, qint64 size)
{
    return [data, size](qint64 pos, char *to, qsizetype n) -> qsizetype {
        if (pos < 0 || pos >= size)
            return 0;
        const qsizetype count = qsizetype(qMin<qint64>(n, size - pos));
        std::memcpy(to, data + pos, size_t(count));
        return count;
    };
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
        for (auto it = p->Parts.rbegin(); it != p->Parts.rend(); ++it)
            stack.push_back(*it);
    }
}

// Gives every leaf of the tree its content where it lies: in the pieces
// of a file read where it lies, or in the library's copy held in memory, so
// that a part's size is counted from its encoded bytes and its content is
// decoded as it is read, never held whole. Keep holds what the bytes of
// memory live in.
void PlaceContents(const std::shared_ptr<TMimeBody> &root, const std::shared_ptr<void> &keep)
{
    Walk(root, [&](const std::shared_ptr<TMimeBody> &part) {
        GMimeObject *obj = TMimePartBuilder::Object(*part);
        if (!part->Parts.empty() || !obj || !GMIME_IS_PART(obj) || part->HasData())
            return true;
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
        GMimeStream *encoded = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        if (!encoded)
            return true;
        const int encoding = int(g_mime_data_wrapper_get_encoding(content));
        // Uuencoded text (its "begin" line, its name) stays with the
        // library's own reading.
        if (encoding == GMIME_CONTENT_ENCODING_UUENCODE)
            return true;
        std::shared_ptr<MimeWholeSource::TPieces> pieces;
        qint64 from = 0, to = 0;
        if (MimeWholeSource::PiecesOf(encoded, pieces, from, to)) {
            part->SetContent(std::make_shared<TMimePlacedContent>(pieces, from, to, encoding));
        } else if (GMIME_IS_STREAM_MEM(encoded)) {
            GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(encoded));
            const qint64 end = encoded->bound_end < 0 ? qint64(bytes ? bytes->len : 0) : qint64(encoded->bound_end);
            const qint64 start = qMin<qint64>(encoded->bound_start, end);
            if (bytes)
                part->SetContent(std::make_shared<TMimePlacedContent>(
                    std::make_shared<TMemoryEncodedBytes>(keep, reinterpret_cast<const char *>(bytes->data) + start,
                                                          end - start),
                    0, end - start, encoding));
        }
        return true;
    });
}

// The subject, sender, recipients and date of a parsed message's header.
void ReadMessageFields(GMimeObject *obj, TMimeMessage &msg)
{
    msg.Subject = DecodedField(obj, "Subject");
    *msg.From = MimeSenderOf(RawHeaderValue(obj, "From"));
    GMimeHeaderList *headers = g_mime_object_get_header_list(obj);
    const int n = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(headers, i);
        const char *name = g_mime_header_get_name(h);
        std::shared_ptr<TMailAddressList> target;
        if (g_ascii_strcasecmp(name, "To") == 0)
            target = msg.ToList;
        else if (g_ascii_strcasecmp(name, "Cc") == 0)
            target = msg.CCList;
        else if (g_ascii_strcasecmp(name, "Bcc") == 0)
            target = msg.BCCList;
        if (!target)
            continue;
        const char *rawValue = g_mime_header_get_raw_value(h);
        MimeAddRecipients(rawValue ? QByteArray(rawValue) : QByteArray(), *target);
    }

    // The date: the "Date" header, else the date part of the first
    // "Received" header. A message without a usable date has none (0):
    // it never takes the time of reading.
    TDateTime offset = 0;
    const QByteArray dateRaw = RawHeaderValue(obj, "Date");
    if (!dateRaw.isNull()) {
        TryParseMailDate(MailCharset::DecodeHeader(dateRaw), msg.Date, offset);
    } else {
        const QString received = DecodedField(obj, "Received");
        const qsizetype semi = received.lastIndexOf(u';');
        if (semi >= 0)
            TryParseMailDate(received.mid(semi + 1, 1000).trimmed(), msg.Date, offset);
    }
}

} // namespace

qsizetype MimeHeaderBlockSize(const char *source, qsizetype size)
{
    qsizetype pos = 0;
    while (pos < size) {
        const void *found = std::memchr(source + pos, '\n', size_t(size - pos));
        const qsizetype lineEnd = found ? static_cast<const char *>(found) - source : size;
        qsizetype len = lineEnd - pos;
        if (len > 0 && source[pos + len - 1] == '\r')
            --len;
        if (len == 0)
            return pos;
        if (!found)
            break;
        pos = lineEnd + 1;
    }
    return size;
}

namespace {

// The text parts' charsets, found as the part tree finds its text body (the
// first text/plain text part, else a message that is one text part) and its
// HTML body (the first text/html text part).
struct TTextCharsets
{
    bool Plain = false, RootText = false, Html = false;
    QString PlainCharset, RootCharset, HtmlCharset;
    int Parts = 0;
};

void FindTextCharsets(GMimeObject *obj, bool insideMultipart, int depth, TTextCharsets &found)
{
    if (!obj || ++found.Parts > TMimeMessage::MaxParts)
        return;
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    const QString type = MainType(ct).toLower();
    if (GMIME_IS_MULTIPART(obj) || type.startsWith(QLatin1String("multipart/"))) {
        if (!GMIME_IS_MULTIPART(obj) || depth >= TMimeMessage::MaxDepth)
            return;
        GMimeMultipart *mp = GMIME_MULTIPART(obj);
        const int count = g_mime_multipart_get_count(mp);
        for (int i = 0; i < count && !found.Plain; ++i)
            FindTextCharsets(g_mime_multipart_get_part(mp, i), true, depth + 1, found);
        return;
    }
    GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
    const QString disposition = disp ? Utf8(g_mime_content_disposition_get_disposition(disp)) : QString();
    if (!GMIME_IS_PART(obj) || MimeLeafKind(type, disposition, insideMultipart) != TMimeBodyKind::Text)
        return;
    const QString charset = ct ? Utf8(g_mime_content_type_get_parameter(ct, "charset")) : QString();
    if (type == QLatin1String("text/plain") && !found.Plain) {
        found.Plain = true;
        found.PlainCharset = charset;
    } else if (type == QLatin1String("text/html") && !found.Html) {
        found.Html = true;
        found.HtmlCharset = charset;
    }
    if (depth == 0) {
        found.RootText = true;
        found.RootCharset = charset;
    }
}

QString DeclaredTextCharset(GMimeObject *body)
{
    TTextCharsets found;
    FindTextCharsets(body, false, 0, found);
    return found.Plain ? found.PlainCharset : found.RootText ? found.RootCharset : found.HtmlCharset;
}

} // namespace

QByteArray MimeRawHeaderValue(GMimeObject *obj, const char *name)
{
    return RawHeaderValue(obj, name);
}

QString MimeDeclaredTextCharset(GMimeObject *body)
{
    return DeclaredTextCharset(body);
}

// The header block of the source: lines up to the first empty line.
QStringList MimeHeaderBlockLines(const QByteArray &source)
{
    return SplitLines(MimeHeaderBlockText(source));
}

QStringList MimeSplitLines(const QString &text)
{
    return SplitLines(text);
}

QString MimeHeaderBlockText(const QByteArray &source)
{
    const QByteArray block = QByteArray::fromRawData(source.constData(), MimeHeaderBlockSize(source.constData(), source.size()));
    if (!MailCharset::HasRawHeaderBytes(block))
        return QString::fromLatin1(block);
    // Line by line, as each field's value is read: a line in UTF-8 stays
    // UTF-8, the others are in the message's header charset.
    QString text;
    text.reserve(block.size());
    for (qsizetype pos = 0; pos < block.size();) {
        qsizetype nl = block.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? block.size() : nl + 1;
        const QByteArrayView line(block.constData() + pos, end - pos);
        if (!MailCharset::HasRawHeaderBytes(line))
            text += QLatin1StringView(line); // most lines: no copy of their own
        else
            text += MailCharset::DecodeUndeclared(QByteArray::fromRawData(line.data(), line.size()));
        pos = end;
    }
    return text;
}

// ---------------------------------------------------------------- message

TMimeBodyKind MimeLeafKind(const QString &contentType, const QString &disposition, bool insideMultipart)
{
    const bool attached = disposition.compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0;
    if (insideMultipart) {
        if (StartsWithCIMimeMessage(contentType, "image/") && !attached)
            return TMimeBodyKind::InlineImage;
        if (!attached && StartsWithCIMimeMessage(contentType, "text/"))
            return TMimeBodyKind::Text;
        return TMimeBodyKind::Attachment;
    }
    const bool attachment = attached || StartsWithCIMimeMessage(contentType, "application/") || StartsWithCIMimeMessage(contentType, "message/")
                            || StartsWithCIMimeMessage(contentType, "audio/") || StartsWithCIMimeMessage(contentType, "video/");
    if (attachment)
        return TMimeBodyKind::Attachment;
    // A message that is one picture shows it: its bytes are no text.
    return StartsWithCIMimeMessage(contentType, "image/") ? TMimeBodyKind::InlineImage : TMimeBodyKind::Text;
}

QByteArray MimeTypeParameter(const QByteArray &contentType, const char *name)
{
    QByteArray plain;
    if (MimeFieldParse::PlainTypeParameter(contentType, name, plain))
        return plain;
    const QByteArray guarded = MailCharset::GuardEncodedWords(contentType);
    GMimeContentType *ct = g_mime_content_type_parse(MimeParserOptions(), guarded.constData());
    if (!ct)
        return QByteArray();
    QByteArray value(g_mime_content_type_get_parameter(ct, name));
    g_object_unref(ct);
    return value;
}

QString MimeTypeCharset(const QByteArray &contentType)
{
    return QString::fromUtf8(MimeTypeParameter(contentType, "charset"));
}

qsizetype MimeSourceStart(const char *data, qsizetype size)
{
    qsizetype start = 0;
    // An EMLX file starts with the byte count of the message on a line of
    // its own; it is not a header line.
    {
        const void *found = std::memchr(data, '\n', size_t(size));
        const qsizetype nl = found ? static_cast<const char *>(found) - data : -1;
        const QByteArray first = QByteArray::fromRawData(data, nl < 0 ? size : nl).trimmed();
        bool digits = !first.isEmpty() && first.size() <= 12;
        for (char c : first)
            digits = digits && c >= '0' && c <= '9';
        if (digits && nl >= 0)
            start = nl + 1;
    }
    // A byte-order mark before the first header is not part of its name.
    if (size - start >= 3 && std::memcmp(data + start, "\xEF\xBB\xBF", 3) == 0)
        start += 3;
    return start;
}

TMailAddressItem MimeSenderOf(const QByteArray &rawFrom)
{
    std::vector<std::shared_ptr<TMailAddressItem>> items;
    ParseAddressList(AddressFieldText(rawFrom), items);
    if (!items.empty())
        return *items.front();
    TMailAddressItem sender;
    sender.Email = MailCharset::DecodeHeader(rawFrom);
    return sender;
}

void MimeAddRecipients(const QByteArray &raw, TMailAddressList &list)
{
    std::vector<std::shared_ptr<TMailAddressItem>> items;
    if (ParseAddressList(AddressFieldText(raw), items)) {
        for (auto &item : items)
            list.AddItem(item);
    } else if (const QString text = MailCharset::DecodeHeader(raw); !text.isEmpty()) {
        // Text that holds no address at all is kept as it stands.
        auto item = std::make_shared<TMailAddressItem>();
        item->Email = text;
        list.AddItem(item);
    }
}

QString MimeRawHeader(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

namespace {

const QString &EndsInsideMessage()
{
    static const QString text = QStringLiteral("The mail file ends inside the message");
    return text;
}

const QString &EndsInsidePart()
{
    static const QString text = QStringLiteral("The mail file ends inside this attachment");
    return text;
}

const QString &ReadInPart()
{
    static const QString text = QStringLiteral("The message was read only in part");
    return text;
}

// The header block that begins at `at` in a parse's source (the pieces of
// the file, or the bytes of a message read whole: the parse's offsets are
// those of its stream), up to a bound: a header without an end is not read
// on.
QByteArray HeaderBlockAt(const TMimeParsedSource &source, qint64 at)
{
    QByteArray block(TMimeMessage::EnclosedHeaderBytes, Qt::Uninitialized);
    qsizetype got = 0;
    if (!source.Pieces && source.Bytes) {
        got = at < 0 || at >= source.Bytes->Size() ? 0 : qMin<qsizetype>(block.size(), source.Bytes->Size() - at);
        if (got > 0)
            memcpy(block.data(), source.Bytes->Data() + at, size_t(got));
    }
    while (source.Pieces && at >= 0 && got < block.size()) {
        const qsizetype n = source.Pieces->Read(at + got, block.data() + got, block.size() - got);
        if (n <= 0)
            break;
        got += n;
    }
    block.resize(MimeHeaderBlockSize(block.constData(), got));
    return block;
}

// The charset a message's raw 8-bit fields and part names are read in: its
// header block's, given the charset its text part declares (declaredText,
// else the one its parse finds); without raw bytes in the header, the one
// the names themselves give.
QString RawTextCharset(QByteArrayView headerBlock, GMimeObject *body, const std::optional<QString> &declaredText)
{
    if (!MailCharset::HasRawHeaderBytes(headerBlock))
        return MimePartNames::NamesCharset(body);
    return MailCharset::HeaderCharset(headerBlock, declaredText ? *declaredText : DeclaredTextCharset(body));
}

// A device that feeds what is written to it to a walk of a CMS structure,
// and refuses bytes once the walk has told.
class TBerEndSink : public QIODevice
{
public:
    TBerStatedEnd Walk;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (Walk.Result() != TBerStatedEnd::Reading)
            return -1;
        Walk.Feed(data, qsizetype(size));
        return size;
    }
};

// Whether the decoded data of a part that holds a CMS structure stops
// before the end that the structure states. Data that cannot be read is
// not judged here: handing it out tells why.
bool CmsDataEndsShort(const TMimeBody &part)
{
    TBerEndSink sink;
    sink.open(QIODevice::WriteOnly);
    try {
        if (!part.WriteDecodedData(sink) && sink.Walk.Result() == TBerStatedEnd::Reading)
            return false;
    } catch (const Exception &) {
        return false;
    }
    return sink.Walk.EndsShort();
}

// Gives every leaf of the tree that holds a CMS structure (S/MIME data)
// whose data stops before its stated end the reason that the file ends
// inside it: such data is the start of the structure, though the mail's
// own structure reads as whole (a file cut at a line end of a message that
// is one such part), and the structure read from it may still unwrap.
// When the message is that one part, the file ends inside the message
// (messageReason). Later: parts whose content the whole file gives later,
// judged there.
void MarkShortCmsParts(const std::shared_ptr<TMimeBody> &root, QString *messageReason,
                       const std::function<bool(const TMimeBody &)> &later = {})
{
    Walk(root, [&](const std::shared_ptr<TMimeBody> &p) {
        if (p->Kind == TMimeBodyKind::Container || !p->CutReason.isEmpty()
            || !IsCmsMimePart(p->ContentType, p->FileName) || (later && later(*p)))
            return true;
        if (CmsDataEndsShort(*p)) {
            p->CutReason = EndsInsidePart();
            if (p == root && messageReason && messageReason->isEmpty())
                *messageReason = EndsInsideMessage();
        }
        return true;
    });
}

} // namespace

// The part tree of a whole mail file read where it lies, for a message
// parsed from the file's start: built once, by whichever thread asks
// first, then only read.
class TMimeWholeTree
{
public:
    // declaredTextCharset: the charset the message's text part is known to
    // declare, as the start had it; none to take the whole file's.
    TMimeWholeTree(std::shared_ptr<TMailFileState> file, std::optional<QString> declaredTextCharset)
        : FFile(std::move(file)), FDeclaredTextCharset(std::move(declaredTextCharset))
    {
    }

    bool Built() const { return FBuilt.load(); }
    // Parses the whole file once; false with the reason when it cannot be
    // read (asked again, the same reason).
    bool Build(QString &error)
    {
        std::lock_guard<std::mutex> lock(FBuilding);
        if (!FBuilt.load() && FError.isEmpty()) {
            Parse();
            FFailed.store(!FError.isEmpty());
        }
        if (!FError.isEmpty())
            error = FError;
        return FBuilt.load();
    }
    // Why the message is not whole: the file ends inside it, or could not
    // be read whole; empty when it is whole or still to be read.
    QString CutReason() const
    {
        if (FBuilt.load())
            return FCutReason;
        return FFailed.load() ? FError : QString();
    }
    const std::shared_ptr<TMimeBody> &Root() const { return FRoot; }
    const std::vector<std::shared_ptr<TMimeBody>> &Attachments() const { return FAttachments; }

private:
    void Parse()
    {
        // The file is read only while it is still the file whose start was.
        if (const QString change = FFile->Change(); !change.isEmpty()) {
            FError = change;
            return;
        }
        auto pieces = std::make_shared<MimeWholeSource::TPieces>(FFile);
        QString error;
        GMimeStream *stream = MimeWholeSource::Open(pieces, error);
        if (!stream) {
            FError = error;
            return;
        }
        auto parsed = std::make_shared<TMimeParsedSource>(nullptr);
        parsed->Pieces = pieces;
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
        // Parts keep their content where it lies, read when asked.
        g_mime_parser_set_persist_stream(parser, TRUE);
        GMimeMessage *message = g_mime_parser_construct_message(parser, MimeParserOptions());
        parsed->Message = message;
        parsed->Objects = {parser, stream};
        GMimeObject *body = message ? g_mime_message_get_mime_part(message) : nullptr;
        // A file that went while it was read is told as such.
        if (const QString failed = pieces->Error(); !failed.isEmpty()) {
            FError = failed;
            return;
        }
        if (!body) {
            FError = QStringLiteral("The message could not be read whole");
            return;
        }
        // Raw names of the parts are read as a read of the whole file reads
        // them: in the charset of the message's header block and its text
        // part, which a start that ends before the text part does not know.
        const MailCharset::THeaderCharsetScope charset(
            RawTextCharset(HeaderBlockAt(*parsed, pieces->MessageStart()), body, FDeclaredTextCharset));
        TParseState state;
        state.Source = parsed;
        FRoot = BuildPart(body, false, 0, state);
        PlaceContents(FRoot, parsed);
        // The file is whole only once its outermost structure has ended; a
        // file cut short ends inside its last part and those around it.
        const qint64 length = pieces->Length();
        const MimeMessageEnd::TReadAt read = [&pieces](qint64 pos, char *to, qsizetype n) {
            return pieces->Read(pos, to, n);
        };
        // A file that ends inside the message's header holds no part.
        const bool headerEnded = g_mime_parser_get_headers_end(parser) >= 0;
        if (length >= 0 && (!headerEnded || !MimeMessageEnd::StructureEnded(body, length, read, true))) {
            FCutReason = EndsInsideMessage();
            MarkCutParts(*FRoot, length, read, EndsInsidePart());
        }
        MarkShortCmsParts(FRoot, &FCutReason);
        Walk(FRoot, [this](const std::shared_ptr<TMimeBody> &p) {
            p->FileState = FFile;
            if (p->Kind == TMimeBodyKind::Attachment || p->Kind == TMimeBodyKind::InlineImage)
                FAttachments.push_back(p);
            return true;
        });
        FBuilt.store(true);
    }

    std::shared_ptr<TMailFileState> FFile;
    std::optional<QString> FDeclaredTextCharset;
    std::mutex FBuilding;
    std::atomic<bool> FBuilt{false};
    std::atomic<bool> FFailed{false};
    QString FError;
    QString FCutReason;
    std::shared_ptr<TMimeBody> FRoot;
    std::vector<std::shared_ptr<TMimeBody>> FAttachments;
};

namespace {

// The content of an attachment that a source read only in part: the same
// attachment of the whole file, read when it is asked for.
class TCutPartContent : public IPartContent
{
public:
    TCutPartContent(std::shared_ptr<TMimeWholeTree> whole, size_t index) : FWhole(std::move(whole)), FIndex(index) {}

    // Counted once the whole file was read (by Open or ReadWhole): a size
    // is never the reason the whole file is read.
    qint64 Size() override
    {
        const auto part = BuiltPart();
        return part ? part->DecodedSize() : -1;
    }
    qint64 KnownSize() override
    {
        const auto part = BuiltPart();
        return part ? part->KnownDecodedSize() : -1;
    }
    // The part as the whole file holds it, read whole now when it was not
    // yet. Raises EInOutError when it cannot be read whole.
    std::shared_ptr<TMimeBody> WholePart()
    {
        QString error;
        if (!FWhole->Build(error))
            throw EInOutError(QStringLiteral("The attachment cannot be read whole"), QString(), error);
        const auto part = BuiltPart();
        if (!part)
            throw EInOutError(QStringLiteral("The attachment cannot be read whole"), QString(),
                              QStringLiteral("The whole message does not hold it"));
        // The file itself may end inside the part.
        if (!part->CutReason.isEmpty())
            throw EInOutError(QStringLiteral("The attachment cannot be read whole"), QString(), part->CutReason);
        return part;
    }
    std::unique_ptr<QIODevice> Open() override
    {
        const auto part = WholePart();
        if (part->Content())
            return part->Content()->Open();
        // A part the whole file holds in no placed content (an attached
        // message, serialised by the library) is made in memory.
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(part->DecodedData());
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }

    // Why the part the whole file holds is not whole (the file ends inside
    // it); empty when it is, or before the whole file was read.
    QString WholeCutReason() const
    {
        const auto part = BuiltPart();
        return part ? part->CutReason : QString();
    }
    QString WholeFileName() const
    {
        const auto part = BuiltPart();
        return part ? part->FileName : QString();
    }

private:
    // The part, once the whole file was read; none before, or when the
    // whole file lacks it.
    std::shared_ptr<TMimeBody> BuiltPart() const
    {
        if (!FWhole->Built() || FIndex >= FWhole->Attachments().size())
            return nullptr;
        return FWhole->Attachments()[FIndex];
    }

    std::shared_ptr<TMimeWholeTree> FWhole;
    size_t FIndex;
};

} // namespace

TMimeMessage::TMimeMessage()
{
    Clear();
}

TMimeMessage::~TMimeMessage() = default;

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
    FCutReason.clear();
    FWhole.reset();
}

void TMimeMessage::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        Clear();
}

void TMimeMessage::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    SetFileState(FFileState);
    RunAttachmentEvents(AttachmentParts());
}

void TMimeMessage::SetFileState(std::shared_ptr<TMailFileState> state)
{
    FFileState = std::move(state);
    Walk(FRoot, [this](const std::shared_ptr<TMimeBody> &part) {
        part->FileState = FFileState;
        return true;
    });
}

void TMimeMessage::RunAttachmentEvents(const std::vector<std::shared_ptr<TMimeBody>> &Parts, size_t From)
{
    for (size_t i = From; i < Parts.size(); ++i) {
        const std::shared_ptr<TMimeBody> &part = Parts[i];
        bool wantData = false;
        if (OnSaveAttachment)
            OnSaveAttachment(part, wantData);
        if (wantData && OnDataAdded)
            OnDataAdded(part, part->DecodedData());
    }
}

void TMimeMessage::SetSourceLines(const QList<QByteArray> &lines, bool whole)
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
    FSourceIsStart = !whole;
    SetSource(source);
    FSourceIsStart = false;
}

void TMimeMessage::SetSource(const QByteArray &source)
{
    SetSource(TMailSource::FromBytes(source));
}

void TMimeMessage::SetSource(const std::shared_ptr<TMailSource> &sourceBytes)
{
    InitializeMimeLibrary();
    Clear();
    if (!FFileState)
        FFileState = sourceBytes->FileState();
    // The bytes are read in place: the address fields are bounded where they
    // stand and the parser reads the same buffer.
    char *data = sourceBytes->MutableData();
    const qsizetype size = sourceBytes->Size();
    const qsizetype start = MimeSourceStart(data, size);
    // The header block as written. A block of raw 8-bit fields is decoded
    // after the parse, once the text part's charset is known, and the
    // parse's guards change the bytes in place: it is kept as it is.
    const QByteArrayView rawBlock(data + start, MimeHeaderBlockSize(data + start, size - start));
    const bool rawBytes = MailCharset::HasRawHeaderBytes(rawBlock);
    const QByteArray headerBlock = rawBytes ? rawBlock.toByteArray() : QByteArray();
    if (!rawBytes)
        FHeaderLines = MimeHeaderBlockLines(QByteArray::fromRawData(rawBlock.data(), rawBlock.size()));
    MailAddress::BoundHeaderFieldsInPlace(data + start, size - start);
    MailCharset::GuardEncodedWordsInPlace(data + start, size - start);

    auto parsed = std::make_shared<TMimeParsedSource>(sourceBytes);
    GMimeStream *whole = g_mime_stream_mem_new_with_byte_array(sourceBytes->ByteArray());
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(whole), FALSE); // the source owns its bytes
    GMimeStream *stream = g_mime_stream_substream(whole, start, size);
    g_object_unref(whole);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage *message = g_mime_parser_construct_message(parser, MimeParserOptions());
    parsed->Message = message; // the parsed source holds the references now
    parsed->Objects = {parser, stream};

    TParseState state;
    state.Source = parsed;
    // Raw names of the parts are read in the header's charset, else in the
    // one their own bytes and the text part give.
    GMimeObject *body = message ? g_mime_message_get_mime_part(message) : nullptr;
    const MailCharset::THeaderCharsetScope headerCharset(RawTextCharset(headerBlock, body, FDeclaredTextCharset));
    if (rawBytes)
        FHeaderLines = MimeHeaderBlockLines(headerBlock);
    if (message) {
        ReadMessageFields(GMIME_OBJECT(message), *this);
        if (body) {
            FRoot = BuildPart(body, false, 0, state);
            PlaceContents(FRoot, parsed);
        }
    }
    {
        // A message is whole once its outermost structure has ended, not
        // when no part shows a cut. A whole file that ends before that was
        // cut short: the parts it ends inside say so. A file's start (a
        // preview's bound) that ends before that holds the start of its
        // last part: that part, and the parts after it, come from the
        // whole file. A message of one text part is a body, shown from its
        // start.
        const qint64 sourceSize = sourceBytes->Size();
        const MimeMessageEnd::TReadAt read = ReadHeld(data, sourceSize);
        const bool headerInSource = start + rawBlock.size() < size;
        // A file larger than a source holds was cut at that cap, not at
        // its end.
        const bool held = !FSourceIsStart && sourceBytes->Complete()
                          && !(FFileState && FFileState->Size() > TMailSource::MaxBytes);
        if (held) {
            // A file that ends inside the message's header holds no part.
            if (!body || !headerInSource || !MimeMessageEnd::StructureEnded(body, sourceSize, read, true)) {
                FCutReason = EndsInsideMessage();
                MarkCutParts(*FRoot, sourceSize, read, EndsInsidePart());
            }
        } else if (!body || !headerInSource || !MimeMessageEnd::StructureEnded(body, sourceSize, read, false)) {
            QString cutReason = ReadInPart();
            if (body && headerInSource) {
                DropHeaderCutParts(*FRoot, sourceSize);
                MarkCutParts(*FRoot, sourceSize, read, cutReason);
            } else {
                // A header read in part may name another kind of body than
                // the whole one does: the parts all come from the whole file.
                FRoot = std::make_shared<TMimeBody>();
            }
            // A start that ends inside the header has read no part at all.
            const bool oneText = body && headerInSource && FRoot->Parts.empty() && FRoot->Kind == TMimeBodyKind::Text;
            if (!oneText) {
                FCutReason = cutReason;
                if (FFileState) {
                    FWhole = std::make_shared<TMimeWholeTree>(FFileState, FDeclaredTextCharset);
                    if (FWholeLater) {
                        // Each cut attachment reads the whole file when its
                        // content or size is asked for; the rest waits for
                        // ReadWhole, and so does the message's own verdict.
                        FCutReason.clear();
                        const auto parts = AttachmentParts();
                        for (size_t k = 0; k < parts.size(); ++k) {
                            if (parts[k]->CutReason.isEmpty())
                                continue;
                            parts[k]->CutReason.clear();
                            parts[k]->SetContent(std::make_shared<TCutPartContent>(FWhole, k));
                        }
                    } else if (FWhole->Build(cutReason)) {
                        FRoot = FWhole->Root();
                    } else {
                        FWhole.reset();
                        FCutReason = cutReason;
                        // The parts keep the reason the whole could not be read.
                        Walk(FRoot, [&cutReason](const std::shared_ptr<TMimeBody> &part) {
                            if (!part->CutReason.isEmpty())
                                part->CutReason = cutReason;
                            return true;
                        });
                    }
                }
            }
        }
    }
    // Parts whose content comes from the whole file later are judged
    // with the whole file's parts, as are those of a whole file read now.
    if (!(FWhole && FWhole->Built() && FRoot == FWhole->Root()))
        MarkShortCmsParts(FRoot, FWhole ? nullptr : &FCutReason, [](const TMimeBody &part) {
            return dynamic_cast<TCutPartContent *>(part.Content().get()) != nullptr;
        });
    SetFileState(FFileState);
    RunAttachmentEvents(AttachmentParts());
}

bool TMimeMessage::WholePending() const
{
    return FWhole && FWholeLater && !FWhole->Built();
}

bool TMimeMessage::ReadWhole(QString &error)
{
    if (!FWhole)
        return true;
    if (!FWhole->Build(error))
        return false;
    // Sizes that the tape shows are counted here, not where they are shown.
    for (const auto &part : FWhole->Attachments())
        part->DecodedSize();
    return true;
}

bool TMimeMessage::SetEnclosed(const TMimeBody &part)
{
    InitializeMimeLibrary();
    // A part of a file's start reads the whole file for the message it
    // encloses, as it does for its content.
    std::shared_ptr<TMimeBody> whole;
    if (auto *cut = dynamic_cast<TCutPartContent *>(part.Content().get()); cut && !part.HasData())
        whole = cut->WholePart();
    const TMimeBody &enclosing = whole ? *whole : part;
    GMimeObject *obj = TMimePartBuilder::Object(enclosing);
    const std::shared_ptr<TMimeParsedSource> source = enclosing.FSource;
    if (enclosing.HasData() || !obj || !GMIME_IS_MESSAGE_PART(obj) || !source || (!source->Pieces && !source->Bytes)
        || !enclosing.CutReason.isEmpty())
        return false;
    GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    GMimeObject *body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
    if (!body)
        return false;
    Clear();
    // The header block as the file holds it, from the enclosed message's
    // first field.
    QByteArray block;
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(inner));
    if (headers && g_mime_header_list_get_count(headers) > 0)
        block = HeaderBlockAt(*source, g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, 0)));
    const MailCharset::THeaderCharsetScope headerCharset(RawTextCharset(block, body, std::nullopt));
    FHeaderLines = MimeHeaderBlockLines(block);
    ReadMessageFields(GMIME_OBJECT(inner), *this);
    // The parts are those of the whole file's parse, their content in its
    // pieces or its bytes: nothing of the enclosed message is copied.
    TParseState state;
    state.Source = source;
    FRoot = BuildPart(body, false, 0, state);
    PlaceContents(FRoot, source);
    SetFileState(enclosing.FileState);
    RunAttachmentEvents(AttachmentParts());
    return true;
}

QString TMimeMessage::CutReason() const
{
    if (FWhole)
        return FWhole->CutReason();
    return FCutReason;
}

void TMimeMessage::AdoptWholeReasons()
{
    if (!FWhole || !FWhole->Built())
        return;
    for (const auto &part : AttachmentParts())
        if (const auto cut = std::dynamic_pointer_cast<TCutPartContent>(part->Content())) {
            part->CutReason = cut->WholeCutReason();
            // An enclosed message is named by its subject, which the start
            // may not have held.
            if (const QString name = cut->WholeFileName(); !name.isEmpty())
                part->FileName = name;
        }
}

std::vector<std::shared_ptr<TMimeBody>> TMimeMessage::WholeAttachmentParts() const
{
    if (FWhole && FWhole->Built())
        return FWhole->Attachments();
    return AttachmentParts();
}

QStringList TMimeMessage::HeaderSource() const
{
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
    if (Date != 0)
        lines << QStringLiteral("Date: ")
                     + TDateTimeToDateTime(Date).toString(QStringLiteral("ddd, d MMM yyyy HH:mm:ss"));
    return lines;
}

QString TMimeMessage::RawHeader(const QString &name) const
{
    return MimeRawHeader(FHeaderLines, name);
}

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
    // A lone text part of another kind is the text, but an HTML one is the
    // HTML body: its markup is no text to read.
    const auto plain = [](const std::shared_ptr<TMimeBody> &p) {
        return p->Kind == TMimeBodyKind::Text
               && p->ContentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) != 0;
    };
    if (FRoot && plain(FRoot))
        return FRoot;
    if (FRoot && FRoot->Kind == TMimeBodyKind::Container && FRoot->Parts.size() == 1 && plain(FRoot->Parts.front()))
        return FRoot->Parts.front();
    return nullptr;
}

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

bool TMimeMessage::AttachmentFollowsBodies() const
{
    const std::shared_ptr<TMimeBody> text = TextBody();
    const std::shared_ptr<TMimeBody> html = HtmlBody();
    if (!text && !html)
        return false;
    int bodiesLeft = (text ? 1 : 0) + (html && html != text ? 1 : 0);
    bool follows = false;
    Walk(FRoot, [&](const std::shared_ptr<TMimeBody> &p) {
        if (p == text || p == html)
            --bodiesLeft;
        else if (bodiesLeft == 0 && (p->Kind == TMimeBodyKind::Attachment || p->Kind == TMimeBodyKind::InlineImage)
                 && p->EncodedSize > 0
                 // A delivery notification is never listed: it settles no
                 // attachment flag.
                 && !IsDeliveryNotificationType(p->ContentType))
            follows = true;
        return !follows;
    });
    return follows;
}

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

void TMimeMessage::Build(const QString &plainText, const QString &htmlText, const QStringList &attachNames,
                         const QStringList &pictureNames)
{
    auto textPart = [](const char *type, const QString &text) {
        auto p = std::make_shared<TMimeBody>();
        p->Kind = TMimeBodyKind::Text;
        p->ContentType = QLatin1String(type);
        p->CharSet = QStringLiteral("utf-8");
        p->SetLines(SplitLines(text));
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
