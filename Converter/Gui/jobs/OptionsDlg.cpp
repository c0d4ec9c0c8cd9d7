/*
 * Runs the options dialog from start to stored settings. Run makes a dialog and calls Execute,
 * which builds the tabs through AddSchemePages and AddPage, and each page fills its controls in
 * Load as it is added. OK goes to accept, which asks the pages' CanSave; only when that passes
 * does SavePages call Save on them and then store the global options. The pages share no state
 * with the dialog: they read and write the one options object of the current project, fetched
 * afresh through Options().
 */
#include "jobs/OptionsDlg.h"

#include "ClassMan.h"
#include "ConvMailOptions.h"
#include "ConvOptions.h"
#include "framework/FolderPathCheck.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "dmProject.h"
#include "xXML.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Null while no project is loaded. Load and Save check for it and then do nothing, so a page can
// be built and shown without a project.
TConverterOptions *Options()
{
    return CurrentProjectData ? CurrentProjectData->GlobalOptions() : nullptr;
}

// The page's edits are 321 pixels wide, as the page was drawn.
constexpr int EditWidth = 321;

} // namespace

// The frame's own layout holds nothing but the background panel. Derived pages put their layout on
// pnBkgnd(), since a widget can carry only one layout and the frame's is taken.
TCommonOptionsFrame::TCommonOptionsFrame(QWidget *Parent) : TCommonFrame(Parent)
{
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FBackground = new QWidget(this);
    FBackground->setObjectName(QStringLiteral("pnBkgnd"));
    layout->addWidget(FBackground);
}

TOptionsLogFrame::TOptionsLogFrame(QWidget *Parent) : TCommonOptionsFrame(Parent)
{
    setObjectName(QStringLiteral("OptionsLogFrame"));
    auto *layout = new QVBoxLayout(pnBkgnd());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    FPathLabel = new QLabel(QStringLiteral("Default log path:"), pnBkgnd());
    FPathLabel->setObjectName(QStringLiteral("lbPath"));
    layout->addWidget(FPathLabel);
    layout->addSpacing(8);
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    FLogPath = new QLineEdit(pnBkgnd());
    FLogPath->setObjectName(QStringLiteral("edLogPath"));
    // Edit, gap and browse button together fill the page's edit width: 293 + 2 + 26 = 321.
    FLogPath->setFixedWidth(EditWidth - 28);
    // Left empty, the logs go to the user's own folder of logs: the box
    // names it.
    const QString defaultFolder = QDir::toNativeSeparators(TConverterOptions::DefaultLogFolder());
    FLogPath->setPlaceholderText(defaultFolder);
    FLogPath->setToolTip(Tr("Empty: %1").arg(defaultFolder));
    SetTranslationIgnored(FLogPath);
    FPathLabel->setBuddy(FLogPath);
    FBrowse = new QPushButton(QStringLiteral("..."), pnBkgnd());
    FBrowse->setObjectName(QStringLiteral("btnLogPath"));
    FBrowse->setFixedSize(26, FLogPath->sizeHint().height());
    connect(FBrowse, &QPushButton::clicked, this, [this] { GuardedCall([this] { BrowseLogPath(); }); });
    pathRow->addWidget(FLogPath);
    pathRow->addWidget(FBrowse);
    pathRow->addStretch(1);
    layout->addLayout(pathRow);
    layout->addSpacing(18);
    FShowLogDialog = new QCheckBox(QStringLiteral("Show log window after the process is complete"), pnBkgnd());
    FShowLogDialog->setObjectName(QStringLiteral("cbShowLogDialog"));
    layout->addWidget(FShowLogDialog);
    layout->addSpacing(10);
    // Built although it is never shown: Load unchecks it and cbRightClick() returns it, so the
    // pointer has to be valid.
    FRightClick = new QCheckBox(QStringLiteral("Enable converter in then windows explorer popup menu"), pnBkgnd());
    FRightClick->setObjectName(QStringLiteral("cbRightClick"));
    // The shell extension this box registers does not exist here.
    FRightClick->setVisible(false);
    layout->addWidget(FRightClick);
    layout->addSpacing(16);
    FSeparator = new QFrame(pnBkgnd());
    FSeparator->setObjectName(QStringLiteral("bv1"));
    FSeparator->setFrameShape(QFrame::HLine);
    FSeparator->setFixedHeight(1);
    FSeparator->setMaximumWidth(EditWidth);
    // A plain line frame is drawn in the WindowText colour, so that role is the one to change for
    // the separator.
    QPalette pal = FSeparator->palette();
    pal.setColor(QPalette::WindowText, PanelBorderColor());
    FSeparator->setPalette(pal);
    layout->addWidget(FSeparator);
    layout->addSpacing(16);
    FSortOrder = new QCheckBox(QStringLiteral("Convert subfolders after files"), pnBkgnd());
    FSortOrder->setObjectName(QStringLiteral("cbSortOrder"));
    layout->addWidget(FSortOrder);
    layout->addStretch(1);
}

