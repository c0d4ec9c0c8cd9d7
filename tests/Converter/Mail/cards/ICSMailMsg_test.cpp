/*
 * Checks how a calendar is read as a mail message: the calendar is a container without texts of
 * its own, and its events are its attachments. An attachment gives its event in two ways, as a
 * text/calendar stream and as a message with bodies and meeting data. The tests open calendars
 * from memory or through the mail file request, then go down from message to attachment to event.
 * Two of them drop the outer message first, because an attachment has to hold its event by itself.
 */
#include "cards/ICSMailMsg.h"
#include "outlook/OutlookFileFixtures.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// The events get poorer in turn: the first has all the fields the tests read, the second only a
// summary, the third only a start. The first description has <, > and & in it so that the text and
// HTML bodies must differ.
const char *const kThreeEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nDTSTART:20200315T103000\r\nDTEND:20200315T113000\r\nSUMMARY:Standup\r\n"
    "DESCRIPTION:Daily <b>sync</b> & notes\r\nLOCATION:Room 1\r\nUID:u1\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nSUMMARY:Review\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTART:20200316T090000\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// The buffer ends with this function, so the returned message must have read all it needs by then.
std::shared_ptr<IMailMessage> Open(const QByteArray &text)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return CreateICSMailMsg(buffer);
}

TEST(ICSMailMsg, EventsAreAttachments)
{
    auto msg = Open(kThreeEvents);
    EXPECT_TRUE(Supports<IFakeMailMessage>(msg));
    EXPECT_FALSE(Supports<IMeeting>(msg));
    EXPECT_EQ(msg->Subject(), "");
    EXPECT_EQ(msg->Body(mbtText), "");
    EXPECT_EQ(msg->Headers(), "1.2.0.0");
    EXPECT_EQ(msg->Date(mdClientSubmit), 0);
    EXPECT_EQ(msg->Sender()->Caption(), "");
    // Without recipients the list itself is null, while Sender() still gives an object, with an
    // empty caption.
    EXPECT_EQ(msg->Recipients(mrtTo), nullptr);
    auto list = msg->Attaches();
    ASSERT_EQ(list->Count(), 3);
    // The name is the summary plus ".ics", so the event without a summary is left with the bare
    // extension.
    const char *names[] = {"Standup.ics", "Review.ics", ".ics"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetAttach(i)->FileName(), names[i]);
        EXPECT_EQ(list->GetAttach(i)->ContentType(), "text/calendar");
        EXPECT_EQ(list->GetAttach(i)->ContentID(), "");
    }
    EXPECT_THROW(list->GetAttach(3), EListError);
    // Text that holds no calendar still gives a message, one with no attachments, and not null or
    // an exception.
    EXPECT_EQ(Open("not a calendar")->Attaches()->Count(), 0);
}

TEST(ICSMailMsg, EventMessageAndContentOutliveTheCalendarMessage)
{
    std::shared_ptr<IMailAttach> attach;
    {
        auto msg = Open(kThreeEvents);
        attach = msg->Attaches()->GetAttach(0);
    } // the calendar message is gone; the attachment still holds its event

    auto content = attach->Content();
    ASSERT_TRUE(content);
    // The stream comes positioned at its end, so a reader has to seek to 0 first, as the test does
    // before loading it.
    EXPECT_EQ(content->pos(), content->size());
    EXPECT_EQ(attach->Content(), content); // made once
    content->seek(0);
    TvCalendar back;
    back.LoadFromStream(*content);
    ASSERT_EQ(back.vEvents.Count(), 1);
    EXPECT_EQ(back.vEvents.Items(0).Summary, "Standup");
    EXPECT_EQ(back.vEvents.Items(0).Location, "Room 1");

    auto event = attach->AsMailMessage();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Subject(), "Standup");
    EXPECT_EQ(event->Headers(), "u1");
    EXPECT_EQ(event->Body(mbtText), "Standup\r\nDaily <b>sync</b> & notes\r\n");
    // Only the HTML body escapes the description; the text body above carries the same markup
    // characters unchanged.
    EXPECT_EQ(event->Body(mbtHTML), "<h1>Standup</h1>\r\nDaily &lt;b&gt;sync&lt;/b&gt; &amp; notes\r\n");
    EXPECT_EQ(event->Body(mbtRTF), "");
    EXPECT_EQ(event->Attaches()->Count(), 0);
    // The roles are the reverse of the calendar message's: the event is a meeting and not a fake
    // message.
    EXPECT_FALSE(Supports<IFakeMailMessage>(event));
    auto meeting = Supports<IMeeting>(event);
    ASSERT_TRUE(meeting);
    EXPECT_DOUBLE_EQ(meeting->AppoitmentStart(), vCalDateTimeFromText("20200315T103000"));
    EXPECT_DOUBLE_EQ(meeting->AppoitmentEnd(), vCalDateTimeFromText("20200315T113000"));
    EXPECT_EQ(meeting->Location(), "Room 1");
}

} // namespace

