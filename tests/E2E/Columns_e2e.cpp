// The list's columns in every folder a user opens, in the window the
// program opens by itself, under a window manager: a large subfolder opened
// from its parent by Enter, by "Go.." and by the tree, a very large folder
// while its details come, the folders visited again; a column widened by
// hand with the mouse, and after a restart; names that differ only in the
// middle in a small window.
#include "E2EProgram.h"

#include "list/FileStore.h"
#include "list/FileView.h"
#include "list/frListBrowse.h"
#include "main/BrannocMain.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QWindow>
#include <gtest/gtest.h>

using namespace E2E;

namespace {

// Names of usual length, the first ones alike, as address books hold them.
const char *const People[] = {"Katharina Oberhauser", "Katrin Vandermeulen", "Christopher Lindqvist",
                              "Annabelle Fairweather", "Konstantin Vasquez", "Dorothea Blackwood"};
const char *const Subjects[] = {"Quarterly budget review for the northern region", "Lunch on Friday",
                                "Minutes of the board meeting in March", "Invoice 2041 is overdue",
                                "Holiday schedule and office closures"};
const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Dates of one- and two-digit days: only some rows far down have the
// widest.
QByteArray Mail(int N)
{
    const QByteArray from = People[N % 6];
    const QByteArray to = People[(N + 3) % 6];
    const auto address = [](const QByteArray &Name) { return Name.toLower().replace(' ', '.') + "@example.org"; };
    const int day = N < 300 ? 1 + N % 9 : 10 + N % 19;
    const QByteArray date = "Tue, " + QByteArray::number(day) + ' ' + Months[N % 12] + " 2025 "
                            + QByteArray::number(N % 24).rightJustified(2, '0') + ':'
                            + QByteArray::number(N % 60).rightJustified(2, '0') + ':'
                            + QByteArray::number(N * 7 % 60).rightJustified(2, '0') + " +0000";
    return "From: " + from + " <" + address(from) + ">\r\nTo: " + to + " <" + address(to) + ">\r\nSubject: "
           + Subjects[N % 5] + "\r\nDate: " + date + "\r\nMessage-ID: <" + QByteArray::number(N)
           + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello,\r\nbody "
           + QByteArray::number(N) + "\r\n";
}

// Count mails named Prefix + a number of Digits digits + Suffix.
void WriteFolder(const QString &Folder, int Count, const QString &Prefix, int Digits, const QString &Suffix = QStringLiteral(".eml"))
{
    QDir().mkpath(Folder);
    for (int i = 0; i < Count; ++i)
        WriteTestFile(Folder + u'/' + Prefix + QStringLiteral("%1").arg(i + 1, Digits, 10, QLatin1Char('0')) + Suffix, Mail(i));
}

// The list shows Folder with Count rows, every one with its details.
bool Settled(const QString &Folder, int Count)
{
    TListBrowseFrame *list = List();
    if (!list || list->InProcess() || !list->View()->isVisible() || list->View()->NodeCount() != Count || !list->Store()
        || list->Store()->IsUpdating() || !list->UpdateFinished())
        return false;
    return QDir::cleanPath(GetPIDLPath(list->CurrentPIDL())) == QDir::cleanPath(Folder);
}

// The list shows Folder (its rows may still be coming).
bool Showing(const QString &Folder)
{
    TListBrowseFrame *list = List();
    return list && !list->InProcess() && list->View()->isVisible() && list->View()->NodeCount() > 0
           && QDir::cleanPath(GetPIDLPath(list->CurrentPIDL())) == QDir::cleanPath(Folder);
}

// What the rows in view show cut of what a reader needs; empty when
// nothing. Every column but the subject and the name whole (the date with
// its seconds, the sender, the recipient, the size); the subject's first
// words; each name's shown text its own among the rows in view (a cut name
// keeps what tells it from its neighbours). Only rows whose details came
// are judged, and Loaded counts them.
QString CutCells(int *Loaded = nullptr)
{
    QString fault;
    int loaded = 0;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        TFileStore *store = List()->Store();
        const int subject = view->ColByName(QStringLiteral("Subject"));
        const int rows = view->Model()->rowCount();
        QHash<QString, QString> names; // shown -> text
        for (int row = 0; row < rows; ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, view->MainColumn()));
            if (rect.top() >= view->viewport()->height())
                break;
            const int node = view->RowNode(row);
            const int recNo = view->NodeRecNo(node);
            if (recNo <= 0 || view->IsFolderNode(node))
                continue;
            const QString name = view->CellText(node, view->MainColumn());
            const QString shownName = view->ShownText(row, view->MainColumn());
            if (names.contains(shownName) && names.value(shownName) != name)
                fault += QStringLiteral("\"%1\" and \"%2\" both read \"%3\"; ").arg(names.value(shownName), name, shownName);
            names.insert(shownName, name);
            const TMemField *isLoaded = store->fieldIsLoaded();
            if (isLoaded && !store->Data()->Cell(recNo, isLoaded->Index()).toBool())
                continue;
            ++loaded;
            for (int column = 0; column < view->Model()->columnCount(); ++column) {
                // A check box shows a yes/no field, not its text.
                if (view->isColumnHidden(column) || column == view->MainColumn()
                    || view->ColumnField(column)->DataType() == TFieldType::ftBoolean)
                    continue;
                const QString text = view->CellText(node, column);
                const QString shown = view->ShownText(row, column);
                if (column == subject) {
                    if (!shown.startsWith(text.section(u' ', 0, 1)))
                        fault += QStringLiteral("row %1: subject \"%2\" of \"%3\"; ").arg(row).arg(shown, text);
                } else if (shown != text) {
                    fault += QStringLiteral("row %1: %2 \"%3\" of \"%4\" in %5 px; ")
                                 .arg(row)
                                 .arg(view->model()->headerData(column, Qt::Horizontal).toString(), shown, text)
                                 .arg(view->columnWidth(column));
                }
            }
        }
    });
    if (Loaded)
        *Loaded = loaded;
    return fault;
}

