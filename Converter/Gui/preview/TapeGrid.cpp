/*
 * Lays out and paints one row of cells and turns mouse clicks into a current column. The base
 * class holds the items, column widths, current column and active flag; its paintEvent calls the
 * derived DrawCell per visible item and then DrawAfterCells. Positions are not stored but summed
 * from the widths, so painting, hit testing and the selected edges agree. A click flows from
 * ColumnAt through FocusCell and SetActive to the callback, and SetActive passes the opposite
 * state to the linked grid.
 */
#include "preview/TapeGrid.h"

#include "framework/GuiUtils.h"
#include "xFileUtil.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

namespace {

const QColor kGray(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);

QFont GridFont(const QFont &Base, bool Bold)
{
    QFont font(Base);
    font.setPointSizeF(12);
    font.setBold(Bold);
    return font;
}

// Word-wrapped text in Box, the last visible line cut with an ellipsis.
void DrawWrappedText(QPainter &Painter, const QRect &Box, const QString &Text)
{
    // Lines are measured and collected first and painted in a second pass, so y starts as an
    // offset within the box and later becomes a painter coordinate.
    const QFontMetrics metrics(Painter.font());
    QTextLayout layout(Text, Painter.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = 0;
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textLength is asked, since it decides where the line
        // breaks.
        line.setLineWidth(Box.width());
        // A line is the last one when another would not fit below it. With a spacing of 20 and a
        // height of 50, the first passes (40) and the second is cut (60). A box too low for one
        // line still gets one.
        if (y + 2 * metrics.lineSpacing() > Box.height()) {
            // The last line that fits takes the rest of the text.
            lines << metrics.elidedText(Text.mid(line.textStart()).simplified(), Qt::ElideRight, Box.width());
            break;
        }
        lines << Text.mid(line.textStart(), line.textLength());
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    y = Box.top();
    for (const QString &line : lines) {
        Painter.drawText(QRect(Box.left(), y, Box.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::TextSingleLine,
                         line);
        y += metrics.lineSpacing();
    }
}

} // namespace

// --- TFormatColors

void TFormatColors::AddFormat(const QColor &Color, const QStringList &Exts)
{
    // The colour goes in first, so that size minus one is its index for the extensions that
    // follow. An extension added again moves to the newer colour.
    FColors << Color;
    for (const QString &ext : Exts)
        FFormats.insert(ext.toUpper(), int(FColors.size()) - 1);
}

QColor TFormatColors::Color(const QString &Format) const
{
    const int index = FFormats.value(Format.toUpper(), -1);
    return index >= 0 ? FColors.at(index) : QColor::fromRgb(DefaultColor);
}

// --- TCustomTapeGrid

TCustomTapeGrid::TCustomTapeGrid(QWidget *Parent) : QWidget(Parent)
{
    // Qt does not clear the background under this attribute, so paintEvent must fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(FRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TCustomTapeGrid::~TCustomTapeGrid() = default;

void TCustomTapeGrid::SetRowHeight(int Height)
{
    FRowHeight = Height;
    setFixedHeight(Height);
}

QSize TCustomTapeGrid::sizeHint() const
{
    return {FDefaultColWidth, FRowHeight};
}

// The active state, the link and an explicit width of column 0 survive, and the select callback is
// not called.
void TCustomTapeGrid::Clear()
{
    FItems.clear();
    FCol = 0;
    ColumnsChanged();
}

// The current column does not move, so after Clear the first item added is the current one. Column
// widths are not refitted here: a TPageGrid needs FitColumns or a resize afterwards.
void TCustomTapeGrid::Add(const QImage &Img, const QString &Caption, const QColor &FormatColor, const QString &Format)
{
    FItems.append(TItem{Img, Caption, Format.toUpper(), FormatColor, true});
    ColumnsChanged();
}

void TCustomTapeGrid::SetItemEnabled(int Index, bool Enabled)
{
    if (Index >= 0 && Index < FItems.size() && FItems[Index].Enabled != Enabled) {
        FItems[Index].Enabled = Enabled;
        update();
    }
}

void TCustomTapeGrid::ColumnsChanged()
{
    // Widths past the last column are dropped, so that an item added there later does not inherit
    // them.
    while (FColWidths.size() > ColCount())
        FColWidths.removeLast();
    if (FCol >= ColCount())
        FCol = ColCount() - 1;
    updateGeometry();
    update();
}

int TCustomTapeGrid::ColCount() const
{
    // An empty grid still counts one column, which keeps the clamping of FCol valid. A column
    // index may therefore have no item and must be checked against FItems before use.
    return std::max<int>(1, int(FItems.size()));
}

int TCustomTapeGrid::ColWidth(int ACol) const
{
    return ACol >= 0 && ACol < FColWidths.size() && FColWidths[ACol] >= 0 ? FColWidths[ACol] : FDefaultColWidth;
}

void TCustomTapeGrid::SetColWidth(int ACol, int Width)
{
    if (ACol < 0 || ACol >= ColCount())
        return;
    // Skipped columns are filled with -1, which ColWidth reads as the default: setting column 2 on
    // an empty list to 100 gives -1, -1, 100.
    while (FColWidths.size() <= ACol)
        FColWidths << -1;
    FColWidths[ACol] = Width;
    update();
}

QRect TCustomTapeGrid::CellRect(int ACol) const
{
    int x = 0;
    for (int c = 0; c < ACol; ++c)
        x += ColWidth(c);
    return {x, 0, ColWidth(ACol), FRowHeight};
}

int TCustomTapeGrid::ColumnAt(int X) const
{
    int left = 0;
    for (int c = 0; c < ColCount(); ++c) {
        const int right = left + ColWidth(c);
        // The right edge belongs to the next column: with widths of 300, X 299 is column 0 and X
        // 300 is column 1.
        if (X >= left && X < right)
            return c;
        left = right;
    }
    return -1;
}

void TCustomTapeGrid::AddLink(TCustomTapeGrid *Grid)
{
    FLink = Grid;
    // The other grid calls back once, finds its partner already set and stops there.
    if (Grid && Grid->FLink != this)
        Grid->AddLink(this);
}

void TCustomTapeGrid::FocusCell(int ACol)
{
    FCol = std::clamp(ACol, 0, ColCount() - 1);
    update();
}

void TCustomTapeGrid::SetActive(bool Value)
{
    if (FActive == Value)
        return;
    // The flag must change before the link is told: the linked grid calls back with this same
    // value, and the check above then ends the exchange.
    FActive = Value;
    if (FLink)
        FLink->SetActive(!Value);
    update();
}

QPair<int, int> TCustomTapeGrid::SelectedEdges() const
{
    if (!FActive || FCol < 0 || FCol >= FItems.size())
        return {-1, -1};
    const QRect cell = CellRect(FCol);
    // The right edge is one past the cell's last pixel, unlike QRect::right(), which is one less.
    return {cell.left(), cell.left() + cell.width()};
}

void TCustomTapeGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    for (int c = 0; c < FItems.size(); ++c) {
        const QRect cell = CellRect(c);
        if (cell.left() >= width())
            break;
        // DrawCell changes the pen, font and clip; without the restore its clip would cut the next
        // cells and the lines drawn after them.
        painter.save();
        DrawCell(painter, c, cell, FActive && c == FCol);
        painter.restore();
    }
    DrawAfterCells(painter);
}

void TCustomTapeGrid::mousePressEvent(QMouseEvent *Event)
{
    GuardedCall([&] {
        const int col = ColumnAt(int(Event->position().x()));
        const bool usable = col >= 0 && col < FItems.size() && FItems[col].Enabled;
        // The column becomes current before the callback runs, so the callback can rely on Col().
        // A click on a disabled cell or on empty space still activates the grid but selects
        // nothing.
        if (usable)
            FocusCell(col);
        SetActive(true);
        if (usable && FOnSelectCell)
            FOnSelectCell(col);
    });
}

// --- TTapeGrid

TTapeGrid::TTapeGrid(QWidget *Parent) : TCustomTapeGrid(Parent)
{
    setObjectName(QStringLiteral("View"));
    SetDefaultColWidth(CardWidth);
    SetRowHeight(DefaultRowHeight);
}

void TTapeGrid::DrawCell(QPainter &Painter, int ACol, const QRect &Rect, bool Current)
{
    const TItem &item = FItems.at(ACol);
    if (Current) {
        // Open at the bottom: the card joins the page below it.
        Painter.fillRect(Rect.adjusted(0, 0, 0, 1), Qt::white);
        Painter.setPen(QPen(kGray, 1));
        for (int d = 0; d < 2; ++d) {
            Painter.drawLine(Rect.left() + d, Rect.top() + d, Rect.left() + d, Rect.bottom());
            Painter.drawLine(Rect.left() + d, Rect.top() + d, Rect.right() - d, Rect.top() + d);
            Painter.drawLine(Rect.right() - d, Rect.top() + d, Rect.right() - d, Rect.bottom());
        }
    } else {
        Painter.fillRect(Rect, Qt::white);
        // The card sits flush with the cell's bottom: in a row 64 high it covers rows 40 to 63.
        const QRect card = Rect.adjusted(8, 20, -8, -20).translated(0, 20);
        Painter.setPen(QPen(kSilver, 2));
        Painter.setBrush(Qt::white);
        Painter.drawRect(card.adjusted(1, 1, -1, -1));
    }
    const QRect inner = Rect.adjusted(1, 1, -1, -1);
    Painter.setClipRect(inner);
    if (!item.Img.isNull()) {
        const TRect fit = FitRect(true, false, inner.width(), inner.height(), item.Img.width(), item.Img.height());
        Painter.drawImage(QRect(inner.left() + fit.Left, inner.top() + fit.Top, fit.Right - fit.Left, fit.Bottom - fit.Top),
                          item.Img);
    }
    Painter.setFont(GridFont(font(), false));
    Painter.setPen(kGray);
    DrawWrappedText(Painter, inner.adjusted(8, 16, -8, -16).translated(8, -8), item.Caption);
    if (!item.Format.isEmpty()) {
        Painter.setFont(GridFont(font(), true));
        const QFontMetrics metrics(Painter.font());
        // The badge is measured with the bold font set just above, then widened by 8 pixels at
        // each side and 2 above and below.
        QRect badge(0, 0, metrics.horizontalAdvance(item.Format), metrics.height());
        badge.adjust(-8, -2, 8, 2);
        badge.moveLeft(Rect.left() + 24);
        badge.moveBottom(Rect.bottom() - 8);
        Painter.fillRect(badge, item.FormatColor);
        Painter.setPen(Qt::white);
        Painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, item.Format);
    }
}

// Draws the border shared with the page below along the two bottom rows, leaving a gap under the
// selected card. With card 1 selected at a width of 300, the gap runs from 300 to 600.
void TTapeGrid::DrawAfterCells(QPainter &Painter)
{
    const auto [left, right] = SelectedEdges();
    Painter.setPen(QPen(kGray, 1));
    for (int y : {height() - 1, height() - 2}) {
        if (left < 0) {
            Painter.drawLine(0, y, width(), y);
        } else {
            Painter.drawLine(0, y, left, y);
            Painter.drawLine(right, y, width(), y);
        }
    }
}

// --- TPageGrid

TPageGrid::TPageGrid(QWidget *Parent) : TCustomTapeGrid(Parent)
{
    SetRowHeight(CellHeight);
}

// The last column absorbs the rounding. Three cells in 200 pixels lack the 240 they need, so they
// get 66, 66 and 68; in 600 pixels they get 200 each.
void TPageGrid::FitColumns()
{
    const int count = ColCount();
    if (count <= 0)
        return;
    // Shared alike when the strip has no room for each cell's least
    // width: the last one would be left a stub with its caption cut.
    const int each = width() >= MinCellWidth * count ? std::max(MinCellWidth, width() / 3) : width() / count;
    for (int c = 0; c < count - 1; ++c)
        SetColWidth(c, each);
    SetColWidth(count - 1, width() - each * (count - 1));
}

void TPageGrid::resizeEvent(QResizeEvent *Event)
{
    TCustomTapeGrid::resizeEvent(Event);
    // The widths are stored as explicit numbers, so they have to be worked out again whenever the
    // strip changes size.
    FitColumns();
}

void TPageGrid::DrawCell(QPainter &Painter, int ACol, const QRect &Rect, bool Current)
{
    const TItem &item = FItems.at(ACol);
    if (Current) {
        Painter.fillRect(Rect.adjusted(0, -1, 0, 0), Qt::white);
        Painter.setPen(QPen(kGray, 2));
        // Open at the top: the cell joins the page above it.
        Painter.drawLine(Rect.left() + 1, Rect.top(), Rect.left() + 1, Rect.bottom());
        Painter.drawLine(Rect.left() + 1, Rect.bottom(), Rect.right(), Rect.bottom());
        Painter.drawLine(Rect.right(), Rect.bottom(), Rect.right(), Rect.top());
        Painter.setFont(GridFont(font(), true));
        Painter.setPen(QColor(0, 0, 0xFF));
    } else {
        Painter.fillRect(Rect, Qt::white);
        // Mirrors the attachment card: flush with the top, covering rows 0 to 31 of a cell 48
        // high.
        const QRect card = Rect.adjusted(1, 8, 0, -8).translated(0, -8);
        Painter.setPen(QPen(kSilver, 2));
        Painter.setBrush(Qt::white);
        Painter.drawRect(card.adjusted(1, 1, -1, -1));
        Painter.setFont(GridFont(font(), false));
        Painter.setPen(item.Enabled ? kGray : kSilver);
    }
    // Moving the text up by 8 centres it on the shorter card, at row 16 instead of 24.
    const QRect text = Current ? Rect : Rect.translated(0, -8);
    Painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, item.Caption);
}

void TPageGrid::DrawAfterCells(QPainter &Painter)
{
    const auto [left, right] = SelectedEdges();
    Painter.setPen(QPen(kGray, 1));
    // These rows are painted after the cells and so run over the tops of the unselected cards,
    // while the selected cell stays open.
    for (int y : {0, 1}) {
        if (left < 0) {
            Painter.drawLine(0, y, width(), y);
        } else {
            Painter.drawLine(0, y, left, y);
            Painter.drawLine(right, y, width(), y);
        }
    }
}
