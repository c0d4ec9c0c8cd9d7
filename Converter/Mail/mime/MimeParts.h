#pragma once
// Rules of the MIME reader (MimeMessage.h) for code that reads a message's
// headers without building its part tree (MailListHead.h), so that both
// read a message alike.
#include "mime/MimeMessage.h"
#include <QByteArray>
#include <QByteArrayView>

struct _GMimeObject;

// The kind of a part that is not a multipart, by its main type and
// disposition values (compared without regard to case): inside a multipart a
// picture is an inline image and text is text unless either is marked as an
// attachment, and everything else is an attachment; a message without parts
// is text unless it is marked as an attachment or is an application, message,
// audio or video.
TMimeBodyKind MimeLeafKind(const QString &contentType, const QString &disposition, bool insideMultipart);

// Where the message begins in a source: after the byte-count line that an
// EMLX file starts with and after a UTF-8 byte-order mark.
qsizetype MimeSourceStart(const char *data, qsizetype size);

// A parameter of a Content-Type value (unfolded) as the reader parses it
// when it reads a message, in UTF-8; empty when it has none.
QByteArray MimeTypeParameter(const QByteArray &contentType, const char *name);
// Its charset as the message's parse has it (a label with 8-bit bytes in
// the text the library makes of them), so that every reader of a part
// decodes it with the same converter.
QString MimeTypeCharset(const QByteArray &contentType);

// The boundary of a multipart part of a parsed message; empty for any other
// part and for a multipart without one.
QByteArray MimeMultipartBoundary(const TMimeBody &part);

// The sender of a message by its raw "From" value (the bytes after the
// colon, folds included, groups already bounded as the reader bounds them
// before it parses): the first mailbox, else the decoded text as address.
TMailAddressItem MimeSenderOf(const QByteArray &rawFrom);

// The bytes a source's header block takes (up to its first empty line).
qsizetype MimeHeaderBlockSize(const char *source, qsizetype size);
// The lines of a source's header block (up to its first empty line), its
// 8-bit text decoded as undeclared text: what a message keeps as its
// header lines.
QStringList MimeHeaderBlockLines(const QByteArray &source);
// Those lines as one text, before they are split (empty for no lines).
QString MimeHeaderBlockText(const QByteArray &source);
// A text split as MimeHeaderBlockLines splits its block: at each LF, a CR
// before it dropped.
QStringList MimeSplitLines(const QString &text);
// The value of the first header line of that name among such lines.
QString MimeRawHeader(const QStringList &lines, const QString &name);
// Appends the addresses of a raw To, Cc or Bcc value (folds included, groups
// bounded) as the reader reads them: each mailbox, or the decoded text when
// the value holds no address.
void MimeAddRecipients(const QByteArray &raw, TMailAddressList &list);

// The lines of a text part from its transfer-decoded bytes, as the part's
// Lines() gives them: decoded by the body charset rule (as HTML when html),
// split at each LF with a CR before it dropped.
QStringList MimeTextPartLines(const QByteArray &bytes, const QString &charset, bool html);
// The lines of a plain text part each ended by CR LF and joined: a text
// body as the message's Body gives it, without the lines made one by one.
QString MimeTextPartText(const QByteArray &bytes, const QString &charset);
// A leaf's content decoded by its Content-Transfer-Encoding value (unfolded,
// empty when the part has none) as the library decodes it. False when the
// value is no lone token or names uuencoding, which are left to the library.
bool MimeTransferDecode(QByteArrayView content, const QByteArray &encoding, QByteArray &out);

// The raw value of the first header field so named (case-insensitive) of a
// part of a parsed message, folds included; empty when it has none.
QByteArray MimeRawHeaderValue(_GMimeObject *obj, const char *name);
// The charset a message's text part declares, by the message's body part
// in the library's tree: the first text/plain text part's, else the body's
// when it is one text part, else the first text/html text part's.
QString MimeDeclaredTextCharset(_GMimeObject *body);
