/*
 * Builds a MIME message from the mail model with GMime and writes it out as bytes. The constructor
 * runs a TBuilder, which first assembles the tree of body and attachment parts and then adds the
 * header fields; attached messages are built the same way by nested builders, down to a depth
 * limit. Ownership follows GMime's reference counts: the builder holds one reference to each part
 * until the message holds the tree, and TMailInfo owns the finished message. ToBytes and
 * SaveToStream serialise it and can be called repeatedly.
 */
#include "tasks/MailEMLInfo.h"
#include "text/BodyCharset.h"
#include "Exceptions.h"
#include "model/MailMsgObj.h"
#include "mime/MimeMessage.h"
#include "xDateFormat.h"

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <vector>

namespace {

// A text for a header: no CR, LF or NUL can end the line it goes on.
QByteArray HeaderText(const QString &s)
{
    QString t = s;
    for (QChar &c : t)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    return t.toUtf8();
}

// Line ends of a text body as CR LF.
QByteArray BodyBytes(const QString &s)
{
    QString t = s;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    t.replace(u'\n', QLatin1String("\r\n"));
    return t.toUtf8();
}

void SetContent(GMimePart *part, const QByteArray &data)
{
    // The memory stream copies the buffer, so data may go away afterwards. Part and wrapper each
    // take a reference of their own, which is why both local ones are dropped below.
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
    GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_object_unref(stream);
}

GMimeObject *TextPart(const char *subtype, const QString &text)
{
    GMimePart *part = g_mime_part_new_with_type("text", subtype);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
    SetContent(part, BodyBytes(text));
    // The best encoding is found by scanning the content, so this must follow SetContent. The
    // constraint keeps the written part to 7-bit bytes.
    g_mime_part_set_content_encoding(part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(part);
}

QByteArray ReadContent(const std::shared_ptr<IMailAttach> &attach)
{
    // A refused read raises instead of writing a shortened attachment; the exception passes
    // through Build, which frees the parts made so far.
    QByteArray data;
    if (!ReadAttachContent(attach, data, TMailInfo::MaxAttachBytes))
        throw Exception(QStringLiteral("Attachment \"%1\" is too large to write").arg(attach->FileName()));
    return data;
}

// "type/subtype" of a content type text; application/octet-stream when it
// names none.
void SplitType(const QString &contentType, QByteArray &type, QByteArray &subtype)
{
    // Parameters are cut off first: "Text/HTML; charset=x" gives "text" and "html". "image" has no
    // slash and "a/b/c" has one in its subtype, so both end as application/octet-stream.
    const QString main = contentType.section(u';', 0, 0).trimmed().toLower();
    const int slash = int(main.indexOf(u'/'));
    type = slash > 0 ? main.left(slash).toLatin1() : QByteArray();
    subtype = slash > 0 ? main.mid(slash + 1).toLatin1() : QByteArray();
    auto token = [](const QByteArray &s) {
        if (s.isEmpty())
            return false;
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$&-^_.+", c)))
                return false;
        return true;
    };
    if (!token(type) || !token(subtype)) {
        type = "application";
        subtype = "octet-stream";
    }
}

QString ReplaceExt(const QString &name, const QString &ext)
{
    // A dot in first place is part of the name, not the start of an extension: "note.msg" becomes
    // "note.eml", but ".msg" becomes ".msg.eml".
    const int dot = int(name.lastIndexOf(u'.'));
    return (dot > 0 ? name.left(dot) : name) + ext;
}

// Returns null or a list with at least one address, so callers may take address 0 unchecked. The
// caller owns the list and must unref it.
InternetAddressList *Parse(const QString &text)
{
    const QByteArray guarded = MailCharset::GuardEncodedWords(HeaderText(text));
    InternetAddressList *parsed = internet_address_list_parse(nullptr, guarded.constData());
    if (parsed && internet_address_list_length(parsed) == 0) {
        g_object_unref(parsed);
        return nullptr;
    }
    return parsed;
}

void AddMailbox(InternetAddressList *list, const QString &name, const QString &email)
{
    InternetAddress *a = internet_address_mailbox_new(HeaderText(name).constData(), HeaderText(email).constData());
    internet_address_set_charset(a, "utf-8");
    // The list takes its own reference, so the local one is released.
    internet_address_list_add(list, a);
    g_object_unref(a);
}

// A recipient as an address: its caption as display name and its address.
// A caption that is an address text itself ("Name <a@b>", "a@b") lends only
// its name; a caption that is anything else stays a quoted display name, so
// that no caption can add recipients of its own.
void AddAddress(InternetAddressList *list, const std::shared_ptr<IMailRecipient> &r)
{
    if (!r)
        return;
    const QString caption = r->Caption().trimmed();
    const QString email = r->EMail().trimmed();
    if (email.contains(u'@')) {
        QString name = caption;
        if (caption.contains(u'@')) {
            // With the address known, the caption can give no more than a name. "Ann <a@b>" parses
            // to one mailbox and yields "Ann". "a@b, c@d" parses to two, so the recipient's own
            // name is used, or the whole caption as display name if that name is empty or holds an
            // "@".
            name = r->Name().contains(u'@') ? QString() : r->Name();
            if (InternetAddressList *parsed = Parse(caption)) {
                InternetAddress *first = internet_address_list_get_address(parsed, 0);
                if (internet_address_list_length(parsed) == 1 && INTERNET_ADDRESS_IS_MAILBOX(first))
                    name = QString::fromUtf8(internet_address_get_name(first));
                else if (name.isEmpty())
                    name = caption;
                g_object_unref(parsed);
            }
            // A name that merely repeats the address is dropped, so that "a@b" is not written as a
            // name before itself.
            if (name.compare(email, Qt::CaseInsensitive) == 0)
                name.clear();
        }
        AddMailbox(list, name, email);
        return;
    }
    // Here EMail holds no "@", so the caption is the one source of an address and whatever
    // addresses it parses to are taken over. Appending references each address, so the parsed list
    // can be released.
    if (caption.contains(u'@')) {
        if (InternetAddressList *parsed = Parse(caption)) {
            internet_address_list_append(list, parsed);
            g_object_unref(parsed);
            return;
        }
    }
    // No usable address: a name alone still names the recipient.
    if (email.isEmpty() || caption.compare(email, Qt::CaseInsensitive) == 0)
        AddMailbox(list, QString(), caption.isEmpty() ? email : caption);
    else
        AddMailbox(list, caption, email);
}

// Fields that describe the body or that the writer sets from the model.
bool IsOwnField(const QByteArray &name)
{
    // Copying these from the raw block would double the fields Headers sets, or describe the
    // encoding and boundaries of the source instead of the parts built here.
    const QByteArray n = name.toLower();
    return n.startsWith("content-") || n == "mime-version" || n == "subject" || n == "from" || n == "to"
           || n == "cc" || n == "bcc" || n == "date";
}

// The fields of a raw header block, unfolded and decoded, in order.
std::vector<std::pair<QByteArray, QString>> ParseHeaders(const QString &raw)
{
    std::vector<std::pair<QByteArray, QString>> out;
    if (raw.trimmed().isEmpty())
        return out;
    QByteArray bytes = raw.toUtf8();
    bytes.replace("\r\n", "\n");
    // A blank line would end the block early: the header block is read as
    // a whole.
    while (bytes.contains("\n\n"))
        bytes.replace("\n\n", "\n");
    // Repeating the replacement matters, as one pass turns three line feeds into two. The blank
    // line added here then ends the block, and the parser sees a message with an empty body.
    bytes = MailCharset::GuardEncodedWords(bytes.trimmed() + "\n\n");
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    if (msg) {
        GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(msg));
        const int n = list ? g_mime_header_list_get_count(list) : 0;
        for (int i = 0; i < n; ++i) {
            GMimeHeader *h = g_mime_header_list_get_header_at(list, i);
            // Decoded as every reader decodes header text (the library's
            // own decoding loses the words after a padded one).
            const char *raw = g_mime_header_get_raw_value(h);
            // Name and raw value belong to the parsed message, so both are copied or decoded
            // before it is released.
            out.emplace_back(QByteArray(g_mime_header_get_name(h)),
                             MailCharset::DecodeHeader(QByteArray(raw ? raw : "")));
        }
        g_object_unref(msg);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return out;
}

// Builds one message; each nested message gets a builder of its own with the depth raised by one.
// The callbacks are held by reference, so a builder must not outlive the call that supplied them.
class TBuilder
{
public:
    TBuilder(const TInlinePictureTest &test, const TMessageRefused &refused, int depth)
        : FTest(test), FRefused(refused), FDepth(depth)
    {
    }

    GMimeMessage *Build(const std::shared_ptr<IMailMessage> &msg)
    {
        GMimeMessage *m = g_mime_message_new(TRUE);
        try {
            // The message takes its own reference to the root part, and each multipart holds its
            // children, so the builder's references can go once this returns. Clearing FOwned
            // before Headers runs keeps the catch block from releasing the same parts twice if a
            // header raises.
            g_mime_message_set_mime_part(m, Body(msg));
            for (GMimeObject *o : FOwned)
                g_object_unref(o);
            FOwned.clear();
            Headers(m, msg);
        } catch (...) {
            for (GMimeObject *o : FOwned)
                g_object_unref(o);
            g_object_unref(m);
            throw;
        }
        return m;
    }

private:
    GMimeObject *Keep(GMimeObject *o)
    {
        // Every part made here is registered, whether or not it ends up in the tree; one left out
        // is then freed with the rest.
        FOwned.push_back(o);
        return o;
    }

    GMimeObject *AttachmentPart(const std::shared_ptr<IMailAttach> &a, bool inlinePicture)
    {
        const std::shared_ptr<IMailMessage> inner = AttachedMessageOrNone(a, FRefused);
        // Whatever fails this test goes on below as plain bytes: attachments that are no message,
        // fake messages, and messages at the depth limit, which also ends the recursion.
        if (inner && !Supports<IFakeMailMessage>(inner) && FDepth < TMailInfo::MaxDepth) {
            TBuilder nested(FTest, FRefused, FDepth + 1);
            GMimeMessage *im = nested.Build(inner);
            GMimeMessagePart *mp = g_mime_message_part_new_with_message("rfc822", im);
            // The message part has its own reference to the nested message. That part alone is
            // kept, and releasing it releases the message inside.
            g_object_unref(im);
            const QByteArray name = HeaderText(ReplaceExt(a->FileName(), QStringLiteral(".eml"))).constData();
            g_mime_object_set_content_disposition_parameter(GMIME_OBJECT(mp), "filename", name.constData());
            g_mime_object_set_disposition(GMIME_OBJECT(mp), "attachment");
            g_mime_object_set_content_type_parameter(GMIME_OBJECT(mp), "name", name.constData());
            return Keep(GMIME_OBJECT(mp));
        }
        QByteArray type, subtype;
        // A real message written as bytes is labelled message/rfc822 when the attachment states no
        // type of its own.
        SplitType(inner ? (a->ContentType().isEmpty() ? QStringLiteral("message/rfc822") : a->ContentType())
                        : a->ContentType(),
                  type, subtype);
        GMimePart *part = g_mime_part_new_with_type(type.constData(), subtype.constData());
        // Registered before the content is read, because ReadContent may raise and the part would
        // otherwise leak.
        Keep(GMIME_OBJECT(part));
        SetContent(part, ReadContent(a));
        if (!a->FileName().isEmpty())
            g_mime_part_set_filename(part, HeaderText(a->FileName()).constData());
        g_mime_object_set_disposition(GMIME_OBJECT(part), inlinePicture ? "inline" : "attachment");
        const QString cid = a->ContentID().trimmed();
        if (!cid.isEmpty()) {
            QString id = cid;
            // GMime puts the angle brackets around the id itself, so "<x@y>" is passed as "x@y".
            if (id.startsWith(u'<') && id.endsWith(u'>'))
                id = id.mid(1, id.size() - 2);
            g_mime_part_set_content_id(part, HeaderText(id).constData());
        }
        // Text may stay readable when its bytes allow it; other types are written as base64
        // whatever they contain. As in TextPart, the content must be set already.
        g_mime_part_set_content_encoding(part, type == "text" ? g_mime_part_get_best_content_encoding(
                                                                    part, GMIME_ENCODING_CONSTRAINT_7BIT)
                                                              : GMIME_CONTENT_ENCODING_BASE64);
        return GMIME_OBJECT(part);
    }

    GMimeObject *Multipart(const char *subtype, const std::vector<GMimeObject *> &parts)
    {
        GMimeMultipart *mp = g_mime_multipart_new_with_subtype(subtype);
        Keep(GMIME_OBJECT(mp));
        for (GMimeObject *p : parts)
            g_mime_multipart_add(mp, p);
        return GMIME_OBJECT(mp);
    }

    // Nests the parts from the inside out. Text, HTML, one inline picture and one file give
    // mixed(related(alternative(plain, html), picture), file); a level with nothing to hold is
    // left out.
    GMimeObject *Body(const std::shared_ptr<IMailMessage> &msg)
    {
        const QString text = msg->Body(mbtText);
        const QString html = msg->Body(mbtHTML);
        std::vector<GMimeObject *> related, attaches;
        if (const std::shared_ptr<IMailAttachList> list = msg->Attaches()) {
            for (int i = 0; i < list->Count(); ++i) {
                const std::shared_ptr<IMailAttach> a = list->GetAttach(i);
                if (!a)
                    continue;
                // Without an HTML body nothing can refer to a picture, so the test is not asked
                // and the picture becomes an ordinary attachment.
                const bool inlinePicture = !html.isEmpty() && FTest && FTest(msg, a);
                (inlinePicture ? related : attaches).push_back(AttachmentPart(a, inlinePicture));
            }
        }
        GMimeObject *body = nullptr;
        if (html.isEmpty()) {
            body = Keep(TextPart("plain", text));
            if (!attaches.empty() || !related.empty()) {
                std::vector<GMimeObject *> parts;
                // An empty text is left out when there are attachments; a message with neither
                // still gets the empty plain part, since it needs some body.
                if (!text.isEmpty())
                    parts.push_back(body);
                parts.insert(parts.end(), related.begin(), related.end());
                parts.insert(parts.end(), attaches.begin(), attaches.end());
                return Multipart("mixed", parts);
            }
            return body;
        }
        GMimeObject *htmlPart = Keep(TextPart("html", html));
        if (text.isEmpty() && related.empty() && attaches.empty())
            return htmlPart;
        // As soon as HTML is joined by anything else, a plain part is written too, with a fixed
        // text if the message has none.
        GMimeObject *textPart = Keep(TextPart("plain", text.isEmpty() ? QString::fromLatin1(TMailInfo::NoHtmlText) : text));
        // In an alternative the last part is the preferred one, so HTML must follow the plain
        // text.
        body = Multipart("alternative", {textPart, htmlPart});
        if (!related.empty()) {
            std::vector<GMimeObject *> parts{body};
            parts.insert(parts.end(), related.begin(), related.end());
            body = Multipart("related", parts);
            // The parameter names the type of the root part, which is the first one, so it has to
            // change if another part is put there.
            g_mime_object_set_content_type_parameter(body, "type", "multipart/alternative");
        }
        if (!attaches.empty()) {
            std::vector<GMimeObject *> parts{body};
            parts.insert(parts.end(), attaches.begin(), attaches.end());
            body = Multipart("mixed", parts);
        }
        return body;
    }

    void Headers(GMimeMessage *m, const std::shared_ptr<IMailMessage> &msg)
    {
        GMimeObject *o = GMIME_OBJECT(m);
        for (const auto &[name, value] : ParseHeaders(msg->Headers())) {
            if (IsOwnField(name))
                continue;
            // Decoding can bring back line ends that were hidden in an encoded word, so the value
            // is cleaned again before it becomes a header line.
            g_mime_object_append_header(o, name.constData(), HeaderText(value).constData(), "utf-8");
        }
        g_mime_message_set_subject(m, HeaderText(msg->Subject()).constData(), "utf-8");
        if (const std::shared_ptr<IMailRecipient> sender = msg->Sender();
            sender && !(sender->Caption().isEmpty() && sender->EMail().isEmpty()))
            AddAddress(g_mime_message_get_from(m), sender);
        const std::pair<TMailRecipientType, GMimeAddressType> kinds[] = {
            {mrtTo, GMIME_ADDRESS_TYPE_TO}, {mrtCC, GMIME_ADDRESS_TYPE_CC}, {mrtBCC, GMIME_ADDRESS_TYPE_BCC}};
        for (const auto &[kind, type] : kinds) {
            const std::shared_ptr<IMailRecipientList> list = msg->Recipients(kind);
            if (!list || list->Count() == 0)
                continue;
            // The message owns this list; it is filled in place and must not be released here.
            InternetAddressList *target = g_mime_message_get_addresses(m, type);
            for (int i = 0; i < list->Count(); ++i)
                AddAddress(target, list->GetRecipient(i));
        }
        const TDateTime sent = msg->Date(mdClientSubmit);
        // Zero means the message has no submit date, and then none is set: a Date field in the raw
        // headers was skipped by IsOwnField.
        if (sent != 0) {
            const QDateTime local = QDateTimeFromDateTime(sent);
            GDateTime *date = g_date_time_new_from_unix_local(local.toSecsSinceEpoch());
            // GLib returns null for a time it cannot represent; the message is then written
            // without this date.
            if (date) {
                g_mime_message_set_date(m, date);
                g_date_time_unref(date);
            }
        }
    }

    const TInlinePictureTest &FTest;
    const TMessageRefused &FRefused;
    const int FDepth;
    // Parts made here hold one reference until the message holds its own.
    std::vector<GMimeObject *> FOwned;
};

} // namespace

TMailInfo::TMailInfo(const std::shared_ptr<IMailMessage> &Msg, TInlinePictureTest InlineTest, int Depth,
                     TMessageRefused Refused)
{
    // The library must be initialised before the builder makes its first object. If Build raises,
    // this object's destructor does not run, so Build releases its own message.
    InitializeMimeLibrary();
    TBuilder builder(InlineTest, Refused, Depth);
    FMessage = reinterpret_cast<_GMimeMessage *>(builder.Build(Msg));
}

TMailInfo::~TMailInfo()
{
    if (FMessage)
        g_object_unref(FMessage);
}

QByteArray TMailInfo::ToBytes() const
{
    GMimeStream *stream = g_mime_stream_mem_new();
    GMimeFormatOptions *options = g_mime_format_options_new();
    // Written with CR LF line ends, as mail files have them, on every platform.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(GMIME_OBJECT(FMessage), options, stream);
    g_mime_format_options_free(options);
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    // The array belongs to the stream, so its bytes are copied before the stream is released.
    QByteArray out(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
    g_object_unref(stream);
    return out;
}

void TMailInfo::SaveToStream(QIODevice &Stream) const
{
    // The whole message is serialised in memory first, so an error in building it cannot leave a
    // part of it in the stream; a short write raises.
    const QByteArray bytes = ToBytes();
    if (Stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Cannot write the message: ") + Stream.errorString());
}
