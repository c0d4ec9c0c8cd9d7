#include "PDFGlyphLayer.h"
#include "DeflateLevel.h"
#include "Exceptions.h"
#include "OutlineFont.h"
#include "PDFTextMap.h"

#include <QFont>
#include <QHash>
#include <QPagedPaintDevice>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QTransform>

#include <QPainterPath>

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace {

// The font units of the outlines written: TrueType's usual em.
constexpr int DesignUnits = 2048;
// Where a glyph would fall further than this from its place (points), a
// kerning adjustment is written: far below what a printer or a screen shows.
constexpr double PlaceTolerance = 0.002;

void Append(std::string &Out, const char *Text)
{
    Out.append(Text);
}

void AppendInt(std::string &Out, long long Value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    Out.append(buffer, result.ptr);
}

// A number with at most Decimals (0 to 6) decimals, trailing zeros left
// out; written backwards into a buffer and appended at once (a page has
// thousands of them).
void AppendNumber(std::string &Out, double Value, int Decimals)
{
    static constexpr long long Scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const int decimals = std::clamp(Decimals, 0, 6);
    const long long scale = Scales[decimals];
    const double scaled = Value * double(scale);
    long long units;
    if (std::fabs(scaled) < 0x1p52) {
        // What llround gives (halves away from zero) without the library's
        // call: below 2^52 the whole part and the rest are exact.
        units = static_cast<long long>(scaled);
        const double rest = scaled - double(units);
        units += rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0;
    } else {
        units = std::llround(scaled);
    }
    const bool negative = units < 0;
    if (negative)
        units = -units;
    char buffer[48];
    char *const end = buffer + sizeof buffer;
    char *p = end;
    long long whole = units / scale, fraction = units % scale;
    if (fraction != 0) {
        int digits = decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        for (; digits > 0; --digits) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--p = '-';
    Out.append(p, size_t(end - p));
}

// An RGB colour as the three components an operator takes, then the
// operator (" rg\n" for fills and text, " RG\n" for strokes).
void AppendColor(std::string &Out, QRgb Rgb, const char *Operator)
{
    AppendNumber(Out, qRed(Rgb) / 255.0, 3);
    Out.push_back(' ');
    AppendNumber(Out, qGreen(Rgb) / 255.0, 3);
    Out.push_back(' ');
    AppendNumber(Out, qBlue(Rgb) / 255.0, 3);
    Out.append(Operator);
}

void AppendHex4(std::string &Out, unsigned Value)
{
    static const char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(Value >> 12) & 15], digits[(Value >> 8) & 15], digits[(Value >> 4) & 15],
                         digits[Value & 15]};
    Out.append(hex, 4);
}

// A glyph number as the two bytes of a literal string: half the bytes of
// its hexadecimal form for the compressor to read. The string's own
// delimiters and escape are escaped, and so are line ends, which a reader
// would read as LF. Writes at most four bytes at Out; the end of them.
char *PutGlyphBytes(char *Out, unsigned Value)
{
    for (const unsigned char b : {static_cast<unsigned char>(Value >> 8), static_cast<unsigned char>(Value)}) {
        switch (b) {
        case '(':
        case ')':
        case '\\':
            *Out++ = '\\';
            *Out++ = char(b);
            break;
        case '\r':
            *Out++ = '\\';
            *Out++ = 'r';
            break;
        case '\n':
            *Out++ = '\\';
            *Out++ = 'n';
            break;
        default:
            *Out++ = char(b);
        }
    }
    return Out;
}

// A name of the PDF made of the letters, digits and hyphens of Text.
QByteArray PdfName(const QString &Text)
{
    QByteArray name;
    for (const QChar c : Text)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
            name.append(char(c.unicode()));
    return name.isEmpty() ? QByteArray("Font") : name;
}

} // namespace

// Streams compressed at the level of the writer's own pages, by one
// compressor into one scratch buffer: each stream keeps only its bytes.
class TPDFGlyphLayer::TDeflater
{
public:
    TDeflater() : FCompressor(libdeflate_alloc_compressor(PdfReportDeflateLevel))
    {
        if (!FCompressor)
            throw std::bad_alloc();
    }
    ~TDeflater() { libdeflate_free_compressor(FCompressor); }
    TDeflater(const TDeflater &) = delete;
    TDeflater &operator=(const TDeflater &) = delete;

    QByteArray operator()(const char *Data, size_t Size)
    {
        FScratch.resize(libdeflate_zlib_compress_bound(FCompressor, Size));
        const size_t size = libdeflate_zlib_compress(FCompressor, Data, Size, FScratch.data(), FScratch.size());
        if (size == 0)
            throw Exception(QStringLiteral("Cannot write the report: a page could not be compressed"));
        return QByteArray(FScratch.data(), qsizetype(size));
    }

private:
    libdeflate_compressor *FCompressor;
    std::vector<char> FScratch;
};

