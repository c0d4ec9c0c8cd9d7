/*
 * Tests the path filters by handing IsValidFile a path and comparing its yes or no. Extension and
 * name conditions read only the text of the path, so those tests invent their paths, while size
 * and date bounds need real files in a temporary folder. The conditions behind Advanced() stay in
 * force from one call to the next, so the order of the setters within a test matters. Size texts
 * are also parsed on their own and read back through the getter.
 */
#include "FileFilter.h"
#include "TestSupport.h"
#include "xFileUtil.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The content is irrelevant, only the length counts. A failed write is reported but does not stop
// the test, which then goes on with an empty path.
QString MakeFile(const QTemporaryDir &dir, const QString &name, int size)
{
    const QString path = WriteTestFile(dir.filePath(name), QByteArray(size, 'x'));
    EXPECT_FALSE(path.isEmpty());
    return path;
}
}

TEST(TFileFilter, ExtensionLists)
{
    // List entries are plain extensions, with or without the dot, and empty ones between
    // semicolons are skipped. "*.msg" is no pattern and matches nothing here. Only the last dot of
    // the file name counts, so the folder "/x.msg" gives "noext" no extension.
    struct Case
    {
        const char *ext;
        const char *file;
        bool pass;
    } cases[] = {
        {"", "a.txt", true},         {"*", "noext", true},       {"msg;eml", "C:/x/A.MSG", true},
        {"msg;.eml", "b.eml", true}, {"msg;eml", "a.txt", false}, {"msg;eml", "/x.msg/noext", false},
        {"*.msg", "a.msg", false},   {";;msg;", "a.msg", true},   {"msg", "archive.tar.msg", true},
    };
    for (const Case &c : cases) {
        TFileFilter f(QString::fromLatin1(c.ext));
        EXPECT_EQ(f.IsValidFile(QString::fromLatin1(c.file)), c.pass) << c.ext << " " << c.file;
    }
}

TEST(TFileFilter, CustomEventCanReverseTheAnswer)
{
    TFileFilter f(QStringLiteral("msg"));
    QString seen;
    // The callback runs after the extension test and gets its answer by reference; what it leaves
    // there is the result, for refused files too.
    f.OnCustomFilter = [&seen](const QString &name, bool &accept) {
        seen = name;
        accept = !accept;
    };
    EXPECT_FALSE(f.IsValidFile(QStringLiteral("a.msg")));
    EXPECT_TRUE(f.IsValidFile(QStringLiteral("a.txt")));
    EXPECT_EQ(seen, QStringLiteral("a.txt"));
}

TEST(TAdvancedFilterSize, SizeTexts)
{
    // A second decimal point is dropped and its digits kept: "1.2.3k" is 1.23 * 1024 = 1259.52,
    // rounded to 1260. Halves go to the even number, so 1.5 and 2.5 both give 2. In "1kg" the g
    // decides, giving 1 GB.
    struct Case
    {
        const char *text;
        int64_t bytes;
    } cases[] = {{"500", 500},           {"1.5 MB", 1572864},  {"1,5m", 1572864},  {"2 GB", 2147483648LL},
                 {"KB", 0},              {"", 0},              {"1.2.3k", 1260},   {"0.5", 0},
                 {"1.5", 2},             {"2.5", 2},           {"1kg", 1073741824}};
    for (const Case &c : cases)
        EXPECT_EQ(TAdvancedFilterSize::ParseSizeText(QString::fromLatin1(c.text)), c.bytes) << c.text;

    // What is shown reads back as the same bound.
    TAdvancedFilterSize s;
    // 1500 is the delicate value: shown as a rounded 1.46 KB, it would read back as 1495.
    for (int64_t bytes : {int64_t(1), int64_t(1023), int64_t(1024), int64_t(1572864), int64_t(5) << 30, int64_t(1500)}) {
        s.SetLessThan(QString::number(bytes));
        const QString shown = s.LessThan();
        s.SetLessThan(shown);
        EXPECT_EQ(s.LessThanBytes(), bytes) << shown.toStdString();
    }
    s.SetLessThan(QString());
    EXPECT_EQ(s.LessThan(), QString());
}

