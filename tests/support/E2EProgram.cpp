/*
 * Gives the end-to-end tests the steps a user takes in this program, built on the harness's
 * clicks, keys and waits. Finders and state checks such as FirstRow and ListSettled touch widgets
 * directly, so they belong on the GUI thread, inside WaitUntil, ClickWidget or OnGui; the
 * fixture's steps run on the test thread. For the length of a test the fixture keeps a hook
 * installed that notes opened files in a locked list. Steps fail by fatal assertions, which leave
 * only the function they stand in, so a step that calls another wraps the call in
 * ASSERT_NO_FATAL_FAILURE.
 */
#include "E2EProgram.h"

#include "framework/RunningJobs.h"
#include "framework/xTaskDialog.h"
#include "main/BrannocMain.h"
#include "main/ShellFolderTree.h"
#include "FileNameBytes.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "xShell.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QProcess>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>

namespace E2E {

namespace {

// Guards Opened, which the hook fills while the test thread may be reading it.
QMutex OpenedLock;
QStringList Opened;

bool RecordOpen(const QUrl &Url)
{
    QMutexLocker lock(&OpenedLock);
    // By the bytes its escapes spell (toLocalFile would name a look-alike
    // of a name that is no UTF-8).
    Opened << LocalFileOfUrl(Url);
    return true;
}

} // namespace

// Null when no main window is set or it is of another class. Looked up anew on each call, since a
// restart puts a new window in place of the old one.
TBrannocMainForm *Main()
{
    return qobject_cast<TBrannocMainForm *>(MainWindow());
}

// Subject goes into the header byte for byte, so a test can pass encoded or raw 8-bit text. The
// empty line after Date ends the headers.
QByteArray SmallMail(const QByteArray &Subject)
{
    return "From: Ann Example <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " + Subject
           + "\r\nDate: Thu, 20 May 2004 14:33:07 +0000\r\n\r\nHello.\r\n";
}

TListBrowseFrame *List()
{
    return Main() ? qobject_cast<TListBrowseFrame *>(Main()->BrowseFrame()) : nullptr;
}

// The count alone is not enough: it may be reached while the folder is still loading or the store
// is still updating, so all of these must hold in the same look. Meant as a condition for
// WaitUntil.
bool ListSettled(int Count)
{
    TListBrowseFrame *list = List();
    return list && !list->InProcess() && list->View()->isVisible() && list->View()->NodeCount() == Count &&
           list->Store() && !list->Store()->IsUpdating();
}

// Fits TFindWidget. At is in the viewport's coordinates, which is why the viewport is returned and
// not the view. Nothing is scrolled here, so the row must already be in sight.
QWidget *FirstRow(std::optional<QPoint> &At)
{
    TListBrowseFrame *list = List();
    if (!list || list->View()->NodeCount() == 0)
        return nullptr;
    TFileViewTree *view = list->View();
    At = view->visualRect(view->model()->index(0, view->MainColumn())).center();
    return view->viewport();
}

// Compares the main column's whole text, case included; of several rows with the same text the
// first in view order is taken.
QWidget *RowNamed(const QString &Name, std::optional<QPoint> &At)
{
    TListBrowseFrame *list = List();
    if (!list)
        return nullptr;
    TFileViewTree *view = list->View();
    // A node's number is not its row: NodeRow turns it into the row the model's index needs.
    for (int node : view->NodesInOrder())
        if (view->CellText(node, view->MainColumn()) == Name) {
            At = view->visualRect(view->model()->index(view->NodeRow(node), view->MainColumn())).center();
            return view->viewport();
        }
    return nullptr;
}

// A click on the tree's row of Folder, which must be shown.
bool ClickTreeFolder(const QString &Folder)
{
    return ClickWidget([Folder](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TShellFolderTree *tree = Main()->ShellTree();
        if (!tree)
            return nullptr;
        // cleanPath drops a trailing slash, so "/tmp/a/" finds the same row as "/tmp/a".
        const QModelIndex index = tree->Model()->index(QDir::cleanPath(Folder));
        if (!index.isValid())
            return nullptr;
        // Must come before visualRect, whose answer is in viewport coordinates and changes with
        // scrolling.
        tree->scrollTo(index);
        // On the folder's icon and name (the row's rect runs on to the
        // column's end, which may lie beyond the pane).
        const QRect rect = tree->visualRect(index);
        // At most 24 pixels in from the left: a row 200 wide is clicked at 24, one 30 wide at 15.
        const QPoint at(rect.left() + qMin(rect.width() / 2, 24), rect.center().y());
        // A point outside the viewport would send the click somewhere else, so then no widget is
        // offered at all.
        if (!rect.isValid() || !tree->viewport()->rect().contains(at))
            return nullptr;
        At = at;
        return tree->viewport();
    });
}

// The focused row's name, empty when none is focused.
QString FocusedRowName()
{
    QString name;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        const int node = view->FocusedNode();
        if (node != TFileViewTree::NoNode && view->IsNodeShown(node))
            name = view->CellText(node, view->MainColumn());
    });
    return name;
}

