#pragma once
// Text and date routines that the contact and calendar readers share: the
// bytes of a file are turned into text once and split at CR LF, LF or CR;
// dates are encoded as TDateTime with the checks of a calendar.
#include <QByteArray>
#include <QString>
#include <QStringList>

using TDateTime = double;

// A byte-order mark (UTF-8, UTF-16 LE/BE) selects the encoding; without one,
// 7-bit text with ISO-2022 escapes in that charset, text that is valid UTF-8
// as UTF-8, anything else in the system's 8-bit code page.
QString DecodeTextBytes(const QByteArray &data);

// A file's text as DecodeTextBytes reads it, and whether it was read in the
// 8-bit code page, where every character stands for one byte of the file:
// the bytes of a value can then be had back (StringToAnsi) and read in the
// charset its property names. The file is one of folded lines (a card, a
// calendar): its charset is chosen for its unfolded text, so a writer that
// folds inside a UTF-8 character leaves a UTF-8 file.
struct TTextFileText
{
    QString Text;
    bool EightBit = false;
};
TTextFileText DecodeTextFile(const QByteArray &data);

// Whether the bytes, after an optional UTF-8 byte-order mark, are valid UTF-8.
bool IsValidUtf8(const QByteArray &data);

// The lines of a text; CR LF, LF and CR each end a line, and a last line
// without an end is kept. An empty text has no lines.
QStringList SplitTextLines(const QString &text);

// TDateTime of a date (days since 1899-12-30) or of a time of day (the
// fraction of a day); false, with 0, for an impossible date or time. Year 0
// does not exist and is refused.
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &result);

// Quoted-printable (RFC 2045) into bytes: "=XX" is a byte, a "=" that ends
// the text is a soft break, any other "=" stays as it is.
QByteArray DecodeQuotedPrintable(const QByteArray &in);
// The end of a property line's head: its first ":" outside double quotes
// (a quoted parameter value may hold one), or -1.
qsizetype PropertyHeadEnd(const QString &line);
// The value of "CHARSET=" in a property head, up to the next ";" or the end;
// empty when there is none.
QString CharsetOfHead(const QString &head);
// The first charset that a CHARSET parameter of the lines names and this
// system knows; empty when none does. A writer that labels some values of
// a card or calendar wrote its other values in the same charset.
QString DeclaredCharset(const QStringList &lines);
// Bytes of a property value as text: in the named charset when it is known,
// else in the ISO-2022 charset whose escapes they carry, else as UTF-8 when
// they are valid UTF-8, else in the fallback charset (the file's declared
// one) when it is known, else in the system's 8-bit code page.
QString DecodeCharsetBytes(const QByteArray &bytes, const QString &charset, const QString &fallback = QString());
// The bytes of a value of a file's text (TTextFileText): the file's own
// bytes when it was read as 8-bit, else the text in UTF-8.
QByteArray TextValueBytes(const QString &value, bool eightBit);
// A value written without quoted-printable: its bytes read in the charset
// its CHARSET parameter names, or, without one, as DecodeCharsetBytes reads
// them with the file's declared charset as fallback, when the file was read
// as 8-bit (a file of UTF-8 or UTF-16 was written in that, whatever the
// label says); else the value as it stands.
QString RawCharsetValue(const QString &value, const QString &charset, bool eightBit, const QString &fallback = QString());

// Unfolding (RFC 2425, RFC 5545): a line that begins with a blank or TAB
// goes on the line before it without its line break and that one blank;
// further blanks are the text's own. Writers of every version fold so, also
// inside words.
QString UnfoldedPart(const QString &continuation);

// Escapes of the text values of contact and calendar files. vCard 3.0 and
// 4.0 and iCalendar 2.0 (RFC 6350, RFC 5545) escape "\\", "\;" and "\,"
// (some writers also "\:") and write a line break as "\n" or "\N"; vCard
// 2.1 and vCalendar 1.0 escape only ";". Full chooses the first set.
//
// Splits at the separators that no backslash escapes (and, with Quotes, no
// double quotes enclose); the pieces keep their escapes.
QStringList SplitTextValue(const QString &value, QChar separator, bool quotes = false);
// The text of a value with its escapes resolved; a line break becomes CR LF.
// A backslash before any other character stays.
QString UnescapeTextValue(const QString &value, bool full);
QStringList UnescapeTextValues(const QStringList &pieces, bool full);
// A text written as a value that reads back as itself with
// UnescapeTextValue (a line break written as "\n" when Full).
QString EscapeTextValue(const QString &text, bool full);
