/*
 * Keeps three things in step for a grid of pages: the scroll bar values, the magnification and the
 * current page index. Layout turns the page count, page size and zoom rule into columns, scroll
 * ranges and a centring offset. PageRect and PageAt then convert between page indexes and view
 * points from those stored values, so they hold only after a layout. Scroll bar moves made by the
 * code itself are wrapped in FLayingOut, so that scrollContentsBy does not take them for user
 * scrolls. Painting walks the page rectangles and asks the owner for empty slots as they come into
 * view.
 */
#include "framework/NicePreview.h"

#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The screen's resolution in the program's logical pixels.
constexpr double kScreenDpi = 96;
// Without a printer: letter paper at 360 dots per inch.
constexpr int kFallbackPrinterDpi = 360;
constexpr int kFallbackPrinterWidth = 3060;
constexpr int kFallbackPrinterHeight = 3960;
// Below this a layout would draw nothing: the magnification of a window
// too small for its zoom rule.
constexpr double kSmallestLayoutMagnification = 0.01;

QCursor ZoomCursor(const char *Icon)
{
    // The hot spot (10, 10) is the pixel of the 24 x 24 image that counts as the mouse position.
    return QCursor(ToolbarIcon(QString::fromLatin1(Icon)).pixmap(24, 24), 10, 10);
}

// Floor division and remainder, also for negative numbers.
int FloorDiv(int A, int B)
{
    // B must be positive. Plain division rounds towards zero, so -1 / 10 would give 0 and a point
    // left of the first column would count as inside it; here -1 and -10 give -1, and -11 gives
    // -2.
    return A >= 0 ? A / B : -((-A + B - 1) / B);
}

} // namespace

