#include "TextOutput.h"
#include "HTMLOutput.h"
#include "ReportTestTable.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray WriteTextOutput(TWriterFixture &Fixture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TTextOutput().Process(buffer, *Fixture.Report, Fixture.Table.Data, nullptr);
    return bytes;
}

} // namespace

TEST(TextOutputTest, WritesTheSheetAsFixedWidthText)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Date"),
                            QStringLiteral("Size"), QStringLiteral("HasAttach"), QStringLiteral("Flagged")});
    // The hostile row's name and subject come out as the plain text they
    // are; the escape character of the last subject does not reach the file.
    const QByteArray text = WriteTextOutput(fixture);
    EXPECT_EQ(text, ReadTestFile(FixturePath(QStringLiteral("report/mail.txt"))));
    EXPECT_FALSE(text.contains('\x1b'));
}

TEST(TextOutputTest, FirstColumnIsAtLeastFourWide)
{
    // With file icons, column 1 holds only pictures.
    TWriterFixture fixture({QStringLiteral("FileIcon"), QStringLiteral("Size")});
    fixture.Table.Data.First();
    while (!fixture.Table.Data.Eof())
        fixture.Table.Data.Delete();
    fixture.Table.Add({{"is_folder", 0}, {"name", QStringLiteral("a")}, {"Size", 5}});
    // Column 1 is 4 wide, the name column as wide as its longest text + 1
    // (the name as it is, without padding).
    EXPECT_EQ(WriteTextOutput(fixture), QByteArray("      Size\r\n    a 5\r\n"));
}

TEST(TextOutputTest, LongTextsContinueOnTheNextLine)
{
    // Widths count characters: a character outside the basic plane (two
    // UTF-16 units) is one, and a line is never cut between its halves.
    for (const QString &character : {QStringLiteral("x"), QStringLiteral("\U0001F600")}) {
        SCOPED_TRACE(character.toStdString());
        TWriterFixture fixture({QStringLiteral("Subject")});        fixture.SetCell(2, QStringLiteral("Subject"), character.repeated(TTextOutput::MaxColumnWidth + 5));
        const QList<QByteArray> lines = WriteTextOutput(fixture).split('\n');
        ASSERT_GE(lines.size(), 4);
        const QByteArray first = lines[2].trimmed();
        const QByteArray second = lines[3].trimmed();
        // (After the name column.)
        EXPECT_TRUE(first.endsWith(' ' + character.repeated(TTextOutput::MaxColumnWidth).toUtf8())) << first.constData();
        EXPECT_EQ(second, character.repeated(5).toUtf8());
    }
}

// A text of many lines shows its first ReportMaxCellLines lines, the last
// ending in an ellipsis.
TEST(TextOutputTest, ACellShowsTheStartOfALongText)
{
    TWriterFixture fixture({QStringLiteral("Subject")});
    fixture.Layout()->Clear();
    fixture.Layout()->Add(QStringLiteral("Subject"));
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    TMemData &data = fixture.Table.Data;
    data.SetRecNo(2);
    data.Edit();
    data.FieldByName(QStringLiteral("Subject"))->SetAsString(text);
    data.Post();
    const QString out = QString::fromUtf8(WriteTextOutput(fixture));
    EXPECT_TRUE(out.contains(QStringLiteral("line %1").arg(ReportMaxCellLines - 2)));
    EXPECT_TRUE(out.contains(QStringLiteral("line %1").arg(ReportMaxCellLines - 1) + QChar(ReportEllipsis)));
    EXPECT_FALSE(out.contains(QStringLiteral("line %1").arg(ReportMaxCellLines)));
    EXPECT_EQ(out.count(QStringLiteral("\r\n")), 5 + ReportMaxCellLines);
}

// Only a text that goes on past the lines a cell shows ends in an
// ellipsis: the lines a cell shows and no more, a final line break after
// them, one more line (empty too).
TEST(TextOutputTest, AnEllipsisOnlyWhenTheTextGoesOn)
{
    QString shown;
    for (int i = 0; i < ReportMaxCellLines; ++i)
        shown += QStringLiteral("%1line %2").arg(i ? QStringLiteral("\r\n") : QString()).arg(i);
    const struct
    {
        QString Text;
        bool Ellipsis;
    } cases[] = {
        {shown, false},
        {shown + QStringLiteral("\r\n"), false},
        {shown + QStringLiteral("\nmore"), true},
        {shown + QStringLiteral("\r\n\r\n"), true},
        {shown + QStringLiteral("\r"), false},
        {shown + QStringLiteral("\r\r"), true},
    };
    for (const auto &c : cases) {
        TWriterFixture fixture({QStringLiteral("Subject")});        fixture.SetCell(2, QStringLiteral("Subject"), c.Text);
        const QString out = QString::fromUtf8(WriteTextOutput(fixture));
        EXPECT_EQ(out.contains(QChar(ReportEllipsis)), c.Ellipsis) << c.Text.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("line %1").arg(ReportMaxCellLines - 1))) << c.Text.toStdString();
    }
}

TEST(TextOutputTest, AWriteErrorIsReported)
{
    TWriterFixture fixture({QStringLiteral("FileName")});
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(TTextOutput().Process(readOnly, *fixture.Report, fixture.Table.Data, nullptr), Exception);
}

namespace {
// A buffer that counts the writes it takes.
class TCountingBuffer : public QBuffer
{
public:
    int Writes = 0;

protected:
    qint64 writeData(const char *Data, qint64 Size) override
    {
        ++Writes;
        return QBuffer::writeData(Data, Size);
    }
};
} // namespace

// A report of many megabytes is written in pieces as its rows are made (it
// is never held whole), every row whole and in order; the HTML page too.
TEST(TextOutputTest, ALargeReportGoesOutInPiecesEveryRowInOrder)
{
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject")});
    const QString words = QStringLiteral("word ").repeated(120);
    constexpr int Rows = 4000;
    for (int i = 0; i < Rows; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/row%1.eml").arg(i, 5, 10, QLatin1Char('0'))},
                           {"Subject", words}});
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html);
        QTemporaryDir dir;
        TCountingBuffer counted;
        counted.open(QIODevice::WriteOnly);
        if (html) {
            THTMLOutput writer;
            writer.SetDestination(dir.filePath(QStringLiteral("Report.html")));
            writer.Process(counted, *fixture.Report, fixture.Table.Data, nullptr);
        } else {
            TTextOutput().Process(counted, *fixture.Report, fixture.Table.Data, nullptr);
        }
        const QByteArray &bytes = counted.data();
        EXPECT_GT(counted.Writes, 1);
        EXPECT_GT(bytes.size(), 2 << 20);
        qsizetype at = 0;
        for (int i = 0; i < Rows; ++i) {
            at = bytes.indexOf(QStringLiteral("row%1.eml").arg(i, 5, 10, QLatin1Char('0')).toLatin1(), at);
            ASSERT_GE(at, 0) << i;
        }
        if (html) {
            EXPECT_TRUE(bytes.endsWith("</table>\n</body>\n</html>\n"));
        }
    }
}
