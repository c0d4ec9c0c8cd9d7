#include "xDateFormat.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
TFormatSettings English()
{
    TFormatSettings fs = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    fs.ShortDateFormat = QStringLiteral("m/d/yyyy");
    fs.LongTimeFormat = QStringLiteral("h:nn:ss ampm");
    return fs;
}
} // namespace

TEST(FormatDateTime, PatternLetters)
{
    // 2024-03-05 14:07:09.045 (a Tuesday)
    const TDateTime v = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45)));
    const TFormatSettings fs = English();
    struct { const char *format; const char *expected; } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"yy/m/d", "24/3/5"},
        {"h:mm", "14:07"},          // m right after an hour is the minute
        {"hh mm", "14 07"},         // blanks in between do not matter
        {"hh dd mm", "14 05 03"},   // another letter does: the month
        {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
        {"hh:nn am/pm", "02:07 pm"},
        {"h a/p", "2 p"},
        {"zzz", "045"},
        {"\"yyyy\" 'd' yyyy", "yyyy d 2024"},
        {"ddddd", "3/5/2024"},
        {"c", "3/5/2024 2:07:09 PM"},
        {"yyyymmdd_hhnnss", "20240305_140709"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), v, fs), QString::fromUtf8(c.expected)) << c.format;
    EXPECT_EQ(FormatDateTime("c", 45356.0, fs), "3/5/2024"); // no time part: date only
}

TEST(FormatDateTime, RoundTripsThroughQDateTime)
{
    const QDateTime qt(QDate(1999, 12, 31), QTime(23, 59, 59, 500));
    const TDateTime v = DateTimeFromQDateTime(qt);
    EXPECT_EQ(static_cast<int>(v), 36525);
    EXPECT_EQ(QDateTimeFromDateTime(v), qt);
    EXPECT_EQ(QDateTimeFromDateTime(0).date(), QDate(1899, 12, 30));
}
