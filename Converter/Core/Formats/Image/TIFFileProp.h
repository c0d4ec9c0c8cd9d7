#pragma once
// How rendered pages are written as TIFF: compression, colour depth,
// photometric interpretation, the colour space and quality of JPEG-compressed
// TIFF, resolution, and whether all pages go into one file. Also prepares the
// writer's parameters and the page picture before a page is written.
#include "ImageFormatProp.h"
#include "ImageIOTypes.h"

class QImage;

class TTIFFileProperties : public TImageFormatProperties
{
    Q_OBJECT
public:
    enum TTIFFColorType { tctAuto = 0, tctBW = 1, tctGrayscale = 2, tct16 = 3, tct256 = 4, tctTrueColor = 5 };
    Q_ENUM(TTIFFColorType)

private:
    Q_PROPERTY(ImageIO::TIOTIFFPhotometInterpret PhotometInterpret READ PhotometInterpret WRITE SetPhotometInterpret)
    Q_PROPERTY(ImageIO::TIOTIFFCompression Compression READ Compression WRITE SetCompression)
    Q_PROPERTY(ImageIO::TIOJPEGColorspace JPEGColorSpace READ JPEGColorSpace WRITE SetJPEGColorSpace)
    Q_PROPERTY(int JPEGQuality READ JPEGQuality WRITE SetJPEGQuality)
    Q_PROPERTY(int DPI READ DPI WRITE SetDPI)
    Q_PROPERTY(TTIFFColorType Colors READ Colors WRITE SetColors)
    Q_PROPERTY(bool Multipage READ Multipage WRITE SetMultipage)
    Q_PROPERTY(ImageIO::TIOJPEGColorspace ColorSpace READ JPEGColorSpace WRITE SetJPEGColorSpace STORED false)

public:
    // AOwner: the job options that hold the block (not owned; may be none).
    // The block can break by pages only once the owner widens ImageFeatures.
    explicit TTIFFileProperties(TCustomProperties *AOwner);

    ImageIO::TIOTIFFPhotometInterpret PhotometInterpret() const { return FPhotometInterpret; }
    void SetPhotometInterpret(ImageIO::TIOTIFFPhotometInterpret Value) { FPhotometInterpret = Value; }
    ImageIO::TIOTIFFCompression Compression() const { return FCompression; }
    void SetCompression(ImageIO::TIOTIFFCompression Value) { FCompression = Value; }
    ImageIO::TIOJPEGColorspace JPEGColorSpace() const { return FJPEGColorSpace; }
    void SetJPEGColorSpace(ImageIO::TIOJPEGColorspace Value) { FJPEGColorSpace = Value; }
    // Kept within 1 .. 100.
    int JPEGQuality() const { return FJPEGQuality; }
    void SetJPEGQuality(int Value);
    // Dots per inch. Writing through the property marks the resolution as
    // chosen; a value below 1 keeps it.
    int DPI() const { return FDPI; }
    void SetDPI(int Value);
    TTIFFColorType Colors() const { return FColors; }
    void SetColors(TTIFFColorType Value) { FColors = Value; }
    // All pages of one output in one file. Taken only while the output can
    // break by pages.
    bool Multipage() const { return FMultipage; }
    void SetMultipage(bool Value);

    // Sets a default resolution without marking it as chosen.
    void InitDPI(int Value);
    bool IsUserDPI() const { return FUserDPI; }
    // One of the black-and-white fax compressions.
    bool IsBW() const { return ImageIO::IsFaxCompression(FCompression); }
    // Whether the wizard offers the colour choice.
    bool wizardShowColors = true;

    // Fills the writer's parameters and brings the page picture into the
    // form they describe. Pages for black-and-white output are dithered;
    // JPEG compression keeps the chosen colour space (grey pages or a grey
    // space write one sample per pixel, CMYK spaces four).
    void PrepareIO(ImageIO::TTIFFWriterParams &IO, QImage &Bitmap) const;

    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    ImageIO::TIOTIFFPhotometInterpret FPhotometInterpret = ImageIO::ioTIFF_RGB;
    ImageIO::TIOTIFFCompression FCompression = ImageIO::ioTIFF_LZW;
    ImageIO::TIOJPEGColorspace FJPEGColorSpace = ImageIO::ioJPEG_YCbCr;
    int FJPEGQuality = 80;
    int FDPI = 300;
    TTIFFColorType FColors = tctTrueColor;
    bool FMultipage = true;
    bool FUserDPI = false;
};

// Brings a picture to one bit per pixel by ordered dithering; a picture of
// one bit per pixel stays as it is.
void DitherToBlackAndWhite(QImage &Bitmap);
// Grey values in a 24-bit RGB picture.
void MakeGrey24(QImage &Bitmap);
