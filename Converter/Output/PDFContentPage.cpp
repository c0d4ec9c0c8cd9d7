#include "PDFContentPage.h"
#include "FileNameBytes.h"

#include "Formats/PDF/PDFBookmarkProp.h"
#include "PDFFonts.h"
#include "PDFPictures.h"
#include "xToken.h"

#include <QFile>
#include <QHash>
#include <cmath>
#include <podofo/podofo.h>
#include <sstream>

namespace {

// Dots of a leader line stand on a grid of this many points, so that the
// dots of all lines are under each other.
constexpr double kDotStep = 8;
// Space kept between a caption and its page number.
constexpr double kNumberGap = 16;
// A caption is never wrapped narrower than this, however deep its entry.
constexpr double kMinWrapWidth = 48;

// The last index of a run of code units that ends a whole character.
int CharEnd(const QString &Text, int From)
{
    return From + (Text.at(From).isHighSurrogate() && From + 1 < Text.size() ? 2 : 1);
}

// Splits a word wider than Width into pieces that fit (one character at
// least per piece).
void BreakWord(const QString &Word, double Width, const std::function<double(const QString &)> &Measure,
               QStringList &Lines)
{
    QString piece;
    for (int i = 0; i < Word.size();) {
        const int end = CharEnd(Word, i);
        const QString next = piece + Word.mid(i, end - i);
        if (!piece.isEmpty() && Measure(next) > Width) {
            Lines << piece;
            piece = Word.mid(i, end - i);
        } else {
            piece = next;
        }
        i = end;
    }
    if (!piece.isEmpty())
        Lines << piece;
}

// One layout with labels made for Pages contents pages.
TContentLayout LayoutOnce(const QList<TContentEntry> &Entries, const TContentGeometry &G, const TContentWidth &Width,
                          int CoverPages, int Pages)
{
    TContentLayout layout;
    const double bottom = G.PageSize.height() - G.Bottom;
    const double right = G.PageSize.width() - G.Right;
    int page = 0;
    double y = G.FirstY;
    double pageStart = G.FirstY;
    for (qsizetype i = 0; i < Entries.size(); ++i) {
        const TContentEntry &entry = Entries[i];
        TContentItem item;
        item.Entry = int(i);
        item.TargetPage = entry.Page + CoverPages + Pages;
        item.Label = QString::number(item.TargetPage);
        item.NumberX = right - Width(item.Label, item.Label);
        const double maxX = item.NumberX - kNumberGap - kMinWrapWidth;
        item.X = std::max(G.Left, std::min(G.Left + G.Indent * std::max(entry.Level, 0), maxX));
        const double wrap = std::max(kMinWrapWidth, item.NumberX - item.X - kNumberGap);
        item.Lines = WrapContentText(entry.Caption, wrap,
                                     [&](const QString &Piece) { return Width(entry.Caption, Piece); });
        double height = item.Lines.size() * G.LineHeight;
        // Checked before the entry is placed, so that no entry runs over the
        // bottom margin: it starts the next page instead.
        if (y + height > bottom && y > pageStart) {
            ++page;
            y = G.Top;
            pageStart = G.Top;
        }
        // An entry taller than a whole page keeps the lines that fit.
        if (y + height > bottom) {
            const int fit = std::max(1, int((bottom - y) / G.LineHeight));
            if (fit < item.Lines.size()) {
                item.Lines = item.Lines.mid(0, fit);
                height = fit * G.LineHeight;
            }
        }
        item.ContentsPage = page;
        item.Y = y;
        y += height;
        layout.Items << item;
    }
    layout.UsedPages = Entries.isEmpty() ? 0 : page + 1;
    return layout;
}

PoDoFo::PdfString ToPdf(const QString &S)
{
    const QByteArray utf8 = S.toUtf8();
    return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8 *>(utf8.constData()));
}

// The fonts of one drawing: one embedded subset per font file, chosen by
// the text (a caption of plain ASCII takes the options' family, any other
// the family's font that has its characters, else the closest that has).
class TContentFonts
{
public:
    TContentFonts(PoDoFo::PdfMemDocument &Doc, const QString &Family) : FDoc(Doc), FFamily(Family) {}

