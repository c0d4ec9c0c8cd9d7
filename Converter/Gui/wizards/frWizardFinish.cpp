/*
 * Closes a wizard: shows what the job will do, lets the user change what happens to the files
 * afterwards, and can write a shell script that repeats the job. The job's properties are the
 * shared state. Load fills the controls from them and Save writes them back, while the processed
 * files dialog works on the same object through Fill and Store. SaveCommandFile settles the list
 * file's name, writes the list when there are several sources, has the project's command keys
 * generate the arguments, and writes the script last. The summary and the script both depend on
 * those keys, so Keys() may answer null and its callers handle that.
 */
#include "wizards/frWizardFinish.h"

#include "BusRequest.h"
#include "ConvCmdGen.h"
#include "ConvCmdKeys.h"
#include "FileList.h"
#include "framework/FolderPathCheck.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "OutputFile.h"
#include "wizards/WizardMan.h"
#include "cmProp.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Read when a finish page is built, so a later change does not show or hide the button of an
// existing page, and again by SaveCommandFile, which refuses while it is false.
bool CommandLineRunsJobs = false;

namespace {

// Writes Bytes as the whole file Name through the output routine; a file of
// that name is replaced (Replace) only once the new one is complete.
void WriteWholeFile(const QString &Name, const QByteArray &Bytes, TOutputReplace Replace)
{
    // The chain stops at the first failing step, so Commit is reached only after a complete write,
    // and ErrorString then describes the step that failed.
    TOutputFile file(Name, Replace);
    if (!file.Valid() || !file.Write(Bytes) || !file.Commit())
        throw EInOutError(QStringLiteral("Cannot write the file"), Name, file.ErrorString());
}

// Whether the command file Command, as it is on disk, reads its sources
// from List: such a list belongs to it and goes with it.
bool CommandUsesList(const QString &Command, const QString &List)
{
    // A missing or unreadable file, or one over 1 MiB (1048576 bytes), counts as not using the
    // list. That answer is the cautious one: the caller then leaves the existing list alone and
    // takes another name.
    QFile file(Command);
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return false;
    // This must match the text GetSourceParam writes, key, blank and quoting included. If the two
    // differ, a command saved again no longer recognises its own list and gets a new one beside
    // it.
    return file.readAll().contains((QStringLiteral("-list ") + ShellQuote(List)).toUtf8());
}

// A folder edit with its "..." button, which opens the folder browser.
QWidget *FolderEdit(QWidget *Parent, QLineEdit *&Edit, const QString &Name, const QString &Caption)
{
    auto *box = new QWidget(Parent);
    Edit = new QLineEdit(box);
    Edit->setObjectName(Name);
    SetTranslationIgnored(Edit);
    auto *browse = new QPushButton(QStringLiteral("..."), box);
    browse->setFixedSize(28, Edit->sizeHint().height());
    browse->setObjectName(Name + QStringLiteral("Browse"));
    // The click handler runs long after this function has returned, so it holds its own copies of
    // the edit pointer and the caption. The caption is translated at the click.
    QLineEdit *edit = Edit;
    QObject::connect(browse, &QPushButton::clicked, box, [edit, Caption] {
        GuardedCall([&] {
            const QString folder = QFileDialog::getExistingDirectory(edit->window(), Tr(Caption.toUtf8().constData()),
                                                                     edit->text());
            // An empty answer means the browser was cancelled, and the old folder stays.
            if (!folder.isEmpty())
                edit->setText(folder);
        });
    });
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(Edit, 1);
    row->addWidget(browse);
    return box;
}

} // namespace

// ---------------------------------------------------------------------------
// Processed files

