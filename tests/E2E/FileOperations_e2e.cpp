// Copy, move and delete as a user meets them in the real main window: the
// toolbar, the destination wizard, the "File already exists" question
// answered with the mouse, the preview alone after Ctrl+O, a destination
// that runs full. Every step has its time limit; a window that takes no
// input fails the step.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "FileNameBytes.h"
#include "list/FileView.h"
#include "main/ShellFolderTree.h"
#include "list/frFileBrowse.h"
#include "preview/frInfo.h"
#include "preview/frMailInfo.h"
#include "list/frListBrowse.h"
#include "framework/xTaskDialog.h"

#include "RawNameFiles.h"
#include "ZipTestWriter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace E2E;

namespace {

QByteArray Mail(const QByteArray &Subject, int BodyBytes = 200)
{
    return "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: " + Subject +
           "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           QByteArray(BodyBytes, 'x') + "\r\n";
}

// The text of a line edit of the active window or popup, for messages.
QString WindowFieldText(const char *Name)
{
    QString text = QStringLiteral("<none>");
    OnGui([&] {
        QWidget *active = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeWindow();
        if (auto *edit = active ? active->findChild<QLineEdit *>(QLatin1String(Name)) : nullptr)
            text = edit->text();
        text += QStringLiteral(" (focus: %1)").arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    });
    return text;
}

class FileOperations : public TProgramTest
{
protected:
    // "Go..", the folder typed in, Enter; then the list shows Expected.
    void OpenFolder(const QString &Folder, const QStringList &Expected)
    {
        ASSERT_NO_FATAL_FAILURE(GoTo(Folder));
        ASSERT_TRUE(WaitUntil([&] { return ListedNames() == Expected; }))
            << "listed: " << ListedNames().join(u',').toStdString();
    }

    // The Copy or Move toolbar button, the destination typed into the
    // wizard, START.
    void RunTransfer(const QString &Button, const QString &Dest)
    {
        ASSERT_TRUE(ClickButton(Button)) << "no " << Button.toStdString() << " button to click; windows: "
                                         << VisibleWindows().toStdString()
                                         << SnapshotScreen(QStringLiteral("no-button")).toStdString();
        // The wizard with its destination page.
        ASSERT_TRUE(WaitUntil([] {
            QWidget *active = QApplication::activeWindow();
            return active && active != Main() && active->findChild<QWidget *>(QStringLiteral("edFolder"));
        })) << "no destination page; windows: " << VisibleWindows().toStdString()
            << SnapshotScreen(QStringLiteral("no-destination-page")).toStdString();
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edFolder"), Dest));
        ASSERT_TRUE(ClickButton(QStringLiteral("START")));
    }
};

// The program starts without a warning of Qt or of its own on the console
// (a refused connection, a missing resource).
TEST(StartUp, ConsoleHasNoWarnings)
{
    // The start is over once the window takes input and has settled.
    ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
    Pause(1500);
    EXPECT_EQ(ConsoleWarnings().join(u'\n').toStdString(), "");
}

const QString Conflict = QStringLiteral("File already exists");

// Copy and move into a folder that holds a file of the same name, each
// answer given with the mouse after the user has read the question for a
// while (longer than the progress window waits before it shows). Every
// file is checked on disk.
TEST_F(FileOperations, NameConflictIsAnsweredWithTheMouse)
{
    struct TCase
    {
        const char *Action;
        const char *Answer;
        // What the destination holds afterwards (name, content tag) and
        // whether the sources are still there.
        QStringList Dest;
        bool SourcesLeft;
        bool SecondDone;
    };
    const TCase cases[] = {
        {"Copy", "Keep both", {"a (1).eml=new a", "a.eml=old a", "b.eml=new b"}, true, true},
        {"Copy", "Overwrite", {"a.eml=new a", "b.eml=new b"}, true, true},
        {"Copy", "Skip", {"a.eml=old a", "b.eml=new b"}, true, true},
        {"Copy", "Cancel", {"a.eml=old a"}, true, false},
        {"Move", "Keep both", {"a (1).eml=new a", "a.eml=old a", "b.eml=new b"}, false, true},
        {"Move", "Overwrite", {"a.eml=new a", "b.eml=new b"}, false, true},
        {"Move", "Skip", {"a.eml=old a", "b.eml=new b"}, true, true},
        {"Move", "Cancel", {"a.eml=old a"}, true, false},
    };
    ASSERT_NO_FATAL_FAILURE(ShowList());
    int round = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " / " + c.Answer);
        const QString src = FDir.path() + QStringLiteral("/src%1").arg(round);
        const QString dst = FDir.path() + QStringLiteral("/dst%1").arg(round++);
        const QByteArray newA = Mail("new a"), newB = Mail("new b"), oldA = Mail("old a");
        WriteTestFile(src + QStringLiteral("/a.eml"), newA);
        WriteTestFile(src + QStringLiteral("/b.eml"), newB);
        WriteTestFile(dst + QStringLiteral("/a.eml"), oldA);
        const QMap<QString, QByteArray> contents{{QStringLiteral("new a"), newA}, {QStringLiteral("new b"), newB},
                                                 {QStringLiteral("old a"), oldA}};

