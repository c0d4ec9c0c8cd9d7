/*
 * Lets the user choose where a job's output goes and holds the wizard on this page until the
 * folder passes a check. The job's properties are the store: Prepare fits the page to them, Load
 * copies their values into the controls and Save writes them back. A changed folder text, typed or
 * set by a button, leads to ValidateFolder, whose verdict stays in FValid for CanNext. Prepare
 * belongs before Load and Save, so that the format's option frame they forward to is in place.
 */
#include "wizards/frWizardFolder.h"

#include "ConvMan.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "wizards/WizardMan.h"
#include "wizards/WizardPathEdit.h"
#include "Wizard/WizardPathHelper.h"
#include "cmProp.h"
#include "dmProject.h"
#include "FileNameBytes.h"
#include "wizards/frFileFormat.h"
#include "wizards/frWizardFile.h"
#include "xFileUtil.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The stretch in front takes the spare width and so pushes the widget to the right edge. The row
// has no parent yet; the caller must hand it to addLayout, which takes ownership.
QHBoxLayout *RightAligned(QWidget *Widget)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Widget);
    return row;
}

} // namespace

TWizardFolderFrame::TWizardFolderFrame(QWidget *Parent) : TCommonWizardFrame(Parent)
{
    Description()->setText(QStringLiteral("Select the destination folder for your output files."));
    QWidget *body = Body();
    auto *folderLabel = new QLabel(QStringLiteral("Folder name:"), body);
    folderLabel->setObjectName(QStringLiteral("lbFolderName"));
    FFolder = new TPathEdit(body);
    FFolder->setObjectName(QStringLiteral("edFolder"));
    // The path and the extension are the user's data, so translation must leave the text of both
    // fields alone.
    SetTranslationIgnored(FFolder);
    folderLabel->setBuddy(FFolder);
    FDefaultExtLabel = new QLabel(QStringLiteral("Default extension:"), body);
    FDefaultExtLabel->setObjectName(QStringLiteral("lblDefaultExt"));
    FDefaultExt = new QLineEdit(body);
    FDefaultExt->setObjectName(QStringLiteral("edDefaultExt"));
    FDefaultExt->setFixedWidth(61);
    SetTranslationIgnored(FDefaultExt);
    FDefaultExtLabel->setBuddy(FDefaultExt);
    FKeepStructure = new QCheckBox(QStringLiteral("Keep folder structure"), body);
    FKeepStructure->setObjectName(QStringLiteral("cbKeepStructure"));
    FCopyDateStamps = new QCheckBox(QStringLiteral("Copy original timestamps"), body);
    FCopyDateStamps->setObjectName(QStringLiteral("cbCopyDateStamps"));
    FUseSource = MakeSideButton(body, QStringLiteral("Use source folder"), QStringLiteral("btnUseSource"));
    FSetDefault = MakeSideButton(body, QStringLiteral("Set this path as default"), QStringLiteral("bnSetDefault"));
    FSubType = new QWidget(body);
    FSubType->setObjectName(QStringLiteral("pnSubType"));
    auto *subType = new QVBoxLayout(FSubType);
    subType->setContentsMargins(0, 0, 0, 0);
    FError = MakeErrorLabel(body, 16, 65);

    auto *extRow = new QHBoxLayout;
    extRow->setContentsMargins(24, 0, 0, 0);
    extRow->addWidget(FKeepStructure);
    extRow->addStretch(1);
    extRow->addWidget(FDefaultExtLabel);
    extRow->addWidget(FDefaultExt);
    auto *stampRow = new QHBoxLayout;
    stampRow->setContentsMargins(24, 0, 0, 0);
    stampRow->addWidget(FCopyDateStamps);
    stampRow->addStretch(1);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(28, 6, 18, 8);
    layout->setSpacing(6);
    layout->addWidget(folderLabel);
    layout->addWidget(FFolder);
    layout->addSpacing(4);
    layout->addLayout(extRow);
    layout->addLayout(stampRow);
    layout->addSpacing(4);
    layout->addLayout(RightAligned(FUseSource));
    layout->addLayout(RightAligned(FSetDefault));
    layout->addSpacing(4);
    layout->addWidget(FSubType);
    layout->addWidget(FError);
    layout->addStretch(1);

    // Connected last, when the controls that ValidateFolder writes to exist. Qt does not support
    // exceptions leaving a slot, hence the GuardedCall around each handler. Return checks again
    // although the text is the same, which helps when the folder itself has changed since the last
    // keystroke.
    connect(FFolder, &QLineEdit::textChanged, this, [this] { GuardedCall([this] { ValidateFolder(); }); });
    connect(FFolder, &QLineEdit::returnPressed, this, [this] { GuardedCall([this] { ValidateFolder(); }); });
    connect(FUseSource, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnUseSourceClick(); }); });
    connect(FSetDefault, &QPushButton::clicked, this, [this] { GuardedCall([this] { bnSetDefaultClick(); }); });
    FFolder->SetOnBrowse([this] { BrowseFolder(); });
    FFolder->SetOnCurrentFolder([this] { CurrentFolderClick(); });
}

void TWizardFolderFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    const TCustomProperties *props = Properties();
    // Both flags are required for the box to show. A hidden box is still filled by Load and read
    // by Save, so the stored setting survives a pass through the page.
    const bool stamps = props && props->PropertyOptions().testFlag(potFiles)
                        && props->PropertyOptions().testFlag(potFileDestination);
    FCopyDateStamps->setVisible(stamps);
    // Can be null, which is why Load and Save test it before forwarding.
    FFormatFrame = TFileFormatFrameManager::SetFrame(Properties(), FSubType);
}

void TWizardFolderFrame::Load()
{
    TCustomProperties *props = Properties();
    if (!props)
        return;
    SetFolderPath(props->Destination());
    // Checked directly, since QLineEdit emits textChanged only when the text differs: a
    // destination equal to the text already shown would otherwise go unchecked. A stored folder
    // that fails gives way to the default folder.
    if (!ValidateFolder())
        SetFolderPath(props->GetDefaultFolder());
    // Settles the state for the folder that ended up in the field. If the default folder fails
    // too, its reason is shown and the page stays blocked.
    ValidateFolder();
    FDefaultExt->setText(props->CurrentExt());
    FKeepStructure->setChecked(props->KeepFolderStructure());
    FCopyDateStamps->setChecked(props->CopyDateStamps());
    if (FFormatFrame)
        FFormatFrame->Load();
}

void TWizardFolderFrame::Save()
{
    // Checks anew instead of relying on FValid, as the folder may have changed on disk since. The
    // check has just written the reason into FError, so the exception carries the text the user
    // sees. Nothing has been stored at this point.
    if (!ValidateFolder())
        throw EAbort(FError->text());
    TCustomProperties *props = Properties();
    if (!props)
        return;
    props->SetDestination(IncludeTrailingSlash(FolderPath()));
    props->SetKeepFolderStructure(FKeepStructure->isChecked());
    props->WriteCombineFiles(false);
    props->SetCopyDateStamps(FCopyDateStamps->isChecked());
    // The extension is kept without its dot. Trimming comes first so that a dot behind blanks is
    // found: " .txt " becomes "txt". One dot at most is removed, and an empty field stores an
    // empty extension.
    QString ext = FDefaultExt->text().trimmed();
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    props->DefaultExt = ext;
    if (FFormatFrame)
        FFormatFrame->Save();
}

bool TWizardFolderFrame::CanNext()
{
    // Answers from the last check without looking at the folder again; false until a first check
    // has succeeded.
    return FValid;
}

void TWizardFolderFrame::UpdateButtons(bool Enable)
{
    EnableOK(Enable);
}

bool TWizardFolderFrame::ValidateFolder()
{
    QString message;
    // The class assigns FValid only here, together with the buttons and the error text, so the
    // three agree. The text is written on success as well, which removes the reason of an earlier
    // failure.
    FValid = TWizardFolderHelper::CheckFolder(FolderPath(), message);
    UpdateButtons(FValid);
    FError->setText(message);
    return FValid;
}

void TWizardFolderFrame::btnUseSourceClick()
{
    const TCustomProperties *props = Properties();
    SetFolderPath(TWizardPathHelper::SourceFolder(props ? props->List() : nullptr));
    // The default folder replaces a source folder that fails the check. Without properties there
    // is no default to turn to, so the failed path stays in the field with its reason.
    if (!ValidateFolder() && props) {
        SetFolderPath(props->GetDefaultFolder());
        ValidateFolder();
    }
}

void TWizardFolderFrame::bnSetDefaultClick()
{
    // Only a usable folder becomes the default of every later job.
    if (!ValidateFolder())
        return;
    const QString folder = IncludeTrailingSlash(FolderPath());
    SetDefaultFolderOfJobs(folder);
}

void TWizardFolderFrame::CurrentFolderClick()
{
    const TCustomProperties *props = Properties();
    if (!props)
        return;
    const QString base = props->List()->BasePath();
    // No direct check here: a changed text triggers it through textChanged, and for an unchanged
    // text the last result stands.
    SetFolderPath(IncludeTrailingSlash(base.isEmpty() ? props->GetDefaultFolder() : base));
}

void TWizardFolderFrame::BrowseFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, Tr("Destination folder"), FolderPath(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string; the field then keeps its path.
    if (folder.isEmpty())
        return;
    // The dialog names a folder whose name is no UTF-8 by a look-alike.
    const QString found = FileOfQtName(folder);
    // When no file is found for the dialog's name, that name is used as it is.
    SetFolderPath(found.isEmpty() ? folder : found);
}

void TWizardFolderFrame::SetFolderPath(const QString &Path)
{
    FFolder->SetPath(Path);
}

QString TWizardFolderFrame::FolderPath() const
{
    return FFolder->Path();
}

void RegisterFolderAndFilePages()
{
    RegisterWizardFrame(MakeWizardFrameClass<TWizardFolderFrame>(), QStringLiteral("SelectFolder"));
    RegisterWizardFrame(MakeWizardFrameClass<TWizardFileFrame>(), QStringLiteral("SelectFile"));
}
