/*
 * Cuts paths as plain text, without asking the disk; the folder, name and extension pieces rest on
 * LastSlash.
 */
#include "CorePaths.h"

namespace CorePaths {

qsizetype LastSlash(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

QString FolderPart(const QString &path)
{
    // Without a slash, -1 + 1 gives left(0), so the folder is empty.
    return path.left(LastSlash(path) + 1);
}

QString NamePart(const QString &path)
{
    return path.mid(LastSlash(path) + 1);
}

QString ExtPart(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // In "a.b/c" the dot at 1 lies before the slash at 3, so there is no extension.
    return dot > LastSlash(path) ? path.mid(dot) : QString();
}

QString ChangeExtPart(const QString &path, const QString &ext)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > LastSlash(path) ? path.left(dot) : path) + ext;
}

bool IsWholePath(const QString &path)
{
    return (path.size() >= 2 && path[1] == u':') || path.startsWith(QStringLiteral("\\\\")) || path.startsWith(u'/');
}

QString WithTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\'))
        return path;
    // A lone "C" becomes "C:\", not the relative folder "C/".
    if (path.size() == 1 && path[0].unicode() < 128 && path[0].isLetter())
        return path + QStringLiteral(":\\");
    return path + (path.contains(u'\\') && !path.contains(u'/') ? u'\\' : u'/');
}

}