TProcessedFilesDialog::TProcessedFilesDialog(QWidget *Parent) : TCommonStandardDialog(Parent)
{
    setObjectName(QStringLiteral("ProcessedFilesDialog"));
    setWindowTitle(QStringLiteral("Processed files"));
    QWidget *bkgnd = Background();
    auto *group = new QGroupBox(QStringLiteral("Succesfully processed files"), bkgnd);
    group->setObjectName(QStringLiteral("gbSuccess"));
    FDoNothing = new QRadioButton(QStringLiteral("Do nothing"), group);
    FDoNothing->setObjectName(QStringLiteral("rbSuccessDoNothing"));
    FDelete = new QRadioButton(QStringLiteral("Delete originals"), group);
    FDelete->setObjectName(QStringLiteral("rbSuccessDeleteOriginals"));
    FMove = new QRadioButton(QStringLiteral("Move to folder:"), group);
    FMove->setObjectName(QStringLiteral("rbSuccessMove"));
    QWidget *success = FolderEdit(group, FSuccess, QStringLiteral("edSuccess"), QStringLiteral("Move processed files to"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(24, 16, 16, 16);
    groupLayout->setSpacing(8);
    groupLayout->addWidget(FDoNothing);
    groupLayout->addWidget(FDelete);
    groupLayout->addWidget(FMove);
    auto *indent = new QHBoxLayout;
    indent->setContentsMargins(16, 0, 0, 0);
    indent->addWidget(success);
    groupLayout->addLayout(indent);
    auto *errorLabel = new QLabel(QStringLiteral("Move problem files to folder:"), bkgnd);
    errorLabel->setObjectName(QStringLiteral("lbError"));
    QWidget *error = FolderEdit(bkgnd, FError, QStringLiteral("edError"), QStringLiteral("Move problem files to"));
    errorLabel->setBuddy(FError);
    auto *layout = new QVBoxLayout(bkgnd);
    layout->setContentsMargins(32, 24, 32, 16);
    layout->setSpacing(8);
    layout->addWidget(group);
    layout->addSpacing(8);
    layout->addWidget(errorLabel);
    layout->addWidget(error);
    layout->addStretch(1);
    connect(FSuccess, &QLineEdit::textEdited, this, [this](const QString &Text) {
        if (!Text.isEmpty())
            FMove->setChecked(true);
    });
    // textChanged also reports text set by code, such as Fill restoring a stored folder. The focus
    // test keeps such a change from switching the choice to "Move to folder".
    connect(FSuccess, &QLineEdit::textChanged, this, [this](const QString &Text) {
        if (!Text.isEmpty() && FSuccess->hasFocus())
            FMove->setChecked(true);
    });
    resize(460, 323);
    FormCreate();
}

void TProcessedFilesDialog::Fill(TCustomProperties *AProperties)
{
    const TProcessedFiles *files = AProperties->ProcessedFiles();
    // The three buttons stand for two stored values. A success folder takes precedence, so a job
    // with both a folder and DeleteOriginals set opens as a move.
    if (!files->SuccessFolder().isEmpty())
        FMove->setChecked(true);
    else if (files->DeleteOriginals())
        FDelete->setChecked(true);
    else
        FDoNothing->setChecked(true);
    FSuccess->setText(files->SuccessFolder());
    FError->setText(files->ErrorFolder());
}

void TProcessedFilesDialog::Store(TCustomProperties *AProperties) const
{
    TProcessedFiles *files = AProperties->ProcessedFiles();
    // The folder is stored only for a move. If it were kept for the other choices, Fill would open
    // the dialog on "Move to folder" next time, since it decides by the folder being non-empty. A
    // folder typed and then deselected is therefore dropped.
    files->SetSuccessFolder(FMove->isChecked() ? FSuccess->text().trimmed() : QString());
    files->SetDeleteOriginals(FDelete->isChecked());
    files->SetErrorFolder(FError->text().trimmed());
}

void TProcessedFilesDialog::accept()
{
    // The success folder is checked only for a move, as Store discards it otherwise. The problem
    // folder applies to each of the three choices. A failed check returns without closing, so the
    // entries stay for correction.
    if ((FMove->isChecked() && !CheckFullFolderPath(FSuccess)) || !CheckFullFolderPath(FError))
        return;
    TCommonStandardDialog::accept();
}

bool TProcessedFilesDialog::Execute(TCustomProperties *AProperties)
{
    // exec runs its own event loop, in which the dialog can be destroyed. The guarded pointer then
    // turns null, and the call answers false without storing anything. The dialog has no parent,
    // so the delete below is what frees it.
    QPointer<TProcessedFilesDialog> dialog = new TProcessedFilesDialog;
    dialog->Fill(AProperties);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return false;
    if (ok)
        dialog->Store(AProperties);
    delete dialog;
    return ok;
}

// ---------------------------------------------------------------------------
// Finish page

TFinishWizardFrame::TFinishWizardFrame(QWidget *Parent)
    : TCommonWizardFrame(Parent), ProgramPath(QCoreApplication::applicationFilePath())
{
    Description()->setText(QStringLiteral("All the information the wizard needs to convert has been gathered"));
    QWidget *body = Body();
    auto *lb1 = new QLabel(QStringLiteral("You are ready to convert with following options:"), body);
    lb1->setObjectName(QStringLiteral("lb1"));
    FScroll = new QScrollArea(body);
    FScroll->setObjectName(QStringLiteral("pnOptions"));
    FScroll->setFrameShape(QFrame::NoFrame);
    // With word wrap and a resizable widget the summary is fitted to the width of the area, so
    // only its height needs scrolling.
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setWidgetResizable(true);
    FOptions = new QLabel(FScroll);
    FOptions->setObjectName(QStringLiteral("lbOptions"));
    FOptions->setTextFormat(Qt::RichText);
    FOptions->setWordWrap(true);
    FOptions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FOptions->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetTranslationIgnored(FOptions);
    FScroll->setWidget(FOptions);

    auto *check = new QWidget(body);
    check->setObjectName(QStringLiteral("pnCheck"));
    check->setFixedHeight(81);
    FDeleteOriginals = new QCheckBox(QStringLiteral("Delete originals"), check);
    FDeleteOriginals->setObjectName(QStringLiteral("cbDeleteOriginals"));
    FOpenDestination = new QCheckBox(QStringLiteral("Open destination folder when conversion is done"), check);
    FOpenDestination->setObjectName(QStringLiteral("cbOpenDestination"));
    FSaveBat = new QPushButton(QStringLiteral("Create command (bat) file with current settings"), check);
    FSaveBat->setObjectName(QStringLiteral("btnSaveBat"));
    FSaveBat->setFixedHeight(25);
    // The text has to contain an anchor for QLabel to emit linkActivated; the handler does not
    // read the target "more".
    FMoreOptions = new QLabel(QStringLiteral("<a href=\"more\">More options...</a>"), check);
    FMoreOptions->setObjectName(QStringLiteral("lbMoreOptions"));
    FMoreOptions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont linkFont = FMoreOptions->font();
    linkFont.setPointSizeF(PixelsToPoints(13));
    FMoreOptions->setFont(linkFont);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(24, 0, 19, 0);
    auto *boxes = new QVBoxLayout;
    boxes->setSpacing(4);
    boxes->addWidget(FDeleteOriginals);
    boxes->addWidget(FOpenDestination);
    top->addLayout(boxes, 1);
    top->addWidget(FMoreOptions, 0, Qt::AlignTop);
    auto *checkLayout = new QVBoxLayout(check);
    checkLayout->setContentsMargins(0, 4, 0, 5);
    checkLayout->setSpacing(6);
    checkLayout->addLayout(top);
    auto *saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(16, 0, 19, 0);
    saveRow->addWidget(FSaveBat);
    checkLayout->addLayout(saveRow);

    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    auto *labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(16, 0, 16, 0);
    labelRow->addWidget(lb1);
    layout->addLayout(labelRow);
    auto *optionsRow = new QHBoxLayout;
    optionsRow->setContentsMargins(16, 0, 16, 8);
    optionsRow->addWidget(FScroll);
    layout->addLayout(optionsRow, 1);
    layout->addWidget(check);

    // clicked, not toggled: setChecked does not emit it. CheckClick ends in Load, which sets both
    // boxes, and with toggled that could start CheckClick again from within itself.
    connect(FDeleteOriginals, &QCheckBox::clicked, this, [this] { GuardedCall([this] { CheckClick(); }); });
    connect(FOpenDestination, &QCheckBox::clicked, this, [this] { GuardedCall([this] { CheckClick(); }); });
    connect(FSaveBat, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnSaveBatClick(); }); });
    connect(FMoreOptions, &QLabel::linkActivated, this, [this] { GuardedCall([this] { lbMoreOptionsClick(); }); });

    // Has to come before Keys(), which only looks at the keys the project already holds.
    if (CurrentProjectData)
        CurrentProjectData->CheckCommandKeys();
    TConverterCommandKeys *keys = Keys();
    // The box is offered only if the keys know "-do". Save relies on this visibility to decide
    // whether the box may write to the job.
    FDeleteOriginals->setVisible(keys && keys->FindCommand(QStringLiteral("-do")));
    // Without command keys there is nothing to repeat the job with, and a
    // program that runs no job from its command line cannot repeat it.
    FSaveBat->setVisible(keys != nullptr && CommandLineRunsJobs);
}

