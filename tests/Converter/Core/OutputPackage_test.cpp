#include "OutputPackage.h"
#include "RawDeflate.h"
#include "ZipTestReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Worksheet rows of 300 KB.
QByteArray SheetRows()
{
    QByteArray rows;
    for (int i = 0; rows.size() < 300 * 1024; ++i)
        rows += "<row r=\"" + QByteArray::number(i) + "\"><c><v>" + QByteArray::number(i * 7919 % 10007) + "</v></c></row>";
    return rows;
}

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
    const QByteArray big = SheetRows();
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

namespace {

struct TZipPart
{
    QByteArray Name;
    QByteArray Text;
};

QByteArray Le(quint32 Value, int Bytes)
{
    QByteArray b;
    for (int i = 0; i < Bytes; ++i)
        b += char((Value >> (8 * i)) & 0xFF);
    return b;
}

quint32 Crc(const QByteArray &Bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(Bytes.constData()), uInt(Bytes.size())));
}

// A package laid out as the workbook library's ZIP writer lays it out (each
// part's sizes in its local header, the central directory, the end record
// without a comment), with what the program knows of each part as it
// compresses it. Stored, when given, replaces a part's compressed bytes.
QByteArray KnownZip(const QList<TZipPart> &Parts, QList<TCompressedPart> &Known, const QMap<int, QByteArray> &Stored = {})
{
    QByteArray zip, directory;
    for (int i = 0; i < Parts.size(); ++i) {
        const TZipPart &part = Parts[i];
        const QByteArray packed = Stored.value(i, RawDeflated(part.Text, 1));
        TXmlPartCheck check;
        check.Add(part.Text.constData(), part.Text.size());
        TCompressedPart known;
        known.Size = quint64(part.Text.size());
        known.Crc = Crc(part.Text);
        known.WholeXml = check.Finish();
        known.PackedSize = quint64(packed.size());
        known.PackedCrc = Crc(packed);
        Known << known;
        const QByteArray common = Le(20, 2) + Le(0, 2) + Le(8, 2) + Le(0, 2) + Le(0x21, 2) + Le(known.Crc, 4)
                                  + Le(quint32(packed.size()), 4) + Le(quint32(part.Text.size()), 4)
                                  + Le(quint32(part.Name.size()), 2) + Le(0, 2);
        directory += Le(0x02014b50, 4) + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4)
                     + Le(quint32(zip.size()), 4) + part.Name;
        zip += Le(0x04034b50, 4) + common + part.Name + packed;
    }
    return zip + directory + Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(quint32(Parts.size()), 2)
           + Le(quint32(Parts.size()), 2) + Le(quint32(directory.size()), 4) + Le(quint32(zip.size()), 4) + Le(0, 2);
}

} // namespace

// A package whose parts the program compressed is proved by what it knows of
// them: taken whole with its sizes, and a part whose stored bytes are known
// is not inflated again (here bytes that are no deflate data at all, known
// as if they were). An XML part known to be cut is refused. A package that
// does not agree with what is known (a byte of a part, a CRC-32 or a size
// in a header, the file cut) or a part not known is checked
// whole as any other package: refused when damaged, taken when whole;
// so is a package of another layout (libarchive's, with descriptors).
TEST(OutputPackage, APackageOfKnownPartsIsProvedByWhatIsKnown)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("k.zip"));
    const QByteArray big = SheetRows();
    const QList<TZipPart> parts{{"[Content_Types].xml", "<Types/>"},
                                {"xl/worksheets/sheet1.xml", "<sheetData>" + big + "</sheetData>"},
                                {"xl/media/image1.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, '\x07')},
                                {"_rels/.rels", WholePart}};
    QString why;
    QList<TCompressedPart> known;
    const QByteArray whole = KnownZip(parts, known);
    WriteFile(zip, whole);
    QMap<QString, qint64> sizes;
    EXPECT_TRUE(ZipPackageComplete(zip, why, known, &sizes)) << qPrintable(why);
    EXPECT_EQ(sizes.size(), parts.size());
    EXPECT_EQ(sizes.value(QStringLiteral("xl/worksheets/sheet1.xml")), parts[1].Text.size());

    QList<TCompressedPart> lie;
    WriteFile(zip, KnownZip(parts, lie, {{1, "not deflate data"}}));
    EXPECT_TRUE(ZipPackageComplete(zip, why, lie)) << qPrintable(why);
    EXPECT_FALSE(ZipPackageComplete(zip, why, QList<TCompressedPart>()));

    QList<TZipPart> cutParts = parts;
    cutParts[1].Text.chop(5);
    QList<TCompressedPart> cutKnown;
    WriteFile(zip, KnownZip(cutParts, cutKnown));
    EXPECT_FALSE(ZipPackageComplete(zip, why, cutKnown));
    EXPECT_TRUE(why.contains(QStringLiteral("sheet1.xml"))) << qPrintable(why);

    const qsizetype sheetData = 30 + parts[0].Name.size() + RawDeflated(parts[0].Text, 1).size() + 30 + parts[1].Name.size();
    const qsizetype directory = whole.lastIndexOf(QByteArray("PK\x01\x02", 4));
    const struct
    {
        const char *What;
        qsizetype At; // a byte changed there, or
        qsizetype Cut; // the file cut to this size
    } damages[] = {
        {"a byte of the sheet's data", sheetData + 1000, -1},
        {"the last byte of the sheet's data", sheetData + RawDeflated(parts[1].Text, 1).size() - 1, -1},
        {"the CRC-32 in the first local header", 14, -1},
        {"the compressed size in the first local header", 18, -1},
        {"the CRC-32 in the last directory entry", directory + 16, -1},
        {"the end record's directory offset", whole.size() - 6, -1},
        {"cut inside the sheet's data", -1, sheetData + 500},
        {"cut in the directory", -1, directory + 10},
        {"cut at the end record", -1, whole.size() - 1},
    };
    for (const auto &damage : damages) {
        QByteArray bytes = whole;
        if (damage.At >= 0)
            bytes[damage.At] = char(bytes[damage.At] ^ 0x21);
        else
            bytes.truncate(damage.Cut);
        WriteFile(zip, bytes);
        EXPECT_FALSE(ZipPackageComplete(zip, why, known)) << damage.What;
        EXPECT_FALSE(why.isEmpty()) << damage.What;
    }

    // What is not known is checked whole.
    WriteFile(zip, whole);
    EXPECT_TRUE(ZipPackageComplete(zip, why, known.mid(1))) << qPrintable(why);
    QList<TCompressedPart> unused;
    WriteFile(zip, KnownZip(cutParts, unused));
    EXPECT_FALSE(ZipPackageComplete(zip, why, known));
    QList<QPair<QByteArray, QByteArray>> members;
    for (const TZipPart &part : parts)
        members.append({part.Name, part.Text});
    ASSERT_TRUE(WriteZipMembers(zip, members));
    EXPECT_TRUE(ZipPackageComplete(zip, why, known)) << qPrintable(why);
    members[1].second.chop(5);
    ASSERT_TRUE(WriteZipMembers(zip, members));
    EXPECT_FALSE(ZipPackageComplete(zip, why, known));
}
