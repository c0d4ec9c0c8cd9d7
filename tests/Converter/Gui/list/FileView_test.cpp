#include "list/FileView.h"

#include "list/FileListTestSupport.h"
#include "FileNameBytes.h"
#include "GuiTestSupport.h"
#include "NaturalOrder.h"
#include "TestSupport.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A store filled row by row, without files.
class FileViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Store = MakeStore<TTestFileStore>(QStringLiteral("v"));
        View.resize(700, 300);
    }

    // Name, folder, days old (negative: no date), subject.
    void Add(const QString &Name, bool Folder, double AgeDays, const QString &Subject = QString())
    {
        TMemData *d = Store->Data();
        d->Append();
        Store->fieldFilePath()->SetAsString(QStringLiteral("/m/") + Name + (Folder ? QStringLiteral("/") : QString()));
        Store->fieldName()->SetAsString(Name);
        Store->fieldIsFolder()->SetAsBoolean(Folder);
        Store->fieldVisible()->SetAsBoolean(true);
        Store->fieldOrderID()->SetAsInteger(d->RecordCount() + 1);
        Store->fieldFileType()->SetAsString(Folder ? QStringLiteral("folder") : GetFileExtLower(Name));
        if (AgeDays >= 0)
            Store->fieldModifyDate()->SetAsFloat(Now() - AgeDays);
        if (!Folder)
            Store->fieldFileSize()->SetAsLargeInt(100);
        d->FieldByName(QStringLiteral("Subject"))->SetAsString(Subject);
        d->Post();
    }

    void Load()
    {
        View.SetStore(Store.get());
        View.LoadData(0);
    }

    QStringList Shown() const
    {
        QStringList names;
        for (int row = 0; row < View.Model()->rowCount(); ++row) {
            const int node = View.RowNode(row);
            names << (View.NodeRole(node) == firFilter ? QStringLiteral("<filter>") : View.CellText(node, View.MainColumn()));
        }
        return names;
    }
    int Node(const QString &Name) const
    {
        for (int n = 0; n < View.NodeCount(); ++n)
            if (View.CellText(n, View.MainColumn()) == Name)
                return n;
        return TFileViewTree::NoNode;
    }

    std::unique_ptr<TTestFileStore> Store;
    TFileViewTree View;
};

} // namespace

TEST_F(FileViewTest, SortsFoldersFirstAndTheFilterRowLast)
{
    Add("file10.eml", false, 1);
    Add("zeta", true, 5);
    Add("file2.eml", false, 3.1);
    Add("alpha", true, 7);
    Add("notes.txt", false, 2.9);
    View.SetFilterVisible(true);
    Load();
    // Sorted by the name column: folders first, names in natural order.
    EXPECT_EQ(Shown(), (QStringList{"alpha", "zeta", "file2.eml", "file10.eml", "notes.txt", "<filter>"}));
    const int date = View.ColByName(QStringLiteral("ModifyDate"));
    View.SetSortColumn(date, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"alpha", "zeta", "file2.eml", "notes.txt", "file10.eml", "<filter>"}));
    // Descending turns the whole order round, folders included; the filter
    // row stays last.
    View.SetSortColumn(date, Qt::DescendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"file10.eml", "notes.txt", "file2.eml", "zeta", "alpha", "<filter>"}));
    EXPECT_TRUE(View.IsNeedUpdateResort());
    View.SetSortField(QStringLiteral("FileName"));
    EXPECT_FALSE(View.IsNeedUpdateResort());

    // Recent files are marked: 2.9 days is new, 3.1 days is not.
    EXPECT_TRUE(View.NodeFlags(Node("notes.txt")) & figNew);
    EXPECT_FALSE(View.NodeFlags(Node("file2.eml")) & figNew);
    View.SetFocusedNode(Node("file10.eml"));
    Snapshot(&View, QStringLiteral("sorted"));
}

