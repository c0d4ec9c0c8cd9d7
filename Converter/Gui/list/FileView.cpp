/*
 * Presents the records of a store as a flat table with its own sorting, check boxes, filter row
 * and painting. Records become nodes in FNodes, FOrder holds the node numbers in sort order, FRows
 * keeps those that are shown, and FRowOf maps a node back to its row. The model translates rows to
 * nodes through these tables, and the header and delegate draw from the view's state. SetStore
 * builds the columns and must come before a load; a load builds nodes, sorts them and publishes
 * the rows. Callbacks may reload or destroy the view, so long operations compare FLoadGeneration
 * and a shared FAlive flag after calling out.
 */
#include "list/FileView.h"

#include "list/ColumnFit.h"
#include "list/FileViewSort.h"

#include "FileNameBytes.h"
#include "ParallelRanges.h"
#include "list/FileStore.h"
#include "list/NameElide.h"
#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// The view's own drag format: node numbers as decimal text, each followed by a space. mimeData
// writes it and dropEvent reads it back, so both must change together.
const QString RowsMimeType = QStringLiteral("application/x-tarrowind-file-rows");

// Mixes each channel in whole numbers. Step 0 gives From and Step equal to Steps gives To; from
// 192 to 255, step 3 of 6 gives 192 + 63 * 3 / 6 = 223. The result is opaque whatever the alpha of
// the inputs.
QRgb Blend(QRgb From, QRgb To, int Step, int Steps)
{
    auto mix = [&](int a, int b) { return a + (b - a) * Step / Steps; };
    return qRgba(mix(qRed(From), qRed(To)), mix(qGreen(From), qGreen(To)), mix(qBlue(From), qBlue(To)), 255);
}

} // namespace

// Dates and booleans are neither text nor numeric by these two tests, so one test is not the
// opposite of the other.
bool IsTextFieldType(TFieldType Type)
{
    return Type == TFieldType::ftString || Type == TFieldType::ftWideString || Type == TFieldType::ftMemo
           || Type == TFieldType::ftVariant;
}

bool IsNumericFieldType(TFieldType Type)
{
    return Type == TFieldType::ftInteger || Type == TFieldType::ftLargeint || Type == TFieldType::ftFloat;
}

// ------------------------------------------------------------------ TFileIcons

QIcon TFileIcons::Get(const QString &FileName, bool bFolder)
{
    static QFileIconProvider provider;
    if (bFolder) {
        if (FFolder.isNull())
            FFolder = provider.icon(QFileIconProvider::Folder);
        return FFolder;
    }
    // The extension is the cache key, so files that share it share one icon and the type lookup
    // runs once for them.
    const QString ext = GetFileExtLower(FileName);
    auto found = FIconHash.constFind(ext);
    if (found != FIconHash.constEnd())
        return *found;
    // The type by the name alone: the file is never opened for its icon.
    static QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    // Falls back in three steps: the theme's icon for the exact type, its icon for the broader
    // kind, then the provider's plain file icon. The outcome is cached whichever step gave it.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = provider.icon(QFileIconProvider::File);
    FIconHash.insert(ext, icon);
    return icon;
}

QIcon TFileIcons::Get(const QString &FileName)
{
    return Get(FileName, IsFolderPath(FileName));
}

// ------------------------------------------------------------ TFileViewProgress

namespace {
const QRgb SpinnerGrey = qRgba(192, 192, 192, 255);
const QRgb SpinnerWhite = qRgba(255, 255, 255, 255);
} // namespace

// The animation runs from construction to destruction: the timer is a member and starts here, so
// creating or deleting the object is all it takes to start or end the spinner.
TFileViewProgress::TFileViewProgress(int AColumn, QWidget *Header) : FColumn(AColumn), FHeader(Header)
{
    for (TSegment &s : FSegments)
        s.Color = SpinnerGrey;
    FTimer.setInterval(TickInterval);
    connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
    FTimer.start();
}

// One segment takes seven ticks, for steps 0 to 6. On the way from grey to white a channel shows
// 192 at step 0, 223 at step 3 and 255 at step 6. That last tick has painted the full target
// colour, resets the step to 0 and answers false, which tells Step to go on to the next segment.
bool TFileViewProgress::StepIt(TSegment &Segment) const
{
    const QRgb from = FDir > 0 ? SpinnerGrey : SpinnerWhite;
    const QRgb to = FDir > 0 ? SpinnerWhite : SpinnerGrey;
    Segment.Color = Blend(from, to, Segment.Step, 6);
    const bool fading = Segment.Step < 6;
    Segment.Step = Segment.Step + 1 > 6 ? 0 : Segment.Step + 1;
    return fading;
}

void TFileViewProgress::Step()
{
    // One segment changes at a time. After the last one the direction flips, so the next round
    // takes the segments back to the colour they came from.
    if (!StepIt(FSegments[size_t(FCurSegment)])) {
        if (++FCurSegment >= SegmentCount) {
            FDir = -FDir;
            FCurSegment = 0;
        }
    }
    // A header view paints its sections on its viewport, so an update of the header widget itself
    // would not redraw them.
    if (auto *header = qobject_cast<QHeaderView *>(FHeader.data()))
        header->viewport()->update();
    else if (FHeader)
        FHeader->update();
}

void TFileViewProgress::Paint(QPainter &Canvas, const QRect &Bounds) const
{
    // The drawing is a square with two pixels free above and below. In bounds 24 high the side is
    // 20, the bars are 2 wide and 3 long before their round ends, and the centre lies 18 pixels
    // left of the right edge. Bounds less than 10 high draw nothing.
    const int side = Bounds.height() - 4;
    if (side < 6)
        return;
    int w = int(std::lround(side / 3.14591559026164624 / 3));
    if (w < 3)
        w = 2;
    // The width is made even so that half of it, used for the bar's offset and its round ends, is
    // a whole number.
    if (w % 2)
        --w;
    const int length = w * 3 / 2;
    const QPointF centre(Bounds.right() - side - 8 + side / 2.0, Bounds.top() + 2 + side / 2.0);
    const double distance = w * 1.2 * 12 / M_PI / 3;
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(Qt::NoPen);
    // Each bar is drawn upright above the origin, and the canvas is turned by 30 degrees more for
    // each segment. The inner save and restore keep these rotations from adding up.
    for (int i = 0; i < SegmentCount; ++i) {
        Canvas.save();
        Canvas.translate(centre);
        Canvas.rotate(30.0 * i);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(-w / 2.0, -distance - length - w / 2.0, w, length + w), w / 2.0, w / 2.0);
        Canvas.fillPath(bar, QColor::fromRgba(FSegments[size_t(i)].Color));
        Canvas.restore();
    }
    Canvas.restore();
}

// --------------------------------------------------------------- TFileViewModel

TFileViewModel::TFileViewModel(TFileViewTree *View) : QAbstractTableModel(View), FView(View) {}

int TFileViewModel::rowCount(const QModelIndex &Parent) const
{
    // The table is flat, so a valid parent has no children. The row count is the size of FRows,
    // which is why FRows may change only between the model's reset or layout signals; otherwise Qt
    // would hold indexes for rows that no longer match.
    return Parent.isValid() ? 0 : int(FView->FRows.size());
}

int TFileViewModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(FView->FColumns.size());
}

QVariant TFileViewModel::data(const QModelIndex &Index, int Role) const
{
    // Rows are turned into nodes at the time of asking. An index left over from a longer list
    // gives NoNode and an empty answer instead of a read past the end.
    const int node = FView->RowNode(Index.row());
    if (node == TFileViewTree::NoNode || Index.column() < 0 || Index.column() >= columnCount())
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return FView->CellText(node, Index.column());
    case Qt::CheckStateRole:
        // An empty answer, unlike Unchecked, makes the view draw no box, which is how rows without
        // a check box and the other columns stay clear.
        if (Index.column() == FView->FMainColumn && FView->HasCheckBox(node))
            return int(FView->CheckState(node));
        return {};
    case Qt::TextAlignmentRole: {
        const TMemField *field = FView->ColumnField(Index.column());
        const bool right = field && IsNumericFieldType(field->DataType());
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::UserRole:
        return node;
    default:
        return {};
    }
}

bool TFileViewModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    const int node = FView->RowNode(Index.row());
    if (Role != Qt::CheckStateRole || node == TFileViewTree::NoNode || !FView->HasCheckBox(node))
        return false;
    // ok is set after CheckNode returns, so a call that ends early does not report a change to Qt.
    bool ok = false;
    GuardedCall([&] {
        FView->CheckNode(node, Qt::CheckState(Value.toInt()));
        ok = true;
    });
    return ok;
}

