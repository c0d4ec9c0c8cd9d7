/*
 * Turns the chosen TIFF options into writer parameters and converts the page picture to match.
 * PrepareIO first copies the stored options, then lets the compression decide: fax schemes and
 * JPEG settle the sample layout themselves, and the other known schemes leave it to FColors. The
 * setters keep quality, resolution and multipage within what the block accepts.
 */
#include "TIFFileProp.h"
#include "cmProp.h"

#include <QImage>
#include <algorithm>

using namespace ImageIO;

TTIFFileProperties::TTIFFileProperties(TCustomProperties *AOwner) : TImageFormatProperties(AOwner) {}

void TTIFFileProperties::SetJPEGQuality(int Value)
{
    FJPEGQuality = std::clamp(Value, 1, 100);
}

void TTIFFileProperties::SetDPI(int Value)
{
    // A rejected value leaves FUserDPI alone too, so it never counts as a choice.
    if (Value < 1)
        return;
    FDPI = Value;
    FUserDPI = true;
}

void TTIFFileProperties::InitDPI(int Value)
{
    if (Value >= 1)
        FDPI = Value;
}

void TTIFFileProperties::SetMultipage(bool Value)
{
    // The owner has to widen ImageFeatures first; until then the call changes nothing, not even to
    // switch multipage off.
    if (ImageFeatures().testFlag(iffBreakByPages))
        FMultipage = Value;
}

void DitherToBlackAndWhite(QImage &Bitmap)
{
    if (Bitmap.isNull() || Bitmap.depth() == 1)
        return;
    // MonoOnly forces a black-and-white result, and the ordered pattern renders grey tones as
    // dots.
    Bitmap = Bitmap.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
}

void MakeGrey24(QImage &Bitmap)
{
    if (Bitmap.isNull())
        return;
    // The first conversion drops the colour, the second repeats each grey value in three equal
    // samples, for writers told to expect 3 samples of 8 bits.
    Bitmap = Bitmap.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB888);
}

namespace {
void MakeRGB24(QImage &bitmap)
{
    if (!bitmap.isNull() && bitmap.format() != QImage::Format_RGB888)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
}
} // namespace

void TTIFFileProperties::PrepareIO(TTIFFWriterParams &IO, QImage &Bitmap) const
{
    IO.Compression = FCompression;
    IO.JPEGColorSpace = FJPEGColorSpace;
    IO.JPEGQuality = FJPEGQuality;
    IO.PhotometInterpret = FPhotometInterpret;
    IO.DPIX = FDPI;
    IO.DPIY = FDPI;
    // Fax schemes hold one bit per pixel, so they override both FColors and the stored photometric
    // interpretation.
    if (IsFaxCompression(IO.Compression)) {
        IO.BitsPerSample = 1;
        IO.SamplesPerPixel = 1;
        IO.PhotometInterpret = ioTIFF_WHITEISZERO;
        DitherToBlackAndWhite(Bitmap);
        return;
    }
    switch (IO.Compression) {
    case ioTIFF_JPEG:
        IO.BitsPerSample = 8;
        // Either setting alone is enough for grey: a grey colour depth also replaces a stored
        // YCbCr or CMYK space, so that space and sample count agree.
        if (FColors == tctGrayscale || FJPEGColorSpace == ioJPEG_GRAYLEV) {
            IO.JPEGColorSpace = ioJPEG_GRAYLEV;
            IO.SamplesPerPixel = 1;
            if (!Bitmap.isNull())
                Bitmap = Bitmap.convertToFormat(QImage::Format_Grayscale8);
        } else {
            // Four samples describe the CMYK spaces in the parameters; the picture itself is still
            // handed over as 24-bit RGB.
            IO.SamplesPerPixel = FJPEGColorSpace == ioJPEG_CMYK || FJPEGColorSpace == ioJPEG_YCbCrK ? 4 : 3;
            MakeRGB24(Bitmap);
        }
        return;
    case ioTIFF_UNCOMPRESSED:
    case ioTIFF_LZW:
    case ioTIFF_PACKBITS:
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE:
        break;
    // Other schemes keep the caller's bits and samples and an unconverted picture; only the
    // options copied above apply.
    default:
        return;
    }
    switch (FColors) {
    // Automatic colours leave the bits and samples in IO and the picture as the caller passed
    // them.
    case tctAuto:
        break;
    case tctBW:
        // One bit per pixel needs the same layout as the fax schemes, here with a general-purpose
        // compression.
        IO.BitsPerSample = 1;
        IO.SamplesPerPixel = 1;
        IO.PhotometInterpret = ioTIFF_WHITEISZERO;
        // A writer of one bit per pixel needs a page of one bit per pixel.
        DitherToBlackAndWhite(Bitmap);
        break;
    case tctGrayscale:
        IO.BitsPerSample = 8;
        IO.SamplesPerPixel = 3;
        MakeRGB24(Bitmap);
        MakeGrey24(Bitmap);
        break;
    case tct16:
        IO.BitsPerSample = 4;
        IO.SamplesPerPixel = 1;
        break;
    case tct256:
        IO.BitsPerSample = 8;
        IO.SamplesPerPixel = 1;
        break;
    case tctTrueColor:
        IO.BitsPerSample = 8;
        IO.SamplesPerPixel = 3;
        MakeRGB24(Bitmap);
        break;
    }
}

bool TTIFFileProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!ConvertsTo(Properties, {"TIFF", "TIF"}))
        return false;
    // The JPEG colour space is no question for grey pages, since PrepareIO forces the grey space
    // for them.
    if (Page.compare(u"TIFFJPEGColorSpace", Qt::CaseInsensitive) == 0)
        return FCompression == ioTIFF_JPEG && FColors != tctGrayscale;
    // Fax schemes have their interpretation fixed by PrepareIO, so there is nothing to choose.
    if (Page.compare(u"TIFFPhotometInterpret", Qt::CaseInsensitive) == 0)
        return !IsFaxCompression(FCompression) && FCompression != ioTIFF_JPEG;
    if (Page.compare(u"TIFFJPEGQuality", Qt::CaseInsensitive) == 0)
        return FCompression == ioTIFF_JPEG;
    // Pages not specific to TIFF are decided by the base class.
    return TImageFormatProperties::ShowWizardPage(Page, Properties);
}
