/*
 * Checks the tasks that turn laid-out HTML pages into picture files: TIFF in one file or a file
 * for each page, one long page, and metafiles. A test writes its HTML through the fixture, sets
 * options in the shared properties, runs Convert and then reads the files back for page count,
 * size and resolution. Tests with several cases empty the output folder first where they compare
 * the whole list of files. The pure size calculation, with its limit of 10000 pixels, is tested
 * without a task.
 */
#include "hclHTMImageTask.h"

#include "Formats/Image/TIFFileProp.h"
#include "HTMProp.h"
#include "ImageDetails.h"
#include "MetafilePlayer.h"
#include "HTMLTestSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture for each test, so folder and properties start fresh there. Within one
// test the properties keep what an earlier case has set.
class ImageTasks : public ::testing::Test
{
protected:
    // The page has the same file name on each call, so a new source replaces the one before it.
    // Convert it before calling this again.
    QString Source(const QByteArray &Html) { return WriteTestFile(dir.path() + QStringLiteral("/in/page.html"), Html); }
    QString Out(const QString &Name) const { return dir.path() + QStringLiteral("/out/") + Name; }
    // Sorted by name. A folder that does not exist gives an empty list, so this also works when
    // nothing was written.
    QStringList Written() const { return QDir(dir.path() + QStringLiteral("/out")).entryList(QDir::Files, QDir::Name); }
    // Removes the folder itself and not only its files, so the next conversion has to create it
    // again.
    void Clear() { QDir(dir.path() + QStringLiteral("/out")).removeRecursively(); }
    void Tiff(bool Multipage, int Dpi)
    {
        props.SetConvertType(THTMLConvertProperties::htTIFF);
        // Sets the whole of the image options, so a one-long-page setting does not remain beside
        // it.
        props.Image()->SetImageOptions(TImageFormatProperties::iffBreakByPages);
        props.TIFF()->SetMultipage(Multipage);
        props.TIFF()->SetDPI(Dpi);
    }

    QTemporaryDir dir;
    THTMLConvertProperties props;
};

} // namespace

TEST(PagePicture, SizesFollowTheResolutionWithinTheLimit)
{
    struct Case
    {
        QSize Size;
        int Dpi;
        QSize Expected;
    };
    // Sizes come in at 96 dots per inch: 794 x 300 / 96 = 2481.25 gives 2481. The longer side is
    // then held to 10000, so 800 x 40000 is scaled by a quarter to 200 x 10000. For 40000 x 3 the
    // short side would be 0.75 and still comes out as 1, never 0. A resolution of 0 counts as 96.
    const Case cases[] = {{{794, 1123}, 300, {2481, 3509}},
                          {{794, 1123}, 96, {794, 1123}},
                          {{800, 40000}, 96, {200, 10000}},
                          {{40000, 3}, 96, {10000, 1}},
                          {{794, 1123}, 0, {794, 1123}}};
    for (const Case &c : cases)
        EXPECT_EQ(PagePictureSize(c.Size, c.Dpi), c.Expected) << c.Size.width() << 'x' << c.Size.height();
}

TEST_F(ImageTasks, TiffPagesGoIntoOneFileOrAFileForEachNamedByPage)
{
    struct Case
    {
        int Pages;
        bool Multipage;
        QStringList Files;
    };
    // Page numbers are padded to the width of the highest one, so twelve pages run from 01 to 12
    // and sort in page order. A single page keeps the plain name even when a file for each page is
    // asked for.
    const Case cases[] = {
        {3, true, {"doc.tif"}},
        {1, false, {"doc.tif"}},
        {3, false, {"doc Page 1.tif", "doc Page 2.tif", "doc Page 3.tif"}},
        {12, false, {"doc Page 01.tif", "doc Page 02.tif", "doc Page 03.tif", "doc Page 04.tif", "doc Page 05.tif",
                     "doc Page 06.tif", "doc Page 07.tif", "doc Page 08.tif", "doc Page 09.tif", "doc Page 10.tif",
                     "doc Page 11.tif", "doc Page 12.tif"}},
    };
    for (const Case &c : cases) {
        Clear();
        Tiff(c.Multipage, 24);
        ThclHTMTIFFTask task(&props);
        ASSERT_EQ(task.Convert(Source(Pages(c.Pages)), Out(QStringLiteral("doc.tif")), nullptr), crOK);
        EXPECT_EQ(Written(), c.Files) << c.Pages << c.Multipage;
        const TImageDetails first = ReadImageDetails(Out(c.Files.front()));
        EXPECT_EQ(first.Pages, c.Multipage ? c.Pages : 1);
        // A4 at 24 dots per inch, and the resolution written says so.
        EXPECT_NEAR(first.Size.width(), 198, 1);
        // The page of 794 x 1123 pixels at 96 is a quarter as large at 24, that is 198.5 x 280.75,
        // hence the tolerance of one pixel.
        EXPECT_NEAR(first.Size.height(), 280, 1);
        EXPECT_NEAR(first.DpiX, 24, 0.5);
        // The files written are the file's outputs.
        if (c.Files.size() > 1) {
            // These names differ from the destination passed to Convert, so the caller can learn
            // them only from the task.
            EXPECT_EQ(task.Destinations().size(), c.Files.size());
        }
    }
}