QVariant TFileViewModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= columnCount())
        return {};
    if (Role == Qt::DisplayRole) {
        const TMemField *field = FView->ColumnField(Section);
        return field ? field->DisplayLabel() : QString();
    }
    return {};
}

Qt::ItemFlags TFileViewModel::flags(const QModelIndex &Index) const
{
    const int node = FView->RowNode(Index.row());
    if (node == TFileViewTree::NoNode)
        return Qt::NoItemFlags;
    // The "never has children" flag spares the tree view from asking for child rows. The filter
    // row has record number -1 and so cannot be dragged.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (Index.column() == FView->FMainColumn && FView->HasCheckBox(node))
        result |= Qt::ItemIsUserCheckable;
    if (FView->FCanReorder && FView->NodeRecNo(node) > 0)
        result |= Qt::ItemIsDragEnabled;
    return result;
}

QStringList TFileViewModel::mimeTypes() const
{
    return {RowsMimeType, QStringLiteral("text/uri-list")};
}

QMimeData *TFileViewModel::mimeData(const QModelIndexList &) const
{
    // The dragged rows in the order they were selected; the files also as
    // links and paths that name their bytes, for drops outside the program.
    QByteArray nodes;
    QStringList paths;
    auto *files = dynamic_cast<TFileStore *>(FView->FStore);
    for (int node : FView->SelectedNodes()) {
        if (FView->NodeRecNo(node) <= 0)
            continue;
        // Nodes 3 and 7 are written as "3 7 ". The space at the end yields an empty part when
        // split, which dropEvent skips. For a store that is not a file store the paths stay empty
        // and just the node numbers travel.
        nodes += QByteArray::number(node) + ' ';
        if (files)
            paths << FView->FStore->Data()->Cell(FView->NodeRecNo(node), files->fieldFilePath()->Index()).toString();
    }
    QMimeData *data = MimeDataOfLocalFiles(paths);
    data->setData(RowsMimeType, nodes);
    return data;
}

Qt::DropActions TFileViewModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

Qt::DropActions TFileViewModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

// --------------------------------------------------------------- TFileViewHeader

TFileViewHeader::TFileViewHeader(TFileViewTree *View) : QHeaderView(Qt::Horizontal, View), FView(View)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    // Qt's sort indicator is off because paintSection draws its own triangle, beside which the
    // spinner finds its place.
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TFileViewHeader::SetChecked(bool Value)
{
    // This changes the picture of the box alone. The rows are not checked and no callback runs;
    // mouseReleaseEvent does the reporting after a click.
    FChecked = Value;
    viewport()->update();
}

QRect TFileViewHeader::CheckRect(const QRect &Section) const
{
    // Painting and the mouse test both use this rectangle, so the box reacts where it is seen.
    // With a size of 13 in a section at 100 and 22 high, it starts at x 104 and y (22 - 13) / 2 =
    // 4.
    const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    return QRect(Section.left() + 4, Section.top() + (Section.height() - size) / 2, size, size);
}

void TFileViewHeader::paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const
{
    if (!Rect.isValid())
        return;
    Painter->save();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = Rect;
    option.section = LogicalIndex;
    // The style gets no text and no indicator, so it draws the empty section. Box, triangle,
    // spinner and caption follow in that order, and the first three each narrow the rectangle left
    // for the caption.
    option.text.clear();
    option.sortIndicator = QStyleOptionHeader::None;
    style()->drawControl(QStyle::CE_HeaderSection, &option, Painter, this);

    QRect text = Rect.adjusted(4, 1, -2, -1);
    if (LogicalIndex == FView->MainColumn() && FView->CheckSupport()) {
        QStyleOptionButton check;
        check.rect = CheckRect(Rect);
        check.state = QStyle::State_Enabled | (FChecked ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, Painter, this);
        text.setLeft(check.rect.right() + 5);
    }
    if (LogicalIndex == FView->SortColumn()) {
        // The sort triangle, pointing up for ascending.
        const int x = Rect.right() - 8;
        const int y = Rect.center().y() - 2;
        QPolygon triangle;
        if (FView->SortDirection() == Qt::AscendingOrder)
            triangle << QPoint(x - 3, y + 2) << QPoint(x + 3, y + 2) << QPoint(x, y - 2);
        else
            triangle << QPoint(x - 3, y - 2) << QPoint(x + 3, y - 2) << QPoint(x, y + 2);
        Painter->setRenderHint(QPainter::Antialiasing, true);
        const QColor glyph = FView->SkinColor("FileListSortGlyph", 0, QColor(0, 0, 128));
        Painter->setPen(glyph);
        Painter->setBrush(glyph);
        Painter->drawPolygon(triangle);
        text.setRight(x - 8);
        // The spinner is looked for inside the sort column's branch, so a spinner on another
        // column is not painted. The caption gives up one header height of width, where the
        // spinner is drawn beside the triangle.
        if (const TFileViewProgress *spinner = FView->ColumnProgress(); spinner && spinner->Column() == LogicalIndex) {
            const QRect bounds(text.left(), Rect.top(), text.right() - text.left(), Rect.height());
            spinner->Paint(*Painter, bounds);
            text.setRight(text.right() - Rect.height());
        }
    }
    const QString caption = FView->Model()->headerData(LogicalIndex, Qt::Horizontal).toString();
    Painter->setPen(FView->SkinColor("FileListHeaderText", 0, QColor(47, 79, 79)));
    Painter->setFont(font());
    Painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      fontMetrics().elidedText(caption, Qt::ElideRight, qMax(0, text.width())));
    Painter->restore();
}

void TFileViewHeader::mousePressEvent(QMouseEvent *Event)
{
    const int logical = logicalIndexAt(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton && logical == FView->MainColumn() && FView->CheckSupport()) {
        // The section position is taken in viewport coordinates, so the test holds when the header
        // is scrolled sideways. The box is widened by two pixels on each side to be easier to hit.
        // The press is not passed on, so it neither sorts by the column nor starts to move it.
        const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical), height());
        if (CheckRect(section).adjusted(-2, -2, 2, 2).contains(Event->position().toPoint())) {
            FCheckPressed = true;
            Event->accept();
            return;
        }
    }
    QHeaderView::mousePressEvent(Event);
}

void TFileViewHeader::mouseReleaseEvent(QMouseEvent *Event)
{
    // The flag from the press decides, not the place of the release. The box is toggled before the
    // callback, which can therefore read the new state from the header.
    if (FCheckPressed) {
        FCheckPressed = false;
        SetChecked(!FChecked);
        GuardedCall([this] {
            if (FView->FOnColumnChecked)
                FView->FOnColumnChecked();
        });
        Event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(Event);
}

// ------------------------------------------------------------- TFileViewDelegate

TFileViewDelegate::TFileViewDelegate(TFileViewTree *View) : QStyledItemDelegate(View), FView(View) {}

QSize TFileViewDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    const int node = FView->RowNode(Index.row());
    // Width 0 keeps the long caption from widening the column, since this row spans the whole
    // view. Each carriage return adds a line: "a\rb" is two node heights high.
    if (node != TFileViewTree::NoNode && FView->NodeRole(node) == firFilter)
        return QSize(0, FView->FNodeHeight * int(1 + FView->FFilterCaption.count(u'\r')));
    QStyleOptionViewItem option = Option;
    initStyleOption(&option, Index);
    // Recent rows are painted bold: texts are measured so, all of them, so
    // that a folder's columns take one width whether its files are recent
    // or not (a folder and the same mails in an archive read alike).
    if (node != TFileViewTree::NoNode) {
        option.font.setBold(true);
        option.fontMetrics = QFontMetrics(option.font);
    }
    // The model gives no decoration, so the room for the icon has to be requested here, just as
    // PrepareText requests it for painting; otherwise fitted columns would cut their names.
    if (Index.column() == FView->MainColumn() && FView->ShowIcons())
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = QSize(16, 16);
    const QSize base = QStyledItemDelegate::sizeHint(option, Index);
    return QSize(base.width() + 8, FView->FNodeHeight);
}

void TFileViewDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    const int node = FView->RowNode(Index.row());
    if (node == TFileViewTree::NoNode)
        return;
    // This is a reference into FNodes and is read again after PrepareText has called the colour
    // callback, so that callback must not load or clear the list.
    const TFileViewData &data = FView->FNodes[size_t(node)];
    const bool filterRow = data.Role == firFilter;
    QStyleOptionViewItem option = Option;
    initStyleOption(&option, Index);
    const QModelIndex current = FView->currentIndex();
    const bool focusedRow = current.isValid() && current.row() == Index.row();
    const bool selected = Option.state & QStyle::State_Selected;
    const bool viewFocused = FView->hasFocus();

    Painter->save();
    QRect cell = Option.rect;
    // The filter row covers the whole viewport width and not just the cell Qt passes in.
    if (filterRow)
        cell = QRect(0, cell.top(), FView->viewport()->width(), cell.height());
    // The layers are drawn from back to front: the row's background, the focused cell's frame, the
    // text and icon, then the picture of a boolean. The focused row gets the background even when
    // it is not selected.
    if (selected || focusedRow) {
        QColor back;
        if (viewFocused)
            back = ColorToQColor(ScaleColorLightness(QColorToColor(FView->SkinColor("FileListSelection", 0, QColor(204, 230, 255))), 1.05));
        else
            back = FView->SkinColor("FileListSelection", 1, QColor(240, 240, 240));
        Painter->fillRect(cell, back);
    }
    if (focusedRow && !filterRow && current.column() == Index.column()) {
        const QColor fill = viewFocused ? FView->SkinColor("FileListFocusCell", 0, QColor(204, 230, 255))
                                        : FView->SkinColor("FileListFocusCell", 2, QColor(211, 211, 211));
        const QColor frame = viewFocused ? FView->SkinColor("FileListFocusCell", 1, QColor(85, 170, 255))
                                         : FView->SkinColor("FileListFocusCell", 3, QColor(128, 128, 128));
        Painter->fillRect(cell.adjusted(0, 0, -1, -1), fill);
        Painter->setPen(frame);
        Painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }

    PrepareText(option, Index, cell);
    const TMemField *field = FView->ColumnField(Index.column());
    // PrepareText removes the text of such a cell, and the callback paints its picture for true
    // values. A false or null value leaves the cell empty, as does a view without the callback.
    const bool booleanCell = !filterRow && field && field->DataType() == TFieldType::ftBoolean && !FView->IsFolderNode(node);
    QStyle *style = FView->style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, FView);
    if (booleanCell && FView->FOnPaintBoolean && data.RecNo > 0
        && FView->FStore->Data()->Cell(data.RecNo, field->Index()).toBool()) {
        const QRect rect(Option.rect.left(), Option.rect.top(), FView->columnWidth(Index.column()), Option.rect.height());
        FView->FOnPaintBoolean(FView, *Painter, rect, field);
    }
    Painter->restore();
}

// Sets up everything that decides the text of a cell: font, colour, rectangle and the cut. Both
// paint and ShownText go through it, so a change here keeps the drawn text and the reported text
// equal.
void TFileViewDelegate::PrepareText(QStyleOptionViewItem &option, const QModelIndex &Index, const QRect &Cell) const
{
    const int node = FView->RowNode(Index.row());
    const TFileViewData &data = FView->FNodes[size_t(node)];
    const bool filterRow = data.Role == firFilter;
    QFont font = option.font;
    QColor color = FView->palette().color(QPalette::Text);
    if (filterRow) {
        color = FView->SkinColor("FileListFiltered", 0, QColor(128, 128, 128));
    } else if (data.Flags & figNew) {
        font.setBold(true);
        color = FView->SkinColor("FileListNew", 0, QColor(75, 112, 166));
    }
    // The callback runs after the filter and new-file colours are chosen and gets both values by
    // reference, so what it sets wins.
    if (FView->FOnGetNodeColor)
        FView->FOnGetNodeColor(FView, font, color);
    option.font = font;
    // The metrics must follow the font, because the cut below measures with them; those of the
    // normal font would let bold text run past the cell.
    option.fontMetrics = QFontMetrics(font);
    option.palette.setColor(QPalette::Text, color);
    option.palette.setColor(QPalette::HighlightedText, color);
    // The background for selection and focus is already painted by the caller. With these flags
    // left on, the style would draw its own highlight over it.
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.backgroundBrush = Qt::NoBrush;
    option.decorationSize = QSize(16, 16);

    const TMemField *field = FView->ColumnField(Index.column());
    if (filterRow) {
        option.rect = QRect(Cell.left() + 4, Cell.top(), qMax(0, Cell.width() - 12), Cell.height());
        option.text = FView->FFilterCaption;
        // Captions mark line breaks with a carriage return, while Qt breaks text at a newline. A
        // caption with several lines is wrapped and so escapes the cut at the end of this method.
        option.text.replace(u'\r', u'\n');
        if (option.text.contains(u'\n'))
            option.features |= QStyleOptionViewItem::WrapText;
        option.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration);
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    } else {
        // Names that differ only at their end (a number, a date) stay
        // apart when cut: the middle gives way.
        if (Index.column() == FView->MainColumn())
            option.textElideMode = Qt::ElideMiddle;
        if (Index.column() == FView->MainColumn() && FView->ShowIcons() && data.RecNo > 0) {
            option.features |= QStyleOptionViewItem::HasDecoration;
            const auto *files = dynamic_cast<const TFileStore *>(FView->FStore);
            // A store without file paths gives an empty path, so its rows get the icon for a name
            // without extension, or the folder icon for folders.
            const QString path = files ? FView->FStore->Data()->Cell(data.RecNo, files->fieldFilePath()->Index()).toString() : QString();
            option.icon = FView->FIcons.Get(path, FView->IsFolderNode(node));
        }
        // Texts keep four pixels from the cell's edges.
        if (option.displayAlignment & Qt::AlignRight)
            option.rect.adjust(0, 0, -4, 0);
        else if (!(option.displayAlignment & Qt::AlignHCenter))
            option.rect.adjust(option.features & QStyleOptionViewItem::HasCheckIndicator ? 2 : 4, 0, 0, 0);
    }
    const bool booleanCell = !filterRow && field && field->DataType() == TFieldType::ftBoolean && !FView->IsFolderNode(node);
    if (booleanCell)
        option.text.clear();
    // The text is cut here, to the room the style gives it, so that what
    // is drawn is what ShownText answers.
    if (!(option.features & QStyleOptionViewItem::WrapText) && !option.text.isEmpty()) {
        QStyle *style = FView->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FView) + 1;
        // The style keeps a margin on both sides of the text inside this rectangle. With a frame
        // margin of 2 the margin is 3, so a rectangle 120 wide leaves 120 - 2 * 3 = 114 for the
        // text.
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, FView).width() - 2 * margin;
        if (option.fontMetrics.horizontalAdvance(option.text) > room) {
            if (Index.column() == FView->MainColumn() && !filterRow) {
                // Cut so that it still reads apart from the names beside it.
                const auto neighbour = [this, &Index](int Row) {
                    // The neighbours are the rows directly above and below as shown now. At the
                    // ends of the list, or beside the filter row, the text is empty and there is
                    // nothing to differ from.
                    const int other = Row >= 0 && Row < FView->FModel->rowCount() ? FView->RowNode(Row) : TFileViewTree::NoNode;
                    return other == TFileViewTree::NoNode || FView->FNodes[size_t(other)].Role == firFilter
                               ? QString()
                               : FView->CellText(other, Index.column());
                };
                option.text = ElideKeepingDifference(option.text, neighbour(Index.row() - 1), neighbour(Index.row() + 1),
                                                     option.fontMetrics, qMax(0, room));
            } else {
                option.text = option.fontMetrics.elidedText(option.text, option.textElideMode, qMax(0, room));
            }
        }
    }
}

bool TFileViewDelegate::editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                                    const QModelIndex &Index)
{
    // Keys go to the frame's commands (Space checks); only the mouse
    // toggles a check box here.
    if (Event->type() == QEvent::KeyPress)
        return false;
    return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
}

// ---------------------------------------------------------------- TFileViewTree

TFileViewTree::TFileViewTree(QWidget *Parent) : QTreeView(Parent), FFit(std::make_unique<TColumnFit>(*this))
{
    FFilterCaption = QStringLiteral("<some files are filtered, double click to show them>");
    // Model, header and delegate are children of the view, so Qt deletes them with it. The header
    // is installed before the model is set, and the signals are connected to this header.
    FModel = new TFileViewModel(this);
    FHeader = new TFileViewHeader(this);
    setHeader(FHeader);
    // A column is fitted to the rows in view and a few hundred around them:
    // measuring every row of a folder of many thousand files holds the
    // window for a second.
    FHeader->setResizeContentsPrecision(FitRows);
    // A width the user sets by hand stays: no waiting fit replaces it.
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int Logical, int, int) { FFit->SectionResized(Logical); });
    FDelegate = new TFileViewDelegate(this);
    setItemDelegate(FDelegate);
    setModel(FModel);
    // With uniform heights Qt measures one row and uses its height for the rest, which keeps the
    // layout of long lists quick. SetFilterCaption switches this off while the caption has several
    // lines.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own sorting stays off (it cannot be cancelled); turning it off
    // also makes the header unclickable, so clicks are switched on again.
    setSortingEnabled(false);
    FHeader->setSectionsClickable(true);
    setTextElideMode(Qt::ElideRight);
    setIconSize(QSize(16, 16));
    setAcceptDrops(true);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    connect(FHeader, &QHeaderView::sectionClicked, this, [this](int Column) { GuardedCall([&] { HeaderClicked(Column); }); });
    connect(FHeader, &QHeaderView::sectionMoved, this, [this](int Logical, int OldVisual, int NewVisual) {
        SectionMoved(Logical, OldVisual, NewVisual);
    });
    // This comes last because it sizes the header and starts a layout, so header, model and
    // delegate must be in place.
    SetNodeHeight(DefaultNodeHeight);
}

