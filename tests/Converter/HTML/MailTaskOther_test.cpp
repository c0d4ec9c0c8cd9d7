/*
 * Checks the mail output task, from single steps up to whole jobs. Tests on the MailTaskOther
 * fixture call one step, such as splitting a TIFF or finishing a PDF, on files they have just
 * written. The MailTaskOtherRun tests put messages into a TTaskRun, set its properties, run the
 * job, and read the output folder back with other libraries and tools, among them Qt PDF, QPDF and
 * libarchive. The output modules must be registered before either kind starts, and options must be
 * set before Run. Attachment and combine lists live in the shared MailContextManager, so they can
 * carry state from one step to the next.
 */
#include "../Mail/model/MailModelFakes.h"
#include "../Mail/tasks/MailTaskRun.h"
#include "../Mail/outlook/OutlookFileFixtures.h"
#include "message/FileMailMsg.h"
#include "ConvDest.h"
#include "DocCombine.h"
#include "FileOpenCounter.h"
#include "Formats/PDF/PDFFileOps.h"
#include "Formats/PDF/PDFFileProp.h"
#include "tasks/MailContextMgr.h"
#include "MailTaskOther.h"
#include "MergeReportRecorder.h"
#include "PDFFileOperations.h"
#include "PDFArchive.h"
#include "PDFPageEditor.h"
#include "PdfTestInspect.h"
#include "PdfTestWriter.h"
#include "TIFFPages.h"
#include "TIFFWriter.h"
#include "Formats/Image/TIFFileProp.h"
#include "Formats/Image/WatermarkProp.h"
#include "HTMProp.h"
#include "SignTestIdentity.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "TiffReadBack.h"
#include "HTMLTestSupport.h"
#include "xFileUtil.h"
#include "xPDF7.h"
#include "tasks/xWordUtils.h"
#include "ZipTestReader.h"
#include "OutsideTools.h"

#include <QPainter>
#include <QDir>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <functional>
#include <gtest/gtest.h>
#include <podofo/podofo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

using namespace MailOptions;

namespace {

// Registers the output modules once for the process: the static initialiser runs on the first call
// and is passed over afterwards, so each test can call this without knowing whether another did.
void InstallPDFLayer()
{
    static const bool once = [] {
        RegisterOutputModules();
        return true;
    }();
    (void)once;
}

// W and H are pixels. The page is one flat colour, so a single pixel tells a test which page it is
// looking at.
QImage Page(int W, int H, QColor Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    return image;
}

// The pages of one file are all alike, so a file is told from another by its page count or its
// colour, not by the order of its pages.
void WriteTiff(const QString &Name, int Pages, QColor Color = Qt::white)
{
    TTIFFFileWriter writer(Name);
    for (int i = 0; i < Pages; ++i)
        AddTIFFPage(writer, Page(40, 60, Color));
    writer.Commit();
}

// Looks at the top folder only and sorts by name, so the result can be compared with a whole list.
// A subfolder and what it holds do not show up here.
QStringList FilesIn(const QString &Folder)
{
    QStringList names = QDir(Folder).entryList(QDir::Files, QDir::Name);
    return names;
}

// Page counts from 0. A file that does not load gives an empty string and no failure, so a check
// that some text is absent proves nothing unless another check shows that the file can be read.
QString PageText(const QString &File, int Page)
{
    QPdfDocument doc;
    if (doc.load(File) != QPdfDocument::Error::None)
        return QString();
    return doc.getAllText(Page).text();
}

class MailTaskOther : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallPDFLayer();
        // The trailing slash makes the destination a folder; the tests for combined output set a
        // file name instead.
        props.SetDestination(dir.path() + u'/');
        task = std::make_unique<TMailTaskOther>(&props);
    }
    QString Path(const QString &Name) const { return dir.path() + u'/' + Name; }
    QTemporaryDir dir;
    // The task is given the address of this object, and tests change the options after the task
    // was made. It is declared before task and therefore destroyed after it.
    TMailProperties props;
    std::unique_ptr<TMailTaskOther> task;
};

} // namespace

TEST_F(MailTaskOther, HeaderTextPlacement)
{
    struct Case
    {
        PageComment::TCommentPosition Position;
        int PageWidth, TextWidth;
        // The margin counts 96 to the unit: 0.5 puts left-aligned text at 48, and right-aligned
        // text at 600 - 100 - 48 = 452. Centred text takes no notice of it: (595 - 100) / 2 gives
        // 247 whether the margin is 0.5 or 0.
        double Margin;
        int X;
    };
    // A centred text one point wider than an even split is placed at the
    // difference halved toward zero.
    const Case cases[] = {{PageComment::cpCenter, 600, 100, 0.2, 250}, {PageComment::cpCenter, 600, 101, 0.2, 249},
                          {PageComment::cpCenter, 595, 100, 0.5, 247}, {PageComment::cpLeft, 600, 100, 0.5, 48},
                          {PageComment::cpRight, 600, 100, 0.5, 452}};
    for (const Case &c : cases)
        EXPECT_EQ(TMailTaskOther::CommentTextX(c.Position, c.PageWidth, c.TextWidth, c.Margin), c.X)
            << c.Position << " " << c.TextWidth;
}

TEST_F(MailTaskOther, TiffPagesSplitIntoNumberedFilesOnlyWhenThereAreSeveral)
{
    WriteTiff(Path(QStringLiteral("three.tif")), 3);
    WriteTiff(Path(QStringLiteral("one.tif")), 1);
    // The file with several pages is replaced by one file for each page, numbered from 1 after
    // "_Page", and the source is gone afterwards. The single page keeps its file and its name.
    task->SplitTIFFPages(Path(QStringLiteral("three.tif")));
    task->SplitTIFFPages(Path(QStringLiteral("one.tif")));
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{QStringLiteral("one.tif"), QStringLiteral("three_Page1.tif"),
                                                QStringLiteral("three_Page2.tif"), QStringLiteral("three_Page3.tif")}));
    EXPECT_EQ(TIFFPageCount(Path(QStringLiteral("three_Page2.tif"))), 1);

    // Combining without multi-page output joins and then splits.
    props.TIFF()->SetMultipage(false);
    WriteTiff(Path(QStringLiteral("a.tif")), 2);
    WriteTiff(Path(QStringLiteral("b.tif")), 1);
    // A file without a single byte must be passed over and not end the merge: two pages of a.tif
    // and one of b.tif make three, hence a_Page3.tif as the last name.
    QFile(Path(QStringLiteral("empty.tif"))).open(QIODevice::WriteOnly);
    // The first source is also the destination, so its pages have to be read before the file is
    // replaced.
    EXPECT_EQ(task->CombineTIFF({Path(QStringLiteral("a.tif")), Path(QStringLiteral("empty.tif")),
                                 Path(QStringLiteral("b.tif"))},
                                Path(QStringLiteral("a.tif"))),
              crOK);
    // Nothing is left under the destination's own name, because the joined file was split into its
    // pages.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a.tif"))));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a_Page3.tif"))));
}

