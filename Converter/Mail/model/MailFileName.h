#pragma once
// The base-name step in front of the common file-name sanitiser
// (MakeValidFileName), for every file name coming from a message
// (attachment, subject, archive entry) before it can touch the disk.
#include <QHash>
#include <QSet>
#include <QString>

// Base name only (text after the last "/" or "\"), then MakeValidFileName:
// control characters replaced, "." and ".." never survive ("_", "__"), at
// most 255 bytes of UTF-8 cut at a character boundary.
QString SanitizeFileName(const QString &name);

// The extension of a file name with its "." ("" when the name part after
// the last "/" or "\" has no dot).
QString FileNameExt(const QString &name);
// Folder (with its separator), base name and extension (with its ".").
void SplitFileName(const QString &name, QString &folder, QString &base, QString &ext);

// Hands out names unique without regard to case, in constant time each: a
// name not handed out yet comes back as it is; a taken one its free name
// (FreeFileName: " (n)" before the extension), n counting on from the last
// n given for that name.
class TUniqueNames
{
public:
    QString Add(const QString &name);

private:
    QSet<QString> FTaken;           // case-folded names handed out
    QHash<QString, qint64> FCounters; // case-folded name -> its last n
};