// Code that calls out holds its own copy of the FAlive pointer, so it can still read the flag
// after this object is gone and then keep away from its members. The spinner is dropped here while
// the header it repaints still exists.
TFileViewTree::~TFileViewTree()
{
    *FAlive = false;
    FColumnProgress.reset();
}

QColor TFileViewTree::SkinColor(const char *Name, int Index, QColor Fallback) const
{
    return CurrentGuiSkin().Color(QString::fromLatin1(Name), Index, Fallback);
}

void TFileViewTree::SetStore(TDataStore *AStore)
{
    // The old nodes refer to records and fields of the previous store, so they go in the same
    // reset that changes the store and the columns. No rows are loaded here: the list stays empty
    // until a load is called.
    FModel->beginResetModel();
    FStore = AStore;
    FNodes.clear();
    FNodeOfRec.clear();
    FOrder.clear();
    FRows.clear();
    FRowOf.clear();
    FFilterNode = NoNode;
    // A load still in progress compares this number with the one it started from and gives up, so
    // it cannot put rows of the old store into the new columns.
    ++FLoadGeneration;
    FColumns.clear();
    FFit->Reset();
    FMainColumn = -1;
    if (FStore) {
        TMemData *data = FStore->Data();
        for (int i = 0; i < data->FieldCount(); ++i) {
            TMemField *field = data->Fields(i);
            if (TDataStore::IsFieldShown(field))
                FColumns.push_back({field->FieldName(), field});
        }
        // When the store's main field is not among the shown ones, the first column takes over its
        // duties: check boxes, icons and the names of folders.
        FMainColumn = ColByName(FStore->MainField());
        if (FMainColumn < 0 && !FColumns.empty())
            FMainColumn = 0;
    }
    FModel->endResetModel();
    // Columns can be hidden only after the reset has ended, when the header has sections for the
    // new columns.
    for (int c = 0; c < int(FColumns.size()); ++c)
        setColumnHidden(c, !FColumns[size_t(c)].Fld->Visible);
    // A new store starts in the order of its OrderID numbers when that column exists, which for a
    // file store is the folder-first natural order.
    const int order = ColByName(QStringLiteral("OrderID"));
    FSortColumn = order >= 0 ? order : FMainColumn;
    FSortDirection = Qt::AscendingOrder;
    FSortDirty = true;
    FHeader->viewport()->update();
}

