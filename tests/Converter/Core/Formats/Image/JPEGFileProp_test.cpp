/*
 * Checks the JPEG option block: its defaults, the limits on quality and smoothing, and which
 * values survive a settings file. The job changed in the first half is saved and loaded into a
 * second one, where values that are not stored still have their defaults.
 */
#include "Formats/Image/JPEGFileProp.h"
#include "../FormatTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ImageIO;

namespace {

class TJPEGJob : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TJPEGFileProperties *JPEG READ JPEG)
public:
    TJPEGFileProperties *JPEG() const { return FJPEG.get(); }

private:
    std::unique_ptr<TJPEGFileProperties> FJPEG = std::make_unique<TJPEGFileProperties>(this);
};

} // namespace

TEST(JPEGFileProp, QualityIsSetAndClampedAndTheRunsOwn)
{
    TJPEGJob job;
    TJPEGFileProperties *jpeg = job.JPEG();
    EXPECT_TRUE(jpeg->QualitySet());
    EXPECT_EQ(jpeg->Quality(), 80);
    EXPECT_EQ(jpeg->Smoothing(), 0);
    EXPECT_EQ(jpeg->ColorSpace(), ioJPEG_YCbCr);
    EXPECT_TRUE(jpeg->IsUserDPI());
    // A resolution of 0 means that none was chosen.
    jpeg->SetDPI(0);
    EXPECT_FALSE(jpeg->IsUserDPI());
    // The flag does not stay off: QualitySet still answers true below.
    jpeg->SetQualitySet(false);
    jpeg->SetSmoothing(250);
    EXPECT_EQ(jpeg->Smoothing(), 100);
    EXPECT_TRUE(jpeg->QualitySet());
    // Quality stops at 1 from below, as smoothing stops at 100 from above.
    jpeg->SetQuality(0);
    EXPECT_EQ(jpeg->Quality(), 1);

    jpeg->SetQuality(42);
    jpeg->SetColorSpace(ioJPEG_GRAYLEV);
    jpeg->SetDPI(72);
    QTemporaryDir dir;
    TJPEGJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    EXPECT_TRUE(text.contains("ioJPEG_GRAYLEV"));
    EXPECT_EQ(back.JPEG()->ColorSpace(), ioJPEG_GRAYLEV);
    EXPECT_EQ(back.JPEG()->DPI(), 72);
    // Quality and smoothing are not saved.
    EXPECT_EQ(back.JPEG()->Quality(), 80);
    // Equal although the qualities are 42 and 80, because the saved form leaves quality out.
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
}

#include "JPEGFileProp_test.moc"
