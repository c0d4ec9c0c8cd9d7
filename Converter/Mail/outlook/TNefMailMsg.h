#pragma once
// A TNEF stream ("winmail.dat") as a mail message: subject, sender, date,
// transport headers, bodies and attachments from its MAPI properties; an
// attachment that is an embedded message opens through a file request.
//
// The TNEF data is read at creation (errors propagate to the caller), where
// it lies: an attachment's large data stays in the file (or the stream) and
// is read from there each time it is handed out. Attachments hold their own
// property set and what their data is read from, so they stay valid after
// the message is released.
#include "Exceptions.h"
#include "model/MailMsgObj.h"

#include <QIODevice>

class IPartContent;
class TMailFileState;
class TOutlookMessage;
class TMapiPropertySet;
struct TNamedPropertyStreams;

// TNEF data that cannot be read.
class ETNEFError : public Exception
{
public:
    using Exception::Exception;
};

class TTNEFRecipient : public IMailRecipient
{
public:
    // The caption without NUL characters, read as one recipient
    // (OneRecipient): its name and address, or the whole text as both.
    explicit TTNEFRecipient(const QString &caption);
    QString Caption() override { return FCaption; }
    QString Name() override { return FName; }
    QString EMail() override { return FEmail; }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    QString FCaption, FName, FEmail;
};

class TTNEFFileMsg : public IMailMessage, public IMailWholeParts
{
public:
    // Reads Stream from its position when one is given (where it lies when
    // it can seek: the message keeps it), else the file FileName where it
    // lies, through State when given (the file as it was shown).
    TTNEFFileMsg(const QString &fileName, std::shared_ptr<QIODevice> stream,
                 std::shared_ptr<TMailFileState> state = nullptr);
    ~TTNEFFileMsg() override;

    std::shared_ptr<IMailRecipient> Sender() override;
    QString SenderIP() override { return QString(); }
    QString Subject() override;
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType) override { return nullptr; }
    QString Body(TMailBodyType bType) override;
    TDateTime Date(TMailDateType dType) override;
    QString Headers() override;
    std::shared_ptr<IMailAttachList> Attaches() override;

    // The stream is read whole at creation: nothing is pending. A stream
    // that ends inside one of its attributes tells so: attachments after
    // the last one listed may be missing.
    bool WholePartsPending() override { return false; }
    bool ReadWholeParts(QString &) override { return true; }
    void AdoptWholeParts() override {}
    QString MessageCutReason() override;

    // The sender text: the name (quoted when it holds a blank, ".", "," or
    // ":") and the address in angle brackets, or whichever of them is there.
    static QString SenderText(QString name, const QString &address);

private:
    QString FFileName;
    std::shared_ptr<TMailFileState> FState;
    std::shared_ptr<IMailAttachList> FAttaches;
    std::unique_ptr<TOutlookMessage> FMsg;
};

class TTNEFAttachmentList : public TCustomMailAttachList
{
public:
    // State: the mail file the TNEF data was read from, as it was then
    // (none for a stream).
    TTNEFAttachmentList(std::vector<std::shared_ptr<TMapiPropertySet>> attachments,
                        std::shared_ptr<const TNamedPropertyStreams> named, std::shared_ptr<TMailFileState> state)
        : FAttachments(std::move(attachments)), FNamed(std::move(named)), FState(std::move(state))
    {
    }
    std::shared_ptr<IMailAttach> GetAttach(int index) override;
    int Count() override { return int(FAttachments.size()); }

private:
    std::vector<std::shared_ptr<TMapiPropertySet>> FAttachments;
    std::shared_ptr<const TNamedPropertyStreams> FNamed;
    std::shared_ptr<TMailFileState> FState;
};

class TTNEFAttachment : public TCustomMailAttach, public IMailAttachWhole
{
public:
    TTNEFAttachment(std::shared_ptr<TMapiPropertySet> attach, int idx, std::shared_ptr<const TNamedPropertyStreams> named,
                    std::shared_ptr<TMailFileState> state = nullptr);
    QString RawFileName() override;
    // Opened on first call, reading the whole data from where it lies
    // (TOutlookAttachment::Content: nothing of it is held); later calls
    // return the same device as it stands. EFileError with the reason when
    // it cannot be read.
    std::shared_ptr<QIODevice> Content() override;
    // The attachment's attributes were cut short (TMapiPropertySet::Damage).
    QString CutReason() override;
    // The size known at no cost that grows with the data; counted (an
    // embedded message's, an OLE object's contents) by CountedWholeSize.
    qint64 WholeSize() override;
    qint64 CountedWholeSize() override;
    QString SourceChange() override;
    bool SourceChangeQuick() override;
    QString ContentID() override;
    QString ContentType() override { return QString(); }
    QString ContentDisposition() override { return QString(); }
    QString ContentLocation() override { return QString(); }
    std::shared_ptr<IMailMessage> AsMailMessage() override;
    // An embedded message is read where it lies in the stream, as
    // AsMailMessage opens it: its page needs no copy.
    std::shared_ptr<IMailMessage> PlacedMessage() override { return AsMailMessage(); }

private:
    std::shared_ptr<TMapiPropertySet> FAttach;
    int FIdx;
    std::shared_ptr<const TNamedPropertyStreams> FNamed;
    std::shared_ptr<TMailFileState> FState;
    std::shared_ptr<IPartContent> FContent; // made on first use
    std::shared_ptr<QIODevice> FStream;
    std::shared_ptr<IMailMessage> FMail;
    bool FMailDone = false;
    IPartContent &Data();
};

// Module initialisation: the mail file request opens "winmail.dat" files and
// attachments through TTNEFFileMsg.
void InitializeTNefMailMsg();
