#pragma once
// What the text of undeclared 8-bit bytes looks like in a charset: the
// checks the charset guess (BodyCharset.h) makes where the statistical
// detectors cannot tell, on a few names and a subject, which single-byte
// code page or which double-byte charset wrote them.
//
// Latin code pages differ only in the letters they put above ASCII. A text
// read in the wrong one has letters that no one language writes together
// ("Núńez": ú and ń), symbols inside words ("Pawe³"), or control
// characters; read in its own, its letters are those of one language. Where
// both readings are letters of a language ("Loïc" and "Loďc"), the reading
// whose letters that language uses often is taken, and where that does not
// tell either, windows-1252, the program's default code page.
//
// Chinese, Japanese and Korean text in the EUC charsets (and Big5) is pairs
// of bytes, most of them in the rows each charset keeps for its common
// characters; a single-byte reading of such pairs mixes symbols, box-drawing
// characters and letters of both cases inside words. Which of these
// charsets wrote pairs that all of them read as common characters cannot be
// told from a few characters: kana tells Japanese, bytes of Big5's second
// half (0x40-0x7E) tell Big5; any other is read in the detector's choice
// among them, else in GBK.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace MailCharset {

// The Latin code page in which the letters of bytes read best, among the
// detector's answer (a Latin code page, or empty when it has none),
// windows-1252 and the two Central European code pages.
QString LatinCodePageByLetters(const QByteArray &bytes, const QString &detected);

// Whether a charset name is one of the Latin single-byte code pages.
bool IsLatinCodePage(const QString &name);

// The EUC charset (or Big5) of bytes whose 8-bit bytes are all pairs of
// that form, mostly in its common rows, where the detector's answer (a
// single-byte code page, or empty) reads them as no text; empty otherwise.
// The detector's answer is taken when it names a double-byte charset.
QString DoubleByteCharsetByForm(QByteArrayView bytes, const QString &detected);

// The non-ASCII characters of a single-byte reading that no text has where
// they stand: control characters, symbols and box-drawing characters
// inside words, capitals after small letters and changes of script inside
// words; for a Latin code page, letters that no one language of the page
// writes together on a line, or where they stand.
int SingleByteMisfits(const QString &reading, const QString &codePage);

} // namespace MailCharset
