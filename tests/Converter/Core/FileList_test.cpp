/*
 * Tests a file list that can keep its paths relative to a common base and still give them back
 * whole. FindBasePath and SetBasePath only move text between the base and the entries; lookups and
 * GetStringList(true) work with the full paths throughout. Entries may also carry named data,
 * released when the entry or its data goes, and temporary files, deleted when the list itself is
 * destroyed. GetRealPath turns an entry into an IFile, where the file to read can differ from the
 * name to show. Tests with virtual entries call RegisterFileList before they attach data.
 */
#include "FileList.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A fatal assertion needs a void function and leaves only this helper, so the calling test carries
// on after a failure.
void Touch(const QString &path)
{
    ASSERT_FALSE(WriteTestFile(path, QByteArray()).isEmpty());
}
}

TEST(TFileList, FindBasePathCases)
{
    // The base is the longest run of whole folders shared by all files, compared with case:
    // "/data/Mail/" and "/data/mail/" share only "/data/". Different drives share nothing, so the
    // entries stay whole. Backslashes are kept as given.
    struct Case
    {
        QStringList files;
        QString base;
        QStringList stored;
    } cases[] = {
        {{"/m/in/a.eml", "/m/in/b.eml"}, "/m/in/", {"a.eml", "b.eml"}},
        {{"C:\\Mail\\In\\a.eml", "C:\\Mail\\Out\\b.eml"}, "C:\\Mail\\", {"In\\a.eml", "Out\\b.eml"}},
        {{"C:\\x\\a.eml", "D:\\x\\b.eml"}, "", {"C:\\x\\a.eml", "D:\\x\\b.eml"}},
        {{"/A/B/b.eml", "/A/a.eml"}, "/A/", {"B/b.eml", "a.eml"}},
        {{"/A/a.eml", "/A/B/b.eml"}, "/A/", {"a.eml", "B/b.eml"}},
        {{"/data/Mail/a.eml", "/data/mail/b.eml"}, "/data/", {"Mail/a.eml", "mail/b.eml"}},
        {{"/x/a.eml", "/y/b.eml"}, "/", {"x/a.eml", "y/b.eml"}},
    };
    for (const Case &c : cases) {
        TFileList list;
        int changes = 0;
        // Hooked up before the files go in, so the single change expected below covers both Add
        // calls and FindBasePath together.
        list.OnChange = [&changes] { ++changes; };
        for (const QString &f : c.files)
            list.Add(f);
        list.FindBasePath();
        EXPECT_EQ(list.BasePath(), c.base) << c.files.join(u' ').toStdString();
        EXPECT_EQ(list.GetStringList(false), c.stored);
        EXPECT_EQ(list.GetStringList(true), c.files);
        EXPECT_EQ(changes, 1);
    }
}

TEST(TFileList, SetBasePathKeepsOutsideFoldersWhole)
{
    TFileList list;
    list.Add(QStringLiteral("/data/in/a.eml"));
    list.Add(QStringLiteral("/other/b.eml"));
    // The missing end separator is added. Without it the entry would be cut to "/in/a.eml" and
    // look like a full path.
    list.SetBasePath(QStringLiteral("/data"));
    EXPECT_EQ(list.BasePath(), QStringLiteral("/data/"));
    EXPECT_EQ(list.GetFile(0), QStringLiteral("in/a.eml"));
    EXPECT_EQ(list.GetPath(1), QStringLiteral("/other/b.eml"));
    // The old base must be put back in front of its entries before the new one is cut off, or
    // "in/a.eml" would lose its "/data/".
    list.SetBasePath(QStringLiteral("/other/"));
    EXPECT_EQ(list.GetFile(0), QStringLiteral("/data/in/a.eml"));
    EXPECT_EQ(list.GetFile(1), QStringLiteral("b.eml"));
    EXPECT_EQ(list.GetPath(1), QStringLiteral("/other/b.eml"));
    list.RemoveBasePath();
    EXPECT_EQ(list.GetStringList(false), (QStringList{"/data/in/a.eml", "/other/b.eml"}));
}

