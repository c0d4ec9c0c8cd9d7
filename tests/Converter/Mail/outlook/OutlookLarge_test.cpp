#include "xFileUtil.h"
#include "message/AttachHandOut.h"
#include "message/FileMailMsg.h"
#include "outlook/LargeItemWriter.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/OleDirectoryCheck.h"
#include "outlook/OutlookMsg2.h"
#include "outlook/TNefMailMsg.h"
#include "TnefTestWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

// Outlook items and TNEF streams far larger than any bound a reader once
// had (a stream read whole up to 256 MB, a file up to 512 MB): every
// attachment is listed with its whole size and handed out whole, read where
// it lies in the file; a file changed since it was shown hands out nothing.
// The data is a pattern written over holes, so the files cost little room.

namespace {

using namespace LargeItem;

constexpr qint64 MB = qint64(1) << 20;

struct TExpected
{
    QString Name;
    qint64 Size;
    QByteArray Md5;
};

std::vector<TExpected> Expected(const std::vector<TAttachment> &attachments)
{
    std::vector<TExpected> expected;
    for (const TAttachment &a : attachments)
        expected.push_back({a.Name, a.Data.Size(), a.Data.Md5()});
    return expected;
}

// Every attachment listed with its whole size, and what the one route that
// hands attachments out writes of it, byte for byte.
void ExpectHandedOutWhole(IMailMessage &msg, const std::vector<TExpected> &expected)
{
    const auto attaches = msg.Attaches();
    ASSERT_TRUE(attaches);
    ASSERT_EQ(attaches->Count(), int(expected.size()));
    for (int i = 0; i < attaches->Count(); ++i) {
        const auto attach = attaches->GetAttach(i);
        const TExpected &e = expected[size_t(i)];
        SCOPED_TRACE(e.Name.toStdString());
        EXPECT_EQ(attach->FileName(), e.Name);
        const auto whole = Supports<IMailAttachWhole>(attach);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->WholeSize(), e.Size);
        EXPECT_EQ(whole->CutReason(), QString());
        TMd5Device out;
        EXPECT_EQ(HandOutAttachment(*attach, out), e.Size);
        EXPECT_EQ(out.Md5(), e.Md5);
    }
}

// Why the attachment is not handed out; empty when it is.
QString HandOutRefusal(IMailAttach &attach)
{
    TMd5Device out;
    try {
        HandOutAttachment(attach, out);
    } catch (const EFileError &e) {
        return e.Reason();
    }
    return QString();
}

class OutlookLargeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeMailModules();
        InitializeOutlookMsg(); // another test may have put a different reader in
        ASSERT_TRUE(Dir.isValid());
    }
    QTemporaryDir Dir;
};

// The changes of the file a message was shown from: every attachment of a
// message opened before the change is refused with what happened.
void ExpectChangesRefused(const QString &path, const std::function<bool()> &write,
                          const std::function<std::shared_ptr<IMailMessage>()> &open)
{
    struct TChange
    {
        const char *Name;
        std::function<void()> Make;
        const char *Told;
    } changes[] = {
        {"cut short", [&] { ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), 100 * 1024), 0); }, "cut short"},
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(path)); }, "deleted"},
        {"replaced",
         [&] {
             ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".old")));
             ASSERT_TRUE(write());
             ASSERT_TRUE(QFile::remove(path + QStringLiteral(".old")));
         },
         "replaced"},
    };
    for (const TChange &change : changes) {
        SCOPED_TRACE(change.Name);
        ASSERT_TRUE(write());
        const auto msg = open();
        ASSERT_TRUE(msg);
        change.Make();
        const auto attaches = msg->Attaches();
        for (int i = 0; i < attaches->Count(); ++i) {
            const QString refusal = HandOutRefusal(*attaches->GetAttach(i));
            EXPECT_TRUE(refusal.contains(QLatin1String(change.Told))) << refusal.toStdString();
        }
    }
}

} // namespace

