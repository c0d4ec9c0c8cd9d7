#include "MetafileImage.h"

#include "MetafileWriter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr quint32 Red = 0x0000FF;     // COLORREF: red in the low byte
constexpr quint32 NullPen = 0x80000008u; // the stock pen that draws nothing

// A picture of Width by Height with a red rectangle inside a white margin.
QByteArray RedBoxEmf(int Width, int Height)
{
    return TEmfWriter(Width, Height)
        .SolidBrush(1, Red)
        .Select(1)
        .Select(NullPen)
        .Rectangle(Width / 10, Height / 5, Width - Width / 10, Height - Height / 5)
        .Bytes();
}

QByteArray Gzip(const QByteArray &Data)
{
    // qCompress is zlib; the gzip form is written here by hand: header,
    // raw deflate body, CRC and length (left 0: the reader does not check).
    QByteArray z = qCompress(Data, 9).mid(4); // drop Qt's length prefix
    QByteArray raw = z.mid(2, z.size() - 6);   // drop the zlib header and Adler-32
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    return out + raw + QByteArray(8, '\0');
}

QImage Read(const QByteArray &Data, Metafile::TMetafileParams &Params, bool Preview = false)
{
    QByteArray copy = Data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Metafile::ReadMetafile(buffer, Params, Preview);
}

class MetafileImageTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterMetafileFormat(); }
    QString Write(const QString &Name, const QByteArray &Data) { return WriteTestFile(FDir.filePath(Name), Data); }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(MetafileImageTest, SignatureTestsLookAheadWithoutMovingTheStream)
{
    const QByteArray emf = RedBoxEmf(100, 50);
    TWmfWriter wmf;
    wmf.Record(0x041B, {90, 190, 10, 10});
    QByteArray badSum = wmf.Bytes(true, 200, 100);
    badSum[20] = char(badSum[20] ^ 1);
    QByteArray emf108 = emf.left(108);
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        bool Metafile;
        bool GZip;
    };
    const TCase cases[] = {
        {"enhanced", emf, true, false},
        {"enhanced, exactly 108 bytes", emf108, false, false},
        {"placeable", wmf.Bytes(true, 200, 100), true, false},
        {"placeable, wrong checksum", badSum, false, false},
        {"16-bit without placeable header", wmf.Bytes(false), false, false},
        {"compressed", Gzip(emf), false, true},
        {"short", QByteArray("\x01\x00", 2), false, false},
    };
    for (const TCase &c : cases) {
        QByteArray data = QByteArray("ab") + c.Data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(2);
        EXPECT_EQ(Metafile::TryMetafile(buffer), c.Metafile) << c.Name;
        EXPECT_EQ(buffer.pos(), 2) << c.Name;
        EXPECT_EQ(Metafile::IsGZipStream(buffer), c.GZip) << c.Name;
        EXPECT_EQ(buffer.pos(), 2) << c.Name;
    }
    const QByteArray header = wmf.Bytes(true, 200, 100).left(22);
    EXPECT_EQ(Metafile::PlaceableChecksum(header.constData()), qFromLittleEndian<quint16>(header.constData() + 20));
}

