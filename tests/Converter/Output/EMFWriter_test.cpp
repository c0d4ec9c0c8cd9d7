/*
 * Checks the EMF encoder by round trip. A page with a different colour in each corner is encoded,
 * then loaded once as a picture object for its kind, size and resolution, and drawn once by the
 * metafile reader so that its pixels can be sampled. An empty image and an unwritable path must
 * raise, and a file saved normally must pass the signature test.
 */
#include "EMFWriter.h"

#include "MetafileImage.h"
#include "MetafilePlayer.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A page of odd width (rows need padding) with a coloured block in each
// corner, so that flipped or shifted rows show.
QImage CornerPage(int W, int H)
{
    QImage page(W, H, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    QPainter p(&page);
    p.fillRect(0, 0, 10, 10, Qt::red);
    p.fillRect(W - 10, 0, 10, 10, Qt::green);
    p.fillRect(0, H - 10, 10, 10, Qt::blue);
    p.fillRect(W - 10, H - 10, 10, 10, Qt::black);
    return page;
}

} // namespace

TEST(EMFWriter, PagesReadBackThroughOurMetafileReaderAtTheirSizeAndResolution)
{
    struct Case
    {
        int W, H, Dpi;
    };
    // At three bytes a pixel a row of 101 takes 303 bytes and is padded to 304, and one of 243
    // takes 729 and is padded to 732.
    for (const Case c : {Case{101, 57, 96}, Case{243, 130, 300}}) {
        const QByteArray emf = EMFWriter::Encode(CornerPage(c.W, c.H), c.Dpi);
        TMetafilePicture picture;
        ASSERT_TRUE(picture.Load(emf));
        EXPECT_EQ(picture.Kind(), TMetafilePicture::mkEMF);
        EXPECT_EQ(picture.Size(), QSize(c.W, c.H));
        EXPECT_NEAR(picture.DpiX(), c.Dpi, 0.01);

        QBuffer buffer;
        buffer.setData(emf);
        buffer.open(QIODevice::ReadOnly);
        Metafile::TMetafileParams params;
        const QImage back = Metafile::ReadMetafile(buffer, params, false).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(back.size(), QSize(c.W, c.H));
        // Each sample lies inside its 10 pixel block: at width 101 the right one is at x = 98, in
        // a block covering 91 to 100.
        EXPECT_EQ(back.pixelColor(2, 2), QColor(Qt::red));
        EXPECT_EQ(back.pixelColor(c.W - 3, 2), QColor(Qt::green));
        EXPECT_EQ(back.pixelColor(2, c.H - 3), QColor(Qt::blue));
        EXPECT_EQ(back.pixelColor(c.W - 3, c.H - 3), QColor(Qt::black));
        // Transparent parts are white, as on paper.
        EXPECT_EQ(back.pixelColor(c.W / 2, c.H / 2), QColor(Qt::white));
    }
}

TEST(EMFWriter, NothingToWriteRaisesAndAFailedFileIsNotLeftBehind)
{
    EXPECT_THROW(EMFWriter::Encode(QImage()), EEMFWriteError);
    QTemporaryDir dir;
    // Nothing creates the folder "missing", so the valid image can be encoded but the file cannot
    // be opened.
    const QString name = dir.path() + QStringLiteral("/missing/page.emf");
    EXPECT_THROW(EMFWriter::Save(CornerPage(20, 20), name), EEMFWriteError);
    EXPECT_FALSE(QFile::exists(name));
    const QString ok = dir.path() + QStringLiteral("/page.emf");
    EMFWriter::Save(CornerPage(20, 20), ok);
    QFile file(ok);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Metafile::TryMetafile(file));
}