int TFileViewTree::ColByName(const QString &FieldName) const
{
    // Names are compared without regard to case, and an unknown name gives -1, which ColumnField
    // answers with null.
    for (size_t c = 0; c < FColumns.size(); ++c)
        if (FColumns[c].Field.compare(FieldName, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

TMemField *TFileViewTree::ColumnField(int Column) const
{
    return Column >= 0 && Column < int(FColumns.size()) ? FColumns[size_t(Column)].Fld : nullptr;
}

// --- Nodes

int TFileViewTree::Find(int RecNo) const
{
    // The table is indexed by record number, which starts at 1, so slot 0 is not used. NoNode also
    // comes back for a record added after the last load.
    return RecNo > 0 && RecNo < int(FNodeOfRec.size()) ? FNodeOfRec[size_t(RecNo)] : NoNode;
}

bool TFileViewTree::Locate(int Node) const
{
    // Moves the store's current record to that of the node. The filter row has no record and
    // leaves the position alone.
    const int recNo = NodeRecNo(Node);
    if (recNo <= 0 || !FStore)
        return false;
    FStore->Locate(recNo);
    return true;
}

int TFileViewTree::NodeRecNo(int Node) const
{
    // The filter row holds -1 and a wrong node number gives -1 as well, so a test for a number
    // above 0 is enough to know that a record stands behind the node.
    return Node >= 0 && Node < NodeCount() ? FNodes[size_t(Node)].RecNo : -1;
}

TFileItemRole TFileViewTree::NodeRole(int Node) const
{
    return Node >= 0 && Node < NodeCount() ? FNodes[size_t(Node)].Role : firGroup;
}

quint8 TFileViewTree::NodeFlags(int Node) const
{
    return Node >= 0 && Node < NodeCount() ? FNodes[size_t(Node)].Flags : 0;
}

bool TFileViewTree::IsFolderNode(int Node) const
{
    const int recNo = NodeRecNo(Node);
    if (recNo <= 0 || !FStore || !FStore->fieldIsFolder())
        return false;
    // The flag is read from the store at each call and not kept in the node, so the answer follows
    // changes made to the record since the load.
    return FStore->Data()->Cell(recNo, FStore->fieldIsFolder()->Index()).toBool();
}

bool TFileViewTree::HasCheckBox(int Node) const
{
    return Node >= 0 && Node < NodeCount() && (FNodes[size_t(Node)].State & nsCheckBox);
}

Qt::CheckState TFileViewTree::CheckState(int Node) const
{
    return Node >= 0 && Node < NodeCount() ? Qt::CheckState(FNodes[size_t(Node)].Check) : Qt::Unchecked;
}

void TFileViewTree::SetCheckState(int Node, Qt::CheckState State)
{
    // Changes the state without telling anyone, for code that sets many boxes itself. A repaint is
    // requested only when the node has a row.
    if (!HasCheckBox(Node) || FNodes[size_t(Node)].Check == quint8(State))
        return;
    FNodes[size_t(Node)].Check = quint8(State);
    if (NodeRow(Node) >= 0)
        ScheduleRepaint();
}

void TFileViewTree::CheckNode(int Node, Qt::CheckState State)
{
    // The path of a user's click: it sets the state and then reports it. The report goes out even
    // when the box already had that state.
    if (!HasCheckBox(Node))
        return;
    SetCheckState(Node, State);
    ReportCheck(Node);
}

void TFileViewTree::ReportCheck(int Node)
{
    if (FOnChecked)
        FOnChecked(Node);
}

bool TFileViewTree::IsNodeShown(int Node) const
{
    // Two separate flags can take a row away: nsHidden follows the record's visible field and
    // nsFiltered follows the view's filter. Clearing one does not show a row that the other still
    // hides.
    return Node >= 0 && Node < NodeCount() && !(FNodes[size_t(Node)].State & (nsHidden | nsFiltered));
}

bool TFileViewTree::IsFiltered(int Node) const
{
    return Node >= 0 && Node < NodeCount() && (FNodes[size_t(Node)].State & nsFiltered);
}

void TFileViewTree::SetFiltered(int Node, bool Filtered)
{
    if (Node < 0 || Node >= NodeCount() || IsFiltered(Node) == Filtered)
        return;
    // The test above has made sure that the bit differs from the wanted value, so flipping it sets
    // it right. Outside an update each call rebuilds the rows, so many changes belong between
    // BeginUpdate and EndUpdate, where the rows are rebuilt once.
    FNodes[size_t(Node)].State ^= nsFiltered;
    FRowsDirty = true;
    if (FUpdateCount == 0)
        RefreshRows(false);
}

int TFileViewTree::RowNode(int Row) const
{
    return Row >= 0 && Row < int(FRows.size()) ? FRows[size_t(Row)] : NoNode;
}

int TFileViewTree::NodeRow(int Node) const
{
    // -1 means that the node has no row at present. That covers hidden and filtered nodes, and
    // also nodes appended since the rows were last committed, for which FRowOf has no slot yet.
    return Node >= 0 && Node < int(FRowOf.size()) ? FRowOf[size_t(Node)] : -1;
}

std::vector<int> TFileViewTree::SelectedNodes() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // Selection ranges may overlap or cover the same row in several columns. Rows 4 to 6 and 5 to
    // 8 are gathered with repeats and reduced to 4 to 8, so the nodes come back once each, from
    // the top row down.
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<int> nodes;
    nodes.reserve(rows.size());
    for (int r : rows)
        if (RowNode(r) != NoNode)
            nodes.push_back(RowNode(r));
    return nodes;
}

int TFileViewTree::FocusedNode() const
{
    return RowNode(currentIndex().row());
}

int TFileViewTree::FocusedNodeOfLoad() const
{
    // A large list gets its first row focused in a later turn of the event loop. Until then this
    // answers the row that is about to be focused, so a caller need not wait for it.
    const int focused = FocusedNode();
    return focused == NoNode && NodeCount() >= LargeRows ? RowNode(0) : focused;
}

void TFileViewTree::SetFocusedNode(int Node, bool Select, bool Scroll)
{
    const int row = NodeRow(Node);
    if (row < 0)
        return;
    // The focused cell stays in its column when the row changes, and a first focus goes to the
    // main column. A node without a row is ignored above, which leaves the present focus in place.
    int column = currentIndex().column();
    if (column < 0)
        column = FMainColumn >= 0 ? FMainColumn : 0;
    const QModelIndex index = FModel->index(row, column);
    selectionModel()->setCurrentIndex(index, Select ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                    : QItemSelectionModel::NoUpdate);
    if (Scroll)
        scrollTo(index, QAbstractItemView::EnsureVisible);
}

int TFileViewTree::NextLeaf(int Node) const
{
    // A node that is not shown has row -1, so the search would begin at row 0; the test for row >=
    // 1 ends it there instead of answering the first row. Rows without a record, such as the
    // filter row, are passed over.
    for (int row = NodeRow(Node) + 1; row >= 1 && row < int(FRows.size()); ++row)
        if (NodeRecNo(FRows[size_t(row)]) > 0)
            return FRows[size_t(row)];
    return NoNode;
}

int TFileViewTree::PrevLeaf(int Node) const
{
    for (int row = NodeRow(Node) - 1; row >= 0; --row)
        if (NodeRecNo(FRows[size_t(row)]) > 0)
            return FRows[size_t(row)];
    return NoNode;
}

// --- Loading

void TFileViewTree::Clear()
{
    FModel->beginResetModel();
    FNodes.clear();
    FNodeOfRec.clear();
    FOrder.clear();
    FRows.clear();
    FRowOf.clear();
    FFilterNode = NoNode;
    // Running loads and waiting turns that remember the old number see that their rows are gone.
    // The store and the columns stay as they are.
    ++FLoadGeneration;
    FModel->endResetModel();
    FFit->ForgetRows(); // they were rows of the list just cleared
}

void TFileViewTree::PaintNow()
{
    // Qt may still hold back a layout for rows just changed. It is run first, and the two repaints
    // then draw at once without waiting for the event loop.
    executeDelayedItemsLayout();
    FHeader->viewport()->repaint();
    viewport()->repaint();
}


TFileViewData TFileViewTree::MakeFileNode(int RecNo, double Now, int VisibleField, int FolderField, int DateField) const
{
    TMemData *data = FStore->Data();
    TFileViewData node;
    node.Role = firFile;
    node.RecNo = RecNo;
    // A null date does not make a file new. The age is measured against one Now taken by the
    // caller for the whole load, so rows with equal dates are marked alike.
    if (DateField >= 0 && !data->CellIsNull(RecNo, DateField) && Now - data->Cell(RecNo, DateField).toDouble() < NewFileDays)
        node.Flags |= figNew;
    const bool folder = FolderField >= 0 && data->Cell(RecNo, FolderField).toBool();
    if (FCheckSupport && (FCheckFolders || !folder) && FStore->CanCheckRecord())
        node.State |= nsCheckBox;
    // A record with its visible field off still gets a node, so showing it later takes a change of
    // this flag and no new load.
    if (VisibleField >= 0 && !data->Cell(RecNo, VisibleField).toBool())
        node.State |= nsHidden;
    return node;
}

void TFileViewTree::AddFileNode(int RecNo, double Now, int VisibleField, int FolderField, int DateField)
{
    if (RecNo >= int(FNodeOfRec.size()))
        FNodeOfRec.resize(size_t(RecNo) + 1, NoNode);
    // The node's number is its index in FNodes, so it is noted before the push, while NodeCount
    // still equals the index the node will get.
    FNodeOfRec[size_t(RecNo)] = NodeCount();
    FNodes.push_back(MakeFileNode(RecNo, Now, VisibleField, FolderField, DateField));
}

TFileViewData TFileViewTree::FilterNodeData()
{
    TFileViewData node;
    node.Role = firFilter;
    node.RecNo = -1;
    return node;
}

void TFileViewTree::AddFilterNode()
{
    FFilterNode = NodeCount();
    FNodes.push_back(FilterNodeData());
}

bool TFileViewTree::AskProgress()
{
    bool cancel = false;
    if (FOnProgress) {
        // The callback may process events and destroy the view. The local copy keeps the flag
        // readable, and the exception leaves the load without touching a member again.
        const std::shared_ptr<bool> alive = FAlive;
        FOnProgress(this, cancel);
        if (!*alive)
            throw EWindowGone();
    }
    return !cancel;
}

TFileViewTree::TNodeFields TFileViewTree::NodeFields() const
{
    TNodeFields fields;
    TMemData *data = FStore->Data();
    // The field indexes are looked up once per load instead of once per row. -1 stands for a field
    // the store does not have, and MakeFileNode skips the tests for it.
    fields.Visible = FStore->fieldVisible() ? FStore->fieldVisible()->Index() : -1;
    fields.Folder = FStore->fieldIsFolder() ? FStore->fieldIsFolder()->Index() : -1;
    const TMemField *date = data->FindField(QStringLiteral("ModifyDate"));
    fields.Date = date ? date->Index() : -1;
    return fields;
}

// A start of 0 rebuilds the list; a higher start appends nodes for records from that number on and
// keeps the rows before. It answers false when the progress callback cancels, or when another load
// or clear took place meanwhile.
bool TFileViewTree::LoadData(int StartRecNo)
{
    const bool autoFit = FFit->NeedAutoFit();
    FFit->SetNeedAutoFit(false);
    BeginUpdate();
    if (StartRecNo == 0)
        Clear();
    // Taken after Clear, which raises the number itself. Taken earlier, it would differ at the
    // first check and the load would stop itself.
    const quint64 generation = FLoadGeneration;
    if (FStore) {
        TMemData *data = FStore->Data();
        const int count = data->RecordCount();
        const TNodeFields fields = NodeFields();
        const double now = ::Now();
        FNodes.reserve(FNodes.size() + size_t(qMax(0, count - StartRecNo + 2)));
        FNodeOfRec.resize(size_t(count) + 1, NoNode);
        for (int r = qMax(1, StartRecNo); r <= count; ++r) {
            // Records that already have a node are skipped, so an append that starts too early
            // does not create a second row for one file.
            if (FNodeOfRec[size_t(r)] != NoNode)
                continue;
            AddFileNode(r, now, fields.Visible, fields.Folder, fields.Date);
            // The callback is asked once per 256 records, at 256, 512 and so on, to keep its cost
            // low. EndUpdate has to run before leaving, or the update count would stay raised and
            // the rows would no longer refresh.
            if ((r & 255) == 0 && (!AskProgress() || generation != FLoadGeneration)) {
                EndUpdate();
                return false;
            }
        }
    }
    if (FFilterVisible && FFilterNode == NoNode)
        AddFilterNode();
    // New nodes join the order at its end until the sort places them.
    for (int n = int(FOrder.size()); n < NodeCount(); ++n)
        FOrder.push_back(n);
    FSortDirty = true;
    AdjustColumn0();
    EndUpdate();
    // EndUpdate has sorted and shown the rows. If the number changed on the way, the rows belong
    // to another load, and the fit and focus below are not this one's to make.
    if (generation != FLoadGeneration)
        return false;
    FinishLoad(autoFit, StartRecNo == 0);
    return true;
}

bool TFileViewTree::LoadDataInTurns(const std::function<void()> &BeforeReplace)
{
    // Small lists load in one go, and so does a call inside an open update or during a running
    // sort. BeforeReplace then runs ahead of the whole load and not just before the rows are
    // exchanged.
    if (!FStore || FStore->Data()->RecordCount() < LargeRows || FUpdateCount > 0 || FInSort) {
        if (BeforeReplace)
            BeforeReplace();
        return LoadData(0);
    }
    // The new nodes and their order are made aside; the model shows the
    // rows before until the last step replaces them in one reset.
    TMemData *data = FStore->Data();
    const int count = data->RecordCount();
    const TNodeFields fields = NodeFields();
    const double now = ::Now();
    std::vector<TFileViewData> nodes;
    nodes.reserve(size_t(count) + 1);
    std::vector<int> nodeOfRec(size_t(count) + 1, NoNode);
    int filterNode = NoNode;
    std::unique_ptr<TFileViewSort> run;
    int nextRec = 1;
    qsizetype nextKey = 0;
    int mergeLevel = 0;
    bool operation = false; // inside OnStartOperation and OnEndOperation
    // The steps run in this order, each in one or more turns of the timer. A changed sort column
    // can send the last step back to stKeys, which keeps the nodes and makes new sort keys.
    enum TStep { stNodes, stKeys, stSort, stMerge, stReplace } step = stNodes;

    const quint64 generation = FLoadGeneration;
    const std::shared_ptr<bool> alive = FAlive;
    bool replaced = false;
    std::exception_ptr error;
    // The nested loop holds this function until the load is done while the window goes on handling
    // events. Timer, loop and the new tables are locals, so they outlive the view if an event
    // destroys it.
    QEventLoop loop;
    QTimer turn;
    turn.setSingleShot(true);
    // Pairs the end callback with the start callback. The flag is cleared before calling out, so
    // it runs once even though several exits, and the line after the loop, call this.
    const auto endOperation = [&] {
        if (!operation)
            return;
        operation = false;
        GuardedCall([this] {
            if (FOnEndOperation)
                FOnEndOperation();
        });
    };
    const auto runStep = [&] {
        // A sort of the rows still shown that takes events (a column
        // clicked) ends first.
        if (FInSort) {
            turn.start();
            return;
        }
        // Another load, a clear or a new store has replaced the list this load was meant for. It
        // ends with replaced still false and leaves the shown rows untouched.
        if (generation != FLoadGeneration) {
            endOperation();
            loop.quit();
            return;
        }
        QElapsedTimer slice;
        slice.start();
        switch (step) {
        case stNodes:
            // The clock is read between chunks and not for each record, so a turn lasts LoadStepMs
            // plus at most the rest of one chunk. nextRec carries the position over to the next
            // turn.
            while (nextRec <= count && !slice.hasExpired(LoadStepMs)) {
                for (const int end = qMin(count, nextRec + LoadChunk - 1); nextRec <= end; ++nextRec) {
                    nodeOfRec[size_t(nextRec)] = int(nodes.size());
                    nodes.push_back(MakeFileNode(nextRec, now, fields.Visible, fields.Folder, fields.Date));
                }
            }
            if (nextRec > count) {
                if (FFilterVisible) {
                    filterNode = int(nodes.size());
                    nodes.push_back(FilterNodeData());
                }
                step = stKeys;
            }
            break;
        case stKeys:
            if (!run) {
                // The sort reads the nodes vector while it exists, so nodes must not change or
                // move from here until the run has given its order.
                run = SortOf(nodes, filterNode);
                nextKey = 0;
            }
            // A plain run needs neither keys nor merges, so it goes straight to the replacement.
            if (run->Plain()) {
                step = stReplace;
                break;
            }
            while (nextKey < run->Count() && !slice.hasExpired(LoadStepMs)) {
                const qsizetype end = qMin(run->Count(), nextKey + KeyChunk);
                run->MakeKeys(nextKey, end);
                nextKey = end;
            }
            if (nextKey >= run->Count())
                step = stSort;
            break;
        case stSort:
            operation = true;
            GuardedCall([this] {
                if (FOnStartOperation)
                    FOnStartOperation();
            });
            run->SortParts();
            mergeLevel = 0;
            step = stMerge;
            break;
        case stMerge:
            // One level of merging per turn lets the window handle events between levels. With no
            // levels to merge, the first pass ends the operation at once.
            if (mergeLevel < run->MergeLevels())
                run->MergeLevel(mergeLevel++);
            if (mergeLevel >= run->MergeLevels()) {
                endOperation();
                step = stReplace;
            }
            break;
        case stReplace: {
            // Asked here only: each turn took the window's events already, and
            // a folder picked meanwhile stops the load before its rows go.
            if (!AskProgress() || generation != FLoadGeneration) {
                loop.quit();
                return;
            }
            // A column clicked on the rows still shown sorts the new ones.
            if (run->Column() != FSortColumn || run->Direction() != FSortDirection) {
                // The nodes are still good and just their order is not, so the load returns to the
                // keys and builds a run for the column and direction now chosen.
                run.reset();
                step = stKeys;
                break;
            }
            if (BeforeReplace) {
                BeforeReplace();
                if (!*alive)
                    throw EWindowGone();
                if (generation != FLoadGeneration) {
                    loop.quit();
                    return;
                }
            }
            // The wish for a fit is taken and cleared here, and FinishLoad raises it again when
            // the list has no file rows to measure.
            const bool autoFit = FFit->NeedAutoFit();
            FFit->SetNeedAutoFit(false);
            std::vector<int> order = run->Order(); // before the nodes it reads move
            FModel->beginResetModel();
            FNodes = std::move(nodes);
            FNodeOfRec = std::move(nodeOfRec);
            FFilterNode = filterNode;
            FOrder = std::move(order);
            // ShownRows reads FOrder and FNodes, so it comes after both are in place. All the
            // tables change inside one reset, so Qt sees either the old list or the new one.
            FRows = ShownRows();
            FRowOf.assign(FNodes.size(), -1);
            for (size_t r = 0; r < FRows.size(); ++r)
                FRowOf[size_t(FRows[r])] = int(r);
            ++FLoadGeneration;
            FModel->endResetModel();
            run.reset();
            FFit->ForgetRows(); // they were rows of the list replaced
            FSortDirty = false;
            FRowsDirty = false;
            // A model reset makes the view forget spanned rows, so the filter row's span is set
            // again for its new position.
            if (FFilterNode != NoNode && NodeRow(FFilterNode) >= 0)
                setFirstColumnSpanned(NodeRow(FFilterNode), QModelIndex(), true);
            AdjustColumn0();
            FinishLoad(autoFit, true);
            replaced = true;
            // The caller goes on from here, as after LoadData: the
            // first row's focus, the fit and Qt's layout of the rows come in
            // turns after it.
            loop.quit();
            return;
        }
        }
        turn.start();
    };
    connect(&turn, &QTimer::timeout, &loop, [&] {
        if (!*alive) {
            loop.quit();
            return;
        }
        try {
            runStep();
        } catch (...) {
            // An exception must not pass through Qt's event loop. It is kept here and thrown again
            // once the loop has ended, after the operation has been closed if the view still
            // exists.
            error = std::current_exception();
            if (*alive)
                endOperation();
            loop.quit();
        }
    });
    turn.start(0);
    loop.exec();
    if (error)
        std::rethrow_exception(error);
    // The view ended without an error being stored, so the caller learns of it by this exception
    // and does not go on with a deleted view.
    if (!*alive)
        throw EWindowGone();
    endOperation();
    return replaced;
}

bool TFileViewTree::RecordRowShown() const
{
    return std::any_of(FRows.begin(), FRows.end(), [this](int Node) { return NodeRecNo(Node) > 0; });
}

void TFileViewTree::FinishLoad(bool AutoFit, bool FromStart)
{
    // The columns fit the first file rows the view shows. A filter row
    // alone has nothing to measure, and folder rows (a ZIP archive is one)
    // have their names only: a list of folders gets its names fitted for
    // now and leaves the fit to the first list with files, whose details
    // fill the other columns. Else the date, sender and recipients would
    // keep their captions' widths in every folder opened from there.
    const auto listed = [this](int Node) { return NodeRecNo(Node) > 0; };
    const bool fileRows = std::any_of(FRows.begin(), FRows.end(), [&](int Node) { return listed(Node) && !IsFolderNode(Node); });
    // A large list lays its rows out and fits its columns in turns of the
    // event loop of their own (the layout of 100,000 rows alone takes tens
    // of milliseconds), after the code that loaded it has ended; a list
    // loaded again meanwhile drops that fit. So does a list of more rows
    // than a column's fit measures (each column's measure is a few
    // milliseconds then, all of them together tens). A small one fits at
    // once.
    const bool large = NodeCount() >= LargeRows;
    const bool fitLater = large || NodeCount() > FitRows;
    // Without file rows the wish for a fit is raised again after the names are fitted, so the next
    // load also fits its columns. It is set after FitLater so that it stays on.
    if (AutoFit && !fileRows) {
        if (RecordRowShown())
            FFit->FitLater(fitLater, false);
        FFit->SetNeedAutoFit(true);
    } else if (AutoFit) {
        FFit->FitLater(fitLater, true);
    }
    // A list loaded from its start shows its top rows, its first row
    // focused. Selecting a row lays every row out first (tens of
    // milliseconds at 100,000 rows): a large list's first row is focused in
    // a turn of the event loop of its own, after Qt's delayed layout, unless
    // a row was focused meanwhile or the list was loaded again.
    if (FromStart && !FRows.empty()) {
        if (!large) {
            // currentChanged reports the new focus while this value is set, so the receiver can
            // tell a focus made by loading from one made by key or mouse. The old cause returns at
            // the end of the block.
            const QScopedValueRollback<TFocusCause> cause(FFocusCause, fcLoad);
            SetFocusedNode(FRows.front(), true, true);
        } else {
            verticalScrollBar()->setValue(0);
            RunInTurn(this, [this, generation = FLoadGeneration] {
                if (generation == FLoadGeneration && !currentIndex().isValid() && !FRows.empty()) {
                    const QScopedValueRollback<TFocusCause> cause(FFocusCause, fcLoad);
                    SetFocusedNode(FRows.front(), true, false);
                }
            });
        }
    }
}

int TFileViewTree::UpdateRecord(int RecNo)
{
    const int node = Find(RecNo);
    if (node == NoNode || !FStore)
        return NoNode;
    if (FStore->fieldVisible()) {
        const bool visible = FStore->Data()->Cell(RecNo, FStore->fieldVisible()->Index()).toBool();
        // Equality means disagreement here, since one value says visible and the other says
        // hidden. Visible true with nsHidden set compares true == true, and the flip clears the
        // flag; false with nsHidden clear sets it.
        if (visible == bool(FNodes[size_t(node)].State & nsHidden)) {
            FNodes[size_t(node)].State ^= nsHidden;
            FRowsDirty = true;
        }
    }
    // This marks the order as outdated without sorting. The repaint scheduled below refreshes the
    // rows without a sort, so the row stays in place until an update ends.
    if (IsNeedUpdateResort())
        FSortDirty = true;
    ScheduleRepaint();
    FFit->RecordUpdated(RecNo);
    return node;
}

void TFileViewTree::ScheduleRepaint()
{
    if (FRepaintPending)
        return;
    FRepaintPending = true;
    // One repaint (and one refresh of changed visibility) for a burst of
    // changes: a batch of details updates thousands of rows at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a change made during the refresh can schedule a new
            // repaint instead of being lost.
            FRepaintPending = false;
            GuardedCall([this] {
                if (FRowsDirty && FUpdateCount == 0)
                    RefreshRows(false);
                viewport()->update();
            });
        },
        Qt::QueuedConnection);
}