// An item of 317 MB holding 300 MB and 20 KB: both listed and handed out
// whole by the preview (which opens it without attachment data, and does not
// open it again to hand one out) and by a whole read.
TEST_F(OutlookLargeTest, AnItemWithAStreamOf300MB)
{
    const std::vector<TAttachment> attachments = {
        {QStringLiteral("big300.bin"), TPattern{300 * MB, 1, 4 * MB}},
        {QStringLiteral("small20k.bin"), TPattern{20 * 1024, 2}},
    };
    const QString path = Dir.filePath(QStringLiteral("big.msg"));
    const auto write = [&] { return WriteMsg(path, QStringLiteral("Three hundred"), attachments); };
    ASSERT_TRUE(write());
    ASSERT_GT(QFileInfo(path).size(), 300 * MB);
    const auto expected = Expected(attachments);
    {
        const auto request = TFileMailMsgRequest::CreatePreviewRequest(path, false);
        const auto msg = request->OpenMessage();
        ASSERT_TRUE(msg);
        // Opened without attachment data, it gives each one's content when
        // asked: nothing is opened again for it.
        EXPECT_TRUE(request->AttachesLoaded());
        EXPECT_EQ(msg->Subject(), QStringLiteral("Three hundred"));
        ExpectHandedOutWhole(*msg, expected);
    }
    ExpectChangesRefused(path, write, [&] { return TFileMailMsgRequest::Create(path, true)->OpenMessage(); });
}

// An item above the 512 MB a file was once read to opens and lists both.
TEST_F(OutlookLargeTest, AnItemOf634MBOpens)
{
    const std::vector<TAttachment> attachments = {
        {QStringLiteral("big600.bin"), TPattern{600 * MB, 3, 4 * MB}},
        {QStringLiteral("small20k.bin"), TPattern{20 * 1024, 4}},
    };
    const QString path = Dir.filePath(QStringLiteral("huge.msg"));
    ASSERT_TRUE(WriteMsg(path, QStringLiteral("Six hundred"), attachments));
    ASSERT_GT(QFileInfo(path).size(), 600 * MB);
    for (const auto &request : {TFileMailMsgRequest::CreateListRequest(path),
                                TFileMailMsgRequest::CreatePreviewRequest(path, false)}) {
        const auto msg = request->OpenMessage();
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->Subject(), QStringLiteral("Six hundred"));
        const auto attaches = msg->Attaches();
        ASSERT_EQ(attaches->Count(), 2);
        EXPECT_EQ(Supports<IMailAttachWhole>(attaches->GetAttach(0))->WholeSize(), 600 * MB);
        EXPECT_EQ(Supports<IMailAttachWhole>(attaches->GetAttach(1))->WholeSize(), 20 * 1024);
    }
    const auto msg = TFileMailMsgRequest::CreatePreviewRequest(path, false)->OpenMessage();
    TMd5Device out;
    EXPECT_EQ(HandOutAttachment(*msg->Attaches()->GetAttach(1), out), 20 * 1024);
    EXPECT_EQ(out.Md5(), attachments[1].Data.Md5());
}

// A value that is not attachment data is read into memory up to a bound: a
// body past it refuses the item with that reason, rather than showing the
// item without it.
TEST_F(OutlookLargeTest, ABodyPastTheBoundOfAValueRefusesTheItem)
{
    const QString path = Dir.filePath(QStringLiteral("longbody.msg"));
    const qint64 past = TMapiProperty::MaxHeldValueBytes + 2;
    ASSERT_TRUE(WriteMsg(path, QStringLiteral("Long body"), {{QStringLiteral("small.bin"), TPattern{20 * 1024, 12}}},
                         TPattern{past, 13}));
    for (const auto &request : {TFileMailMsgRequest::CreatePreviewRequest(path, false),
                                TFileMailMsgRequest::Create(path, true)}) {
        QString told;
        try {
            const auto msg = request->OpenMessage();
            told = msg ? QStringLiteral("opened") : QStringLiteral("nothing");
        } catch (const Exception &e) {
            told = e.Message();
        }
        EXPECT_TRUE(told.contains(QStringLiteral("holds %1 bytes, more than the 256 MB a value of an item is read to")
                                      .arg(past)))
            << told.toStdString();
    }
}

