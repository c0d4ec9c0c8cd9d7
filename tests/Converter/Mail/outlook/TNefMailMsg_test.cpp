/*
 * Builds winmail.dat streams in memory with TTnefTestWriter and checks what TTNEFFileMsg makes of
 * them: subject, sender, dates, bodies and attachments. OuterMessage carries InnerMessage as its
 * second attachment, and several tests share that pair, so changing a property there changes what
 * they expect. Most tests construct the message directly; one goes through TFileMailMsgRequest,
 * which has to recognise the data first. The last follows the pictures of an HTML body to their
 * attachments.
 */
#include "message/FileMailMsg.h"
#include "outlook/OutlookMsg2.h"
#include "outlook/TNefMailMsg.h"
#include "outlook/OleDirectoryCheck.h"
#include "TnefTestWriter.h"
#include "model/MailAttachRef.h"
#include "tasks/MsgFilter.h"
#include "outlook/OutlookFileFixtures.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using WTNefMailMsg = TTnefTestWriter;

const QDateTime kSent(QDate(2021, 6, 1), QTime(10, 30), QTimeZone::utc());

// Counts days from 1899-12-30 UTC with the time as a fraction: kSent, 2021-06-01 10:30, gives
// 44348.4375.
TDateTime DaysOf(const QDateTime &utc)
{
    return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc()).msecsTo(utc)) / 86400000.0;
}

// The high half of a tag is the property's id, the low half its type: 001E is an 8-bit string,
// 001F a Unicode one. Both kinds are mixed here so that one message exercises both.
QByteArray InnerMessage()
{
    WTNefMailMsg w;
    w.Message({WTNefMailMsg::Str8(0x001A001E, "IPM.Note"), WTNefMailMsg::Unicode(0x0037001F, QString::fromUtf8("Inner ü")),
               WTNefMailMsg::Str8(0x1000001E, "inner body")});
    w.Attachment({WTNefMailMsg::Str8(0x3707001E, "inner.txt")}, "inner data");
    return w.Data();
}

// There is no 0x0037 subject, so Subject() has to fall back to the 0x0070 topic. The sender's name
// ends in a null character that must not show up in the results. The date is a legacy attribute
// and comes first, which lets a stream cut after 60 bytes keep the date and lose the rest.
QByteArray OuterMessage()
{
    WTNefMailMsg w;
    w.Attribute(1, WTNefMailMsg::attDateSent, WTNefMailMsg::LegacyDate(kSent));
    w.Message({WTNefMailMsg::Str8(0x001A001E, "IPM.Note"), WTNefMailMsg::Str8(0x0070001E, "The topic"),
               WTNefMailMsg::Unicode(0x0042001F, QString("Smith, John") + QChar(0)), WTNefMailMsg::Str8(0x0065001E, "john@example.org"),
               WTNefMailMsg::Unicode(0x1000001F, QString::fromUtf8("Body text é")),
               WTNefMailMsg::Str8(0x007D001E, "Received: by test\r\nX-A: 1\r\n")});
    w.Attachment({WTNefMailMsg::Unicode(0x3707001F, "report.txt"), WTNefMailMsg::Unicode(0x3712001F, "cid-1")}, "report data");
    w.Attachment({WTNefMailMsg::Int32(0x37050003, 5), WTNefMailMsg::Message(InnerMessage())});
    return w.Data();
}

std::shared_ptr<QBuffer> StreamTNefMailMsg(const QByteArray &data)
{
    // The buffer keeps its own QByteArray, so a temporary can be passed in. The data has to be set
    // before opening, because QBuffer refuses setData on an open device.
    auto b = std::make_shared<QBuffer>();
    b->setData(data);
    b->open(QIODevice::ReadOnly);
    return b;
}

