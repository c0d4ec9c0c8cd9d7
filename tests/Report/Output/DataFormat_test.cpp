/*
 * Checks which display format a column gets from its catalogue entry, and the text that format
 * gives for dates and file sizes. SetUp makes an in-memory table with one empty row; Shown stores
 * a value in that row and reads it back through the column's format. Each test creates its project
 * with Catalogue before it asks for a format.
 */
#include "DataFormat.h"
#include "ProjectFixture.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "dfDate.h"
#include "xDateFormat.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Subject has no format attribute and Odd names one that yields no format, so a lookup for either
// must come back null.
const QByteArray Catalogue = "<columns>"
                             "<column name=\"Date\" type=\"datetime\" format=\"dateformat\"/>"
                             "<column name=\"FileSize\" type=\"int\" format=\"FILESIZE\"/>"
                             "<column name=\"Subject\" type=\"uvarchar\"/>"
                             "<column name=\"Odd\" type=\"int\" format=\"roman\"/>"
                             "</columns>";

class DataFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterReportModules();
        FData.AddField(QStringLiteral("Date"), TFieldType::ftDateTime);
        FData.AddField(QStringLiteral("FileSize"), TFieldType::ftLargeint);
        FData.Open();
        FData.Append();
        FData.Post();
    }
    void TearDown() override
    {
        ReportLayoutClass = {};
        // The default locale belongs to the whole process: left at German by the file size test,
        // it would change the numbers of later tests.
        QLocale::setDefault(QLocale::c());
    }
    // The text a field of the table shows for Value through the column's
    // format.
    QString Shown(const TReportColumn &Column, const QVariant &Value)
    {
        std::shared_ptr<TDataFormat> format = DataFormatManager().GetFormat(&Column);
        EXPECT_TRUE(format);
        // A failed EXPECT does not leave the function, so this keeps the null format from being
        // called below.
        if (!format)
            return QString();
        TMemField *field = FData.FieldByName(Column.Name);
        // The handler stays on the field after Shown returns, so it holds its own share of the
        // format.
        field->OnGetText = [format](const TMemField &Sender, QString &Text, bool DisplayText) {
            format->FieldGetText(Sender, Text, DisplayText);
        };
        FData.Edit();
        field->SetValue(Value);
        FData.Post();
        return field->DisplayText();
    }

    TMemData FData;
};

} // namespace

TEST_F(DataFormatTest, TheCatalogueNamesTheFormat)
{
    TTestProject project("<converters/>", Catalogue);
    TReportLayout layout;
    EXPECT_TRUE(dynamic_cast<TDateTimeDataFormat *>(DataFormatManager().GetFormat(layout.Add(QStringLiteral("Date"))).get()));
    EXPECT_TRUE(DataFormatManager().GetFormat(layout.Add(QStringLiteral("FileSize"))));
    EXPECT_FALSE(DataFormatManager().GetFormat(layout.Add(QStringLiteral("Subject"))));
    EXPECT_FALSE(DataFormatManager().GetFormat(layout.Add(QStringLiteral("Odd"))));
    TReportColumn unknown;
    unknown.Name = QStringLiteral("Nope");
    EXPECT_FALSE(DataFormatManager().GetFormat(&unknown));
    EXPECT_FALSE(DataFormatManager().GetFormat(nullptr));
}

TEST_F(DataFormatTest, DatesUseTheColumnsFormat)
{
    TTestProject project("<converters/>", Catalogue);
    TReportLayout layout;
    TReportColumn *date = layout.Add(QStringLiteral("Date"));
    const TDateTime may = 45413.5; // 2024-05-01 12:00
    EXPECT_EQ(TDateTimeDataFormat(date).Format(), QStringLiteral("c"));
    EXPECT_EQ(Shown(*date, may), FormatDateTime(QStringLiteral("c"), may));
    EXPECT_EQ(Shown(*date, QVariant()), QString());
    // A time without a date shows as a time whatever the format.
    EXPECT_EQ(Shown(*date, 0.75), QStringLiteral("18:00:00"));
    // Day 1 still counts as no date, and a quarter of a day is 06:00. From 2.0 on, as checked
    // below, the date is shown.
    EXPECT_EQ(Shown(*date, 1.25), QStringLiteral("06:00:00"));

    date->FSettings = std::make_shared<TReportColumnSettings>();
    date->FSettings->SetValue(QStringLiteral("dateformat"), QStringLiteral("yyyy-mm-dd hh:nn"));
    EXPECT_EQ(Shown(*date, may), QStringLiteral("2024-05-01 12:00"));
    EXPECT_EQ(Shown(*date, 2.0), QStringLiteral("1900-01-01 00:00"));
    date->FSettings->SetValue(QStringLiteral("dateformat"), QString());
    EXPECT_EQ(TDateTimeDataFormat(date).Format(), QStringLiteral("c"));
}

TEST_F(DataFormatTest, FileSizesInBytesThenUnits)
{
    TTestProject project("<converters/>", Catalogue);
    TReportLayout layout;
    TReportColumn *size = layout.Add(QStringLiteral("FileSize"));
    QLocale::setDefault(QLocale(QLocale::German));
    // Bytes are shown below 1048576, KB from there and MB from 1073741824. One byte less than that
    // is 1048575.999 KB, which rounds up to 1.048.576,00 and still stays in KB. The last case
    // shows that GB is kept for 5 * 1024 = 5120 of them.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0"},
        {1048575, "1.048.575"},
        {1048576, "1.024,00 KB"},
        {1073741824LL - 1, "1.048.576,00 KB"},
        {1073741824LL, "1.024,00 MB"},
        {5LL * 1024 * 1024 * 1024 * 1024, "5.120,00 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(Shown(*size, QVariant::fromValue<qlonglong>(bytes)), QString::fromUtf8(text)) << bytes;
    // No value gives no text, unlike a size of 0, which shows as "0".
    EXPECT_EQ(Shown(*size, QVariant()), QString());
}
