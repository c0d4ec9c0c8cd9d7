#pragma once
// The charset of a body: the one routine that turns the bytes of an HTML or
// text body into text, for every reader and writer that meets bodies whose
// charset may be declared in several places or nowhere.
//
// Order: the charset the part's Content-Type names; a byte-order mark; for
// HTML the page's own <meta> declaration (within its first 1024 bytes, as
// browsers look for it); valid UTF-8 (ASCII included); a guess.
#include <QByteArray>
#include <QString>

namespace MailCharset {

enum class TBodyKind { Text, Html };

// Decodes a body whose part declares `declared` (empty when it declares
// none). Never fails: invalid bytes are skipped.
QString DecodeBody(const QByteArray &bytes, const QString &declared, TBodyKind kind);

// The charset a byte-order mark at the start names ("UTF-8", "UTF-16LE",
// "UTF-16BE"), empty without one; bomSize gets its length.
QString BomCharset(const QByteArray &bytes, int *bomSize = nullptr);

// The charset an HTML page declares in a <meta> element (charset="...", or
// http-equiv="Content-Type" with a content naming one) within its first
// 1024 bytes, outside comments; empty when none. A page that declares UTF-16
// in itself is read as UTF-8, as browsers do.
QString HtmlMetaCharset(const QByteArray &bytes);

// The most bytes of a text that the charset guess looks at.
constexpr qsizetype DetectLimit = 1 << 20;

// The ISO-2022 charset whose escape sequences 7-bit bytes carry
// ("ISO-2022-JP", "ISO-2022-KR", "ISO-2022-CN"...), empty when they carry
// none or hold bytes above ASCII. These charsets are 7-bit, so their text is
// also valid ASCII and UTF-8: every reader of undeclared text asks this
// first. The escapes that designate a double-byte set are unambiguous.
QString EscapeCharset(const QByteArray &bytes);

// The guessed charset of 8-bit bytes that declare none and are not UTF-8:
// Shift_JIS for bytes of its form (ShiftJisByForm; a few names and a
// subject in kanji are too short for the detectors, which answer nothing, a
// Latin or a Greek code page for them); else the detector's candidate for
// Cyrillic, Greek, Asian and other scripts;
// for Latin text windows-1252 unless the detector is confident of another
// Latin code page. Last, a reading with control, private-use or
// box-drawing characters among letters (or, in a short text, letters of no
// language) gives way to the charset that reads the bytes as text
// (ReadingCharset). Empty when the detector has no idea.
QString GuessCharset(const QByteArray &bytes, TBodyKind kind = TBodyKind::Text);
// Whether undeclared bytes are text in a charset declared elsewhere (the
// text part's, for a message's raw header fields), which is then a hint
// worth taking: every byte decodes, an ISO-8859 charset meets none of the
// bytes 0x80-0x9F (its control characters; Shift_JIS, GBK and Windows
// code pages write characters there), and no charset the guess knows
// reads them better (ReadingCharset).
bool DeclaredCharsetReads(const QByteArray &bytes, const QString &declared);

// Whether bytes read as Japanese in Shift_JIS (CP932) and as no other
// charset of mail: every byte above ASCII is one of a pair that the code page maps,
// none is a half-width katakana or a private character; at least two pairs;
// at most a quarter of them beyond the common kanji (an accented letter
// before an ASCII letter reads as a rare kanji); and a third of the pairs or
// more end in a byte above ASCII (in Latin text such bytes are seldom next
// to each other). The lead bytes of Chinese, Korean and Taiwanese text in
// their charsets are mostly Shift_JIS's half-width katakana; Cyrillic and
// Greek letters are those or rare kanji.
bool ShiftJisByForm(QByteArrayView bytes);

// Encoded words (RFC 2047) whose charset names a decoder that the MIME
// library cannot run safely are relabelled in place, keeping their length,
// before the library reads them: glibc's ISO-2022-CN-EXT decoder can report
// an error after it took its whole input, and the library's conversion loop
// then reads past the end of its buffer. Such a word is read as ISO-2022-CN,
// which that charset extends (only the characters of its extra planes are
// lost). Answers whether anything changed.
bool GuardEncodedWordsInPlace(char *bytes, qsizetype size);
// The same on a copy.
QByteArray GuardEncodedWords(const QByteArray &text);
// Whether a charset label (of an encoded word, a part, a page) names such a
// decoder, however it is spelled.
bool NamesUnsafeDecoder(QByteArrayView label);

} // namespace MailCharset