TEST_F(FileViewTest, HeaderClicksSortAndToggle)
{
    Add("b.eml", false, 10, "Beta");
    Add("a.eml", false, 10, "Gamma");
    Add("c.eml", false, 10, "Alpha");
    Load();
    View.show();
    QSignalSpy layouts(View.Model(), &QAbstractItemModel::layoutChanged);
    TFileViewHeader *header = View.Header();
    const int subject = View.ColByName(QStringLiteral("Subject"));
    const QPoint at(header->sectionViewportPosition(subject) + header->sectionSize(subject) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(View.SortColumn(), subject);
    EXPECT_EQ(Shown(), (QStringList{"c.eml", "b.eml", "a.eml"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(View.SortDirection(), Qt::DescendingOrder);
    EXPECT_EQ(Shown(), (QStringList{"a.eml", "b.eml", "c.eml"}));
    // Each click is one change of the layout.
    EXPECT_EQ(layouts.count(), 2);
    // The header's check box reports, and sorts nothing.
    int checks = 0;
    View.SetOnColumnChecked([&] { ++checks; });
    const int main = View.MainColumn();
    const int checkX = header->sectionViewportPosition(main) + 4 + header->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(checkX, header->height() / 2));
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(header->Checked());
    EXPECT_EQ(View.SortColumn(), subject);
    View.ShowColumnProgress(subject, true);
    Snapshot(&View, QStringLiteral("header"));
}

TEST_F(FileViewTest, CancelledSortKeepsTheOrder)
{
    const int count = TFileViewTree::LargeRows;
    for (int i = 0; i < count; ++i)
        Add(QStringLiteral("m%1.eml").arg(i), false, 10, QStringLiteral("s%1").arg(count - 1 - i));
    Load();
    const QStringList before = Shown();
    int asked = 0;
    View.SetOnProgress([&](QObject *, bool &Cancel) {
        ++asked;
        Cancel = true;
    });
    View.SetSortField(QStringLiteral("Subject"));
    EXPECT_GT(asked, 0);
    EXPECT_EQ(Shown(), before);
    View.SetOnProgress(nullptr);
    View.Resort();
    EXPECT_EQ(Shown().first(), QStringLiteral("m%1.eml").arg(count - 1));
}

// A large list is sorted on a few threads and merged: every kind of key,
// both directions, against the order the view promises (folders first, no
// value first, texts in natural order, equal keys in load order, the filter
// row last). The window's events are asked for between the sort's steps
// only, never inside its comparisons.
TEST_F(FileViewTest, LargeSortsKeepTheOrderAndTakeNoEventsInTheirComparisons)
{
    const int count = TFileViewTree::LargeRows + 1000;
    struct Row
    {
        QString Name, Subject;
        bool Folder;
        double Age;
    };
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        // Names and subjects out of order, with repeats, numbers of several
        // lengths, cases that fold together and empty subjects.
        const int k = (i * 7919) % count;
        Row row{QStringLiteral("n%1-%2.eml").arg(k % 97).arg(k), QString(), i % 500 == 0, double((k * 31) % 17)};
        if (k % 5 != 0)
            row.Subject = (k % 3 ? QStringLiteral("Re item ") : QStringLiteral("re ITEM ")) + QString::number(k % 1013);
        if (row.Folder)
            row.Name = QStringLiteral("dir%1").arg(k);
        rows.push_back(row);
        Add(row.Name, row.Folder, row.Age, row.Subject);
    }
    View.SetFilterVisible(true);
    Load();
    int asked = 0;
    View.SetOnProgress([&](QObject *, bool &) { ++asked; });

    struct Case
    {
        const char *Field;
        Qt::SortOrder Direction;
    };
    for (const Case c : {Case{"Subject", Qt::AscendingOrder}, Case{"Subject", Qt::DescendingOrder},
                         Case{"ModifyDate", Qt::AscendingOrder}, Case{"FileName", Qt::DescendingOrder}}) {
        const QString field = QString::fromLatin1(c.Field);
        std::vector<int> expected(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            expected[size_t(i)] = i;
        const auto key = [&](int i) {
            const Row &r = rows[size_t(i)];
            if (r.Folder || field == u"FileName")
                return r.Name;
            return field == u"Subject" ? r.Subject : QString();
        };
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const Row &x = rows[size_t(a)], &y = rows[size_t(b)];
            int d = 0;
            if (x.Folder != y.Folder)
                d = x.Folder ? -1 : 1;
            else if (field == u"ModifyDate" && !x.Folder)
                d = x.Age > y.Age ? -1 : (x.Age < y.Age ? 1 : 0); // older first
            else if (key(a).isEmpty() != key(b).isEmpty())
                d = key(a).isEmpty() ? -1 : 1;
            else
                d = CompareNatural(key(a), key(b));
            if (d == 0)
                d = a < b ? -1 : (a > b ? 1 : 0);
            return c.Direction == Qt::DescendingOrder ? d > 0 : d < 0;
        });
        QStringList names;
        for (int i : expected)
            names << rows[size_t(i)].Name;
        names << QStringLiteral("<filter>");
        asked = 0;
        View.SetSortColumn(View.ColByName(field), c.Direction);
        EXPECT_EQ(Shown(), names) << c.Field << " " << int(c.Direction);
        EXPECT_GT(asked, 0) << c.Field;
        EXPECT_LE(asked, 3) << c.Field;
    }
}

// A large list's columns are fitted in a turn of the event loop after its
// load; what the user did in between (the focus, a check, a width set by
// hand) stays, and a fit whose list was cleared meanwhile is dropped.
TEST_F(FileViewTest, LargeListFitsItsColumnsLaterKeepingWhatTheUserDid)
{
    const QString subject = QStringLiteral("A subject much wider than the caption of its column");
    for (int i = 0; i < TFileViewTree::LargeRows; ++i)
        Add(QStringLiteral("m%1.eml").arg(i), false, 10, subject);
    View.SetStore(Store.get());
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    const int column = View.ColByName(QStringLiteral("Subject"));
    const int type = View.ColByName(QStringLiteral("FileType"));
    const int needed = View.fontMetrics().horizontalAdvance(subject);
    const int before = View.columnWidth(column);
    ASSERT_LT(before, needed);

    // Cleared before its fit came: the fit is dropped.
    View.SetNeedAutoFit(true);
    View.LoadData(0);
    View.Clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(View.columnWidth(column), before);

    View.SetNeedAutoFit(true);
    View.LoadData(0);
    EXPECT_EQ(View.columnWidth(column), before);
    // The first row is focused in a turn of its own too.
    EXPECT_EQ(View.FocusedNode(), TFileViewTree::NoNode);
    QCoreApplication::processEvents();
    EXPECT_EQ(View.FocusedNode(), View.RowNode(0));
    // A row the user focuses before the list's first row was is kept.
    View.SetNeedAutoFit(true);
    View.LoadData(0);
    const int early = View.RowNode(3);
    View.SetFocusedNode(early);
    QCoreApplication::processEvents();
    EXPECT_EQ(View.FocusedNode(), early);
    const int node = View.RowNode(5);
    View.SetFocusedNode(node);
    View.CheckNode(node, Qt::Checked);
    View.Header()->resizeSection(type, 61);
    // The columns are measured one a turn.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_GE(View.columnWidth(column), needed);
    EXPECT_EQ(View.columnWidth(type), 61);
    EXPECT_EQ(View.FocusedNode(), node);
    EXPECT_EQ(View.CheckState(node), Qt::Checked);
    EXPECT_EQ(View.verticalScrollBar()->value(), 0);
}

// A large list loaded in turns is made aside while the rows shown before
// stay: a timer that falls due when the load begins, and the user's key on
// those rows, come before they are replaced, in turns between the load's
// steps. The new rows end as a load at once ends them (order, focus,
// selection), sorted by a column picked on the old rows meanwhile.
TEST_F(FileViewTest, LargeLoadInTurnsTakesEventsBeforeItsRowsAndEndsAsALoadAtOnce)
{
    const int count = TFileViewTree::LargeRows + 1000;
    for (int i = 0; i < count; ++i) {
        const int k = (i * 7919) % count;
        const bool folder = i % 700 == 0;
        Add(folder ? QStringLiteral("dir%1").arg(k) : QStringLiteral("m%1.eml").arg(k), folder, (k * 31) % 17,
            k % 5 ? QStringLiteral("Re item %1").arg(k % 1013) : QString());
    }
    const auto records = [](const TFileViewTree &V) {
        std::vector<int> recs;
        for (int row = 0; row < V.Model()->rowCount(); ++row)
            recs.push_back(V.NodeRecNo(V.RowNode(row)));
        return recs;
    };
    const auto selected = [](const TFileViewTree &V) {
        std::vector<int> recs;
        for (int node : V.SelectedNodes())
            recs.push_back(V.NodeRecNo(node));
        return recs;
    };
    View.SetStore(Store.get());
    View.SetFilterVisible(true);
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));

    struct TCase
    {
        const char *What;
        const char *Field;
        Qt::SortOrder Direction;
        const char *Picked; // a column picked on the old rows during the load; null: none
        Qt::SortOrder PickedDirection;
    } cases[] = {
        {"by subject", "Subject", Qt::AscendingOrder, nullptr, Qt::AscendingOrder},
        {"by date, descending", "ModifyDate", Qt::DescendingOrder, nullptr, Qt::AscendingOrder},
        {"subject picked meanwhile", "FileName", Qt::AscendingOrder, "Subject", Qt::DescendingOrder},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString endField = QString::fromLatin1(c.Picked ? c.Picked : c.Field);
        const Qt::SortOrder endDirection = c.Picked ? c.PickedDirection : c.Direction;
        // The same list loaded at once, sorted as this one ends.
        TFileViewTree reference;
        reference.resize(View.size());
        reference.SetStore(Store.get());
        reference.SetFilterVisible(true);
        reference.SetSortColumn(reference.ColByName(endField), endDirection);
        reference.LoadData(0);
        QCoreApplication::processEvents(); // its first row is focused a turn later

        // The rows shown before, their first row focused.
        View.SetSortColumn(View.ColByName(QString::fromLatin1(c.Field)), c.Direction);
        View.LoadData(0);
        QCoreApplication::processEvents();
        const std::vector<int> before = records(View);
        ASSERT_EQ(View.FocusedNode(), View.RowNode(0));

        bool replaced = false, dueFired = false, keyDone = false;
        int ticks = 0, keyRec = -1, focusedAtReplace = -1;
        std::vector<int> shownAtReplace;
        QTimer due;
        due.setSingleShot(true);
        QObject::connect(&due, &QTimer::timeout, [&] { dueFired = !replaced; });
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (replaced)
                return;
            ++ticks;
            if (keyDone)
                return;
            keyDone = true;
            if (c.Picked)
                View.SetSortColumn(View.ColByName(endField), endDirection);
            QTest::keyClick(&View, Qt::Key_Home);
            QTest::keyClick(&View, Qt::Key_Down);
            keyRec = View.NodeRecNo(View.FocusedNode());
            EXPECT_EQ(keyRec, View.NodeRecNo(View.RowNode(1)));
        });
        due.start(0);
        tick.start();
        const bool loaded = View.LoadDataInTurns([&] {
            replaced = true;
            shownAtReplace = records(View);
            focusedAtReplace = View.NodeRecNo(View.FocusedNode());
        });
        tick.stop();
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(replaced);
        EXPECT_TRUE(dueFired);
        EXPECT_GE(ticks, 3);
        // The key moved the focus on the rows still shown, where the caller
        // finds it before they go.
        ASSERT_GT(keyRec, 0);
        EXPECT_EQ(focusedAtReplace, keyRec);
        EXPECT_EQ(shownAtReplace.size(), before.size());

        EXPECT_EQ(records(View), records(reference));
        EXPECT_EQ(View.SortField(), endField);
        EXPECT_EQ(View.SortDirection(), endDirection);
        // No row focused until the turn after, as after a load at once.
        EXPECT_EQ(View.FocusedNode(), TFileViewTree::NoNode);
        QCoreApplication::processEvents();
        EXPECT_EQ(View.NodeRecNo(View.FocusedNode()), reference.NodeRecNo(reference.FocusedNode()));
        EXPECT_EQ(selected(View), selected(reference));
        EXPECT_EQ(View.verticalScrollBar()->value(), 0);
    }

    // Cleared during the load: nothing replaced, the load says so.
    View.LoadData(0);
    bool replaced = false;
    QTimer::singleShot(0, &View, [&] { View.Clear(); });
    EXPECT_FALSE(View.LoadDataInTurns([&] { replaced = true; }));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(View.Model()->rowCount(), 0);
}

