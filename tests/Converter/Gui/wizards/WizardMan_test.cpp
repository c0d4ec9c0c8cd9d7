/*
 * Tests the registry that maps wizard page names to functions creating the pages: names match in
 * any case, a later registration replaces an earlier one, and the program's shared registry
 * already holds its own pages.
 */
#include "wizards/WizardMan.h"

#include "WizardTestSupport.h"

#include <gtest/gtest.h>

TEST(WizardManager, PageNamesWithoutRegardToCase)
{
    TWizardManager manager;
    EXPECT_FALSE(manager.Exists(QStringLiteral("SelectFolder")));
    int made = 0;
    // Each function made here counts its calls in the variable given, so the counts show which
    // registration created the page.
    auto counting = [](int &Count) {
        return [&Count](QWidget *Parent) -> TCommonWizardFrame * {
            ++Count;
            return new TTestWizardPage(Parent);
        };
    };
    manager.RegisterClass(counting(made), QStringLiteral("SelectFolder"));
    EXPECT_TRUE(manager.Exists(QStringLiteral("selectfolder")));
    // A second registration replaces the first.
    int replaced = 0;
    manager.RegisterClass(counting(replaced), QStringLiteral("SELECTFOLDER"));
    std::unique_ptr<TCommonWizardFrame> page(manager.GetFrameClass(QStringLiteral("SelectFolder"))(nullptr));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(replaced, 1);
    manager.UnregisterClass(QStringLiteral("selectFOLDER"));
    EXPECT_FALSE(manager.Exists(QStringLiteral("SelectFolder")));
    // The program's own pages are there from the start.
    EXPECT_TRUE(WizardManager().Exists(QStringLiteral("SelectFolder")));
    EXPECT_TRUE(WizardManager().Exists(QStringLiteral("SelectFile")));
}
