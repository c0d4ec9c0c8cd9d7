/*
 * Plays pages into the Excel engine and checks the finished .xlsx by reading the XML back out of
 * the zip. Pages are played between BeginDoc and EndDoc; their text falls into rows whose height
 * follows the line spacing and into columns of 64 pixels. The pages come from prepared item lists
 * or from PDFs made on the spot. Documents that fail in EndDoc or are given up with AbortDoc must
 * leave no file in the folder.
 */
#include "ExcelEngine.h"

#include "PdfTestWriter.h"
#include "ZipTestReader.h"
#include "xPDF7.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Texts are numbered through the whole list, not per line: {{10, 2}, {30, 2}} gives t0 and t1 at y
// = 10, then t2 and t3 at y = 30. Items on a line start at x = 10, 110, 210 and so on. The tests
// below rely on both.
QList<TEngineTextItem> Items(const QList<QPair<double, int>> &Lines, double FontSize = 10)
{
    QList<TEngineTextItem> items;
    for (const auto &[y, count] : Lines)
        for (int i = 0; i < count; ++i)
            items.append({QStringLiteral("t%1").arg(items.size()), QPointF(10 + 100 * i, y), FontSize, {}});
    return items;
}

// A page of text items only (drawn white when asked for a picture).
TEnginePage TextPage(const QList<TEngineTextItem> &Items)
{
    // The second callback holds its own copy of the list, so the page stays valid after the
    // caller's list is gone.
    return TEnginePage(
        QSize(794, 1123),
        [](const QSize &Size) {
            QImage page(Size, QImage::Format_RGB32);
            page.fill(Qt::white);
            return page;
        },
        [Items]() { return Items; });
}

QString Xml(const QMap<QString, QByteArray> &Members, const QString &Name)
{
    // A member that is not in the zip gives an empty string, so a missing part shows up as a
    // failed text check.
    return QString::fromUtf8(Members.value(Name));
}

// The text of each filled cell of the first sheet, by its reference.
QMap<QString, QString> Cells(const QMap<QString, QByteArray> &Book)
{
    // Cells refer to shared strings by their position, so the list must keep the order of the
    // file. An entry may be split into several runs, which are joined into one text.
    QStringList strings;
    static const QRegularExpression item(QStringLiteral("<si>(.*?)</si>"));
    static const QRegularExpression run(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto it = item.globalMatch(Xml(Book, "xl/sharedStrings.xml")); it.hasNext();) {
        QString text;
        for (auto r = run.globalMatch(it.next().captured(1)); r.hasNext();)
            text += r.next().captured(1);
        strings.append(text);
    }
    QMap<QString, QString> cells;
    // Matches just the cells marked t="s", whose value is an index into the shared strings;
    // numeric or empty cells are left out of the result.
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v>"));
    for (auto it = cell.globalMatch(Xml(Book, "xl/worksheets/sheet1.xml")); it.hasNext();) {
        const auto m = it.next();
        cells.insert(m.captured(1), strings.value(m.captured(2).toInt()));
    }
    return cells;
}

TEST(ExcelEngine, RowHeightFollowsTheLineSpacingOfMostText)
{
    struct TCase
    {
        QList<QPair<double, int>> Lines; // position, items on it
        double Height;
    } cases[] = {
        // Gaps 20 (weight 2 + 2) and 5 (weight 1).
        {{{10, 2}, {30, 2}, {50, 2}, {55, 1}}, 20},
        // Positions are whole pixels: 9.6 and 10.4 are one line.
        {{{9.6, 1}, {10.4, 1}, {40, 2}, {70, 2}}, 30},
        // On a tie the gap found first wins.
        {{{0, 1}, {25, 1}, {55, 1}}, 25},
        // Twelve pixels and less keep the rows as they were.
        {{{0, 3}, {12, 3}, {24, 3}}, 20},
        {{{7, 3}}, 20},
        {{}, 20},
    };
    for (const TCase &c : cases) {
        // A new engine for each case, so that a row height found earlier cannot pass for the
        // default of 20.
        TgtExcelEngineEx engine;
        QList<TEngineTextItem> items = Items(c.Lines);
        engine.AdjustTextItemList(items);
        EXPECT_EQ(engine.DefaultCellHeight(), c.Height) << c.Lines.size();
        EXPECT_EQ(engine.VerticalFactor(), c.Height) << c.Lines.size();
    }
    TgtExcelEngineEx engine;
    // The list is out of order on purpose: t0 is at y = 50, t1 and t2 are at y = 10, and "big" is
    // added last although it is leftmost at x = 0. AdjustTextItemList sorts the caller's list in
    // place.
    QList<TEngineTextItem> items = Items({{50, 1}, {10, 2}}, 6);
    items.append({QStringLiteral("big"), QPointF(0, 10), 14, {}});
    engine.AdjustTextItemList(items);
    QStringList order;
    for (const TEngineTextItem &item : items) {
        // The items made with size 6 must have been raised to at least 8.
        EXPECT_GE(item.FontSize, 8);
        order.append(item.Text);
    }
    // Rows first, then left to right.
    EXPECT_EQ(order, QStringList({"big", "t1", "t2", "t0"}));
}

