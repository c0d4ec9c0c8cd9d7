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
// told from their rows alone: bytes of Big5's second half (0x40-0x7E) tell
// Big5; else the characters each language writes often (and kana, which
// only Japanese writes) tell them apart, and where they do not either, the
// detector's choice among them stands, else GBK.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace MailCharset {

// Enough of a text to judge its letters by: the readings weigh no more.
constexpr qsizetype LettersLimit = 64 * 1024;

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

// The characters of a reading that no text has: control characters of the
// C1 range and private-use characters anywhere, box-drawing characters
// beside a letter. A charset that reads bytes so did not write them.
int NoTextCharacters(QStringView reading);

// Whether a reading in a code page of a script of its own (Cyrillic,
// Greek, Hebrew, Arabic) is text as it stands: no character that no text
// has, no misfit but letters glued to digits. ReadingCharset keeps such a
// page's answer without scoring others (of a text up to LettersLimit).
bool ReadsAsScriptText(const QString &reading, const QString &codePage);

// The charset that reads undeclared bytes best where the guessed one reads
// them with characters that no text has, or (a single-byte code page) with
// misfits: among the charsets the detectors confuse on a few words (the
// Cyrillic, Greek, Hebrew and Arabic code pages, the Latin one the letters
// pick, the double-byte charsets whose form the bytes have), the one whose
// reading has no such characters and the fewest misfits; the guessed one
// where none reads better. The charsets a detector ranks (`ranked`, asked
// only then) come first among those that read alike. Misfits alone count
// only in short texts (a few names and subjects): of longer ones the
// detectors are sure.
QString ReadingCharset(QByteArrayView bytes, const QString &guessed,
                       const std::function<QStringList()> &ranked = {});

// The pairs of Shift_JIS's form in Bytes: false when a byte above ASCII
// is no lead of a pair or a pair's second byte is out of range. Rare counts
// the pairs past the first level of kanji (and the rows of symbols few
// texts use), HighTrails those whose second byte is above ASCII.
struct TShiftJisForm
{
    qsizetype Pairs = 0, Rare = 0, HighTrails = 0;
};
bool ReadShiftJisForm(QByteArrayView bytes, TShiftJisForm &form);

} // namespace MailCharset
