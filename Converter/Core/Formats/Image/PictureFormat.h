#pragma once
// Which image reader reads a picture, decided by its content: the
// signature of the kinds that have one; for a kind without one (TGA) the
// file's extension, when that reader takes the file; else what the
// installed readers recognise. A Windows icon has no signature either: its
// reader's guess counts only when the icon directory holds up, so that a
// TGA picture (whose first bytes pass for a cursor's) is never taken for
// an empty icon.
#include <QByteArray>
#include <QIODevice>
#include <QString>

// The format name for QImageReader ("jpeg", "png", "tga"...), empty when no
// installed reader reads the data. Suffix is the file's extension (without
// its dot), or empty. The device's position is left where it was.
QByteArray PictureFormat(QIODevice &Device, const QString &Suffix = QString());
QByteArray PictureFormatOfFile(const QString &FileName);

// Whether Head (the first bytes, the whole data's Size) is a Windows icon or
// cursor directory: reserved 0, type 1 or 2, at least one entry, and the
// first entry's picture inside the data.
bool IsIconDirectory(const QByteArray &Head, qint64 Size);
