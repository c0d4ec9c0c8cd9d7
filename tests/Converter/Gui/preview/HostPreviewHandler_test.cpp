/*
 * Loads files and streams into the preview host and checks which kind of view comes up: read-only
 * text, a PDF made from an office document, or none. Load returns at once for office documents
 * while the conversion goes on in the global thread pool, so the tests wait for Converting() to
 * turn false before they look at the result. The conversion program is found through PATH, which
 * some tests redirect to an empty place or to a script of their own. Destroying the host,
 * cancelling on the page or loading another file must each stop the old conversion from showing up
 * later.
 */
#include "preview/HostPreviewHandler.h"
#include "OutsideTools.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "tasks/xWordUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QTemporaryDir>
#include <QThreadPool>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

// A small Word document (Office Open XML) with one paragraph.
QByteArray MakeDocx(const QString &Paragraph)
{
    // The three parts a reader needs to find the text: the content types, the relationship that
    // points to the main document, and the document itself. The size 48 is in half points, so 24
    // pt. The paragraph is put in without escaping and must not contain characters such as & or <.
    const QList<QPair<const char *, QByteArray>> parts{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p>"
         "<w:r><w:rPr><w:sz w:val=\"48\"/></w:rPr><w:t>" +
             Paragraph.toUtf8() + "</w:t></w:r></w:p></w:body></w:document>"},
    };
    // A fixed buffer of 65536 bytes takes the archive; it cannot grow, so the document has to stay
    // small.
    QByteArray zip(1 << 16, '\0');
    size_t used = 0;
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, zip.data(), size_t(zip.size()), &used);
    for (const auto &[name, data] : parts) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name);
        // Type and size must be set before the header is written, because the header announces how
        // much data follows.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, data.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the directory at the end of the zip and brings "used" to its final value. The
    // array is cut to that length only afterwards; otherwise it would lose the directory or keep
    // trailing zeros.
    archive_write_close(writer);
    archive_write_free(writer);
    zip.resize(qsizetype(used));
    return zip;
}

// Sets the search path for the life of the object.
class TSearchPath
{
public:
    // The old value is put back by the destructor, so it also returns when an ASSERT leaves the
    // test early.
    explicit TSearchPath(const QByteArray &Path) : FSaved(qgetenv("PATH")) { qputenv("PATH", Path); }
    ~TSearchPath() { qputenv("PATH", FSaved); }

private:
    QByteArray FSaved;
};

class HostPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One test calls this a second time to get a fresh host after destroying the first.
        Host = std::make_unique<THostPreviewHandler>();
        Host->resize(520, 600);
        Host->show();
    }
    void TearDown() override
    {
        // The host goes first, which gives up a conversion still running. The wait then keeps the
        // worker from using the temporary folder after the fixture has removed it.
        Host.reset();
        // A cancelled conversion ends soon; none outlives the test.
        QThreadPool::globalInstance()->waitForDone(60000);
    }
    QTemporaryDir Dir;
    TGuiTestServices Services;
    std::unique_ptr<THostPreviewHandler> Host;
};

} // namespace

TEST_F(HostPreview, TextFilesAreShownReadOnly)
{
    // Umlauts show whether the encoding was recognised, and the script line must remain ordinary
    // text.
    const QString file = WriteTestFile(Dir.filePath(QStringLiteral("notes.txt")),
                                       "Grüße aus Zürich\nline two\n<script>alert(1)</script>\n");
    ASSERT_TRUE(Host->Load(file));
    EXPECT_EQ(Host->Kind(), THostPreviewHandler::pkText);
    ASSERT_NE(Host->TextView(), nullptr);
    EXPECT_TRUE(Host->TextView()->isReadOnly());
    EXPECT_TRUE(Host->TextView()->toPlainText().startsWith(QStringLiteral("Grüße aus Zürich\nline two")));
    Snapshot(Host.get(), QStringLiteral("text"));
    // The view follows the host's size.
    Host->resize(300, 200);
    EXPECT_EQ(Host->TextView()->geometry(), QRect(0, 0, 300, 200));

    // A stream, recognised by its name and content.
    QByteArray bytes("Subject-less log\r\nentry 2\r\n");
    // QBuffer works on the array itself and does not copy it, so the array has to outlive the
    // stream.
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    ASSERT_TRUE(Host->Load(QStringLiteral("server.log"), &stream));
    // The CRLF line ends of the stream come back as single line feeds.
    EXPECT_EQ(Host->TextView()->toPlainText(), QStringLiteral("Subject-less log\nentry 2\n"));
    // Text is read straight from the stream, so no temporary copy was made.
    EXPECT_TRUE(Host->TempFile().isEmpty());
}

