/*
 * Runs picture files through the image conversion tasks and checks the size, colours and depth of
 * what comes out. The fixture keeps a temporary folder, one set of properties and the bytes of the
 * last PNG; its Preview method converts into memory, while other tests convert to a file on disk.
 * Properties set on the fixture stay in force for later Preview calls in the same test, so the
 * order of the steps matters. Failed conversions must report a skip and leave no output.
 */
#include "ImageTask.h"

#include "ImageDetails.h"
#include "MetafileImage.h"
#include "MetafileWriter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TIP = TImageConvertProperties;

// A JPEG picture with an EXIF block that records Orientation.
QByteArray JpegWithOrientation(const QImage &Image, quint16 Orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(Image);
    TMetafileBytes exif; // little-endian words, as the TIFF header "II" says
    // The length is given because the text contains zero bytes: six for the Exif mark and four for
    // the start of the TIFF header.
    exif.Bytes = QByteArray("Exif\0\0II*\0", 10);
    // Completes the header with the offset of the directory, 8 bytes from "II", then writes a
    // directory of one entry: the orientation tag, type 3 (16-bit), count 1, the value padded to
    // four bytes, and 0 for no further directory.
    exif.U32(8).U16(1).U16(0x0112).U16(3).U32(1).U16(Orientation).U16(0).U32(0);
    QByteArray segment("\xFF\xE1", 2);
    // JPEG lengths are big-endian, unlike the block inside, and count their own two bytes but not
    // the marker: 32 bytes of data give 34.
    segment.append(char((exif.Bytes.size() + 2) >> 8)).append(char((exif.Bytes.size() + 2) & 0xFF));
    // The segment goes directly behind the two-byte start marker, ahead of everything the image
    // writer produced.
    return jpeg.left(2) + segment + exif.Bytes + jpeg.mid(2);
}

// Left half red, right half blue.
QImage TwoHalves(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is returned.
    QPainter(&image).fillRect(0, 0, Width / 2, Height, Qt::red);
    return image;
}

bool Near(const QColor &A, const QColor &B)
{
    // JPEG is lossy, so colours that went through it are compared with a margin of less than 40
    // per channel.
    return std::abs(A.red() - B.red()) < 40 && std::abs(A.green() - B.green()) < 40 && std::abs(A.blue() - B.blue()) < 40;
}

class ImageTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lets Qt's image readers open metafiles. It runs before every test of the fixture, so
        // registering again must do no harm.
        RegisterMetafileFormat();
        FProps.SetConvertType(TIP::itPNG);
    }
    QString Write(const QString &Name, const QByteArray &Data) { return WriteTestFile(FDir.filePath(Name), Data); }
    QString Save(const QString &Name, const QImage &Image, const char *Format)
    {
        const QString path = FDir.filePath(Name);
        EXPECT_TRUE(QImageWriter(path, Format).write(Image));
        return path;
    }
    // Converts Source to PNG in memory with the preview's task.
    QImage Preview(const QString &Source, TConvertResult *Result = nullptr)
    {
        QByteArray &png = FPng;
        // Cleared first so that a failed conversion leaves no bytes: the returned image is then
        // null and the PNG signature check is passed over.
        png.clear();
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        TImageTaskPNG task(&FProps);
        task.SetOutputStream(&out);
        // With an output stream set, the destination is just a name and no such file is written.
        const TConvertResult result = task.Convert(Source, QStringLiteral("preview.png"), nullptr);
        if (Result)
            *Result = result;
        if (!png.isEmpty()) {
            EXPECT_TRUE(png.startsWith("\x89PNG"));
        }
        return QImage::fromData(png, "PNG");
    }
    // The colour type of the last PNG written (2: 24-bit RGB), from its
    // header.
    int PngColorType() const { return FPng.size() > 25 ? FPng[25] : -1; }
    QTemporaryDir FDir;
    TIP FProps;
    QByteArray FPng;
};

} // namespace

