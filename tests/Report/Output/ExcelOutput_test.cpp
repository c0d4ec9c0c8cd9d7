#include "DeflateLevel.h"
#include "RawDeflate.h"
#include "ExcelOutput.h"
#include "OutputPackage.h"
#include "ReportSheet.h"
#include "ReportTestTable.h"
#include "SmallDisk.h"
#include "xFileUtil.h"
#include "FileNameBytes.h"
#include "xXML.h"
#include "ZipTestReader.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/mount.h>
#include <zlib.h>

namespace {

std::unique_ptr<TxmlNode> Xml(const QByteArray &Bytes)
{
    TxmlParser parser;
    parser.LoadFromBytes(Bytes);
    return parser.TakeRoot();
}

TxmlNode *Find(const TxmlNode *Node, const QString &Name)
{
    return Node ? Node->FindNode(Name, fnRecursive) : nullptr;
}

// The children of that name (every child for none), in order.
QList<TxmlNode *> Children(const TxmlNode *Node, const QString &Name)
{
    QList<TxmlNode *> list;
    if (Node)
        for (TxmlNode *child : Node->Children())
            if (Name.isEmpty() || child->IsName(Name))
                list << child;
    return list;
}

// A written workbook, read back.
class TWorkbook
{
public:
    explicit TWorkbook(const QByteArray &Zip) : Members(ReadZipMembersFromBytes(Zip))
    {
        Sheet = Xml(Members.value(QStringLiteral("xl/worksheets/sheet1.xml")));
        Styles = Xml(Members.value(QStringLiteral("xl/styles.xml")));
        // Read with Qt's reader: the texts keep their leading blanks.
        QXmlStreamReader strings(Members.value(QStringLiteral("xl/sharedStrings.xml")));
        while (!strings.atEnd())
            if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
                Strings << strings.readElementText();
    }
    QString Text(const QString &Ref) const
    {
        const TxmlNode *c = FindCell(Ref);
        if (!c)
            return QString();
        const QString v = Find(c, QStringLiteral("v")) ? Find(c, QStringLiteral("v"))->Value() : QString();
        return c->GetValues(QStringLiteral("t")) == u"s" ? Strings.value(v.toInt()) : v;
    }
    const TxmlNode *FindCell(const QString &Ref) const
    {
        for (TxmlNode *row : Children(Find(Sheet.get(), QStringLiteral("sheetData")), QStringLiteral("row")))
            for (TxmlNode *c : Children(row, QStringLiteral("c")))
                if (c->GetValues(QStringLiteral("r")) == Ref)
                    return c;
        return nullptr;
    }
    const TxmlNode *Row(int Number) const
    {
        for (TxmlNode *row : Children(Find(Sheet.get(), QStringLiteral("sheetData")), QStringLiteral("row")))
            if (row->GetValueInt(QStringLiteral("r")) == Number)
                return row;
        return nullptr;
    }
    // The n-th child of a styles list ("fonts", "fills", "borders", "cellXfs").
    const TxmlNode *Style(const QString &List, int Index) const
    {
        return Children(Find(Styles.get(), List), QString()).value(Index);
    }
    const TxmlNode *CellStyle(const QString &Ref) const
    {
        const TxmlNode *c = FindCell(Ref);
        return c ? Children(Find(Styles.get(), QStringLiteral("cellXfs")), QStringLiteral("xf"))
                       .value(c->GetValueInt(QStringLiteral("s")))
                 : nullptr;
    }
    QString NumFormat(const QString &Ref) const
    {
        const TxmlNode *xf = CellStyle(Ref);
        const QString id = xf ? xf->GetValues(QStringLiteral("numFmtId")) : QString();
        for (TxmlNode *f : Children(Find(Styles.get(), QStringLiteral("numFmts")), QStringLiteral("numFmt")))
            if (f->GetValues(QStringLiteral("numFmtId")) == id)
                return f->GetValues(QStringLiteral("formatCode"));
        return id == u"22" ? QStringLiteral("m/d/yy h:mm") : QString();
    }
    // A column's width as the spreadsheet shows it, in pixels (7 to a
    // stored character).
    int ColPixels(int Col) const
    {
        for (TxmlNode *c : Children(Find(Sheet.get(), QStringLiteral("cols")), QStringLiteral("col")))
            if (c->GetValueInt(QStringLiteral("min")) <= Col && Col <= c->GetValueInt(QStringLiteral("max")))
                return int(std::lround(c->GetValues(QStringLiteral("width")).toDouble() * 7));
        return 0;
    }