TConverterCommandKeys *TFinishWizardFrame::Keys() const
{
    // Null without a project, without keys, or when the keys are of another class.
    return CurrentProjectData ? dynamic_cast<TConverterCommandKeys *>(CurrentProjectData->CommandKeys.get()) : nullptr;
}

void TFinishWizardFrame::Load()
{
    TCommonWizardFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // The label shows rich text, so the fallback summary escapes the path; a folder named "a<b"
    // would otherwise be read as markup. With neither keys nor a destination the summary is empty.
    if (TConverterCommandKeys *keys = Keys())
        FOptions->setText(keys->GenerateDescription(props));
    else if (!props->Destination().isEmpty())
        FOptions->setText(QStringLiteral("<UL><li>") + Tr("Destination").toHtmlEscaped() + QStringLiteral(": ") +
                          props->Destination().toHtmlEscaped() + QStringLiteral("</li></UL>"));
    else
        FOptions->clear();
    // The enabled state is set first because the tick depends on it: a job that cannot delete its
    // originals shows an unticked box even if the option is set.
    FDeleteOriginals->setEnabled(props->CanDeleteOriginals());
    FDeleteOriginals->setChecked(FDeleteOriginals->isEnabled() && props->ProcessedFiles()->DeleteOriginals());
    FOpenDestination->setChecked(props->OpenDestination());
}

