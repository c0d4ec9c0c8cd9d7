// The attachment handling of the mail task, through the fake format.
#include "tasks/MailTask.h"
#include "tasks/MailTaskFakes.h"
#include "tasks/MailTestMessages.h"
#include "TestSupport.h"
#include "TnefTestWriter.h"
#include "message/FileMailMsg.h"

#include "FileList.h"
#include "FileSizeLimit.h"
#include "cmTaskController.h"
#include "tasks/StartUp.h"
#include "xFileUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>

using namespace MailOptions;

namespace {

// A TIFF of Pages pages, each 4 x 3 pixels of one grey (page k: 60 * k).
QByteArray TiffBytes(const QString &File, int Pages)
{
    // libtiff writes here to a named file, so the picture goes to disk and is read back. TIFFClose
    // must come before the read, as it flushes what is still pending.
    TIFF *tif = TIFFOpen(QFile::encodeName(File).constData(), "w");
    for (int p = 1; p <= Pages; ++p) {
        // The tags belong to the current directory, and TIFFWriteDirectory below starts a fresh
        // one, so they are set again for every page.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3);
        unsigned char row[4];
        for (int y = 0; y < 3; ++y) {
            // Page 1 gets grey 60, page 2 gets 120 and page 3 gets 180. From page 5 on (300) the
            // value no longer fits a byte and would wrap to 44.
            memset(row, 60 * p, sizeof row);
            TIFFWriteScanline(tif, row, uint32_t(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    QFile f(File);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A ZIP archive of the given entries (name, data), made in memory.
QByteArray ZipBytes(const QList<std::pair<QByteArray, QByteArray>> &Entries)
{
    // libarchive writes into this fixed block of 64 KB and does not grow it, so the finished
    // archive, headers included, must fit. The final size arrives in used.
    QByteArray buffer(1 << 16, '\0');
    size_t used = 0;
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, buffer.data(), size_t(buffer.size()), &used);
    for (const auto &[name, data] : Entries) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size must be known before the header is written: libarchive takes no more data for
        // an entry than its header declared.
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the central directory at the end of the ZIP, so used counts the whole archive
    // from here on and the buffer can be cut to it.
    archive_write_close(a);
    archive_write_free(a);
    buffer.resize(qsizetype(used));
    return buffer;
}

// A 1 x 1 GIF.
const QByteArray Gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                     "D\x01\x00;",
                     35);

} // namespace

// Turns the file name template off, so the output is named by the fake converter after the message
// file: a.eml gives a.html, and its attachments go to the folder a/. The expected lists below rest
// on that.
class MailTaskAttachTest : public TMailTaskFixture
{
protected:
    void SetUp() override
    {
        TMailTaskFixture::SetUp();
        props.SetUseFileNameTemplate(false);
    }
};

TEST_F(MailTaskAttachTest, NamelessAttachmentsAreNumberedPerMessage)
{
    props.SetAttach(aotSave);
    TTestMail m;
    // Neither part has a name, so the number comes from the position and the extension from the
    // content type: application/pdf gives "Attach 1.pdf", text/plain gives "Attach 2.txt".
    m.Parts = {{QString(), "application/pdf", "%PDF-1.4", {}}, {QString(), "text/plain", "note", {}}};
    Add(QStringLiteral("a.eml"), m);
    m.Parts = {{QString(), "text/plain", "again", {}}};
    Add(QStringLiteral("b.eml"), m);
    ASSERT_TRUE(Run());
    // The second message starts at 1 again.
    EXPECT_EQ(Files(out), (QStringList{"a.html", "a/Attach 1.pdf", "a/Attach 2.txt", "b.html", "b/Attach 1.txt"}));
    EXPECT_EQ(Read(QStringLiteral("a/Attach 2.txt")), "note");
    EXPECT_EQ(Read(QStringLiteral("b/Attach 1.txt")), "again");
    // Without a folder per message the second one's name is made unique.
    props.SetAttachNameTemplate(QString());
    // Without this the first two messages would be converted again. The output folder goes as
    // well, so the listing below shows this run's files alone; the run has to make the folder
    // anew.
    props.List()->Clear();
    QDir(out).removeRecursively();
    Add(QStringLiteral("c.eml"), m);
    Add(QStringLiteral("d.eml"), m);
    ASSERT_TRUE(Run());
    // Both attachments now land beside the messages: c's takes "Attach 1.txt" and d's becomes
    // "Attach 1 (1).txt". It is listed first because a space sorts before a dot.
    EXPECT_EQ(Files(out), (QStringList{"Attach 1 (1).txt", "Attach 1.txt", "c.html", "d.html"}));
}

TEST_F(MailTaskAttachTest, MultiPageTiffAndGifBecomePngFiles)
{
    props.SetAttach(aotEmbedImages);
    // The flag is static and outlives the test; the fixture's SetUp sets it back to true for the
    // next one.
    TFakeMailTask::EmbedImages = false; // the output links to picture files
    TTestMail m;
    // The cid here equals the content id of the GIF part below, which makes that part a picture of
    // the text. The TIFF is not referred to and must be written all the same.
    m.Html = QStringLiteral("<p><img alt=\"x\" src=\"cid:logo@x\"></p>");
    m.Parts = {{QStringLiteral("scan.tif"), "image/tiff", TiffBytes(dir.path() + "/t.tif", 3), {}},
               {QStringLiteral("logo.gif"), "image/gif", Gif, "logo@x"}};
    Add(QStringLiteral("a.eml"), m);
    ASSERT_TRUE(Run());
    // Three pages give three numbered files, while the GIF with its single frame keeps its plain
    // name. aotSave is not set, so these files come from the picture handling.
    EXPECT_EQ(Files(out),
              (QStringList{"a.html", "a/logo.png", "a/scan page 1.png", "a/scan page 2.png", "a/scan page 3.png"}));
    for (int page = 1; page <= 3; ++page) {
        const QImage image = QImage::fromData(Read(QStringLiteral("a/scan page %1.png").arg(page)), "png");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(4, 3));
        // PNG loses nothing, so the grey can be compared exactly. As it differs by page, it also
        // proves the order: page 2 must read 120.
        EXPECT_EQ(qGray(image.pixel(1, 1)), 60 * page);
    }
    // The PNG signature shows that the GIF was really encoded anew and did not just get another
    // extension.
    EXPECT_TRUE(Read(QStringLiteral("a/logo.png")).startsWith("\x89PNG"));
}

TEST_F(MailTaskAttachTest, ArchiveEntriesWithHostileNamesStayInTheFolder)
{
    props.SetAttach(aotSave | aotUnpack);
    TTestMail m;
    // Each entry's data is its own number, so a file can be traced to its entry. The attachments
    // go to out/a/, from where "../../evil.txt" would reach the test's top folder. The extension
    // is in capitals to show that its case does not matter.
    m.Parts = {{QStringLiteral("files.ZIP"), "application/zip",
                ZipBytes({{"../../evil.txt", "1"},
                          {"/tmp/abs.txt", "2"},
                          {"C:\\win\\drive.txt", "3"},
                          {"..\\..\\back.txt", "4"},
                          {"sub/inner.txt", "5"},
                          {"ctl\x01name.txt", "6"},
                          {"..", "7"}}),
                {}}};
    Add(QStringLiteral("a.eml"), m);
    // The listing below starts at the top folder, not at out, so an entry that climbed upwards
    // would appear in it. Of a path the last part is kept, with either slash as separator; the
    // control character becomes "_" and the name ".." becomes "__".
    ASSERT_TRUE(Run());
    // Nothing outside the output folder, the archive itself not saved.
    EXPECT_EQ(Files(dir.path() + "/"), (QStringList{"in/a.eml", "out/a.html", "out/a/__", "out/a/abs.txt",
                                                    "out/a/back.txt", "out/a/ctl_name.txt", "out/a/drive.txt",
                                                    "out/a/evil.txt", "out/a/inner.txt"}));
    EXPECT_EQ(Read(QStringLiteral("a/evil.txt")), "1");
    EXPECT_EQ(Read(QStringLiteral("a/drive.txt")), "3");
}

TEST_F(MailTaskAttachTest, BrokenArchiveIsWarnedAndSavedAsItIs)
{
    props.SetAttach(aotSave | aotUnpack);
    TTestMail m;
    // The data begins with the signature of a ZIP local header and goes on as plain text, so there
    // is nothing to unpack. The length 20 takes in the literal's closing zero byte.
    m.Parts = {{QStringLiteral("bad.zip"), "application/zip", QByteArray("PK\x03\x04 broken archive", 20), {}}};
    Add(QStringLiteral("a.eml"), m);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(out), (QStringList{"a.html", "a/bad.zip"}));
    // The fixture logs a line as level|file|text. The comparison stops after the fixed words, so
    // the reason that follows may differ.
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("3|bad.zip|Cannot unpack attachment. "));
    })) << log.join(u'\n').toStdString();
}

