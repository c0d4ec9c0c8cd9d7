#pragma once
// Quality, smoothing, colour space and resolution of JPEG pictures.
#include "ImageFormatProp.h"
#include "ImageIOTypes.h"

class TJPEGFileProperties : public TImageFormatProperties
{
    Q_OBJECT
    // Quality and smoothing are the run's, not saved.
    Q_PROPERTY(int Quality READ Quality WRITE SetQuality STORED false)
    Q_PROPERTY(int Smoothing READ Smoothing WRITE SetSmoothing STORED false)
    Q_PROPERTY(ImageIO::TIOJPEGColorspace ColorSpace READ ColorSpace WRITE SetColorSpace)
    Q_PROPERTY(int DPI READ DPI WRITE SetDPI)
    Q_PROPERTY(bool QualitySet READ QualitySet WRITE SetQualitySet STORED false)

public:
    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TJPEGFileProperties(TCustomProperties *AOwner);

    // Kept within 1 .. 100; also marks quality and smoothing as set.
    int Quality() const { return FQuality; }
    void SetQuality(int Value);
    // Kept within 0 .. 100; also marks quality and smoothing as set.
    int Smoothing() const { return FSmoothing; }
    void SetSmoothing(int Value);
    ImageIO::TIOJPEGColorspace ColorSpace() const { return FColorSpace; }
    void SetColorSpace(ImageIO::TIOJPEGColorspace Value) { FColorSpace = Value; }
    int DPI() const { return FDPI; }
    void SetDPI(int Value) { FDPI = Value; }
    // Quality and smoothing are to be passed on to the writer.
    bool QualitySet() const { return FQualitySet; }
    void SetQualitySet(bool Value) { FQualitySet = Value; }

    bool IsUserDPI() const { return FDPI > 0; }

private:
    int FQuality = 80;
    int FSmoothing = 0;
    ImageIO::TIOJPEGColorspace FColorSpace = ImageIO::ioJPEG_YCbCr;
    int FDPI = 300;
    bool FQualitySet = false;
};
