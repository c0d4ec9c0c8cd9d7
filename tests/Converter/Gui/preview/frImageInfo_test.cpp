/*
 * Drives the picture preview frame with files written to a temporary folder and compares its
 * detail labels, thumbnail and messages with what the file calls for. A test hands the frame a
 * path through FileChanged, which has filled the labels by the time it returns; the thumbnail
 * comes later, so the tests wait until the Shown counter of the detail frame has moved. That
 * counter has to be read before the path is handed over. The detail frame can be swapped for one
 * of another class when the file's type changes, so it is fetched anew through Main(). The final
 * test does without a frame and only looks the class up by its registered name.
 */
#include "preview/frImageInfo.h"
#include "framework/GuiFileText.h"

#include "ClassMan.h"
#include "GuiTestSupport.h"
#include "PictureTestFiles.h"
#include "TestSupport.h"
#include "xDateFormat.h"
#include "xFileUtil.h"
#include "framework/GuiUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in the reverse of their order here: the frame goes first, while the folder
// with the files it was shown and the services declared above it still exist. Keep Frame last.
class ImageInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Frame.resize(420, 640);
        Frame.show();
        // Handles the events of the resize and the show before a test hands over its first file.
        QCoreApplication::processEvents();
    }
    QString Write(const QString &Name, const QByteArray &Bytes) { return WriteTestFile(Dir.filePath(Name), Bytes); }
    QString Value(const char *Name) { return Frame.Value(QString::fromLatin1(Name))->text(); }
    // Null while the detail frame is of another class, as it is after a file for the outside
    // reader; the install page test relies on that.
    TImageDetailMainFrame *Main() { return qobject_cast<TImageDetailMainFrame *>(Frame.DetailFrame()); }
    // Shows a file and waits for its thumbnail.
    void ShowAndWait(const QString &File)
    {
        ASSERT_NE(Main(), nullptr);
        // Read before FileChanged, so that a thumbnail which arrives during that call still counts
        // as a new one.
        const int shown = Main()->Shown();
        Frame.FileChanged(File);
        ASSERT_TRUE(WaitUntil([&] { return Main()->Shown() > shown; }, 20000));
    }
    // Lets more than Ms milliseconds pass. The limit given to WaitUntil lies 1000 above, so the
    // elapsed time ends the wait: Settle(100) asks for more than 100 and has a limit of 1100. The
    // result is dropped, so settling cannot fail a test.
    static void Settle(int Ms)
    {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() > Ms; }, Ms + 1000);
    }

    TGuiTestServices Services;
    TClockSpeed Speed{10};
    QTemporaryDir Dir;
    TImageInfoFrame Frame;
};

TEST_F(ImageInfoTest, PhotoWithExifShowsItsDetailsTurnedUpright)
{
    const QString photo = Write("photo.jpg", JpegWithExif(TwoColourPicture(640, 320), 6, "Test Camera 3000",
                                                          "2019:07:04 12:30:00"));
    ShowAndWait(photo);
    EXPECT_EQ(Value("lbFileName"), "photo.jpg");
    EXPECT_EQ(Value("lbFileType"), "JPEG Image");
    // The label keeps the size as stored, 640 x 320, although the EXIF data turns the picture and
    // the thumbnail checked below is taller than wide.
    EXPECT_EQ(Value("lbImageSize"), "640 x 320");
    // The expected text is made with the same locale and format as the label is to use, so the
    // check does not depend on the machine's language.
    EXPECT_EQ(Value("lbDateTaken"), QLocale().toString(QDateTime(QDate(2019, 7, 4), QTime(12, 30)), QLocale::ShortFormat));
    EXPECT_EQ(Value("lbCamera"), "Test Camera 3000");
    EXPECT_EQ(Value("lbColorModel"), "YCbCr");
    EXPECT_EQ(Value("lbBitsPerPixel"), "24");
    EXPECT_EQ(Value("lbPages"), "");
    EXPECT_EQ(Frame.PagesCaption(), "Pages:");
    // The thumbnail stands upright and fits the picture control.
    const QImage shown = Main()->Image()->Picture();
    EXPECT_GT(shown.height(), shown.width());
    EXPECT_LE(shown.height(), Main()->Image()->height());
    Snapshot(&Frame, QStringLiteral("photo"));

    // Without EXIF nothing says when it was taken: the file's own date is
    // only when it was written.
    const QString plain = Write("plain.jpg", EncodePicture(TwoColourPicture(64, 64), "JPEG"));
    QFile file(plain);
    // setFileTime works only on an open file, hence the open and close around a change that writes
    // no content.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)), QFileDevice::FileModificationTime));
    file.close();
    ShowAndWait(plain);
    EXPECT_EQ(Value("lbDateTaken"), "");
    EXPECT_EQ(Value("lbCamera"), "");
    EXPECT_EQ(Value("lbFileSize"), HumanFileSize(QFileInfo(plain).size()));
}