        ASSERT_NO_FATAL_FAILURE(OpenFolder(src, {QStringLiteral("a.eml"), QStringLiteral("b.eml")}));
        ASSERT_NO_FATAL_FAILURE(CheckAllRows());
        ASSERT_NO_FATAL_FAILURE(RunTransfer(QString::fromLatin1(c.Action), dst));
        ASSERT_TRUE(WaitForActiveWindow(Conflict)) << VisibleWindows().toStdString() << " destination: "
                                                    << FileNames(dst).join(u',').toStdString() << " source: "
                                                    << FileNames(src).join(u',').toStdString();
        if (round == 1)
            SnapshotScreen(QStringLiteral("conflict-question"));
        // The user reads the question; meanwhile the job's progress window
        // is due.
        Pause(1200);
        ASSERT_TRUE(WaitForActiveWindow(Conflict, 2000))
            << "the question lost the input to: " << VisibleWindows().toStdString();
        ASSERT_TRUE(ClickButton(QString::fromLatin1(c.Answer), 3000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitForNoWindow(Conflict)) << "the question took no click: " << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil(JobOver)) << "the job did not end: " << VisibleWindows().toStdString();

        QStringList dest;
        for (const QString &name : FileNames(dst))
            dest << name + u'=' + contents.key(ReadTestFile(dst + u'/' + name), QStringLiteral("?"));
        EXPECT_EQ(dest, c.Dest);
        EXPECT_EQ(QFileInfo::exists(src + QStringLiteral("/a.eml")), c.SourcesLeft);
        if (QString::fromLatin1(c.Action) == QLatin1String("Move"))
            EXPECT_EQ(QFileInfo::exists(src + QStringLiteral("/b.eml")), !c.SecondDone);
        else
            EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("/b.eml")));
    }
}

// A copy whose destination runs full: the file fails, nothing half
// written stays, and the user is told how many failed and why, with the
// system's own reason.
TEST_F(FileOperations, FullDestinationIsTold)
{
    const QString src = FDir.path() + QStringLiteral("/src");
    const QString dst = FDir.path() + QStringLiteral("/full");
    WriteTestFile(src + QStringLiteral("/big.eml"), Mail("big", 256 * 1024));
    WriteTestFile(src + QStringLiteral("/small.eml"), Mail("small"));
    ASSERT_TRUE(QDir().mkpath(dst));
    // A small file system where the test may mount one; else a limit on
    // the size of files this process writes.
    const bool mounted = ::mount("tmpfs", QFile::encodeName(dst).constData(), "tmpfs", 0, "size=64k") == 0;
    const std::shared_ptr<void> unmount(nullptr, [&](void *) {
        if (mounted)
            ::umount2(QFile::encodeName(dst).constData(), MNT_DETACH);
    });
    rlimit saved{};
    if (!mounted) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    const QString reason = QString::fromLocal8Bit(::strerror(mounted ? ENOSPC : EFBIG));
    // The folder tree reads the mounted volumes every two seconds and lists
    // the folder again when they change: that happens now, not while the
    // wizard takes the user's keys (on a busy machine the poll comes late).
    if (mounted) {
        ASSERT_TRUE(WaitUntil([&] { return Main()->ShellTree()->Model()->MountRoots().contains(dst); }))
            << "the tree never saw the mounted destination";
    }

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, {QStringLiteral("big.eml"), QStringLiteral("small.eml")}));
    ASSERT_NO_FATAL_FAILURE(CheckAllRows());
    ASSERT_NO_FATAL_FAILURE(RunTransfer(QStringLiteral("Copy"), dst));
    const bool told = WaitUntil([] {
        QWidget *active = QApplication::activeWindow();
        return active && active->windowTitle() == QLatin1String("Copy") && !active->findChildren<TTaskDialogText *>().isEmpty();
    });
    const QStringList texts = WindowTexts();
    if (told)
        SnapshotScreen(QStringLiteral("failure-message"));
    if (!mounted)
        ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(told) << "no message; windows: " << VisibleWindows().toStdString();
    const QString all = texts.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("1 of 2 files could not be copied."))) << all.toStdString();
    EXPECT_TRUE(all.contains(reason)) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("big.eml"))) << all.toStdString();
    if (told) {
        EXPECT_TRUE(ClickButton(QStringLiteral("OK")));
        EXPECT_TRUE(WaitForNoWindow(QStringLiteral("Copy")));
    }
    EXPECT_TRUE(WaitUntil(JobOver)) << VisibleWindows().toStdString();
    EXPECT_EQ(FileNames(dst), QStringList{QStringLiteral("small.eml")});
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("/small.eml")), Mail("small"));
}