    QMap<QString, QByteArray> Members;
    std::unique_ptr<TxmlNode> Sheet;
    std::unique_ptr<TxmlNode> Styles;
    QStringList Strings;
};

QByteArray WriteExcelOutput(TWriterFixture &Fixture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TExcelOutput().Process(buffer, *Fixture.Report, Fixture.Table.Data, nullptr);
    return bytes;
}

const QStringList Columns{QStringLiteral("FileIcon"), QStringLiteral("FileName"),  QStringLiteral("Subject"),
                          QStringLiteral("Date"),     QStringLiteral("Size"),      QStringLiteral("HasAttach"),
                          QStringLiteral("Flagged")};

} // namespace

TEST(ExcelOutputTest, HeadingRowHasItsFontAndColours)
{
    TWriterFixture fixture(Columns);
    const TWorkbook book(WriteExcelOutput(fixture));
    EXPECT_EQ(book.Text(QStringLiteral("B1")), QStringLiteral("File name"));
    EXPECT_EQ(book.Text(QStringLiteral("C1")), QStringLiteral("Subject"));
    EXPECT_EQ(book.Text(QStringLiteral("G1")), QStringLiteral("Flagged"));
    EXPECT_EQ(book.FindCell(QStringLiteral("H1")), nullptr);

    for (const char *ref : {"A1", "B1", "G1"}) {
        const TxmlNode *xf = book.CellStyle(QLatin1String(ref));
        ASSERT_NE(xf, nullptr) << ref;
        const TxmlNode *font = book.Style(QStringLiteral("fonts"), xf->GetValueInt(QStringLiteral("fontId")));
        EXPECT_EQ(Find(font, QStringLiteral("name"))->GetValues(QStringLiteral("val")), QStringLiteral("Arial"));
        EXPECT_EQ(Find(font, QStringLiteral("sz"))->GetValues(QStringLiteral("val")), QStringLiteral("12"));
        EXPECT_NE(Find(font, QStringLiteral("b")), nullptr);
        EXPECT_EQ(Find(font, QStringLiteral("color"))->GetValues(QStringLiteral("rgb")), QStringLiteral("FFFFFFFF"));
        const TxmlNode *fill = Find(book.Style(QStringLiteral("fills"), xf->GetValueInt(QStringLiteral("fillId"))),
                                    QStringLiteral("patternFill"));
        EXPECT_EQ(fill->GetValues(QStringLiteral("patternType")), QStringLiteral("solid"));
        EXPECT_EQ(Find(fill, QStringLiteral("fgColor"))->GetValues(QStringLiteral("rgb")), QStringLiteral("FF00008B"));
        const TxmlNode *border = book.Style(QStringLiteral("borders"), xf->GetValueInt(QStringLiteral("borderId")));
        for (const char *side : {"left", "right", "top", "bottom"}) {
            const TxmlNode *edge = Find(border, QLatin1String(side));
            ASSERT_NE(edge, nullptr) << side;
            EXPECT_EQ(edge->GetValues(QStringLiteral("style")), QStringLiteral("medium")) << side;
            EXPECT_EQ(Find(edge, QStringLiteral("color"))->GetValues(QStringLiteral("rgb")), QStringLiteral("FF000000"));
        }
    }
}

