/*
 * Shows a PDF page by page in a view with navigation and zoom controls, and prints chosen pages of
 * it on a QPrinter. Open loads the file and gives the view one empty page per PDF page; the view
 * then asks for each image through a callback, which renders it from the loaded PDF. Buttons, menu
 * keys and the page field all end in GoToPage, and ViewChange brings the controls back in line
 * with the view. The slider holds tenths of the magnification and is moved with its signals
 * blocked. Printing renders the pages anew and closes the PDF, so Open must run again before
 * another print.
 */
#include "print/frPrintPreview.h"

#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "RangeSplit.h"
#include "framework/SVGImageMan.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Pages are rendered for the screen at this resolution (logical pixels).
constexpr double kScreenDpiPrintPreview = 96;
// Printed pages are rendered at the printer's resolution, at most this.
constexpr int kMaxPrintDpi = 300;

// Builds an action that belongs to the page view rather than to the menu, so its key works while
// the menu is closed. With Visible false the action has a key but no menu entry. OnClick is
// captured by value because the reference ends with this call, long before the action is
// triggered.
QAction *AddViewItem(QWidget *View, QMenu *Menu, const QString &Caption, const QString &Name,
                     const QKeySequence &Shortcut, const std::function<void()> &OnClick, bool Visible = true)
{
    QAction *item = AddMenuItem(View, nullptr, Caption, Name, Shortcut, [OnClick] { GuardedCall(OnClick); });
    // The shortcuts work while the page view has the focus, as the menu's
    // own keys.
    item->setShortcutContext(Qt::WidgetShortcut);
    View->addAction(item);
    if (Visible)
        Menu->addAction(item);
    return item;
}

} // namespace

