#include "mime/xMailDate.h"
#include "xDateFormat.h"

#include <QHash>
#include <cmath>

namespace {

struct TZoneEntry {
    const char *Name;
    const char *Offset;
};

const TZoneEntry ZoneTable[] = {
    {"A", "+0100"},     {"ACDT", "+1030"}, {"ACST", "+0930"}, {"ADT", "-0300"},  {"AEDT", "+1100"},
    {"AEST", "+1000"},  {"AKDT", "-0800"}, {"AKST", "-0900"}, {"AST", "-0400"},  {"AWDT", "+0900"},
    {"AWST", "+0800"},  {"B", "+0200"},    {"BST", "+0100"},  {"C", "+0300"},    {"CDT", "-0500"},
    {"CEDT", "+0200"},  {"CEST", "+0200"}, {"CET", "+0100"},  {"CST", "-0600"},  {"CXT", "+0700"},
    {"D", "+0400"},     {"E", "+0500"},    {"EDT", "-0400"},  {"EEDT", "+0300"}, {"EEST", "+0300"},
    {"EET", "+0200"},   {"EST", "-0500"},  {"F", "+0600"},    {"G", "+0700"},    {"GMT", "+0000"},
    {"H", "+0800"},     {"HAA", "-0300"},  {"HAC", "-0500"},  {"HADT", "-0900"}, {"HAE", "-0400"},
    {"HAP", "-0700"},   {"HAR", "-0600"},  {"HAST", "-1000"}, {"HAT", "-0230"},  {"HAY", "-0800"},
    {"HNA", "-0400"},   {"HNC", "-0600"},  {"HNE", "-0500"},  {"HNP", "-0800"},  {"HNR", "-0700"},
    {"HNT", "-0330"},   {"HNY", "-0900"},  {"I", "+0900"},    {"IST", "+0100"},  {"K", "+1000"},
    {"L", "+1100"},     {"M", "+1200"},    {"MDT", "-0600"},  {"MEHSZ", "+0300"}, {"MESZ", "+0200"},
    {"MEZ", "+0100"},   {"MSD", "+0400"},  {"MSK", "+0300"},  {"MST", "-0700"},  {"N", "-0100"},
    {"NDT", "-0230"},   {"NFT", "+1130"},  {"NST", "-0330"},  {"O", "-0200"},    {"P", "-0300"},
    {"PDT", "-0700"},   {"PST", "-0800"},  {"Q", "-0400"},    {"R", "-0500"},    {"S", "-0600"},
    {"T", "-0700"},     {"U", "-0800"},    {"UT", "+0000"},   {"UTC", "+0000"},  {"V", "-0900"},
    {"W", "-1000"},     {"WDT", "+0900"},  {"WEDT", "+0100"}, {"WEST", "+0100"}, {"WET", "+0000"},
    {"WST", "+0900"},   {"X", "-1100"},    {"Y", "-1200"},    {"Z", "+0000"},
};
static_assert(sizeof(ZoneTable) / sizeof(ZoneTable[0]) == 84);

const char *const MonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const DayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

// Looked for by hand: a regular expression match per word was most of the
// time of reading a date, and every row of a list or report reads one.
bool TEMLDate::HasTimeOfDay(const QString &s)
{
    // A digit, ":", minutes 00-59, ":", seconds 00-59 (an hour of two
    // digits ends with a digit too).
    const auto sixty = [](QChar tens, QChar units) { return tens >= u'0' && tens <= u'5' && IsAsciiDigit(units); };
    for (qsizetype j = 1; j + 5 < s.size(); ++j)
        if (s[j] == u':' && IsAsciiDigit(s[j - 1]) && sixty(s[j + 1], s[j + 2]) && s[j + 3] == u':'
            && sixty(s[j + 4], s[j + 5]))
            return true;
    return false;
}

bool TEMLDate::HasYear(const QString &s)
{
    // "19" or "20" and two more digits.
    for (qsizetype i = 0; i + 3 < s.size(); ++i)
        if (((s[i] == u'1' && s[i + 1] == u'9') || (s[i] == u'2' && s[i + 1] == u'0')) && IsAsciiDigit(s[i + 2])
            && IsAsciiDigit(s[i + 3]))
            return true;
    return false;
}

namespace {

bool AllDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A signed decimal integer in the range of 32 bits, as the integer
// conversion of the original reads it.
bool ToInt(const QString &s, int &value)
{
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool IsSeparator(QChar c)
{
    return c == u',' || c == u' ' || c == u'-' || c == u'/' || c == u'.';
}

constexpr qint64 MSecsPerDay = 86400000;
constexpr qint64 UnixEpochJulianDay = 2440588; // 1970-01-01
const QDate BaseDate(1899, 12, 30);

} // namespace

TDateTime DateTimeToTDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const qint64 days = BaseDate.daysTo(d);
    const double frac = double(dt.time().msecsSinceStartOfDay()) / double(MSecsPerDay);
    // Before the base date the fraction counts away from zero.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QDateTime TDateTimeToDateTime(TDateTime value)
{
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    qint64 ms = qint64(std::llround(frac * double(MSecsPerDay)));
    qint64 days = qint64(whole);
    if (ms >= MSecsPerDay) {
        ms -= MSecsPerDay;
        days += value >= 0 ? 1 : -1;
    }
    return QDateTime(BaseDate.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::LocalTime);
}

bool TEMLDate::IsDay(const QString &s, int &day)
{
    if (s.length() < 1 || s.length() > 2)
        return false;
    return ToInt(s, day);
}

bool TEMLDate::IsDayOfWeek(const QString &s)
{
    const QString u = s.toUpper();
    for (const char *name : DayNames)
        if (u == QLatin1String(name))
            return true;
    return false;
}

bool TEMLDate::IsMonth(const QString &s, int &month)
{
    const QString u = s.toUpper();
    for (int i = 0; i < 12; ++i)
        if (u == QLatin1String(MonthNames[i])) {
            month = i + 1;
            return true;
        }
    return false;
}

bool TEMLDate::IsTime(const QString &s, TDateTime &time)
{
    if (!HasTimeOfDay(s))
        return false;
    // The whole word must be a time of day: hours, minutes and seconds.
    const QStringList parts = s.split(u':');
    int h = 0, m = 0, sec = 0;
    if (parts.size() != 3 || !AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2])
        || !ToInt(parts[0], h) || !ToInt(parts[1], m) || !ToInt(parts[2], sec) || h > 23 || m > 59
        || sec > 59)
        throw EMailDateError(QStringLiteral("'%1' is not a valid time").arg(s));
    time = (h * 3600 + m * 60 + sec) / 86400.0;
    return true;
}

