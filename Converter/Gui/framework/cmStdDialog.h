#pragma once
// A dialog with OK and Cancel in a panel at the bottom right; its own
// controls go into Background().
#include "framework/cmDialog.h"

class QPushButton;

class TCommonStandardDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TCommonStandardDialog(QWidget *Parent = nullptr);
    QWidget *Background() const { return FBkgnd; }
    QPushButton *btnOk() const { return FOk; }
    QPushButton *btnCancel() const { return FCancel; }

private:
    QWidget *FBkgnd;
    QPushButton *FOk;
    QPushButton *FCancel;
};