void TFinishWizardFrame::Save()
{
    TCommonWizardFrame::Save();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // isVisible is false for every child while the page itself is not shown. isVisibleTo(this)
    // asks whether the box would show along with the page, so the option is skipped only when the
    // constructor hid the box.
    if (FDeleteOriginals->isVisible() || FDeleteOriginals->isVisibleTo(this))
        props->ProcessedFiles()->SetDeleteOriginals(FDeleteOriginals->isChecked());
    props->SetOpenDestination(FOpenDestination->isChecked());
}

void TFinishWizardFrame::CheckClick()
{
    // Save first, because Load builds the summary from the job and would also reset the box just
    // clicked to its stored value.
    Save();
    Load();
}

void TFinishWizardFrame::lbMoreOptionsClick()
{
    TCustomProperties *props = Properties();
    // The dialog has written to the job directly, so the page is only read again. A Save at this
    // point, as in CheckClick, would put the old tick of "Delete originals" over the choice just
    // made.
    if (props && TProcessedFilesDialog::Execute(props)) {
        FDeleteOriginals->setChecked(FDeleteOriginals->isEnabled() && props->ProcessedFiles()->DeleteOriginals());
        Load();
    }
}

QString TFinishWizardFrame::GetSourceParam(const QString &ListFile) const
{
    TCustomProperties *props = Properties();
    if (!props)
        return QString();
    TFileList *list = props->List();
    // An empty list would also take the "-list" form; SaveCommandFile refuses that case before it
    // calls this.
    if (list->Count() == 1)
        return ShellQuote(list->GetPath(0));
    return QStringLiteral("-list ") + ShellQuote(ListFile);
}

QString TFinishWizardFrame::GetExtraParams() const
{
    return QString();
}

QString TFinishWizardFrame::ListFileName(const QString &CommandFile)
{
    const QFileInfo info(CommandFile);
    // "/home/a/Convert.sh" gives "/home/a/Convert.lst". completeBaseName cuts only the last
    // extension, so "a.b.sh" gives "a.b.lst". For "x.lst" the result would be the command file
    // itself, and the list becomes "x.lst.lst".
    const QString name = IncludeTrailingSlash(info.path()) + info.completeBaseName() + QStringLiteral(".lst");
    // A command file that was itself named ".lst" keeps its own name.
    return name == CommandFile ? CommandFile + QStringLiteral(".lst") : name;
}

void TFinishWizardFrame::btnSaveBatClick()
{
    const QString name = QFileDialog::getSaveFileName(
        window(), QString(), QStringLiteral("Convert.sh"),
        Tr("Command files") + QStringLiteral(" (*.sh);;") + Tr("Any files") + QStringLiteral(" (*)"));
    if (!name.isEmpty())
        SaveCommandFile(name);
}