TEST_F(MetafileImageTest, SizesAndSupersampling)
{
    struct TCase
    {
        int Width, Height;
        bool AskThumbnail;
        int OutWidth, OutHeight;
        bool Direct;
    };
    const TCase cases[] = {
        {100, 50, false, 100, 50, false},      // drawn at 400 x 200 and shrunk
        {100, 50, true, 100, 50, true},        // a thumbnail is drawn at its size
        {3000, 1000, false, 3000, 1000, false}, // too large for four times, same size
        {16000, 4000, false, 8000, 2000, true}, // fitted into 8000 pixels, drawn directly
    };
    for (const TCase &c : cases) {
        Metafile::TMetafileParams params;
        params.GetThumbnail = c.AskThumbnail;
        const QImage image = Read(RedBoxEmf(c.Width, c.Height), params);
        ASSERT_FALSE(image.isNull()) << c.Width;
        EXPECT_EQ(image.size(), QSize(c.OutWidth, c.OutHeight)) << c.Width;
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        EXPECT_EQ(params.GetThumbnail, c.Direct) << c.Width;
        EXPECT_EQ(params.Width, c.Width);
        EXPECT_EQ(params.Height, c.Height);
        EXPECT_EQ(params.DpiX, 254);
        EXPECT_EQ(params.BitsPerSample, 8);
        EXPECT_EQ(params.SamplesPerPixel, 3);
        // The box is red, the margin the metafile leaves is white.
        EXPECT_EQ(image.pixelColor(c.OutWidth / 2, c.OutHeight / 2), QColor(Qt::red)) << c.Width;
        EXPECT_EQ(image.pixelColor(c.OutWidth / 40, c.OutHeight / 20), QColor(Qt::white)) << c.Width;
    }

    Metafile::TMetafileParams preview;
    EXPECT_TRUE(Read(RedBoxEmf(100, 50), preview, true).isNull());
    EXPECT_EQ(preview.Width, 100);
    EXPECT_EQ(preview.Height, 50);
    EXPECT_EQ(preview.SamplesPerPixel, 3);
}

TEST_F(MetafileImageTest, ReadersFindMetafilesByContentOrByName)
{
    TWmfWriter wmf;
    // A green brush (style, colour in two words, hatch) filling a rectangle
    // given as bottom, right, top, left.
    wmf.Record(0x02FC, {0, qint16(0xFF00), 0, 0}).Record(0x012D, {0}).Record(0x041B, {90, 190, 10, 10});
    const QByteArray emf = RedBoxEmf(100, 50);
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        QSize Size; // empty: not read
        QColor Middle;
    };
    const TCase cases[] = {
        {"box.emf", emf, {100, 50}, Qt::red},
        {"box.bin", emf, {100, 50}, Qt::red},
        {"box.emz", Gzip(emf), {100, 50}, Qt::red},
        {"box.dat", Gzip(emf), {}, {}}, // compressed: only under its own name
        {"box.wmf", wmf.Bytes(true, 200, 100), {200, 100}, Qt::green},
        {"box2.bin", wmf.Bytes(true, 200, 100), {200, 100}, Qt::green},
        // Two units a pixel: the box covers the upper left quarter only.
        {"half.wmf", wmf.Bytes(true, 400, 200, 192), {200, 100}, Qt::white},
        {"box.wmz", Gzip(wmf.Bytes(true, 200, 100)), {200, 100}, Qt::green},
        {"plain.bin", wmf.Bytes(false), {}, {}}, // no placeable header: only by name
        {"broken.emz", Gzip(emf).left(40), {}, {}},
    };
    for (const TCase &c : cases) {
        QImageReader reader(Write(QLatin1String(c.Name), c.Data));
        const QImage image = reader.read();
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.Size) << c.Name;
        if (!image.isNull()) {
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.Middle) << c.Name;
        }
    }
    // A 16-bit metafile without the placeable header takes its window.
    TWmfWriter windowed;
    windowed.Record(0x020B, {0, 0}).Record(0x020C, {60, 80}).Record(0x02FC, {0, qint16(0xFF00), 0, 0});
    windowed.Record(0x012D, {0}).Record(0x041B, {60, 80, 0, 0});
    const QImage plain = QImageReader(Write(QStringLiteral("plain.wmf"), windowed.Bytes(false))).read();
    EXPECT_EQ(plain.size(), QSize(80, 60));
    EXPECT_EQ(plain.pixelColor(40, 30), QColor(Qt::green));

    Metafile::TMetafileParams params;
    EXPECT_THROW(Read(Gzip(emf).left(40), params), EMetafileError);
}

TEST_F(MetafileImageTest, HostileRecordsEndThePlay)
{
    QByteArray emf = RedBoxEmf(100, 50);
    // The first record after the header claims more bytes than there are.
    qToLittleEndian<quint32>(0x7FFFFFF0u, emf.data() + 108 + 4);
    Metafile::TMetafileParams params;
    const QImage image = Read(emf, params);
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_EQ(image.pixelColor(50, 25), QColor(Qt::white));

    // A polygon whose point count runs past its record, and an object index
    // far outside the table.
    TEmfWriter writer(100, 50);
    writer.Record(86, {0, 0, 0, 0, 100000}).Record(39, {0x7FFFFFFF, 0, qint32(Red), 0}).Select(0x7FFFFFFF);
    writer.SolidBrush(2, Red).Select(2).Rectangle(0, 0, 100, 50);
    const QImage drawn = Read(writer.Bytes(), params);
    ASSERT_EQ(drawn.size(), QSize(100, 50));
    EXPECT_EQ(drawn.pixelColor(50, 25), QColor(Qt::red));
}