// Names come in view order; with MarkFolders a folder "docs" is given as "docs/". The answer is
// also empty while the list is loading or hidden, so an empty answer alone does not prove an empty
// folder.
QStringList ListedNames(bool MarkFolders)
{
    QStringList names;
    OnGui([&] {
        TListBrowseFrame *list = List();
        if (!list || list->InProcess() || !list->View()->isVisible())
            return;
        TFileViewTree *view = list->View();
        for (int node : view->NodesInOrder())
            names << view->CellText(node, view->MainColumn())
                         + (MarkFolders && view->IsFolderNode(node) ? QStringLiteral("/") : QString());
    });
    return names;
}

// Also true before a job has begun, so a caller must know that its job was started. Reads widgets
// without OnGui, so it is for the GUI thread.
bool JobOver()
{
    // (A job's progress window steps aside while its question is open: no
    // window is modal for a moment after the answer, and the job goes on.)
    return Main()->tbConvert()->isEnabled() && QApplication::activeModalWidget() == nullptr && !JobsRunning() &&
           List() && !List()->InProcess();
}

// Makes missing parent folders and replaces an existing file. A failure here returns only from
// this function; the caller has to check for it.
void WriteTestFile(const QString &Path, const QByteArray &Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
    ASSERT_EQ(f.write(Data), Data.size()) << Path.toStdString();
}

// The marker tells a file that cannot be opened from an empty one, and shows up readably in a
// failed comparison.
QByteArray ReadTestFile(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sorted by name and with hidden files, so a leftover temporary file shows in a comparison;
// subfolders are left out.
QStringList FileNames(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The labels' texts come first, then those of the task dialog's own text blocks, which are asked
// for separately by their class.
QStringList WindowTexts()
{
    QStringList texts = ActiveWindowTexts();
    OnGui([&] {
        if (QWidget *active = QApplication::activeWindow())
            for (TTaskDialogText *block : active->findChildren<TTaskDialogText *>())
                texts << block->Text();
    });
    return texts;
}

// An exact match: File must be spelled as LocalFileOfUrl gives it.
bool WasOpened(const QString &File)
{
    QMutexLocker lock(&OpenedLock);
    return Opened.contains(File);
}

// The copy is made while the lock is still held.
QStringList OpenedFiles()
{
    QMutexLocker lock(&OpenedLock);
    return Opened;
}

// A fatal failure here keeps the test body from running, though TearDown still runs. The list is
// emptied before the hook goes in, so nothing from an earlier test counts.
void TProgramTest::SetUp()
{
    ASSERT_TRUE(Main());
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(WaitForMainWindowActive()) << "the main window is not active; windows: "
                                           << VisibleWindows().toStdString();
    {
        QMutexLocker lock(&OpenedLock);
        Opened.clear();
    }
    SetOpenUrlHook(&RecordOpen);
}

void TProgramTest::TearDown()
{
    SetOpenUrlHook(nullptr);
    // Closes leftovers so the next test finds the main window active, and blames the test that
    // left them.
    const QString left = CloseStrayWindows();
    EXPECT_TRUE(left.isEmpty()) << "left open: " << left.toStdString();
}

void TProgramTest::StartAfresh()
{
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(WaitUntil([] { return !Main()->isVisible(); }));
    // Removed once the program's data are written out and freed, before
    // they are read again.
    const auto removed = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared, not a local taken by reference, because the procedure may still run
    // after RestartProgram has given up at its limit. It stays false when the procedure never ran,
    // and turns true when the file was absent or could be removed.
    ASSERT_TRUE(RestartProgram(QString(), StepLimit, [removed] {
        const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                 + QStringLiteral("/Halvenport/Quillmont/desktop.xml");
        *removed = !QFile::exists(settings) || QFile::remove(settings);
    }));
    ASSERT_TRUE(*removed);
    ASSERT_NO_FATAL_FAILURE(ShowList());
}

// Goes by the menu item's check mark, not by the list's visibility, since that mark decides what
// the next choice of the item does.
bool TProgramTest::ListShown()
{
    bool shown = false;
    OnGui([&] { shown = Main()->FolderTreeItem()->isChecked(); });
    return shown;
}

void TProgramTest::ShowList()
{
    // The item toggles, so choosing it while checked would hide the list.
    if (!ListShown()) {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("View"), QStringLiteral("Folders & Files")));
    }
    ASSERT_TRUE(WaitUntil([] { return List() && List()->View()->isVisible(); }));
}

