/*
 * Renders small HTML pages through an engine and a view, then judges the outcome by reading back
 * the written files or by measuring where coloured pixels lie. The fixture starts out set for EMF;
 * a test that wants PDF or TIFF changes the convert type and the names before it renders. The
 * order is the same in each fixture test: settings, Load into the engine, RenderDocument on the
 * view, then the checks. The view points at the shared properties, so a change between two renders
 * reaches the next one. Handlers set on the view capture pages, take the place of file output or
 * cancel the run.
 */
#include "HtmlViewInterface.h"

#include "DocEngines.h"
#include "Formats/Comment/CommentProp.h"
#include "Formats/Image/WatermarkProp.h"
#include "HTMLTestSupport.h"
#include "HTMProp.h"
#include "HtmlRenderEngine.h"
#include "ImageDetails.h"
#include "MetafilePlayer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>

namespace {

// The box of the pixels close to Color.
QRect ColoredBox(const QImage &Image, QColor Color)
{
    // A null rectangle united with a pixel gives just that pixel, so the box stays empty when
    // nothing matches. Callers test for that before they measure.
    QRect box;
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            // Each channel may be off by less than 60, which lets in softened edges of letters.
            // For pure red (255, 0, 0) a pixel of (200, 50, 50) counts, while (255, 80, 80) does
            // not.
            if (std::abs(c.red() - Color.red()) < 60 && std::abs(c.green() - Color.green()) < 60
                && std::abs(c.blue() - Color.blue()) < 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Gives each test its own directory, properties, engine and view, so settings and files of one
// test cannot reach another.
class HtmlView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        props.SetConvertType(THTMLConvertProperties::htEMF);
        // The view works on the fixture's own object, so tests may go on changing props after
        // this.
        view.FProp = &props;
        // A base path without extension: the view adds the page part and FileExtension, as in
        // doc.Page1.emf.
        view.FileName = dir.path() + QStringLiteral("/out/doc");
        view.FileExtension = QStringLiteral("emf");
        // The outputs get a folder of their own, which must exist before the first render.
        QDir().mkpath(dir.path() + QStringLiteral("/out"));
    }
    void Load(const QByteArray &Html)
    {
        // Every reference is answered with an empty resource, so the outcome depends on the markup
        // alone.
        engine.Load(Html, true, [](const QString &, THtmlResourceKind) { return THtmlResource(); });
    }
    // The whole folder sorted by name, so comparing it with a list also catches a file too many.
    QStringList Written() const { return QDir(dir.path() + QStringLiteral("/out")).entryList(QDir::Files, QDir::Name); }
    void SetRedWatermark(TWatermarkProperties::TWatermarkHorizontalPosition H,
                         TWatermarkProperties::TWatermarkVerticalPosition V)
    {
        TWatermarkProperties *wm = props.Watermark();
        wm->SetText(QStringLiteral("MARK"));
        wm->SetHorizPos(H);
        wm->SetVertPos(V);
        wm->SetFontCmd(QStringLiteral("[Arial,40,#FF0000]"));
    }

    // Members are destroyed in reverse order: the view goes before the properties it points to,
    // and the directory is removed last.
    QTemporaryDir dir;
    THTMLConvertProperties props;
    THtmlRenderEngine engine;
    TgtHtmlViewInterfaceEx view;
};

} // namespace

