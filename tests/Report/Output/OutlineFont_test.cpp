#include "OutlineFont.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

constexpr int Units = 2048;

// The glyph's outline filled into a picture of Size pixels a side (the em
// square and room below the baseline).
QImage Filled(const QPainterPath &Outline, int Size)
{
    QImage image(Size, Size, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(Size) / Units, double(Size) / Units);
    painter.translate(Units * 0.1, Units * 0.8);
    painter.fillPath(Outline, Qt::black);
    return image;
}

int Differing(const QImage &A, const QImage &B)
{
    int count = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            count += std::abs(qGray(A.pixel(x, y)) - qGray(B.pixel(x, y))) > 96;
    return count;
}

} // namespace

// The glyphs of a CFF or Type 1 font (cubic curves: the report's usual
// font here) and of a TrueType font (quadratic ones), written into a font
// file and read back by the font engine: every glyph has its number, its
// advance and its shape (holes included), numbers between them are empty.
TEST(OutlineFontTest, GlyphsReadBackWithTheirNumbersAdvancesAndShapes)
{
    const QString text = QStringLiteral("AaBgo@&\u00DF\u20AC%8 ");
    for (const char *family : {"Arial", "DejaVu Sans", "DejaVu Serif"}) {
        SCOPED_TRACE(family);
        QFont font{QLatin1String(family)};
        font.setPixelSize(Units);
        const QRawFont source = QRawFont::fromFont(font);
        ASSERT_TRUE(source.isValid());
        const QList<quint32> ids = source.glyphIndexesForString(text);
        std::vector<TOutlineGlyph> glyphs;
        for (const quint32 id : ids) {
            TOutlineGlyph glyph;
            glyph.Id = id;
            glyph.Outline = source.pathForGlyph(id);
            QPointF advance;
            source.advancesForGlyphIndexes(&id, &advance, 1, QRawFont::UseDesignMetrics);
            glyph.Advance = advance.x();
            glyphs.push_back(glyph);
        }
        const QByteArray file = TrueTypeFromOutlines(glyphs, Units, 1900, -500);
        const QRawFont written(file, Units);
        ASSERT_TRUE(written.isValid());
        EXPECT_EQ(written.unitsPerEm(), Units);
        for (const TOutlineGlyph &glyph : glyphs) {
            SCOPED_TRACE(glyph.Id);
            QPointF advance;
            ASSERT_TRUE(written.advancesForGlyphIndexes(&glyph.Id, &advance, 1, QRawFont::UseDesignMetrics));
            EXPECT_NEAR(advance.x(), glyph.Advance, 0.5);
            const QPainterPath back = written.pathForGlyph(glyph.Id);
            EXPECT_EQ(back.isEmpty(), glyph.Outline.isEmpty());
            // At 256 pixels an em, no pixel of the shape is lost or added.
            EXPECT_LE(Differing(Filled(glyph.Outline, 256), Filled(back, 256)), 2);
        }
        // A number no glyph was given is an empty glyph.
        quint32 gap = 1;
        while (ids.contains(gap))
            ++gap;
        EXPECT_TRUE(written.pathForGlyph(gap).isEmpty());
    }
}

// A font with no glyphs but the empty first one is still a font.
TEST(OutlineFontTest, AFontOfNoOutlinesIsReadable)
{
    const QRawFont written(TrueTypeFromOutlines({}, Units, 1900, -500), 12);
    EXPECT_TRUE(written.isValid());
    EXPECT_TRUE(written.pathForGlyph(0).isEmpty());
}