TEST_F(FileViewTest, MoveAndDropRenumberTheUserOrder)
{
    for (const char *name : {"a.eml", "b.eml", "c.eml", "d.eml"})
        Add(QString::fromLatin1(name), false, 10);
    TMemField *order = Store->fieldOrderID();
    order->Visible = true;
    TDataStore::SetFieldShown(order, true);
    Load();
    ASSERT_EQ(View.SortField(), QStringLiteral("OrderID"));
    // The first row up and the last row down change nothing.
    View.Move(Node("a.eml"), true);
    View.Move(Node("d.eml"), false);
    EXPECT_EQ(Shown(), (QStringList{"a.eml", "b.eml", "c.eml", "d.eml"}));
    View.Move(Node("b.eml"), false);
    EXPECT_EQ(Shown(), (QStringList{"a.eml", "c.eml", "b.eml", "d.eml"}));
    // Two rows dropped on the third follow it, in the order they were
    // dragged.
    View.ProcessDragDrop({Node("d.eml"), Node("a.eml")}, Node("b.eml"));
    EXPECT_EQ(Shown(), (QStringList{"c.eml", "b.eml", "d.eml", "a.eml"}));
    EXPECT_EQ(View.CellText(Node("a.eml"), View.ColByName("OrderID")), QStringLiteral("4"));
}

