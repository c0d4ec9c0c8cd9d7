#include "list/ColumnFit.h"

#include "list/FileStore.h"
#include "list/FileView.h"
#include "list/FileViewSort.h"
#include "framework/GuiUtils.h"
#include "xDateFormat.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numeric>

TColumnFit::TColumnFit(TFileViewTree &View) : FView(View) {}

void TColumnFit::Reset()
{
    FHandColumns.clear();
    FStretching = false;
}

void TColumnFit::SectionResized(int Column)
{
    if (FSizingColumns)
        return;
    // The refit awaited for details goes on: it leaves this column as set
    // and gives the others what their texts need.
    FHandColumns.insert(Column);
    // A column left of the stretch column changed: the stretch column
    // keeps the row within the pane.
    const int stretch = StretchColumnIndex();
    if (FStretching && stretch >= 0 && Column != stretch
        && FView.FHeader->visualIndex(Column) < FView.FHeader->visualIndex(stretch))
        StretchColumn();
}

void TColumnFit::RecordUpdated(int RecNo)
{
    // The refit in turns of its own, not inside the store's slice of rows
    // that brought the last details: both together kept the window from
    // answering for longer than either.
    if (!FRefitRecs.remove(RecNo))
        return;
    if (FRefitRecs.isEmpty()) {
        FitLater(true, false);
    } else if (!FRefitSoon) {
        // Details come in any order (a large folder is read on several
        // threads): the rows that have them are fitted a moment after the
        // first, not when the last row in view has them.
        FRefitSoon = true;
        QTimer::singleShot(RefitPauseMs, &FView, [this] { GuardedCall([this] { RefitSoon(); }); });
    }
}

void TColumnFit::Resized()
{
    // Columns not set by hand follow the pane: those a narrow pane cut get
    // their room back when it grows.
    if (FFitWhenShown || FStretching)
        FitColumns();
}

void TColumnFit::Shown()
{
    if (FFitWhenShown)
        FitColumns();
}

void TColumnFit::SetByHand(int Column, bool Value)
{
    if (Value)
        FHandColumns.insert(Column);
    else
        FHandColumns.remove(Column);
}

void TColumnFit::SetWidthKeepingHand(int Column, int Width)
{
    const QScopedValueRollback<bool> sizing(FSizingColumns, true);
    FView.setColumnWidth(Column, Width);
}

int TColumnFit::StretchColumnIndex() const
{
    return FStretchField.isEmpty() ? -1 : FView.ColByName(FStretchField);
}

int TColumnFit::MinStretchWidth(int Column) const
{
    const QString caption = FView.FColumns[size_t(Column)].Fld->DisplayLabel();
    // Its caption, or a subject's first words (in the bold of recent rows).
    return std::max({FView.FHeader->fontMetrics().horizontalAdvance(caption) + 28, 120, BoldCharWidth() * 20 + 16});
}

bool TColumnFit::StretchColumn()
{
    const int stretch = StretchColumnIndex();
    if (stretch < 0 || FView.isColumnHidden(stretch) || FHandColumns.contains(stretch))
        return false;
    const QScopedValueRollback<bool> sizing(FSizingColumns, true);
    int before = 0;
    const int visual = FView.FHeader->visualIndex(stretch);
    for (int c = 0; c < int(FView.FColumns.size()); ++c)
        if (!FView.isColumnHidden(c) && FView.FHeader->visualIndex(c) < visual)
            before += FView.FHeader->sectionSize(c);
    FView.FHeader->resizeSection(stretch, qMax(MinStretchWidth(stretch), FView.viewport()->width() - before));
    return true;
}

int TColumnFit::ReadableWidth(int Column) const
{
    // What a reader needs of a column's text: a date, a time or a number
    // whole (its natural width), a text of usual length (a sender, a
    // recipient: some twenty-odd letters), a file name's start and end.
    const TMemField *field = FView.FColumns[size_t(Column)].Fld;
    if (field->DataType() != TFieldType::ftString && field->DataType() != TFieldType::ftWideString
        && field->DataType() != TFieldType::ftMemo)
        return INT_MAX;
    const int letters = Column == FView.FMainColumn ? ReadableNameLetters : ReadableTextLetters;
    // In the bold the texts are measured in; with the margins and, in the
    // name column, the check box and icon.
    return BoldCharWidth() * letters + (Column == FView.FMainColumn ? 64 : 16);
}

