/*
 * Splits RTF control words into name and number, maps symbols and special words to characters, and
 * collects 8-bit text until its code page is known. The callers own the position in the text and
 * decide when pending bytes are taken.
 */
#include "outlook/RtfLex.h"

#include "text/CharsetConv.h"

namespace {

bool IsAsciiLetter(QChar c)
{
    return (c.unicode() >= 'a' && c.unicode() <= 'z') || (c.unicode() >= 'A' && c.unicode() <= 'Z');
}

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

// For "\fs24 x" with the backslash at 0, the word is "fs", the parameter 24 and the result 6, the
// position of the x. Word is a view into text, so it is valid only while that string stays
// unchanged.
qsizetype ReadRtfControlWord(const QString &text, qsizetype at, TRtfControlWord &word)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    const qsizetype from = i;
    while (i < n && i - from < 32 && IsAsciiLetter(text[i]))
        ++i;
    word.Word = QStringView(text).mid(from, i - from);
    const qsizetype num = i;
    // A minus belongs to the number only if a digit follows; otherwise it stays in the text.
    if (i + 1 < n && text[i] == QLatin1Char('-') && IsAsciiDigit(text[i + 1]))
        ++i;
    const qsizetype digits = i;
    while (i < n && i - digits < 11 && IsAsciiDigit(text[i]))
        ++i;
    word.HasParam = i > digits;
    // At most 11 digits are read, which fit in 64 bits, and the clamp then brings them into int
    // range.
    word.Param = word.HasParam ? int(qBound<qint64>(-2147483647LL, QStringView(text).mid(num, i - num).toLongLong(),
                                                    2147483647LL))
                               : 0;
    if (i < n && text[i] == QLatin1Char(' '))
        ++i;
    return i;
}

char16_t RtfSymbolChar(QChar symbol)
{
    switch (symbol.unicode()) {
    case '~':
        return 0x00A0; // a non-breaking space
    case '_':
        return 0x2011; // a non-breaking hyphen
    default:
        return 0; // an optional hyphen (\-), a formula (\|) and the like show nothing
    }
}

char16_t RtfWordChar(QStringView word)
{
    static const struct
    {
        const char *Word;
        char16_t Char;
    } specials[] = {
        {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
        {"enspace", 0x2002}, {"qmspace", 0x2005},
    };
    for (const auto &sp : specials)
        if (word == QLatin1String(sp.Word))
            return sp.Char;
    return 0;
}

// Nothing is added on false, so the caller can flush and write the character itself in the right
// order.
bool TRtfPendingText::AddChar(QChar c)
{
    const int b = AnsiByte(c.unicode());
    if (b < 0)
        return false;
    FBytes.append(static_cast<char>(b));
    return true;
}

QString TRtfPendingText::Take(int codePage)
{
    if (FBytes.isEmpty())
        return QString();
    const QString text = codePage > 0 ? DecodeCodePageLenient(FBytes, codePage) : AnsiToString(FBytes);
    FBytes.clear();
    return text;
}
