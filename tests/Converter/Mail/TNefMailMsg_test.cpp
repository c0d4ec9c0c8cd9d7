/*
 * Tests the reading of TNEF data at three levels: the raw property set, the mail message built on
 * it, and the repair of transport headers that still announce a TNEF body. The streams are built
 * in memory with TTnefTestWriter; OuterMessage holds InnerMessage as its second attachment, so one
 * stream covers legacy attributes, MAPI properties, recipients and nesting. The message tests call
 * RegisterTnefReader before they create a TTNEFFileMsg. Many expected values depend on the same
 * item being present in two forms, so a change to the sample messages can move results in several
 * tests.
 */
#include "OutlookMsg2.h"
#include "TNefHelper.h"
#include "TNefMailMsg.h"
#include "TNefReader.h"
#include "TnefTestWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using W = TTnefTestWriter;

// Whole seconds only: LegacyDate writes no milliseconds, so a finer time would not come back
// equal.
const QDateTime kSent(QDate(2021, 6, 1), QTime(10, 30), QTimeZone::utc());

// Counts days from 30 December 1899, with the time of day as the fraction. kSent gives 44348.4375:
// 10:30 is 10.5 / 24 of a day.
TDateTime DaysOf(const QDateTime &utc)
{
    return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc()).msecsTo(utc)) / 86400000.0;
}

QByteArray InnerMessage()
{
    W w;
    w.Attribute(1, 0x00069003, W::Block({W::Str8(0x001A001E, "IPM.Note"), W::Unicode(0x0037001F, QString::fromUtf8("Inner ü")),
                                         W::Str8(0x1000001E, "inner body")}));
    // Opens an attachment: the level 2 attributes that follow, up to the next one of this id, end
    // up in the same property set. OuterMessage writes it twice and gets two attachments.
    w.Attribute(2, 0x00069002, QByteArray(14, '\0'));
    w.Attribute(2, 0x00018010, "inner.txt\0");
    w.Attribute(2, 0x0006800F, "inner data");
    return w.Data();
}

QByteArray OuterMessage()
{
    W w;
    // Little-endian 0x000004E4, which is 1252, the code page the reader test expects.
    w.Attribute(1, 0x00066007, QByteArray::fromHex("E4040000"));
    w.Attribute(1, 0x00008000, W::LegacyFrom("Legacy Name", "SMTP:legacy@example.org"));
    w.Attribute(1, 0x00038005, W::LegacyDate(kSent));
    // The recipient table is a row count followed by one property block per row; here a single
    // row.
    w.Attribute(1, 0x00069004, [] {
        QByteArray rows;
        W::U32(rows, 1);
        return rows + W::Block({W::Unicode(0x3001001F, "Bob"), W::Int32(0x0C150003, 1)});
    }());
    w.Attribute(1, 0x00069003,
                W::Block({W::Str8(0x001A001E, "IPM.Note"), W::Str8(0x0070001E, "The topic"),
                          W::Unicode(0x0042001F, "Smith, John"), W::Str8(0x0065001E, "john@example.org"),
                          W::Unicode(0x1000001F, QString::fromUtf8("Body text é")),
                          W::Str8(0x007D001E, "Received: by test\r\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\r\n"),
                          W::Str8(0x8005001E, "named, skipped") /* named */, {0x3A40101E, "multi\0\0\0", false, true}}));
    // An ordinary attachment with a content id, then an embedded message.
    w.Attribute(2, 0x00069002, QByteArray(14, '\0'));
    w.Attribute(2, 0x00018010, "REPORT~1.TXT\0");
    w.Attribute(2, 0x0006800F, "report data");
    w.Attribute(2, 0x00069005, W::Block({W::Unicode(0x3707001F, "report.txt"), W::Unicode(0x3712001F, "cid-1")}));
    w.Attribute(2, 0x00069002, QByteArray(14, '\0'));
    // The nested stream is an object property inside the attachment's block, so the reader has to
    // parse a complete TNEF stream again from within a property value.
    w.Attribute(2, 0x00069005, W::Block({W::Int32(0x37050003, 5), W::Message(InnerMessage())}));
    return w.Data();
}