// A winmail.dat of 629 MB holding 600 MB and 20 KB, as the mail file
// request opens it (through the Outlook item reader); and the TNEF message
// that an attachment or a file named winmail.dat opens as lists it too, and
// hands out the data of a smaller one whole, read where it lies.
TEST_F(OutlookLargeTest, ATnefStreamWithAnAttachmentOf600MB)
{
    const std::vector<TAttachment> attachments = {
        {QStringLiteral("big600.bin"), TPattern{600 * MB, 5, 4 * MB}},
        {QStringLiteral("small20k.bin"), TPattern{20 * 1024, 6}},
    };
    const QString path = Dir.filePath(QStringLiteral("winmail.dat"));
    const auto write = [&] { return WriteTnef(path, QStringLiteral("Six hundred"), attachments); };
    ASSERT_TRUE(write());
    ASSERT_GT(QFileInfo(path).size(), 600 * MB);
    {
        const auto msg = TFileMailMsgRequest::CreatePreviewRequest(path, false)->OpenMessage();
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->Subject(), QStringLiteral("Six hundred"));
        ExpectHandedOutWhole(*msg, Expected(attachments));
    }
    {
        TTNEFFileMsg msg(path, nullptr);
        EXPECT_EQ(msg.Subject(), QStringLiteral("Six hundred"));
        ASSERT_EQ(msg.Attaches()->Count(), 2);
        EXPECT_EQ(Supports<IMailAttachWhole>(msg.Attaches()->GetAttach(0))->WholeSize(), 600 * MB);
    }
    ExpectChangesRefused(path, write, [&] { return TFileMailMsgRequest::CreatePreviewRequest(path, false)->OpenMessage(); });

    const std::vector<TAttachment> smaller = {
        {QStringLiteral("big.bin"), TPattern{3 * MB, 7}},
        {QStringLiteral("small20k.bin"), TPattern{20 * 1024, 8}},
    };
    const auto writeSmaller = [&] { return WriteTnef(path, QStringLiteral("Three"), smaller); };
    ASSERT_TRUE(writeSmaller());
    {
        TTNEFFileMsg msg(path, nullptr);
        ExpectHandedOutWhole(msg, Expected(smaller));
    }
    ExpectChangesRefused(path, writeSmaller, [&] { return std::make_shared<TTNEFFileMsg>(path, nullptr); });
}

// A TNEF stream cut inside an attachment's data lists the attachment, and
// refuses to hand it out: it is not whole.
TEST_F(OutlookLargeTest, ATnefStreamCutInsideAnAttachment)
{
    const std::vector<TAttachment> attachments = {
        {QStringLiteral("first.bin"), TPattern{3 * MB, 9}},
        {QStringLiteral("second.bin"), TPattern{3 * MB, 10}},
    };
    const QString path = Dir.filePath(QStringLiteral("winmail.dat"));
    ASSERT_TRUE(WriteTnef(path, QStringLiteral("Cut"), attachments));
    ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), QFileInfo(path).size() - 2 * MB), 0);
    const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    ASSERT_TRUE(msg);
    const auto attaches = msg->Attaches();
    ASSERT_EQ(attaches->Count(), 2);
    TMd5Device out;
    EXPECT_EQ(HandOutAttachment(*attaches->GetAttach(0), out), 3 * MB);
    EXPECT_EQ(out.Md5(), attachments[0].Data.Md5());
    EXPECT_EQ(attaches->GetAttach(1)->FileName(), QStringLiteral("second.bin"));
    EXPECT_EQ(HandOutRefusal(*attaches->GetAttach(1)), QStringLiteral("The TNEF data ends inside this attachment"));
}

