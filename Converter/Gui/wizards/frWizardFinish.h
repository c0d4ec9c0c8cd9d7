#pragma once
// The page "finish" that closes a wizard: a summary of the job's options,
// "Delete originals", "Open destination folder when conversion is done",
// the "Processed files" dialog and a command file that repeats the job from
// the command line (a POSIX shell script, every argument quoted, no secret
// in it). The page needs the project's command keys, which exist only for
// a scheme that declares them.
#include "framework/cmStdDialog.h"
#include "wizards/cmWizardFrame.h"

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

    // OK closes the dialog only when both folders are full paths (or empty):
    // a relative one would move the user's mail under the program's
    // working folder.
    void accept() override;

private:
    QRadioButton *FDoNothing;
    QRadioButton *FDelete;
    QRadioButton *FMove;
    QLineEdit *FSuccess;
    QLineEdit *FError;
};

// Whether this program hands its command line to the command keys, so that
// a command file repeats the job. The viewer runs no job from its command
// line (it opens the folder or mail file that its first parameter names),
// so it leaves this false and the finish page offers no command file: one
// would only open the viewer. A program whose start-up runs the command
// keys sets it before any wizard opens.
extern bool CommandLineRunsJobs;

class TFinishWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    explicit TFinishWizardFrame(QWidget *Parent = nullptr);

    void Load() override;
    void Save() override;
    // The source argument of the command file, quoted for the shell: the
    // path of the only chosen file, else the key "list" with ListFile, which
    // names the chosen files one a line. Never the source folder: the job
    // works on the files the user chose, not on everything beside them.
    virtual QString GetSourceParam(const QString &ListFile) const;
    // Extra arguments; none, as the sources are named file by file and no
    // folder is searched.
    virtual QString GetExtraParams() const;
    // Asks for a file name and writes the command file there.
    void btnSaveBatClick();
    // Writes the command file (".sh" is added to a name without extension)
    // and, for several files, the list file beside it (the same name with
    // the extension ".lst"). The name of the command file.
    QString SaveCommandFile(const QString &FileName);
    // The list file that goes with a command file.
    static QString ListFileName(const QString &CommandFile);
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