TEST(TNefReader, PropertiesRecipientsAttachmentsAndEmbeddedMessages)
{
    TMapiPropertySet set;
    ASSERT_TRUE(ReadTnefProperties(OuterMessage(), set));
    EXPECT_EQ(set.CodePage, 1252);
    EXPECT_EQ(set.GetString(0x0070001E), "The topic");
    EXPECT_EQ(set.GetString(0x0042001F), "Smith, John");
    // The MAPI address wins over the legacy one; the legacy name stays in
    // the 8-bit property beside the Unicode one.
    EXPECT_EQ(set.GetString(0x0065001E), "john@example.org");
    EXPECT_EQ(set.GetString(0x0042001E), "Legacy Name");
    // The stream holds this date only as a legacy attribute; the reader turns it into the MAPI
    // date property.
    EXPECT_DOUBLE_EQ(set.GetDate(0x00390040), DaysOf(kSent));
    EXPECT_FALSE(set.Find(0x8005001E, true));
    EXPECT_FALSE(set.Find(0x3A40001E, true));
    ASSERT_EQ(set.Recipients.size(), 1u);
    EXPECT_EQ(set.Recipients[0]->GetString(0x3001001F), "Bob");
    ASSERT_EQ(set.Attachments.size(), 2u);
    EXPECT_EQ(set.Attachments[0]->GetBytes(0x37010102), "report data");
    EXPECT_EQ(set.Attachments[0]->GetString(0x3704001E), "REPORT~1.TXT");
    EXPECT_EQ(set.Attachments[0]->GetString(0x3707001F), "report.txt");
    // Checked before use, as the lines below follow the Object pointer. The nested message is a
    // property set of its own, with its own attachments.
    const TMapiProperty *embedded = set.Attachments[1]->Find(0x3701000D);
    ASSERT_TRUE(embedded && embedded->Object);
    EXPECT_EQ(embedded->Object->GetString(0x0037001F), QString::fromUtf8("Inner ü"));
    ASSERT_EQ(embedded->Object->Attachments.size(), 1u);
    EXPECT_EQ(embedded->Object->Attachments[0]->GetBytes(0x37010102), "inner data");
}

TEST(TNefReader, DamagedDataIsRefused)
{
    TMapiPropertySet set;
    const QByteArray good = OuterMessage();
    EXPECT_FALSE(ReadTnefProperties("not tnef", set));
    // Seven bytes off the end take the last checksum (two bytes) and five bytes of the value
    // before it, so the stated length exceeds what is left.
    EXPECT_FALSE(ReadTnefProperties(good.left(good.size() - 7), set));
    // A property count far beyond the data.
    W w;
    QByteArray block;
    W::U32(block, 0x7FFFFFFF);
    // The attribute itself is well formed, with a true length and checksum; only the count inside
    // it is wrong.
    w.Attribute(1, 0x00069003, block);
    EXPECT_FALSE(ReadTnefProperties(w.Data(), set));
    // An attribute length beyond the data.
    QByteArray longAttr = W().Data();
    // Written by hand, because Attribute() would store the real length. The value would start at
    // offset 30, and 30 + 0xFFFFFFF0 wraps to 14 in 32 bits, so a bounds check that adds in that
    // width would accept it.
    longAttr.append('\x01');
    W::U32(longAttr, 0x00018004);
    W::U32(longAttr, 0xFFFFFFF0);
    EXPECT_FALSE(ReadTnefProperties(longAttr, set));
    // An unknown property type cannot be measured.
    W bad;
    bad.Attribute(1, 0x00069003, W::Block({{0x00370099, "xxxx"}}));
    EXPECT_FALSE(ReadTnefProperties(bad.Data(), set));
}

TEST(TNefMailMsg, MessageFaces)
{
    RegisterTnefReader();
    TTNEFFileMsg msg("winmail.dat", OuterMessage());
    EXPECT_EQ(msg.Subject(), "The topic");
    auto sender = msg.Sender();
    // The comma in the name is what calls for the quotes; the plain name "Ann" in the next test
    // gets none.
    EXPECT_EQ(sender->Caption(), "\"Smith, John\" <john@example.org>");
    EXPECT_EQ(sender->Name(), "Smith, John");
    EXPECT_EQ(sender->EMail(), "john@example.org");
    EXPECT_EQ(sender->EMailType(), matSMTP);
    // The message carries one date, and each of the four kinds falls back to it.
    for (TMailDateType t : {mdClientSubmit, mdDelivery, mdCreation, mdModification})
        EXPECT_DOUBLE_EQ(msg.Date(t), DaysOf(kSent));
    EXPECT_TRUE(msg.Headers().startsWith("Received: by test"));
    EXPECT_EQ(msg.Body(mbtText), QString::fromUtf8("Body text é"));
    // Null even though the property set read from the same stream has a recipient.
    EXPECT_EQ(msg.Recipients(mrtTo), nullptr);
    EXPECT_EQ(msg.SenderIP(), "");

    auto list = msg.Attaches();
    EXPECT_EQ(msg.Attaches(), list);
    ASSERT_EQ(list->Count(), 2);
    auto report = list->GetAttach(0);
    EXPECT_EQ(report->FileName(), "report.txt");
    EXPECT_EQ(report->ContentID(), "cid-1");
    EXPECT_EQ(report->ContentType(), "");
    auto content = report->Content();
    EXPECT_EQ(content->readAll(), "report data");
    // Later calls return the same device at the position the last reader left it, so a caller that
    // wants the data again must seek to the start.
    EXPECT_EQ(report->Content(), content);
    EXPECT_EQ(content->pos(), content->size()); // not rewound
    EXPECT_EQ(report->AsMailMessage(), nullptr);
    EXPECT_THROW(list->GetAttach(2), EListError);
}

