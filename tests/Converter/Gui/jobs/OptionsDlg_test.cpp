/*
 * Works the options dialog through its own controls and checks what reaches the project's global
 * options. Each test first calls Open with a scheme, since the options belong to the current
 * project, then sets starting values and calls TOptionsDialog::Run, which is modal and answers
 * true for OK and false for Cancel. The TModalAnswers callback edits the page and presses the
 * buttons. Two tests also replace the global ShowMessageProc, to collect the refusals of a folder,
 * and must put it back before their locals go. The last test builds the dialog without running it.
 */
#include "jobs/OptionsDlg.h"

#include "ClassMan.h"
#include "ConvOptions.h"
#include "main/GuiStartUp.h"
#include "GuiTestSupport.h"
#include "main/SubMain.h"
#include "ProjectFixture.h"
#include "cmProp.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class OptionsDlgTest : public ::testing::Test
{
protected:
    // Has to come first in a test: it registers the modules, removes the saved settings and only
    // then creates the project, so no test starts from what another one has saved.
    void Open(const QByteArray &Scheme)
    {
        RegisterGuiModules();
        QFile::remove(UserDataFolder() + QStringLiteral("/desktop.xml"));
        Project = std::make_unique<TTestProject>(Scheme, QByteArray("<columns/>"));
    }
    // Looks the current project up at each call, so it may be used only after Open.
    TConverterOptions *Options() const { return CurrentProjectData->GlobalOptions(); }
    // Declared before Project: it is there before a project is created and goes after the project
    // is gone.
    TGuiTestServices Services;
    std::unique_ptr<TTestProject> Project;
};

TEST_F(OptionsDlgTest, WithoutSchemePagesTheLogPageSavesTheGlobalOptionsOnOk)
{
    Open("<converters/>");
    Options()->SetLogPathCmd(QStringLiteral("/old/logs"));
    Options()->SetShowLogDialog(true);
    bool shown = false;
    TModalAnswers answers([&](QWidget *w) {
        auto *dialog = qobject_cast<TOptionsDialog *>(w);
        // An ASSERT inside the callback leaves the callback only; the test itself goes on after
        // Run.
        ASSERT_TRUE(dialog);
        // A scheme that names no option pages still gives one, the log page.
        ASSERT_EQ(dialog->tcMain()->count(), 1);
        EXPECT_EQ(dialog->tcMain()->tabText(0), QStringLiteral("Log"));
        // value(0) gives null if there is no page, which the ASSERT below then reports.
        auto *page = qobject_cast<TOptionsLogFrame *>(dialog->Pages().value(0));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->edLogPath()->text(), QStringLiteral("/old/logs"));
        // The file manager's menu entry has no extension here: never shown.
        shown = page->cbRightClick()->isVisible();
        Snapshot(dialog);
        page->edLogPath()->setText(QStringLiteral("/new/logs"));
        page->cbShowLogDialog()->setChecked(false);
        // A ticked box stands for files before folders, as the check after Run shows.
        page->cbSortOrder()->setChecked(true);
        dialog->btnOk()->click();
    });
    EXPECT_TRUE(TOptionsDialog::Run());
    EXPECT_FALSE(shown);
    EXPECT_EQ(Options()->LogPathCmd(), QStringLiteral("/new/logs"));
    EXPECT_FALSE(Options()->ShowLogDialog());
    EXPECT_EQ(Options()->SortOrder(), sotFilesBeforeFolders);
    // Written to the settings file at once.
    QFile saved(UserDataFolder() + QStringLiteral("/desktop.xml"));
    // Open removed this file, so finding the new path in it proves that this OK wrote it.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("/new/logs"));
}

TEST_F(OptionsDlgTest, CancelKeepsTheOptions)
{
    Open("<converters/>");
    Options()->SetLogPathCmd(QString());
    TModalAnswers answers([&](QWidget *w) {
        auto *dialog = qobject_cast<TOptionsDialog *>(w);
        ASSERT_TRUE(dialog);
        // The edit reaches the page alone; with Cancel it must never get to the options, which
        // stay empty.
        qobject_cast<TOptionsLogFrame *>(dialog->Pages().value(0))->edLogPath()->setText(QStringLiteral("/x"));
        dialog->btnCancel()->click();
    });
    EXPECT_FALSE(TOptionsDialog::Run());
    EXPECT_TRUE(Options()->LogPathCmd().isEmpty());
}

