/*
 * Checks the TIFF option block: defaults, wizard pages, saved form and the preparation of a page
 * for the writer. The main path is PrepareIO, which takes the compression, the colour choice and
 * the colour space, fills the writer's parameters and converts the page in place where the choice
 * asks for it. Some setters depend on earlier ones: Multipage can be switched off only after the
 * image features allow breaking by pages.
 */
#include "Formats/Image/TIFFileProp.h"
#include "../FormatTestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ImageIO;

namespace {

class TTIFFJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { tjTIFF, tjTIF, tjPDF };
    Q_ENUM(TJobType)

private:
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TTIFFileProperties *TIFF READ TIFF)

public:
    // Pictures of pages, as the HTML options make them.
    explicit TTIFFJob(bool BreakByPages = true)
    {
        // Without the feature Multipage stays on, whether a setter or a load tries to switch it
        // off. The round trip test passes false to show the latter.
        if (BreakByPages)
            FTIFF->SetImageFeatures(TImageFormatProperties::iffOneLongPage | TImageFormatProperties::iffBreakByPages);
    }
    TJobType ConvertType() const { return FType; }
    void SetConvertType(TJobType Value) { FType = Value; }
    TTIFFileProperties *TIFF() const { return FTIFF.get(); }

private:
    TJobType FType = tjTIFF;
    std::unique_ptr<TTIFFileProperties> FTIFF = std::make_unique<TTIFFileProperties>(this);
};

// A colourful page: a red, a green and a grey band.
QImage ColourPage()
{
    // Bands of 10 pixels: x 0 to 9 is red, 10 to 19 green and 20 to 29 grey. The format matters as
    // well: a page that is still ARGB32 after PrepareIO was not converted.
    QImage page(30, 10, QImage::Format_ARGB32);
    page.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x)
            page.setPixel(x, y, x < 10 ? qRgb(200, 0, 0) : x < 20 ? qRgb(0, 160, 0) : qRgb(100, 100, 100));
    return page;
}

} // namespace

TEST(TIFFileProp, DefaultsResolutionAndPageSwitch)
{
    TTIFFileProperties tiff(nullptr);
    EXPECT_EQ(tiff.Compression(), ioTIFF_LZW);
    EXPECT_EQ(tiff.Colors(), TTIFFileProperties::tctTrueColor);
    EXPECT_EQ(tiff.PhotometInterpret(), ioTIFF_RGB);
    EXPECT_EQ(tiff.JPEGColorSpace(), ioJPEG_YCbCr);
    EXPECT_EQ(tiff.JPEGQuality(), 80);
    EXPECT_EQ(tiff.DPI(), 300);
    EXPECT_FALSE(tiff.IsUserDPI());
    // InitDPI changes the value without marking it as the user's choice.
    tiff.InitDPI(200);
    EXPECT_EQ(tiff.DPI(), 200);
    EXPECT_FALSE(tiff.IsUserDPI());
    // Written through the property, even the default value 300 counts as chosen: the flag follows
    // the way the value is set, not the number.
    tiff.setProperty("DPI", 300);
    EXPECT_TRUE(tiff.IsUserDPI());
    // The colour space has a second name.
    tiff.setProperty("ColorSpace", QVariant::fromValue(ioJPEG_CMYK));
    EXPECT_EQ(tiff.JPEGColorSpace(), ioJPEG_CMYK);
    // One file for all pages stays until the output can break by pages.
    tiff.SetMultipage(false);
    EXPECT_TRUE(tiff.Multipage());
    tiff.SetImageFeatures(TImageFormatProperties::iffOneLongPage | TImageFormatProperties::iffBreakByPages);
    tiff.SetMultipage(false);
    EXPECT_FALSE(tiff.Multipage());

    for (auto [compression, bw] : {std::pair{ioTIFF_UNCOMPRESSED, false}, {ioTIFF_CCITT1D, true}, {ioTIFF_G4FAX, true},
                                   {ioTIFF_LZW, false}}) {
        // The colours stay at tctTrueColor here, so IsBW answers from the compression: the two fax
        // kinds hold one bit per pixel whatever colours are asked for.
        tiff.SetCompression(compression);
        EXPECT_EQ(tiff.IsBW(), bw) << compression;
    }
}

