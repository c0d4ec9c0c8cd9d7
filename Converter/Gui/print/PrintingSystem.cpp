/*
 * Describes printers and paper sizes in one common form, whatever supplies the facts. A
 * replaceable table of functions, PrintingSystem, answers for real printers through Qt, and
 * through CUPS for their status where that is built in; a built-in entry that prints to a PDF file
 * gets its details from a fixed list. PaperInfoOf is the shared step that turns a Qt page size
 * into a name, a size in tenths of a millimetre and a paper number. The unit and decimal point of
 * captions are shared by the whole module: they start from the system's locale and change through
 * TPaperInfo::Init.
 */
#include "print/PrintingSystem.h"

#include "framework/GuiUtils.h"
#include "Formats/Paper/PaperSizes.h"

#include <QLocale>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

#ifdef TARROWIND_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace {

// True only for the fully metric system; both the US and the UK variants of the imperial one count
// as inches.
bool MetricFlag = QLocale::system().measurementSystem() == QLocale::MetricSystem;
QString DecimalPoint = QLocale::system().decimalPoint();

// A number with at most two decimals and no trailing zeros.
QString TwoDecimals(double Value)
{
    QString text = QString::number(Value, 'f', 2);
    // The loop ends once the point is gone, so zeros of the whole part stay: "8.50" gives "8.5",
    // and "10.00" gives "10", not "1".
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    // The locale's sign is put in last because the trimming above looks for a plain point.
    return DecimalPoint.isEmpty() ? text : text.replace(u'.', DecimalPoint);
}

// The divisor turns tenths of a millimetre into the shown unit: 100 for centimetres, 254 for
// inches.
QString SideCaption(int TenthsMM, double Divisor)
{
    double value = TenthsMM / Divisor;
    // A size that lands a hair below a round figure (215.9 mm is 21.59 cm)
    // is shown at that figure.
    if (std::llround(value * 100) % 10 == 9)
        value += 0.01;
    return TwoDecimals(value);
}

// What a CUPS state reason keyword means, its severity suffix removed.
quint32 ReasonFlag(QString Reason)
{
    // At most one suffix is cut, so "media-empty-warning" is looked up as "media-empty".
    // "offline-report" is left whole, as the table lists it under that name.
    for (const char *suffix : {"-error", "-warning", "-report"})
        if (Reason.endsWith(QLatin1String(suffix)) && Reason != QLatin1String("offline-report")) {
            Reason.chop(int(qstrlen(suffix)));
            break;
        }
    static const struct
    {
        const char *Reason;
        quint32 Flag;
    } table[] = {{"paused", psPaused},
                 {"media-jam", psPaperJam},
                 {"media-empty", psPaperOut},
                 {"media-needed", psPaperOut},
                 {"input-tray-missing", psPaperProblem},
                 {"offline-report", psOffline},
                 {"offline", psOffline},
                 {"shutdown", psOffline},
                 {"output-area-full", psOutputBinFull},
                 {"connecting-to-device", psInitializing},
                 {"toner-low", psTonerLow},
                 {"marker-supply-low", psTonerLow},
                 {"toner-empty", psNoToner},
                 {"marker-supply-empty", psNoToner},
                 {"door-open", psDoorOpen},
                 {"cover-open", psDoorOpen},
                 {"interlock-open", psDoorOpen},
                 {"spool-area-full", psOutOfMemory}};
    for (const auto &row : table)
        if (Reason == QLatin1String(row.Reason))
            return row.Flag;
    // An unknown keyword adds no flag, which is also how the usual "none" is ignored.
    return 0;
}

#ifdef TARROWIND_HAVE_CUPS
// The state and state reasons CUPS keeps for a printer; false when CUPS does
// not know it.
bool CupsPrinterState(const QString &Name, int &State, QStringList &Reasons)
{
    if (Name.isEmpty())
        return false; // an empty name would ask for the default printer
    // One printer asked for by name, not the list of every printer.
    const QByteArray name = Name.toUtf8();
    // The destination belongs to this function and must be freed with cupsFreeDests. Its option
    // strings live inside it, so state and reasons are converted before that.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return false;
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    // 3 is the idle state of the printing protocol, taken when the printer names none.
    State = state ? atoi(state) : 3;
    const char *reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
    Reasons = reasons ? QString::fromUtf8(reasons).split(u',', Qt::SkipEmptyParts) : QStringList();
    cupsFreeDests(1, dest);
    return true;
}
#endif

// Returns false for a name Qt does not know and leaves Details as it was.
bool DescribeQtPrinter(const QString &Name, TPrinterDetails &Details)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(Name);
    if (info.isNull())
        return false;
    int state = 0;
    QStringList reasons;
#ifdef TARROWIND_HAVE_CUPS
    // CUPS gives finer reasons than Qt, so its answer is preferred. The else ahead of the endif
    // belongs to the switch: without CUPS the switch stands alone and runs in every case.
    if (CupsPrinterState(Name, state, reasons))
        Details.Status = CupsStatusFlags(state, reasons);
    else