TNicePreview::TNicePreview(QWidget *Parent) : QAbstractScrollArea(Parent)
{
    setObjectName(QStringLiteral("View"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 200);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel is painted: no background is erased first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(FSmallChange);
    verticalScrollBar()->setSingleStep(FSmallChange);
}

TNicePreview::~TNicePreview()
{
    // A painter has to end while the picture it draws on still exists.
    if (FLastCanvas)
        FLastCanvas->end();
}

// --- Pages

void TNicePreview::Clear()
{
    // The painter ends before FPages.clear() destroys the picture it draws on.
    if (FLastCanvas) {
        FLastCanvas->end();
        FLastCanvas.reset();
    }
    FPages.clear();
    FPageIndex = -1;
    // Without the flag, moving the bars would run ScrollChanged and report a user scroll.
    FLayingOut = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    FLayingOut = false;
    Layout();
    viewport()->update();
}

QPainter *TNicePreview::BeginPage()
{
    if (FLastCanvas) {
        FLastCanvas->end();
        FLastCanvas.reset();
    }
    TPage page;
    page.Picture = std::make_unique<QPicture>();
    FLastCanvas = std::make_unique<QPainter>(page.Picture.get());
    // Moving the page moves only the pointer, so the picture keeps its address and the painter
    // stays valid, also when the vector grows.
    FPages.push_back(std::move(page));
    Layout();
    // The caller borrows this painter. EndPage, the next BeginPage, SetStream and Clear each
    // destroy it.
    return FLastCanvas.get();
}

void TNicePreview::EndPage()
{
    if (FLastCanvas) {
        FLastCanvas->end();
        FLastCanvas.reset();
        // The bounding rectangle is set to the whole page because DrawPage scales by it. With just
        // the extent of what was drawn, a page holding one short line would be blown up to fill
        // the sheet.
        if (!FPages.empty() && FPages.back().Picture)
            FPages.back().Picture->setBoundingRect(QRect(0, 0, FPageWidth, FPageHeight));
    }
    if (FUpdateCount == 0)
        viewport()->update();
}

const QPicture *TNicePreview::CurrentPage() const
{
    return FPages.empty() ? nullptr : FPages.back().Picture.get();
}

void TNicePreview::SetStream(const QImage &Page)
{
    if (FLastCanvas) {
        FLastCanvas->end();
        FLastCanvas.reset();
    }
    // The last page is replaced, so the page count stays the same; on an empty list the picture
    // becomes the first page.
    if (!FPages.empty())
        FPages.pop_back();
    TPage page;
    page.Image = Page;
    FPages.push_back(std::move(page));
}

void TNicePreview::SetPageStream(int Page, const QImage &Image)
{
    if (Page < 0 || Page >= PageCount())
        return;
    // A slot holds either a picture or an image, and DrawPage prefers the picture, so the old one
    // has to go. A null image makes the slot empty again, and the next paint asks for it.
    FPages[size_t(Page)].Picture.reset();
    FPages[size_t(Page)].Image = Image;
    if (FUpdateCount == 0)
        viewport()->update();
}

bool TNicePreview::HasPage(int Index) const
{
    return Index >= 0 && Index < PageCount() && !FPages[size_t(Index)].Empty();
}

TNicePreview::TPage &TNicePreview::PageItem(int Index)
{
    TPage &page = FPages[size_t(Index)];
    // The answer is stored in the slot, so a page is asked for once. A slot left empty is asked
    // for again at each paint that shows it.
    if (page.Empty() && FOnPageRequest) {
        QImage image;
        FOnPageRequest(this, Index, image);
        // The owner may have cleared the pages meanwhile.
        if (Index < PageCount() && !image.isNull())
            FPages[size_t(Index)].Image = image;
    }
    return FPages[size_t(Index)];
}

// --- Page size

void TNicePreview::SetPreviewSize(int APageWidth, int APageHeight)
{
    // At least 1, because ZoomFactor divides by both sizes. The new size shows at the next layout;
    // none is started here.
    FPageWidth = qMax(1, APageWidth);
    FPageHeight = qMax(1, APageHeight);
}

void TNicePreview::ReadPrinterConfig(const QPrinter *Printer)
{
    if (Printer) {
        const QSizeF points = Printer->pageLayout().fullRect(QPageLayout::Point).size();
        if (!points.isEmpty()) {
            // A point is 1/72 inch. A4 is 595 x 842 points, which gives 595 * 96 / 72 = 793 by
            // 1123 pixels.
            SetPreviewSize(qRound(points.width() * kScreenDpi / 72), qRound(points.height() * kScreenDpi / 72));
            return;
        }
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
        // The resolution chosen here does not affect the result, as the page size is read in
        // points.
        QPrinter printer(info, QPrinter::ScreenResolution);
        const QSizeF points = printer.pageLayout().fullRect(QPageLayout::Point).size();
        if (!points.isEmpty()) {
            SetPreviewSize(qRound(points.width() * kScreenDpi / 72), qRound(points.height() * kScreenDpi / 72));
            return;
        }
    }
    // 3060 / 360 = 8.5 inches, times 96 gives 816; 3960 / 360 = 11 inches gives 1056. These equal
    // the initial values of FPageWidth and FPageHeight.
    SetPreviewSize(qRound(double(kFallbackPrinterWidth) / kFallbackPrinterDpi * kScreenDpi),
                   qRound(double(kFallbackPrinterHeight) / kFallbackPrinterDpi * kScreenDpi));
}

// --- Updates

void TNicePreview::BeginUpdate()
{
    ++FUpdateCount;
}

void TNicePreview::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored. After two BeginUpdate calls the first
    // EndUpdate lowers the count to 1 and returns, and the second goes on.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    // This is only the starting position: Layout then moves to the anchor if there is one, and to
    // the row of the remembered page if that is not page 0.
    FLayingOut = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    FLayingOut = false;
    Layout();
    viewport()->update();
}

// --- Zoom

QSize TNicePreview::ClientSize() const
{
    // The size the viewport would have with both bars hidden. It does not change as bars come and
    // go, so a layout cannot alter its own input.
    return maximumViewportSize();
}

