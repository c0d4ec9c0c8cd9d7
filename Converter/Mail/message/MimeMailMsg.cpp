#include "message/MimeMailMsg.h"

#include "message/CleverMailMsg.h"
#include "Exceptions.h"
#include "message/FileMailMsg.h"
#include "model/MailStringList.h"
#include "text/MimeBase64.h"
#include "mime/BerStatedEnd.h"
#include "mime/MimeMessage.h"
#include "xFileUtil.h"


#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

struct TCmsFree
{
    void operator()(CMS_ContentInfo *cms) const { CMS_ContentInfo_free(cms); }
};
using TCmsPtr = std::unique_ptr<CMS_ContentInfo, TCmsFree>;

struct TBioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using TBioPtr = std::unique_ptr<BIO, TBioFree>;

// Only the layers and their content are read here, never a key. Decoding
// under a library context without algorithms leaves each certificate's
// public key undecoded (its bytes are kept): with the default providers, the
// search for a key decoder is about a million instructions a certificate,
// more than all the rest of a signed mail. Null when the context cannot be
// made (the default context is used then).
OSSL_LIB_CTX *StructureOnlyContext()
{
    static OSSL_LIB_CTX *const context = [] {
        OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
        // A provider loaded by name keeps the default ones from being
        // loaded as fallbacks; "null" offers no algorithm at all.
        if (c && !OSSL_PROVIDER_load(c, "null")) {
            OSSL_LIB_CTX_free(c);
            c = nullptr;
        }
        ERR_clear_error();
        return c;
    }();
    return context;
}

TCmsPtr ParseDer(const QByteArray &data)
{
    if (data.isEmpty())
        return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.constData());
    CMS_ContentInfo *made = nullptr;
    if (OSSL_LIB_CTX *context = StructureOnlyContext())
        made = CMS_ContentInfo_new_ex(context, nullptr);
    // A structure that does not decode is freed (and the pointer cleared)
    // by the decoder; one that does is the answer.
    CMS_ContentInfo *decoded = d2i_CMS_ContentInfo(made ? &made : nullptr, &p, long(data.size()));
    if (!decoded)
        CMS_ContentInfo_free(made);
    ERR_clear_error();
    return TCmsPtr(decoded);
}

TCmsPtr ParsePem(const QByteArray &data)
{
    if (!data.contains("-----BEGIN"))
        return nullptr;
    TBioPtr bio(BIO_new_mem_buf(data.constData(), int(data.size())));
    char *name = nullptr, *header = nullptr;
    unsigned char *der = nullptr;
    long length = 0;
    QByteArray bytes;
    if (bio && PEM_read_bio(bio.get(), &name, &header, &der, &length) == 1)
        bytes = QByteArray(reinterpret_cast<const char *>(der), qsizetype(length));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(der);
    ERR_clear_error();
    return ParseDer(bytes);
}

// Text that is nothing but base64 (and white space) is decoded.
std::optional<QByteArray> Base64Text(const QByteArray &data)
{
    QByteArray compact;
    compact.reserve(data.size());
    for (char c : data) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                        || c == '/' || c == '=';
        if (!ok)
            return std::nullopt;
        compact.append(c);
    }
    if (compact.size() < 16)
        return std::nullopt;
    // Decoded as every other base64 of mail (pieces each padded, joined).
    QByteArray result(TBase64Decoder::MaxDecoded(compact.size()), Qt::Uninitialized);
    TBase64Decoder decoder;
    qsizetype n = decoder.Decode(compact.constData(), compact.size(), result.data());
    n += decoder.Finish(result.data() + n);
    result.resize(n);
    return result;
}

// Whether CMS data (DER or BER, or PEM or base64 text of it) stops before
// the end its structure states: the start of a structure only, whatever of
// it would decode. Bytes that are no such structure are not short.
bool CmsBytesEndShort(const QByteArray &data)
{
    const auto walk = [](const QByteArray &der) {
        TBerStatedEnd end;
        end.Feed(der.constData(), der.size());
        return end.EndsShort();
    };
    if (!data.isEmpty() && data.front() == '\x30')
        return walk(data);
    qsizetype begin = 0;
    while (begin < data.size() && QByteArrayView(" \t\r\n").contains(data[begin]))
        ++begin;
    if (QByteArrayView(data).sliced(begin).startsWith("-----BEGIN")) {
        // Text cut before its end line holds the start of a structure.
        const qsizetype end = data.indexOf("-----END", begin);
        if (end < 0)
            return true;
        const qsizetype body = data.indexOf('\n', begin);
        if (body < 0 || body > end)
            return false;
        if (const auto decoded = Base64Text(data.mid(body + 1, end - body - 1)))
            return walk(*decoded);
        return false;
    }
    if (const auto decoded = Base64Text(data); decoded && !decoded->isEmpty() && decoded->front() == '\x30')
        return walk(*decoded);
    return false;
}