TEST_F(MailTaskOther, OneTiffPerAttachmentNamedFromThePattern)
{
    // With this option each attachment gets a file of its own that begins with the message,
    // instead of one file that holds everything.
    props.SetAttach(props.Attach() | aotOneAttachPerMail);
    const QString dest = Path(QStringLiteral("Hello.tif"));
    WriteTiff(dest, 1, Qt::white);
    WriteTiff(Path(QStringLiteral("report.tif")), 2, Qt::red);
    WriteTiff(Path(QStringLiteral("photo.tif")), 1, Qt::blue);
    TMailCombineList *list = MailContextManager().CombineList(*task);
    ASSERT_NE(list, nullptr);
    // The entry whose file is the destination itself is the message. The two others are
    // attachments, and each of them leads to an output.
    list->Add(dest, dest);
    list->Add(Path(QStringLiteral("report.tif")), QString());
    list->Add(Path(QStringLiteral("photo.tif")), QString());

    ASSERT_EQ(task->CombineTIFF(list->Files, dest), crOK);
    EXPECT_FALSE(QFile::exists(dest)); // the message's own output went into both
    // The name is the output's base name, a space and the attachment's base name. The message's
    // one page and the report's two make 3; one and one make 2 for the photo.
    const QString report = Path(QStringLiteral("Hello report.tif"));
    const QString photo = Path(QStringLiteral("Hello photo.tif"));
    ASSERT_EQ(TIFFPageCount(report), 3);
    EXPECT_EQ(TIFFPageCount(photo), 2);
    // The message first, then the attachment.
    EXPECT_EQ(ReadTIFFPage(report, 0).pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(ReadTIFFPage(report, 1).pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(ReadTIFFPage(photo, 1).pixelColor(5, 5), QColor(Qt::blue));
}

TEST_F(MailTaskOther, TiffHeaderIsPaintedOnEveryPage)
{
    const QString file = Path(QStringLiteral("m.tif"));
    TTIFFFileWriter writer(file);
    for (int i = 0; i < 2; ++i)
        AddTIFFPage(writer, Page(400, 300, Qt::white));
    writer.Commit();
    TCommentBlock *block = props.Title()->Header()->EnsureBlock(PageComment::cpLeft);
    block->SetText(QStringLiteral("HEADER HEADER HEADER"));
    block->Font()->SetSize(20);
    task->CommentTIFF(file);
    ASSERT_EQ(TIFFPageCount(file), 2);
    for (int p = 0; p < 2; ++p) {
        const QImage page = ReadTIFFPage(file, p);
        // Counts the pixels darker than mid-grey in the top 80 rows. The page was plain white, so
        // they can come only from the header, and the threshold of 20 leaves out a stray dot.
        int dark = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        EXPECT_GT(dark, 20) << p;
    }
}

TEST_F(MailTaskOther, TiffPageLoopsOpenTheirSourceOnce)
{
    // Each page of its own colour, so that the order shows.
    const int pages = 40;
    // Red rises by 5 from page to page and blue falls by 5: page 0 is (0, 200, 255) and page 39 is
    // (195, 200, 60). No two pages are alike, so a swapped or repeated page shows.
    auto color = [](int I) { return QColor(I * 5, 200, 255 - I * 5); };
    auto write = [&](const QString &Name) {
        TTIFFFileWriter writer(Name);
        for (int i = 0; i < pages; ++i)
            AddTIFFPage(writer, Page(40, 60, color(i)));
        writer.Commit();
    };

    const QString split = Path(QStringLiteral("split.tif"));
    write(split);
    {
        // The inner block ends the counting with the split, before the checks below start reading
        // files.
        TFileOpenCounter opens(split);
        task->SplitTIFFPages(split);
        // Where opens cannot be counted, the pages alone are compared. One open has to serve the
        // whole split; opening the source for each page would show here as at least 40.
        if (opens.Available()) {
            EXPECT_EQ(opens.Opens(), 1);
        }
    }
    for (int i = 0; i < pages; ++i)
        EXPECT_EQ(ReadTIFFPage(Path(QStringLiteral("split_Page%1.tif").arg(i + 1)), 0).pixelColor(30, 50), color(i))
            << i;

    const QString commented = Path(QStringLiteral("commented.tif"));
    write(commented);
    TCommentBlock *block = props.Title()->Header()->EnsureBlock(PageComment::cpLeft);
    block->SetText(QStringLiteral("H"));
    {
        TFileOpenCounter opens(commented);
        task->CommentTIFF(commented);
        if (opens.Available()) {
            EXPECT_LE(opens.Opens(), 2); // the count, then the pages
        }
    }
    // The reader hands out the pages in turn, so the loop must call Next exactly once per page to
    // keep the index and the page together.
    TTIFFPageReader reader(commented);
    ASSERT_EQ(reader.PageCount(), pages);
    for (int i = 0; i < pages; ++i)
        EXPECT_EQ(reader.Next().pixelColor(30, 50), color(i)) << i; // below the header
}

TEST_F(MailTaskOther, FinishedPdfIsSplitOnlyWhenLargerThanTheSplitSize)
{
    // The finishing rewrites the file: its finished size is measured first
    // on a copy made the same way.
    const QString probe = Path(QStringLiteral("probe.pdf"));
    ASSERT_TRUE(MakeTestPdf(probe, {{QSizeF(200, 200), Qt::white, QStringLiteral("one"), 60},
                                    {QSizeF(200, 200), Qt::white, QStringLiteral("two"), 60}}));
    // Kept from before the first FinishPDF, because finishing replaces the file it is given. The
    // two runs below must start from the same bytes.
    const QByteArray source = LoadFileToBytes(probe);
    // About a gigabyte, far above this small file, so the first pass measures the finished size
    // without any split.
    props.PDF()->SetSplitSize(1 << 30);
    ASSERT_EQ(task->FinishPDF(probe), crOK);
    const qint64 finished = QFileInfo(probe).size();
    ASSERT_GT(finished, 0);

    // A file of exactly the limit stays whole, and one byte less splits it. This relies on
    // finishing giving the same size for the same source each time.
    for (const qint64 limit : {finished, finished - 1}) {
        QTemporaryDir out;
        const QString file = out.path() + QStringLiteral("/m.pdf");
        WriteTestFile(file, source);
        props.PDF()->SetSplitSize(int(limit));
        ASSERT_EQ(task->FinishPDF(file), crOK);
        // The part's name carries its page range. Both pages still fit into a single part, so "m
        // 1-2.pdf" is the one file there is.
        const QStringList files = FilesIn(out.path());
        // Over the limit: written again as parts below it, the whole file
        // gone.
        EXPECT_EQ(files, QStringList{limit == finished ? QStringLiteral("m.pdf") : QStringLiteral("m 1-2.pdf")});
    }
}

TEST_F(MailTaskOther, HeaderAndFooterTextsOnEveryPageInAUnicodeFont)
{
    const QString file = Path(QStringLiteral("m.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 2, QSizeF(400, 400)));
    // The placeholder becomes the page's own number, counted from 1, so the page with index 0 must
    // read "Résumé Ωμέγα 1". The text is read back out of the PDF, which means the font has to
    // hold the accented and Greek letters and also map them back to characters.
    props.Title()->Header()->EnsureBlock(PageComment::cpCenter)->SetText(QStringLiteral("Résumé Ωμέγα [page]"));
    props.Title()->Footer()->EnsureBlock(PageComment::cpRight)->SetText(QStringLiteral("Foot"));
    ASSERT_EQ(task->FinishPDF(file), crOK);
    for (int p = 0; p < 2; ++p) {
        const QString text = PageText(file, p);
        EXPECT_TRUE(text.contains(QStringLiteral("Résumé Ωμέγα ") + QString::number(p + 1))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Foot"))) << text.toStdString();
    }
}

TEST_F(MailTaskOther, AttachmentLinksOpenEmbeddedFilesAndTheRestAreDocumentAttachments)
{
    const QString file = Path(QStringLiteral("m.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 1, QSizeF(400, 400)));
    try {
        // A page that lists the attachment with a link to its saved file,
        // and a web link that stays.
        PoDoFo::PdfMemDocument doc(file.toUtf8().constData());
        PoDoFo::PdfPage *page = doc.GetPage(0);
        // The first address is percent-encoded and names a folder where the attachment does not
        // lie. The second has nothing to do with an attachment.
        for (const char *uri : {"file:///tmp/saved/report%20one.txt", "https://example.com/"}) {
            PoDoFo::PdfAnnotation *link = page->CreateAnnotation(PoDoFo::ePdfAnnotation_Link, PoDoFo::PdfRect(10, 10, 50, 12));
            PoDoFo::PdfAction action(PoDoFo::ePdfAction_URI, &doc);
            action.SetURI(PoDoFo::PdfString(uri));
            link->SetAction(action);
        }
        // Written under a second name, not over the file the document was loaded from. The rename
        // waits until doc has gone out of scope at the end of the try block.
        doc.Write((file + QStringLiteral(".new")).toUtf8().constData());
    } catch (const PoDoFo::PdfError &e) {
        FAIL() << PoDoFo::PdfError::ErrorMessage(e.GetError());
    }
    // QFile::rename does not replace an existing file, so the old one has to go first.
    QFile::remove(file);
    ASSERT_TRUE(QFile::rename(file + QStringLiteral(".new"), file));
    QTemporaryDir saved;
    // The link above says report%20one.txt under /tmp/saved, while this file lies in a temporary
    // folder. The two are brought together by the decoded file name, not by the whole path.
    const QString report = saved.path() + QStringLiteral("/report one.txt");
    const QString other = saved.path() + QStringLiteral("/other.bin");
    WriteTestFile(report, "report");
    WriteTestFile(other, "other");
    props.SetAttach(props.Attach() | aotAttachPDF | aotInfo);
    // The list belongs to the shared context manager. FinishPDF uses it up, and the count of 0
    // afterwards shows that nothing stays behind for a later message.
    MailContextManager().Attaches()->Add(report, QStringLiteral("text/plain"));
    MailContextManager().Attaches()->Add(other, QStringLiteral("application/octet-stream"));

    ASSERT_EQ(task->FinishPDF(file), crOK);
    EXPECT_EQ(MailContextManager().Attaches()->Count(), 0);
    EXPECT_FALSE(QFile::exists(report)); // written only to be embedded

    QPDF pdf;
    pdf.processFile(file.toUtf8().constData());
    // Builds one line for each annotation from its subtype, title, contents and address, leaving
    // out what is absent. Sorting makes the comparison independent of the order on the page. The
    // link to the saved file must have become a file mark, and the web link must be unchanged.
    QStringList annots;
    for (QPDFObjectHandle page : pdf.getAllPages())
        for (QPDFObjectHandle a : page.getKey("/Annots").aitems()) {
            QString line = QString::fromStdString(a.getKey("/Subtype").getName());
            if (a.hasKey("/T"))
                line += u' ' + QString::fromStdString(a.getKey("/T").getUTF8Value());
            if (a.hasKey("/Contents"))
                line += u' ' + QString::fromStdString(a.getKey("/Contents").getUTF8Value());
            if (a.hasKey("/A"))
                line += u' ' + QString::fromStdString(a.getKey("/A").getKey("/URI").getUTF8Value());
            annots << line;
        }
    annots.sort();
    EXPECT_EQ(annots, (QStringList{QStringLiteral("/FileAttachment Open attached file report one.txt"),
                                   QStringLiteral("/Link https://example.com/")}));
    // The document's own list holds just the attachment that no link on a page named. The linked
    // one is carried by its mark and must not be embedded a second time.
    QStringList documentFiles;
    for (const auto &[name, spec] : QPDFEmbeddedFileDocumentHelper(pdf).getEmbeddedFiles())
        documentFiles << QString::fromStdString(name);
    EXPECT_EQ(documentFiles, QStringList{QStringLiteral("other.bin")});
}

TEST_F(MailTaskOther, EncryptionAskedForFailsTheFileInsteadOfLeavingItOpen)
{
    const QString file = Path(QStringLiteral("m.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 1));
    props.PDF()->Encrypt()->SetIsEncrypt(true);
    // No password: the file cannot be protected.
    EXPECT_THROW(task->FinishPDF(file), EPDFFileError);
    EXPECT_FALSE(QFile::exists(file));

    // Made again, since the failed attempt deleted the file together with its unprotected
    // contents.
    ASSERT_TRUE(MakeNumberedPdf(file, 1));
    props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("secret"));
    ASSERT_EQ(task->FinishPDF(file), crOK);
    QPDF pdf;
    // A user password is needed to open the file at all, so reading without one must throw. An
    // owner password alone would not stop this, as the IsEncrypted helper further down relies on.
    EXPECT_ANY_THROW(pdf.processFile(file.toUtf8().constData()));
    // A fresh object, because the first one was left by an exception in the middle of loading.
    QPDF opened;
    opened.processFile(file.toUtf8().constData(), "secret");
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream, string, fileMethod;
    ASSERT_TRUE(opened.isEncrypted(R, P, V, stream, string, fileMethod));
    EXPECT_EQ(stream, QPDF::e_aesv3); // AES-256 unless told otherwise
}

TEST_F(MailTaskOther, PictureRequestsStayInsideTheAttachmentList)
{
    QByteArray data;
    // In turn: an index with no attachment behind it, a negative one, one beyond the range of a
    // 32-bit int, one that is not a number, and a content id that nobody has. Each must be
    // answered with false and no read outside the list.
    for (const char *src : {"attach://0", "attach://-1", "attach://99999999999", "attach://x", "cid:nothing"})
        EXPECT_FALSE(task->GetImage(QString::fromLatin1(src), data)) << src;
}

namespace {

// An archive that cannot be opened gives an empty list, and the loop ends at the first header that
// is not ARCHIVE_OK, so damage shows as missing names. The entry belongs to the archive object and
// is not freed here. The names are sorted, as their order in the archive does not matter to the
// tests.
QStringList ZipEntries(const QString &Archive)
{
    QStringList names;
    struct archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(Archive).constData(), 10240) == ARCHIVE_OK) {
        struct archive_entry *entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
            names << QString::fromUtf8(archive_entry_pathname_utf8(entry));
    }
    archive_read_free(a);
    names.sort();
    return names;
}

// Only the RTF body is filled in, with neither HTML nor plain text, so an output has no other body
// to fall back on.
std::shared_ptr<MailTest::TMessage> RtfOnlyMessage()
{
    auto msg = std::make_shared<MailTest::TMessage>();
    msg->SubjectText = QStringLiteral("Rich");
    msg->RTFBody = QStringLiteral("{\\rtf1\\ansi Rich body\\par}");
    return msg;
}

} // namespace

TEST(MailTaskOtherRun, FolderToEncryptedPdfFiles)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail first;
    first.Subject = QStringLiteral("First");
    first.Html = QStringLiteral("<p>Hello <b>world</b></p>");
    TTestMail second;
    second.Subject = QStringLiteral("Second");
    second.Parts << TTestPart{QStringLiteral("notes.txt"), "text/plain", "some notes", {}};
    run.Add(QStringLiteral("a.eml"), first);
    run.Add(QStringLiteral("b.eml"), second);
    run.Props.PDF()->Encrypt()->SetIsEncrypt(true);
    run.Props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("pw"));
    ASSERT_TRUE(run.Run());
    // Looks for the two PDFs by name and does not compare the whole list, so other files beside
    // them do not matter here.
    const QStringList files = run.Files();
    ASSERT_TRUE(files.contains(QStringLiteral("First.pdf"))) << files.join(u',').toStdString();
    ASSERT_TRUE(files.contains(QStringLiteral("Second.pdf"))) << files.join(u',').toStdString();
    for (const QString &name : {QStringLiteral("First.pdf"), QStringLiteral("Second.pdf")}) {
        QPDF pdf;
        // The password is part of the check: processFile throws when it is wrong. The page count
        // below then shows that the decrypted contents can be used.
        pdf.processFile((run.Out + name).toUtf8().constData(), "pw");
        int R = 0, P = 0, V = 0;
        QPDF::encryption_method_e stream, string, file;
        EXPECT_TRUE(pdf.isEncrypted(R, P, V, stream, string, file)) << name.toStdString();
        EXPECT_EQ(stream, QPDF::e_aesv3);
        EXPECT_GE(pdf.getAllPages().size(), 1u);
    }
}

TEST(MailTaskOtherRun, OriginalsAreZippedWithTheOutputUnderRelativeNames)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Packed");
    run.Add(QStringLiteral("a.eml"), mail);
    run.Props.SetAttach(run.Props.Attach() | aotZipOriginal);
    ASSERT_TRUE(run.Run());
    // The archive is the sole file left, so the PDF that was packed no longer lies beside it. The
    // source was a.eml but is stored under the output's name, and both entries are bare names
    // without a folder.
    EXPECT_EQ(run.Files(), QStringList{QStringLiteral("Packed.zip")});
    EXPECT_EQ(ZipEntries(run.Out + QStringLiteral("Packed.zip")),
              (QStringList{QStringLiteral("Packed.eml"), QStringLiteral("Packed.pdf")}));
}

// The archive of originals is an output of its own: a user's file under its
// name is replaced only by the overwrite mode, and never without an answer.
TEST(MailTaskOtherRun, AnExistingArchiveFollowsTheOverwriteMode)
{
    InstallPDFLayer();
    struct Case
    {
        const char *What;
        TCheckFileMode Mode;
        QStringList Files;
        // Null when the mode makes no archive, and then the entries are not looked at.
        const char *Archive; // the new archive
        bool Kept;           // the user's Packed.zip keeps its bytes
    };
    // Asking with nobody to answer ends like renaming: the user's archive stays and the new one
    // becomes "Packed (1).zip". Skipping makes no archive, so the PDF remains unpacked beside the
    // user's file.
    const Case cases[] = {
        {"ask without anyone to ask", cfmAsk, {"Packed (1).zip", "Packed.zip"}, "Packed (1).zip", true},
        {"rename", cfmRename, {"Packed (1).zip", "Packed.zip"}, "Packed (1).zip", true},
        {"skip", cfmSkip, {"Packed.pdf", "Packed.zip"}, nullptr, true},
        {"overwrite", cfmOverwrite, {"Packed.zip"}, "Packed.zip", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Packed");
        run.Add(QStringLiteral("a.eml"), mail);
        run.Props.SetAttach(run.Props.Attach() | aotZipOriginal);
        run.Props.SetCheckFileMode(c.Mode);
        // Plain text under the archive's name, written before the run, so the job meets a file
        // that is already there. Its bytes cannot be taken for an archive made by the job.
        WriteTestFile(run.Out + QStringLiteral("Packed.zip"), "the user's archive");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Files(), c.Files);
        // The comparison yields a bool that is set against Kept, so the overwrite row also demands
        // that the old bytes are gone.
        EXPECT_EQ(run.Read(QStringLiteral("Packed.zip")) == "the user's archive", c.Kept);
        if (c.Archive) {
            EXPECT_EQ(ZipEntries(run.Out + QLatin1String(c.Archive)),
                      (QStringList{QStringLiteral("Packed.eml"), QStringLiteral("Packed.pdf")}));
        }
    }
}

TEST(MailTaskOtherRun, RtfOnlyMessageIsWrittenAsRtfOrConvertedForWordAndSkippedForPdf)
{
    InstallPDFLayer();
    {
        TTaskRun<TMailTaskOther> run(mctRTF, QStringLiteral("rtf"));
        // The file's content is a mere "x", because the message is passed ready-made beside it and
        // nobody has to parse the file.
        run.Add(QStringLiteral("r.msg"), "x", RtfOnlyMessage());
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.Files(), QStringList{QStringLiteral("Rich.rtf")});
        // The RTF body reaches the output byte for byte, not converted through another format.
        EXPECT_EQ(run.Read(QStringLiteral("Rich.rtf")), QByteArray("{\\rtf1\\ansi Rich body\\par}"));
    }
    {
        TTaskRun<TMailTaskOther> run(mctDOC, QStringLiteral("docx"));
        run.Add(QStringLiteral("r.msg"), "x", RtfOnlyMessage());
        ASSERT_TRUE(run.Run());
        const QStringList files = run.Files();
        ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
        if (FindOfficeProgram().isEmpty()) {
            // Kept as what it is, never RTF under a Word name.
            EXPECT_EQ(files.first(), QStringLiteral("Rich.rtf"));
        } else {
            EXPECT_FALSE(files.first().endsWith(QStringLiteral(".rtf")));
            // A Word document of this kind is a ZIP package, and those begin with "PK"; RTF would
            // begin with a brace.
            EXPECT_TRUE(run.Read(files.first()).startsWith("PK")) << files.first().toStdString();
        }
    }
    {
        TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
        run.Add(QStringLiteral("r.msg"), "x", RtfOnlyMessage());
        // The result of Run is not looked at. What counts is that no file appears, not even an
        // empty PDF.
        run.Run();
        EXPECT_TRUE(run.Files().isEmpty());
    }
}

TEST(MailTaskOtherRun, FolderToTiffWithAndWithoutMultipage)
{
    InstallPDFLayer();
    // Enough paragraphs for several pages. With a single page, both settings would give one file
    // and the test would show nothing.
    QString body;
    for (int i = 0; i < 150; ++i)
        body += QStringLiteral("<p>Paragraph %1 of a long message</p>").arg(i);
    // Set by the pass with multipage output and read by the pass without it, so true has to come
    // first in the loop.
    int pages = 0;
    for (const bool multipage : {true, false}) {
        TTaskRun<TMailTaskOther> run(mctTIFF, QStringLiteral("tif"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Long");
        mail.Html = body;
        run.Add(QStringLiteral("a.eml"), mail);
        run.Props.TIFF()->SetMultipage(multipage);
        ASSERT_TRUE(run.Run());
        const QStringList files = run.Files();
        if (multipage) {
            ASSERT_EQ(files, QStringList{QStringLiteral("Long.tiff")});
            pages = TIFFPageCount(run.Out + files.first());
            EXPECT_GT(pages, 1);
        } else {
            // One file of one page for every page.
            ASSERT_EQ(files.size(), pages) << files.join(u',').toStdString();
            for (const QString &file : files)
                EXPECT_EQ(TIFFPageCount(run.Out + file), 1) << file.toStdString();
        }
    }
}

namespace {

// The attachment converters of other programs do not exist on this system,
// so this task leaves what a conversion would have left: documents in the
// converted-document folder and, optionally, a file in the message's combine
// list that cannot be merged.
class TDocumentsTask : public TMailTaskOther
{
public:
    using TMailTaskOther::TMailTaskOther;
    // Static because TTaskRun is given the task's type and not an object a test could fill. Each
    // pair is a name relative to the document folder and the function that writes a file at the
    // full path. The values last beyond one test and have to be cleared.
    static inline QList<std::pair<QString, std::function<void(const QString &)>>> Documents;
    static inline QString Unmergeable; // a display name; empty for none

    // Lets the real conversion run first and hands its result back unchanged; the additions come
    // afterwards, when the message's own output has been made. It runs for each message of a job,
    // so each one gets the same documents.
    TConvertResult ConvertMail(TMailContext &Context) override
    {
        const TConvertResult result = TMailTaskOther::ConvertMail(Context);
        CreateAttachDocumentFolder();
        for (const auto &[name, make] : std::as_const(Documents)) {
            // A name may include a subfolder, such as sub/plan.pdf, and that folder has to exist
            // before the file can be written.
            QDir().mkpath(QFileInfo(AttachedDocumentFolder() + name).path());
            make(AttachedDocumentFolder() + name);
        }
        // Nothing is added when there is no combine list. The file is plain text named broken.pdf,
        // and the list knows it by the display name in Unmergeable, so a report can be told apart
        // from the name on disk.
        if (!Unmergeable.isEmpty())
            if (TMailCombineList *list = MailContextManager().CombineList(*this))
                list->Add(WriteTestFile(AttachedDocumentFolder() + QStringLiteral("broken.pdf"), "not a pdf"),
                          Unmergeable);
        return result;
    }
};

// Clears the static data in its destructor. A failed ASSERT returns from the test at once, and a
// destructor still runs then, where a last line of the test would be passed over.
struct TDocumentsReset
{
    ~TDocumentsReset()
    {
        TDocumentsTask::Documents.clear();
        TDocumentsTask::Unmergeable.clear();
    }
};

// Returns the function and writes nothing yet; the file is made when the task calls it with a
// path. The ASSERT returns from the lambda alone, so a failure is recorded but does not stop the
// job.
std::function<void(const QString &)> Pdf(int Pages)
{
    return [Pages](const QString &Name) { ASSERT_TRUE(MakeNumberedPdf(Name, Pages)); };
}

// The bytes are captured by value, because the function is called during the job, long after the
// argument is gone.
std::function<void(const QString &)> Text(const QByteArray &Data)
{
    return [Data](const QString &Name) { WriteTestFile(Name, Data); };
}

// The text of a Word document's body, its markup removed.
QString DocxDocumentText(const QString &File)
{
    // Tags are removed without putting anything in their place, so the words of neighbouring
    // paragraphs run together. A search must stay within one paragraph. A file without this member
    // gives an empty string.
    return QString::fromUtf8(ReadZipMembers(File).value(QStringLiteral("word/document.xml")))
        .remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

// Opens the file without a password. That works for a file with just an owner password; one with a
// user password makes processFile throw instead of returning true.
bool IsEncrypted(const QString &File)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    return pdf.isEncrypted();
}

} // namespace

TEST(MailTaskOtherRun, EveryConvertedDocumentGetsItsOwnOutputWithTheMessage)
{
    InstallPDFLayer();
    const TDocumentsReset reset;
    // The page counts differ, so the sums below tell the two documents apart. The second lies in a
    // subfolder that has to appear in the output too.
    TDocumentsTask::Documents = {{QStringLiteral("report.pdf"), Pdf(2)}, {QStringLiteral("sub/plan.pdf"), Pdf(3)}};
    for (const bool attachesFirst : {false, true}) {
        TTaskRun<TDocumentsTask> run(mctPDF, QStringLiteral("pdf"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Memo");
        run.Add(QStringLiteral("a.eml"), mail);
        TAttachOptions attach = run.Props.Attach() | aotSeparateDocuments | aotOneAttachPerMail;
        attach.setFlag(aotAttachesFirst, attachesFirst);
        run.Props.SetAttach(attach);
        run.Props.PDF()->Encrypt()->SetIsEncrypt(true);
        // An owner password alone encrypts the file but lets it be opened without one, which the
        // page counts and texts below depend on.
        run.Props.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.Files(), (QStringList{"Memo.pdf", "report.pdf", "sub/plan.pdf"}));
        // The message's length is measured and not assumed. Whatever it is, report.pdf must have 2
        // pages more and sub/plan.pdf 3 more, so the message is complete in both.
        const int message = TestPageCount(run.Out + QStringLiteral("Memo.pdf"));
        EXPECT_EQ(TestPageCount(run.Out + QStringLiteral("report.pdf")), message + 2);
        EXPECT_EQ(TestPageCount(run.Out + QStringLiteral("sub/plan.pdf")), message + 3);
        // The document's pages come first only when asked for.
        EXPECT_EQ(PageText(run.Out + QStringLiteral("sub/plan.pdf"), 0).contains(QStringLiteral("Page 1")),
                  attachesFirst);
        // Every output is finished, the message's own one too.
        for (const QString &file : run.Files())
            EXPECT_TRUE(IsEncrypted(run.Out + file)) << file.toStdString();
    }
}

TEST(MailTaskOtherRun, OneOutputPerAttachmentStillFinishesAMessageWithoutDocuments)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Alone");
    run.Add(QStringLiteral("a.eml"), mail);
    // Asks for one output per attachment from a mail that has none. The message's PDF must still
    // pass through the finishing step, and encryption makes that step visible in the file.
    run.Props.SetAttach(run.Props.Attach() | aotOneAttachPerMail);
    run.Props.PDF()->Encrypt()->SetIsEncrypt(true);
    run.Props.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Files(), QStringList{QStringLiteral("Alone.pdf")});
    EXPECT_TRUE(IsEncrypted(run.Out + QStringLiteral("Alone.pdf")));
}

TEST(MailTaskOtherRun, AFileTheMergeRefusesIsKeptAndReportedWithTheMessage)
{
    InstallPDFLayer();
    const TDocumentsReset reset;
    TDocumentsTask::Unmergeable = QStringLiteral("Quarterly figures.xlsx");
    TTaskRun<TDocumentsTask> run(mctPDF, QStringLiteral("pdf"));
    // Shared with the run, which reports to it as its controller, and read here after the job has
    // ended.
    auto reports = std::make_shared<TMergeReportRecorder>();
    run.Controller = reports;
    TTestMail first;
    first.Subject = QStringLiteral("First");
    TTestMail second;
    second.Subject = QStringLiteral("Figures");
    run.Add(QStringLiteral("a.eml"), first);
    run.Add(QStringLiteral("b.eml"), second);
    // The result of Run is not looked at: what matters is which files remain and what was
    // reported. The second message must be handled although the first one already had a refused
    // file.
    run.Run();
    // The refused file stays beside the output under a name that says
    // whose it is, although the merge knew it by its display name.
    EXPECT_EQ(run.Files(), (QStringList{"Figures - broken.pdf", "Figures.pdf", "First - broken.pdf", "First.pdf"}));
    // One report for each message, in the order of the job, so index 1 belongs to "Figures".
    ASSERT_EQ(reports->Reports.size(), 2);
    // The report names the message by its position in the job, counted from 1, and its subject.
    EXPECT_EQ(reports->Reports[1].Info, QStringLiteral("2 - Figures"));
    EXPECT_TRUE(reports->Reports[1].AutoClose);
    ASSERT_EQ(reports->Reports[1].Data.size(), 1);
    // The report uses the display name from the combine list, while the file kept on disk is
    // called after broken.pdf.
    EXPECT_TRUE(reports->Reports[1].Data[0].Files.contains(QStringLiteral("Quarterly figures.xlsx")));
}

TEST(MailTaskOtherRun, FixtureFolderToOneCombinedPdfWithBookmarksAndContents)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    const QStringList fixtures{"alternative.eml", "latin1.eml", "related.eml", "unicode.eml"};
    for (const QString &name : fixtures)
        run.Add(name, ReadTestFile(FixturePath(QStringLiteral("mail/") + name)));
    run.Props.List()->FindBasePath();
    const QString dest = run.Out + QStringLiteral("all.pdf");
    // Combining takes both settings: the option, and a destination that is a file name and not a
    // folder.
    run.Props.WriteCombineFiles(true);
    run.Props.SetDestination(dest);
    run.Props.TOC()->SetVisible(true);
    run.Props.PDF()->SetVersion(QStringLiteral("1.7"));
    run.Props.PDF()->Encrypt()->SetIsEncrypt(true);
    // An owner password keeps the result readable without a password, as the outline, link and
    // text checks need.
    run.Props.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Files(), QStringList{QStringLiteral("all.pdf")});
    EXPECT_TRUE(IsEncrypted(dest));
    EXPECT_EQ(TestVersion(dest), QStringLiteral("1.7"));
    // Page 1 is the contents; one bookmark per message file, at its first
    // page, and a contents link to each of those pages.
    const QStringList outlines = TestOutlines(dest);
    const int pages = TestPageCount(dest);
    QStringList firstPages;
    // Begins with the contents page, so the first message has to start on page 2 or later and each
    // following one on a later page than the one before.
    QString previous = QStringLiteral("1");
    for (const QString &name : fixtures) {
        const QString title = QFileInfo(name).completeBaseName();
        // Outline entries read as title, colon, page. The title is escaped and anchored at both
        // sides, so it cannot match within a longer title, and exactly one bookmark may fit.
        const QStringList found = outlines.filter(QRegularExpression(u'^' + QRegularExpression::escape(title) + u':'));
        ASSERT_EQ(found.size(), 1) << name.toStdString() << '\n' << outlines.join(u'\n').toStdString();
        // Takes what follows the last colon, so a colon within the title would do no harm.
        const QString page = found.first().section(u':', -1);
        EXPECT_GT(page.toInt(), previous.toInt()) << name.toStdString();
        EXPECT_LE(page.toInt(), pages);
        // Written the way TestInternalLinks gives a link from page 1, so the two lists can be
        // compared directly, order included.
        firstPages << QStringLiteral("1->") + page;
        previous = page;
    }
    EXPECT_EQ(TestInternalLinks(dest).filter(QStringLiteral("1->")), firstPages);
    const QString contents = PageText(dest, 0);
    for (const QString &name : fixtures)
        EXPECT_TRUE(contents.contains(QFileInfo(name).completeBaseName())) << contents.toStdString();
}

TEST(MailTaskOtherRun, WordOutputJoinsTheConvertedDocumentsAfterTheMessage)
{
    REQUIRE_TOOL("soffice");
    InstallPDFLayer();
    const TDocumentsReset reset;
    // The notes stand before the agenda in this list, so the opposite order in the result can come
    // only from sorting by name.
    TDocumentsTask::Documents = {{QStringLiteral("notes.rtf"), Text("{\\rtf1\\ansi Notes of the meeting\\par}")},
                                 {QStringLiteral("agenda.rtf"), Text("{\\rtf1\\ansi Agenda items\\par}")}};
    TTaskRun<TDocumentsTask> run(mctDOC, QStringLiteral("docx"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Minutes");
    mail.Html = QStringLiteral("<p>Message body text</p><table><tr><td>cell</td></tr></table>");
    run.Add(QStringLiteral("a.eml"), mail);
    ASSERT_TRUE(run.Run());
    const QStringList files = run.Files();
    ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
    const QString docx = run.Out + files.first();
    ASSERT_TRUE(IsZipFile(docx)) << files.first().toStdString();
    const QString text = DocxDocumentText(docx);
    // A text that is not found has the position -1. The body is asserted first, and a missing
    // agenda or missing notes then fail the comparisons, as -1 is never greater than a found
    // position.
    const qsizetype body = text.indexOf(QStringLiteral("Message body text"));
    const qsizetype agenda = text.indexOf(QStringLiteral("Agenda items"));
    const qsizetype notes = text.indexOf(QStringLiteral("Notes of the meeting"));
    ASSERT_GE(body, 0) << text.toStdString();
    // Sorted by name, each after a line naming it.
    EXPECT_GT(agenda, body);
    EXPECT_GT(notes, agenda);
    // Searches backwards from the document's own words, so the file name has to stand after the
    // message's body and before the text it announces. The same holds for the notes after the
    // agenda.
    EXPECT_GT(text.lastIndexOf(QStringLiteral("agenda.rtf"), agenda), body);
    EXPECT_GT(text.lastIndexOf(QStringLiteral("notes.rtf"), notes), agenda);
}

TEST(MailTaskOtherRun, AttachedOfficeDocumentsAreConvertedAndOtherKindsReportedByName)
{
    REQUIRE_TOOL("soffice");
    InstallPDFLayer();
    RegisterMailTaskOther(); // the PDF-to-TIFF step for TIFF output
    // The documents are written by LibreOffice itself from pages of ours,
    // each of several pages.
    QTemporaryDir work;
    // Writes the source text to a file, has LibreOffice store it as Name with the given filter,
    // and returns the bytes. A failure is recorded with LibreOffice's message but does not stop
    // here; the check for "PK" below catches an unusable result.
    auto make = [&](const QString &Name, const QString &SourceExt, const QByteArray &Source, const QString &Filter) {
        const QString source = WriteTestFile(work.filePath(QStringLiteral("src-") + Name + u'.' + SourceExt), Source);
        const QString dest = work.filePath(Name);
        QString error;
        EXPECT_TRUE(OfficeConvertTo(source, dest, Filter, QFileInfo(Name).suffix(), &error)) << error.toStdString();
        return ReadTestFile(dest);
    };
    auto page = [](const char *Words) {
        QByteArray html = "<html><body><h1>Heading</h1>"; // a first paragraph of HTML may be lost on the way to ODT
        // The numbers run from 0 to 119. Finding the first and the last one in the output shows
        // that the whole document was carried over and not just its first page.
        for (int i = 0; i < 120; ++i)
            html += "<p>" + QByteArray(Words) + ' ' + QByteArray::number(i) + "</p>";
        return html + "</body></html>";
    };
    // The amounts run from 4000 in the first row to 4299 in the last, and both are looked for in
    // the output.
    QByteArray csv;
    for (int i = 0; i < 300; ++i)
        csv += "Sheet cell," + QByteArray::number(4000 + i) + "\n";
    const QByteArray docx = make(QStringLiteral("report.docx"), QStringLiteral("html"), page("Word document words"),
                                 QStringLiteral("docx:MS Word 2007 XML"));
    const QByteArray odt = make(QStringLiteral("notes.odt"), QStringLiteral("html"), page("OpenDocument words"),
                                QStringLiteral("odt:writer8"));
    const QByteArray xlsx = make(QStringLiteral("figures.xlsx"), QStringLiteral("csv"), csv,
                                 QStringLiteral("xlsx:Calc MS Excel 2007 XML"));
    // All three formats are ZIP packages. Without this check an empty file would go on into the
    // mail, and the failure would show up much later.
    ASSERT_TRUE(docx.startsWith("PK") && odt.startsWith("PK") && xlsx.startsWith("PK"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Papers");
    mail.Html = QStringLiteral("<p>Message body text</p>");
    // Three documents made by LibreOffice, a CSV file passed on as it is, and a binary file that
    // has no converter. The same mail serves both output types.
    mail.Parts << TTestPart{QStringLiteral("report.docx"),
                            "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docx, {}}
               << TTestPart{QStringLiteral("notes.odt"), "application/vnd.oasis.opendocument.text", odt, {}}
               << TTestPart{QStringLiteral("figures.xlsx"),
                            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", xlsx, {}}
               << TTestPart{QStringLiteral("list.csv"), "text/csv", "Name,Amount\nCsv cell,777\n", {}}
               << TTestPart{QStringLiteral("data.bin"), "application/octet-stream", QByteArray(70000, '\x01'), {}};
    for (const auto &[type, ext] : {std::pair{mctPDF, QStringLiteral("pdf")}, std::pair{mctTIFF, QStringLiteral("tiff")}}) {
        TTaskRun<TMailTaskOther> run(type, ext);
        run.Add(QStringLiteral("a.eml"), mail);
        // Sets this option alone instead of adding it to the defaults, so no other attachment
        // option has a part in the result.
        run.Props.SetAttach(aotConvertDocuments);
        ASSERT_TRUE(run.Props.Attach().testFlag(aotConvertDocuments));
        QStringList warnings;
        // Gathers warnings and errors but no other messages. The count of one below therefore also
        // says that the four convertible documents went through without complaint.
        run.Props.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &File, const QString &Msg) {
            if (Info == liWarning || Info == liError)
                warnings << File + QStringLiteral(": ") + Msg;
        };
        ASSERT_TRUE(run.Run());
        const QStringList files = run.Files();
        // The documents are in the output; the kind without a converter is
        // handled as the options for such attachments say (saved), and
        // named in the log, nothing else.
        ASSERT_EQ(files, (QStringList{QStringLiteral("Papers.") + ext, QStringLiteral("Papers/data.bin")}))
            << files.join(u',').toStdString();
        ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("data.bin: Not converted"))) << warnings[0].toStdString();
        const QString out = run.Out + files.first();
        if (type == mctPDF) {
            QPdfDocument doc;
            ASSERT_EQ(doc.load(out), QPdfDocument::Error::None);
            // Collects the text of all pages, because the page on which a document begins depends
            // on the length of those before it.
            QString text;
            for (int i = 0; i < doc.pageCount(); ++i)
                text += doc.getAllText(i).text() + u'\n';
            // The message, then each document's first and last words.
            for (const char *words : {"Message body text", "Word document words 0", "Word document words 119",
                                      "OpenDocument words 0", "OpenDocument words 119", "4000", "4299", "Csv cell"})
                EXPECT_TRUE(text.contains(QLatin1String(words))) << words;
            EXPECT_GE(doc.pageCount(), 6);
        } else {
            // The message's page and every page of the four documents, all
            // at the job's resolution.
            const QList<TTiffPageRead> pages = ReadTiffPages(out, false);
            EXPECT_GE(pages.size(), 7);
            for (const TTiffPageRead &page : pages) {
                EXPECT_NEAR(page.XRes, run.Props.TIFF()->DPI(), 1);
                EXPECT_NEAR(page.YRes, run.Props.TIFF()->DPI(), 1);
            }
            // A converted page is drawn at that resolution too: an A4 or
            // letter page is more than 2400 pixels wide at 300 dpi.
            ASSERT_GE(pages.size(), 2);
            // A4 is 8.27 inches wide and gives 2480 pixels at 300 dpi, Letter is 8.5 inches and
            // gives 2550. A page drawn at 96 dpi and merely labelled as 300 would be about 794
            // wide and fail.
            EXPECT_GT(pages[1].Size.width(), 2400);
        }
    }
}

TEST(MailTaskOtherRun, ACombinedPdfCarriesTheAttachmentsOfEveryMessage)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail first;
    first.Subject = QStringLiteral("First");
    first.Parts << TTestPart{QStringLiteral("one.bin"), "application/octet-stream", "first data", {}};
    TTestMail second;
    second.Subject = QStringLiteral("Second");
    second.Parts << TTestPart{QStringLiteral("two.bin"), "application/octet-stream", "second data", {}};
    run.Add(QStringLiteral("a.eml"), first);
    run.Add(QStringLiteral("b.eml"), second);
    run.Props.List()->FindBasePath();
    const QString dest = run.Out + QStringLiteral("all.pdf");
    run.Props.WriteCombineFiles(true);
    run.Props.SetDestination(dest);
    run.Props.SetAttach(run.Props.Attach() | aotAttachPDF);
    ASSERT_TRUE(run.Run());
    QPDF pdf;
    pdf.processFile(QFile::encodeName(dest).constData());
    // An attachment may sit in the document's own list or behind a mark on a page. Both places go
    // into one list, so the test asks that each file is carried once, wherever that is.
    QStringList embedded;
    for (const auto &[name, spec] : QPDFEmbeddedFileDocumentHelper(pdf).getEmbeddedFiles())
        embedded << QString::fromStdString(name);
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            // QPDF gives a null object for a key that is absent, so a link or another annotation
            // without a file specification fails the dictionary test and is passed over.
            QPDFObjectHandle fs = annots.getArrayItem(i).getKey("/FS");
            if (fs.isDictionary() && fs.getKey("/UF").isString())
                embedded << QString::fromStdString(fs.getKey("/UF").getUTF8Value());
        }
    }
    embedded.sort();
    EXPECT_EQ(embedded, (QStringList{"one.bin", "two.bin"}));
    // The attachments are inside the PDF, and no copies of them or of the single messages stay
    // beside it.
    EXPECT_EQ(run.Files(), QStringList{QStringLiteral("all.pdf")});
}

TEST(MailTaskOtherRun, WordAndRtfOutputsReachNothingRemoteWithInternetAccessOff)
{
    REQUIRE_TOOL("soffice");
    InstallPDFLayer();
    // Answers each request with a complete, valid picture. A fetch would succeed without an error,
    // so the request count is what gives it away.
    TTestServer server([](const QByteArray &) {
        const QByteArray png = TestPng(4, 4);
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
               + "\r\nConnection: close\r\n\r\n" + png;
    });
    // The base address replaces %1 in the page below. The port replaces %2, used for the one
    // address that has no scheme of its own.
    const QString host = server.Url("");
    // Every way a body can name a picture or a style sheet elsewhere.
    const QString html = QStringLiteral(
        "<html><head><style>@import url(%1imp.css); @import \"%1imp2.css\";"
        " p.c{background:url('%1css.png')} td{background-image:URL( %1td.png )}</style></head>"
        "<body background=\"%1bg.png\"><table background=\"%1tb.png\"><tr>"
        "<td style=\"background-image:url(&quot;%1st.png&quot;)\">cell</td></tr></table>"
        "<p class=c>Body text</p><img src=\"%1img.png\" srcset=\"%1a.png 1x, %1b.png 2x\">"
        "<svg width=5 height=5><image href=\"%1svg.png\" width=5 height=5 /></svg>"
        "<video poster=\"%1poster.png\"></video><input type=image src=\"//127.0.0.1:%2/in.png\">"
        "<p><a href=\"%1link\">a link</a></p></body></html>").arg(host).arg(server.Port());
    for (const auto &[type, ext] : {std::pair{mctRTF, QStringLiteral("rtf")}, std::pair{mctDOC, QStringLiteral("docx")}}) {
        TTaskRun<TMailTaskOther> run(type, ext);
        TTestMail mail;
        mail.Subject = QStringLiteral("Remote");
        mail.Html = html;
        run.Add(QStringLiteral("a.eml"), mail);
        // The test does not set this option; it makes sure that internet access is off by default,
        // since the checks below would mean nothing otherwise.
        ASSERT_TRUE(run.Props.HTMLProperties()->DisableINet());
        ASSERT_TRUE(run.Run());
        const QStringList files = run.Files();
        ASSERT_EQ(files, QStringList{QStringLiteral("Remote.") + ext});
        // The server is shared by both passes, so the count covers the RTF and the Word output
        // together and has to stay at 0 to the end.
        EXPECT_EQ(server.Requests(), 0) << server.LastRequest().left(200).toStdString();
        if (type == mctRTF) {
            const QByteArray rtf = run.Read(files.first());
            // The body has to survive, or an empty document would pass the check for absent
            // pictures.
            EXPECT_TRUE(rtf.contains("Body text"));
            EXPECT_FALSE(rtf.contains(".png")) << "no remote picture is named in the document";
        }
    }
}

TEST(MailTaskOtherRun, TheHtmlHandedToLibreOfficeNamesNothingRemoteWithInternetAccessOff)
{
    // LibreOffice's own settings may block linked content already, so a
    // server that hears nothing does not show that the page named nothing:
    // a stand-in for LibreOffice keeps the page it is handed.
    InstallPDFLayer();
    OfficeEndInstance(); // a running instance would not be the stand-in
    QTemporaryDir bin;
    const QByteArray kept = QFile::encodeName(bin.filePath(QStringLiteral("handed.html")));
    // The script answers calls without --convert-to by ending with success. For a conversion it
    // takes the folder after --outdir, the extension after --convert-to up to the first colon, and
    // the last argument as the page. It copies that page to handed.html and writes a short RTF
    // under the page's base name, so p.html gives p.rtf, and the task finds the result it waits
    // for.
    const QString script = WriteTestFile(bin.filePath(QStringLiteral("soffice")),
                                         "#!/bin/sh\n"
                                         "case \"$*\" in *--convert-to*) ;; *) exit 0 ;; esac\n"
                                         "prev=; out=; ext=; for a in \"$@\"; do\n"
                                         "  [ \"$prev\" = --outdir ] && out=\"$a\"\n"
                                         "  [ \"$prev\" = --convert-to ] && ext=\"${a%%:*}\"\n"
                                         "  prev=\"$a\"; last=\"$a\"; done\n"
                                         "cp \"$last\" '" + kept + "'\n"
                                         "b=$(basename \"$last\"); printf '{\\\\rtf1 handed}' > \"$out/${b%.*}.$ext\"\n");
    // The file was written as plain text and has to be made executable before it can be started as
    // a program.
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old value, so that this soffice is found before an installed one.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // Runs on each way out of the test, a failed ASSERT included. The instance is ended as well,
    // so that a later test does not go on with the script.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        OfficeEndInstance();
    });
    // No server belongs to this address. The names are looked for in the page that was handed
    // over, so nothing has to answer.
    const QString host = QStringLiteral("http://127.0.0.1:9/");
    const QString html = QStringLiteral(
        "<html><head><style>@import url(%1imp.css); p.c{background:url('%1css.png')}</style></head>"
        "<body background=\"%1bg.png\"><table background=\"%1tb.png\"><tr>"
        "<td style=\"background-image:url(&quot;%1st.png&quot;)\">cell</td></tr></table>"
        "<p class=c>Body text</p><img src=\"%1img.png\" srcset=\"%1a.png 1x\"><video poster=\"%1poster.png\"></video>"
        "<p><a href=\"%1link\">a link</a></p></body></html>").arg(host);
    // Both settings are tried: names that are gone with access off but present with access on were
    // removed because of the option, and not by the handling of HTML in general.
    for (const bool off : {true, false}) {
        // A page left from the first pass would satisfy the second one even if nothing had been
        // handed over.
        QFile::remove(QFile::decodeName(kept));
        TTaskRun<TMailTaskOther> run(mctRTF, QStringLiteral("rtf"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Remote");
        mail.Html = html;
        run.Add(QStringLiteral("a.eml"), mail);
        run.Props.HTMLProperties()->SetDisableINet(off);
        ASSERT_TRUE(run.Run());
        const QString handed = QString::fromUtf8(ReadTestFile(QFile::decodeName(kept)));
        ASSERT_TRUE(handed.contains(QStringLiteral("Body text"))) << "the stand-in was handed the page";
        // The link stays: nothing loads it. Every fetching reference goes
        // with internet access off, and only then.
        EXPECT_TRUE(handed.contains(host + QStringLiteral("link")));
        for (const char *name : {"imp.css", "css.png", "bg.png", "tb.png", "st.png", "poster.png"})
            EXPECT_EQ(handed.contains(host + QLatin1String(name)), !off) << name << " off=" << off;
    }
}

TEST(MailTaskOtherRun, ABodyLaidOutOnNamedPagesStartsOnThePageOfItsHeader)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Short");
    // The style names a page of 612 by 792 points, which is 8.5 by 11 inches, and assigns the body
    // to it. In CSS a change of the named page forces a page break, which would leave the header
    // block alone on page 1 and move the body to page 2.
    mail.Html = QStringLiteral(
        "<html><head><style>@page WordSection1 {size:612.0pt 792.0pt; margin:72.0pt 90.0pt 72.0pt 90.0pt;}"
        " div.WordSection1 {page:WordSection1;}</style></head>"
        "<body lang=EN-US><div class=WordSection1><p class=MsoNormal>Short body</p></div></body></html>");
    run.Add(QStringLiteral("a.eml"), mail);
    ASSERT_TRUE(run.Run());
    const QString pdf = run.Out + QStringLiteral("Short.pdf");
    // One page and the body's words on it, taken together, show that the body shares its page with
    // the header.
    EXPECT_EQ(TestPageCount(pdf), 1);
    EXPECT_TRUE(PageText(pdf, 0).contains(QStringLiteral("Short body")));
}

