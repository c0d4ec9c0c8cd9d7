#pragma once
// One spreadsheet kept in memory: the sheet the spreadsheet writers build
// once and then save as a workbook, as fixed-width text or as HTML. Rows
// and columns count from 1. Column widths are in 1/256 of a character
// (36 per pixel), row heights in twentieths of a point (15 per pixel).
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <atomic>
#include <limits>
#include <optional>
#include <vector>

struct TSheetFormat
{
    enum TVertAlign { vaDefault, vaTop, vaCenter };

    QString FontName;            // empty: the sheet's default font
    double FontSize = 0;         // points; 0: the default size
    bool Bold = false;
    std::optional<unsigned> FontColor; // 0xRRGGBB
    std::optional<unsigned> FillColor; // solid fill, 0xRRGGBB
    bool MediumBorders = false;  // black, on all four sides
    QString NumFormat;           // empty: general
    TVertAlign VertAlign = vaDefault;
    bool Wrap = false;
};

struct TSheetCell
{
    enum TKind { ckEmpty, ckString, ckNumber, ckDate };

    // (In this order a cell takes 64 bytes, not 72: a report's sheet holds
    // a cell for every field of every row.)
    QString Text;      // ckString
    double Number = 0; // ckNumber; ckDate: days since 30 December 1899
    TKind Kind = ckEmpty;
    int Format = -1;   // index of a TSheetFormat, -1 for none
    QString Link;      // a URL the cell links to
};
static_assert(sizeof(void *) != 8 || sizeof(TSheetCell) == 64);

struct TSheetPicture
{
    int Row = 0;
    int Col = 0;
    QString Name;      // field name "_" row number
    QByteArray Png;
    QSize Size;        // of the picture, pixels
    QSize CellSize;    // of the cell it is centred in, pixels
};

class TReportSheet
{
public:
    static const QString DefaultFontName;
    static constexpr double DefaultFontSize = 11;
    // Largest row height a spreadsheet takes: 409 points.
    static constexpr int MaxRowHeight = 409 * 20;

    int AddFormat(const TSheetFormat &Format);
    // None for -1 or an unknown index.
    const TSheetFormat *Format(int Index) const;
    int FormatCount() const { return int(FFormats.size()); }

    void SetString(int Row, int Col, const QString &Text, int Format = -1);
    void SetNumber(int Row, int Col, double Value, int Format = -1);
    void SetDate(int Row, int Col, double Days, int Format);
    void SetCellFormat(int Row, int Col, int Format);
    void SetLink(int Row, int Col, const QString &Url);
    // None for a cell never written.
    const TSheetCell *Cell(int Row, int Col) const;

    // 0: the default width / height.
    void SetColWidth(int Col, int Units);
    int ColWidth(int Col) const;
    // Clamped to MaxRowHeight.
    void SetRowHeight(int Row, int Twips);
    int RowHeight(int Row) const;

    void AddPicture(TSheetPicture Picture) { FPictures.append(std::move(Picture)); }
    const QList<TSheetPicture> &Pictures() const { return FPictures; }

    // The used range: the last row and column written.
    int RowCount() const { return int(FRows.size()); }
    int ColCount() const { return FColCount; }

    // What a cell shows: its text, or its number or date in the cell's
    // number format ("## ### ### ##0" groups digits by blanks; dates take
    // "m/d/yy h:mm" and "h:mm"). Empty for an empty cell.
    QString CellText(int Row, int Col) const;
    // Widens or narrows the columns First..Last to the widest line their
    // cells show, measured in each cell's font, times Factor, within
    // MinUnits..MaxUnits. Raises EReportCancelled once Cancel is set.
    void AutofitColumns(int First, int Last, double Factor, int MinUnits, int MaxUnits,
                        const std::atomic<bool> *Cancel = nullptr);

private:
    TSheetCell &At(int Row, int Col);

    std::vector<TSheetFormat> FFormats;
    std::vector<std::vector<TSheetCell>> FRows;
    int FColCount = 0;
    std::vector<int> FColWidths;
    std::vector<int> FRowHeights;
    QList<TSheetPicture> FPictures;
};

// A text as its lines: split at CR LF, CR or LF; a final line break adds no
// line; an empty text is one empty line.
QStringList SheetTextLines(const QString &Text);
// Its first MaxLines lines, the rest not cut (a Body has thousands when a
// cell shows a few).
QStringList SheetTextLines(const QString &Text, int MaxLines);
// How many lines SheetTextLines makes of Text, without making them; no more
// than MaxLines are counted (MaxLines when there are more).
int SheetLineCount(const QString &Text, int MaxLines = std::numeric_limits<int>::max());
