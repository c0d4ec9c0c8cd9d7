#include "list/EnumProgressDlg.h"
#include "framework/RunningJobs.h"

#include "FileList.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The program's main window for the length of a test.
class TMainFormScope
{
public:
    TMainFormScope() : FSaved(GetMainForm())
    {
        Main.resize(300, 200);
        Main.show();
        SetMainForm(&Main, true);
    }
    ~TMainFormScope() { SetMainForm(FSaved, true); }
    QWidget Main;

private:
    QObject *FSaved;
};

// English number formats for a scope.
class TEnglishLocale
{
public:
    TEnglishLocale() : FSaved(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~TEnglishLocale() { QLocale::setDefault(FSaved); }

private:
    QLocale FSaved;
};

} // namespace

TEST(EnumProgressDialog, FoundCountHasSeparatorsAndTwoDigits)
{
    TEnglishLocale english;
    struct TCase
    {
        int Count;
        const char *Text;
    } cases[] = {{0, "00 files found"}, {5, "05 files found"}, {42, "42 files found"}, {1234, "1,234 files found"},
                 {1234567, "1,234,567 files found"}};
    for (const TCase &c : cases)
        EXPECT_EQ(TCustomEnumerateProgressDialog::FoundText(c.Count), QString::fromLatin1(c.Text));
}

TEST(EnumProgressDialog, QuickWorkNeverShowsTheWindow)
{
    TGuiTestServices services;
    TMainFormScope main;
    QWidget other;
    other.resize(200, 100);
    TFileList list;
    {
        TEnumerateFilesProgressDialog dialog;
        dialog.Open(&list);
        bool cancel = true;
        for (int i = 0; i < 20; ++i)
            dialog.ShowProgress(QStringLiteral("/mail/box"), cancel);
        EXPECT_FALSE(cancel);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // A window opened meanwhile (the job's wizard) takes the input.
        other.show();
        other.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }, 2000));
    }
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A window that never showed took no input and gives none away.
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

TEST(EnumProgressDialog, ShowsAfterHalfASecondAndItsCloseBoxCancels)
{
    TGuiTestServices services;
    TClockSpeed speed(10); // the 500 ms run in 50
    TEnglishLocale english;
    TMainFormScope main;
    TFileList list;
    for (int i = 0; i < 1234; ++i)
        list.Add(QStringLiteral("/mail/box/m%1.eml").arg(i));
    auto dialog = std::make_unique<TEnumerateFilesProgressDialog>();
    dialog->Open(&list);
    bool cancel = false;
    ASSERT_TRUE(WaitUntil([&] {
        dialog->ShowProgress(QStringLiteral("/mail/archive/2023/a rather long folder name/inbox"), cancel);
        return dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Enumerate files..."));
    // Beside the main window it is not modal: the reading is a running
    // job, for which the main window rests all but its ways to quit.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(JobsRunning());
    dialog->ShowProgress(QStringLiteral("/mail/archive/2023/a rather long folder name/inbox"), cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("lbFound"))->text(), QStringLiteral("1,234 files found"));
    EXPECT_FALSE(dialog->findChild<QLabel *>(QStringLiteral("lbFolder"))->text().isEmpty());
    Snapshot(dialog.get(), QStringLiteral("showing"));

    // The close box does not close: it cancels, and the next progress call
    // says so.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    dialog->ShowProgress(QStringLiteral("/mail/next"), cancel);
    EXPECT_TRUE(cancel);
    // Escape is a cancel too, never a close.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());

    // Freed, the main window takes input again and is in front.
    dialog.reset();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &main.Main; }, 2000));
}

TEST(EnumProgressDialog, CancelButton)
{
    TGuiTestServices services;
    TClockSpeed speed(10);
    TFileList list;
    TEnumerateFilesProgressDialog dialog;
    dialog.Open(&list);
    bool cancel = false;
    ASSERT_TRUE(WaitUntil([&] {
        dialog.ShowProgress(QStringLiteral("/mail"), cancel);
        return dialog.isVisible();
    }));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    dialog.ShowProgress(QStringLiteral("/mail"), cancel);
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(dialog.Canceled());
}