TEST_F(HostPreview, OtherFilesHaveNoPreview)
{
    // A repeatable pattern that is clearly not text: the bytes start 0, 239, 222, and since the
    // low byte of the factor is odd, all 256 values, zero included, come up in every 256 bytes.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) & 0xFF);
    const QString file = WriteTestFile(Dir.filePath(QStringLiteral("data.bin")), binary);
    EXPECT_FALSE(Host->Load(file));
    EXPECT_EQ(Host->Kind(), THostPreviewHandler::pkNone);
    EXPECT_EQ(Host->TextView(), nullptr);
    Snapshot(Host.get(), QStringLiteral("no-preview"));
    // An office document without LibreOffice on the search path.
    const QString docx = WriteTestFile(Dir.filePath(QStringLiteral("letter.docx")), MakeDocx(QStringLiteral("Hi")));
    {
        // The folder was never created, so no program can be found in it. The scope restores PATH
        // before the checks that follow.
        const TSearchPath nowhere(Dir.filePath(QStringLiteral("empty")).toLocal8Bit());
        EXPECT_FALSE(Host->Load(docx));
    }
    EXPECT_EQ(Host->Kind(), THostPreviewHandler::pkNone);
    EXPECT_EQ(Host->PDFView(), nullptr);
    Snapshot(Host.get(), QStringLiteral("no-office"));
}

