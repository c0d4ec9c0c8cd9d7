// The viewer as a new user meets it in the real main window: the list's
// columns after every way of changing the folder, the first row previewed,
// the search box after a folder change, the Delete key, the folder kept
// over layout changes and restarts, and a custom paper size chosen in the
// page setup printed to a PDF file and kept for the next print.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "list/FileStore.h"
#include "list/FileView.h"
#include "framework/NicePreview.h"
#include "PrintProp.h"
#include "main/ShellFolderTree.h"
#include "preview/frInfo.h"
#include "list/frListBrowse.h"
#include "print/frPrintPreview.h"
#include "print/frPrintSettings.h"

#include "ZipTestWriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPdfDocument>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace E2E;

namespace {

const char *const People[] = {"Ada Quillfeather <ada.quillfeather@northern-region.example.org>",
                              "Bo Marsh <bo.marsh@example.org>",
                              "Cyrus Van Dellington <cyrus@harbour-logistics.example.com>"};

QByteArray ViewerMail(int N)
{
    const QByteArray n = QByteArray::number(N);
    return QByteArray("From: ") + People[N % 3] + "\r\nTo: " + People[(N + 1) % 3] + ", " + People[(N + 2) % 3]
           + "\r\nSubject: Harbour project, part " + QByteArray::number(100 - N) + " of the northern region"
           + "\r\nDate: Mon, 07 Dec 2026 10:" + QByteArray::number(10 + N % 50) + ":00 +0000\r\nMIME-Version: 1.0"
           + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody of message " + n + "\r\n";
}

// Messages named by Names, the n-th with the n-th subject.
void WriteMailFolder(const QString &Folder, const QStringList &Names)
{
    QDir().mkpath(Folder);
    for (int i = 0; i < Names.size(); ++i) {
        QFile f(Folder + u'/' + Names[i]);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ViewerMail(i));
    }
}

// Long names that differ only at their end, as reports numbered by a
// program are named.
QStringList LongNames(int Count)
{
    QStringList names;
    for (int i = 1; i <= Count; ++i)
        names << QStringLiteral("Quarterly report from the northern region office - draft %1.eml").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

QStringList ShortNames(const QString &Prefix, int Count)
{
    QStringList names;
    for (int i = 1; i <= Count; ++i)
        names << QStringLiteral("%1%2.eml").arg(Prefix).arg(i, 4, 10, QLatin1Char('0'));
    return names;
}

// The list shows Count rows of Folder, every row with its details.
bool Listed(const QString &Folder, int Count)
{
    TListBrowseFrame *list = List();
    if (!list || list->InProcess() || !list->View()->isVisible() || list->View()->NodeCount() != Count
        || !list->Store() || list->Store()->IsUpdating() || !list->UpdateFinished())
        return false;
    const QString shown = GetPIDLPath(list->CurrentPIDL());
    return QDir::cleanPath(shown) == QDir::cleanPath(Folder);
}

// What the list shows, for messages.
QString ListState()
{
    QString state;
    OnGui([&] {
        TListBrowseFrame *list = List();
        if (!list) {
            state = QStringLiteral("no list");
            return;
        }
        state = QStringLiteral("folder %1, %2 rows, busy %3, updating %4, details in %5, visible %6, tree %7")
                    .arg(GetPIDLPath(list->CurrentPIDL()))
                    .arg(list->View()->NodeCount())
                    .arg(list->InProcess())
                    .arg(list->Store() && list->Store()->IsUpdating())
                    .arg(list->UpdateFinished())
                    .arg(list->View()->isVisible())
                    .arg(Main()->ShellTree() ? Main()->ShellTree()->SelectedPath() : QStringLiteral("none"));
        state += QStringLiteral(", listed folder %4, change event %1, first paint gate %2, exposed %3")
                     .arg(Main()->ShellTree() && Main()->ShellTree()->HasOnChange())
                     .arg(Main()->findChild<QObject *>(QStringLiteral("FirstPaintGate")) != nullptr)
                     .arg(Main()->windowHandle() && Main()->windowHandle()->isExposed())
                     .arg(Main()->ListedFolder());
    });
    return state;
}

// What is wrong with the columns' widths, empty when nothing: Date, Sender
// and To show their texts (or at least 90 pixels of them), and the name
// column its names (or at least a third of the pane).
QString ColumnFault()
{
    QString fault;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        const QFontMetrics metrics = view->fontMetrics();
        const int pane = view->viewport()->width();
        const auto widest = [&](int Column) {
            int widest = 0;
            for (int row = 0; row < view->Model()->rowCount() && row < 40; ++row)
                widest = std::max(widest, metrics.horizontalAdvance(view->CellText(view->RowNode(row), Column)));
            return widest;
        };
        for (const char *field : {"Date", "Sender", "RecipientTo"}) {
            const int column = view->ColByName(QLatin1String(field));
            const int content = widest(column);
            if (view->columnWidth(column) < std::min(content, 90))
                fault += QStringLiteral("%1 %2 px for %3 px of text; ").arg(QLatin1String(field)).arg(view->columnWidth(column)).arg(content);
        }
        const int name = view->MainColumn();
        const int names = widest(name);
        if (view->columnWidth(name) < std::min(names, pane / 3))
            fault += QStringLiteral("File name %1 px for %2 px of names in a pane of %3; ")
                         .arg(view->columnWidth(name))
                         .arg(names)
                         .arg(pane);
    });
    return fault;
}

