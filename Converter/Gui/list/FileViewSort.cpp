// The order of the file list's rows (TFileViewSort), and the view's
// commands that change it: the sort column, a header click, the user
// order's moves and drops.
#include "list/FileViewSort.h"

#include "list/FileView.h"
#include "framework/GuiUtils.h"
#include "ParallelRanges.h"

namespace {

// A sort that OnProgress cancelled, or that a new load made pointless.
struct TSortCancel
{
};

// The kinds of sort keys, in the order they sort (no value first; an empty
// text is no value).
enum TSortKeyKind : quint8 { skNone, skInt, skFloat, skText };

int SignOfSortKey(qint64 V)
{
    return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

} // namespace

// No key is read here: the constructor notes which fields to read and reserves room. MakeKeys must
// then cover every node before SortParts is called, unless Plain() says there is nothing to sort
// by.
TFileViewSort::TFileViewSort(TDataStore *Store, const TMemField *Field, int Column, Qt::SortOrder Direction,
                             const std::vector<TFileViewData> &Nodes, int FilterNode)
    : FNodes(Nodes), FFilterNode(FilterNode), FColumn(Column), FDirection(Direction), FField(Field)
{
    // FData stays null on this return, and that is what Plain() tests.
    if (!Store || !FField)
        return;
    FData = Store->Data();
    FIsOrder = FField->FieldName().compare(QLatin1String("OrderID"), Qt::CaseInsensitive) == 0;
    const TMemField *nameField = FData->FindField(QStringLiteral("Name"));
    if (!nameField)
        nameField = FData->FindField(QStringLiteral("FileName"));
    // An index of -1 means the store has neither name field; folders are then keyed by the sort
    // field like files.
    FNameIndex = nameField ? nameField->Index() : -1;
    FFolderIndex = Store->fieldIsFolder() ? Store->fieldIsFolder()->Index() : -1;
    // One slot per node: each thread fills the slots of its own nodes.
    // The slots are made with their keys, within the room reserved here:
    // the first touch of a few megabytes is spread over the steps.
    FItems.reserve(Nodes.size());
    FTexts.reserve(Nodes.size());
}

// Call it with ranges that follow one another from 0. The vectors grow to End before the threads
// start, so no slot moves while a thread writes to it.
void TFileViewSort::MakeKeys(qsizetype Begin, qsizetype End)
{
    if (size_t(End) > FItems.size()) {
        FItems.resize(size_t(End));
        FTexts.resize(size_t(End));
    }
    // The ranges handed out count from 0, so Begin is added back. For Begin 1000 and End 3000, a
    // range starting at 500 fills the slots from node 1500 on.
    ParallelRanges::ForRanges(End - Begin, [&](qsizetype B, qsizetype E) {
        for (qsizetype n = Begin + B; n < Begin + E; ++n)
            MakeKey(n);
    });
}

void TFileViewSort::SortParts()
{
    // An item's position equals its node number only until the sort, so the filter row is taken
    // out first, and only once. FTexts is left alone: with filter node 2, the item of node 3 moves
    // to position 2 but still finds its text at index 3.
    if (FFilterNode != TFileViewTree::NoNode)
        FItems.erase(FItems.begin() + FFilterNode);
    ParallelRanges::SortParts(FItems.begin(), FItems.end(), [this](const TItem &a, const TItem &b) { return Less(a, b); });
}

// The count follows from the number of items, so ask for it after SortParts has taken the filter
// row out.
int TFileViewSort::MergeLevels() const
{
    return ParallelRanges::MergeLevels(qsizetype(FItems.size()));
}

// Run the levels upwards from 0, once the parts are sorted. The comparison must be the one
// SortParts used, since a merge relies on parts already in that order.
void TFileViewSort::MergeLevel(int Level)
{
    ParallelRanges::MergeLevel(FItems.begin(), FItems.end(), [this](const TItem &a, const TItem &b) { return Less(a, b); },
                               Level);
}

std::vector<int> TFileViewSort::Order() const
{
    std::vector<int> order;
    order.reserve(FNodes.size());
    if (Plain()) {
        for (int n = 0; n < int(FNodes.size()); ++n)
            if (n != FFilterNode)
                order.push_back(n);
    } else {
        for (const TItem &item : FItems)
            order.push_back(item.Node);
    }
    // The filter row takes no part in the comparisons, so it ends up last in both directions.
    if (FFilterNode != TFileViewTree::NoNode)
        order.push_back(FFilterNode);
    return order;
}

void TFileViewSort::MakeKey(qsizetype n)
{
    TItem &item = FItems[size_t(n)];
    // These defaults are a file without a value. Any path below that sets no key leaves the row
    // among those without a value.
    item = TItem{1, skNone, {}, 0, 0, int(n)};
    const auto textKey = [&](QString Text) {
        if (Text.isEmpty())
            return;
        item.Kind = skText;
        // The prefix is taken before the text is moved away. Int keeps the node number as the
        // index into FTexts, because the item itself changes position during the sort.
        item.Prefix = NaturalKeyPrefix(Text);
        item.Int = n;
        FTexts[size_t(n)] = std::move(Text);
    };
    // The filter row's slot is still filled, so that positions match node numbers until SortParts
    // removes it.
    if (n == FFilterNode)
        return;
    const int recNo = FNodes[size_t(n)].RecNo;
    const bool folder = FFolderIndex >= 0 && FData->Cell(recNo, FFolderIndex).toBool();
    if (!FIsOrder && folder)
        item.Group = 0;
    // Folders are keyed by name whatever the sort column is: sorted by a date, two folders still
    // compare as texts. In the user order they go on to their OrderID value instead.
    if (folder && FNameIndex >= 0 && !FIsOrder) {
        textKey(FData->Cell(recNo, FNameIndex).toString());
        return;
    }
    const QVariant value = FData->Cell(recNo, FField->Index());
    const TFieldType type = FField->DataType();
    if (value.isNull()) {
    } else if (IsTextFieldType(type)) {
        textKey(value.toString());
    } else if (type == TFieldType::ftFloat || type == TFieldType::ftDateTime) {
        item.Kind = skFloat;
        item.Real = value.toDouble();
    } else {
        item.Kind = skInt;
        item.Int = value.toLongLong();
    }
}

// Groups are compared first, then kinds, and values only between items of the same kind, so the
// fields read are the ones MakeKey filled for that kind.
bool TFileViewSort::Less(const TItem &a, const TItem &b) const
{
    int c = 0;
    if (a.Group != b.Group)
        c = a.Group < b.Group ? -1 : 1;
    else if (a.Kind != b.Kind)
        c = a.Kind < b.Kind ? -1 : 1; // no value first
    else if (a.Kind == skInt)
        c = SignOfSortKey(a.Int - b.Int);
    else if (a.Kind == skFloat)
        c = a.Real < b.Real ? -1 : (a.Real > b.Real ? 1 : 0);
    else if (a.Kind == skText)
        c = !(a.Prefix == b.Prefix) ? (a.Prefix < b.Prefix ? -1 : 1) : CompareNatural(FTexts[size_t(a.Int)], FTexts[size_t(b.Int)]);
    // Equal keys fall back to the node number, so no two items tie and the result does not depend
    // on how the list was cut into parts. Descending reverses the whole comparison: equal nodes 3
    // and 7 come as 3, 7 ascending and as 7, 3 descending.
    if (c == 0)
        c = a.Node < b.Node ? -1 : (a.Node > b.Node ? 1 : 0);
    return FDirection == Qt::DescendingOrder ? c > 0 : c < 0;
}

// --- The view's order

std::unique_ptr<TFileViewSort> TFileViewTree::SortOf(const std::vector<TFileViewData> &Nodes, int FilterNode) const
{
    // Without a sort column the main column supplies the keys, while the run still reports -1 as
    // its column.
    return std::make_unique<TFileViewSort>(FStore, ColumnField(FSortColumn >= 0 ? FSortColumn : FMainColumn), FSortColumn,
                                           FSortDirection, Nodes, FilterNode);
}

QString TFileViewTree::SortField() const
{
    return FSortColumn >= 0 && FSortColumn < int(FColumns.size()) ? FColumns[size_t(FSortColumn)].Field : QString();
}

void TFileViewTree::SetSortField(const QString &FieldName)
{
    SetSortColumn(ColByName(FieldName), FSortDirection);
}

void TFileViewTree::SetSortColumn(int Column, Qt::SortOrder Direction)
{
    // A column out of range becomes -1, which SortOf reads as the main column.
    FSortColumn = Column >= 0 && Column < int(FColumns.size()) ? Column : -1;
    FSortDirection = Direction;
    FSortDirty = true;
    FHeader->viewport()->update();
    if (FUpdateCount == 0)
        RefreshRows(true);
}

bool TFileViewTree::IsNeedUpdateResort() const
{
    return FStore && SortField().compare(FStore->MainField(), Qt::CaseInsensitive) != 0;
}

bool TFileViewTree::Resort()
{
    FSortDirty = true;
    // Code run by the progress call or the operation handlers can ask for another sort. It is only
    // marked as due here, since a sort is already under way.
    if (FInSort) {
        FRowsDirty = true;
        return false;
    }
    const bool sorted = SortNodes();
    FRowsDirty = false;
    // The rows are committed also after a cancelled sort; FOrder then still holds the earlier
    // order and FSortDirty stays set.
    CommitRows(ShownRows());
    if (currentIndex().isValid())
        scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    return sorted;
}

bool TFileViewTree::SortNodes()
{
    const std::unique_ptr<TFileViewSort> run = SortOf(FNodes, FFilterNode);
    if (run->Plain()) {
        FOrder = run->Order();
        FSortDirty = false;
        return true;
    }
    // A large list's keys are made and sorted on a few threads while the
    // window waits: nothing else touches the store meanwhile, and no event
    // is taken inside a comparison. A large list asks OnProgress between
    // the steps (it may take the window's events there, as a long sort
    // always did), so it can be cancelled there; a small one is sorted in
    // one piece, without events taken in its middle.
    const quint64 generation = FLoadGeneration;
    const bool large = NodeCount() >= LargeRows;
    const auto goOn = [&] { return (!large || AskProgress()) && generation == FLoadGeneration; };
    // Keys are made before the start handler and the first progress call can run other code. From
    // here on the comparisons read only the run's own items and texts.
    run->MakeKeys(0, run->Count());

    FInSort = true;
    bool cancelled = false;
    GuardedCall([this] {
        if (FOnStartOperation)
            FOnStartOperation();
    });
    try {
        if (!goOn())
            throw TSortCancel();
        run->SortParts();
        for (int level = 0; level < run->MergeLevels(); ++level)
            run->MergeLevel(level);
        if (!goOn())
            throw TSortCancel();
    } catch (const TSortCancel &) {
        cancelled = true;
    }
    // Cleared before the end handler runs, so that a Resort called from it is carried out, not
    // just marked.
    FInSort = false;
    GuardedCall([this] {
        if (FOnEndOperation)
            FOnEndOperation();
    });
    // The generation is tested again because the end handler may have started a load; an order of
    // the former nodes must not be stored.
    if (cancelled || generation != FLoadGeneration)
        return false;
    FOrder = run->Order();
    FSortDirty = false;
    return true;
}

void TFileViewTree::HeaderClicked(int Column)
{
    if (Column < 0 || Column >= int(FColumns.size()))
        return;
    BeginUpdate();
    if (Column == FSortColumn)
        FSortDirection = FSortDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else {
        FSortColumn = Column;
        FSortDirection = Qt::AscendingOrder;
    }
    FSortDirty = true;
    EndUpdate();
    FHeader->viewport()->update();
    if (FOnHeaderClick)
        FOnHeaderClick();
}

void TFileViewTree::SectionMoved(int Logical, int OldVisual, int NewVisual)
{
    // The flag stops the recursion: moving the section back below reports a section move of its
    // own.
    if (FMovingSection || FMainColumn < 0)
        return;
    // The name column stays where it is, and no column goes before it.
    if (Logical == FMainColumn || FHeader->visualIndex(Logical) < FHeader->visualIndex(FMainColumn)) {
        FMovingSection = true;
        // With the name at 0, a column dragged from 3 to 0 pushes the name to 1. As 0 is less than
        // 1, the column goes back from 0 to 3.
        FHeader->moveSection(NewVisual, OldVisual);
        FMovingSection = false;
    }
}

void TFileViewTree::Move(int Node, bool bUp)
{
    const int recNo = NodeRecNo(Node);
    if (recNo < 1 || !FStore || !FStore->fieldOrderID())
        return;
    const int other = bUp ? PrevLeaf(Node) : NextLeaf(Node);
    const int otherRec = NodeRecNo(other);
    if (otherRec < 1)
        return;
    TMemData *data = FStore->Data();
    TMemField *order = FStore->fieldOrderID();
    // Both values are read before either record is written, or the swap would lose one: 4 and 5
    // become 5 and 4.
    const QVariant mine = data->Cell(recNo, order->Index());
    const QVariant theirs = data->Cell(otherRec, order->Index());
    for (const auto &[rec, value] : {std::pair{recNo, theirs}, std::pair{otherRec, mine}}) {
        data->SetRecNo(rec);
        data->Edit();
        order->SetValue(value);
        data->Post();
    }
    Resort();
}

void TFileViewTree::ProcessDragDrop(const std::vector<int> &Dragged, int DropNode)
{
    if (!FStore || !FStore->fieldOrderID())
        return;
    int drop = DropNode;
    // A drop on no record, such as the filter row or empty space, counts as a drop on the last row
    // that has one.
    if (NodeRecNo(drop) <= 0) {
        drop = NoNode;
        for (auto it = FOrder.rbegin(); it != FOrder.rend(); ++it)
            if (NodeRecNo(*it) > 0) {
                drop = *it;
                break;
            }
    }
    if (drop == NoNode)
        return;
    std::vector<bool> dragged(FNodes.size(), false);
    for (int n : Dragged)
        if (n >= 0 && n < NodeCount())
            dragged[size_t(n)] = true;
    TMemData *data = FStore->Data();
    const int field = FStore->fieldOrderID()->Index();
    int counter = 1;
    // Every record is numbered anew from 1 in the order now shown, with the dragged ones placed
    // after the drop row. For A, B, C, D with A dropped on C: B gets 1, C 2, A 3 and D 4. A drop
    // row that is itself dragged keeps its place.
    for (int n : FOrder) {
        const int recNo = NodeRecNo(n);
        if (recNo <= 0 || (dragged[size_t(n)] && n != drop))
            continue;
        data->SetCell(recNo, field, counter++);
        if (n == drop)
            for (int d : Dragged)
                if (d != drop && NodeRecNo(d) > 0)
                    data->SetCell(NodeRecNo(d), field, counter++);
    }
    BeginUpdate();
    FSortColumn = ColByName(QStringLiteral("OrderID"));
    FSortDirection = Qt::AscendingOrder;
    FSortDirty = true;
    EndUpdate();
    FHeader->viewport()->update();
}