void TFileViewTree::BeginUpdate()
{
    ++FUpdateCount;
}

void TFileViewTree::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored. In nested updates the outermost one sorts
    // and refreshes the rows.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0)
        return;
    RefreshRows(true);
}

void TFileViewTree::RefreshRows(bool Sort)
{
    if (FInSort) {
        FRowsDirty = true; // the running sort shows the rows when it ends
        return;
    }
    bool sorted = false;
    if (Sort && FSortDirty)
        sorted = SortNodes();
    FRowsDirty = false;
    // The rows are rebuilt from FOrder even when no sort took place, which is how a change of
    // hidden or filtered flags reaches the screen.
    CommitRows(ShownRows());
    // After a sort the focused row may be far from where it was, so it is brought to the middle of
    // the view. A refresh without sorting leaves the scroll position to Qt.
    if (sorted && currentIndex().isValid())
        scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
}

std::vector<int> TFileViewTree::ShownRows() const
{
    std::vector<int> rows;
    // Keeps the sort order and drops the hidden and filtered nodes, so a change of visibility
    // needs no new sort.
    rows.reserve(FOrder.size());
    for (int node : FOrder)
        if (!(FNodes[size_t(node)].State & (nsHidden | nsFiltered)))
            rows.push_back(node);
    return rows;
}

