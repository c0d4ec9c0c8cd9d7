/*
 * Gives report pages a minimum description height and typed access to their options, which also
 * raises outside a wizard, where Properties() is null.
 */
#include "wizards/cmWizardReport.h"
#include "pmReportProp.h"

#include <QLabel>

TCommonWizardReportFrame::TCommonWizardReportFrame(QWidget *Parent) : TCommonWizardFrame(Parent)
{
    Description()->setMinimumHeight(58);
}

TPMReportProperties *TCommonWizardReportFrame::ReportProperties() const
{
    auto *report = qobject_cast<TPMReportProperties *>(Properties());
    if (!report)
        throw Exception(QStringLiteral("Invalid class typecast"));
    return report;
}
