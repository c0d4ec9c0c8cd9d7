/*
 * Checks the file filter settings alone, applied to a filter, and after saving. One filled object
 * serves as the reference: AssignTo writes it into a TAdvancedFileFilter, SaveToIni and
 * LoadFromIni pass it through an in-memory store, and Assign copies it directly. The loaded and
 * the copied object must then agree with the reference getter by getter.
 */
#include "FileFilter.h"
#include "FilterProp.h"
#include <gtest/gtest.h>

TEST(TFilterProperties, CaptionAndAdvancedUsed)
{
    struct Case
    {
        const char *mask;
        const char *caption;
    } cases[] = {{"", ""}, {"*", ""}, {"*.*", ""}, {"*.eml;*.msg", "(*.eml;*.msg)"}};
    for (const Case &c : cases)
        EXPECT_EQ(TFilterProperties(QString::fromLatin1(c.mask)).Caption(), QString::fromLatin1(c.caption));

    TFilterProperties p(QStringLiteral("eml"));
    // An extension list alone does not count as advanced; a single date limit does.
    EXPECT_FALSE(p.AdvancedUsed());
    p.SetDateOlderThan(45000);
    EXPECT_TRUE(p.AdvancedUsed());
}

TEST(TFilterProperties, AssignToFilterAndRoundTrip)
{
    TFilterProperties p(QStringLiteral("eml;msg"));
    p.SetSizeLessThan(QStringLiteral("2 MB"));
    p.SetSizeMoreThan(QStringLiteral("10"));
    p.SetDateNewerThan(44000.25);
    p.SetDateOlderThan(45000.5);
    p.SetNameContains(QStringLiteral("inv"));
    p.SetNameNotContains(QStringLiteral("draft"));

    // The braces matter: f(QString()) would declare a function, not an object.
    TAdvancedFileFilter f{QString()};
    p.AssignTo(f);
    EXPECT_EQ(f.Ext(), QStringLiteral("eml;msg"));
    // A size text may carry a unit: "2 MB" becomes 2097152 bytes, while a bare "10" means 10
    // bytes.
    EXPECT_EQ(f.Advanced()->Size()->LessThanBytes(), 2 * 1048576);
    EXPECT_EQ(f.Advanced()->Size()->MoreThanBytes(), 10);
    EXPECT_DOUBLE_EQ(f.Advanced()->Date()->NewerThan(), 44000.25);
    EXPECT_DOUBLE_EQ(f.Advanced()->Date()->OlderThan(), 45000.5);
    EXPECT_EQ(f.Advanced()->FileName()->Contains(), QStringLiteral("inv"));
    EXPECT_EQ(f.Advanced()->FileName()->NotContains(), QStringLiteral("draft"));

    TMemPropertyStore store;
    p.SaveToIni(store);
    TFilterProperties back;
    back.LoadFromIni(store);
    TFilterProperties copy;
    copy.Assign(p);
    for (const TFilterProperties *q : {&back, &copy}) {
        EXPECT_EQ(q->Extensions(), p.Extensions());
        EXPECT_EQ(q->SizeLessThan(), p.SizeLessThan());
        EXPECT_EQ(q->SizeMoreThan(), p.SizeMoreThan());
        EXPECT_EQ(q->DateNewerThan(), p.DateNewerThan());
        EXPECT_EQ(q->DateOlderThan(), p.DateOlderThan());
        EXPECT_EQ(q->NameContains(), p.NameContains());
        EXPECT_EQ(q->NameNotContains(), p.NameNotContains());
    }
}
