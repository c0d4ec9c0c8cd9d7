// Questions that must take the user's input while a job's progress window
// is due, and long file work that must leave the window responsive: a
// report onto a file that exists, each answer given with the mouse after
// the user has read the question for a while, and the copy of a file of
// several gigabytes, whose progress shows its bytes and whose Cancel leaves
// nothing behind. Every step has its time limit; a window that takes no
// input fails the step.
#include "E2EHarness.h"

#include "BrannocMain.h"
#include "FileOperationDlg.h"
#include "FileStore.h"
#include "FileView.h"
#include "frListBrowse.h"
#include "xShell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QProgressBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace E2E;

namespace {

QByteArray LongWorkMail(int N)
{
    const QByteArray n = QByteArray::number(N);
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Question subject " + n +
           "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8"
           "\r\n\r\nBody of message " + n + "\r\n";
}

void WriteLongWorkFile(const QString &Path, const QByteArray &Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
    ASSERT_EQ(f.write(Data), Data.size());
}

QByteArray ReadLongWorkFile(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList LongWorkNames(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TBrannocMainForm *LongWorkMain()
{
    return qobject_cast<TBrannocMainForm *>(MainWindow());
}

TListBrowseFrame *LongWorkList()
{
    return LongWorkMain() ? qobject_cast<TListBrowseFrame *>(LongWorkMain()->BrowseFrame()) : nullptr;
}

bool LongWorkListSettled(int Count)
{
    TListBrowseFrame *list = LongWorkList();
    return list && !list->InProcess() && list->View()->isVisible() && list->View()->NodeCount() == Count &&
           list->Store() && !list->Store()->IsUpdating();
}

bool LongWorkJobOver()
{
    return LongWorkMain()->tbConvert()->isEnabled() && QApplication::activeModalWidget() == nullptr && LongWorkList() &&
           !LongWorkList()->InProcess();
}

// The job controller's question ("File ... already exists / Overwrite?"):
// the active window, and none other above it.
bool QuestionIsActive()
{
    QWidget *active = QApplication::activeWindow();
    return active && active->objectName() == QLatin1String("TaskMessageDialog") &&
           QApplication::activeModalWidget() == active;
}

bool QuestionIsGone()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TaskMessageDialog") && w->isVisible())
            return false;
    return true;
}

bool WindowVisible(const QString &Title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == Title)
            return true;
    return false;
}

// The files the program handed to the desktop to open.
QMutex LongWorkOpenedLock;
QStringList LongWorkOpened;

bool LongWorkRecordOpen(const QUrl &Url)
{
    QMutexLocker lock(&LongWorkOpenedLock);
    LongWorkOpened << Url.toLocalFile();
    return true;
}

bool LongWorkWasOpened(const QString &File)
{
    QMutexLocker lock(&LongWorkOpenedLock);
    return LongWorkOpened.contains(File);
}

class QuestionsAndLongWork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LongWorkMain());
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(WaitForMainWindowActive())
            << "the main window is not active; windows: " << VisibleWindows().toStdString();
        {
            QMutexLocker lock(&LongWorkOpenedLock);
            LongWorkOpened.clear();
        }
        SetOpenUrlHook(&LongWorkRecordOpen);
    }

    void TearDown() override
    {
        SetOpenUrlHook(nullptr);
        const QString left = CloseStrayWindows();
        EXPECT_TRUE(left.isEmpty()) << "left open: " << left.toStdString();
    }

    void ShowList()
    {
        bool shown = false;
        OnGui([&] { shown = LongWorkMain()->FolderTreeItem()->isChecked(); });
        if (!shown) {
            ASSERT_TRUE(ChooseMenu(QStringLiteral("View"), QStringLiteral("Folders & Files")));
        }
        ASSERT_TRUE(WaitUntil([] { return LongWorkList() && LongWorkList()->View()->isVisible(); }));
    }

    // "Go..", the folder typed in, Enter; then the list shows Count rows,
    // with their details unless RowsOnly.
    void OpenFolder(const QString &Folder, int Count, bool RowsOnly = false)
    {
        ASSERT_TRUE(ClickButton(QStringLiteral("Go..")));
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }))
            << "the Go menu did not open";
        ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) {
            return Active->findChild<QWidget *>(QStringLiteral("edFolder"));
        }));
        ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(TypeText(Folder));
        ASSERT_TRUE(WaitUntil([&] {
            auto *menu = QApplication::activePopupWidget();
            auto *edit = menu ? menu->findChild<QLineEdit *>(QStringLiteral("edFolder")) : nullptr;
            return edit && edit->text() == Folder;
        }));
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        ASSERT_TRUE(WaitUntil([Count, RowsOnly] {
            TListBrowseFrame *list = LongWorkList();
            return RowsOnly ? list && !list->InProcess() && list->View()->NodeCount() == Count
                            : LongWorkListSettled(Count);
        }, 120000)) << "the list did not show the folder's " << Count << " rows";
    }

    // Report, CSV, the columns as offered, the destination typed, START.
    void RunCsvReport(const QString &Dest)
    {
        ASSERT_TRUE(ClickButton(QStringLiteral("Report")));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Report"))) << VisibleWindows().toStdString();
        bool chosen = false;
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
            ASSERT_TRUE(ClickButton(QStringLiteral("CSV")));
            chosen = WaitUntil([] {
                QWidget *active = QApplication::activeWindow();
                for (QAbstractButton *b : active ? active->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
                    if (b->text() == QLatin1String("CSV") && b->isChecked())
                        return true;
                return false;
            }, 3000);
        }
        ASSERT_TRUE(chosen) << "the click did not choose CSV";
        ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
        ASSERT_TRUE(WaitUntil([] {
            QWidget *active = QApplication::activeWindow();
            auto *columns = active ? active->findChild<QWidget *>(QStringLiteral("gbColumns")) : nullptr;
            return columns && columns->isVisible();
        })) << "no columns page";
        ASSERT_TRUE(ClickButton(QStringLiteral("Next >>")));
        ASSERT_TRUE(WaitUntil([] {
            QWidget *active = QApplication::activeWindow();
            auto *edit = active ? active->findChild<QWidget *>(QStringLiteral("edFileName")) : nullptr;
            return edit && edit->isVisible();
        })) << "no destination page";
        ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) {
            return Active->findChild<QWidget *>(QStringLiteral("edFileName"));
        }));
        ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(TypeText(Dest));
        ASSERT_TRUE(WaitUntil([&] {
            QWidget *active = QApplication::activeWindow();
            auto *edit = active ? active->findChild<QLineEdit *>(QStringLiteral("edFileName")) : nullptr;
            return edit && QDir::cleanPath(edit->text()) == QDir::cleanPath(Dest);
        }));
        ASSERT_TRUE(ClickButton(QStringLiteral("START")));
    }

    QTemporaryDir FDir;
};

