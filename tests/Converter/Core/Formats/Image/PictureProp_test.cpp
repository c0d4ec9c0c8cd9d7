/*
 * Checks the size and resolution options for pictures. Setting the resolution in the picture block
 * also sets it in the TIFF and JPEG blocks of the same job, the size can be given and read as text
 * such as 640x480, and the wizard page depends on the job's output type. TPictureJob holds the
 * three blocks and passes itself to them as their owner, which is how one block can reach the
 * others.
 */
#include "Formats/Image/JPEGFileProp.h"
#include "Formats/Image/PictureProp.h"
#include "Formats/Image/TIFFileProp.h"
#include "../FormatTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TPictureJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { pjPNG, pjWMF, pjJPG, pjPDF, pjHTML };
    Q_ENUM(TJobType)

private:
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TTIFFileProperties *TIFF READ TIFF)
    Q_PROPERTY(TJPEGFileProperties *JPEG READ JPEG)
    Q_PROPERTY(TPictureProperties *Picture READ Picture)

public:
    TJobType ConvertType() const { return FType; }
    void SetConvertType(TJobType Value) { FType = Value; }
    TTIFFileProperties *TIFF() const { return FTIFF.get(); }
    TJPEGFileProperties *JPEG() const { return FJPEG.get(); }
    TPictureProperties *Picture() const { return FPicture.get(); }

private:
    TJobType FType = pjPNG;
    std::unique_ptr<TTIFFileProperties> FTIFF = std::make_unique<TTIFFileProperties>(this);
    std::unique_ptr<TJPEGFileProperties> FJPEG = std::make_unique<TJPEGFileProperties>(this);
    // Declared last, so the picture block is built after the two blocks it passes its resolution
    // to, and destroyed before them.
    std::unique_ptr<TPictureProperties> FPicture = std::make_unique<TPictureProperties>(this);
};

} // namespace

TEST(PictureProp, ResolutionReachesTheOwnersTIFFAndJPEGBlocks)
{
    TPictureJob job;
    EXPECT_EQ(job.Picture()->DPI(), 96);
    EXPECT_FALSE(job.TIFF()->IsUserDPI());
    // Passed on this way, the resolution counts as chosen in the TIFF block, which had only its
    // default until now.
    job.Picture()->SetDPI(150);
    EXPECT_EQ(job.TIFF()->DPI(), 150);
    EXPECT_TRUE(job.TIFF()->IsUserDPI());
    EXPECT_EQ(job.JPEG()->DPI(), 150);
    // Without an owner the block keeps the value to itself.
    TPictureProperties alone(nullptr);
    alone.SetDPI(72);
    EXPECT_EQ(alone.DPI(), 72);

    // The resolution comes first, then the height and the width in inches: 200 * 11 = 2200 pixels
    // high and 200 * 8.5 = 1700 wide. The other blocks get the 200 as well.
    job.Picture()->InitSize(200, 11, 8.5);
    EXPECT_EQ(job.Picture()->Width(), 1700);
    EXPECT_EQ(job.Picture()->Height(), 2200);
    EXPECT_EQ(job.JPEG()->DPI(), 200);
}

TEST(PictureProp, SizeTextAndWizardPage)
{
    TPictureProperties picture(nullptr);
    EXPECT_EQ(picture.SizeCmd(), QString());
    // One block takes the rows in turn, so their order matters: "x200" keeps the width 300 of the
    // row before, and "1024x" keeps the height 200.
    struct TCase
    {
        const char *text;
        const char *size;
    } cases[] = {
        {"640x480", "640x480"},
        {"300", "300x300"},
        {"x200", "300x200"},
        {"1024x", "1024x200"},
        // Empty keeps the size and only makes it given in pixels.
        {"", "1024x200"},
    };
    for (const TCase &c : cases) {
        // Set back before each row, so that the check for pstSize proves that SetSizeCmd made the
        // switch, even for the empty text.
        picture.SetSizeType(TPictureProperties::pstDPI);
        picture.SetSizeCmd(QString::fromLatin1(c.text));
        EXPECT_EQ(picture.SizeType(), TPictureProperties::pstSize);
        EXPECT_EQ(picture.SizeCmd(), QLatin1String(c.size)) << c.text;
    }
    // The text exists only for a size given in pixels: with pstDPI it is empty, though 1024x200
    // was set before.
    picture.SetSizeType(TPictureProperties::pstDPI);
    EXPECT_EQ(picture.SizeCmd(), QString());

    TPictureJob job;
    // The first entry gives the list its type, and the plain braces after it are converted to that
    // tuple.
    for (auto [type, page, shown] : {std::tuple{TPictureJob::pjPNG, "PictureSize", true},
                                     {TPictureJob::pjWMF, "picturesize", true},
                                     {TPictureJob::pjJPG, "PictureDPI", false},
                                     {TPictureJob::pjPDF, "PictureSize", false},
                                     {TPictureJob::pjHTML, "PictureSize", false}}) {
        job.SetConvertType(type);
        EXPECT_EQ(job.Picture()->ShowWizardPage(QString::fromLatin1(page), &job), shown) << type << page;
    }
}

TEST(PictureProp, RoundTripThroughSettings)
{
    TPictureJob job;
    // This sets width, height and size type together, so all three must come back for the text to
    // read 800x600 again.
    job.Picture()->SetSizeCmd(QStringLiteral("800x600"));
    job.Picture()->SetStoreSize(true);
    job.Picture()->SetDPI(120);
    QTemporaryDir dir;
    TPictureJob back;
    RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    EXPECT_EQ(back.Picture()->SizeCmd(), QStringLiteral("800x600"));
    EXPECT_NE(SavedValues(back), SavedValues(TPictureJob()));
}

#include "PictureProp_test.moc"
