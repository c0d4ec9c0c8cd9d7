#include "FileEnum.h"
#include "FileFilter.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "ArchiveItems.h"
#include "ConvDest.h"
#include "FileList.h"
#include "NaturalOrder.h"
#include <QDir>
#include <sys/stat.h>
#include <unistd.h>
#include <QRegularExpression>
#include <algorithm>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

void WriteFile(const QString &path, const QByteArray &data = "x")
{
    ASSERT_FALSE(WriteTestFile(path, data).isEmpty());
}

// A ZIP made here with the given entry names (a trailing "/" makes a folder).
void WriteZip(const QString &path, const QStringList &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const QString &name : entries) {
        struct archive_entry *e = archive_entry_new();
        const QByteArray n = name.toUtf8();
        archive_entry_set_pathname(e, n.constData());
        const bool dir = name.endsWith('/');
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, dir ? 0 : 4);
        archive_write_header(a, e);
        if (!dir)
            archive_write_data(a, "mail", 4);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Records every report; descends into every folder when asked to.
class TRecorder : public IFileEnumClient, public IFileEnumClient2, public IFileEnumFolderNotify
{
public:
    QString Root;
    bool Descend = false;
    QStringList Seen; // relative to Root; folders end with "/"
    QList<int> Levels;
    QStringList Items;
    QStringList Folders; // CurrentFolder at each report
    int Done = 0;
    IFileEnum *Enum = nullptr;
    std::function<void(IFileEnum *)> OnFile;

    void AddFile(IFileEnum *E, const QString &FileName, const QString &Item) override
    {
        Record(E, FileName, Item);
        if (OnFile)
            OnFile(E);
    }
    void AddFolder(IFileEnum *E, const QString &Folder, const QString &Item) override
    {
        Record(E, Folder, Item);
        // (an archive reported as a folder keeps its file's record)
        EXPECT_EQ((E->CurrentSearchRec()->Attr & faDirectory) != 0, !Folder.endsWith(".zip/"));
        if (Descend)
            E->EnumFiles(Folder);
    }
    IFileEnum *GetFileEnum() const override { return Enum; }
    void SetFileEnum(IFileEnum *Value) override { Enum = Value; }
    void FolderEnumerated(IFileEnum *) override { ++Done; }

private:
    void Record(IFileEnum *E, const QString &Path, const QString &Item)
    {
        EXPECT_NE(E->CurrentSearchRec(), nullptr);
        Seen << (Path.startsWith(Root) ? Path.mid(Root.size()) : Path);
        Levels << E->CurrentRecurseLevel();
        Items << (Item.startsWith(Root) ? Item.mid(Root.size()) : Item);
        Folders << E->CurrentFolder();
    }
};

class FileEnumTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Root;

    void SetUp() override
    {
        Root = Dir.path() + '/';
        QDir(Root).mkpath("sub");
        WriteFile(Root + "a.eml");
        WriteFile(Root + "b.txt");
        WriteFile(Root + ".hidden.eml");
        WriteFile(Root + "sub/c.eml");
        ASSERT_TRUE(QFile::link(Root, Root + "loop"));        // back to the root
        ASSERT_TRUE(QFile::link(Root + "sub", Root + "again")); // a second way into sub
        WriteZip(Root + "mail.zip",
                 {"x.eml", "inner/y.eml", "inner/deeper/z.eml", "notes.txt", "../evil.eml", "/abs.eml", "inner/./dot.eml"});
    }

    std::shared_ptr<TRecorder> Client()
    {
        auto c = std::make_shared<TRecorder>();
        c->Root = Root;
        return c;
    }
};

QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

TEST_F(FileEnumTest, OneLevelWithFilterAndDefaultFlags)
{
    auto c = Client();
    TFileFilter filter("eml");
    auto e = CreateFileEnum(c, &filter);
    EXPECT_EQ(c->Enum, e.get());
    EXPECT_EQ(e->GetFlags(), TFileEnumFlags(feResolveShortcuts));
    e->EnumFiles(Root);
    EXPECT_EQ(Sorted(c->Seen), (QStringList{".hidden.eml", "a.eml", "again/", "loop/", "sub/"}));
    for (int level : c->Levels)
        EXPECT_EQ(level, 0);
    for (const QString &f : c->Folders)
        EXPECT_EQ(f, Root);
    EXPECT_EQ(c->Done, 1);
    EXPECT_EQ(e->CurrentSearchRec(), nullptr);
    // Listing the same folder again with this enumerator reports nothing.
    e->EnumFiles(Root);
    EXPECT_EQ(c->Seen.size(), 5);
    e.reset();
    EXPECT_EQ(c->Enum, nullptr);
}