TEST_F(MetafileImageTest, BitmapsAndTextAreDrawn)
{
    // A 2 by 2 picture of 24 bits (rows bottom up: red, blue; green, white)
    // stretched to 40 by 40 at (50, 5), and the text "HH" at (10, 30).
    TEmfWriter writer(100, 50);
    writer.Record(81, {0, 0, 100, 50, 50, 5, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, 40, 40,
                       40, 2, 2, (24 << 16) | 1, 0, 16, 0, 0, 0, 0,
                       qint32(0xFFFF0000u), 0, qint32(0xFF00FF00u), 0x0000FFFF});
    writer.Record(84, {0, 0, 100, 50, 1, 0x3F800000, 0x3F800000, 10, 30, 2, 76, 0, 0, 0, 100, 50, 0, 0x00480048});
    Metafile::TMetafileParams params;
    const QImage image = Read(writer.Bytes(), params);
    ASSERT_EQ(image.size(), QSize(100, 50));
    auto near = [](QColor A, QColor B) {
        return std::abs(A.red() - B.red()) < 60 && std::abs(A.green() - B.green()) < 60 && std::abs(A.blue() - B.blue()) < 60;
    };
    EXPECT_TRUE(near(image.pixelColor(58, 13), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(82, 13), Qt::white));
    EXPECT_TRUE(near(image.pixelColor(58, 37), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(82, 37), Qt::blue));
    int dark = 0;
    for (int x = 8; x < 40; ++x)
        for (int y = 28; y < 46; ++y) // top-aligned at 30
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 5); // the letters
}

