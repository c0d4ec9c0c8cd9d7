#include "OutputPackage.h"
#include "ZipTestReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadFile(const QString &File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &File, const QByteArray &Bytes)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

// A part with every kind of markup a package part may hold.
const QByteArray WholePart = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                             "<!DOCTYPE sheet [<!ENTITY e \"x\">]>\n"
                             "<!-- a comment - with a dash -->\n"
                             "<x:sheet xmlns:x=\"urn:a\" a='1 &amp; &#65;&#x42;'\tb = \"a > b\">"
                             "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a &lt; b &gt; c &e; "
                             "\xC3\xA9t\xC3\xA9 _x000D_\r\n</t></is></c><c r=\"B1\"/>"
                             "<c r=\"C1\"><v>1.5</v></c></row><![CDATA[ <not> & markup ]]>"
                             "<row r=\"2\" />text after</x:sheet>\n<?trailing instruction?>\n";

} // namespace

// A part that lost bytes (a write the library writing it did not see fail)
// is refused wherever it ends; a whole one of every kind of markup is
// taken, and so are its sizes.
TEST(OutputPackage, APackageCountsOnlyWhenEveryXmlPartIsWhole)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("p.zip"));
    QString why;
    ASSERT_TRUE(WriteZipMembers(zip, {{"[Content_Types].xml", "<Types/>"}, {"xl/sheet.xml", WholePart}, {"img.png", "\x89PNG"}}));
    QMap<QString, qint64> sizes;
    EXPECT_TRUE(ZipPackageComplete(zip, why, &sizes)) << qPrintable(why);
    EXPECT_EQ(sizes.value(QStringLiteral("xl/sheet.xml")), WholePart.size());
    EXPECT_EQ(sizes.value(QStringLiteral("img.png")), 4);

    // Cut at every byte but inside the trailing blanks.
    const qsizetype rootEnd = WholePart.indexOf("</x:sheet>") + 10;
    for (qsizetype cut = 0; cut < rootEnd; ++cut) {
        ASSERT_TRUE(WriteZipMembers(zip, {{"xl/sheet.xml", WholePart.left(cut)}}));
        EXPECT_FALSE(ZipPackageComplete(zip, why)) << "cut at " << cut;
        EXPECT_FALSE(why.isEmpty());
    }

    const char *broken[] = {
        "<a><b></a></b>",            // closed out of order
        "<a></a><b/>",               // a second root
        "stray<a/>",                 // text before the root
        "<a/>stray",                 // and after it
        "<a/>&amp;",                 // a reference outside the root
        "<a>&amp</a>",               // a reference without its end
        "<a>&#x;</a>",               // nor its number
        "<a>&#12a;</a>",             //
        "<a x=1/>",                  // an attribute without quotes
        "<a x=\"1\"y=\"2\"/>",       // nor a blank between
        "<a x=\"<\"/>",              // markup inside an attribute
        "<a x></a>",                 // an attribute without value
        "<a>< b/></a>",              // a broken tag
        "<a><!-- open </a>",         // a comment never closed
        "<a><![CDATA[ x ]></a>",     // nor a section
        "<![CDATA[x]]><a/>",         // a section outside the root
        "<!DOCTYPE a><a><!DOCTYPE b></a>",
        "<a><!x></a>",
        "",
        "  \n",
    };
    for (const char *xml : broken) {
        ASSERT_TRUE(WriteZipMembers(zip, {{"part.xml", xml}}));
        EXPECT_FALSE(ZipPackageComplete(zip, why)) << xml;
    }
    // A text of references only, over many of the reader's blocks.
    ASSERT_TRUE(WriteZipMembers(zip, {{"part.rels", "<a><b/><c x='1'>" + QByteArray("&amp;").repeated(200000) + "</c></a>  \n"}}));
    EXPECT_TRUE(ZipPackageComplete(zip, why)) << qPrintable(why);
}

// The package itself: cut short, its central directory lost, or a byte of a
// part's compressed data changed, it is refused.
TEST(OutputPackage, ADamagedOrCutPackageIsRefused)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("p.zip"));
    QByteArray big;
    for (int i = 0; big.size() < 300 * 1024; ++i)
        big += "<row r=\"" + QByteArray::number(i) + "\"><c><v>" + QByteArray::number(i * 7919 % 10007) + "</v></c></row>";
    const QByteArray sheet = "<sheetData>" + big + "</sheetData>";
    ASSERT_TRUE(WriteZipMembers(zip, {{"xl/worksheets/sheet1.xml", sheet}, {"docProps/app.xml", "<Properties/>"}}));
    QString why;
    ASSERT_TRUE(ZipPackageComplete(zip, why)) << qPrintable(why);
    const QByteArray whole = ReadFile(zip);
    const QString copy = dir.filePath(QStringLiteral("copy.zip"));
    for (const qsizetype cut : {qsizetype(0), whole.size() / 3, whole.size() - 30, whole.size() - 1}) {
        WriteFile(copy, whole.left(cut));
        EXPECT_FALSE(ZipPackageComplete(copy, why)) << "cut at " << cut << " of " << whole.size();
    }
    // One byte in the middle of the sheet's compressed data.
    QByteArray changed = whole;
    changed[whole.size() / 2] = char(changed[whole.size() / 2] ^ 0x5A);
    WriteFile(copy, changed);
    EXPECT_FALSE(ZipPackageComplete(copy, why));
    EXPECT_FALSE(why.isEmpty());
}
