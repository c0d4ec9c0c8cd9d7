/*
 * Checks that attachment names are made unique without regard to case, and that callers share one
 * register for as long as somebody holds it.
 */
#include "model/AttachUnique.h"
#include <gtest/gtest.h>

TEST(TAttachFileNames, GetUniqueGivesTheFreeNameForm)
{
    auto names = GetAttachFileNames();
    EXPECT_EQ(names->GetUnique("report.pdf").toStdString(), "report.pdf");
    EXPECT_EQ(names->GetUnique("REPORT.pdf").toStdString(), "REPORT (1).pdf");
    EXPECT_EQ(names->GetUnique("report.pdf").toStdString(), "report (2).pdf");
    names->Add(nullptr, "ab.txt");
    EXPECT_TRUE(names->Exists("AB.TXT"));
    EXPECT_EQ(names->GetUnique("ab.txt").toStdString(), "ab (1).txt");
    EXPECT_EQ(names->GetUnique("dir/x").toStdString(), "dir/x");
    EXPECT_EQ(names->GetUnique("dir/x").toStdString(), "dir/x (1)");
}

TEST(TAttachFileNames, RegisterLivesWhileHeld)
{
    auto first = GetAttachFileNames();
    first->GetUnique("a.txt");
    EXPECT_EQ(GetAttachFileNames(), first);
    EXPECT_EQ(GetAttachFileNames()->GetUnique("a.txt").toStdString(), "a (1).txt");
    // This drops the last holder, so the next call starts an empty register in which a.txt is free
    // again.
    first.reset();
    auto second = GetAttachFileNames();
    EXPECT_FALSE(second->Exists("a.txt"));
}