TCmsPtr ParseCms(const QByteArray &data)
{
    if (TCmsPtr cms = ParseDer(data))
        return cms;
    if (TCmsPtr cms = ParsePem(data))
        return cms;
    if (const auto decoded = Base64Text(data))
        return ParseDer(*decoded);
    return nullptr;
}

QByteArray OctetBytes(const ASN1_OCTET_STRING *s)
{
    if (!s)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

bool IsPkcs7Type(const QString &contentType)
{
    const QString t = contentType.toLower();
    return t == QLatin1String("application/pkcs7-mime") || t == QLatin1String("application/x-pkcs7-mime");
}

} // namespace

QString EncryptedMessageText()
{
    return QStringLiteral("This message is encrypted");
}

bool IsMimeEntity(const QByteArray &data)
{
    qsizetype i = 0;
    while (i < data.size() && data[i] > ' ' && data[i] < 127 && data[i] != ':')
        ++i;
    if (i == 0)
        return false;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t'))
        ++i;
    return i < data.size() && data[i] == ':';
}

namespace {

void CollectLeaves(const std::shared_ptr<TMimeBody> &part, std::vector<std::shared_ptr<TMimeBody>> &out, int depth)
{
    if (!part || depth > TMimeMessage::MaxDepth)
        return;
    if (part->Kind != TMimeBodyKind::Container) {
        out.push_back(part);
        return;
    }
    for (const auto &child : part->Parts)
        CollectLeaves(child, out, depth + 1);
}

// Parses MIME text, keeping the data of every attachment part.
std::unique_ptr<TMimeMessage> ParseMime(const QByteArray &source, std::map<const TMimeBody *, QByteArray> &data)
{
    auto mime = std::make_unique<TMimeMessage>();
    mime->OnSaveAttachment = [](const std::shared_ptr<TMimeBody> &, bool &wantData) { wantData = true; };
    mime->OnDataAdded = [&data](const std::shared_ptr<TMimeBody> &part, const QByteArray &bytes) {
        data[part.get()] = bytes;
    };
    mime->SetSource(source);
    mime->OnSaveAttachment = nullptr;
    mime->OnDataAdded = nullptr;
    return mime;
}

} // namespace

TSMimePayload UnwrapSMimePayload(const QByteArray &data, QByteArray *contentBuffer)
{
    TSMimePayload result;
    result.Content = data;
    QByteArray current = data;
    // Signed data may wrap further CMS layers; a few levels are enough for
    // any real message and keep a crafted file from nesting without end.
    for (int level = 0; level < 8; ++level) {
        TCmsPtr cms = ParseCms(current);
        if (!cms)
            return result;
        const int nid = OBJ_obj2nid(CMS_get0_type(cms.get()));
        if (nid == NID_pkcs7_enveloped || nid == NID_id_smime_ct_authEnvelopedData || nid == NID_pkcs7_encrypted) {
            result.Kind = TSMimePayload::Encrypted;
            result.Content.clear();
            return result;
        }
        if (nid != NID_pkcs7_signed && nid != NID_pkcs7_data)
            return result;
        ASN1_OCTET_STRING **content = CMS_get0_content(cms.get());
        if (contentBuffer && content && *content) {
            // Into the caller's buffer, whose room is used again: nothing
            // else holds it once the layer before is let go (the structure
            // decoded holds its own bytes).
            current = QByteArray();
            result.Content = QByteArray();
            const qsizetype size = ASN1_STRING_length(*content);
            if (contentBuffer->capacity() < size)
                *contentBuffer = QByteArray(size, Qt::Uninitialized); // the old bytes are not kept
            else
                contentBuffer->resize(size);
            std::memcpy(contentBuffer->data(), ASN1_STRING_get0_data(*content), size_t(size));
            current = *contentBuffer;
        } else {
            current = content ? OctetBytes(*content) : QByteArray();
        }
        result.Kind = TSMimePayload::Signed;
        result.Content = current;
        const ASN1_OBJECT *inner = CMS_get0_eContentType(cms.get());
        if (nid == NID_pkcs7_data || !inner || OBJ_obj2nid(inner) == NID_pkcs7_data)
            return result;
    }
    return result;
}

