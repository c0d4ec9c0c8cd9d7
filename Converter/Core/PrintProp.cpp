/*
 * Picks a new print's printer through hooks kept in one process-wide lookup.
 */
#include "PrintProp.h"

TPrinterLookup &PrinterLookup()
{
    static TPrinterLookup lookup;
    return lookup;
}

TPrintProperties::TPrintProperties() : FPaper(std::make_unique<TPaperProperties>(this))
{
    // Calling an unset std::function would throw.
    if (!PrinterAvailable() || !PrinterLookup().CurrentPrinter)
        return;
    const QString current = PrinterLookup().CurrentPrinter();
    // Position 0 and -1 (not listed) both leave FPrinter empty.
    if (PrinterLookup().PrinterNames().indexOf(current) > 0)
        FPrinter = current;
}

TPrintProperties::~TPrintProperties() = default;

bool TPrintProperties::PrinterAvailable()
{
    const TPrinterLookup &lookup = PrinterLookup();
    return lookup.PrinterNames && !lookup.PrinterNames().isEmpty();
}
