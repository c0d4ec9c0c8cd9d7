#pragma once
// Path pieces as the option and file-list code reads them: both "/" and "\"
// separate folders, and a path given by a user may carry either.
#include <QString>

namespace CorePaths {
// Position of the last "/" or "\" (0-based), -1 when there is none.
qsizetype LastSlash(const QString &path);
// The folder part with its trailing separator; empty when there is none.
QString FolderPart(const QString &path);
QString NamePart(const QString &path);
// The extension of the name part with its dot; empty when it has none.
QString ExtPart(const QString &path);
// The path with its extension replaced by ext (given with its dot).
QString ChangeExtPart(const QString &path, const QString &ext);
// A path that stands on its own: a drive, a network path or an absolute
// path.
bool IsWholePath(const QString &path);
// One trailing separator: "\" for a path written with "\" only, else "/";
// a lone drive letter becomes the drive's root; empty stays empty.
QString WithTrailingSlash(const QString &path);
}
