#include "ReportSheet.h"

#include "ReportOutput.h"
#include "LineShaper.h"
#include "TextAdvances.h"
#include "xDateFormat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

const QString TReportSheet::DefaultFontName = QStringLiteral("Calibri");

namespace {

constexpr double PixelsPerPoint = 96.0 / 72.0;
constexpr int UnitsPerPixelReportSheet = 36;
// Room a cell keeps around its text, pixels.
constexpr int CellPadding = 5;

QString GroupedInteger(double value)
{
    const double whole = std::round(value);
    const qulonglong magnitude = qulonglong(std::min(std::abs(whole), 1.8e19));
    QString digits = QString::number(magnitude);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return whole < 0 ? u'-' + digits : digits;
}

QString FormatNumber(double value, const QString &format)
{
    if (format == u"## ### ### ##0")
        return GroupedInteger(value);
    if (std::trunc(value) == value && std::abs(value) < 1e15)
        return QString::number(qlonglong(value));
    return QString::number(value, 'g', 15);
}

QString FormatSheetDate(double days, const QString &format)
{
    // The spreadsheet's own pattern letters; "/" and ":" stand for
    // themselves.
    TFormatSettings settings;
    settings.DateSeparator = u'/';
    settings.TimeSeparator = u':';
    return FormatDateTime(format.isEmpty() ? QStringLiteral("m/d/yy h:mm") : format, days, settings);
}

} // namespace

namespace {

// Calls Line(start, length) for every line of Text as SheetTextLines cuts
// it, until Line answers false.
template <typename TLine>
void ForEachSheetLine(const QString &Text, TLine &&Line)
{
    const char16_t *text = QStringView(Text).utf16();
    const qsizetype size = Text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        if (!Line(start, i - start))
            return;
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // A final line break adds no line; an empty text is one line.
    if (start < size || start == 0)
        Line(start, size - start);
}

// Whether two cells show the same text in the same format.
bool SameShown(const TSheetCell &A, const TSheetCell &B)
{
    if (A.Kind != B.Kind || A.Format != B.Format)
        return false;
    switch (A.Kind) {
    case TSheetCell::ckString:
        return A.Text == B.Text;
    case TSheetCell::ckNumber:
    case TSheetCell::ckDate:
        // Bit for bit: equal bits show the same text.
        return std::memcmp(&A.Number, &B.Number, sizeof A.Number) == 0;
    case TSheetCell::ckEmpty:
        break;
    }
    return true;
}

} // namespace

QStringList SheetTextLines(const QString &Text)
{
    return SheetTextLines(Text, std::numeric_limits<int>::max());
}

QStringList SheetTextLines(const QString &Text, int MaxLines)
{
    QStringList lines;
    if (MaxLines <= 0)
        return lines;
    if (!Text.contains(u'\n') && !Text.contains(u'\r')) {
        lines << Text;
        return lines;
    }
    ForEachSheetLine(Text, [&](qsizetype start, qsizetype length) {
        lines << Text.mid(start, length);
        return lines.size() < MaxLines;
    });
    return lines;
}

int SheetLineCount(const QString &Text, int MaxLines)
{
    // Every LF and every CR breaks a line, but the CR of a CR LF: counted
    // eight code units at a time (a message's body runs to 32,767
    // characters, and a search for each break starts again at every line),
    // and no further than the lines asked for.
    const char16_t *text = QStringView(Text).utf16();
    const qsizetype size = Text.size();
    const qsizetype most = std::max(MaxLines, 1);
    qsizetype breaks = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16('\n'), cr = _mm_set1_epi16('\r'), ones = _mm_set1_epi16(1);
    // Each unit with the one after it: the last unit is left to the loop
    // below. Each lane counts the steps of a block, then the lanes are
    // summed.
    constexpr qsizetype Block = 64 * 8;
    while (i + 9 <= size && breaks + 1 < most) {
        __m128i counts = _mm_setzero_si128();
        for (const qsizetype stop = std::min(size - 8, i + Block); i < stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 1));
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi16(next, lf), _mm_cmpeq_epi16(v, cr));
            // All ones (-1) in a lane that breaks a line.
            counts = _mm_sub_epi16(counts, _mm_or_si128(_mm_cmpeq_epi16(v, lf), lone));
        }
        __m128i sums = _mm_madd_epi16(counts, ones);
        sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
        sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 4));
        breaks += _mm_cvtsi128_si32(sums);
    }