// The widths of the visible columns, for messages.
QString Widths()
{
    QString widths;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        for (int column = 0; column < view->Model()->columnCount(); ++column)
            if (!view->isColumnHidden(column))
                widths += QStringLiteral("%1 %2; ")
                              .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                              .arg(view->columnWidth(column));
    });
    return widths;
}

// The row of the list named Name, double-free: a click on it, then Enter.
bool EnterRow(const QString &Name)
{
    if (!ClickWidget([Name](QWidget *, std::optional<QPoint> &At) { return RowNamed(Name, At); }))
        return false;
    if (!WaitUntil([Name] { return FocusedRowName() == Name; }))
        return false;
    return PressKey(Qt::Key_Return);
}

class Columns : public TProgramTest
{
protected:
    void SetUp() override
    {
        TProgramTest::SetUp();
        QString error;
        ASSERT_TRUE(FWindowManager.Start(error)) << error.toStdString();
        ASSERT_TRUE(WaitForMainWindowActive());
    }

    // The program quit and started again, its settings kept.
    void Restart()
    {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(WaitUntil([] { return !Main()->isVisible(); }));
        ASSERT_TRUE(RestartProgram());
        ASSERT_NO_FATAL_FAILURE(ShowList());
    }

    void WaitSettled(const QString &Folder, int Count, int LimitMs = 120000)
    {
        ASSERT_TRUE(WaitUntil([&] { return Settled(Folder, Count); }, LimitMs))
            << "the list did not show " << Folder.toStdString() << " with its details; "
            << SnapshotScreen(QStringLiteral("not-listed")).toStdString();
    }

    // The rows in view read whole: once their details are there the fit
    // follows within a moment.
    void ExpectReadable(const QString &Where)
    {
        QString fault;
        int loaded = 0;
        const bool whole = WaitUntil([&] { return (fault = CutCells(&loaded)).isEmpty() && loaded > 0; }, 3000);
        EXPECT_TRUE(whole) << Where.toStdString() << ": " << fault.toStdString() << " widths: " << Widths().toStdString()
                           << SnapshotScreen(QStringLiteral("cut-") + Where).toStdString();
    }

