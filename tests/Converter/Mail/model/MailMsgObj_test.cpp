/*
 * Checks what the mail model's base classes give to classes derived from them: joined captions,
 * enumerators, attachment file names and bounded reading of content. The small lists here supply
 * just item access and a count, so the joining and walking under test come from the base. For file
 * names, a name with parent directories in it is fed from memory through several readers, and one
 * loop compares the answers. The last test reads devices that know their size and devices that do
 * not.
 */
#include "model/ContactIntf.h"
#include "message/FileMailMsg.h"
#include "cards/ICSMailMsg.h"
#include "message/MailDynamicAttach.h"
#include "model/MailMsgObj.h"
#include "message/MimeMailMsg.h"
#include "outlook/MsgTestWriter.h"
#include "outlook/TNefMailMsg.h"
#include "TnefTestWriter.h"

#include <QBuffer>
#include <functional>
#include <gtest/gtest.h>

namespace {

class TTestRecipient : public IMailRecipient
{
public:
    explicit TTestRecipient(QString caption) : FCaption(std::move(caption)) {}
    QString Caption() override { return FCaption; }
    QString Name() override { return FCaption; }
    QString EMail() override { return QString(); }
    TMailAddressType EMailType() override { return matSMTP; }

private:
    QString FCaption;
};

class TTestRecipientList : public TCustomMailRecipientList
{
public:
    explicit TTestRecipientList(const QStringList &captions)
    {
        for (const QString &c : captions)
            FItems.push_back(std::make_shared<TTestRecipient>(c));
    }
    std::shared_ptr<IMailRecipient> GetRecipient(int index) override { return FItems.at(index); }
    int Count() override { return int(FItems.size()); }

private:
    std::vector<std::shared_ptr<IMailRecipient>> FItems;
};

class TTestAttachList : public TCustomMailAttachList
{
public:
    // Null for any index, which agrees with a count of 0: an enumerator has no item to ask for.
    std::shared_ptr<IMailAttach> GetAttach(int) override { return nullptr; }
    int Count() override { return 0; }
};

// The buffer keeps its own hold on the bytes, so a temporary may be passed. setData() has to come
// before open(), since an open QBuffer refuses it.
std::shared_ptr<QBuffer> Stream(const QByteArray &data)
{
    auto b = std::make_shared<QBuffer>();
    b->setData(data);
    b->open(QIODevice::ReadOnly);
    return b;
}

// The first attachment of the message a reader makes of the data.
std::shared_ptr<IMailAttach> FirstAttachment(const std::shared_ptr<IMailMessage> &msg)
{
    // A message that failed to open and one without attachments both give null, which the caller's
    // ASSERT_TRUE reports under the reader's name.
    return msg && msg->Attaches()->Count() > 0 ? msg->Attaches()->GetAttach(0) : nullptr;
}

} // namespace

TEST(TCustomMailRecipientList, CaptionJoinsUpToLimit)
{
    // A maxChars of 0 means no limit. A caption is not cut in the middle: with a limit of 2, "long
    // name" still comes out whole, and "..." takes the place of the recipients left out.
    struct Case {
        QStringList captions;
        int maxChars;
        QString expected;
    } cases[] = {
        {{"a", "b", "c"}, 0, "a,b,c"},
        {{"a", "b", "c"}, 3, "a,b,..."},
        {{}, 0, ""},
        {{}, 5, ""},
        // The limit is reached exactly as the last recipient is added.
        {{"a", "b"}, 4, "a,b"},
        {{"long name", "x"}, 2, "long name,..."},
    };
    for (const Case &c : cases) {
        auto list = std::make_shared<TTestRecipientList>(c.captions);
        EXPECT_EQ(list->Caption(c.maxChars), c.expected) << c.captions.join('|').toStdString() << " " << c.maxChars;
        // The joined caption is the list's optional face.
        auto face = Supports<IMailRecipientList2>(std::shared_ptr<IMailRecipientList>(list));
        ASSERT_TRUE(face);
        EXPECT_EQ(face->Caption(c.maxChars), c.expected);
    }
}