int TColumnFit::BoldCharWidth() const
{
    QFont bold = FView.font();
    bold.setBold(true);
    return QFontMetrics(bold).averageCharWidth();
}

std::vector<int> TColumnFit::ShareRoom(const std::vector<int> &Natural, const std::vector<int> &Floor, int Room)
{
    // One common limit L: each width is its natural one cut to L, never
    // below its floor, and together they fill the room when they can.
    const auto widths = [&](int Limit) {
        std::vector<int> w(Natural.size());
        for (size_t i = 0; i < Natural.size(); ++i)
            w[i] = qMax(Floor[i], qMin(Natural[i], Limit));
        return w;
    };
    const auto total = [](const std::vector<int> &W) { return std::accumulate(W.begin(), W.end(), 0); };
    int high = 0;
    for (int n : Natural)
        high = qMax(high, n);
    if (total(widths(high)) <= Room)
        return widths(high);
    int low = 0; // the largest limit whose widths fit
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (total(widths(mid)) <= Room)
            low = mid;
        else
            high = mid - 1;
    }
    return widths(low);
}

void TColumnFit::FitColumns()
{
    ++FFitId; // a fit in turns still running would undo this one
    FitMeasured(nullptr);
}

void TColumnFit::FitLater(bool Later, bool AwaitDetails)
{
    if (!Later) {
        FitColumns();
        if (AwaitDetails)
            AwaitDetailsForRefit();
        return;
    }
    const quint64 fit = ++FFitId;
    FFitRunning = fit;
    FFitLoad = FView.FLoadGeneration;
    FFitNatural.assign(FView.FColumns.size(), -1);
    FFitNext = 0;
    FFitAwaitDetails = AwaitDetails;
    RunInTurn(&FView, [this, fit] { FitStep(fit); });
}

void TColumnFit::FitStep(quint64 Fit)
{
    if (Fit != FFitId || FFitLoad != FView.FLoadGeneration)
        return;
    if (FFitAwaitDetails) {
        // The rows still without details are those shown now: any that
        // get them while the columns are measured starts the fit again.
        FFitAwaitDetails = false;
        AwaitDetailsForRefit();
    }
    // One column a turn: each asks FitRows rows and those in view for
    // their widths (tens of milliseconds for all columns), and the window
    // answers between them. What cannot be measured now is left to the
    // fit below.
    if (FView.isVisible() && FView.viewport()->width() >= 2 * TFileViewTree::DefaultNodeHeight && FView.RecordRowShown()) {
        const int count = int(std::min(FView.FColumns.size(), FFitNatural.size()));
        while (FFitNext < count && (FView.isColumnHidden(FFitNext) || FHandColumns.contains(FFitNext)))
            ++FFitNext;
        if (FFitNext < count) {
            FFitNatural[size_t(FFitNext)] = FView.sizeHintForColumn(FFitNext);
            ++FFitNext;
            RunInTurn(&FView, [this, Fit] { FitStep(Fit); });
            return;
        }
    }
    FFitRunning = 0;
    const std::vector<int> natural = std::move(FFitNatural);
    FFitNatural.clear();
    FitMeasured(&natural);
}

