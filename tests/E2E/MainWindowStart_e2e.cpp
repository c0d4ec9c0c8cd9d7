// The main window as a user starts, drives and quits it on a desktop with
// a window manager: the first key at start acts on the mails (the list when
// it shows, else the preview), never on the filter box; every stop of the
// Tab ring shows that it has the keys; a preview dragged wide keeps its
// width through a narrow window and a restart; Ctrl+Q answered Yes while a
// report ends quits at once, opening nothing; a maximized window keeps the
// size it goes back to over a restart.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "main/ShellFolderTree.h"
#include "framework/RunningJobs.h"
#include "framework/xTaskDialog.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "preview/frEMLInfo.h"
#include "preview/frMailInfo.h"
#include "preview/MailWebView.h"
#include "ZipTestWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace E2E;

namespace {

// A mail with two attachments (the header shows a link for each) and a
// picture from the internet in its text (the preview blocks it and offers
// to show it).
QByteArray MailWithTwoAttachments()
{
    QByteArray mail = "From: Ann Example <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Figures\r\n"
                      "Date: Thu, 20 May 2004 14:33:07 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"==part\"\r\n\r\n--==part\r\n"
                      "Content-Type: text/html\r\n\r\n<html><body><p>The figures are attached.</p>"
                      "<img src=\"http://pictures.invalid/logo.png\" width=40 height=40></body></html>\r\n";
    for (const char *name : {"figures.txt", "minutes.txt"})
        mail += QByteArray("--==part\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"") + name
                + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + QByteArray(300, 'x').toBase64() + "\r\n";
    return mail + "--==part--\r\n";
}

// What has the keys, for messages: its name and class.
QString FocusName()
{
    QString name;
    OnGui([&name] {
        QWidget *w = QApplication::focusWidget();
        name = w ? w->objectName() + u':' + QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("none");
    });
    return name;
}

bool FocusWithin(const std::function<QWidget *()> &Area)
{
    return WaitUntil([&Area] {
        QWidget *area = Area();
        QWidget *focus = QApplication::focusWidget();
        return area && focus && (focus == area || area->isAncestorOf(focus));
    }, 5000);
}

QWidget *ListView()
{
    return List() ? List()->View() : nullptr;
}

QWidget *PreviewPane()
{
    return Main()->InfoFrame();
}

// The filter box untouched: closed, on the entry it has at start (the
// mails), without the keys.
bool FilterUntouched()
{
    bool untouched = false;
    OnGui([&untouched] {
        QComboBox *filter = Main()->edFilter();
        untouched = QApplication::activePopupWidget() == nullptr && !filter->hasFocus()
                    && !filter->currentText().startsWith(QLatin1String("All files"));
    });
    return untouched;
}

// The pixels of the main window as the screen shows them.
QImage WindowPixels()
{
    QImage image;
    OnGui([&image] {
        const QRect r = Main()->frameGeometry();
        image = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    });
    return image;
}

class MainWindowStart : public TProgramTest
{
protected:
    void SetUp() override
    {
        TProgramTest::SetUp();
        if (!qEnvironmentVariableIsEmpty(QuittingRunVariable))
            return;
        QString error;
        ASSERT_TRUE(FWindowManager.Start(error)) << qPrintable(error);
        ASSERT_TRUE(WaitForMainWindowActive()) << VisibleWindows().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartAfresh());
        OnGui([this] { FDefaultSize = Main()->size(); });
    }

    void TearDown() override
    {
        if (!ProgramEnded())
            TProgramTest::TearDown();
    }

    static bool ResizeWindow(const QSize &Size)
    {
        OnGui([Size] {
            if (Main()->isMaximized())
                Main()->showNormal();
            Main()->resize(Size);
        });
        if (!WaitUntil([Size] { return !Main()->isMaximized() && Main()->size() == Size; }))
            return false;
        return OnGui([] { QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); });
    }