TEST_F(ImageTasks, TiffAtThreeHundredDotsAndInFaxCompression)
{
    Tiff(true, 300);
    // Group 4 fax coding works on black and white only, which is why one bit and one sample for
    // each pixel are expected below.
    props.TIFF()->SetCompression(ImageIO::ioTIFF_G4FAX);
    ThclHTMTIFFTask task(&props);
    ASSERT_EQ(task.Convert(Source(Pages(1)), Out(QStringLiteral("a4.tif")), nullptr), crOK);
    const TImageDetails details = ReadImageDetails(Out(QStringLiteral("a4.tif")));
    // About 2481 x 3509: the engine's A4 is within a point of the paper's.
    EXPECT_NEAR(details.Size.width(), 2481, 4);
    EXPECT_NEAR(details.Size.height(), 3509, 4);
    EXPECT_EQ(details.BitsPerSample, 1);
    EXPECT_EQ(details.SamplesPerPixel, 1);
    EXPECT_NEAR(details.DpiX, 300, 0.5);
}

TEST_F(ImageTasks, OneLongPageCoversTheDocumentUnderTheDestinationName)
{
    props.SetConvertType(THTMLConvertProperties::htTIFF);
    props.Image()->SetImageOptions(TImageFormatProperties::iffOneLongPage);
    // At 96 dots per inch a CSS pixel is one pixel of the picture, so the 3000px block can be
    // compared with the picture's height directly.
    props.TIFF()->SetDPI(96);
    ThclHTMTIFFTask task(&props);
    // The forced break would make two pages in paged output. Here the height must cover block and
    // paragraph together, with less than 300 pixels for text and margins.
    const QByteArray html = "<html><body style='margin:0'><div style='height:3000px;width:300px;background:#00f'></div>"
                            "<p style='page-break-before:always'>after a break</p></body></html>";
    ASSERT_EQ(task.Convert(Source(html), Out(QStringLiteral("long.tif")), nullptr), crOK);
    EXPECT_EQ(Written(), QStringList{"long.tif"});
    const TImageDetails details = ReadImageDetails(Out(QStringLiteral("long.tif")));
    EXPECT_EQ(details.Pages, 1);
    EXPECT_GE(details.Size.height(), 3000);
    EXPECT_LT(details.Size.height(), 3300);

    // The page is as wide as the paper of the options.
    const double paperWidth = props.Paper()->Width(Paper::puMM) * 96 / 25.4;
    EXPECT_NEAR(details.Size.width(), paperWidth, 4);

    // A page 40000 pixels long is drawn 10000 long, its width in proportion.
    const QByteArray tall = "<html><body style='margin:0'><div style='height:40000px;width:400px;background:#00f'></div>"
                            "</body></html>";
    ASSERT_EQ(task.Convert(Source(tall), Out(QStringLiteral("tall.tif")), nullptr), crOK);
    const TImageDetails capped = ReadImageDetails(Out(QStringLiteral("tall.tif")));
    EXPECT_EQ(capped.Size.height(), 10000);
    // The block plus 0.3 inch of margin above and below and one spare pixel: 40000 + 57.6 + 1 =
    // 40058.6. Reduced to 10000, the width becomes about 198 and the resolution about 23.97, so
    // the picture still stands for the same length in inches.
    const double pageHeight = 40000 + 2 * 0.3 * 96 + 1;
    EXPECT_NEAR(capped.Size.width(), (paperWidth + 1) * 10000 / pageHeight, 30);
    // The resolution written matches the smaller picture.
    EXPECT_NEAR(capped.DpiY, 96 * 10000 / pageHeight, 1);
}