TEST_F(MailTaskAttachTest, AttachedMessagesAreConvertedByNestedTasks)
{
    // Paged output converts attached messages, each into a part of its own
    // that the output combines; the parts go once the message is done.
    props.SetConvertType(mctPDF);
    props.SetAttach(aotConvertMsg);
    TTestMail innermost;
    innermost.Subject = QStringLiteral("innermost");
    TTestMail inner;
    inner.Subject = QStringLiteral("inner");
    // The messages are built from the inside out, since a part holds the finished bytes of the
    // message within it.
    inner.Parts = {{QStringLiteral("c.eml"), "message/rfc822", innermost.Build(2), {}}};
    TTestMail outer;
    outer.Subject = QStringLiteral("outer");
    outer.Parts = {{QStringLiteral("b.eml"), "message/rfc822", inner.Build(1), {}}};
    Add(QStringLiteral("a.eml"), outer);
    ASSERT_TRUE(Run());
    ASSERT_EQ(TFakeMailTask::Commits.size(), 3);
    // A message is committed after the ones attached to it, so the innermost comes first. The
    // folder follows the nesting: b.eml in a.html becomes a/b.eml.pdf, and its own attachment goes
    // to a/b.eml/. The prefix "attached:" comes from the fake, for a task that is embedded.
    EXPECT_EQ(TFakeMailTask::Commits[0], std::make_pair(out + "a/b.eml/c.eml.pdf", QStringLiteral("attached:innermost")));
    EXPECT_EQ(TFakeMailTask::Commits[1], std::make_pair(out + "a/b.eml.pdf", QStringLiteral("attached:inner")));
    EXPECT_EQ(TFakeMailTask::Commits[2], std::make_pair(out + "a.html", QStringLiteral("outer")));
    // The fake's Commit did write both PDF parts, so their absence here shows that they were
    // deleted afterwards.
    EXPECT_EQ(Files(out), QStringList{"a.html"});
}

