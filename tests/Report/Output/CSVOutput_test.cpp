/*
 * Checks the CSV text made for single values and for whole report tables. Single values go
 * straight to CSVField. Table tests send a fixture's report and data through Write into a byte
 * array, and Lines then takes off the byte order mark and the last line break and cuts the rest
 * into lines. The cut ignores quotes, so a field with a CR LF inside it is spread over two lines.
 */
#include "CSVOutput.h"
#include "ReportTestTable.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

QStringList Lines(const QByteArray &Csv)
{
    EXPECT_TRUE(Csv.startsWith("\xEF\xBB\xBF"));
    QString text = QString::fromUtf8(Csv.mid(3));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // Without this the split would end in an empty extra item, and a heading alone would count as
    // two lines.
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

// An exception from Process passes through to the caller, which FailuresAreReported relies on.
QByteArray Write(TWriterFixture &Fixture)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TCSVOutput().Process(buffer, *Fixture.Report, Fixture.Table.Data, nullptr);
    return out;
}

TEST(CSVOutputTest, FieldsAreQuotedAndFormulasNeutralised)
{
    // The apostrophe is put in before the quotes, so it stands inside them. A lone quote comes out
    // as four: doubled to two, then wrapped in two more.
    const struct
    {
        QString In, Out;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString()},
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {QStringLiteral("\""), QStringLiteral("\"\"\"\"")},
        {QStringLiteral("\"\"x"), QStringLiteral("\"\"\"\"\"x\"")},
        {QStringLiteral("x\nsay \"a\",\"b\""), QStringLiteral("\"x\nsay \"\"a\"\",\"\"b\"\"\"")},
        {QStringLiteral("two\r\nlines"), QStringLiteral("\"two\r\nlines\"")},
        {QStringLiteral("=1+1"), QStringLiteral("'=1+1")},
        {QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"), QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"")},
        {QStringLiteral("+cmd"), QStringLiteral("'+cmd")},
        {QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\r=x"), QStringLiteral("\"'\r=x\"")},
        // Plain numbers stay numbers.
        {QStringLiteral("-42"), QStringLiteral("-42")},
        {QStringLiteral("+1.5"), QStringLiteral("+1.5")},
        // Control characters are not carried into the file.
        {QStringLiteral("a\x1b[31m"), QStringLiteral("a\uFFFD[31m")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSVField(c.In), c.Out) << c.In.toStdString();
}

// Fields are looked at eight code units at a time: a character that makes
// a field quoted makes it so wherever it falls in a text of several blocks,
// and each quote is doubled there; other characters (those around them, a
// tab) leave the field as it is.
TEST(CSVOutputTest, QuotingAtEveryPositionOfABlock)
{
    const QString plain = QStringLiteral("Quarterly figures attached for review");
    const QList<char16_t> quoting = {u',', u'"', u'\n', u'\r'};
    // Some of these nearly match a quoting character: ! and # lie on either side of the quote, and
    // 0x222C is made of the bytes of a quote and a comma. Comparing bytes instead of whole code
    // units would quote it.
    const QList<char16_t> others = {u'\t', u'+', u'!', u'#', u'\'', 0x0A0, 0x20A, 0x22C, 0x0D0A, 0x222C};
    // Starts at 1 because a tab or a plus in first place would get an apostrophe, which the
    // expected text does not have.
    for (qsizetype at = 1; at < plain.size(); ++at) {
        for (const char16_t c : quoting + others) {
            QString text = plain;
            text[at] = QChar(c);
            QString expected = text;
            if (quoting.contains(c))
                expected = u'"' + (c == u'"' ? QString(text).insert(at, u'"') : text) + u'"';
            EXPECT_EQ(CSVField(text), expected) << int(c) << " at " << at;
        }
    }
}

TEST(CSVOutputTest, HeadingAndRowsOfTheLayoutColumns)
{
    TWriterFixture fixture({QStringLiteral("FileIcon"), QStringLiteral("FileName"), QStringLiteral("Subject"),
                            QStringLiteral("Date"), QStringLiteral("Size"), QStringLiteral("Thumbnail")});
    const QStringList lines = Lines(Write(fixture));
    // Ends the test on a wrong count, as the lines are indexed below.
    ASSERT_EQ(lines.size(), 1 + 4 + 1); // heading, 4 rows, the second line of a subject
    // No picture columns.
    EXPECT_EQ(lines[0], QStringLiteral("File,Subject,Date,Size"));
    EXPECT_EQ(lines[1], QStringLiteral("/mail,,,"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("/mail/one.eml,Quarterly figures,"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",1234567")));
    // The hostile subject is inert text; its date of 0 is empty.
    EXPECT_EQ(lines[3], QStringLiteral("/mail/a b#/<script>alert(1)</script>.eml,'=cmd|' /C calc'!A0,,0"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("/mail/two.eml,\"Two")));
}

TEST(CSVOutputTest, EmptyTableGivesTheHeadingOnly)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    while (!fixture.Table.Data.IsEmpty()) {
        // Moving to the first row before each deletion keeps the loop independent of where Delete
        // leaves the cursor.
        fixture.Table.Data.First();
        fixture.Table.Data.Delete();
    }
    EXPECT_EQ(Lines(Write(fixture)), QStringList{QStringLiteral("File,Subject")});
}

TEST(CSVOutputTest, FailuresAreReported)
{
    TWriterFixture fixture({QStringLiteral("FileName")});
    // Never opened, so nothing can be written to it.
    QBuffer closed;
    EXPECT_THROW(TCSVOutput().Process(closed, *fixture.Report, fixture.Table.Data, nullptr), Exception);
    TWriterFixture missing({QStringLiteral("FileName"), QStringLiteral("Subject")});
    // Write opens its own buffer, so here the closed table is what has to raise the exception.
    missing.Table.Data.Close();
    EXPECT_THROW(Write(missing), Exception);
}

} // namespace
