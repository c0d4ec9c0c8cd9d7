/*
 * Checks how picture details are read and thumbnails made, using files the tests write themselves.
 * Two tests call the size and date helpers alone; the others write a picture or a broken file to a
 * temporary folder, read its details and scale it. The details give the size as stored, while the
 * thumbnail is turned by the Exif orientation before it is fitted to the box.
 */
#include "ImageDetails.h"

#include "PictureTestFiles.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ImageDetailsTest : public ::testing::Test
{
protected:
    // The returned text is used by the tests as the path to read back.
    QString Write(const QString &Name, const QByteArray &Bytes) { return WriteTestFile(Dir.filePath(Name), Bytes); }
    QTemporaryDir Dir;
};

TEST(ImageDetails, ThumbnailSizesFitTheBoxAndNeverGrow)
{
    struct TCase
    {
        QSize Source, Box, Expected;
    } cases[] = {
        {{1600, 1200}, {400, 400}, {400, 300}},
        {{1200, 1600}, {400, 400}, {300, 400}},
        {{100, 50}, {400, 400}, {100, 50}},   // smaller: kept
        {{400, 300}, {400, 300}, {400, 300}}, // exactly fitting
        {{16000, 4000}, {800, 600}, {800, 200}},
        {{5000, 1}, {100, 100}, {100, 1}},    // never below one pixel
        {{640, 480}, {0, 0}, {640, 480}},     // no box yet: as it is
    };
    // The smaller of the two ratios decides: 16000x4000 in 800x600 allows 1/20 by width and 3/20
    // by height, so 1/20 gives 800x200. For 5000x1 the ratio 1/50 would leave no height, so it is
    // raised to 1.
    for (const TCase &c : cases)
        EXPECT_EQ(ThumbnailSize(c.Source, c.Box), c.Expected) << c.Source.width() << "x" << c.Source.height();
}

TEST(ImageDetails, ExifDates)
{
    // Blanks around the value are ignored. The next line has the colons in place but no digits,
    // and must give an invalid date.
    EXPECT_EQ(ParseExifDateTime(QStringLiteral(" 2019:07:04 12:30:00 ")), QDateTime(QDate(2019, 7, 4), QTime(12, 30)));
    EXPECT_FALSE(ParseExifDateTime(QStringLiteral("    :  :     :  :  ")).isValid());
    EXPECT_FALSE(ParseExifDateTime(QStringLiteral("yesterday")).isValid());

}

TEST_F(ImageDetailsTest, JpegHeaderAndExifOrientationSix)
{
    const QString photo = Write("photo.jpg", JpegWithExif(TwoColourPicture(80, 40), 6, "Test Camera 3000",
                                                          "2019:07:04 12:30:00"));
    const TImageDetails d = ReadImageDetails(photo);
    EXPECT_EQ(d.FileType, iftJPEG);
    // The stored size, not yet turned; the thumbnail below is 40x80.
    EXPECT_EQ(d.Size, QSize(80, 40));
    EXPECT_TRUE(d.HasExif);
    EXPECT_EQ(d.Orientation, 6);
    EXPECT_EQ(d.Camera, "Test Camera 3000");
    EXPECT_EQ(d.ExifDateTime, "2019:07:04 12:30:00");
    EXPECT_EQ(d.ColorModel, "YCbCr");
    EXPECT_EQ(d.Compression, "JPEG, 90");
    EXPECT_EQ(d.BitsPerPixel(), 24);

    // Turned a quarter clockwise: the red left half ends on top.
    const TThumbnailResult thumb = MakeThumbnail(photo, QSize(400, 400));
    ASSERT_FALSE(thumb.Image.isNull());
    EXPECT_EQ(thumb.Orientation, 6);
    EXPECT_EQ(thumb.Image.size(), QSize(40, 80));
    // The two points lie in the middle of the upper and lower halves. The limit of 200 instead of
    // 255 leaves room for JPEG loss.
    EXPECT_GT(qRed(thumb.Image.pixel(20, 10)), 200);
    EXPECT_GT(qBlue(thumb.Image.pixel(20, 70)), 200);
    // A box too small: the turned picture fits it.
    EXPECT_EQ(MakeThumbnail(photo, QSize(100, 40)).Image.size(), QSize(20, 40));

    // Orientation 8 the other way round; none leaves it.
    const QString left = Write("left.jpg", JpegWithExif(TwoColourPicture(80, 40), 8));
    const QImage turned = MakeThumbnail(left, QSize(400, 400)).Image;
    EXPECT_EQ(turned.size(), QSize(40, 80));
    EXPECT_GT(qBlue(turned.pixel(20, 10)), 200);
    // A second quality value shows that the number in Compression follows the file. Without Exif
    // data the orientation must be 1, which means not turned.
    const TImageDetails plain = ReadImageDetails(Write("plain.jpg", EncodePicture(TwoColourPicture(80, 40), "JPEG", 75)));
    EXPECT_FALSE(plain.HasExif);
    EXPECT_EQ(plain.Orientation, 1);
    EXPECT_EQ(plain.Compression, "JPEG, 75");
}

