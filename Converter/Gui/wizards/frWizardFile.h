#pragma once
// The destination-file page ("SelectFile"): the file name is checked on
// every keystroke (WizardPathHelper.h) and the reason shown in red; Next and
// START are enabled only for a name the job can write to. The page proposes
// a name from the job's destination and its output extension and never
// proposes a file that exists: "report.pdf" becomes "report (1).pdf".
// A name the user chose here is shown again as chosen when the page comes
// back (after Back, or a change of the output type's extension).
#include "wizards/cmWizardFrame.h"

#include <QSet>

class QCheckBox;
class QFileDialog;
class QLabel;
class QPushButton;
class TCommonFileFormatFrame;
class TPathEdit;

class TWizardFileFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    explicit TWizardFileFrame(QWidget *Parent = nullptr);

    void Prepare() override;
    void Load() override;
    // Raises EAbort ("invalid file name") when the name cannot be used.
    void Save() override;
    bool CanNext() override;
    // Called with the save dialog before it shows; nothing here.
    virtual void PrepareDialog(QFileDialog &Dialog);
    // Checks the name, shows the reason and sets the buttons.
    virtual bool CheckName();
    // Called when the check fails; nothing here.
    virtual void FileNameInvalid();

    // The name the page proposes before the extension and the free-name
    // rule: the job's destination, completed with the first
    // source's name when it is a folder; relative names go under the
    // default folder.
    QString DefaultFileName() const;
    void btnUseSourceClick();
    void bnSetDefaultClick();
    // The "." button: the sources' base folder (else the default folder)
    // before the current file name.
    void CurrentFolderClick();

    TPathEdit *edFileName() const { return FFileName; }
    QCheckBox *cbCopyDateStamps() const { return FCopyDateStamps; }
    QPushButton *btnUseSource() const { return FUseSource; }
    QPushButton *bnSetDefault() const { return FSetDefault; }
    QWidget *pnSubType() const { return FSubType; }
    QLabel *lbError() const { return FError; }
    TCommonFileFormatFrame *FormatFrame() const { return FFormatFrame; }

private:
    // Sets the name, or its free name when a file or folder has it.
    void SetFreeName(const QString &Name);
    void BrowseFile();

    TPathEdit *FFileName;
    QCheckBox *FCopyDateStamps;
    QPushButton *FUseSource;
    QPushButton *FSetDefault;
    QWidget *FSubType;
    QLabel *FError;
    TCommonFileFormatFrame *FFormatFrame = nullptr;
    QSet<QString> FSources; // canonical paths of the job's sources
    QString FChosen;        // the destination this page last saved
    bool FValid = false;
};
