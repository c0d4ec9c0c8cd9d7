// The list as a new user reads it in the window the program opens by
// itself: the columns' texts whole (as drawn, against the room each needs),
// in two folders, with a column widened by hand, and in a small window; the
// first row of a large folder sorted by a detail focused and previewed; Tab
// from the tree to the list and the preview; the filter box that changes
// only when opened; Enter on a row; an empty folder previewing nothing.
#include "E2EProgram.h"

#include "main/BrannocMain.h"
#include "list/FileStore.h"
#include "list/FileView.h"
#include "main/ShellFolderTree.h"
#include "preview/frInfo.h"
#include "list/frListBrowse.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace E2E;

namespace {

// Names and addresses of usual length, as mail programs show them.
const char *const Senders[] = {"Margarethe Oberholzer", "Christopher Lindqvist", "Annabelle Fairweather",
                               "Konstantin Vasquez", "Dorothea Blackwood"};
const char *const Subjects[] = {"Quarterly budget review for the northern region", "Lunch on Friday",
                                "Minutes of the board meeting in March", "Invoice 2041 is overdue",
                                "Holiday schedule and office closures"};

QByteArray UsualMail(int N, const QByteArray &Sender)
{
    const QByteArray to = Senders[(N + 2) % 5];
    const auto address = [](const QByteArray &Name) { return Name.toLower().replace(' ', '.') + "@example.org"; };
    return "From: " + Sender + " <" + address(Sender) + ">\r\nTo: " + to + " <" + address(to) + ">\r\nSubject: "
           + Subjects[N % 5] + "\r\nDate: Tue, 1" + QByteArray::number(N % 10) + " Dec 2026 1" + QByteArray::number(N % 10)
           + ":2" + QByteArray::number(N % 6) + ":00 +0000\r\nMessage-ID: <" + QByteArray::number(N)
           + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello,\r\nbody "
           + QByteArray::number(N) + "\r\n";
}

void WriteUsualFolder(const QString &Folder, int Count)
{
    QDir().mkpath(Folder);
    for (int i = 0; i < Count; ++i)
        WriteTestFile(Folder + QStringLiteral("/mail-%1.eml").arg(i + 1, 3, 10, QLatin1Char('0')),
                      UsualMail(i, Senders[i % 5]));
}

// The list shows Count rows of Folder, every row with its details.
bool Listed(const QString &Folder, int Count)
{
    TListBrowseFrame *list = List();
    if (!list || list->InProcess() || !list->View()->isVisible() || list->View()->NodeCount() != Count
        || !list->Store() || list->Store()->IsUpdating() || !list->UpdateFinished())
        return false;
    return QDir::cleanPath(GetPIDLPath(list->CurrentPIDL())) == QDir::cleanPath(Folder);
}

// What the rows in view show cut of what a reader needs, empty when
// nothing: Date, Sender and To whole, the subject's first two words.
QString CutCells(bool InView)
{
    QString fault;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        const int date = view->ColByName(QStringLiteral("Date"));
        const int sender = view->ColByName(QStringLiteral("Sender"));
        const int to = view->ColByName(QStringLiteral("RecipientTo"));
        const int subject = view->ColByName(QStringLiteral("Subject"));
        const int rows = view->Model()->rowCount();
        int checked = 0;
        for (int row = 0; row < rows; ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            if (rect.top() >= view->viewport()->height())
                break;
            const int node = view->RowNode(row);
            for (int column : {date, sender, to}) {
                const QString text = view->CellText(node, column);
                const QString shown = view->ShownText(row, column);
                if (text.isEmpty() || shown != text)
                    fault += QStringLiteral("row %1 column %2 shows \"%3\" of \"%4\" in %5 px; ")
                                 .arg(row)
                                 .arg(view->model()->headerData(column, Qt::Horizontal).toString(), shown, text)
                                 .arg(view->columnWidth(column));
            }
            const QString text = view->CellText(node, subject);
            const QString words = text.section(u' ', 0, 1);
            if (!view->ShownText(row, subject).startsWith(words))
                fault += QStringLiteral("row %1 subject shows \"%2\" of \"%3\"; ").arg(row).arg(view->ShownText(row, subject), text);
            ++checked;
        }
        // In view, not behind the scroll bar.
        if (!InView)
            return;
        const int pane = view->viewport()->width();
        for (int column : {date, sender, to})
            if (view->header()->sectionViewportPosition(column) + view->columnWidth(column) > pane)
                fault += QStringLiteral("column %1 runs past the pane's %2 px; ")
                             .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                             .arg(pane);
        QFont bold = view->font();
        bold.setBold(true);
        const int words = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Quarterly budget"));
        if (view->header()->sectionViewportPosition(subject) + 4 + words > pane) {
            fault += QStringLiteral("the subject's first words run past the pane's %1 px (widths:").arg(pane);
            for (int c = 0; c < view->Model()->columnCount(); ++c)
                if (!view->isColumnHidden(c))
                    fault += QStringLiteral(" %1 %2%3").arg(view->model()->headerData(c, Qt::Horizontal).toString())
                                 .arg(view->columnWidth(c))
                                 .arg(view->IsWidthByHand(c) ? QStringLiteral(" by hand") : QString());
            fault += QStringLiteral("); ");
        }
        if (checked == 0)
            fault = QStringLiteral("no row in view");
    });
    return fault;
}

