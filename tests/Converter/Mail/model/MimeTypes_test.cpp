/*
 * Checks two lookups: a content type to a file extension, and the bytes at a device's current
 * position to an image type number, with 0 for nothing recognised.
 */
#include "model/MimeTypes.h"
#include <QBuffer>
#include <gtest/gtest.h>

TEST(MimeTypes, ExtensionOfContentType)
{
    struct Case {
        const char *type;
        const char *ext;
    } cases[] = {
        {"image/jpeg", ".jpg"}, {"video/mpeg", ".mp2"}, {"audio/x-mpg", ".m4a"}, {"APPLICATION/PDF", ".pdf"},
        {"audio/x-mpegurl", ".m3u"}, {"image/xbm", ".xbm"}, {"text/html", ".htm"},
        {"image/png", ""}, {"application/zip", ""}, {"message/rfc822", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MimeTypeToExt(c.type).toStdString(), c.ext) << c.type;
    // Pins the size of the table, so adding or removing an entry means changing this number too.
    EXPECT_EQ(MimeTypeTableSize(), 302);
}

TEST(MimeTypes, DetectImageTypeBySignature)
{
    auto detect = [](const QByteArray &bytes, qint64 pos = 0) {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        b.seek(pos);
        const int type = DetectImageType(b);
        // Detection has to leave the device where it found it, whatever the result.
        EXPECT_EQ(b.pos(), pos);
        return type;
    };
    const QByteArray pad(20, 'x');
    EXPECT_EQ(detect("GIF89a" + pad), 2);
    EXPECT_EQ(detect("GIF89a"), 0); // too short for GIF
    EXPECT_EQ(detect("BM" + pad), 4);
    EXPECT_EQ(detect(QByteArray("\x89PNG\r\n\x1a\n", 8) + pad), 3);
    // The explicit length keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(detect(QByteArray("II\x2a\x00", 4) + pad), 5);
    EXPECT_EQ(detect(QByteArray("MM\x00\x2a", 4) + pad), 5);
    EXPECT_EQ(detect(QByteArray("\xFF\xD8\xFF\xE0", 4)), 1);
    // The JPEG mark may follow other bytes: it is found at offset 149 but not at 200.
    EXPECT_EQ(detect(QByteArray(149, 'x') + QByteArray("\xFF\xD8\xFF", 3)), 1);
    EXPECT_EQ(detect(QByteArray(200, 'x') + QByteArray("\xFF\xD8\xFF", 3)), 0);
    EXPECT_EQ(detect(pad), 0);
    // Tests read from the current position.
    EXPECT_EQ(detect("xxGIF89a" + pad, 2), 2);
}