TEST(TCustomMailRecipientList, EnumeratorWalksAndKeepsListAlive)
{
    // Declared outside the block so that it outlives the test's own pointer to the list; the calls
    // after the block work only if the enumerator itself holds the list.
    std::shared_ptr<IMailEnumerator<IMailRecipient>> e;
    {
        auto list = std::make_shared<TTestRecipientList>(QStringList{"x", "y"});
        e = list->GetEnumerator();
    }
    // A new enumerator stands before the first item, so Current() is null until MoveNext()
    // succeeds.
    EXPECT_FALSE(e->Current());
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->Caption(), "x");
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->Caption(), "y");
    EXPECT_FALSE(e->MoveNext());
    e->Reset();
    // Reset() goes back to before the first item, not onto it, so another MoveNext() is needed to
    // reach "x".
    EXPECT_FALSE(e->Current());
    EXPECT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->Caption(), "x");
}

TEST(TCustomMailAttachList, EnumeratorOverEmptyList)
{
    auto list = std::make_shared<TTestAttachList>();
    auto e = list->GetEnumerator();
    EXPECT_FALSE(e->Current());
    EXPECT_FALSE(e->MoveNext());
}

TEST(TEmptySender, AnswersEmpty)
{
    std::shared_ptr<IMailRecipient> s = std::make_shared<TEmptySender>();
    EXPECT_TRUE(s->Caption().isEmpty());
    EXPECT_TRUE(s->Name().isEmpty());
    EXPECT_TRUE(s->EMail().isEmpty());
    EXPECT_EQ(s->EMailType(), matSMTP);
    // A face the object does not offer is refused.
    EXPECT_FALSE(Supports<IContact>(s));
}