#endif
    for (; i + 1 < size && breaks + 1 < most; ++i) {
        const char16_t c = text[i];
        breaks += (c == u'\n') | ((c == u'\r') & (text[i + 1] != u'\n'));
    }
    // One line more: the text after the last break, or, when the text ends
    // in a break (which the loops leave out: it adds no line after it), the
    // line it ends; an empty text is one line.
    return int(std::min(breaks + 1, most));
}

int TReportSheet::AddFormat(const TSheetFormat &Format)
{
    FFormats.push_back(Format);
    return int(FFormats.size()) - 1;
}

const TSheetFormat *TReportSheet::Format(int Index) const
{
    return Index >= 0 && Index < FormatCount() ? &FFormats[size_t(Index)] : nullptr;
}

TSheetCell &TReportSheet::At(int Row, int Col)
{
    Q_ASSERT(Row >= 1 && Col >= 1);
    if (Row > RowCount())
        FRows.resize(size_t(Row));
    std::vector<TSheetCell> &row = FRows[size_t(Row - 1)];
    if (Col > int(row.size())) {
        // A row is filled a cell at a time from the left: it is given the
        // sheet's width at once rather than grown (and moved) step by step.
        if (row.capacity() < size_t(Col))
            row.reserve(size_t(std::max(Col, FColCount)));
        row.resize(size_t(Col));
    }
    FColCount = std::max(FColCount, Col);
    return row[size_t(Col - 1)];
}

const TSheetCell *TReportSheet::Cell(int Row, int Col) const
{
    if (Row < 1 || Row > RowCount() || Col < 1)
        return nullptr;
    const std::vector<TSheetCell> &row = FRows[size_t(Row - 1)];
    return Col <= int(row.size()) ? &row[size_t(Col - 1)] : nullptr;
}

void TReportSheet::SetString(int Row, int Col, const QString &Text, int Format)
{
    TSheetCell &cell = At(Row, Col);
    cell.Kind = TSheetCell::ckString;
    cell.Text = Text;
    cell.Format = Format;
}

void TReportSheet::SetNumber(int Row, int Col, double Value, int Format)
{
    TSheetCell &cell = At(Row, Col);
    cell.Kind = TSheetCell::ckNumber;
    cell.Number = Value;
    cell.Format = Format;
}

void TReportSheet::SetDate(int Row, int Col, double Days, int Format)
{
    TSheetCell &cell = At(Row, Col);
    cell.Kind = TSheetCell::ckDate;
    cell.Number = Days;
    cell.Format = Format;
}

void TReportSheet::SetCellFormat(int Row, int Col, int Format)
{
    At(Row, Col).Format = Format;
}

void TReportSheet::SetLink(int Row, int Col, const QString &Url)
{
    At(Row, Col).Link = Url;
}

void TReportSheet::SetColWidth(int Col, int Units)
{
    if (Col < 1)
        return;
    if (Col > int(FColWidths.size()))
        FColWidths.resize(size_t(Col), 0);
    FColWidths[size_t(Col - 1)] = std::max(0, Units);
}

int TReportSheet::ColWidth(int Col) const
{
    return Col >= 1 && Col <= int(FColWidths.size()) ? FColWidths[size_t(Col - 1)] : 0;
}

void TReportSheet::SetRowHeight(int Row, int Twips)
{
    if (Row < 1)
        return;
    if (Row > int(FRowHeights.size()))
        FRowHeights.resize(size_t(Row), 0);
    FRowHeights[size_t(Row - 1)] = std::clamp(Twips, 0, MaxRowHeight);
}

int TReportSheet::RowHeight(int Row) const
{
    return Row >= 1 && Row <= int(FRowHeights.size()) ? FRowHeights[size_t(Row - 1)] : 0;
}

