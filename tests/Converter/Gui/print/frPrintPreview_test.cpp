/*
 * Tests the print preview frame with PDF files made on the spot: turning pages, zooming, printing
 * chosen pages, keys and an unreadable file. The fixture gives each test a new frame and collects
 * the page sizes the frame reports. Printing is judged by reading the output PDF back and
 * comparing a sampled colour of each page with the hue of its source page. Printing closes the
 * opened file, so it has to be opened again before the next print.
 */
#include "print/frPrintPreview.h"

#include "GuiTestSupport.h"
#include "PdfTestWriter.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrinter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<TPrintProperties> PrintOptions(TPrintProperties::TPrintInterval Interval, const QString &Selected)
{
    auto options = std::make_unique<TPrintProperties>();
    options->SetInterval(Interval);
    options->SetSelectedPages(Selected);
    return options;
}

class PrintPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Frame.resize(700, 600);
        Frame.SetOnAdjustSettings([this](QObject *, const TPageSettings &Settings) { Adjusted << Settings; });
    }
    // Writes a PDF with pages of 300 x 400 into the temporary folder and returns its path. On
    // failure the path is null, and the callers pass it to Open without a check of their own.
    QString Pdf(const QString &Name, int Pages)
    {
        const QString file = Dir.filePath(Name);
        return MakeNumberedPdf(file, Pages, QSizeF(300, 400)) ? file : QString();
    }
    // The colour of the middle of a printed page.
    static QColor PrintedColour(const QString &File, int Page)
    {
        QPdfDocument doc;
        if (doc.load(File) != QPdfDocument::Error::None)
            return QColor();
        // 120 x 160 keeps the 3:4 shape of the source pages. The sample lies halfway across and
        // three quarters of the way down.
        const QImage image = doc.render(Page, QSize(120, 160));
        return image.pixelColor(60, 120);
    }

    // Members are destroyed in reverse order: the frame goes before the services and before the
    // folder that holds its PDF.
    QTemporaryDir Dir;
    TGuiTestServices Services;
    TPrintPreviewFrame Frame;
    QList<TPageSettings> Adjusted;
};

// Adds up the differences of the three channels. Rendering may shift a colour a little, but the
// colours of pages 1 and 2 (hues 47 and 94) are about 113 apart, so a limit of 30 still separates
// them.
bool Near(const QColor &A, const QColor &B)
{
    return qAbs(A.red() - B.red()) + qAbs(A.green() - B.green()) + qAbs(A.blue() - B.blue()) < 30;
}

} // namespace

TEST_F(PrintPreview, OneAndManyPages)
{
    ASSERT_TRUE(Frame.Open(Pdf(QStringLiteral("one.pdf"), 1)));
    Frame.show();
    EXPECT_EQ(Frame.liPages()->text(), QStringLiteral("/ 1"));
    EXPECT_EQ(Frame.edPage()->text(), QStringLiteral("1"));
    EXPECT_FALSE(Frame.miNext()->isEnabled());
    EXPECT_FALSE(Frame.miPrev()->isEnabled());
    EXPECT_EQ(Frame.View()->LastZoom(), zmWholePage);
    EXPECT_GE(Frame.tbZoom()->minimum(), 1);
    ASSERT_EQ(Adjusted.size(), 1);
    EXPECT_DOUBLE_EQ(Adjusted[0].Width, 300);
    EXPECT_DOUBLE_EQ(Adjusted[0].Height, 400);
    Snapshot(&Frame, QStringLiteral("one-page"));

    ASSERT_TRUE(Frame.Open(Pdf(QStringLiteral("five.pdf"), 5)));
    EXPECT_EQ(Frame.liPages()->text(), QStringLiteral("/ 5"));
    // Each step starts where the one before ended: 0 is held to page 1, 9 to page 5, then back to
    // 4 and 3, on to 4, and -3 is held to page 1. Expected pages count from 1, PageIndex from 0.
    struct TStep
    {
        std::function<void()> Do;
        int Page;
    } steps[] = {
        {[&] { Frame.GoToPage(0); }, 1},   {[&] { Frame.GoToPage(9); }, 5},   {[&] { Frame.PrevPage(); }, 4},
        {[&] { Frame.miPageUp()->trigger(); }, 3}, {[&] { Frame.NextPage(); }, 4}, {[&] { Frame.GoToPage(-3); }, 1},
    };
    for (const TStep &step : steps) {
        step.Do();
        EXPECT_EQ(Frame.View()->PageIndex() + 1, step.Page);
        EXPECT_EQ(Frame.edPage()->text(), QString::number(step.Page));
        EXPECT_EQ(Frame.miNext()->isEnabled(), step.Page < 5);
        EXPECT_EQ(Frame.miPageDown()->isEnabled(), step.Page < 5);
        EXPECT_EQ(Frame.miPrev()->isEnabled(), step.Page > 1);
    }
    // A page number typed into the box.
    Frame.edPage()->setFocus();
    Frame.edPage()->setText(QStringLiteral("3"));
    QTest::keyClick(Frame.edPage(), Qt::Key_Return);
    EXPECT_EQ(Frame.View()->PageIndex(), 2);
    Snapshot(&Frame, QStringLiteral("page-three"));
}

