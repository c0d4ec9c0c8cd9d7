#pragma once
// Encoded words (RFC 2047) in header text, the one decoding of them for
// every reader: the same words are found as the MIME library finds them in
// its lenient mode (also words glued to other text), each word is decoded
// by itself, and only the decoded bytes of adjacent words of one charset
// are joined before they are read, so that a character split between two
// words stays whole while a padded word never ends the text. Charset labels
// are read by the charset service (as the Windows supersets mail programs
// write under them); bytes that are invalid in their charset become "?".
#include <QByteArray>
#include <QString>

namespace MailHeaderText {

// Header text in UTF-8 with its encoded words decoded; the text ends at a
// decoded NUL character, as the library's answer does.
QString DecodeWords(const QByteArray &utf8);

} // namespace MailHeaderText
