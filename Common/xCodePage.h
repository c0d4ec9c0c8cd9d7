#pragma once
// 8-bit and multi-byte code pages through glibc iconv: Qt 6.4 decodes only
// UTF-8, UTF-16/32 and Latin-1 itself, while mail and settings files carry
// Windows code pages (1252, 1251, 936, ...) and MIME charset names.
#include <QByteArray>
#include <QString>

// The iconv name of a Windows code page number ("CP1252", "UTF-8",
// "ISO-8859-2", ...); empty when this system cannot convert it.
QByteArray CodePageCharsetName(int codePage);

// Bytes in a code page (or in a charset named as MIME and iconv name them)
// as text. Bytes that are not valid in the charset become U+FFFD. An unknown
// code page or charset gives an empty text and sets *ok to false.
QString DecodeCodePage(const QByteArray &bytes, int codePage, bool *ok = nullptr);
QString DecodeCharset(const QByteArray &bytes, const QByteArray &charset, bool *ok = nullptr);

// Text in a code page or charset. A character the charset cannot hold
// becomes "?" and sets *exact to false; an unknown charset gives empty bytes
// and *exact false.
QByteArray EncodeCodePage(const QString &text, int codePage, bool *exact = nullptr);
QByteArray EncodeCharset(const QString &text, const QByteArray &charset, bool *exact = nullptr);