TEST(MailTaskOtherRun, LastPageInTheNameIsTheMessagesOwnPageCountPaddedToItsWidth)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    // The number after the colon is a width filled up with zeros: 3 pages give "003" and, without
    // a width, "3". A message of one page gives "001 1".
    run.Props.SetFileNameTemplate(QStringLiteral("[subject] [last page:3] [last page]"));
    TTestMail longer;
    longer.Subject = QStringLiteral("Long");
    // Each of the first two paragraphs forces a break after it, so the message has exactly three
    // pages whatever the font or the paper.
    longer.Html = QStringLiteral("<p style='page-break-after:always'>one</p><p style='page-break-after:always'>two</p>"
                                 "<p>three</p>");
    TTestMail shorter;
    shorter.Subject = QStringLiteral("Short");
    shorter.Html = QStringLiteral("<p>only</p>");
    run.Add(QStringLiteral("a.eml"), longer);
    run.Add(QStringLiteral("b.eml"), shorter);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Files(), (QStringList{QStringLiteral("Long 003 3.pdf"), QStringLiteral("Short 001 1.pdf")}));
    EXPECT_EQ(TestPageCount(run.Out + QStringLiteral("Long 003 3.pdf")), 3);
}

namespace {

// The names of the files a PDF carries: in the document's list and behind
// the file marks of its pages; sorted.
QStringList EmbeddedNames(const QString &File)
{
    // A file that is missing or damaged makes this throw, so an empty list stands for a readable
    // PDF that carries nothing. A file found both in the document's list and behind a mark is
    // named twice.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    QStringList embedded;
    for (const auto &[name, spec] : QPDFEmbeddedFileDocumentHelper(pdf).getEmbeddedFiles())
        embedded << QString::fromStdString(name);
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle fs = annots.getArrayItem(i).getKey("/FS");
            // UF is the Unicode form of the name in a file specification; an annotation without a
            // file behind it is passed over.
            if (fs.isDictionary() && fs.getKey("/UF").isString())
                embedded << QString::fromStdString(fs.getKey("/UF").getUTF8Value());
        }
    }
    embedded.sort();
    return embedded;
}

} // namespace