// The list's focused row and the file the preview shows.
struct TFocus
{
    int Row = -1;
    QString Listed, Previewed;
};

TFocus Focus()
{
    TFocus focus;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        const int node = view->FocusedNode();
        focus.Row = view->NodeRow(node);
        if (node != TFileViewTree::NoNode && view->NodeRecNo(node) > 0)
            focus.Listed = List()->Store()->Data()->Cell(view->NodeRecNo(node), List()->Store()->fieldFilePath()->Index()).toString();
        if (TInfoFrame *info = Main()->InfoFrame())
            focus.Previewed = info->FileName();
    });
    return focus;
}

// The list's row whose name is Name.
bool ClickRow(const QString &Name, bool Double = false)
{
    return ClickWidget([Name](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TListBrowseFrame *list = List();
        if (!list)
            return nullptr;
        TFileViewTree *view = list->View();
        for (int row = 0; row < view->Model()->rowCount(); ++row)
            if (view->CellText(view->RowNode(row), view->MainColumn()) == Name) {
                const QModelIndex index = view->model()->index(row, view->MainColumn());
                view->scrollTo(index);
                At = view->visualRect(index).center();
                return view->viewport();
            }
        return nullptr;
    }, StepLimit, Double);
}

class Viewer : public TProgramTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TProgramTest::SetUp());
        // A screen-sized window: the pane's room is what a user has.
        OnGui([] {
            Main()->setWindowState(Main()->windowState() & ~Qt::WindowMaximized);
            Main()->setGeometry(0, 0, 1600, 1000);
        });
    }

    void WaitListed(const QString &Folder, int Count, const char *Way)
    {
        ASSERT_TRUE(WaitUntil([&] { return Listed(Folder, Count); }, 120000))
            << Way << ": the list did not show " << Folder.toStdString() << " with its details ("
            << ListState().toStdString() << "); " << SnapshotScreen(QStringLiteral("not-listed")).toStdString();
    }

    void ExpectColumnsFit(const char *Way)
    {
        // The fit follows the details: given a moment after the last.
        QString fault;
        const bool fits = WaitUntil([&] { return (fault = ColumnFault()).isEmpty(); }, 5000);
        EXPECT_TRUE(fits) << Way << ": " << fault.toStdString()
                          << SnapshotScreen(QStringLiteral("columns-") + QString::fromLatin1(Way)).toStdString();
    }

    // The first row is focused and previewed, whatever order the details
    // gave the list. An item inside an archive is previewed from a copy:
    // ItemBytes gives the bytes the copy of a listed item holds.
    void ExpectFirstRowPreviewed(const char *Way, const std::function<QByteArray(const QString &)> &ItemBytes = {})
    {
        const auto shows = [&](const TFocus &Focus) {
            if (Focus.Previewed == Focus.Listed)
                return true;
            QFile copy(Focus.Previewed);
            return ItemBytes && copy.open(QIODevice::ReadOnly) && copy.readAll() == ItemBytes(Focus.Listed);
        };
        TFocus focus;
        const bool first = WaitUntil([&] {
            focus = Focus();
            return focus.Row == 0 && !focus.Listed.isEmpty() && shows(focus);
        }, 10000);
        EXPECT_TRUE(first) << Way << ": row " << focus.Row << " focused (" << focus.Listed.toStdString() << "), "
                           << focus.Previewed.toStdString() << " previewed";
    }
};

