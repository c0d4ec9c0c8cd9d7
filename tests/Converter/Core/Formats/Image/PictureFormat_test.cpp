#include "Formats/Image/PictureFormat.h"
#include "PictureTestFiles.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

QByteArray Written(const char *Format, int W = 64, int H = 48)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x60, 0xA0));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&b, Format)) << Format;
    return bytes;
}

QByteArray FormatOf(const QByteArray &Data, const QString &Suffix)
{
    QBuffer b;
    b.setData(Data);
    b.open(QIODevice::ReadOnly);
    b.seek(0);
    const QByteArray format = PictureFormat(b, Suffix);
    EXPECT_EQ(b.pos(), 0) << "the position stays";
    return format;
}

} // namespace

// Every kind by its content, whatever the name says; a kind without a
// signature (TGA) by its name, and found without one too; an icon only when
// its directory holds up, so that a TGA picture, whose first bytes pass for
// a cursor's, is never an icon; data no reader reads is no picture.
TEST(PictureFormat, KindsByContentNotByName)
{
    const QByteArray tga = TgaPicture(640, 480);
    const struct
    {
        QByteArray Data;
        const char *Suffix;
        const char *Format;
    } rows[] = {
        {Written("PNG"), "jpg", "png"},
        {Written("JPEG"), "png", "jpeg"},
        {Written("BMP"), "gif", "bmp"},
        {TinyGif(), "", "gif"},
        {Written("TIFF"), "ico", "tiff"},
        {Written("ICO", 32, 32), "tga", "ico"},
        {Written("ICO", 32, 32), "", "ico"},
        {Written("WEBP"), "bmp", "webp"},
        {Written("PPM"), "", "ppm"},
        {tga, "tga", "tga"},
        {tga, "TGA", "tga"},
        {tga, "", "tga"},
        {tga, "ico", "tga"},
        {tga, "dat", "tga"},
        {QByteArray("%PDF-1.4\n").append(QByteArray(4000, 'x')), "png", ""},
        {QByteArray(4000, '\0'), "png", ""},
        {QByteArray("BM") + QByteArray(60, 'z'), "bmp", ""},
        {QByteArray(), "jpg", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.Format) + " named ." + row.Suffix);
        EXPECT_EQ(FormatOf(row.Data, QString::fromLatin1(row.Suffix)), QByteArray(row.Format));
    }
    // The format found reads the picture.
    QBuffer b;
    b.setData(tga);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b, PictureFormat(b));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0x40, 0x90, 0xE0)); // the sky, at the top
}

// The icon directory test: one entry at least, its picture inside the data.
TEST(PictureFormat, IconDirectories)
{
    const QByteArray ico = Written("ICO", 32, 32);
    EXPECT_TRUE(IsIconDirectory(ico.left(64), ico.size()));
    EXPECT_FALSE(IsIconDirectory(ico.left(64), 40)) << "its picture beyond the data";
    QByteArray none = ico;
    none[4] = 0; // no entries
    none[5] = 0;
    EXPECT_FALSE(IsIconDirectory(none.left(64), none.size()));
    const QByteArray tga = TgaPicture(64, 64);
    EXPECT_FALSE(IsIconDirectory(tga.left(64), tga.size()));
    EXPECT_FALSE(IsIconDirectory(QByteArray(10, '\0'), 10));
}