TEST_F(MailTaskAttachTest, DeeplyNestedMessagesStopAtTheBound)
{
    props.SetConvertType(mctPDF);
    props.SetAttach(aotConvertMsg);
    TTestMail m;
    m.Subject = QStringLiteral("level 20");
    QByteArray data = m.Build(20);
    // Wraps the message 20 times, which makes 21 messages, from "level 20" in the middle to "level
    // 0" outside.
    for (int level = 19; level >= 0; --level) {
        TTestMail outer;
        outer.Subject = QStringLiteral("level %1").arg(level);
        outer.Parts = {{QStringLiteral("m.eml"), "message/rfc822", data, {}}};
        data = outer.Build(level);
    }
    QFile f(in + "deep.eml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    props.List()->Add(in + "deep.eml");
    // The list was empty, so the entry has index 0. The list owns the info and frees it through
    // the callback that the fixture registered for "mail".
    props.List()->SetInfo(0, QStringLiteral("mail"), new TFileListInfo{OpenTestMail(data), {}});
    ASSERT_TRUE(Run());
    ASSERT_FALSE(TFakeMailTask::Commits.isEmpty());
    // The outer message and at most MaxNesting levels below it may be committed.
    EXPECT_LE(TFakeMailTask::Commits.size(), TMailTask::MaxNesting + 1);
    // Level 0 is committed last, so reaching the bound ends the descent without losing the outer
    // message.
    EXPECT_EQ(TFakeMailTask::Commits.last().second, QStringLiteral("level 0"));
}

TEST_F(MailTaskAttachTest, AttachedMsgIsSavedAsEmlThroughTheEmlTask)
{
    // EMLTaskClass() gives access to a setting shared by the whole program. The fixture empties it
    // before and after each test, so the fake does not leak into others.
    EMLTaskClass() = MakeTaskClass<TFakeEMLTask>(QStringLiteral("TFakeEMLTask"));
    props.SetAttach(aotSave);
    TTestMail inner;
    inner.Subject = QStringLiteral("forwarded");
    TTestMail outer;
    outer.Parts = {{QStringLiteral("fwd.msg"), "message/rfc822", inner.Build(1), {}}};
    Add(QStringLiteral("a.eml"), outer);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Files(out), (QStringList{"a.html", "a/fwd.eml"}));
    // "EML:" is written by TFakeEMLTask alone; TFakeMailTask would have left "attached:forwarded".
    // The text thus tells which task made the file.
    EXPECT_EQ(Read(QStringLiteral("a/fwd.eml")), "EML:forwarded");
}