// Reads OuterMessage through each face of the message. The caption quotes the name because of its
// comma, while Name() returns it bare.
TEST(TNefMailMsg, MessageFaces)
{
    TTNEFFileMsg msg("winmail.dat", StreamTNefMailMsg(OuterMessage()));
    EXPECT_EQ(msg.Subject(), "The topic");
    auto sender = msg.Sender();
    EXPECT_EQ(sender->Caption(), "\"Smith, John\" <john@example.org>");
    EXPECT_EQ(sender->Name(), "Smith, John");
    EXPECT_EQ(sender->EMail(), "john@example.org");
    EXPECT_EQ(sender->EMailType(), matSMTP);
    // The message holds a single date, and all four kinds fall back to it.
    for (TMailDateType t : {mdClientSubmit, mdDelivery, mdCreation, mdModification})
        EXPECT_DOUBLE_EQ(msg.Date(t), DaysOf(kSent));
    EXPECT_EQ(msg.Headers(), "Received: by test\r\nX-A: 1\r\n");
    EXPECT_EQ(msg.Body(mbtText), QString::fromUtf8("Body text é"));
    // Without a recipient table the result is a null pointer, not an empty list, so callers have
    // to test it.
    EXPECT_EQ(msg.Recipients(mrtTo), nullptr);
    EXPECT_EQ(msg.SenderIP(), "");

    auto list = msg.Attaches();
    // A second call returns the same list object; the same holds for Content() below, whose read
    // position is therefore shared by its callers.
    EXPECT_EQ(msg.Attaches(), list);
    ASSERT_EQ(list->Count(), 2);
    auto report = list->GetAttach(0);
    EXPECT_EQ(report->FileName(), "report.txt");
    EXPECT_EQ(report->ContentID(), "cid-1");
    EXPECT_EQ(report->ContentType(), "");
    auto content = report->Content();
    EXPECT_EQ(content->readAll(), "report data");
    EXPECT_EQ(report->Content(), content);
    EXPECT_EQ(content->pos(), content->size()); // not rewound
    EXPECT_EQ(report->AsMailMessage(), nullptr);
    // Two attachments have indexes 0 and 1; the index just past the end throws instead of
    // returning null.
    EXPECT_THROW(list->GetAttach(2), EListError);
}

