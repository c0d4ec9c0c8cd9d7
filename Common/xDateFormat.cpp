/*
 * Formats day-number date values by pattern letters, converts them to and from QDateTime, and
 * turns UTC milliseconds into local ones. Split takes a value apart once, and Format walks the
 * pattern from left to right, appending to one output text and calling itself for letters that
 * stand for a whole format of the settings. The process-wide settings are a static object built
 * from the system locale at first use and handed out by reference without a lock. The local time
 * part stands apart: each thread keeps its own list of spans with one zone offset, so it shares no
 * state with the formatting.
 */
#include "xDateFormat.h"
#include <climits>
#include <ctime>
#include <vector>

#include <QLocale>
#include <cmath>

namespace {

const QDate KDateBase(1899, 12, 30);

// Turns a Qt date/time pattern into the pattern letters used here.
QString FromQtPattern(const QString &qt)
{
    // Qt writes the month as M and the minute as m, while Format takes m for the month and n for
    // the minute: "dd.MM.yyyy HH:mm" becomes "dd.mm.yyyy hh:nn". Whether "hh" counts to 12 or 24
    // is left to the am/pm part.
    QString out;
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == u'\'') { // quoted literal stays quoted
            // Without a closing quote the literal runs to the end of the pattern. Otherwise i
            // stops on the closing quote, and the loop's own step passes it.
            const qsizetype end = qt.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? qt.size() : end;
            out += u'"' + qt.mid(i + 1, stop - i - 1) + u'"';
            i = stop;
        } else if (c == u'M')
            out += u'm';
        else if (c == u'm')
            out += u'n';
        else if (c == u'H')
            out += u'h';
        else if (c == u'a' || c == u'A') {
            // "AP", "ap" and a single "a" all become "ampm", for which Format takes the texts of
            // the settings.
            if (i + 1 < qt.size() && (qt[i + 1] == u'p' || qt[i + 1] == u'P'))
                ++i;
            out += QStringLiteral("ampm");
        } else if (c == u't') // time zone: not part of these patterns
            continue;
        else
            out += c;
    }
    // A dropped time zone letter leaves the blank before it: "HH:mm:ss t" would end in a space
    // without this.
    return out.trimmed();
}

// The first character that is no letter, blank or double quote: "dd.mm.yyyy" gives ".". A pattern
// without one gives the fallback.
QChar FirstSeparator(const QString &pattern, QChar fallback)
{
    for (QChar c : pattern)
        if (!c.isLetter() && !c.isSpace() && c != u'"')
            return c;
    return fallback;
}

// Clock parts lie in their normal ranges (Hour 0 to 23). Nested formats get the same parts, so a
// value is split once per call.
struct TParts
{
    QDate Date;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

TParts Split(TDateTime value)
{
    // The whole part counts days from the base date and the fraction counts forward from midnight,
    // also for negative values: -1.25 is 06:00 on 1899-12-29, one day before the base. That is why
    // negative values are truncated and not floored.
    TParts p;
    double day = std::floor(value);
    double frac = std::fabs(value - std::trunc(value));
    if (value < 0)
        day = std::trunc(value);
    qint64 ms = std::llround(frac * 86400000.0);
    // Rounding to milliseconds can fill the day: 45000.9999999999 rounds to 86400000 ms, which has
    // no clock time and becomes 00:00 of day 45001.
    if (ms >= 86400000) {
        ms = 0;
        day += value < 0 ? -1 : 1;
    }
    p.Date = KDateBase.addDays(static_cast<qint64>(day));
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MSec = static_cast<int>(ms % 1000);
    return p;
}

QString Pad(int v, int width) { return QString::number(v).rightJustified(width, u'0'); }

// Appends v in decimal, with zeros before it up to width: Pad and
// QString::number without a string of their own (every date cell of a
// report is formatted here).
void AppendNumber(QString &out, int v, int width = 1)
{
    // The digit loop below needs v >= 0, since v % 10 of a negative number is negative and would
    // give characters before "0".
    if (v < 0) {
        out += width > 1 ? Pad(v, width) : QString::number(v);
        return;
    }
    // Room for the ten digits of the largest int. They are made last digit first and appended in
    // reverse; the do loop runs once for 0, which gives "0".
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int k = n; k < width; ++k)
        out += u'0';
    while (n > 0)
        out += QChar(digits[--n]);
}

