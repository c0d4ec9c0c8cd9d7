#pragma once
// Multi-page TIFF files page by page (libtiff): count the pages, read one as
// a picture with its resolution, and copy pages into the shared TIFF writer.
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

// The number of pages; -1 when the file does not open as a TIFF.
int TIFFPageCount(const QString &FileName);
// Page Index (from 0) as a picture; its dots per metre carry the page's
// resolution. A null picture when it cannot be read. Every call opens the
// file and walks to the page: loops over all pages use TTIFFPageReader.
QImage ReadTIFFPage(const QString &FileName, int Index);

// The pages of one TIFF file in order, the file opened once and read
// directory after directory, so that a file of many pages costs time in
// proportion to its pages.
class TTIFFPageReader
{
public:
    explicit TTIFFPageReader(const QString &FileName);
    ~TTIFFPageReader();
    TTIFFPageReader(const TTIFFPageReader &) = delete;
    TTIFFPageReader &operator=(const TTIFFPageReader &) = delete;

    // The number of pages as TIFFPageCount counts them; -1 when the file
    // does not open as a TIFF.
    int PageCount() const { return FCount; }
    // The next page as ReadTIFFPage gives it; a null picture when it cannot
    // be read or when every page has been read.
    QImage Next();
    // Closes the file (before it is removed or replaced).
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> FState;
    int FCount = -1;
    int FNext = 0;
};

class TTIFFFileWriter;

// Appends every page of the TIFF file FileName to Writer, each as a colour
// page of its own resolution. Raises ETIFFWriteError when the file cannot
// be read or written.
void AddTIFFPages(TTIFFFileWriter &Writer, const QString &FileName);
// Appends one picture as a colour page (LZW) at the picture's resolution.
void AddTIFFPage(TTIFFFileWriter &Writer, const QImage &Page);
