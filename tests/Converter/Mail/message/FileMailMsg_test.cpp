/*
 * Opens mail files and streams through TFileMailMsgRequest and checks which reader takes them, and
 * what the message that comes back answers. A request is created for a path or a stream,
 * OpenMessage picks the reader, and Supports then asks the result for further faces such as a
 * contact or a message file. The readers are hooks shared by the whole process, so tests that
 * replace one count on the fixture to restore it afterwards. Small cases use stored fixtures or an
 * in-memory fake. The later tests write large or oddly named files into a temporary directory and
 * run them through the installed readers.
 */
#include "outlook/MsgTestWriter.h" // first: the compound-file library's headers come before Qt's
#include "message/FileMailMsg.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"
#include "TestSupport.h"
#include "outlook/RtfTestCompressor.h"
#include "TnefTestWriter.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

std::string SFileMailMsg(const QString &s)
{
    return s.toStdString();
}

QString Fixture(const char *name)
{
    return FixturePath(QStringLiteral("mail/") + QLatin1String(name));
}

// A stand-in MSG reader: data beginning with "OLE-FAKE" is an item; an item
// whose file or stream names "CONTACT" is a contact.
int ReadersMade = 0;

// Load is where the file, stream, byte and storage entry points meet. It keeps the data before
// checking the prefix, and IsContact later searches the data kept there, so one fake can play both
// a mail item and a contact.
class TFakeMsgReader : public IMsgReader
{
public:
    bool IsStorage(const QString &fileName) override
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) && f.read(8) == "OLE-FAKE";
    }
    // Peeking leaves the stream where it was. A read would take the eight prefix bytes away, and a
    // later LoadFromStream would see just " CONTACT" of "OLE-FAKE CONTACT" and refuse it.
    bool IsStorage(QIODevice &stream) override { return stream.peek(8) == "OLE-FAKE"; }
    bool IsStorage(const QByteArray &data) override { return data.startsWith("OLE-FAKE"); }
    // Building the array from pointer and size makes a deep copy. Passing data on directly would
    // share its buffer, which may be no more than a view of bytes the caller frees later, while
    // FData is read again after the load.
    bool LoadFromBytes(const QByteArray &data) override { return Load(QByteArray(data.constData(), data.size())); }
    void SetAttachNeeded(bool needed) override { AttachNeeded = needed; }
    void SetBodyNeeded(bool) override {}
    bool AttachNeeded = true;
    bool LoadFromFile(const QString &fileName) override
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) && Load(f.readAll());
    }
    bool LoadFromStream(QIODevice &stream) override { return Load(stream.readAll()); }
    // The storage itself is ignored. The fixed text passes the prefix check and has no "CONTACT"
    // in it, so an item loaded this way is a plain message.
    bool LoadFromStorage(const TMailStorage &) override { return Load("OLE-FAKE storage"); }
    bool IsContact() override { return FData.contains("CONTACT"); }
    // Gives the message a plain text body and a subject that no fixture needs to contain, so a
    // test seeing "MSG item" knows that the fake supplied it. The changes sit between BeginUpdate
    // and EndUpdate and must stay paired.
    void CopyToClever(TMimeMessage &msg) override
    {
        msg.BeginUpdate();
        msg.Build("from msg", QString(), {}, {});
        msg.Subject = QStringLiteral("MSG item");
        msg.EndUpdate();
    }
    QString RTFBody() override { return QStringLiteral("{\\rtf1 x}"); }
    QVariant ContactField(TContactField field) override
    {
        // Fields other than the full name give a valid QVariant holding an empty string, not an
        // invalid QVariant.
        return field == cfFullName ? QVariant(QStringLiteral("Ann")) : QVariant(QString());
    }
    QByteArray ContactPicture() override { return QByteArray("\xFF\xD8\xFF", 3); }

private:
    bool Load(const QByteArray &data)
    {
        FData = data;
        return data.startsWith("OLE-FAKE");
    }
    QByteArray FData;
};

// SetUp has to initialise the modules before it creates the guard, so that the state the guard
// brings back already has the program's readers in it. The optional lets the guard start in SetUp
// and end at a fixed point in TearDown, after the test body.
class FileMailMsgTest : public ::testing::Test
{
protected:
    // The tests install readers over their own locals; the program's
    // readers come back after each test, so that the whole program can run
    // in one process.
    void SetUp() override
    {
        InitializeMailModules();
        FHooks.emplace();
    }
    void TearDown() override { FHooks.reset(); }
    std::optional<TMailReaderHooksGuard> FHooks;
    // Installs a factory, not a reader, so ReadersMade counts how often the request code asks for
    // a new object. The counter is not cleared here; a test that checks it must zero it first.
    static void UseFakeMsgReader()
    {
        TFileMailMsgRequest::SetMsgReaderFactory([] {
            ++ReadersMade;
            return std::make_unique<TFakeMsgReader>();
        });
    }
};