TEST(ExcelOutputTest, RowsHoldTheValuesAsTheyAre)
{
    TWriterFixture fixture(Columns);
    const TWorkbook book(WriteExcelOutput(fixture));
    // The folder row shows its name in bold, file rows the full file name.
    EXPECT_EQ(book.Text(QStringLiteral("B2")), QStringLiteral("mail"));
    const TxmlNode *folderFont =
        book.Style(QStringLiteral("fonts"), book.CellStyle(QStringLiteral("B2"))->GetValueInt(QStringLiteral("fontId")));
    EXPECT_NE(Find(folderFont, QStringLiteral("b")), nullptr);
    EXPECT_EQ(book.Text(QStringLiteral("B3")), QStringLiteral("/mail/one.eml"));
    EXPECT_EQ(book.Text(QStringLiteral("C3")), QStringLiteral("Quarterly figures"));
    EXPECT_EQ(book.Text(QStringLiteral("D3")), QStringLiteral("45413.5"));
    EXPECT_EQ(book.NumFormat(QStringLiteral("D3")), QStringLiteral("m/d/yy h:mm"));
    EXPECT_EQ(book.Text(QStringLiteral("E3")), QStringLiteral("1234567"));
    EXPECT_EQ(book.NumFormat(QStringLiteral("E3")), QStringLiteral("## ### ### ##0"));
    // Boolean columns: any value other than zero is True; no value, no text.
    EXPECT_EQ(book.Text(QStringLiteral("F3")), QStringLiteral("True"));
    EXPECT_EQ(book.Text(QStringLiteral("G3")), QStringLiteral("True"));
    EXPECT_EQ(book.Text(QStringLiteral("F4")), QStringLiteral("False"));
    EXPECT_EQ(book.Text(QStringLiteral("G4")), QStringLiteral("True"));
    EXPECT_EQ(book.Text(QStringLiteral("F5")), QString());
    EXPECT_EQ(book.Text(QStringLiteral("G5")), QStringLiteral("False"));
    // Day 0 is no date.
    EXPECT_EQ(book.FindCell(QStringLiteral("D4")), nullptr);

    // A subject of two lines makes its row two lines (40 pixels) high; one
    // line keeps the default height.
    EXPECT_EQ(book.Row(5)->GetValues(QStringLiteral("ht")), QStringLiteral("30"));
    EXPECT_EQ(book.Row(3)->GetValues(QStringLiteral("ht")), QString());

    // The icon column is 18 pixels; the others are fitted within 2560 to
    // 51200 units (36 to a pixel).
    EXPECT_EQ(book.ColPixels(1), 18);
    for (int col = 2; col <= 7; ++col) {
        EXPECT_GE(book.ColPixels(col), 71) << col;
        EXPECT_LE(book.ColPixels(col), 1422) << col;
    }
    EXPECT_GT(book.ColPixels(2), book.ColPixels(6));
    // One picture per file row.
    EXPECT_TRUE(book.Members.contains(QStringLiteral("xl/media/image3.png")));
    EXPECT_FALSE(book.Members.contains(QStringLiteral("xl/media/image4.png")));
}

