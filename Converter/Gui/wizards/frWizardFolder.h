#pragma once
// The destination-folder page ("SelectFolder"): the folder is checked on
// every keystroke (WizardPathHelper.h), the reason shown in red under the
// controls, and Next and START are enabled only for a folder the job can
// write to. It offers the source folder and "Set this path as default",
// the default extension, the folder-structure and timestamp options, and
// the option frame of the output format (frFileFormat.h).
#include "wizards/cmWizardFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCommonFileFormatFrame;
class TPathEdit;

class TWizardFolderFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    explicit TWizardFolderFrame(QWidget *Parent = nullptr);

    void Prepare() override;
    void Load() override;
    // Raises EAbort with the shown reason when the folder cannot be used.
    void Save() override;
    // Whether the folder passed its last check.
    bool CanNext() override;
    // Enables or disables Next and START together.
    virtual void UpdateButtons(bool Enable);

    // Checks the folder, shows the reason (none on success) and sets the
    // buttons; answers the outcome.
    bool ValidateFolder();
    void btnUseSourceClick();
    void bnSetDefaultClick();
    // The "." button: the sources' base folder, else the default folder.
    void CurrentFolderClick();

    // The folder the field names. A path the program puts there is shown
    // as the list shows names (a byte outside UTF-8 as "\xNN") and read
    // back as that path while its text is left as shown; typed text is a
    // path as typed.
    void SetFolderPath(const QString &Path);
    QString FolderPath() const;

    TPathEdit *edFolder() const { return FFolder; }
    QLabel *lblDefaultExt() const { return FDefaultExtLabel; }
    QLineEdit *edDefaultExt() const { return FDefaultExt; }
    QCheckBox *cbKeepStructure() const { return FKeepStructure; }
    QCheckBox *cbCopyDateStamps() const { return FCopyDateStamps; }
    QPushButton *btnUseSource() const { return FUseSource; }
    QPushButton *bnSetDefault() const { return FSetDefault; }
    QWidget *pnSubType() const { return FSubType; }
    QLabel *lbError() const { return FError; }
    TCommonFileFormatFrame *FormatFrame() const { return FFormatFrame; }

private:
    void BrowseFolder();

    TPathEdit *FFolder;
    QLabel *FDefaultExtLabel;
    QLineEdit *FDefaultExt;
    QCheckBox *FKeepStructure;
    QCheckBox *FCopyDateStamps;
    QPushButton *FUseSource;
    QPushButton *FSetDefault;
    QWidget *FSubType;
    QLabel *FError;
    TCommonFileFormatFrame *FFormatFrame = nullptr;
    bool FValid = false;
};

// Module registration: the pages "SelectFolder" and "SelectFile".
void RegisterFolderAndFilePages();
