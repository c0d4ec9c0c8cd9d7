#pragma once
// The report wizard's columns page ("ReportColumns"): one check box per
// column of the report catalogue, nine to a column of boxes; the checked
// ones, in catalogue order, are the report's columns.
#include "cmWizardReport.h"

#include <QList>

class QCheckBox;
class QGroupBox;
struct TReportColumnDefinition;

class TWizardReportColumnsFrame : public TCommonWizardReportFrame
{
    Q_OBJECT
public:
    // Check boxes in one column of boxes before the next one begins.
    static constexpr int BoxesPerColumn = 9;

    explicit TWizardReportColumnsFrame(QWidget *Parent = nullptr);

    // Builds the check boxes once, then checks those the layout has.
    void Load() override;
    // The layout becomes the checked columns in check-box order.
    void Save() override;

    QGroupBox *gbColumns() const { return FColumns; }
    const QList<QCheckBox *> &CheckBoxes() const { return FBoxes; }
    // The catalogue entry of a check box.
    static const TReportColumnDefinition *Definition(const QCheckBox *Box);

private:
    void BuildCheckBoxes();

    QGroupBox *FColumns;
    QList<QCheckBox *> FBoxes; // in control order
};