TEST(TNefMailMsg, FallbacksAndErrors)
{
    RegisterTnefReader();
    struct TCase
    {
        std::vector<W::TProp> Props;
        QString Subject, Caption;
        TDateTime Date;
    } cases[] = {
        {{W::Unicode(0x0037001F, "Unicode"), W::Str8(0x0037001E, "Ansi"), W::Str8(0x0042001E, "Ann")}, "Unicode", "Ann", 0},
        {{W::Str8(0x0037001E, "Ansi"), W::Str8(0x0065001F, "a@example.org")}, "Ansi", "a@example.org", 0},
        {{W::Date(0x30070040, kSent), W::Str8(0x0042001E, "Ann Lee")}, "", "Ann Lee", DaysOf(kSent)},
        {{W::Date(0x000F0040, kSent.addDays(1)), W::Date(0x30070040, kSent)}, "", "", DaysOf(kSent)},
    };
    // The cases fix the order of choice: the Unicode subject before the 8-bit one, the address as
    // caption when there is no name, 0 when there is no date. In the last case 0x30070040 is taken
    // and 0x000F0040, a day later, is passed over.
    for (const TCase &c : cases) {
        W w;
        w.Attribute(1, 0x00069003, W::Block(c.Props));
        TTNEFFileMsg msg("x.dat", w.Data());
        EXPECT_EQ(msg.Subject(), c.Subject);
        EXPECT_EQ(msg.Sender()->Caption(), c.Caption);
        EXPECT_DOUBLE_EQ(msg.Date(mdDelivery), c.Date) << c.Subject.toStdString();
        EXPECT_EQ(msg.Attaches()->Count(), 0);
    }
    EXPECT_EQ(TTNEFFileMsg::SenderText("Ann", "a@x"), "Ann <a@x>");
    // A dot in the name also calls for quotes.
    EXPECT_EQ(TTNEFFileMsg::SenderText("A.nn", "a@x"), "\"A.nn\" <a@x>");

    QTemporaryDir dir;
    QFile f(dir.filePath("winmail.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(OuterMessage());
    // Closing flushes the buffered bytes; the message opens the file by name and could otherwise
    // find it short.
    f.close();
    // Empty data makes the constructor read the named file. With data given, the name need not
    // exist, as "x.dat" shows.
    EXPECT_EQ(TTNEFFileMsg(dir.filePath("winmail.dat"), QByteArray()).Subject(), "The topic");
    EXPECT_THROW(TTNEFFileMsg(dir.filePath("missing.dat"), QByteArray()), ETNEFError);
    // 40 bytes are the 21 of signature and version, the 15 of the code page attribute, and 4 of
    // the next attribute's 9-byte header.
    EXPECT_THROW(TTNEFFileMsg("x.dat", OuterMessage().left(40)), ETNEFError);
    EXPECT_THROW(TTNEFFileMsg("x.dat", "plain text"), ETNEFError);
}

// The type is replaced together with its parameters, including a folded continuation line, and the
// neighbouring headers stay. A name ending in .txt leaves the header as it was.
TEST(TNefHelper, HeaderFix)
{
    struct TCase
    {
        const char *In, *Out;
    } cases[] = {
        {"A: 1\r\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\r\nB: 2",
         "A: 1\r\nContent-Type: multipart/mixed\r\nB: 2"},
        {"Content-Type:application/ms-tnef;\r\n name=\"x.dat\"", "Content-Type: multipart/mixed"},
        {"Content-Type: application/ms-tnef; name=\"winmail.txt\"", "Content-Type: application/ms-tnef; name=\"winmail.txt\""},
        {"Subject: none", "Subject: none"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FixTNEFHeaders(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out));
}

} // namespace