// Each rule takes off the width of a vertical bar and the gaps around the pages: 20 for one page,
// 30 for two, 50 for four. With a width of 853, a bar of 17 and a page of 816, fit to width gives
// (853 - 17 - 20) / 816 = 1. A tiny window can give a negative result, which Layout raises to its
// minimum.
double TNicePreview::ZoomFactor(TZoomMode Mode) const
{
    const QSize client = ClientSize();
    const double W = client.width(), H = client.height();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const double PW = FPageWidth, PH = FPageHeight;
    switch (Mode) {
    case zmFitToWidth:
        return (W - bar - 20) / PW;
    case zmWholePage:
        return std::min((H - bar - 20) / PH, (W - bar - 20) / PW);
    case zmTwoPages:
        return (W - bar - 30) / 2 / PW;
    case zmFourPages:
        return (W - bar - 50) / 4 / PW;
    default:
        return 1;
    }
}

void TNicePreview::LoadZoom(TZoomMode Mode)
{
    switch (Mode) {
    case zmFitToWidth:
        ViewFitToWidth();
        break;
    case zmActualSize:
        ViewActualSize();
        break;
    case zmWholePage:
        ViewWholePage();
        break;
    case zmTwoPages:
        ViewTwoPage();
        break;
    case zmFourPages:
        ViewFourPage();
        break;
    // zmCustom has no rule to apply, so the magnification stays as it is.
    default:
        break;
    }
}

void TNicePreview::ApplyZoom(TZoomMode Mode)
{
    // The rule is set before SetMagnification, because the layout started there computes the
    // magnification from FLastZoom again.
    FLastZoom = Mode;
    FIsWholePage = Mode == zmWholePage;
    SetMagnification(ZoomFactor(Mode));
    // SetMagnification returns early when the value is unchanged or out of range, yet the column
    // count may still differ, as when whole page turns on at the same magnification.
    Layout();
}

void TNicePreview::ViewFitToWidth()
{
    ApplyZoom(zmFitToWidth);
}

void TNicePreview::ViewActualSize()
{
    ApplyZoom(zmActualSize);
}

void TNicePreview::ViewWholePage()
{
    ApplyZoom(zmWholePage);
}

void TNicePreview::ViewTwoPage()
{
    ApplyZoom(zmTwoPages);
}

void TNicePreview::ViewFourPage()
{
    ApplyZoom(zmFourPages);
}

void TNicePreview::SetMagnification(double Value)
{
    // Written as a negated range test so that NaN is refused too. An accepted value lasts only
    // while FLastZoom is zmCustom; under another rule Layout replaces it.
    if (!(Value > MinMagnification && Value < MaxMagnification) || Value == FMagnification)
        return;
    FMagnification = Value;
    // With no anchor, the top middle of the current page is used. Anchor coordinates are page
    // pixels at magnification 1, so they stay valid at any zoom.
    if (FPageAnchor.Page == -1 && FPageIndex >= 0)
        FPageAnchor = TPageAnchor{FPageIndex, FPageWidth / 2, 0};
    Layout();
    viewport()->update();
}

// --- Geometry

int TNicePreview::PageW() const
{
    return qMax(1, qRound(FPageWidth * FMagnification));
}

int TNicePreview::PageH() const
{
    return qMax(1, qRound(FPageHeight * FMagnification));
}

int TNicePreview::HorzOffset() const
{
    return horizontalScrollBar()->value();
}

int TNicePreview::VertOffset() const
{
    return verticalScrollBar()->value();
}

// A cell is a page with its gap on the left and above. With two columns and pages of 408 x 528,
// index 3 is in column 1, row 1, so unscrolled and with FDeltaX 0 it starts at 418 + 10 = 428, 538
// + 10 = 548.
QRect TNicePreview::PageRect(int Index) const
{
    const int w = PageW(), h = PageH();
    const int cols = qMax(1, FPageCol);
    return QRect((Index % cols) * (w + PageGap) + PageGap + FDeltaX - HorzOffset(),
                 (Index / cols) * (h + PageGap) + PageGap - VertOffset(), w, h);
}