struct TPDFGlyphLayer::TFont
{
    QRawFont Raw;
    QRawFont Design; // the same font at DesignUnits pixels: outlines in font units
    std::vector<double> Widths; // per glyph: thousandths of the size; negative until written
    std::vector<QString> Texts; // per glyph: what it shows
};

struct TPDFGlyphLayer::TPage
{
    int Page = 0;
    QByteArray Content; // compressed
    std::vector<int> Fonts;
};

TPDFGlyphLayer::TPDFGlyphLayer() : FDeflater(std::make_unique<TDeflater>()) {}
TPDFGlyphLayer::~TPDFGlyphLayer() = default;

bool TPDFGlyphLayer::IsEmpty() const
{
    return FPages.empty() && FContent.empty();
}

void TPDFGlyphLayer::BeginPage(int Page, const QPagedPaintDevice &Device)
{
    EndPage();
    FPage = Page;
    // The painter's writer maps its pixels to points so, with the page's
    // size in whole points as its media box gives it.
    FPageHeight = Device.pageLayout().fullRectPoints().height();
    FPointsPerPixel = 72.0 / Device.logicalDpiY();
    FShownFont = -1;
    FColorShown = false;
    FStrokeWidth = -1;
    FStrokeCap = -1;
}

void TPDFGlyphLayer::EndPage()
{
    if (FContent.empty())
        return;
    // The page's own content is wrapped in q ... Q (the first part of its
    // contents is a stream of its own holding "q"), so these lines start
    // from the page's first state whatever the painter left.
    if (FInText)
        FContent.append("ET\n");
    FInText = false;
    TPage page;
    page.Page = FPage;
    page.Content = (*FDeflater)(FContent.data(), FContent.size());
    page.Fonts = std::move(FPageFonts);
    FPages.push_back(std::move(page));
    FContent.clear();
    FPageFonts.clear();
}

void TPDFGlyphLayer::StartContent()
{
    if (!FContent.empty())
        return;
    FContent.reserve(1 << 16);
    FContent.append("Q\n");
    FInText = false;
}

int TPDFGlyphLayer::FontOf(const QFont &Font, const QRawFont &RawFont)
{
    // A face the painter would make bold, slanted or stretched itself is
    // drawn by it.
    if ((Font.weight() >= QFont::DemiBold && RawFont.weight() < QFont::DemiBold)
        || (Font.style() != QFont::StyleNormal && RawFont.style() == QFont::StyleNormal)
        || (Font.stretch() != QFont::AnyStretch && Font.stretch() != QFont::Unstretched))
        return -1;
    for (size_t i = 0; i < FFonts.size(); ++i)
        if (FFonts[i]->Raw == RawFont)
            return int(i);
    if (!RawFont.isValid() || !(RawFont.pixelSize() > 0))
        return -1;
    auto font = std::make_unique<TFont>();
    font->Raw = RawFont;
    font->Design = RawFont;
    font->Design.setPixelSize(DesignUnits);
    FFonts.push_back(std::move(font));
    return int(FFonts.size() - 1);
}

bool TPDFGlyphLayer::Known(int Font, quint32 Glyph, QStringView Text)
{
    TFont &font = *FFonts[size_t(Font)];
    if (Glyph >= MaxGlyph)
        return false;
    if (Glyph >= font.Widths.size()) {
        font.Widths.resize(size_t(Glyph) + 1, -1);
        font.Texts.resize(size_t(Glyph) + 1);
    }
    if (font.Widths[Glyph] >= 0)
        return true;
    // Glyph 0 stands for every character the font lacks, so no one text can
    // be given to it. The painter draws such lines.
    if (Glyph == 0)
        return false;
    // A glyph that shows something stands for some text; one without an
    // outline shows nothing: only a blank may be one (a font of pictures is
    // left to the painter).
    const bool shows = !font.Design.pathForGlyph(Glyph).isEmpty();
    bool blank = true;
    for (const QChar c : Text)
        blank = blank && c.isSpace();
    // The advance as the painter's layout takes it at this size, so that
    // only kerned pairs need an adjustment.
    QPointF advance;
    if ((shows && Text.isEmpty()) || (!shows && !blank) || !font.Raw.advancesForGlyphIndexes(&Glyph, &advance, 1))
        return false;
    font.Widths[Glyph] = advance.x() * 1000.0 / font.Raw.pixelSize();
    font.Texts[Glyph] = Text.toString();
    return true;
}