TEST_F(FileEnumTest, LinksNeverLeadIntoALoop)
{
    auto c = Client();
    c->Descend = true;
    TFileFilter filter("eml");
    auto e = CreateFileEnum(c, &filter);
    e->EnumFiles(Root);
    // sub is reached directly and through "again": its file is listed once;
    // "loop" leads back to the root, which was listed already.
    QStringList files;
    for (const QString &s : c->Seen)
        if (!s.endsWith('/'))
            files << s;
    ASSERT_EQ(files.size(), 3) << c->Seen.join(", ").toStdString();
    EXPECT_TRUE(files.contains("a.eml"));
    EXPECT_TRUE(files.contains("sub/c.eml") || files.contains("again/c.eml"));
    const int i = c->Seen.indexOf(QRegularExpression("(sub|again)/c.eml"));
    EXPECT_EQ(c->Levels[i], 1);
}

TEST_F(FileEnumTest, ZipFilesAsFolders)
{
    auto c = Client();
    c->Descend = true;
    TFileFilter filter("eml");
    auto e = CreateFileEnum(c, &filter);
    e->SetFlags(feZipAsFolders);
    e->EnumFiles(Root + "mail.zip/");
    EXPECT_EQ(c->Seen, (QStringList{"mail.zip/x.eml", "mail.zip/inner/", "mail.zip/inner/y.eml",
                                    "mail.zip/inner/deeper/", "mail.zip/inner/deeper/z.eml"}));
    EXPECT_EQ(c->Items[0], "mail.zip/x.eml");
    EXPECT_EQ(c->Levels, (QList<int>{0, 0, 1, 1, 2}));

    // Met while listing a folder, the archive is reported as a folder.
    auto c2 = Client();
    auto e2 = CreateFileEnum(c2, nullptr);
    e2->SetFlags(feZipAsFolders);
    e2->EnumFiles(Root);
    EXPECT_TRUE(c2->Seen.contains("mail.zip/"));
    EXPECT_FALSE(c2->Seen.contains("mail.zip"));
}

TEST_F(FileEnumTest, PathsGivenAsTextAndShellItems)
{
    auto c = Client();
    auto e = CreateFileEnum(c, nullptr);
    e->SetFlags(feProcessZip);
    e->EnumFiles(QStringList{Root + "mail.zip", Root + "b.txt", Root + "missing.eml", Root + "sub"});
    EXPECT_EQ(c->Seen, (QStringList{"b.txt", "sub/c.eml"}));
    EXPECT_EQ(c->Folders[0], Root + "b.txt");

    // A ZIP shell item is listed as a folder, without a current folder.
    auto c2 = Client();
    TFileFilter filter("eml");
    auto e2 = CreateFileEnum(c2, &filter);
    e2->SetFlags(feProcessZip);
    e2->EnumItem(Root + "mail.zip");
    EXPECT_EQ(c2->Seen, (QStringList{"mail.zip/x.eml", "mail.zip/inner/"}));
    EXPECT_EQ(c2->Folders, (QStringList{QString(), QString()}));
    EXPECT_EQ(c2->Done, 1);

    // Without feProcessZip the archive given as text is a file like any other.
    auto c3 = Client();
    CreateFileEnum(c3, nullptr)->EnumFiles(QStringList{Root + "mail.zip"});
    EXPECT_EQ(c3->Seen, (QStringList{"mail.zip"}));

    // Dropped items: the first is the folder they came from.
    QStringList seen;
    EnumDropTargetByExt({Root, Root + "a.eml", Root + "b.txt"},
                        [&](IFileEnum *, const QString &p, bool) { seen << p.mid(Root.size()); }, "eml");
    EXPECT_EQ(seen, QStringList{"a.eml"});

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Root + "a.eml"), QUrl("https://example.invalid/x.eml")});
    auto c4 = Client();
    CreateFileEnum(c4, nullptr)->EnumFiles(&data);
    EXPECT_EQ(c4->Seen, QStringList{"a.eml"});
}