bool TColumnFit::FitWidths(const std::vector<int> *Natural)
{
    // A view that was never shown has no width of its own: columns fitted
    // to it would be a few pixels wide.
    if (!FView.isVisible() || FView.viewport()->width() < 2 * TFileViewTree::DefaultNodeHeight) {
        FFitWhenShown = true;
        return false;
    }
    FFitWhenShown = false;
    // While no row of the list is shown (a search that matches none, the
    // details arriving meanwhile, the pane changing) there is nothing to
    // measure: the columns keep the widths their texts needed, and the
    // stretching one fills the pane.
    if (!FView.RecordRowShown()) {
        if (FStretching)
            StretchColumn();
        return false;
    }
    const QScopedValueRollback<bool> sizing(FSizingColumns, true);
    FView.executeDelayedItemsLayout();
    const int clientWidth = FView.viewport()->width();
    const int stretch = StretchColumnIndex();
    const bool stretching = stretch >= 0 && !FView.isColumnHidden(stretch) && !FHandColumns.contains(stretch);
    const int stretchVisual = stretching ? FView.FHeader->visualIndex(stretch) : -1;
    // Natural widths of the columns the view sizes; the least width of
    // each is its caption's.
    struct TFit
    {
        int Column, Width, Least;
    };
    std::vector<TFit> fits;
    int count = 0, sum = 0;
    for (int c = 0; c < int(FView.FColumns.size()); ++c) {
        if (FView.isColumnHidden(c))
            continue;
        ++count;
        if (FHandColumns.contains(c)) {
            sum += FView.FHeader->sectionSize(c);
            continue;
        }
        const QString caption = FView.FColumns[size_t(c)].Fld->DisplayLabel();
        int least = FView.FHeader->fontMetrics().horizontalAdvance(caption) + 8;
        if (c == FView.FSortColumn || c == FView.FMainColumn)
            least += 20; // room for the triangle and the check box of the header
        // Measured once (the view asks FitRows rows and those in view), or
        // in an earlier turn of a fit made in turns.
        int natural = Natural && size_t(c) < Natural->size() && (*Natural)[size_t(c)] >= 0
                          ? (*Natural)[size_t(c)]
                          : FView.sizeHintForColumn(c);
        // A date is as wide as the widest the column can show, not as
        // those measured: rows further down keep their seconds.
        if (FView.FColumns[size_t(c)].Fld->DataType() == TFieldType::ftDateTime)
            natural = qMax(natural, WidestDateWidth(c));
        int width = qMax(natural, least);
        if (c == FView.FSortColumn || c == FView.FMainColumn)
            width = qMax(width, natural + 20);
        if (c == FView.FMainColumn && !IsNumericFieldType(FView.FColumns[size_t(c)].Fld->DataType()))
            width = stretching ? width + 12 : qMax(clientWidth / 5, width + 44);
        fits.push_back({c, width, least});
        sum += width;
    }
    if (stretching) {
        // The columns left of the stretch column share the pane, leaving
        // the stretch column a quarter of it, or at least its least width
        // (a subject's first words) when they need more. Each keeps what a
        // reader needs of it: a date or a number whole, a name, a sender or
        // a recipient of usual length whole; wider ones give up room first,
        // down to that. When even that does not fit (a narrow pane, a
        // column widened by hand) the row runs on behind the horizontal
        // scroll bar: a column cut to a few letters is read by nobody.
        int handBefore = 0;
        for (int c = 0; c < int(FView.FColumns.size()); ++c)
            if (!FView.isColumnHidden(c) && FHandColumns.contains(c) && FView.FHeader->visualIndex(c) < stretchVisual)
                handBefore += FView.FHeader->sectionSize(c);
        std::vector<TFit *> before;
        for (TFit &f : fits)
            if (FView.FHeader->visualIndex(f.Column) < stretchVisual)
                before.push_back(&f);
        std::vector<int> natural, floor;
        int floorSum = 0;
        for (const TFit *f : before) {
            natural.push_back(f->Width);
            floor.push_back(qMin(f->Width, qMax(f->Least, ReadableWidth(f->Column))));
            floorSum += floor.back();
        }
        const int roomLeast = clientWidth - MinStretchWidth(stretch) - handBefore;
        int room = clientWidth - qMax(MinStretchWidth(stretch), clientWidth / 4) - handBefore;
        if (std::accumulate(natural.begin(), natural.end(), 0) > room) {
            // Cut. Names come first, next to what a reader needs of the
            // others and of the stretch column (a subject's first words):
            // up to a third of the pane (cut in the middle, so that names
            // that differ at their end still differ). The stretch column
            // then keeps a fifth of the pane, or its least width.
            const auto main = std::find_if(before.begin(), before.end(), [this](const TFit *f) { return f->Column == FView.FMainColumn; });
            if (main != before.end() && before.size() > 1) {
                const size_t at = size_t(main - before.begin());
                const int others = floorSum - floor[at];
                const int name = qMax(floor[at], std::min({natural[at], clientWidth / 3, roomLeast - others}));
                natural[at] = floor[at] = name;
                floorSum = others + name;
            }
            room = clientWidth - qMax(MinStretchWidth(stretch), clientWidth / 5) - handBefore;
            if (floorSum > room)
                room = roomLeast;
        }
        const std::vector<int> widths = ShareRoom(natural, floor, room);
        for (size_t i = 0; i < before.size(); ++i)
            before[i]->Width = widths[i];
        for (const TFit &f : fits)
            if (f.Column != stretch)
                FView.FHeader->resizeSection(f.Column, f.Width);
        FStretching = true;
        StretchColumn();
        return true;
    }
    FStretching = false;
    for (const TFit &f : fits)
        FView.FHeader->resizeSection(f.Column, f.Width);
    const int room = clientWidth - 2 * count;
    if (fits.empty() || sum <= 0 || sum >= room)
        return true;
    // The fitted columns grow in proportion; those set by hand keep theirs.
    int fitted = 0;
    for (const TFit &f : fits)
        fitted += f.Width;
    const int share = room - (sum - fitted);
    for (const TFit &f : fits)
        FView.FHeader->resizeSection(f.Column, int(qint64(f.Width) * share / qMax(1, fitted)));
    return true;
}