bool TEMLDate::IsYear(const QString &s, int &year)
{
    if (!HasYear(s))
        return false;
    if (!ToInt(s, year))
        throw EMailDateError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return true;
}

bool TEMLDate::IsTimeZone(const QString &s, TDateTime &utcOffset)
{
    QString text;
    // Zone names are letters: a signed or numeric word is none of them.
    const bool named = s.isEmpty() || (s[0] != u'+' && s[0] != u'-' && !IsAsciiDigit(s[0]));
    if (named)
        for (const TZoneEntry &z : ZoneTable)
            // Code units are compared one for one: only a name of the
            // word's length can match.
            if (QLatin1String(z.Name).size() == s.size() && s.compare(QLatin1String(z.Name), Qt::CaseInsensitive) == 0) {
                text = QLatin1String(z.Offset);
                break;
            }
    if (text.isEmpty()) {
        if (s.length() != 5 || (s[0] != u'+' && s[0] != u'-'))
            return false;
        text = s;
    }
    if (text.length() == 5 && (text[0] == u'+' || text[0] == u'-') && AllDigits(text.mid(1))) {
        const int hours = text.mid(1, 2).toInt();
        const int minutes = text.mid(3, 2).toInt();
        const int sign = text[0] == u'-' ? -1 : 1;
        utcOffset = sign * (hours * 60 + minutes) / 1440.0;
    } else {
        utcOffset = 0;
    }
    return true;
}