TEST_F(FileEnumTest, ProgressCancelAndAbort)
{
    int calls = 0;
    auto c = Client();
    auto e = CreateFileEnum(c, nullptr);
    e->SetOnProgress([&](const QString &, bool &cancel) {
        ++calls;
        cancel = true;
    });
    e->EnumFiles(Root);
    EXPECT_TRUE(c->Seen.isEmpty());
    EXPECT_TRUE(e->Canceled());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(EnumFilesByExt(Root + "sub", [](IFileEnum *E, const QString &, bool) { E->Abort(); }, ""));

    // Abort from a callback ends the current folder; the next listing clears it.
    auto c2 = Client();
    c2->OnFile = [](IFileEnum *E) { E->Abort(); };
    auto e2 = CreateFileEnum(c2, nullptr);
    e2->SetOnFilterItem([](const QString &p, bool &accept) { accept = !p.endsWith(".txt"); });
    e2->EnumFiles(Root);
    const int files = static_cast<int>(std::count_if(c2->Seen.begin(), c2->Seen.end(),
                                                     [](const QString &s) { return !s.endsWith('/'); }));
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(e2->Canceled());
    const int before = c2->Seen.size();
    e2->EnumFiles(Root + "sub/");
    EXPECT_EQ(c2->Seen.size(), before + 1);

    // Abort also stops an archive listing.
    auto c3 = Client();
    c3->OnFile = [](IFileEnum *E) { E->Abort(); };
    auto e3 = CreateFileEnum(c3, nullptr);
    e3->EnumFiles(Root + "mail.zip/");
    EXPECT_EQ(c3->Seen, QStringList{"mail.zip/x.eml"});
}

// A folder of many thousand entries is read in steps, each reported as
// progress on it: the caller's window answers meanwhile, and a cancel or an
// abort during the read lists nothing.
TEST(FileEnumLargeFolder, ItsEntriesAreReadInStepsThatReportProgress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + '/';
    for (int i = 0; i < 9000; ++i)
        ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "m" + QByteArray::number(i) + ".eml"), "x"));
    struct TCase
    {
        const char *What;
        bool Cancel, Abort;
        int Listed, Calls;
    } cases[] = {
        {"read whole", false, false, 9000, 3}, // the folder's start and two steps
        {"canceled during the read", true, false, 0, 2},
        {"aborted during the read", false, true, 0, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        int listed = 0;
        auto client = std::make_shared<TEnumListClient>([&](IFileEnum *, const QString &, bool) { ++listed; });
        auto e = CreateFileEnum(client, nullptr);
        int calls = 0;
        e->SetOnProgress([&](const QString &Folder, bool &Cancel) {
            EXPECT_EQ(Folder, root);
            if (++calls == 2) {
                Cancel = c.Cancel;
                if (c.Abort)
                    e->Abort();
            }
        });
        e->EnumFiles(root);
        EXPECT_EQ(listed, c.Listed);
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(e->Canceled(), c.Cancel);
    }
}

