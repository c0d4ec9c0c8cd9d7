/*
 * Checks the about box: how the version text is formed, where the controls sit once the picture
 * has been widened, how the dialog closes, and that it registers itself as the program's about
 * box. The modal tests set up an answering object before opening the dialog, because the opening
 * call returns only after the dialog has closed.
 */
#include "main/UniAbout.h"

#include "GuiTestSupport.h"
#include "framework/GuiUtils.h"
#include "framework/dmHelp.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

TEST(AboutBox, VersionComesFromTheBuildAndIsADashWithout)
{
    struct TCase
    {
        const char *Build, *Shown;
    };
    for (const TCase &c : {TCase{"1.0.0", "1.0.0.0"}, TCase{"2.3.4.5", "2.3.4.5"}, TCase{"7", "7.0.0.0"}, TCase{"", "-"},
                           TCase{"  ", "-"}, TCase{"1.x", "-"}})
        EXPECT_EQ(TRegInfo::VersionText(QString::fromLatin1(c.Build)), QString::fromLatin1(c.Shown)) << c.Build;
    // The program is built with a project version.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(TRegInfo().Version()).hasMatch());
}

TEST(AboutBox, WingsWidenThePictureAndTheControlsFollowIt)
{
    // Reports desktop composition as off while the dialog is constructed, so the layout does not
    // depend on the machine. The hook is emptied again straight after.
    DesktopCompositionActiveProc = [] { return false; };
    TUniAboutDlg dialog;
    DesktopCompositionActiveProc = {};
    const int shift = dialog.ShiftX();
    EXPECT_EQ(shift, 42); // 0.7 of the wing's 60 pixels
    // The picture grows by the shift on both sides: 852 + 2 * 42 = 936 pixels wide.
    EXPECT_EQ(dialog.size(), QSize(852 + 2 * shift, 411));
    EXPECT_EQ(dialog.Composed().size(), dialog.size());
    // The contact button on "Rectangle 2.4", the cross on "cross", both
    // moved right with the picture.
    TGlowButton *contact = dialog.Button(QStringLiteral("Rectangle 2.4"));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->text(), QStringLiteral("Contact Us"));
    EXPECT_EQ(contact->geometry(), QRect(75 + shift, 321, 192, 51));
    EXPECT_EQ(contact->OutlineWidth, 2);
    ASSERT_NE(dialog.CloseButton(), nullptr);
    EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(804 + shift, 18, 33, 33));
    EXPECT_EQ(dialog.Button(QStringLiteral("close_button_bg_normal")), nullptr);
    // Texts start at 50 and 120 of the picture, scaled.
    EXPECT_EQ(dialog.CaptionLabel()->pos(), QPoint(75 + shift, 180));
    EXPECT_EQ(dialog.VersionLabel()->text(), TRegInfo().Version());
    EXPECT_EQ(dialog.WebSiteLabel()->text(), TUniAboutDlg::WebSiteHost);
    EXPECT_GT(dialog.VersionLabel()->y(), dialog.CaptionLabel()->y() + dialog.CaptionLabel()->height());
    EXPECT_TRUE(dialog.WebSiteLabel()->font().underline());
    Snapshot(&dialog, "about");
}

TEST(AboutBox, EscAndTheCrossCloseWithoutTheContactEvent)
{
    const QList<std::function<void(QWidget *)>> actions = {
        [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget *w) { w->findChild<QAbstractButton *>(QStringLiteral("btnClose"))->click(); },
    };
    // Both ways of closing must give the same result and leave the contact callback uncalled.
    for (const auto &action : actions) {
        int contacted = 0;
        TModalAnswers answers(action);
        EXPECT_EQ(TUniAboutDialog::Execute([&] { ++contacted; }), TUniAboutDlg::ResultClose);
        EXPECT_EQ(answers.Count(), 1);
        EXPECT_EQ(contacted, 0);
    }
}

TEST(AboutBox, IsTheProgramsAboutBox)
{
    RegisterUniAbout();
    ASSERT_TRUE(static_cast<bool>(AboutDialogClass));
    QString shown;
    // The name is taken before Esc closes the dialog, while the window still exists.
    TModalAnswers answers([&](QWidget *w) {
        shown = w->objectName();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    AboutDialogClass();
    EXPECT_EQ(shown, QStringLiteral("UniAboutDlg"));
}
