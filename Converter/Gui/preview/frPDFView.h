#pragma once
// The PDF preview: the first page of a PDF file in the paged preview
// control, with a toolbar for zooming and the three standard views. Files
// that cannot be shown get an error text in place of the page. Registered in
// the class registry as "PDFView". GUI thread only.
#include "framework/NicePreview.h"
#include "preview/frInfo.h"

class QAction;
class QLabel;
class QToolBar;
class TxPDF;

class TPDFViewFrame : public TInfoFrame
{
    Q_OBJECT
public:
    // Files from this size on are not loaded a second time, mended, when
    // they do not open: their error is shown at once.
    static constexpr qint64 LargeFileSize = 20 * 1024 * 1024;
    // A frame lower than this shows its buttons without captions.
    static constexpr int LowFrameHeight = 480;

    explicit TPDFViewFrame(QWidget *Parent = nullptr);
    ~TPDFViewFrame() override;

    // Shows page GetPreviewPage of the file; an empty view for a file that
    // is not a PDF; nothing for an empty name or a missing file.
    void FileChanged(const QString &FileName) override;
    // The page to show (from 1).
    virtual int GetPreviewPage();

    void ZoomIn();
    void ZoomOut();

    // The toolbar's buttons (zoom and the views), then nothing else: the
    // page view is the document.
    QList<QWidget *> TabStops() override;
    QWidget *DocumentWidget() override;

    TNicePreview *View() const { return FView; }
    QToolBar *tb1() const { return FToolbar; }
    QAction *miZoomIn() const { return FZoomIn; }
    QAction *miZoomOut() const { return FZoomOut; }
    QAction *miActualSize() const { return FActualSize; }
    QAction *miFitToWidth() const { return FFitToWidth; }
    QAction *miWholePage() const { return FWholePage; }
    // The error text while one is shown; none otherwise.
    QLabel *ErrorLabel() const { return FErrorHTML; }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    // Puts page Page of PDF into the view; false when it cannot be rendered.
    bool ShowPage(TxPDF &PDF, int Page);
    // Opens a copy of the file as qpdf mends it (cross references rebuilt).
    bool ShowRepaired(const QString &FileName);
    void ShowError(const QString &Html);
    void HideError();
    QString CanNotLoad(const QString &FileName) const;

    QToolBar *FToolbar;
    QAction *FZoomIn;
    QAction *FZoomOut;
    QAction *FActualSize;
    QAction *FFitToWidth;
    QAction *FWholePage;
    TNicePreview *FView;
    QLabel *FErrorHTML = nullptr; // made on the first error, child of the frame
};

// Registers the frame in the class registry as "PDFView".
void RegisterPDFView();