TEST_F(OptionsDlgTest, RelativeLogFolderIsRefused)
{
    Open("<converters/>");
    Options()->SetLogPathCmd(QStringLiteral("/old/logs"));
    QStringList shown;
    // Collects the messages instead of showing them. The lambda refers to the local list, so the
    // hook has to be cleared before this test returns.
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    TModalAnswers answers([&](QWidget *w) {
        auto *dialog = qobject_cast<TOptionsDialog *>(w);
        ASSERT_TRUE(dialog);
        auto *page = qobject_cast<TOptionsLogFrame *>(dialog->Pages().value(0));
        ASSERT_TRUE(page);
        // A folder relative to wherever the program was started is refused
        // and the dialog stays open with the edit in focus.
        for (const char *relative : {"logs", "./logs", "~/logs"}) {
            // The form with "~" is refused like the others: the path must already be complete, as
            // no home folder is put in for it.
            page->edLogPath()->setText(QString::fromUtf8(relative));
            dialog->btnOk()->click();
            EXPECT_TRUE(dialog->isVisible()) << relative;
        }
        // One message for each refused path and none besides.
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(shown[0], QStringLiteral("Folder name must be fully qualified (with full path name)\r\nlogs"));
        EXPECT_EQ(dialog->focusWidget(), page->edLogPath());
        Snapshot(dialog, QStringLiteral("relative"));
        // A refused OK must write nothing, so the value from before the dialog still stands.
        EXPECT_EQ(Options()->LogPathCmd(), QStringLiteral("/old/logs"));
        // An empty path means the default folder and is taken.
        page->edLogPath()->clear();
        dialog->btnOk()->click();
    });
    EXPECT_TRUE(TOptionsDialog::Run());
    ShowMessageProc = {};
    // Still three: the empty path was accepted without a message.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(Options()->LogPathCmd().isEmpty());
}

// Empty, the box names the folder the logs really go to. A relative
// folder saved by an older version is not where jobs log (they log into
// the user's own folder) and is refused on OK as a typed one is.
TEST_F(OptionsDlgTest, TheDefaultFolderIsNamedAndASavedRelativeOneIsNotUsed)
{
    Open("<converters/>");
    Options()->SetLogPathCmd(QStringLiteral("old logs"));
    // The stored folder is relative, so jobs must fall back to the default folder and not resolve
    // it against the current one.
    EXPECT_EQ(JobLogFolder(), DefaultJobLogFolder());
    EXPECT_TRUE(DefaultJobLogFolder().startsWith(u'/'));
    QStringList shown;
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    TModalAnswers answers([&](QWidget *w) {
        auto *dialog = qobject_cast<TOptionsDialog *>(w);
        ASSERT_TRUE(dialog);
        auto *page = qobject_cast<TOptionsLogFrame *>(dialog->Pages().value(0));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->edLogPath()->placeholderText(), DefaultJobLogFolder());
        EXPECT_FALSE(page->edLogPath()->placeholderText().contains(QStringLiteral("temporary")));
        // The saved value is shown as it is and not dropped silently, so the user can see what is
        // being refused.
        EXPECT_EQ(page->edLogPath()->text(), QStringLiteral("old logs"));
        // The first OK, with the text untouched, is refused and gives the single message; the
        // second, with the box emptied, ends the dialog.
        dialog->btnOk()->click();
        EXPECT_TRUE(dialog->isVisible());
        page->edLogPath()->clear();
        Snapshot(dialog, QStringLiteral("default-folder"));
        dialog->btnOk()->click();
    });
    EXPECT_TRUE(TOptionsDialog::Run());
    ShowMessageProc = {};
    ASSERT_EQ(shown.size(), 1);
    // The refused path stands on a line of its own at the end of the message.
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("\r\nold logs")));
    EXPECT_TRUE(Options()->LogPathCmd().isEmpty());
}

TEST_F(OptionsDlgTest, SchemePagesInTheirOrderAndUnknownPagesLeftOut)
{
    Open("<options><page frame=\"MailLogOptions\" caption=\"Mail log\"/><page frame=\"NoSuchPage\" caption=\"X\"/>"
         "<page frame=\"LogPath\" caption=\"Log\"/></options>");
    TOptionsDialog dialog;
    dialog.AddSchemePages();
    // Three pages are asked for and two appear: the unknown one leaves no gap, so Log gets index
    // 1.
    ASSERT_EQ(dialog.tcMain()->count(), 2);
    EXPECT_EQ(dialog.tcMain()->tabText(0), QStringLiteral("Mail log"));
    EXPECT_TRUE(qobject_cast<TOptionsMailLogFrame *>(dialog.Pages().value(0)));
    EXPECT_EQ(dialog.tcMain()->tabText(1), QStringLiteral("Log"));
    Snapshot(&dialog, QStringLiteral("mail"));
    // The plain project has no mail options: the template page refuses to
    // write one rather than casting blindly.
    EXPECT_THROW(dialog.Pages().value(0)->Save(), Exception);
}

} // namespace
