#include "ReportStartUp.h"
#include "DataFormat.h"
#include "PrintProp.h"
#include "ReportLayout.h"

#include <QPrinterInfo>

void RegisterReportModules()
{
    ReportLayoutClass = [] { return std::unique_ptr<TCustomReportLayout>(std::make_unique<TReportLayout>()); };
    RegisterDataFormats();
    PrinterLookup().PrinterNames = [] { return QPrinterInfo::availablePrinterNames(); };
    PrinterLookup().CurrentPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
}
