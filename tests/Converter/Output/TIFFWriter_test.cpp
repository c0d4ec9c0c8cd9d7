/*
 * Checks the TIFF writer by reading its files back: layout tags, resolution and pixels for each
 * compression, several pages in one file, and failures. A writer takes pages through AddPage and
 * puts the file in place on Commit; without Commit the earlier file stays. WriteTIFFFile does the
 * whole job for a single picture. Folder listings include hidden files, so temporaries left behind
 * are noticed.
 */
#include "TIFFWriter.h"

#include "TiffReadBack.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ImageIO;

namespace {

// White with a black square in the top left quarter and a red one in the
// bottom right.
QImage TestPage(int W = 64, int H = 48)
{
    // At the default 64 x 48 the black square covers x 0 to 31 and y 0 to 23, and the red one
    // starts at (32, 24). The other two quarters stay white, so a flipped or inverted picture can
    // be told from a right one.
    QImage page(W, H, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(0, 0, W / 2, H / 2, Qt::black);
    p.fillRect(W / 2, H / 2, W / 2, H / 2, Qt::red);
    return page;
}

TEST(TIFFWriter, LayoutsAndCompressionsReadBack)
{
    QTemporaryDir dir;
    struct TCase
    {
        TIOTIFFCompression Compression;
        int Bits, Samples;
        TIOJPEGColorspace Space;
        // Kept apart from the requested values because the writer may override them: fax
        // compression asked for 8 bits and 3 samples gives 1 and 1.
        int WantCompression, WantBits, WantSamples, WantPhotometric;
        bool Colour; // red stays red
    } cases[] = {
        {ioTIFF_G4FAX, 1, 1, ioJPEG_YCbCr, COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISWHITE, false},
        {ioTIFF_G3FAX2D, 1, 1, ioJPEG_YCbCr, COMPRESSION_CCITTFAX3, 1, 1, PHOTOMETRIC_MINISWHITE, false},
        {ioTIFF_CCITT1D, 1, 1, ioJPEG_YCbCr, COMPRESSION_CCITTRLE, 1, 1, PHOTOMETRIC_MINISWHITE, false},
        // A fax scheme asked with colour samples still writes one bit.
        {ioTIFF_G4FAX, 8, 3, ioJPEG_YCbCr, COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISWHITE, false},
        {ioTIFF_LZW, 8, 3, ioJPEG_YCbCr, COMPRESSION_LZW, 8, 3, PHOTOMETRIC_RGB, true},
        {ioTIFF_UNCOMPRESSED, 8, 3, ioJPEG_YCbCr, COMPRESSION_NONE, 8, 3, PHOTOMETRIC_RGB, true},
        {ioTIFF_JPEG, 8, 3, ioJPEG_YCbCr, COMPRESSION_JPEG, 8, 3, PHOTOMETRIC_YCBCR, true},
        {ioTIFF_JPEG, 8, 1, ioJPEG_GRAYLEV, COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK, false},
        {ioTIFF_LZW, 8, 1, ioJPEG_YCbCr, COMPRESSION_LZW, 8, 1, PHOTOMETRIC_PALETTE, true},
        {ioTIFF_LZW, 4, 1, ioJPEG_YCbCr, COMPRESSION_LZW, 4, 1, PHOTOMETRIC_PALETTE, true},
        {ioTIFF_PACKBITS, 1, 1, ioJPEG_YCbCr, COMPRESSION_PACKBITS, 1, 1, PHOTOMETRIC_MINISWHITE, false},
    };
    int n = 0;
    for (const TCase &c : cases) {
        // The number is raised before use, so the n in a failure message is the row counted from 1
        // and also names the file.
        const QString file = dir.filePath(QStringLiteral("p%1.tif").arg(++n));
        TTIFFWriterParams params;
        params.Compression = c.Compression;
        params.BitsPerSample = c.Bits;
        params.SamplesPerPixel = c.Samples;
        params.JPEGColorSpace = c.Space;
        // The two resolutions differ so that swapping them would be noticed.
        params.DPIX = 200;
        params.DPIY = 100;
        WriteTIFFFile(file, TestPage(), params);
        const QList<TTiffPageRead> pages = ReadTiffPages(file);
        ASSERT_EQ(pages.size(), 1) << n;
        const TTiffPageRead &p = pages[0];
        EXPECT_EQ(p.Size, QSize(64, 48)) << n;
        EXPECT_EQ(p.Compression, c.WantCompression) << n;
        EXPECT_EQ(p.Bits, c.WantBits) << n;
        EXPECT_EQ(p.Samples, c.WantSamples) << n;
        EXPECT_EQ(p.Photometric, c.WantPhotometric) << n;
        EXPECT_FLOAT_EQ(p.XRes, 200) << n;
        EXPECT_FLOAT_EQ(p.YRes, 100) << n;
        // Stops here if the picture could not be decoded, since the pixel checks below need one.
        ASSERT_FALSE(p.Picture.isNull()) << n;
        // Black stays black and white stays white in every layout.
        EXPECT_LT(qGray(p.Picture.pixel(8, 8)), 40) << n;
        // This point lies in the white top right quarter. The margins of 40 grey levels leave room
        // for JPEG loss.
        EXPECT_GT(qGray(p.Picture.pixel(56, 8)), 215) << n;
        // Well inside the red square, away from its edges. One-bit and grey layouts cannot hold
        // red, so the check is limited to rows marked Colour; palette rows are among them.
        const QRgb red = p.Picture.pixel(56, 40);
        if (c.Colour) {
            EXPECT_TRUE(qRed(red) > 200 && qGreen(red) < 60 && qBlue(red) < 60) << n;
        }
    }
}

TEST(TIFFWriter, PagesGoIntoOneFileOnlyWhenCommitted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("book.tif");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    {
        // The writer is destroyed at the end of this block without Commit, which must discard both
        // pages.
        TTIFFFileWriter writer(file);
        writer.AddPage(TestPage(), TTIFFWriterParams());
        writer.AddPage(TestPage(32, 32), TTIFFWriterParams());
        EXPECT_EQ(writer.PageCount(), 2);
        // Not in place before Commit; dropped (the old file kept) without.
    }
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old content"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // This writer is still alive while the file is read, so Commit itself has to finish the file
    // and put it in place, without help from the destructor.
    TTIFFFileWriter writer(file);
    // Widths 40, 41 and 42 identify the pages, so the order is checked as well as the number.
    for (int i = 0; i < 3; ++i)
        writer.AddPage(TestPage(40 + i, 30), TTIFFWriterParams());
    writer.Commit();
    const QList<TTiffPageRead> pages = ReadTiffPages(file, false);
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages[i].Size, QSize(40 + i, 30));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(TIFFWriter, FailuresRaiseWithAMessageAndLeaveNoFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("no/such/folder/x.tif");
    // Caught by hand rather than with EXPECT_THROW because the message has to name the file.
    try {
        WriteTIFFFile(missing, TestPage(), TTIFFWriterParams());
        ADD_FAILURE() << "no error";
    } catch (const ETIFFWriteError &e) {
        EXPECT_TRUE(e.Message().contains(u"x.tif"));
    }
    // An empty file is no TIFF.
    const QString file = dir.filePath("empty.tif");
    // Creating the writer succeeds; the error comes from Commit, as no page was added.
    TTIFFFileWriter writer(file);
    EXPECT_THROW(writer.Commit(), ETIFFWriteError);
    EXPECT_THROW(writer.AddPage(QImage(), TTIFFWriterParams()), ETIFFWriteError);
    // The writer still exists here, so the folder must be free of temporaries before its
    // destructor runs.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