bool StartsWithCI(const QString &s, qsizetype at, QLatin1StringView what)
{
    return QStringView(s).mid(at).startsWith(what, Qt::CaseInsensitive);
}

// Appends the value to out by the pattern. Letters count in either case, and a run of equal
// letters picks the form ("d", "dd", "ddd").
void Format(QString &out, const QString &fmt, const TParts &p, TDateTime value,
            const TFormatSettings &fs, int depth)
{
    // A short date format may itself hold "c" or "ddddd" and so lead back to itself; the third
    // nested level adds nothing, which ends the recursion.
    if (depth > 2)
        return;
    // A 12-hour clock when the pattern has an am/pm part (each begins with
    // an "a"; only "a" and "A" fold to it).
    const bool hasA = fmt.contains(u'a', Qt::CaseInsensitive);
    // Decided for this pattern alone: at 15:00 "hh:nn am/pm" gives "03:00 pm", and "hh:nn" gives
    // "15:00" even when nested in a pattern that has an am/pm part. hasA spares the three searches
    // for patterns without an "a".
    const bool twelve = hasA
                        && (fmt.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
                            || fmt.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
                            || fmt.contains(QLatin1String("ampm"), Qt::CaseInsensitive));
    bool afterHour = false;
    qsizetype i = 0;
    const qsizetype n = fmt.size();
    // Length of the run of c from position i, in either case; c must be lower case.
    auto run = [&](QChar c) {
        qsizetype k = 0;
        while (i + k < n && fmt[i + k].toLower() == c)
            ++k;
        return k;
    };
    while (i < n) {
        const QChar c = fmt[i];
        const QChar lc = c.toLower();
        // Quoted text goes out as it stands, up to the same kind of quote or the end of the
        // pattern. It does not touch afterHour.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = fmt.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += fmt.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc != u'a') {
            // None of the am/pm parts below.
        } else if (StartsWithCI(fmt, i, QLatin1StringView("am/pm"))) {
            out += p.Hour < 12 ? (fmt[i].isUpper() ? QStringLiteral("AM") : QStringLiteral("am"))
                               : (fmt[i].isUpper() ? QStringLiteral("PM") : QStringLiteral("pm"));
            i += 5;
            continue;
        } else if (StartsWithCI(fmt, i, QLatin1StringView("a/p"))) {
            const QChar ch = p.Hour < 12 ? u'a' : u'p';
            out += fmt[i].isUpper() ? ch.toUpper() : ch;
            i += 3;
            continue;
        } else if (StartsWithCI(fmt, i, QLatin1StringView("ampm"))) {
            out += p.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
            continue;
        }
        if (c == u'/') {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == u':') {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        // At least 1, since the character at i matches itself, so the branches below move i
        // forward.
        const qsizetype k = run(lc);
        // "m" right after an hour (other letters in between reset this,
        // separators and blanks do not) is the minute.
        const bool minute = afterHour;
        // Read before it is set: in "h:m:m" the first m is the minute and, being a letter, clears
        // the flag, so the second m is the month.
        if (c.isLetter())
            afterHour = lc == u'h';
        if (lc == u'd') {
            // Qt numbers Sunday 7, and 7 % 7 is 0, the first name in the lists. value() gives an
            // empty text when a list has no such entry.
            if (k == 1) AppendNumber(out, p.Date.day());
            else if (k == 2) AppendNumber(out, p.Date.day(), 2);
            else if (k == 3) out += fs.ShortDayNames.value(p.Date.dayOfWeek() % 7);
            else if (k == 4) out += fs.LongDayNames.value(p.Date.dayOfWeek() % 7);
            else if (k == 5) Format(out, fs.ShortDateFormat, p, value, fs, depth + 1);
            else Format(out, fs.LongDateFormat, p, value, fs, depth + 1);
            // Six letters at most belong to one part: "dddddddd" is the long date followed by
            // "dd".
            i += qMin<qsizetype>(k, 6);
        } else if (lc == u'm') {
            // Three or more letters are a month name even after an hour.
            if (minute && k <= 2)
                AppendNumber(out, p.Minute, k == 1 ? 1 : 2);
            else if (k == 1) AppendNumber(out, p.Date.month());
            else if (k == 2) AppendNumber(out, p.Date.month(), 2);
            else if (k == 3) out += fs.ShortMonthNames.value(p.Date.month() - 1);
            else out += fs.LongMonthNames.value(p.Date.month() - 1);
            i += qMin<qsizetype>(k, 4);
        } else if (lc == u'y') {
            // Up to two letters give the last two digits (2024 as "24", 2005 as "05"), more give
            // at least four; the whole run is used up.
            AppendNumber(out, k <= 2 ? p.Date.year() % 100 : p.Date.year(), k <= 2 ? 2 : 4);
            i += k;
        } else if (lc == u'h') {
            int h = p.Hour;
            if (twelve) {
                // 0 and 12 both show as 12, and 13 as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            AppendNumber(out, h, k == 1 ? 1 : 2);
            i += qMin<qsizetype>(k, 2);
        } else if (lc == u'n') {
            AppendNumber(out, p.Minute, k == 1 ? 1 : 2);
            i += qMin<qsizetype>(k, 2);
        } else if (lc == u's') {
            AppendNumber(out, p.Second, k == 1 ? 1 : 2);
            i += qMin<qsizetype>(k, 2);
        } else if (lc == u'z') {
            // 7 ms is "7" for "z" or "zz" and "007" for "zzz".
            AppendNumber(out, p.MSec, k < 3 ? 1 : 3);
            i += qMin<qsizetype>(k, 3);
        } else if (lc == u't') {
            Format(out, k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, value, fs, depth + 1);
            i += qMin<qsizetype>(k, 2);
        } else if (lc == u'c') {
            Format(out, fs.ShortDateFormat, p, value, fs, depth + 1);
            // A value at exactly midnight shows its date alone, with no time after it.
            if (value != std::trunc(value)) {
                out += u' ';
                Format(out, fs.LongTimeFormat, p, value, fs, depth + 1);
            }
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
}

} // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale &locale)
{
    TFormatSettings fs;
    // The separator is found before it is replaced: "dd.mm.yy" gives DateSeparator "." and the
    // stored format "dd/mm/yy". Format then writes the separator of the settings wherever "/"
    // stands, so changing that one field changes the dates.
    QString shortDate = FromQtPattern(locale.dateFormat(QLocale::ShortFormat));
    const QChar dateSep = FirstSeparator(shortDate, u'/');
    fs.DateSeparator = dateSep;
    fs.ShortDateFormat = shortDate.replace(dateSep, u'/');
    fs.LongDateFormat = FromQtPattern(locale.dateFormat(QLocale::LongFormat));
    QString longTime = FromQtPattern(locale.timeFormat(QLocale::LongFormat));
    const QChar timeSep = FirstSeparator(longTime, u':');
    fs.TimeSeparator = timeSep;
    fs.LongTimeFormat = longTime.replace(timeSep, u':');
    // Uses the separator found in the long time format, so both time formats share one
    // TimeSeparator.
    fs.ShortTimeFormat = FromQtPattern(locale.timeFormat(QLocale::ShortFormat)).replace(timeSep, u':');
    if (!locale.amText().isEmpty())
        fs.TimeAMString = locale.amText();
    if (!locale.pmText().isEmpty())
        fs.TimePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) { // Sunday is 7 in Qt
        fs.ShortDayNames << locale.dayName(d == 0 ? 7 : d, QLocale::ShortFormat);
        fs.LongDayNames << locale.dayName(d == 0 ? 7 : d, QLocale::LongFormat);
    }
    return fs;
}

TFormatSettings &FormatSettings()
{
    // Built once, even when several threads come here first. Changes made through the reference
    // show in later calls of the FormatDateTime that takes no settings.
    static TFormatSettings settings = TFormatSettings::FromLocale(QLocale::system());
    return settings;
}

QString FormatDateTime(const QString &Format, TDateTime Value)
{
    return FormatDateTime(Format, Value, FormatSettings());
}

QString FormatDateTime(const QString &Fmt, TDateTime Value, const TFormatSettings &Settings)
{
    QString out;
    Format(out, Fmt.isEmpty() ? QStringLiteral("c") : Fmt, Split(Value), Value, Settings, 0);
    return out;
}

TDateTime DateTimeFromQDateTime(const QDateTime &Value)
{
    // An invalid date-time gives 0, the same number as midnight of 1899-12-30.
    if (!Value.isValid())
        return 0;
    const double days = static_cast<double>(KDateBase.daysTo(Value.date()));
    const double frac = Value.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the base date the fraction is subtracted, the reverse of Split: 1899-12-29 06:00 is
    // -1 - 0.25 = -1.25.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime QDateTimeFromDateTime(TDateTime Value)
{
    const TParts p = Split(Value);
    return QDateTime(p.Date, QTime(p.Hour, p.Minute, p.Second, p.MSec));
}

TDateTime Now() { return DateTimeFromQDateTime(QDateTime::currentDateTime()); }

// ---------------------------------------------------------------- local time

namespace {

// The instants Qt converts with the system's localtime_r; before and after
// them it has rules of its own, which it keeps.
constexpr qint64 SystemRangeEnd = qint64(2145916799) * 1000; // 2037-12-31 23:59:59 UTC

// Seconds east of UTC at that instant, daylight saving included; LONG_MIN stands for failure.
long SystemOffset(qint64 secs)
{
    const time_t t = time_t(secs);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return LONG_MIN;
    return local.tm_gmtoff;
}

// Spans of seconds [From, To] in which the zone offset stays the same, met
// by this thread. A zone changes its offset at most once a day, so a span
// found by steps of a day and then narrowed to the second is exact.
class TOffsetSpans
{
public:
    // secs must lie between 0 and the end of the system range, which the caller checks. An instant
    // outside the known spans costs a search that adds a new one.
    bool Find(qint64 secs, long &offset)
    {
        for (size_t i = 0; i < FSpans.size(); ++i) {
            if (secs >= FSpans[i].From && secs <= FSpans[i].To) {
                offset = FSpans[i].Offset;
                if (i > 0)
                    std::swap(FSpans[i], FSpans[0]); // the last hit first
                return true;
            }
        }
        offset = SystemOffset(secs);
        if (offset == LONG_MIN)
            return false;
        const qint64 day = 86400, reach = 200 * day, last = SystemRangeEnd / 1000;
        qint64 from = secs, to = secs;
        // from stays an instant with the wanted offset throughout. It goes back a day at a time,
        // for 200 days at most and never before 1970, so a span may end before the offset really
        // changes.
        while (secs - from < reach && from - day >= 0) {
            if (SystemOffset(from - day) != offset) {
                // The change lies within that day: narrowed to its second.
                qint64 other = from - day;
                // Halving keeps from inside the span and other outside it; when they are one
                // second apart, from is the first second of the span. A day takes about 17
                // halvings.
                while (from - other > 1) {
                    const qint64 mid = other + (from - other) / 2;
                    (SystemOffset(mid) == offset ? from : other) = mid;
                }
                break;
            }
            from -= day;
        }
        while (to - secs < reach && to + day <= last) {
            if (SystemOffset(to + day) != offset) {
                qint64 other = to + day;
                while (other - to > 1) {
                    const qint64 mid = to + (other - to) / 2;
                    (SystemOffset(mid) == offset ? to : other) = mid;
                }
                break;
            }
            to += day;
        }
        // At 64 spans the one at the end goes, which keeps the linear search above short.
        if (FSpans.size() >= 64)
            FSpans.pop_back();
        FSpans.insert(FSpans.begin(), TSpan{from, to, offset});
        return true;
    }

private:
    struct TSpan
    {
        qint64 From, To;
        long Offset;
    };
    std::vector<TSpan> FSpans;
};

} // namespace

qint64 UtcMSecsToLocalMSecs(qint64 utcMSecs)
{
    // Inside the range only the offset is added, so the milliseconds stay as they are: two hours
    // east of UTC, 1000 becomes 7201000.
    if (utcMSecs >= 0 && utcMSecs <= SystemRangeEnd) {
        thread_local TOffsetSpans spans;
        long offset = 0;
        if (spans.Find(utcMSecs / 1000, offset))
            return utcMSecs + qint64(offset) * 1000;
    }
    // Qt's local clock reading is taken as if it were UTC, which gives the same kind of number as
    // the branch above.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::UTC).toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}
