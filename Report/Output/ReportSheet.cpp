#include "ReportSheet.h"

#include "ReportOutput.h"
#include "LineShaper.h"
#include "TextAdvances.h"
#include "xDateFormat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <limits>
#include <cmath>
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

int SheetLineCount(const QString &Text)
{
    // Every LF and every CR breaks a line, but the CR of a CR LF: counted in
    // one pass without a branch, which the compiler makes a vector loop (a
    // message's body runs to 32,767 characters, and a search for each break
    // starts again at every line).
    const char16_t *text = QStringView(Text).utf16();
    const qsizetype size = Text.size();
    qsizetype breaks = 0;
    // Narrow sums over blocks keep the vector lanes narrow.
    constexpr qsizetype Block = qsizetype(1) << 16;
    for (qsizetype from = 0; from + 1 < size; from += Block) {
        const qsizetype to = std::min(from + Block, size - 1);
        uint32_t inBlock = 0;
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = text[i];
            inBlock += uint32_t((c == u'\n') | ((c == u'\r') & (text[i + 1] != u'\n')));
        }
        breaks += inBlock;
    }
    // One line more: the text after the last break, or, when the text ends
    // in a break (which the loop leaves out: it adds no line after it), the
    // line it ends; an empty text is one line.
    return int(breaks + 1);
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
    if (Col > int(row.size()))
        row.resize(size_t(Col));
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
    const auto measure = [&](int formatIndex, const QString &line) {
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
        return font->Known(line);
    };
    // A column at its widest measures no more: the pixels that make
    // MaxUnits.
    const double widestShown = double(MaxUnits) / (UnitsPerPixelReportSheet * Factor) - CellPadding;
    for (int col = std::max(1, First); col <= Last; ++col) {
        double widest = 0;
        for (int row = 1; row <= RowCount() && widest < widestShown; ++row) {
            if (row % 256 == 0)
                CheckReportCancel(Cancel);
            const QString text = CellText(row, col);
            if (text.isEmpty())
                continue;
            const int format = Cell(row, col)->Format;
            for (const QString &line : SheetTextLines(text)) {
                // A line of more characters than the widest column holds
                // at a pixel each is wider than it: not measured.
                if (line.size() > widestShown) {
                    widest = widestShown;
                    break;
                }
                widest = std::max(widest, measure(format, line));
            }
        }
        const double units = (widest + CellPadding) * UnitsPerPixelReportSheet * Factor;
        SetColWidth(col, int(std::clamp(std::lround(units), long(MinUnits), long(MaxUnits))));
    }
}