QString FocusWidgetName()
{
    QString name;
    OnGui([&] {
        QWidget *w = QApplication::focusWidget();
        if (!w)
            name = QStringLiteral("<none>");
        else if (Main()->ShellTree() && (w == Main()->ShellTree() || Main()->ShellTree()->isAncestorOf(w)))
            name = QStringLiteral("tree");
        else if (List() && w == List()->View())
            name = QStringLiteral("list");
        else if (w->objectName() == QLatin1String("edSearch"))
            name = QStringLiteral("search");
        else if (w->objectName() == QLatin1String("edFilter"))
            name = QStringLiteral("filter");
        else if (Main()->InfoFrame() && Main()->InfoFrame()->isAncestorOf(w))
            name = QStringLiteral("preview");
        else
            name = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    });
    return name;
}

// A click on the header of the list's column of Field.
bool ClickHeader(const QString &Field)
{
    return ClickWidget([Field](QWidget *, std::optional<QPoint> &At) -> QWidget * {
        TFileViewTree *view = List()->View();
        const int column = view->ColByName(Field);
        view->scrollTo(view->model()->index(0, column));
        At = QPoint(view->header()->sectionViewportPosition(column) + 12, view->header()->height() / 2);
        return view->header()->viewport();
    });
}

class ListReading : public TProgramTest
{
protected:
    void WaitListed(const QString &Folder, int Count, int LimitMs = 60000)
    {
        ASSERT_TRUE(WaitUntil([&] { return Listed(Folder, Count); }, LimitMs))
            << "the list did not show " << Folder.toStdString() << " with its details; "
            << SnapshotScreen(QStringLiteral("not-listed")).toStdString();
    }

    // InView: the cells in view as well, none behind the scroll bar.
    void ExpectReadable(const char *Where, bool InView = true)
    {
        // The fit follows the details: given a moment after the last.
        QString fault;
        const bool whole = WaitUntil([&] { return (fault = CutCells(InView)).isEmpty(); }, 5000);
        EXPECT_TRUE(whole) << Where << ": " << fault.toStdString()
                           << SnapshotScreen(QStringLiteral("cut-") + QString::fromLatin1(Where)).toStdString();
    }
};

