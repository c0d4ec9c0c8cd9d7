/*
 * Builds the page that picks one output file and carries the choice between its controls and the
 * job's properties. Prepare has to run before Load and Save for a format frame to take part in
 * them, as it is Prepare that makes the frame. Load collects the source paths and derives a name
 * to propose; afterwards a change of the name field runs CheckName, whose verdict in FValid
 * answers CanNext. Save repeats that check, writes the job and keeps the stored destination in
 * FChosen, by which a later Load tells the user's own name from a proposed one.
 */
#include "wizards/frWizardFile.h"

#include "FileNameBytes.h"

#include "ConvMan.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "wizards/WizardPathEdit.h"
#include "Wizard/WizardPathHelper.h"
#include "cmProp.h"
#include "dmProject.h"
#include "wizards/frFileFormat.h"
#include "xFileUtil.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The name with its extension replaced by Ext (given with its dot).
QString WithExtension(const QString &Name, const QString &Ext)
{
    // The dot counts only when it lies beyond the first character of the last path part.
    // "/a/report.txt" with ".pdf" gives "/a/report.pdf"; "/a/.notes" (slash 2, dot 3) has no
    // extension to replace and becomes "/a/.notes.pdf"; the dot in "/a.b/report" belongs to the
    // folder and stays.
    const qsizetype slash = Name.lastIndexOf(u'/');
    const qsizetype dot = Name.lastIndexOf(u'.');
    return (dot > slash + 1 ? Name.left(dot) : Name) + Ext;
}

QString FolderPart(const QString &Path)
{
    // The slash stays in the result. A path without one gives an empty folder, since -1 + 1 takes
    // no characters.
    return Path.left(Path.lastIndexOf(u'/') + 1);
}

} // namespace

TWizardFileFrame::TWizardFileFrame(QWidget *Parent) : TCommonWizardFrame(Parent)
{
    Description()->setText(QStringLiteral("Select the destination folder for your output file."));
    QWidget *body = Body();
    auto *nameLabel = new QLabel(QStringLiteral("File name:"), body);
    nameLabel->setObjectName(QStringLiteral("Label2"));
    FFileName = new TPathEdit(body);
    FFileName->setObjectName(QStringLiteral("edFileName"));
    SetTranslationIgnored(FFileName);
    nameLabel->setBuddy(FFileName);
    FCopyDateStamps = new QCheckBox(QStringLiteral("Copy original timestamps"), body);
    FCopyDateStamps->setObjectName(QStringLiteral("cbCopyDateStamps"));
    FUseSource = MakeSideButton(body, QStringLiteral("Use source folder"), QStringLiteral("btnUseSource"));
    FSetDefault = MakeSideButton(body, QStringLiteral("Set this path as default"), QStringLiteral("bnSetDefault"));
    FSubType = new QWidget(body);
    FSubType->setObjectName(QStringLiteral("pnSubType"));
    auto *subType = new QVBoxLayout(FSubType);
    subType->setContentsMargins(0, 0, 0, 0);
    FError = MakeErrorLabel(body, 11, 73);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(FUseSource);
    buttons->addWidget(FSetDefault);
    auto *row = new QHBoxLayout;
    row->addWidget(FCopyDateStamps, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addLayout(buttons);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 20, 18, 8);
    layout->setSpacing(6);
    layout->addWidget(nameLabel);
    layout->addWidget(FFileName);
    layout->addSpacing(4);
    layout->addLayout(row);
    layout->addSpacing(10);
    layout->addWidget(FSubType);
    layout->addWidget(FError);
    layout->addStretch(1);

    // textChanged also reports text set by code, so names put in by the buttons are checked like
    // typed ones.
    connect(FFileName, &QLineEdit::textChanged, this, [this] { GuardedCall([this] { CheckName(); }); });
    connect(FFileName, &QLineEdit::returnPressed, this, [this] { GuardedCall([this] { CheckName(); }); });
    connect(FUseSource, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnUseSourceClick(); }); });
    connect(FSetDefault, &QPushButton::clicked, this, [this] { GuardedCall([this] { bnSetDefaultClick(); }); });
    FFileName->SetOnBrowse([this] { BrowseFile(); });
    FFileName->SetOnCurrentFolder([this] { CurrentFolderClick(); });
}

void TWizardFileFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    const TCustomProperties *props = Properties();
    FCopyDateStamps->setVisible(props && props->PropertyOptions().testFlag(potFiles)
                                && props->PropertyOptions().testFlag(potFileDestination));
    // The answer is null for a format without a frame, which is why Load and Save test it.
    FFormatFrame = TFileFormatFrameManager::SetFrame(Properties(), FSubType);
}

QString TWizardFileFrame::DefaultFileName() const
{
    const TCustomProperties *props = Properties();
    if (!props)
        return {};
    QString name = props->Destination();
    if (name.isEmpty())
        name = IncludeTrailingSlash(props->GetDefaultFolder());
    // A name ending in a separator or colon is a folder still lacking a file name. "/out/" with
    // the first source "/in/a.txt" becomes "/out/a.txt". A source listed by a relative path keeps
    // its subfolder: "sub/a.txt" gives "/out/sub/a.txt".
    if (name.endsWith(u'/') || name.endsWith(u':') || name.endsWith(u'\\')) {
        if (props->List()->Count() > 0) {
            QString first = props->List()->GetFile(0);
            if (first.startsWith(u'/'))
                first = ExtractNameAnySlash(first);
            name += first;
        } else {
            // With no sources the folder lends its own name, so "/out/" gives "/out/out"; the
            // translated word serves when no folder name is left.
            const QString own = ExtractNameAnySlash(ExcludeTrailingSlash(name));
            name += own.isEmpty() ? Tr("converted") : own;
        }
    }
    // A relative name never lands under the working folder.
    if (!name.startsWith(u'/'))
        name = IncludeTrailingSlash(props->GetDefaultFolder()) + name;
    return name;
}