TEST_F(FileViewTest, RowsFollowVisibilityAndSearchKeepingTheSelection)
{
    for (const char *name : {"a.eml", "b.eml", "c.eml"})
        Add(QString::fromLatin1(name), false, 10);
    Load();
    View.SetFocusedNode(Node("c.eml"));
    // A row whose record becomes invisible leaves the list; the focused
    // row stays focused.
    Store->Data()->SetRecNo(View.NodeRecNo(Node("a.eml")));
    Store->Data()->Edit();
    Store->fieldVisible()->SetAsBoolean(false);
    Store->Data()->Post();
    View.UpdateRecord(View.NodeRecNo(Node("a.eml")));
    ASSERT_TRUE(WaitUntil([&] { return Shown().size() == 2; }));
    EXPECT_EQ(View.FocusedNode(), Node("c.eml"));
    View.BeginUpdate();
    View.SetFiltered(Node("b.eml"), true);
    EXPECT_EQ(Shown().size(), 2); // until the update ends
    View.EndUpdate();
    EXPECT_EQ(Shown(), QStringList{"c.eml"});
    EXPECT_EQ(View.FocusedNode(), Node("c.eml"));
    EXPECT_EQ(View.SelectedNodes(), std::vector<int>{Node("c.eml")});
    // A row of a record without node changes nothing.
    EXPECT_EQ(View.UpdateRecord(99), TFileViewTree::NoNode);
}