// A large folder's records are made by helper threads ahead of the
// listing: every entry is reported once, in the folder's order (or in
// natural order of the names), each with the record its own path has
// (size, time, read-only and hidden marks), also for names that are no
// UTF-8, a sub-folder and a link that leads nowhere; an abort from the
// client stops the listing at once.
TEST(FileEnumLargeFolder, EveryEntryWithItsOwnRecordInTheFolderOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + '/';
    // More entries than a listing does alone, in many helpers' chunks.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "m" + QByteArray::number(i * 7 % 3000) + ".eml"), QByteArray(i % 13, 'x')));
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "caf\xe9.eml"), "12345"));
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), ".hidden.eml"), "1"));
    ASSERT_EQ(::chmod(RawPath(dir.path(), "m17.eml").constData(), 0444), 0);
    ASSERT_EQ(::mkdir(RawPath(dir.path(), "d\xfcr").constData(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere", RawPath(dir.path(), "gone\x80.eml").constData()), 0);

    struct TReport
    {
        QByteArray Name;
        qint64 Size;
        int Attr;
        double Time;
        bool operator==(const TReport &) const = default;
    };
    const auto list = [&](const auto &Start, TFileEnumFlags Flags, int AbortAfter = -1) {
        std::vector<TReport> reports;
        auto client = std::make_shared<TEnumListClient>([&](IFileEnum *E, const QString &Path, bool) {
            const TSearchRec *rec = E->CurrentSearchRec();
            reports.push_back({EncodeFileName(QDir::cleanPath(Path).mid(root.size())), rec->Size, rec->Attr, rec->Time});
            if (int(reports.size()) == AbortAfter)
                E->Abort();
        });
        auto e = CreateFileEnum(client, nullptr);
        e->SetFlags(Flags);
        e->EnumFiles(Start);
        return reports;
    };

    // The names as the disk gives them, and in natural order.
    QStringList diskOrder;
    {
        TFolderReader reader(root);
        for (QString name; reader.Next(name);)
            diskOrder << name;
    }
    ASSERT_EQ(diskOrder.size(), 3004);
    QStringList nameOrder = diskOrder;
    std::sort(nameOrder.begin(), nameOrder.end(), [](const QString &A, const QString &B) {
        const int order = CompareNatural(A, B);
        return order != 0 ? order < 0 : A < B;
    });
    // Each file's record as a listing of its own path (on this thread) has it.
    QStringList files;
    for (const QString &name : diskOrder)
        if (!name.startsWith(QLatin1String("d")) && !name.startsWith(QLatin1String("gone")))
            files << root + name;
    QMap<QByteArray, TReport> byPath;
    for (const TReport &r : list(files, feResolveShortcuts))
        byPath.insert(r.Name, r);
    ASSERT_EQ(byPath.size(), 3002);
    EXPECT_EQ(byPath.value("m17.eml").Attr, faReadOnly);
    EXPECT_EQ(byPath.value(".hidden.eml").Attr, faHidden);
    EXPECT_EQ(byPath.value("caf\xe9.eml").Size, 5);

    for (const bool natural : {false, true}) {
        const std::vector<TReport> listed = list(root, natural ? feNameOrder : TFileEnumFlags(), -1);
        const QStringList &order = natural ? nameOrder : diskOrder;
        ASSERT_EQ(listed.size(), size_t(order.size()));
        for (qsizetype i = 0; i < order.size(); ++i) {
            const QByteArray name = EncodeFileName(order[i]);
            const TReport &got = listed[size_t(i)];
            ASSERT_EQ(got.Name, name) << i;
            if (name == "d\xfcr")
                EXPECT_EQ(got.Attr, faDirectory);
            else if (name == "gone\x80.eml")
                EXPECT_EQ(got.Size, 0);
            else
                EXPECT_EQ(got, byPath.value(name)) << name.constData();
        }
    }
    EXPECT_EQ(list(root, feNameOrder, 10).size(), 10u);
    RemoveRawTree(QFile::encodeName(dir.path()));
}

// Names that are no UTF-8 are listed by their own bytes: a Latin-1 name
// and its U+FFFD look-alike are two entries with their own sizes, and a
// folder of such a name is listed too.
TEST(FileEnumRawNames, EveryNameOnDiskIsListedAsItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + '/';
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "caf\xe9.eml"), "12345"));
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "caf\xef\xbf\xbd.eml"), "123"));
    ASSERT_EQ(::mkdir(RawPath(dir.path(), "d\xfcr").constData(), 0755), 0);
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), "d\xfcr/inner\xff.eml"), "1234567"));
    ASSERT_EQ(::symlink("nowhere", RawPath(dir.path(), "gone\x80.eml").constData()), 0);

    QMap<QByteArray, qint64> sizes; // by the bytes of the path below root
    std::function<void(IFileEnum *, const QString &, bool)> proc = [&](IFileEnum *e, const QString &path, bool folder) {
        ASSERT_TRUE(path.startsWith(root));
        sizes.insert(EncodeFileName(path.mid(root.size())), folder ? -2 : e->CurrentSearchRec()->Size);
        if (folder)
            e->EnumFiles(path);
    };
    ASSERT_TRUE(EnumFilesByExt(root, proc, QStringLiteral("eml")));
    const QMap<QByteArray, qint64> expected{{"caf\xe9.eml", 5}, {"caf\xef\xbf\xbd.eml", 3}, {"d\xfcr/", -2},
                                            {"d\xfcr/inner\xff.eml", 7}, {"gone\x80.eml", 0}};
    EXPECT_EQ(sizes, expected);
    RemoveRawTree(QFile::encodeName(dir.path()));
}

