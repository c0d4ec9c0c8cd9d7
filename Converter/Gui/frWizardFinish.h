#pragma once
// The page "finish" that closes a wizard: a summary of the job's options,
// "Delete originals", "Open destination folder when conversion is done",
// the "Processed files" dialog and a command file that repeats the job from
// the command line (a POSIX shell script, every argument quoted, no secret
// in it). The page needs the project's command keys, which exist only for
// a scheme that declares them.
#include "cmStdDialog.h"
#include "cmWizardFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class TConverterCommandKeys;

class TProcessedFilesDialog : public TCommonStandardDialog
{
    Q_OBJECT
public:
    explicit TProcessedFilesDialog(QWidget *Parent = nullptr);
    // Shows the dialog for the job's options; true on OK, which stores the choice.
    static bool Execute(TCustomProperties *AProperties);
    void Fill(TCustomProperties *AProperties);
    void Store(TCustomProperties *AProperties) const;

    QRadioButton *rbSuccessDoNothing() const { return FDoNothing; }
    QRadioButton *rbSuccessDeleteOriginals() const { return FDelete; }
    QRadioButton *rbSuccessMove() const { return FMove; }
    QLineEdit *edSuccess() const { return FSuccess; }
    QLineEdit *edError() const { return FError; }

private:
    QRadioButton *FDoNothing;
    QRadioButton *FDelete;
    QRadioButton *FMove;
    QLineEdit *FSuccess;
    QLineEdit *FError;
};

class TFinishWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    explicit TFinishWizardFrame(QWidget *Parent = nullptr);

    void Load() override;
    void Save() override;
    // The source argument of the command file: the only file, else the
    // base folder with a trailing separator; quoted for the shell.
    virtual QString GetSourceParam() const;
    // "-r" when the destination is a folder or a file lies in a subfolder.
    virtual QString GetExtraParams() const;
    // Asks for a file name and writes the command file there.
    void btnSaveBatClick();
    // Writes the command file; ".sh" is added to a name without extension.
    // The name written.
    QString SaveCommandFile(const QString &FileName);
    void lbMoreOptionsClick();

    // The program the command file starts; this program by default.
    QString ProgramPath;

    QLabel *lbOptions() const { return FOptions; }
    QCheckBox *cbDeleteOriginals() const { return FDeleteOriginals; }
    QCheckBox *cbOpenDestination() const { return FOpenDestination; }
    QPushButton *btnSaveBat() const { return FSaveBat; }
    QLabel *lbMoreOptions() const { return FMoreOptions; }

private:
    TConverterCommandKeys *Keys() const;
    void CheckClick();

    QLabel *FOptions;
    QScrollArea *FScroll;
    QCheckBox *FDeleteOriginals;
    QCheckBox *FOpenDestination;
    QPushButton *FSaveBat;
    QLabel *FMoreOptions;
};

// Module registration: the page "finish".
void RegisterFinishPage();