int TNicePreview::PageAt(const QPoint &Point) const
{
    const int w = PageW(), h = PageH();
    const int cols = qMax(1, FPageCol);
    const int x = Point.x() + HorzOffset() - FDeltaX;
    const int y = Point.y() + VertOffset();
    const int col = FloorDiv(x, w + PageGap);
    const int row = FloorDiv(y, h + PageGap);
    const int index = col + row * cols;
    // The column is checked by itself: with two columns, a point right of the first row has column
    // 2 and would otherwise pass for page 2, the first of the next row.
    if (col < 0 || col >= cols || row < 0 || index >= PageCount())
        return -1;
    // The cell includes its gap, so the rectangle decides whether the point is on the page.
    return PageRect(index).contains(Point) ? index : -1;
}

void TNicePreview::Layout()
{
    if (FUpdateCount > 0)
        return;
    const int remembered = FPageIndex;
    FLayingOut = true;
    if (FPages.empty()) {
        FPageIndex = -1;
        FPageRow = 0;
        FDeltaX = 0;
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
        FLayingOut = false;
        DoChange();
        return;
    }
    // Reset to 0 so that SetPageIndex below sees a change for a later page and scrolls to its row
    // in the new layout.
    FPageIndex = 0;
    if (FLastZoom != zmCustom)
        FMagnification = std::max(ZoomFactor(FLastZoom), kSmallestLayoutMagnification);
    const int w = PageW(), h = PageH();
    const QSize client = ClientSize();
    const int W = client.width(), H = client.height();
    FPageCol = 1;
    // r is the width left beside the columns counted so far. With W = 1200 and w = 408 it starts
    // at 772, which takes a second column, then 354 is too little for a third.
    for (int r = W - (w + 20); r > w + PageGap; r -= w + PageGap)
        ++FPageCol;
    if (FIsWholePage)
        FPageCol = 1;
    // Rounds up, so that a part-filled last row counts: 5 pages in 2 columns give (5 + 1) / 2 = 3.
    FPageRow = (PageCount() + FPageCol - 1) / FPageCol;
    const int TW = (w + PageGap) * FPageCol + PageGap;
    const int TH = FPageRow * (h + PageGap) + PageGap;
    // The room left when the bars that are needed are shown.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Each bar takes room from the other direction, so the vertical one is tested again once the
    // horizontal one is known. That second test can turn it on only when the horizontal bar is
    // already on, so the result is settled.
    bool vertical = TH > H;
    bool horizontal = TW > W - (vertical ? bar : 0);
    vertical = TH > H - (horizontal ? bar : 0);
    const int Wc = W - (vertical ? bar : 0);
    const int Hc = H - (horizontal ? bar : 0);
    FDeltaX = std::max(0, (Wc - TW) / 2);
    const int maxH = std::max(0, TW - Wc);
    const int maxV = std::max(0, TH - Hc);
    int hpos = std::clamp(HorzOffset(), 0, maxH);
    int vpos = std::clamp(VertOffset(), 0, maxV);
    if (FPageAnchor.Page >= 0) {
        const double m = FMagnification;
        hpos = horizontal ? std::clamp((w + PageGap) * (FPageAnchor.Page % FPageCol) + qRound(FPageAnchor.X * m) -
                                           Wc / 2 + PageGap,
                                       0, maxH)
                          : 0;
        // Aims to put the anchor in the middle of the view. Page 3 in two columns with h = 528, Y
        // = 400 and m = 0.5 lies at 538 + 200 + 10 = 748; with Hc = 600 the bar goes to 448.
        vpos = vertical ? std::clamp((h + PageGap) * (FPageAnchor.Page / FPageCol) + qRound(FPageAnchor.Y * m) -
                                         Hc / 2 + PageGap,
                                     0, maxV)
                        : 0;
    }
    // The range comes before the value, as a scroll bar limits its value to the range it has at
    // that moment.
    horizontalScrollBar()->setRange(0, maxH);
    horizontalScrollBar()->setPageStep(std::max(1, Wc));
    horizontalScrollBar()->setValue(hpos);
    verticalScrollBar()->setRange(0, maxV);
    verticalScrollBar()->setPageStep(std::max(1, Hc));
    verticalScrollBar()->setValue(vpos);
    FLayingOut = false;
    // For a page other than 0 this sets the vertical position to the top of its row, in place of
    // vpos. Fewer pages than before lead to the last one.
    if (remembered >= 0)
        SetPageIndex(std::min(remembered, PageCount() - 1));
    DoChange();
    viewport()->update();
}