TEST(MailTaskOtherRun, EmbeddedAttachmentsKeepTheirNamesAndLeaveNoCopies)
{
    InstallPDFLayer();
    struct Case
    {
        const char *Name;
        TAttachOptions Attach;
        QStringList Attachments;
        // The names inside the PDF. Two attachments called notes.txt become "notes.txt" and "notes
        // (1).txt", because they clash with each other there and not with the user's file.
        QStringList Embedded;
        // The whole output folder after the run, the user's notes.txt included. That file keeps
        // its name, so the two saved attachments become "notes (1).txt" and "notes (2).txt". The
        // attachment Carrier.pdf gives way to the output and becomes "Carrier (1).pdf".
        QStringList Files;
    };
    // Inside the PDF nothing clashes with a file on disk: the attachments
    // keep the message's names, made unique only among themselves (one
    // form of free names). Saved files beside the output give way to the
    // output and to a user's file.
    const Case cases[] = {
        {"embedded alone", aotAttachPDF, {"one.bin", "two.txt"}, {"one.bin", "two.txt"}, {"Carrier.pdf", "notes.txt"}},
        {"named like the output and a user's file", aotAttachPDF, {"Carrier.pdf", "notes.txt"},
         {"Carrier.pdf", "notes.txt"}, {"Carrier.pdf", "notes.txt"}},
        {"saved too", TAttachOptions(aotSave | aotAttachPDF), {"Carrier.pdf", "notes.txt", "notes.txt"},
         {"Carrier.pdf", "notes (1).txt", "notes.txt"},
         {"Carrier (1).pdf", "Carrier.pdf", "notes (1).txt", "notes (2).txt", "notes.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Carrier");
        for (const QString &name : c.Attachments)
            mail.Parts << TTestPart{name, "application/octet-stream", "data of " + name.toUtf8(), {}};
        run.Add(QStringLiteral("a.eml"), mail);
        run.Props.SetAttach(c.Attach);
        run.Props.SetAttachNameTemplate(QString());
        // Written before the run, so the job meets a file that is already there. Its contents are
        // compared at the end, since a matching file list alone would not show that it had been
        // overwritten.
        WriteTestFile(run.Out + QStringLiteral("notes.txt"), "the user's own notes");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Files(), c.Files);
        EXPECT_EQ(EmbeddedNames(run.Out + QStringLiteral("Carrier.pdf")), c.Embedded);
        EXPECT_EQ(run.Read(QStringLiteral("notes.txt")), "the user's own notes");
    }
}