// Every way of changing the folder fits the columns to what the new folder
// shows once its rows have their details: Go.., a click in the tree, File >
// Open of a message in another folder, an opened archive, and a folder
// shown after a folder of 2,000 messages. The name column has room for
// long names, and the first row is focused and previewed though the list
// is sorted by the subject, which the details bring.
TEST_F(Viewer, ColumnsFitEveryFolderAndTheFirstRowIsPreviewed)
{
    const QString reports = FDir.path() + QStringLiteral("/reports");
    const QString shortNames = FDir.path() + QStringLiteral("/short");
    const QString opened = FDir.path() + QStringLiteral("/opened");
    const QString big = FDir.path() + QStringLiteral("/big");
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(reports, LongNames(24)));
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(shortNames, ShortNames(QStringLiteral("s"), 30)));
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(opened, ShortNames(QStringLiteral("o"), 12)));
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(big, ShortNames(QStringLiteral("m"), 2000)));
    QList<TZipTestEntry> entries{{QStringLiteral("inbox/"), {}}};
    for (int i = 0; i < 8; ++i)
        entries << TZipTestEntry{QStringLiteral("inbox/zipped message %1.eml").arg(i + 1), ViewerMail(i)};
    const QString archive = FDir.path() + QStringLiteral("/mail.zip");
    ASSERT_TRUE(WriteTestZip(archive, entries));

    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(reports));
    ASSERT_NO_FATAL_FAILURE(WaitListed(reports, 24, "Go.."));
    // The columns are fit a moment after the last details: the header is
    // clicked where the user sees it once they are.
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("Go.."));
    // Sorted by the subject, which only the details bring: the subjects
    // run against the names' order.
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TFileViewTree *view = List()->View();
        const int column = view->ColByName(QStringLiteral("Subject"));
        At = QPoint(view->header()->sectionViewportPosition(column) + 20, view->header()->height() / 2);
        return view->header()->viewport();
    }));
    ASSERT_TRUE(WaitUntil([] { return List()->View()->SortField() == QLatin1String("Subject"); }));
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("Go.."));
    SnapshotScreen(QStringLiteral("list-after-go"));

    ASSERT_TRUE(ClickTreeFolder(shortNames)) << SnapshotScreen(QStringLiteral("no-tree-row")).toStdString();
    ASSERT_NO_FATAL_FAILURE(WaitListed(shortNames, 30, "tree"));
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("tree"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstRowPreviewed("tree"));

    ASSERT_TRUE(ClickTreeFolder(reports));
    ASSERT_NO_FATAL_FAILURE(WaitListed(reports, 24, "tree back"));
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("tree back"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstRowPreviewed("tree back"));
    SnapshotScreen(QStringLiteral("list-after-folder-change"));

    // File > Open of a message in another folder: that folder is listed
    // and the opened message is the row kept.
    ASSERT_TRUE(PressKey(Qt::Key_O, Qt::ControlModifier));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Open mail file"))) << VisibleWindows().toStdString();
    const QString message = opened + QStringLiteral("/o0005.eml");
    ASSERT_TRUE(TypeText(message));
    ASSERT_TRUE(WaitUntil([&] {
        QWidget *active = QApplication::activeWindow();
        auto *edit = active ? active->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        return edit && edit->text() == message;
    }));
    bool completing = false;
    OnGui([&] { completing = QApplication::activePopupWidget() != nullptr; });
    if (completing) {
        ASSERT_TRUE(PressKey(Qt::Key_Escape));
    }
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    ASSERT_NO_FATAL_FAILURE(WaitListed(opened, 12, "File > Open"));
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("File > Open"));
    EXPECT_TRUE(WaitUntil([&] { return Focus().Listed == message; })) << Focus().Listed.toStdString();

    // An archive opens as a folder; its folder of messages by a double
    // click.
    ASSERT_NO_FATAL_FAILURE(GoTo(archive));
    ASSERT_TRUE(WaitUntil([] { return List()->View()->NodeCount() == 1 && !List()->InProcess(); }));
    ASSERT_TRUE(ClickRow(QStringLiteral("inbox"), true));
    ASSERT_NO_FATAL_FAILURE(WaitListed(archive + QStringLiteral("/inbox"), 8, "archive"));
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("archive"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstRowPreviewed("archive", [](const QString &Item) {
        // "zipped message N.eml" holds the N-th message.
        const QString number = QFileInfo(Item).completeBaseName().section(u' ', -1);
        return ViewerMail(number.toInt() - 1);
    }));

    // A large folder, then a small one.
    ASSERT_NO_FATAL_FAILURE(GoTo(big));
    ASSERT_NO_FATAL_FAILURE(WaitListed(big, 2000, "large folder"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstRowPreviewed("large folder"));
    ASSERT_NO_FATAL_FAILURE(GoTo(reports));
    ASSERT_NO_FATAL_FAILURE(WaitListed(reports, 24, "after the large folder"));
    ASSERT_NO_FATAL_FAILURE(ExpectColumnsFit("after the large folder"));
    ASSERT_NO_FATAL_FAILURE(ExpectFirstRowPreviewed("after the large folder"));

    // A width set by hand stays over folder changes.
    int sender = 0;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        sender = view->ColByName(QStringLiteral("Sender"));
        view->header()->resizeSection(sender, 211); // as a drag of the header's edge ends
    });
    ASSERT_TRUE(ClickTreeFolder(shortNames));
    ASSERT_NO_FATAL_FAILURE(WaitListed(shortNames, 30, "tree after a hand width"));
    int width = 0;
    OnGui([&] { width = List()->View()->columnWidth(sender); });
    EXPECT_EQ(width, 211);
    // The order back for the tests that follow.
    OnGui([] { List()->View()->SetSortColumn(List()->View()->MainColumn(), Qt::AscendingOrder); });
}