bool TPDFGlyphLayer::AddLines(const QPainter &Painter, const QLineF *Lines, qsizetype Count, const QPen &Pen)
{
    if (FPage < 0 || Count <= 0 || Painter.hasClipping() || Painter.opacity() < 1.0
        || Painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    if (Pen.style() != Qt::SolidLine || Pen.brush().style() != Qt::SolidPattern || Pen.color().alpha() != 255
        || Pen.isCosmetic() || !(Pen.widthF() > 0))
        return false;
    int cap = 0;
    switch (Pen.capStyle()) {
    case Qt::FlatCap:
        cap = 0;
        break;
    case Qt::RoundCap:
        cap = 1;
        break;
    case Qt::SquareCap:
        cap = 2;
        break;
    default:
        return false;
    }
    const QTransform transform = Painter.combinedTransform();
    const double scale = transform.m11();
    if (transform.type() > QTransform::TxScale || scale <= 0 || std::fabs(transform.m22() - scale) > 1e-9 * scale)
        return false;
    const double ppp = FPointsPerPixel;
    const double dx = transform.dx(), dy = transform.dy();
    const double width = Pen.widthF() * scale * ppp;

    StartContent();
    // Paths are drawn outside a text object; the stroke state set here
    // stays for the page's next lines (text objects and the clips' saved
    // states do not change it).
    if (FInText) {
        Append(FContent, "ET\n");
        FInText = false;
    }
    const QRgb rgb = Pen.color().rgb();
    if (FStrokeWidth < 0 || rgb != FStrokeColor) {
        AppendColor(FContent, rgb, " RG\n");
        FStrokeColor = rgb;
    }
    if (width != FStrokeWidth || cap != FStrokeCap) {
        AppendNumber(FContent, width, 4);
        Append(FContent, " w ");
        AppendInt(FContent, cap);
        // The pen's join does not show on lines of one segment.
        Append(FContent, " J\n");
        FStrokeWidth = width;
        FStrokeCap = cap;
    }
    const auto point = [&](const QPointF &p) {
        AppendNumber(FContent, (p.x() * scale + dx) * ppp, 3);
        FContent.push_back(' ');
        AppendNumber(FContent, FPageHeight - (p.y() * scale + dy) * ppp, 3);
    };
    for (qsizetype i = 0; i < Count; ++i) {
        point(Lines[i].p1());
        Append(FContent, " m ");
        point(Lines[i].p2());
        Append(FContent, " l\n");
    }
    Append(FContent, "S\n");
    return true;
}

bool TPDFGlyphLayer::Takes(const QPainter &Painter, const QFont &Font, const QRawFont &RawFont, const quint32 *Glyphs,
                           qsizetype Count, QStringView Text)
{
    return Prepare(Painter, Font, RawFont, Glyphs, Count, Text) >= 0;
}

int TPDFGlyphLayer::Prepare(const QPainter &Painter, const QFont &Font, const QRawFont &RawFont, const quint32 *Glyphs,
                            qsizetype Count, QStringView Text)
{
    if (FPage < 0 || Count <= 0 || Painter.hasClipping() || Painter.opacity() < 1.0
        || Painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return -1;
    const QPen &pen = Painter.pen();
    if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255)
        return -1;
    const QTransform transform = Painter.combinedTransform();
    const double scale = transform.m11();
    if (transform.type() > QTransform::TxScale || scale <= 0 || std::fabs(transform.m22() - scale) > 1e-9 * scale)
        return -1;
    const int index = FontOf(Font, RawFont);
    if (index < 0)
        return -1;
    const double ppp = FPointsPerPixel;
    const double size = RawFont.pixelSize() * scale * ppp;
    if (!(size > 0))
        return -1;

    // Each glyph once known with what it shows, for the document's text:
    // one character each, or where the font joined characters into one
    // glyph, each character's own glyph matched in order and the rest given
    // to the joined one.
    TFont &font = *FFonts[size_t(index)];
    bool known = true;
    for (qsizetype i = 0; i < Count && known; ++i)
        known = Glyphs[i] < font.Widths.size() && font.Widths[Glyphs[i]] >= 0;
    if (!known) {
        if (Count == Text.size()) {
            for (qsizetype i = 0; i < Count; ++i)
                if (!Known(index, Glyphs[i], Text.mid(i, 1)))
                    return -1;
        } else {
            int own = int(Text.size());
            FOwnGlyphs.resize(Text.size());
            if (!RawFont.glyphIndexesForChars(Text.data(), int(Text.size()), FOwnGlyphs.data(), &own))
                own = 0;
            const bool matched = own == Text.size();
            qsizetype c = 0;
            for (qsizetype g = 0; g < Count; ++g) {
                const qsizetype start = std::min(c++, Text.size());
                if (!matched || start >= Text.size() || FOwnGlyphs[start] != Glyphs[g])
                    while (c < Text.size() && (g + 1 >= Count || !matched || FOwnGlyphs[c] != Glyphs[g + 1]))
                        ++c;
                if (!Known(index, Glyphs[g], Text.mid(start, std::min(c, Text.size()) - start)))
                    return -1;
            }
        }
    }
    return index;
}

bool TPDFGlyphLayer::Add(const QPainter &Painter, const QFont &Font, const QRawFont &RawFont, const quint32 *Glyphs,
                         const double *X, qsizetype Count, double Y, QStringView Text, const QRectF *Clip)
{
    const int index = Prepare(Painter, Font, RawFont, Glyphs, Count, Text);
    if (index < 0)
        return false;
    const QPen &pen = Painter.pen();
    const QTransform transform = Painter.combinedTransform();
    const double scale = transform.m11();
    const double ppp = FPointsPerPixel;
    const double size = RawFont.pixelSize() * scale * ppp;
    TFont &font = *FFonts[size_t(index)];
    StartContent();
    if (!FInText) {
        Append(FContent, "BT\n");
        FInText = true;
    }
    const QRgb rgb = pen.color().rgb();
    if (!FColorShown || rgb != FShownColor) {
        AppendColor(FContent, rgb, " rg\n");
        FShownColor = rgb;
        FColorShown = true;
    }
    if (index != FShownFont || size != FShownSize) {
        Append(FContent, "/TG");
        AppendInt(FContent, index);
        FContent.push_back(' ');
        AppendNumber(FContent, size, 4);
        Append(FContent, " Tf\n");
        FShownFont = index;
        FShownSize = size;
        if (std::find(FPageFonts.begin(), FPageFonts.end(), index) == FPageFonts.end())
            FPageFonts.push_back(index);
    }
    const double dx = transform.dx(), dy = transform.dy();
    const auto pointX = [&](double x) { return (x * scale + dx) * ppp; };
    const double y = FPageHeight - (Y * scale + dy) * ppp;
    double at = std::round(pointX(X[0]) * 1000) / 1000;
    // A clip ends the text object for the while: the font and colour set
    // above stay, as the state saved holds them.
    if (Clip) {
        Append(FContent, "ET\nq\n");
        AppendNumber(FContent, pointX(Clip->left()), 3);
        FContent.push_back(' ');
        AppendNumber(FContent, FPageHeight - (Clip->bottom() * scale + dy) * ppp, 3);
        FContent.push_back(' ');
        AppendNumber(FContent, Clip->width() * scale * ppp, 3);
        FContent.push_back(' ');
        AppendNumber(FContent, Clip->height() * scale * ppp, 3);
        Append(FContent, " re W n\nBT\n");
    }
    Append(FContent, "1 0 0 1 ");
    AppendNumber(FContent, at, 3);
    FContent.push_back(' ');
    AppendNumber(FContent, y, 3);
    Append(FContent, " Tm\n");
    // The glyphs and adjustments written in place: at most four bytes a
    // glyph and an adjustment of two brackets and a number between two.
    const size_t start = FContent.size();
    FContent.resize(start + 2 + size_t(Count) * (4 + 2 + 21));
    char *out = FContent.data() + start;
    *out++ = '[';
    *out++ = '(';
    for (qsizetype i = 0; i < Count; ++i) {
        out = PutGlyphBytes(out, Glyphs[i]);
        if (i + 1 == Count)
            break;
        // Where the viewer puts the next glyph after this one's advance,
        // and the adjustment (thousandths of the size) that moves it back.
        const double natural = at + font.Widths[Glyphs[i]] * size / 1000.0;
        const double off = pointX(X[i + 1]) - natural;
        if (std::fabs(off) > PlaceTolerance) {
            const long long adjust = std::llround(-off * 1000.0 / size);
            if (adjust != 0) {
                *out++ = ')';
                out = std::to_chars(out, out + 21, adjust).ptr;
                *out++ = '(';
                at = natural - double(adjust) * size / 1000.0;
                continue;
            }
        }
        at = natural;
    }
    FContent.resize(size_t(out - FContent.data()));
    Append(FContent, Clip ? ")]TJ\nET\nQ\nBT\n" : ")]TJ\n");
    return true;
}

namespace {

// The objects of the painter's document that the update refers to, read
// through its cross-reference table.
class TDocument
{
public:
    explicit TDocument(const QByteArray &Pdf) : FPdf(Pdf)
    {
        const qsizetype trailer = Pdf.lastIndexOf("trailer");
        const qsizetype startxref = Pdf.lastIndexOf("startxref");
        if (trailer < 0 || startxref < trailer)
            Fail();
        FTrailer = Pdf.mid(trailer, startxref - trailer);
        Size = Number(FTrailer, "/Size");
        Root = Reference(FTrailer, "/Root");
        Info = Reference(FTrailer, "/Info");
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("/ID\\s*\\[[^\\]]*\\]"))
                                               .match(QString::fromLatin1(FTrailer));
        if (id.hasMatch())
            Id = id.captured(0).toLatin1();
        Previous = Number(Pdf.mid(startxref, 64), "startxref");
        ReadCrossReferences(Previous);
        if (Size <= 0 || Root <= 0)
            Fail();
    }

    [[noreturn]] static void Fail()
    {
        throw Exception(QStringLiteral("Cannot write the report: the PDF writer's pages were not found"));
    }

    // The text of object Number from "obj" to "endobj" (streams not read).
    QByteArray Object(qint64 Number) const
    {
        const auto found = FOffsets.find(Number);
        if (found == FOffsets.end())
            Fail();
        const qsizetype start = FPdf.indexOf("obj", found->second);
        qsizetype end = FPdf.indexOf("endobj", start);
        const qsizetype stream = FPdf.indexOf("stream", start);
        if (stream >= 0 && stream < end)
            end = stream;
        if (start < 0 || end < 0)
            Fail();
        return FPdf.mid(start + 3, end - start - 3);
    }

    static qint64 Number(const QByteArray &Text, const char *Key)
    {
        const QRegularExpressionMatch match
            = QRegularExpression(QLatin1String(Key) + QLatin1String("\\s+(\\d+)")).match(QString::fromLatin1(Text));
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }
    // The object that the first "Key N 0 R" of Text refers to; -1 for none.
    // (Read by hand: the painter's writer asks this of every page, and a
    // pattern made for each ask cost more than the page's writing.)
    static qint64 Reference(const QByteArray &Text, const char *Key)
    {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        const QByteArrayView key(Key);
        const qsizetype n = Text.size();
        for (qsizetype at = Text.indexOf(key); at >= 0; at = Text.indexOf(key, at + 1)) {
            qsizetype i = at + key.size();
            const auto blanks = [&] {
                const qsizetype from = i;
                while (i < n && blank(Text[i]))
                    ++i;
                return i > from;
            };
            if (!blanks())
                continue;
            const qsizetype digits = i;
            qint64 number = 0;
            while (i < n && Text[i] >= '0' && Text[i] <= '9' && i - digits < 18)
                number = number * 10 + (Text[i++] - '0');
            if (i == digits || (i < n && Text[i] >= '0' && Text[i] <= '9') || !blanks() || i >= n || Text[i] != '0')
                continue;
            ++i;
            if (!blanks() || i >= n || Text[i] != 'R')
                continue;
            return number;
        }
        return -1;
    }

    // The data of stream Number, uncompressed where it is compressed with
    // deflate; false for another filter or a stream not read.
    bool StreamData(qint64 Stream, QByteArray &Data) const
    {
        const QByteArray dictionary = Object(Stream);
        if (dictionary.contains("/DecodeParms") || (dictionary.contains("/Filter") && !dictionary.contains("/FlateDecode")))
            return false;
        static const QRegularExpression digits(QStringLiteral("^\\s*(\\d+)\\s*$"));
        qint64 length = Reference(dictionary, "/Length");
        length = length > 0 ? digits.match(QString::fromLatin1(Object(length))).captured(1).toLongLong()
                            : Number(dictionary, "/Length");
        qsizetype at = FPdf.indexOf("stream", FOffsets.at(Stream));
        if (at < 0 || length < 0)
            return false;
        at += 6;
        if (at < FPdf.size() && FPdf[at] == '\r')
            ++at;
        if (at < FPdf.size() && FPdf[at] == '\n')
            ++at;
        if (length > FPdf.size() - at)
            return false;
        if (!dictionary.contains("/Filter")) {
            Data = FPdf.mid(at, length);
            return true;
        }
        libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
        if (!inflater)
            throw std::bad_alloc();
        // A text map of every glyph a font can have is a few megabytes.
        libdeflate_result result = LIBDEFLATE_INSUFFICIENT_SPACE;
        for (qsizetype room = std::max<qsizetype>(4096, length * 8); result == LIBDEFLATE_INSUFFICIENT_SPACE && room <= (64 << 20);
             room *= 4) {
            Data.resize(room);
            size_t size = 0;
            result = libdeflate_zlib_decompress(inflater, FPdf.constData() + at, size_t(length), Data.data(), size_t(room), &size);
            Data.resize(qsizetype(size));
        }
        libdeflate_free_decompressor(inflater);
        return result == LIBDEFLATE_SUCCESS;
    }

    // The text maps of the fonts that the pages' resources name.
    std::set<qint64> TextMaps(const std::vector<qint64> &Pages) const
    {
        std::set<qint64> fonts, maps;
        QByteArray last;
        for (const qint64 page : Pages) {
            const qint64 resources = Reference(Object(page), "/Resources");
            if (resources <= 0)
                continue;
            QByteArray text = Object(resources);
            qsizetype key = text.indexOf("/Font");
            while (key >= 0 && key + 5 < text.size() && std::isalnum(static_cast<unsigned char>(text[key + 5])))
                key = text.indexOf("/Font", key + 5);
            if (key < 0)
                continue;
            const qsizetype open = text.indexOf("<<", key);
            const qint64 referenced = Reference(text.mid(key, open < 0 ? -1 : open - key), "/Font");
            if (referenced > 0)
                text = Object(referenced);
            else if (open >= 0)
                text = text.mid(open, text.indexOf(">>", open) - open);
            else
                continue;
            if (text == last) // the same fonts as the page before
                continue;
            last = text;
            static const QRegularExpression reference(QStringLiteral("(\\d+)\\s+0\\s+R"));
            QRegularExpressionMatchIterator it = reference.globalMatch(QString::fromLatin1(text));
            while (it.hasNext()) {
                const qint64 font = it.next().captured(1).toLongLong();
                if (fonts.insert(font).second && FOffsets.count(font)) {
                    const qint64 map = Reference(Object(font), "/ToUnicode");
                    if (map > 0 && FOffsets.count(map))
                        maps.insert(map);
                }
            }
        }
        return maps;
    }

    // The page objects in their order.
    std::vector<qint64> Pages() const
    {
        const qint64 pages = Reference(Object(Root), "/Pages");
        const QByteArray tree = Object(pages);
        const qsizetype kids = tree.indexOf("/Kids");
        const qsizetype open = tree.indexOf('[', kids), close = tree.indexOf(']', open);
        if (kids < 0 || open < 0 || close < 0)
            Fail();
        std::vector<qint64> list;
        const QString inside = QString::fromLatin1(tree.mid(open + 1, close - open - 1));
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("(\\d+)\\s+0\\s+R")).globalMatch(inside);
        while (it.hasNext())
            list.push_back(it.next().captured(1).toLongLong());
        return list;
    }

    qint64 Size = -1, Root = -1, Info = -1, Previous = -1;
    QByteArray Id;

private:
    void ReadCrossReferences(qint64 At)
    {
        if (At <= 0 || At >= FPdf.size() || !FPdf.mid(At, 4).startsWith("xref"))
            Fail();
        qsizetype p = At + 4;
        const auto skipBlanks = [&] {
            while (p < FPdf.size() && (FPdf[p] == ' ' || FPdf[p] == '\n' || FPdf[p] == '\r'))
                ++p;
        };
        const auto readNumber = [&]() -> qint64 {
            skipBlanks();
            qint64 value = 0;
            const qsizetype start = p;
            while (p < FPdf.size() && FPdf[p] >= '0' && FPdf[p] <= '9')
                value = value * 10 + (FPdf[p++] - '0');
            if (p == start)
                Fail();
            return value;
        };
        for (;;) {
            skipBlanks();
            if (p >= FPdf.size() || FPdf[p] < '0' || FPdf[p] > '9')
                break;
            const qint64 first = readNumber(), count = readNumber();
            for (qint64 i = 0; i < count; ++i) {
                const qint64 offset = readNumber();
                readNumber(); // generation
                skipBlanks();
                if (p < FPdf.size() && FPdf[p] == 'n')
                    FOffsets[first + i] = offset;
                ++p;
            }
        }
    }

    const QByteArray &FPdf;
    QByteArray FTrailer;
    std::map<qint64, qint64> FOffsets;
};

} // namespace