void TNicePreview::DoChange()
{
    if (FOnChange)
        FOnChange(this);
}

// --- Position

void TNicePreview::SetPageIndex(int Value)
{
    if (FPages.empty())
        return;
    Value = std::clamp(Value, 0, PageCount() - 1);
    // Setting the current page again does not scroll back to its row.
    if (Value == FPageIndex)
        return;
    FPageIndex = Value;
    // A user scroll here would run MostVisiblePage, which could pick another page of the same row
    // and undo the index just set.
    FLayingOut = true;
    // The page's row at the top, with the gap above it, as the first row
    // stands after a layout.
    verticalScrollBar()->setValue((Value / qMax(1, FPageCol)) * (PageH() + PageGap));
    FLayingOut = false;
    viewport()->update();
    DoChange();
}

int TNicePreview::MostVisiblePage() const
{
    if (FPages.empty())
        return -1;
    const QRect view = viewport()->rect();
    const int cols = qMax(1, FPageCol);
    const int rowHeight = PageH() + PageGap;
    // Only the rows near the view are measured, with one spare on each side, so the cost does not
    // grow with the number of pages.
    const int firstRow = std::max(0, VertOffset() / rowHeight - 1);
    const int lastRow = (VertOffset() + view.height()) / rowHeight + 1;
    int best = -1;
    qint64 bestArea = -1;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int col = 0; col < cols; ++col) {
            const int index = row * cols + col;
            // The last row may be part-filled, so the search ends at the first missing page.
            if (index >= PageCount())
                return best < 0 ? std::min(FPageIndex, PageCount() - 1) : best;
            const QRect visible = PageRect(index).intersected(view);
            const qint64 area = visible.isEmpty() ? 0 : qint64(visible.width()) * visible.height();
            // A strict comparison gives a tie to the lower index. Starting from -1 lets the first
            // page measured win even when none of it is visible.
            if (area > bestArea) {
                best = index;
                bestArea = area;
            }
        }
    return best;
}

void TNicePreview::ScrollChanged(bool Vertical)
{
    const int page = MostVisiblePage();
    // Set directly, since SetPageIndex would snap the view to the top of the row in the middle of
    // a scroll.
    if (page >= 0)
        FPageIndex = page;
    viewport()->update();
    if (Vertical)
        DoChange();
}

void TNicePreview::Scroll(int Change)
{
    QScrollBar *bar = verticalScrollBar();
    const int old = bar->value();
    // The flag keeps scrollContentsBy, and with it OnChange, out of this move, so the current page
    // is updated here instead.
    FLayingOut = true;
    bar->setValue(std::clamp(old + Change, 0, bar->maximum()));
    FLayingOut = false;
    if (bar->value() != old) {
        const int page = MostVisiblePage();
        if (page >= 0)
            FPageIndex = page;
        viewport()->update();
    }
}

void TNicePreview::scrollContentsBy(int Dx, int Dy)
{
    // The base class is not called and no pixels are shifted: ScrollChanged repaints the whole
    // view at the new offsets.
    if (FLayingOut)
        return;
    ScrollChanged(Dy != 0);
    (void)Dx;
}

// --- Mode and look

void TNicePreview::SetPreviewMode(TPreviewMode Value)
{
    FPreviewMode = Value;
    switch (Value) {
    case pmDrag:
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case pmZoomIn:
        viewport()->setCursor(ZoomCursor("zoomin"));
        // Both magnifiers leave the zoom rule; otherwise the next layout would put back the
        // magnification the rule gives.
        FLastZoom = zmCustom;
        break;
    case pmZoomOut:
        viewport()->setCursor(ZoomCursor("zoomout"));
        FLastZoom = zmCustom;
        break;
    default:
        viewport()->unsetCursor();
        break;
    }
    DoChange();
}

void TNicePreview::SetShadowColor(const QColor &Value)
{
    FShadowColor = Value;
    viewport()->update();
}