TEST(TIFFileProp, WizardPagesFollowCompressionAndColours)
{
    TTIFFJob job;
    TTIFFileProperties *tiff = job.TIFF();
    // The quality page needs JPEG compression, and the colour space page needs colour as well: for
    // grey JPEG, PrepareIO writes ioJPEG_GRAYLEV whatever was chosen. The photometric page shows
    // for LZW in true colour, but not for the fax and JPEG rows. With tjPDF all four stay hidden,
    // although the block is set as in the second row.
    struct TCase
    {
        TTIFFJob::TJobType type;
        TIOTIFFCompression compression;
        TTIFFileProperties::TTIFFColorType colors;
        bool colorSpace, photometric, quality, pages;
    } cases[] = {
        {TTIFFJob::tjTIFF, ioTIFF_JPEG, TTIFFileProperties::tctGrayscale, false, false, true, true},
        {TTIFFJob::tjTIFF, ioTIFF_JPEG, TTIFFileProperties::tctTrueColor, true, false, true, true},
        {TTIFFJob::tjTIF, ioTIFF_G4FAX, TTIFFileProperties::tctBW, false, false, false, true},
        {TTIFFJob::tjTIF, ioTIFF_LZW, TTIFFileProperties::tctTrueColor, false, true, false, true},
        {TTIFFJob::tjPDF, ioTIFF_JPEG, TTIFFileProperties::tctTrueColor, false, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.compression << " " << c.colors);
        // The job and its block are shared by the rows, so each row sets all three inputs and
        // nothing carries over from the one before.
        job.SetConvertType(c.type);
        tiff->SetCompression(c.compression);
        tiff->SetColors(c.colors);
        EXPECT_EQ(tiff->ShowWizardPage(QStringLiteral("TIFFJPEGColorSpace"), &job), c.colorSpace);
        EXPECT_EQ(tiff->ShowWizardPage(QStringLiteral("tiffphotometinterpret"), &job), c.photometric);
        EXPECT_EQ(tiff->ShowWizardPage(QStringLiteral("TIFFJPEGQuality"), &job), c.quality);
        // The job allows breaking by pages, so this page shows for both TIFF types whatever the
        // compression and colours are.
        EXPECT_EQ(tiff->ShowWizardPage(QStringLiteral("ImagePages"), &job), c.pages);
    }
}

