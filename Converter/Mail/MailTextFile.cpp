/*
 * Decodes the bytes of a text file, splits text into lines and turns calendar values into
 * TDateTime numbers. Decoding trusts a byte-order mark first, then strict UTF-8 validity, and
 * falls back to the 8-bit code page.
 */
#include "MailTextFile.h"

#include "CharsetConv.h"

#include <QDate>
#include <QStringDecoder>

bool IsValidUtf8(const QByteArray &data)
{
    QByteArrayView view(data);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString text = dec.decode(view); // the decoding runs when the result is taken
    (void)text;
    return !dec.hasError();
}

QString DecodeTextBytes(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.constData() + 3, data.size() - 3);
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder dec(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return dec.decode(QByteArrayView(data).sliced(2));
    }
    if (IsValidUtf8(data))
        return QString::fromUtf8(data);
    return AnsiToString(data);
}

QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one line end, while a lone CR or LF is one by itself: "a\r\n\nb" gives
        // "a", "" and "b".
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    result = 0;
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    // Days count from 30 December 1899, so 1 January 1900 is 2. Day zero itself gives 0, hence
    // only the return value tells failure.
    result = TDateTime(QDate(1899, 12, 30).daysTo(QDate(year, month, day)));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result)
{
    result = 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The time is a fraction of a day: 18:00 is 64800000 / 86400000 = 0.75.
    result = (((hour * 60 + minute) * 60 + second) * 1000.0 + msec) / 86400000.0;
    return true;
}
