#pragma once
// The one sanitiser that every file name coming from a message (attachment,
// subject, archive entry) passes before it can touch the disk.
#include <QString>

// Base name only (text after the last "/" or "\"), control characters
// removed, "." and ".." refused (they become "_"), at most 255 bytes of
// UTF-8 (cut at a character boundary, the extension kept when it fits).
QString SanitizeFileName(const QString &name);