namespace {

// A part of the payload that the message lists as an attachment.
bool IsListedPart(const QString &contentDisposition, const QString &contentID)
{
    return !contentDisposition.isEmpty() || !contentID.isEmpty();
}

} // namespace

bool SMimePayloadListsParts(const QByteArray &data)
{
    const TSMimePayload payload = UnwrapSMimePayload(data);
    if (payload.Kind == TSMimePayload::Encrypted || (!payload.Content.isEmpty() && !IsMimeEntity(payload.Content)))
        return true; // the data itself, kept as a file
    TMimeMessage mime;
    mime.SetSource(payload.Content);
    std::vector<std::shared_ptr<TMimeBody>> leaves;
    CollectLeaves(mime.Root(), leaves, 0);
    for (const auto &leaf : leaves)
        if (IsListedPart(leaf->ContentDisposition, leaf->ContentID))
            return true;
    return false;
}

TMimeFileMsg::TMimeFileMsg(const QString &fileName, QIODevice &stream, const std::shared_ptr<IMailMessage> &outer)
    : FFileName(fileName)
{
    if (!stream.isSequential())
        stream.seek(0);
    const QByteArray bytes = stream.readAll();
    TSMimePayload payload = UnwrapSMimePayload(bytes);
    // The S/MIME data as it came, with its name: kept as a file when its
    // content is no MIME entity.
    QByteArray wrapped = bytes;
    QString wrappedName = outer ? QStringLiteral("smime.p7m") : fileName;

    std::map<const TMimeBody *, QByteArray> plainData;
    std::unique_ptr<TMimeMessage> plain; // the bytes parsed as the content itself
    if (!outer && payload.Kind == TSMimePayload::Plain && IsMimeEntity(bytes)) {
        // A file opened directly may be the whole S/MIME message: its one
        // pkcs7-mime part is the payload and its header the envelope.
        plain = ParseMime(bytes, plainData);
        const auto attachments = plain->AttachmentParts();
        if (attachments.size() == 1
            && (IsPkcs7Type(attachments.front()->ContentType)
                || attachments.front()->FileName.compare(QLatin1String("smime.p7m"), Qt::CaseInsensitive) == 0)) {
            wrapped = plainData[attachments.front().get()];
            if (!attachments.front()->FileName.isEmpty())
                wrappedName = attachments.front()->FileName;
            payload = UnwrapSMimePayload(wrapped);
            FMime = std::move(plain);
        }
    }

    // Data that stops before the end its structure states is the start of
    // the S/MIME message, not the message: what would unwrap of it (signed
    // content streamed before its signatures) is not read as whole.
    if (CmsBytesEndShort(wrapped)) {
        const QString reason = QStringLiteral("The mail file ends inside the message");
        throw EInvalidMailFormat(fileName.isEmpty() ? reason : reason + QStringLiteral(": ") + fileName);
    }

    const QByteArray &content = plain ? bytes : payload.Content;
    if (payload.Kind != TSMimePayload::Encrypted && !content.isEmpty() && !IsMimeEntity(content) && !outer && !FMime)
        throw EInvalidMailFormat(QStringLiteral("Cannot determine format of file ") + fileName);

    if (outer)
        TakeEnvelope(*outer);
    FBody[mbtRTF] = QString();
    // The S/MIME data as the file attachment it came as.
    const auto keepWrapped = [&](const QString &name) {
        auto part = std::make_shared<TMimeFilePart>();
        part->ContentType = QStringLiteral("application/pkcs7-mime");
        part->ContentDisposition = QStringLiteral("attachment");
        part->FileName = name;
        part->Data = std::make_shared<QBuffer>();
        part->Data->setData(wrapped);
        part->Data->open(QIODevice::ReadOnly);
        FParts.push_back(part);
    };
    if (payload.Kind == TSMimePayload::Encrypted) {
        FEncrypted = true;
        FBody[mbtText] = EncryptedMessageText();
        FBody[mbtHTML] = QStringLiteral("<h1 style=\"color:red\">This message is encrypted</h1>");
        // What cannot be shown can still be saved, and a copy of the message
        // (EML, PDF) can still be decrypted by whoever holds the key.
        keepWrapped(wrappedName.isEmpty() ? QStringLiteral("smime.p7m") : ExtractNameAnySlash(wrappedName));
    } else if (plain) {
        // No S/MIME after all: the parse above is the content's own.
        Decode(std::move(plain), plainData);
    } else if (!content.isEmpty() && !IsMimeEntity(content)) {
        // Not a message (a signed document, or no CMS at all): the data
        // stays the file attachment it came as.
        keepWrapped(wrappedName);
    } else {
        std::map<const TMimeBody *, QByteArray> data;
        auto mime = ParseMime(payload.Content, data);
        Decode(std::move(mime), data);
    }
    if (!outer && FMime) {
        TCleverMailMessage envelope(std::weak_ptr<IMailInterface>(), FMime.get());
        TakeEnvelope(envelope);
    }
}