void TColumnFit::FitMeasured(const std::vector<int> *Natural)
{
    // Measured while rows in view still wait for their details (a large
    // folder, a refit on a resize that overtook the fit in turns): the
    // columns are fitted again once those rows have them.
    if (FitWidths(Natural))
        AwaitDetailsForRefit();
}

int TColumnFit::WidestDateWidth(int Column) const
{
    // The folder's widest date: its texts differ in width by their month's
    // name, a day of one or two digits and whether a time is shown. Each
    // such shape that a row has is measured once, as a date of that shape
    // (digits are of one width), in the bold of recent rows, with the
    // margins the view's own measure gives a cell.
    const TMemField *field = FView.FColumns[size_t(Column)].Fld;
    if (!FView.FStore)
        return 0;
    const TMemData *data = FView.FStore->Data();
    const auto *files = dynamic_cast<const TFileStore *>(FView.FStore);
    std::array<bool, 12 * 2 * 2> shapes{};
    const QDate epoch(1899, 12, 30);
    for (const TFileViewData &node : FView.FNodes) {
        if (node.RecNo <= 0)
            continue;
        const QVariant value = data->Cell(node.RecNo, field->Index());
        if (value.isNull() || !value.isValid())
            continue;
        const double days = value.toDouble();
        if (days == 0 || !std::isfinite(days) || std::abs(days) > 3e6)
            continue;
        const double whole = std::floor(days);
        const QDate date = epoch.addDays(qint64(whole));
        if (!date.isValid())
            continue;
        shapes[size_t((date.month() - 1) * 4 + (date.day() >= 10 ? 2 : 0) + (days != whole ? 1 : 0))] = true;
    }
    QFont bold = FView.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (!shapes[i])
            continue;
        const QDate date(2028, int(i / 4) + 1, (i & 2) ? 28 : 8);
        const QDateTime when(date, (i & 1) ? QTime(23, 58, 58) : QTime(0, 0));
        const QVariant value(DateTimeFromQDateTime(when));
        const QString text = files ? files->FieldText(field, value) : FieldValueText(field->DataType(), value);
        widest = qMax(widest, metrics.horizontalAdvance(text));
    }
    if (widest == 0)
        return 0;
    return widest + 2 * (FView.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &FView) + 1) + 8;
}

void TColumnFit::RefitSoon()
{
    // A fit in turns still measuring is let finish (it measures the rows
    // as they are then): started again at every pause, it never would.
    if (FFitRunning == FFitId && FFitLoad == FView.FLoadGeneration) {
        QTimer::singleShot(RefitPauseMs, &FView, [this] { GuardedCall([this] { RefitSoon(); }); });
        return;
    }
    FRefitSoon = false;
    if (!FRefitRecs.isEmpty())
        FitLater(true, false);
}

void TColumnFit::DetailsFinished()
{
    if (!FRefitRecs.isEmpty())
        RefitForDetails();
}

void TColumnFit::AwaitDetailsForRefit()
{
    FRefitRecs.clear();
    if (!FView.FStore)
        return;
    // The rows in the client area; all of them while the view has none.
    const QModelIndex bottom = FView.indexAt(QPoint(1, FView.viewport()->height() - 1));
    const int shown = bottom.isValid() ? bottom.row() + 1 : int(FView.FRows.size());
    const TMemField *loaded = FView.FStore->fieldIsLoaded();
    for (int row = 0; row < shown && row < int(FView.FRows.size()); ++row) {
        const int recNo = FView.NodeRecNo(FView.FRows[size_t(row)]);
        if (recNo > 0 && !(loaded && FView.FStore->Data()->Cell(recNo, loaded->Index()).toBool()))
            FRefitRecs.insert(recNo);
    }
}

void TColumnFit::RefitForDetails()
{
    FRefitRecs.clear();
    FitColumns();
}