// The least a reader can return: a message that marks itself as fake and has no IMailMessage4,
// IMeeting or IContact face. Recipients and Attaches give null, so code that takes this message
// must not assume that the lists exist.
class TFakeCalendar : public IMailMessage, public IFakeMailMessage
{
public:
    std::shared_ptr<IMailRecipient> Sender() override { return std::make_shared<TEmptySender>(); }
    QString SenderIP() override { return QString(); }
    QString Subject() override { return QStringLiteral("calendar"); }
    std::shared_ptr<IMailRecipientList> Recipients(TMailRecipientType) override { return nullptr; }
    QString Body(TMailBodyType) override { return QString(); }
    TDateTime Date(TMailDateType) override { return 0; }
    QString Headers() override { return QString(); }
    std::shared_ptr<IMailAttachList> Attaches() override { return nullptr; }
};

} // namespace

// Covers MIME found without an extension, under a misleading .msg name and under .eml. Opening the
// same request twice must give the same pointer, so callers may call OpenMessage again without a
// second read.
TEST_F(FileMailMsgTest, MimeByExtensionOrContent)
{
    struct Case {
        const char *file;
        const char *subject;
    } cases[] = {{"noextension", "no extension"}, {"mimetext.msg", "mime in msg"}, {"alternative.eml", "Alternative test"}};
    for (const Case &c : cases) {
        auto request = TFileMailMsgRequest::Create(Fixture(c.file), true);
        auto msg = request->OpenMessage();
        ASSERT_TRUE(msg) << c.file;
        EXPECT_EQ(SFileMailMsg(msg->Subject()), c.subject);
        EXPECT_EQ(request->OpenMessage(), msg); // read once
        EXPECT_EQ(Supports<IMailMessageFile>(msg)->FileName(), Fixture(c.file));
        EXPECT_TRUE(Supports<IFileMailMsg>(msg)->AttachesLoaded());
        EXPECT_TRUE(Supports<IMailMessage4>(msg));
        EXPECT_FALSE(Supports<IContact>(msg));
    }
    // With the MSG reader present, MIME text named .msg is still MIME.
    UseFakeMsgReader();
    // The fake loads only data beginning with "OLE-FAKE", so if the .msg extension alone chose the
    // reader, the load would fail here and the MIME subject would not come back.
    EXPECT_EQ(SFileMailMsg(TFileMailMsgRequest::Create(Fixture("mimetext.msg"), false)->OpenMessage()->Subject()), "mime in msg");
}

// The request leaves scope while the message and its attachment list are still held. The subject
// and count are read after that, and the second attachment's name after the message has gone too,
// so neither object may rely on a bare pointer back to its maker.
TEST_F(FileMailMsgTest, MessageKeepsItsRequestAlive)
{
    std::shared_ptr<IMailAttachList> attaches;
    std::shared_ptr<IMailMessage> msg;
    {
        auto request = TFileMailMsgRequest::Create(Fixture("mixed.eml"), true);
        msg = request->OpenMessage();
        attaches = msg->Attaches();
    }
    EXPECT_EQ(SFileMailMsg(msg->Subject()), "Mixed");
    EXPECT_EQ(attaches->Count(), 5);
    msg.reset();
    // The list holds its own data.
    EXPECT_EQ(SFileMailMsg(attaches->GetAttach(1)->FileName()), "notes.txt");
}

