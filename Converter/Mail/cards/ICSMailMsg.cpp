/*
 * Presents a calendar as a mail message whose attachments are its events, and each event as a
 * meeting message of its own. A provider registered with TFileMailMsgRequest builds the outer
 * message, which loads the calendar in its constructor. The attachment list wraps single events,
 * and an attachment either writes its event out as a calendar file or opens it as a message.
 * Events are handed along by shared pointer, so the event message reads the same event as the
 * attachment it came from.
 */
#include "cards/ICSMailMsg.h"

#include "message/FileMailMsg.h"
#include "message/CleverMailHelper.h"
#include "model/MailStringList.h"


TICSMailMsg::TICSMailMsg(QIODevice &stream) : FCal(std::make_shared<TvCalendar>())
{
    FCal->LoadFromStream(stream);
}

std::shared_ptr<IMailRecipient> TICSMailMsg::Sender()
{
    return std::make_shared<TEmptySender>();
}

std::shared_ptr<IMailAttachList> TICSMailMsg::Attaches()
{
    return std::make_shared<TICSAttachmentList>(FCal);
}

// Each call makes a new attachment, so the content and message cached in one are not reused by
// another for the same index. Count() is 0 without a calendar, so the range check also keeps a
// null FCal from being used.
std::shared_ptr<IMailAttach> TICSAttachmentList::GetAttach(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return std::make_shared<TICSAttachment>(FCal->vEvents.Shared(index));
}

std::shared_ptr<QIODevice> TICSAttachment::Content()
{
    // The device is built once and then handed out again, so its position carries over from one
    // caller to the next.
    if (!FContent) {
        TvCalendar single;
        single.vEvents.Add().Assign(*FEvent);
        auto buffer = std::make_shared<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        single.SaveToStream(*buffer);
        FContent = buffer;
    }
    return FContent;
}

std::shared_ptr<IMailMessage> TICSAttachment::AsMailMessage()
{
    if (!FMail)
        FMail = std::make_shared<TICSEventMailMsg>(FEvent);
    return FMail;
}


// In HTML the break stands between description lines only: for lines A and B, A is followed by a
// break and B by CR LF alone. A type other than text or HTML gives a null string.
QString TICSEventMailMsg::Body(TMailBodyType bType)
{
    const QLatin1String crlf("\r\n");
    QString body;
    switch (bType) {
    case mbtText:
        body = FEvent->Summary + crlf;
        for (const QString &line : FEvent->Description)
            body += line + crlf;
        return body;
    case mbtHTML:
        // Calendar texts come from outside: they are escaped so that they
        // show as text and cannot add markup or scripts to the page.
        body = QLatin1String("<h1>") + FEvent->Summary.toHtmlEscaped() + QLatin1String("</h1>") + crlf;
        // One line of the page per line of the description.
        for (qsizetype i = 0; i < FEvent->Description.size(); ++i)
            body += FEvent->Description.at(i).toHtmlEscaped()
                    + (i + 1 < FEvent->Description.size() ? QLatin1String("<br>\r\n") : crlf);
        return body;
    default:
        return QString();
    }
}

namespace {

class TICSAttendee : public IMailRecipient
{
public:
    TICSAttendee(QString name, QString email) : FName(std::move(name)), FEMail(std::move(email)) {}
    QString Caption() override { return AddressCaption(FName, FEMail); }
    QString Name() override { return FName; }
    QString EMail() override { return FEMail; }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    QString FName, FEMail;
};

class TICSAttendeeList : public TCustomMailRecipientList
{
public:
    explicit TICSAttendeeList(std::shared_ptr<TvEvent> event) : FEvent(std::move(event)) {}
    std::shared_ptr<IMailRecipient> GetRecipient(int index) override
    {
        // Unlike the attachment list, which throws, this list answers an index out of range with a
        // null pointer.
        if (index < 0 || index >= Count())
            return nullptr;
        const auto &a = FEvent->Attendees.at(index);
        return std::make_shared<TICSAttendee>(a.first, a.second);
    }
    int Count() override { return int(FEvent->Attendees.size()); }

private:
    std::shared_ptr<TvEvent> FEvent;
};

} // namespace

std::shared_ptr<IMailRecipient> TICSEventMailMsg::Sender()
{
    // The organizer sends the invitation.
    const auto &[name, address] = FEvent->Organizer;
    // A name or an address alone is enough to make a sender; the empty sender stands in only when
    // both are missing.
    if (name.isEmpty() && address.isEmpty())
        return std::make_shared<TEmptySender>();
    return std::make_shared<TICSAttendee>(name, address);
}

std::shared_ptr<IMailRecipientList> TICSEventMailMsg::Recipients(TMailRecipientType rType)
{
    // Callers get a null pointer here, not an empty list, and must test for it.
    if (rType != mrtTo || FEvent->Attendees.isEmpty())
        return nullptr;
    return std::make_shared<TICSAttendeeList>(FEvent);
}

std::shared_ptr<IMailAttachList> TICSEventMailMsg::Attaches()
{
    return std::make_shared<TICSAttachmentList>(nullptr);
}

std::shared_ptr<IMailMessage> CreateICSMailMsg(QIODevice &stream)
{
    return std::make_shared<TICSMailMsg>(stream);
}

void InitializeICSMailMsg()
{
    TFileMailMsgRequest::RegisterProvider(
        QStringLiteral("ics;ical;ifb;icalendar"),
        [](std::weak_ptr<IMailInterface>, const QString &fileName, std::shared_ptr<QIODevice> stream,
           bool) -> std::shared_ptr<IMailMessage> {
            // A stream that is passed in wins over the file name.
            if (stream)
                return CreateICSMailMsg(*stream);
            // The message loads the calendar in its constructor and keeps no pointer to the
            // stream, so the opened file need not outlive this call.
            return CreateICSMailMsg(*OpenForReading(fileName));
        });
}