TEST(TFileList, IndexOfComparesPathsWithCaseAndSearchSeesOldState)
{
    TFileList list;
    list.Add(QStringLiteral("/data/in/a.eml"));
    list.Add(QStringLiteral("/data/in/A.eml"));
    list.Add(QStringLiteral("/data/x/b.eml"));
    // The two entries differ only in case and are distinct files here, so the second index must
    // come back.
    EXPECT_EQ(list.IndexOF(QStringLiteral("/data/in/A.eml")), 1);
    EXPECT_EQ(list.IndexOF(QStringLiteral("/data/IN/a.eml")), -1);
    list.SetBasePath(QStringLiteral("/data/"));
    EXPECT_EQ(list.IndexOF(QStringLiteral("/data/x/b.eml")), 2);
    // This path has the same tail "x/b.eml" as the stored entry; comparing the relative part
    // without the base would find it wrongly.
    EXPECT_EQ(list.IndexOF(QStringLiteral("/elsewhere/x/b.eml")), -1);

    // The search keeps the positions from the moment it was built. After the removal it still
    // answers 0, although that index now holds "A.eml", so build a new one once the list has
    // changed.
    TFileListSearch search(list);
    EXPECT_EQ(search.IndexOf(QStringLiteral("/data/in/a.eml")), 0);
    list.Remove(QStringLiteral("/data/in/a.eml"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(search.IndexOf(QStringLiteral("/data/in/a.eml")), 0);
    EXPECT_EQ(search.IndexOf(QStringLiteral("/nothing")), -1);
}

TEST(TFileList, ExtensionsIgnoreCase)
{
    TFileList list;
    list.Add(QStringLiteral("/a/Mail.EML"));
    list.Add(QStringLiteral("/a.msg/noext"));
    // One match in the list is enough: no entry is a pdf, but "Mail.EML" is an eml.
    EXPECT_TRUE(list.ExtensionExists(QStringLiteral("pdf;eml")));
    EXPECT_TRUE(list.ExtensionExists(QStringLiteral(".Eml")));
    EXPECT_FALSE(list.ExtensionExists(QStringLiteral("msg")));
}

TEST(TFileList, SortMoveAndAssign)
{
    TFileList list;
    // The repeated "b" checks that sorting keeps duplicates, and "d" gets another folder so that
    // sorting by full path would give a different order.
    const QStringList names{"e", "b", "d", "a", "c", "b"};
    for (const QString &n : names)
        list.Add((n == u"d" ? QStringLiteral("/y/") : QStringLiteral("/x/")) + n);
    // The comparison gets the list and two indexes rather than two strings, so it can sort by
    // anything an entry holds. The sign of the result gives the order.
    list.Sort([](TFileList &l, int i, int j) {
        return int32_t(QFileInfo(l.GetFile(i)).fileName().compare(QFileInfo(l.GetFile(j)).fileName()));
    });
    EXPECT_EQ(list.GetStringList(true), (QStringList{"/x/a", "/x/b", "/x/b", "/x/c", "/y/d", "/x/e"}));

    // The target is the index after the move: with six entries, 5 is the last place and the others
    // shift down by one.
    list.Move(0, 5);
    EXPECT_EQ(list.GetFile(5), QStringLiteral("/x/a"));
    list.Move(0, 6); // out of range: nothing
    list.Move(-1, 2);
    EXPECT_EQ(list.GetFile(0), QStringLiteral("/x/b"));

    // The entries lie in "/x/" and "/y/", so only "/" is common, and the copy must take over this
    // base as well.
    list.FindBasePath();
    TFileList copy;
    int changes = 0;
    copy.OnChange = [&changes] { ++changes; };
    copy.Assign(list);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy.BasePath(), QStringLiteral("/"));
    EXPECT_EQ(copy.GetStringList(true), list.GetStringList(true));
    EXPECT_THROW(copy.GetFile(6), EListError);

    // A copy keeps its folder table usable: a file added later from a folder
    // already in the list is found again and stays relative to the base.
    TFileList based;
    based.Add(QStringLiteral("/data/in/a.eml"));
    based.SetBasePath(QStringLiteral("/data/"));
    TFileList basedCopy;
    basedCopy.Assign(based);
    // Add has to find the folder in the copied table and apply the base, so that "in/b.eml" is
    // stored.
    const int added = basedCopy.Add(QStringLiteral("/data/in/b.eml"));
    EXPECT_EQ(basedCopy.IndexOF(QStringLiteral("/data/in/b.eml")), added);
    EXPECT_EQ(basedCopy.GetStringList(false), based.GetStringList(false) << QStringLiteral("in/b.eml"));
}

TEST(TFileList, TemporaryFilesGoWithTheListOnlyInsideTheTempFolder)
{
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/unpack_XXXXXX"));
    ASSERT_TRUE(temp.isValid());
    const QString unpacked = temp.filePath(QStringLiteral("sub/x.eml"));
    const QString single = QDir::tempPath() + QStringLiteral("/single_test.eml");
    Touch(unpacked);
    Touch(single);
    // The test looks at the folder after the list is gone and removes it itself at the end.
    temp.setAutoRemove(false);

    // A user folder outside the temporary folder survives even with bFolder.
    const QString userBase = QDir::homePath() + QStringLiteral("/Documents/keep.eml");
    Touch(userBase);
    {
        TFileList list;
        // The flag asks for the file's folder to go along with the file. It is honoured only below
        // the temporary folder, which is why the file in the home folder stays although it carries
        // the flag.
        list.AddTemp(unpacked, true);
        list.AddTemp(single, false);
        list.AddTemp(userBase, true);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_TRUE(QFile::exists(unpacked)); // Clear keeps them
    }
    // Leaving the block destroyed the list, and that is what deletes the files. Clear had already
    // emptied it, so the temporary files must be remembered apart from the entries.
    EXPECT_FALSE(QFile::exists(unpacked));
    EXPECT_TRUE(QDir(temp.path()).exists()); // only the file's own folder goes
    EXPECT_FALSE(QDir(temp.filePath(QStringLiteral("sub"))).exists());
    EXPECT_FALSE(QFile::exists(single));
    EXPECT_TRUE(QFile::exists(userBase));
    QDir(temp.path()).removeRecursively();

    // The temporary folder itself does not count as inside, otherwise it could be deleted whole.
    // The second path starts with the right text but leads to the parent, so dots must be resolved
    // before comparing.
    EXPECT_FALSE(IsInsideTempFolder(QDir::tempPath()));
    EXPECT_FALSE(IsInsideTempFolder(QDir::tempPath() + QStringLiteral("/../")));
}

TEST(TFileList, RealPathOfAnEntry)
{
    TFileList plain;
    plain.Add(QStringLiteral("/x/a.eml"));
    // With one file the base takes its whole folder and leaves "a.eml", so GetRealPath has to join
    // the two again.
    plain.FindBasePath();
    std::shared_ptr<IFile> f = plain.GetRealPath(0);
    EXPECT_EQ(f->FileName(), QStringLiteral("/x/a.eml"));
    EXPECT_EQ(f->DisplayName(), QStringLiteral("/x/a.eml"));

    // Shell links: the file to read is the target, the name to show the
    // link's own path.
    QTemporaryDir dir;
    const QString root = dir.path();
    Touch(root + QStringLiteral("/mail/a.eml"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/box")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/links")));
    // Such a link holds only a relative path, resolved from the folder of the link:
    // "..\mail\a.eml" in "links" becomes "mail/a.eml" below the root, with the separators turned.
    auto relative = [](const char *path) {
        TLinkFields fields;
        fields.RelativePath = QString::fromLatin1(path);
        return MakeShellLink(fields);
    };
    // This target is joined from two fields, "C:\Gone\" and "old.eml", and keeps its backslashes.
    TLinkFields gone;
    gone.LocalBase = "C:\\Gone\\";
    gone.Suffix = "old.eml";
    // The link extension is matched in any case and the target may be a folder. A target that does
    // not exist is still named, while a file that is no link yields an empty name.
    struct Case
    {
        const char *link;
        QByteArray bytes;
        QString target;
    } cases[] = {
        {"file.lnk", relative("..\\mail\\a.eml"), root + QStringLiteral("/mail/a.eml")},
        {"FOLDER.LNK", relative("..\\box"), root + QStringLiteral("/box")},
        {"missing.lnk", relative("..\\mail\\none.eml"), root + QStringLiteral("/mail/none.eml")},
        {"windows.lnk", MakeShellLink(gone), QStringLiteral("C:\\Gone\\old.eml")},
        {"broken.lnk", "not a link", QString()},
    };
    TFileList list;
    for (const Case &c : cases)
        list.Add(WriteTestFile(root + QStringLiteral("/links/") + QLatin1String(c.link), c.bytes));
    list.FindBasePath();
    // Entries stay in the order they were added, so the same index finds the expected values.
    for (int i = 0; i < list.Count(); ++i) {
        const std::shared_ptr<IFile> link = list.GetRealPath(i);
        EXPECT_EQ(link->FileName(), cases[i].target) << cases[i].link;
        EXPECT_EQ(link->DisplayName(), root + QStringLiteral("/links/") + QLatin1String(cases[i].link));
    }
}

