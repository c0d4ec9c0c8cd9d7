#pragma once
// The desktop trash, written by the program itself in the layout every
// Linux desktop reads (the freedesktop.org trash): a trash folder holds the
// trashed files in "files" and, for each, a record "info/<name>.trashinfo"
// with the file's original path (percent-encoded bytes) and the time it
// was deleted, so that the desktop's trash can put it back.
//
// A file on the volume of the user's data folder goes to the home trash
// ($XDG_DATA_HOME/Trash); a file on another volume goes to the trash at the
// top of that volume (".Trash/<uid>" under a shared ".Trash" folder with
// the sticky bit, else ".Trash-<uid>"). A file is only ever renamed into a
// trash on its own volume, never copied.
//
// Names are bytes throughout (FileNameBytes): a name that is no UTF-8 goes
// to the trash and is recorded as itself. A name too long to carry the
// record's ".trashinfo" is shortened in the trash (the record keeps the
// whole original path); a taken name gets " (n)" before its extension. The
// record is created complete and exclusively before the file moves, and
// every search for a name ends after a bounded number of tries.
//
// The routines block on the disk: call them off the window's thread.
#include <QString>

// Where a file is trashed: the trash folder (holding "files" and "info")
// and, for the trash at the top of a volume, that top folder (the record's
// path is then relative to it); TopDir is empty for the home trash.
struct TTrashLocation
{
    QString Trash;
    QString TopDir;
};

// The trash the file at Path goes to, its folders made when missing. False
// with Error (in lower case, to follow a colon) when there is none to use.
bool FindTrashFor(const QString &Path, TTrashLocation &Location, QString &Error);

// Moves the file (or link) at Path into the trash at Location. TrashedPath:
// where it is now. False with Error (lower case) when it cannot; the file
// then stays where it was and the trash holds no record of it.
bool MoveFileIntoTrash(const QString &Path, const TTrashLocation &Location, QString &TrashedPath, QString &Error);

// FindTrashFor, then MoveFileIntoTrash.
bool MoveFileToTrash(const QString &Path, QString &TrashedPath, QString &Error);
