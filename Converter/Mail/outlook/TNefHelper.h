#pragma once
// The header fix that the EML writer applies to messages read from TNEF: a
// content type of a TNEF attachment ("application/ms-tnef" with a ".dat"
// name) becomes "multipart/mixed", since the written message carries the
// TNEF content as ordinary MIME parts.
#include <QString>

// Every match replaced; the text unchanged when nothing matches.
QString FixTNEFHeaders(const QString &headers);
