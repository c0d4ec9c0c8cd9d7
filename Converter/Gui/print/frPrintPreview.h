#pragma once
// The print preview: a PDF file shown page by page in the paged preview
// control, each page rendered when it is first shown, with a toolbar below
// for page navigation and zoom, a context menu, and printing of the file's
// pages with the print options of a job. GUI thread only.
#include "framework/NicePreview.h"
#include "PrintProp.h"
#include "framework/cmFrame.h"
#include "xPDF7.h"

#include <QString>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QSlider;
class QToolBar;

// The size of a document's first page, in points.
struct TPageSettings
{
    double Width = 0;
    double Height = 0;
    static TPageSettings Create(double AWidth, double AHeight) { return TPageSettings{AWidth, AHeight}; }
};

using TPrintRequestEvent = std::function<void(QObject *Sender)>;
using TAdjustSettingsEvent = std::function<void(QObject *Sender, const TPageSettings &Settings)>;

class TPrintPreviewFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TPrintPreviewFrame(QWidget *Parent = nullptr);
    ~TPrintPreviewFrame() override;

    // Shows a PDF file: its first page's size goes to OnAdjustSettings, the
    // pages are laid out at the default printer's paper size, page 1 is
    // shown whole. False when the file cannot be opened (nothing shown).
    bool Open(const QString &PDFFileName);
    // Closes the shown file; pages not rendered yet stay empty.
    void Close();
    // Prints the shown file's pages on Printer (set up by the caller with
    // the printer, paper and copies of the options): by the options'
    // interval every page, the pages that their selected pages name
    // ("1-3,5") or the current page, each fitted to the printable area. The
    // file is closed afterwards. False, with the reason in Error, when the
    // pages cannot be printed (a bad page range text among them); nothing
    // is printed then.
    bool DoPrint(QPrinter &Printer, const TPrintProperties &Properties, QString *Error = nullptr);
    // The page range text a print interval stands for (empty: all pages).
    QString PrintRanges(TPrintProperties::TPrintInterval Interval, const QString &SelectedPages) const;

    // Goes to page N (from 1), clamped to the document.
    void GoToPage(int N);
    void NextPage();
    void PrevPage();
    void ZoomIn();
    void ZoomOut();
    void ZoomToFit();

    // The printer whose paper the pages are laid out on (not owned; none:
    // the default printer).
    void SetPrinter(const QPrinter *Printer) { FPrinter = Printer; }

    TNicePreview *View() const { return FView; }
    QString FileName() const { return FFileName; }
    QAction *miPrev() const { return FPrev; }
    QAction *miNext() const { return FNext; }
    QAction *miPageUp() const { return FPageUp; }
    QAction *miPageDown() const { return FPageDown; }
    QAction *miZoomIn() const { return FZoomIn; }
    QAction *miZoomOut() const { return FZoomOut; }
    QAction *miZoomToFit() const { return FZoomToFit; }
    QAction *miPrint() const { return FPrint; }
    QLineEdit *edPage() const { return FPage; }
    QLabel *liPages() const { return FPages; }
    QLabel *liZoom() const { return FZoomLabel; }
    QSlider *tbZoom() const { return FZoomBar; }
    QMenu *pmView() const { return FMenu; }

    void SetOnPrintRequest(TPrintRequestEvent Event) { FOnPrintRequest = std::move(Event); }
    void SetOnAdjustSettings(TAdjustSettingsEvent Event) { FOnAdjustSettings = std::move(Event); }

    void Translate() override;

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void ViewChange();
    void ViewPageRequest(int Index, QImage &Page);
    // The bar shows the magnification, then the label.
    void ZoomBarFollows();
    void ZoomBarMoved(int Position);
    void ShowZoomLabel();
    void DoPrintRequest();

    TNicePreview *FView;
    TxPDF FPDF;
    const QPrinter *FPrinter = nullptr; // not owned
    QString FFileName;
    QToolBar *FToolbar;
    QAction *FPrev;
    QLineEdit *FPage;
    QLabel *FPages;
    QAction *FNext;
    QLabel *FZoomLabel;
    QAction *FZoomOut;
    QSlider *FZoomBar;
    QAction *FZoomIn;
    QAction *FZoomToFit;
    QMenu *FMenu;
    QAction *FPrint;
    QAction *FPrint2;
    QAction *FPageUp;
    QAction *FPageDown;
    QAction *FUp;
    QAction *FDown;
    QAction *FClose;
    TPrintRequestEvent FOnPrintRequest;
    TAdjustSettingsEvent FOnAdjustSettings;
};
