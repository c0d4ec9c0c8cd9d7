#pragma once
// Picture files the tests make themselves: JPEGs with an EXIF block written
// here byte by byte (orientation, camera, date), TIFFs written through
// libtiff (1-bit pages, several pages), and TGA pictures written here.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <tiffio.h>

// A picture: the left half red, the right half blue.
inline QImage TwoColourPicture(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            image.setPixel(x, y, x < Width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

inline QByteArray EncodePicture(const QImage &Image, const char *Format, int Quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format, Quality);
    return bytes;
}

// A GIF of one pixel (Qt has no GIF writer).
inline QByteArray TinyGif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
}

// An APP1 EXIF block (little-endian TIFF structure, IFD0 only) with the
// orientation and, when given, the camera model and date-time texts.
inline QByteArray ExifBlock(int Orientation, const QByteArray &Model, const QByteArray &DateTime)
{
    struct TEntry
    {
        quint16 Tag, Type;
        QByteArray Data; // ASCII with its terminating zero, or a short
    };
    QList<TEntry> entries;
    if (!Model.isEmpty())
        entries.append({0x0110, 2, Model + '\0'});
    if (Orientation > 0) {
        QByteArray value(2, '\0');
        qToLittleEndian<quint16>(quint16(Orientation), value.data());
        entries.append({0x0112, 3, value});
    }
    if (!DateTime.isEmpty())
        entries.append({0x0132, 2, DateTime + '\0'});
    auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [](QByteArray &b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    QByteArray tiff("II*\0", 4);
    le32(tiff, 8);
    const quint32 ifdSize = 2 + 12 * quint32(entries.size()) + 4;
    quint32 extra = 8 + ifdSize;
    QByteArray tail;
    le16(tiff, quint16(entries.size()));
    for (const TEntry &e : entries) {
        le16(tiff, e.Tag);
        le16(tiff, e.Type);
        le32(tiff, e.Type == 2 ? quint32(e.Data.size()) : 1);
        if (e.Data.size() <= 4) {
            QByteArray inline4 = e.Data;
            inline4.resize(4, '\0');
            tiff.append(inline4);
        } else {
            le32(tiff, extra + quint32(tail.size()));
            tail.append(e.Data);
        }
    }
    le32(tiff, 0);
    tiff.append(tail);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(((payload.size() + 2) >> 8) & 0xFF)).append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

// A JPEG of Image with an EXIF block put right after its start marker.
inline QByteArray JpegWithExif(const QImage &Image, int Orientation, const QByteArray &Model = {},
                               const QByteArray &DateTime = {})
{
    const QByteArray jpeg = EncodePicture(Image, "JPEG");
    return jpeg.left(2) + ExifBlock(Orientation, Model, DateTime) + jpeg.mid(2);
}

// A TIFF of Pages 1-bit pages (black bars on white), CCITT G4 compressed.
inline bool WriteMonoTiff(const QString &Path, int Width, int Height, int Pages)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "w");
    if (!tif)
        return false;
    const int rowBytes = (Width + 7) / 8;
    QByteArray row(rowBytes, '\0');
    for (int page = 0; page < Pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(Width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(Height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(Height));
        if (Pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(Pages));
        }
        for (int y = 0; y < Height; ++y) {
            // With white as zero, set bits are black: a bar every 8 rows.
            row.fill((y / 8) % 2 ? char(0xFF) : char(0x00));
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
                TIFFClose(tif);
                return false;
            }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

// An uncompressed true-colour TGA (image type 2, 24 bits, origin at the
// bottom left), as paint programs and cameras' tools write one: no
// signature, and its first bytes read like a cursor's directory.
inline QByteArray TgaPicture(int W, int H)
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(W & 0xFF);
    tga[13] = char(W >> 8);
    tga[14] = char(H & 0xFF);
    tga[15] = char(H >> 8);
    tga[16] = 24;
    tga.reserve(18 + W * H * 3 + 26);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Blue, green, red: a blue sky above a green field.
            const bool sky = y >= H / 2; // bottom-up rows
            tga.append(char(sky ? 0xE0 : 0x20));
            tga.append(char(sky ? 0x90 : 0xB0));
            tga.append(char(sky ? 0x40 : 0x30 + (x % 32)));
        }
    // The TGA 2.0 footer.
    tga.append(QByteArray(8, '\0'));
    tga.append("TRUEVISION-XFILE.");
    tga.append('\0');
    return tga;
}