TEST(ExcelOutputTest, HostileTextStaysInertText)
{
    TWriterFixture fixture(Columns);
    const QByteArray zip = WriteExcelOutput(fixture);
    const TWorkbook book(zip);
    const TxmlNode *subject = book.FindCell(QStringLiteral("C4"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->GetValues(QStringLiteral("t")), QStringLiteral("s"));
    EXPECT_EQ(book.Text(QStringLiteral("C4")), HostileSubject);
    EXPECT_EQ(Find(book.Sheet.get(), QStringLiteral("f")), nullptr);
    EXPECT_TRUE(book.Strings.contains(QStringLiteral("/mail/a b#/<script>alert(1)</script>.eml")));

    // Links go to files, and only from rows that say where their file is.
    const QList<TxmlNode *> links = Children(Find(book.Sheet.get(), QStringLiteral("hyperlinks")), QStringLiteral("hyperlink"));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->GetValues(QStringLiteral("ref")), QStringLiteral("B3"));
    EXPECT_EQ(links[1]->GetValues(QStringLiteral("ref")), QStringLiteral("B4"));
    const std::unique_ptr<TxmlNode> rels = Xml(book.Members.value(QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels")));
    QStringList targets;
    for (TxmlNode *rel : Children(Find(rels.get(), QStringLiteral("Relationships")), QStringLiteral("Relationship")))
        if (rel->GetValues(QStringLiteral("Type")).endsWith(QLatin1String("/hyperlink")))
            targets << rel->GetValues(QStringLiteral("Target"));
    EXPECT_EQ(targets, (QStringList{QStringLiteral("file:///mail/one.eml"),
                                    QStringLiteral("file:///mail/a%20b%23/%3Cscript%3Ealert(1)%3C/script%3E.eml")}));
}

TEST(ExcelOutputTest, TextsKeepTheirEscapeLikeRunsAndFitACell)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    TMemData &data = fixture.Table.Data;
    data.SetRecNo(2);
    data.Edit();
    data.FieldByName(QStringLiteral("Subject"))->SetAsString(QStringLiteral("a_x0041_b _X00e9_"));
    data.Post();
    data.SetRecNo(3);
    data.Edit();
    data.FieldByName(QStringLiteral("Subject"))->SetAsString(QString(40000, u'_').replace(0, 7, QStringLiteral("_x0041_")));
    data.Post();
    const TWorkbook book(WriteExcelOutput(fixture));
    // Stored with the "_" of each run escaped, so that it reads back as typed
    // (the format's escapes are lower case only).
    EXPECT_EQ(book.Text(QStringLiteral("B3")), QStringLiteral("a_x005F_x0041_b _X00e9_"));
    const QString cut = book.Text(QStringLiteral("B4"));
    EXPECT_TRUE(cut.startsWith(QStringLiteral("_x005F_x0041_"))) << cut.left(20).toStdString();
    EXPECT_EQ(cut.size(), 32767);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
}

TEST(ExcelOutputTest, ThumbnailColumnIsAsWideAsItsPictures)
{
    TWriterFixture fixture({QStringLiteral("FileIcon"), QStringLiteral("FileName"), QStringLiteral("Thumbnail"),
                            QStringLiteral("Subject")});
    TMemData &data = fixture.Table.Data;
    data.SetRecNo(2);
    data.Edit();
    data.FieldByName(QStringLiteral("Thumbnail"))->SetValue(TestPng(40, 30, Qt::yellow));
    data.Post();
    // The last row has no thumbnail: the column keeps the pictures' width.
    const TWorkbook book(WriteExcelOutput(fixture));
    EXPECT_EQ(book.ColPixels(3), 40);
    // The icon cell is as wide as a thumbnail cell.
    EXPECT_EQ(book.ColPixels(1), 42);
    // The row with the thumbnail is as high as its square cell.
    EXPECT_EQ(book.Row(3)->GetValues(QStringLiteral("ht")), QStringLiteral("31.5"));
    EXPECT_EQ(book.Text(QStringLiteral("C1")), QStringLiteral("Picture"));
    // The picture row's cells are formatted up to the last column only.
    EXPECT_NE(book.FindCell(QStringLiteral("D3")), nullptr);
    EXPECT_EQ(book.FindCell(QStringLiteral("E3")), nullptr);
    // Three icons (no icon where the thumbnail is) and one thumbnail.
    EXPECT_TRUE(book.Members.contains(QStringLiteral("xl/media/image3.png")));
    EXPECT_FALSE(book.Members.contains(QStringLiteral("xl/media/image4.png")));
}

TEST(ExcelOutputTest, WithoutANameColumnRowsShowTheirNames)
{
    TWriterFixture fixture({QStringLiteral("Subject")});
    fixture.Layout()->Clear();
    fixture.Layout()->Add(QStringLiteral("Subject"));
    const TWorkbook book(WriteExcelOutput(fixture));
    EXPECT_EQ(book.Text(QStringLiteral("A1")), QString());
    EXPECT_EQ(book.Text(QStringLiteral("B1")), QStringLiteral("Subject"));
    EXPECT_EQ(book.Text(QStringLiteral("A3")), QStringLiteral("one.eml"));
    EXPECT_EQ(book.Text(QStringLiteral("B3")), QStringLiteral("Quarterly figures"));
    EXPECT_TRUE(Children(Find(book.Sheet.get(), QStringLiteral("hyperlinks")), QStringLiteral("hyperlink")).isEmpty());
}

TEST(ExcelOutputTest, FailuresAreReported)
{
    TWriterFixture fixture(Columns);
    // A stream that takes nothing.
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(TExcelOutput().Process(readOnly, *fixture.Report, fixture.Table.Data, nullptr), Exception);

    // A layout column the table has no field for.
    TWriterFixture missing({QStringLiteral("FileName"), QStringLiteral("Subject")});
    TMemData table;
    table.AddField(QStringLiteral("FileName"), TFieldType::ftWideString);
    table.Open();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_THROW(TExcelOutput().Process(buffer, *missing.Report, table, nullptr), EDatabaseError);
    EXPECT_TRUE(buffer.data().isEmpty());
}

TEST(ExcelOutputTest, FileUrls)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/mail/one.eml", "file:///mail/one.eml"},
        {"/mail/a b#/%41.eml", "file:///mail/a%20b%23/%2541.eml"},
        {"\\\\server\\share\\x.eml", "file://server/share/x.eml"},
    };
    for (const auto &[path, url] : cases)
        EXPECT_EQ(ReportFileUrl(QString::fromUtf8(path)), QString::fromUtf8(url)) << path;
    // A name that is no UTF-8 links its own bytes, not its U+FFFD look-alike.
    EXPECT_EQ(ReportFileUrl(QStringLiteral("/mail/") + DecodeFileName("caf\xe9.eml")),
              QStringLiteral("file:///mail/caf%E9.eml"));
    EXPECT_EQ(ReportSafeText(QStringLiteral("a\x1b[1m\tb\r\nc\x7f\u0085")), QStringLiteral("a\uFFFD[1m\tb\r\nc\uFFFD\uFFFD"));
}

