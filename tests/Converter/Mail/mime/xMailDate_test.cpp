/*
 * Checks the reading of mail dates at two levels: the whole text, and the tests that tell what a
 * single word can be. ParseMailDate and TryParseMailDate get the same incomplete or impossible
 * texts, which pins down how they differ: the first sets the current time and in some cases also
 * raises, the second returns false. Dates are compared as local time, zone offsets as fractions of
 * a day. Words drawn from a fixed seed hold the word tests to regular expressions.
 */
#include "mime/xMailDate.h"
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Tests run with TZ=UTC, so local time is UTC.
TDateTime UtcMailDate(int y, int mo, int d, int h, int mi, int s)
{
    return DateTimeToTDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toLocalTime());
}

bool Near(double a, double b)
{
    // The values count days, so 1e-6 is about 0.09 seconds: rounding passes, while an error of one
    // second (about 1.2e-5) fails.
    return std::fabs(a - b) < 1e-6;
}

bool IsNow(TDateTime value)
{
    const TDateTime now = DateTimeToTDateTime(QDateTime::currentDateTime());
    // Ten seconds as a fraction of a day, to allow for the time that passes between the parser's
    // look at the clock and this one.
    return std::fabs(now - value) < 10.0 / 86400;
}

} // namespace

TEST(ParseMailDate, RecognisesWordsByShape)
{
    // The date is the text's time less its offset: 12:34:56 +0100 is 11:34:56, and zone N, one
    // hour behind, turns 12:00 into 13:00. Short years below 50 belong to 2000 and the others to
    // 1900, so 49 is 2049, 50 is 1950 and 103 is 2003.
    struct Case {
        const char *text;
        TDateTime date;
        double offsetHours;
    } cases[] = {
        {"Tue, 1 Jan 2019 12:34:56 +0100", UtcMailDate(2019, 1, 1, 11, 34, 56), 1},
        {"1 Jan 2019 12:34:56 -0500", UtcMailDate(2019, 1, 1, 17, 34, 56), -5},
        {"1 Jan 2019 12:34:56 -0500 (EST)", UtcMailDate(2019, 1, 1, 17, 34, 56), -5},
        {"1 Jan 2019 12:34:56 EST", UtcMailDate(2019, 1, 1, 17, 34, 56), -5},
        {"1 Jan 2019 12:34:56 ut", UtcMailDate(2019, 1, 1, 12, 34, 56), 0},
        {"1 Jan 2019 12:34:56 Gmt", UtcMailDate(2019, 1, 1, 12, 34, 56), 0},
        {"1 Jan 2019 12:34:56 z", UtcMailDate(2019, 1, 1, 12, 34, 56), 0},
        {"1 Jan 2019 00:00:00 GMT", UtcMailDate(2019, 1, 1, 0, 0, 0), 0},
        {"1 Jan 2019 23:30:00 -0100", UtcMailDate(2019, 1, 2, 0, 30, 0), -1},
        {"2019 Jan 1 12:00:00 N", UtcMailDate(2019, 1, 1, 13, 0, 0), -1},
        {"1 jan 2019 12:00:00 +0530", UtcMailDate(2019, 1, 1, 6, 30, 0), 5.5},
        // Two- and three-digit years of the obsolete syntax.
        {"Fri, 01 Jan 99 12:34:56 GMT", UtcMailDate(1999, 1, 1, 12, 34, 56), 0},
        {"1 Jan 50 12:00:00 GMT", UtcMailDate(1950, 1, 1, 12, 0, 0), 0},
        {"31 Dec 49 23:00:00 GMT", UtcMailDate(2049, 12, 31, 23, 0, 0), 0},
        {"Mon, 3 Jan 00 08:00:00 +0100", UtcMailDate(2000, 1, 3, 7, 0, 0), 1},
        {"Jan 3 21 08:00:00 GMT", UtcMailDate(2021, 1, 3, 8, 0, 0), 0},
        {"3 Jan 103 08:00:00 GMT", UtcMailDate(2003, 1, 3, 8, 0, 0), 0},
    };
    for (const Case &c : cases) {
        TDateTime date = 0, offset = 0;
        ParseMailDate(QString::fromLatin1(c.text), date, offset);
        EXPECT_TRUE(Near(date, c.date)) << c.text << " got " << TDateTimeToDateTime(date).toString().toStdString();
        EXPECT_TRUE(Near(offset, c.offsetHours / 24)) << c.text;
    }
}