// In a low pane (the preview of an attachment at 1280 x 800) the picture
// still shows: the details stand beside it when the pane is wide, below it
// and scrolling when it is narrow.
TEST_F(ImageInfoTest, PictureAlwaysShowsBesideOrAboveItsDetails)
{
    const QString photo = Write("wide.png", EncodePicture(TwoColourPicture(640, 320), "PNG"));
    for (const QSize size : {QSize(900, 300), QSize(420, 400), QSize(420, 900)}) {
        Frame.resize(size);
        QCoreApplication::processEvents();
        ShowAndWait(photo);
        // The details go beside the picture only if both conditions hold. 420 x 900 fails the
        // second whatever the two constants are; 900 x 300 and 420 x 400 are wider than tall, so
        // for them the constants decide.
        EXPECT_EQ(Frame.DetailsBeside(), size.width() >= TImageInfoFrame::InfoWidth + TImageInfoFrame::MinPicture
                                             && size.width() > size.height())
            << size.width() << "x" << size.height();
        const QSize area = Frame.PictureArea();
        // Whole-number division: at least 100, 133 and 300 pixels of height for the three sizes.
        EXPECT_GE(area.height(), size.height() / 3) << size.width() << "x" << size.height();
        EXPECT_GE(area.width(), TImageInfoFrame::MinPicture) << size.width() << "x" << size.height();
        // The thumbnail is made again for the settled size, and fits it.
        EXPECT_TRUE(WaitUntil(
            [&] {
                // A null picture has width 0 and would fit any control, so the width check and the
                // placeholder check keep the wait going until a real thumbnail is there.
                const QImage shown = Main()->Image()->Picture();
                return shown.width() > 0 && !Main()->ShowsPlaceholder() && shown.width() <= Main()->Image()->width()
                       && shown.height() <= Main()->Image()->height();
            },
            20000))
            << size.width() << "x" << size.height();
        Snapshot(&Frame, QStringLiteral("picture-%1x%2").arg(size.width()).arg(size.height()));
    }
}

TEST_F(ImageInfoTest, TiffPagesGifFramesAndFilesThatAreNoPictures)
{
    const QString fax = Dir.filePath("fax.tif");
    ASSERT_TRUE(WriteMonoTiff(fax, 320, 240, 3));
    ShowAndWait(fax);
    EXPECT_EQ(Value("lbPages"), "3");
    EXPECT_EQ(Value("lbCompression"), "G4FAX");
    EXPECT_EQ(Value("lbColorModel"), "White is Zero");
    EXPECT_EQ(Value("lbBitsPerSample"), "1");
    EXPECT_EQ(Value("lbDPI"), "200 x 100");
    Snapshot(&Frame, QStringLiteral("tiff"));

    const QString gif = Write("anim.gif", TinyGif());
    // No wait for the thumbnail here: the caption and the page value are already set when
    // FileChanged returns.
    Frame.FileChanged(gif);
    EXPECT_EQ(Frame.PagesCaption(), "Frames:");
    EXPECT_EQ(Value("lbPages"), "");

    // Not a picture: the name, no type and the file size; a failed
    // thumbnail says so instead of leaving a blank box.
    const QString bad = Write("broken.png", QByteArray(3000, 'x'));
    // Done by hand instead of with ShowAndWait, because the labels are to be checked before the
    // thumbnail's result has been waited for.
    const int shown = Main()->Shown();
    Frame.FileChanged(bad);
    EXPECT_EQ(Value("lbFileName"), "broken.png");
    EXPECT_EQ(Value("lbFileType"), "");
    EXPECT_EQ(Value("lbFileSize"), HumanFileSize(3000));
    EXPECT_EQ(Value("lbImageSize"), "");
    EXPECT_EQ(Value("lbDateTaken"), "");
    // The file before was a GIF with the caption "Frames:", so this also shows that the caption
    // goes back.
    EXPECT_EQ(Frame.PagesCaption(), "Pages:");
    ASSERT_TRUE(WaitUntil([&] { return Main()->Shown() > shown; }, 10000));
    EXPECT_FALSE(Main()->ShowsPlaceholder());
    EXPECT_TRUE(Main()->Image()->Picture().isNull());
    EXPECT_EQ(Main()->Image()->Message(), "This picture cannot be shown");
    Snapshot(&Frame, QStringLiteral("not-a-picture"));
}