TEST_F(ImageTasks, CancelBetweenPagesRemovesThePartialOutput)
{
    // Both ways of writing are tried because they leave different remains: one unfinished file, or
    // finished files of earlier pages.
    for (const bool multipage : {true, false}) {
        Clear();
        Tiff(multipage, 24);
        ThclHTMTIFFTask task(&props);
        // The cancel is asked for from half way on, when pages of the three may already have been
        // written.
        task.OnProgress = [](QObject *, int Percent, bool &Cancel) { Cancel = Percent >= 50; };
        EXPECT_EQ(task.Convert(Source(Pages(3)), Out(QStringLiteral("doc.tif")), nullptr), crCancel);
        EXPECT_TRUE(task.IsCanceled());
        EXPECT_TRUE(Written().isEmpty()) << multipage;
    }
}

TEST_F(ImageTasks, MetafilesGoIntoEmfFilesEveryPageOfAMailBody)
{
    props.SetConvertType(THTMLConvertProperties::htEMF);
    struct Case
    {
        bool Mail;
        int Pages;
        QStringList Files;
    };
    const Case cases[] = {{false, 1, {"doc.emf"}},
                          {true, 2, {"doc Page 1.emf", "doc Page 2.emf"}},
                          {false, 3, {"doc Page 1.emf", "doc Page 2.emf", "doc Page 3.emf"}}};
    for (const Case &c : cases) {
        Clear();
        // The mail task's pointer converts to that of its base, so both kinds go through the same
        // checks.
        std::unique_ptr<ThclHTMLEMFTask> task =
            c.Mail ? std::make_unique<TMailEMFTask>(&props) : std::make_unique<ThclHTMLEMFTask>(&props);
        ASSERT_EQ(task->Convert(Source(Pages(c.Pages)), Out(QStringLiteral("doc.emf")), nullptr), crOK);
        EXPECT_EQ(Written(), c.Files) << c.Mail << c.Pages;
        for (const QString &name : Written()) {
            QFile file(Out(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            TMetafilePicture picture;
            ASSERT_TRUE(picture.Load(file.readAll())) << name.toStdString();
            // The metafile has the width of an A4 page at 96 dots per inch: 210 / 25.4 x 96 is
            // about 794.
            EXPECT_NEAR(picture.Size().width(), 794, 1);
        }
    }
    // A stream from the handler takes the first page.
    ThclHTMLEMFTask task(&props);
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    // Stream is a reference to the task's pointer, so assigning it redirects the output. The
    // buffer is a local of the test and already open for writing; the task must not delete it.
    task.SetOnSaveStream([&](QObject *, QIODevice *&Stream) { Stream = &stream; });
    Clear();
    ASSERT_EQ(task.Convert(Source(Pages(2)), Out(QStringLiteral("doc.emf")), nullptr), crOK);
    // With a stream supplied, the destination name is not used and no file appears, even for the
    // second page.
    EXPECT_TRUE(Written().isEmpty());
    TMetafilePicture picture;
    EXPECT_TRUE(picture.Load(stream.data()));
}

TEST_F(ImageTasks, OneLongPageOfTextIsLaidOutAtThePaperWidth)
{
    // Running text wraps at the paper's width (less its margins), not at
    // its narrowest; a set page width narrower than that narrows it.
    props.SetConvertType(THTMLConvertProperties::htTIFF);
    props.Image()->SetImageOptions(TImageFormatProperties::iffOneLongPage);
    props.TIFF()->SetDPI(96);
    ThclHTMTIFFTask task(&props);
    QByteArray html = "<html><body><p>";
    // 300 times 24 characters make one paragraph of 7200, far too long for a single line, so the
    // picture's width shows where the text was wrapped.
    for (int i = 0; i < 300; ++i)
        html += "words of a running text ";
    html += "</p></body></html>";
    const double paperWidth = props.Paper()->Width(Paper::puMM) * 96 / 25.4;
    // A width of 0 means none is set and the paper's width applies; 2000 is wider than the paper
    // and changes nothing. 400 is the width of the text alone, so the margins are added: with 10
    // mm on both sides it would be 400 + 20 x 96 / 25.4, about 475.6.
    struct TCase
    {
        int OnePageWidth;
        double Width;
    } cases[] = {
        {0, paperWidth},
        {2000, paperWidth},
        {400, 400 + (props.Paper()->GetMargin(TPaperProperties::pmLeft, Paper::puMM)
                     + props.Paper()->GetMargin(TPaperProperties::pmRight, Paper::puMM)) * 96 / 25.4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.OnePageWidth);
        // The task was made before the loop, so it has to read this option at each Convert and not
        // keep the value from its construction.
        props.Image()->SetOnePageWidth(c.OnePageWidth);
        ASSERT_EQ(task.Convert(Source(html), Out(QStringLiteral("text.tif")), nullptr), crOK);
        const TImageDetails details = ReadImageDetails(Out(QStringLiteral("text.tif")));
        EXPECT_NEAR(details.Size.width(), c.Width, 4);
    }
}
