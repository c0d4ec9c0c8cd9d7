#pragma once
// The program's one charset service: every conversion between bytes in a
// code page or charset and text goes through here. Qt 6.4 decodes only
// UTF-8, UTF-16/32 and Latin-1 itself, while mail and settings files carry
// Windows code pages (1252, 1251, 936, ...) and MIME charset names, so the
// conversions run on glibc iconv; windows-1252, the legacy 8-bit code page,
// runs on its own table.
//
// Converters are opened once per charset and thread and kept (each thread
// holds its own, so no converter is shared and no lock is taken), and are
// reset to their initial state before every use. Opening a converter takes
// glibc's process-wide converter lock and may load its module again, which
// is what made decoding slow before.
#include <QByteArray>
#include <QString>

// ---------------------------------------------------------------- windows-1252

// Bytes in windows-1252 as text. The five codes the page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same number,
// so that any byte string survives the trip to text and back.
QString AnsiToString(const QByteArray &bytes);
// Text in windows-1252, one byte per UTF-16 unit: a unit the page cannot
// hold becomes '?'.
QByteArray StringToAnsi(const QString &text);
// The windows-1252 byte of a UTF-16 unit (0..255), or -1 when it has none.
int AnsiByte(char16_t c);
// Whether StringToAnsi keeps c.
bool IsAnsiChar(char16_t c);
// Whether every byte is below 128 (eight bytes at a time).
bool IsAsciiBytes(QByteArrayView bytes);

// ---------------------------------------------------------------- names

// The iconv name of a Windows code page number ("CP1252", "UTF-8",
// "ISO-8859-2", ...); empty when this system cannot convert it.
QByteArray CodePageCharsetName(int codePage);

// The iconv name of a charset label as mail, the web, cards, calendars and
// XML write it ("Shift_JIS", "SJIS", "euc-kr", "windows-1251", "iso8859-2",
// "x-sjis", ...), the one lookup of a charset name for every reader; empty
// when this system cannot convert the charset it names.
QByteArray CharsetIconvName(QByteArrayView label);
// A charset label as every reader compares it: blanks, quotes and stray
// bytes around it gone (a no-break space, a byte beyond ASCII, or the "?"
// such a byte became), in lower case; empty when it is no label at all
// (empty, too long, or holding anything but letters, digits and "-_.:+"
// inside), which no reader then takes for any charset.
QByteArray NormalizedCharsetLabel(QByteArrayView label);

// The iconv name of UTF-16 in the machine's byte order, QString's own.
extern const char *const NativeUtf16;

// Whether bytes in the charset of this iconv name can be decoded here.
bool CanDecodeCharset(const QByteArray &iconvName);

// ---------------------------------------------------------------- decoding

// What decoding does with a byte sequence that is invalid in the charset or
// cut off at the end of the input.
enum class TBadBytes
{
    Replace, // one U+FFFD for the bad code unit (1 byte, 2 for UTF-16, 4 for UTF-32)
    Skip,    // drop one byte, nothing in its place, and decode on from a clean state
    Fail,    // stop: the decode fails
    Mark,    // one '?' for the bad byte, decoding on in the same state; a sequence cut off at the end is dropped
};

// Bytes in the charset of an iconv name as text. False when the name is
// unknown here, or with TBadBytes::Fail when a sequence is bad; text is then
// left unchanged.
bool DecodeBytes(const QByteArray &bytes, const QByteArray &iconvName, TBadBytes bad, QString &text);
// The same through the C library's decoder alone, never by table: what the
// tables are checked against.
bool DecodeBytesWithDecoder(const QByteArray &bytes, const QByteArray &iconvName, TBadBytes bad, QString &text);

// Bytes in a code page (or in a charset named as MIME and iconv name them)
// as text. Bytes that are not valid in the charset become U+FFFD. An unknown
// code page or charset gives an empty text and sets *ok to false.
QString DecodeCodePage(const QByteArray &bytes, int codePage, bool *ok = nullptr);
QString DecodeCharset(const QByteArray &bytes, const QByteArray &charset, bool *ok = nullptr);

// ---------------------------------------------------------------- encoding

// Text in a code page or charset. A character the charset cannot hold
// becomes "?" and sets *exact to false; an unknown charset gives empty bytes
// and *exact false.
QByteArray EncodeCodePage(const QString &text, int codePage, bool *exact = nullptr);
QByteArray EncodeCharset(const QString &text, const QByteArray &charset, bool *exact = nullptr);

// Every character at or above 128 as an HTML character reference "&#N;",
// one per code point (a surrogate pair is one reference for the character
// it encodes); the characters below 128 as they are.
QString EscapeNonASCII(const QString &text);

// The same for an HTML page, only where a character reference means the
// character: in text and in attribute values. Everywhere else the page's
// characters stay as they are, since a reference there would be read as
// the characters "&#...;" themselves: inside style, script and the other
// elements of raw text, comments, CDATA sections, declarations and
// processing instructions, tag and attribute names.
QString EscapeNonASCIIInHtml(const QString &html);

// ---------------------------------------------------------------- converters

// The most converters one thread keeps open; the least recently used one is
// closed when another is needed.
constexpr int MaxCachedConverters = 32;
// How many converters (and charset names iconv refused) the calling thread
// keeps now.
int CachedConverterCount();
