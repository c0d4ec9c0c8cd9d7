#pragma once
// Base classes that the readers' attachment and recipient lists share, their
// enumerators, and the empty sender.
#include "model/MailMsgIntf.h"

// The one point where a name from a file becomes an attachment's name: its
// base name (after the last "/" or "\"), through the common file-name
// sanitiser. Empty stays empty.
QString AttachmentFileName(const QString &rawName);

// The whole content of an attachment into Data (empty when it has none),
// read from its start, the device left at its start. False, with Data
// empty, when the content is larger than MaxBytes.
bool ReadAttachContent(const std::shared_ptr<IMailAttach> &Attach, QByteArray &Data, qint64 MaxBytes);

// An attachment of a reader: the reader answers the name its file gives
// (RawFileName); FileName is that name made safe, for every reader alike.
class TCustomMailAttach : public IMailAttach, public IMailAttachRawName
{
public:
    QString FileName() final { return AttachmentFileName(RawFileName()); }
};

// An attachment list: a reader implements GetAttach and Count.
class TCustomMailAttachList : public virtual IMailAttachList,
                              public std::enable_shared_from_this<TCustomMailAttachList>
{
public:
    class TEnumerator : public IMailEnumerator<IMailAttach>
    {
    public:
        explicit TEnumerator(std::shared_ptr<IMailAttachList> list) : FList(std::move(list)) {}
        bool MoveNext() override;
        std::shared_ptr<IMailAttach> Current() override;
        void Reset() override { FCurrentIndex = -1; }

    private:
        std::shared_ptr<IMailAttachList> FList; // keeps the list alive
        int32_t FCurrentIndex = -1;
    };

    std::shared_ptr<IMailEnumerator<IMailAttach>> GetEnumerator() override;
};

// A recipient list: a reader implements GetRecipient and Count; Caption joins
// the recipients' captions.
class TCustomMailRecipientList : public IMailRecipientList,
                                 public IMailRecipientList2,
                                 public std::enable_shared_from_this<TCustomMailRecipientList>
{
public:
    class TEnumerator : public IMailEnumerator<IMailRecipient>
    {
    public:
        explicit TEnumerator(std::shared_ptr<IMailRecipientList> list) : FList(std::move(list)) {}
        bool MoveNext() override;
        std::shared_ptr<IMailRecipient> Current() override;
        void Reset() override { FCurrentIndex = -1; }

    private:
        std::shared_ptr<IMailRecipientList> FList;
        int32_t FCurrentIndex = -1;
    };

    std::shared_ptr<IMailEnumerator<IMailRecipient>> GetEnumerator() override;
    // The captions joined by "," while the text is shorter than maxChars (0:
    // no limit); "..." after the last comma when recipients remain.
    QString Caption(int maxChars) override;
};

// The sender of a message that has none.
class TEmptySender : public IMailRecipient
{
public:
    QString Caption() override { return QString(); }
    QString Name() override { return QString(); }
    QString EMail() override { return QString(); }
    TMailAddressType EMailType() override { return matSMTP; }
};
