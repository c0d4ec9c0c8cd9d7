#pragma once
// What the picture preview lists about a picture file, read from its header
// only (the pixels are never decoded here): type, size, resolution, EXIF
// date, camera and orientation (libexif), TIFF pages, compression and
// colour model (libtiff), the JPEG colour space, quality and progressive
// flag, the BMP compression, bits per sample and samples per pixel. And the
// thumbnail of a picture, made on a worker thread: decoded by QImageReader
// within an allocation limit, turned by its EXIF orientation and scaled down
// to fit a box. Both are safe to call from any thread.
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>

// The file types the preview tells apart (0: not a picture it can read).
enum TImageFileType { iftNone = 0, iftTIFF = 1, iftGIF = 2, iftJPEG = 3, iftPNG = 4, iftBMP = 5, iftICO = 6, iftOther = 7 };

struct TImageDetails
{
    TImageFileType FileType = iftNone;
    QString TypeText;      // the name of the file type
    QSize Size;            // pixels
    double DpiX = 0;       // 0: not recorded
    double DpiY = 0;
    bool HasExif = false;
    QString ExifDateTime;  // the EXIF date-time text as written
    QString Camera;        // the EXIF camera model
    int Orientation = 1;   // EXIF orientation (1 to 8)
    QString Compression;
    QString ColorModel;
    int Pages = 0;         // TIFF pages, GIF frames
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    int BitsPerPixel() const { return BitsPerSample * SamplesPerPixel; }
};

// Reads the header of a picture file; FileType iftNone when it is none.
TImageDetails ReadImageDetails(const QString &FileName);
// An EXIF date-time text ("2019:07:04 12:30:00", blanks around allowed);
// an invalid date-time when it does not read as one.
QDateTime ParseExifDateTime(const QString &Text);
// The quality (1 to 100) a JPEG quantisation table stands for, compared
// with the standard luminance table; 0 for none.
int EstimateJPEGQuality(const quint16 *Table64);

// Box for a thumbnail of Source's size: the picture scaled down to fit
// inside Box with its proportions; a picture that fits keeps its size.
QSize ThumbnailSize(const QSize &Source, const QSize &Box);
// The picture turned as the EXIF orientation says (1 to 8).
QImage ApplyOrientation(const QImage &Image, int Orientation);

struct TThumbnailResult
{
    QImage Image;          // null when the picture could not be read
    int Orientation = 1;   // the EXIF orientation applied
};
// The thumbnail of a picture file for a box: decoded in at most
// AllocationLimitMB, turned upright, scaled down to fit. A picture of one
// bit per pixel that needs no scaling stays one bit per pixel; anything
// else is 24-bit RGB. Cancel, when it turns true, ends the work early.
TThumbnailResult MakeThumbnail(const QString &FileName, const QSize &Box, int AllocationLimitMB = 256,
                               const std::atomic_bool *Cancel = nullptr);
