#pragma once
// The report's lines of text written as page content of our own instead of
// through the PDF engine of the painter: that engine positions every glyph
// with its own operators through several small writes (about 1,800
// instructions a glyph), which made the text of a large report cost more
// than the rest of it. Here a line is one text-showing operator with its
// glyphs and only the kerning adjustments that the font's own advances do
// not give.
//
// The straight lines of a table's frame may be written here too: the
// painter's engine turns each call into a path and a new graphics state
// (about 30,000 instructions a call), more than the text of the row.
// They are drawn over everything the painter draws on the page.
//
// The painter still draws everything else (fills, pictures, texts this
// path does not take, lines it is not given). When the painter's document
// is complete, Update gives what to add to it, an incremental update: a
// content stream per page that holds its lines, the fonts of those glyphs
// and new versions of the pages and their resources that name them. The fonts are TrueType fonts
// made of the glyphs' outlines as the painter's font gives them (as the
// painter's own writer embeds fonts): the report's fonts may be Type 1 or
// CFF fonts, whose files the painter does not hand out.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRawFont>
#include <QStringView>
#include <QVarLengthArray>
#include <memory>
#include <string>
#include <vector>

class QFont;
class QLineF;
class QPen;
class QPagedPaintDevice;
class QPainter;
class QRectF;

class TPDFGlyphLayer
{
public:
    TPDFGlyphLayer();
    ~TPDFGlyphLayer();
    TPDFGlyphLayer(const TPDFGlyphLayer &) = delete;
    TPDFGlyphLayer &operator=(const TPDFGlyphLayer &) = delete;

    // The lines that follow belong to page Page (0-based, in order) of
    // Device, a PDF writer, whose page size and resolution place them.
    void BeginPage(int Page, const QPagedPaintDevice &Device);
    // One line of glyphs of RawFont, the font that Font chose, at X (the
    // glyphs' positions in Painter's coordinates) on the baseline Y, in the
    // painter's pen colour; Text is the line's text (for the copy and search
    // of the document). False, with nothing kept, where the painter must
    // draw it: a clip, a rotation, a colour that is not plain and opaque, a
    // glyph without an outline that shows something, or a font the painter
    // would embolden, slant or stretch itself.
    // With Clip (Painter's coordinates), the line is clipped to it.
    bool Add(const QPainter &Painter, const QFont &Font, const QRawFont &RawFont, const quint32 *Glyphs,
             const double *X, qsizetype Count, double Y, QStringView Text, const QRectF *Clip = nullptr);
    // Whether Add would keep these glyphs (nothing kept yet): a line of
    // several fonts is added run by run once every run is taken.
    bool Takes(const QPainter &Painter, const QFont &Font, const QRawFont &RawFont, const quint32 *Glyphs,
               qsizetype Count, QStringView Text);
    // Straight lines (Painter's coordinates) stroked with Pen, over all the
    // painter draws on the page. False, with nothing kept, where the painter
    // must draw them: a clip, a rotation, a pen that is not solid, plain and
    // opaque, a cosmetic pen (its width in device pixels).
    bool AddLines(const QPainter &Painter, const QLineF *Lines, qsizetype Count, const QPen &Pen);
    // Whether any line (of text or stroked) was kept.
    bool IsEmpty() const;

    // The update to append to Pdf, the whole document the painter's writer
    // made of the same pages. It also gives the painter's fonts a text for
    // the glyph of characters no font has (PDFTextMap.h). Empty without
    // lines when there is nothing to mend or the document cannot be read;
    // with lines, raises when the document's pages cannot be found in it.
    QByteArray Update(const QByteArray &Pdf);

private:
    struct TFont;
    struct TPage;
    class TDeflater;
    int FontOf(const QFont &Font, const QRawFont &RawFont);
    // Whether the glyph of font Font can be written; its width and Text,
    // what it shows, kept the first time.
    bool Known(int Font, quint32 Glyph, QStringView Text);
    // The checks of Add and the glyphs known: the font's index, -1 where
    // the painter must draw the line.
    int Prepare(const QPainter &Painter, const QFont &Font, const QRawFont &RawFont, const quint32 *Glyphs,
                qsizetype Count, QStringView Text);
    // A TrueType font numbers its glyphs below 65,535.
    static constexpr quint32 MaxGlyph = 0xFFFF;
    void EndPage();
    // The page's content begun: the painter's state left ("Q").
    void StartContent();

    std::vector<std::unique_ptr<TFont>> FFonts;
    std::vector<TPage> FPages;
    std::unique_ptr<TDeflater> FDeflater;
    // The page being written.
    std::string FContent;
    int FPage = -1;
    double FPageHeight = 0; // points
    double FPointsPerPixel = 1;
    std::vector<int> FPageFonts; // the fonts the page's Tf operators name
    int FShownFont = -1;
    double FShownSize = 0;
    QRgb FShownColor = 0;
    bool FColorShown = false;
    // The stroke state the page's lines set last (colour, width, cap).
    QRgb FStrokeColor = 0;
    double FStrokeWidth = -1;
    int FStrokeCap = -1;
    bool FInText = false; // inside a text object (BT ... ET)
    QVarLengthArray<quint32, 64> FOwnGlyphs; // scratch of Add
};