// In the window the program opens by itself a reader reads each row's
// date, sender and recipient whole and its subject's first words, in every
// folder; a column widened by hand leaves the others readable (the row
// runs on behind the scroll bar); a small window keeps its toolbar's
// buttons apart and the list usable.
TEST_F(ListReading, TheDefaultWindowShowsWholeCells)
{
    const QString inbox = FDir.path() + QStringLiteral("/Inbox");
    const QString projects = FDir.path() + QStringLiteral("/Projects");
    ASSERT_NO_FATAL_FAILURE(WriteUsualFolder(inbox, 30));
    ASSERT_NO_FATAL_FAILURE(WriteUsualFolder(projects, 12));
    ASSERT_NO_FATAL_FAILURE(StartAfresh());
    QSize size, screen;
    OnGui([&] {
        size = Main()->size();
        screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    });
    EXPECT_NEAR(size.width(), screen.width() * 4 / 5, 40);

    ASSERT_NO_FATAL_FAILURE(GoTo(inbox));
    ASSERT_NO_FATAL_FAILURE(WaitListed(inbox, 30));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable("inbox"));
    const auto previewing = [](const QString &Folder) {
        return WaitUntil([Folder] { return Main()->InfoFrame() && Main()->InfoFrame()->FileName().startsWith(Folder); });
    };
    EXPECT_TRUE(previewing(inbox));
    SnapshotScreen(QStringLiteral("default-window-inbox"));
    ASSERT_TRUE(ClickTreeFolder(projects));
    ASSERT_NO_FATAL_FAILURE(WaitListed(projects, 12));
    ASSERT_NO_FATAL_FAILURE(ExpectReadable("projects"));
    EXPECT_TRUE(previewing(projects));
    SnapshotScreen(QStringLiteral("default-window-projects"));

    // The name column widened by hand far past the pane.
    OnGui([] {
        TFileViewTree *view = List()->View();
        view->header()->resizeSection(view->MainColumn(), view->viewport()->width()); // as a drag of its edge ends
    });
    ASSERT_NO_FATAL_FAILURE(GoTo(inbox));
    ASSERT_NO_FATAL_FAILURE(WaitListed(inbox, 30));
    // The others keep their readable widths: the row runs on behind the
    // scroll bar.
    ASSERT_NO_FATAL_FAILURE(ExpectReadable("hand-widened name", false));
    OnGui([] {
        TFileViewTree *view = List()->View();
        view->SetWidthByHand(view->MainColumn(), false);
        view->FitColumns();
    });

    // A small window: the toolbar's buttons apart, the list usable.
    OnGui([] {
        Main()->setWindowState(Main()->windowState() & ~Qt::WindowMaximized);
        Main()->resize(800, 600);
    });
    ASSERT_TRUE(WaitUntil([] { return Main()->width() == 800; }));
    Pause(300);
    QString overlap;
    int listWidth = 0, window = 0;
    OnGui([&] {
        QList<QWidget *> buttons;
        for (QToolButton *b : Main()->findChildren<QToolButton *>())
            if (b->isVisible() && qobject_cast<QToolBar *>(b->parentWidget()) && b->window() == Main()
                && b->mapTo(Main(), QPoint()).y() < Main()->height() / 4)
                buttons << b;
        for (int i = 0; i < buttons.size(); ++i)
            for (int j = i + 1; j < buttons.size(); ++j) {
                const QRect a(buttons[i]->mapTo(Main(), QPoint()), buttons[i]->size());
                const QRect b(buttons[j]->mapTo(Main(), QPoint()), buttons[j]->size());
                const auto name = [](QWidget *W, const QRect &R) {
                    return QStringLiteral("\"%1\" (%2) at %3,%4 %5x%6")
                        .arg(static_cast<QToolButton *>(W)->text(), W->objectName())
                        .arg(R.x())
                        .arg(R.y())
                        .arg(R.width())
                        .arg(R.height());
                };
                if (a.intersects(b))
                    overlap += name(buttons[i], a) + QStringLiteral(" and ") + name(buttons[j], b) + QStringLiteral("; ");
            }
        listWidth = List()->View()->viewport()->width();
        window = Main()->width();
    });
    EXPECT_TRUE(overlap.isEmpty()) << "buttons drawn over each other: " << overlap.toStdString();
    EXPECT_GE(listWidth, window / 2) << "the list keeps " << listWidth << " px of " << window;
    SnapshotScreen(QStringLiteral("window-800x600"));
    OnGui([size] { Main()->resize(size); });
    ASSERT_TRUE(WaitUntil([size] { return Main()->size() == size; }));
}