QString TFinishWizardFrame::SaveCommandFile(const QString &FileName)
{
    // The refusals below come before a file is touched.
    TCustomProperties *props = Properties();
    TConverterCommandKeys *keys = Keys();
    if (!props || !keys)
        throw Exception(QStringLiteral("The project has no command keys"));
    if (!CommandLineRunsJobs)
        throw Exception(QStringLiteral("This program does not run jobs from its command line"));
    TFileList *files = props->List();
    if (files->Count() == 0)
        throw Exception(Tr("No files selected"));
    const QString name = AddDefaultExt(FileName, QStringLiteral("sh"));
    QString listName = ListFileName(name);
    // The user agreed to replace the command file in the save window, not a
    // file beside it: a list file of another command, or any other file of
    // that name, stays and the list takes a free name.
    bool ownList = false;
    if (files->Count() > 1) {
        // The function answers true for a name that is taken: something exists there and it is not
        // this command's list. A rejected candidate leaves ownList false, and one that does not
        // exist does not change it, so it ends true only if the accepted name is the command's own
        // existing list.
        listName = FreeFileName(listName, [&](const QString &Candidate) {
            return FileOrFolderExists(Candidate) && !(ownList = CommandUsesList(name, Candidate));
        });
    }
    if (files->Count() > 1) {
        // One full path a line, in double quotes so that blanks at either
        // end survive; UTF-8 with its byte-order mark so that no reader
        // takes it for a legacy code page.
        QByteArray text("\xEF\xBB\xBF");
        for (int i = 0; i < files->Count(); ++i) {
            const QString path = files->GetPath(i);
            // A line break would split one path over two lines, and a quote at the end would run
            // into the closing quote. The text is still only in memory, so the exception leaves no
            // partial list behind.
            if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')) || path.endsWith(QLatin1Char('"')))
                throw Exception(QStringLiteral("A list file cannot name ") + path);
            text += '"' + path.toUtf8() + "\"\n";
        }
        // Replacing is allowed only for a list recognised as this command's own; otherwise the
        // file must be new.
        WriteWholeFile(listName, text, ownList ? TOutputReplace::Replace : TOutputReplace::NewOnly);
    }
    QString command;
    {
        // The keys work on the wizard's options for the generation and get
        // their own back afterwards.
        std::unique_ptr<TCustomProperties> own = keys->TakeProperties();
        keys->BorrowProperties(props);
        // Both ways out hand the keys their own properties back. Without the catch branch a failed
        // generation would leave them holding the wizard's options, which they only borrowed.
        try {
            command = keys->GenerateCommandLine();
        } catch (...) {
            keys->SetProperties(std::move(own));
            throw;
        }
        keys->SetProperties(std::move(own));
    }
    std::unique_ptr<TCmdRequest> request(TCmdRequest::Create(props));
    // Source and Params are filled before the request is published and read from it again
    // afterwards, so a subscriber can replace either. Without a message bus the values set here
    // are used. The request stays owned by this function.
    request->Source = GetSourceParam(listName);
    request->Params = GetExtraParams();
    if (MessageBus) {
        MessageBus->Inscribe(SubjectCmdParamsRequest, &DisposeCmdRequest);
        MessageBus->Publish(SubjectCmdParamsRequest, request.get(), false);
    }
    // The order is program, source, generated options, extra arguments. The script is written
    // after the list, so a failure with the list leaves an existing command file as it was.
    QString line = ShellQuote(ProgramPath) + QLatin1Char(' ') + request->Source + QLatin1Char(' ') + command;
    if (!request->Params.isEmpty())
        line += QLatin1Char(' ') + request->Params;
    // The save window asked before a command file was replaced.
    WriteWholeFile(name, QByteArrayLiteral("#!/bin/sh\n") + line.toUtf8() + '\n', TOutputReplace::Replace);
    // The execute bits are added to the permissions the file already has: 0644 becomes 0755.
    QFile::setPermissions(name, QFile::permissions(name) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                    QFileDevice::ExeOther);
    return name;
}

void RegisterFinishPage()
{
    RegisterWizardFrame(MakeWizardFrameClass<TFinishWizardFrame>(), QStringLiteral("finish"));
}