TEST_F(MetafileImageTest, ClipRegionsLimitDrawing)
{
    // Every case draws a red rectangle over the whole 100 by 50 picture
    // after its clip records. Logical units are half the device's (a window
    // of 200 by 100 on the picture), so rectangles in logical units and
    // regions in device units are told apart.
    using TRecords = std::vector<std::pair<quint32, std::vector<qint32>>>;
    auto region = [](qint32 Mode, std::vector<QRect> Rects) {
        std::vector<qint32> p{qint32(32 + 16 * Rects.size()), Mode, 32, 1, qint32(Rects.size()),
                              qint32(16 * Rects.size()), 0, 0, 100, 50};
        for (const QRect &r : Rects)
            p.insert(p.end(), {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        return std::pair<quint32, std::vector<qint32>>(75, p);
    };
    const std::pair<quint32, std::vector<qint32>> save{33, {}}, restore{34, {-1}};
    struct TCase
    {
        const char *Name;
        TRecords Records;
        bool LeftRed, RightRed;
    } cases[] = {
        {"no clip", {}, true, true},
        {"intersect with the left half", {{30, {0, 0, 100, 100}}}, true, false},
        {"exclude the left half", {{29, {0, 0, 100, 100}}}, false, true},
        {"intersect twice leaves nothing", {{30, {0, 0, 100, 100}}, {30, {100, 0, 200, 100}}}, false, false},
        {"region of the right half (device units)", {region(5, {QRect(50, 0, 50, 50)})}, false, true},
        {"region of two pieces", {region(5, {QRect(0, 0, 20, 50), QRect(60, 0, 40, 50)})}, true, true},
        {"region then reset", {region(5, {QRect(50, 0, 50, 50)}), {75, {0, 5}}}, true, true},
        {"region and-ed with the left half", {{30, {0, 0, 100, 100}}, region(1, {QRect(50, 0, 50, 50)})}, false, false},
        {"region or-ed with the left half", {{30, {0, 0, 100, 100}}, region(2, {QRect(50, 0, 50, 50)})}, true, true},
        {"clip undone by restoring the saved state", {save, {30, {0, 0, 100, 100}}, restore}, true, true},
        {"path of the left half", {{59, {}}, {43, {0, 0, 100, 100}}, {60, {}}, {67, {5}}}, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TEmfWriter writer(100, 50);
        writer.Record(17, {8}).Record(9, {200, 100}).Record(11, {100, 50});
        for (const auto &[type, params] : c.Records) {
            TMetafileBytes r;
            r.U32(type).U32(quint32(8 + 4 * params.size()));
            for (qint32 p : params)
                r.I32(p);
            writer.Raw(r.Bytes);
        }
        writer.SolidBrush(1, Red).Select(1).Select(NullPen).Rectangle(0, 0, 200, 100);
        Metafile::TMetafileParams params;
        const QImage image = Read(writer.Bytes(), params);
        ASSERT_EQ(image.size(), QSize(100, 50));
        EXPECT_EQ(image.pixelColor(10, 25), c.LeftRed ? QColor(Qt::red) : QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(75, 25), c.RightRed ? QColor(Qt::red) : QColor(Qt::white));
    }
}

TEST_F(MetafileImageTest, PiesChordsAndArcsAreDrawn)
{
    // The ellipse fills the 100 by 100 picture; every figure runs
    // counter-clockwise from 3 o'clock to 12 o'clock (the top-right quarter).
    struct TCase
    {
        const char *Name;
        quint32 Type;
        QColor Inside, NearCentre, Outside, OnArc;
    } cases[] = {
        {"pie", 47, Qt::red, Qt::red, Qt::white, Qt::red},
        {"chord", 46, Qt::red, Qt::white, Qt::white, Qt::red},
        {"arc", 45, Qt::white, Qt::white, Qt::white, Qt::blue},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TEmfWriter writer(100, 100);
        writer.SolidBrush(1, Red).Select(1);
        writer.Record(38, {2, 0, 6, 0, 0xFF0000}).Select(2); // a blue pen 6 wide for the arc
        if (c.Type != 45)
            writer.Select(NullPen);
        writer.Record(c.Type, {0, 0, 100, 100, 100, 50, 50, 0});
        Metafile::TMetafileParams params;
        const QImage image = Read(writer.Bytes(), params);
        ASSERT_EQ(image.size(), QSize(100, 100));
        // Edges are smoothed: a colour within a few steps counts.
        auto near = [](QColor A, QColor B) {
            return std::abs(A.red() - B.red()) < 24 && std::abs(A.green() - B.green()) < 24 && std::abs(A.blue() - B.blue()) < 24;
        };
        EXPECT_TRUE(near(image.pixelColor(80, 20), c.Inside));     // between the chord and the arc
        EXPECT_TRUE(near(image.pixelColor(60, 40), c.NearCentre)); // inside the pie, below the chord
        EXPECT_TRUE(near(image.pixelColor(25, 25), c.Outside));
        EXPECT_TRUE(near(image.pixelColor(25, 75), c.Outside));
        EXPECT_TRUE(near(image.pixelColor(75, 75), c.Outside));
        EXPECT_TRUE(near(image.pixelColor(84, 16), c.OnArc)); // near the ellipse at 45 degrees
    }
}

TEST_F(MetafileImageTest, SixteenBitClipAndPie)
{
    // A 100 by 50 picture: a red brush, no pen, the clip narrowed to the
    // left half, a rectangle over all of it; then, unclipped, a pie of the
    // right half's top-right quarter.
    TWmfWriter writer;
    writer.Record(0x02FC, {0, qint16(Red), 0, 0}).Record(0x012D, {0});
    writer.Record(0x02FA, {5, 0, 0, 0, 0}).Record(0x012D, {1});
    writer.Record(0x001E, {}).Record(0x0416, {50, 50, 0, 0}).Record(0x041B, {50, 100, 0, 0}).Record(0x0127, {-1});
    writer.Record(0x081A, {0, 75, 25, 100, 50, 100, 0, 50});
    Metafile::TMetafileParams params;
    const QImage image = Read(writer.Bytes(true, 100, 50, 96), params);
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(60, 40), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(90, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(60, 10), QColor(Qt::white));
}