// With the list hidden and another message opened with Ctrl+O, Delete
// takes the message the preview shows, never the hidden list's row.
TEST_F(FileOperations, DeleteTakesThePreviewedMessageWhenTheListIsHidden)
{
    const QString folder = FDir.path() + QStringLiteral("/box");
    const QString other = FDir.path() + QStringLiteral("/other");
    WriteTestFile(folder + QStringLiteral("/listed.eml"), Mail("listed"));
    WriteTestFile(other + QStringLiteral("/opened.eml"), Mail("opened"));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, {QStringLiteral("listed.eml")}));
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return FirstRow(At); }));
    ASSERT_NO_FATAL_FAILURE(HideList());
    ASSERT_TRUE(PressKey(Qt::Key_O, Qt::ControlModifier));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Open mail file"))) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypeText(other + QStringLiteral("/opened.eml")));
    ASSERT_TRUE(WaitUntil([&] {
        QWidget *active = QApplication::activeWindow();
        auto *edit = active ? active->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        return edit && edit->text() == other + QStringLiteral("/opened.eml");
    })) << "typed: " << WindowFieldText("fileNameEdit").toStdString();
    // The name's completion list, when it opened, goes first.
    bool completing = false;
    OnGui([&] { completing = QApplication::activePopupWidget() != nullptr; });
    if (completing) {
        ASSERT_TRUE(PressKey(Qt::Key_Escape));
    }
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    ASSERT_TRUE(WaitUntil([&] {
        TInfoFrame *info = Main()->InfoFrame();
        return info && info->FileName() == other + QStringLiteral("/opened.eml");
    })) << "the preview did not show the opened message";
    ASSERT_TRUE(ClickButton(QStringLiteral("Delete")));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && !QFileInfo::exists(other + QStringLiteral("/opened.eml")); }))
        << VisibleWindows().toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/listed.eml")));
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/opened.eml")));
    // The list back for the tests that follow.
    ASSERT_NO_FATAL_FAILURE(ShowList());
}

// A file whose name is no UTF-8 (Latin-1, as older programs wrote names)
// beside its U+FFFD look-alike: both are listed, a click previews the
// Latin-1 one, and Copy copies it under its own bytes.
TEST_F(FileOperations, NameThatIsNoUtf8IsListedPreviewedAndCopied)
{
    const QString src = FDir.path() + QStringLiteral("/latin");
    const QString dst = FDir.path() + QStringLiteral("/copies");
    ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(dst));
    const QByteArray raw("caf\xe9.eml"), lookAlike("caf\xef\xbf\xbd.eml");
    const QByteArray rawMail = Mail("Latin named", 70000), lookAlikeMail = Mail("Look-alike");
    ASSERT_TRUE(WriteRawFile(RawPath(src, raw), rawMail));
    ASSERT_TRUE(WriteRawFile(RawPath(src, lookAlike), lookAlikeMail));
    // A second one without a look-alike: nothing can stand in for it.
    const QByteArray alone("gr\xfc\xdf.eml");
    ASSERT_TRUE(WriteRawFile(RawPath(src, alone), Mail("Alone")));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(FDir.path())); });
    const QString shown = QStringLiteral("caf\\xE9.eml");

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, {shown, QString::fromUtf8(lookAlike), QStringLiteral("gr\\xFC\\xDF.eml")}));
    const auto preview = [&](const QString &Shown, const QByteArray &Name, const QString &Subject) {
        ASSERT_TRUE(ClickWidget([&](QWidget *, std::optional<QPoint> &At) { return RowNamed(Shown, At); }));
        const QString path = src + u'/' + DecodeFileName(Name);
        QString header;
        ASSERT_TRUE(WaitUntil([&] {
            auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
            header = info ? info->HeaderHtml() : QString();
            return info && info->FileName() == path && header.contains(Subject);
        })) << "preview of " << Shown.toStdString() << ": " << header.toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(preview(QStringLiteral("gr\\xFC\\xDF.eml"), alone, QStringLiteral("Alone")));
    ASSERT_NO_FATAL_FAILURE(preview(shown, raw, QStringLiteral("Latin named")));
    Pause(800); // the message drawn, for the picture
    SnapshotScreen(QStringLiteral("latin1-name-preview"));

    ASSERT_NO_FATAL_FAILURE(RunTransfer(QStringLiteral("Copy"), dst));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && !RawFolderNames(QFile::encodeName(dst)).isEmpty(); }))
        << VisibleWindows().toStdString();
    EXPECT_EQ(RawFolderNames(QFile::encodeName(dst)), QList<QByteArray>{raw});
    EXPECT_EQ(ReadRawFile(RawPath(dst, raw)), rawMail);
    EXPECT_EQ(RawFolderNames(QFile::encodeName(src)), (QList<QByteArray>{raw, lookAlike, alone}));
    EXPECT_EQ(ReadRawFile(RawPath(src, lookAlike)), lookAlikeMail);
}

