#pragma once
// Item id lists over the file system: plain paths stand in for the shell's
// items. A list keeps the classic byte layout - a sequence of items, each
// starting with its 16-bit little-endian byte count (the count field
// included), ended by a 16-bit zero - and each item holds one path component
// in UTF-8. An empty QByteArray is the null list.
#include <QByteArray>
#include <QString>

using TItemIDList = QByteArray;

// The absolute list of an existing path ("/" or "\" separators; at most 259
// characters are used); null when the path does not exist or is not absolute.
TItemIDList PathToPIDL(const QString &Path);
// The absolute list of an absolute path whether or not the path exists, for
// items that only a listing knows (the entries inside a ZIP archive); null
// for a relative path or one with an empty, "." or ".." component.
TItemIDList ItemPathToPIDL(const QString &Path);
void FreePIDL(TItemIDList &PIDL);
// Offset of the item after the item at Offset; -1 past the end.
int NextPIDL(const TItemIDList &PIDL, int Offset);
// Bytes including the 2-byte terminator; 0 for null or a damaged list.
int PIDLSize(const TItemIDList &PIDL);
// Size bytes, zero-filled.
TItemIDList AllocPIDL(int Size);
TItemIDList CopyPIDL(const TItemIDList &PIDL);
// The items of the first list (null allowed) followed by the second list.
TItemIDList ConcatPIDLs(const TItemIDList &PIDL1, const TItemIDList &PIDL2);
bool SamePIDL(const TItemIDList &PIDL1, const TItemIDList &PIDL2);
// The list without its last item (the parent folder), and the last item alone.
TItemIDList ParentPIDL(const TItemIDList &PIDL);
TItemIDList LastItemPIDL(const TItemIDList &PIDL);

// The name of an item relative to Folder (an absolute list): its full path
// with ForParsing, else its name inside the folder. Empty when the item
// cannot be read.
QString GetPIDLDisplayName(const TItemIDList &Folder, const TItemIDList &Item, bool ForParsing);
// The full path of an item relative to Folder; empty on failure.
QString GetFolderItemPath(const TItemIDList &Folder, const TItemIDList &Item);
// The full path of an absolute list.
QString GetPIDLPath(const TItemIDList &PIDL);