TEST(TFileList, ShellItemIsReadThroughATemporaryCopy)
{
    RegisterFileList();
    QTemporaryDir dir;
    const QString item = dir.path() + QStringLiteral("/item.eml");
    ASSERT_FALSE(WriteTestFile(item, "Subject: x\r\n").isEmpty());
    TFileList list;
    list.Add(QStringLiteral("::{virtual}/item.eml"));
    // The data attached under this name tells GetRealPath where the item is. The entry's own text
    // "::{virtual}/item.eml" is not used as the name to show.
    list.SetInfo(0, QString::fromUtf16(kVirtualInfoName), AllocVirtualInfo(PathToPIDL(item)));
    QString copy;
    {
        const std::shared_ptr<IFile> f = list.GetRealPath(0);
        copy = f->FileName();
        EXPECT_EQ(f->DisplayName(), item);
        EXPECT_NE(copy, item);
        EXPECT_EQ(ReadTestFile(copy), QByteArray("Subject: x\r\n"));
    }
    EXPECT_FALSE(QFile::exists(copy)); // the copy lives as long as the IFile
    EXPECT_TRUE(VirtualInfoPIDL(nullptr).isEmpty());
}

TEST(TFileList, VirtualPathIsATextBlockTheEntryOwns)
{
    RegisterFileList();
    const QString name = QString::fromUtf16(kVirtualPathInfoName);
    TFileList list;
    list.Add(QStringLiteral("/a/1.eml"));
    // SetInfo hands the block over to the list, so the test must not free it.
    list.SetInfo(0, name, NewInfoText(QStringLiteral("Inbox/2024")));
    list.SetInfo(0, name, NewInfoText(QStringLiteral("Inbox/2025"))); // the chain frees the old block
    EXPECT_EQ(InfoText(list.GetInfo(0, name)), "Inbox/2025");
    // Freeing the old block before storing the new one would leave a dangling pointer here, as
    // both are the same; SetInfo has to notice that.
    list.SetInfo(0, name, list.GetInfo(0, name)); // the same block again stays
    EXPECT_EQ(InfoText(list.GetInfo(0, name)), "Inbox/2025");
    // The list frees the block with the entry; LeakSanitizer reports one
    // left behind, ASan one freed the wrong way.
}