// The usual form is read in one pass; a comment after it sends the same text
// to the word by word reading, which must answer alike, bit for bit, for the
// usual form and for every near miss (which the one pass leaves to it).
TEST(ParseMailDate, UsualFormReadsAsTheWordsDo)
{
    const char *texts[] = {
        "Tue, 5 Mar 2024 08:30:00 +0100",
        "Tue, 05 Mar 2024 23:59:59 -0930",
        "5 Mar 2024 00:00:00 +0000",
        "  Sun,   31 Dec 1999   12:00:00   -0000  ",
        "SAT, 29 Feb 2020 10:11:12 +1400",
        "Wed, 1 JAN 2025 01:02:03 +0545",
        // Near misses: a zone or year the words take for a year, no year
        // the words know, days and times that do not exist, other shapes.
        "Tue, 5 Mar 2024 08:30:00 +2000",
        "Tue, 5 Mar 2024 08:30:00 -1930",
        "Tue, 5 Mar 1850 08:30:00 +0100",
        "Tue, 5 Mar 2124 08:30:00 +0100",
        "Tue, 0 Mar 2024 08:30:00 +0100",
        "Fri, 31 Feb 2024 08:30:00 +0100",
        "Tue, 5 Mar 2024 24:30:00 +0100",
        "Tue, 5 Mar 2024 08:60:00 +0100",
        "Tue, 5 mar 2024 08:30:00 +0100",
        "Tue, 5 Mar 2024 8:30:00 +0100",
        "Tue,5 Mar 2024 08:30:00 +0100",
        "Tue, 5 Mar 2024 08:30:00-0100",
        "Tue, 5 Mar 2024 08:30:00 +01000",
        "Tue, 5 Mar 2024 08:30 +0100",
        "Xyz, 5 Mar 2024 08:30:00 +0100",
        "Tue, 123 Mar 2024 08:30:00 +0100",
        "Tue, 5 Mar 2024 08:30:00 +0100\t",
        "Tue, 5 Mar 2024 08:30:00 EST",
    };
    for (const char *text : texts) {
        const QString usual = QString::fromLatin1(text);
        // Both pairs start at -1, a value neither reading should leave, so a path that forgets to
        // set its results differs from one that sets them.
        TDateTime date = -1, offset = -1, wordDate = -1, wordOffset = -1;
        const bool read = TryParseMailDate(usual, date, offset);
        const bool wordRead = TryParseMailDate(usual + QStringLiteral(" (c)"), wordDate, wordOffset);
        // Both may refuse a text; what counts is that they agree on it.
        EXPECT_EQ(read, wordRead) << text;
        EXPECT_EQ(date, wordDate) << text;
        EXPECT_EQ(offset, wordOffset) << text;
    }
    // The loop proves agreement alone, so one result is also checked by value. The sign covers the
    // minutes too: -0930 is -(9 + 30/60) = -9.5 hours, not -8.5.
    TDateTime date = 0, offset = 0;
    ASSERT_TRUE(TryParseMailDate(QStringLiteral("Tue, 5 Mar 2024 08:30:00 -0930"), date, offset));
    EXPECT_TRUE(Near(offset, -9.5 / 24));
}

TEST(ParseMailDate, IncompleteTextsGiveTheCurrentTime)
{
    // These lack a part the reader needs, such as the seconds in the first and the name of a month
    // in the second and third. That is no error for ParseMailDate, which must not throw here.
    for (const char *text : {"1 Jan 2019 12:34 GMT", "01 99 12:34:56 GMT", "2019-01-02 12:34:56", ""}) {
        // The offset starts at 1 so that the 0 expected below must have been written by the call.
        TDateTime date = 0, offset = 1;
        ParseMailDate(QString::fromLatin1(text), date, offset);
        EXPECT_TRUE(IsNow(date)) << text;
        EXPECT_EQ(offset, 0) << text;
        // The message reader's variant reports no date instead.
        EXPECT_FALSE(TryParseMailDate(QString::fromLatin1(text), date, offset)) << text;
        // The date still held the current time from the call before, so a failed try has to reset
        // it to 0.
        EXPECT_EQ(date, 0);
    }
}