// A new folder of 20,000 mails opened with the list sorted by the sender,
// which only the details bring, focuses and previews the first row as
// sorted, not the first file of the folder's order.
TEST_F(ListReading, ALargeFolderSortedBySenderFocusesTheFirstSortedRow)
{
    const QString small = FDir.path() + QStringLiteral("/small");
    const QString big = FDir.path() + QStringLiteral("/big");
    ASSERT_NO_FATAL_FAILURE(WriteUsualFolder(small, 5));
    QDir().mkpath(big);
    constexpr int count = 20000;
    // The sender's key runs from the middle of the folder's order: the
    // first sorted row is the 10,001st file.
    for (int i = 0; i < count; ++i) {
        const QByteArray sender = "Sender " + QByteArray::number((i + count / 2) % count).rightJustified(5, '0');
        WriteTestFile(big + QStringLiteral("/m%1.eml").arg(i + 1, 5, 10, QLatin1Char('0')), UsualMail(i, sender));
    }
    const QString first = big + QStringLiteral("/m10001.eml");
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(small));
    ASSERT_NO_FATAL_FAILURE(WaitListed(small, 5));
    ASSERT_TRUE(ClickHeader(QStringLiteral("Sender")));
    ASSERT_TRUE(WaitUntil([] { return List()->View()->SortField() == QLatin1String("Sender"); }));

    ASSERT_NO_FATAL_FAILURE(GoTo(big));
    // What the preview shows while the folder fills: the mail of the
    // folder before or none, then the first sorted row once it is known,
    // nothing in between (no row that is first for a moment).
    QStringList shown;
    const bool listedWhole = WaitUntil([&] {
        const QString now = Main()->InfoFrame() ? Main()->InfoFrame()->FileName() : QString();
        if (shown.isEmpty() || shown.last() != now)
            shown << now;
        return Listed(big, count);
    }, 400000);
    ASSERT_TRUE(listedWhole) << "the list did not show " << big.toStdString();
    QStringList sequence;
    for (const QString &file : shown)
        if (file.startsWith(big))
            sequence << QFileInfo(file).fileName();
    EXPECT_LE(sequence.size(), 1) << "the preview showed in turn: " << sequence.join(QStringLiteral(", ")).toStdString();
    if (!sequence.isEmpty()) {
        EXPECT_EQ(sequence.first().toStdString(), "m10001.eml");
    }
    QString listed, previewed;
    int row = -1;
    const bool focused = WaitUntil([&] {
        OnGui([&] {
            TFileViewTree *view = List()->View();
            const int node = view->FocusedNode();
            row = view->NodeRow(node);
            listed = view->NodeRecNo(node) > 0 ? List()->Store()->Data()->Cell(view->NodeRecNo(node), List()->Store()->fieldFilePath()->Index()).toString()
                                               : QString();
            previewed = Main()->InfoFrame() ? Main()->InfoFrame()->FileName() : QString();
        });
        return row == 0 && listed == first && previewed == first;
    }, 10000);
    EXPECT_TRUE(focused) << "row " << row << " focused (" << listed.toStdString() << "), " << previewed.toStdString()
                         << " previewed; " << SnapshotScreen(QStringLiteral("large-sorted")).toStdString();
    OnGui([] { List()->View()->SetSortColumn(List()->View()->MainColumn(), Qt::AscendingOrder); });
}

