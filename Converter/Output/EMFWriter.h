#pragma once
// Writes a page picture as an enhanced metafile: the header, one record
// that stretches a 24-bit device-independent bitmap over the whole frame,
// and the end record. The page keeps its pixels; the frame gives its size
// at the picture's resolution, so a page drawn at 300 dots per inch is as
// large on paper as one drawn at 96.
#include "Exceptions.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// The metafile could not be written.
class EEMFWriteError : public Exception
{
public:
    using Exception::Exception;
};

namespace EMFWriter {

// The metafile bytes of Page (drawn onto white where it is transparent).
// Dpi: the resolution of the picture (96 when not above 0). Raises
// EEMFWriteError for a null picture or one too large for a metafile.
QByteArray Encode(const QImage &Page, int Dpi = 96);
// Writes Encode(Page, Dpi) into Stream.
void Save(const QImage &Page, QIODevice &Stream, int Dpi = 96);
// Writes Encode(Page, Dpi) into FileName, which is replaced only when the
// new file is complete.
void Save(const QImage &Page, const QString &FileName, int Dpi = 96);

} // namespace EMFWriter