// A Copy into a folder whose name is no UTF-8, typed as the list shows it
// ("dossier-\xE9"), beside a folder "dossier-?" (what the settings made of
// such a name): the copy lands in the named folder; after a restart the
// next Copy proposes that folder, shown the same way, and copies there.
TEST_F(FileOperations, ACopyDestinationThatIsNoUtf8IsKeptOverARestart)
{
    const QString src = FDir.path() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(src));
    ASSERT_TRUE(WriteRawFile(RawPath(src, "a.eml"), Mail("Kept destination")));
    const QByteArray raw = RawPath(FDir.path(), "dossier-\xe9"), question = RawPath(FDir.path(), "dossier-?");
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(question.constData(), 0700), 0);
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(QFile::encodeName(FDir.path())); });
    const QString shown = DisplayFileName(DecodeFileName(raw));

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, {QStringLiteral("a.eml")}));
    ASSERT_NO_FATAL_FAILURE(CheckAllRows());
    ASSERT_NO_FATAL_FAILURE(RunTransfer(QStringLiteral("Copy"), shown));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && RawExists(raw + "/a.eml"); })) << VisibleWindows().toStdString();
    EXPECT_EQ(RawFolderNames(question), QList<QByteArray>());
    // The copy goes again, so that the next one meets no name conflict.
    ASSERT_EQ(::unlink((raw + "/a.eml").constData()), 0);

    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, {QStringLiteral("a.eml")}));
    ASSERT_NO_FATAL_FAILURE(CheckAllRows());
    ASSERT_TRUE(ClickButton(QStringLiteral("Copy")));
    QString proposed;
    ASSERT_TRUE(WaitUntil([&] {
        proposed = WindowFieldText("edFolder");
        return proposed.startsWith(shown);
    })) << "proposed: " << proposed.toStdString();
    EXPECT_FALSE(proposed.contains(QChar(0xFFFD))) << proposed.toStdString();
    SnapshotScreen(QStringLiteral("copy-destination-latin1-after-restart"));
    ASSERT_TRUE(ClickButton(QStringLiteral("START")));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && RawExists(raw + "/a.eml"); })) << VisibleWindows().toStdString();
    EXPECT_EQ(RawFolderNames(question), QList<QByteArray>());
    EXPECT_EQ(ReadRawFile(raw + "/a.eml"), Mail("Kept destination"));
}

