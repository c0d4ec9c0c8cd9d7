#pragma once
// What a picture file tells about itself before it is converted: size,
// resolution, samples and the settings of its own format. The rendering
// layer installs the reader (it decodes pictures); without one nothing is
// known.
#include "ImageIOTypes.h"

#include <QString>

struct TImageParams
{
    // The format's short name in lower case ("tiff", "jpeg", "png", ...).
    QString Format;
    int Width = 0;
    int Height = 0;
    int DpiX = 0;
    int DpiY = 0;
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    bool CMYK = false;
    int PageCount = 0;
    // The EXIF orientation (1 to 8); 0 without EXIF data.
    int ExifOrientation = 0;
    ImageIO::TIOTIFFCompression TIFFCompression = ImageIO::ioTIFF_UNCOMPRESSED;
    ImageIO::TIOTIFFPhotometInterpret TIFFPhotometInterpret = ImageIO::ioTIFF_RGB;
    ImageIO::TIOJPEGColorspace JPEGColorSpace = ImageIO::ioJPEG_YCbCr;
    // 0 where the file does not tell.
    int JPEGQuality = 0;
    int JPEGSmoothing = 0;
    double J2KRate = 0;

    int BitsPerPixel() const { return BitsPerSample * SamplesPerPixel; }
};

using TImageParamsReader = bool (*)(const QString &FileName, TImageParams &Params);

// Installed once at start-up by the rendering layer.
void SetImageParamsReader(TImageParamsReader Reader);
// The parameters of a picture file; false (Params untouched) when no reader
// is installed or the file is no picture it knows.
bool ReadImageParams(const QString &FileName, TImageParams &Params);