// Texts are looked at eight code units at a time: a control character
// (C0 but tab and line breaks, DEL, C1) is replaced wherever it falls in a
// text longer than a few blocks, alone or after another one, and every
// other code unit (the ones beside those ranges, surrogates, the top of the
// plane) stays.
TEST(ExcelOutputTest, SafeTextAtEveryPositionOfABlock)
{
    QList<char16_t> units;
    for (char16_t u = 0; u <= 0xA1; ++u)
        units << u;
    units << 0xFF << 0x100 << 0x2028 << 0xD83D << 0xDE00 << 0xFFFD << 0xFFFF << 0x801F << 0x809F;
    const auto unsafe = [](char16_t u) {
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F);
    };
    const QString plain = QStringLiteral("Re: the quarterly figures, as agreed!");
    for (const char16_t u : units) {
        for (qsizetype at = 0; at < plain.size(); ++at) {
            QString text = plain;
            text[at] = QChar(u);
            QString expected = plain;
            expected[at] = unsafe(u) ? QChar(0xFFFD) : QChar(u);
            EXPECT_EQ(ReportSafeText(text), expected) << int(u) << " at " << at;
            // A second one in the same block or a later one.
            text[(at + 3) % plain.size()] = QChar(0x1B);
            expected[(at + 3) % plain.size()] = QChar(0xFFFD);
            EXPECT_EQ(ReportSafeText(text), expected) << int(u) << " at " << at << " with ESC after it";
        }
    }
}

