#pragma once
// The banded layout of the PDF report, drawn in code: a title band on the
// first page, a column heading band and a footer band on every page, one
// data band per record (as tall as its wrapped texts and pictures), and,
// for summary reports, group bands at every change of the owner. Sizes are
// report units of 96 per inch. The layout is made once (CreateReport) and
// then printed in two passes, so that every page knows the number of pages.
#include "ReportOutput.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class TLineShaper;
class TPDFGlyphLayer;
class QPainter;
class TMemData;
class TMemField;
class TReportLayout;
class TReportProperties;
class TxmlNode;

// One named style of the report's style list.
struct TReportTextStyle
{
    QString Name;
    QColor Color;                   // fill; invalid for none
    QString FontName = QStringLiteral("Arial");
    double FontSize = 13;           // pixels
    bool Bold = false;
    QColor FontColor = Qt::black;
    QColor FrameColor = Qt::black;
    double FrameWidth = 1;
    bool LeftLine = false, TopLine = false, RightLine = false, BottomLine = false;

    QFont Font() const;
};

// The style list of a report. The style file is XML: a "styles" element
// holding one "style" element per style with the attributes "name",
// "color", "font", "size" (pixels), "bold" (1 or 0), "fontcolor",
// "framecolor", "framewidth" and "lines" (any of "left", "top", "right",
// "bottom", comma-separated). Colours are "#RRGGBB" or HTML colour names.
class TReportStyleList
{
public:
    // The styles of the report template.
    static TReportStyleList Template();
    // Raises when the file cannot be read or holds no "styles" element.
    void LoadFromFile(const QString &FileName);
    void LoadFromNode(const TxmlNode *Root);
    // None when there is no style of that name.
    const TReportTextStyle *Find(const QString &Name) const;
    TReportTextStyle *Find(const QString &Name);

private:
    QList<TReportTextStyle> FStyles;
};

// The file a style name stands for: the built-in resource named after the
// file without its folder and dots, in upper case, when there is one, else
// the file itself.
QString ReportStyleSource(const QString &FileName);

class TFRXData
{
public:
    TFRXData();
    ~TFRXData();
    TFRXData(const TFRXData &) = delete;
    TFRXData &operator=(const TFRXData &) = delete;

    // Turns the template into the report of the layout over Qr: the style
    // list of Style (when given), the paper, the column widths (sized to
    // their texts and fitted to the page as the paper asks), the bands and
    // the page titles. Raises when a layout column has no field in Qr or the
    // style file cannot be read. Qr must outlive the object.
    void CreateReport(TReportProperties &Report, TReportStyle *Style, TMemData &Qr);
    // Prints the prepared report on Device (pages sized here); the number of
    // pages printed. With Layer (Device a PDF writer), the lines of text
    // that the layer takes are written by it instead of the painter.
    int Print(QPagedPaintDevice &Device, TPDFGlyphLayer *Layer = nullptr);
    // Pages of the last preparation.
    int PageCount() const { return int(FPages.size()); }
    // The user's Cancel (set from another thread): CreateReport and Print
    // look at it between rows and pages and raise EReportCancelled.
    void SetCancelFlag(const std::atomic<bool> *Flag) { FCancel = Flag; }

