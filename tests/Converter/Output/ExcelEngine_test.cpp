#include "ExcelEngine.h"

#include "PdfTestWriter.h"
#include "ZipTestReader.h"
#include "xPDF7.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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
    return QString::fromUtf8(Members.value(Name));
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
        TgtExcelEngineEx engine;
        QList<TEngineTextItem> items = Items(c.Lines);
        engine.AdjustTextItemList(items);
        EXPECT_EQ(engine.DefaultCellHeight(), c.Height) << c.Lines.size();
        EXPECT_EQ(engine.VerticalFactor(), c.Height) << c.Lines.size();
    }
    TgtExcelEngineEx engine;
    QList<TEngineTextItem> items = Items({{50, 1}, {10, 2}}, 6);
    items.append({QStringLiteral("big"), QPointF(0, 10), 14, {}});
    engine.AdjustTextItemList(items);
    QStringList order;
    for (const TEngineTextItem &item : items) {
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
    engine.SetFileName(dir.filePath("sheet"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);

    engine.BeginDoc();
    engine.NewPage();
    TEnginePage first = TextPage(Items({{10, 2}, {30, 2}, {50, 2}, {55, 1}}));
    first.Pictures.append({picture, QPoint(5, 5)});
    first.Shapes.append({picture, QPoint(100, 100)});
    first.Shapes.append({QImage(), QPoint(0, 0)}); // no width: nothing written, still counted
    engine.PlayPage(first);
    engine.NewPage();
    engine.PlayPage(TextPage({{QStringLiteral("second page"), QPointF(200, 40), 5, {}}}));
    engine.EndDoc();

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
    EXPECT_TRUE(strings.contains(u"t4 t6")) << qPrintable(strings);
    EXPECT_TRUE(strings.contains(u"second page"));
    for (const char *cell : {"A1", "B1", "A2", "B2", "A3", "B3", "D6"})
        EXPECT_TRUE(sheet.contains(QStringLiteral("r=\"%1\"").arg(QLatin1String(cell)))) << cell;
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
    engine.PlayPage(TextPage({{QStringLiteral("far down"), QPointF(0, 20.0 * 1048576 + 40), 10, {}}}));
    try {
        engine.EndDoc();
        ADD_FAILURE() << "no error";
    } catch (const EDocEngineError &e) {
        EXPECT_TRUE(e.Message().contains(u"rows")) << qPrintable(e.Message());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Abandoned: no file either.
    engine.BeginDoc();
    engine.PlayPage(TextPage(Items({{10, 1}})));
    engine.NewPage();
    engine.AbortDoc();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
