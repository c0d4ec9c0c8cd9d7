#pragma once
// The paged preview control: a scrollable view that lays out a list of
// pages side by side and in rows at a chosen magnification, draws each page
// from its picture, lets the user scroll, drag with a hand and zoom with the
// magnifiers, and asks its owner for the pages it has not got yet. The PDF
// preview and the print preview show their pages in it. GUI thread only.
#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPicture>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;

class QPainter;

enum TPreviewMode { pmNormal = 0, pmDrag = 1, pmZoomIn = 2, pmZoomOut = 3 };
enum TZoomMode { zmFitToWidth = 0, zmActualSize, zmWholePage, zmTwoPages, zmFourPages, zmCustom };

// The page point that zooming keeps in view; Page -1 for none.
struct TPageAnchor
{
    int Page = -1;
    int X = 0;
    int Y = 0;
};

// (Sender): the layout, the page, the vertical scroll position or the mode
// changed.
using TPreviewChangeEvent = std::function<void(QObject *Sender)>;
// (Sender, Index, Page): asked for page Index (from 0) whose slot is empty;
// a picture left in Page becomes the page, a null one leaves the slot empty
// and the page shows that it cannot be shown (as when the request raises).
using TPageRequestEvent = std::function<void(QObject *Sender, int Index, QImage &Page)>;

class TNicePreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Magnifications are kept strictly between these.
    static constexpr double MinMagnification = 0.1;
    static constexpr double MaxMagnification = 5.0;
    static constexpr int PageGap = 10;

    explicit TNicePreview(QWidget *Parent = nullptr);
    ~TNicePreview() override;

    // --- Pages
    // Drops every page: no page index, scrolled to the top.
    void Clear();
    // Appends a page drawn in code: the painter draws on a picture of the
    // page size until EndPage (the preview owns it).
    QPainter *BeginPage();
    void EndPage();
    // The last page when it was drawn with BeginPage; none otherwise.
    const QPicture *CurrentPage() const;
    // Ends the page being drawn and puts Page (a rendered picture) in its
    // place; a null picture leaves an empty slot, asked for when shown.
    void SetStream(const QImage &Page);
    // Puts a picture into slot Page (from 0) and repaints.
    void SetPageStream(int Page, const QImage &Image);
    int PageCount() const { return int(FPages.size()); }
    // Whether slot Index holds a page (drawn or rendered).
    bool HasPage(int Index) const;

    // --- Page size, in pixels at magnification 1
    void SetPreviewSize(int APageWidth, int APageHeight);
    // The page size of Printer (else the default printer) at the screen's
    // resolution; without a printer, letter size (8.5 x 11 inches).
    void ReadPrinterConfig(const QPrinter *Printer = nullptr);
    int PageWidth() const { return FPageWidth; }
    int PageHeight() const { return FPageHeight; }

    // --- Updates: layout and painting wait while updates are suspended;
    // the outermost EndUpdate scrolls to the top and lays out.
    void BeginUpdate();
    void EndUpdate();

    // --- Zoom
    void ViewFitToWidth();
    void ViewActualSize();
    void ViewWholePage();
    void ViewTwoPage();
    void ViewFourPage();
    void LoadZoom(TZoomMode Mode);
    double Magnification() const { return FMagnification; }
    // Ignored unless strictly between MinMagnification and MaxMagnification
    // and different from the current one; keeps the anchored point in view.
    void SetMagnification(double Value);
    TZoomMode LastZoom() const { return FLastZoom; }
    void SetLastZoom(TZoomMode Value) { FLastZoom = Value; }
    bool IsWholePage() const { return FIsWholePage; }
    void SetIsWholePage(bool Value) { FIsWholePage = Value; }
    // The magnification of a zoom mode in the current window.
    double ZoomFactor(TZoomMode Mode) const;

    // --- Position
    // The current page (from 0; -1 without pages). Setting it scrolls to
    // the page's row, the gap above it in view. Scrolling by the user makes the page that fills most
    // of the view the current one.
    int PageIndex() const { return FPageIndex; }
    void SetPageIndex(int Value);
    // Moves the vertical position by Change pixels (no OnChange).
    void Scroll(int Change);
    int HorzOffset() const;
    int VertOffset() const;
    int PageCol() const { return FPageCol; }
    int PageRow() const { return FPageRow; }
    TPageAnchor PageAnchor() const { return FPageAnchor; }
    // Page Index's rectangle in the view's coordinates.
    QRect PageRect(int Index) const;
    // The page under a point of the view, -1 for none (gaps included).
    int PageAt(const QPoint &Point) const;

    // --- Mouse mode, look and events
    TPreviewMode PreviewMode() const { return FPreviewMode; }
    void SetPreviewMode(TPreviewMode Value);
    QString Title() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }
    QColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(const QColor &Value);
    int SmallChange() const { return FSmallChange; }
    void SetSmallChange(int Value);
    int LargeChange() const { return FLargeChange; }
    void SetLargeChange(int Value);
    // Print margins in pixels.
    int MarginLeft = 96;
    int MarginTop = 96;
    int MarginRight = 96;
    int MarginBottom = 96;
    // The context menu (not owned).
    void SetPopupMenu(QMenu *Menu) { FPopupMenu = Menu; }
    void SetOnChange(TPreviewChangeEvent Event) { FOnChange = std::move(Event); }
    void SetOnPageRequest(TPageRequestEvent Event) { FOnPageRequest = std::move(Event); }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;

private:
    struct TPage
    {
        std::unique_ptr<QPicture> Picture; // drawn with BeginPage
        QImage Image;                      // rendered
        bool Empty() const { return !Picture && Image.isNull(); }
    };

    void Layout();
    // Makes Mode the zoom rule and applies it.
    void ApplyZoom(TZoomMode Mode);
    void DoChange();
    // The page that fills most of the view; -1 without pages.
    int MostVisiblePage() const;
    void ScrollChanged(bool Vertical);
    // False when the page could not be made (its request gave nothing).
    bool DrawPage(QPainter &Painter, int Index, const QRect &Rect);
    void DrawPageNotShown(QPainter &Painter, const QRect &Rect);
    TPage &PageItem(int Index);
    QSize ClientSize() const;
    int PageW() const;
    int PageH() const;

    std::vector<TPage> FPages;
    std::unique_ptr<QPainter> FLastCanvas; // draws on the last page until EndPage
    int FSmallChange = 5;
    int FLargeChange = 20;
    int FPageCol = 1;
    int FPageRow = 0;
    int FDeltaX = 0;
    bool FIsDragging = false;
    QPoint FLastPoint;
    QPoint FLastOffset;
    int FPageIndex = -1;
    int FPageWidth = 816;
    int FPageHeight = 1056;
    QString FTitle = QStringLiteral("Printing ...");
    double FMagnification = 1.0;
    TPageAnchor FPageAnchor;
    TPreviewMode FPreviewMode = pmNormal;
    TZoomMode FLastZoom = zmFitToWidth;
    bool FIsWholePage = false;
    int FUpdateCount = 0;
    bool FLayingOut = false; // scroll bar moves of the layout are no user scrolls
    QColor FShadowColor = Qt::black;
    QPointer<QMenu> FPopupMenu;
    TPreviewChangeEvent FOnChange;
    TPageRequestEvent FOnPageRequest;
};