TEST_F(FileMailMsgTest, CompoundFilesGoToTheMsgReaderWhateverTheirName)
{
    // The counter is global to the process and other tests install the same factory, so the counts
    // of 1 and 2 below hold only from a fresh zero.
    ReadersMade = 0;
    UseFakeMsgReader();
    for (const char *name : {"compound.eml", "winmail.dat"}) {
        auto msg = TFileMailMsgRequest::Create(Fixture(name), true)->OpenMessage();
        EXPECT_EQ(SFileMailMsg(msg->Subject()), "MSG item") << name;
        EXPECT_EQ(SFileMailMsg(msg->Body(mbtRTF)), "{\\rtf1 x}");
        EXPECT_EQ(SFileMailMsg(msg->Body(mbtText)), "from msg\r\n");
    }
    // One reader object serves every request of the thread.
    EXPECT_EQ(ReadersMade, 1);
    // The worker needs a reader of its own, which takes the count from 1 to 2. Waiting for the
    // thread to end before reading ReadersMade also keeps the plain int free of a data race, and
    // the thread object may be deleted only once it has finished.
    QThread *worker = QThread::create([] { TFileMailMsgRequest::Create(Fixture("compound.eml"), true)->OpenMessage(); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(ReadersMade, 2);

    // This stream has no name, so its content alone must lead to the MSG reader, and the word
    // CONTACT in it makes the item a contact. The empty subject checked at the end shows that a
    // contact is not filled through CopyToClever, which would have set "MSG item".
    auto stream = std::make_shared<QBuffer>();
    stream->setData("OLE-FAKE CONTACT");
    stream->open(QIODevice::ReadOnly);
    auto contactMsg = TFileMailMsgRequest::Create(stream)->OpenMessage();
    auto contact = Supports<IContact>(contactMsg);
    ASSERT_TRUE(contact);
    EXPECT_EQ(SFileMailMsg(contact->GetField(cfFullName).toString()), "Ann");
    EXPECT_EQ(contact->GetField(cfAvatar).toByteArray(), QByteArray("\xFF\xD8\xFF", 3));
    EXPECT_TRUE(contactMsg->Subject().isEmpty());
}

TEST_F(FileMailMsgTest, FormatsWithoutReaderFail)
{
    // The vCard and calendar readers are installed by the module initialisation.
    try {
        TFileMailMsgRequest::Create(Fixture("unknown.xyz"), true)->OpenMessage();
        // Reached only when OpenMessage returns without throwing. The try block is written out
        // because the message text is checked as well, and EXPECT_THROW looks at the type alone.
        ADD_FAILURE();
    } catch (const EInvalidMailFormat &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot determine format of file ") + Fixture("unknown.xyz"));
    }
    // A "winmail.dat" that holds no TNEF goes to the TNEF reader, which reports it.
    EXPECT_THROW(TFileMailMsgRequest::Create(Fixture("winmail.dat"), true)->OpenMessage(), Exception);
    // Taking the TNEF provider away turns the failure for the same file into EInvalidMailFormat:
    // there is no longer a reader to complain about the content, so the format itself counts as
    // unknown. The fixture's guard puts the provider back.
    TFileMailMsgRequest::SetTnefProvider(nullptr);
    EXPECT_THROW(TFileMailMsgRequest::Create(Fixture("winmail.dat"), true)->OpenMessage(), EInvalidMailFormat);
    EXPECT_THROW(TFileMailMsgRequest::Create(Fixture("missing.eml"), true)->OpenMessage(), Exception);
}

TEST_F(FileMailMsgTest, RegisteredReadersAndVCards)
{
    // The registered lambda keeps a reference to this local, so the registration must not be used
    // once the test has returned. The guard's reset in TearDown is what ends it.
    QString seen;
    TFileMailMsgRequest::RegisterProvider(
        "ics;ical", [&seen](std::weak_ptr<IMailInterface>, const QString &fileName, std::shared_ptr<QIODevice> stream, bool) {
            // Records both the name and the first line of the stream. Getting "BEGIN:VCALENDAR"
            // proves that the reader receives the stream at its start, even if the request looked
            // at the content beforehand.
            seen = fileName + ":" + QString::fromUtf8(stream->readLine().trimmed());
            return std::static_pointer_cast<IMailMessage>(std::make_shared<TFakeCalendar>());
        });
    auto msg = TFileMailMsgRequest::Create(Fixture("meeting.ics"), false)->OpenMessage();
    EXPECT_EQ(SFileMailMsg(msg->Subject()), "calendar");
    EXPECT_EQ(seen, Fixture("meeting.ics") + ":BEGIN:VCALENDAR");
    EXPECT_TRUE(Supports<IFakeMailMessage>(msg));
    EXPECT_FALSE(Supports<IMailMessage4>(msg));
    EXPECT_FALSE(Supports<IMeeting>(msg));

    TFileMailMsgRequest::SetVCardReader([](const QString &, const QByteArray *) -> std::shared_ptr<IContact> {
        class TCard : public IContact
        {
        public:
            // Answers any field with the same name, so the test can tell that a contact arrived
            // but not which field was asked for.
            QVariant GetField(TContactField) override { return QStringLiteral("Ann Example"); }
        };
        return std::make_shared<TCard>();
    });
    auto card = TFileMailMsgRequest::Create(Fixture("contact.vcf"), true)->OpenMessage();
    EXPECT_TRUE(card->Subject().isEmpty());
    ASSERT_TRUE(Supports<IContact>(card));
    EXPECT_EQ(SFileMailMsg(Supports<IContact>(card)->GetField(cfFullName).toString()), "Ann Example");

    // A named stream through the registry; none for an unregistered name.
    auto data = std::make_shared<QBuffer>();
    data->setData("BEGIN:VCALENDAR\n");
    data->open(QIODevice::ReadOnly);
    // The registration lists "ics;ical" in lower case, so finding a reader for "x.ICAL" shows that
    // case is ignored. The first argument is an empty weak pointer: there is no owning mail here.
    // The second call is refused for its name, although the stream is the same.
    EXPECT_TRUE(TFileMailMsgRequest::GetExtMessage({}, "x.ICAL", data));
    EXPECT_FALSE(TFileMailMsgRequest::GetExtMessage({}, "x.txt", data));
}

TEST_F(FileMailMsgTest, SMimeWrapperIsReplaced)
{
    QString outerSubject;
    // The provider gets the opened MIME message as a weak pointer and the wrapped content as a
    // stream, and what it returns takes the place of the outer message. If the outer message were
    // already gone, lock would give null, outerSubject would stay empty and the check below would
    // fail. That check also proves that the provider ran at all.
    TFileMailMsgRequest::SetSMimeProvider([&outerSubject](std::weak_ptr<IMailInterface>, const QString &,
                                                          std::shared_ptr<QIODevice> stream, bool,
                                                          std::weak_ptr<IMailMessage> outer) {
        outerSubject = outer.lock() ? outer.lock()->Subject() : QString();
        EXPECT_TRUE(stream->readAll().startsWith("\x30\x80"));
        return std::static_pointer_cast<IMailMessage>(std::make_shared<TFakeCalendar>());
    });
    auto msg = TFileMailMsgRequest::Create(Fixture("smime.eml"), true)->OpenMessage();
    EXPECT_EQ(SFileMailMsg(msg->Subject()), "calendar");
    EXPECT_EQ(SFileMailMsg(outerSubject), "Signed and encrypted");
    EXPECT_FALSE(Supports<IMailMessage4>(msg));
    // A message with more attachments stays the MIME message.
    EXPECT_EQ(SFileMailMsg(TFileMailMsgRequest::Create(Fixture("mixed.eml"), true)->OpenMessage()->Subject()), "Mixed");
}

// Whatever reader reads it, a message the request hands out answers the
// message-file faces, and asking for a face never throws.
TEST_F(FileMailMsgTest, EveryMessageAnswersTheSameFaces)
{
    QTemporaryDir dir;
    // The name promises a signed message but the content is ordinary MIME text. Opening it must
    // still give a message with the usual faces.
    const QString p7m = WriteTestFile(dir.filePath("plain.p7m"), "Content-Type: text/plain\r\n\r\nnot signed\r\n");
    TTnefTestWriter tnef;
    tnef.Message({TTnefTestWriter::Str8(0x0037001E, "tnef subject")});
    auto stream = [](const QByteArray &data) {
        auto b = std::make_shared<QBuffer>();
        // QBuffer ignores setData while it is open, so the data has to go in before open.
        b->setData(data);
        b->open(QIODevice::ReadOnly);
        return b;
    };
    struct TCase
    {
        const char *Reader;
        std::shared_ptr<IMailMessage> Msg;
        QString FileName;
        // Loaded is the expected answer of AttachesLoaded. It is false just for the calendar file
        // opened without attachment data; the calendar passed as a stream to GetExtMessage gives
        // true. Messages made from streams have no file, hence the empty names in those rows.
        bool Loaded, Fake;
    } cases[] = {
        // A MIME file's parts give their content when asked, also read
        // without attachment data.
        {"MIME", TFileMailMsgRequest::Create(Fixture("mixed.eml"), false)->OpenMessage(), Fixture("mixed.eml"), true,
         false},
        {"calendar", TFileMailMsgRequest::Create(Fixture("meeting.ics"), false)->OpenMessage(), Fixture("meeting.ics"),
         false, true},
        {"S/MIME", TFileMailMsgRequest::Create(Fixture("smime.eml"), true)->OpenMessage(), Fixture("smime.eml"), true,
         false},
        {"P7M", TFileMailMsgRequest::Create(p7m, true)->OpenMessage(), p7m, true, false},
        {"TNEF attachment", TFileMailMsgRequest::GetExtMessage({}, "winmail.dat", stream(tnef.Data())), "", true, false},
        {"calendar attachment", TFileMailMsgRequest::GetExtMessage({}, "x.ics", stream("BEGIN:VCALENDAR\r\n")), "",
         true, true},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(c.Msg) << c.Reader;
        const auto file = Supports<IMailMessageFile>(c.Msg);
        ASSERT_TRUE(file) << c.Reader;
        EXPECT_EQ(file->FileName(), c.FileName) << c.Reader;
        const auto loaded = Supports<IFileMailMsg>(c.Msg);
        ASSERT_TRUE(loaded) << c.Reader;
        EXPECT_EQ(loaded->AttachesLoaded(), c.Loaded) << c.Reader;
        EXPECT_EQ(bool(Supports<IFakeMailMessage>(c.Msg)), c.Fake) << c.Reader;
        EXPECT_FALSE(Supports<IContact>(c.Msg)) << c.Reader;
        // Asking a message for the face it is already held by must give the same pointer back, not
        // a new wrapper around it.
        EXPECT_EQ(Supports<IMailMessage>(c.Msg), c.Msg) << c.Reader;
    }
    // Index 4 is the TNEF row, so a row added above it shifts this check to another message.
    EXPECT_EQ(cases[4].Msg->Subject(), "tnef subject");

    // A request whose file cannot be read refuses the message faces, without
    // throwing; opening it says why.
    const std::shared_ptr<IMailMessageFile> unknown = TFileMailMsgRequest::Create(Fixture("unknown.xyz"), true);
    // The request object answers IFileMailMsg itself, but a message face needs the file opened
    // first. The failed open must come back as a null pointer here, while OpenMessage on a fresh
    // request lets the exception through.
    EXPECT_FALSE(Supports<IMailMessage>(unknown));
    EXPECT_FALSE(Supports<IMailMessage4>(unknown));
    EXPECT_TRUE(Supports<IFileMailMsg>(unknown));
    EXPECT_THROW(TFileMailMsgRequest::Create(Fixture("unknown.xyz"), true)->OpenMessage(), EInvalidMailFormat);
}

// The list reads a MIME file to the end of its line 2000: a header that goes
// on past it is cut there and an attachment that begins later is not seen.
// What it reads gives the same answers as a whole read.
TEST_F(FileMailMsgTest, ListRequestReadsTheFirstLinesOnly)
{
    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &data) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        // A lambda that returns a value cannot use ASSERT, which returns nothing, so failures are
        // only recorded. The file is closed and flushed when f is destroyed, before the caller
        // uses the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        return path;
    };
    auto mail = [](int bodyLines, int headerLines) {
        QByteArray m = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\n";
        for (int i = 0; i < headerLines; ++i)
            m += "X-Filler: " + QByteArray::number(i) + "\r\n";
        m += "Subject: late\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n";
        for (int i = 0; i < bodyLines; ++i)
            m += "text line\r\n";
        return m + "--b\r\nContent-Type: application/pdf; name=r.pdf\r\n\r\nJVBERi0=\r\n--b--\r\n";
    };
    const struct
    {
        QString File;
        int Attachments;
        const char *Subject;
    } cases[] = {
        {write("short.eml", mail(1980, 0)), 1, "late"},
        {write("longbody.eml", mail(2100, 0)), 0, "late"},
        // A header longer than the lines a list reads is read to its end:
        // its subject is the message's, and so is the short body after it.
        {write("longheader.eml", mail(0, 2100)), 1, "late"},
        {write("longheader-longbody.eml", mail(9000, 2100)), 0, "late"},
    };
    for (const auto &c : cases) {
        const auto list = TFileMailMsgRequest::CreateListRequest(c.File)->OpenMessage();
        const auto whole = TFileMailMsgRequest::Create(c.File, false)->OpenMessage();
        EXPECT_EQ(list->Attaches()->Count(), c.Attachments) << qPrintable(c.File);
        EXPECT_EQ(whole->Attaches()->Count(), 1);
        EXPECT_EQ(list->Subject(), QLatin1String(c.Subject));
        EXPECT_EQ(list->Sender()->Caption(), whole->Sender()->Caption());
    }
}

