#pragma once
// The one writer of TIFF files (libtiff): pages of one or several pictures,
// each written as the writer parameters describe it (compression, bits per
// sample, samples per pixel, photometric interpretation, resolution). A
// file is written under a temporary name beside its destination and takes
// the destination's place only when it is complete, so a failed or
// abandoned file never leaves half a TIFF behind.
#include "Exceptions.h"
#include "Formats/Image/ImageIOTypes.h"

#include <QImage>
#include <QString>
#include <memory>

// The TIFF file could not be written; the message says why.
class ETIFFWriteError : public Exception
{
public:
    using Exception::Exception;
};

class TTIFFFileWriter
{
public:
    // Starts a new, empty file for FileName (nothing is written to
    // FileName itself before Commit). Raises ETIFFWriteError when the
    // temporary file cannot be made.
    explicit TTIFFFileWriter(const QString &FileName);
    // A file that was not committed is removed.
    ~TTIFFFileWriter();
    TTIFFFileWriter(const TTIFFFileWriter &) = delete;
    TTIFFFileWriter &operator=(const TTIFFFileWriter &) = delete;

    // Appends Page as the next page (directory) of the file. A one-bit
    // layout (1 bit per sample, 1 sample) wants a picture of one bit per
    // pixel (DitherToBlackAndWhite); any other picture is converted to the
    // samples asked for. Params.DPIX and DPIY above 0 are written as the
    // resolution in inches. Raises ETIFFWriteError.
    void AddPage(const QImage &Page, const ImageIO::TTIFFWriterParams &Params);
    int PageCount() const { return FPages; }
    QString FileName() const { return FFileName; }
    // Closes the file and puts it in place of FileName. Raises
    // ETIFFWriteError when the file has no page or cannot be put in place.
    void Commit();
    // Drops the file written so far; FileName keeps what it had.
    void Discard();

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
    QString FFileName;
    int FPages = 0;
};

// Writes a TIFF file of one page (see TTIFFFileWriter::AddPage).
void WriteTIFFFile(const QString &FileName, const QImage &Page, const ImageIO::TTIFFWriterParams &Params);