TEST(TIFFileProp, PrepareIOFitsParametersAndPage)
{
    struct TCase
    {
        const char *what;
        TIOTIFFCompression compression;
        TTIFFileProperties::TTIFFColorType colors;
        TIOJPEGColorspace space;
        // Fax compression and tctBW give 1 bit and 1 sample. JPEG gives 8 bits with 3 samples, 4
        // in CMYK or 1 for grey. Without JPEG, grey still takes 3 samples, 16 colours take 4 bits
        // and 256 colours 8 bits, both with 1 sample. The 5 and 7 of the last two rows are the
        // values set before the call, left as they were.
        int bits, samples;
        // The loop asks for ioTIFF_CMYK in every row, so ioTIFF_WHITEISZERO marks the rows where
        // one bit output overrides the choice.
        TIOTIFFPhotometInterpret photometric;
        // Differs from the space asked for in the grey JPEG row alone, where ioJPEG_RGB becomes
        // ioJPEG_GRAYLEV.
        TIOJPEGColorspace writtenSpace;
        // Format_ARGB32 is the format of ColourPage, so these rows leave the pixels alone. For 16
        // and 256 colours the parameters change but the page does not.
        QImage::Format format;
    } cases[] = {
        {"fax", ioTIFF_CCITT1D, TTIFFileProperties::tctTrueColor, ioJPEG_YCbCr, 1, 1, ioTIFF_WHITEISZERO, ioJPEG_YCbCr,
         QImage::Format_Mono},
        {"black and white with LZW", ioTIFF_LZW, TTIFFileProperties::tctBW, ioJPEG_YCbCr, 1, 1, ioTIFF_WHITEISZERO,
         ioJPEG_YCbCr, QImage::Format_Mono},
        {"JPEG keeps its colour space", ioTIFF_JPEG, TTIFFileProperties::tctTrueColor, ioJPEG_YCbCr, 8, 3, ioTIFF_CMYK,
         ioJPEG_YCbCr, QImage::Format_RGB888},
        {"JPEG in CMYK", ioTIFF_JPEG, TTIFFileProperties::tctTrueColor, ioJPEG_CMYK, 8, 4, ioTIFF_CMYK, ioJPEG_CMYK,
         QImage::Format_RGB888},
        {"grey JPEG", ioTIFF_JPEG, TTIFFileProperties::tctGrayscale, ioJPEG_RGB, 8, 1, ioTIFF_CMYK, ioJPEG_GRAYLEV,
         QImage::Format_Grayscale8},
        {"grey LZW", ioTIFF_ZIP, TTIFFileProperties::tctGrayscale, ioJPEG_RGB, 8, 3, ioTIFF_CMYK, ioJPEG_RGB,
         QImage::Format_RGB888},
        {"true colour", ioTIFF_PACKBITS, TTIFFileProperties::tctTrueColor, ioJPEG_RGB, 8, 3, ioTIFF_CMYK, ioJPEG_RGB,
         QImage::Format_RGB888},
        {"16 colours", ioTIFF_UNCOMPRESSED, TTIFFileProperties::tct16, ioJPEG_RGB, 4, 1, ioTIFF_CMYK, ioJPEG_RGB,
         QImage::Format_ARGB32},
        {"256 colours", ioTIFF_DEFLATE, TTIFFileProperties::tct256, ioJPEG_RGB, 8, 1, ioTIFF_CMYK, ioJPEG_RGB,
         QImage::Format_ARGB32},
        {"automatic", ioTIFF_LZW, TTIFFileProperties::tctAuto, ioJPEG_RGB, 5, 7, ioTIFF_CMYK, ioJPEG_RGB,
         QImage::Format_ARGB32},
        {"unknown compression", ioTIFF_UNKNOWN, TTIFFileProperties::tctBW, ioJPEG_RGB, 5, 7, ioTIFF_CMYK, ioJPEG_RGB,
         QImage::Format_ARGB32},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TTIFFileProperties tiff(nullptr);
        tiff.SetCompression(c.compression);
        tiff.SetColors(c.colors);
        tiff.SetJPEGColorSpace(c.space);
        tiff.SetPhotometInterpret(ioTIFF_CMYK);
        tiff.SetDPI(150);
        TTIFFWriterParams io;
        // Numbers that none of the rules gives, so that a value left alone can be told from one
        // that was set.
        io.BitsPerSample = 5; // what the writer had
        io.SamplesPerPixel = 7;
        QImage page = ColourPage();
        tiff.PrepareIO(io, page);
        EXPECT_EQ(io.Compression, c.compression);
        EXPECT_EQ(io.BitsPerSample, c.bits);
        EXPECT_EQ(io.SamplesPerPixel, c.samples);
        EXPECT_EQ(io.PhotometInterpret, c.photometric);
        EXPECT_EQ(io.JPEGColorSpace, c.writtenSpace);
        EXPECT_EQ(io.DPIX, 150);
        EXPECT_EQ(io.DPIY, 150);
        EXPECT_EQ(page.format(), c.format);
        EXPECT_EQ(page.size(), QSize(30, 10));
    }
}

