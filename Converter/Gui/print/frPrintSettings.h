#pragma once
// The settings panel of the print window: the printer with its state, the
// copies, which pages, the orientation and the paper size, and the Print
// button. The panel edits a print options object and a printer that its
// owner keeps; the chosen paper, orientation and copies go into both.
// GUI thread only.
#include "PrintProp.h"
#include "print/PrintingSystem.h"
#include "framework/cmFrame.h"

#include <QList>
#include <QString>
#include <functional>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QPushButton;
class QSpinBox;
class QToolButton;

using TPrintSettingsEvent = std::function<void(QObject *Sender)>;

class TPrintSettingsFrame : public TCommonFrame
{
    Q_OBJECT
public:
    // What a printer told about itself when it was chosen.
    struct TPrinterInfo
    {
        QString Name;
        quint32 Status = psError;
        QList<TPaperInfo> Papers;
        // Asks the printing system about Printer; a printer that cannot be
        // opened keeps the error status and no papers.
        void Fill(const QString &Printer, TPrinterDetails *Details = nullptr);
        QString StatusCaption() const { return StatusText(Status); }
    };

    // Printer: the printer the settings go into (not owned; outlives the
    // panel).
    explicit TPrintSettingsFrame(QPrinter *Printer, QWidget *Parent = nullptr);
    ~TPrintSettingsFrame() override;

    // Binds the panel to Properties (not owned), lists the printers and
    // takes over the settings of the options' printer (else the default
    // one); with UseSavedPaper the paper and orientation of the options
    // (saved by an earlier print) are chosen instead of the printer's own.
    // False when no printer was listed.
    bool Open(TPrintProperties *Properties, bool UseSavedPaper = false);
    // Shows the size and orientation of the bound paper and writes them to
    // the printer, without a change event.
    void LoadPaper();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    // Makes Print unavailable (nothing to print) or available again.
    void SetPrintEnabled(bool Value);
    // Whether the chosen printer is the PDF file printer, and the file it
    // writes (as typed; the owner checks it).
    bool PrintToFile() const;
    QString FileName() const;
    void SetFileName(const QString &Value);

    // The text of a printer status: one flag's text, "" for any mix.
    static QString StatusText(quint32 Status);

    void SetOnChange(TPrintSettingsEvent Event) { FOnChange = std::move(Event); }
    void SetOnPrintRequest(TPrintSettingsEvent Event) { FOnPrintRequest = std::move(Event); }

    const TPrinterInfo &PrinterInfo() const { return FPrinterInfo; }
    QPushButton *btnPrinter() const { return FBtnPrinter; }
    QPushButton *btnPages() const { return FBtnPages; }
    QPushButton *btnPaperOrientation() const { return FBtnOrientation; }
    QPushButton *btnPaperSize() const { return FBtnPaperSize; }
    QToolButton *btnPrint() const { return FBtnPrint; }
    // Closes the window that holds the panel, without printing.
    QPushButton *btnClose() const { return FBtnClose; }
    QLabel *lbPrinterProperties() const { return FPrinterProps; }
    QLabel *lbPageSetup() const { return FPageSetup; }
    QSpinBox *edCopies() const { return FCopies; }
    QLineEdit *edtPrintPages() const { return FPrintPages; }
    QLineEdit *edtFileName() const { return FFileName; }
    QMenu *pmPrinter() const { return FPmPrinter; }
    QMenu *pmPaperSize() const { return FPmPaperSize; }
    QAction *miPrintAllPages() const { return FAllPages; }
    QAction *miPrintSelection() const { return FSelection; }
    QAction *miPrinCurrentPage() const { return FCurrentPage; }
    QAction *miPortrait() const { return FPortrait; }
    QAction *miLandscape() const { return FLandscape; }
    // Chooses a printer as its menu item does.
    void SelectPrinter(const QString &Name);
    // Chooses a paper as its menu item does.
    void SelectPaper(int Index);

    void Translate() override;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    void FillPrinters();
    void RebuildPapers();
    void AddPaperItem(int Index);
    // The index of the printer's paper that is Paper (its number, else its
    // size either way up); with Add a paper the printer does not list (a
    // custom size) joins the list. -1 when none.
    int PaperIndexFor(const TPaperInfo &Paper, bool Add);
    // Chooses the paper and orientation of the bound options; false when
    // the printer has no papers.
    bool SelectBoundPaper();
    // The printer's settings after one of the platform's dialogs changed
    // them (its paper may be a custom size).
    void TakeOverDialog();
    void TakeOverPrinter(const TPrinterDetails &Details);
    void WriteSettings();
    void ChoosePages(QAction *Item);
    void ChooseOrientation(QAction *Item);
    void PagesTextChanged(const QString &Text);
    void CopiesChanged(int Value);
    void PrintClick();
    void PrinterProperties();
    void PageSetup();
    void BrowseFile();
    void ShowPrinterCaption();
    QAction *CheckedPaper() const;

    QPrinter *FPrinter; // not owned
    bool FUseSavedPaper = false; // while Open chooses the first printer
    TPrintProperties *FProperties = nullptr; // not owned
    TPrinterInfo FPrinterInfo;
    int FUpdateCount = 0;
    TPrintSettingsEvent FOnChange;
    TPrintSettingsEvent FOnPrintRequest;

    QToolButton *FBtnPrint;
    QPushButton *FBtnClose;
    QSpinBox *FCopies;
    QPushButton *FBtnPrinter;
    QLabel *FPrinterProps;
    QWidget *FFileRow;
    QLineEdit *FFileName;
    // The path last put into the file field (its raw bytes kept).
    QString FShownFileName;
    QToolButton *FBrowseFile;
    QPushButton *FBtnPages;
    QLineEdit *FPrintPages;
    QPushButton *FBtnOrientation;
    QPushButton *FBtnPaperSize;
    QLabel *FPageSetup;
    QMenu *FPmPrinter;
    QActionGroup *FPrinterGroup;
    QMenu *FPmPages;
    QAction *FAllPages;
    QAction *FSelection;
    QAction *FCurrentPage;
    QMenu *FPmOrientation;
    QAction *FPortrait;
    QAction *FLandscape;
    QMenu *FPmPaperSize;
    QActionGroup *FPaperGroup;
};