// An empty stored path is shown as an empty edit, which lets the placeholder with the default
// folder appear.
void TOptionsLogFrame::Load()
{
    TConverterOptions *o = Options();
    if (!o)
        return;
    FLogPath->setText(o->LogPathCmd());
    FShowLogDialog->setChecked(o->ShowLogDialog());
    FSortOrder->setChecked(o->SortOrder() == sotFilesBeforeFolders);
    FRightClick->setChecked(false);
}

void TOptionsLogFrame::Save()
{
    TConverterOptions *o = Options();
    if (!o)
        return;
    // Blanks around the path are dropped, so an edit holding only blanks is stored as empty, the
    // value that stands for the default folder.
    o->SetLogPathCmd(FLogPath->text().trimmed());
    o->SetShowLogDialog(FShowLogDialog->isChecked());
    // The inverse of the test in Load: checked means files first, unchecked means folders first.
    // Change both together.
    o->SetSortOrder(FSortOrder->isChecked() ? sotFilesBeforeFolders : sotFilesAfterFolders);
}

bool TOptionsLogFrame::CanSave()
{
    return CheckFullFolderPath(FLogPath);
}

// Only fills the edit; the options change later, in Save. A cancelled folder dialog returns an
// empty string, and the text typed so far is then kept.
void TOptionsLogFrame::BrowseLogPath()
{
    const QString folder = QFileDialog::getExistingDirectory(this, Tr("Log files folder"), FLogPath->text());
    if (!folder.isEmpty())
        FLogPath->setText(folder);
}

TOptionsMailLogFrame::TOptionsMailLogFrame(QWidget *Parent) : TOptionsLogFrame(Parent)
{
    setObjectName(QStringLiteral("OptionsMailLogFrame"));
    // Relies on the base constructor having set a QVBoxLayout on the panel; another layout type
    // there would make this cast invalid.
    auto *layout = static_cast<QVBoxLayout *>(pnBkgnd()->layout());
    // Below the path: the template of the log's success lines.
    const int at = layout->indexOf(FShowLogDialog);
    FTemplateLabel = new QLabel(QStringLiteral("Log template:"), pnBkgnd());
    FTemplateLabel->setObjectName(QStringLiteral("lbLogTemplate"));
    FLogTemplate = new QLineEdit(pnBkgnd());
    FLogTemplate->setObjectName(QStringLiteral("edtLogTemplate"));
    FLogTemplate->setFixedWidth(EditWidth);
    SetTranslationIgnored(FLogTemplate);
    FTemplateLabel->setBuddy(FLogTemplate);
    // The items go in one after another, counted from the check box's old place. The base page has
    // label, gap, path row and gap at 0 to 3, so the position is 4: the new items take 4 to 7 and
    // the check box moves to 8.
    layout->insertWidget(at, FTemplateLabel);
    layout->insertSpacing(at + 1, 8);
    layout->insertWidget(at + 2, FLogTemplate);
    layout->insertSpacing(at + 3, 18);
}

// With options that are not mail options the template edit stays empty; Save is stricter and
// raises in that case.
void TOptionsMailLogFrame::Load()
{
    TOptionsLogFrame::Load();
    if (auto *o = qobject_cast<TMailConverterOptions *>(Options()))
        FLogTemplate->setText(o->LogTemplate());
}