TEST(ExcelOutputTest, TextsAreCutIntoLinesAtEveryKindOfBreak)
{
    const struct
    {
        const char *Text;
        QStringList Lines;
    } cases[] = {
        {"", {QString()}},
        {"one", {QStringLiteral("one")}},
        {"one\n", {QStringLiteral("one")}},
        {"\n", {QString()}},
        {"\r\n\r\n", {QString(), QString()}},
        {"a\r\nb\rc\nd", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"a\n\rb", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"a\n\n", {QStringLiteral("a"), QString()}},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(SheetTextLines(text), c.Lines) << c.Text;
        EXPECT_EQ(SheetLineCount(text), c.Lines.size()) << c.Text;
        // The first lines alone, as many as asked for (or all there are).
        for (int most = 0; most <= 5; ++most)
            EXPECT_EQ(SheetTextLines(text, most), c.Lines.mid(0, most)) << c.Text << " at most " << most;
    }
    // A body longer than the blocks it is counted in, a CR LF across a
    // block's end.
    QString body(70000, u'x');
    body[65535] = u'\r';
    body[65536] = u'\n';
    body[65537] = u'\r';
    body[69999] = u'\n';
    EXPECT_EQ(SheetTextLines(body).size(), 3);
    EXPECT_EQ(SheetLineCount(body), 3);
    EXPECT_EQ(SheetTextLines(body, 2), SheetTextLines(body).mid(0, 2));
    // A Body of thousands of lines (a CR LF at each end) gives its first.
    QString lines;
    for (int i = 0; i < 5000; ++i)
        lines += QStringLiteral("Line %1 of the figures\r\n").arg(i);
    EXPECT_EQ(SheetTextLines(lines, 5), SheetTextLines(lines).mid(0, 5));
    EXPECT_EQ(SheetTextLines(lines, 5).last(), QStringLiteral("Line 4 of the figures"));
    // Each kind of break at and around every step of the count, two breaks
    // next to each other across a step, as the lines count them.
    for (const QString &brk : {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"),
                               QStringLiteral("\n\r"), QStringLiteral("\r\r")})
        for (qsizetype at = 0; at <= 40; ++at)
            for (const qsizetype size : {qsizetype(40), at + brk.size()}) {
                QString text(size, u'x');
                text.replace(at, brk.size(), brk);
                text.truncate(size);
                EXPECT_EQ(SheetLineCount(text), SheetTextLines(text).size())
                    << QStringView(text).toUtf8().toPercentEncoding().constData();
            }
    // More breaks than a count of each step holds: a break in every code
    // unit, far past its limit.
    EXPECT_EQ(SheetLineCount(QString(300001, u'\n')), 300001);
    EXPECT_EQ(SheetLineCount(QString(300001, u'\r') + u'x'), 300002);
    EXPECT_EQ(SheetLineCount(QStringLiteral("\r\n").repeated(150000) + u'x'), 150001);
    // Counted no further than asked: a text of fewer lines gives its own
    // count, one of more the most asked for, wherever the count stops.
    for (const int most : {1, 2, 3, 28, 1000, 100000})
        for (const qsizetype count : {qsizetype(1), qsizetype(2), qsizetype(27), qsizetype(28), qsizetype(29),
                                      qsizetype(5000), qsizetype(200000)})
            for (const QString &brk : {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n")}) {
                const QString text = (QStringLiteral("line") + brk).repeated(count - 1) + QStringLiteral("last");
                EXPECT_EQ(SheetLineCount(text, most), std::min<qsizetype>(count, most))
                    << most << " of " << count << " lines";
            }
}

// A row is as high as its most lines, up to the largest height a row takes
// (409 points): a Body of thousands of lines makes it no higher than one
// that just fills it.
TEST(ExcelOutputTest, RowsAreAsHighAsTheirLinesUpToTheLargestHeight)
{
    const struct
    {
        int Lines;
        const char *Height; // points, none for the default
    } cases[] = {{1, ""}, {2, "30"}, {27, "405"}, {28, "409"}, {29, "409"}, {3000, "409"}};
    for (const auto &c : cases)
        for (const QString &brk : {QStringLiteral("\n"), QStringLiteral("\r\n")}) {
            TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
            fixture.SetCell(2, QStringLiteral("Subject"),
                            (QStringLiteral("a line") + brk).repeated(c.Lines - 1) + QStringLiteral("the last"));
            const TWorkbook book(WriteExcelOutput(fixture));
            ASSERT_NE(book.Row(3), nullptr);
            EXPECT_EQ(book.Row(3)->GetValues(QStringLiteral("ht")), QLatin1String(c.Height)) << c.Lines << " lines";
        }
}

// The workbook's parts are compressed whole at the workbook's level, not by
// zlib: each part's stored bytes are its text deflated so.
TEST(ExcelOutputTest, PartsAreCompressedAtTheWorkbookLevel)
{
    TWriterFixture fixture(Columns);
    const QString words = QStringLiteral("the quarterly figures of the branch offices ").repeated(40);
    for (int i = 0; i < 200; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/row%1.eml").arg(i)}, {"Subject", words + QString::number(i)}});
    const QByteArray zip = WriteExcelOutput(fixture);
    const QMap<QString, QByteArray> members = ReadZipMembersFromBytes(zip);
    const QString part = QStringLiteral("xl/sharedStrings.xml");
    ASSERT_TRUE(members.contains(part));
    // The part's stored bytes, found by its entry of the central directory.
    QByteArray stored;
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const auto u16 = [&zip](qsizetype i) { return int(uchar(zip[i])) | int(uchar(zip[i + 1])) << 8; };
        const auto u32 = [&](qsizetype i) { return qint64(u16(i)) | qint64(u16(i + 2)) << 16; };
        if (zip.mid(at + 46, u16(at + 28)) != part.toUtf8())
            continue;
        ASSERT_EQ(u16(at + 10), Z_DEFLATED);
        const qint64 local = u32(at + 42);
        stored = zip.mid(local + 30 + u16(local + 26) + u16(local + 28), u32(at + 20));
    }
    ASSERT_FALSE(stored.isEmpty());
    const auto deflated = [&](int level) { return RawDeflated(members[part], level); };
    const QByteArray &text = members[part];
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(WorkbookWholeDeflateLevel);
    QByteArray whole(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(text.size()))), Qt::Uninitialized);
    whole.truncate(qsizetype(
        libdeflate_deflate_compress(compressor, text.constData(), size_t(text.size()), whole.data(), size_t(whole.size()))));
    libdeflate_free_compressor(compressor);
    EXPECT_EQ(stored, whole);
    EXPECT_NE(stored, deflated(WorkbookDeflateLevel));
    EXPECT_NE(stored, deflated(Z_DEFAULT_COMPRESSION));
}