// The preview alone, a message opened with Ctrl+O: a job (a copy of it)
// refreshes the hidden list, and the preview and the title still name the
// opened message. Delete then takes that message, never the hidden list's
// focused row; afterwards the title names what the preview shows.
TEST_F(FileOperations, DeleteAfterAJobWithTheListHiddenTakesTheMessageTheTitleNames)
{
    const QString folder = FDir.path() + QStringLiteral("/listed");
    const QString other = FDir.path() + QStringLiteral("/opened");
    const QString copies = FDir.path() + QStringLiteral("/copies");
    WriteTestFile(folder + QStringLiteral("/first.eml"), Mail("first"));
    WriteTestFile(folder + QStringLiteral("/second.eml"), Mail("second"));
    WriteTestFile(other + QStringLiteral("/opened.eml"), Mail("opened"));
    ASSERT_TRUE(QDir().mkpath(copies));
    const QString opened = other + QStringLiteral("/opened.eml");
    const auto title = [] {
        QString text;
        OnGui([&] { text = Main()->windowTitle(); });
        return text;
    };
    const auto previewed = [] {
        QString file;
        OnGui([&] { file = Main()->InfoFrame() ? Main()->InfoFrame()->FileName() : QString(); });
        return file;
    };

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, {QStringLiteral("first.eml"), QStringLiteral("second.eml")}));
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("second.eml"), At); }));
    ASSERT_TRUE(WaitUntil([&] { return previewed() == folder + QStringLiteral("/second.eml"); }));
    ASSERT_NO_FATAL_FAILURE(HideList());
    ASSERT_TRUE(PressKey(Qt::Key_O, Qt::ControlModifier));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Open mail file"))) << VisibleWindows().toStdString();
    ASSERT_TRUE(TypeText(opened));
    ASSERT_TRUE(WaitUntil([&] {
        QWidget *active = QApplication::activeWindow();
        auto *edit = active ? active->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        return edit && edit->text() == opened;
    })) << "typed: " << WindowFieldText("fileNameEdit").toStdString();
    bool completing = false;
    OnGui([&] { completing = QApplication::activePopupWidget() != nullptr; });
    if (completing) {
        ASSERT_TRUE(PressKey(Qt::Key_Escape));
    }
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    ASSERT_TRUE(WaitUntil([&] { return previewed() == opened && title().startsWith(QLatin1String("opened.eml")); }))
        << "preview: " << previewed().toStdString() << ", title: " << title().toStdString();

    // A job: the opened message copied. The hidden list is refreshed.
    ASSERT_NO_FATAL_FAILURE(RunTransfer(QStringLiteral("Copy"), copies));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && QFileInfo::exists(copies + QStringLiteral("/opened.eml")); }))
        << VisibleWindows().toStdString();
    // Longer than the list waits before it hands its focused row on.
    Pause(1500);
    EXPECT_EQ(previewed(), opened);
    EXPECT_TRUE(title().startsWith(QLatin1String("opened.eml"))) << title().toStdString();
    SnapshotScreen(QStringLiteral("preview-alone-after-job"));

    ASSERT_TRUE(ClickButton(QStringLiteral("Delete")));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && !QFileInfo::exists(opened); })) << VisibleWindows().toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/first.eml")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/second.eml")));
    // The deleted message is shown no more, and the title names nothing.
    EXPECT_TRUE(WaitUntil([&] { return previewed().isEmpty() && !title().contains(QLatin1String("opened.eml")); }))
        << "preview: " << previewed().toStdString() << ", title: " << title().toStdString();
    SnapshotScreen(QStringLiteral("preview-alone-after-delete"));
    ASSERT_NO_FATAL_FAILURE(ShowList());
}

