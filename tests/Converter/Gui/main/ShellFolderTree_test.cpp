#include "main/ShellFolderTree.h"

#include "FileNameBytes.h"
#include "framework/GuiSkin.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "FolderTreeNames.h"
#include "RawNameFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

void SetFolderTime(const QString &Path, const QDateTime &Time)
{
    const timespec times[2] = {{time_t(Time.toSecsSinceEpoch()), 0}, {time_t(Time.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0);
}

// The names of a folder's rows in the tree, sorted.
QStringList ChildNames(TShellFolderTree &Tree, const QString &Folder)
{
    QStringList names;
    const QModelIndex parent = Tree.Model()->index(Folder);
    for (int r = 0; r < Tree.Model()->rowCount(parent); ++r)
        names << Tree.Model()->fileName(Tree.Model()->index(r, 0, parent));
    names.sort();
    return names;
}

} // namespace

TEST(ShellFolderTree, FoldersChangedInTheLastThreeDaysAreBoldAndColoured)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("new")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("old")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("edge")));
    const QDateTime now = QDateTime::currentDateTime();
    SetFolderTime(root + QStringLiteral("/old"), now.addDays(-10));
    SetFolderTime(root + QStringLiteral("/edge"), now.addSecs(-TFolderTreeModel::RecentSeconds - 60));
    SetFolderTime(root + QStringLiteral("/new"), now.addSecs(-3600));

    TShellFolderTree tree;
    tree.resize(300, 400);
    tree.show();
    ASSERT_TRUE(tree.BrowseTo(root));
    TFolderTreeModel *model = tree.Model();
    // The model reads the folder's details in the background.
    tree.expand(model->index(root));
    ASSERT_TRUE(WaitUntil([&] {
        const QModelIndex parent = model->index(root);
        if (model->rowCount(parent) != 3)
            return false;
        for (int row = 0; row < 3; ++row)
            if (!model->lastModified(model->index(row, 0, parent)).isValid())
                return false;
        return true;
    }));
    const QModelIndex fresh = model->index(root + QStringLiteral("/new"));
    EXPECT_TRUE(model->IsRecent(fresh));
    EXPECT_FALSE(model->IsRecent(model->index(root + QStringLiteral("/old"))));
    EXPECT_FALSE(model->IsRecent(model->index(root + QStringLiteral("/edge"))));
    EXPECT_TRUE(model->data(fresh, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model->data(fresh, Qt::ForegroundRole).value<QColor>(),
              CurrentGuiSkin().Color(QStringLiteral("FolderTreeRecent")));
    EXPECT_FALSE(model->data(model->index(root + QStringLiteral("/old")), Qt::FontRole).value<QFont>().bold());
    // A volume's root is never bold, however new.
    EXPECT_FALSE(model->IsRecent(model->index(QDir::rootPath())));
    Snapshot(&tree, "recent");
}

TEST(ShellFolderTree, BrowsesToNonAsciiAndLinkedFoldersAndHiddenOnesOnRequest)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    const QString named = dir.path() + QStringLiteral("/Почта €/日本");
    const QString hidden = dir.path() + QStringLiteral("/.hidden/inner");
    ASSERT_TRUE(QDir().mkpath(named));
    ASSERT_TRUE(QDir().mkpath(hidden));
    ASSERT_TRUE(QFile::link(named, dir.path() + QStringLiteral("/link")));

    TShellFolderTree tree;
    int changes = 0;
    QString changed;
    tree.SetOnChange([&](const QString &Path) {
        ++changes;
        changed = Path;
    });
    ASSERT_TRUE(tree.BrowseTo(named));
    EXPECT_EQ(tree.SelectedPath(), named);
    ASSERT_TRUE(WaitUntil([&] { return changes == 1; }));
    EXPECT_EQ(changed, named);

    // A symbolic link to a folder is listed and browsed like a folder.
    EXPECT_TRUE(tree.BrowseTo(dir.path() + QStringLiteral("/link")));
    EXPECT_TRUE(tree.Model()->isDir(tree.currentIndex()));

    EXPECT_FALSE(tree.BrowseTo(hidden));
    EXPECT_FALSE(tree.BrowseTo(dir.path() + QStringLiteral("/missing")));
    // Hidden folders are not rows of the tree, as in file managers.
    const auto rows = [&] { return ChildNames(tree, dir.path()); };
    ASSERT_TRUE(WaitUntil([&] { return rows().size() >= 2; }));
    QTest::qWait(200);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("link"), QString::fromUtf8("Почта €")}));
    tree.SetShowHidden(true);
    EXPECT_TRUE(tree.BrowseTo(hidden));
    EXPECT_EQ(tree.SelectedPath(), hidden);

    tree.SetOnChange({});
    tree.FocusFirst();
    EXPECT_EQ(tree.SelectedPath(), QDir::homePath());
}