TEST(MailTaskOtherRun, EveryPdfToBeSignedIsSignedEncryptedOrNot)
{
    REQUIRE_TOOL("pdfsig");
    InstallPDFLayer();
    QTemporaryDir keys;
    const TTestIdentity identity;
    const QString pfx = identity.WritePfx(keys.filePath(QStringLiteral("me.pfx")), "pfx secret");
    // The encrypted pass shows that signing and encryption work in one file: the signature has to
    // be valid for the bytes as they finally stand.
    for (const bool encrypt : {false, true}) {
        TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Signed");
        mail.Html = QStringLiteral("<p>Signed body</p>");
        run.Add(QStringLiteral("a.eml"), mail);
        // No header or footer: nothing else asks for a pass over the pages.
        run.Props.PDF()->Sign()->SetPFXFile(pfx);
        run.Props.PDF()->Sign()->SetPFXPassword(QStringLiteral("pfx secret"));
        run.Props.PDF()->Sign()->SetReason(QStringLiteral("Approved"));
        if (encrypt) {
            run.Props.PDF()->Encrypt()->SetIsEncrypt(true);
            run.Props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("pw"));
        }
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.Files(), QStringList{QStringLiteral("Signed.pdf")}) << encrypt;
        const QString file = run.Out + QStringLiteral("Signed.pdf");
        // For an encrypted file pdfsig needs the user password before it can read the signature.
        const QString report = PdfSigReport(file, encrypt ? QStringLiteral("pw") : QString());
        EXPECT_TRUE(report.contains(QStringLiteral("Signature is Valid"))) << encrypt << report.toStdString();
        // The signature covers the whole file. Anything written to the file after the signing,
        // such as a later pass over its pages, would break this.
        EXPECT_TRUE(report.contains(QStringLiteral("Total document signed"))) << report.toStdString();
        QPDF pdf;
        pdf.processFile(QFile::encodeName(file).constData(), encrypt ? "pw" : nullptr);
        EXPECT_EQ(pdf.isEncrypted(), encrypt);
        // The first form field is the signature field, and its value V is the signature dictionary
        // that holds the reason. QPDF decrypts the string itself when the file is encrypted.
        QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
        ASSERT_TRUE(fields.isArray());
        EXPECT_EQ(fields.getArrayItem(0).getKey("/V").getKey("/Reason").getUTF8Value(), "Approved");
    }
}