    TWindowManager FWindowManager;
};

// A folder of 12 mails holds one of 2,000: that one opened by Enter on its
// row, by "Go.." and by a click in the tree reads as the first one did, and
// so do both when visited again; a folder of 20,000 reads whole while its
// details come.
TEST_F(Columns, ASubfolderReadsWholeHoweverItIsOpened)
{
    const QString top = FDir.path() + QStringLiteral("/Mail");
    const QString archive = top + QStringLiteral("/Archive 2025");
    const QString big = FDir.path() + QStringLiteral("/Big");
    ASSERT_NO_FATAL_FAILURE(WriteFolder(top, 12, QStringLiteral("mime-attachment-"), 3));
    ASSERT_NO_FATAL_FAILURE(WriteFolder(archive, 2000, QStringLiteral("msg"), 4));
    ASSERT_NO_FATAL_FAILURE(WriteFolder(big, 20000, QStringLiteral("msg"), 5));
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    QSize size;
    OnGui([&] { size = Main()->size(); });
    EXPECT_EQ(size, QSize(1280, 800));

    const auto openTop = [&](const QString &Way) {
        ASSERT_NO_FATAL_FAILURE(GoTo(top));
        ASSERT_NO_FATAL_FAILURE(WaitSettled(top, 13));
        ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("top-") + Way));
    };
    ASSERT_NO_FATAL_FAILURE(openTop(QStringLiteral("first")));
    SnapshotScreen(QStringLiteral("top"));

    ASSERT_TRUE(EnterRow(QStringLiteral("Archive 2025")));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(archive, 2000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("archive-by-enter")));
    SnapshotScreen(QStringLiteral("archive-2000-from-parent"));

    ASSERT_NO_FATAL_FAILURE(openTop(QStringLiteral("after-enter")));
    ASSERT_NO_FATAL_FAILURE(GoTo(archive));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(archive, 2000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("archive-by-go")));

    // The widest date of the folder is further down: it reads whole there.
    OnGui([] { List()->View()->scrollToBottom(); });
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("archive-bottom")));

    // 20,000 rows: whole from the first rows with details on.
    ASSERT_NO_FATAL_FAILURE(GoTo(big));
    ASSERT_TRUE(WaitUntil([&] { return Showing(big); }, 60000));
    QString fault;
    int loaded = 0;
    bool whole = false;
    for (int i = 0; i < 400 && !whole; ++i) {
        fault = CutCells(&loaded);
        whole = Settled(big, 20000) || (loaded > 0 && fault.isEmpty());
        if (!whole && loaded > 0 && !fault.isEmpty()) {
            // Details in view but cut: the fit may be a moment behind.
            whole = WaitUntil([&] { return (fault = CutCells(&loaded)).isEmpty(); }, 1500);
            break;
        }
        Pause(50);
    }
    EXPECT_TRUE(whole) << "big while filling: " << fault.toStdString() << " widths: " << Widths().toStdString()
                       << SnapshotScreen(QStringLiteral("cut-big-filling")).toStdString();
    ASSERT_NO_FATAL_FAILURE(WaitSettled(big, 20000, 300000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("big-settled")));

    ASSERT_NO_FATAL_FAILURE(openTop(QStringLiteral("after-big")));
    // The parent's row in the tree clicked and opened with Right.
    ASSERT_TRUE(ClickTreeFolder(top));
    ASSERT_TRUE(PressKey(Qt::Key_Right));
    ASSERT_TRUE(ClickTreeFolder(archive)) << SnapshotScreen(QStringLiteral("tree")).toStdString();
    ASSERT_NO_FATAL_FAILURE(WaitSettled(archive, 2000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("archive-by-tree")));
}

