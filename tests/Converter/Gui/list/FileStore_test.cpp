#include "list/FileStore.h"

#include "FileEnum.h"
#include "list/FileListTestSupport.h"
#include "GuiTestSupport.h"
#include "MessageBus.h"
#include "TestSupport.h"
#include "dmProject.h"

#include <QDir>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

// Records what a store publishes.
class TStoreWatcher : public QObject
{
public:
    void OnVariant(IMessageBusEx *, const QString &Subject, const QVariant &Data)
    {
        Events << Subject + u' ' + Data.toString();
    }
    QStringList Events;
};

class FileStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Dir.path() + u'/';
        Store = MakeStore<TTestFileStore>(QStringLiteral("t"));
        for (const char *subject : {"t.file.add", "t.file.delete", "t.file.update.finish"})
            Services.Bus().Subscribe(QString::fromLatin1(subject), TMessageBusClientEvent(&Watcher, &TStoreWatcher::OnVariant));
    }

    // Lists a folder (or a shell item) as the browse frame does.
    void List(const QString &Item)
    {
        Store->BeginUpdate();
        Store->Clear();
        auto e = std::make_shared<TFileEnum>(Store->AsEnumClient());
        e->SetFlags(e->GetFlags() | feProcessZip | feZipAsFolders);
        e->EnumItem(Item);
        Store->EnumComplete();
        Store->EndUpdate(false);
    }

    // The rows as "OrderID:FileName", in record order.
    QStringList Rows() const
    {
        QStringList rows;
        TMemData *d = Store->Data();
        for (int r = 1; r <= d->RecordCount(); ++r)
            rows << QStringLiteral("%1:%2").arg(d->Cell(r, Store->fieldOrderID()->Index()).toInt())
                        .arg(d->Cell(r, Store->fieldName()->Index()).toString());
        return rows;
    }
    // The names in OrderID order.
    QStringList Ordered() const
    {
        QStringList rows = Rows();
        std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
            return a.section(u':', 0, 0).toInt() < b.section(u':', 0, 0).toInt();
        });
        for (QString &row : rows)
            row = row.section(u':', 1);
        return rows;
    }
    QVariant Cell(const QString &Name, const char *Field) const
    {
        TMemData *d = Store->Data();
        for (int r = 1; r <= d->RecordCount(); ++r)
            if (d->Cell(r, Store->fieldName()->Index()).toString() == Name)
                return d->Cell(r, d->FieldByName(QString::fromLatin1(Field))->Index());
        return QStringLiteral("<no row>");
    }

    TGuiTestServices Services;
    TStoreWatcher Watcher;
    QTemporaryDir Dir;
    QString Root;
    std::unique_ptr<TTestFileStore> Store;
};

} // namespace

TEST_F(FileStoreTest, FoldersFirstNaturalOrderAndTheirFields)
{
    MakeTestFile(Root + "file10.eml", "ten");
    MakeTestFile(Root + "file2.eml", "two");
    MakeTestFile(Root + ".hidden.eml");
    QDir().mkpath(Root + "b");
    // Hidden folders stay out of the list, as hidden files do.
    QDir().mkpath(Root + ".cache");
    // A shortcut that leads to a folder counts as that folder.
    QTemporaryDir elsewhere;
    TLinkFields link;
    link.LocalBase = QFile::encodeName(elsewhere.path());
    WriteTestFile(Root + "shortcut.lnk", MakeShellLink(link));

    Store->SetAllowFolders(true);
    Store->SetShowHidden(true);
    List(Root);
    EXPECT_EQ(Ordered(), (QStringList{".cache", "b", "shortcut", ".hidden.eml", "file2.eml", "file10.eml"}));
    Store->SetShowHidden(false);
    List(Root);
    EXPECT_EQ(Ordered(), (QStringList{"b", "shortcut", "file2.eml", "file10.eml"}));
    EXPECT_EQ(Cell("b", "FileType"), QVariant(QStringLiteral("folder")));
    EXPECT_EQ(Cell("b", "IsLoaded"), QVariant(true));
    EXPECT_TRUE(Cell("b", "FileSize").isNull());
    EXPECT_EQ(Cell("shortcut", "VirtualPath"), QVariant(Root + "shortcut"));
    EXPECT_EQ(Cell("file2.eml", "FileType"), QVariant(QStringLiteral("eml")));
    EXPECT_EQ(Cell("file2.eml", "FileSize"), QVariant(qlonglong(4)));
    EXPECT_EQ(Cell("file2.eml", "IsLoaded"), QVariant(false));
    EXPECT_EQ(Cell("file2.eml", "ZipFile"), QVariant(false));
    EXPECT_NEAR(Cell("file2.eml", "ModifyDate").toDouble(), Now() - 100, 0.01);
    // Sizes in bytes up to a megabyte, then in kilobytes.
    EXPECT_EQ(Store->FieldText(Store->fieldFileSize(), QVariant(qlonglong(123456))), QStringLiteral("123,456"));
    EXPECT_EQ(Store->FieldText(Store->fieldFileSize(), QVariant(qlonglong(1234567))), QStringLiteral("1,205.63 KB"));
    EXPECT_EQ(Store->FieldText(Store->fieldFileSize(), QVariant()), QString());

    // Without folders neither folders nor shortcuts to folders are rows.
    Store->SetAllowFolders(false);
    List(Root);
    EXPECT_EQ(Ordered(), (QStringList{"file2.eml", "file10.eml"}));
}