// The package check takes every part the library writes (long texts with
// line breaks and markup characters, links, pictures), and refuses the
// workbook when any XML part lost its end on the way to the library's
// temporary files: the package around it is then whole, only the part is
// not.
TEST(ExcelOutputTest, ThePackageCheckTakesTheLibrarysPartsOnlyWhole)
{
    TWriterFixture fixture(Columns);
    const QString text = QStringLiteral("a < b & c > d \"q\" 'a' \u00e9\u4e2d\r\n").repeated(3000);
    for (int i = 0; i < 12; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/long%1.eml").arg(i)}, {"Subject", QString::number(i) + text}});
    const QMap<QString, QByteArray> members = ReadZipMembersFromBytes(WriteExcelOutput(fixture));
    ASSERT_GT(members.value(QStringLiteral("xl/sharedStrings.xml")).size(), 200 * 1024);
    QList<QPair<QByteArray, QByteArray>> parts;
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        parts.append({it.key().toUtf8(), it.value()});
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("book.xlsx"));
    QString why;
    ASSERT_TRUE(WriteZipMembers(zip, parts));
    EXPECT_TRUE(ZipPackageComplete(zip, why)) << qPrintable(why);
    int xmlParts = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i].second;
        if (!parts[i].first.endsWith(".xml") && !parts[i].first.endsWith(".rels"))
            continue;
        ++xmlParts;
        for (const qsizetype cut : {part.size() / 2, part.lastIndexOf('>')}) {
            auto cutParts = parts;
            cutParts[i].second = part.left(cut);
            ASSERT_TRUE(WriteZipMembers(zip, cutParts));
            EXPECT_FALSE(ZipPackageComplete(zip, why)) << parts[i].first.constData() << " cut at " << cut;
        }
    }
    EXPECT_GE(xmlParts, 10);
}

// Columns are as wide as their widest line measured by the font's metrics,
// whichever way the sheet measures it: texts the learnt advances add up
// (Latin letters, kerned pairs, ligatures, leading blanks) and texts left
// to the layout (tabs, marks, right-to-left, another font's characters).
// Each text is measured twice, the second time from what the first taught;
// a cell that repeats the one above it in another format is measured in
// its own.
TEST(ExcelOutputTest, ColumnsAreAsWideAsTheFontsMetricsMeasureTheirTexts)
{
    const QStringList texts{
        QStringLiteral("Quarterly figures 2026"),
        QStringLiteral("AVATAR To Wa. \"Yo\" LT-P V.A.T."),
        QStringLiteral("office file fluff, affine"),
        QString::fromUtf16(u"Zoë Müller <zoe.mueller@example.de>; Ångström Œuvre ÿ"),
        QString::fromUtf16(u"\u2018Quoted\u2019 \u2013 5 \u20AC \u2022 more\u2026"),
        QStringLiteral("Supercalifragilisticexpialidocious").repeated(3),
        QStringLiteral("tab\tseparated\tfields"),
        QString::fromUtf16(u"e\u0301le\u0300ve na\u0308ive"),
        QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 abc"),
        QString::fromUtf16(u"\u4F1A\u8BAE\u8BB0\u5F55 minutes \u6F22\u5B57"),
        QStringLiteral("    indented folder"),
        QStringLiteral("short\r\na much longer second line\rthird"),
        QString::fromUtf16(u"emoji \U0001F600 ok"),
        QStringLiteral("15/12/26 17:04"),
    };
    const double factor = 1.1;
    const int minUnits = 256, maxUnits = 51200;
    TReportSheet sheet;
    TSheetFormat bold;
    bold.FontName = QStringLiteral("Arial");
    bold.FontSize = 12;
    bold.Bold = true;
    const int boldFormat = sheet.AddFormat(bold);
    TSheetFormat wrapped;
    wrapped.Wrap = true;
    const int wrappedFormat = sheet.AddFormat(wrapped);
    const auto widthOf = [&](const QString &text, const TSheetFormat *format) {
        QFont font(format && !format->FontName.isEmpty() ? format->FontName : TReportSheet::DefaultFontName);
        const double points = format && format->FontSize > 0 ? format->FontSize : TReportSheet::DefaultFontSize;
        font.setPixelSize(int(std::lround(points * 96 / 72)));
        font.setBold(format && format->Bold);
        const QFontMetricsF metrics(font);
        double widest = 0;
        for (const QString &line : SheetTextLines(text))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return int(std::clamp(std::lround((widest + 5) * 36 * factor), long(minUnits), long(maxUnits)));
    };
    // Column by column: each text in the default font, bold and wrapped,
    // twice over.
    QList<int> expected;
    int col = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (const QString &text : texts)
            for (const int format : {-1, boldFormat, wrappedFormat}) {
                sheet.SetString(1, ++col, text, format);
                expected << widthOf(text, sheet.Format(format));
            }
    // A column of many texts takes its widest; a text wider than the widest
    // column is as wide as that.
    for (int row = 1; row <= texts.size(); ++row)
        sheet.SetString(row, col + 1, texts[row - 1]);
    int widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, widthOf(text, nullptr));
    expected << widest;
    sheet.SetString(1, col + 2, QStringLiteral("x").repeated(100000));
    expected << maxUnits;
    // The same text, number or date again in another format, or in the
    // same one after it: each shows as wide as its format makes it.
    TSheetFormat grouped;
    grouped.NumFormat = QStringLiteral("## ### ### ##0");
    const int groupedFormat = sheet.AddFormat(grouped);
    TSheetFormat dated, timed;
    dated.NumFormat = QStringLiteral("m/d/yy h:mm");
    timed.NumFormat = QStringLiteral("h:mm");
    const int datedFormat = sheet.AddFormat(dated), timedFormat = sheet.AddFormat(timed);
    const int repeats = col + 3;
    for (int row = 1; row <= 3; ++row)
        sheet.SetString(row, repeats, QStringLiteral("Quarterly figures"));
    sheet.SetString(4, repeats, QStringLiteral("Quarterly figures"), boldFormat);
    sheet.SetNumber(1, repeats + 1, 12345678);
    sheet.SetNumber(2, repeats + 1, 12345678, groupedFormat);
    sheet.SetNumber(3, repeats + 1, -0.0);
    sheet.SetDate(1, repeats + 2, 46371.75, timedFormat);
    sheet.SetDate(2, repeats + 2, 46371.75, timedFormat);
    sheet.SetDate(3, repeats + 2, 46371.75, datedFormat);
    for (int c = repeats; c <= repeats + 2; ++c) {
        int columnWidest = 0;
        for (int row = 1; row <= 4; ++row)
            if (const TSheetCell *cell = sheet.Cell(row, c))
                columnWidest = std::max(columnWidest, widthOf(sheet.CellText(row, c), sheet.Format(cell->Format)));
        expected << columnWidest;
    }
    sheet.AutofitColumns(1, repeats + 2, factor, minUnits, maxUnits);
    for (int c = 1; c <= repeats + 2; ++c)
        EXPECT_EQ(sheet.ColWidth(c), expected[c - 1])
            << "column " << c << ": " << sheet.CellText(1, c).left(60).toStdString();
}

