#pragma once
// Date-time values as days since 1899-12-30 (the fraction is the time of
// day) and their formatting by the classic pattern letters (d m y h n s z,
// t, c, am/pm, "/" and ":" for the separators, quoted literals). The
// process-wide format settings come from the user's locale at first use.
#include <QDateTime>
#include <QString>
#include <QStringList>

using TDateTime = double;

struct TFormatSettings
{
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QStringList ShortMonthNames, LongMonthNames; // 12 each, January first
    QStringList ShortDayNames, LongDayNames;     // 7 each, Sunday first

    // Settings of a locale, its Qt patterns turned into pattern letters.
    static TFormatSettings FromLocale(const QLocale &locale);
};

// The process-wide settings (made from the system locale on first use).
TFormatSettings &FormatSettings();

QString FormatDateTime(const QString &Format, TDateTime Value);
QString FormatDateTime(const QString &Format, TDateTime Value, const TFormatSettings &Settings);

TDateTime DateTimeFromQDateTime(const QDateTime &Value);
QDateTime QDateTimeFromDateTime(TDateTime Value);
TDateTime Now();

// The local time of a UTC instant, both as milliseconds since 1970-01-01
// 00:00 (the local value counted as if it were UTC): what
// QDateTime::toLocalTime gives, without its process-wide lock for the
// instants the system's own conversion covers. Each thread keeps the spans of
// one zone offset it has met, so most calls take no lock at all.
qint64 UtcMSecsToLocalMSecs(qint64 utcMSecs);
