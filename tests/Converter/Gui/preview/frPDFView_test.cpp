/*
 * Runs the PDF preview frame through good, turned, foreign, missing and damaged files and checks
 * the page it shows or the error that takes its place. The fixture keeps one visible frame, and
 * the tests hand it files through FileChanged, the later ones in a test starting from what the
 * earlier ones left behind. Page sizes, zoom and visibility are read back from the frame's view,
 * toolbar and error label. The last test leaves the fixture out and creates the frame through the
 * class registry.
 */
#include "preview/frPDFView.h"

#include "ClassMan.h"
#include "GuiTestSupport.h"
#include "PdfTestWriter.h"
#include "TestSupport.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

class PDFView : public ::testing::Test
{
protected:
    // The frame has to be on screen: isVisible() is false for the children of a window that was
    // never shown, so the visibility checks on the view and the toolbar would mean nothing.
    void SetUp() override
    {
        Frame.resize(520, 640);
        Frame.show();
    }
    QTemporaryDir Dir;
    TGuiTestServices Services;
    TPDFViewFrame Frame;
};

// Samples one pixel in the middle of the page's width, three quarters of the way down. PageRect is
// in widget coordinates while the grabbed image is in device pixels, so the point is multiplied by
// the pixel ratio; at ratio 2, (100, 300) becomes (200, 600).
QColor ShownColour(TPDFViewFrame &Frame)
{
    const QImage shown = Frame.View()->viewport()->grab().toImage();
    const QRect page = Frame.View()->PageRect(0);
    return shown.pixelColor(QPoint(page.center().x(), page.top() + page.height() * 3 / 4) * shown.devicePixelRatio());
}

} // namespace

