#pragma once
// The handler of GUI event 4: a file could not be renamed. The dialog shows
// why and lets the user try again with another name, skip the file, skip
// every further one, or cancel the job.
#include "framework/cmGUI.h"

class QLabel;
class QLineEdit;

// The record of GUI event 4.
struct TGUIRenameData
{
    QString Error;    // why the rename failed
    QString FileName; // in: the proposed name; out: the user's name after Retry
    bool SkipAll = false; // out: Skip All was pressed
};

class TGUIRenameDialog : public TCustomGUIDialog
{
    Q_OBJECT
public:
    // The modal results of its buttons.
    static constexpr int mrRetry = 1;
    static constexpr int mrSkip = 5;
    static constexpr int mrSkipAll = 14;
    static constexpr int mrCancel = 2;

    explicit TGUIRenameDialog(QWidget *Parent = nullptr);

protected:
    // Data: a TGUIRenameData. Retry answers 0 with the edited name, Skip and
    // Skip All answer 2, anything else (Cancel, Esc, the close box) 1.
    int DoExecute(QObject *Sender, void *Data) override;

private:
    QLabel *FError;
    QLineEdit *FFileName;
};

// Module registration: the handler of event 4.
void RegisterGuiRename();
