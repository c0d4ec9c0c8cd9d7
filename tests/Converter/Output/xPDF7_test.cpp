/*
 * Builds small PDFs in a temporary folder, runs the document class and the free file functions on
 * them, and judges the results by the files they leave. Two readers that do not go through the
 * code under test do the judging: Qt PDF gives page counts and text, qpdf gives version,
 * encryption and document information. Inputs come from generators with known sizes and page
 * texts, so a result can be compared with exact values. Several tests end by listing the folder,
 * which shows that no temporary file stays behind. Within a test the order of steps matters, as
 * later steps reuse or consume files made earlier.
 */
#include "xPDF7.h"

#include "PDFInfoProp.h"
#include "PdfTestWriter.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

// QtPdf 6.4 leaks what it allocated for a file it could not open and the
// text pages that getAllText reads; neither is ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its plain C name, hence the extern "C". A pattern matches a
    // leak when any frame of its allocation stack lies in that library, so a leak of our own
    // allocated beneath a QtPdf call would be hidden too.
    return "leak:libQt6Pdf.so\n";
}

namespace {

// Page counts from 1 as in the tests, while getAllText counts from 0. A file that cannot be opened
// gives a marker and not an empty string, so that it can't pass where a test expects a page
// without text.
QString PageText(const QString &File, int Page)
{
    QPdfDocument doc;
    if (doc.load(File) != QPdfDocument::Error::None)
        return QStringLiteral("<cannot open>");
    return doc.getAllText(Page - 1).text().trimmed();
}

// A failed load gives -1, which no real page count can equal.
int PageCountOfPDF7(const QString &File)
{
    QPdfDocument doc;
    return doc.load(File) == QPdfDocument::Error::None ? doc.pageCount() : -1;
}

// processFile throws on a file it can't read or that needs a password, which fails the calling
// test instead of returning a made-up version.
std::string QpdfVersion(const QString &File)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(File).constData());
    return pdf.getPDFVersion();
}

// The colour in the middle of the lower half of a page, away from its text.
QColor PageColour(TxPDF &Pdf, int Page)
{
    // At 36 dpi a point is half a pixel: a page of 144 x 90 points becomes 72 x 45 pixels, and the
    // pixel read is (36, 33).
    const QImage image = Pdf.RenderPage(Page, 36);
    return image.pixelColor(image.width() / 2, image.height() * 3 / 4);
}

bool SameColour(const QColor &A, const QColor &B)
{
    // Channels may differ by up to 11 of 255, so small shifts from drawing a page as a picture and
    // rendering it again don't count. Alpha is not compared.
    return qAbs(A.red() - B.red()) < 12 && qAbs(A.green() - B.green()) < 12 && qAbs(A.blue() - B.blue()) < 12;
}