TEST(ParseMailDate, ConversionErrorsRaiseAfterSettingNow)
{
    // Here each part is present by its shape but fails to convert. A time or year is found
    // anywhere in a word, so x12:00:00 and A2019 are picked as time and year, and the conversion
    // then stumbles over the letter.
    for (const char *text : {"32 Jan 2019 12:00:00", "30 Feb 2019 12:00:00", "1 Jan 2019 x12:00:00",
                             "1 Jan A2019 12:00:00"}) {
        TDateTime date = 0, offset = 1;
        EXPECT_THROW(ParseMailDate(QString::fromLatin1(text), date, offset), EMailDateError) << text;
        // The results are set before the exception leaves, so a caller that catches it still holds
        // a usable date.
        EXPECT_TRUE(IsNow(date)) << text;
        EXPECT_EQ(offset, 0);
        EXPECT_FALSE(TryParseMailDate(QString::fromLatin1(text), date, offset));
    }
}

TEST(TEMLDate, WordTests)
{
    int day = 0, month = 0, year = 0;
    EXPECT_TRUE(TEMLDate::IsDay("7", day));
    EXPECT_EQ(day, 7);
    EXPECT_FALSE(TEMLDate::IsDay("123", day));
    EXPECT_TRUE(TEMLDate::IsMonth("dEc", month));
    EXPECT_EQ(month, 12);
    EXPECT_TRUE(TEMLDate::IsDayOfWeek("Sun"));
    EXPECT_FALSE(TEMLDate::IsDayOfWeek("Jan"));
    EXPECT_TRUE(TEMLDate::IsYear("2024", year));
    EXPECT_EQ(year, 2024);
    // Zones come back as fractions of a day, hence the division of minutes by 1440. IST stands for
    // one hour ahead here, and a zone in digits needs its sign: 0100 is refused.
    TDateTime zone = 0;
    EXPECT_TRUE(TEMLDate::IsTimeZone("HNT", zone));
    EXPECT_TRUE(Near(zone, -(3 * 60 + 30) / 1440.0));
    EXPECT_TRUE(TEMLDate::IsTimeZone("IST", zone));
    EXPECT_TRUE(Near(zone, 1 / 24.0));
    EXPECT_FALSE(TEMLDate::IsTimeZone("0100", zone));
    EXPECT_TRUE(TEMLDate::IsTimeZone("-0530", zone));
    EXPECT_TRUE(Near(zone, -(5 * 60 + 30) / 1440.0));
    EXPECT_TRUE(TEMLDate::IsTimeZone("gmt", zone));
    EXPECT_EQ(zone, 0);
    // A five-character signed word that is no offset is accepted as 0.
    EXPECT_TRUE(TEMLDate::IsTimeZone("+ab12", zone));
    EXPECT_EQ(zone, 0);
}

// A word holds a time of day or a year where the patterns the reader always
// used find one, anywhere in the word; the patterns are the reference here.
TEST(TEMLDate, TimeAndYearAnywhereInAWordAsThePatternsFindThem)
{
    // The search is not anchored, so 24:00:00 does hold a time: 4:00:00, from its second digit on.
    const QRegularExpression time(QStringLiteral("([0-9]|0[0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"));
    // Without the Unicode property option \d matches ASCII digits alone, so 19 followed by two
    // Arabic-Indic digits is no year.
    const QRegularExpression year(QStringLiteral("(?:19|20)\\d{2}"));
    QStringList words = {"", "1:2:3", "9:59:59", "23:60:00", "x12:30:45y", ":30:45", "1:30:4", "24:00:00",
                         "2019", "1899", "x2001", "201", "19\u0663\u0664", "12:3\u0663:00", "08:15:00+0100"};
    // Few characters, nearly all of them digits or colons, so that random words often come close
    // to a time or a year.
    const QString pool = QStringLiteral("0125699:x\u0663");
    quint32 seed = 99;
    for (int c = 0; c < 3000; ++c) {
        QString word;
        // Lengths run from 0 to 10, around the 7 or 8 characters of a time. The upper bits are
        // used because the low bits of such a generator repeat after short periods; the unsigned
        // product may wrap.
        const int size = int((seed = seed * 1103515245 + 12345) >> 24) % 11;
        for (int i = 0; i < size; ++i)
            word += pool[int((seed = seed * 1103515245 + 12345) >> 16) % pool.size()];
        words << word;
    }
    for (const QString &word : words) {
        EXPECT_EQ(TEMLDate::HasTimeOfDay(word), time.match(word).hasMatch()) << word.toStdString();
        EXPECT_EQ(TEMLDate::HasYear(word), year.match(word).hasMatch()) << word.toStdString();
    }
}
