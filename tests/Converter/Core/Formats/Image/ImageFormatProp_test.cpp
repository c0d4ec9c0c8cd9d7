/*
 * Checks the option block that decides how picture output is split: one long page, one picture per
 * page, or a mosaic. The features set on the block limit which choice it accepts, and the accepted
 * choice then answers the command line flags and is what a save writes. TImageJob owns such a
 * block and exposes it as a Qt property, so the wizard and settings tests can work with a whole
 * job.
 */
#include "Formats/Image/ImageFormatProp.h"
#include "../FormatTestSupport.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Options whose output can break by pages, as the HTML options make them.
class TImageJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { ijJPEG, ijTIF, ijPDF };
    Q_ENUM(TJobType)

private:
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TImageFormatProperties *Image READ Image)

public:
    // Both ways are allowed from the start, before a load: a block without the feature does not
    // take iffBreakByPages, and the round trip would lose it.
    TImageJob()
    {
        FImage->SetImageFeatures(TImageFormatProperties::iffOneLongPage | TImageFormatProperties::iffBreakByPages);
    }
    TJobType ConvertType() const { return FType; }
    void SetConvertType(TJobType Value) { FType = Value; }
    TImageFormatProperties *Image() const { return FImage.get(); }

private:
    TJobType FType = ijJPEG;
    std::unique_ptr<TImageFormatProperties> FImage = std::make_unique<TImageFormatProperties>(this);
};

} // namespace

TEST(ImageFormatProp, OnlySupportedWaysAreTaken)
{
    TImageFormatProperties block(nullptr);
    EXPECT_EQ(block.ImageOptions(), TImageFormatProperties::iffOneLongPage);
    EXPECT_GT(block.OnePageWidth(), 0);
    EXPECT_EQ(block.Mosaic()->Width(), 1920);
    EXPECT_EQ(block.Mosaic()->Height(), 1080);
    EXPECT_EQ(block.Mosaic()->Background(), 0xFFFFFF);

    // Breaking by pages is not among the features of a fresh block, so the request is dropped and
    // the old choice stays.
    block.SetImageOptions(TImageFormatProperties::iffBreakByPages);
    EXPECT_EQ(block.ImageOptions(), TImageFormatProperties::iffOneLongPage);
    EXPECT_TRUE(block.CmdMakeOneFile());
    block.SetCmdBreakByPages(true);
    EXPECT_FALSE(block.CmdBreakByPages());

    block.SetImageFeatures(TImageFormatProperties::iffOneLongPage | TImageFormatProperties::iffBreakByPages);
    // Refusing one file means breaking by pages: clearing this flag moves the choice to
    // iffBreakByPages, which the features now allow.
    block.SetCmdMakeOneFile(false);
    EXPECT_EQ(block.ImageOptions(), TImageFormatProperties::iffBreakByPages);
    EXPECT_TRUE(block.CmdBreakByPages());
    block.SetImageOptions(TImageFormatProperties::iffMosaic);
    EXPECT_EQ(block.ImageOptions(), TImageFormatProperties::iffBreakByPages);
    // Narrowed again, the chosen way no longer counts as breaking by pages.
    block.SetImageFeatures(TImageFormatProperties::iffOneLongPage);
    EXPECT_FALSE(block.CmdBreakByPages());
}

TEST(ImageFormatProp, WizardPagesOfPictureOutput)
{
    TImageJob job;
    // For ijTIF, ImagePages is shown only with the break feature, while ImageSize does without it.
    // The row "imagepages" shows that case does not matter in page names, and ijPDF hides
    // ImageSize although both ways are allowed.
    struct TCase
    {
        TImageJob::TJobType type;
        const char *page;
        bool breaks;
        bool shown;
    } cases[] = {
        {TImageJob::ijJPEG, "ImageSize", true, true},  {TImageJob::ijTIF, "imagepages", true, true},
        {TImageJob::ijTIF, "ImagePages", false, false}, {TImageJob::ijTIF, "ImageSize", false, true},
        {TImageJob::ijPDF, "ImageSize", true, false},
    };
    for (const TCase &c : cases) {
        job.SetConvertType(c.type);
        job.Image()->SetImageFeatures(c.breaks ? TImageFormatProperties::iffOneLongPage | TImageFormatProperties::iffBreakByPages
                                               : TImageFormatProperties::iffOneLongPage);
        EXPECT_EQ(job.Image()->ShowWizardPage(QString::fromLatin1(c.page), &job), c.shown) << c.type << c.page;
    }
}

TEST(ImageFormatProp, RoundTripThroughSettings)
{
    TImageJob job;
    // Values away from the defaults, such as a mosaic width of 640 against 1920, so that one
    // missed by the load shows up as a difference.
    job.Image()->SetImageOptions(TImageFormatProperties::iffBreakByPages);
    job.Image()->SetOnePageWidth(777);
    job.Image()->Mosaic()->SetWidth(640);
    job.Image()->Mosaic()->SetHeight(480);
    job.Image()->Mosaic()->SetBackground(0x123456);
    QTemporaryDir dir;
    TImageJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("iffBreakByPages"));
    // The flag is another view of ImageOptions, so the choice is saved once, by its enum name.
    EXPECT_FALSE(text.contains("CmdMakeOneFile"));
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    // Guards the check above: two jobs left at their defaults would be equal too.
    EXPECT_NE(SavedValues(back), SavedValues(TImageJob()));

    TImageFormatProperties copy(nullptr);
    // The features go first, since a fresh block does not take iffBreakByPages until they allow
    // it.
    copy.SetImageFeatures(job.Image()->ImageFeatures());
    copy.Assign(*job.Image());
    EXPECT_EQ(SavedDiff(SavedValues(copy), SavedValues(*job.Image())), "");
}

#include "ImageFormatProp_test.moc"
