#pragma once
// The names of a part of a parsed MIME message: its file name by the naming
// rule (the "filename" of its Content-Disposition, the "filename" and "name"
// of its Content-Type, its Content-Description, an enclosed message's
// subject) and the parameters that rule reads.
//
// A parameter is read in every spelling mail programs write: a plain value,
// quoted or not, with encoded words (RFC 2047) or raw 8-bit bytes; an
// extended value with or without a charset (RFC 2231); continuations,
// percent-encoded or raw, joined before they are decoded (a character may
// be split between two). A value that names a charset holding its bytes is
// read in it (through the charset service, as bodies are); every other
// byte is read as the message's other raw fields are, in the header charset
// in force (MailCharset::THeaderCharsetScope): the message's, or, when its
// own header block holds no raw bytes, NamesCharset.
#include <QString>

struct _GMimeObject;
class TMimeBody;

namespace MimePartNames {

// A parameter of the part's Content-Type, decoded; empty when it has none.
QString TypeParameter(_GMimeObject *obj, const char *name);
// The "filename" of the part's Content-Disposition, decoded, without tab
// characters; empty when it has none.
QString DispositionFileName(_GMimeObject *obj);
// The part's name by the naming rule, before an inline picture's
// replacement by its type's name. Part holds the part's type and its
// Content-Type "name" (TypeName).
QString NameOf(_GMimeObject *obj, const TMimeBody &part);

// The charset in which the raw names of a message's parts are read when
// its own header block holds no raw bytes: the charset its text part
// declares when that holds their bytes, else one guess over them all
// (MailCharset::HeaderCharset over the names as fields). Empty when no
// name holds such bytes. Body is the message's body part.
QString NamesCharset(_GMimeObject *body);

} // namespace MimePartNames