void TWizardFileFrame::SetFreeName(const QString &Name)
{
    FFileName->SetPath(MakeUniqueFileName(Name));
    // textChanged stays silent when the new text equals the old one, but FSources may have changed
    // since, so the check is run here explicitly.
    CheckName();
}

void TWizardFileFrame::Load()
{
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // Refreshed before the name is set, because CheckName judges the name against this set.
    FSources = TWizardFileHelper::CanonicalSourcePaths(props->List());
    QString name = DefaultFileName();
    const QString ext = props->CurrentExt();
    const QString dotExt = ext.startsWith(u'.') ? ext : u'.' + ext;
    if (!ext.isEmpty())
        name = WithExtension(name, dotExt);
    // The name the user chose on this page (and went back from, or changed
    // only the type of) is shown as chosen, even when that file exists.
    if (!FChosen.isEmpty() && name == (ext.isEmpty() ? FChosen : WithExtension(FChosen, dotExt))) {
        // Example: "/out/a.pdf" was saved and the type is now "tif". The job still proposes
        // "/out/a.pdf", both sides become "/out/a.tif", and the name is shown without a number. A
        // destination changed elsewhere does not match and goes through SetFreeName.
        FFileName->SetPath(name);
        CheckName();
    } else {
        SetFreeName(name);
    }
    FCopyDateStamps->setChecked(props->CopyDateStamps());
    if (FFormatFrame)
        FFormatFrame->Load();
    if (isVisible())
        FFileName->setFocus();
}

void TWizardFileFrame::Save()
{
    // The disk may have changed since the last keystroke, so the earlier verdict is not relied on.
    // Throwing here, before the first setter, leaves the job's options untouched.
    if (!CheckName())
        throw EAbort(Tr("invalid file name"));
    TCustomProperties *props = Properties();
    if (!props)
        return;
    props->SetDestination(FFileName->Path());
    // Read back from the job, not from the field, so that Load compares like with like if the job
    // stores the name in another form.
    FChosen = props->Destination();
    props->SetCopyDateStamps(FCopyDateStamps->isChecked());
    props->WriteCombineFiles(props->PropertyOptions().testFlag(potAlwaysCombine));
    if (FFormatFrame)
        FFormatFrame->Save();
}

bool TWizardFileFrame::CanNext()
{
    return FValid;
}

void TWizardFileFrame::PrepareDialog(QFileDialog &) {}

void TWizardFileFrame::FileNameInvalid() {}

bool TWizardFileFrame::CheckName()
{
    QString message;
    // FValid is already set when FileNameInvalid runs, but the buttons and the error label still
    // show the previous state at that point.
    FValid = TWizardFileHelper::CheckFileName(FFileName->Path(), FSources, message);
    if (!FValid)
        FileNameInvalid();
    EnableOK(FValid);
    FError->setText(message);
    return FValid;
}

void TWizardFileFrame::btnUseSourceClick()
{
    const TCustomProperties *props = Properties();
    if (!props)
        return;
    QString folder = TWizardPathHelper::SourceFolder(props->List());
    if (folder.isEmpty())
        folder = IncludeTrailingSlash(props->GetDefaultFolder());
    // Only the folder changes. A file of the same name in the source folder, quite likely there,
    // makes SetFreeName choose a numbered one.
    SetFreeName(folder + ExtractNameAnySlash(FFileName->Path()));
}

void TWizardFileFrame::bnSetDefaultClick()
{
    const QString folder = FolderPart(FFileName->Path());
    QString message;
    // A folder that fails the check leaves the default as it was.
    if (!TWizardFolderHelper::CheckFolder(folder, message))
        return;
    SetDefaultFolderOfJobs(folder);
}

void TWizardFileFrame::CurrentFolderClick()
{
    const TCustomProperties *props = Properties();
    if (!props)
        return;
    const QString base = props->List()->BasePath();
    // Unlike btnUseSourceClick, this sets the name as it is, without looking for a free one.
    FFileName->SetPath(IncludeTrailingSlash(base.isEmpty() ? props->GetDefaultFolder() : base)
                       + ExtractNameAnySlash(FFileName->Path()));
}

void TWizardFileFrame::BrowseFile()
{
    const TCustomProperties *props = Properties();
    const QString ext = props ? props->CurrentExt() : QString();
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(FolderPart(FFileName->Path()));
    dialog.selectFile(ExtractNameAnySlash(FFileName->Path()));
    QStringList filters;
    if (!ext.isEmpty())
        filters << Tr("%s files").replace(QStringLiteral("%s"), ext) + QStringLiteral(" (*.") + ext + u')';
    filters << Tr("Any file") + QStringLiteral(" (*)");
    dialog.setNameFilters(filters);
    // Called after the folder, name and filters are set, so an override can still change them.
    PrepareDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The dialog names a file whose name is no UTF-8 by a look-alike.
    QString chosen = dialog.selectedFiles().constFirst();
    if (const QString found = FileOfQtName(chosen); !found.isEmpty())
        chosen = found;
    // The extension is completed only when the job has one; otherwise the picked name is taken as
    // it stands.
    FFileName->SetPath(ext.isEmpty() ? chosen : AddDefaultExt(chosen, ext));
}