TEST_F(PrintPreview, TheZoomBarAndLabelShowTheZoom)
{
    ASSERT_TRUE(Frame.Open(Pdf(QStringLiteral("two.pdf"), 2)));
    Frame.show();
    // The label shows whole per cent, the bar tenths of the magnification: at 1.25 they must read
    // "125%" and 13.
    auto check = [this] {
        const double m = Frame.View()->Magnification();
        EXPECT_EQ(Frame.liZoom()->text(), QString::number(qRound(m * 100)) + u'%');
        EXPECT_EQ(Frame.tbZoom()->value(), qRound(m * 10));
        EXPECT_LT(Frame.tbZoom()->minimum(), Frame.tbZoom()->maximum());
    };
    check();
    for (int i = 0; i < 60; ++i)
        Frame.ZoomIn();
    check();
    EXPECT_NEAR(Frame.View()->Magnification(), 4.9, 0.11);
    for (int i = 0; i < 60; ++i)
        Frame.ZoomOut();
    check();
    // A resize at the smallest zoom: the bar's range stays the right way
    // round.
    Frame.resize(650, 560);
    // Lets the frame finish reacting to its new size before the controls are read.
    QCoreApplication::processEvents();
    check();
    Frame.ZoomToFit();
    EXPECT_EQ(Frame.View()->LastZoom(), zmWholePage);
    check();
    // After a resize the bar reaches about twice the zoom; moving it sets
    // the zoom.
    Frame.resize(700, 600);
    QCoreApplication::processEvents();
    check();
    const int position = Frame.tbZoom()->value();
    EXPECT_GE(Frame.tbZoom()->maximum(), 2 * position - 2);
    // Two units of the bar are 0.2 of magnification: from position 12 it goes to 10, and the zoom
    // must become 1.0. setValue emits valueChanged as a drag does, and the whole-page mode must
    // give way to zmCustom.
    Frame.tbZoom()->setValue(position - 2);
    EXPECT_NEAR(Frame.View()->Magnification(), (position - 2) / 10.0, 1e-9);
    EXPECT_EQ(Frame.View()->LastZoom(), zmCustom);
    check();
    Snapshot(&Frame, QStringLiteral("zoomed"));
}