TEST(ExcelEngine, WorkbookHoldsTheTextAndShapesButNoPictures)
{
    QTemporaryDir dir;
    TgtExcelEngineEx engine;
    // The name has no extension here; the engine adds .xlsx. A name that already ends in it is
    // used as it stands, as the PDF tests show.
    engine.SetFileName(dir.filePath("sheet"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);

    engine.BeginDoc();
    engine.NewPage();
    TEnginePage first = TextPage(Items({{10, 2}, {30, 2}, {50, 2}, {55, 1}}));
    // Pictures are left out of the workbook while shapes are written, so the two lists are filled
    // with the same image to tell them apart.
    first.Pictures.append({picture, QPoint(5, 5)});
    first.Shapes.append({picture, QPoint(100, 100)});
    first.Shapes.append({QImage(), QPoint(0, 0)}); // no width: nothing written, still counted
    engine.PlayPage(first);
    engine.NewPage();
    engine.PlayPage(TextPage({{QStringLiteral("second page"), QPointF(200, 40), 5, {}}}));
    engine.EndDoc();

    // Both shapes count, the empty one too, but the picture does not.
    EXPECT_EQ(engine.ImageCount, 2);
    EXPECT_EQ(engine.WrittenFiles(), QStringList({dir.filePath("sheet.xlsx")}));
    const QMap<QString, QByteArray> book = ReadZipMembers(dir.filePath("sheet.xlsx"));
    ASSERT_FALSE(book.isEmpty());
    QStringList media;
    for (const QString &name : book.keys())
        if (name.startsWith(u"xl/media/"))
            media.append(name);
    EXPECT_EQ(media.size(), 1); // the shape only
    const QString sheet = Xml(book, "xl/worksheets/sheet1.xml");
    // Rows of 20 pixels are 15 points high.
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("defaultRowHeight=\"15\"")))) << qPrintable(sheet);
    // Lines at 10, 30, 50, 55: rows 1, 2, 3 (55 shares the cell of 50); the
    // second page starts below them: its line at 40 pixels is two rows
    // down, 200 pixels is the fourth column of 64.
    const QString strings = Xml(book, "xl/sharedStrings.xml");
    // t4 at (10, 50) and t6 at (10, 55) fall into A3 and are joined with a space; t5 at x = 110 is
    // in the next column.
    EXPECT_TRUE(strings.contains(u"t4 t6")) << qPrintable(strings);
    EXPECT_TRUE(strings.contains(u"second page"));
    // D6 is the second page: the first uses rows 1 to 3, so the next starts at row 4, and 40 / 20
    // = 2 rows further is row 6.
    for (const char *cell : {"A1", "B1", "A2", "B2", "A3", "B3", "D6"})
        EXPECT_TRUE(sheet.contains(QStringLiteral("r=\"%1\"").arg(QLatin1String(cell)))) << cell;
    // Hidden files are counted as well, so a temporary file left beside the workbook would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(ExcelEngine, PdfPageTextGoesIntoCells)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MakeTestPdf(dir.filePath("p.pdf"), {{QSizeF(300, 200), Qt::white, "Hello sheet"}}));
    auto pdf = std::make_shared<TxPDF>();
    ASSERT_EQ(pdf->LoadFromFile(dir.filePath("p.pdf")), 1);
    TgtExcelEngineEx engine;
    engine.SetFileName(dir.filePath("out.xlsx"));
    engine.BeginDoc();
    // Page numbers of the PDF start at 1. No NewPage is needed before the first page.
    engine.PlayPage(TEnginePage::FromPdf(pdf, 1));
    engine.EndDoc();
    const QMap<QString, QByteArray> book = ReadZipMembers(dir.filePath("out.xlsx"));
    EXPECT_TRUE(Xml(book, "xl/sharedStrings.xml").contains(u"Hello sheet"));
}