// Without attachment data, inline parts are still listed with their data;
// it is decoded when it is first asked for, and is the same as a full open's.
TEST_F(FileMailMsgTest, InlineDataIsDecodedWhenAskedFor)
{
    const QString file = Fixture("related.eml");
    const auto full = TFileMailMsgRequest::Create(file, true)->OpenMessage();
    const auto bare = TFileMailMsgRequest::Create(file, false)->OpenMessage();
    ASSERT_EQ(bare->Attaches()->Count(), full->Attaches()->Count());
    // Without this check a fixture with no attachments would pass, since the loop below would not
    // run.
    ASSERT_GT(full->Attaches()->Count(), 0);
    for (int i = 0; i < full->Attaches()->Count(); ++i) {
        auto a = full->Attaches()->GetAttach(i), b = bare->Attaches()->GetAttach(i);
        auto ca = a->Content(), cb = b->Content();
        ASSERT_TRUE(ca && cb);
        EXPECT_EQ(cb->readAll(), ca->readAll());
        EXPECT_EQ(Supports<IMailAttach2>(b)->Size(), Supports<IMailAttach2>(a)->Size());
    }
}

// A TNEF file as mail programs write it, far larger than the format probe:
// every request the list, the details and the preview make reads it whole,
// whatever the file is called.
TEST_F(FileMailMsgTest, LargeTnefFilesAreReadWhole)
{
    const QDateTime sent(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc());
    TTnefTestWriter w;
    QByteArray codePage;
    TTnefTestWriter::U32(codePage, 1252);
    TTnefTestWriter::U32(codePage, 0);
    w.Attribute(1, TTnefTestWriter::attOemCodepage, codePage);
    // The explicit zero byte is part of the stored value: these TNEF attributes hold strings with
    // their terminator, which QByteArray's own size does not count.
    w.Attribute(1, TTnefTestWriter::attMessageClass, QByteArray("IPM.Note") + '\0');
    w.Attribute(1, TTnefTestWriter::attSubject, QByteArray("Quarterly figures") + '\0');
    w.Attribute(1, TTnefTestWriter::attDateSent, TTnefTestWriter::LegacyDate(sent));
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Figures attached for review.\\par}";
    // The low half of each property tag is its type and has to match the helper: 001E with Str8,
    // 0102 with Binary, 0040 with Date. The subject is the same text as in the attribute above, so
    // the check holds whichever of the two a reader prefers.
    w.Message({TTnefTestWriter::Str8(0x001A001E, "IPM.Note"), TTnefTestWriter::Str8(0x0037001E, "Quarterly figures"),
               TTnefTestWriter::Str8(0x0042001E, "Ann Lee"), TTnefTestWriter::Str8(0x0065001E, "ann@example.org"),
               TTnefTestWriter::Str8(0x0064001E, "SMTP"), TTnefTestWriter::Str8(0x0C1A001E, "Ann Lee"),
               TTnefTestWriter::Str8(0x0C1F001E, "ann@example.org"), TTnefTestWriter::Str8(0x0C1E001E, "SMTP"),
               TTnefTestWriter::Binary(0x10090102, CompressRTFForTest(rtf)),
               TTnefTestWriter::Date(0x00390040, sent)});
    // The contents add up to 30009 + 30004 + 20000 = 80013 bytes, so the attachments alone carry
    // the file past 64 KiB.
    const std::pair<QByteArray, QByteArray> files[] = {
        {"figures.pdf", "%PDF-1.4\n" + QByteArray(30000, 'p')},
        {"photo.jpg", QByteArray::fromHex("FFD8FFE0") + QByteArray(30000, 'j')},
        {"notes.txt", QByteArray(20000, 't')},
    };
    for (const auto &[name, data] : files)
        w.WrittenAttachment(name, data, sent);
    ASSERT_GT(w.Data().size(), 64 * 1024);

    QTemporaryDir dir;
    for (const char *name : {"winmail.dat", "Forwarded message.DAT", "noextension", "attached.tnef"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(w.Data()) == w.Data().size());
        // f stays in scope while the requests below open the same path. Without closing it, part
        // of the data could still sit in QFile's write buffer and the readers would meet a short
        // file.
        f.close();
        const std::pair<const char *, std::shared_ptr<TFileMailMsgRequest>> requests[] = {
            {"list", TFileMailMsgRequest::CreateListRequest(path)},
            {"details", TFileMailMsgRequest::CreateDetailsRequest(path)},
            {"preview", TFileMailMsgRequest::Create(path, false)},
            {"attachments", TFileMailMsgRequest::Create(path, true)},
        };
        for (const auto &[kind, request] : requests) {
            SCOPED_TRACE(std::string(name) + " / " + kind);
            const auto msg = request->OpenMessage();
            ASSERT_TRUE(msg);
            EXPECT_EQ(SFileMailMsg(msg->Subject()), "Quarterly figures");
            EXPECT_EQ(SFileMailMsg(msg->Sender()->EMail()), "ann@example.org");
            const auto attaches = msg->Attaches();
            ASSERT_TRUE(attaches);
            ASSERT_EQ(attaches->Count(), 3);
            // Pictures come first in the message's list; every file is there once.
            std::map<std::string, QByteArray> expected;
            for (const auto &[file, data] : files)
                expected[file.toStdString()] = data;
            for (int i = 0; i < 3; ++i) {
                const auto attach = attaches->GetAttach(i);
                // Each match is erased from the map afterwards, so a file listed twice is not
                // found the second time and fails. Together with the count of 3 this proves that
                // every file appears exactly once, in whatever order.
                const auto found = expected.find(SFileMailMsg(attach->FileName()));
                ASSERT_NE(found, expected.end()) << SFileMailMsg(attach->FileName());
                // Only the request made with attachment data is held to the exact bytes and the
                // RTF body; the other three are checked for subject, sender and file names.
                if (std::string(kind) == "attachments") {
                    const auto content = attach->Content();
                    ASSERT_TRUE(content);
                    content->seek(0);
                    EXPECT_EQ(content->readAll(), found->second);
                }
                expected.erase(found);
            }
            if (std::string(kind) == "attachments") {
                EXPECT_TRUE(msg->Body(mbtRTF).contains(QLatin1String("Figures attached for review.")));
            }
        }
    }
}