TEST(ShellFolderTree, PathsAreCutAtTheEndOfACharacter)
{
    struct TCase
    {
        QString Path;
        int Bytes;
        QString Kept;
    };
    const QString e = QStringLiteral("é");         // 2 bytes
    const QString euro = QStringLiteral("€");      // 3 bytes
    const QString face = QStringLiteral("\U0001F600"); // 4 bytes
    for (const TCase &c : {TCase{QStringLiteral("/short"), 1024, QStringLiteral("/short")},
                           TCase{QStringLiteral("/abcd"), 3, QStringLiteral("/ab")},
                           TCase{u'/' + e + e, 4, u'/' + e},
                           TCase{u'/' + euro, 3, QStringLiteral("/")},
                           TCase{u'/' + euro, 4, u'/' + euro},
                           TCase{u'/' + face + u'x', 4, QStringLiteral("/")},
                           TCase{u'/' + face + u'x', 5, u'/' + face}}) {
        const QString kept = CutToUtf8Bytes(c.Path, c.Bytes);
        EXPECT_EQ(kept, c.Kept) << c.Bytes;
        EXPECT_LE(kept.toUtf8().size(), c.Bytes);
    }
}

// ZIP archives are rows of the tree beside the folders (they open as
// folders); other files are not. Browsing to an archive focuses it.
// The folders a user clicks next read by name in a pane as narrow as the
// main window's least, however deep the open folder lies: its children
// (once it is opened) and its siblings whole where the pane has room, else
// cut keeping what tells them apart ("Accounts payable" beside "Accounts
// receivable"), each starting inside the pane. In a wide pane all read
// whole.
TEST(ShellFolderTree, TheOpenFoldersChildrenAndSiblingsReadByName)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    const QString mail = dir.path() + QStringLiteral("/home/user/Mail");
    const QString inbox = mail + QStringLiteral("/Inbox");
    for (const char *name : {"Accounts payable", "Accounts receivable", "Archive 2023", "Archive 2024"})
        ASSERT_TRUE(QDir().mkpath(inbox + u'/' + QLatin1String(name) + QStringLiteral("/Clients")));
    ASSERT_TRUE(QDir().mkpath(mail + QStringLiteral("/Sent")));
    const QString archive = inbox + QStringLiteral("/Archive 2024");

    for (const int width : {140, 400}) {
        SCOPED_TRACE(width);
        TShellFolderTree tree;
        tree.resize(width, 400);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        ASSERT_TRUE(tree.BrowseTo(inbox));
        tree.expand(tree.currentIndex());
        QString faults;
        QStringList shown;
        const auto readable = [&](const QStringList &Folders) {
            return WaitUntil([&] {
                shown.clear();
                return (faults = FolderRowFaults(tree, Folders, &shown)).isEmpty();
            });
        };
        EXPECT_TRUE(readable({inbox, mail})) << faults.toStdString() << " | " << shown.join(u'|').toStdString();
        // The narrow pane cannot hold every name whole (the case above is
        // one of cut names).
        const auto cut = [&shown] {
            return std::count_if(shown.begin(), shown.end(), [](const QString &Row) { return Row.contains(QChar(0x2026)); });
        };
        EXPECT_EQ(cut() > 0, width == 140) << shown.join(u'|').toStdString();
        Snapshot(&tree, QStringLiteral("children-%1").arg(width));

        // One of them opened: its siblings, and its children once shown.
        ASSERT_TRUE(tree.BrowseTo(archive));
        EXPECT_TRUE(readable({inbox})) << faults.toStdString() << " | " << shown.join(u'|').toStdString();
        tree.expand(tree.currentIndex());
        EXPECT_TRUE(readable({inbox, archive})) << faults.toStdString() << " | " << shown.join(u'|').toStdString();
        Snapshot(&tree, QStringLiteral("siblings-%1").arg(width));
        // Left closes it again, however far the tree is scrolled sideways.
        QTest::keyClick(&tree, Qt::Key_Left);
        EXPECT_EQ(tree.SelectedPath().toStdString(), archive.toStdString());
        EXPECT_FALSE(tree.isExpanded(tree.currentIndex()));
    }
}