void TMimeFileMsg::TakeEnvelope(IMailMessage &from)
{
    FDate = from.Date(mdClientSubmit);
    FHeaders = from.Headers();
    FSubject = from.Subject();
    FSenderIP = from.SenderIP();
    FSender = from.Sender();
    for (int t = mrtOriginator; t <= mrtUnknown; ++t)
        FRecipients[t] = from.Recipients(TMailRecipientType(t));
}

TMimeFileMsg::~TMimeFileMsg() = default;

void TMimeFileMsg::Decode(std::unique_ptr<TMimeMessage> mime, std::map<const TMimeBody *, QByteArray> &data)
{
    std::vector<std::shared_ptr<TMimeBody>> leaves;
    CollectLeaves(mime->Root(), leaves, 0);
    for (const auto &leaf : leaves) {
        auto part = std::make_shared<TMimeFilePart>();
        part->ContentType = leaf->ContentType;
        part->ContentDisposition = leaf->ContentDisposition;
        part->ContentID = leaf->ContentID;
        part->FileName = leaf->FileName.isEmpty() ? leaf->TypeName : leaf->FileName;
        part->IsText = leaf->Kind == TMimeBodyKind::Text;
        QByteArray bytes;
        if (part->IsText) {
            part->Text = leaf->Lines().join(QLatin1String("\r\n"));
            bytes = part->Text.toUtf8();
        } else {
            bytes = data[leaf.get()];
        }
        part->Data = std::make_shared<QBuffer>();
        part->Data->setData(bytes);
        part->Data->open(QIODevice::ReadOnly);
        FParts.push_back(part);
    }
    // The inner content's header is the envelope of a file opened directly.
    if (!FMime)
        FMime = std::move(mime);
}

std::shared_ptr<IMailRecipient> TMimeFileMsg::Sender()
{
    if (FSender)
        return FSender;
    return std::make_shared<TEmptySender>();
}

std::shared_ptr<IMailRecipientList> TMimeFileMsg::Recipients(TMailRecipientType rType)
{
    if (rType < mrtOriginator || rType > mrtUnknown)
        return nullptr;
    return FRecipients[rType];
}

QString TMimeFileMsg::Body(TMailBodyType bType)
{
    if (bType >= mbtText && bType <= mbtRTF && FBody[bType])
        return *FBody[bType];
    const QLatin1String wanted(bType == mbtHTML ? "text/html" : "text/plain");
    for (const auto &part : FParts)
        if (part->ContentType.compare(wanted, Qt::CaseInsensitive) == 0)
            return part->IsText ? part->Text : QString::fromUtf8(part->Data->data());
    return QString();
}

std::shared_ptr<IMailAttachList> TMimeFileMsg::Attaches()
{
    if (!FAttaches) {
        std::vector<std::shared_ptr<TMimeFilePart>> listed;
        for (const auto &part : FParts)
            if (IsListedPart(part->ContentDisposition, part->ContentID))
                listed.push_back(part);
        FAttaches = std::make_shared<TMimeAttachmentList>(std::move(listed));
    }
    return FAttaches;
}

std::shared_ptr<IMailAttach> TMimeAttachmentList::GetAttach(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Argument out of range"));
    return std::make_shared<TMimeAttachment>(FList[size_t(index)]);
}

void InitializeMimeMailMsg()
{
    TFileMailMsgRequest::SetSMimeProvider([](std::weak_ptr<IMailInterface>, const QString &fileName,
                                             std::shared_ptr<QIODevice> stream, bool,
                                             std::weak_ptr<IMailMessage> outer) -> std::shared_ptr<IMailMessage> {
        if (!stream)
            stream = OpenForReading(fileName);
        return std::make_shared<TMimeFileMsg>(fileName, *stream, outer.lock());
    });
}
