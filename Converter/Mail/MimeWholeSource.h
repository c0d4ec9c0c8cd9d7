#pragma once
// The whole of a mail file for a message whose source was read only in part
// (a preview's head, a source at its size bound): what the part tree needs
// to list every part of the message with its whole size and to decode each
// part whole, at any size, without holding the file in memory.
//
// The file is copied once, as a source is read (line ends as TMailSource
// gives them, the same guards on header text), into a temporary file that
// is gone from its folder at once; the MIME parser reads the copy as a
// stream and leaves each part's content where it lies in it.
#include <QByteArray>
#include <QString>

struct _GMimeStream;
class QIODevice;

namespace MimeWholeSource {

// A stream over the copy of the device's bytes (read from its start), from
// the message's first header line on; null with Error set when the copy
// cannot be made. The caller owns the reference. The copy stops with the
// other readers of file contents as the program ends (FileReadStop.h).
_GMimeStream *Open(QIODevice &device, QString &error);

} // namespace MimeWholeSource