// An item's attachment named winmail.dat opens as a TNEF message read where
// it lies in the item; an embedded message is handed out as the item it is
// written as, its size counted without writing it; one with more entries in
// a storage than an item is written with is refused with that reason.
TEST_F(OutlookLargeTest, AttachmentsThatAreMessages)
{
    const std::vector<TAttachment> inner = {
        {QStringLiteral("inner.bin"), TPattern{3 * MB, 11}},
        {QStringLiteral("note.txt"), QByteArray("a note")},
    };
    const QString tnef = Dir.filePath(QStringLiteral("inner.dat"));
    ASSERT_TRUE(WriteTnef(tnef, QStringLiteral("Inner"), inner));
    QFile tnefFile(tnef);
    ASSERT_TRUE(tnefFile.open(QIODevice::ReadOnly));
    const QString path = Dir.filePath(QStringLiteral("outer.msg"));
    ASSERT_TRUE(WriteMsg(path, QStringLiteral("Outer"), {{QStringLiteral("winmail.dat"), tnefFile.readAll()}}));
    const auto msg = TFileMailMsgRequest::CreatePreviewRequest(path, false)->OpenMessage();
    ASSERT_TRUE(msg);
    const auto winmail = msg->Attaches()->GetAttach(0)->AsMailMessage();
    ASSERT_TRUE(winmail);
    EXPECT_EQ(winmail->Subject(), QStringLiteral("Inner"));
    ExpectHandedOutWhole(*winmail, Expected(inner));

    // An embedded message of an item, with an attachment left where it lies.
    auto embedded = MsgTest::NewSet();
    embedded->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    embedded->SetString(0x0037001F, QStringLiteral("Embedded"));
    MsgTest::AddAttachment(*embedded, QStringLiteral("inside.bin"), inner[0].Data.Pattern.Bytes());
    auto outer = MsgTest::NewSet();
    outer->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    outer->SetString(0x0037001F, QStringLiteral("Outer"));
    MsgTest::AddEmbedded(*outer, QStringLiteral("Forwarded"), embedded);
    const QString withEmbedded = Dir.filePath(QStringLiteral("embedded.msg"));
    ASSERT_TRUE(MsgTest::WriteFile(withEmbedded, MsgTest::Write(*outer)));
    for (const bool attachNeeded : {false, true}) {
        const auto item = TFileMailMsgRequest::CreatePreviewRequest(withEmbedded, attachNeeded)->OpenMessage();
        ASSERT_TRUE(item);
        const auto attach = item->Attaches()->GetAttach(0);
        EXPECT_EQ(attach->FileName(), QStringLiteral("Forwarded.msg"));
        // Its size is that of the file it is written as, counted without
        // writing it.
        const qint64 size = Supports<IMailAttachWhole>(attach)->CountedWholeSize();
        EXPECT_GT(size, 3 * MB);
        EXPECT_EQ(Supports<IMailAttachWhole>(attach)->WholeSize(), size);
        TMd5Device out;
        EXPECT_EQ(HandOutAttachment(*attach, out), size);
        const auto opened = attach->AsMailMessage();
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->Subject(), QStringLiteral("Embedded"));
        ExpectHandedOutWhole(*opened, {{QStringLiteral("inside.bin"), 3 * MB, inner[0].Data.Md5()}});
    }

    // Embedded in a TNEF stream, a message with more attachments than an
    // item written by this program can hold.
    const QString wide = Dir.filePath(QStringLiteral("wide.dat"));
    TTnefTestWriter w;
    w.Message({TTnefTestWriter::Str8(0x001A001E, "IPM.Note"), TTnefTestWriter::Str8(0x0037001E, "Wide")});
    w.Attachment({TTnefTestWriter::Message(TTnefTestWriter::ManyAttachments(TOleDirectoryCheck::MaxWalkDepth))});
    ASSERT_TRUE(MsgTest::WriteFile(wide, w.Data()));
    const auto wideMsg = TFileMailMsgRequest::Create(wide, true)->OpenMessage();
    ASSERT_TRUE(wideMsg);
    ASSERT_EQ(wideMsg->Attaches()->Count(), 1);
    EXPECT_EQ(HandOutRefusal(*wideMsg->Attaches()->GetAttach(0)),
              QStringLiteral("The embedded message holds more entries in one storage than an item can be written with"));
}