namespace {

// pdffonts' table of File: one line per font, "emb" the fifth column from
// the end; empty when pdffonts is not installed.
QStringList PdfFontLines(const QString &File)
{
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {File});
    // Gives false when the program could not be started as well as when it has not finished within
    // 60 seconds, so both cases return an empty list. A PDF without any font does too.
    if (!p.waitForFinished(60000))
        return {};
    QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(2); // the heading and its rule
}

} // namespace

TEST(MailTaskOtherRun, PdfAOutputCarriesTheArchiveMarks)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Archived");
    mail.Html = QStringLiteral("<p>Archived <b>body</b> &amp; <a href='https://example.com/'>a link</a></p>");
    run.Add(QStringLiteral("a.eml"), mail);
    run.Props.PDF()->SetPDFA(true);
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Files(), QStringList{QStringLiteral("Archived.pdf")});
    const QString file = run.Out + QStringLiteral("Archived.pdf");
    QPDF pdf;
    pdf.processFile(QFile::encodeName(file).constData());
    EXPECT_FALSE(pdf.isEncrypted());
    EXPECT_EQ(pdf.getPDFVersion(), "1.7");
    // PDF/A requires a file identifier in the trailer, which ordinary PDF leaves optional.
    EXPECT_TRUE(pdf.getTrailer().getKey("/ID").isArray());
    QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
    ASSERT_TRUE(intents.isArray());
    ASSERT_EQ(intents.getArrayNItems(), 1);
    QPDFObjectHandle intent = intents.getArrayItem(0);
    EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFA1");
    QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
    ASSERT_TRUE(profile.isStream());
    // Three colour components, which is the count for an RGB profile.
    EXPECT_EQ(profile.getDict().getKey("/N").getIntValueAsInt(), 3);
    const std::shared_ptr<Buffer> icc = profile.getStreamData();
    // An ICC profile starts with a header of 128 bytes. The size is asserted first, so that the
    // read at offset 36 stays inside the buffer.
    ASSERT_GT(icc->getSize(), 128u);
    // The ICC header holds the signature "acsp" at bytes 36 to 39, so the stream is a real profile
    // and not just any data.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(icc->getBuffer()) + 36, 4), QByteArray("acsp"));
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    ASSERT_TRUE(metadata.isStream());
    EXPECT_FALSE(metadata.getDict().hasKey("/Filter")) << "archives read the metadata unfiltered";
    // Taken raw, without decoding. That gives readable XML only because the stream has no filter,
    // as checked just before.
    const std::shared_ptr<Buffer> xmpData = metadata.getRawStreamData();
    const QByteArray xmp(reinterpret_cast<const char *>(xmpData->getBuffer()), qsizetype(xmpData->getSize()));
    // Part 2 with conformance B is the level known as PDF/A-2b.
    EXPECT_TRUE(xmp.contains("<pdfaid:part>2</pdfaid:part>"));
    EXPECT_TRUE(xmp.contains("<pdfaid:conformance>B</pdfaid:conformance>"));
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        // The value 4 in an annotation's flags is the Print bit, which PDF/A demands. The link in
        // the body makes sure that there is an annotation to look at.
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i)
            EXPECT_EQ(annots.getArrayItem(i).getKey("/F").getIntValueAsInt() & 4, 4) << "annotations print";
    }
    const QStringList fonts = PdfFontLines(file);
    // An empty list fails the test. Otherwise the loop below would run over nothing, and the fonts
    // would count as embedded without having been checked.
    if (fonts.isEmpty())
        FAIL() << MissingTool(QStringLiteral("pdffonts")).toStdString();
    for (const QString &line : fonts) {
        const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5);
        // The last five columns are emb, sub, uni and the two numbers of the object ID, so "emb"
        // is the fifth from the end. Counting from the front would go wrong, as a type such as
        // "CID TrueType" contains a space.
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << line.toStdString();
    }
}

