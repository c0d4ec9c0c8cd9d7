#pragma once
// Printers made up by the print tests: names, states and papers as the
// tests choose, each printing into a PDF file of the test's folder. The
// program's printer list and printing system come back afterwards.
#include "PrintProp.h"
#include "print/PrintingSystem.h"

#include <QHash>
#include <QPageSize>
#include <QPrinter>
#include <QStringList>

class TTestPrinters
{
public:
    // Printers: their names, the first being the printing system's current
    // one; each takes Papers (Letter, A4, Legal and A5 unless given).
    explicit TTestPrinters(const QStringList &Printers, const QString &PdfOutput = QString())
        : FSavedLookup(PrinterLookup()), FPdfOutput(PdfOutput)
    {
        for (const QString &name : Printers) {
            TPrinterDetails details;
            details.Status = 0;
            for (QPageSize::PageSizeId id : {QPageSize::Letter, QPageSize::A4, QPageSize::Legal, QPageSize::A5})
                details.Papers << PaperInfoOf(QPageSize(id));
            details.PaperCode = details.Papers[1].Code;
            Details.insert(name, details);
        }
        FNames = Printers;
        PrinterLookup().PrinterNames = [this] { return FNames; };
        PrinterLookup().CurrentPrinter = [this] { return FNames.value(0); };
        PrintingSystem().Describe = [this](const QString &Name, TPrinterDetails &Result) {
            ++Described;
            if (!Details.contains(Name) || Unreachable.contains(Name))
                return false;
            Result = Details.value(Name);
            return true;
        };
        PrintingSystem().Aim = [this](QPrinter &Printer, const QString &Name) {
            AimedAt = Name;
            if (!FPdfOutput.isEmpty()) {
                Printer.setOutputFormat(QPrinter::PdfFormat);
                Printer.setOutputFileName(FPdfOutput);
            }
        };
    }
    ~TTestPrinters()
    {
        PrinterLookup() = FSavedLookup;
        ResetPrintingSystem();
    }
    TTestPrinters(const TTestPrinters &) = delete;
    TTestPrinters &operator=(const TTestPrinters &) = delete;

    QHash<QString, TPrinterDetails> Details;
    QStringList Unreachable;
    QString AimedAt;
    int Described = 0;

private:
    TPrinterLookup FSavedLookup;
    QStringList FNames;
    QString FPdfOutput;
};
