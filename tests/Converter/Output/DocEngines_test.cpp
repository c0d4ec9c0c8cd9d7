/*
 * Runs the document engines that write pages as TIFF and JPEG files, then reads those files back
 * to check names, page order, pixel sizes, resolution, compression and cleanup. A page is a layout
 * size plus a function that draws it at the size the engine asks for, so the tests can see what
 * was asked as well as what was written. Most tests hand their pages to WritePages, which takes an
 * engine from BeginDoc to EndDoc; those about abandoned or failing documents make the calls
 * themselves to stop part way. Each works in the fixture's temporary folder, whose listing shows
 * what an engine left behind.
 */
#include "DocEngines.h"

#include "ImageDetails.h"
#include "PdfTestWriter.h"
#include "TiffReadBack.h"
#include "xPDF7.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ImageIO;

namespace {

// A page of Layout pixels that draws itself at any size: a colour over the
// top half and white below, a black square in the bottom left. Asked
// records the sizes it was drawn at.
TEnginePage ColourPage(QSize Layout, QColor Colour, QList<QSize> *Asked = nullptr)
{
    // The function keeps the bare Asked pointer, so the list must live until the engine has drawn
    // the page for the last time.
    return TEnginePage(Layout, [Colour, Asked](const QSize &Size) {
        if (Asked)
            Asked->append(Size);
        QImage page(Size, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        // At 80 by 80 the colour covers rows 0 to 39 and the black square columns 0 to 19 of rows
        // 60 to 79. The pixels probed in the tests are chosen from these areas.
        p.fillRect(0, 0, Size.width(), Size.height() / 2, Colour);
        p.fillRect(0, Size.height() * 3 / 4, Size.width() / 4, Size.height() / 4, Qt::black);
        return page;
    });
}

// Hidden files are listed too, so a leftover with a dot name would fail the comparisons. Sorting
// by name gives the fixed order that they need.
QStringList Files(const QTemporaryDir &Dir)
{
    QStringList files = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return files;
}

// NewPage comes before the first page as well, yet the tests expect just as many pages as were
// played: that first call must not add an empty one.
void WritePages(TgtCustomDocumentEngine &Engine, const QList<TEnginePage> &Pages)
{
    Engine.BeginDoc();
    for (const TEnginePage &page : Pages) {
        Engine.NewPage();
        Engine.PlayPage(page);
    }
    Engine.EndDoc();
}

class DocEnginesTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    // gtest builds a new fixture for each test, so each starts with an empty folder, which is
    // removed with the fixture.
    QTemporaryDir Dir;
};

TEST_F(DocEnginesTest, A4PdfPageAt300DpiAndTheResolutionOfItsPixels)
{
    const QString pdfFile = Path("a4.pdf");
    // 210 by 297 mm is 595.28 by 841.89 points; at 96 pixels to the inch, 4/3 of that, it rounds
    // to 794 by 1123 layout pixels.
    const QSizeF a4 = QSizeF(210, 297) * 72 / 25.4;
    ASSERT_TRUE(MakeTestPdf(pdfFile, {{a4, Qt::white, "Hello"}}));
    auto pdf = std::make_shared<TxPDF>();
    ASSERT_EQ(pdf->LoadFromFile(pdfFile), 1);
    const TEnginePage page = TEnginePage::FromPdf(pdf, 1);
    // The writer keeps whole points (595 by 842), a third of a pixel off.
    EXPECT_NEAR(page.Size().width(), 794, 1);
    EXPECT_NEAR(page.Size().height(), 1123, 1);

    // Only the file name is set, so the 300 DPI, the LZW compression and the three 8-bit samples
    // checked below are the engine's defaults.
    TgtTIFFEngine engine;
    engine.SetFileName(Path("a4"));
    WritePages(engine, {page});
    EXPECT_EQ(Files(Dir), QStringList({"a4.pdf", "a4.tif"}));
    const QList<TTiffPageRead> read = ReadTiffPages(Path("a4.tif"), false);
    ASSERT_EQ(read.size(), 1);
    // One layout pixel is 300 / 96 = 3.125 pixels here, so the tolerance of 3 accepts a page 793
    // wide (2478) as well as one of 794 (2481).
    EXPECT_NEAR(read[0].Size.width(), 2481, 3);
    EXPECT_NEAR(read[0].Size.height(), 3509, 3);
    EXPECT_EQ(read[0].Compression, COMPRESSION_LZW);
    EXPECT_EQ(read[0].Bits, 8);
    EXPECT_EQ(read[0].Samples, 3);
    EXPECT_NEAR(read[0].XRes, 300, 0.5);
    EXPECT_NEAR(read[0].YRes, 300, 0.5);
    EXPECT_FALSE(page.TextItems().isEmpty());
}

TEST_F(DocEnginesTest, TiffPageSizesAndResolutions)
{
    struct TCase
    {
        QSize Layout;
        int DPI;
        bool FixDPI;
        double Scale;
        // Normally Layout * Scale * DPI / 96, rounded: 100 * 300 / 96 = 312.5 gives 313. Without
        // FixDPI the DPI factor drops out.
        QSize Pixels;
        // 96 * Pixels.width() / Layout.width(), so the printed width stays that of the layout: 800
        // pixels brought down to 400 give 48.
        float Res; // horizontal
    } cases[] = {
        {{794, 1123}, 300, true, 1, {2481, 3509}, 300}, // A4
        {{200, 100}, 300, true, 1, {625, 313}, 300},
        {{200, 100}, 300, false, 1, {200, 100}, 96},
        // 1200 layout pixels and wider: not scaled by the DPI, and tagged
        // with the resolution its pixels have.
        {{1200, 300}, 300, true, 1, {1200, 300}, 96},
        {{1300, 300}, 300, true, 2, {2600, 600}, 192},
        {{1199, 10}, 96, true, 1, {1199, 10}, 96},
        // A very long page is brought to 10000 pixels, in proportion.
        {{1000, 40000}, 96, true, 1, {250, 10000}, 24},
        {{800, 20000}, 300, true, 1, {400, 10000}, 48},
    };
    // Numbers the files, so that no case can read the output of an earlier one, and labels the
    // failures.
    int n = 0;
    for (const TCase &c : cases) {
        TgtTIFFEngine engine;
        engine.SetFileName(Path(QStringLiteral("size%1").arg(++n)));
        engine.SetDPI(c.DPI);
        engine.SetFixDPI(c.FixDPI);
        engine.ScaleX = engine.ScaleY = c.Scale;
        QList<QSize> asked;
        WritePages(engine, {ColourPage(c.Layout, Qt::blue, &asked)});
        // One entry means the page was drawn once, directly at its final size, and not drawn at
        // another size and scaled afterwards.
        EXPECT_EQ(asked, QList<QSize>({c.Pixels})) << n;
        const QList<TTiffPageRead> read = ReadTiffPages(engine.WrittenFiles().value(0), false);
        ASSERT_EQ(read.size(), 1) << n;
        EXPECT_EQ(read[0].Size, c.Pixels) << n;
        EXPECT_NEAR(read[0].XRes, c.Res, 0.5) << n;
    }
}

TEST_F(DocEnginesTest, MultiPageTiffIsOneFileOfAllPagesInOrder)
{
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    // Both spellings must lead to book.tif. The second round finds the first one's file there and
    // has to replace it, not add pages to it: the count stays 3.
    for (const QString &name : {QStringLiteral("book"), QStringLiteral("book.tif")}) {
        TgtTIFFEngine engine;
        // At 96 DPI output pixels equal layout pixels, so the pixel (30, 5) read below lies in the
        // coloured rows 0 to 19.
        engine.SetDPI(96);
        engine.SetFileName(Path(name));
        QList<TEnginePage> pages;
        for (const QColor &c : colours)
            pages.append(ColourPage({60, 40}, c));
        WritePages(engine, pages);
        EXPECT_EQ(engine.WrittenFiles(), QStringList({Path("book.tif")}));
        const QList<TTiffPageRead> read = ReadTiffPages(Path("book.tif"));
        ASSERT_EQ(read.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QColor(read[i].Picture.pixel(30, 5)), colours[i]) << i;
        EXPECT_EQ(ReadImageDetails(Path("book.tif")).Pages, 3);
        EXPECT_EQ(Files(Dir), QStringList({"book.tif"}));
    }
}

TEST_F(DocEnginesTest, FaxCompressionsWriteOneBitPages)
{
    for (TIOTIFFCompression compression : {ioTIFF_G4FAX, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_CCITT1D}) {
        TgtTIFFEngine engine;
        engine.SetDPI(96);
        engine.SetTIFFCompressionType(compression);
        engine.SetFileName(Path(QStringLiteral("fax%1").arg(int(compression))));
        // The pages are white but for the black square, so a black (5, 75) and a white (75, 5) on
        // the second page show that the two values are not swapped.
        WritePages(engine, {ColourPage({80, 80}, Qt::white), ColourPage({80, 80}, Qt::white)});
        const QList<TTiffPageRead> read = ReadTiffPages(engine.WrittenFiles().value(0));
        ASSERT_EQ(read.size(), 2) << compression;
        EXPECT_EQ(read[0].Bits, 1) << compression;
        EXPECT_EQ(read[0].Samples, 1) << compression;
        EXPECT_EQ(qGray(read[1].Picture.pixel(5, 75)), 0) << compression;
        EXPECT_EQ(qGray(read[1].Picture.pixel(75, 5)), 255) << compression;
    }
    TgtTIFFEngine engine;
    engine.SetTIFFCompressionType(ioTIFF_G4FAX);
    engine.SetFileName(Path("g4"));
    // Grey has no exact value in one bit. Only the compression tag is checked, not whether grey
    // turns black or white.
    WritePages(engine, {ColourPage({80, 80}, Qt::gray)});
    EXPECT_EQ(ReadTiffPages(Path("g4.tif"), false).value(0).Compression, COMPRESSION_CCITTFAX4);
}

TEST_F(DocEnginesTest, PageFilesWithoutMultiPageNameEachPageOnce)
{
    TgtTIFFEngine engine;
    engine.SetMultiPage(false);
    engine.SetDPI(96);
    engine.SetFileName(Path("N"));
    WritePages(engine, {ColourPage({20, 20}, Qt::red), ColourPage({20, 20}, Qt::green), ColourPage({20, 20}, Qt::blue)});
    EXPECT_EQ(Files(Dir), QStringList({"N Page1.tif", "N Page2.tif", "N Page3.tif"}));
    EXPECT_EQ(QColor(ReadTiffPages(Path("N Page2.tif")).value(0).Picture.pixel(10, 2)), QColor(Qt::green));

    // The file-name event may rename a page; the extension is the engine's.
    TgtTIFFEngine renamed;
    renamed.SetMultiPage(false);
    renamed.SetFileName(Path("M.tif"));
    QList<int> pages;
    // Page 1 leaves Name alone and keeps the numbered name, in which the .tif of M.tif is not
    // repeated; page 2 gives a name without extension and comes out as second.tif.
    renamed.OnFileName = [&](QString &Name, int Page) {
        pages.append(Page);
        if (Page == 2)
            Name = Path("second");
    };
    WritePages(renamed, {ColourPage({20, 20}, Qt::red), ColourPage({20, 20}, Qt::red)});
    EXPECT_EQ(pages, QList<int>({1, 2}));
    EXPECT_EQ(renamed.WrittenFiles(), QStringList({Path("M Page1.tif"), Path("second.tif")}));
}

TEST_F(DocEnginesTest, AbandonedDocumentsLeaveNoFiles)
{
    // A file already at the destination stays as it was.
    {
        // The block closes the file, so its three bytes are on disk before an engine runs. The
        // size check after the loop relies on them.
        QFile old(Path("keep.tif"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    for (bool multi : {true, false}) {
        TgtTIFFEngine engine;
        engine.SetMultiPage(multi);
        // The multi-page engine aims at the existing keep.tif, so its pages must not reach that
        // name before the document ends.
        engine.SetFileName(Path(multi ? "keep" : "pages"));
        engine.BeginDoc();
        for (int i = 0; i < 3; ++i) {
            engine.NewPage();
            engine.PlayPage(ColourPage({20, 20}, Qt::red));
        }
        engine.NewPage(); // page 3 is written now
        engine.AbortDoc();
        EXPECT_TRUE(engine.WrittenFiles().isEmpty());
        EXPECT_EQ(Files(Dir), QStringList({"keep.tif"})) << multi;
    }
    EXPECT_EQ(QFileInfo(Path("keep.tif")).size(), 3);

    // An engine gone before the end of its document takes its files along.
    for (bool multi : {true, false}) {
        // Held by pointer so that the engines can be destroyed in mid-document, before the folder
        // is listed again.
        auto jpeg = std::make_unique<TgtJPEGEngine>();
        jpeg->SetProcessAfterEachPage(true);
        jpeg->SetFileName(Path("j"));
        auto tiff = std::make_unique<TgtTIFFEngine>();
        tiff->SetMultiPage(multi);
        tiff->SetFileName(Path("t"));
        for (TgtCustomDocumentEngine *engine : {static_cast<TgtCustomDocumentEngine *>(jpeg.get()),
                                                static_cast<TgtCustomDocumentEngine *>(tiff.get())}) {
            engine->BeginDoc();
            engine->PlayPage(ColourPage({20, 20}, Qt::red));
            engine->NewPage();
            engine->PlayPage(ColourPage({20, 20}, Qt::red));
            engine->NewPage();
        }
        // keep.tif accounts for one file, so more than one proves that there was something to
        // remove; otherwise the last check could pass without any cleanup.
        EXPECT_GT(Files(Dir).size(), 1u);
        jpeg.reset();
        tiff.reset();
        EXPECT_EQ(Files(Dir), QStringList({"keep.tif"})) << multi;
    }
}

TEST_F(DocEnginesTest, AFailedPageRaisesAndTheDocumentIsRemoved)
{
    TgtTIFFEngine engine;
    engine.SetMultiPage(false);
    engine.SetFileName(Path("p"));
    engine.BeginDoc();
    engine.PlayPage(ColourPage({20, 20}, Qt::red));
    engine.NewPage();
    // The null image is a page that fails to draw. This call stands outside the try block, so the
    // error has to come later, from EndDoc. The good page before it must vanish too.
    engine.PlayPage(TEnginePage(QSize(20, 20), [](const QSize &) { return QImage(); }));
    try {
        engine.EndDoc();
        ADD_FAILURE() << "no error";
    } catch (const EDocEngineError &e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    EXPECT_TRUE(Files(Dir).isEmpty());

    TgtJPEGEngine jpeg;
    // The folder no/folder is never created, so the output file cannot be opened and the error has
    // to reach the caller.
    jpeg.SetFileName(Path("no/folder/x"));
    EXPECT_THROW(WritePages(jpeg, {ColourPage({20, 20}, Qt::red)}), EDocEngineError);
    TgtTIFFEngine tiff;
    tiff.SetFileName(Path("no/folder/x"));
    EXPECT_THROW(WritePages(tiff, {ColourPage({20, 20}, Qt::red)}), Exception);
    EXPECT_TRUE(Files(Dir).isEmpty());
}

TEST_F(DocEnginesTest, JpegPagesNamesSizesAndResolution)
{
    for (bool afterEachPage : {false, true}) {
        // A folder for each round keeps the first round's files out of the second listing, and
        // leaves Dir empty for the last part of the test.
        QTemporaryDir dir;
        TgtJPEGEngine engine;
        engine.SetProcessAfterEachPage(afterEachPage);
        // The first page keeps the whole name and gets .jpg added; later pages lose .htm and take
        // a three-digit page number.
        engine.SetFileName(dir.filePath("mail.htm"));
        QList<int> eventPages;
        engine.OnFileName = [&](QString &, int Page) { eventPages.append(Page); };
        WritePages(engine, {ColourPage({96, 48}, Qt::red), ColourPage({96, 48}, Qt::green),
                            ColourPage({96, 48}, Qt::blue)});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({"mail-p002.jpg", "mail-p003.jpg", "mail.htm.jpg"}));
        EXPECT_EQ(eventPages, QList<int>({1, 2, 3}));
        const TImageDetails d = ReadImageDetails(dir.filePath("mail-p003.jpg"));
        EXPECT_EQ(d.FileType, iftJPEG);
        // 96 by 48 layout pixels times 300 / 96 make 300 by 150.
        EXPECT_EQ(d.Size, QSize(300, 150));
        EXPECT_TRUE(d.HasExif);
        EXPECT_EQ(d.DpiX, 300);
        const QImage third(dir.filePath("mail-p003.jpg"));
        // JPEG is lossy, so the blue of the top half is tested by bounds and not for equality.
        EXPECT_LT(qRed(third.pixel(150, 20)), 40);
        EXPECT_GT(qBlue(third.pixel(150, 20)), 200);
    }
    // At DPI 0 a page keeps its layout size; a name already ending in the
    // extension does not get it twice.
    TgtJPEGEngine engine;
    engine.SetDPI(0);
    engine.SetFileName(Path("one.jpg"));
    WritePages(engine, {ColourPage({70, 30}, Qt::red)});
    EXPECT_EQ(Files(Dir), QStringList({"one.jpg"}));
    EXPECT_EQ(ReadImageDetails(Path("one.jpg")).Size, QSize(70, 30));
}

} // namespace
