#pragma once
// What the print window asks of the printing system about one printer: its
// state as status flags, its papers, its current settings, and a QPrinter
// aimed at it. Qt's printer information answers; on CUPS the printer's state
// reasons add what Qt does not tell (a paper jam, an open door, low toner).
// Tests install printers of their own through PrintingSystem(). GUI thread.
#include <QList>
#include <QPageLayout>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;

// The status flags of a printer, one bit per condition; 0 is ready.
enum TPrinterStatusFlag : quint32 {
    psPaused = 0x1, psError = 0x2, psPendingDeletion = 0x4, psPaperJam = 0x8, psPaperOut = 0x10,
    psManualFeed = 0x20, psPaperProblem = 0x40, psOffline = 0x80, psIOActive = 0x100, psBusy = 0x200,
    psPrinting = 0x400, psOutputBinFull = 0x800, psNotAvailable = 0x1000, psWaiting = 0x2000,
    psProcessing = 0x4000, psInitializing = 0x8000, psWarmingUp = 0x10000, psTonerLow = 0x20000,
    psNoToner = 0x40000, psPagePunt = 0x80000, psUserIntervention = 0x100000, psOutOfMemory = 0x200000,
    psDoorOpen = 0x400000
};

// One paper a printer takes.
struct TPaperInfo
{
    QString Name;
    // The printing system's paper number (the job paper's numbering).
    qint16 Code = 0;
    // Width and height in tenths of a millimetre, upright.
    QSize Size;

    // Takes the measurement system of Locale for every later caption: metric
    // shows centimetres, else inches.
    static void Init(const QLocale &Locale);
    static bool Metric();
    // "21 cm x 29.7 cm" (A4, metric), "8.5 inch x 11 inch" (Letter).
    QString SizeCaption() const;
};

// What a printer tells about itself.
struct TPrinterDetails
{
    quint32 Status = psError;
    QList<TPaperInfo> Papers;
    // Its current settings: the paper number (with its size, for a paper
    // that has no number: a custom size), the orientation and copies.
    qint16 PaperCode = 0;
    QSize PaperSize;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    int Copies = 1;
};

struct TPrintingSystem
{
    // Fills Details for a printer; false when it cannot be opened.
    std::function<bool(const QString &Printer, TPrinterDetails &Details)> Describe;
    // Aims Printer at the printer of that name.
    std::function<void(QPrinter &Printer, const QString &Name)> Aim;
};
// The process-wide printing system (Qt's and CUPS's unless a test set
// another).
TPrintingSystem &PrintingSystem();
// Puts back the printing system of the program.
void ResetPrintingSystem();

// The status flags of a CUPS printer state (3 idle, 4 processing, 5 stopped)
// and its state reasons ("media-jam-error", "toner-low-report", ...).
quint32 CupsStatusFlags(int State, const QStringList &Reasons);
// The paper of a page size as the printing system numbers it (a custom
// size has no number: 0).
TPaperInfo PaperInfoOf(const QPageSize &Size);
// The page size of a paper.
QPageSize PageSizeOf(const TPaperInfo &Paper);

// The printer that writes the pages into a PDF file. The print window offers
// it beside the printing system's printers, so that a machine without any
// printer (a fresh Linux desktop) still prints, previews and keeps its page
// settings. Its name is the same in every language.
extern const char *const PdfFilePrinterName;
bool IsPdfFilePrinter(const QString &Name);
// Whether the print window offers it: on every system but Windows, whose own
// printing system has a printer of that kind.
bool PdfFilePrinterOffered();
// What the PDF file printer tells about itself: ready, the usual papers,
// and A4 (Letter where the locale measures in inches) as its paper.
TPrinterDetails PdfFilePrinterDetails();
