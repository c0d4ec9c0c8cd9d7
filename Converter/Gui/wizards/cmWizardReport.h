#pragma once
// The base of the report wizard's own pages: they edit report job options.
#include "wizards/cmWizardFrame.h"

class TPMReportProperties;

class TCommonWizardReportFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    explicit TCommonWizardReportFrame(QWidget *Parent = nullptr);
    // The page's options as report options; raises when the wizard edits
    // options of another class.
    TPMReportProperties *ReportProperties() const;
};
