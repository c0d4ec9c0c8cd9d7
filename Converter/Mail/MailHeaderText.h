#pragma once
// Encoded words (RFC 2047) in header text, decoded as the MIME library
// decodes unstructured text in its lenient mode: the same words are found
// (also words glued to other text), runs of words in one charset and
// encoding are joined before they are converted, and bytes that are invalid
// in their charset become "?". The conversions go through the charset
// service's converters, which every thread keeps open, instead of opening
// and closing one for every word (which loads and unloads the system's
// charset module each time and serialises the threads that list mail).
#include <QByteArray>
#include <QString>

namespace MailHeaderText {

// Header text in UTF-8 with its encoded words decoded; the text ends at a
// decoded NUL character, as the library's answer does.
QString DecodeWords(const QByteArray &utf8);

// The library's own decoding of the same text, for comparisons.
QString DecodeWordsByLibrary(const QByteArray &utf8);

} // namespace MailHeaderText