// Every reader's files beyond the probe, the line reader's buffer and the
// list's line limit, through the requests of the list and the preview.
TEST_F(FileMailMsgTest, LargeFilesOfEveryReader)
{
    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &data) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        return path;
    };
    // An Outlook item with a long body and two attachments, under names
    // that are read as MIME first.
    auto item = MsgTest::NewSet();
    item->SetString(0x001A001F, QStringLiteral("IPM.Note"));
    item->SetString(0x0037001F, QStringLiteral("Big item"));
    item->SetString(0x1000001F, QString(70000, u'b') + QStringLiteral("end"));
    MsgTest::AddAttachment(*item, QStringLiteral("one.bin"), QByteArray(40000, '1'));
    MsgTest::AddAttachment(*item, QStringLiteral("two.bin"), QByteArray(40000, '2'));
    const QByteArray msg = MsgTest::Write(*item);
    ASSERT_GT(msg.size(), 64 * 1024);
    for (const char *name : {"big.msg", "big.eml", "big"}) {
        const QString path = write(name, msg);
        for (const auto &request : {TFileMailMsgRequest::CreateListRequest(path), TFileMailMsgRequest::Create(path, false),
                                    TFileMailMsgRequest::Create(path, true)}) {
            const auto m = request->OpenMessage();
            ASSERT_TRUE(m) << name;
            EXPECT_EQ(SFileMailMsg(m->Subject()), "Big item") << name;
            EXPECT_EQ(m->Attaches()->Count(), 2) << name;
        }
        // The body is 70000 letters b followed by "end", so "bend" occurs only where the last b
        // meets the ending. Finding it shows that the text was read to its last character.
        EXPECT_TRUE(TFileMailMsgRequest::Create(path, true)->OpenMessage()->Body(mbtText).contains("bend")) << name;
    }

    // A MIME message whose attachments end far past the line reader's buffer.
    QByteArray mime = "From: Ann <ann@example.org>\r\nSubject: Big mime\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
                      "body\r\n";
    for (int i = 0; i < 3; ++i) {
        QByteArray base64 = QByteArray(30000, char('a' + i)).toBase64();
        // Breaks the base64 into lines of 76 characters. Each insert adds two characters, so the
        // next break lies 78 further on: 76, then 154. The 40000 characters from 30000 bytes get
        // 526 breaks and a last line of 24, and the bound must use the growing size.
        for (qsizetype p = 76; p < base64.size(); p += 78)
            base64.insert(p, "\r\n");
        mime += "--B\r\nContent-Type: application/octet-stream; name=\"part" + QByteArray::number(i)
                + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n";
    }
    mime += "--B--\r\n";
    ASSERT_GT(mime.size(), 64 * 1024);
    const QString eml = write("big mime.eml", mime);
    EXPECT_EQ(TFileMailMsgRequest::Create(eml, false)->OpenMessage()->Attaches()->Count(), 3);
    const auto full = TFileMailMsgRequest::Create(eml, true)->OpenMessage();
    ASSERT_EQ(full->Attaches()->Count(), 3);
    // The last part is the one a short read would damage first. Its index 2 gives the letter 'a' +
    // 2, so 30000 times c is expected.
    const auto last = full->Attaches()->GetAttach(2)->Content();
    ASSERT_TRUE(last);
    last->seek(0);
    EXPECT_EQ(last->readAll(), QByteArray(30000, 'c'));

    // A vCard with a long folded note, and a calendar of many events.
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eve Evans\r\nN:Evans;Eve;;;\r\nNOTE:";
    // Each round adds 74 letters, a line break and one space, 77 bytes in all, so the note alone
    // passes 64 KiB. The space marks a folded line and must vanish on reading; the check for
    // "nnnnlast" would fail if it stayed or if the end were cut off.
    for (int i = 0; i < 1000; ++i)
        card += QByteArray(74, 'n') + "\r\n ";
    card += "last\r\nEND:VCARD\r\n";
    ASSERT_GT(card.size(), 64 * 1024);
    const auto contact = Supports<IContact>(TFileMailMsgRequest::Create(write("big.vcf", card), false)->OpenMessage());
    ASSERT_TRUE(contact);
    EXPECT_EQ(SFileMailMsg(contact->GetField(cfFullName).toString()), "Eve Evans");
    EXPECT_TRUE(contact->GetField(cfNotesTxt).toString().trimmed().endsWith(QLatin1String("nnnnlast")))
        << SFileMailMsg(contact->GetField(cfNotesTxt).toString().right(40));

    QByteArray calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Six lines an event make 3600 lines and about 68,200 bytes, past both the list's 2000 lines
    // and 64 KiB. The margin over 64 KiB is small, so fewer events or shorter lines can trip the
    // size check below. Each event must appear as an attachment named after its summary, even in a
    // list request.
    for (int i = 0; i < 600; ++i)
        calendar += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(i) + "@example.org\r\nDTSTART:20260301T090000\r\n"
                    "DTEND:20260301T100000\r\nSUMMARY:Event " + QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
    calendar += "END:VCALENDAR\r\n";
    ASSERT_GT(calendar.size(), 64 * 1024);
    const auto cal = TFileMailMsgRequest::CreateListRequest(write("big.ics", calendar))->OpenMessage();
    ASSERT_EQ(cal->Attaches()->Count(), 600);
    EXPECT_EQ(SFileMailMsg(cal->Attaches()->GetAttach(599)->FileName()), "Event 599.ics");
}

