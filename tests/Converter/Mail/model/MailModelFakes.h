/*
 * Lets a test fill plain public fields and hands them out through the mail interfaces. TMessage
 * answers from its own members: recipients from a map of three lists, attachments from Files,
 * bodies and headers from strings. Lists and attachments are shared, not copied, so a later change
 * to them shows through pointers already handed out. TMeeting and TFake inherit all this and add
 * one more interface to cast to.
 */
#pragma once
// An in-memory message of the mail model for the tests of what is written
// from messages (pages, EML files): every field set by hand.
#include "model/MailMsgObj.h"
#include "model/MeetingIntf.h"

#include <QBuffer>
#include <map>
#include <memory>
#include <vector>

namespace MailTest {

class TRecipient : public IMailRecipient
{
public:
    TRecipient(QString caption, QString email) : FCaption(std::move(caption)), FEMail(std::move(email)) {}
    QString Caption() override { return FCaption; }
    QString Name() override { return FCaption; }
    QString EMail() override { return FEMail; }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    QString FCaption, FEMail;
};

class TRecipients : public TCustomMailRecipientList
{
public:
    std::vector<std::shared_ptr<IMailRecipient>> Items;
    // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and
    // throws too.
    std::shared_ptr<IMailRecipient> GetRecipient(int index) override { return Items.at(size_t(index)); }
    int Count() override { return int(Items.size()); }
    void Add(const QString &caption, const QString &email) { Items.push_back(std::make_shared<TRecipient>(caption, email)); }
};

class TAttach : public TCustomMailAttach
{
public:
    TAttach(QString name, QByteArray data, QString type = QString(), QString cid = QString())
        : FName(std::move(name)), FData(std::move(data)), FType(std::move(type)), FCid(std::move(cid))
    {
    }
    QString RawFileName() override { return FName; }
    // Each call opens a new buffer at position 0, so one reader's position does not move
    // another's. The data is set before opening because QBuffer refuses setData() while open.
    std::shared_ptr<QIODevice> Content() override
    {
        auto b = std::make_shared<QBuffer>();
        b->setData(FData);
        b->open(QIODevice::ReadOnly);
        return b;
    }
    QString ContentID() override { return FCid; }
    QString ContentType() override { return FType; }
    QString ContentDisposition() override { return QString(); }
    QString ContentLocation() override { return QString(); }
    std::shared_ptr<IMailMessage> AsMailMessage() override { return Inner; }
    // Null until a test sets it, and AsMailMessage() then answers null.
    std::shared_ptr<IMailMessage> Inner;

private:
    QString FName;
    QByteArray FData;
    QString FType, FCid;
};

class TAttaches : public TCustomMailAttachList
{
public:
    std::vector<std::shared_ptr<IMailAttach>> Items;
    std::shared_ptr<IMailAttach> GetAttach(int index) override { return Items.at(size_t(index)); }
    int Count() override { return int(Items.size()); }
};

class TMessage : public IMailMessage, public IMailMessage4
{
public:
    std::shared_ptr<IMailRecipient> From = std::make_shared<TRecipient>(QStringLiteral("Ann Smith"),
                                                                        QStringLiteral("ann@example.org"));
    std::map<TMailRecipientType, std::shared_ptr<TRecipients>> Lists{
        {mrtTo, std::make_shared<TRecipients>()}, {mrtCC, std::make_shared<TRecipients>()},
        {mrtBCC, std::make_shared<TRecipients>()}};
    std::shared_ptr<TAttaches> Files = std::make_shared<TAttaches>();
    QString SubjectText, TextBody, HTMLBody, RTFBody, HeaderText, IP;
    QStringList TextLines; // offered as lines when not empty
    TDateTime Sent = 0;

    std::shared_ptr<IMailRecipient> Sender() override { return From; }
    QString SenderIP() override { return IP; }
    QString Subject() override { return SubjectText; }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType t) override
    {
        // find() keeps a lookup of an unlisted type from adding a null entry to the map, as
        // operator[] would.
        const auto it = Lists.find(t);
        return it == Lists.end() ? nullptr : it->second;
    }
    // Any type besides text and HTML gets RTFBody.
    QString Body(TMailBodyType t) override { return t == mbtText ? TextBody : t == mbtHTML ? HTMLBody : RTFBody; }
    TDateTime Date(TMailDateType t) override { return t == mdClientSubmit ? Sent : 0; }
    QString Headers() override { return HeaderText; }
    std::shared_ptr<IMailAttachList> Attaches() override { return Files; }
    // The pointer leads into the message itself, so it is usable only while the message lives.
    // TextLines and TextBody are independent: filling one leaves the other as it was.
    const QStringList *BodyStrings(TMailBodyType t) override
    {
        return t == mbtText && !TextLines.isEmpty() ? &TextLines : nullptr;
    }
    // Needs the mrtTo entry to stay in Lists: were it erased, operator[] would insert a null
    // pointer and this would dereference it.
    TRecipients &To() { return *Lists[mrtTo]; }
    TRecipients &CC() { return *Lists[mrtCC]; }
};

class TMeeting : public TMessage, public IMeeting
{
public:
    TDateTime Start = 0, End = 0;
    QString Where;
    TDateTime AppoitmentStart() override { return Start; }
    TDateTime AppoitmentEnd() override { return End; }
    QString Location() override { return Where; }
};

class TFake : public TMessage, public IFakeMailMessage
{
};

} // namespace MailTest
