#include "framework/NicePreview.h"

#include "Exceptions.h"
#include "GuiTestSupport.h"

#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A preview of Count pages, each a picture filled with its own colour,
// given when the view asks for it.
class TPreviewFixture
{
public:
    explicit TPreviewFixture(int Count, QSize Size = QSize(600, 500))
    {
        View.resize(Size);
        View.BeginUpdate();
        for (int i = 0; i < Count; ++i) {
            View.BeginPage();
            View.SetStream(QImage());
            View.EndPage();
        }
        View.EndUpdate();
        View.SetOnPageRequest([this](QObject *, int Index, QImage &Page) {
            Requested << Index;
            Page = QImage(80, 100, QImage::Format_RGB32);
            Page.fill(Colour(Index));
        });
        View.SetOnChange([this](QObject *) { ++Changes; });
        View.show();
        (void)QTest::qWaitForWindowExposed(&View);
    }
    static QColor Colour(int Index) { return QColor::fromHsv((Index * 67) % 360, 200, 220); }

    TNicePreview View;
    QList<int> Requested;
    int Changes = 0;
};

void Custom(TNicePreview &View, double Magnification)
{
    View.SetIsWholePage(false);
    View.SetLastZoom(zmCustom);
    View.SetMagnification(Magnification);
}

} // namespace

TEST(NicePreview, LaysOutPagesInColumnsAndRows)
{
    // 816 x 1056 pages at 0.3 are 245 x 317: two fit side by side in 600.
    TPreviewFixture f(3);
    Custom(f.View, 0.3);
    EXPECT_EQ(f.View.PageCol(), 2);
    EXPECT_EQ(f.View.PageRow(), 2);
    const QRect first = f.View.PageRect(0), second = f.View.PageRect(1), third = f.View.PageRect(2);
    EXPECT_EQ(first.size(), QSize(245, 317));
    EXPECT_EQ(second.left() - first.left(), 245 + TNicePreview::PageGap);
    EXPECT_EQ(third.left(), first.left());
    EXPECT_EQ(third.top() - first.top(), 317 + TNicePreview::PageGap);
    // The rows are centred: as much room left as right.
    EXPECT_EQ(first.left() - 10, f.View.viewport()->width() - (second.right() + 1) - 10);
    Snapshot(&f.View, QStringLiteral("two-columns"));

    // Whole page forces one column, every page whole in the window.
    f.View.ViewWholePage();
    EXPECT_EQ(f.View.PageCol(), 1);
    EXPECT_EQ(f.View.PageRow(), 3);
    EXPECT_LE(f.View.PageRect(0).height() + 20, f.View.height());
}

TEST(NicePreview, MagnificationStaysStrictlyWithinItsBounds)
{
    TPreviewFixture f(1);
    struct TCase
    {
        double From, Step, Expected;
    } cases[] = {
        {4.95, +0.1, 4.95}, // 5 itself is refused
        {0.15, -0.1, 0.15}, // and so is 0.1
        {1.0, +0.1, 1.1},
        {0.3, -0.1, 0.2},
    };
    for (const TCase &c : cases) {
        Custom(f.View, c.From);
        ASSERT_DOUBLE_EQ(f.View.Magnification(), c.From);
        const double next = c.Step > 0 ? std::min(c.From + c.Step, TNicePreview::MaxMagnification)
                                       : std::max(c.From + c.Step, TNicePreview::MinMagnification);
        f.View.SetMagnification(next);
        EXPECT_NEAR(f.View.Magnification(), c.Expected, 1e-9) << c.From;
    }
}

