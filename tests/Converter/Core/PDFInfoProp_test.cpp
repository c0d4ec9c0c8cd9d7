/*
 * Checks which document properties make IsInfo true: each setter runs alone on a fresh object, and
 * the answer must stay the same after Assign copies that object into another.
 */
#include "PDFInfoProp.h"

#include <gtest/gtest.h>

TEST(PDFInfoProperties, IsInfoOnlyForTheUsersOwnInformation)
{
    TPDFInfoProperties fresh;
    EXPECT_EQ(fresh.Author(), QStringLiteral("Halvenport"));
    EXPECT_EQ(fresh.Creator(), QStringLiteral("Halvenport"));
    EXPECT_EQ(fresh.Producer(), QStringLiteral("Halvenport"));
    EXPECT_FALSE(fresh.IsInfo());
    // The producer does not count even when it differs from the default, and neither does an
    // author that is empty or equal to the default. Set is a pointer to member function, so one
    // loop can drive the different setters.
    struct TCase
    {
        void (TPDFInfoProperties::*Set)(const QString &);
        const char *Value;
        bool IsInfo;
    } cases[] = {
        {&TPDFInfoProperties::SetProducer, "Someone", false},
        {&TPDFInfoProperties::SetAuthor, "Halvenport", false},
        {&TPDFInfoProperties::SetAuthor, "", false},
        {&TPDFInfoProperties::SetAuthor, "Ann", true},
        {&TPDFInfoProperties::SetCreator, "Tool", true},
        {&TPDFInfoProperties::SetTitle, "T", true},
        {&TPDFInfoProperties::SetSubject, "S", true},
        {&TPDFInfoProperties::SetKeywords, "K", true},
    };
    for (const TCase &c : cases) {
        TPDFInfoProperties info;
        (info.*c.Set)(QString::fromLatin1(c.Value));
        EXPECT_EQ(info.IsInfo(), c.IsInfo) << c.Value;
        TPDFInfoProperties copy;
        copy.Assign(info);
        EXPECT_EQ(copy.IsInfo(), c.IsInfo);
    }
}
