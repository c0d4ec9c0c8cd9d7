#pragma once
// The mail readers' names for charsets: decoders looked up by the code pages
// and charset names that Outlook items and mail carry, mapped onto the
// common charset service, which does every conversion (and holds the legacy
// 8-bit code page, windows-1252: AnsiToString, StringToAnsi).
#include "xCodePage.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One decoder: the iconv charset that turns bytes into characters.
struct TCharsetCodec
{
    QByteArray IconvName;
};

// Both ask the common charset service, so that every reader knows the
// same code pages and charset names; none when it cannot decode them.
std::optional<TCharsetCodec> CodecByCodePage(int codePage);
std::optional<TCharsetCodec> CodecByName(const QString &name);

// Decodes every byte it can and skips the ones that are invalid or cut off;
// without a decoder (or without bytes) the bytes are read as the system's
// 8-bit code page. Never fails.
QString DecodeWithCodec(const QByteArray &bytes, const std::optional<TCharsetCodec> &codec);

// The iconv name of a Windows code page number, or empty when it has none.
QByteArray IconvNameOfCodePage(int codePage);
// The code page of a MIME or web charset name ("iso-8859-2", "windows-1251",
// "utf-8"...), 0 when the name is unknown.
int CodePageOfCharsetName(const QString &name);

// Strict decoding of the bytes in a code page: false when the code page is
// unknown here or a byte sequence is invalid in it.
bool DecodeCodePageStrict(const QByteArray &bytes, int codePage, QString &result);
// Lenient decoding: invalid bytes are skipped; an unknown code page (or 0)
// reads the bytes as the system's 8-bit code page.
QString DecodeCodePageLenient(const QByteArray &bytes, int codePage);