    static void Panes(int &Tree, int &Preview)
    {
        OnGui([&] {
            Tree = Main()->Splitter()->sizes().value(0);
            Preview = Main()->pnInfo()->width();
        });
    }

    // File > Exit, and the program started again (with Parameter).
    static void QuitAndRestart(const QString &Parameter = QString())
    {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(RestartProgram(Parameter)) << VisibleWindows().toStdString();
    }

    TWindowManager FWindowManager;
    QSize FDefaultSize;
};

// The first keys at start, in each layout: a start with a folder (the list
// shows), a restart with the saved settings, a start with a ZIP archive of
// mails, and a start with a mail while only the preview shows. Down, End
// and Home move among the mails of the list; the filter box is never opened
// nor changed.
TEST_F(MainWindowStart, TheFirstKeyAtStartActsOnTheMailsNotOnTheFilter)
{
    const QString folder = FDir.path() + QStringLiteral("/Keys");
    QList<TZipTestEntry> zipped;
    for (const char *name : {"a.eml", "b.eml", "c.eml"}) {
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + u'/' + QLatin1String(name), SmallMail(name)));
        zipped << TZipTestEntry{QLatin1String(name), SmallMail(name)};
    }
    const QString archive = FDir.path() + QStringLiteral("/keys.zip");
    ASSERT_TRUE(WriteTestZip(archive, zipped));
    ASSERT_NO_FATAL_FAILURE(ShowList());

    const struct
    {
        const char *Start;
        QString Parameter;
    } starts[] = {{"start-with-folder", folder}, {"start-with-settings", QString()}, {"start-with-zip", archive}};
    for (const auto &start : starts) {
        SCOPED_TRACE(start.Start);
        ASSERT_NO_FATAL_FAILURE(QuitAndRestart(start.Parameter));
        ASSERT_TRUE(WaitUntil([] { return ListSettled(3); }, 60000)) << ListedNames().join(u',').toStdString();
        EXPECT_TRUE(FocusWithin(&ListView)) << "the keys are at " << FocusName().toStdString()
                                            << SnapshotScreen(QStringLiteral("keys-not-at-list")).toStdString();
        SnapshotScreen(QLatin1String(start.Start));
        const QStringList names = ListedNames();
        const QString before = FocusedRowName();
        ASSERT_TRUE(PressKey(Qt::Key_Down));
        QString now;
        EXPECT_TRUE(WaitUntil([&] { return !(now = FocusedRowName()).isEmpty() && now != before; }, 5000))
            << "Down did not move in the list: " << now.toStdString() << ", keys at " << FocusName().toStdString();
        EXPECT_TRUE(FilterUntouched()) << SnapshotScreen(QStringLiteral("filter-opened")).toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_End));
        EXPECT_TRUE(WaitUntil([&] { return FocusedRowName() == names.last(); }, 5000)) << FocusedRowName().toStdString();
        ASSERT_TRUE(PressKey(Qt::Key_Home));
        EXPECT_TRUE(WaitUntil([&] { return FocusedRowName() == names.first(); }, 5000)) << FocusedRowName().toStdString();
        EXPECT_TRUE(FilterUntouched());
    }

    // The preview alone, started with a mail: the keys go to the preview.
    ASSERT_NO_FATAL_FAILURE(HideList());
    ASSERT_NO_FATAL_FAILURE(QuitAndRestart(folder + QStringLiteral("/b.eml")));
    ASSERT_TRUE(WaitUntil([&] {
        auto *info = qobject_cast<TEMLInfoFrame *>(Main()->InfoFrame());
        return info && info->FileName().endsWith(QLatin1String("/b.eml")) && !info->Loading();
    }, 60000)) << "the mail was not previewed";
    EXPECT_TRUE(FocusWithin(&PreviewPane)) << "the keys are at " << FocusName().toStdString();
    SnapshotScreen(QStringLiteral("start-preview-alone"));
    for (const int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End})
        ASSERT_TRUE(PressKey(key));
    Pause(300);
    EXPECT_TRUE(FilterUntouched()) << SnapshotScreen(QStringLiteral("filter-opened-preview")).toStdString();
    ASSERT_NO_FATAL_FAILURE(ShowList());
}