namespace {

// The date of day, month, year, time of day and zone offset, in local
// time; raises EMailDateError for a day that does not exist.
void ComposeDate(int day, int month, int year, TDateTime time, TDateTime zone, TDateTime &date,
                 TDateTime &utcOffset)
{
    const QDate d(year, month, day);
    if (!d.isValid() || year < 1 || year > 9999)
        throw EMailDateError(QStringLiteral("Invalid argument to date encode"));
    // The zone offset may move the time out of the day; the date moves along.
    const qint64 ms = qint64(std::llround((time - zone) * double(MSecsPerDay)));
    // Local time without the library's process-wide lock: the list reads
    // dates on every core.
    const qint64 local = UtcMSecsToLocalMSecs((d.toJulianDay() - UnixEpochJulianDay) * MSecsPerDay + ms);
    const qint64 localDay = local >= 0 ? local / MSecsPerDay : -((-local + MSecsPerDay - 1) / MSecsPerDay);
    date = DateTimeToTDateTime(QDateTime(QDate::fromJulianDay(UnixEpochJulianDay + localDay),
                                         QTime::fromMSecsSinceStartOfDay(int(local - localDay * MSecsPerDay)),
                                         Qt::UTC));
    utcOffset = zone;
}

// The date as nearly every program writes it, "Tue, 5 Mar 2024 08:30:00
// +0100" (the day's name left out or not), read in one pass: the word by
// word reading below takes twenty times as long, and every row of a list
// or report reads a date. Only a text the word reading answers the same
// way is taken; anything else (a zone name or comment, a two-digit year,
// a year or zone that the word reading would take for another year) is
// left to it. False when the text is not of this form.
bool ParseUsualForm(const QString &text, TDateTime &date, TDateTime &utcOffset)
{
    const QChar *p = text.constData(), *const end = p + text.size();
    const auto spaces = [&] {
        const QChar *from = p;
        while (p < end && *p == u' ')
            ++p;
        return p > from;
    };
    const auto digits = [&](int count, int &value) {
        value = 0;
        for (int i = 0; i < count; ++i, ++p) {
            if (p == end || !IsAsciiDigit(*p))
                return false;
            value = value * 10 + (p->unicode() - u'0');
        }
        return true;
    };
    const auto letters = [&](const char *const *names, int count) {
        if (end - p < 3)
            return -1;
        for (int i = 0; i < count; ++i)
            if (p[0] == QLatin1Char(names[i][0]) && p[1].toUpper() == QLatin1Char(names[i][1])
                && p[2].toUpper() == QLatin1Char(names[i][2])) {
                p += 3;
                return i;
            }
        return -1;
    };
    // "19" or "20" and two more digits: the word reading takes such a
    // number for a year wherever it stands.
    const auto yearLike = [](int fourDigits) { return fourDigits / 100 == 19 || fourDigits / 100 == 20; };
    spaces();
    if (end - p >= 4 && p[3] == u',') {
        if (letters(DayNames, 7) < 0)
            return false;
        ++p; // the comma
        if (!spaces())
            return false;
    }
    int day = 0;
    if (!digits(1, day))
        return false;
    if (p < end && IsAsciiDigit(*p))
        day = day * 10 + ((p++)->unicode() - u'0');
    if (!spaces())
        return false;
    const int month = letters(MonthNames, 12) + 1;
    int year = 0, h = 0, m = 0, sec = 0, zone = 0;
    if (month == 0 || !spaces() || !digits(4, year) || !yearLike(year) || !spaces() || !digits(2, h)
        || p == end || *p++ != u':' || !digits(2, m) || p == end || *p++ != u':' || !digits(2, sec) || !spaces()
        || p == end || (*p != u'+' && *p != u'-'))
        return false;
    const int sign = *p++ == u'-' ? -1 : 1;
    if (!digits(4, zone) || yearLike(zone))
        return false;
    spaces();
    if (p != end || day == 0 || h > 23 || m > 59 || sec > 59)
        return false;
    ComposeDate(day, month, year, (h * 3600 + m * 60 + sec) / 86400.0, sign * ((zone / 100) * 60 + zone % 100) / 1440.0,
                date, utcOffset);
    return true;
}

// Returns true with the parsed date when day, month, year and time were all
// found; raises EMailDateError on a conversion error.
bool ParseWords(const QString &text, TDateTime &date, TDateTime &utcOffset)
{
    if (ParseUsualForm(text, date, utcOffset))
        return true;
    int day = 0, month = 0, year = 0;
    bool haveTime = false;
    TDateTime time = 0, zone = 0;
    const int n = text.length();
    int i = 0;
    while (i < n) {
        while (i < n && IsSeparator(text[i]))
            ++i;
        if (i >= n)
            break;
        const int start = i;
        while (i < n && !IsSeparator(text[i]))
            ++i;
        QString word = text.mid(start, i - start);
        // The obsolete year of RFC 5322: two or three digits after the day
        // and the month (00-49 are 2000-2049, 50-999 are 1950-2899).
        if (day != 0 && month != 0 && year == 0 && (word.length() == 2 || word.length() == 3) && AllDigits(word)) {
            const int obsolete = word.toInt();
            year = word.length() == 2 && obsolete < 50 ? 2000 + obsolete : 1900 + obsolete;
            continue;
        }
        if (TEMLDate::IsDay(word, day) || TEMLDate::IsMonth(word, month))
            continue;
        if (TEMLDate::IsTime(word, time)) {
            haveTime = true;
            continue;
        }
        if (TEMLDate::IsYear(word, year))
            continue;
        if (start > 0 && text[start - 1] == u'-')
            word.prepend(u'-');
        TEMLDate::IsTimeZone(word, zone);
    }
    if (!haveTime || day == 0 || month == 0 || year == 0)
        return false;
    ComposeDate(day, month, year, time, zone, date, utcOffset);
    return true;
}

} // namespace

void ParseMailDate(const QString &text, TDateTime &date, TDateTime &utcOffset)
{
    date = DateTimeToTDateTime(QDateTime::currentDateTime());
    utcOffset = 0;
    TDateTime d = 0, z = 0;
    if (ParseWords(text, d, z)) {
        date = d;
        utcOffset = z;
    }
}

bool TryParseMailDate(const QString &text, TDateTime &date, TDateTime &utcOffset)
{
    date = 0;
    utcOffset = 0;
    try {
        TDateTime d = 0, z = 0;
        if (!ParseWords(text, d, z))
            return false;
        date = d;
        utcOffset = z;
        return true;
    } catch (const EMailDateError &) {
        return false;
    }
}