TEST_F(MailTaskAttachTest, ConvertedDocumentsMoveWithoutLoss)
{
    // ASSERT_TRUE needs a function returning void, and it leaves this lambda, not the test.
    const auto write = [](const QString &Name, const QByteArray &Data) {
        QFile f(Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Data);
    };
    // A file that cannot be opened gives a text of its own, so it is not mistaken for an empty
    // one.
    const auto read = [](const QString &Name) {
        QFile f(Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // Larger than the move's copy chunk (1 MB).
    QByteArray document(3 * 1024 * 1024 + 5, 'd');
    // Marks every 4093rd byte with the low byte of its offset: 0xFD at 4093, 0xFA at 8186. Blocks
    // that were lost, repeated or swapped would then show in the comparison.
    for (qsizetype k = 0; k < document.size(); k += 4093)
        document[k] = char(k);
    struct stat temp{};
    ASSERT_EQ(::stat(QFile::encodeName(GetRunTempDir()).constData(), &temp), 0);
    // The output beside the run's temporary folder (a link) and on another
    // file system (a copy), when there is one.
    QTemporaryDir same(GetRunTempDir() + QStringLiteral("move-XXXXXX"));
    QTemporaryDir other(QStringLiteral("/dev/shm/tarrowind-move-XXXXXX"));
    // The loop variable hides the fixture's out within the loop.
    for (const QTemporaryDir *out : {&same, &other}) {
        struct stat st{};
        const bool copies = out == &other;
        // A folder is used when it lies where its case needs it: on the device of the temporary
        // folder for the link, on another one for the copy. If /dev/shm shares that device or is
        // absent, the copy case is passed over.
        if (!out->isValid() || ::stat(QFile::encodeName(out->path()).constData(), &st) != 0
            || copies != (st.st_dev != temp.st_dev))
            continue;
        SCOPED_TRACE(copies ? "copy" : "link");
        TFakeMailTask task(&props);
        TFakeContext context;
        // The conversion comes first because it gives the task its destination, on which the
        // attachment folder asked for below depends.
        ASSERT_EQ(task.ConvertMessage(&context, OpenTestMail(TTestMail().Build()), out->path() + QStringLiteral("/m.html")),
                  crOK);
        task.CreateAttachDocumentFolder();
        const QString from = task.AttachedDocumentFolder() + QStringLiteral("report.pdf");
        const QString to = task.AttachFolder() + QStringLiteral("report.pdf");
        write(from, document);
        ASSERT_TRUE(QDir().mkpath(task.AttachFolder()));
        write(to, "from an earlier run");

        // A link writes no file data, so a limit on the file size could not make it fail.
        if (copies) {
            // A copy that cannot be written whole (files may not grow past
            // 16 KB for the moment) keeps the source and leaves nothing.
            {
                TFileSizeLimit full(16 * 1024);
                task.MoveAttachedDocuments();
            }
            EXPECT_EQ(read(from), document);
            // Hidden files are listed too, so a partial copy under a dotted name would be seen.
            EXPECT_EQ(QDir(task.AttachFolder()).entryList(QDir::Files | QDir::Hidden).join(u'|').toStdString(),
                      "report.pdf");
        }
        // A file of the same name is never replaced: the document goes
        // beside it, whole, and the source is gone.
        const QString beside = NextNumberedName(to);
        // The free name was asked for before the move. Afterwards it would be taken, and the next
        // number would come back.
        task.MoveAttachedDocuments();
        EXPECT_EQ(read(to).toStdString(), "from an earlier run");
        // Compared as a plain truth value, so that a failure prints the name and not 3 MB of data.
        EXPECT_TRUE(read(beside) == document) << beside.toStdString();
        EXPECT_FALSE(QFile::exists(from));
        EXPECT_EQ(QDir(task.AttachFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        task.DeleteAttachedDocumentFolder();
    }
}

TEST_F(MailTaskAttachTest, EachAttachmentIsWrittenOnceAndTheLogSaysWhatHappened)
{
    // A TNEF message with a picture and a note, as mail programs write them.
    QImage kitten(64, 48, QImage::Format_RGB32);
    kitten.fill(Qt::darkYellow);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The encoded bytes are kept and compared with the saved file later, which shows that the
    // picture is stored as it came and not encoded again.
    ASSERT_TRUE(kitten.save(&buffer, "JPEG"));
    const QDateTime sent(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc());
    TTnefTestWriter w;
    w.Message({TTnefTestWriter::Str8(0x001A001E, "IPM.Note"), TTnefTestWriter::Str8(0x0037001E, "Kittens"),
               TTnefTestWriter::Str8(0x1000001E, "two files")});
    w.WrittenAttachment("kitten.jpg", jpeg, sent);
    w.WrittenAttachment("notes.txt", "the notes", sent);
    const QByteArray tnef = w.Data();

    // Files holds the expected listing in the sorted order that the fixture's Files() returns, so
    // "kitten (1).jpg" stands before "kitten.jpg".
    struct Case
    {
        const char *Name;
        TAttachOptions Attach;
        TAttachOptions Unsupported;
        bool UsersFile;
        QStringList Files;
    };
    // Attached messages converted with the unsupported attachments saved:
    // the list goes to the saver twice. A user's file of an attachment's
    // name keeps its bytes, the attachment takes the next free name.
    const Case cases[] = {
        {"saved", aotSave, aotSave, false, {"winmail.html", "winmail/kitten.jpg", "winmail/notes.txt"}},
        {"saved twice", TAttachOptions(aotSave | aotConvertMsg), aotSave, false,
         {"winmail.html", "winmail/kitten.jpg", "winmail/notes.txt"}},
        {"beside a user's file", TAttachOptions(aotSave | aotConvertMsg), aotSave, true,
         {"winmail.html", "winmail/kitten (1).jpg", "winmail/kitten.jpg", "winmail/notes.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one fixture, so list, output folder and log are emptied first; leftovers
        // would count as results of the next case.
        props.List()->Clear();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        log.clear();
        props.SetAttach(c.Attach);
        props.UnsupportedAttach()->SetOptions(c.Unsupported);
        if (c.UsersFile)
            WriteTestFile(out + QStringLiteral("winmail/kitten.jpg"), "the user's own kitten");
        WriteTestFile(in + QStringLiteral("winmail.dat"), tnef);
        // The file must exist before the message is opened from it. Add then finds the same bytes
        // in place and leaves the file alone.
        const auto msg = TFileMailMsgRequest::Create(in + QStringLiteral("winmail.dat"), true)->OpenMessage();
        ASSERT_TRUE(msg);
        // Makes sure that both attachments were read, so a wrong listing below points to the
        // saving.
        ASSERT_EQ(msg->Attaches()->Count(), 2);
        Add(QStringLiteral("winmail.dat"), tnef, msg);
        ASSERT_TRUE(Run()) << log.join(u'\n').toStdString();
        // A second write of the same attachment would show here as an extra numbered file, such as
        // "winmail/kitten (1).jpg" in the case "saved twice".
        EXPECT_EQ(Files(out), c.Files);
        const QString picture = c.UsersFile ? QStringLiteral("winmail/kitten (1).jpg") : QStringLiteral("winmail/kitten.jpg");
        EXPECT_EQ(Read(picture), jpeg);
        if (c.UsersFile) {
            EXPECT_EQ(Read(QStringLiteral("winmail/kitten.jpg")), "the user's own kitten");
        }
        // Nothing failed, and the log says nothing did.
        for (const QString &line : std::as_const(log))
            EXPECT_FALSE(line.startsWith(QString::number(int(liError)) + u'|')) << line.toStdString();
    }
}
