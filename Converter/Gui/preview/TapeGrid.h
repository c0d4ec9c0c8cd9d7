#pragma once
// The one-row card grids of the mail preview: the attachment tape above the
// pages (one card per attachment with its format badge) and the strip of
// page cells at the bottom (HTML, Text, Headers). Two grids can be linked so
// that exactly one of them draws its current cell as selected: a click in
// one takes the selected look from the other. GUI thread only.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// Badge colours by format ("PDF", "DOCX", ...); a format without one gets
// dark gray.
class TFormatColors
{
public:
    static constexpr QRgb DefaultColor = 0xFFA9A9A9;
    void AddFormat(const QColor &Color, const QStringList &Exts);
    QColor Color(const QString &Format) const;

private:
    QList<QColor> FColors;
    QHash<QString, int> FFormats; // upper-cased format -> index in FColors
};

class TCustomTapeGrid : public QWidget
{
    Q_OBJECT
public:
    struct TItem
    {
        QImage Img;         // may be null
        QString Caption;
        QString Format;     // upper-cased
        QColor FormatColor;
        bool Enabled = true;
    };
    static constexpr int DefaultColWidth = 256;
    static constexpr int DefaultRowHeight = 64;

    explicit TCustomTapeGrid(QWidget *Parent = nullptr);
    ~TCustomTapeGrid() override;

    // Drops every item; one (empty) column remains.
    void Clear();
    void Add(const QImage &Img, const QString &Caption, const QColor &FormatColor, const QString &Format);
    // Links two grids both ways (not owned; a link that goes is dropped).
    void AddLink(TCustomTapeGrid *Grid);
    // Makes the column current (clamped to the columns).
    void FocusCell(int ACol);
    int Col() const { return FCol; }
    int ColCount() const;
    int ItemCount() const { return int(FItems.size()); }
    const TItem &Item(int Index) const { return FItems.at(Index); }
    void SetItemEnabled(int Index, bool Enabled);
    int ColWidth(int ACol) const;
    void SetColWidth(int ACol, int Width);
    int DefaultColumnWidth() const { return FDefaultColWidth; }
    int RowHeight() const { return FRowHeight; }
    // The column under a point of the grid; -1 for none.
    int ColumnAt(int X) const;
    QRect CellRect(int ACol) const;

    // The active grid of a linked pair draws its current cell as selected;
    // setting it gives the linked grid the opposite state.
    bool Active() const { return FActive; }
    void SetActive(bool Value);

    // A click selected a column that has an item (after it became current).
    void SetOnSelectCell(std::function<void(int ACol)> E) { FOnSelectCell = std::move(E); }

    QSize sizeHint() const override;

protected:
    void SetDefaultColWidth(int Width) { FDefaultColWidth = Width; }
    void SetRowHeight(int Height);
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    virtual void DrawCell(QPainter &Painter, int ACol, const QRect &Rect, bool Current) = 0;
    // After the cells: the two gray lines beside the current cell.
    virtual void DrawAfterCells(QPainter &Painter) = 0;
    // The current cell's left and right edges when it is drawn selected;
    // none (-1, -1) otherwise.
    QPair<int, int> SelectedEdges() const;

    QList<TItem> FItems;

private:
    void ColumnsChanged();

    QPointer<TCustomTapeGrid> FLink;
    QList<int> FColWidths; // explicit widths; a missing entry is the default
    std::function<void(int)> FOnSelectCell;
    int FDefaultColWidth = DefaultColWidth;
    int FRowHeight = DefaultRowHeight;
    int FCol = 0;
    bool FActive = false;
};

// The attachment cards: white cards with a caption and a format badge.
class TTapeGrid : public TCustomTapeGrid
{
    Q_OBJECT
public:
    static constexpr int CardWidth = 300;
    explicit TTapeGrid(QWidget *Parent = nullptr);

protected:
    void DrawCell(QPainter &Painter, int ACol, const QRect &Rect, bool Current) override;
    void DrawAfterCells(QPainter &Painter) override;
};

// The page cells: their widths follow the strip's width.
class TPageGrid : public TCustomTapeGrid
{
    Q_OBJECT
public:
    static constexpr int MinCellWidth = 80;
    static constexpr int CellHeight = 48;
    explicit TPageGrid(QWidget *Parent = nullptr);
    // A third of the client width each, at least MinCellWidth while the
    // strip has room for that, else an equal share; the last column takes
    // what remains.
    void FitColumns();

protected:
    void resizeEvent(QResizeEvent *Event) override;
    void DrawCell(QPainter &Painter, int ACol, const QRect &Rect, bool Current) override;
    void DrawAfterCells(QPainter &Painter) override;
};
