#pragma once
// The usual forms of two header fields read without the MIME library, with
// the answers the library gives for them: address lists of plain mailboxes
// ("a@b.c", "Name <a@b.c>", "\"Name\" <a@b.c>", names in encoded words), and
// the parameters of a Content-Type written plainly. Whatever else a field
// holds (groups, comments, quoted pairs, routes, 8-bit bytes...) is left to
// the library: these answer false.
//
// The library makes objects of its type system for every address and
// parameter, which take process-wide locks; the mail list reads these
// fields on every core.
#include "mime/MimeMessage.h"

#include <QByteArray>
#include <memory>
#include <vector>

namespace MimeFieldParse {

// The mailboxes of an address list (UTF-8, unfolded): display name as
// decoded and trimmed, address. False when the text is not plainly a list of
// mailboxes; out is then unchanged.
bool PlainAddresses(const QByteArray &text, std::vector<std::shared_ptr<TMailAddressItem>> &out);

// A parameter of a Content-Type value written plainly (type/subtype and
// "; name=value" pairs, values as tokens or quoted strings without quoted
// pairs), empty when the value has none. False when the value is written
// otherwise or names the parameter twice.
bool PlainTypeParameter(const QByteArray &contentType, const char *name, QByteArray &value);

} // namespace MimeFieldParse
