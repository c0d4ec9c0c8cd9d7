#pragma once
// The options of a print: the printer, the number of copies, which pages and
// the paper. The printer list comes from the printing layer through a hook,
// so that this layer needs no printing library.
#include "Formats/Paper/PaperProp.h"
#include "cmProp.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// What the printing layer tells about the installed printers. Unset
// routines mean there is no printing system.
struct TPrinterLookup
{
    // The installed printers in the printing system's order.
    std::function<QStringList()> PrinterNames;
    // The printer the printing system selects now (its default); empty for
    // none.
    std::function<QString()> CurrentPrinter;
    // The printer that the process prints on, chosen by the HTML options:
    // its position in PrinterNames(); -1 for the printing system's current
    // one. Shared by every later print of the process.
    int SelectedIndex = -1;
};
// The process-wide lookup; the printing layer fills it at its registration.
TPrinterLookup &PrinterLookup();

class TPrintProperties : public TCustomProperties
{
    Q_OBJECT
public:
    enum TPrintInterval { piAllPages = 0, piSelectedPages = 1, piCurrentPage = 2 };
    Q_ENUM(TPrintInterval)

private:
    Q_PROPERTY(QString Printer READ Printer WRITE SetPrinter)
    Q_PROPERTY(int Copies READ Copies WRITE SetCopies)
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(TPrintInterval Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(QString SelectedPages READ SelectedPages WRITE SetSelectedPages)

public:
    // The printer is the one the printing system selects, unless it is the
    // first of the list: empty then, which prints on the default printer.
    TPrintProperties();
    ~TPrintProperties() override;

    QString Printer() const { return FPrinter; }
    void SetPrinter(const QString &Value) { FPrinter = Value; }
    int Copies() const { return FCopies; }
    void SetCopies(int Value) { FCopies = Value; }
    TPaperProperties *Paper() const { return FPaper.get(); }
    TPrintInterval Interval() const { return FInterval; }
    void SetInterval(TPrintInterval Value) { FInterval = Value; }
    QString SelectedPages() const { return FSelectedPages; }
    void SetSelectedPages(const QString &Value) { FSelectedPages = Value; }

    // True when the printing system lists at least one printer.
    static bool PrinterAvailable();

private:
    QString FPrinter;
    int FCopies = 1;
    std::unique_ptr<TPaperProperties> FPaper;
    TPrintInterval FInterval = piAllPages;
    QString FSelectedPages;
};