TEST(NicePreview, ClicksOnPagesAnchorAndClicksBetweenThemDoNot)
{
    TPreviewFixture f(3);
    Custom(f.View, 0.3);
    const QRect third = f.View.PageRect(2);
    QTest::mouseClick(f.View.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(f.View.PageIndex(), 2);
    EXPECT_EQ(f.View.PageAnchor().Page, 2);
    EXPECT_NEAR(f.View.PageAnchor().X, 408, 3); // the middle of the page, at magnification 1
    // In the gap between the first two pages: the anchor goes, the page stays.
    const QPoint gap(f.View.PageRect(0).right() + 5, f.View.PageRect(0).center().y());
    QTest::mouseClick(f.View.viewport(), Qt::LeftButton, {}, gap);
    EXPECT_EQ(f.View.PageAnchor().Page, -1);
    EXPECT_EQ(f.View.PageIndex(), 2);

    // Zooming in with the magnifier: one step per click.
    f.View.SetPreviewMode(pmZoomIn);
    EXPECT_EQ(f.View.LastZoom(), zmCustom);
    QTest::mouseClick(f.View.viewport(), Qt::LeftButton, {}, f.View.PageRect(0).center());
    EXPECT_NEAR(f.View.Magnification(), 0.4, 1e-9);
}

TEST(NicePreview, TheCurrentPageIsTheOneThatFillsMostOfTheView)
{
    TPreviewFixture f(4, QSize(400, 500));
    f.View.ViewFitToWidth();
    const int pageStep = f.View.PageRect(1).top() - f.View.PageRect(0).top();
    ASSERT_GT(pageStep, 400);
    // The top of the view a little below page 2's top: page 2 shows a
    // sliver, page 3 fills most of the view.
    const int changes = f.Changes;
    QScrollBar *bar = f.View.verticalScrollBar();
    bar->setValue(pageStep * 2 - 100);
    EXPECT_EQ(f.View.PageIndex(), 2);
    EXPECT_GT(f.Changes, changes);
    bar->setValue(pageStep * 2 - 400);
    EXPECT_EQ(f.View.PageIndex(), 1);

    // A wheel notch moves 120 pixels.
    const int before = bar->value();
    QWheelEvent wheel(QPointF(50, 50), f.View.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.View.viewport(), &wheel);
    EXPECT_EQ(bar->value(), before + 120);
}

TEST(NicePreview, AsksOnlyForThePagesItShows)
{
    TPreviewFixture f(20, QSize(400, 500));
    f.View.ViewFitToWidth();
    const QImage shown = f.View.viewport()->grab().toImage();
    EXPECT_FALSE(f.Requested.isEmpty());
    EXPECT_LE(f.Requested.size(), 2);
    EXPECT_TRUE(f.View.HasPage(0));
    EXPECT_FALSE(f.View.HasPage(19));
    // The first page's picture fills its rectangle.
    const QPoint inside = f.View.PageRect(0).center();
    const QColor colour = shown.pixelColor(inside * shown.devicePixelRatio());
    EXPECT_EQ(colour.rgb(), TPreviewFixture::Colour(0).rgb());
    Snapshot(&f.View, QStringLiteral("fit-to-width"));

    // Pages drawn in code are kept as pictures.
    TNicePreview drawn;
    drawn.resize(300, 300);
    QPainter *canvas = drawn.BeginPage();
    canvas->fillRect(QRect(0, 0, 816, 1056), Qt::blue);
    drawn.EndPage();
    ASSERT_NE(drawn.CurrentPage(), nullptr);
    EXPECT_EQ(drawn.PageCount(), 1);
    drawn.Clear();
    EXPECT_EQ(drawn.PageCount(), 0);
    EXPECT_EQ(drawn.PageIndex(), -1);
}

// A page whose picture cannot be made (the request raises, or gives none)
// says so instead of standing as a white page, which would pass for an
// empty page of the document; a page that is white stays a white page.
TEST(NicePreview, APageThatCannotBeMadeSaysSo)
{
    TNicePreview view;
    view.resize(900, 500);
    view.BeginUpdate();
    for (int i = 0; i < 3; ++i) {
        view.BeginPage();
        view.SetStream(QImage());
        view.EndPage();
    }
    view.EndUpdate();
    QList<int> asked;
    view.SetOnPageRequest([&](QObject *, int Index, QImage &Page) {
        asked << Index;
        if (Index == 0)
            throw Exception(QStringLiteral("Cannot render the page"));
        if (Index == 2) {
            Page = QImage(80, 100, QImage::Format_RGB32);
            Page.fill(Qt::white);
        }
    });
    Custom(view, 0.3);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.PageCol(), 3);
    const QImage shown = view.viewport()->grab().toImage();
    EXPECT_TRUE(asked.contains(0) && asked.contains(1) && asked.contains(2));
    const auto marked = [&](int Index) {
        const QRect inside = view.PageRect(Index).adjusted(2, 2, -2, -2);
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (shown.pixelColor(QPoint(x, y) * shown.devicePixelRatio()) != QColor(Qt::white))
                    ++count;
        return count;
    };
    EXPECT_GT(marked(0), 20);
    EXPECT_GT(marked(1), 20);
    EXPECT_EQ(marked(2), 0);
    Snapshot(&view, QStringLiteral("pages-not-shown"));
}
