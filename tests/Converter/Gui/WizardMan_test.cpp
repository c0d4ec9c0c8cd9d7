/*
 * Checks that a wizard manager finds page factories whatever the case of their names, lets a later
 * registration win and forgets a removed one. Counters inside the two factories tell which of them
 * ran. The closing checks ask the manager that WizardManager() returns, not the local one.
 */
#include "WizardMan.h"

#include "WizardTestSupport.h"

#include <gtest/gtest.h>

TEST(WizardManager, PageNamesWithoutRegardToCase)
{
    TWizardManager manager;
    EXPECT_FALSE(manager.Exists(QStringLiteral("SelectFolder")));
    int made = 0;
    manager.RegisterClass([&](QWidget *Parent) -> TCommonWizardFrame * { ++made; return new TTestWizardPage(Parent); },
                          QStringLiteral("SelectFolder"));
    EXPECT_TRUE(manager.Exists(QStringLiteral("selectfolder")));
    // A second registration replaces the first.
    int replaced = 0;
    manager.RegisterClass([&](QWidget *Parent) -> TCommonWizardFrame * { ++replaced; return new TTestWizardPage(Parent); },
                          QStringLiteral("SELECTFOLDER"));
    // The page gets no parent, so the unique_ptr is its owner.
    std::unique_ptr<TCommonWizardFrame> page(manager.GetFrameClass(QStringLiteral("SelectFolder"))(nullptr));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(replaced, 1);
    manager.UnregisterClass(QStringLiteral("selectFOLDER"));
    EXPECT_FALSE(manager.Exists(QStringLiteral("SelectFolder")));
    // The program's own pages are there from the start.
    EXPECT_TRUE(WizardManager().Exists(QStringLiteral("SelectFolder")));
    EXPECT_TRUE(WizardManager().Exists(QStringLiteral("SelectFile")));
}