TEST(ExcelEngine, TooManyRowsFailTheFileWithAMessage)
{
    QTemporaryDir dir;
    TgtExcelEngine engine;
    engine.SetFileName(dir.filePath("big"));
    engine.BeginDoc();
    // A sheet holds 1048576 rows. At 20 pixels a row this text lies 1048578 rows down, two past
    // the limit.
    engine.PlayPage(TextPage({{QStringLiteral("far down"), QPointF(0, 20.0 * 1048576 + 40), 10, {}}}));
    try {
        // The row limit is reported when the document is finished, not while the page is played,
        // so PlayPage stands outside the try block.
        engine.EndDoc();
        ADD_FAILURE() << "no error";
    } catch (const EDocEngineError &e) {
        EXPECT_TRUE(e.Message().contains(u"rows")) << qPrintable(e.Message());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Abandoned: no file either.
    engine.BeginDoc();
    // The same engine is used again after the failure, so BeginDoc has to start a new document
    // whatever state EndDoc left.
    engine.PlayPage(TextPage(Items({{10, 1}})));
    engine.NewPage();
    engine.AbortDoc();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace

TEST(ExcelEngine, PdfTextIsPlacedByItsPositions)
{
    // A small heading over a table of two columns, and a line of words with
    // ordinary spaces; all drawn at set places (points).
    QTemporaryDir dir;
    const QString pdfName = dir.filePath("table.pdf");
    {
        // The block ends the painter and then the writer, which completes the PDF; it must be
        // closed before the file is loaded below.
        QPdfWriter writer(pdfName);
        // At 72 dots per inch one painter unit is one point, and with zero margins the origin is
        // the corner of the page, so the positions below are page positions in points.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
        QPainter painter(&writer);
        auto text = [&painter](double Size, QPointF At, const QString &Text) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(Size);
            painter.setFont(font);
            painter.drawText(At, Text);
        };
        text(5, {20, 20}, QStringLiteral("tiny text"));
        // The baselines from here on are 30 points apart twice, which outweighs the single wider
        // gap under the heading and sets the row height.
        text(10, {20, 60}, QStringLiteral("Alpha"));
        text(10, {200, 60}, QStringLiteral("12.50"));
        text(10, {20, 90}, QStringLiteral("Beta"));
        text(10, {200, 90}, QStringLiteral("7"));
        text(10, {20, 120}, QStringLiteral("one two three"));
    }
    auto pdf = std::make_shared<TxPDF>();
    ASSERT_EQ(pdf->LoadFromFile(pdfName), 1);
    TgtExcelEngineEx engine;
    engine.SetFileName(dir.filePath("out.xlsx"));
    engine.BeginDoc();
    engine.PlayPage(TEnginePage::FromPdf(pdf, 1));
    engine.EndDoc();
    QStringList cells;
    const QMap<QString, QString> found = Cells(ReadZipMembers(dir.filePath("out.xlsx")));
    // QMap iterates in key order, so the joined text is the same on every run: column A from top
    // to bottom, then column E.
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        cells.append(it.key() + u'=' + it.value());
    // Lines 30 points (40 pixels) apart give rows of 40 pixels; columns are
    // 64 pixels: 20 points is column A, 200 points column E.
    EXPECT_EQ(cells.join(u" | ").toStdString(), "A1=tiny text | A2=Alpha | A3=Beta | A4=one two three | E2=12.50 | E3=7");
}