TEST_F(PrintPreview, PrintsTheChosenPages)
{
    const QString file = Pdf(QStringLiteral("three.pdf"), 3);
    // Page 3 is the current one in each case. With three pages, "^0-2" must give pages 2 and 3 in
    // rising order, and the "9" of the last case must have no effect because all pages are chosen.
    struct TCase
    {
        TPrintProperties::TPrintInterval Interval;
        const char *Selected;
        QList<int> Pages; // printed, from 1
    } cases[] = {
        {TPrintProperties::piCurrentPage, "", {3}},
        {TPrintProperties::piSelectedPages, "^0-2", {2, 3}},
        {TPrintProperties::piAllPages, "9", {1, 2, 3}},
    };
    for (const TCase &c : cases) {
        // The print of the case before closed the file, so it is opened anew and the current page
        // set again.
        ASSERT_TRUE(Frame.Open(file));
        Frame.GoToPage(3);
        EXPECT_EQ(Frame.PrintRanges(TPrintProperties::piCurrentPage, QString()), QStringLiteral("3"));
        QPrinter printer(QPrinter::HighResolution);
        const QString out = Dir.filePath(QStringLiteral("printed%1.pdf").arg(c.Interval));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        QString error;
        ASSERT_TRUE(Frame.DoPrint(printer, *PrintOptions(c.Interval, QString::fromLatin1(c.Selected)), &error))
            << qPrintable(error);
        QPdfDocument printed;
        ASSERT_EQ(printed.load(out), QPdfDocument::Error::None);
        ASSERT_EQ(printed.pageCount(), c.Pages.size());
        // Output page i must have the colour of source page Pages[i], whose hue is 47 times its
        // number: the first case prints one page of hue 3 * 47 = 141. This proves the right pages
        // in the right order, which the page count alone cannot.
        for (qsizetype i = 0; i < c.Pages.size(); ++i)
            EXPECT_TRUE(Near(PrintedColour(out, int(i)), QColor::fromHsv((c.Pages[i] * 47) % 360, 160, 230)))
                << c.Interval << " page " << c.Pages[i];
    }
    // A bad page range: a clear message, nothing printed.
    for (const char *selected : {"2-x", "7-9", ""}) {
        // "2-x" is no range of numbers, "7-9" lies past the third page, and "" selects nothing.
        ASSERT_TRUE(Frame.Open(file));
        QPrinter printer(QPrinter::HighResolution);
        const QString out = Dir.filePath(QStringLiteral("bad.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        QString error;
        EXPECT_FALSE(
            Frame.DoPrint(printer, *PrintOptions(TPrintProperties::piSelectedPages, QString::fromLatin1(selected)), &error))
            << selected;
        EXPECT_FALSE(error.isEmpty());
        // The three cases share this file name, so a file written by one would also fail those
        // after it.
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(PrintPreview, TheViewsKeysPrintAndTurnPages)
{
    ASSERT_TRUE(Frame.Open(Pdf(QStringLiteral("three.pdf"), 3)));
    Frame.show();
    int requests = 0;
    Frame.SetOnPrintRequest([&](QObject *) { ++requests; });
    // Keys reach the menu's items in the active window.
    Frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame));
    Frame.View()->setFocus();
    QTest::keyClick(Frame.View(), Qt::Key_Return);
    EXPECT_EQ(requests, 1);
    QTest::keyClick(Frame.View(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(requests, 2);
    QTest::keyClick(Frame.View(), Qt::Key_PageDown);
    EXPECT_EQ(Frame.View()->PageIndex(), 1);
    QTest::keyClick(Frame.View(), Qt::Key_PageUp);
    EXPECT_EQ(Frame.View()->PageIndex(), 0);
    // Printing closes the file: pages not shown yet stay empty.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(Frame.DoPrint(printer, *PrintOptions(TPrintProperties::piAllPages, QString())));
    Frame.GoToPage(3);
    // grab paints the viewport at once. Page 3 (index 2) is therefore absent because the file is
    // closed, not because no paint has happened yet.
    Frame.View()->viewport()->grab();
    EXPECT_FALSE(Frame.View()->HasPage(2));
}

TEST_F(PrintPreview, ADamagedFileShowsNoPages)
{
    const QString junk = WriteTestFile(Dir.filePath(QStringLiteral("junk.pdf")), QByteArray(2048, 'j'));
    EXPECT_FALSE(Frame.Open(junk));
    EXPECT_EQ(Frame.liPages()->text(), QStringLiteral("/ 0"));
    EXPECT_EQ(Frame.View()->PageCount(), 0);
    EXPECT_FALSE(Frame.miNext()->isEnabled());
    EXPECT_FALSE(Frame.miZoomIn()->isEnabled());
    EXPECT_TRUE(Frame.liZoom()->text().isEmpty());
    QPrinter printer;
    QString error;
    EXPECT_FALSE(Frame.DoPrint(printer, *PrintOptions(TPrintProperties::piAllPages, QString()), &error));
    Snapshot(&Frame, QStringLiteral("damaged"));
}
