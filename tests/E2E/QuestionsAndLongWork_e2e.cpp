// Questions that must take the user's input while a job's progress window
// is due, and long file work that must leave the window responsive: a
// report onto a file that exists, each answer given with the mouse after
// the user has read the question for a while, and the copy of a file of
// several gigabytes, whose progress shows its bytes and whose Cancel leaves
// nothing behind. Every step has its time limit; a window that takes no
// input fails the step.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "jobs/FileOperationDlg.h"
#include "list/FileStore.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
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

class QuestionsAndLongWork : public TProgramTest
{
protected:
    // "Go..", the folder typed in, Enter; then the list shows Count rows,
    // with their details unless RowsOnly.
    void OpenFolder(const QString &Folder, int Count, bool RowsOnly = false)
    {
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder));
        ASSERT_TRUE(WaitUntil([Count, RowsOnly] {
            TListBrowseFrame *list = List();
            return RowsOnly ? list && !list->InProcess() && list->View()->NodeCount() == Count
                            : ListSettled(Count);
        }, 120000)) << "the list did not show the folder's " << Count << " rows";
    }
};

// A report onto a file that exists: the question takes the input and keeps
// it while the user reads it for 1.5 s (three times the progress window's
// delay), and each answer does what it says on disk.
TEST_F(QuestionsAndLongWork, ReportOntoAnExistingFileIsAnsweredAfterReading)
{
    const QString folder = FDir.path() + QStringLiteral("/mail");
    for (int i = 1; i <= 30; ++i)
        ASSERT_NO_FATAL_FAILURE(
            WriteTestFile(folder + QStringLiteral("/q%1.eml").arg(i, 2, 10, QLatin1Char('0')), LongWorkMail(i)));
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
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(dest, old));
        ASSERT_NO_FATAL_FAILURE(RunReportWizard(QStringLiteral("CSV"), dest));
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
            ASSERT_TRUE(WaitUntil([&] { return WasOpened(out + u'/' + QLatin1String(c.Written)); }, 60000))
                << "the report was not written: " << VisibleWindows().toStdString();
        }
        ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Making the report"), 60000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil(JobOver)) << "the job did not end: " << VisibleWindows().toStdString();

        EXPECT_EQ(FileNames(out), c.Names);
        for (const QString &name : FileNames(out)) {
            const QByteArray text = ReadTestFile(out + u'/' + name);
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
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(huge, head));
    const qint64 size = qint64(4) << 30;
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), size), 0);

    ASSERT_NO_FATAL_FAILURE(ShowList());
    // "All files" in the filter box, and back to the supported files at the
    // end.
    const auto chooseFilter = [](bool All) {
        ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
            return Active == Main() ? Main()->edFilter() : nullptr;
        }));
        ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "the filter list did not open";
        ASSERT_TRUE(PressKey(All ? Qt::Key_End : Qt::Key_Home));
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        ASSERT_TRUE(WaitUntil([All] {
            QComboBox *filter = Main()->edFilter();
            return QApplication::activePopupWidget() == nullptr &&
                   filter->currentIndex() == (All ? filter->count() - 1 : 0);
        })) << "the filter was not chosen";
    };
    ASSERT_NO_FATAL_FAILURE(chooseFilter(true));
    const std::shared_ptr<void> filterBack(nullptr, [&](void *) { chooseFilter(false); });
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, 1, true));
    // The row checked with the keyboard: the list takes the focus, Ctrl+A.
    ASSERT_NO_FATAL_FAILURE(CheckAllRows());

    // The wizard opens at once: nothing reads the file's contents for it.
    ASSERT_TRUE(ClickButton(QStringLiteral("Copy")));
    ASSERT_TRUE(WaitUntil([] {
        QWidget *active = QApplication::activeWindow();
        return active && active != Main() && active->findChild<QWidget *>(QStringLiteral("edFolder"));
    }, 5000)) << "no destination page within 5 s; windows: " << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edFolder"), dst));
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));

    // The progress window, with the bytes of the file going up.
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Copying files"), 10000)) << VisibleWindows().toStdString();
    QString first, later;
    const auto bytesShown = [](QString &Text) {
        return WaitUntil([&Text] {
            QWidget *active = QApplication::activeWindow();
            auto *label = active ? active->findChild<QLabel *>(QStringLiteral("lblBytes")) : nullptr;
            Text = label && label->isVisible() ? label->text() : QString();
            return Text.endsWith(QLatin1String(" / 4.0 GB")) && !Text.startsWith(QLatin1String("0 "));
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
    ASSERT_TRUE(WaitUntil(JobOver)) << VisibleWindows().toStdString();

    EXPECT_TRUE(FileNames(dst).isEmpty()) << FileNames(dst).join(u',').toStdString();
    EXPECT_EQ(FileNames(src), QStringList{QStringLiteral("huge.bin")});
    EXPECT_EQ(QFileInfo(huge).size(), size);
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(head.size()), head);
}

} // namespace