// Tab from the list goes round the window's stops and back to the list;
// each press changes what the screen shows (the stop shows that it has the
// keys), and the tree, the filter box, the search box and the blocked
// pictures' button are among them.
TEST_F(MainWindowStart, EveryStopOfTheTabRingShowsWhereTheKeysAre)
{
    const QString folder = FDir.path() + QStringLiteral("/Ring");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/figures.eml"), MailWithTwoAttachments()));
    ASSERT_NO_FATAL_FAILURE(GoTo(folder));
    ASSERT_TRUE(WaitUntil([] {
        auto *info = qobject_cast<TMailInfoFrame *>(Main()->InfoFrame());
        return ListSettled(1) && info && info->HeaderContentHeight() > 0 && info->AttachmentPageCount() == 2
               && info->IsRemoteBarVisible();
    }, 60000)) << "the mail was not previewed, or its picture not blocked"
               << SnapshotScreen(QStringLiteral("ring-not-previewed")).toStdString();
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) { return FirstRow(At); }));
    ASSERT_TRUE(FocusWithin(&ListView)) << FocusName().toStdString();
    Pause(500);

    QStringList stops;
    bool sawTree = false, sawFilter = false, sawSearch = false, sawPictures = false, backAtList = false;
    for (int press = 0; press < 16 && !backAtList; ++press) {
        const QImage before = WindowPixels();
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
        // What the stop shows may take a moment (a page's focus ring).
        // The pixels of the stop itself change: it shows the keys.
        QRect stop;
        const auto stopRect = [&stop] {
            OnGui([&stop] {
                QWidget *focus = QApplication::focusWidget();
                stop = focus ? QRect(focus->mapTo(Main(), QPoint(0, 0)) + (Main()->geometry().topLeft()
                                                                          - Main()->frameGeometry().topLeft()),
                                     focus->size())
                             : QRect();
            });
            return stop;
        };
        QImage after;
        const bool changed = WaitUntil([&] {
            after = WindowPixels();
            const QRect r = stopRect().intersected(after.rect());
            return r.isValid() && after.copy(r) != before.copy(r);
        }, 3000);
        const QString at = FocusName();
        stops << at;
        EXPECT_TRUE(changed) << "Tab " << press + 1 << " to " << at.toStdString() << " shows nothing; stops so far "
                             << stops.join(u' ').toStdString()
                             << SnapshotScreen(QStringLiteral("tab-%1-shows-nothing").arg(press + 1)).toStdString();
        OnGui([&] {
            QWidget *focus = QApplication::focusWidget();
            sawTree = sawTree || (focus && focus == Main()->ShellTree());
            sawFilter = sawFilter || (focus && focus == Main()->edFilter());
            sawSearch = sawSearch || (focus && focus->objectName() == QLatin1String("edSearch"));
            const auto *button = qobject_cast<QPushButton *>(focus);
            sawPictures = sawPictures || (button && button->text() == QLatin1String("Show pictures"));
            backAtList = focus && focus == ListView();
        });
        SnapshotScreen(QStringLiteral("tab-%1").arg(press + 1));
    }
    EXPECT_TRUE(backAtList) << "Tab did not come back to the list: " << stops.join(u' ').toStdString();
    EXPECT_TRUE(sawTree && sawFilter && sawSearch && sawPictures) << stops.join(u' ').toStdString();
    EXPECT_TRUE(FilterUntouched());
}

