#pragma once
// The report wizard's type page ("ReportType"): the report's file format,
// one of Text, Excel, CSV, PDF and HTML (convert types 100 to 104).
#include "wizards/cmWizardReport.h"

class QButtonGroup;
class QGroupBox;

class TWizardReportTypeFrame : public TCommonWizardReportFrame
{
    Q_OBJECT
public:
    explicit TWizardReportTypeFrame(QWidget *Parent = nullptr);

    void Load() override;
    // Sets the convert type (and with it the destination's extension).
    void Save() override;
    // A format chosen: the page is saved and the wizard's steps listed
    // again, since their conditions may depend on the type.
    void rgFormatClick();

    // The chosen format: 0 Text .. 4 HTML, -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int Value);
    QGroupBox *rgFormat() const { return FFormat; }
    QButtonGroup *Buttons() const { return FButtons; }

private:
    QGroupBox *FFormat;
    QButtonGroup *FButtons;
};

void RegisterReportWizardPages();
