#pragma once
// Multi-page TIFF files page by page (libtiff): count the pages, read one as
// a picture with its resolution, write pictures as the pages of a new file.
// Every page is written in full colour with lossless compression, a
// black-and-white page as one bit per pixel with fax compression.
#include <QImage>
#include <QList>
#include <QString>

// The number of pages; -1 when the file does not open as a TIFF.
int TIFFPageCount(const QString &FileName);
// Page Index (from 0) as a picture; its dots per metre carry the page's
// resolution. A null picture when it cannot be read.
QImage ReadTIFFPage(const QString &FileName, int Index);

// Writes the pages of a TIFF file one after another. The file is made under
// a temporary name beside FileName and takes its place only when Commit
// succeeds; without Commit nothing is left behind.
class TTIFFPageWriter
{
public:
    explicit TTIFFPageWriter(const QString &FileName);
    ~TTIFFPageWriter();
    TTIFFPageWriter(const TTIFFPageWriter &) = delete;
    TTIFFPageWriter &operator=(const TTIFFPageWriter &) = delete;

    bool AddPage(const QImage &Page);
    // Every page of a TIFF file, in order.
    bool AddFile(const QString &FileName);
    int Pages() const { return FPages; }
    // Closes the file and puts it in place (replacing FileName).
    bool Commit();
    QString ErrorText() const { return FError; }

private:
    QString FFileName;
    QString FTemp;
    void *FTiff = nullptr; // TIFF*, owned
    int FPages = 0;
    QString FError;
};