#include "message/FileMailMsg.h"
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(ICSMailMsg, OpensThroughTheMailFileRequest)
{
    InitializeMailModules();
    QTemporaryDir dir;
    // The upper-case ICAL checks that the extension is matched without regard to case.
    for (const char *name : {"cal.ics", "cal.ICAL", "cal.ifb", "cal.icalendar"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kThreeEvents);
        // Closing writes out what QFile still buffers, before the request reads the file by its
        // path.
        f.close();
        auto request = TFileMailMsgRequest::Create(dir.filePath(name), true);
        auto msg = request->OpenMessage();
        ASSERT_TRUE(msg) << name;
        EXPECT_TRUE(Supports<IFakeMailMessage>(msg)) << name;
        EXPECT_EQ(msg->Attaches()->Count(), 3) << name;
    }
    // An event attachment keeps its event after the request is gone.
    std::shared_ptr<IMailAttach> attach;
    {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(kThreeEvents);
        buffer->open(QIODevice::ReadOnly);
        attach = TFileMailMsgRequest::GetExtMessage({}, "invite.ics", buffer)->Attaches()->GetAttach(1);
    }
    EXPECT_EQ(attach->AsMailMessage()->Subject(), "Review");
}

} // namespace

// An invitation's escaped texts show as written: the event's name, place
// and description lines, and the attachment it is; its content, written
// again, reads back the same.
TEST(ICSMailMsg, AnInvitationShowsItsTextsWithoutEscapes)
{
    const auto msg = Open(RealFiles::EscapedInvitation());
    const auto attach = msg->Attaches()->GetAttach(0);
    EXPECT_EQ(attach->FileName(), "Budget review, Q1; please bring numbers.ics");
    const auto event = attach->AsMailMessage();
    EXPECT_EQ(event->Subject(), "Budget review, Q1; please bring numbers");
    EXPECT_EQ(Supports<IMeeting>(event)->Location(), "Room 4, second floor");
    // A <br> stands between the lines of the description, so the single line in kThreeEvents gets
    // none. The doubled backslashes are C++ escapes: the text is \\server\budget.
    EXPECT_EQ(event->Body(mbtHTML), "<h1>Budget review, Q1; please bring numbers</h1>\r\nAgenda:<br>\r\n"
                                    "1. Numbers, costs and risks<br>\r\n2. Plans; next steps<br>\r\n"
                                    "Files are in \\\\server\\budget<br>\r\nSee you there.<br>\r\n\r\n");
    EXPECT_TRUE(event->Body(mbtText).contains("\r\n2. Plans; next steps\r\n"));
    const auto content = attach->Content();
    content->seek(0);
    const auto again = Open(content->readAll());
    // The comma in the place must be escaped once on writing and unescaped once on reading;
    // escaped twice, it would come back with a backslash before it.
    EXPECT_EQ(Supports<IMeeting>(again->Attaches()->GetAttach(0)->AsMailMessage())->Location(), "Room 4, second floor");
}