// An embedded message with a large attachment is opened where it lies in the
// outer item's file, not from a copy of it: its request keeps the outer
// file's state, its attachment hands out exactly its bytes from there, and a
// change of the outer file after it was shown is told. Saved as a file of its
// own, it is still written as an item that reads back with the same bytes.
TEST_F(OutlookLargeTest, EmbeddedMessageReadWhereItLies)
{
    const TPattern big{24 * MB, 17};
    const QByteArray bigBytes = big.Bytes();
    auto embedded = MsgTest::NewSet();
    embedded->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    embedded->SetString(0x0037001F, QStringLiteral("Embedded"));
    MsgTest::AddAttachment(*embedded, QStringLiteral("inside.bin"), bigBytes);
    auto outer = MsgTest::NewSet();
    outer->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    outer->SetString(0x0037001F, QStringLiteral("Outer"));
    MsgTest::AddEmbedded(*outer, QStringLiteral("Forwarded"), embedded);
    const QByteArray file = MsgTest::Write(*outer);
    const QString path = Dir.filePath(QStringLiteral("outer.msg"));
    const auto write = [&] { return MsgTest::WriteFile(path, file); };
    ASSERT_TRUE(write());
    const std::vector<TExpected> inside = {{QStringLiteral("inside.bin"), 24 * MB, big.Md5()}};

    const auto request = TFileMailMsgRequest::CreatePreviewRequest(path, false);
    const auto item = request->OpenMessage();
    ASSERT_TRUE(item);
    const auto attach = item->Attaches()->GetAttach(0);
    const auto opened = attach->AsMailMessage();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Subject(), QStringLiteral("Embedded"));
    // Read from the outer file, through its state: a copy would have none.
    const auto *inner = dynamic_cast<TFileMailMsgRequest *>(opened.get());
    ASSERT_TRUE(inner);
    ASSERT_TRUE(inner->FileState());
    EXPECT_EQ(inner->FileState(), request->FileState());
    ExpectHandedOutWhole(*opened, inside);
    // The attachment's page shows the same item, not one read from a copy.
    auto *whole = dynamic_cast<IMailAttachWhole *>(attach.get());
    ASSERT_TRUE(whole);
    const auto placed = whole->PlacedMessage();
    ASSERT_TRUE(placed);
    const auto *placedRequest = dynamic_cast<TFileMailMsgRequest *>(placed.get());
    ASSERT_TRUE(placedRequest);
    EXPECT_EQ(placedRequest->FileState(), request->FileState());

    // Saved as a file, the attachment is an item of its own.
    const QString saved = Dir.filePath(QStringLiteral("Forwarded.msg"));
    {
        QFile out(saved);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_GT(HandOutAttachment(*attach, out), 24 * MB);
    }
    const auto reread = TFileMailMsgRequest::Create(saved, true)->OpenMessage();
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->Subject(), QStringLiteral("Embedded"));
    ExpectHandedOutWhole(*reread, inside);

    // The outer request need not live on: the opened message keeps what it reads.
    ExpectChangesRefused(path, write, [&] {
        return TFileMailMsgRequest::CreatePreviewRequest(path, false)->OpenMessage()->Attaches()->GetAttach(0)
            ->AsMailMessage();
    });
}