void TNicePreview::SetSmallChange(int Value)
{
    FSmallChange = Value;
    horizontalScrollBar()->setSingleStep(Value);
    verticalScrollBar()->setSingleStep(Value);
}

void TNicePreview::SetLargeChange(int Value)
{
    FLargeChange = Value;
}

// --- Events

void TNicePreview::resizeEvent(QResizeEvent *Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    // A new window size changes what the zoom rules give and how many columns fit.
    GuardedCall([this] { Layout(); });
}

void TNicePreview::paintEvent(QPaintEvent *)
{
    if (FUpdateCount > 0)
        return;
    QPainter painter(viewport());
    const QRect view = viewport()->rect();
    painter.fillRect(view, palette().color(QPalette::Dark));
    const QColor frame = CurrentGuiSkin().Color(QStringLiteral("PreviewPageFrame"), 0, QColor(0x80, 0x80, 0x80));
    for (int i = 0; i < PageCount(); ++i) {
        const QRect rect = PageRect(i);
        // Tops never decrease with the index, so no later page can be visible.
        if (rect.top() > view.bottom())
            break;
        // The shadow reaches 4 pixels past the right and bottom edges, so a page just out of view
        // may still have some of it to draw.
        if (!rect.adjusted(0, 0, 5, 5).intersects(view))
            continue;
        painter.fillRect(rect, Qt::white);
        painter.fillRect(QRect(rect.right() + 1, rect.top() + 4, 4, rect.height()), FShadowColor);
        painter.fillRect(QRect(rect.left() + 4, rect.bottom() + 1, rect.width(), 4), FShadowColor);
        // A page that cannot be drawn says so: a white page would pass for
        // an empty page of the document. Nothing may leave a paint event.
        bool drawn = false;
        try {
            drawn = DrawPage(painter, i, rect);
        } catch (...) {
            drawn = false;
        }
        if (!drawn)
            DrawPageNotShown(painter, rect);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        // drawRect covers one pixel more than the width and height. A page from 10 to 109 gets
        // lines at 9 and 110, so the frame lies just outside and hides nothing of the page.
        painter.drawRect(rect.adjusted(-1, -1, 0, 0));
    }
}