TPrintPreviewFrame::TPrintPreviewFrame(QWidget *Parent) : TCommonFrame(Parent)
{
    setObjectName(QStringLiteral("PrintPreviewFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FView = new TNicePreview(this);
    layout->addWidget(FView, 1);

    FToolbar = new QToolBar(this);
    FToolbar->setObjectName(QStringLiteral("tbNavigation"));
    FToolbar->setIconSize(QSize(24, 24));
    FToolbar->setMovable(false);
    layout->addWidget(FToolbar);
    FPrev = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Previous page"), QStringLiteral("miPrev"));
    FPrev->setIcon(ToolbarIcon(QStringLiteral("previous")));
    FPage = new QLineEdit(FToolbar);
    FPage->setObjectName(QStringLiteral("edPage"));
    FPage->setFixedWidth(40);
    FPage->setAlignment(Qt::AlignCenter);
    FPage->setValidator(new QIntValidator(0, 999999, FPage));
    SetTranslationIgnored(FPage);
    FToolbar->addWidget(FPage);
    FPages = new QLabel(QStringLiteral("/ 1"), FToolbar);
    FPages->setObjectName(QStringLiteral("liPages"));
    FPages->setContentsMargins(6, 0, 6, 0);
    SetTranslationIgnored(FPages);
    FToolbar->addWidget(FPages);
    FNext = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Next page"), QStringLiteral("miNext"));
    FNext->setIcon(ToolbarIcon(QStringLiteral("next")));
    auto *spacer = new QWidget(FToolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FToolbar->addWidget(spacer);
    FZoomLabel = new QLabel(FToolbar);
    FZoomLabel->setObjectName(QStringLiteral("liZoom"));
    // Room for four digits is reserved, so going from "90%" to "110%" does not shift the buttons
    // beside the label.
    FZoomLabel->setMinimumWidth(QFontMetrics(FZoomLabel->font()).horizontalAdvance(QStringLiteral("0000%")));
    FZoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTranslationIgnored(FZoomLabel);
    FToolbar->addWidget(FZoomLabel);
    FZoomOut = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Zoom out"), QStringLiteral("miZoomOut"));
    FZoomOut->setIcon(ToolbarIcon(QStringLiteral("zoomout")));
    FZoomBar = new QSlider(Qt::Horizontal, FToolbar);
    FZoomBar->setObjectName(QStringLiteral("tbZoom"));
    // Only a starting range: Open raises the minimum to 1, and ZoomBarFollows and resizeEvent set
    // the upper end from the real zoom.
    FZoomBar->setRange(-100, 100);
    FZoomBar->setTickPosition(QSlider::NoTicks);
    FZoomBar->setFixedWidth(120);
    FToolbar->addWidget(FZoomBar);
    FZoomIn = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Zoom in"), QStringLiteral("miZoomIn"));
    FZoomIn->setIcon(ToolbarIcon(QStringLiteral("zoomin")));
    FZoomToFit = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Whole page"), QStringLiteral("miZoomToFit"));
    FZoomToFit->setIcon(ToolbarIcon(QStringLiteral("wholepage")));

    connect(FPrev, &QAction::triggered, this, [this] { GuardedCall([this] { PrevPage(); }); });
    connect(FNext, &QAction::triggered, this, [this] { GuardedCall([this] { NextPage(); }); });
    connect(FZoomIn, &QAction::triggered, this, [this] { GuardedCall([this] { ZoomIn(); }); });
    connect(FZoomOut, &QAction::triggered, this, [this] { GuardedCall([this] { ZoomOut(); }); });
    connect(FZoomToFit, &QAction::triggered, this, [this] { GuardedCall([this] { ZoomToFit(); }); });
    connect(FZoomBar, &QSlider::valueChanged, this, [this](int Value) { GuardedCall([this, Value] { ZoomBarMoved(Value); }); });
    connect(FPage, &QLineEdit::returnPressed, this,
            [this] { GuardedCall([this] { GoToPage(FPage->text().toInt()); }); });

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("pmView"));
    FPrint = AddViewItem(FView, FMenu, QStringLiteral("Print"), QStringLiteral("miPrint"), QKeySequence(Qt::Key_Return),
                         [this] { DoPrintRequest(); });
    // The same request under the platform's print key. It stays out of the menu, which thus shows
    // a single Print entry while both keys work.
    FPrint2 = AddViewItem(FView, FMenu, QStringLiteral("Print2"), QStringLiteral("miPrint2"), QKeySequence::Print,
                          [this] { DoPrintRequest(); }, false);
    FMenu->addSeparator();
    FPageUp = AddViewItem(FView, FMenu, QStringLiteral("Previous page"), QStringLiteral("miPageUp"),
                          QKeySequence(Qt::Key_PageUp), [this] { PrevPage(); });
    FPageDown = AddViewItem(FView, FMenu, QStringLiteral("Next page"), QStringLiteral("miPageDown"),
                            QKeySequence(Qt::Key_PageDown), [this] { NextPage(); });
    // Up and Down move the view by its large step and have no menu entry. ViewChange follows
    // because the scroll may have reached another page, which changes the page number and the
    // enabled buttons.
    FUp = AddViewItem(FView, FMenu, QStringLiteral("Up"), QStringLiteral("miUp"), QKeySequence(Qt::Key_Up),
                      [this] {
                          FView->Scroll(-FView->LargeChange());
                          ViewChange();
                      },
                      false);
    FDown = AddViewItem(FView, FMenu, QStringLiteral("Down"), QStringLiteral("miDown"), QKeySequence(Qt::Key_Down),
                        [this] {
                            FView->Scroll(FView->LargeChange());
                            ViewChange();
                        },
                        false);
    FMenu->addSeparator();
    // Escape closes the top-level window that holds this frame, not just the frame.
    FClose = AddViewItem(FView, FMenu, QStringLiteral("Close"), QStringLiteral("miClose2"), QKeySequence(Qt::Key_Escape),
                         [this] {
                             if (QWidget *holder = window())
                                 holder->close();
                         });
    FView->SetPopupMenu(FMenu);
    // Set only now because ViewChange touches the navigation actions, the page field and the zoom
    // bar, which must all exist before the view can report a change.
    FView->SetOnChange([this](QObject *) { ViewChange(); });
    FView->SetOnPageRequest([this](QObject *, int Index, QImage &Page) { ViewPageRequest(Index, Page); });
    TranslateComponent(this);
    ViewChange();
}

TPrintPreviewFrame::~TPrintPreviewFrame()
{
    // The view goes first: it must not ask for pages of a closed file.
    FView->SetOnChange(nullptr);
    // The view is a child widget, deleted by the QWidget base destructor after this class's own
    // members are gone. Without clearing the callbacks it could still call into a frame whose PDF
    // no longer exists.
    FView->SetOnPageRequest(nullptr);
}

void TPrintPreviewFrame::Translate()
{
    TCommonFrame::Translate();
    ShowZoomLabel();
}

// Replaces the shown document. The view is cleared even when loading fails, so no page of the
// previous file stays visible; Rebuild uses this with an empty name to blank the preview. The
// result tells only whether the file loaded, so a caller that needs pages must also check the page
// count.
bool TPrintPreviewFrame::Open(const QString &PDFFileName)
{
    FFileName = PDFFileName;
    Close();
    const bool opened = FPDF.LoadFromFile(PDFFileName) == 1;
    FView->BeginUpdate();
    FView->Clear();
    if (opened && FPDF.PageCount() > 0) {
        const QSizeF first = FPDF.PageSize(1);
        // The first page's size goes to the owner before the view reads the printer's
        // configuration, so a change the handler makes to the printer is already in place. When
        // Open runs inside TPrintForm::Rebuild, a change notice raised here starts no second
        // conversion, because FSettingsChanged is set.
        if (FOnAdjustSettings)
            FOnAdjustSettings(this, TPageSettings::Create(first.width(), first.height()));
        FView->ReadPrinterConfig(FPrinter);
        for (int page = 0; page < FPDF.PageCount(); ++page) {
            FView->BeginPage();
            // The empty image is a placeholder: the pixels come later through ViewPageRequest, so
            // this loop renders nothing, however long the document is.
            FView->SetStream(QImage());
            FView->EndPage();
        }
    }
    FView->EndUpdate();
    FPages->setText(QStringLiteral("/ ") + QString::number(FView->PageCount()));
    GoToPage(1);
    FView->ViewWholePage();
    // Position 0 or below would mean a magnification of zero or less in ZoomBarMoved.
    FZoomBar->setMinimum(1);
    ZoomBarFollows();
    return opened;
}

// Releases the PDF but leaves the view's page entries in place. A page request arriving afterwards
// finds nothing loaded and leaves its image untouched. TPrintForm calls this before it deletes the
// temporary file.
void TPrintPreviewFrame::Close()
{
    FPDF.Close();
}

void TPrintPreviewFrame::ViewPageRequest(int Index, QImage &Page)
{
    if (!FPDF.Loaded())
        return;
    // Rendered for the screen, at the size the page has at magnification 1.
    const qreal ratio = devicePixelRatioF();
    // The view counts pages from 0, the PDF from 1. On a screen with ratio 2, a page 8.5 inches
    // wide is rendered at 192 dpi to 1632 pixels; with the ratio stored in the image it still
    // measures 816 logical pixels, only sharper.
    Page = FPDF.RenderPage(Index + 1, kScreenDpiPrintPreview * ratio);
    if (!Page.isNull())
        Page.setDevicePixelRatio(ratio);
}

// N counts from 1 and is clamped to the document: with 5 pages, 0 gives the first page and 999 the
// fifth. The early return matters because clamping against zero pages would still yield index 0, a
// page that does not exist.
void TPrintPreviewFrame::GoToPage(int N)
{
    if (FView->PageCount() == 0)
        return;
    FView->SetPageIndex(std::max(0, std::min(N - 1, FView->PageCount() - 1)));
    ViewChange();
}

void TPrintPreviewFrame::NextPage()
{
    // The index counts from 0 and GoToPage from 1, hence the 2: index 0 asks for page 2. On the
    // last page the clamp keeps the view where it is.
    GoToPage(FView->PageIndex() + 2);
}

void TPrintPreviewFrame::PrevPage()
{
    // The current index is already the previous page's number: index 3 shows page 4 and asks for
    // page 3.
    GoToPage(FView->PageIndex());
}

// Single place where the controls are matched to the view, called after page moves and from the
// view's change callback. A negative index counts as no current page: both directions are disabled
// and the page field is blank.
void TPrintPreviewFrame::ViewChange()
{
    const int current = FView->PageIndex();
    const int count = FView->PageCount();
    const bool hasNext = current >= 0 && current < count - 1;
    const bool hasPrev = current > 0;
    FNext->setEnabled(hasNext);
    FPageDown->setEnabled(hasNext);
    FPrev->setEnabled(hasPrev);
    FPageUp->setEnabled(hasPrev);
    // Without pages there is nothing to zoom.
    for (QAction *item : {FZoomIn, FZoomOut, FZoomToFit})
        item->setEnabled(count > 0);
    FZoomBar->setEnabled(count > 0);
    FPage->setEnabled(count > 0);
    // A number being typed is not overwritten while the field has the focus; an emptied field is
    // filled again.
    if (!FPage->hasFocus() || FPage->text().isEmpty())
        FPage->setText(current >= 0 ? QString::number(current + 1) : QString());
    ZoomBarFollows();
}

void TPrintPreviewFrame::ZoomIn()
{
    FView->SetIsWholePage(false);
    FView->SetLastZoom(zmCustom);
    // One click is 0.1, which is one slider position, up to the view's maximum.
    FView->SetMagnification(std::min(FView->Magnification() + 0.1, TNicePreview::MaxMagnification));
    ZoomBarFollows();
}

void TPrintPreviewFrame::ZoomOut()
{
    FView->SetIsWholePage(false);
    FView->SetLastZoom(zmCustom);
    FView->SetMagnification(std::max(FView->Magnification() - 0.1, TNicePreview::MinMagnification));
    ZoomBarFollows();
}

void TPrintPreviewFrame::ZoomToFit()
{
    FView->ViewWholePage();
    ZoomBarFollows();
}

// Moves the slider to the view's zoom. The signals are blocked because valueChanged would run
// ZoomBarMoved, which ends whole-page mode and rounds the zoom to tenths: a fitted 0.76 shows as
// position 8 and would become 0.8.
void TPrintPreviewFrame::ZoomBarFollows()
{
    const int position = qRound(FView->Magnification() * 10);
    const QSignalBlocker block(FZoomBar);
    // A zoom beyond the bar's end widens the bar: it always shows the zoom.
    if (position > FZoomBar->maximum())
        FZoomBar->setMaximum(position);
    if (position < FZoomBar->minimum())
        FZoomBar->setMinimum(std::max(1, position));
    FZoomBar->setValue(position);
    ShowZoomLabel();
}

// Runs only when the slider moves with its signals on, as when the user drags it; position 15 sets
// magnification 1.5. The bar is already in place, so only the label is refreshed.
void TPrintPreviewFrame::ZoomBarMoved(int Position)
{
    FView->SetIsWholePage(false);
    FView->SetLastZoom(zmCustom);
    FView->SetMagnification(Position / 10.0);
    ShowZoomLabel();
}

void TPrintPreviewFrame::ShowZoomLabel()
{
    // Taken from the magnification itself, so it is finer than the slider: 1.25 reads 125% while
    // the bar stands at 13.
    FZoomLabel->setText(FView->PageCount() > 0 ? QString::number(qRound(FView->Magnification() * 100)) + u'%'
                                               : QString());
}

void TPrintPreviewFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonFrame::resizeEvent(Event);
    GuardedCall([this] {
        // The bar reaches about twice the zoom, and never below its start.
        const int maximum = qRound((FView->Magnification() - 0.1) * 10 * 2);
        const QSignalBlocker block(FZoomBar);
        // At zoom 0.8 the bar ends at 14, that is 1.4. For a very small zoom the formula can reach
        // zero or less, so the end is kept at least one step above the start. ZoomBarFollows then
        // widens the bar if the zoom still lies outside it.
        FZoomBar->setMaximum(std::max(FZoomBar->minimum() + 1, maximum));
        ZoomBarFollows();
    });
}

void TPrintPreviewFrame::DoPrintRequest()
{
    if (FOnPrintRequest)
        FOnPrintRequest(this);
}

// Turns the choice of pages into range text, shared by DoPrint and the PDF file printer. An empty
// result for any interval but the selected pages means the whole document. Without a current page,
// the current-page choice falls back to page 1.
QString TPrintPreviewFrame::PrintRanges(TPrintProperties::TPrintInterval Interval, const QString &SelectedPages) const
{
    switch (Interval) {
    case TPrintProperties::piCurrentPage:
        return QString::number(std::max(0, FView->PageIndex()) + 1);
    case TPrintProperties::piSelectedPages:
        return SelectedPages;
    default:
        return QString();
    }
}

// Prints the pages as images. Properties supplies only which pages; paper and resolution are taken
// from Printer as the caller set it up. On failure the reason goes to Error, which may be null,
// and the PDF stays loaded so that the user can try again.
bool TPrintPreviewFrame::DoPrint(QPrinter &Printer, const TPrintProperties &Properties, QString *Error)
{
    const TPrintProperties::TPrintInterval Interval = Properties.Interval();
    auto fail = [Error](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    if (!FPDF.Loaded() || FPDF.PageCount() < 1)
        return fail(Tr("There is no document to print"));
    QList<int> pages;
    const QString ranges = PrintRanges(Interval, Properties.SelectedPages());
    // Blank text stands for all pages unless the user chose to name pages; then it goes to the
    // range parser like other typed text.
    if (ranges.trimmed().isEmpty() && Interval != TPrintProperties::piSelectedPages) {
        for (int page = 1; page <= FPDF.PageCount(); ++page)
            pages.append(page);
    } else {
        TRangeSplit split(FPDF.PageCount());
        QString reason;
        if (!split.TryAnalize(ranges, &reason))
            return fail(Tr("The pages to print cannot be read:") + u' ' + reason);
        pages = split.ChosenPages();
        if (pages.isEmpty())
            return fail(Tr("The pages to print name no page of the document"));
    }
    QPainter painter;
    if (!painter.begin(&Printer))
        return fail(Tr("The printer cannot be used"));
    // A 600 dpi printer gets images at 300 dpi, a 150 dpi one at 150. The area below stays in full
    // printer pixels, so drawImage scales the smaller image up.
    const int dpi = std::min(Printer.resolution(), kMaxPrintDpi);
    const QRectF area = Printer.pageLayout().paintRectPixels(Printer.resolution());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first page, so a new one is started only between pages.
        if (i > 0 && !Printer.newPage()) {
            painter.end();
            return fail(Tr("The printer cannot be used"));
        }
        const QImage image = FPDF.RenderPage(pages[i], dpi);
        if (image.isNull())
            continue;
        // Each page fitted to the printable area, its proportions kept,
        // centred.
        const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        // Offsets count from the corner of the printable area, where the painter's origin lies
        // unless the printer is set to full page. A 1000 x 2000 image in a 4800 x 6400 area
        // becomes 3200 x 6400, placed 800 from the left and 0 from the top.
        const QRectF target(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                            fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    painter.end();
    // The preview's file is closed after printing, as after a print job.
    Close();
    return true;
}