TEST_F(ImageDetailsTest, OneBitTiffKeepsItsBitsAndCountsPages)
{
    const QString fax = Dir.filePath("fax.tif");
    ASSERT_TRUE(WriteMonoTiff(fax, 64, 48, 3));
    const TImageDetails d = ReadImageDetails(fax);
    EXPECT_EQ(d.FileType, iftTIFF);
    EXPECT_EQ(d.Size, QSize(64, 48));
    EXPECT_EQ(d.Pages, 3);
    EXPECT_EQ(d.BitsPerSample, 1);
    EXPECT_EQ(d.SamplesPerPixel, 1);
    EXPECT_EQ(d.Compression, "G4FAX");
    EXPECT_EQ(d.ColorModel, "White is Zero");
    // The resolutions differ across and down, so swapped axes would show.
    EXPECT_EQ(d.DpiX, 200);
    EXPECT_EQ(d.DpiY, 100);

    // Shown at its own size it stays one bit per pixel; scaled down it is
    // smoothed into RGB.
    const QImage own = MakeThumbnail(fax, QSize(200, 200)).Image;
    EXPECT_EQ(own.depth(), 1);
    EXPECT_EQ(own.size(), QSize(64, 48));
    // Width decides: 64 to 32 is one half, so 48 becomes 24.
    const QImage small = MakeThumbnail(fax, QSize(32, 32)).Image;
    EXPECT_EQ(small.size(), QSize(32, 24));
    EXPECT_EQ(small.format(), QImage::Format_RGB888);
}

TEST_F(ImageDetailsTest, OtherTypesAndFilesThatAreNoPictures)
{
    QImage alpha(30, 20, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, so simply dropping the alpha channel would give a
    // black thumbnail.
    alpha.fill(Qt::transparent);
    const QString png = Write("a.png", EncodePicture(alpha, "PNG"));
    TImageDetails d = ReadImageDetails(png);
    EXPECT_EQ(d.FileType, iftPNG);
    EXPECT_EQ(d.Size, QSize(30, 20));
    EXPECT_EQ(d.SamplesPerPixel, 4);
    // Transparent parts are white in the thumbnail, never black.
    const QImage thumb = MakeThumbnail(png, QSize(100, 100)).Image;
    EXPECT_EQ(thumb.format(), QImage::Format_RGB888);
    EXPECT_EQ(thumb.pixelColor(5, 5), QColor(Qt::white));

    d = ReadImageDetails(Write("b.bmp", EncodePicture(TwoColourPicture(10, 10), "BMP")));
    EXPECT_EQ(d.FileType, iftBMP);
    EXPECT_EQ(d.Compression, "Uncompressed");
    EXPECT_EQ(d.Size, QSize(10, 10));
    EXPECT_EQ(d.BitsPerPixel(), 24);

    d = ReadImageDetails(Write("c.gif", TinyGif()));
    EXPECT_EQ(d.FileType, iftGIF);
    EXPECT_EQ(d.Size, QSize(1, 1));
    EXPECT_EQ(d.Pages, 1);

    // The lengths are given where a zero byte inside the data would otherwise end the array early.
    // All four are saved under the same .jpg name, so the extension must not be enough to get a
    // picture.
    for (const QByteArray &bytes : {QByteArray("not a picture at all"), QByteArray("\xFF\xD8\xFF\xE1\x00\x02", 6),
                                    QByteArray("II*\0\xFF\xFF\xFF\x7F", 8), QByteArray("\x89PNG\r\n\x1A\n", 8)}) {
        const QString bad = Write("bad.jpg", bytes);
        d = ReadImageDetails(bad);
        EXPECT_TRUE(MakeThumbnail(bad, QSize(100, 100)).Image.isNull());
    }
    // A missing file is reported through the type iftNone.
    EXPECT_EQ(ReadImageDetails(Dir.filePath("missing.png")).FileType, iftNone);
}

} // namespace
