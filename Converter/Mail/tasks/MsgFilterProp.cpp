/*
 * Turns the filter's conditions into a one-line text and back, and reads dates typed by people.
 * SetCmd splits the text into items and passes the date items to ReadLocaleDateTime, which tries a
 * list of locale formats until one fits.
 */
#include "tasks/MsgFilterProp.h"
#include "xDateFormat.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

QString TMsgFilterProperties::Cmd() const
{
    if (!FEnabled)
        return QString();
    QString out;
    auto add = [&out](const char *Name, const QString &Value) {
        if (!Value.isEmpty())
            out += QLatin1String(Name) + u'=' + Value + u',';
    };
    add("sender", FSender);
    add("rcpt", FRecipient);
    add("subject", FSubject);
    add("body", FBody);
    if (FAttachments != mfaAll)
        add("attach", FAttachments == mfaInclude ? QStringLiteral("include") : QStringLiteral("exclude"));
    // Removes the comma after the last item; with no conditions set there is nothing to remove and
    // the result stays empty.
    out.chop(1);
    return out;
}

void TMsgFilterProperties::SetCmd(const QString &Value)
{
    FEnabled = !Value.trimmed().isEmpty();
    // A blank text only switches the filter off; the conditions stay as they were.
    if (!FEnabled)
        return;
    for (const QString &item : Value.split(u',')) {
        // Only the first "=" separates, so "subject=a=b" gives the value "a=b". Items with an
        // unknown name are ignored.
        const qsizetype eq = item.indexOf(u'=');
        const QString name = (eq < 0 ? item : item.left(eq)).toLower();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (name == u"sender")
            FSender = value;
        else if (name == u"rcpt")
            FRecipient = value;
        else if (name == u"subject")
            FSubject = value;
        else if (name == u"body")
            FBody = value;
        else if (name == u"attach") {
            // The order must match TMsgFilterAttachments, because the index is cast to it:
            // "exclude" is 2, mfaExclude. Any other word leaves the field unchanged.
            const char *names[] = {"all", "include", "exclude"};
            for (int i = 0; i < 3; ++i)
                if (value.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
                    FAttachments = TMsgFilterAttachments(i);
        } else if (name == u"from")
            FFromDate = ReadLocaleDateTime(value);
        else if (name == u"to")
            FToDate = ReadLocaleDateTime(value);
    }
}

TDateTime ReadLocaleDateTime(const QString &Text)
{
    const QString text = Text.trimmed();
    if (text.isEmpty())
        return 0;
    // The first format that fits wins, so the user's locale settles the order of day and month in
    // a text like 03/04/2024.
    for (const QLocale &locale : {QLocale(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QStringList formats;
        for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
            formats << locale.dateTimeFormat(type) << locale.dateFormat(type);
            // People write four-digit years where the locale's short form
            // has two.
            if (!locale.dateFormat(type).contains(QLatin1String("yyyy")))
                formats << QString(locale.dateTimeFormat(type)).replace(QLatin1String("yy"), QLatin1String("yyyy"))
                        << QString(locale.dateFormat(type)).replace(QLatin1String("yy"), QLatin1String("yyyy"));
        }
        for (const QString &format : formats) {
            QDateTime value = locale.toDateTime(text, format);
            if (!value.isValid()) {
                // A date without a time becomes the start of that day.
                const QDate date = locale.toDate(text, format);
                if (date.isValid())
                    value = date.startOfDay();
            }
            if (value.isValid())
                return DateTimeFromQDateTime(value);
        }
    }
    return 0;
}