// Whatever reader a name comes from, the attachment answers a safe base name;
// the name as read stays with it for showing.
TEST(TCustomMailAttach, EveryReaderAnswersTheSafeBaseName)
{
    InitializeMailModules();
    const QString evil = QStringLiteral("../../../tmp/evil.sh");
    const QString evilWindows = QStringLiteral("..\\..\\Windows\\evil.sh");
    // The attachment is made by a function, so nothing is read until the loop calls it and a
    // failure is reported under its own reader. The lambdas capture the names by reference, which
    // holds because the names outlive the table.
    struct TCase
    {
        const char *Reader;
        std::function<std::shared_ptr<IMailAttach>()> Attach;
        QString Raw; // the name as the attachment keeps it
    } cases[] = {
        {"MIME",
         [] {
             return FirstAttachment(TFileMailMsgRequest::Create(Stream(
                 "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                 "--B\r\nContent-Type: application/x-sh\r\n"
                 "Content-Disposition: attachment; filename=\"../../../tmp/evil.sh\"\r\n\r\necho\r\n--B--\r\n"))
                                        ->OpenMessage());
         },
         evil},
        {"S/MIME inner part",
         [] {
             // This buffer is gone when the lambda returns, while the names are asked for later,
             // so the attachment must not need it by then.
             QBuffer payload;
             payload.setData("Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                             "--B\r\nContent-Type: application/x-sh\r\n"
                             "Content-Disposition: attachment; filename=\"../../../tmp/evil.sh\"\r\n\r\necho\r\n--B--\r\n");
             payload.open(QIODevice::ReadOnly);
             return FirstAttachment(std::make_shared<TMimeFileMsg>("smime.p7m", payload, nullptr));
         },
         evil},
        {"TNEF",
         [&evil] {
             TTnefTestWriter w;
             w.Attachment({TTnefTestWriter::Unicode(0x3707001F, evil)}, "echo");
             return FirstAttachment(std::make_shared<TTNEFFileMsg>("winmail.dat", Stream(w.Data())));
         },
         evil},
        {"MSG",
         [&evilWindows] {
             // The one row whose path uses backslashes, so that this separator is covered as well
             // as the slash.
             auto msg = MsgTest::NewSet();
             MsgTest::AddAttachment(*msg, evilWindows, "echo");
             return FirstAttachment(TFileMailMsgRequest::Create(Stream(MsgTest::Write(*msg)))->OpenMessage());
         },
         // The item is copied into a MIME message under the names it answers.
         "evil.sh"},
        {"calendar event",
         [] {
             // The event has no file name: it is made from SUMMARY with ".ics" added, giving
             // "../../../tmp/evil.sh.ics" as read and "evil.sh.ics" as the base name.
             QBuffer ics;
             ics.setData("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:../../../tmp/evil.sh\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
             ics.open(QIODevice::ReadOnly);
             return FirstAttachment(CreateICSMailMsg(ics));
         },
         evil + ".ics"},
        {"dynamic attachment",
         [&evil] {
             auto list = std::make_shared<TDynamicAttachList>(nullptr);
             return list->Add(evil, Stream("echo"));
         },
         evil},
    };
    for (const TCase &c : cases) {
        const auto attach = c.Attach();
        ASSERT_TRUE(attach) << c.Reader;
        // Only the calendar row's raw name ends in ".ics"; the other rows must all come down to
        // "evil.sh".
        const QString expected = c.Raw.endsWith(".ics") ? QStringLiteral("evil.sh.ics") : QStringLiteral("evil.sh");
        EXPECT_EQ(attach->FileName(), expected) << c.Reader;
        const auto raw = Supports<IMailAttachRawName>(attach);
        ASSERT_TRUE(raw) << c.Reader;
        EXPECT_EQ(raw->RawFileName(), c.Raw) << c.Reader;
    }
    EXPECT_EQ(AttachmentFileName(QString()), QString());
    // The part after the last slash is "..", and its two dots come out as two underscores, so the
    // answer cannot stand for the parent directory.
    EXPECT_EQ(AttachmentFileName(QStringLiteral("a\x01b/..")), QStringLiteral("__"));
}

TEST(ReadAttachContent, WholeContentWithinTheLimit)
{
    class TAttach : public TCustomMailAttach
    {
    public:
        std::shared_ptr<QBuffer> Data = std::make_shared<QBuffer>();
        std::shared_ptr<QIODevice> Device; // in place of Data when set
        QString RawFileName() override { return QStringLiteral("a.bin"); }
        // The same device is handed out on each call, so a position left by one read is still
        // there at the next. The checks on pos() below depend on this.
        std::shared_ptr<QIODevice> Content() override { return Device ? Device : Data; }
        QString ContentID() override { return {}; }
        QString ContentType() override { return {}; }
        QString ContentDisposition() override { return {}; }
        QString ContentLocation() override { return {}; }
        std::shared_ptr<IMailMessage> AsMailMessage() override { return nullptr; }
    };
    auto a = std::make_shared<TAttach>();
    a->Data->setData("0123456789");
    a->Data->open(QIODevice::ReadOnly);
    // Starts the device in the middle: reading on from here would give only "456789", so the full
    // ten bytes show that the read begins at 0.
    a->Data->seek(4);
    QByteArray data;
    // The limit is inclusive: ten bytes fit a limit of 10 and are refused at 9.
    EXPECT_TRUE(ReadAttachContent(a, data, 10));
    EXPECT_EQ(data, QByteArray("0123456789"));
    // The device is left at its start, neither at 4, where it was found, nor at 10, where the read
    // ended.
    EXPECT_EQ(a->Data->pos(), 0);
    EXPECT_FALSE(ReadAttachContent(a, data, 9));
    // data still held the ten bytes of the read before, so a refused read has to clear it.
    EXPECT_TRUE(data.isEmpty());
    // A null attachment counts as read, not as a failure.
    EXPECT_TRUE(ReadAttachContent(nullptr, data, 9));

    // A sequential device tells no size: its content is read as far as it
    // goes, the limit being a bound, never the size of a buffer.
    class TSequential : public QIODevice
    {
    public:
        QByteArray Bytes = QByteArray(200000, 'x');
        bool isSequential() const override { return true; }

    protected:
        // Hands out at most max bytes and removes them from the front, so the content can be read
        // once only; when it is used up, n is 0.
        qint64 readData(char *out, qint64 max) override
        {
            const qint64 n = qMin<qint64>(max, Bytes.size());
            memcpy(out, Bytes.constData(), size_t(n));
            Bytes.remove(0, n);
            return n;
        }
        qint64 writeData(const char *, qint64) override { return -1; }
    };
    // The first limit, 2 to the power of 40, is far more than could sensibly be allocated, so it
    // fails if taken as a buffer size. The other two are the exact size and one byte less. The
    // qint64 cast is needed because shifting a 32-bit int by 40 is undefined.
    for (const qint64 limit : {qint64(1) << 40, qint64(200000), qint64(199999)}) {
        // Made anew for each limit, since reading uses up the device's bytes.
        auto sequential = std::make_shared<TAttach>();
        sequential->Device = std::make_shared<TSequential>();
        sequential->Device->open(QIODevice::ReadOnly);
        const bool fits = limit >= 200000;
        EXPECT_EQ(ReadAttachContent(sequential, data, limit), fits) << limit;
        // data is reused between rounds: before the last it holds 200000 bytes, so a size of 0
        // shows that nothing partial or old remains.
        EXPECT_EQ(data.size(), fits ? 200000 : 0) << limit;
    }
}
