#pragma once
// The reader of Outlook items (MSG compound files): sender, subject, bodies,
// transport headers, recipients and attachments, copied into the MIME
// message object; contact items read as contacts.
#include "model/ContactIntf.h"
#include "Exceptions.h"
#include "outlook/ExtSMMSG.h"
#include "message/FileMailMsg.h"
#include "outlook/MAPIHelper.h"

#include <QIODevice>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class TMailAddressItem;
class TMimeMessage;
class TOutlookMessage;

enum TOutlookMessageFormatType { tdfPlainText = 0, tdfRTF = 1, tdfHTML = 2 };

// Raised when the copy into the MIME object cannot match a part to its attachment.
class EOutlookMsgError : public Exception
{
public:
    using Exception::Exception;
};

// The bodies of an item: HTML for display, the RTF as read, plain text.
class TOutlookMessageBody
{
public:
    int Format() const { return FFormat; } // bits 1, 2, 4 for tdfPlainText, tdfRTF, tdfHTML
    bool Has(TOutlookMessageFormatType t) const { return FFormat & (1 << t); }
    // An RTF body is converted on first use: a reader asked only for the
    // item's details or its contact fields never pays for it.
    const QString &HTML() const;
    const QString &RTF() const { return FRTF; }
    const QString &Text() const { return FText; }

    // Chooses among the RTF, HTML and plain bodies of the item. rtfDamaged:
    // the item has an RTF body that could not be read; when no other body
    // stands in for it, the text body says so.
    void Parse(const TMapiPropertySet &msg, const QString &rtf, bool rtfDamaged = false);
    void Clear();

private:
    int FFormat = 0;
    mutable QString FHTML;
    mutable bool FHTMLPending = false; // FHTML still to be made from FRTF
    QString FRTF;
    QString FText;
    void Add(TOutlookMessageFormatType t) { FFormat |= 1 << t; }
};

// An 8-bit HTML body as display text: decoded by its meta charset or the
// item's internet code page, else by detection; non-ASCII as references.
QString DecodeHTML(const TMapiPropertySet &msg, const QByteArray &html);

// Operations on an attachment's property set.
namespace TOutlookAttachment {
bool IsMail(const TMapiPropertySet &attach);
QString FileName(const TMapiPropertySet &attach, int idx);
// The attachment's data for a file of that name, read anew for each reading
// and never held: the value exactly as attached (from memory, or from where
// it lies in the mail file), the "CONTENTS" stream of an OLE object (attach
// method 6) stored as a compound file (the storage itself when it has no
// such stream; EFileError from Open when it cannot be read), or the embedded
// message written as an MSG file. Its Size is that of what Open reads,
// counted for an embedded message without writing it; Open raises
// EFileError with the reason when the data cannot be read or written (an
// embedded message with more entries in a storage than an item is written
// with). A damaged attachment (its set's Damage) has no size (-1) and Open
// raises EFileError with the damage. It keeps what it reads alive, not the
// reader.
std::shared_ptr<IPartContent> Content(std::shared_ptr<const TMapiPropertySet> attach, const QString &fileName,
                                      std::shared_ptr<const TNamedPropertyStreams> named);
// The embedded message (attach method 5) opened where it lies in the file
// its item was read from, not from a copy written of it; State is that
// file's, so that what hands its data out tells a change of the file. None
// for any other attachment; a damaged one is refused (EInvalidMailFormat
// with its damage).
std::shared_ptr<IMailMessage> OpenEmbedded(std::shared_ptr<const TMapiPropertySet> attach,
                                           std::shared_ptr<const TNamedPropertyStreams> named,
                                           std::shared_ptr<TMailFileState> state);
}

// One per reading thread (the mail file request keeps it), reused for every
// item that thread reads; each load starts from a clean state.
class TOutlookMessage : public IMsgReader
{
public:
    TOutlookMessage();
    ~TOutlookMessage() override;

    // Whether the data is an MSG compound file or holds a TNEF stream. A
    // file that cannot be opened raises the file error. A compound file too
    // deeply nested to be read counts as one: its load raises
    // EMsgStructureError.
    bool IsStorage(const QString &fileName) override;
    bool IsStorage(QIODevice &stream) override;
    bool IsStorage(const QByteArray &data) override;
    bool IsStorage(const std::shared_ptr<const TMailByteSource> &source) override;
    // A file is read where it lies, through its own descriptor.
    bool LoadFromFile(const QString &fileName) override;
    bool LoadFromStream(QIODevice &stream) override;
    bool LoadFromBytes(const QByteArray &data) override;
    bool LoadFromSource(const std::shared_ptr<const TMailByteSource> &source) override;
    void SetAttachNeeded(bool needed) override { FAttachNeeded = needed; }
    void SetBodyNeeded(bool needed) override { FBodyNeeded = needed; }
    bool LoadFromStorage(const TMailStorage &storage) override;
    // An embedded message another reader read: its values are shared with
    // it, those left where they lie in the outer file read from there.
    bool LoadFromItem(const std::shared_ptr<const IMsgReadItem> &item) override;

    // Fills the MIME object; "Cannot find attach ..." when a part has no attachment.
    void CopyToClever(TMimeMessage &msg) override;
    bool IsContact() override;
    QString RTFBody() override { return FBody.RTF(); }

    QString SenderName() const;
    QString SenderEmail() const { return FSenderEMail; }
    QString SenderAddressType() const { return FSenderAddressType; }
    QString Subject() const;
    QString Headers() const;
    // The first date of the item among client submit, first submit,
    // delivery, first delivery, provider submit, last modification, creation
    // and deferred delivery; those of its sub-objects only when it has none.
    TDateTime Date() const;
    const TOutlookMessageBody &Body() const { return FBody; }
    QString LastError() const { return FLastError; }

    const TMapiPropertySet &Props() const { return *FMsg.Root; }
    const TExtSMMSGFile &MsgFile() const { return FMsg; }

    // The contact view of a contact item.
    QVariant ContactField(TContactField field) override;
    QByteArray ContactPicture() override;

private:
    TExtSMMSGFile FMsg;
    // The compound file the last format test opened, kept for the load of
    // the same source (or bytes) that follows it.
    std::shared_ptr<TCompoundFile> FProbe;
    QByteArray FProbeBytes;
    TOutlookMessageBody FBody;
    TMAPIHelper FMAPIHelper;
    QString FSenderEMail;
    QString FSenderAddressType;
    QString FLastError;
    bool FAttachNeeded = true;
    bool FBodyNeeded = true;

    void Reset();
    void AfterLoad();
    QString FindSenderEMail();
    struct TRecipientText
    {
        QString Name;
        QString Address;
        bool Matched = false;
    };
    TRecipientText RecipientText(const QString &piece) const;
    void AddRecipients(TMimeMessage &msg, int kind, std::initializer_list<quint32> tags) const;
};

// Module initialisation: the mail file request reads MSG items through a
// TOutlookMessage of the calling thread, and an attached message of an item
// (attach method 5) is opened where it lies in the item's file.
void InitializeOutlookMsg();

// A recipient text of an Outlook item (a piece of a display list, a sender)
// as one recipient: its name and address when it is one mailbox, else the
// whole text as its address, so that "Simpson, Mark" stays one recipient.
TMailAddressItem OneRecipient(const QString &text);

// The offset of the TNEF signature in the first 1024 bytes, or -1.
int FindTnefSignature(const QByteArray &head);
