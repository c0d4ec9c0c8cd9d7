#include "TextOutput.h"
#include "Exceptions.h"

#include <QIODevice>
#include <algorithm>

namespace {

// Characters of a line as the reader counts them: code points.
int Length(QStringView line)
{
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < line.size(); ++i)
        if (line[i].isHighSurrogate() && line[i + 1].isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    return int(line.size() - pairs);
}

// Where the piece of at most Count code points from From ends.
qsizetype PieceEnd(QStringView line, qsizetype from, qsizetype count)
{
    qsizetype i = from;
    for (; i < line.size() && count > 0; --count)
        i += line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

// The lines a cell shows in a column of that width: its text lines, each
// cut into pieces of at most width characters, at most ReportMaxCellLines of
// them; a text that goes on ends its last line in an ellipsis.
QStringList CellLines(const QString &text, int width)
{
    QString safe = ReportSafeText(text);
    if (safe.contains(u'\t'))
        safe.replace(u'\t', u' ');
    QStringList lines;
    bool more = false;
    // One text line more than a cell shows tells whether the text goes on.
    for (const QString &line : SheetTextLines(safe, ReportMaxCellLines + 1)) {
        if (lines.size() >= ReportMaxCellLines) {
            more = true;
            break;
        }
        if (line.size() <= width) {
            lines << line;
            continue;
        }
        for (qsizetype i = 0; i < line.size();) {
            if (lines.size() >= ReportMaxCellLines) {
                more = true;
                break;
            }
            const qsizetype end = PieceEnd(line, i, width);
            lines << line.mid(i, end - i);
            i = end;
        }
    }
    if (more && !lines.isEmpty()) {
        QString &last = lines.last();
        if (Length(last) >= width)
            last.truncate(PieceEnd(last, 0, std::max(0, width - 1)));
        last += ReportEllipsis;
    }
    return lines;
}

// The longest line a cell shows: of its first lines (the others are not
// shown), each as long as it is.
int LongestShownLine(const QString &text)
{
    int longest = 0;
    int counted = 0;
    for (const QString &line : SheetTextLines(text, ReportMaxCellLines)) {
        longest = std::max(longest, Length(line));
        if (++counted >= ReportMaxCellLines)
            break;
    }
    return longest;
}

} // namespace

void TTextOutput::SaveWorkbook(QIODevice &Stream)
{
    const TReportSheet &sheet = XLS();
    const int rows = sheet.RowCount();
    const int cols = sheet.ColCount();
    std::vector<int> widths(size_t(cols), 0);
    for (int col = 1; col <= cols; ++col) {
        CheckCancel();
        int longest = 0;
        for (int row = 1; row <= rows; ++row)
            longest = std::max(longest, LongestShownLine(sheet.CellText(row, col)));
        widths[size_t(col - 1)] = col == 1 ? std::max(longest, 3) + 1 : std::min(longest, MaxColumnWidth) + 1;
    }

    TReportLineWriter out(Stream);
    std::vector<QStringList> cells;
    QString text;
    for (int row = 1; row <= rows; ++row) {
        CheckCancel();
        cells.clear();
        int height = 1;
        for (int col = 1; col <= cols; ++col) {
            const int width = col == 1 ? widths[0] : widths[size_t(col - 1)] - 1;
            cells.push_back(CellLines(sheet.CellText(row, col), std::max(1, width)));
            height = std::max(height, int(cells.back().size()));
        }
        for (int line = 0; line < height; ++line) {
            text.truncate(0);
            for (int col = 1; col <= cols; ++col) {
                const QStringList &lines = cells[size_t(col - 1)];
                const QStringView piece = line < lines.size() ? QStringView(lines[line]) : QStringView();
                text += piece;
                text.resize(text.size() + std::max(0, widths[size_t(col - 1)] - Length(piece)), u' ');
            }
            qsizetype kept = text.size();
            while (kept > 0 && text[kept - 1] == u' ')
                --kept;
            text.truncate(kept);
            out.AddLine(text);
        }
    }
    out.Flush();
}