// A search typed for one folder is cleared by a change of folder (it
// would hide the new folder's rows); a refresh of the same folder keeps it.
TEST_F(Viewer, TheSearchEndsWithItsFolder)
{
    const QString reports = FDir.path() + QStringLiteral("/reports");
    const QString other = FDir.path() + QStringLiteral("/other");
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(reports, LongNames(12)));
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(other, ShortNames(QStringLiteral("x"), 5)));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(reports));
    ASSERT_NO_FATAL_FAILURE(WaitListed(reports, 12, "Go.."));
    const auto shownRows = [] {
        int rows = 0;
        OnGui([&] { rows = List()->View()->Model()->rowCount(); });
        return rows;
    };
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * { return List()->SearchEdit(); }));
    ASSERT_TRUE(TypeText(QStringLiteral("draft 1")));
    ASSERT_TRUE(WaitUntil([&] { return shownRows() == 3; })) << shownRows(); // 10, 11, 12
    ASSERT_TRUE(PressKey(Qt::Key_F5));
    Pause(1000);
    ASSERT_TRUE(WaitUntil([&] { return Listed(reports, 12) && shownRows() == 3; })) << shownRows();
    ASSERT_TRUE(ClickTreeFolder(other));
    ASSERT_NO_FATAL_FAILURE(WaitListed(other, 5, "tree"));
    QString text = QStringLiteral("<none>");
    OnGui([&] { text = List()->SearchEdit()->text(); });
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_EQ(shownRows(), 5);
}