// Tab and Shift+Tab go tree, filter box, search box, list, the preview's
// body and round to the tree (a mail without attachment links gives the
// preview no other stop);
// the filter box changes only from its opened list; Enter on a row opens
// it as a double click does.
TEST_F(ListReading, TabGoesFromTheTreeToTheListAndEnterOpensARow)
{
    const QString folder = FDir.path() + QStringLiteral("/keys");
    ASSERT_NO_FATAL_FAILURE(WriteUsualFolder(folder, 4));
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(folder));
    ASSERT_NO_FATAL_FAILURE(WaitListed(folder, 4));
    ASSERT_TRUE(ClickTreeFolder(folder));
    ASSERT_TRUE(WaitUntil([] { return FocusWidgetName() == QLatin1String("tree"); })) << FocusWidgetName().toStdString();
    // Wait for the preview to have something to take the focus.
    ASSERT_TRUE(WaitUntil([] { return Main()->InfoFrame() && !Main()->InfoFrame()->FileName().isEmpty(); }));

    for (const char *expected : {"filter", "search", "list", "preview", "tree"}) {
        ASSERT_TRUE(PressKey(Qt::Key_Tab));
        EXPECT_TRUE(WaitUntil([&] { return FocusWidgetName() == QLatin1String(expected); }, 3000))
            << "Tab: " << expected << " expected, " << FocusWidgetName().toStdString() << " has the focus";
    }
    for (const char *expected : {"preview", "list", "search", "filter", "tree"}) {
        ASSERT_TRUE(PressKey(Qt::Key_Backtab, Qt::ShiftModifier));
        EXPECT_TRUE(WaitUntil([&] { return FocusWidgetName() == QLatin1String(expected); }, 3000))
            << "Shift+Tab: " << expected << " expected, " << FocusWidgetName().toStdString() << " has the focus";
    }

    // Down on the closed filter box opens it; the filter stays.
    QString before;
    OnGui([&] {
        auto *combo = Main()->findChild<QComboBox *>(QStringLiteral("edFilter"));
        before = combo->currentText();
        combo->setFocus(Qt::OtherFocusReason);
    });
    ASSERT_TRUE(PressKey(Qt::Key_Down));
    EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000)) << "the list did not open";
    QString after;
    OnGui([&] { after = Main()->findChild<QComboBox *>(QStringLiteral("edFilter"))->currentText(); });
    EXPECT_EQ(after.toStdString(), before.toStdString());
    ASSERT_TRUE(PressKey(Qt::Key_Escape));
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    OnGui([&] { after = Main()->findChild<QComboBox *>(QStringLiteral("edFilter"))->currentText(); });
    EXPECT_EQ(after.toStdString(), before.toStdString());

    // Enter on the focused row opens its file.
    OnGui([] { List()->View()->setFocus(Qt::TabFocusReason); });
    ASSERT_TRUE(WaitUntil([] { return FocusWidgetName() == QLatin1String("list"); }));
    QString file;
    OnGui([&] {
        TFileViewTree *view = List()->View();
        const int node = view->FocusedNode();
        if (view->NodeRecNo(node) > 0)
            file = List()->Store()->Data()->Cell(view->NodeRecNo(node), List()->Store()->fieldFilePath()->Index()).toString();
    });
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(PressKey(Qt::Key_Return));
    EXPECT_TRUE(WaitUntil([&] { return WasOpened(file); }, 5000)) << "opened: " << OpenedFiles().join(u' ').toStdString();
}

// A folder with nothing to list previews nothing: the last folder's mail
// is gone from the preview.
TEST_F(ListReading, AnEmptyFolderEmptiesThePreview)
{
    const QString mails = FDir.path() + QStringLiteral("/mails");
    const QString empty = FDir.path() + QStringLiteral("/empty");
    ASSERT_NO_FATAL_FAILURE(WriteUsualFolder(mails, 3));
    QDir().mkpath(empty);
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_NO_FATAL_FAILURE(GoTo(mails));
    ASSERT_NO_FATAL_FAILURE(WaitListed(mails, 3));
    ASSERT_TRUE(WaitUntil([&] { return Main()->InfoFrame() && Main()->InfoFrame()->FileName().startsWith(mails); }));
    ASSERT_TRUE(ClickTreeFolder(empty));
    ASSERT_NO_FATAL_FAILURE(WaitListed(empty, 0));
    QString previewed;
    EXPECT_TRUE(WaitUntil([&] {
        OnGui([&] { previewed = Main()->InfoFrame()->FileName(); });
        return previewed.isEmpty();
    }, 5000)) << previewed.toStdString() << " still previewed";
}

} // namespace