// The preview dragged to 600 px; the window narrowed to 800 x 600 and
// grown again: the preview has its 600 px back. Narrowed, quit and
// started again at 800 x 600, then maximized: the tree and the preview
// have their widths back, and the next quit keeps them.
TEST_F(MainWindowStart, APreviewDraggedWideKeepsItsWidthThroughANarrowWindowAndARestart)
{
    const QString folder = FDir.path() + QStringLiteral("/Wide");
    ASSERT_NO_FATAL_FAILURE(WriteTestFile(folder + QStringLiteral("/first.eml"), SmallMail("First")));
    ASSERT_NO_FATAL_FAILURE(GoTo(folder));
    ASSERT_TRUE(WaitUntil([] { return ListSettled(1) && Main()->pnInfo()->isVisible(); }, 60000));
    int tree0 = 0, preview0 = 0;
    Panes(tree0, preview0);
    // The handle between the list and the preview, dragged to the left.
    ASSERT_TRUE(DragWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * { return Main()->pnMain()->handle(1); },
                           QPoint(preview0 - 600, 0)));
    int tree = 0, preview = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return qAbs(preview - 600) <= 3;
    }, 5000)) << "preview " << preview;
    const int wanted = preview;
    SnapshotScreen(QStringLiteral("preview-600"));

    const auto expectPanes = [&](const char *When) {
        EXPECT_TRUE(WaitUntil([&] {
            Panes(tree, preview);
            return tree == tree0 && preview == wanted;
        }, 5000)) << When << ": tree " << tree << " (had " << tree0 << "), preview " << preview << " (had " << wanted
                  << ")" << SnapshotScreen(QStringLiteral("panes-lost")).toStdString();
    };
    ASSERT_TRUE(ResizeWindow(QSize(800, 600))) << VisibleWindows().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        Panes(tree, preview);
        return preview < wanted;
    }, 5000)) << "preview " << preview;
    SnapshotScreen(QStringLiteral("window-800x600"));
    ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
    expectPanes("grown again");
    SnapshotScreen(QStringLiteral("window-default"));

    ASSERT_TRUE(ResizeWindow(QSize(800, 600))) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(QuitAndRestart());
    ASSERT_TRUE(WaitUntil([] { return Main()->size() == QSize(800, 600) && ListSettled(1); }, 60000));
    OnGui([] { Main()->showMaximized(); });
    ASSERT_TRUE(WaitUntil([this] { return Main()->isMaximized() && Main()->width() > FDefaultSize.width(); }));
    expectPanes("restarted narrow and maximized");
    SnapshotScreen(QStringLiteral("restarted-maximized"));

    // Quit while maximized: started again, back to the default size, the
    // widths are there.
    ASSERT_NO_FATAL_FAILURE(QuitAndRestart());
    ASSERT_TRUE(WaitUntil([] { return ListSettled(1); }, 60000));
    ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
    expectPanes("after the quit while maximized");
}

// Started at 1200 x 750, resized to 1240 x 780, maximized, quit: started
// again it is maximized, and back in its normal state it has 1240 x 780.
TEST_F(MainWindowStart, AMaximizedWindowKeepsTheSizeItGoesBackToOverARestart)
{
    ASSERT_TRUE(ResizeWindow(QSize(1200, 750))) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(QuitAndRestart());
    ASSERT_TRUE(WaitUntil([] { return Main()->size() == QSize(1200, 750); })) << "not started at its size";
    ASSERT_TRUE(ResizeWindow(QSize(1240, 780))) << VisibleWindows().toStdString();
    OnGui([] { Main()->showMaximized(); });
    ASSERT_TRUE(WaitUntil([] { return Main()->isMaximized(); })) << "not maximized";
    Pause(300);
    ASSERT_NO_FATAL_FAILURE(QuitAndRestart());
    EXPECT_TRUE(WaitUntil([] { return Main()->isMaximized(); })) << "not maximized after the restart";
    OnGui([] { Main()->showNormal(); });
    QSize size;
    EXPECT_TRUE(WaitUntil([&size] {
        size = Main()->size();
        return !Main()->isMaximized() && size == QSize(1240, 780);
    })) << "back to " << size.width() << " x " << size.height();
    ASSERT_TRUE(ResizeWindow(FDefaultSize)) << VisibleWindows().toStdString();
}