TEST_F(FileViewTest, KeysMoveTheFocusedCellPastEmptyCells)
{
    Add("box", true, 10);
    Add("a.eml", false, 10, "Hello");
    Load();
    View.show();
    View.setFocus();
    View.SetFocusedNode(Node("a.eml"));
    const int main = View.MainColumn();
    QTest::keyClick(&View, Qt::Key_Right);
    EXPECT_EQ(View.currentIndex().column(), View.ColByName("FileType"));
    QTest::keyClick(&View, Qt::Key_Left);
    EXPECT_EQ(View.currentIndex().column(), main);
    // On a folder only the name has a text: the focus stays there.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&View, Qt::Key_Right);
    View.SetFocusedNode(Node("box"));
    ASSERT_TRUE(WaitUntil([&] { return View.currentIndex().column() == main; }));
    QTest::keyClick(&View, Qt::Key_Right);
    EXPECT_EQ(View.currentIndex().column(), main);
}

TEST_F(FileViewTest, FilterCaptionLinesAndBooleanCells)
{
    Add("a.eml", false, -1);
    View.SetFilterVisible(true);
    bool painted = false;
    View.SetOnPaintBoolean([&](QObject *, QPainter &, const QRect &, const TMemField *) { painted = true; });
    Load();
    // A store without dates marks nothing as new.
    EXPECT_FALSE(View.NodeFlags(Node("a.eml")) & figNew);
    const QModelIndex filter = View.Model()->index(1, 0);
    const int single = View.itemDelegate()->sizeHint(QStyleOptionViewItem(), filter).height();
    View.SetFilterCaption(QStringLiteral("<some files are filtered,\rdouble click to show them>"));
    EXPECT_EQ(View.itemDelegate()->sizeHint(QStyleOptionViewItem(), filter).height(), 2 * single);
    View.show();
    Snapshot(&View, QStringLiteral("two-line-filter"));
    EXPECT_FALSE(painted); // no Boolean column in this store
}