// A page's number goes into its file name, except for a preview, which writes the first name
// without a number and nothing more.
TEST_F(HtmlView, MetafilePagesAreNamedByPageLimitedByMaxPagesAndReadBack)
{
    struct Case
    {
        int Pages;
        // Zero sets no limit: the first case writes all of its three pages, while a limit of 2
        // cuts five pages down to two.
        int MaxPages;
        bool Preview;
        QStringList Files;
    };
    const Case cases[] = {
        {3, 0, false, {"doc.Page1.emf", "doc.Page2.emf", "doc.Page3.emf"}},
        {5, 2, false, {"doc.Page1.emf", "doc.Page2.emf"}},
        {3, 0, true, {"doc.emf"}},
    };
    for (const Case &c : cases) {
        // Without emptying the folder, doc.Page3.emf of the first case would still be listed in
        // the second, which expects two files.
        QDir(dir.path() + QStringLiteral("/out")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/out"));
        props.SetMaxPages(c.MaxPages);
        props.SetPreview(c.Preview);
        Load(Pages(c.Pages));
        ASSERT_TRUE(view.RenderDocument(engine));
        EXPECT_EQ(Written(), c.Files) << c.Pages << c.MaxPages;
        for (const QString &name : Written()) {
            QFile file(dir.path() + QStringLiteral("/out/") + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            TMetafilePicture picture;
            ASSERT_TRUE(picture.Load(file.readAll()));
            // A4 at 96 pixels per inch.
            EXPECT_NEAR(picture.Size().width(), 794, 1);
            // A4 is 210 by 297 mm, which comes to 793.7 by 1122.5 pixels, so rounding up or down
            // both pass.
            EXPECT_NEAR(picture.Size().height(), 1123, 1);
        }
    }
}

TEST_F(HtmlView, PageTitlesCarryTheirOwnNumberAndThePageCount)
{
    TPageTitle *title = props.Title();
    // Three digits pad the page number to 001, while the page count stays unpadded, as in "001 of
    // 3".
    title->Numeration()->SetLen(3);
    title->Numeration()->SetStart(1);
    title->Header()->EnsureBlock(PageComment::cpLeft)->SetText(QStringLiteral("[page] of [pages]"));
    QStringList captions;
    bool blankHeader = true;
    // The header object is shared by all pages, so its caption has to be read during the call for
    // each page.
    view.FOnSaveFile = [&](TgtHtmlViewInterfaceEx *, TMetaFileEx &Page, int, bool &) {
        captions << title->Header()->LastCaption();
        // Drawn in the header band of the page.
        const QImage image = Page.Render();
        // Stays true only while every band so far was blank; black pixels in the top 45 rows of
        // one page turn it false for good.
        blankHeader = blankHeader && ColoredBox(image.copy(0, 0, image.width(), 45), Qt::black).isEmpty();
    };
    Load(Pages(3));
    ASSERT_TRUE(view.RenderDocument(engine));
    EXPECT_EQ(captions, (QStringList{"001 of 3", "002 of 3", "003 of 3"}));
    EXPECT_FALSE(blankHeader);
    // The handler took the pages: no files.
    EXPECT_TRUE(Written().isEmpty());
}

TEST_F(HtmlView, WatermarkKeepsItsSizeAndSitsTenPixelsFromTheEdges)
{
    SetRedWatermark(TWatermarkProperties::whpRight, TWatermarkProperties::wvpBottom);
    Load(Pages(1));
    // Empty until the handler has run, so the assertion after the render also proves that it was
    // called.
    std::optional<TMetaFileEx> marked;
    view.FOnRenderMetafile = [&](TgtHtmlViewInterfaceEx *Sender, int, TMetaFileEx &Page) {
        marked = Sender->DrawWatermark(Page);
    };
    ASSERT_TRUE(view.RenderDocument(engine));
    ASSERT_TRUE(marked);
    const QImage page = marked->Render();
    const QRect box = ColoredBox(page, Qt::red);
    ASSERT_FALSE(box.isEmpty());
    // QRect::right() is the last column inside the box, hence the 1: a mark touching the page's
    // edge would give 0.
    EXPECT_NEAR(page.width() - 1 - box.right(), 10, 4);
    // The text cell ends 10 pixels above the edge; the letters stand on its
    // baseline, above the descent.
    const int gap = page.height() - 1 - box.bottom();
    EXPECT_GE(gap, 10);
    EXPECT_LE(gap, 10 + QFontMetrics(props.Watermark()->Font()->ToQFontPoints()).descent() + 3);
    // 40 points are 53 pixels at 96 per inch: capitals of about 38.
    EXPECT_NEAR(box.height(), 38, 6);
    // Drawn at twice the size, the mark is twice as large.
    const QImage twice = marked->Render(marked->Size() * 2);
    EXPECT_NEAR(ColoredBox(twice, Qt::red).height(), 2 * box.height(), 4);
}

TEST_F(HtmlView, BothPdfKindsCarryTheWatermarkThePicturesOnesAsPictures)
{
    props.SetConvertType(THTMLConvertProperties::htPDF);
    view.FileExtension = QStringLiteral("pdf");
    SetRedWatermark(TWatermarkProperties::whpCenter, TWatermarkProperties::wvpCenter);
    for (const bool imageOnly : {false, true}) {
        TPDFFileProperties::TPDFOptions options = props.PDF()->Options();
        // Only this flag changes between the rounds; the other options are read first and written
        // back as they were.
        options.setFlag(TPDFFileProperties::poNoSearchable, imageOnly);
        props.PDF()->SetOptions(options);
        Load(Pages(2));
        ASSERT_TRUE(view.RenderDocument(engine));
        const QString file = view.FileName + QStringLiteral(".pdf");
        // Lives for one round only, so the file is closed before the next round writes to the same
        // path.
        QPdfDocument doc;
        ASSERT_EQ(doc.load(file), QPdfDocument::Error::None);
        EXPECT_EQ(doc.pageCount(), 2);
        // Page indexes start at 0, so this is the second page: the mark must not be limited to the
        // first.
        const QImage page = doc.render(1, QSize(397, 561));
        EXPECT_FALSE(ColoredBox(page, Qt::red).isEmpty()) << imageOnly;
        // Comparing two truth values checks both rounds in one line: the producer must match when
        // imageOnly is set and must differ when it is not. The pictures below are tested the same
        // way.
        EXPECT_EQ(PDFInfo(file, "/Producer") == QStringLiteral("Darnavelton"), imageOnly);
        EXPECT_EQ(PDFPictureSizes(file).isEmpty(), !imageOnly);
    }
}

// A watermark character that no installed font has is drawn as the font's
// missing glyph and reads as U+FFFD, not as a character that is no text
// (PDFium's U+FFFE, which turns a page's text read by QtPdf byte-swapped
// when the page begins with it).
TEST_F(HtmlView, AWatermarkCharacterNoFontHasReadsAsTheReplacementCharacter)
{
    props.SetConvertType(THTMLConvertProperties::htPDF);
    view.FileExtension = QStringLiteral("pdf");
    SetRedWatermark(TWatermarkProperties::whpCenter, TWatermarkProperties::wvpCenter);
    // A private-use code point beyond the 16-bit range. It takes two UTF-16 units, so a single
    // QChar could not hold it.
    props.Watermark()->SetText(QStringLiteral("MARK ") + QString::fromUcs4(U"\U0010FFFD"));
    Load(Pages(1));
    ASSERT_TRUE(view.RenderDocument(engine));
    QPdfDocument doc;
    ASSERT_EQ(doc.load(view.FileName + QStringLiteral(".pdf")), QPdfDocument::Error::None);
    const QString text = doc.getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("MARK \uFFFD"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0xFFFE))) << text.toStdString();
}