void TOptionsMailLogFrame::Save()
{
    TOptionsLogFrame::Save();
    auto *o = qobject_cast<TMailConverterOptions *>(Options());
    // No options at all is accepted quietly, as in the base page; options of another class mean
    // that this page was put into the wrong project.
    if (!o && Options())
        throw Exception(QStringLiteral("Invalid class typecast"));
    if (o)
        o->SetLogTemplate(FLogTemplate->text());
}

// ---------------------------------------------------------------------------

TOptionsDialog::TOptionsDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(QStringLiteral("Options"));
    resize(623, 435);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("tcMain"));
    layout->addWidget(FTabs, 1);
    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("pnControls"));
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 8, 0, 0);
    // The desktop's own buttons: their order, words and keys.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, controls);
    FOk = buttons->button(QDialogButtonBox::Ok);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FOk->setDefault(true);
    FOk->setMinimumWidth(88);
    FCancel = buttons->button(QDialogButtonBox::Cancel);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    FCancel->setMinimumWidth(88);
    row->addWidget(buttons, 1);
    layout->addWidget(controls);
    // accept is virtual, so the click reaches the override below with its page checks, although
    // QDialog's member is named here.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// A fresh dialog for each run, so the pages start from the current options and none are left over
// from an earlier run.
bool TOptionsDialog::Run()
{
    TOptionsDialog dialog;
    return dialog.Execute();
}

bool TOptionsDialog::AddPage(const QString &FrameName, const QString &Caption)
{
    const TClassRef ref = GetRegisteredClass(FrameName);
    if (!ref.Create)
        return false;
    // The new page belongs to this pointer until the cast has shown that it is an option page; an
    // object of another class is deleted on the early return.
    std::unique_ptr<QObject> made = ref.Create();
    auto *frame = qobject_cast<TCommonOptionsFrame *>(made.get());
    if (!frame)
        return false;
    // From here the tab widget owns the page. FPages only lists it, in tab order, for accept and
    // SavePages.
    made.release();
    FTabs->addTab(frame, Tr(Caption.toUtf8().constData()));
    FPages << frame;
    frame->Load();
    return true;
}

void TOptionsDialog::AddSchemePages()
{
    TxmlNode *scheme = CurrentProjectData ? CurrentProjectData->SchemeXML() : nullptr;
    TxmlNode *options = scheme ? scheme->FindNode(QStringLiteral("options")) : nullptr;
    // The fallback covers a missing project, scheme or element. An "options" element that is
    // present but yields no page gives a dialog without tabs.
    if (!options) {
        AddPage(QStringLiteral("LogPath"), QStringLiteral("Log"));
        return;
    }
    // A page whose class this build lacks is left out: the others still
    // work.
    for (TxmlNode *page : options->Children())
        if (page->IsName(QStringLiteral("page")))
            AddPage(page->GetValues(QStringLiteral("frame")), page->GetValues(QStringLiteral("caption")));
}

void TOptionsDialog::SavePages()
{
    for (TCommonOptionsFrame *page : FPages)
        page->Save();
    // Comes after the loop because it stores what the pages have just put into the options object.
    if (CurrentProjectData)
        CurrentProjectData->SaveGlobalOptions();
}

// Nothing is written in this loop, so a page that refuses leaves the options as they were, even
// when the pages before it agreed.
void TOptionsDialog::accept()
{
    for (TCommonOptionsFrame *page : FPages) {
        // The page comes to the front before its check, so that its message and the focus it sets
        // concern a field the user can see.
        FTabs->setCurrentWidget(page);
        if (!page->CanSave())
            return;
    }
    TCommonDialog::accept();
}

// Meant for one call per dialog, because each call adds the scheme's pages again. On Cancel the
// pages' input is simply dropped.
bool TOptionsDialog::Execute()
{
    AddSchemePages();
    if (exec() != QDialog::Accepted)
        return false;
    SavePages();
    return true;
}

// Has to run before a dialog is executed, or AddPage finds no class and adds no tab. The names
// must match the "frame" values of the scheme, and "LogPath" also the fallback in AddSchemePages.
void RegisterOptionPages()
{
    RegisterNamedClass(MakeClassRef<TOptionsLogFrame>(), QStringLiteral("LogPath"));
    RegisterNamedClass(MakeClassRef<TOptionsMailLogFrame>(), QStringLiteral("MailLogOptions"));
}
