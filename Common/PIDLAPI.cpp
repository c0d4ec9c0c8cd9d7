/*
 * Converts between file-system paths and byte strings of length-prefixed items, and cuts, joins
 * and compares those strings. PathToPIDL tidies and checks a path, then leaves the building to
 * ItemPathToPIDL; Components turns a list back into names for the functions that return paths.
 * Walks over a list read each count through ItemSize, which answers 0 both at the terminator and
 * at the end of the buffer, so Components and PIDLSize also compare the offset with the size to
 * tell a finished list from a truncated one.
 */
#include "PIDLAPI.h"

#include "FileNameBytes.h"

#include <QDir>
#include <QStringList>
#include <QtEndian>

namespace {

quint16 ItemSize(const TItemIDList &pidl, int offset)
{
    if (offset < 0 || offset + 2 > pidl.size())
        return 0;
    return qFromLittleEndian<quint16>(pidl.constData() + offset);
}

// The path components of a list; false when the list is damaged.
bool Components(const TItemIDList &pidl, QStringList &out)
{
    out.clear();
    int offset = 0;
    for (;;) {
        const quint16 size = ItemSize(pidl, offset);
        // Two zero bytes are the root: true with no names. An empty buffer also reads as 0 here
        // but fails, since 0 + 2 exceeds its size.
        if (size == 0)
            return offset + 2 <= pidl.size();
        if (size < 2 || offset + size > pidl.size())
            return false;
        // The bytes of the name on disk, which need not be UTF-8.
        const QString name = DecodeFileName(pidl.mid(offset + 2, size - 2));
        // An item names one entry of its folder, never a way out of it.
        if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
            return false;
        out << name;
        offset += size;
    }
}

void AppendItem(TItemIDList &pidl, const QByteArray &name)
{
    char count[2];
    qToLittleEndian<quint16>(static_cast<quint16>(name.size() + 2), count);
    pidl.append(count, 2);
    pidl.append(name);
}

QString JoinPath(const QStringList &parts) { return u'/' + parts.join(u'/'); }

} // namespace

TItemIDList PathToPIDL(const QString &Path)
{
    const QString path = QString(Path.left(259)).replace(u'\\', u'/');
    if (!QDir::isAbsolutePath(path) || !PathExists(path))
        return {};
    // "." and ".." are folded away first because ItemPathToPIDL refuses them.
    return ItemPathToPIDL(QDir::cleanPath(path));
}

TItemIDList ItemPathToPIDL(const QString &Path)
{
    const QString path = QString(Path).replace(u'\\', u'/');
    if (!QDir::isAbsolutePath(path))
        return {};
    TItemIDList pidl;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..")
            return {};
        const QByteArray name = EncodeFileName(part);
        // The count covers the name and its own two bytes, so 65533 bytes is the longest name a
        // 16-bit count can describe.
        if (name.size() > 0xFFFF - 2)
            return {};
        AppendItem(pidl, name);
    }
    // Two three-byte names make 5 + 5 + 2 = 12 bytes; "/" has no parts and leaves just the
    // terminator.
    pidl.append(2, '\0');
    return pidl;
}

void FreePIDL(TItemIDList &PIDL) { PIDL.clear(); }

int NextPIDL(const TItemIDList &PIDL, int Offset)
{
    const quint16 size = ItemSize(PIDL, Offset);
    return size == 0 ? -1 : Offset + size;
}

int PIDLSize(const TItemIDList &PIDL)
{
    if (PIDL.isEmpty())
        return 0;
    int offset = 0;
    for (;;) {
        const quint16 size = ItemSize(PIDL, offset);
        if (size == 0)
            return offset + 2 <= PIDL.size() ? offset + 2 : 0;
        if (size < 2 || offset + size > PIDL.size())
            return 0;
        offset += size;
    }
}

TItemIDList AllocPIDL(int Size) { return TItemIDList(qMax(0, Size), '\0'); }

// Bytes after the terminator are dropped, and a damaged list, whose size is 0, copies as null.
TItemIDList CopyPIDL(const TItemIDList &PIDL) { return PIDL.left(PIDLSize(PIDL)); }

TItemIDList ConcatPIDLs(const TItemIDList &PIDL1, const TItemIDList &PIDL2)
{
    const int size1 = PIDLSize(PIDL1);
    // The first terminator must go, or a walk would stop before the second list's items.
    TItemIDList out = size1 > 0 ? PIDL1.left(size1 - 2) : TItemIDList();
    out += CopyPIDL(PIDL2);
    // A null or damaged second list added nothing above, so the terminator cut from the first is
    // put back.
    if (PIDLSize(PIDL2) == 0)
        out.append(2, '\0');
    return out;
}

bool SamePIDL(const TItemIDList &PIDL1, const TItemIDList &PIDL2)
{
    const int size = PIDLSize(PIDL1);
    return size == PIDLSize(PIDL2) && PIDL1.left(size) == PIDL2.left(size);
}

TItemIDList ParentPIDL(const TItemIDList &PIDL)
{
    int offset = 0, last = -1;
    while (ItemSize(PIDL, offset) >= 2 && offset + ItemSize(PIDL, offset) <= PIDL.size()) {
        last = offset;
        offset += ItemSize(PIDL, offset);
    }
    // The root and the null list have no item to remove, hence no parent.
    if (last < 0)
        return {};
    return PIDL.left(last) + QByteArray(2, '\0');
}

TItemIDList LastItemPIDL(const TItemIDList &PIDL)
{
    const TItemIDList parent = ParentPIDL(PIDL);
    if (parent.isEmpty())
        return {};
    // The parent repeats the bytes before the last item, so its length without the terminator is
    // that item's offset: 7 - 2 = 5 after one five-byte item.
    const int start = parent.size() - 2;
    return PIDL.mid(start, ItemSize(PIDL, start)) + QByteArray(2, '\0');
}

QString GetPIDLDisplayName(const TItemIDList &Folder, const TItemIDList &Item, bool ForParsing)
{
    QStringList folder, item;
    if (!Components(Folder, folder) || !Components(Item, item) || item.isEmpty())
        return QString();
    return ForParsing ? JoinPath(folder + item) : item.last();
}

QString GetFolderItemPath(const TItemIDList &Folder, const TItemIDList &Item)
{
    return GetPIDLDisplayName(Folder, Item, true);
}

QString GetPIDLPath(const TItemIDList &PIDL)
{
    QStringList parts;
    if (!Components(PIDL, parts))
        return QString();
    return JoinPath(parts);
}