// The Delete key in the list deletes the selected file as the toolbar's
// Delete does (to the trash); in the search box it deletes a character.
TEST_F(Viewer, TheDeleteKeyDeletesTheSelectedFile)
{
    const QString folder = FDir.path() + QStringLiteral("/deleting");
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(folder, {QStringLiteral("keep.eml"), QStringLiteral("gone.eml")}));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(folder));
    ASSERT_NO_FATAL_FAILURE(WaitListed(folder, 2, "Go.."));
    ASSERT_TRUE(ClickWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * { return List()->SearchEdit(); }));
    ASSERT_TRUE(TypeText(QStringLiteral("xy")));
    Pause(1500); // the search runs; the preview follows the rows it hides
    ASSERT_TRUE(PressKey(Qt::Key_Home));
    ASSERT_TRUE(PressKey(Qt::Key_Delete));
    ASSERT_TRUE(WaitUntil([] { return List()->SearchEdit()->text() == QLatin1String("y"); }));
    Pause(1500);
    ASSERT_TRUE(PressKey(Qt::Key_Delete));
    QString searched;
    ASSERT_TRUE(WaitUntil([&] {
        searched = List()->SearchEdit()->text() + QStringLiteral(" (focus: ")
                   + (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()) + u')';
        return List()->SearchEdit()->text().isEmpty();
    })) << searched.toStdString();
    Pause(600); // the search shows every row again
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/gone.eml")));

    ASSERT_TRUE(ClickRow(QStringLiteral("gone.eml")));
    ASSERT_TRUE(PressKey(Qt::Key_Delete));
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(folder + QStringLiteral("/gone.eml")); }))
        << VisibleWindows().toStdString() << SnapshotScreen(QStringLiteral("delete-key")).toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/keep.eml")));
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/gone.eml")));
    ASSERT_NO_FATAL_FAILURE(WaitListed(folder, 1, "after Delete"));
}

// The folder of the session is kept when the list is switched off, over a
// restart, and comes back when the list is switched on; the preview keeps
// its width over restarts to the pixel; a folder named on the command line
// shows its list whatever layout was saved.
TEST_F(Viewer, TheKeptFolderSurvivesLayoutChangesAndRestarts)
{
    const QString kept = FDir.path() + QStringLiteral("/kept");
    const QString named = FDir.path() + QStringLiteral("/named");
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(kept, ShortNames(QStringLiteral("k"), 6)));
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(named, ShortNames(QStringLiteral("n"), 4)));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(kept));
    ASSERT_NO_FATAL_FAILURE(WaitListed(kept, 6, "Go.."));
    // The preview's width as the user left it: its handle dragged, as
    // only a drag sets the width a pane keeps.
    int preview = 0;
    OnGui([&] { preview = Main()->pnInfo()->width(); });
    ASSERT_TRUE(DragWidget([](QWidget *, std::optional<QPoint> &) -> QWidget * { return Main()->pnMain()->handle(1); },
                           QPoint(preview - 327, 0)));
    ASSERT_TRUE(WaitUntil([&] {
        OnGui([&] { preview = Main()->pnInfo()->width(); });
        return qAbs(preview - 327) <= 3;
    }, 5000)) << "preview " << preview;
    const int wanted = preview;

    for (int restart = 0; restart < 3; ++restart) {
        ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
        ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
        ASSERT_TRUE(ListShown());
        ASSERT_NO_FATAL_FAILURE(WaitListed(kept, 6, "restart"));
        OnGui([&] { preview = Main()->pnInfo()->width(); });
        EXPECT_EQ(preview, wanted) << "restart " << restart;
    }

    // The list off, a restart, the list on: the kept folder.
    ASSERT_NO_FATAL_FAILURE(HideList());
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
    ASSERT_FALSE(ListShown());
    SnapshotScreen(QStringLiteral("preview-alone-after-restart"));
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(WaitListed(kept, 6, "list switched on"));
    QString selected;
    OnGui([&] { selected = Main()->ShellTree()->SelectedPath(); });
    EXPECT_EQ(QDir::cleanPath(selected), QDir::cleanPath(kept));
    OnGui([&] { preview = Main()->pnInfo()->width(); });
    EXPECT_EQ(preview, wanted);

    // Saved again at the next quit.
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram()) << VisibleWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(WaitListed(kept, 6, "restart after the list came back"));

    // The preview alone saved, a folder named on the command line.
    ASSERT_NO_FATAL_FAILURE(HideList());
    ASSERT_TRUE(ChooseMenu(QStringLiteral("File"), QStringLiteral("Exit")));
    ASSERT_TRUE(RestartProgram(named)) << VisibleWindows().toStdString();
    EXPECT_TRUE(ListShown());
    ASSERT_NO_FATAL_FAILURE(WaitListed(named, 4, "command line"));
    SnapshotScreen(QStringLiteral("folder-named-on-the-command-line"));
}

