#pragma once
// The "Advanced Filter" dialog: edits the name, size and date conditions of
// the main window's file filter. It only moves values between its controls
// and the filter object; the file filter tests them when a folder is listed.
#include "framework/cmDialog.h"
#include "xDateFormat.h"

#include <QDateEdit>

class QGroupBox;
class QLineEdit;
class QPushButton;
class TFilterProperties;

// A date picker that can be empty (shown blank): the empty date is day 0.
class TBlankDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TBlankDateEdit(QWidget *Parent = nullptr);
    // 0 when empty, else the chosen day (its start).
    TDateTime Value() const;
    // 0 (or less) empties the picker; a time of day is dropped.
    void SetValue(TDateTime AValue);
    bool IsBlank() const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};

class TAdvancedFilterDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TAdvancedFilterDialog(QWidget *Parent = nullptr);

    // Runs the dialog on Filter; true (and Filter changed) only when the
    // user closed it with OK.
    static bool Open(TFilterProperties *Filter, QWidget *Parent = nullptr);

    // The controls get the filter's values.
    void Load(const TFilterProperties &Filter);
    // The texts as typed, the dates as whole days (0 when empty).
    void Store(TFilterProperties &Filter) const;
    // Empties the four edits and both pickers; the dialog stays open.
    void btnClearClick();

    QLineEdit *edFileNameContains;
    QLineEdit *edFileNameNotContains;
    QLineEdit *edSizeMore;
    QLineEdit *edSizeLess;
    TBlankDateEdit *edDateNewer;
    TBlankDateEdit *edDateOlder;
    QPushButton *btnClear;
    QPushButton *bnOK;
    QPushButton *bnCancel;
};