bool TNicePreview::DrawPage(QPainter &Painter, int Index, const QRect &Rect)
{
    const TPage &page = PageItem(Index);
    // Asked for and not given: the page could not be made.
    if (page.Empty())
        return !FOnPageRequest;
    QSizeF size;
    if (page.Picture)
        size = page.Picture->boundingRect().size();
    else if (!page.Image.isNull())
        size = page.Image.size();
    if (size.isEmpty())
        return true;
    // Scaled to fit the page's rectangle, its proportions kept, centred.
    const QSizeF fitted = size.scaled(Rect.size(), Qt::KeepAspectRatio);
    const QRectF target(Rect.left() + (Rect.width() - fitted.width()) / 2,
                        Rect.top() + (Rect.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    // Saved and restored so that the clip and scale do not reach the frame or the next page.
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.setClipRect(Rect);
    if (page.Picture) {
        // Moved before scaling, as the offset is in view pixels and would otherwise be scaled too.
        Painter.translate(target.topLeft());
        Painter.scale(target.width() / size.width(), target.height() / size.height());
        Painter.drawPicture(0, 0, *page.Picture);
    } else {
        Painter.drawImage(target, page.Image);
    }
    Painter.restore();
    return true;
}

void TNicePreview::DrawPageNotShown(QPainter &Painter, const QRect &Rect)
{
    Painter.save();
    Painter.setClipRect(Rect);
    Painter.setPen(CurrentGuiSkin().Color(QStringLiteral("ErrorText"), 0, Qt::red));
    Painter.drawText(Rect.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     Tr("This page cannot be shown"));
    Painter.restore();
}

void TNicePreview::mousePressEvent(QMouseEvent *Event)
{
    setFocus(Qt::MouseFocusReason);
    if (Event->button() != Qt::LeftButton)
        return;
    GuardedCall([this, Event] {
        const QPoint point = Event->position().toPoint();
        const int w = PageW(), h = PageH();
        const int x = point.x() + HorzOffset() - FDeltaX;
        const int y = point.y() + VertOffset();
        const int col = FloorDiv(x, w + PageGap);
        const int row = FloorDiv(y, h + PageGap);
        const int page = col + row * qMax(1, FPageCol);
        const double m = FMagnification;
        // Turns the view point into page pixels at magnification 1. In the second column with w =
        // 408 and m = 0.5, x = 628 gives (628 - 418 - 10) / 0.5 = 400.
        const int ax = qRound((x - col * (w + PageGap) - PageGap) / m);
        const int ay = qRound((y - row * (h + PageGap) - PageGap) / m);
        if (col < 0 || col >= qMax(1, FPageCol) || row < 0 || page >= PageCount() || ax < 0 || ax > FPageWidth ||
            ay < 0 || ay > FPageHeight) {
            // A click beside the pages forgets the anchor and starts neither a drag nor a zoom.
            FPageAnchor = TPageAnchor();
            return;
        }
        FPageAnchor = TPageAnchor{page, ax, ay};
        SetPageIndex(page);
        switch (FPreviewMode) {
        case pmDrag:
            FIsDragging = true;
            FLastPoint = point;
            // Read after SetPageIndex, which may have scrolled; an earlier value would make the
            // view jump at the first mouse move.
            FLastOffset = QPoint(HorzOffset(), VertOffset());
            viewport()->setCursor(Qt::ClosedHandCursor);
            break;
        case pmZoomIn:
            // Whole page forces a single column; with it off, Layout may place as many as fit.
            FIsWholePage = false;
            // The limits themselves are refused by SetMagnification, so from 4.95 the capped value
            // 5.0 changes nothing.
            SetMagnification(std::min(FMagnification + 0.1, MaxMagnification));
            break;
        case pmZoomOut:
            SetMagnification(std::max(FMagnification - 0.1, MinMagnification));
            break;
        default:
            break;
        }
    });
}

void TNicePreview::mouseMoveEvent(QMouseEvent *Event)
{
    if (!FIsDragging)
        return;
    GuardedCall([this, Event] {
        // Measured from the press point and added to the offset at the press, so limits met on the
        // way add up to no drift. Pressing at y = 300 and moving to 250 scrolls down by 50.
        const QPoint delta = FLastPoint - Event->position().toPoint();
        const int oldV = VertOffset();
        const int oldH = HorzOffset();
        // Both bars move under the flag, so a diagonal drag gives one ScrollChanged instead of
        // two.
        FLayingOut = true;
        horizontalScrollBar()->setValue(std::clamp(FLastOffset.x() + delta.x(), 0, horizontalScrollBar()->maximum()));
        verticalScrollBar()->setValue(std::clamp(FLastOffset.y() + delta.y(), 0, verticalScrollBar()->maximum()));
        FLayingOut = false;
        if (VertOffset() != oldV || HorzOffset() != oldH)
            ScrollChanged(VertOffset() != oldV);
    });
}

void TNicePreview::mouseReleaseEvent(QMouseEvent *)
{
    if (FIsDragging) {
        FIsDragging = false;
        // The mode may have changed during the drag and set its own cursor, which must then stay.
        if (FPreviewMode == pmDrag)
            viewport()->setCursor(Qt::OpenHandCursor);
    }
}

void TNicePreview::contextMenuEvent(QContextMenuEvent *Event)
{
    // The pointer becomes null by itself when the menu is deleted elsewhere.
    if (FPopupMenu)
        FPopupMenu->popup(Event->globalPos());
}

void TNicePreview::wheelEvent(QWheelEvent *Event)
{
    // One notch (120) moves the pages by 120 pixels.
    QScrollBar *bar = verticalScrollBar();
    // A positive delta scrolls up. FLayingOut is not set, so this counts as a user scroll and
    // updates the current page.
    bar->setValue(std::clamp(bar->value() - Event->angleDelta().y(), 0, bar->maximum()));
    // Accepted even at the end of the range, so that a parent widget does not scroll instead.
    Event->accept();
}
