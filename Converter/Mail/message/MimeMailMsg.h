#pragma once
// S/MIME and P7M messages: the real content of a message whose only
// attachment is "smime.p7m" (or of a .p7m/.smime/.mime file) is a CMS
// structure. Signed data is unwrapped (the signature is NOT verified; nothing
// here claims it was) and its content split into MIME parts; enveloped
// (encrypted) data cannot be read and the message says so in its bodies.
// Content that is no MIME entity (a signed document, or data that is no CMS
// at all) is no message: under an envelope the S/MIME data stays a file
// attachment, and without one no message is made (EInvalidMailFormat).
//
// The envelope (date, headers, subject, sender, recipients, sender IP) is
// copied from the outer message when there is one; a file opened directly
// takes what the inner content's own header holds.
#include "model/MailMsgObj.h"

#include <QBuffer>
#include <map>
#include <optional>
#include <vector>

class TMimeMessage;
class TMimeBody;

// What a payload holds once its CMS wrapping is looked at.
struct TSMimePayload
{
    enum TKind { Plain, Signed, Encrypted };
    TKind Kind = Plain;
    QByteArray Content; // the MIME content to split (empty when encrypted)
};

// Unwraps CMS signed data (DER, PEM or base64 text; nested signed layers
// too) and recognises enveloped, authenticated-enveloped and encrypted data.
// Bytes that are no CMS structure are returned as they are (Plain). With
// contentBuffer, signed content is copied into that buffer (its room used
// again; the Content answered shares it): the caller keeps the buffer
// unchanged while it reads the Content, and holds no other copy of it.
TSMimePayload UnwrapSMimePayload(const QByteArray &data, QByteArray *contentBuffer = nullptr);

// True when the data begins with a header field, as a MIME entity does
// (a signed document or any other data does not): a payload's content that
// is no MIME entity stays the file it came as.
bool IsMimeEntity(const QByteArray &data);

// The text body of a message whose payload is encrypted.
QString EncryptedMessageText();

// Whether the message that the S/MIME reader makes of a payload in a
// message's place (the content of its lone "smime.p7m") lists attachments:
// an encrypted payload or one that is no MIME entity is kept as the file
// it came as; signed content lists its parts that have a disposition or a
// content id. Nothing is decoded beyond what that needs.
bool SMimePayloadListsParts(const QByteArray &data);

// One decoded leaf part of the payload.
struct TMimeFilePart
{
    QString ContentType, ContentDisposition, ContentID, FileName;
    QString Text;                  // text parts: the decoded text
    std::shared_ptr<QBuffer> Data; // the part's data, shared with attachments
    bool IsText = false;
};

class TMimeFileMsg : public IMailMessage
{
public:
    // Reads the stream from its start. Outer is the message the payload came
    // from (nullptr for a file opened directly); its envelope is copied here,
    // so this message does not keep it.
    TMimeFileMsg(const QString &fileName, QIODevice &stream, const std::shared_ptr<IMailMessage> &outer);
    ~TMimeFileMsg() override;

    std::shared_ptr<IMailRecipient> Sender() override;
    QString SenderIP() override { return FSenderIP; }
    QString Subject() override { return FSubject; }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) override;
    QString Body(TMailBodyType bType) override;
    TDateTime Date(TMailDateType dType) override { return dType == mdClientSubmit ? FDate : 0; }
    QString Headers() override { return FHeaders; }
    std::shared_ptr<IMailAttachList> Attaches() override;

    bool IsEncrypted() const { return FEncrypted; }
    const std::vector<std::shared_ptr<TMimeFilePart>> &Parts() const { return FParts; }

private:
    // Splits parsed content (with the data of its attachment parts) into parts.
    void Decode(std::unique_ptr<TMimeMessage> mime, std::map<const TMimeBody *, QByteArray> &data);
    // Copies what the message shows of its envelope.
    void TakeEnvelope(IMailMessage &from);

    QString FFileName;
    std::shared_ptr<IMailAttachList> FAttaches;
    std::vector<std::shared_ptr<TMimeFilePart>> FParts;
    std::unique_ptr<TMimeMessage> FMime; // the inner content's own header
    QString FHeaders, FSubject, FSenderIP;
    TDateTime FDate = 0;
    std::shared_ptr<IMailRecipient> FSender;
    std::shared_ptr<IMailRecipientList> FRecipients[5];
    std::optional<QString> FBody[3];
    bool FEncrypted = false;
};

class TMimeAttachmentList : public TCustomMailAttachList
{
public:
    explicit TMimeAttachmentList(std::vector<std::shared_ptr<TMimeFilePart>> parts) : FList(std::move(parts)) {}
    std::shared_ptr<IMailAttach> GetAttach(int index) override;
    int Count() override { return int(FList.size()); }

private:
    std::vector<std::shared_ptr<TMimeFilePart>> FList;
};

class TMimeAttachment : public TCustomMailAttach
{
public:
    explicit TMimeAttachment(std::shared_ptr<TMimeFilePart> info) : FInfo(std::move(info)) {}
    QString RawFileName() override { return FInfo->FileName; }
    // The part's data at its current position (not rewound).
    std::shared_ptr<QIODevice> Content() override { return FInfo->Data; }
    QString ContentID() override { return FInfo->ContentID; }
    QString ContentType() override { return FInfo->ContentType; }
    QString ContentDisposition() override { return FInfo->ContentDisposition; }
    QString ContentLocation() override { return QString(); }
    std::shared_ptr<IMailMessage> AsMailMessage() override { return nullptr; }

private:
    std::shared_ptr<TMimeFilePart> FInfo;
};

// Installs the S/MIME reader into the mail file request (for "smime.p7m"
// attachments and for ".mime", ".smime" and ".p7m" files).
void InitializeMimeMailMsg();