// A report onto a file that exists: the question takes the input and keeps
// it while the user reads it for 1.5 s (three times the progress window's
// delay), and each answer does what it says on disk.
TEST_F(QuestionsAndLongWork, ReportOntoAnExistingFileIsAnsweredAfterReading)
{
    const QString folder = FDir.path() + QStringLiteral("/mail");
    for (int i = 1; i <= 30; ++i)
        ASSERT_NO_FATAL_FAILURE(
            WriteLongWorkFile(folder + QStringLiteral("/q%1.eml").arg(i, 2, 10, QLatin1Char('0')), LongWorkMail(i)));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, 30));

    struct TCase
    {
        const char *Answer;
        // The files of the destination folder afterwards, and which holds
        // the new report (empty: none).
        QStringList Names;
        const char *Written;
    };
    const TCase cases[] = {
        {"Yes", {QStringLiteral("Report.csv")}, "Report.csv"},
        {"Auto rename", {QStringLiteral("Report (1).csv"), QStringLiteral("Report.csv")}, "Report (1).csv"},
        {"No", {QStringLiteral("Report.csv")}, ""},
        {"Cancel", {QStringLiteral("Report.csv")}, ""},
    };
    const QByteArray old = "an earlier report\r\n";
    int round = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Answer);
        const QString out = FDir.path() + QStringLiteral("/out%1").arg(round++);
        const QString dest = out + QStringLiteral("/Report.csv");
        ASSERT_NO_FATAL_FAILURE(WriteLongWorkFile(dest, old));
        ASSERT_NO_FATAL_FAILURE(RunCsvReport(dest));
        ASSERT_TRUE(WaitUntil(QuestionIsActive)) << "no question; windows: " << VisibleWindows().toStdString();
        if (round == 1)
            SnapshotScreen(QStringLiteral("report-question"));
        // The user reads the question; the progress window is due meanwhile.
        Pause(1500);
        ASSERT_TRUE(WaitUntil(QuestionIsActive, 2000)) << "the question lost the input to: " << VisibleWindows().toStdString();
        bool progressShown = true;
        ASSERT_TRUE(OnGui([&] { progressShown = WindowVisible(QStringLiteral("Making the report")); }));
        EXPECT_FALSE(progressShown) << "the progress window showed over the question";
        if (round == 1)
            SnapshotScreen(QStringLiteral("report-question-after-reading"));
        ASSERT_TRUE(ClickButton(QString::fromLatin1(c.Answer), 3000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil(QuestionIsGone)) << "the question took no click: " << VisibleWindows().toStdString();
        if (*c.Written) {
            ASSERT_TRUE(WaitUntil([&] { return LongWorkWasOpened(out + u'/' + QLatin1String(c.Written)); }, 60000))
                << "the report was not written: " << VisibleWindows().toStdString();
        }
        ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Making the report"), 60000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil(LongWorkJobOver)) << "the job did not end: " << VisibleWindows().toStdString();

        EXPECT_EQ(LongWorkNames(out), c.Names);
        for (const QString &name : LongWorkNames(out)) {
            const QByteArray text = ReadLongWorkFile(out + u'/' + name);
            if (name == QLatin1String(c.Written)) {
                EXPECT_TRUE(text.contains("Question subject 17")) << name.toStdString();
            } else {
                EXPECT_EQ(text, old) << name.toStdString();
            }
        }
    }
}