// Hidden files are listed too, so a leftover temporary file with a dot name would show. Sorting by
// name lets callers compare with a fixed list; subfolders are left out.
QStringList FolderFilesPDF7(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// GoogleTest makes a new fixture object for each test, so tests never see each other's files and
// may reuse names.
class PDF7 : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    // Removes the folder when the fixture is destroyed, which is after the locals of the test
    // body, and with them the open documents, are gone.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(PDF7, OpensRendersAndMeasuresPages)
{
    const QString file = Path(QStringLiteral("three.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 3, QSizeF(200, 100)));
    // Turns only page 3, so page 1 still measures the unrotated size.
    ASSERT_TRUE(EditTestPdf(file, {{3, 90}}));
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    EXPECT_EQ(pdf.PageCount(), 3);
    EXPECT_EQ(pdf.PageSize(1), QSizeF(200, 100));
    // A page turned by 90 degrees is shown upright, so higher than wide.
    EXPECT_EQ(pdf.PageSize(3), QSizeF(100, 200));
    // Pages count from 1: 0 and 4 are the nearest numbers outside a document of three, and both
    // give an empty size instead of failing.
    EXPECT_TRUE(pdf.PageSize(0).isEmpty());
    EXPECT_TRUE(pdf.PageSize(4).isEmpty());

    // 144 dpi is two pixels to the point, so 200 x 100 points give 400 x 200 pixels. The pixel
    // checked below is at half the width and three quarters of the height, clear of the page's
    // text.
    const QImage page = pdf.RenderPage(2, 144);
    EXPECT_EQ(page.size(), QSize(400, 200));
    EXPECT_TRUE(SameColour(page.pixelColor(200, 150), QColor::fromHsv(94, 160, 230)));
    EXPECT_TRUE(pdf.RenderPage(9, 72).isNull());
    EXPECT_EQ(pdf.GetVersion(), QStringLiteral("1.4"));
}

TEST_F(PDF7, FailuresCarryTheirCodeAndText)
{
    // Has no PDF header at all, whereas the cut file starts as a real PDF; both must end in the
    // same error.
    const QString junk = WriteTestFile(Path(QStringLiteral("junk.pdf")), QByteArray(4096, 'x'));
    const QString cut = Path(QStringLiteral("cut.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(cut, 1));
    // Forty bytes can't reach the cross-reference table and trailer, which stand at the end of a
    // PDF.
    WriteTestFile(cut, ReadTestFile(cut).left(40));
    struct TCase
    {
        QString File;
        int Code;
        const char *Text;
    } cases[] = {
        {Path(QStringLiteral("missing.pdf")), peFileNotFound, "File not found"},
        {junk, peDamaged, "Invalid file structure, file is damaged"},
        {cut, peDamaged, "Invalid file structure, file is damaged"},
    };
    for (const TCase &c : cases) {
        // A new object for each case, so an error left by the case before can't satisfy the
        // checks.
        TxPDF pdf;
        EXPECT_EQ(pdf.LoadFromFile(c.File), 0) << qPrintable(c.File);
        EXPECT_EQ(pdf.LastError(), c.Code);
        EXPECT_EQ(pdf.LastErrorStr(), QString::fromLatin1(c.Text));
        EXPECT_FALSE(pdf.Loaded());
        EXPECT_EQ(pdf.PageCount(), 0);
    }
    // ErrorText needs no document. A code it doesn't know still gives a text, with the number in
    // it.
    EXPECT_EQ(TxPDF::ErrorText(412), QStringLiteral("Invalid page range list"));
    EXPECT_EQ(TxPDF::ErrorText(103), QStringLiteral("The document already encrypted"));
    EXPECT_EQ(TxPDF::ErrorText(777), QStringLiteral("Unknown error: 777"));
}

TEST(PDF7Names, StandardPageNames)
{
    struct TCase
    {
        // In points. Units only chooses how a size without a name is written: 100 points are 100 /
        // 72 * 25.4 = 35.28 mm, or 100 / 72 = 1.39 inch. Zeros at the end are dropped, so 144
        // points read "2" and not "2.00". The rounded 842 x 595 still counts as A4.
        double Width, Height;
        int Units;
        const char *Name;
    } cases[] = {
        {595.28, 841.89, pnuMillimetres, "A4"},
        {842, 595, pnuInches, "A4"},
        {612, 792, pnuInches, "Letter"},
        {1224, 792, pnuInches, "Ledger"}, // either orientation: the first row that fits
        {1837, 578, pnuMillimetres, "C2"},
        {88, 125, pnuMillimetres, "B10"},
        {100, 200, pnuMillimetres, "Custom (35.28 x 70.56 mm)"},
        {144, 72, pnuInches, "Custom (2 x 1 inch)"},
        {100, 200, pnuInches, "Custom (1.39 x 2.78 inch)"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TxPDF::PageName(c.Width, c.Height, c.Units), QString::fromLatin1(c.Name)) << c.Name;
}

TEST_F(PDF7, SetVersionKeepsPagesAndOutlines)
{
    const QString file = Path(QStringLiteral("outlined.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 3));
    ASSERT_TRUE(EditTestPdf(file, {}, {{QStringLiteral("Einführung"), 1}, {QStringLiteral("Schluss"), 3}}));
    // Kept to prove at the end that changing the version went to a copy.
    const QByteArray original = ReadTestFile(file);
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    // The same version, a zero or unreadable minor part: nothing changes.
    for (const char *value : {"1.4", "2.0", "1.x", "7"}) {
        // True here means only that nothing failed; Changed tells whether the document was
        // altered. As none of these values alters it, the loop can share one document and the step
        // to 1.6 still starts from 1.4.
        EXPECT_TRUE(pdf.SetVersion(QString::fromLatin1(value))) << value;
        EXPECT_FALSE(pdf.Changed()) << value;
    }
    ASSERT_TRUE(pdf.SetVersion(QStringLiteral("1.6")));
    EXPECT_TRUE(pdf.Changed());
    EXPECT_EQ(pdf.GetVersion(), QStringLiteral("1.6"));
    EXPECT_EQ(pdf.PageCount(), 3);
    // Read after the version change, so it shows the outlines of the rewritten document. The
    // umlaut checks that titles outside ASCII survive the rewriting.
    const TOutlineStore outlines(pdf);
    ASSERT_EQ(outlines.Count(), 2);
    EXPECT_EQ(outlines.Items()[0].Title, QStringLiteral("Einführung"));
    EXPECT_EQ(outlines.Items()[1].Title, QStringLiteral("Schluss"));
    EXPECT_EQ(outlines.Items()[1].Page, 3);

    const QString saved = Path(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(pdf.SaveToFile(saved));
    // Asks qpdf and not the document, so the version must be in the saved file itself and not just
    // in memory.
    EXPECT_EQ(QpdfVersion(saved), "1.6");
    EXPECT_EQ(PageText(saved, 2), QStringLiteral("Page 2"));
    // The opened file itself is never touched; the working copy goes with
    // the document.
    const QString work = pdf.FileName();
    // After a change FileName names the working copy. The name is fetched before Close, since it
    // is needed afterwards to see that the copy is gone.
    EXPECT_NE(work, file);
    EXPECT_EQ(ReadTestFile(file), original);
    pdf.Close();
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(PDF7, NonSearchableCopiesHaveNoText)
{
    const QString file = Path(QStringLiteral("text.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 2, QSizeF(144, 90)));
    // Without text to begin with, the empty results further down would prove nothing.
    ASSERT_EQ(PageText(file, 2), QStringLiteral("Page 2"));
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    // Taken before the conversion, to compare the look of the page with its picture.
    const QColor colour = PageColour(pdf, 2);
    ASSERT_TRUE(pdf.MakeNonSearchable());
    EXPECT_EQ(pdf.PageCount(), 2);
    EXPECT_EQ(pdf.PageSize(2), QSizeF(144, 90));
    EXPECT_TRUE(SameColour(PageColour(pdf, 2), colour));
    const QString saved = Path(QStringLiteral("pictures.pdf"));
    ASSERT_TRUE(pdf.SaveToFile(saved));
    EXPECT_EQ(PageText(saved, 1), QString());
    EXPECT_EQ(PageText(saved, 2), QString());

    // The file form works in place.
    ASSERT_TRUE(MakePDFFileNonSearchable(file, file));
    EXPECT_EQ(PageCountOfPDF7(file), 2);
    EXPECT_EQ(PageText(file, 1), QString());
    // Source and destination were the same file, so a temporary file is the likely leftover; only
    // the two known names may remain.
    EXPECT_EQ(FolderFilesPDF7(FDir.path()), (QStringList{QStringLiteral("pictures.pdf"), QStringLiteral("text.pdf")}));
}

TEST_F(PDF7, ExtractsTheNamedPages)
{
    const QString file = Path(QStringLiteral("five.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 5));
    const QString dest = Path(QStringLiteral("picked.pdf"));
    // The expected pages fit a reading of ^4 as counted back from the five pages, 5 - 4 = 1, so
    // the list names page 4 and pages 1-2. The copy holds them in page order and not in the order
    // of the list: page 4 is named first but comes last.
    ASSERT_TRUE(ExtractFilePages(file, QString(), QStringLiteral("4,^4-2"), dest));
    ASSERT_EQ(PageCountOfPDF7(dest), 3);
    EXPECT_EQ(PageText(dest, 1), QStringLiteral("Page 1"));
    EXPECT_EQ(PageText(dest, 3), QStringLiteral("Page 4"));

    const QString pictures = Path(QStringLiteral("pictures.pdf"));
    // This form extracts like the one above but leaves pages without text.
    ASSERT_TRUE(ExtractFilePagesEx2(file, QString(), QStringLiteral("5"), pictures));
    EXPECT_EQ(PageCountOfPDF7(pictures), 1);
    EXPECT_EQ(PageText(pictures, 1), QString());

    // One list can't be read, the other lies wholly past the last page of five. Both give the same
    // error, and the destination is not created.
    for (const char *ranges : {"2-x", "9-12"}) {
        TPDFErrorInfo error;
        const QString none = Path(QStringLiteral("none.pdf"));
        EXPECT_FALSE(ExtractFilePages(file, QString(), QString::fromLatin1(ranges), none, &error)) << ranges;
        EXPECT_EQ(error.Code, pePageRange);
        EXPECT_EQ(error.Text(), QStringLiteral("Invalid page range list"));
        EXPECT_FALSE(QFileInfo::exists(none));
    }
}

TEST_F(PDF7, DocumentInformationIsWrittenForFilesOfAnySize)
{
    // A file of more than a mebibyte.
    const QString file = Path(QStringLiteral("large.pdf"));
    ASSERT_TRUE(MakeTestPdf(file, {{QSizeF(300, 300), Qt::white, QStringLiteral("big"), 1400}}));
    // Guards the premise: if the generator's padding ever gave a smaller file, the test would stop
    // here instead of passing without covering the large case.
    ASSERT_GT(QFileInfo(file).size(), 1 << 20);
    TPDFInfoProperties info;
    info.SetTitle(QStringLiteral("Bericht – Übersicht"));
    info.SetSubject(QStringLiteral("Mail"));
    info.SetKeywords(QStringLiteral("a, b"));
    info.SetCreator(QString());
    info.SetAuthor(QString());
    ASSERT_TRUE(SetPDFFileInformation(file, &info, false));
    QPDF pdf;
    pdf.processFile(QFile::encodeName(file).constData());
    QPDFObjectHandle written = pdf.getTrailer().getKey("/Info");
    // getUTF8Value decodes the PDF string, so the comparison holds whichever encoding the writer
    // chose for the dash and the umlaut.
    EXPECT_EQ(written.getKey("/Title").getUTF8Value(), "Bericht – Übersicht");
    EXPECT_EQ(written.getKey("/Subject").getUTF8Value(), "Mail");
    EXPECT_EQ(written.getKey("/Keywords").getUTF8Value(), "a, b");
    EXPECT_EQ(written.getKey("/Creator").getUTF8Value(), "Halvenport"); // an empty Creator keeps the maker's
    EXPECT_EQ(written.getKey("/Producer").getUTF8Value(), "Halvenport");
    // An empty author must leave no key at all. Reading the value could not show this as plainly
    // as hasKey does.
    EXPECT_FALSE(written.hasKey("/Author"));
    EXPECT_EQ(PageText(file, 1), QStringLiteral("big"));

    // Without information: the program and the maker.
    const QString small = Path(QStringLiteral("small.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(small, 1));
    ASSERT_TRUE(SetPDFFileInformation(small, nullptr, false));
    QPDF plain;
    plain.processFile(QFile::encodeName(small).constData());
    QPDFObjectHandle plainInfo = plain.getTrailer().getKey("/Info");
    // The expected Creator is taken from the running executable's path, so the test doesn't depend
    // on what its binary is called.
    EXPECT_EQ(plainInfo.getKey("/Creator").getUTF8Value(),
              QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString());
    EXPECT_EQ(plainInfo.getKey("/Producer").getUTF8Value(), "Halvenport");
    EXPECT_EQ(FolderFilesPDF7(FDir.path()), (QStringList{QStringLiteral("large.pdf"), QStringLiteral("small.pdf")}));
}

TEST_F(PDF7, FailedInformationLeavesTheFileAsItWas)
{
    // Has a valid header but no objects or trailer, so it is refused for its structure and not for
    // its first bytes.
    const QString junk = WriteTestFile(Path(QStringLiteral("junk.pdf")), "%PDF-1.4\nnot really\n");
    const QString plain = Path(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(plain, 1));
    // An owner password alone: the file opens but is not rewritten. A user
    // password: it does not open.
    const QString owner = Path(QStringLiteral("owner.pdf"));
    const QString user = Path(QStringLiteral("user.pdf"));
    ASSERT_TRUE(EncryptPDFFile(plain, owner, QStringLiteral("owner"), QString(), 0, pesAES256));
    ASSERT_TRUE(EncryptPDFFile(plain, user, QStringLiteral("owner"), QStringLiteral("user"), 0, pesAES256));
    // The source has served its purpose; removing it leaves just the three inputs for the folder
    // listing at the end.
    QFile::remove(plain);
    struct TCase
    {
        QString File;
        int Code;
    } cases[] = {{junk, peDamaged}, {owner, peInfoEncrypted}, {user, pePassword}};
    for (const TCase &c : cases) {
        // Comparing whole contents shows that a refused file was not even partly rewritten.
        const QByteArray before = ReadTestFile(c.File);
        TPDFErrorInfo error;
        EXPECT_FALSE(SetPDFFileInformation(c.File, nullptr, false, &error)) << qPrintable(c.File);
        EXPECT_EQ(error.Code, c.Code);
        EXPECT_EQ(ReadTestFile(c.File), before);
    }
    // Leaves out the error argument, which is optional, and the listing below shows that the call
    // created no file.
    EXPECT_FALSE(SetPDFFileInformation(Path(QStringLiteral("missing.pdf")), nullptr, false));
    EXPECT_EQ(FolderFilesPDF7(FDir.path()),
              (QStringList{QStringLiteral("junk.pdf"), QStringLiteral("owner.pdf"), QStringLiteral("user.pdf")}));
}

TEST_F(PDF7, SplitsBySize)
{
    // Three pages that each fit the limit while any two together exceed it.
    const QString file = Path(QStringLiteral("noisy.pdf"));
    QList<TTestPdfPage> pages;
    for (int i = 1; i <= 3; ++i)
        pages.append({QSizeF(200, 200), Qt::white, QStringLiteral("Page %1").arg(i), 200});
    ASSERT_TRUE(MakeTestPdf(file, pages));
    qint64 largest = 0;
    // Sizes are measured by extracting single pages, because a page's share of the whole file says
    // little about its size as a document of its own.
    for (int page = 1; page <= 3; ++page) {
        const QString single = Path(QStringLiteral("single.pdf"));
        ASSERT_TRUE(ExtractFilePages(file, QString(), QString::number(page), single));
        largest = qMax(largest, QFileInfo(single).size());
        QFile::remove(single);
    }
    // One page fits with almost a third to spare, two don't: if the largest takes 1000 bytes, the
    // limit is 1300 and two pages need about 2000. Multiplying before dividing keeps the integer
    // result exact to the byte.
    const qint64 limit = largest * 13 / 10;
    const QString dest = Path(QStringLiteral("out/part.pdf"));
    QStringList parts;
    ASSERT_TRUE(SplitPDFBySizeEx(file, dest, limit, parts));
    const QString base = Path(QStringLiteral("out/part "));
    // Part names are the destination's base name, a space and the first and last page, with the
    // extension put back. The folder "out" was not made by the test, so the split makes it.
    EXPECT_EQ(parts, (QStringList{base + QStringLiteral("1-1.pdf"), base + QStringLiteral("2-2.pdf"),
                                  base + QStringLiteral("3-3.pdf")}));
    for (int i = 0; i < parts.size(); ++i) {
        EXPECT_LE(QFileInfo(parts[i]).size(), limit);
        EXPECT_EQ(PageText(parts[i], 1), QStringLiteral("Page %1").arg(i + 1));
    }

    // A limit no page fits: each page is a part of its own all the same.
    const QString tight = Path(QStringLiteral("tight/t.pdf"));
    // The list still holds the three parts from before; a size of 3 and not 6 shows that it is
    // replaced, not added to.
    ASSERT_TRUE(SplitPDFBySizeEx(file, tight, largest / 2, parts));
    EXPECT_EQ(parts.size(), 3);
    EXPECT_GT(QFileInfo(parts[0]).size(), largest / 2);

    // A limit two pages fit: the parts run 1-2, 3-3, in order.
    const QString pairs = Path(QStringLiteral("pairs/p.pdf"));
    TPDFErrorInfo error;
    // 2.2 times the largest page: with 1000 bytes that is 2200, enough for two pages but not for
    // three.
    const qint64 pairLimit = largest * 2 + largest / 5;
    // A file within the limit would be moved whole instead of split, so this must hold for the
    // next call to test splitting.
    ASSERT_GT(QFileInfo(file).size(), pairLimit);
    ASSERT_TRUE(SplitPDFBySizeEx(file, pairs, pairLimit, parts, &error)) << qPrintable(error.Detail);
    EXPECT_EQ(parts, (QStringList{Path(QStringLiteral("pairs/p 1-2.pdf")), Path(QStringLiteral("pairs/p 3-3.pdf"))}));
    EXPECT_EQ(PageCountOfPDF7(parts[0]), 2);
    // A real split leaves its source in place, unlike the move below.
    EXPECT_TRUE(QFileInfo::exists(file));

    // A file not larger than the limit is moved to the destination, its
    // folder made.
    const QString moved = Path(QStringLiteral("new/whole.pdf"));
    // The limit equals the size exactly, so the bound is inclusive. This comes last because the
    // move takes away the file that the earlier steps read.
    ASSERT_TRUE(SplitPDFBySizeEx(file, moved, QFileInfo(file).size(), parts));
    EXPECT_EQ(parts, QStringList{moved});
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(PageCountOfPDF7(moved), 3);
}

TEST_F(PDF7, SplitPartsFillUpToTheLimitWhenPagesShareAPicture)
{
    // Every page shows one picture that does not compress, and has text of
    // its own: one page alone costs the picture, a part pays it once.
    const QString file = Path(QStringLiteral("shared.pdf"));
    {
        QPDF pdf;
        pdf.emptyPDF();
        // 96 x 96 pixels of three bytes, 27648 bytes in all, which outweigh the rest of a page.
        std::string pixels(96 * 96 * 3, '\0');
        // A fixed seed gives the same pixels on each run, so file sizes and the expected page
        // boundary can be repeated.
        quint32 seed = 7;
        // The unsigned arithmetic wraps at 32 bits by definition. The top byte is used because the
        // low bits of such a generator follow short cycles and would compress.
        for (char &c : pixels)
            c = char((seed = seed * 1103515245u + 12345u) >> 24);
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, pixels);
        image.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 96 /Height 96 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        // A stream made by newStream is an indirect object, so the pages refer to one picture
        // instead of carrying copies.
        resources.getKey("/XObject").replaceKey("/Im1", image);
        QPDFPageDocumentHelper helper(pdf);
        for (int page = 1; page <= 12; ++page) {
            std::string content = "q 96 0 0 96 400 600 cm /Im1 Do Q";
            // Lines starting with a percent sign are comments in a content stream: they draw
            // nothing but give the page bytes of its own. The line break ends the comment, and the
            // numbers keep the pages' contents different.
            for (int line = 0; line < 60; ++line)
                content += " % page " + std::to_string(page) + " line " + std::to_string(line) + "\n";
            QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
            dict.replaceKey("/Resources", resources);
            dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
            helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
        }
        // Held in a variable so that the pointer passed to the writer stays valid until writing is
        // done.
        const QByteArray name = QFile::encodeName(file);
        QPDFWriter writer(pdf, name.constData());
        writer.write();
    }
    // The limit is what pages 1-8 take together: 12 pages make two parts.
    const QString eight = Path(QStringLiteral("eight.pdf"));
    ASSERT_TRUE(ExtractFilePages(file, QString(), QStringLiteral("1-8"), eight));
    // Leaves no slack: a splitter that added up the sizes of single pages would count the picture
    // eight times and end the first part too early, while one page more than eight goes over the
    // limit.
    const qint64 limit = QFileInfo(eight).size();
    QStringList parts;
    TPDFErrorInfo error;
    ASSERT_TRUE(SplitPDFBySizeEx(file, Path(QStringLiteral("fill/f.pdf")), limit, parts, &error))
        << qPrintable(error.Detail);
    EXPECT_EQ(parts, (QStringList{Path(QStringLiteral("fill/f 1-8.pdf")), Path(QStringLiteral("fill/f 9-12.pdf"))}));
    for (const QString &part : std::as_const(parts))
        EXPECT_LE(QFileInfo(part).size(), limit) << qPrintable(part);
}

TEST_F(PDF7, EncryptsAndLinearizes)
{
    const QString file = Path(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 2));
    // The first flag gives bit 1 and the fifth gives 16, so eight flags fill 0 to 255. That is why
    // 256 is refused further down.
    const int permissions = EncodePermissions(true, false, false, false, true, false, false, false);
    EXPECT_EQ(permissions, 1 | 16);
    for (int strength : {pesRC40, pesRC128, pesAES128, pesAES256}) {
        const QString locked = Path(QStringLiteral("locked%1.pdf").arg(strength));
        ASSERT_TRUE(EncryptPDFFile(file, locked, QStringLiteral("owner"), QStringLiteral("user"), permissions, strength))
            << strength;
        TxPDF pdf;
        // Tried without a password first; the same object must then load the file once the
        // password is given.
        EXPECT_EQ(pdf.LoadFromFile(locked), 0);
        EXPECT_EQ(pdf.LastError(), pePassword);
        ASSERT_EQ(pdf.LoadFromFile(locked, QStringLiteral("user")), 1);
        EXPECT_EQ(pdf.PageCount(), 2);
        QPDF check;
        check.processFile(QFile::encodeName(locked).constData(), "owner");
        int R = 0, P = 0;
        EXPECT_TRUE(check.isEncrypted(R, P));
        // The security handler's revision: 2 for 40-bit RC4, 6 for AES-256, and 4 for both 128-bit
        // strengths, RC4 included.
        EXPECT_EQ(R, strength == pesRC40 ? 2 : strength == pesAES256 ? 6 : 4);
        // Checks one permission that was granted and one that was not, as qpdf reads them from the
        // file; opening it with the owner password doesn't change these flags.
        EXPECT_TRUE(check.allowPrintLowRes());
        EXPECT_FALSE(check.allowExtractAll());
    }
    TPDFErrorInfo error;
    const QString owner = Path(QStringLiteral("owner.pdf"));
    // With an empty user password the file opens without one, so the second encryption is refused
    // for being a second one and not for a missing password.
    ASSERT_TRUE(EncryptPDFFile(file, owner, QStringLiteral("owner"), QString(), 0, pesAES128));
    EXPECT_FALSE(EncryptPDFFile(owner, Path(QStringLiteral("twice.pdf")), QStringLiteral("o"), QString(), 0,
                                pesAES256, &error));
    EXPECT_EQ(error.Code, peAlreadyEncrypted);
    EXPECT_FALSE(EncryptPDFFile(file, Path(QStringLiteral("x.pdf")), QStringLiteral("o"), QString(), 0, 4, &error));
    EXPECT_EQ(error.Code, peStrength);
    EXPECT_FALSE(EncryptPDFFile(file, Path(QStringLiteral("x.pdf")), QStringLiteral("o"), QString(), 256, 3, &error));
    EXPECT_EQ(error.Code, pePermissions);

    const QString fast = Path(QStringLiteral("fast.pdf"));
    // Relies on the loop above having written a file for strength 3. The owner password opens the
    // source, and the result keeps its encryption, so the user password must still open it.
    ASSERT_TRUE(LinearizePDFFile(Path(QStringLiteral("locked3.pdf")), QStringLiteral("owner"), fast));
    QPDF linear;
    linear.processFile(QFile::encodeName(fast).constData(), "user");
    EXPECT_TRUE(linear.isLinearized());
    EXPECT_TRUE(linear.isEncrypted());
}

TEST_F(PDF7, SavingNeverLeavesAHalfFile)
{
    const QString file = Path(QStringLiteral("doc.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 1));
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    // The destination's folder does not exist: nothing is written, the
    // error says why.
    EXPECT_FALSE(pdf.SaveToFile(Path(QStringLiteral("no/such/folder/out.pdf"))));
    EXPECT_EQ(pdf.LastError(), peOpenOutput);
    // An existing destination is replaced whole.
    const QString dest = WriteTestFile(Path(QStringLiteral("dest.pdf")), "old content");
    // The failed attempt has left the document loaded and usable, so the same object can be saved
    // again.
    ASSERT_TRUE(pdf.SaveToFile(dest));
    // An unchanged document is saved byte for byte, and nothing of the old content remains.
    EXPECT_EQ(ReadTestFile(dest), ReadTestFile(file));
    EXPECT_EQ(FolderFilesPDF7(FDir.path()), (QStringList{QStringLiteral("dest.pdf"), QStringLiteral("doc.pdf")}));
}