    // What CreateReport decided, for those who check it.
    struct TColumnBox
    {
        QString Name;
        const TMemField *Field = nullptr;
        double Left = 0, Width = 0;
        bool Image = false;
        bool FileIcon = false;
        bool RightAlign = false;
        bool FileNameIndent = false; // indented by level, bold for folders
        bool BoldFolders = false;
        bool RightLine = false;
        int ImageHeight = 0;
        // The heading over the column (none for the icon column).
        bool HasHeading = false;
        double HeadingLeft = 0, HeadingWidth = 0;
        QString Caption;
    };
    const std::vector<TColumnBox> &Columns() const { return FColumns; }
    bool Landscape() const { return FLandscape; }
    bool GroupBands() const { return FGroupBands; }
    bool HeaderVisible() const { return FHeaderVisible; }
    const TReportStyleList &Styles() const { return FStyles; }
    // Band width and page size in report units.
    double BandWidth() const { return FPageWidth - FMargins[0] - FMargins[2]; }

private:
    struct TPageItem;
    void ApplyPaper(const TReportLayout &Layout);
    void SizeColumns(TReportLayout &Layout);
    void BuildColumns(TReportLayout &Layout);
    void MeasureRows();
    void Paginate();
    void PaintPage(QPainter &Painter, int Page);
    void PaintTitle(QPainter &Painter, double Top, int Page);
    void PaintFooter(QPainter &Painter, int Page);
    void PaintHeading(QPainter &Painter, double Top);
    void PaintRow(QPainter &Painter, int Row, double Top, double Height);
    // Where a data cell's text goes in a row at Top of that height (the
    // current row's file-name indent included).
    QRectF PaintTextRect(const TColumnBox &Box, double Top, double Height) const;
    void PaintGroupFooter(QPainter &Painter, double Top);
    QString SlotText(int Slot, int Page, bool Html) const;

    TReportStyleList FStyles;
    TMemData *FQr = nullptr; // not owned
    QString FReportName;
    QString FRootFolder;
    QString FDate;
    std::vector<QString> FSlots; // the page-title slots after the credit rule
    double FPageWidth = 0, FPageHeight = 0;
    double FMargins[4] = {0, 0, 0, 0}; // left, top, right, bottom
    bool FLandscape = false;
    bool FGroupBands = false;
    bool FHeaderVisible = false;
    double FDataBandHeight = 0;
    std::vector<TColumnBox> FColumns;
    const TMemField *FLevel = nullptr;
    const TMemField *FIsFolder = nullptr;
    const TMemField *FOwner = nullptr;
    std::vector<double> FRowHeights;
    std::vector<int> FOwners;
    // Per row and column, how the cell's text is drawn: on one line that
    // fits, or wrapped (at most ReportMaxCellLines lines).
    enum TCellDraw : uint8_t { Wrapped = 0, SingleLine = 1 };
    std::vector<uint8_t> FCellDraw;
    // Per row and column, the wrapped lines the row measure laid out, kept
    // where painting lays the cell out alike (same font, width and
    // narrowest advance) and taken by the painting: each text is laid out
    // once. Empty for any other cell.
    std::vector<QStringList> FCellLines;
    // Per row and column, the advance of a one-line text in the data font
    // as the column sizing measured it (negative when it did not): the row
    // measure takes it instead of laying the text out again.
    std::vector<float> FCellAdvances;
    // Per row and column, the cell's text as the pass before made it, where
    // that kept it: the column sizing keeps short texts for the row
    // measure, which keeps those of one-line and empty cells for the
    // painting. Each pass takes the text it uses (a date or size is
    // formatted once, not in every pass).
    std::vector<std::optional<QString>> FCellTexts;
    // The text of a cell: taken from FCellTexts where kept there, else made.
    QString TakeCellText(size_t Cell, const TMemField *Field);
    std::vector<std::vector<TPageItem>> FPages;
    // The data font while printing: as the style has it, bold, not bold.
    QFont FRowFonts[3];
    std::optional<QFontMetricsF> FRowMetrics[3];
    // Draw the lines of the cells in those fonts without laying them out
    // where that places them alike.
    std::unique_ptr<TLineShaper> FRowShapers[3];
    std::unique_ptr<TLineShaper> FHeadingShaper;
    TPDFGlyphLayer *FGlyphLayer = nullptr; // while printing
    // Where the frame lines of the rows, the headings and the footer go
    // while printing: the glyph layer, where nothing painted later would
    // cover them; none: the painter.
    TPDFGlyphLayer *FLineLayer = nullptr;
    double FNarrowest = 1;
    const std::atomic<bool> *FCancel = nullptr;
};