void TFileViewTree::CommitRows(std::vector<int> NewRows)
{
    // Equal rows send no signals, which spares the view a new layout.
    if (NewRows == FRows)
        return;
    emit FModel->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = FModel->persistentIndexList();
    // Persistent indexes carry the selection and the focus. Their nodes are read while FRows still
    // holds the old rows, since the row numbers mean nothing afterwards.
    std::vector<int> oldNodes;
    oldNodes.reserve(size_t(from.size()));
    for (const QModelIndex &index : from)
        oldNodes.push_back(RowNode(index.row()));
    FRows = std::move(NewRows);
    FRowOf.assign(FNodes.size(), -1);
    for (size_t r = 0; r < FRows.size(); ++r)
        FRowOf[size_t(FRows[r])] = int(r);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        // Each index follows its node. With rows 5, 2, 9 turned into 2, 9, the index on row 1
        // stood for node 2 and moves to row 0; an index on node 5 becomes invalid, so that row
        // leaves the selection.
        const int row = NodeRow(oldNodes[size_t(i)]);
        to << (row >= 0 ? FModel->index(row, from[i].column()) : QModelIndex());
    }
    FModel->changePersistentIndexList(from, to);
    emit FModel->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (FFilterNode != NoNode && NodeRow(FFilterNode) >= 0)
        setFirstColumnSpanned(NodeRow(FFilterNode), QModelIndex(), true);
}

// --- Columns and look

bool TFileViewTree::IsWidthByHand(int Column) const
{
    return FFit->IsByHand(Column);
}

void TFileViewTree::SetWidthByHand(int Column, bool Value)
{
    FFit->SetByHand(Column, Value);
}

void TFileViewTree::SetColumnWidthKeepingHand(int Column, int Width)
{
    FFit->SetWidthKeepingHand(Column, Width);
}

void TFileViewTree::SetStretchField(const QString &FieldName)
{
    FFit->SetStretchField(FieldName);
}

QString TFileViewTree::StretchField() const
{
    return FFit->StretchField();
}

bool TFileViewTree::NeedAutoFit() const
{
    return FFit->NeedAutoFit();
}

void TFileViewTree::SetNeedAutoFit(bool Value)
{
    FFit->SetNeedAutoFit(Value);
}

void TFileViewTree::FitColumns()
{
    FFit->FitColumns();
}

void TFileViewTree::DetailsFinished()
{
    FFit->DetailsFinished();
}

void TFileViewTree::ShowColumnProgress(int Column, bool AShow)
{
    // The old spinner goes first, so there is at most one. Calling this with false, or with a
    // negative column, just removes it.
    FColumnProgress.reset();
    if (AShow && Column >= 0)
        FColumnProgress = std::make_unique<TFileViewProgress>(Column, FHeader);
    FHeader->viewport()->update();
}

void TFileViewTree::SetFilterCaption(const QString &Value)
{
    FFilterCaption = Value;
    // A caption of several lines makes its row higher than the others.
    setUniformRowHeights(!Value.contains(u'\r'));
    // The caption decides the height of its row, so the rows are laid out again when the list has
    // such a row.
    if (FFilterNode != NoNode)
        doItemsLayout();
    viewport()->update();
}

void TFileViewTree::SetShowIcons(bool Value)
{
    FShowIcons = Value;
    viewport()->update();
}

void TFileViewTree::SetNodeHeight(int Value)
{
    // At least one pixel, so that rows cannot vanish. The header takes the same height, and the
    // rows get it through the delegate's size hint, hence the new layout.
    FNodeHeight = qMax(1, Value);
    FHeader->setFixedHeight(FNodeHeight);
    doItemsLayout();
}

void TFileViewTree::SetCanReorder(bool Value)
{
    FCanReorder = Value;
    setDragEnabled(Value);
}

QString TFileViewTree::CellText(int Node, int Column) const
{
    if (Node < 0 || Node >= NodeCount() || !FStore)
        return {};
    const TFileViewData &node = FNodes[size_t(Node)];
    if (node.Role == firFilter)
        return FFilterCaption;
    const TMemField *field = ColumnField(Column);
    if (node.RecNo <= 0 || !field)
        return {};
    // A folder shows its name and its order number and leaves the other columns blank, even where
    // the record has a value such as a date.
    if (Column != FMainColumn && field->FieldName() != u"OrderID" && IsFolderNode(Node))
        return {};
    const QVariant value = FStore->Data()->Cell(node.RecNo, field->Index());
    if (const auto *files = dynamic_cast<const TFileStore *>(FStore))
        return files->FieldText(field, value);
    return FieldValueText(field->DataType(), value);
}

bool TFileViewTree::IsBlankCell(int Node, int Column) const
{
    // Hidden columns count as blank, so the focus does not stop in one. A boolean with a value has
    // a text here, although the delegate does not draw it, so its cell can be focused.
    return isColumnHidden(Column) || CellText(Node, Column).isEmpty();
}

QString TFileViewTree::ShownText(int Row, int Column) const
{
    const QModelIndex index = FModel->index(Row, Column);
    if (!index.isValid() || RowNode(Row) == NoNode)
        return {};
    QStyleOptionViewItem option;
    // Repeats the preparation that paint gets from Qt, with the same rectangle for the filter row,
    // so that the cut text is the one drawn on screen.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.rect.setWidth(columnWidth(Column));
    FDelegate->initStyleOption(&option, index);
    QRect cell = option.rect;
    if (FNodes[size_t(RowNode(Row))].Role == firFilter)
        cell = QRect(0, cell.top(), viewport()->width(), cell.height());
    FDelegate->PrepareText(option, index, cell);
    return option.text;
}

