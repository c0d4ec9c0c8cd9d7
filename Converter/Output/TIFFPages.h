#pragma once
// Multi-page TIFF files page by page (libtiff): count the pages, read one as
// a picture with its resolution, and copy pages into the shared TIFF writer.
#include <QImage>
#include <QList>
#include <QString>

// The number of pages; -1 when the file does not open as a TIFF.
int TIFFPageCount(const QString &FileName);
// Page Index (from 0) as a picture; its dots per metre carry the page's
// resolution. A null picture when it cannot be read.
QImage ReadTIFFPage(const QString &FileName, int Index);

class TTIFFFileWriter;

// Appends every page of the TIFF file FileName to Writer, each as a colour
// page of its own resolution. Raises ETIFFWriteError when the file cannot
// be read or written.
void AddTIFFPages(TTIFFFileWriter &Writer, const QString &FileName);
// Appends one picture as a colour page (LZW) at the picture's resolution.
void AddTIFFPage(TTIFFFileWriter &Writer, const QImage &Page);
