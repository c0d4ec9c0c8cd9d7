#pragma once
// A TNEF stream ("winmail.dat") as a mail message: subject, sender, date,
// transport headers, bodies and attachments from its MAPI properties; an
// attachment that is an embedded message opens through a file request.
//
// The TNEF data is read at creation (errors propagate to the caller);
// attachments hold their own property set, so they stay valid after the
// message is released.
#include "Exceptions.h"
#include "MailMsgObj.h"

#include <QBuffer>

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

class TTNEFFileMsg : public IMailMessage
{
public:
    // Reads Stream from its position when one is given, else the file FileName.
    TTNEFFileMsg(const QString &fileName, QIODevice *stream);
    ~TTNEFFileMsg() override;

    std::shared_ptr<IMailRecipient> Sender() override;
    QString SenderIP() override { return QString(); }
    QString Subject() override;
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType) override { return nullptr; }
    QString Body(TMailBodyType bType) override;
    TDateTime Date(TMailDateType dType) override;
    QString Headers() override;
    std::shared_ptr<IMailAttachList> Attaches() override;

    // The sender text: the name (quoted when it holds a blank, ".", "," or
    // ":") and the address in angle brackets, or whichever of them is there.
    static QString SenderText(QString name, const QString &address);

private:
    QString FFileName;
    std::shared_ptr<IMailAttachList> FAttaches;
    std::unique_ptr<TOutlookMessage> FMsg;
};

class TTNEFAttachmentList : public TCustomMailAttachList
{
public:
    explicit TTNEFAttachmentList(std::vector<std::shared_ptr<TMapiPropertySet>> attachments,
                                 std::shared_ptr<const TNamedPropertyStreams> named)
        : FAttachments(std::move(attachments)), FNamed(std::move(named))
    {
    }
    std::shared_ptr<IMailAttach> GetAttach(int index) override;
    int Count() override { return int(FAttachments.size()); }

private:
    std::vector<std::shared_ptr<TMapiPropertySet>> FAttachments;
    std::shared_ptr<const TNamedPropertyStreams> FNamed;
};

class TTNEFAttachment : public TCustomMailAttach
{
public:
    TTNEFAttachment(std::shared_ptr<TMapiPropertySet> attach, int idx, std::shared_ptr<const TNamedPropertyStreams> named)
        : FAttach(std::move(attach)), FIdx(idx), FNamed(std::move(named))
    {
    }
    QString RawFileName() override;
    // Made on first call; later calls return the same stream as it stands.
    std::shared_ptr<QIODevice> Content() override;
    QString ContentID() override;
    QString ContentType() override { return QString(); }
    QString ContentDisposition() override { return QString(); }
    QString ContentLocation() override { return QString(); }
    std::shared_ptr<IMailMessage> AsMailMessage() override;

private:
    std::shared_ptr<TMapiPropertySet> FAttach;
    int FIdx;
    std::shared_ptr<const TNamedPropertyStreams> FNamed;
    std::shared_ptr<IMailMessage> FMail;
    bool FMailDone = false;
    std::shared_ptr<QBuffer> FStream;
};

// Module initialisation: the mail file request opens "winmail.dat" files and
// attachments through TTNEFFileMsg.
void InitializeTNefMailMsg();
