#pragma once
// Files as the windows speak of them: sizes in units people read, and the
// folder the save dialogs start in.
#include <QString>

// Where the save dialogs start: the folder the user last saved into (kept
// in the desktop settings) while it exists, else the home folder.
QString LastSaveFolder();
void RememberSaveFolder(const QString &Folder);

// A file size for people: "303 bytes", "12 KB", "3.4 MB", "1.2 GB" (units
// of 1024; one decimal below ten units and for megabytes and above).
QString HumanFileSize(qint64 Size);