void TProgramTest::HideList()
{
    if (ListShown()) {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("View"), QStringLiteral("Folders & Files")));
    }
    ASSERT_TRUE(WaitUntil([] { return List() && !List()->isVisible(); }));
}

// Returns once Return is sent, without waiting for the folder to load; the caller waits for that,
// for example with ListSettled.
void TProgramTest::GoTo(const QString &Folder)
{
    // Right after the program's start, a late activation of its window can
    // close the menu as it opens: a user who sees it go clicks again.
    const auto boxOpen = [] {
        bool open = false;
        // Called both from WaitUntil, on the GUI thread, and directly from the test thread, so it
        // goes through OnGui itself.
        OnGui([&open] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            auto *box = menu ? menu->findChild<QLineEdit *>(QStringLiteral("edFolder")) : nullptr;
            open = box && box->isVisible();
        });
        return open;
    };
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(ClickButton(QStringLiteral("Go..")));
        // Open, and still open a moment later.
        open = WaitUntil(boxOpen, 5000);
        if (open) {
            Pause(300);
            open = boxOpen();
        }
    }
    ASSERT_TRUE(open) << "the Go menu did not open" << SnapshotScreen(QStringLiteral("no-go-menu")).toStdString();
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edFolder"), Folder));
    ASSERT_TRUE(PressKey(Qt::Key_Return));
}

// Needs at least one row in the list, since the click on the first row is what brings the focus
// there.
void TProgramTest::CheckAllRows()
{
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return FirstRow(At); }))
        << "no first row to click; windows: " << VisibleWindows().toStdString()
        << SnapshotScreen(QStringLiteral("no-first-row")).toStdString();
    // Ctrl+A once the click has given the list the keys, as a user sees it
    // take them before typing.
    const bool listHasKeys = WaitUntil([] {
        bool has = false;
        OnGui([&has] { has = List() && QApplication::focusWidget() == List()->View(); });
        return has;
    }, 5000);
    EXPECT_TRUE(listHasKeys) << "the clicked list does not have the keys; "
                             << SnapshotScreen(QStringLiteral("list-no-keys")).toStdString();
    ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
    // The marks are drawn on the next turns; the user sees them before the next step.
    Pause(500);
}

void TProgramTest::TypeIntoField(const QString &Name, const QString &Text)
{
    const auto field = [&Name]() -> QLineEdit * {
        // An open popup goes first: its box is not to be found in the active window beneath it.
        QWidget *active = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                            : QApplication::activeWindow();
        return active ? active->findChild<QLineEdit *>(Name) : nullptr;
    };
    ASSERT_TRUE(ClickWidget([&field](QWidget *, std::optional<QPoint> &) -> QWidget * { return field(); }))
        << "no box " << Name.toStdString() << "; windows: " << VisibleWindows().toStdString();
    // Selects the old text, so that typing replaces it.
    ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(TypeText(Text));
    QString typed;
    ASSERT_TRUE(WaitUntil([&] {
        QLineEdit *edit = field();
        typed = edit ? edit->text() : QStringLiteral("<no box>");
        // Compared as cleaned paths, so "/tmp/a/" matches "/tmp/a". The wait also makes sure the
        // keys have arrived before the caller sends the next one.
        return edit && QDir::cleanPath(QDir::fromNativeSeparators(edit->text())) == QDir::cleanPath(Text);
    })) << "typed into " << Name.toStdString() << ": " << typed.toStdString();
}