TEST(TFileList, CustomInfoIsReleasedWithTheEntry)
{
    // Static because the callback below captures nothing and could not reach a local. Clearing it
    // lets the test run repeatedly in one process.
    static QStringList disposed;
    disposed.clear();
    // This callback is registered by name for the type, not for one list, and is told which name
    // is released. The handler set on the list below serves only that list's "msg" data.
    TCustomInfo::RegisterDispose(QStringLiteral("filelist_test_owned"),
                                 [](const QString &name, void *) { disposed << name; });
    QStringList destroyed;
    {
        TFileList list;
        list.SetOnDestroyCustomInfo(QStringLiteral("msg"), [&destroyed](void *data) {
            destroyed << *static_cast<QString *>(data);
        });
        list.Add(QStringLiteral("/a/1.eml"));
        list.Add(QStringLiteral("/a/2.eml"));
        list.Add(QStringLiteral("/a/3.eml"));
        QString one = QStringLiteral("one"), two = QStringLiteral("two"), three = QStringLiteral("three");
        EXPECT_EQ(list.GetInfo(0, QStringLiteral("msg")), nullptr);
        list.SetInfo(0, QStringLiteral("msg"), &one);
        list.SetInfo(1, QStringLiteral("msg"), &two);
        list.SetInfo(2, QStringLiteral("msg"), &three);
        list.SetInfo(2, QStringLiteral("filelist_test_owned"), std::malloc(8));
        // Names of custom data ignore case, unlike the paths.
        EXPECT_EQ(list.GetInfo(0, QStringLiteral("MSG")), &one);

        // Assign copies no custom data.
        TFileList copy;
        copy.Assign(list);
        EXPECT_EQ(copy.GetInfo(0, QStringLiteral("msg")), nullptr);

        // The data is released at once, but the entry stays, so the indexes do not shift.
        list.ClearInfo(0);
        EXPECT_EQ(destroyed, QStringList{"one"});
        EXPECT_EQ(list.GetInfo(0, QStringLiteral("msg")), nullptr);
        list.Delete(1);
        EXPECT_EQ(destroyed, (QStringList{"one", "two"}));
        // After the deletion "1.eml" is at 0 and "3.eml" at 1, so this move brings "3.eml" to the
        // front.
        list.Move(0, 1);
        EXPECT_EQ(list.GetInfo(0, QStringLiteral("msg")), &three); // data moves with its entry
    }
    EXPECT_EQ(destroyed, (QStringList{"one", "two", "three"}));
    EXPECT_EQ(disposed, QStringList{"filelist_test_owned"});
}