TEST_F(FileStoreTest, ItemsInsideAnArchive)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(Root + "box.zip").constData()), ARCHIVE_OK);
    for (const char *name : {"inbox/a.eml", "top.eml"}) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 4);
        archive_write_header(a, e);
        archive_write_data(a, "mail", 4);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);

    // In its folder the archive is a folder row.
    Store->SetAllowFolders(true);
    List(Root);
    EXPECT_EQ(Ordered(), QStringList{"box.zip"});
    EXPECT_EQ(Cell("box.zip", "IsFolder"), QVariant(true));

    List(Root + "box.zip");
    EXPECT_EQ(Ordered(), (QStringList{"inbox", "top.eml"}));
    EXPECT_EQ(Cell("top.eml", "ZipFile"), QVariant(true));
    EXPECT_TRUE(Cell("top.eml", "FileSize").isNull());
    EXPECT_TRUE(Cell("top.eml", "ModifyDate").isNull());
    EXPECT_EQ(GetPIDLPath(Cell("top.eml", "PIDL").toByteArray()), Root + "box.zip/top.eml");
}

TEST_F(FileStoreTest, SingleAdditionsAfterAnUpdate)
{
    const QString a = MakeTestFile(Root + "a.eml");
    const QString b = MakeTestFile(Root + "b.eml");
    List(Root);
    ASSERT_EQ(Store->Data()->RecordCount(), 2);
    Watcher.Events.clear();
    // A path already listed is not added twice; a new one is added and
    // announced, also one that differs only in letter case (another file).
    Store->AddFile(nullptr, a, QString());
    EXPECT_EQ(Store->Data()->RecordCount(), 2);
    const QString c = MakeTestFile(Root + "c.eml");
    Store->AddFile(nullptr, c, QString());
    EXPECT_EQ(Store->Data()->RecordCount(), 3);
    EXPECT_EQ(Watcher.Events, QStringList{"t.file.add 3"});
    const QString upper = MakeTestFile(Root + "C.eml");
    Store->AddFile(nullptr, upper, QString());
    EXPECT_EQ(Store->Data()->RecordCount(), 4);
    ASSERT_TRUE(Store->Locate(c));
    EXPECT_EQ(Store->fieldFilePath()->AsString(), c);
    ASSERT_TRUE(Store->Locate(upper));
    EXPECT_EQ(Store->fieldFilePath()->AsString(), upper);
    // A file that vanished before it was added keeps no size or date.
    Store->AddFile(nullptr, Root + "gone.eml", QString());
    EXPECT_TRUE(Cell("gone.eml", "FileSize").isNull());
    EXPECT_TRUE(Cell("gone.eml", "ModifyDate").isNull());

    // A stale enumeration adds nothing.
    TFileEnum other(std::make_shared<TEnumListClient>([](IFileEnum *, const QString &, bool) {}));
    Store->AddFile(&other, b + "x", QString());
    EXPECT_EQ(Store->Data()->RecordCount(), 5);

    // Deleting a row announces it and removes it.
    EXPECT_FALSE(Store->Locate(Root + "B.eml"));
    ASSERT_TRUE(Store->Locate(b));
    Store->Delete(Store->Data()->RecNo());
    EXPECT_EQ(Store->Data()->RecordCount(), 4);
    EXPECT_TRUE(Watcher.Events.contains("t.file.delete " + b));
    EXPECT_FALSE(Store->Locate(b));
}

TEST_F(FileStoreTest, DriveRootAndDetails)
{
    Store->SetAllowFolders(true);
    Store->BeginUpdate();
    Store->AddFolder(nullptr, QStringLiteral("/"), QString());
    Store->AddFile(nullptr, MakeTestFile(Root + "m.eml", "Subject line"), QString());
    Store->EnumComplete();
    Watcher.Events.clear();
    Store->EndUpdate(true);
    EXPECT_EQ(Cell("/", "FilePath"), QVariant(QStringLiteral("/")));
    // Only the file goes to the workers; its details arrive in its row.
    ASSERT_TRUE(WaitUntil([&] { return Watcher.Events.contains("t.file.update.finish "); }));
    EXPECT_EQ(Cell("m.eml", "Subject"), QVariant(QStringLiteral("Subject line")));
    EXPECT_EQ(Cell("m.eml", "IsLoaded"), QVariant(true));
}

// A large folder is numbered in steps with the caller's events between
// them, in the order a numbering in one go gives; a caller that answers
// false stops it before a number is written.
TEST_F(FileStoreTest, ALargeFolderIsNumberedInStepsInTheOrderOfOneGo)
{
    const int count = TFileStore::NumberingChunk * 2 + 500;
    TMemData *d = Store->Data();
    for (int i = 0; i < count; ++i) {
        const int k = (i * 7919) % count;
        d->Append();
        Store->fieldName()->SetAsString(i % 900 == 0 ? QStringLiteral("dir%1").arg(k) : QStringLiteral("m%1.eml").arg(k % 5000));
        Store->fieldIsFolder()->SetAsBoolean(i % 900 == 0);
        d->Post();
    }
    const int orderField = Store->fieldOrderID()->Index();
    const auto numbers = [&] {
        std::vector<int> order;
        for (int r = 1; r <= count; ++r)
            order.push_back(d->Cell(r, orderField).toInt());
        return order;
    };
    const auto unnumber = [&] {
        for (int r = 1; r <= count; ++r)
            d->SetCell(r, orderField, 0);
    };
    ASSERT_TRUE(Store->EnumComplete());
    const std::vector<int> whole = numbers();
    unnumber();
    int calls = 0;
    EXPECT_TRUE(Store->EnumComplete([&] {
        ++calls;
        return true;
    }));
    EXPECT_EQ(numbers(), whole);
    // Three chunks of keys, the sort, the numbers written, and the merges.
    EXPECT_GE(calls, 5);
    unnumber();
    int left = 3;
    EXPECT_FALSE(Store->EnumComplete([&] { return --left > 0; }));
    EXPECT_EQ(numbers(), std::vector<int>(size_t(count), 0));
}
