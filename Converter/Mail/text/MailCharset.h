#pragma once
// The charset routines of the mail readers: raw header and body bytes decoded
// once, by the same rules for every reader, and the MIME library's set-up
// that every parse and decode starts from.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct _GMimeParserOptions;

// Initialises the MIME library once per process; every entry that parses
// calls it, and the module initialisation calls it first.
void InitializeMimeLibrary();

// The options every parse of the reader runs with (lenient, fallback
// charsets UTF-8 and windows-1252); made once, read-only afterwards.
_GMimeParserOptions *MimeParserOptions();

// Keeps the C library's converter from the charset iconvName (a name as the
// MIME library passes it to iconv) to UTF-8 open for the process's life. The
// library opens and closes a converter for every encoded word it decodes;
// the C library unloads the module of a converter closed a few times over
// and loads it again for the next word, which cost a third of a list's read
// of encoded-word mails. An open converter keeps its module loaded. At most
// a few hundred names are kept; an unknown name keeps nothing.
void KeepMimeConverterLoaded(const char *iconvName);

// A raw header value unfolded: its line ends removed, blanks around it
// trimmed.
QByteArray MimeUnfold(const QByteArray &raw);

// Charset routines of the MIME reader. Raw bytes are decoded once.
namespace MailCharset {
// Decodes bytes with a named charset ("unicode" is UTF-16), leniently; an
// unknown name falls back to the ANSI code page.
QString Decode(const QByteArray &bytes, const QString &charset);
// Decodes bytes whose charset is not declared: ASCII and valid UTF-8 as
// such, else the detector's best candidate, else the ANSI code page.
QString DecodeUndeclared(const QByteArray &bytes);
// Decodes a raw header value: undeclared 8-bit text as above, then RFC 2047
// encoded words; folding is removed.
QString DecodeHeader(const QByteArray &raw);

// The charset in which a message's raw 8-bit header fields (bytes outside
// encoded words) are read, all of them alike: the charset its text part
// declares (textCharset) when that reads them; else one guess over all the
// raw bytes of the header block together (UTF-8 when they are UTF-8). A
// field by itself is too short for a guess (a subject would read as one
// script and the sender's name as another). Empty when the block is ASCII
// without ISO-2022 escapes.
QString HeaderCharset(QByteArrayView headerBlock, const QString &textCharset);
// Whether every byte decodes in the charset (a declared charset that does
// not hold the bytes is not theirs).
bool DecodesStrictly(const QByteArray &bytes, const QString &charset);
// Whether a header block holds bytes that only a header charset reads
// (8-bit bytes or ISO-2022 escapes).
bool HasRawHeaderBytes(QByteArrayView headerBlock);

// While a scope lives, DecodeUndeclared and DecodeHeader on this thread read
// 8-bit bytes in the header charset it holds: the readers of a message's
// fields (the whole parse, the list's head reading) open one over the fields
// of that message. Scopes nest; an empty charset changes nothing.
class THeaderCharsetScope
{
public:
    explicit THeaderCharsetScope(const QString &charset);
    ~THeaderCharsetScope();
    THeaderCharsetScope(const THeaderCharsetScope &) = delete;
    THeaderCharsetScope &operator=(const THeaderCharsetScope &) = delete;
    const QString &Charset() const { return FCharset; }

private:
    QString FCharset;
    const THeaderCharsetScope *FOuter;
};
// The header charset in force on this thread: the innermost scope's, empty
// without one.
QString CurrentHeaderCharset();
} // namespace MailCharset