// A workbook whose parts lose their ends on the way through the library's
// temporary files (the run's private folder fills up while the library
// writes) is refused with the reason, and nothing reaches the output:
// whether the library sees the failure or not, and whether the part was
// cut before it was compressed (the program knows the text it compressed
// was cut) or the package itself could not be written.
TEST(ExcelOutputTest, AWorkbookWhosePrivateFolderFillsUpIsRefused)
{
    WITH_PRIVATE_MOUNTS();
    const QByteArray run = QFile::encodeName(GetRunTempDir());
    TWriterFixture fixture(Columns);
    const QString text = QStringLiteral("A line of a long message body, the same on every row.\r\n").repeated(400);
    for (int i = 0; i < 40; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/m%1.eml").arg(i)}, {"Subject", QString::number(i) + text}});
    QStringList reasons;
    for (const qint64 room : {16 * 1024, 128 * 1024, 512 * 1024}) {
        TSmallDisk disk(room);
        ASSERT_TRUE(disk.Mounted()) << disk.Error().toStdString();
        ASSERT_EQ(::mount(QFile::encodeName(disk.Path()).constData(), run.constData(), nullptr, MS_BIND, nullptr), 0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        try {
            TExcelOutput().Process(buffer, *fixture.Report, fixture.Table.Data, nullptr);
            ADD_FAILURE() << "taken with " << room << " bytes free";
        } catch (const Exception &e) {
            reasons << e.Message();
        }
        EXPECT_TRUE(bytes.isEmpty()) << room;
        ::umount2(run.constData(), MNT_DETACH);
    }
    // Each way of failing was met.
    EXPECT_TRUE(reasons.join(u'\n').contains(QStringLiteral("ends early"))) << reasons.join(u'\n').toStdString();
    EXPECT_TRUE(reasons.join(u'\n').contains(GetLastErrorText(ENOSPC))) << reasons.join(u'\n').toStdString();
    // With room, the same workbook is written.
    EXPECT_FALSE(WriteExcelOutput(fixture).isEmpty());
}