#endif
        switch (info.state()) {
        case QPrinter::Idle:
            Details.Status = 0;
            break;
        case QPrinter::Active:
            Details.Status = psPrinting;
            break;
        case QPrinter::Aborted:
        case QPrinter::Error:
            Details.Status = psError;
            break;
        }
    Details.Papers.clear();
    for (const QPageSize &size : info.supportedPageSizes()) {
        TPaperInfo paper = PaperInfoOf(size);
        // Sizes the numbering does not know get numbers of their own.
        if (paper.Code == 0)
            paper.Code = qint16(Paper::PaperSizeCount + 256 + Details.Papers.size());
        Details.Papers.append(paper);
    }
    // A printer object is made just to read the defaults that Qt has for this device: page size,
    // orientation and copies.
    QPrinter printer(info, QPrinter::ScreenResolution);
    const QPageLayout layout = printer.pageLayout();
    const TPaperInfo current = PaperInfoOf(layout.pageSize());
    Details.PaperCode = current.Code;
    Details.PaperSize = current.Size;
    Details.Orientation = layout.orientation();
    Details.Copies = std::max(1, printer.copyCount());
    return true;
}

TPrintingSystem QtPrintingSystem()
{
    TPrintingSystem system;
    system.Describe = &DescribeQtPrinter;
    system.Aim = [](QPrinter &Printer, const QString &Name) { Printer.setPrinterName(Name); };
    return system;
}

} // namespace

void TPaperInfo::Init(const QLocale &Locale)
{
    MetricFlag = Locale.measurementSystem() == QLocale::MetricSystem;
    DecimalPoint = Locale.decimalPoint();
}

bool TPaperInfo::Metric()
{
    return MetricFlag;
}

// Letter paper gives "21.6 cm x 27.94 cm" in metric and "8.5 inch x 11 inch" otherwise, with the
// locale's decimal sign.
QString TPaperInfo::SizeCaption() const
{
    const QString unit = MetricFlag ? Tr("cm") : Tr("inch");
    const double divisor = MetricFlag ? 100 : 254;
    return QStringLiteral("%1 %2 x %3 %4")
        .arg(SideCaption(Size.width(), divisor), unit, SideCaption(Size.height(), divisor), unit);
}

// Made on first use. Callers get a reference, so they can put their own functions in its place;
// ResetPrintingSystem assigns the defaults to the same object, and references taken earlier stay
// valid.
TPrintingSystem &PrintingSystem()
{
    static TPrintingSystem system = QtPrintingSystem();
    return system;
}

void ResetPrintingSystem()
{
    PrintingSystem() = QtPrintingSystem();
}

// Reasons win over the state: a printer in state 4 with "toner-low-warning" reports psTonerLow
// without psPrinting. Only when no reason is recognised does the state decide, and a state other
// than 4 or 5 gives 0.
quint32 CupsStatusFlags(int State, const QStringList &Reasons)
{
    quint32 flags = 0;
    for (const QString &reason : Reasons)
        flags |= ReasonFlag(reason.trimmed());
    if (flags)
        return flags;
    switch (State) {
    case 4:
        return psPrinting;
    case 5:
        return psPaused;
    default:
        return 0;
    }
}

TPaperInfo PaperInfoOf(const QPageSize &Size)
{
    TPaperInfo paper;
    paper.Name = Size.name();
    const QSizeF mm = Size.size(QPageSize::Millimeter);
    // Rounded, not cut off, so 215.9 mm is stored as 2159 even if the product lands just below it.
    paper.Size = QSize(int(std::lround(mm.width() * 10)), int(std::lround(mm.height() * 10)));
    // A custom size has no paper number (Qt answers the number of "a size
    // of the user's", which every custom size shares).
    paper.Code = Size.id() == QPageSize::Custom ? qint16(0) : qint16(Size.windowsId());
    // Sizes for which Qt has no Windows number are looked up in the program's own paper table by
    // their Qt id. A size found in neither keeps 0, which callers read as "no number".
    if (paper.Code == 0)
        for (int i = 0; i < Paper::PaperSizeCount; ++i)
            if (Paper::PaperSizeInfo(i).PageSizeId == Size.id() && Size.id() != QPageSize::Custom) {
                paper.Code = qint16(Paper::PaperSizeInfo(i).PaperNumber);
                break;
            }
    return paper;
}

QPageSize PageSizeOf(const TPaperInfo &Paper)
{
    // The way back from PaperInfoOf. The fuzzy match absorbs the loss from rounding, so 2100 x
    // 2970 becomes the standard A4 again; a size near no standard one becomes a custom size with
    // the given name.
    const QPageSize size(QSizeF(Paper.Size.width() / 10.0, Paper.Size.height() / 10.0), QPageSize::Millimeter,
                         Paper.Name, QPageSize::FuzzyMatch);
    return size;
}

const char *const PdfFilePrinterName = "Print to File (PDF)";

// Compares the whole name without regard to case.
bool IsPdfFilePrinter(const QString &Name)
{
    return Name.compare(QLatin1String(PdfFilePrinterName), Qt::CaseInsensitive) == 0;
}

bool PdfFilePrinterOffered()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

TPrinterDetails PdfFilePrinterDetails()
{
    TPrinterDetails details;
    details.Status = 0;
    for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::Letter,
                                     QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid})
        details.Papers << PaperInfoOf(QPageSize(id));
    // Both candidates are in the list above, so the chosen code can be found among the papers.
    const QPageSize::PageSizeId usual = MetricFlag ? QPageSize::A4 : QPageSize::Letter;
    details.PaperCode = PaperInfoOf(QPageSize(usual)).Code;
    details.Orientation = QPageLayout::Portrait;
    details.Copies = 1;
    return details;
}