void TFileViewTree::resizeEvent(QResizeEvent *Event)
{
    QTreeView::resizeEvent(Event);
    GuardedCall([this] { FFit->Resized(); });
}

void TFileViewTree::showEvent(QShowEvent *Event)
{
    QTreeView::showEvent(Event);
    GuardedCall([this] { FFit->Shown(); });
}

void TFileViewTree::AdjustColumn0()
{
    if (FColumns.empty())
        return;
    // Column 0 must have room for the largest row number: with 12000 nodes that is the width of
    // "12000" plus 4 pixels, or plus 30 when the check box stands in this column too. It is
    // widened if needed and not narrowed.
    int width = fontMetrics().horizontalAdvance(QString::number(NodeCount()));
    width += (FCheckSupport && FMainColumn == 0) ? 30 : 4;
    if (FHeader->sectionSize(0) < width)
        FFit->SetWidthKeepingHand(0, width);
}

// --- Events

void TFileViewTree::MoveFocusColumn(int Step)
{
    const int node = FocusedNode();
    const QModelIndex current = currentIndex();
    if (node == NoNode || !current.isValid())
        return;
    // Goes by the order the user sees, which differs from the column numbers once columns have
    // been moved. Blank cells are passed over, and if no filled cell lies that way the focus
    // stays. The selection is left alone.
    for (int visual = FHeader->visualIndex(current.column()) + Step; visual >= 0 && visual < FHeader->count();
         visual += Step) {
        const int column = FHeader->logicalIndex(visual);
        if (!IsBlankCell(node, column)) {
            selectionModel()->setCurrentIndex(FModel->index(current.row(), column), QItemSelectionModel::NoUpdate);
            viewport()->update();
            return;
        }
    }
}

void TFileViewTree::keyPressEvent(QKeyEvent *Event)
{
    // Other modifiers are masked out, so the Enter key of the keypad, which carries a modifier of
    // its own, counts as pressed alone.
    const Qt::KeyboardModifiers mods = Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((Event->key() == Qt::Key_Left || Event->key() == Qt::Key_Right) && mods == Qt::NoModifier) {
        GuardedCall([&] { MoveFocusColumn(Event->key() == Qt::Key_Left ? -1 : 1); });
        Event->accept();
        return;
    }
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && mods == Qt::NoModifier && FOnEnterKey) {
        // The frame's: the view's own Enter (an editor, "activated") has
        // nothing to add.
        GuardedCall([&] { FOnEnterKey(); });
        Event->accept();
        return;
    }
    const TFocusCause before = FFocusCause;
    const std::shared_ptr<bool> alive = FAlive; // the report may end the view
    // The cause is valid while Qt handles the key, and a held key is told apart from a single
    // press. It is restored by hand because a scoped rollback would write into the view even after
    // a callback had destroyed it.
    FFocusCause = Event->isAutoRepeat() ? fcKeyRepeat : fcKey;
    QTreeView::keyPressEvent(Event);
    if (*alive)
        FFocusCause = before;
}

void TFileViewTree::mousePressEvent(QMouseEvent *Event)
{
    const TFocusCause before = FFocusCause;
    const std::shared_ptr<bool> alive = FAlive;
    FFocusCause = fcMouse;
    QTreeView::mousePressEvent(Event);
    if (*alive)
        FFocusCause = before;
}

void TFileViewTree::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTreeView::currentChanged(Current, Previous);
    const int node = RowNode(Current.row());
    if (node != NoNode && Current.isValid() && Previous.row() != Current.row() && IsBlankCell(node, Current.column())) {
        // The focused cell moves left past empty cells, else to the name.
        int target = FMainColumn;
        for (int visual = FHeader->visualIndex(Current.column()) - 1; visual >= 0; --visual) {
            const int column = FHeader->logicalIndex(visual);
            if (!IsBlankCell(node, column)) {
                target = column;
                break;
            }
        }
        if (target >= 0 && target != Current.column()) {
            // The move is put off until Qt has finished the present change of focus, because
            // setting the index here would nest one change in another. The row is compared again
            // then, since the focus may have moved on.
            QMetaObject::invokeMethod(
                this,
                [this, row = Current.row(), target] {
                    if (currentIndex().row() == row)
                        selectionModel()->setCurrentIndex(FModel->index(row, target), QItemSelectionModel::NoUpdate);
                },
                Qt::QueuedConnection);
        }
    }
    // A move from cell to cell within a row is not reported. The report gets NoNode when the focus
    // has left the rows.
    if (Previous.row() != Current.row() || !Previous.isValid())
        GuardedCall([&] {
            if (FOnFocusChanged)
                FOnFocusChanged(node);
        });
    viewport()->update();
}

void TFileViewTree::wheelEvent(QWheelEvent *Event)
{
    if ((Event->modifiers() & Qt::ControlModifier) && Event->angleDelta().y() != 0 && FOnCtrlWheel) {
        // The callback answers whether it used the turn of the wheel; if not, the list scrolls as
        // usual.
        bool used = false;
        GuardedCall([&] { used = FOnCtrlWheel(Event->angleDelta().y()); });
        if (used) {
            Event->accept();
            return;
        }
    }
    QTreeView::wheelEvent(Event);
}

void TFileViewTree::mouseDoubleClickEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(Event);
        return;
    }
    const QModelIndex index = indexAt(Event->position().toPoint());
    if (!index.isValid())
        return;
    // A double click on the check box is two clicks on it, not an open.
    if (index.column() == FMainColumn && HasCheckBox(RowNode(index.row()))) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        // The feature has to be set by hand, since without it the style leaves no place for a
        // check box and the rectangle would not match the one drawn.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
        if (check.contains(Event->position().toPoint())) {
            QTreeView::mouseDoubleClickEvent(Event);
            return;
        }
    }
    GuardedCall([&] {
        // The node asked for is the focused one: the first press of the double click has already
        // moved the focus to the row under the mouse.
        if (FOnNodeDblClick)
            FOnNodeDblClick(FocusedNode());
    });
    Event->accept();
}

void TFileViewTree::dragEnterEvent(QDragEnterEvent *Event)
{
    dragMoveEvent(Event);
}

void TFileViewTree::dragMoveEvent(QDragMoveEvent *Event)
{
    const bool own = Event->source() == this;
    bool accept = false;
    // The view's own rows are accepted when reordering is allowed; data from elsewhere needs the
    // consent of the callback and is refused without one.
    if (own)
        accept = FCanReorder;
    else
        GuardedCall([&] { accept = FOnDragAccept && FOnDragAccept(Event->mimeData()); });
    if (!accept) {
        Event->ignore();
        return;
    }
    if (own)
        Event->setDropAction(Qt::MoveAction);
    Event->accept();
    // Rows near the edges scroll the list while dragging.
    const int y = Event->position().toPoint().y();
    // Within one row height of the top or bottom edge, each move event scrolls by one step of the
    // scroll bar.
    const int margin = FNodeHeight;
    if (y < margin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (y > viewport()->height() - margin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
}

void TFileViewTree::dropEvent(QDropEvent *Event)
{
    const bool own = Event->source() == this;
    GuardedCall([&] {
        if (own) {
            if (!FCanReorder)
                return;
            std::vector<int> dragged;
            for (const QByteArray &part : Event->mimeData()->data(RowsMimeType).split(' '))
                if (!part.isEmpty())
                    dragged.push_back(part.toInt());
            // Below the last row there is no index, so the target is NoNode. The dragged numbers
            // are nodes and not rows, so they still name the same entries if the rows were
            // refreshed during the drag.
            const int drop = RowNode(indexAt(Event->position().toPoint()).row());
            ProcessDragDrop(dragged, drop);
            Event->setDropAction(Qt::MoveAction);
            Event->accept();
        } else if (FOnDropData) {
            FOnDropData(Event->mimeData(), Event->dropAction(), Event->modifiers());
            Event->acceptProposedAction();
        }
    });
    // The view's own drag must not remove rows on a move.
    if (own)
        Event->setDropAction(Qt::IgnoreAction);
    viewport()->update();
}

void TFileViewTree::focusInEvent(QFocusEvent *Event)
{
    QTreeView::focusInEvent(Event);
    // Selection and focused cell have other colours while the view has the keyboard focus, so the
    // whole viewport is redrawn here and in focusOutEvent.
    viewport()->update();
}

void TFileViewTree::focusOutEvent(QFocusEvent *Event)
{
    QTreeView::focusOutEvent(Event);
    viewport()->update();
}