TEST_F(FileViewTest, ColumnsFitAgainOnceTheRowsFirstShownHaveTheirDetails)
{
    // Rows listed with their names only; subjects come later, row by row.
    const int count = 60;
    for (int i = 0; i < count; ++i)
        Add(QStringLiteral("m%1.eml").arg(i, 2, 10, QLatin1Char('0')), false, 1);
    const QString subject = QStringLiteral("Quarterly figures for the northern region, second revision");
    auto arrive = [&](int RecNo) {
        TMemData *d = Store->Data();
        d->SetRecNo(RecNo);
        d->Edit();
        d->FieldByName(QStringLiteral("Subject"))->SetAsString(subject);
        d->Post();
        View.UpdateRecord(RecNo);
    };
    const int column = [&] {
        View.SetStore(Store.get());
        return View.ColByName(QStringLiteral("Subject"));
    }();
    const int needed = View.fontMetrics().horizontalAdvance(subject);

    struct Case
    {
        const char *Name;
        bool ByHand; // the user sets the width before the details are in
    };
    for (const Case c : {Case{"fitted", false}, Case{"by hand", true}}) {
        View.SetNeedAutoFit(true);
        View.show();
        View.LoadData(0);
        const int before = View.columnWidth(column);
        ASSERT_LT(before, needed) << c.Name;
        if (c.ByHand)
            View.header()->resizeSection(column, 77);
        const int expected = c.ByHand ? 77 : before;
        // The first rows shown are those of the first records (name order);
        // details of rows further down fit nothing.
        for (int rec = count; rec > count - 10; --rec)
            arrive(rec);
        EXPECT_EQ(View.columnWidth(column), expected) << c.Name;
        for (int rec = 1; rec <= count - 10; ++rec)
            arrive(rec);
        // The fit waits for turns of its own, after the rows' updates.
        EXPECT_EQ(View.columnWidth(column), expected) << c.Name;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        if (c.ByHand)
            EXPECT_EQ(View.columnWidth(column), 77) << c.Name;
        else
            EXPECT_GE(View.columnWidth(column), needed) << c.Name;
        Snapshot(&View, QStringLiteral("details-in-") + QString::fromLatin1(c.Name).replace(u' ', u'-'));
        // One fit only: a later narrowing by the user stays, also after the
        // end of the details.
        View.header()->resizeSection(column, 90);
        arrive(1);
        View.DetailsFinished();
        EXPECT_EQ(View.columnWidth(column), 90) << c.Name;
        for (int rec = 1; rec <= count; ++rec) {
            Store->Data()->SetRecNo(rec);
            Store->Data()->Edit();
            Store->Data()->FieldByName(QStringLiteral("Subject"))->SetAsString(QString());
            Store->Data()->Post();
        }
    }
}