// The page setup's custom size (100 x 150 mm) is what the paper button
// shows and what the PDF file's pages measure; the next print starts with
// it and prints on it again.
TEST_F(Viewer, ACustomPaperSizeIsPrintedAndKept)
{
    ASSERT_FALSE(TPrintProperties::PrinterAvailable()) << "this machine has printers";
    const QString folder = FDir.path() + QStringLiteral("/printing");
    ASSERT_NO_FATAL_FAILURE(WriteMailFolder(folder, {QStringLiteral("card.eml")}));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(folder));
    ASSERT_NO_FATAL_FAILURE(WaitListed(folder, 1, "Go.."));
    ASSERT_TRUE(ClickRow(QStringLiteral("card.eml")));

    const auto paperButton = [] {
        QString text;
        OnGui([&] {
            QWidget *active = QApplication::activeWindow();
            if (auto *button = active ? active->findChild<QAbstractButton *>(QStringLiteral("btnPaperSize")) : nullptr)
                text = button->text();
        });
        return text;
    };
    const auto openPrintWindow = [] {
        ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
        ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print preview"), 60000)) << VisibleWindows().toStdString();
        ASSERT_TRUE(WaitUntil([] {
            QWidget *active = QApplication::activeWindow();
            auto *preview = active ? active->findChild<TPrintPreviewFrame *>() : nullptr;
            return preview && preview->View()->PageCount() > 0;
        }, 60000));
    };
    const auto printTo = [this](const QString &File) {
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(QStringLiteral("edtFileName"), File));
        ASSERT_TRUE(ClickButton(QStringLiteral("Print")));
        ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Print preview"), 30000))
            << VisibleWindows().toStdString() << ": " << ActiveWindowTexts().join(u'|').toStdString()
            << SnapshotScreen(QStringLiteral("print-refused")).toStdString();
    };
    // The pages of a PDF file in millimetres.
    const auto pageSize = [](const QString &File) {
        QPdfDocument doc;
        if (doc.load(File) != QPdfDocument::Error::None || doc.pageCount() < 1)
            return QSizeF();
        const QSizeF points = doc.pagePointSize(0);
        return QSizeF(points.width() * 25.4 / 72, points.height() * 25.4 / 72);
    };

    ASSERT_NO_FATAL_FAILURE(openPrintWindow());
    // The PDF file printer has no properties of a printer's own.
    bool properties = true;
    OnGui([&] {
        QWidget *active = QApplication::activeWindow();
        auto *link = active ? active->findChild<QLabel *>(QStringLiteral("lbPrinterProperties")) : nullptr;
        properties = link && link->isVisible();
    });
    EXPECT_FALSE(properties);

    // Page setup: the paper "Custom", 100 x 150 mm, OK.
    ASSERT_TRUE(ClickWidget([](QWidget *Active, std::optional<QPoint> &At) -> QWidget * {
        auto *link = Active->findChild<QLabel *>(QStringLiteral("lbPageSetup"));
        if (link)
            At = QPoint(link->fontMetrics().horizontalAdvance(QStringLiteral("Pa")), link->height() / 2);
        return link;
    }));
    ASSERT_TRUE(WaitUntil([] { return qobject_cast<QPageSetupDialog *>(QApplication::activeWindow()) != nullptr; }))
        << VisibleWindows().toStdString();
    const auto setupWidget = [](const char *Name) {
        return [Name](QWidget *Active, std::optional<QPoint> &) -> QWidget * {
            return Active->findChild<QWidget *>(QLatin1String(Name));
        };
    };
    // Millimetres, in case the locale measures otherwise.
    QString unit;
    OnGui([&] {
        if (auto *combo = QApplication::activeWindow()->findChild<QComboBox *>(QStringLiteral("unitCombo")))
            unit = combo->currentText();
    });
    if (!unit.contains(QStringLiteral("mm"))) {
        ASSERT_TRUE(ClickWidget(setupWidget("unitCombo")));
        ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        ASSERT_TRUE(PressKey(Qt::Key_Home));
        ASSERT_TRUE(PressKey(Qt::Key_Return));
    }
    ASSERT_TRUE(ClickWidget(setupWidget("pageSizeCombo")));
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // The list's own search: typing the name finds the paper.
    ASSERT_TRUE(TypeText(QStringLiteral("Custom")));
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    ASSERT_TRUE(WaitUntil([] {
        auto *combo = QApplication::activeWindow()->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        auto *width = QApplication::activeWindow()->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
        return combo && width && width->isEnabled() && combo->currentText().contains(QStringLiteral("Custom"));
    })) << SnapshotScreen(QStringLiteral("page-setup-not-custom")).toStdString();
    // Each field's number selected, the size typed key by key as a user
    // types (the dialog lays the page out again at every key).
    for (const auto &[field, value] : {std::pair{"pageWidth", "100"}, std::pair{"pageHeight", "150"}}) {
        ASSERT_TRUE(ClickWidget(setupWidget(field)));
        Pause(200);
        ASSERT_TRUE(PressKey(Qt::Key_A, Qt::ControlModifier));
        for (const char digit : std::string(value)) {
            Pause(150);
            ASSERT_TRUE(TypeText(QString(QLatin1Char(digit))));
        }
        Pause(150);
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
    }
    QString typed;
    ASSERT_TRUE(WaitUntil([&] {
        QWidget *active = QApplication::activeWindow();
        auto *width = active ? active->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth")) : nullptr;
        auto *height = active ? active->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight")) : nullptr;
        auto *unitBox = active ? active->findChild<QComboBox *>(QStringLiteral("unitCombo")) : nullptr;
        typed = width && height && unitBox ? width->text() + QStringLiteral(" x ") + height->text() + u' ' + unitBox->currentText()
                                           : QStringLiteral("no page setup");
        return width && height && qAbs(width->value() - 100) < 0.5 && qAbs(height->value() - 150) < 0.5;
    })) << typed.toStdString() << SnapshotScreen(QStringLiteral("page-setup-typed")).toStdString();
    SnapshotScreen(QStringLiteral("page-setup-custom"));
    ASSERT_TRUE(ClickButton(QStringLiteral("OK")));
    ASSERT_TRUE(WaitForActiveWindow(QStringLiteral("Print preview"))) << VisibleWindows().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return paperButton().startsWith(QStringLiteral("Custom")); })) << paperButton().toStdString();
    EXPECT_TRUE(paperButton().contains(QStringLiteral("10 cm x 15 cm"))) << paperButton().toStdString();
    SnapshotScreen(QStringLiteral("print-window-custom-paper"));

    const QString first = FDir.path() + QStringLiteral("/first.pdf");
    ASSERT_NO_FATAL_FAILURE(printTo(first));
    QSizeF size = pageSize(first);
    EXPECT_NEAR(size.width(), 100, 1) << size.width() << " x " << size.height();
    EXPECT_NEAR(size.height(), 150, 1) << size.width() << " x " << size.height();

    // The next print starts with the custom paper and prints on it.
    ASSERT_NO_FATAL_FAILURE(openPrintWindow());
    EXPECT_TRUE(paperButton().startsWith(QStringLiteral("Custom"))) << paperButton().toStdString();
    const QString second = FDir.path() + QStringLiteral("/second.pdf");
    ASSERT_NO_FATAL_FAILURE(printTo(second));
    size = pageSize(second);
    EXPECT_NEAR(size.width(), 100, 1) << size.width() << " x " << size.height();
    EXPECT_NEAR(size.height(), 150, 1) << size.width() << " x " << size.height();

    // The paper back to A4 for the prints that follow: the window closes
    // with its Close button.
    ASSERT_NO_FATAL_FAILURE(openPrintWindow());
    OnGui([] {
        QWidget *active = QApplication::activeWindow();
        if (auto *settings = active ? active->findChild<TPrintSettingsFrame *>() : nullptr)
            for (int i = 0; i < settings->PrinterInfo().Papers.size(); ++i)
                if (settings->PrinterInfo().Papers[i].Name == QLatin1String("A4"))
                    settings->SelectPaper(i);
    });
    ASSERT_TRUE(ClickButton(QStringLiteral("Close")));
    ASSERT_TRUE(WaitForNoWindow(QStringLiteral("Print preview"))) << VisibleWindows().toStdString();
}

} // namespace
