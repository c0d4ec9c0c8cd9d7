#pragma once
// The row of a report and its Body, read from a mail file once.
//
// A report keeps, for every mail, the row the list reads (with full
// addresses, the raw header lines and the sender's IP) and the text the
// preview's Text tab shows. A MIME file of the usual shapes (one text part,
// multiparts of text and attachment parts nested to a few levels, a signed
// multipart, a message that is one S/MIME part) is read here without the
// MIME library's part tree: its bytes are read once into a buffer the
// reading thread keeps, its parts are walked with the head reader's rules
// (MailListHead.h) and the body part's content is decoded by the reader's
// own routines, so the Body is the one the message's parse gives. S/MIME
// data in a message's place is decoded once and its signed content walked
// as the S/MIME reader splits it (MimeMailMsg.h); an encrypted payload
// gives what the message shows without a key. Anything the walk cannot
// answer with certainty (Outlook items, TNEF streams, a part of a multipart
// that may be named "smime.p7m", uuencoding, a message that is another
// attachment alone, unusual header blocks, a message part that holds a
// multipart...) is read by the message's parse, as before.
#include "rows/MailListRow.h"

#include <QByteArray>
#include <QString>

namespace MailReportRow {

// How a row was read.
enum class TPath {
    Walk,  // from the walk of the file's parts
    Parse, // by the message's parse
};

// The row and the Body (cut at maxBodyChars, never between the halves of a
// character) of a file, or of its bytes when bytes is given (a member of an
// archive, read as a file of that name). False when the file has no mail
// details: a file of a name no reader takes is read only when it is a TNEF
// stream, and a file that cannot be read keeps none. Why, when given, tells
// why a row was left to the parse (a static text; null when walked).
bool Read(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options, qsizetype maxBodyChars,
          TMailListRow &row, QString &body, TPath *path = nullptr, const char **why = nullptr);

// The same by the message's parse alone: the reference the walk is
// compared with.
bool ReadByParse(const QString &fileName, const QByteArray *bytes, const TMailRowOptions &options,
                 qsizetype maxBodyChars, TMailListRow &row, QString &body);

// Files larger than this are read by the parse (which reads a large mail up
// to its first attachment only).
constexpr qint64 WalkMaxBytes = qint64(16) << 20;
// A reading thread keeps a buffer of this size from row to row at most:
// room for any file the walk reads.
constexpr qsizetype KeptBuffer = WalkMaxBytes + WalkMaxBytes / 2;

} // namespace MailReportRow