TEST_F(FileViewTest, DetailsThatNeverComeFitTheColumnsAtTheirEnd)
{
    Add("a.eml", false, 1);
    Add("b.eml", false, 1);
    View.show();
    Load();
    const int column = View.ColByName(QStringLiteral("Subject"));
    const QString subject = QStringLiteral("A subject much wider than the caption of its column");
    Store->Data()->SetRecNo(1);
    Store->Data()->Edit();
    Store->Data()->FieldByName(QStringLiteral("Subject"))->SetAsString(subject);
    Store->Data()->Post();
    View.UpdateRecord(1); // the other row gets no details (not a message)
    EXPECT_LT(View.columnWidth(column), View.fontMetrics().horizontalAdvance(subject));
    View.DetailsFinished();
    EXPECT_GE(View.columnWidth(column), View.fontMetrics().horizontalAdvance(subject));
}

TEST(FileIcons, OneIconPerExtension)
{
    TFileIcons icons;
    const QIcon first = icons.Get(QStringLiteral("/x/setup.exe"), false);
    const QIcon second = icons.Get(QStringLiteral("/y/other.EXE"), false);
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    icons.Get(QStringLiteral("/x/a.eml"), false);
    EXPECT_EQ(icons.CachedCount(), 2);
    EXPECT_FALSE(icons.Get(QStringLiteral("/x"), true).isNull());
}

TEST(FileViewProgress, SpokesBrightenInTurnThenDarken)
{
    QWidget header;
    TFileViewProgress spinner(2, &header);
    EXPECT_EQ(spinner.Column(), 2);
    // Six steps fade a spoke towards white; the seventh makes it white and
    // hands over to the next one.
    for (int i = 0; i < 6; ++i)
        spinner.Step();
    EXPECT_EQ(spinner.CurrentSegment(), 0);
    EXPECT_NE(spinner.SegmentColor(0), qRgba(255, 255, 255, 255));
    spinner.Step();
    EXPECT_EQ(spinner.SegmentColor(0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(spinner.CurrentSegment(), 1);
    spinner.Step();
    EXPECT_EQ(spinner.SegmentColor(1), qRgba(192, 192, 192, 255));
    // After the last spoke the direction turns.
    for (int i = 0; i < 6 + 7 * 10; ++i)
        spinner.Step();
    EXPECT_EQ(spinner.Direction(), -1);
    EXPECT_EQ(spinner.CurrentSegment(), 0);
    QImage image(120, 22, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    spinner.Paint(painter, image.rect());
    painter.end();
    EXPECT_NE(image.pixel(120 - 8 - 9, 11), qRgb(0, 0, 0)); // something drawn near the centre
}

// A search that hides every row, and then the details of the rows first
// shown arrive or the pane around the view changes: the columns keep the
// widths their texts need instead of shrinking to their captions (measured
// on no row), also for the rows a next search shows.
TEST_F(FileViewTest, ColumnsKeepTheirWidthsWhileNoRowIsShown)
{
    const QString subject = QStringLiteral("A subject much wider than the caption of its column");
    for (int i = 0; i < 40; ++i)
        Add(QStringLiteral("message number %1.eml").arg(i), false, 10, subject);
    View.SetStretchField(QStringLiteral("Subject")); // as the mail list has it
    View.resize(1200, 300);
    View.SetStore(Store.get());
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    const int name = View.MainColumn();
    const int column = View.ColByName(QStringLiteral("Subject"));
    const int needed = View.fontMetrics().horizontalAdvance(subject);
    const int nameNeeded = View.fontMetrics().horizontalAdvance(QStringLiteral("message number 10.eml"));
    const auto filter = [&](int Keep) {
        View.BeginUpdate();
        for (int n = 0; n < View.NodeCount(); ++n)
            View.SetFiltered(n, Keep != -2 && n != Keep);
        View.EndUpdate();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    for (const bool paneChanges : {false, true}) {
        SCOPED_TRACE(paneChanges ? "the pane changes" : "the details arrive");
        View.SetNeedAutoFit(true);
        View.LoadData(0); // fits, and fits again once the rows first shown have their details
        QCoreApplication::processEvents();
        ASSERT_GE(View.columnWidth(column), needed);
        ASSERT_GE(View.columnWidth(name), nameNeeded);
        filter(-1);
        EXPECT_TRUE(Shown().isEmpty());
        if (paneChanges)
            View.resize(View.width() + 20, View.height());
        else
            View.DetailsFinished();
        QCoreApplication::processEvents();
        filter(Node(QStringLiteral("message number 10.eml")));
        EXPECT_EQ(Shown(), QStringList{QStringLiteral("message number 10.eml")});
        EXPECT_GE(View.columnWidth(column), needed);
        EXPECT_GE(View.columnWidth(name), nameNeeded);
        filter(-2);
    }
}

// Rows dragged out of the program carry their files as URLs and as text
// that name their bytes: a name that is no UTF-8 never as its U+FFFD
// look-alike.
TEST_F(FileViewTest, DraggedRowsCarryTheirFilesByTheirBytes)
{
    Add(DecodeFileName("caf\xe9.eml"), false, 10);
    Add(QStringLiteral("plain.eml"), false, 10);
    Load();
    View.selectAll();
    ASSERT_EQ(View.SelectedNodes().size(), 2u);
    const std::unique_ptr<QMimeData> data(View.Model()->mimeData({}));
    QStringList files = LocalFilesOfMimeData(data.get());
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("/m/caf") + DecodeFileName("\xe9") + QStringLiteral(".eml"),
                                  QStringLiteral("/m/plain.eml")}));
    QStringList texts = data->text().split(u'\n');
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("/m/plain.eml"), QStringLiteral("file:///m/caf%E9.eml")}));
}

