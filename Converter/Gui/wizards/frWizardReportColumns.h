#pragma once
// The report wizard's columns page ("ReportColumns"): one check box per
// column of the report catalogue, nine to a column of boxes (the tenth and
// later ones in the right half of the group box); the checked ones, in
// catalogue order, are the report's columns.
#include "wizards/cmWizardReport.h"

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

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void BuildCheckBoxes();
    // Nine boxes down from the top left, the rest from the top of the
    // group box's right half; the group box as tall as the taller column.
    void PlaceCheckBoxes();

    QGroupBox *FColumns;
    QList<QCheckBox *> FBoxes; // in control order
};
