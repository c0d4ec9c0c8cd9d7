#pragma once
// The row of the mail list read from the head of a MIME file.
//
// The list request parses a file's first 2000 lines into a whole part tree
// only to show four values. Here the sender, subject and date come from the
// header block alone: its fields are found in one pass and their values
// decoded by the MIME reader's own routines (a block of any unusual shape is
// parsed by the reader itself), so they are the same values. The
// attachment flag comes from the part headers, read one after
// another up to the first part the list request would list: a multipart's
// children are found by their boundary lines as the MIME library finds
// them, and a part's kind follows the same rule (MimeLeafKind). Usually that
// means reading a few KB of a file instead of its first 2000 lines. A
// multipart whose header fields hold raw 8-bit bytes or ISO-2022 escapes is
// walked on to its first text part, in whose charset they are read.
//
// A message that is S/MIME data alone (a "smime.p7m" in its place) is
// answered from that data as the S/MIME reader lists it.
//
// Whatever the head cannot answer exactly is left to the list request: an
// Outlook item or a TNEF stream, UTF-16 text, an S/MIME wrapper inside a
// multipart, part headers written in a way this reader does not parse
// exactly as the library does, very deep or very long structures.
#include "rows/MailListRow.h"

#include "mime/MimeMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

class TFileReadHandle;

namespace MailListHead {

// What a read of the head came to.
enum class TResult {
    Read,      // the row is filled
    Undecided, // only the list request can tell
};

// Reads the row of a file from its head. A file that cannot be opened is
// Undecided too: the list request reports why.
TResult ReadFile(const QString &fileName, const TMailRowOptions &options, TMailListRow &row);

// The same on a source as the list request holds it (line ends made LF, an
// EMLX property list removed): Complete says that nothing follows the bytes
// in that source; otherwise the head may need more than it holds, and the
// answer is Undecided when it does.
TResult ReadSource(const QByteArray &source, bool complete, const TMailRowOptions &options, TMailListRow &row);

// The charset that the text part of a multipart message whose header block
// holds raw 8-bit fields declares (empty when it declares none), in which
// those fields are read: found by the same walk as ReadFile's, through the
// whole file in a small buffer. Undecided when the header holds no such
// fields or the walk cannot tell; the message parse then finds it itself.
TResult ReadTextCharset(const QString &fileName, QString &charset);

// The row's envelope alone (all but the attachment mark) from the header
// block of a whole source as ReadSource takes it. TextCharset is the charset
// that the message's text part declares (empty when it declares none), in
// which its raw 8-bit header fields are read (MailCharset::HeaderCharset).
TResult ReadEnvelope(QByteArrayView source, const TMailRowOptions &options, TMailListRow &row,
                     const QString &textCharset);

// The same on a file's bytes held in memory, read as the list request reads
// a file of these bytes.
TResult ReadBytes(const QByteArray &bytes, const TMailRowOptions &options, TMailListRow &row);

// Bytes of a file read first: a header block is usually 1 to 5 KB, and most
// answers lie within the first part headers after it. A file whose answer
// lies further is read on in steps four times as large, up to GrowLimit,
// and beyond that as far as the list request reads it.
constexpr qsizetype FirstRead = 16 * 1024;
constexpr qsizetype GrowLimit = 1024 * 1024;
// A loader keeps a buffer of this size from row to row at most.
constexpr qsizetype KeptBuffer = 256 * 1024;

// Whether bytes that begin a file are read by another reader than the MIME
// one (an Outlook item, a TNEF stream, UTF-16 text).
bool IsOtherFormatStart(const char *data, qsizetype size);

// Whether a file may end in the property list that the message parse
// removes from a file it reads whole (its last line that is not blank
// begins with "</plist>"), or its last bytes do not tell.
bool MayEndInPropertyList(const TFileReadHandle &file);

// The answer of a question (a letter) about the name the library reads
// from a part's header block: Answer's, kept per thread for a block whose
// name no charset takes part in (printable ASCII without encoded words or
// extended parameters). A mail program writes the headers of its S/MIME
// parts alike from mail to mail, and each answer is a parse.
bool KeptNameAnswer(QByteArrayView block, char question, const std::function<bool()> &answer);

// Whether an attachment part of this header block (a part of a digest or
// of another multipart) may be named "smime.p7m", which makes a message
// whose only attachment it is an S/MIME message: by the name its block
// gives plainly, else by the library's reading of the block alone.
bool MayBeSMimePart(QByteArrayView headBlock, bool digest);

// One part of a message as the MIME library's parse splits it, met in
// document order (a multipart before its parts).
struct TBodyPart
{
    int Depth = 0; // 0: the message's own body, 1: a part of its multipart...
    bool InDigest = false; // a part of a multipart/digest
    TMimeBodyKind Kind = TMimeBodyKind::Text; // as the message's part tree has it
    QString ContentType;                      // "type/subtype" as written
    QString Disposition;                      // its main value, empty when none
    QByteArray TypeValue;                     // the Content-Type value unfolded (empty when none)
    QByteArray Encoding;                      // the Content-Transfer-Encoding value unfolded
    QByteArrayView Head;                      // the part's header block
    QByteArrayView Content;                   // a leaf's content, still transfer-encoded
};
using TPartVisitor = std::function<bool(const TBodyPart &part)>;

// Walks every part of a whole message source as the list request holds it
// (line ends made LF, an EMLX property list removed) with the same rules as
// the head reading, and shows each to Visit. Undecided when the walk would
// not split the message exactly as the library does (a header block or a
// type written otherwise, a transfer encoding given twice, a multipart
// without a boundary, very deep or very long structures) or Visit answers
// false for a part.
TResult WalkParts(QByteArrayView source, const TPartVisitor &visit);

// Reads on through a source walked as it is read: adds whole lines (the
// last at the end of the source) after the bytes held, which keep their
// address, and sets the size held and whether that is all. False when
// nothing more came.
using TReadOn = std::function<bool(qsizetype &size, bool &complete)>;

// What a look at a leaf's header block, before its content is read, makes
// of a walk.
enum class THeadAnswer {
    ReadOn, // its content is read and the leaf visited
    Enough, // the walk ends here: the parts seen answer
    Refuse, // the walk is left to the library
};
// Sees a leaf as Visit would, but without its Content.
using THeadCheck = std::function<THeadAnswer(const TBodyPart &part)>;

// WalkParts on a source that is read as it is walked: size bytes at data
// held first, ReadOn giving more (none needed when complete). Check, when
// given, sees every leaf before its content is read. Read when the walk came to the end of the message or to a leaf
// that Check answered Enough; Walked is then the bytes walked (a part's
// content and what follows it, where the walk ended there, unread).
TResult WalkPartsReadOn(const char *data, qsizetype size, bool complete, const TReadOn &readOn,
                        const TPartVisitor &visit, const THeadCheck &check, qsizetype &walked);

} // namespace MailListHead