TEST_F(HostPreview, OfficeDocumentsAreShownAsPDF)
{
    REQUIRE_TOOL("soffice");
    // Given as a stream: the host works on a copy of its own.
    QByteArray docx = MakeDocx(QStringLiteral("A document made by the test"));
    QBuffer stream(&docx);
    stream.open(QIODevice::ReadOnly);
    ASSERT_TRUE(Host->Load(QStringLiteral("Quarterly report.docx"), &stream));
    EXPECT_EQ(Host->Kind(), THostPreviewHandler::pkOffice);
    // Load has succeeded although the PDF does not exist yet; success here means that the
    // conversion has started.
    EXPECT_TRUE(Host->Converting());
    const QString copy = Host->TempFile();
    EXPECT_TRUE(QFile::exists(copy));
    Snapshot(Host.get(), QStringLiteral("converting"));
    // Up to three minutes, as a first start of the office program can be slow.
    ASSERT_TRUE(WaitUntil([this] { return !Host->Converting(); }, 180000));
    ASSERT_NE(Host->PDFView(), nullptr);
    EXPECT_EQ(Host->PDFView()->View()->PageCount(), 1);
    EXPECT_EQ(Host->PDFView()->ErrorLabel(), nullptr);
    const QString pdf = Host->PDFView()->FileName();
    EXPECT_TRUE(QFile::exists(pdf));
    Snapshot(Host.get(), QStringLiteral("docx"));
    // The stream's copy goes with the host; the PDF stays for the run, in the
    // run's folder of the user's cache folder, and the same document under
    // another name is shown from it without converting it again.
    const int conversions = THostPreviewHandler::ConversionCount();
    const QString folder = OfficeRunFolder();
    EXPECT_TRUE(pdf.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + u'/')) << qPrintable(pdf);
    EXPECT_TRUE(pdf.startsWith(folder + u'/'));
    Host.reset();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(pdf));
    SetUp();
    // The same bytes under another name, this time as a file and not as a stream.
    const QString again = WriteTestFile(Dir.filePath(QStringLiteral("copy of it.docx")), docx);
    ASSERT_TRUE(Host->Load(again));
    ASSERT_TRUE(WaitUntil([this] { return !Host->Converting(); }, 10000));
    ASSERT_NE(Host->PDFView(), nullptr);
    EXPECT_EQ(Host->PDFView()->FileName(), pdf);
    EXPECT_EQ(THostPreviewHandler::ConversionCount(), conversions);
    // The run's end takes LibreOffice's instance, its profile and the PDFs.
    Host.reset();
    OfficeEndInstance();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A stand-in for LibreOffice: an instance start ends at once (so each
// conversion runs on its own), a conversion writes where its temporary
// files would go and then fails, or waits to be cancelled.
QString FakeOffice(const QString &Folder, bool Slow)
{
    // Without --convert-to among its arguments the script leaves with success. Otherwise it first
    // notes its TMPDIR in a file, which also tells the test that the conversion has begun. The
    // slow form uses exec, so that sleep takes the place of the shell and ending that one process
    // leaves no child behind.
    const QString script = WriteTestFile(Folder + QStringLiteral("/soffice"),
                                         "#!/bin/sh\n"
                                         "case \"$*\" in *--convert-to*) ;; *) exit 0 ;; esac\n"
                                         "echo \"$TMPDIR\" > '" + QFile::encodeName(Folder) + "/tmpdir'\n" +
                                             QByteArray(Slow ? "exec /bin/sleep 60\n" : "echo 'Error: source file could not be loaded'\nexit 1\n"));
    // A newly written file is not executable, and without this bit it could not be started as a
    // program.
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
    return script;
}

TEST_F(HostPreview, AFailedOrCancelledConversionIsSaidOnThePage)
{
    const QString docx = WriteTestFile(Dir.filePath(QStringLiteral("letter.docx")), MakeDocx(QStringLiteral("Hi")));
    const QString bin = Dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // PATH now holds only this folder, which is why the script calls sleep by its full path; echo
    // and case belong to the shell.
    const TSearchPath fake(bin.toLocal8Bit());

    FakeOffice(bin, false);
    ASSERT_TRUE(Host->Load(docx));
    ASSERT_TRUE(WaitUntil([this] { return !Host->Converting(); }, 30000));
    EXPECT_EQ(Host->PDFView(), nullptr);
    EXPECT_TRUE(Host->Message().startsWith(QStringLiteral("The document cannot be shown: "))) << qPrintable(Host->Message());
    // The text printed by the script has to reach the page, so the user sees the reason and not
    // just that it failed.
    EXPECT_TRUE(Host->Message().contains(QStringLiteral("could not be loaded")));
    Snapshot(Host.get(), QStringLiteral("office-failed"));

    // Cancel on the page ends LibreOffice at once; its temporary files were
    // in the run's folder, and nothing of the conversion is left there.
    FakeOffice(bin, true);
    // The failed run left this file behind. Without removing it the wait below would end before
    // the second conversion had started.
    QFile::remove(bin + QStringLiteral("/tmpdir"));
    // Different text makes this a different document from the one that failed.
    const QString other = WriteTestFile(Dir.filePath(QStringLiteral("other.docx")), MakeDocx(QStringLiteral("Ho")));
    ASSERT_TRUE(Host->Load(other));
    ASSERT_NE(Host->CancelButton(), nullptr);
    // Cancelling is only a real test once the script is running, so wait for the file it writes.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(bin + QStringLiteral("/tmpdir")); }, 30000));
    Snapshot(Host.get(), QStringLiteral("office-converting"));
    QTest::mouseClick(Host->CancelButton(), Qt::LeftButton);
    // The page changes with the click itself, before the worker has finished.
    EXPECT_FALSE(Host->Converting());
    EXPECT_EQ(Host->CancelButton(), nullptr);
    EXPECT_EQ(Host->Message(), QStringLiteral("The preview of the document was cancelled."));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000)); // not the 60 s of the stand-in
    const QString folder = OfficeRunFolder();
    QFile tmpdir(bin + QStringLiteral("/tmpdir"));
    ASSERT_TRUE(tmpdir.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(tmpdir.readAll().trimmed()), folder + QStringLiteral("/tmp"));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("work-*")}, QDir::Dirs).isEmpty());
    // Delivers whatever the worker posted when it ended. A late failure must not replace the
    // message about the cancelling.
    QCoreApplication::processEvents();
    EXPECT_EQ(Host->Message(), QStringLiteral("The preview of the document was cancelled."));
}

TEST_F(HostPreview, ANewerFileCancelsAConversion)
{
    REQUIRE_TOOL("soffice");
    const QString docx = WriteTestFile(Dir.filePath(QStringLiteral("letter.docx")), MakeDocx(QStringLiteral("Old")));
    ASSERT_TRUE(Host->Load(docx));
    const QString text = WriteTestFile(Dir.filePath(QStringLiteral("later.txt")), "the newer file");
    // Loaded straight after the document, without waiting, so the conversion is overtaken by the
    // text file.
    ASSERT_TRUE(Host->Load(text));
    // Let the old conversion end and its notice be delivered first. Checked any earlier, the text
    // view would still be there even if a late PDF were about to replace it.
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(Host->Kind(), THostPreviewHandler::pkText);
    EXPECT_EQ(Host->PDFView(), nullptr);
    EXPECT_FALSE(Host->Converting());
    EXPECT_EQ(Host->TextView()->toPlainText(), QStringLiteral("the newer file"));
}