// The header's check box checks the rows the list shows (a row the search
// hides stays unchecked) and unchecks them again; Delete on a folder row
// asks first, naming how many files the list never showed, and No keeps
// them.
TEST_F(FileOperations, HeaderBoxChecksTheShownRowsAndAFolderRowAsksFirst)
{
    const QString folder = FDir.path() + QStringLiteral("/mixed");
    WriteTestFile(folder + QStringLiteral("/keep one.eml"), Mail("keep one"));
    WriteTestFile(folder + QStringLiteral("/keep two.eml"), Mail("keep two"));
    WriteTestFile(folder + QStringLiteral("/other.eml"), Mail("other"));
    for (const char *name : {"x.eml", "y.eml", "z.eml"})
        WriteTestFile(folder + QStringLiteral("/sub/") + QLatin1String(name), Mail(name));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, {QStringLiteral("sub"), QStringLiteral("keep one.eml"),
                                                QStringLiteral("keep two.eml"), QStringLiteral("other.eml")}));
    // The rows the search leaves shown.
    const auto shown = [] {
        QStringList names;
        OnGui([&] {
            TFileViewTree *view = List()->View();
            if (List()->InProcess())
                return;
            for (int node : view->NodesInOrder())
                if (view->IsNodeShown(node))
                    names << view->CellText(node, view->MainColumn());
        });
        return names;
    };
    const auto checked = [] {
        QStringList names;
        OnGui([&] {
            TFileViewTree *view = List()->View();
            for (int node : view->NodesInOrder())
                if (view->CheckState(node) == Qt::Checked)
                    names << view->CellText(node, view->MainColumn());
        });
        return names;
    };
    const auto clickHeaderBox = [] {
        return ClickWidget([](QWidget *, std::optional<QPoint> &At) -> QWidget * {
            TFileViewTree *view = List()->View();
            QHeaderView *header = view->header();
            const int column = view->MainColumn();
            const int size = header->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, header);
            At = QPoint(header->sectionViewportPosition(column) + 4 + size / 2, header->height() / 2);
            return header->viewport();
        });
    };
    // The search hides "other.eml" and the folder.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * { return List()->SearchEdit(); }));
    ASSERT_TRUE(TypeText(QStringLiteral("keep")));
    ASSERT_TRUE(WaitUntil([&] { return shown() == QStringList{QStringLiteral("keep one.eml"), QStringLiteral("keep two.eml")}; }))
        << shown().join(u',').toStdString();
    ASSERT_TRUE(clickHeaderBox());
    ASSERT_TRUE(WaitUntil([&] { return checked() == QStringList{QStringLiteral("keep one.eml"), QStringLiteral("keep two.eml")}; }))
        << "checked: " << checked().join(u',').toStdString();
    SnapshotScreen(QStringLiteral("header-box-checked"));
    ASSERT_TRUE(clickHeaderBox());
    ASSERT_TRUE(WaitUntil([&] { return checked().isEmpty(); })) << "checked: " << checked().join(u',').toStdString();
    // The search cleared: every row again.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * { return List()->SearchEdit(); }));
    ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(PressKey(Qt::Key_Backspace));
    ASSERT_TRUE(WaitUntil([&] { return shown().size() == 4; })) << shown().join(u',').toStdString();

    // Delete on the folder row: asked first, No keeps the files.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("sub"), At); }));
    ASSERT_TRUE(ClickButton(QStringLiteral("Delete")));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Delete"))) << VisibleWindows().toStdString();
    const QString texts = WindowTexts().join(u'\n');
    EXPECT_TRUE(texts.contains(QStringLiteral("Delete 3 files that the list does not show?"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("\"sub\""))) << texts.toStdString();
    SnapshotScreen(QStringLiteral("folder-row-question"));
    ASSERT_TRUE(ClickButton(QStringLiteral("No")));
    ASSERT_TRUE(WaitUntil(JobOver)) << VisibleWindows().toStdString();
    EXPECT_EQ(FileNames(folder + QStringLiteral("/sub")), (QStringList{QStringLiteral("x.eml"), QStringLiteral("y.eml"), QStringLiteral("z.eml")}));
    EXPECT_EQ(FileNames(folder).size(), 3);
}

} // namespace

// A ZIP archive in the list opens with a double click like a folder; its
// mails show sender and subject, preview, and one copied out lands on disk
// whole under its own name.
TEST_F(FileOperations, AZipArchiveOpensByDoubleClickAndItsMailIsCopiedOut)
{
    const QString src = FDir.path() + QStringLiteral("/zipped");
    const QString dst = FDir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(src));
    ASSERT_TRUE(QDir().mkpath(dst));
    const QByteArray big = LargeTestMail("Big zipped mail", 5 * 1024 * 1024);
    QList<TZipTestEntry> entries;
    QStringList expected{QStringLiteral("big.eml")};
    for (int i = 1; i <= 40; ++i) {
        entries.append(TZipTestEntry{QStringLiteral("m%1.eml").arg(i), Mail("zipped " + QByteArray::number(i))});
        expected << QStringLiteral("m%1.eml").arg(i);
    }
    entries.append(TZipTestEntry{"big.eml", big});
    ASSERT_TRUE(WriteTestZip(src + QStringLiteral("/box.zip"), entries));
    const QByteArray archive = ReadTestFile(src + QStringLiteral("/box.zip"));
    WriteTestFile(src + QStringLiteral("/plain.eml"), Mail("plain"));

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(src, {QStringLiteral("box.zip"), QStringLiteral("plain.eml")}));
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("box.zip"), At); },
                            StepLimit, true));
    ASSERT_TRUE(WaitUntil([&] { return ListedNames() == expected; }))
        << "listed: " << ListedNames().join(u',').toStdString();
    const auto cell = [](const QString &Name, const char *Field) {
        QString text;
        OnGui([&] {
            TFileViewTree *view = List()->View();
            for (int node : view->NodesInOrder())
                if (view->CellText(node, view->MainColumn()) == Name)
                    text = view->CellText(node, view->ColByName(QLatin1String(Field)));
        });
        return text;
    };
    ASSERT_TRUE(WaitUntil([&] { return cell(QStringLiteral("big.eml"), "Subject") == QLatin1String("Big zipped mail"); }))
        << "subject: " << cell(QStringLiteral("big.eml"), "Subject").toStdString();
    EXPECT_EQ(cell(QStringLiteral("m7.eml"), "Subject"), QStringLiteral("zipped 7"));
    EXPECT_EQ(cell(QStringLiteral("m7.eml"), "Sender"), QStringLiteral("Ada Quill"));

    // The mail clicked shows in the preview.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("big.eml"), At); }));
    ASSERT_TRUE(WaitUntil([] {
        auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        return info && !info->NoMail() && info->HeaderHtml().contains(QLatin1String("Big zipped mail"));
    })) << "the preview does not show the mail";
    Pause(800);
    SnapshotScreen(QStringLiteral("zip-opened"));

    ASSERT_NO_FATAL_FAILURE(RunTransfer(QStringLiteral("Copy"), dst));
    ASSERT_TRUE(WaitUntil(JobOver)) << "the job did not end: " << VisibleWindows().toStdString();
    EXPECT_EQ(FileNames(dst), QStringList{QStringLiteral("big.eml")});
    EXPECT_EQ(ReadTestFile(dst + QStringLiteral("/big.eml")), big);
    EXPECT_EQ(ReadTestFile(src + QStringLiteral("/box.zip")), archive);
}