// Every picture is read by the kind its content is, whatever its name
// says; a TGA picture (no signature, its first bytes pass for a cursor's)
// by its name. Each shows its picture and its kind.
TEST_F(ImageInfoTest, PicturesShowAsTheKindTheirContentIs)
{
    const QImage picture = TwoColourPicture(320, 200);
    // photo.png, chart.jpg and scan.ico hold content of another kind than their names say, and
    // image.dat has a name that tells nothing of a picture; sunset.tga and icon.ico agree with
    // their content.
    const struct
    {
        const char *Name;
        QByteArray Data;
        const char *Type;
        const char *Size;
    } rows[] = {
        {"sunset.tga", TgaPicture(640, 480), "TGA Image", "640 x 480"},
        {"photo.png", EncodePicture(picture, "JPEG"), "JPEG Image", "320 x 200"},
        {"chart.jpg", EncodePicture(picture, "PNG"), "PNG Image", "320 x 200"},
        {"scan.ico", EncodePicture(picture, "BMP"), "Windows Bitmap", "320 x 200"},
        {"image.dat", EncodePicture(picture, "PNG"), "PNG Image", "320 x 200"},
        {"icon.ico", EncodePicture(TwoColourPicture(32, 32), "ICO"), "Windows Icon", "32 x 32"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        ShowAndWait(Write(QLatin1String(row.Name), row.Data));
        EXPECT_EQ(Value("lbFileType"), row.Type);
        EXPECT_EQ(Value("lbImageSize"), row.Size);
        EXPECT_FALSE(Main()->Image()->Picture().isNull());
        EXPECT_TRUE(Main()->Image()->Message().isEmpty());
    }
    Snapshot(&Frame, QStringLiteral("tga"));
}

TEST_F(ImageInfoTest, TypesOfTheOutsideReaderShowTheInstallPage)
{
    // The name alone decides, so these files need not exist. The extension counts without regard
    // to case, and a name without a dot has none: "xcf" is refused where "drawing.XCF" is taken.
    EXPECT_TRUE(TImageDetailIMFrame::IsImageMagic(QStringLiteral("/a/b/drawing.XCF")));
    EXPECT_TRUE(TImageDetailIMFrame::IsImageMagic(QStringLiteral("x.heic")));
    EXPECT_FALSE(TImageDetailIMFrame::IsImageMagic(QStringLiteral("x.png")));
    EXPECT_FALSE(TImageDetailIMFrame::IsImageMagic(QStringLiteral("x.if")));
    EXPECT_FALSE(TImageDetailIMFrame::IsImageMagic(QStringLiteral("xcf")));

    Frame.FileChanged(Write("drawing.xcf", "gimp xcf v011"));
    auto *install = qobject_cast<TImageDetailIMFrame *>(Frame.DetailFrame());
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->Label()->text().contains("DOWNLOAD"));
    EXPECT_EQ(Value("lbFileName"), "drawing.xcf");
    Snapshot(&Frame, QStringLiteral("install"));

    // ShowAndWait cannot be used from here, as it requires the main detail frame to be there
    // already. FileChanged puts a new one in place, whose counter is compared with 0 instead of an
    // earlier value.
    ASSERT_EQ(Main(), nullptr);
    Frame.FileChanged(Write("small.png", EncodePicture(TwoColourPicture(40, 40), "PNG")));
    ASSERT_NE(Main(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Main()->Shown() > 0; }, 20000));
    // A picture smaller than the control keeps its size; it is not blown up to fill it.
    EXPECT_EQ(Main()->Image()->Picture().size(), QSize(40, 40));
}

TEST_F(ImageInfoTest, ResizesAreDebouncedIntoOneLoad)
{
    ShowAndWait(Write("wide.png", EncodePicture(TwoColourPicture(1200, 300), "PNG")));
    // Lets a load that is still due run first, so that the counts taken next are a steady base.
    Settle(100);
    TImageLoader *loader = Main()->Loader();
    const int starts = loader->Starts();
    const int shown = Main()->Shown();
    // A drag: many sizes one right after the other.
    for (int w = 300; w < 400; w += 10)
        Main()->resize(w, 300);
    // The loop makes ten sizes, 300 to 390 wide, without handling events between them.
    ASSERT_TRUE(WaitUntil([&] { return Main()->Shown() > shown; }, 20000));
    // Gives a second, unwanted load the time to start, so that the exact count below would catch
    // it.
    Settle(200);
    EXPECT_EQ(loader->Starts(), starts + 1);
    // The one load has to be for the last size, not for the first of the drag.
    EXPECT_EQ(loader->Size(), Main()->Image()->size());
    EXPECT_LE(Main()->Image()->Picture().width(), Main()->Image()->width());
}

TEST(ImageInfo, RegisteredAsImageView)
{
    RegisterImageView();
    const TClassRef ref = GetRegisteredClass(QStringLiteral("imageview"));
    // Stops the test for an unknown name, since MetaObject is followed on the next line.
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref.MetaObject->inherits(&TInfoFrame::staticMetaObject));
}

} // namespace