TEST_F(PDFView, ShowsTheFirstPage)
{
    const QString file = Dir.filePath(QStringLiteral("letter.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 2, QSizeF(300, 450)));
    Frame.FileChanged(file);
    // The file has two pages, yet the view counts one: the preview loads the first page alone.
    EXPECT_EQ(Frame.View()->PageCount(), 1);
    // At magnification 1, points become pixels at 96 to 72: 300 * 96 / 72 = 400 and 450 * 96 / 72
    // = 600.
    EXPECT_EQ(Frame.View()->PageWidth(), 400);
    EXPECT_EQ(Frame.View()->PageHeight(), 600);
    EXPECT_EQ(Frame.ErrorLabel(), nullptr);
    const QColor colour = ShownColour(Frame);
    // The deviations in hue and brightness share one allowance: 5 off in hue and 6 off in value
    // still pass. A grey pixel has hue -1 and fails by its hue alone.
    EXPECT_LT(qAbs(colour.hsvHue() - 47) + qAbs(colour.value() - 230), 12);
    Snapshot(&Frame, QStringLiteral("first-page"));

    // A first page turned by 90 degrees is shown in landscape.
    const QString turned = Dir.filePath(QStringLiteral("turned.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(turned, 1, QSizeF(300, 450)));
    ASSERT_TRUE(EditTestPdf(turned, {{1, 90}}));
    Frame.FileChanged(turned);
    EXPECT_EQ(Frame.View()->PageWidth(), 600);
    EXPECT_EQ(Frame.View()->PageHeight(), 400);
    Snapshot(&Frame, QStringLiteral("landscape"));

    // Not a PDF, or no file: an empty view and no error.
    const QString text = WriteTestFile(Dir.filePath(QStringLiteral("note.txt")), "%PDF-1.4");
    // The text file begins like a PDF but is not named as one, and it raises no error, whereas the
    // damaged files named .pdf in DamagedFilesShowAnEncodedError do.
    for (const QString &name : {text, Dir.filePath(QStringLiteral("gone.pdf")), QString()}) {
        Frame.FileChanged(name);
        EXPECT_EQ(Frame.View()->PageCount(), 0) << qPrintable(name);
        EXPECT_EQ(Frame.ErrorLabel(), nullptr);
    }
}

TEST_F(PDFView, ZoomsWithinTheViewsBounds)
{
    const QString file = Dir.filePath(QStringLiteral("a.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(file, 1));
    Frame.FileChanged(file);
    Frame.miActualSize()->trigger();
    EXPECT_DOUBLE_EQ(Frame.View()->Magnification(), 1.0);
    Frame.miZoomIn()->trigger();
    EXPECT_NEAR(Frame.View()->Magnification(), 1.1, 1e-9);
    EXPECT_EQ(Frame.View()->LastZoom(), zmCustom);
    // The view refuses its bounds themselves: 4.95 stays, so does 0.15.
    Frame.View()->SetMagnification(4.95);
    Frame.ZoomIn();
    EXPECT_NEAR(Frame.View()->Magnification(), 4.95, 1e-9);
    Frame.View()->SetMagnification(0.15);
    Frame.ZoomOut();
    EXPECT_NEAR(Frame.View()->Magnification(), 0.15, 1e-9);
    Frame.miWholePage()->trigger();
    EXPECT_EQ(Frame.View()->LastZoom(), zmWholePage);
    Frame.miFitToWidth()->trigger();
    EXPECT_EQ(Frame.View()->LastZoom(), zmFitToWidth);
}

TEST_F(PDFView, DamagedFilesShowAnEncodedError)
{
    // Small: "Cannot load file" and the name, encoded.
    const QString small = WriteTestFile(Dir.filePath(QStringLiteral("<b>R&D.pdf")), QByteArray(1 << 20, 'x'));
    // The name holds characters that are markup in a rich text label. Unencoded, the <b> would
    // vanish from the message and turn the rest bold.
    Frame.FileChanged(small);
    ASSERT_NE(Frame.ErrorLabel(), nullptr);
    const QString text = Frame.ErrorLabel()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot load file "))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("&lt;b&gt;R&amp;D&#46;pdf"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(Frame.View()->isVisible());
    EXPECT_FALSE(Frame.tb1()->isVisible());
    Snapshot(&Frame, QStringLiteral("cannot-load"));

    // Large: the library's error text, large and red.
    const QString large = WriteTestFile(Dir.filePath(QStringLiteral("large.pdf")),
                                        QByteArray(TPDFViewFrame::LargeFileSize + (5 << 20), 'x'));
    // The file is 5 MiB above LargeFileSize, which takes it to the other form of error; the 1 MiB
    // file above stays with the short message.
    Frame.FileChanged(large);
    ASSERT_NE(Frame.ErrorLabel(), nullptr);
    QTextDocument shown;
    // The document strips the markup, so the wording is compared exactly, while the font size is
    // looked for in the raw text.
    shown.setHtml(Frame.ErrorLabel()->text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Invalid file structure, file is damaged"));
    EXPECT_TRUE(Frame.ErrorLabel()->text().contains(QStringLiteral("font-size:24pt")));
    Snapshot(&Frame, QStringLiteral("library-error"));

    // A good file afterwards: the error goes, the page comes.
    const QString good = Dir.filePath(QStringLiteral("good.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(good, 1));
    Frame.FileChanged(good);
    EXPECT_EQ(Frame.ErrorLabel(), nullptr);
    EXPECT_TRUE(Frame.View()->isVisible());
    EXPECT_TRUE(Frame.tb1()->isVisible());
    EXPECT_EQ(Frame.View()->PageCount(), 1);
}

TEST(PDFViewRegistry, IsRegisteredAsPDFView)
{
    const TClassRef ref = GetRegisteredClass(QStringLiteral("pdfview"));
    ASSERT_TRUE(ref);
    // The lookup is in lower case and still has to find the class. The created object belongs to
    // the pointer, and the cast gives null if another class was registered under the name.
    std::unique_ptr<QObject> frame = ref.Create();
    EXPECT_NE(qobject_cast<TPDFViewFrame *>(frame.get()), nullptr);
}