namespace {

// What the preview shows: its file, and the subject of its message (empty
// while it reads the file or shows none).
struct TPreviewState
{
    QString File;
    QString Subject;
    bool NoMail = true;
};

TPreviewState PreviewState()
{
    TPreviewState state;
    OnGui([&] {
        auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        if (!info)
            return;
        state.File = info->FileName();
        state.NoMail = info->NoMail();
        if (info->Message() && !info->NoMail())
            state.Subject = info->Message()->Subject();
    });
    return state;
}

} // namespace

// A mail of several gigabytes with a huge text body, focused in the list:
// the window answers while the preview reads it (every look at the window
// within half a second), the Copy wizard opens within 2 s, and the preview
// then shows the start of the body with a line saying the rest is not shown.
TEST_F(FileOperations, AHugeMailPreviewedLeavesTheWindowAnswering)
{
    const QString folder = FDir.path() + QStringLiteral("/huge");
    WriteTestFile(folder + QStringLiteral("/a small.eml"), Mail("small"));
    const QString hugeFile = folder + QStringLiteral("/huge.eml");
    // 3 GB, a hole of the file system but for its start and its end.
    WriteTestFile(hugeFile, "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: Huge body\r\n"
                    "Date: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n\r\nThe text starts here.\r\n");
    const std::shared_ptr<void> removeHuge(nullptr, [&](void *) { QFile::remove(hugeFile); });
    {
        QFile huge(hugeFile);
        ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
        const qint64 size = qint64(3) << 30;
        if (!huge.resize(size))
            GTEST_SKIP() << "the file system keeps no sparse file of 3 GB";
        ASSERT_TRUE(huge.seek(size - 10));
        ASSERT_EQ(huge.write("\r\nthe end\r\n", 10), 10);
    }
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, {QStringLiteral("a small.eml"), QStringLiteral("huge.eml")}));
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return RowNamed(QStringLiteral("huge.eml"), At); }));
    ASSERT_TRUE(WaitUntil([&] { return PreviewState().File == hugeFile; })) << "the preview did not take the file";
    // The window answers while the file is read.
    for (int look = 0; look < 5; ++look) {
        ASSERT_TRUE(OnGui([] {}, 500)) << "the window took no input for half a second at look " << look;
        Pause(100);
    }
    // The wizard opens at once.
    ASSERT_TRUE(ClickButton(QStringLiteral("Copy"), 2000));
    ASSERT_TRUE(WaitUntil([] {
        QWidget *active = QApplication::activeWindow();
        return active && active != Main() && active->findChild<QWidget *>(QStringLiteral("edFolder"));
    }, 2000)) << "no destination page within 2 s; windows: " << VisibleWindows().toStdString();
    SnapshotScreen(QStringLiteral("huge-mail-wizard"));
    ASSERT_TRUE(ClickButton(QStringLiteral("Cancel")));
    ASSERT_TRUE(WaitForMainWindowActive());
    // The preview shows the start of the body and says the rest is not shown.
    ASSERT_TRUE(WaitUntil([] { return PreviewState().Subject == QLatin1String("Huge body"); }, 60000))
        << "the preview did not show the huge mail";
    QString text;
    OnGui([&] {
        if (auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame()))
            text = info->BodyTextView()->toPlainText();
    });
    EXPECT_TRUE(text.startsWith(QLatin1String("The text starts here."))) << text.left(80).toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1String("the rest of it is not shown here.]"))) << text.right(120).toStdString();
    SnapshotScreen(QStringLiteral("huge-mail-previewed"));
}