// A column widened by hand with the mouse keeps its width in every folder
// and over a restart; no other column goes below what a reader needs (the
// row runs on behind the scroll bar).
TEST_F(Columns, AColumnWidenedByHandLeavesTheOthersReadable)
{
    const QString top = FDir.path() + QStringLiteral("/Mail");
    const QString archive = top + QStringLiteral("/Archive 2025");
    ASSERT_NO_FATAL_FAILURE(WriteFolder(top, 12, QStringLiteral("mime-attachment-"), 3));
    ASSERT_NO_FATAL_FAILURE(WriteFolder(archive, 2000, QStringLiteral("msg"), 4));
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(GoTo(top));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(top, 13));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("top")));

    // The Sender's right edge dragged to twice its width.
    int before = 0;
    OnGui([&] { before = List()->View()->columnWidth(List()->View()->ColByName(QStringLiteral("Sender"))); });
    ASSERT_TRUE(DragWidget(
        [](QWidget *, std::optional<QPoint> &At) -> QWidget * {
            TFileViewTree *view = List()->View();
            const int column = view->ColByName(QStringLiteral("Sender"));
            At = QPoint(view->header()->sectionViewportPosition(column) + view->columnWidth(column) - 1,
                        view->header()->height() / 2);
            return view->header()->viewport();
        },
        QPoint(before, 0)));
    int widened = 0;
    ASSERT_TRUE(WaitUntil([&] {
        widened = List()->View()->columnWidth(List()->View()->ColByName(QStringLiteral("Sender")));
        return widened >= before * 2 - 4;
    })) << "the Sender column is " << widened << " px after the drag from " << before;
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("top-widened")));
    SnapshotScreen(QStringLiteral("hand-widened"));

    const auto senderWidth = [] {
        int width = 0;
        OnGui([&] { width = List()->View()->columnWidth(List()->View()->ColByName(QStringLiteral("Sender"))); });
        return width;
    };
    ASSERT_TRUE(EnterRow(QStringLiteral("Archive 2025")));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(archive, 2000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("archive-widened")));
    EXPECT_EQ(senderWidth(), widened);
    SnapshotScreen(QStringLiteral("hand-widened-archive"));
    ASSERT_NO_FATAL_FAILURE(GoTo(top));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(top, 13));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("top-again-widened")));
    EXPECT_EQ(senderWidth(), widened);

    // Over a restart, with the settings kept.
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(GoTo(archive));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(archive, 2000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("archive-restarted")));
    EXPECT_EQ(senderWidth(), widened);
    ASSERT_NO_FATAL_FAILURE(GoTo(top));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(top, 13));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("top-restarted")));
    // The suites after this one start from the program's own widths.
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
}

// At 800 x 600 the names of a folder whose names differ only in their
// middle read apart.
TEST_F(Columns, NamesReadApartInASmallWindow)
{
    const QString folder = FDir.path() + QStringLiteral("/Exported");
    // As an export names them: a common start, a number, a common end.
    ASSERT_NO_FATAL_FAILURE(WriteFolder(folder, 2000, QStringLiteral("msg-export-inbox-"), 4,
                                        QStringLiteral("-from-the-old-mail-server.eml")));
    const QString plain = FDir.path() + QStringLiteral("/Plain");
    ASSERT_NO_FATAL_FAILURE(WriteFolder(plain, 2000, QStringLiteral("msg"), 5));
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    ASSERT_NO_FATAL_FAILURE(GoTo(folder));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(folder, 2000));
    OnGui([] {
        Main()->setWindowState(Main()->windowState() & ~Qt::WindowMaximized);
        Main()->resize(800, 600);
    });
    ASSERT_TRUE(WaitUntil([] { return Main()->size() == QSize(800, 600); }));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("small-window")));
    ASSERT_TRUE(ClickTreeFolder(plain));
    ASSERT_NO_FATAL_FAILURE(WaitSettled(plain, 2000));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable(QStringLiteral("small-window-plain")));
    SnapshotScreen(QStringLiteral("window-800x600"));
    OnGui([] { Main()->resize(1280, 800); });
    ASSERT_TRUE(WaitUntil([] { return Main()->size() == QSize(1280, 800); }));
}

} // namespace