QString TReportSheet::CellText(int Row, int Col) const
{
    const TSheetCell *cell = Cell(Row, Col);
    if (!cell)
        return QString();
    const TSheetFormat *format = Format(cell->Format);
    const QString numFormat = format ? format->NumFormat : QString();
    switch (cell->Kind) {
    case TSheetCell::ckString:
        return cell->Text;
    case TSheetCell::ckNumber:
        return FormatNumber(cell->Number, numFormat);
    case TSheetCell::ckDate:
        return FormatSheetDate(cell->Number, numFormat);
    case TSheetCell::ckEmpty:
        break;
    }
    return QString();
}

void TReportSheet::AutofitColumns(int First, int Last, double Factor, int MinUnits, int MaxUnits,
                                  const std::atomic<bool> *Cancel)
{
    // Text is measured with the fonts of a GUI application; without one
    // (a program run without windows) a character counts as 0.55 of the
    // font's height.
    const bool canMeasure = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // Each font measures through the sums of the glyph and pair advances its
    // layouts taught (most cells: names, addresses, dates, numbers), and
    // what that cannot take (other scripts, marks, tabs, fallback fonts)
    // through the font's metrics, each text once. Both give what the
    // metrics give. The formats that share a font share its measure.
    struct TFontMeasure
    {
        explicit TFontMeasure(const QFont &Font) : Shaper(Font), Metrics(Font), Known(Metrics) {}
        TLineShaper Shaper;
        QFontMetricsF Metrics;
        TTextAdvances Known;
    };
    std::map<std::tuple<QString, int, bool>, std::unique_ptr<TFontMeasure>> fonts;
    std::map<int, TFontMeasure *> byFormat;
    const auto measure = [&](int formatIndex, QStringView line) {
        const TSheetFormat *format = Format(formatIndex);
        const double points = format && format->FontSize > 0 ? format->FontSize : DefaultFontSize;
        const int pixelSize = std::max(1, int(std::lround(points * PixelsPerPoint)));
        if (!canMeasure)
            return line.size() * pixelSize * 0.55;
        TFontMeasure *&font = byFormat[format ? formatIndex : -1];
        if (!font) {
            const QString name = format && !format->FontName.isEmpty() ? format->FontName : DefaultFontName;
            const bool bold = format && format->Bold;
            std::unique_ptr<TFontMeasure> &shared = fonts[{name, pixelSize, bold}];
            if (!shared) {
                QFont f(name);
                f.setPixelSize(pixelSize);
                f.setBold(bold);
                shared = std::make_unique<TFontMeasure>(f);
            }
            font = shared.get();
        }
        double width = 0;
        if (font->Shaper.Advance(line, width))
            return width;
        return font->Known(line.toString());
    };
    // A column at its widest measures no more: the pixels that make
    // MaxUnits.
    const double widestShown = double(MaxUnits) / (UnitsPerPixelReportSheet * Factor) - CellPadding;
    for (int col = std::max(1, First); col <= Last; ++col) {
        double widest = 0;
        // The cell measured last in the column: a cell that shows the same
        // in the same format (a file type, a date that every row shares, a
        // yes or no) is as wide, and is not measured again.
        const TSheetCell *measured = nullptr;
        for (int row = 1; row <= RowCount() && widest < widestShown; ++row) {
            if (row % 256 == 0)
                CheckReportCancel(Cancel);
            const TSheetCell *cell = Cell(row, col);
            if (!cell || (measured && SameShown(*cell, *measured)))
                continue;
            const QString text = CellText(row, col);
            if (text.isEmpty())
                continue;
            measured = cell;
            ForEachSheetLine(text, [&](qsizetype start, qsizetype length) {
                // A line of more characters than the widest column holds
                // at a pixel each is wider than it: not measured.
                if (length > widestShown) {
                    widest = widestShown;
                    return false;
                }
                widest = std::max(widest, measure(cell->Format, QStringView(text).mid(start, length)));
                return true;
            });
        }
        const double units = (widest + CellPadding) * UnitsPerPixelReportSheet * Factor;
        SetColWidth(col, int(std::clamp(std::lround(units), long(MinUnits), long(MaxUnits))));
    }
}