// A file whose name is no UTF-8 opens as itself in every reader, never as
// the U+FFFD look-alike beside it (which Qt's file classes would open).
TEST_F(FileMailMsgTest, NamesThatAreNoUtf8OpenTheirOwnFileInEveryReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto eml = [](const char *Subject) {
        return QByteArray("From: a@example.org\r\nSubject: ") + Subject + "\r\n\r\nbody\r\n";
    };
    auto msg = [](const char *Subject) {
        auto item = MsgTest::NewSet();
        item->SetString(0x001A001F, QStringLiteral("IPM.Note"));
        item->SetString(0x0037001F, QString::fromLatin1(Subject));
        return MsgTest::Write(*item);
    };
    auto vcf = [](const char *Name) {
        return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + Name + "\r\nN:" + Name + ";;;;\r\nEND:VCARD\r\n";
    };
    auto ics = [](const char *Summary) {
        QByteArray c = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
        // Two events give the two attachments by which subjectOf knows a calendar. With another
        // number it would fall through to the message's subject and not return "own.ics".
        for (int i = 0; i < 2; ++i)
            c += "BEGIN:VEVENT\r\nDTSTART:20260301T090000\r\nSUMMARY:" + QByteArray(Summary) + "\r\nEND:VEVENT\r\n";
        return c + "END:VCALENDAR\r\n";
    };
    // Reduces a message of any of the four kinds to the one text that tells the two files apart.
    // Contacts are tested before the subject because theirs is empty, and a null message becomes
    // "(none)" so that the comparison fails with a readable value instead of crashing.
    auto subjectOf = [](const std::shared_ptr<IMailMessage> &m) -> std::string {
        if (!m)
            return "(none)";
        if (const auto contact = Supports<IContact>(m))
            return contact->GetField(cfFullName).toString().toStdString();
        if (m->Attaches() && m->Attaches()->Count() == 2)
            return m->Attaches()->GetAttach(0)->FileName().toStdString();
        return m->Subject().toStdString();
    };
    struct TCase
    {
        const char *Ext;
        std::function<QByteArray(const char *)> Make;
        std::string Own, LookAlike;
    };
    const TCase cases[] = {
        {"eml", eml, "own", "look-alike"},
        {"msg", msg, "own", "look-alike"},
        {"vcf", vcf, "own", "look-alike"},
        {"ics", ics, "own.ics", "look-alike.ics"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Ext);
        // The byte E9 followed by a dot is not valid UTF-8, while EF BF BD is the proper encoding
        // of U+FFFD, which a lossy decoding would put in its place. Both files exist, so opening
        // the wrong one shows up as "look-alike" rather than as a missing file.
        const QByteArray raw = QByteArray("caf\xe9.") + c.Ext;
        const QByteArray lookAlike = QByteArray("caf\xef\xbf\xbd.") + c.Ext;
        ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), raw), c.Make("own")));
        ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), lookAlike), c.Make("look-alike")));
        // DecodeFileName must keep the two names apart as QStrings; an ordinary UTF-8 decoding
        // would give the same path for both. The last check opens the look-alike as well, so that
        // its valid name is not mistaken for the raw one.
        const QString rawPath = dir.path() + u'/' + DecodeFileName(raw);
        const QString lookAlikePath = dir.path() + u'/' + DecodeFileName(lookAlike);
        EXPECT_EQ(subjectOf(TFileMailMsgRequest::Create(rawPath, true)->OpenMessage()), c.Own);
        EXPECT_EQ(subjectOf(TFileMailMsgRequest::CreateListRequest(rawPath)->OpenMessage()), c.Own);
        EXPECT_EQ(subjectOf(TFileMailMsgRequest::Create(lookAlikePath, true)->OpenMessage()), c.LookAlike);
    }
    // QTemporaryDir cleans up through Qt's file classes, which cannot name the raw files, so the
    // tree is removed by its bytes before dir is destroyed.
    RemoveRawTree(QFile::encodeName(dir.path()));
}