TEST_F(MailTaskOther, PdfAWithEncryptionFailsTheFileWithAClearMessage)
{
    const QString file = Path(QStringLiteral("m.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 1));
    props.PDF()->SetPDFA(true);
    props.PDF()->Encrypt()->SetIsEncrypt(true);
    // With a password given, encryption by itself would succeed, so the error has to come from the
    // conflict with PDF/A. The message text confirms it.
    props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("secret"));
    try {
        task->FinishPDF(file);
        ADD_FAILURE() << "no error";
    } catch (const EPDFFileError &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("PDF/A file cannot be encrypted"))) << E.Message().toStdString();
    }
    // As with a failed encryption, the unfinished file is removed and not left unprotected.
    EXPECT_FALSE(QFile::exists(file));
}

TEST(MailTaskOtherRun, AWatermarkSetForPdfIsDrawnOnMailPdfs)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Marked");
    run.Add(QStringLiteral("a.eml"), mail);
    TWatermarkProperties *wm = run.Props.HTMLProperties()->Watermark();
    wm->SetText(QStringLiteral("MARK"));
    // The command holds the font name, the size in points and the colour. Pure red occurs nowhere
    // else on this page, which is how the mark is found again.
    wm->SetFontCmd(QStringLiteral("[Arial,40,#FF0000]"));
    wm->SetHorizPos(TWatermarkProperties::whpRight);
    wm->SetVertPos(TWatermarkProperties::wvpBottom);
    ASSERT_TRUE(run.Run());
    const QString file = run.Out + QStringLiteral("Marked.pdf");
    QPdfDocument doc;
    ASSERT_EQ(doc.load(file), QPdfDocument::Error::None);
    // A4 at 96 dpi is 794 by 1123 pixels, so the measurements below are in 96ths of an inch.
    const QImage page = doc.render(0, QSize(794, 1123)).convertToFormat(QImage::Format_RGB32);
    // Starts empty and grows by one-pixel rectangles, so it ends as the smallest box around the
    // red pixels. Uniting an empty QRect with another gives the other one.
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                box |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(box.isEmpty()) << "no watermark on the page";
    EXPECT_GT(box.center().x(), page.width() / 2);
    EXPECT_GT(box.center().y(), page.height() / 2);
    // 40 points are 53.3 pixels at 96 dpi, and capital letters in Arial are about 0.72 of the font
    // size high: 53.3 * 0.72 gives 38. The range of 6 allows for a similar font and for soft
    // edges.
    EXPECT_NEAR(box.height(), 38, 6);
    // The mark is in the PDF as text that can be searched, not just as a picture.
    EXPECT_TRUE(PageText(file, 0).contains(QStringLiteral("MARK")));
}

namespace {

// The first page of Pdf as printed on white paper (what the renderer
// leaves transparent is the paper); null when it cannot be loaded.
QImage FirstPageOnPaper(const QString &Pdf)
{
    QPdfDocument doc;
    if (doc.load(Pdf) != QPdfDocument::Error::None) {
        ADD_FAILURE() << "cannot load " << Pdf.toStdString();
        return QImage();
    }
    // Half of A4's size at 96 dpi, so a row or column in this picture stands for two pixels there.
    const QImage rendered = doc.render(0, QSize(397, 561));
    // A format without transparency, filled with white, so what the page leaves unpainted reads as
    // white and not as black or undefined.
    QImage page(rendered.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, rendered);
    painter.end();
    return page;
}

// The rows of Page that are Dark across the middle half (a row of a
// background is, a row of header text is not): how many, the first, and
// the light pixels in their middle half (text on the background).
struct TDarkRows
{
    // First stays -1 when no row counts as dark, so a check that it lies below some row also fails
    // for a page without a background.
    int Count = 0, First = -1, Light = 0;
};

TDarkRows DarkRows(const QImage &Page, const std::function<bool(const QColor &)> &Dark)
{
    TDarkRows rows;
    // Leaves out a quarter of the width on each side, where margins may stay white. On a page 397
    // pixels wide this gives the columns 99 to 296.
    const int from = Page.width() / 4, to = Page.width() * 3 / 4;
    for (int y = 0; y < Page.height(); ++y) {
        int count = 0;
        for (int x = from; x < to; ++x)
            count += Dark(Page.pixelColor(x, y)) ? 1 : 0;
        // Asks for four fifths of the middle half in whole numbers. At a width of 397 the half is
        // 198, so a row needs at least 159 dark pixels: 159 * 5 = 795 reaches 198 * 4 = 792, and
        // 158 * 5 = 790 does not. The remaining fifth leaves room for text on the background.
        if (count * 5 < (Page.width() / 2) * 4)
            continue;
        ++rows.Count;
        if (rows.First < 0)
            rows.First = y;
        // Counted only in rows that passed as dark, so white paper above or below the background
        // does not count as light text.
        for (int x = from; x < to; ++x)
            rows.Light += Page.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    }
    return rows;
}

} // namespace