bool ChooseReportType(const QString &Type)
{
    // The format, until the page shows it chosen.
    if (!WaitUntil([&Type] {
            QWidget *active = QApplication::activeWindow();
            for (QAbstractButton *b : active ? active->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
                if (b->text() == Type && b->isVisible())
                    return true;
            return false;
        }))
        return false;
    // Clicks again only when the button has not shown itself checked within three seconds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!ClickButton(Type))
            return false;
        if (WaitUntil([&Type] {
                QWidget *active = QApplication::activeWindow();
                for (QAbstractButton *b : active ? active->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
                    if (b->text() == Type && b->isChecked())
                        return true;
                return false;
            }, 3000))
            return true;
    }
    return false;
}

// A page is known by the object name of a widget on it, as the window stays the same from page to
// page.
bool OnWizardPage(const char *Name)
{
    return WaitUntil([Name] {
        QWidget *active = QApplication::activeWindow();
        QWidget *page = active ? active->findChild<QWidget *>(QLatin1String(Name)) : nullptr;
        return page && page->isVisible();
    });
}

void TProgramTest::OpenReportDestination(const QString &Type, const QString &Snapshot)
{
    ASSERT_TRUE(ClickButton(QStringLiteral("Report")));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Report"))) << VisibleWindows().toStdString();
    ASSERT_TRUE(ChooseReportType(Type)) << "the click did not choose " << Type.toStdString();
    if (!Snapshot.isEmpty())
        SnapshotScreen(Snapshot + QStringLiteral("-type"));
    ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
    // The columns page, then the destination.
    ASSERT_TRUE(OnWizardPage("gbColumns")) << "no columns page";
    if (!Snapshot.isEmpty())
        SnapshotScreen(Snapshot + QStringLiteral("-columns"));
    // Both pages are left by a button of the same caption; without the wait for the columns page
    // above, this click could still hit the first page's.
    ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
    ASSERT_TRUE(OnWizardPage("edFileName")) << "no destination page";
}

void TProgramTest::RunReportWizard(const QString &Type, const QString &Dest, const QString &Snapshot,
                                   const std::function<void()> &BeforeStart)
{
    ASSERT_NO_FATAL_FAILURE(OpenReportDestination(Type, Snapshot));
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edFileName"), Dest));
    if (!Snapshot.isEmpty())
        SnapshotScreen(Snapshot + QStringLiteral("-destination"));
    // Runs on the test thread with the destination filled in and nothing started yet. The wizard's
    // job is not waited for after START.
    if (BeforeStart)
        BeforeStart();
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));
}

// Runs the current test again in a second process, so it must be called from within a test. That
// test has to look at QuittingRunVariable and do the quitting itself when it is set, or it would
// start yet another run.
void RunQuittingRun(const QString &Folder, QByteArray &Output)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    run.setProgram(QCoreApplication::applicationFilePath());
    run.setArguments({QStringLiteral("--gtest_filter=%1.%2")
                          .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(QuittingRunVariable), Folder);
    // Memory freed counts as freed, as in the program, not as held by the
    // sanitizer's quarantine.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=8"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start();
    ASSERT_TRUE(run.waitForStarted(10000)) << run.errorString().toStdString();
    const bool ended = run.waitForFinished(300000);
    // Killed and waited for, so that no process is left behind and its output so far can still be
    // shown below.
    if (!ended) {
        run.kill();
        run.waitForFinished(10000);
    }
    Output = run.readAll();
    // The second run's own report, for whoever reads this run's.
    std::fwrite(Output.constData(), 1, size_t(Output.size()), stdout);
    std::fflush(stdout);
    ASSERT_TRUE(ended) << "the program did not end:\n" << Output.right(6000).constData();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << Output.right(6000).constData();
    EXPECT_EQ(run.exitCode(), 0) << Output.right(6000).constData();
    // Exit code 0 is not proof enough: a filter that matches no test also ends with 0.
    EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test")) << Output.right(6000).constData();
}

// For differences only: the clock's zero point is arbitrary, but setting the system time does not
// move it.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the rest of the line after the first Key: with Key "ms=", the line "ms= 42" gives 42. A
// missing Key gives -1, text that is no number gives 0.
qint64 PrintedValue(const QByteArray &Output, const QByteArray &Key)
{
    const qsizetype at = Output.indexOf(Key);
    return at < 0 ? qint64(-1) : Output.mid(at + Key.size()).split('\n').value(0).trimmed().toLongLong();
}

} // namespace E2E