TEST_F(ImageTaskTest, ExifOrientationTurnsThePictureWhenAutomatic)
{
    const QString source = Write(QStringLiteral("photo.jpg"), JpegWithOrientation(TwoHalves(40, 20), 6));
    EXPECT_EQ(ReadExifOrientation(source), 6);

    // Kept as loaded: the picture stays as stored.
    QImage kept = Preview(source);
    EXPECT_EQ(kept.size(), QSize(40, 20));

    // Automatic: a quarter turn clockwise puts the left half on top.
    FProps.SetOrientation(TIP::OrientationAuto);
    const QImage turned = Preview(source);
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_TRUE(Near(turned.pixelColor(10, 5), Qt::red));
    EXPECT_TRUE(Near(turned.pixelColor(10, 35), Qt::blue));
    EXPECT_EQ(PngColorType(), 2);

    // A chosen value follows the EXIF one: 8 turns it back.
    FProps.SetOrientation(8);
    EXPECT_EQ(Preview(source).size(), QSize(40, 20));

    const QImage a = TwoHalves(4, 2);
    // A quarter turn clockwise makes the 4 by 2 picture 2 by 4, with the red left half in rows 0
    // and 1 and the blue half in rows 2 and 3.
    EXPECT_EQ(ApplyOrientation(a, 6).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(ApplyOrientation(a, 6).pixelColor(0, 3), QColor(Qt::blue));
    EXPECT_EQ(ApplyOrientation(a, 5).pixelColor(0, 0), QColor(Qt::red)); // transposed
    EXPECT_EQ(ApplyOrientation(a, 7).pixelColor(0, 0), QColor(Qt::blue));
    // Value 2 mirrors left to right, so the blue side comes first.
    EXPECT_EQ(ApplyOrientation(a, 2).pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(ImageTaskTest, OneBitTiffStaysOneBit)
{
    QImage mono(64, 32, QImage::Format_Mono);
    mono.fill(1);
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y)
            mono.setPixel(x, y, 0);
    const QString source = Save(QStringLiteral("fax.tif"), mono, "tiff");
    TImageParams params;
    ASSERT_TRUE(ReadPictureParams(source, params));
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(params.PageCount, 1);

    EXPECT_EQ(Preview(source).depth(), 1);
    // The box is square but the proportions are kept: 64 by 32 is halved to 32 by 16. Scaling must
    // not turn the picture into grey levels, hence the second depth check.
    FProps.SetResizeText(QStringLiteral("32 x 32"));
    const QImage small = Preview(source);
    EXPECT_EQ(small.size(), QSize(32, 16));
    EXPECT_EQ(small.depth(), 1);

    // Any other picture becomes 24-bit RGB, transparency on white.
    QImage alpha(10, 10, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    const QImage flat = Preview(Save(QStringLiteral("clear.png"), alpha, "png"));
    EXPECT_EQ(PngColorType(), 2);
    EXPECT_EQ(flat.pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(ImageTaskTest, ResizeKinds)
{
    struct TCase
    {
        QSize Source;
        TIP::TImageResizeType Type;
        QSize Expected;
    };
    // A thumbnail only shrinks: 4000 by 3000 is scaled by 0.2, while 400 by 300 stays. Fit also
    // enlarges, here by 2. Stretch fills the box without regard to proportions, and with no
    // resizing the box has no effect.
    const TCase cases[] = {
        {{4000, 3000}, TIP::irtThumbnail, {800, 600}}, {{400, 300}, TIP::irtThumbnail, {400, 300}},
        {{400, 300}, TIP::irtFit, {800, 600}},          {{400, 300}, TIP::irtStretch, {800, 800}},
        {{400, 300}, TIP::irtNone, {400, 300}},
    };
    for (const TCase &c : cases) {
        QImage image(c.Source, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString source = Save(QStringLiteral("p%1.png").arg(c.Source.width()), image, "png");
        TIP props;
        props.SetConvertType(TIP::itPNG);
        props.SetResizeType(c.Type);
        props.Resize = QSize(800, 800);
        TImageEnTask task(&props);
        // The test does not create the folder "out"; the task has to. Every case writes to the
        // same file, so an existing destination must be replaced.
        const QString dest = FDir.filePath(QStringLiteral("out/r.png"));
        ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
        EXPECT_EQ(QImageReader(dest).size(), c.Expected) << c.Source.width() << " " << c.Type;
        EXPECT_EQ(task.Destinations(), QStringList{dest});
    }
}

TEST_F(ImageTaskTest, CropIgnoredWhenNothingRemains)
{
    const QString source = Save(QStringLiteral("c.png"), TwoHalves(40, 20), "png");
    // Five pixels off each side leave 40 - 10 by 20 - 10. The second crop would leave an empty
    // picture, so it is dropped as a whole and the conversion goes on at full size.
    FProps.SetCropText(QStringLiteral("5-5-5-5"));
    EXPECT_EQ(Preview(source).size(), QSize(30, 10));
    FProps.SetCropText(QStringLiteral("20-0-20-0"));
    EXPECT_EQ(Preview(source).size(), QSize(40, 20));
}

TEST_F(ImageTaskTest, TransparencyAndCanvas)
{
    QImage image = TwoHalves(20, 10);
    // The corner pixel alone is green, so taking the top left colour as transparent clears this
    // one pixel and leaves both halves opaque.
    image.setPixelColor(0, 0, Qt::green);
    const QString source = Save(QStringLiteral("t.png"), image, "png");
    TIP props;
    props.SetConvertType(TIP::itPNG);
    props.SetSourceFileTransparency(TIP::stpTopLeft);
    props.CanvasSize()->SetEnabled(true);
    props.CanvasSize()->SetWidth(40);
    props.CanvasSize()->SetHeight(20);
    props.CanvasSize()->SetFill(TCanvasSize::cfTransparent);
    TImageEnTask task(&props);
    const QString dest = FDir.filePath(QStringLiteral("t-out.png"));
    ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    const QImage out(dest);
    ASSERT_EQ(out.size(), QSize(40, 20));
    // The 20 by 10 picture is centred on the 40 by 20 canvas, which shifts it by (10, 5). So (10,
    // 5) is the old corner, (12, 6) was (2, 1) in the red half and (27, 6) was (17, 1) in the blue
    // half.
    EXPECT_EQ(out.pixelColor(10, 5).alpha(), 0); // the corner's colour
    EXPECT_EQ(out.pixelColor(0, 0).alpha(), 0);  // the new area
    EXPECT_EQ(out.pixelColor(12, 6), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(27, 6), QColor(Qt::blue));
}

TEST_F(ImageTaskTest, StreamOutputWritesNoFileAndFailuresWriteNothing)
{
    const QString source = Save(QStringLiteral("s.png"), TwoHalves(8, 8), "png");
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    TImageTaskPNG task(&FProps);
    task.SetOutputStream(&out);
    const QString dest = FDir.filePath(QStringLiteral("preview.png"));
    ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_FALSE(QFile::exists(dest));

    // No picture in the source: the file fails and no output appears.
    TConvertResult result = crOK;
    // A file that exists but cannot be decoded and a file that does not exist end in the same
    // result, crSkip.
    EXPECT_TRUE(Preview(Write(QStringLiteral("junk.png"), "not a picture"), &result).isNull());
    EXPECT_EQ(result, crSkip);
    TImageEnTask plain(&FProps);
    const QString missing = FDir.filePath(QStringLiteral("none.png"));
    EXPECT_EQ(plain.Convert(FDir.filePath(QStringLiteral("gone.png")), missing, nullptr), crSkip);
    EXPECT_FALSE(QFile::exists(missing));

    // A picture that the processing empties fails the file as well.
    class TEmptying : public TImageEnTask
    {
    public:
        using TImageEnTask::TImageEnTask;
        // Runs between loading and saving, so the source is read properly and the picture is lost
        // only afterwards.
        void ProcessBitmap(QImage &Bitmap, TImageParams &) override { Bitmap = QImage(); }
    };
    TEmptying emptying(&FProps);
    const QString empty = FDir.filePath(QStringLiteral("empty.png"));
    EXPECT_EQ(emptying.Convert(source, empty, nullptr), crSkip);
    EXPECT_FALSE(QFile::exists(empty));
    // A destination is listed for a file that was written, as in the resize test, and not for one
    // that failed.
    EXPECT_TRUE(emptying.Destinations().isEmpty());
}

TEST_F(ImageTaskTest, MetafilesLoadThroughTheTask)
{
    // The brush colour has red in its low byte, so 0x0000FF is red, and the rectangle covers the
    // whole picture.
    const QByteArray emf =
        TEmfWriter(100, 50).SolidBrush(1, 0x0000FF).Select(1).Rectangle(0, 0, 100, 50).Bytes();
    const QImage image = Preview(Write(QStringLiteral("chart.emf"), emf));
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_EQ(image.pixelColor(50, 25), QColor(Qt::red));
}