TEST(ShellFolderTree, ZipArchivesAreListedAndBrowsedToLikeFolders)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    ASSERT_TRUE(WriteTestZip(dir.path() + QStringLiteral("/Mail.ZIP"), {{"a.eml", "x"}}));
    ASSERT_FALSE(WriteTestFile(dir.path() + QStringLiteral("/note.eml"), "x").isEmpty());
    ASSERT_FALSE(WriteTestFile(dir.path() + QStringLiteral("/zip.txt"), "x").isEmpty());

    TShellFolderTree tree;
    tree.resize(300, 400);
    tree.show();
    ASSERT_TRUE(tree.BrowseTo(dir.path()));
    tree.expand(tree.Model()->index(dir.path()));
    const auto rows = [&] { return ChildNames(tree, dir.path()); };
    ASSERT_TRUE(WaitUntil([&] { return rows().size() >= 2; }));
    QTest::qWait(200);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Mail.ZIP"), QStringLiteral("folder")}));
    ASSERT_TRUE(tree.BrowseTo(dir.path() + QStringLiteral("/Mail.ZIP")));
    EXPECT_EQ(tree.SelectedPath(), dir.path() + QStringLiteral("/Mail.ZIP"));
    EXPECT_TRUE(tree.IsArchiveNode(tree.currentIndex()));
    EXPECT_FALSE(tree.BrowseTo(dir.path() + QStringLiteral("/note.eml")));
}

// A folder whose name is no UTF-8 is a row of its own beside its U+FFFD
// look-alike, shown with the raw byte spelt out; its path keeps the bytes,
// so a click on it reports the folder itself and its own folders open.
// Folders made or removed by another program come and go.
TEST(ShellFolderTree, FoldersNamedByBytesThatAreNoUtf8AreRowsOfTheirOwnAndOpen)
{
    TGuiTestServices services;
    QTemporaryDir dir;
    const QByteArray raw = RawPath(dir.path(), "caf\xe9");
    const QByteArray lookAlike = RawPath(dir.path(), "caf\xef\xbf\xbd");
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(lookAlike.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((raw + "/inner\xff").constData(), 0755), 0);
    ASSERT_TRUE(WriteRawFile(raw + "/n\xe9.eml", "x"));
    const auto cleanUp = qScopeGuard([&] { RemoveRawTree(QFile::encodeName(dir.path())); });

    TShellFolderTree tree;
    tree.resize(300, 400);
    tree.show();
    QStringList changed;
    tree.SetOnChange([&](const QString &Path) { changed << Path; });
    ASSERT_TRUE(tree.BrowseTo(dir.path()));
    TFolderTreeModel *model = tree.Model();
    const QModelIndex parent = model->index(dir.path());
    tree.expand(parent);
    ASSERT_EQ(model->rowCount(parent), 2);
    QMap<QString, QByteArray> shown; // the row's text -> its path's bytes
    for (int row = 0; row < 2; ++row) {
        const QModelIndex child = model->index(row, 0, parent);
        shown.insert(child.data().toString(), EncodeFileName(model->filePath(child)));
    }
    EXPECT_EQ(shown, (QMap<QString, QByteArray>{{QStringLiteral("caf\\xE9"), raw}, {QStringLiteral("caf\uFFFD"), lookAlike}}));

    // A click on the raw row reports its own path.
    const QModelIndex rawRow = model->index(DecodeFileName(raw));
    ASSERT_TRUE(rawRow.isValid());
    tree.scrollTo(rawRow);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(rawRow).center());
    ASSERT_TRUE(WaitUntil([&] { return !changed.isEmpty() && EncodeFileName(changed.last()) == raw; }));
    EXPECT_EQ(EncodeFileName(tree.SelectedPath()), raw);
    // Its own folder opens; files are no rows.
    tree.expand(rawRow);
    ASSERT_EQ(model->rowCount(rawRow), 1);
    EXPECT_EQ(model->index(0, 0, rawRow).data().toString(), QStringLiteral("inner\\xFF"));
    ASSERT_TRUE(tree.BrowseTo(DecodeFileName(raw + "/inner\xff")));
    EXPECT_EQ(EncodeFileName(tree.SelectedPath()), raw + "/inner\xff");
    EXPECT_FALSE(tree.BrowseTo(DecodeFileName(raw + "/n\xe9.eml")));

    // Made and removed by another program.
    const QByteArray made = RawPath(dir.path(), "new\xe0");
    ASSERT_EQ(::mkdir(made.constData(), 0755), 0);
    ASSERT_TRUE(WaitUntil([&] { return model->rowCount(parent) == 3; }));
    EXPECT_TRUE(model->index(DecodeFileName(made)).isValid());
    ASSERT_EQ(::rmdir(lookAlike.constData()), 0);
    ASSERT_TRUE(WaitUntil([&] { return model->rowCount(parent) == 2; }));
    EXPECT_TRUE(tree.currentIndex().isValid());
    EXPECT_EQ(EncodeFileName(tree.SelectedPath()), raw + "/inner\xff");
    Snapshot(&tree, "raw-names");
}