// An Outlook card printed (the PDF of the print and the PDF output): its
// pictures, named by content id, and its dark background are on the page,
// under the body and not under the header block, and the header names the
// sender as the preview shows him.
TEST(MailTaskOtherRun, AnOutlookCardPrintsWithItsPicturesOnItsBackground)
{
    InstallPDFLayer();
    const RealFiles::TCard card;
    const QByteArray tnef = RealFiles::OutlookCardTnef(card);
    QTemporaryDir dir;
    const QString path = WriteTestFile(dir.filePath(QStringLiteral("winmail.dat")), tnef);
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    // The message is opened from the file on disk and handed to the run together with the raw
    // bytes, so the job works on what the real reader makes of such a file.
    const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    ASSERT_TRUE(msg);
    run.Add(QStringLiteral("winmail.dat"), tnef, msg);
    ASSERT_TRUE(run.Run());
    const QString pdf = run.Out + QStringLiteral("Merry Christmas.pdf");
    const QString text = PDFText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Bob Example <bob@example.com>"))) << text.toStdString();
    // The sender's name has to be printed without quotation marks. The check covers the text of
    // the whole document, so no other part of the card may contain one either.
    EXPECT_FALSE(text.contains(u'"'));
    // Runs of white space are reduced to single spaces first, because a line break in the page may
    // fall anywhere in the greeting.
    EXPECT_TRUE(text.simplified().contains(QStringLiteral("Merry Christmas and a happy new year"))) << text.toStdString();
    EXPECT_TRUE(FirstPageShowsRed(pdf)) << "the tree picture";
    const QImage page = FirstPageOnPaper(pdf);
    ASSERT_FALSE(page.isNull());
    // The colour test is the caller's; DarkRows adds the rule that a row must be filled across the
    // middle. Rows are counted at half scale, so the 60 rows asked for below are about 120 pixels
    // at 96 dpi.
    const TDarkRows rows = DarkRows(page, [](const QColor &c) { return c.green() < 90 && c.red() < 60 && c.blue() < 70; });
    EXPECT_GT(rows.Count, 60) << "the background under the body";
    // The header block above it stays on white.
    EXPECT_GT(rows.First, 40);
    // Row 8 lies at the very top of the page, where a background painted over the whole sheet
    // would show.
    EXPECT_EQ(page.pixelColor(page.width() / 2, 8), QColor(Qt::white));
}

// A card in Outlook's rich-text format printed: its page colour is on the
// page under the body (the white text on it), the header block stays on
// white paper.
TEST(MailTaskOtherRun, ARichTextCardPrintsOnItsPageColour)
{
    InstallPDFLayer();
    const QByteArray file = RealFiles::RtfCardMsg();
    QTemporaryDir dir;
    const QString path = WriteTestFile(dir.filePath(QStringLiteral("card.msg")), file);
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    const auto msg = TFileMailMsgRequest::Create(path, true)->OpenMessage();
    ASSERT_TRUE(msg);
    run.Add(QStringLiteral("card.msg"), file, msg);
    ASSERT_TRUE(run.Run());
    const QString pdf = run.Out + QStringLiteral("Season's greetings.pdf");
    EXPECT_TRUE(PDFText(pdf).simplified().contains(QStringLiteral("Merry Christmas and a happy new year")))
        << PDFText(pdf).toStdString();
    const QImage page = FirstPageOnPaper(pdf);
    ASSERT_FALSE(page.isNull());
    const QColor card = RealFiles::RtfCardColor();
    // Accepts a difference of up to 23 in each channel, so small shifts of colour in the rendering
    // do not matter while a different colour still fails.
    const TDarkRows rows = DarkRows(page, [&](const QColor &c) {
        return qAbs(c.red() - card.red()) < 24 && qAbs(c.green() - card.green()) < 24 && qAbs(c.blue() - card.blue()) < 24;
    });
    EXPECT_GT(rows.Count, 60) << "the page colour under the body";
    EXPECT_GT(rows.Light, 0) << "the white text on it";
    // The page colour starts below row 40, about 80 pixels at 96 dpi. It would also fail at -1,
    // when no row has the colour.
    EXPECT_GT(rows.First, 40);
    EXPECT_EQ(page.pixelColor(page.width() / 2, 8), QColor(Qt::white));
}

TEST(MailTaskOtherRun, PdfAAndFilesAttachedToThePdfAreRefusedTogether)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctPDF, QStringLiteral("pdf"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Archived");
    mail.Parts << TTestPart{QStringLiteral("notes.txt"), "text/plain", "attached notes", {}};
    run.Add(QStringLiteral("a.eml"), mail);
    run.Props.PDF()->SetPDFA(true);
    // Attaching the file to the PDF is the sole attachment option here, so the conflict with PDF/A
    // cannot be avoided by saving the file instead.
    run.Props.SetAttach(aotAttachPDF);
    QStringList errors;
    run.Props.OnLog = [&](TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) {
        if (Info == liError)
            errors << Msg;
    };
    // The job stops at the file with the reason, as for an encryption that
    // fails; neither a PDF/A without its attachments nor one that carries
    // files it may not is delivered.
    EXPECT_THROW(run.Run(), EPDFFileError);
    EXPECT_TRUE(run.Files().isEmpty()) << run.Files().join(u',').toStdString();
    // The reason is logged once, although it also leaves the job as an exception.
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("A PDF/A file cannot carry attached files"))) << errors[0].toStdString();
    // The conditions are asked in this order so that the manager is used only when it exists and
    // its list only when it is not null. Attachments left in this shared list would still be there
    // for the next job.
    EXPECT_FALSE(MailContextManagerExists() && MailContextManager().Attaches()
                 && MailContextManager().Attaches()->Count() > 0);
}

TEST_F(MailTaskOther, AFileCarryingAttachedFilesIsNotMadePdfA)
{
    // A merged attachment may bring files of its own.
    const QString file = Path(QStringLiteral("carrier.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 1));
    {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(file).constData());
        QPDFEmbeddedFileDocumentHelper files(pdf);
        files.replaceEmbeddedFile("inner.txt", QPDFFileSpecObjectHelper::createFileSpec(
                                                   pdf, "inner.txt", QPDFEFStreamObjectHelper::createEFStream(pdf, "inner")));
        const QByteArray with = QFile::encodeName(Path(QStringLiteral("with.pdf")));
        QPDFWriter writer(pdf, with.constData());
        writer.write();
    }
    TPDFErrorInfo error;
    EXPECT_FALSE(MakePDFArchiveFile(Path(QStringLiteral("with.pdf")), &error));
    // The reason may stand in the message or in the detail, and either place will do.
    EXPECT_TRUE(error.Text().contains(QStringLiteral("attached files")) || error.Detail.contains(QStringLiteral("attached files")))
        << error.Text().toStdString();
    // The same PDF without the embedded file is accepted, so the refusal above was caused by the
    // file it carries and not by the PDF itself.
    EXPECT_TRUE(MakePDFArchiveFile(file, &error)) << error.Text().toStdString();
}

TEST(MailTaskOtherRun, LastPageInTheNameOfEveryPagedOutput)
{
    InstallPDFLayer();
    struct Case
    {
        TMailConvertType Type;
        const char *Ext;
        // True for the types that are written with the help of LibreOffice.
        bool Office;
    };
    const Case cases[] = {{mctJPEG, "jpg", false}, {mctEMF, "emf", false}, {mctXPS, "xps", false},
                          {mctDOC, "docx", true},  {mctRTF, "rtf", true}};
    // Without LibreOffice the types that need it are passed over in the loop, so the others are
    // still checked. The test then fails at the end with the name of the missing tool and does not
    // pass with fewer cases.
    const bool office = !FindOfficeProgram().isEmpty();
    for (const Case &c : cases) {
        if (c.Office && !office)
            continue;
        TTaskRun<TMailTaskOther> run(c.Type, QLatin1String(c.Ext));
        // A width of 2 turns the two pages of this message into "02".
        run.Props.SetFileNameTemplate(QStringLiteral("[subject] [last page:2]"));
        TTestMail mail;
        mail.Subject = QStringLiteral("Two");
        mail.Html = QStringLiteral("<p style='page-break-after:always'>one</p><p>two</p>");
        run.Add(QStringLiteral("a.eml"), mail);
        ASSERT_TRUE(run.Run()) << c.Ext;
        const QStringList files = run.Files();
        ASSERT_FALSE(files.isEmpty()) << c.Ext;
        // Every file of the output, page files included, has the count.
        for (const QString &file : files) {
            // A bracket in the name would be a placeholder that was never filled in, for instance
            // on a page file that was named before the count was known.
            EXPECT_FALSE(file.contains(u'[')) << file.toStdString();
            EXPECT_TRUE(file.startsWith(QStringLiteral("Two 02"))) << file.toStdString();
        }
        // These types give one file for the whole message, so the full name can be compared. The
        // other two may give a file per page with something added after the count, and for them
        // the beginning of the name is enough.
        if (c.Type == mctXPS || c.Office) {
            EXPECT_EQ(files, QStringList{QStringLiteral("Two 02.") + QLatin1String(c.Ext)});
        }
    }
    if (!office)
        FAIL() << MissingTool(QStringLiteral("soffice")).toStdString();
}

namespace {

// The box of the strongly red pixels of a picture.
QRect RedBox(const QImage &Picture)
{
    const QImage page = Picture.convertToFormat(QImage::Format_RGB32);
    // Stays empty when no pixel is red enough, which the caller has to rule out before using its
    // centre.
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 100 && c.blue() < 100)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

TEST(MailTaskOtherRun, AWatermarkIsDrawnOnEveryTiffPage)
{
    InstallPDFLayer();
    TTaskRun<TMailTaskOther> run(mctTIFF, QStringLiteral("tif"));
    TTestMail mail;
    mail.Subject = QStringLiteral("Marked");
    mail.Html = QStringLiteral("<p style='page-break-after:always'>one</p><p>two</p>");
    run.Add(QStringLiteral("a.eml"), mail);
    // LZW loses nothing and keeps colour. A fax compression would leave black and white, and the
    // red mark could not be found.
    run.Props.TIFF()->SetCompression(ImageIO::ioTIFF_LZW);
    TWatermarkProperties *wm = run.Props.HTMLProperties()->Watermark();
    wm->SetText(QStringLiteral("MARK"));
    wm->SetFontCmd(QStringLiteral("[Arial,40,#FF0000]"));
    wm->SetHorizPos(TWatermarkProperties::whpRight);
    wm->SetVertPos(TWatermarkProperties::wvpBottom);
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Files(), QStringList{QStringLiteral("Marked.tiff")});
    const QList<TTiffPageRead> pages = ReadTiffPages(run.Out + QStringLiteral("Marked.tiff"));
    // The forced break makes two pages, and the loop below looks for the mark on both. A mark
    // painted on the first page alone would fail on the second.
    ASSERT_EQ(pages.size(), 2);
    for (const TTiffPageRead &page : pages) {
        // The same mark measured about 38 pixels high at 96 dpi in the PDF test. At 300 dpi that
        // becomes 38 * 300 / 96, which is 118 in whole numbers, so a mark drawn without regard to
        // the resolution would be far too small.
        const QRect box = RedBox(page.Picture);
        ASSERT_FALSE(box.isEmpty()) << "no watermark on the page";
        EXPECT_GT(box.center().x(), page.Picture.width() / 2);
        EXPECT_GT(box.center().y(), page.Picture.height() / 2);
        // 40 points at the page's 300 dots per inch.
        EXPECT_NEAR(box.height(), 38 * 300 / 96, 20);
    }
}
