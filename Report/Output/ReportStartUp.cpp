#include "ReportStartUp.h"
#include "DataFormat.h"
#include "PrintProp.h"
#include "ReportLayout.h"
#include "ReportTask.h"

#include <QPrinterInfo>

void RegisterReportModules()
{
    // The report style file is built in (the resources of a static library
    // are linked in only when named).
    Q_INIT_RESOURCE(report);
    ReportLayoutClass = [] { return std::unique_ptr<TCustomReportLayout>(std::make_unique<TReportLayout>()); };
    RegisterDataFormats();
    RegisterReportTask();
    PrinterLookup().PrinterNames = [] { return QPrinterInfo::availablePrinterNames(); };
    PrinterLookup().CurrentPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
}
