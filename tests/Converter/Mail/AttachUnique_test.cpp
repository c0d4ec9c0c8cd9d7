/*
 * Checks that a name already taken, compared without regard to case, gets a separator and a number
 * in place of the end of its base, and that the register of names is shared for as long as someone
 * holds it.
 */
#include "AttachUnique.h"
#include <gtest/gtest.h>

TEST(TAttachFileNames, GetUniqueShortensTheBase)
{
    auto names = GetAttachFileNames(u'~');
    EXPECT_EQ(names->GetUnique("report.pdf").toStdString(), "report.pdf");
    EXPECT_EQ(names->GetUnique("REPORT.pdf").toStdString(), "REPO~1.pdf");
    // repo~1.pdf is taken by REPO~1.pdf, so the number goes on to 2.
    EXPECT_EQ(names->GetUnique("report.pdf").toStdString(), "repo~2.pdf");
    names->Add(nullptr, "ab.txt");
    EXPECT_TRUE(names->Exists("AB.TXT"));
    EXPECT_EQ(names->GetUnique("ab.txt").toStdString(), "~1.txt");
    EXPECT_EQ(names->GetUnique("dir/x").toStdString(), "dir/x");
    EXPECT_EQ(names->GetUnique("dir/x").toStdString(), "dir/~1");
}

TEST(TAttachFileNames, RegisterLivesWhileHeld)
{
    auto first = GetAttachFileNames(u'-');
    first->GetUnique("a.txt");
    EXPECT_EQ(GetAttachFileNames(u'~'), first);
    // The register keeps the '-' it was created with; the '~' passed here changes nothing.
    EXPECT_EQ(GetAttachFileNames(u'~')->GetUnique("a.txt").toStdString(), "-1.txt");
    first.reset();
    auto second = GetAttachFileNames(u'~');
    EXPECT_FALSE(second->Exists("a.txt"));
    second->GetUnique("abcdef.txt");
    EXPECT_EQ(second->GetUnique("abcdef.txt").toStdString(), "abcd~1.txt");
}