TEST(TNefMailMsg, EmbeddedMessageOpensWithItsOwnAttachments)
{
    InitializeMailModules();
    InitializeOutlookMsg(); // another test may have put a different reader in
    // Declared outside the block below, so the attachment outlives the message and the stream it
    // was read from.
    std::shared_ptr<IMailAttach> attach;
    {
        TTNEFFileMsg msg("winmail.dat", StreamTNefMailMsg(OuterMessage()));
        attach = msg.Attaches()->GetAttach(1);
    }
    // The attachment holds what it needs after its message is gone.
    EXPECT_EQ(attach->FileName(), QString::fromUtf8("Inner ü.msg"));
    // The content starts with the compound file signature: the embedded message is handed out as
    // an MSG file, not as the TNEF bytes it arrived in. Its file name above comes from its own
    // subject.
    EXPECT_TRUE(attach->Content()->readAll().startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
    auto inner = attach->AsMailMessage();
    ASSERT_TRUE(inner);
    // The opened message is kept, so asking again gives the same object and not a second reading.
    EXPECT_EQ(attach->AsMailMessage(), inner);
    // Its page shows the same message, read where it lies.
    EXPECT_EQ(Supports<IMailAttachWhole>(attach)->PlacedMessage(), inner);
    EXPECT_EQ(inner->Subject(), QString::fromUtf8("Inner ü"));
    EXPECT_EQ(inner->Body(mbtText).trimmed(), "inner body");
    auto innerAttaches = inner->Attaches();
    ASSERT_EQ(innerAttaches->Count(), 1);
    EXPECT_EQ(innerAttaches->GetAttach(0)->FileName(), "inner.txt");
    auto data = innerAttaches->GetAttach(0)->Content();
    // Content() may return a stream that was read before, so the position is set explicitly.
    data->seek(0);
    EXPECT_EQ(data->readAll(), "inner data");

    // One with more attachments than an item written by this program can
    // hold opens all the same: it is read where it lies, not written anew.
    WTNefMailMsg wide;
    wide.Attachment({WTNefMailMsg::Message(WTNefMailMsg::ManyAttachments(TOleDirectoryCheck::MaxWalkDepth))});
    TTNEFFileMsg msg("winmail.dat", StreamTNefMailMsg(wide.Data()));
    const auto wideInner = msg.Attaches()->GetAttach(0)->AsMailMessage();
    ASSERT_TRUE(wideInner);
    EXPECT_EQ(wideInner->Subject(), QStringLiteral("many attachments"));
    EXPECT_EQ(wideInner->Attaches()->Count(), TOleDirectoryCheck::MaxWalkDepth);
}

TEST(TNefMailMsg, FallbacksAndErrors)
{
    // In the first row the Unicode subject wins over the 8-bit one of the same id. In the fourth,
    // the 0x000F time, a day later, is passed over for the 0x3007 one, and the sender still exists
    // with empty texts. In the fifth, the dot makes the caption quote the name.
    struct TCase
    {
        std::vector<WTNefMailMsg::TProp> Props;
        // When the message has just a name or just an address, that one text serves as caption,
        // name and address.
        QString Subject, Caption, Name, EMail;
        // Compared with the delivery date; 0 stands for a message without a usable date.
        TDateTime Date;
    } cases[] = {
        {{WTNefMailMsg::Unicode(0x0037001F, "Unicode"), WTNefMailMsg::Str8(0x0037001E, "Ansi"), WTNefMailMsg::Str8(0x0042001E, "Ann")}, "Unicode", "Ann",
         "Ann", "Ann", 0},
        {{WTNefMailMsg::Str8(0x0037001E, "Ansi"), WTNefMailMsg::Unicode(0x0065001F, "a@example.org")}, "Ansi", "a@example.org",
         "a@example.org", "a@example.org", 0},
        // A name without an address: parsed alone; only a creation time.
        {{WTNefMailMsg::Date(0x30070040, kSent), WTNefMailMsg::Str8(0x0042001E, "Ann Lee")}, "", "Ann Lee", "Ann Lee", "Ann Lee",
         DaysOf(kSent)},
        {{WTNefMailMsg::Date(0x000F0040, kSent.addDays(1)), WTNefMailMsg::Date(0x30070040, kSent)}, "", "", "", "", DaysOf(kSent)},
        {{WTNefMailMsg::Str8(0x0070001E, "Topic"), WTNefMailMsg::Str8(0x0042001E, "A.nn"), WTNefMailMsg::Str8(0x0065001E, "a@x.org")}, "Topic",
         "\"A.nn\" <a@x.org>", "A.nn", "a@x.org", 0},
        // A name with a comma and no address is still one sender.
        {{WTNefMailMsg::Str8(0x0042001E, "Simpson, Mark")}, "", "Simpson, Mark", "Simpson, Mark", "Simpson, Mark", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Subject.toStdString() + "/" + c.Caption.toStdString());
        WTNefMailMsg w;
        w.Message(c.Props);
        TTNEFFileMsg msg("x.dat", StreamTNefMailMsg(w.Data()));
        EXPECT_EQ(msg.Subject(), c.Subject);
        const auto sender = msg.Sender();
        EXPECT_EQ(sender->Caption(), c.Caption);
        EXPECT_EQ(sender->Name(), c.Name);
        EXPECT_EQ(sender->EMail(), c.EMail);
        EXPECT_DOUBLE_EQ(msg.Date(mdDelivery), c.Date);
        EXPECT_EQ(msg.Attaches()->Count(), 0);
    }

    QTemporaryDir dir;
    QFile f(dir.filePath("winmail.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(OuterMessage());
    // Closing flushes the data before the next line opens the file by its path.
    f.close();
    // With a null stream the first argument is a path to open; in the tests above, which pass a
    // stream, no such file is needed.
    EXPECT_EQ(TTNEFFileMsg(dir.filePath("winmail.dat"), nullptr).Subject(), "The topic");
    EXPECT_THROW(TTNEFFileMsg(dir.filePath("missing.dat"), nullptr), ETNEFError);
    // Twelve bytes are too few for one whole attribute, and the text in the next line lacks the
    // signature; both throw already in the constructor.
    EXPECT_THROW(TTNEFFileMsg("x.dat", StreamTNefMailMsg(OuterMessage().left(12))), ETNEFError);
    EXPECT_THROW(TTNEFFileMsg("x.dat", StreamTNefMailMsg("plain text")), ETNEFError);
}

TEST(TNefMailMsg, OpensThroughTheMailFileRequest)
{
    InitializeMailModules();
    InitializeOutlookMsg();
    InitializeTNefMailMsg();
    QTemporaryDir dir;
    // The file object closes when the lambda returns, so the data is on disk before a request
    // reads it. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    auto write = [&dir](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return dir.filePath(name);
    };
    // By content, whatever the name, also behind a few aligned bytes.
    for (const QString &name : {QStringLiteral("WINMAIL.DAT"), QStringLiteral("message.bin")}) {
        auto msg = TFileMailMsgRequest::Create(write(name, "ABCD" + OuterMessage()), true)->OpenMessage();
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->Subject(), "The topic");
        EXPECT_EQ(msg->Attaches()->Count(), 2);
    }
    // An attachment named winmail.dat.
    auto attached = TFileMailMsgRequest::GetExtMessage({}, "Winmail.dat", StreamTNefMailMsg(OuterMessage()));
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->Subject(), "The topic");
    // Bytes after the last attribute, or an attribute cut short, lose only
    // what they damage; TNEF without one whole attribute is reported.
    auto trailing = TFileMailMsgRequest::Create(write("message.bin", OuterMessage() + QByteArray("\0\0\x01junk", 7)), true)->OpenMessage();
    // The seven extra bytes do not form an attribute, so the subject and both attachments survive.
    EXPECT_EQ(trailing->Subject(), "The topic");
    EXPECT_EQ(trailing->Attaches()->Count(), 2);
    // Sixty bytes reach past the date attribute but end inside the message properties, so the date
    // is kept and the subject is empty.
    auto cut = TFileMailMsgRequest::Create(write("winmail.dat", OuterMessage().left(60)), true)->OpenMessage();
    EXPECT_DOUBLE_EQ(cut->Date(mdClientSubmit), DaysOf(kSent));
    EXPECT_TRUE(cut->Subject().isEmpty());
    EXPECT_THROW(TFileMailMsgRequest::Create(write("winmail.dat", OuterMessage().left(12)), true)->OpenMessage(), Exception);
}

} // namespace


