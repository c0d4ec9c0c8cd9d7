#include "xDateFormat.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <QRandomGenerator>
#include <ctime>
#include <thread>
#include <vector>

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

// Numbers are written with their zeros before them up to the letters'
// count, never cut, at the edges of their ranges; a year before 1 keeps the
// form it always had (its sign among the zeros).
TEST(FormatDateTime, NumberWidths)
{
    const TFormatSettings fs = English();
    const auto at = [](QDate date, QTime time) { return DateTimeFromQDateTime(QDateTime(date, time)); };
    const struct
    {
        TDateTime Value;
        const char *Format, *Expected;
    } cases[] = {
        {at(QDate(7, 1, 2), QTime(0, 0, 0, 7)), "yy yyyy m mm d dd", "07 0007 1 01 2 02"},
        {at(QDate(7, 1, 2), QTime(0, 0, 0, 7)), "h hh n nn s ss z zz zzz", "0 00 0 00 0 00 7 7 007"},
        {at(QDate(2024, 12, 31), QTime(0, 5, 9, 0)), "h:nn am/pm|hh:nn AM/PM|h A/P", "12:05 am|12:05 AM|12 A"},
        {at(QDate(2024, 12, 31), QTime(23, 59, 59, 999)), "hh:nn:ss.zzz dd/mm/yyyy", "23:59:59.999 31/12/2024"},
        {at(QDate(12345, 6, 7), QTime(12, 0)), "yyyy yy", "12345 45"},
        {at(QDate(-44, 3, 15), QTime(12, 0)), "yyyy yy d", "0-44 -44 15"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Format), c.Value, fs), QString::fromUtf8(c.Expected)) << c.Format;
}

TEST(FormatDateTime, RoundTripsThroughQDateTime)
{
    const QDateTime qt(QDate(1999, 12, 31), QTime(23, 59, 59, 500));
    const TDateTime v = DateTimeFromQDateTime(qt);
    EXPECT_EQ(static_cast<int>(v), 36525);
    EXPECT_EQ(QDateTimeFromDateTime(v), qt);
    EXPECT_EQ(QDateTimeFromDateTime(0).date(), QDate(1899, 12, 30));
}

// The local time of an instant is the library's own answer in zones with
// daylight saving (whole and half hours), at and around every change, before
// 1970 and after 2037, computed on a thread of its own as each worker does.
TEST(UtcMSecsToLocalMSecs, AnswersAsTheLibraryDoes)
{
    const QByteArray saved = qgetenv("TZ");
    for (const char *zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                             "EST5EDT,M3.2.0,M11.1.0", "Europe/Berlin"}) {
        qputenv("TZ", zone);
        tzset();
        std::vector<qint64> instants;
        QRandomGenerator rng(7);
        for (int i = 0; i < 4000; ++i)
            instants.push_back(qint64(rng.bounded(2800000000.0)) * 1000 - qint64(400000000) * 1000 + rng.bounded(1000));
        // Every second around the changes of 2021, and the ends of the range.
        for (qint64 s = QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch(),
                    end = s + 366 * 86400; s < end; s += 1800)
            for (qint64 d : {-1, 0, 1})
                instants.push_back((s + d) * 1000);
        for (qint64 ms : {qint64(0), qint64(-1), qint64(2145916799000), qint64(2145916800000)})
            instants.push_back(ms);
        std::vector<qint64> ours;
        std::thread worker([&] {
            for (qint64 ms : instants)
                ours.push_back(UtcMSecsToLocalMSecs(ms));
        });
        worker.join();
        for (size_t i = 0; i < instants.size(); ++i) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(instants[i], Qt::UTC).toLocalTime();
            ASSERT_EQ(ours[i], QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch())
                << zone << " at " << instants[i];
        }
    }
    qputenv("TZ", saved);
    tzset();
}
