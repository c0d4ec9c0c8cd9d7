/*
 * Loads a PDF, renders one page to an image and places it in a zoomable preview, or puts an error
 * text where the page would be. FileChanged drives the work: it clears the view, loads the file
 * and passes it to ShowPage, with ShowRepaired as the second way in through a mended temporary
 * copy. The page view and toolbar on one side and the error label on the other take turns:
 * ShowError hides the first two and HideError brings them back. That hidden state also decides
 * what the frame offers to the window's Tab ring. The toolbar's actions change only the view's
 * zoom state and do not load the file again.
 */
#include "preview/frPDFView.h"
#include "FileNameBytes.h"

#include "ClassMan.h"
#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"
#include "framework/dmHelp.h"
#include "preview/FocusMark.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Pages are rendered for the screen at this resolution (logical pixels).
constexpr double kScreenDpiPDFView = 96;

} // namespace

TPDFViewFrame::TPDFViewFrame(QWidget *Parent) : TInfoFrame(Parent)
{
    setObjectName(QStringLiteral("PDFViewFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FToolbar = new QToolBar(this);
    FToolbar->setObjectName(QStringLiteral("tb1"));
    FToolbar->setMovable(false);
    FToolbar->setIconSize(QSize(32, 32));
    FToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FToolbar->setMinimumHeight(57);
    layout->addWidget(FToolbar);
    FZoomIn = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Zoom In"), QStringLiteral("miZoomIn"));
    FZoomIn->setIcon(ToolbarIcon(QStringLiteral("zoomin")));
    FZoomOut = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Zoom Out"), QStringLiteral("miZoomOut"));
    FZoomOut->setIcon(ToolbarIcon(QStringLiteral("zoomout")));
    FToolbar->addSeparator();
    FActualSize = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Actual size"), QStringLiteral("miActualSize"));
    FActualSize->setIcon(ToolbarIcon(QStringLiteral("actualsize")));
    FFitToWidth = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Fit to width"), QStringLiteral("miFitToWidth"));
    FFitToWidth->setIcon(ToolbarIcon(QStringLiteral("fittowidth")));
    FWholePage = AddMenuItem(FToolbar, FToolbar, QStringLiteral("Whole page"), QStringLiteral("miWholePage"));
    FWholePage->setIcon(ToolbarIcon(QStringLiteral("wholepage")));
    FView = new TNicePreview(this);
    // The stretch of 1 gives the view the spare height, while the toolbar keeps its own.
    layout->addWidget(FView, 1);

    // The three standard views go straight to the preview control; the zoom steps go through this
    // frame because they must first leave the standard view.
    connect(FZoomIn, &QAction::triggered, this, [this] { GuardedCall([this] { ZoomIn(); }); });
    connect(FZoomOut, &QAction::triggered, this, [this] { GuardedCall([this] { ZoomOut(); }); });
    connect(FActualSize, &QAction::triggered, this, [this] { GuardedCall([this] { FView->ViewActualSize(); }); });
    connect(FFitToWidth, &QAction::triggered, this, [this] { GuardedCall([this] { FView->ViewFitToWidth(); }); });
    connect(FWholePage, &QAction::triggered, this, [this] { GuardedCall([this] { FView->ViewWholePage(); }); });
    // The buttons and the page are stops of the window's Tab ring, each
    // showing when it has the keys.
    for (QAction *action : {FZoomIn, FZoomOut, FActualSize, FFitToWidth, FWholePage})
        TFocusMark::MakeStop(FToolbar->widgetForAction(action));
    TFocusMark::Attach(FView);
    // Comes after the actions have been made, as their captions are set in English above.
    TranslateComponent(this);
}

TPDFViewFrame::~TPDFViewFrame() = default;

// Empty while an error is shown, because ShowError hides the toolbar. isHidden is asked instead of
// isVisible so that the answer also holds before the window itself is on screen: a child that was
// not hidden explicitly counts as present.
QList<QWidget *> TPDFViewFrame::TabStops()
{
    QList<QWidget *> stops;
    if (FToolbar->isHidden())
        return stops;
    for (QAction *action : {FZoomIn, FZoomOut, FActualSize, FFitToWidth, FWholePage})
        if (QWidget *button = FToolbar->widgetForAction(action); button && !button->isHidden())
            stops << button;
    return stops;
}

// Null while the error text stands in for the page, so the caller must be ready for a frame
// without a document widget.
QWidget *TPDFViewFrame::DocumentWidget()
{
    return FView->isHidden() ? nullptr : FView;
}

void TPDFViewFrame::resizeEvent(QResizeEvent *Event)
{
    TInfoFrame::resizeEvent(Event);
    // In a low pane (an attachment's page at the window's first size) the
    // buttons lose their captions (kept as tooltips) and the page gets the
    // room.
    const bool low = height() < LowFrameHeight;
    // Works in both directions, so a pane that grows again gets its captions back: at a height of
    // 479 the icons are 24 pixels without text, at 480 they are 32 pixels with text. The minimum
    // height must drop to 0 as well, or the bar would keep its 57 pixels and the page would gain
    // nothing.
    FToolbar->setToolButtonStyle(low ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    FToolbar->setIconSize(low ? QSize(24, 24) : QSize(32, 32));
    FToolbar->setMinimumHeight(low ? 0 : 57);
}

int TPDFViewFrame::GetPreviewPage()
{
    return 1;
}

// Adds a fixed 0.1 to the magnification, so 1.0 becomes 1.1, and stops at MaxMagnification. The
// whole-page flag is cleared and the zoom marked as custom first, since the size is now the user's
// and no longer one of the standard views.
void TPDFViewFrame::ZoomIn()
{
    FView->SetIsWholePage(false);
    FView->SetLastZoom(zmCustom);
    FView->SetMagnification(std::min(FView->Magnification() + 0.1, TNicePreview::MaxMagnification));
}

// The mirror of ZoomIn: 1.0 becomes 0.9, and MinMagnification is the floor.
void TPDFViewFrame::ZoomOut()
{
    FView->SetIsWholePage(false);
    FView->SetLastZoom(zmCustom);
    FView->SetMagnification(std::max(FView->Magnification() - 0.1, TNicePreview::MinMagnification));
}

// Replaces whatever is shown by the new file. A PDF that loads goes to ShowPage; one that does not
// is tried again through ShowRepaired if it is below LargeFileSize, and gets an error text if that
// fails too. A file with another extension leaves the view empty without an error.
void TPDFViewFrame::FileChanged(const QString &FileName)
{
    TInfoFrame::FileChanged(FileName);
    // A view narrower than 30 pixels has no room for a page, so the cost of loading and rendering
    // is saved.
    if (FView->width() < 30 || FileName.isEmpty() || !IsFilePath(FileName)) {
        // Nothing to show: neither the last page nor its error stays.
        HideError();
        FView->Clear();
        return;
    }
    FView->BeginUpdate();
    FView->Clear();
    HideError();
    if (HasFileExt(FileName, QStringLiteral("pdf"))) {
        try {
            TxPDF pdf;
            if (pdf.LoadFromFileEx(FileName, QString()) == 1) {
                ShowPage(pdf, GetPreviewPage());
            } else if (FileStatusOf(FileName).Size < LargeFileSize) {
                if (!ShowRepaired(FileName))
                    ShowError(CanNotLoad(FileName));
            } else {
                // The size goes in first, then colour and message together in one call, so a
                // percent sign followed by a digit inside the message is not taken for a
                // placeholder. The message is encoded because the label reads its text as HTML.
                ShowError(QStringLiteral("<p style=\"font-size:%1pt; color:%2;\">%3</p>")
                              .arg(PixelsToPoints(32))
                              .arg(CurrentGuiSkin().Color(QStringLiteral("ErrorText"), 0, Qt::red).name(),
                                   HTMLEncode(pdf.LastErrorStr())));
            }
        } catch (...) {
            // The second way: the file as qpdf mends it.
            FView->Clear();
            if (!ShowRepaired(FileName))
                ShowError(CanNotLoad(FileName));
        }
    }
    FView->EndUpdate();
}

// Renders at the screen's real pixel density but reports the page size in logical pixels, so the
// page is sharp and keeps its size on a scaled display. With a ratio of 1.5 the page is rendered
// at 144 dpi, and marking the image with that ratio brings it back to 96 dpi when drawn.
bool TPDFViewFrame::ShowPage(TxPDF &PDF, int Page)
{
    const qreal ratio = devicePixelRatioF();
    QImage image = PDF.RenderPage(Page, kScreenDpiPDFView * ratio);
    if (image.isNull()) {
        FView->Clear();
        return false;
    }
    image.setDevicePixelRatio(ratio);
    // The page's size as shown (a turned page is wider than high), halves
    // rounded to even.
    const QSizeF points = PDF.PageSize(Page);
    // Points are 1/72 inch, so a page of 595 x 842 points becomes 793 x 1123 pixels. With the
    // default rounding mode, 792.5 gives 792 and 793.5 gives 794.
    FView->SetPreviewSize(int(std::nearbyint(points.width() * kScreenDpiPDFView / 72)),
                          int(std::nearbyint(points.height() * kScreenDpiPDFView / 72)));
    FView->BeginPage();
    FView->SetStream(image);
    FView->EndPage();
    return true;
}

// Returns true only if the mended copy was written, opened and its page rendered. The temporary
// file is removed whether or not that worked.
bool TPDFViewFrame::ShowRepaired(const QString &FileName)
{
    const QString repaired = MakeTempFileNameInTempDir(QStringLiteral("pdf"));
    if (repaired.isEmpty())
        return false;
    bool shown = false;
    if (RepairPDFFile(FileName, repaired)) {
        // Lives in the inner block so that the document is destroyed before its file is removed
        // below. The view already has the rendered image by then.
        TxPDF pdf;
        shown = pdf.LoadFromFile(repaired) == 1 && ShowPage(pdf, GetPreviewPage());
    }
    RemoveFilePath(repaired);
    return shown;
}

// The file name is encoded with the rest, so a name containing "<" or "&" appears as it is
// written.
QString TPDFViewFrame::CanNotLoad(const QString &FileName) const
{
    return HTMLEncode(Tr("Cannot load file") + u' ' + QFileInfo(FileName).fileName());
}

void TPDFViewFrame::ShowError(const QString &Html)
{
    // The label is built once and takes the view's place in the layout; while it exists, a further
    // error only changes its text.
    if (!FErrorHTML) {
        FErrorHTML = new QLabel(this);
        FErrorHTML->setObjectName(QStringLiteral("FErrorHTML"));
        FErrorHTML->setTextFormat(Qt::RichText);
        FErrorHTML->setWordWrap(true);
        FErrorHTML->setAlignment(Qt::AlignCenter);
        FErrorHTML->setContentsMargins(16, 16, 16, 16);
        FErrorHTML->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        SetTranslationIgnored(FErrorHTML);
        connect(FErrorHTML, &QLabel::linkActivated, this,
                [](const QString &Link) { GuardedCall([Link] { OpenLink(Link); }); });
        // The cast holds because the constructor installs a QVBoxLayout on this frame.
        static_cast<QVBoxLayout *>(layout())->addWidget(FErrorHTML, 1);
        FView->hide();
        FToolbar->hide();
    }
    FErrorHTML->setText(Html);
}

void TPDFViewFrame::HideError()
{
    if (!FErrorHTML)
        return;
    // Deleting the label also takes it out of the layout. The pointer must go back to null, since
    // ErrorLabel, ShowError and this method all read it as "an error is shown".
    delete FErrorHTML;
    FErrorHTML = nullptr;
    FView->show();
    FToolbar->show();
}

void RegisterPDFView()
{
    RegisterClassByName(QStringLiteral("PDFView"), MakeClassRef<TPDFViewFrame>());
}
