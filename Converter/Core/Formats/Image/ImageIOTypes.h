#pragma once
// The TIFF and JPEG writer parameters that picture options carry. Their
// member names are what option files store, so they never change.
#include <QObject>

namespace ImageIO {
Q_NAMESPACE

// TIFF compression schemes; 1 to 4 are the black-and-white fax schemes
// (modified Huffman, Group 3 one- and two-dimensional, Group 4).
enum TIOTIFFCompression {
    ioTIFF_UNCOMPRESSED = 0,
    ioTIFF_CCITT1D = 1,
    ioTIFF_G3FAX1D = 2,
    ioTIFF_G3FAX2D = 3,
    ioTIFF_G4FAX = 4,
    ioTIFF_LZW = 5,
    ioTIFF_OLDJPEG = 6,
    ioTIFF_JPEG = 7,
    ioTIFF_PACKBITS = 8,
    ioTIFF_ZIP = 9,
    ioTIFF_DEFLATE = 10,
    ioTIFF_UNKNOWN = 11
};
Q_ENUM_NS(TIOTIFFCompression)

// The photometric interpretations of TIFF.
enum TIOTIFFPhotometInterpret {
    ioTIFF_WHITEISZERO = 0,
    ioTIFF_BLACKISZERO = 1,
    ioTIFF_RGB = 2,
    ioTIFF_RGBPALETTE = 3,
    ioTIFF_TRANSPMASK = 4,
    ioTIFF_CMYK = 5,
    ioTIFF_YCBCR = 6,
    ioTIFF_CIELAB = 7
};
Q_ENUM_NS(TIOTIFFPhotometInterpret)

enum TIOJPEGColorspace { ioJPEG_RGB = 0, ioJPEG_GRAYLEV = 1, ioJPEG_YCbCr = 2, ioJPEG_CMYK = 3, ioJPEG_YCbCrK = 4 };
Q_ENUM_NS(TIOJPEGColorspace)

inline bool IsFaxCompression(TIOTIFFCompression Compression)
{
    return Compression >= ioTIFF_CCITT1D && Compression <= ioTIFF_G4FAX;
}

// What a TIFF writer is told before it writes a page picture.
struct TTIFFWriterParams
{
    TIOTIFFCompression Compression = ioTIFF_LZW;
    TIOJPEGColorspace JPEGColorSpace = ioJPEG_YCbCr;
    int JPEGQuality = 80; // JPEG compression: 1 to 100
    TIOTIFFPhotometInterpret PhotometInterpret = ioTIFF_RGB;
    int DPIX = 0;
    int DPIY = 0;
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
};
} // namespace ImageIO