TEST(TAdvancedFileFilter, SizeBoundsAndMissingFiles)
{
    QTemporaryDir dir;
    const QString small = MakeFile(dir, QStringLiteral("small.eml"), 1023);
    const QString exact = MakeFile(dir, QStringLiteral("exact.eml"), 1024);
    const QString missing = dir.filePath(QStringLiteral("missing.eml"));

    TAdvancedFileFilter f(QStringLiteral("eml"));
    EXPECT_TRUE(f.IsValidFile(missing)); // no bound set: nothing to test
    // The bound is strict: 1023 < 1024 passes, 1024 < 1024 does not. A missing file has no size to
    // compare and now fails.
    f.Advanced()->Size()->SetLessThan(QStringLiteral("1 KB"));
    EXPECT_TRUE(f.IsValidFile(small));
    EXPECT_FALSE(f.IsValidFile(exact));
    EXPECT_FALSE(f.IsValidFile(missing));
    // Both bounds apply together, so the upper one goes first: no whole size lies between 1023 and
    // 1024.
    f.Advanced()->Size()->SetLessThan(QString());
    f.Advanced()->Size()->SetMoreThan(QStringLiteral("1023"));
    EXPECT_FALSE(f.IsValidFile(small));
    EXPECT_TRUE(f.IsValidFile(exact));
    EXPECT_FALSE(f.IsValidFile(missing));
}

TEST(TAdvancedFileFilter, DateBoundsAreStrictAndMissingFilesFail)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir, QStringLiteral("a.eml"), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime stamp(QDate(2020, 5, 17), QTime(10, 30, 21));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();
    const TDateTime d = GetFileDate(path);
    // Two-second resolution: 21 s reads as 20 s.
    EXPECT_DOUBLE_EQ(d, DateTimeFromQDateTime(QDateTime(QDate(2020, 5, 17), QTime(10, 30, 20))));

    TAdvancedFileFilter filter{QString()};
    TAdvancedFilterDate &date = *filter.Advanced()->Date();
    date.SetNewerThan(d);
    EXPECT_FALSE(filter.IsValidFile(path));
    date.SetNewerThan(d - 1);
    EXPECT_TRUE(filter.IsValidFile(path));
    // The lower bound d - 1 still holds and passes, so this refusal comes from the upper bound
    // alone.
    date.SetOlderThan(d);
    EXPECT_FALSE(filter.IsValidFile(path));
    date.SetNewerThan(0);
    date.SetOlderThan(d + 1);
    EXPECT_TRUE(filter.IsValidFile(path));
    EXPECT_FALSE(filter.IsValidFile(dir.filePath(QStringLiteral("gone.eml"))));
}

TEST(TAdvancedFileFilter, NameConditionsSeeTheFileNameOnly)
{
    TAdvancedFileFilter f{QString()};
    TAdvancedFilterName &name = *f.Advanced()->FileName();
    name.SetContains(QStringLiteral("Invoice"));
    EXPECT_TRUE(f.IsValidFile(QStringLiteral("C:/Mail/INVOICES.eml")));
    EXPECT_TRUE(f.IsValidFile(QStringLiteral("C:\\Mail\\old\\invoice-7.eml")));
    // A folder's name lets nothing through.
    EXPECT_FALSE(f.IsValidFile(QStringLiteral("C:/Mail/INVOICES/a.eml")));
    EXPECT_FALSE(f.IsValidFile(QStringLiteral("C:\\Invoices\\a.eml")));
    // Both conditions must hold: "DRAFT-invoice.eml" has the wanted word but also the banned one,
    // while the folder "/drafts" does not count.
    name.SetNotContains(QStringLiteral("draft"));
    EXPECT_FALSE(f.IsValidFile(QStringLiteral("/invoice/DRAFT-invoice.eml")));
    EXPECT_TRUE(f.IsValidFile(QStringLiteral("/drafts/invoice.eml")));
    // Only ASCII letters fold their case.
    name.SetContains(QStringLiteral("Ä"));
    name.SetNotContains(QString());
    EXPECT_FALSE(f.IsValidFile(QStringLiteral("/ä.eml")));
    EXPECT_TRUE(f.IsValidFile(QStringLiteral("/Ä.eml")));
}
