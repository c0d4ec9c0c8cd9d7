#include "TextOutput.h"
#include "Exceptions.h"

#include <QIODevice>
#include <algorithm>

namespace {

// Characters of a line as the reader counts them: code points.
int Length(const QString &line)
{
    return int(line.toUcs4().size());
}

QString Chars(const QList<uint> &codes, qsizetype from, qsizetype count)
{
    const QList<uint> part = codes.mid(from, count);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(part.constData()), part.size());
}

// The lines a cell shows in a column of that width: its text lines, each
// cut into pieces of at most width characters, at most ReportMaxCellLines of
// them; a text that goes on ends its last line in an ellipsis.
QStringList CellLines(const QString &text, int width)
{
    QString safe = ReportSafeText(text);
    safe.replace(u'\t', u' ');
    QStringList lines;
    bool more = false;
    for (const QString &line : SheetTextLines(safe)) {
        if (lines.size() >= ReportMaxCellLines) {
            more = true;
            break;
        }
        const QList<uint> codes = line.toUcs4();
        if (codes.size() <= width) {
            lines << line;
            continue;
        }
        for (qsizetype i = 0; i < codes.size(); i += width) {
            if (lines.size() >= ReportMaxCellLines) {
                more = true;
                break;
            }
            lines << Chars(codes, i, width);
        }
    }
    if (more && !lines.isEmpty()) {
        QString &last = lines.last();
        const QList<uint> codes = last.toUcs4();
        last = (codes.size() >= width ? Chars(codes, 0, std::max<qsizetype>(0, width - 1)) : last) + ReportEllipsis;
    }
    return lines;
}

// The longest line a cell shows: of its first lines (the others are not
// shown), each as long as it is.
int LongestShownLine(const QString &text)
{
    int longest = 0;
    int counted = 0;
    for (const QString &line : SheetTextLines(text)) {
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

    // Written in pieces as the rows are made: a large report is never held
    // whole (the output routine keeps the file aside until it is complete).
    QByteArray out;
    const auto writeOut = [&Stream, &out] {
        WriteReportBytes(Stream, out);
        out.clear();
    };
    constexpr qsizetype PieceBytes = 1 << 20;
    for (int row = 1; row <= rows; ++row) {
        CheckCancel();
        if (out.size() >= PieceBytes)
            writeOut();
        std::vector<QStringList> cells;
        int height = 1;
        for (int col = 1; col <= cols; ++col) {
            const int width = col == 1 ? widths[0] : widths[size_t(col - 1)] - 1;
            cells.push_back(CellLines(sheet.CellText(row, col), std::max(1, width)));
            height = std::max(height, int(cells.back().size()));
        }
        for (int line = 0; line < height; ++line) {
            QString text;
            for (int col = 1; col <= cols; ++col) {
                const QStringList &lines = cells[size_t(col - 1)];
                const QString piece = line < lines.size() ? lines[line] : QString();
                text += piece + QString(std::max(0, widths[size_t(col - 1)] - Length(piece)), u' ');
            }
            while (text.endsWith(u' '))
                text.chop(1);
            out += text.toUtf8() + "\r\n";
        }
    }
    writeOut();
}