// The copy of one file of several gigabytes (sparse, so that the test
// needs no disk for it): the progress window shows how many bytes are
// copied while the window keeps serving the user, and Cancel stops the
// copy within its time: no file is left in the destination, not even a
// partial one, and the source is as it was. The file is no mail (the
// list shows it under "All files"), so that neither the list nor the
// preview reads it: the test is about the copy.
TEST_F(QuestionsAndLongWork, CopyOfAHugeFileShowsItsBytesAndCancels)
{
    const QString src = FDir.path() + QStringLiteral("/huge");
    const QString dst = FDir.path() + QStringLiteral("/copies");
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
    const QString huge = src + QStringLiteral("/huge.bin");
    const QByteArray head = "the first bytes of a large file\n";
    ASSERT_NO_FATAL_FAILURE(WriteLongWorkFile(huge, head));
    const qint64 size = qint64(4) << 30;
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), size), 0);

    ASSERT_NO_FATAL_FAILURE(ShowList());
    // "All files" in the filter box, and back to the supported files at the
    // end.
    const auto chooseFilter = [](bool All) {
        ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
            return Active == LongWorkMain() ? LongWorkMain()->edFilter() : nullptr;
        }));
        ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "the filter list did not open";
        ASSERT_TRUE(PressKey(All ? Qt::Key_End : Qt::Key_Home));
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        ASSERT_TRUE(WaitUntil([All] {
            QComboBox *filter = LongWorkMain()->edFilter();
            return QApplication::activePopupWidget() == nullptr &&
                   filter->currentIndex() == (All ? filter->count() - 1 : 0);
        })) << "the filter was not chosen";
    };
    ASSERT_NO_FATAL_FAILURE(chooseFilter(true));
    const std::shared_ptr<void> filterBack(nullptr, [&](void *) { chooseFilter(false); });
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, 1, true));
    // The row checked with the keyboard: the list takes the focus, Ctrl+A.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TListBrowseFrame *list = LongWorkList();
        if (!list || list->View()->NodeCount() == 0)
            return nullptr;
        TFileViewTree *view = list->View();
        At = view->visualRect(view->model()->index(0, view->MainColumn())).center();
        return view->viewport();
    }));
    ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));

    // The wizard opens at once: nothing reads the file's contents for it.
    ASSERT_TRUE(ClickButton(QStringLiteral("Copy")));
    ASSERT_TRUE(WaitUntil([] {
        QWidget *active = QApplication::activeWindow();
        return active && active != LongWorkMain() && active->findChild<QWidget *>(QStringLiteral("edFolder"));
    }, 5000)) << "no destination page within 5 s; windows: " << VisibleWindows().toStdString();
    ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
        return Active->findChild<QWidget *>(QStringLiteral("edFolder"));
    }));
    ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(TypeText(dst));
    ASSERT_TRUE(WaitUntil([&] {
        QWidget *active = QApplication::activeWindow();
        auto *edit = active ? active->findChild<QLineEdit *>(QStringLiteral("edFolder")) : nullptr;
        return edit && QDir::cleanPath(edit->text()) == QDir::cleanPath(dst);
    }));
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));

    // The progress window, with the bytes of the file going up.
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Copying files"), 10000)) << VisibleWindows().toStdString();
    QString first, later;
    const auto bytesShown = [](QString &Text) {
        return WaitUntil([&Text] {
            QWidget *active = QApplication::activeWindow();
            auto *label = active ? active->findChild<QLabel *>(QStringLiteral("lblBytes")) : nullptr;
            Text = label && label->isVisible() ? label->text() : QString();
            return Text.endsWith(QLatin1String(" of 4.00 GB")) && !Text.startsWith(QLatin1String("0 "));
        }, 20000);
    };
    ASSERT_TRUE(bytesShown(first)) << "no bytes shown: " << first.toStdString();
    Pause(600);
    ASSERT_TRUE(bytesShown(later));
    EXPECT_NE(first, later) << "the bytes did not move on";
    SnapshotScreen(QStringLiteral("huge-copy-progress"));
    ASSERT_TRUE(ClickButton(QStringLiteral("Cancel"), 3000)) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Copying files"), 10000))
        << "the copy did not stop: " << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil(LongWorkJobOver)) << VisibleWindows().toStdString();

    EXPECT_TRUE(LongWorkNames(dst).isEmpty()) << LongWorkNames(dst).join(u',').toStdString();
    EXPECT_EQ(LongWorkNames(src), QStringList{QStringLiteral("huge.bin")});
    EXPECT_EQ(QFileInfo(huge).size(), size);
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(head.size()), head);
}

} // namespace