// ZIP archives as DOS and Windows zip tools write them: names in code page
// 437 without the UTF-8 flag, Latin-1 names of an ANSI tool, flagged UTF-8
// names, the Unicode path field, and names that read alike or are equal.
// Each entry is a row of its own and reads its own data.
TEST_F(FileEnumTest, ZipEntryNamesAreReadAsTheArchiveMeansThemAndKeptApart)
{
    const QByteArray big = LargeTestMail("big", 200 * 1024); // beyond every read block
    const struct
    {
        TRawZipEntry Entry;
        QString Listed;
    } cases[] = {
        {{"caf\x82.eml", "cp437"}, QStringLiteral("caf\u00e9.eml")},
        {{"gr\x81\xe1" "e.eml", big}, QStringLiteral("gr\u00fc\u00dfe.eml")},
        // A Latin-1 name (no flag) reads as code page 437, as zip tools read
        // it: other letters, but a name of its own.
        {{"r\xe9sum\xe9.eml", "latin1"}, QStringLiteral("r\u0398sum\u0398.eml")},
        {{"na\xc3\xafve.eml", "flagged", true}, QStringLiteral("na\u00efve.eml")},
        {{"GRUSSE~1.EML", "unicode field", false, "gr\xc3\xbc\xc3\x9f" "e-u.eml"}, QStringLiteral("gr\u00fc\u00dfe-u.eml")},
        // Reads like the first: a later entry of a name is told apart.
        {{"caf\xc3\xa9.eml", "flagged alike", true}, QStringLiteral("caf\u00e9 (1).eml")},
        {{"dup.eml", "first"}, QStringLiteral("dup.eml")},
        {{"dup.eml", "second"}, QStringLiteral("dup (1).eml")},
        {{"box/dup.eml", "inner"}, QStringLiteral("box/")},
    };
    QList<TRawZipEntry> entries;
    QStringList expected;
    for (const auto &c : cases) {
        entries << c.Entry;
        expected << "dos.zip/" + c.Listed;
    }
    ASSERT_TRUE(WriteRawZip(Root + "dos.zip", entries));

    auto c = Client();
    auto e = CreateFileEnum(c, nullptr);
    e->SetFlags(feProcessZip);
    e->EnumItem(Root + "dos.zip");
    EXPECT_EQ(c->Seen, expected);
    for (const auto &item : cases) {
        if (item.Listed.endsWith(u'/'))
            continue;
        QByteArray data;
        QString error;
        EXPECT_TRUE(ReadArchiveItem(Root + "dos.zip/" + item.Listed, qint64(1) << 20, data, error))
            << item.Listed.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(data, item.Entry.Data) << item.Listed.toStdString();
    }

    // A job unpacking the archive gets every entry, under names of its own.
    TFileList list;
    UnpackArchiveToList(list, Root + "dos.zip", QString());
    QStringList unpacked;
    for (int i = 0; i < list.Count(); ++i) {
        QFile f(list.GetPath(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << list.GetPath(i).toStdString();
        unpacked << QFileInfo(list.GetPath(i)).fileName() + u'=' + QString::fromUtf8(f.readAll().left(20));
    }
    unpacked.sort();
    EXPECT_EQ(unpacked, (QStringList{QStringLiteral("caf\u00e9 (1).eml=flagged alike"), QStringLiteral("caf\u00e9.eml=cp437"),
                                     "dup (1).eml=second", "dup.eml=first", "dup.eml=inner",
                                     QStringLiteral("gr\u00fc\u00dfe-u.eml=unicode field"),
                                     QStringLiteral("gr\u00fc\u00dfe.eml=") + QString::fromUtf8(big.left(20)),
                                     QStringLiteral("na\u00efve.eml=flagged"), QStringLiteral("r\u0398sum\u0398.eml=latin1")}));
}

// Entries whose names the archive's reader gives up or folds together: a
// name flagged UTF-8 whose bytes are no UTF-8 (read as a name without the
// flag is, in code page 437), a file beside a folder of the same name, and
// a flagged file beside a code-page folder whose names read alike. Each is
// a row of its own that reads its own data, whatever the locale says of
// UTF-8; a job unpacking the archive gets every file too.
TEST_F(FileEnumTest, EveryZipEntryIsARowOfItsOwnThatReadsItsData)
{
    const QList<TRawZipEntry> entries{
        {"plain.eml", "plain"},
        {"caf\xe9.eml", "flagged latin1", true},
        {"a.eml", "file a"},
        {"a.eml/inner.eml", "inside a"},
        {"\xc3\xa9.eml", "flagged e", true},
        {"\x82.eml/x.eml", "inside cp437 e"},
        {"\xff\xfe.eml", "flagged junk with its field", true, "fixed.eml"},
    };
    ASSERT_TRUE(WriteRawZip(Root + "odd.zip", entries));
    const QStringList top{"odd.zip/plain.eml",
                          QStringLiteral("odd.zip/caf\u0398.eml"),
                          "odd.zip/a.eml",
                          "odd.zip/a.eml/",
                          QStringLiteral("odd.zip/\u00e9.eml"),
                          QStringLiteral("odd.zip/\u00e9.eml/"),
                          "odd.zip/fixed.eml"};
    const QMap<QString, QByteArray> files{{"plain.eml", "plain"},
                                          {QStringLiteral("caf\u0398.eml"), "flagged latin1"},
                                          {"a.eml", "file a"},
                                          {"a.eml/inner.eml", "inside a"},
                                          {QStringLiteral("\u00e9.eml"), "flagged e"},
                                          {QStringLiteral("\u00e9.eml/x.eml"), "inside cp437 e"},
                                          {"fixed.eml", "flagged junk with its field"}};
    const auto check = [&] {
        auto c = Client();
        auto e = CreateFileEnum(c, nullptr);
        e->SetFlags(feProcessZip);
        e->EnumItem(Root + "odd.zip");
        EXPECT_EQ(c->Seen, top);
        for (const char *folder : {"a.eml/", "\xc3\xa9.eml/"}) {
            auto inner = Client();
            auto f = CreateFileEnum(inner, nullptr);
            f->SetFlags(feProcessZip);
            f->EnumItem(Root + "odd.zip/" + QString::fromUtf8(folder));
            EXPECT_EQ(inner->Seen.size(), 1) << folder;
        }
        for (auto it = files.begin(); it != files.end(); ++it) {
            QByteArray data;
            QString error;
            EXPECT_TRUE(ReadArchiveItem(Root + "odd.zip/" + it.key(), 4096, data, error))
                << it.key().toStdString() << ": " << error.toStdString();
            EXPECT_EQ(data, it.value()) << it.key().toStdString();
        }
    };
    {
        SCOPED_TRACE("UTF-8 locale");
        check();
    }
    {
        // libarchive gives up every flagged name beyond ASCII here.
        SCOPED_TRACE("C locale");
        const std::string was = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
        check();
        std::setlocale(LC_CTYPE, was.c_str());
    }

    // A job unpacking the archive, from disk and from memory.
    TFileList list;
    UnpackArchiveToList(list, Root + "odd.zip", QString());
    QStringList unpacked;
    for (int i = 0; i < list.Count(); ++i) {
        QFile f(list.GetPath(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << list.GetPath(i).toStdString();
        unpacked << QString::fromUtf8(f.readAll());
    }
    unpacked.sort();
    QStringList all;
    for (const QByteArray &data : files)
        all << QString::fromUtf8(data);
    all.sort();
    EXPECT_EQ(unpacked, all);
    QFile archive(Root + "odd.zip");
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    QStringList fromMemory;
    for (const TArchiveEntry &entry : UnpackArchiveData(archive.readAll()))
        fromMemory << entry.Name;
    EXPECT_EQ(fromMemory, (QStringList{"plain.eml", QStringLiteral("caf\u0398.eml"), "a.eml", "a.eml/inner.eml",
                                       QStringLiteral("\u00e9.eml"), QStringLiteral("\u00e9.eml/x.eml"), "fixed.eml"}));
}