TEST_F(HtmlView, CancelAndTheSizeLimitLeaveNoFiles)
{
    Load(Pages(3));
    // Cancels only past the halfway mark, so work already done by then has to leave no file
    // either.
    view.FOnProgress = [](QObject *, int Percent, bool &Cancel) { Cancel = Percent > 50; };
    EXPECT_FALSE(view.RenderDocument(engine));
    EXPECT_TRUE(view.Canceled());
    EXPECT_TRUE(Written().isEmpty());

    // With the handler still set the second run would be cancelled and return false instead of
    // reaching the limit.
    view.FOnProgress = nullptr;
    view.MaxDocumentBytes = 1000;
    try {
        view.RenderDocument(engine);
        // Unlike FAIL, this does not leave the test, so the folder is still checked below.
        ADD_FAILURE() << "a document over the limit was written";
    } catch (const EHtmlViewRenderError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("too large"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(Written().isEmpty());
}

// Needs no fixture, as no page is rendered. Without paper the printer falls back to A4; a paper
// size set later is taken in pixels as given, with the page as large as the paper.
TEST(MetaFilePrinter, WithoutPaperThePageIsA4AtScreenResolution)
{
    TxMetaFilePrinter printer;
    TxMetaFilePrinter::TPrinterCaps caps = printer.GetPrinterCapsOf();
    EXPECT_EQ(QSize(caps.PaperWidth, caps.PaperHeight), QSize(794, 1123));
    EXPECT_EQ(QSize(caps.PageWidth, caps.PageHeight), QSize(794, 1123));
    EXPECT_EQ(caps.OffsetX, 0);
    printer.PaperWidth = 1000;
    printer.PaperHeight = 500;
    caps = printer.GetPrinterCapsOf();
    EXPECT_EQ(QSize(caps.PageWidth, caps.PageHeight), QSize(1000, 500));
}

TEST_F(HtmlView, PagesGoThroughTheAttachedEngineWithTheWatermark)
{
    props.SetConvertType(THTMLConvertProperties::htTIFF);
    SetRedWatermark(TWatermarkProperties::whpLeft, TWatermarkProperties::wvpTop);
    TgtTIFFEngine tiff;
    // The attached engine names the output: the file is doc.tif although the view's own extension
    // is still emf.
    tiff.SetFileName(dir.path() + QStringLiteral("/out/doc"));
    tiff.SetFileExtension(QStringLiteral("tif"));
    tiff.SetMultiPage(true);
    // Half of the 96 dots per inch used elsewhere, so widths and margins come out halved: 794
    // becomes 397.
    tiff.SetDPI(48);
    view.Engine = &tiff;
    Load(Pages(3));
    ASSERT_TRUE(view.RenderDocument(engine));
    EXPECT_EQ(Written(), QStringList{"doc.tif"});
    const QString file = dir.path() + QStringLiteral("/out/doc.tif");
    EXPECT_EQ(ReadImageDetails(file).Pages, 3);
    // The first page at 48 dots per inch with the mark in its top left corner.
    const QImage first(file);
    ASSERT_EQ(first.width(), 397);
    // Half of 1122.5 is about 561.3; the range admits 561 as well as 562 rows.
    EXPECT_NEAR(first.height(), 561.5, 0.6);
    const QRect box = ColoredBox(first, Qt::red);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LT(box.left(), 10);
    EXPECT_LT(box.top(), 20);

    // A cancel abandons the engine's document: nothing is left.
    QFile::remove(file);
    TgtTIFFEngine again;
    again.SetFileName(dir.path() + QStringLiteral("/out/doc"));
    again.SetFileExtension(QStringLiteral("tif"));
    again.SetMultiPage(false);
    view.Engine = &again;
    view.FOnProgress = [](QObject *, int Percent, bool &Cancel) { Cancel = Percent > 50; };
    EXPECT_FALSE(view.RenderDocument(engine));
    // The TIFF of the first run was removed before this one, so the empty folder speaks for the
    // cancelled run alone.
    EXPECT_TRUE(Written().isEmpty());
}

TEST_F(HtmlView, FitToPageShrinksOnlyContentWiderThanThePage)
{
    struct Case
    {
        int Width;
        bool Shrunk;
    };
    for (const Case c : {Case{300, false}, Case{2000, true}}) {
        // The handler below writes to this round's variable, so it has to be set anew in each
        // round.
        std::optional<TMetaFileEx> page;
        view.FOnRenderMetafile = [&](TgtHtmlViewInterfaceEx *, int, TMetaFileEx &Page) { page = Page; };
        // Ends the run at the first page without making it a failure: RenderDocument still returns
        // true.
        view.FOnSaveFile = [](TgtHtmlViewInterfaceEx *, TMetaFileEx &, int, bool &Stop) { Stop = true; };
        Load("<html><body><div style='height:200px;width:" + QByteArray::number(c.Width)
             + "px;background:#0000ff'></div></body></html>");
        ASSERT_TRUE(view.RenderDocument(engine));
        ASSERT_TRUE(page);
        const QImage image = page->Render();
        const QRect box = ColoredBox(image, Qt::blue);
        ASSERT_FALSE(box.isEmpty());
        if (!c.Shrunk) {
            EXPECT_NEAR(box.width(), c.Width, 2);
            EXPECT_NEAR(box.height(), 200, 2);
        } else {
            // The whole block inside the page's margins, its height in
            // proportion.
            EXPECT_LT(box.right(), image.width() - 20);
            // For 2000 by 200 the ratio is 0.1: a block shrunk to 700 pixels in width must be
            // about 70 high.
            EXPECT_NEAR(double(box.height()) / box.width(), 200.0 / c.Width, 0.02);
        }
    }
}

TEST_F(HtmlView, PdfWatermarkSitsWhereItIsPlacedAtTheSizeOfThePictureOutputs)
{
    props.SetConvertType(THTMLConvertProperties::htPDF);
    view.FileExtension = QStringLiteral("pdf");
    const struct
    {
        TWatermarkProperties::TWatermarkHorizontalPosition H;
        TWatermarkProperties::TWatermarkVerticalPosition V;
    } places[] = {{TWatermarkProperties::whpRight, TWatermarkProperties::wvpBottom},
                  {TWatermarkProperties::whpCenter, TWatermarkProperties::wvpCenter},
                  {TWatermarkProperties::whpLeft, TWatermarkProperties::wvpTop}};
    for (const auto &place : places) {
        SetRedWatermark(place.H, place.V);
        Load(Pages(1));
        ASSERT_TRUE(view.RenderDocument(engine));
        QPdfDocument doc;
        ASSERT_EQ(doc.load(view.FileName + QStringLiteral(".pdf")), QPdfDocument::Error::None);
        // The page at 96 pixels per inch, as the picture outputs measure it.
        const QImage page = doc.render(0, QSize(794, 1123));
        const QRect box = ColoredBox(page, Qt::red);
        ASSERT_FALSE(box.isEmpty()) << int(place.H) << int(place.V);
        EXPECT_NEAR(box.height(), 38, 6) << "40 points, as on TIFF pages";
        const QPoint centre = box.center();
        const int third = place.H == TWatermarkProperties::whpLeft ? 0 : place.H == TWatermarkProperties::whpCenter ? 1 : 2;
        const int row = place.V == TWatermarkProperties::wvpTop ? 0 : place.V == TWatermarkProperties::wvpCenter ? 1 : 2;
        // Integer division sorts the centre into thirds of the page: x = 700 gives 2100 / 794 = 2,
        // the right third, and x = 397 gives 1, the middle.
        EXPECT_EQ(centre.x() * 3 / page.width(), third) << centre.x();
        EXPECT_EQ(centre.y() * 3 / page.height(), row) << centre.y();
        if (place.H == TWatermarkProperties::whpRight) {
            EXPECT_NEAR(page.width() - 1 - box.right(), 10, 4);
        } else if (place.H == TWatermarkProperties::whpLeft) {
            // The letters begin a side bearing after the margin.
            EXPECT_GE(box.left(), 10);
            EXPECT_LE(box.left(), 18);
        }
    }
}
