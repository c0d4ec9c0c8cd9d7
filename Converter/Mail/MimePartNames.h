#pragma once
// The names of a part of a parsed MIME message: its file name by the naming
// rule (the "filename" of its Content-Disposition, the "filename" and "name"
// of its Content-Type, its Content-Description, an enclosed message's
// subject) and the parameters that rule reads. Raw 8-bit parameter values
// are read in the header charset in force (MailCharset::THeaderCharsetScope).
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

} // namespace MimePartNames