// Delete and Move of the focused row: the focus goes to the row that took
// its place (the next one, or the one before when it was the last) and the
// preview shows that file; with no row left the preview is empty. A deleted
// file is in the desktop's trash.
TEST_F(FileOperations, DeleteAndMoveFocusTheRowThatTookThePlace)
{
    const QString folder = FDir.path() + QStringLiteral("/focus");
    const QString moved = FDir.path() + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(moved));
    const QStringList names{QStringLiteral("a.eml"), QStringLiteral("b.eml"), QStringLiteral("c.eml"),
                            QStringLiteral("d.eml")};
    for (const QString &name : names)
        WriteTestFile(folder + u'/' + name, Mail("subject " + name.left(1).toLatin1()));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(OpenFolder(folder, names));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/");

    const auto focusOn = [&](const QString &Name) {
        ASSERT_TRUE(ClickWidget([Name](QWidget *, std::optional<QPoint> &At) { return RowNamed(Name, At); }));
        ASSERT_TRUE(WaitUntil([&] { return PreviewState().Subject == QStringLiteral("subject ") + Name.left(1); }))
            << "the preview does not show " << Name.toStdString();
    };
    // The row and the preview that follow a removed row.
    const auto expectFocus = [&](const QString &Name, const char *Step) {
        TPreviewState state;
        const bool shown = WaitUntil([&] {
            state = PreviewState();
            return FocusedRowName() == Name && state.File == folder + u'/' + Name
                   && state.Subject == QStringLiteral("subject ") + Name.left(1);
        });
        EXPECT_TRUE(shown) << Step << ": row " << FocusedRowName().toStdString() << " focused, "
                           << state.File.toStdString() << " previewed (" << state.Subject.toStdString() << ")"
                           << SnapshotScreen(QStringLiteral("focus-") + QLatin1String(Step)).toStdString();
    };

    // Delete of a middle row: the next row.
    ASSERT_NO_FATAL_FAILURE(focusOn(QStringLiteral("b.eml")));
    ASSERT_TRUE(ClickButton(QStringLiteral("Delete")));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && ListedNames().size() == 3; })) << VisibleWindows().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/b.eml")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("b.eml")));
    ASSERT_NO_FATAL_FAILURE(expectFocus(QStringLiteral("c.eml"), "delete"));
    Pause(800); // the preview's pages are drawn
    SnapshotScreen(QStringLiteral("focus-after-delete"));

    // Move of the last row: the row before it.
    ASSERT_NO_FATAL_FAILURE(focusOn(QStringLiteral("d.eml")));
    ASSERT_NO_FATAL_FAILURE(RunTransfer(QStringLiteral("Move"), moved));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && ListedNames().size() == 2; })) << VisibleWindows().toStdString();
    EXPECT_TRUE(QFileInfo::exists(moved + QStringLiteral("/d.eml")));
    ASSERT_NO_FATAL_FAILURE(expectFocus(QStringLiteral("c.eml"), "move"));

    // The Delete key on the two rows left: then nothing is previewed.
    ASSERT_NO_FATAL_FAILURE(focusOn(QStringLiteral("a.eml")));
    ASSERT_TRUE(PressKey(Qt::Key_Delete));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && ListedNames().size() == 1; })) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectFocus(QStringLiteral("c.eml"), "delete-key"));
    ASSERT_TRUE(PressKey(Qt::Key_Delete));
    ASSERT_TRUE(WaitUntil([&] { return JobOver() && ListedNames().isEmpty(); })) << VisibleWindows().toStdString();
    TPreviewState state;
    EXPECT_TRUE(WaitUntil([&] {
        state = PreviewState();
        return state.File.isEmpty() && state.NoMail;
    })) << state.File.toStdString() << " previewed";
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("c.eml")));
}