    PoDoFo::PdfFont *For(const QString &Text, double Size)
    {
        const QString file = FindPDFFontFile(FFamily, IsSafeASCII(Text) ? QString() : Text);
        if (file.isEmpty())
            return nullptr;
        PoDoFo::PdfFont *&font = FFonts[file];
        if (!font) {
            const QByteArray native = EncodeFileName(file);
            font = FDoc.CreateFontSubset(FFamily.toUtf8().constData(), false, false, false,
                                         PoDoFo::PdfEncodingFactory::GlobalIdentityEncodingInstance(),
                                         native.constData());
            if (!font)
                return nullptr;
        }
        font->SetFontSize(float(Size));
        return font;
    }

    double Width(const QString &FontText, const QString &Piece, double Size)
    {
        PoDoFo::PdfFont *font = For(FontText, Size);
        return font ? font->GetFontMetrics()->StringWidth(ToPdf(Piece)) : 0;
    }

private:
    PoDoFo::PdfMemDocument &FDoc;
    QString FFamily;
    QHash<QString, PoDoFo::PdfFont *> FFonts; // the document owns them
};

void SetColor(PoDoFo::PdfPainter &Painter, int Color)
{
    // Colours are stored blue-green-red.
    Painter.SetColor((Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, ((Color >> 16) & 0xFF) / 255.0);
}

void SetStrokingColor(PoDoFo::PdfPainter &Painter, int Color)
{
    Painter.SetStrokingColor((Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0,
                             ((Color >> 16) & 0xFF) / 255.0);
}

} // namespace

QStringList WrapContentText(const QString &Text, double Width, const std::function<double(const QString &)> &Measure)
{
    QStringList lines;
    QString line;
    const QStringList words = Text.simplified().split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const QString joined = line.isEmpty() ? word : line + u' ' + word;
        if (Measure(joined) <= Width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line.clear();
        if (Measure(word) <= Width) {
            line = word;
            continue;
        }
        BreakWord(word, Width, Measure, lines);
        // The last piece of a broken word goes on with the next words.
        if (!lines.isEmpty())
            line = lines.takeLast();
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

TContentLayout LayoutContent(const QList<TContentEntry> &Entries, const TContentGeometry &Geometry,
                             const TContentWidth &Width, int CoverPages, bool AddOddPage)
{
    auto padded = [AddOddPage](int Used) { return AddOddPage && Used % 2 == 1 ? Used + 1 : Used; };
    // Wider labels can only need more pages, so the count settles after a
    // few rounds; the last layout is one whose labels match its pages.
    int pages = 1;
    TContentLayout layout;
    for (int round = 0; round < 16; ++round) {
        layout = LayoutOnce(Entries, Geometry, Width, CoverPages, pages);
        const int needed = std::max(1, padded(layout.UsedPages));
        if (needed == pages)
            break;
        pages = std::max(pages, needed);
    }
    layout.Pages = Entries.isEmpty() ? 0 : std::max(pages, padded(layout.UsedPages));
    return layout;
}

TContentPages DrawContentPages(const QList<TContentEntry> &Entries, const TPDFContentProperties &Prop,
                               const QSizeF &PageSize, int CoverPages, const QString &Title)
{
    TContentPages out;
    if (Entries.isEmpty())
        return out;
    if (PageSize.isEmpty()) {
        out.Error = QStringLiteral("The document has no page to size the contents by");
        return out;
    }
    QuietPoDoFo();
    try {
        PoDoFo::PdfMemDocument doc;
        const TFontObject *fontOptions = Prop.Font();
        const double size = std::max(1, fontOptions->Size());
        const double titleSize = size + 4;
        TContentFonts fonts(doc, fontOptions->Name());
        PoDoFo::PdfFont *base = fonts.For(QStringLiteral("0123456789"), size);
        PoDoFo::PdfFont *titleFont = fonts.For(Title, titleSize);
        if (!base || !titleFont) {
            out.Error = QStringLiteral("No TrueType font is installed to draw the table of contents");
            return out;
        }
        const double titleHeight = titleFont->GetFontMetrics()->GetLineSpacing();
        const double titleWidth = titleFont->GetFontMetrics()->StringWidth(ToPdf(Title));
        base = fonts.For(QStringLiteral("0"), size);

        TContentGeometry g;
        g.PageSize = PageSize;
        g.Left = Prop.GetMarginIdx(TPDFContentProperties::cmLeft) * 72;
        g.Top = Prop.GetMarginIdx(TPDFContentProperties::cmTop) * 72;
        g.Right = Prop.GetMarginIdx(TPDFContentProperties::cmRight) * 72;
        g.Bottom = Prop.GetMarginIdx(TPDFContentProperties::cmBottom) * 72;
        g.LineHeight = std::round(base->GetFontMetrics()->GetLineSpacing() + 2);
        g.FirstY = g.Top + 2 * titleHeight;
        // Margins that leave no room for a line shrink to a tenth of the page.
        if (g.Left + g.Right > PageSize.width() * 0.8)
            g.Left = g.Right = PageSize.width() / 10;
        if (g.FirstY + g.LineHeight + g.Bottom > PageSize.height()) {
            g.Top = g.Bottom = PageSize.height() / 10;
            g.FirstY = g.Top + 2 * titleHeight;
        }
        const TContentLayout layout = LayoutContent(
            Entries, g, [&](const QString &Caption, const QString &Piece) { return fonts.Width(Caption, Piece, size); },
            CoverPages, Prop.AddOddPage());

        const PoDoFo::PdfRect box(0, 0, PageSize.width(), PageSize.height());
        const double h = PageSize.height();
        PoDoFo::PdfPainter painter;
        int current = 0;
        painter.SetPage(doc.CreatePage(box));
        // The title, centred.
        titleFont = fonts.For(Title, titleSize);
        painter.SetFont(titleFont);
        SetColor(painter, fontOptions->Color());
        painter.DrawText(PageSize.width() / 2 - titleWidth / 2, h - (g.Top + titleFont->GetFontMetrics()->GetAscent()),
                         ToPdf(Title));
        painter.SetStrokeWidth(0.1);
        SetStrokingColor(painter, Prop.LineColor());
        for (const TContentItem &item : layout.Items) {
            if (item.ContentsPage != current) {
                painter.FinishPage();
                current = item.ContentsPage;
                painter.SetPage(doc.CreatePage(box));
                painter.SetStrokeWidth(0.1);
                SetStrokingColor(painter, Prop.LineColor());
            }
            const QString &caption = Entries[item.Entry].Caption;
            PoDoFo::PdfFont *font = fonts.For(caption, size);
            const double ascent = font->GetFontMetrics()->GetAscent();
            painter.SetFont(font);
            SetColor(painter, fontOptions->Color());
            double y = item.Y;
            for (const QString &line : item.Lines) {
                painter.DrawText(item.X, h - (y + 1 + ascent), ToPdf(line));
                y += g.LineHeight;
            }
            const double lastY = item.Y + (item.Lines.size() - 1) * g.LineHeight;
            const double baseline = h - (lastY + 1 + ascent);
            painter.SetFont(fonts.For(item.Label, size));
            painter.DrawText(item.NumberX, baseline, ToPdf(item.Label));
            // The leader from the end of the caption's last line to the number.
            const double from = item.X + fonts.Width(caption, item.Lines.last(), size) + 1;
            const double to = item.NumberX - 1;
            switch (Prop.LineStyle()) {
            case TPDFContentProperties::lsDot: {
                painter.SetFont(fonts.For(QStringLiteral("."), size));
                SetColor(painter, Prop.LineColor());
                const double dot = fonts.Width(QStringLiteral("."), QStringLiteral("."), size);
                for (double x = std::ceil(from / kDotStep) * kDotStep; x + dot < to; x += kDotStep)
                    painter.DrawText(x, baseline, ToPdf(QStringLiteral(".")));
                break;
            }
            case TPDFContentProperties::lsSolid:
                if (from < to)
                    painter.DrawLine(from, baseline, to, baseline);
                break;
            case TPDFContentProperties::lsNone:
                break;
            }
            TContentLink link;
            link.ContentsPage = item.ContentsPage;
            link.Rect = QRectF(g.Left, item.Y, PageSize.width() - g.Left - g.Right,
                               item.Lines.size() * g.LineHeight - 2);
            link.TargetPage = item.TargetPage;
            out.Links << link;
        }
        painter.FinishPage();
        // The page that pads the contents to an odd count stays blank.
        while (doc.GetPageCount() < layout.Pages)
            doc.CreatePage(box);
        std::ostringstream stream;
        PoDoFo::PdfOutputDevice device(&stream);
        doc.Write(&device);
        const std::string bytes = stream.str();
        out.Pdf = QByteArray(bytes.data(), qsizetype(bytes.size()));
        out.Pages = layout.Pages;
    } catch (const PoDoFo::PdfError &e) {
        out = TContentPages();
        out.Error = QString::fromLatin1(PoDoFo::PdfError::ErrorMessage(e.GetError()));
    }
    return out;
}
