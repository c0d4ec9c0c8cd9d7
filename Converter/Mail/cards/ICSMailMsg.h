#pragma once
// A calendar file (".ics", ".ical", ".ifb", ".icalendar") as a mail message
// whose attachments are its events. The message itself stands only for its
// attachments (IFakeMailMessage); each event is a "text/calendar" attachment
// holding a one-event calendar, which opens as a message with a meeting face.
//
// Every object made here holds the calendar or the event it reads by shared
// pointer, so attachments and event messages stay valid after the calendar
// message is released.
#include "model/MailMsgObj.h"
#include "model/MeetingIntf.h"
#include "cards/vCal.h"

#include <QBuffer>

class TICSMailMsg : public IMailMessage, public IFakeMailMessage
{
public:
    // Reads the calendar from the stream at once.
    explicit TICSMailMsg(QIODevice &stream);

    std::shared_ptr<IMailRecipient> Sender() override;
    QString SenderIP() override { return QString(); }
    QString Subject() override { return QString(); }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType) override { return nullptr; }
    QString Body(TMailBodyType) override { return QString(); }
    TDateTime Date(TMailDateType) override { return 0; }
    QString Headers() override { return TvCalendar::Version(); }
    std::shared_ptr<IMailAttachList> Attaches() override;

    const TvCalendar &Calendar() const { return *FCal; }

private:
    std::shared_ptr<TvCalendar> FCal;
};

class TICSAttachmentList : public TCustomMailAttachList
{
public:
    // Without a calendar the list is empty.
    explicit TICSAttachmentList(std::shared_ptr<TvCalendar> calendar) : FCal(std::move(calendar)) {}
    std::shared_ptr<IMailAttach> GetAttach(int index) override;
    int Count() override { return FCal ? FCal->vEvents.Count() : 0; }

private:
    std::shared_ptr<TvCalendar> FCal;
};

class TICSAttachment : public TCustomMailAttach
{
public:
    explicit TICSAttachment(std::shared_ptr<TvEvent> event) : FEvent(std::move(event)) {}

    // The event's summary followed by ".ics".
    QString RawFileName() override { return FEvent->Summary + QLatin1String(".ics"); }
    // A one-event vCalendar file, made on first use; returned as written
    // (positioned at its end).
    std::shared_ptr<QIODevice> Content() override;
    QString ContentID() override { return QString(); }
    QString ContentType() override { return QStringLiteral("text/calendar"); }
    QString ContentDisposition() override { return QString(); }
    QString ContentLocation() override { return QString(); }
    std::shared_ptr<IMailMessage> AsMailMessage() override;

private:
    std::shared_ptr<TvEvent> FEvent;
    std::shared_ptr<QBuffer> FContent;
    std::shared_ptr<IMailMessage> FMail;
};

class TICSEventMailMsg : public IMailMessage, public IMeeting
{
public:
    explicit TICSEventMailMsg(std::shared_ptr<TvEvent> event) : FEvent(std::move(event)) {}

    std::shared_ptr<IMailRecipient> Sender() override;
    QString SenderIP() override { return QString(); }
    QString Subject() override { return FEvent->Summary; }
    // To: the event's attendees (none when it has none); no other kind.
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType rType) override;
    // Text: the summary, then the description lines, each ended by CR LF.
    // HTML: the same with the summary as heading, every text HTML-escaped.
    QString Body(TMailBodyType bType) override;
    TDateTime Date(TMailDateType) override { return 0; }
    QString Headers() override { return FEvent->UID; }
    std::shared_ptr<IMailAttachList> Attaches() override;

    TDateTime AppoitmentStart() override { return FEvent->DTStart; }
    TDateTime AppoitmentEnd() override { return FEvent->DTEnd; }
    QString Location() override { return FEvent->Location; }

private:
    std::shared_ptr<TvEvent> FEvent;
};

// The reader of calendar files: the message of the calendar in the stream.
std::shared_ptr<IMailMessage> CreateICSMailMsg(QIODevice &stream);

// Registers the calendar reader for ".ics", ".ical", ".ifb" and ".icalendar"
// with the mail file request.
void InitializeICSMailMsg();