TEST(TIFFileProp, PagesAreDitheredOrGreyedAsAsked)
{
    // Black and white pages are dithered: a mid grey becomes a mix of black
    // and white dots, not one flat colour.
    TTIFFileProperties tiff(nullptr);
    // The compression is still LZW, so the colour choice alone asks for one bit per pixel.
    tiff.SetColors(TTIFFileProperties::tctBW);
    QImage grey(16, 16, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    TTIFFWriterParams io;
    tiff.PrepareIO(io, grey);
    ASSERT_EQ(grey.depth(), 1);
    int black = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            black += qGray(grey.pixel(x, y)) < 128;
    // One flat colour would give 0 or 256 black dots. The bounds of 64 and 192 ask for a real mix
    // without fixing the dither pattern.
    EXPECT_GT(black, 256 / 4);
    EXPECT_LT(black, 256 * 3 / 4);

    // A page of one bit per pixel is left as it is.
    tiff.SetCompression(ioTIFF_CCITT1D);
    // Conversions give Format_Mono, as the table above shows, so a needless one would change this
    // format and be noticed.
    QImage mono(8, 8, QImage::Format_MonoLSB);
    mono.fill(1);
    const QImage before = mono;
    tiff.PrepareIO(io, mono);
    EXPECT_EQ(mono.format(), QImage::Format_MonoLSB);
    EXPECT_EQ(mono, before);
    // The parameters are filled in although the page itself needs no work.
    EXPECT_EQ(io.BitsPerSample, 1);
    EXPECT_EQ(io.PhotometInterpret, ioTIFF_WHITEISZERO);

    // Grey pages keep three samples with equal values.
    tiff.SetCompression(ioTIFF_LZW);
    tiff.SetColors(TTIFFileProperties::tctGrayscale);
    QImage page = ColourPage();
    tiff.PrepareIO(io, page);
    const QRgb red = page.pixel(5, 5);
    EXPECT_EQ(qRed(red), qGreen(red));
    EXPECT_EQ(qGreen(red), qBlue(red));
    // Equal samples would also be found on a blank page, so the red and the green band must still
    // differ as greys.
    EXPECT_NE(page.pixel(5, 5), page.pixel(15, 5));
}

TEST(TIFFileProp, RoundTripThroughSettings)
{
    TTIFFJob job;
    TTIFFileProperties *tiff = job.TIFF();
    tiff->SetCompression(ioTIFF_JPEG);
    tiff->SetColors(TTIFFileProperties::tct256);
    tiff->SetPhotometInterpret(ioTIFF_YCBCR);
    tiff->SetJPEGColorSpace(ioJPEG_RGB);
    tiff->SetJPEGQuality(55);
    // Taken only because this job allows breaking by pages.
    tiff->SetMultipage(false);
    // InitDPI rather than SetDPI: the saved job then has a resolution that does not count as
    // chosen, in contrast to the loaded one below.
    tiff->InitDPI(96);
    QTemporaryDir dir;
    TTIFFJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("ioTIFF_JPEG"));
    EXPECT_TRUE(text.contains("tct256"));
    EXPECT_TRUE(text.contains("JPEGColorSpace="));
    // The space before the name matters, as "ColorSpace=" alone would be found inside
    // "JPEGColorSpace=".
    EXPECT_FALSE(text.contains(" ColorSpace=")); // the second name is not saved
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    EXPECT_NE(SavedValues(back), SavedValues(TTIFFJob()));
    // A loaded resolution counts as chosen.
    EXPECT_FALSE(tiff->IsUserDPI());
    EXPECT_TRUE(back.TIFF()->IsUserDPI());
    // Options that cannot break by pages keep one file whatever was saved.
    TTIFFJob single(false);
    // Saves the same job again, with Multipage off, and loads it into a job whose features refuse
    // that value.
    RoundTripThroughSettings(job, single, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(single.TIFF()->Multipage());
}

#include "TIFFileProp_test.moc"