// A column widened by hand far past the pane leaves the others their
// readable widths (the row runs on behind the scroll bar): a date whole,
// a subject's first words, no column cut to a few letters.
TEST_F(FileViewTest, AColumnWidenedByHandLeavesTheOthersReadable)
{
    const QString subject = QStringLiteral("Quarterly budget review for the northern region");
    for (int i = 0; i < 20; ++i)
        Add(QStringLiteral("message number %1.eml").arg(i), false, 10, subject);
    View.SetStretchField(QStringLiteral("Subject"));
    View.resize(900, 300);
    View.SetStore(Store.get());
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    View.SetNeedAutoFit(true);
    View.LoadData(0);
    View.DetailsFinished();
    QCoreApplication::processEvents();
    const int stretch = View.ColByName(QStringLiteral("Subject"));
    const int date = View.ColByName(QStringLiteral("ModifyDate"));
    ASSERT_GE(date, 0);
    View.header()->resizeSection(View.MainColumn(), View.viewport()->width()); // as a drag of its edge ends
    View.FitColumns();
    for (int row = 0; row < 5; ++row) {
        const int node = View.RowNode(row);
        EXPECT_EQ(View.ShownText(row, date), View.CellText(node, date)) << "row " << row;
        EXPECT_TRUE(View.ShownText(row, stretch).startsWith(QStringLiteral("Quarterly budget")))
            << View.ShownText(row, stretch).toStdString();
        for (int c = 0; c < View.Model()->columnCount(); ++c) {
            if (!View.isColumnHidden(c) && c != View.MainColumn() && !View.CellText(node, c).isEmpty()) {
                EXPECT_GE(View.ShownText(row, c).size(), std::min<qsizetype>(View.CellText(node, c).size(), 8))
                    << "column " << c << " shows \"" << View.ShownText(row, c).toStdString() << "\"";
            }
        }
    }
    EXPECT_EQ(View.columnWidth(View.MainColumn()), View.viewport()->width());
}