namespace {

TEST(TNefMailMsg, NestedGroupsInTheSenderNameAreBounded)
{
    // 45,000 nested groups (90 KB) as the sender's name, alone and with an
    // address: the name goes through the bounded address parser.
    const QString deep = QStringLiteral("a:").repeated(45000) + QStringLiteral("x@example.org")
                         + QStringLiteral(";").repeated(45000);
    // Returning at all is the main point here, since unbounded recursion over this depth could
    // exhaust the stack. With an address property present, EMail() must come from it and not from
    // inside the name.
    for (bool withAddress : {false, true}) {
        std::vector<WTNefMailMsg::TProp> props{WTNefMailMsg::Unicode(0x0042001F, deep)};
        if (withAddress)
            props.push_back(WTNefMailMsg::Str8(0x0065001E, "ann@example.org"));
        WTNefMailMsg w;
        w.Message(props);
        TTNEFFileMsg msg("winmail.dat", StreamTNefMailMsg(w.Data()));
        const auto sender = msg.Sender();
        EXPECT_FALSE(sender->Caption().isEmpty());
        if (withAddress) {
            EXPECT_EQ(sender->EMail(), "ann@example.org");
        }
    }
}

} // namespace

// A card as Outlook writes winmail.dat: the HTML body (carried in
// compressed RTF) refers to its pictures by content id, written as an 8-bit
// or a Unicode string, one with the angle brackets of the header field.
// Each picture answers its reference as a MIME part does.
TEST(TNefMailMsg, PicturesAnswerTheContentIdsTheHtmlBodyNames)
{
    InitializeMailModules();
    const RealFiles::TCard card;
    TTNEFFileMsg msg("winmail.dat", StreamTNefMailMsg(RealFiles::OutlookCardTnef(card)));
    const QString html = msg.Body(mbtHTML);
    // The rest of the test rests on these references, so it stops here and prints the HTML when
    // the background's is absent.
    ASSERT_TRUE(html.contains(QStringLiteral("background=\"cid:") + QLatin1String(card.BackgroundId))) << html.toStdString();
    const auto list = msg.Attaches();
    ASSERT_EQ(list->Count(), 4);
    // Index is the attachment's place in the list, Data the bytes it must return. The fourth
    // attachment, the letter, has no row because nothing refers to it.
    const struct
    {
        QString Reference;
        int Index;
        QByteArray Data;
    } rows[] = {
        {QStringLiteral("cid:") + QLatin1String(card.BackgroundId), 0, card.Background},
        {QStringLiteral("cid:") + QLatin1String(card.TreeId), 1, card.Tree},
        {QStringLiteral("cid:") + card.StarId, 2, card.Star},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Reference.toStdString());
        EXPECT_TRUE(html.contains(row.Reference));
        // Each reference is tried against all four attachments, so a match with the wrong one
        // fails as well as a missing match.
        for (int i = 0; i < list->Count(); ++i)
            EXPECT_EQ(IsAttachReferencedBy(row.Reference, *list->GetAttach(i)), i == row.Index) << i;
        const auto a = list->GetAttach(row.Index);
        // Equality with the reference shows that ContentID() returns the id without angle
        // brackets, even where the property was written with them.
        EXPECT_EQ(QStringLiteral("cid:") + a->ContentID(), row.Reference);
        const auto content = a->Content();
        content->seek(0);
        EXPECT_EQ(content->readAll(), row.Data);
    }
    EXPECT_EQ(list->GetAttach(3)->ContentID(), "");
    // The body's pictures are the inline pictures of the HTML; the letter
    // is none.
    TMailHTMLImage inlineTest;
    // The message lives on the stack, so the deleter does nothing. This pointer is declared later
    // and so goes away first; a copy kept beyond the test would dangle.
    std::shared_ptr<IMailMessage> shared(&msg, [](IMailMessage *) {});
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_EQ(inlineTest.IsHTMLNeedImage(shared, list->GetAttach(i)), i < 3) << i;
}
