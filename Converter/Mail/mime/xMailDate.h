#pragma once
// Tolerant parser of mail dates ("Date" and "Received" headers): the text is
// cut into words and each word is recognised by its shape (day, month name,
// time of day, year, zone name or numeric offset) wherever it stands.
#include "Exceptions.h"
#include "model/MailMsgIntf.h"
#include <QDateTime>
#include <QString>

// A word or date that cannot be converted (a time or year word with other
// characters around it, an impossible date).
class EMailDateError : public Exception
{
public:
    using Exception::Exception;
};

// Date is local time; UTCOffset the zone offset in days (positive east of
// Greenwich), 0 when none was found. Without a day, month, year and time the
// result is the current local time with offset 0. Raises EMailDateError (after
// setting Date to the current time and UTCOffset to 0) on a conversion error.
void ParseMailDate(const QString &text, TDateTime &date, TDateTime &utcOffset);
// Like ParseMailDate, but answers false (date 0) instead of the current time
// when the text holds no complete date, and instead of raising.
bool TryParseMailDate(const QString &text, TDateTime &date, TDateTime &utcOffset);

class TEMLDate
{
public:
    static bool IsDay(const QString &s, int &day);
    static bool IsDayOfWeek(const QString &s);
    static bool IsMonth(const QString &s, int &month);
    static bool IsTime(const QString &s, TDateTime &time);
    static bool IsYear(const QString &s, int &year);
    static bool IsTimeZone(const QString &s, TDateTime &utcOffset);
    // Whether a word holds, anywhere in it, what a time of day is read from
    // (h:mm:ss or hh:mm:ss) or what a year is (19xx or 20xx).
    static bool HasTimeOfDay(const QString &s);
    static bool HasYear(const QString &s);
};

// Conversions between TDateTime (days since 1899-12-30, time as fraction)
// and QDateTime in local time.
TDateTime DateTimeToTDateTime(const QDateTime &dt);
QDateTime TDateTimeToDateTime(TDateTime value);