QByteArray TPDFGlyphLayer::Update(const QByteArray &Pdf)
{
    EndPage();
    // Without lines only the painter's text maps are mended, where its
    // document can be read at all.
    std::optional<TDocument> read;
    std::vector<qint64> pages;
    std::set<qint64> maps;
    try {
        read.emplace(Pdf);
        pages = read->Pages();
        maps = read->TextMaps(pages);
    } catch (const Exception &) {
        if (FPages.empty())
            return QByteArray();
        throw;
    }
    const TDocument &document = *read;
    // The painter's text maps whose missing glyph reads as no text.
    std::vector<std::pair<qint64, QByteArray>> mended;
    for (const qint64 map : maps) {
        QByteArray data;
        if (document.StreamData(map, data))
            if (QByteArray text = MendMissingGlyphText(data); !text.isEmpty())
                mended.emplace_back(map, std::move(text));
    }
    if (FPages.empty() && mended.empty())
        return QByteArray();
    qint64 next = document.Size;
    std::map<qint64, qint64> offsets; // object: where its new version starts
    QByteArray update;
    qsizetype content = 0;
    for (const TPage &page : FPages)
        content += page.Content.size() + 512;
    update.reserve(content + (qsizetype(FFonts.size()) << 20));
    const qint64 base = Pdf.size();
    const auto begin = [&](qint64 number) {
        update += '\n';
        offsets[number] = base + update.size();
        update += QByteArray::number(number) + " 0 obj\n";
    };
    const auto stream = [&](qint64 number, const QByteArray &dictionary, const QByteArray &data) {
        begin(number);
        update += "<<\n" + dictionary + "/Length " + QByteArray::number(data.size()) + "\n>>\nstream\n";
        update += data;
        update += "\nendstream\nendobj\n";
    };

    // The fonts, each a Type 0 font of glyph numbers over a TrueType font
    // made of the outlines of the glyphs written.
    std::vector<qint64> fontObjects(FFonts.size(), -1);
    for (size_t f = 0; f < FFonts.size(); ++f) {
        const TFont &font = *FFonts[f];
        std::vector<TOutlineGlyph> outlines;
        for (quint32 g = 0; g < font.Widths.size(); ++g)
            if (font.Widths[g] >= 0) {
                TOutlineGlyph glyph;
                glyph.Id = g;
                glyph.Outline = font.Design.pathForGlyph(g);
                glyph.Advance = font.Widths[g] * DesignUnits / 1000.0;
                outlines.push_back(std::move(glyph));
            }
        if (outlines.empty())
            continue;
        const qint64 type0 = next++, cid = next++, descriptor = next++, file = next++, toUnicode = next++;
        fontObjects[f] = type0;
        // The subset's tag: six capitals from the font and its glyphs.
        size_t hash = qHash(font.Raw.familyName()) ^ (f * 0x9E3779B97F4A7C15ull);
        for (const TOutlineGlyph &g : outlines)
            hash = hash * 31 + g.Id;
        QByteArray name;
        for (int i = 0; i < 6; ++i, hash /= 26)
            name.append(char('A' + hash % 26));
        name += '+' + PdfName(font.Raw.familyName());
        const QString style = font.Raw.styleName();
        if (!style.isEmpty() && style.compare(QLatin1String("Regular"), Qt::CaseInsensitive) != 0)
            name += '-' + PdfName(style);

        QRectF box;
        for (const TOutlineGlyph &g : outlines)
            if (!g.Outline.isEmpty())
                box = box.isNull() ? g.Outline.boundingRect() : box.united(g.Outline.boundingRect());
        const auto thousandths = [](double units) { return QByteArray::number(qRound(units * 1000.0 / DesignUnits)); };
        const double ascent = font.Design.ascent(), descent = font.Design.descent();
        begin(type0);
        update += "<<\n/Type /Font\n/Subtype /Type0\n/BaseFont /" + name + "\n/Encoding /Identity-H\n/DescendantFonts ["
                  + QByteArray::number(cid) + " 0 R]\n/ToUnicode " + QByteArray::number(toUnicode) + " 0 R\n>>\nendobj\n";
        std::string widths;
        for (size_t i = 0; i < outlines.size();) {
            size_t end = i + 1;
            while (end < outlines.size() && outlines[end].Id == outlines[end - 1].Id + 1)
                ++end;
            AppendInt(widths, outlines[i].Id);
            widths += " [";
            for (size_t k = i; k < end; ++k) {
                if (k > i)
                    widths += ' ';
                AppendNumber(widths, font.Widths[outlines[k].Id], 3);
            }
            widths += "]\n";
            i = end;
        }
        begin(cid);
        update += "<<\n/Type /Font\n/Subtype /CIDFontType2\n/BaseFont /" + name
                  + "\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>\n/FontDescriptor "
                  + QByteArray::number(descriptor) + " 0 R\n/CIDToGIDMap /Identity\n/DW 0\n/W [\n"
                  + QByteArray::fromStdString(widths) + "]\n>>\nendobj\n";
        begin(descriptor);
        update += "<<\n/Type /FontDescriptor\n/FontName /" + name + "\n/Flags 4\n/FontBBox [" + thousandths(box.left())
                  + ' ' + thousandths(-box.bottom()) + ' ' + thousandths(box.right()) + ' ' + thousandths(-box.top())
                  + "]\n/ItalicAngle 0\n/Ascent " + thousandths(ascent) + "\n/Descent " + thousandths(-descent)
                  + "\n/CapHeight " + thousandths(ascent) + "\n/StemV 80\n/FontFile2 " + QByteArray::number(file)
                  + " 0 R\n>>\nendobj\n";
        const QByteArray truetype = TrueTypeFromOutlines(outlines, DesignUnits, qRound(ascent), -qRound(descent));
        stream(file, "/Length1 " + QByteArray::number(truetype.size()) + "\n/Filter /FlateDecode\n",
               (*FDeflater)(truetype.constData(), size_t(truetype.size())));
        std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << "
                           "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS "
                           "def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<quint32> mapped;
        for (const TOutlineGlyph &g : outlines)
            if (!font.Texts[g.Id].isEmpty())
                mapped.push_back(g.Id);
        for (size_t i = 0; i < mapped.size(); i += 100) {
            const size_t end = std::min(mapped.size(), i + 100);
            AppendInt(cmap, long(end - i));
            cmap += " beginbfchar\n";
            for (size_t k = i; k < end; ++k) {
                cmap += '<';
                AppendHex4(cmap, mapped[k]);
                cmap += "> <";
                for (const QChar c : font.Texts[mapped[k]])
                    AppendHex4(cmap, c.unicode());
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        stream(toUnicode, "/Filter /FlateDecode\n", (*FDeflater)(cmap.data(), cmap.size()));
    }

    for (const auto &[map, text] : mended)
        stream(map, "/Filter /FlateDecode\n", (*FDeflater)(text.constData(), size_t(text.size())));

    // Each page: its lines after its own content, and its resources with
    // the fonts added.
    const qint64 save = FPages.empty() ? -1 : next++;
    if (save > 0)
        stream(save, QByteArray(), QByteArray("q\n"));
    const QRegularExpression contentsKey(QStringLiteral("/Contents\\s+(\\d+)\\s+0\\s+R"));
    for (const TPage &page : FPages) {
        if (page.Page < 0 || size_t(page.Page) >= pages.size())
            TDocument::Fail();
        const qint64 pageObject = pages[size_t(page.Page)];
        QString dictionary = QString::fromLatin1(document.Object(pageObject));
        const QRegularExpressionMatch contents = contentsKey.match(dictionary);
        const qint64 resources = TDocument::Reference(dictionary.toLatin1(), "/Resources");
        if (!contents.hasMatch() || resources <= 0)
            TDocument::Fail();
        const qint64 content = next++;
        stream(content, "/Filter /FlateDecode\n", page.Content);
        dictionary.replace(contents.capturedStart(), contents.capturedLength(),
                           QStringLiteral("/Contents [%1 0 R %2 0 R %3 0 R]").arg(save).arg(contents.captured(1)).arg(content));
        begin(pageObject);
        update += dictionary.trimmed().toLatin1() + "\nendobj\n";

        QByteArray fonts;
        for (const int f : page.Fonts)
            if (fontObjects[size_t(f)] > 0)
                fonts += "/TG" + QByteArray::number(f) + ' ' + QByteArray::number(fontObjects[size_t(f)]) + " 0 R\n";
        QByteArray resourceText = document.Object(resources).trimmed();
        const qsizetype fontKey = resourceText.indexOf("/Font");
        const qsizetype fontOpen = fontKey < 0 ? -1 : resourceText.indexOf("<<", fontKey);
        if (fontOpen >= 0)
            resourceText.insert(fontOpen + 2, "\n" + fonts);
        else if (resourceText.endsWith(">>"))
            resourceText.insert(resourceText.size() - 2, "/Font <<\n" + fonts + ">>\n");
        else
            TDocument::Fail();
        begin(resources);
        update += resourceText + "\nendobj\n";
    }

    // The cross-reference section of the new objects, in runs of numbers.
    const qint64 xref = base + update.size() + 1;
    update += "\nxref\n";
    for (auto it = offsets.begin(); it != offsets.end();) {
        auto end = std::next(it);
        qint64 count = 1;
        while (end != offsets.end() && end->first == it->first + count) {
            ++end;
            ++count;
        }
        update += QByteArray::number(it->first) + ' ' + QByteArray::number(count) + '\n';
        for (; it != end; ++it)
            update += QByteArray::number(it->second).rightJustified(10, '0') + " 00000 n \n";
    }
    update += "trailer\n<<\n/Size " + QByteArray::number(next) + "\n/Root " + QByteArray::number(document.Root) + " 0 R\n";
    if (document.Info > 0)
        update += "/Info " + QByteArray::number(document.Info) + " 0 R\n";
    if (!document.Id.isEmpty())
        update += document.Id + '\n';
    update += "/Prev " + QByteArray::number(document.Previous) + "\n>>\nstartxref\n" + QByteArray::number(xref)
              + "\n%%EOF\n";
    return update;
}