// The steps of the run that quits: a report of Folder's mails started,
// Ctrl+Q while it runs; the question stays open while the report ends and
// then says so; Yes quits at once.
void QuitWhileAReportEnds(TProgramTest &Test, const QString &Folder, int Count,
                          const std::function<void(const QString &)> &ShowAndGo,
                          const std::function<void(const QString &, const QString &)> &Report)
{
    Q_UNUSED(Test);
    TWindowManager wm;
    QString error;
    ASSERT_TRUE(wm.Start(error)) << qPrintable(error);
    ASSERT_NO_FATAL_FAILURE(ShowAndGo(Folder + QStringLiteral("/mail")));
    ASSERT_TRUE(WaitUntil([Count] { return ListSettled(Count); }, 240000)) << "the list did not settle";
    const QString dest = Folder + QStringLiteral("/out/Report.csv");
    ASSERT_NO_FATAL_FAILURE(Report(QStringLiteral("CSV"), dest));
    // As soon as the report is under way (its window may not show yet).
    ASSERT_TRUE(WaitUntil(&JobsRunning, 60000)) << "no report under way: " << VisibleWindows().toStdString();
    ASSERT_TRUE(PressKey(Qt::Key_Q, Qt::ControlModifier));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Quit"), 5000)) << VisibleWindows().toStdString();
    const auto instruction = [] {
        QString text;
        OnGui([&text] {
            QWidget *active = QApplication::activeWindow();
            auto *inst = active ? active->findChild<TTaskDialogText *>(QStringLiteral("lblInst")) : nullptr;
            text = inst ? inst->Text() : QString();
        });
        return text;
    };
    std::printf("asked: %s\n", qPrintable(instruction()));
    // The report ends beneath the question, which then says so.
    QString said;
    ASSERT_TRUE(WaitUntil([&] { return (said = instruction()).contains(QLatin1String("has finished")); }, 240000))
        << "the question did not follow the report: " << said.toStdString() << "; " << VisibleWindows().toStdString();
    SnapshotScreen(QStringLiteral("report-finished-question"));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Quit"), 5000)) << VisibleWindows().toStdString();
    std::printf("report written: %d\n", QFile::exists(dest) ? 1 : 0);
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    for (int waited = 0; !ProgramEnded() && waited < 10000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(ProgramEnded()) << "the program did not quit after Yes";
    std::printf("opened after the question: %d\n", int(OpenedFiles().size()));
    std::fflush(stdout);
}

TEST_F(MainWindowStart, CtrlQAnsweredYesWhileAReportEndsQuitsAtOnceAndOpensNothing)
{
    const int count = 2500;
    if (const QByteArray run = qgetenv(QuittingRunVariable); !run.isEmpty()) {
        QuitWhileAReportEnds(
            *this, QString::fromLocal8Bit(run), count,
            [this](const QString &Folder) {
                ShowList();
                GoTo(Folder);
            },
            [this](const QString &Type, const QString &Dest) { RunReportWizard(Type, Dest); });
        return;
    }
    const QString mail = FDir.path() + QStringLiteral("/mail");
    ASSERT_TRUE(QDir().mkpath(mail) && QDir().mkpath(FDir.path() + QStringLiteral("/out")));
    for (int i = 1; i <= count; ++i)
        ASSERT_NO_FATAL_FAILURE(WriteTestFile(mail + QStringLiteral("/m%1.eml").arg(i, 5, 10, QLatin1Char('0')),
                                              SmallMail("Report subject " + QByteArray::number(i))));
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(RunQuittingRun(FDir.path(), output));
    EXPECT_TRUE(output.contains("report written: 1")) << output.right(3000).constData();
    EXPECT_TRUE(output.contains("opened after the question: 0")) << output.right(3000).constData();
    EXPECT_FALSE(output.contains("No program is set")) << output.right(3000).constData();
}

} // namespace
