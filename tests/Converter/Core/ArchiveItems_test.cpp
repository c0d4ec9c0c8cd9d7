#include "ArchiveItems.h"

#include "OutsideTools.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"

#include <QBuffer>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

class ArchiveItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path() + u'/';
    }
    QTemporaryDir Dir;
    QString Root;
};

} // namespace

TEST_F(ArchiveItemsTest, PathsSplitAtTheArchiveOnDisk)
{
    ASSERT_TRUE(WriteTestZip(Root + "Mail.ZIP", {{"inbox/a.eml", "x"}}));
    ASSERT_TRUE(QDir().mkpath(Root + "real.zip"));
    ASSERT_FALSE(WriteTestFile(Root + "plain.eml", "x").isEmpty());
    struct TCase
    {
        QString Path;
        bool Split;
        QString Inner;
    };
    const TCase cases[] = {
        {Root + "Mail.ZIP", true, ""},
        {Root + "Mail.ZIP/", true, ""},
        {Root + "Mail.ZIP/inbox/", true, "inbox/"},
        {Root + "Mail.ZIP/inbox/a.eml", true, "inbox/a.eml"},
        {Root + "Mail.ZIP\\inbox\\a.eml", true, "inbox/a.eml"},
        // A folder named like an archive is a folder.
        {Root + "real.zip/a.eml", false, ""},
        {Root + "plain.eml", false, ""},
        {Root + "missing.zip/a.eml", false, ""},
        {Root, false, ""},
    };
    for (const TCase &c : cases) {
        QString archive, inner;
        EXPECT_EQ(SplitArchivePath(c.Path, archive, inner), c.Split) << c.Path.toStdString();
        if (c.Split) {
            EXPECT_EQ(archive, Root + "Mail.ZIP");
            EXPECT_EQ(inner, c.Inner) << c.Path.toStdString();
        }
    }
    EXPECT_TRUE(IsArchiveItemPath(Root + "Mail.ZIP/inbox/a.eml"));
    EXPECT_FALSE(IsArchiveItemPath(Root + "Mail.ZIP"));
    EXPECT_FALSE(IsArchiveItemPath(Root + "Mail.ZIP/../plain.eml"));
}

TEST(ArchiveItems, EntryNamesThatLeaveTheirFolderAreRefused)
{
    // A file MaxDepth folders deep is read; one folder more is not.
    const QString deep = QStringList(TArchiveItemLimits::MaxDepth, QStringLiteral("d")).join(u'/') + "/a.eml";
    const QString tooDeep = QStringList(TArchiveItemLimits::MaxDepth + 1, QStringLiteral("d")).join(u'/') + "/a.eml";
    const struct
    {
        QString Name;
        bool Safe;
    } cases[] = {
        {"a.eml", true},     {"inbox/a.eml", true},   {"inbox/", true},       {"in\\box\\a.eml", true},
        {"../a.eml", false}, {"in/../../a.eml", false}, {"/etc/a.eml", false}, {"\\abs.eml", false},
        {"./a.eml", false},  {"in//a.eml", false},    {"", false},            {deep, true},
        {tooDeep, false},
    };
    for (const auto &c : cases) {
        QStringList steps;
        EXPECT_EQ(SafeEntryName(c.Name, steps), c.Safe) << c.Name.toStdString();
    }
}

// A member larger than every block of the reader, deflated, among many
// others: read whole, and refused beyond the caller's limit.
TEST_F(ArchiveItemsTest, LargeMemberIsReadWholeWithinItsLimit)
{
    QList<TZipTestEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(TZipTestEntry{QStringLiteral("box/m%1.eml").arg(i), LargeTestMail("m" + QByteArray::number(i), 2000)});
    const QByteArray big = LargeTestMail("big", 5 * 1024 * 1024);
    entries.append(TZipTestEntry{"box/big.eml", big});
    ASSERT_TRUE(WriteTestZip(Root + "mail.zip", entries));

    QByteArray data;
    QString error;
    ASSERT_TRUE(ReadArchiveItem(Root + "mail.zip/box/big.eml", qint64(64) << 20, data, error)) << error.toStdString();
    EXPECT_EQ(data, big);
    ASSERT_TRUE(ReadArchiveItem(Root + "mail.zip/box/m7.eml", 4096, data, error)) << error.toStdString();
    EXPECT_TRUE(data.contains("Subject: m7\r\n"));

    EXPECT_FALSE(ReadArchiveItem(Root + "mail.zip/box/big.eml", 1024 * 1024, data, error));
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();
    EXPECT_TRUE(data.isEmpty());

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    ASSERT_TRUE(CopyArchiveItem(Root + "mail.zip/box/big.eml", target, error)) << error.toStdString();
    EXPECT_EQ(target.data(), big);

    EXPECT_FALSE(ReadArchiveItem(Root + "mail.zip/box/none.eml", 4096, data, error));
    EXPECT_TRUE(error.contains("holds no file")) << error.toStdString();
    // A folder of the archive is no member to read.
    EXPECT_FALSE(ReadArchiveItem(Root + "mail.zip/box/", 4096, data, error));
}

// Unsafe names are never read, not even when asked for by their own
// spelling; the walk over the entries stops at its bound.
TEST_F(ArchiveItemsTest, UnsafeAndFarEntriesAreNotRead)
{
    ASSERT_TRUE(WriteTestZip(Root + "evil.zip", {{"../escape.eml", "e"}, {"/abs.eml", "a"}, {"ok.eml", "ok"}}));
    QByteArray data;
    QString error;
    EXPECT_FALSE(ReadArchiveItem(Root + "evil.zip/../escape.eml", 4096, data, error));
    EXPECT_FALSE(ReadArchiveItem(Root + "evil.zip//abs.eml", 4096, data, error));
    EXPECT_TRUE(ReadArchiveItem(Root + "evil.zip/ok.eml", 4096, data, error)) << error.toStdString();
    EXPECT_EQ(data, "ok");

    QList<TZipTestEntry> many;
    for (int i = 0; i < TArchiveItemLimits::MaxEntries; ++i)
        many.append(TZipTestEntry{QStringLiteral("f%1").arg(i), QByteArray()});
    many.append(TZipTestEntry{"last.eml", "late"});
    ASSERT_TRUE(WriteTestZip(Root + "many.zip", many, false));
    EXPECT_TRUE(ReadArchiveItem(Root + "many.zip/f9999", 4096, data, error)) << error.toStdString();
    EXPECT_FALSE(ReadArchiveItem(Root + "many.zip/last.eml", 4096, data, error));
}

TEST_F(ArchiveItemsTest, DamagedArchiveIsToldNotRead)
{
    const QByteArray mail = LargeTestMail("cut", 300 * 1024);
    ASSERT_TRUE(WriteTestZip(Root + "whole.zip", {{"a.eml", mail}}));
    QFile whole(Root + "whole.zip");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The data cut in the middle, and a file that is no archive at all.
    ASSERT_FALSE(WriteTestFile(Root + "cut.zip", bytes.left(bytes.size() / 2)).isEmpty());
    ASSERT_FALSE(WriteTestFile(Root + "junk.zip", "not an archive").isEmpty());
    for (const char *path : {"cut.zip/a.eml", "junk.zip/a.eml"}) {
        QByteArray data;
        QString error;
        EXPECT_FALSE(ReadArchiveItem(Root + path, qint64(64) << 20, data, error)) << path;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(data.isEmpty());
    }
}

namespace {

QByteArray OwnMail(const QByteArray &From)
{
    return "From: " + From + " <" + From.toLower() + "@example.org>\r\nSubject: from " + From + "\r\n\r\nHello.\r\n";
}

// Every listed file of an archive with what it reads.
QMap<QString, QByteArray> ListedContents(const QString &Archive)
{
    QMap<QString, QByteArray> listed;
    TArchiveWalk walk(Archive);
    while (walk.Next()) {
        if (walk.Name().isEmpty() || walk.IsFolder())
            continue;
        QByteArray data;
        QString error;
        EXPECT_TRUE(ReadArchiveItem(Archive + u'/' + walk.Name(), 4096, data, error)) << error.toStdString();
        listed.insert(walk.Name(), data);
    }
    return listed;
}

} // namespace

// The end record may count fewer entries than the directory holds, a
// comment may hold the end record's signature, and bytes may stand before
// the archive: every entry is listed under its own name and reads its own
// mail, also the one whose flagged name libarchive gives up (its bytes are
// Latin-1, read as code page 437).
TEST_F(ArchiveItemsTest, EveryEntryIsNamedAndReadByItsOwnRecord)
{
    const QList<TRawZipEntry> entries{
        {"anna.eml", OwnMail("Anna")},
        {"bert-\xe9.eml", OwnMail("Bert"), true},
        {"anna.eml", OwnMail("Second Anna")},
    };
    const QMap<QString, QByteArray> expected{{"anna.eml", OwnMail("Anna")},
                                             {QStringLiteral("bert-\u0398.eml"), OwnMail("Bert")},
                                             {"anna (1).eml", OwnMail("Second Anna")}};
    const struct
    {
        const char *Name;
        TRawZipEnd End;
    } cases[] = {
        {"whole.zip", {}},
        {"short-count.zip", {1}},
        {"no-count.zip", {0}},
        {"comment.zip", {-1, "made by hand PK\x05\x06 not an end record"}},
        {"comment-end.zip", {-1, QByteArray("PK\x05\x06", 4) + QByteArray(18, 'x')}},
        {"short-and-comment.zip", {2, "PK\x05\x06\x01\x02\x03\x04 and more bytes after them"}},
        {"prefixed.zip", {-1, {}, QByteArray(3000, '#')}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteRawZip(Root + c.Name, entries, c.End));
        EXPECT_EQ(ListedContents(Root + c.Name), expected);
        EXPECT_EQ(ArchiveListingNote(Root + c.Name), QString());
    }
}

// Links as archivers on Linux and macOS store them: a link to a file of the
// archive (through another link too) reads that file; a link that leads
// nowhere or out of the archive and a device are no rows, and are counted.
TEST_F(ArchiveItemsTest, LinksReadTheFileTheyNameAndOthersAreCounted)
{
    const QList<TRawZipEntry> entries{
        {"inbox/", {}, false, {}, 040755},
        {"inbox/report.eml", OwnMail("Report"), false, {}, 0100644},
        {"latest.eml", "inbox/report.eml", false, {}, 0120777},
        {"inbox/again.eml", "../latest.eml", false, {}, 0120777},
        {"nowhere.eml", "inbox/none.eml", false, {}, 0120777},
        {"passwd.eml", "../../etc/passwd", false, {}, 0120777},
        {"root.eml", "/etc/passwd", false, {}, 0120777},
        {"folder.eml", "inbox", false, {}, 0120777},
        {"loop.eml", "loop.eml", false, {}, 0120777},
        {"tty.eml", {}, false, {}, 0020644},
    };
    ASSERT_TRUE(WriteRawZip(Root + "links.zip", entries));
    const QMap<QString, QByteArray> expected{{"inbox/report.eml", OwnMail("Report")},
                                             {"latest.eml", OwnMail("Report")},
                                             {"inbox/again.eml", OwnMail("Report")}};
    EXPECT_EQ(ListedContents(Root + "links.zip"), expected);
    QByteArray data;
    QString error;
    EXPECT_FALSE(ReadArchiveItem(Root + "links.zip/nowhere.eml", 4096, data, error));
    EXPECT_FALSE(ReadArchiveItem(Root + "links.zip/tty.eml", 4096, data, error));
    EXPECT_EQ(ArchiveListingNote(Root + "links.zip"),
              QStringLiteral("6 entries not listed: they are links or devices, not files of the archive"));
    qint64 size = 0, secs = 0;
    ASSERT_TRUE(ArchiveItemStatus(Root + "links.zip/latest.eml", size, secs));
    EXPECT_EQ(size, OwnMail("Report").size());
    EXPECT_GT(secs, 0);
}

// The same as zip makes it of a folder on disk ("zip -y -r").
TEST_F(ArchiveItemsTest, ALinkStoredByZipOpensWhatItNames)
{
    REQUIRE_TOOL("zip");
    const QString folder = Root + "box";
    ASSERT_TRUE(QDir().mkpath(folder + "/inbox"));
    ASSERT_FALSE(WriteTestFile(folder + "/inbox/report.eml", OwnMail("Report")).isEmpty());
    ASSERT_TRUE(QFile::link("inbox/report.eml", folder + "/latest.eml"));
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-r"), Root + "linked.zip",
                                      QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished(60000) && zip.exitCode() == 0) << zip.readAllStandardError().toStdString();
    const QMap<QString, QByteArray> expected{{"inbox/report.eml", OwnMail("Report")}, {"latest.eml", OwnMail("Report")}};
    EXPECT_EQ(ListedContents(Root + "linked.zip"), expected);
}

// Names that lead out of the archive and entries past the bound are told.
TEST_F(ArchiveItemsTest, EntriesLeftOutAreCountedForTheUser)
{
    ASSERT_TRUE(WriteTestZip(Root + "evil.zip", {{"../escape.eml", "e"},
                                                 {"/abs.eml", "a"},
                                                 {"in/../../up.eml", "u"},
                                                 {"../../x/", {}},
                                                 {"ok.eml", "ok"}}));
    EXPECT_EQ(ArchiveListingNote(Root + "evil.zip"),
              QStringLiteral("4 entries not listed: their names lead out of the archive"));
    ASSERT_TRUE(WriteTestZip(Root + "one.zip", {{"../escape.eml", "e"}, {"ok.eml", "ok"}}));
    EXPECT_EQ(ArchiveListingNote(Root + "one.zip"), QStringLiteral("1 entry not listed: its name leads out of the archive"));

    QList<TZipTestEntry> many;
    for (int i = 0; i < TArchiveItemLimits::MaxEntries + 5; ++i)
        many.append(TZipTestEntry{QStringLiteral("f%1").arg(i), QByteArray()});
    ASSERT_TRUE(WriteTestZip(Root + "many.zip", many, false));
    const QLocale locale;
    EXPECT_EQ(ArchiveListingNote(Root + "many.zip"),
              QStringLiteral("%1 of %2 entries listed: an archive is listed up to %1 entries")
                  .arg(locale.toString(TArchiveItemLimits::MaxEntries), locale.toString(TArchiveItemLimits::MaxEntries + 5)));
}

// A ZIP archive inside one is told apart from the mails beside it.
TEST_F(ArchiveItemsTest, AnArchiveInsideAnArchiveIsKnownAsOne)
{
    ASSERT_TRUE(WriteTestZip(Root + "outer.zip", {{"inner.ZIP", "PK"}, {"a.eml", "x"}, {"box.zip/", {}}}));
    EXPECT_TRUE(IsNestedArchiveItem(Root + "outer.zip/inner.ZIP"));
    EXPECT_FALSE(IsNestedArchiveItem(Root + "outer.zip/a.eml"));
    EXPECT_FALSE(IsNestedArchiveItem(Root + "outer.zip/box.zip/"));
    EXPECT_FALSE(IsNestedArchiveItem(Root + "outer.zip"));
}

// An archive read again after it changed is read anew, not from what was
// kept of it.
TEST_F(ArchiveItemsTest, AChangedArchiveIsReadAnew)
{
    ASSERT_TRUE(WriteTestZip(Root + "box.zip", {{"a.eml", "first"}}));
    EXPECT_EQ(ListedContents(Root + "box.zip"), (QMap<QString, QByteArray>{{"a.eml", "first"}}));
    ASSERT_TRUE(WriteTestZip(Root + "box.zip", {{"a.eml", "second, longer"}, {"b.eml", "b"}}));
    EXPECT_EQ(ListedContents(Root + "box.zip"), (QMap<QString, QByteArray>{{"a.eml", "second, longer"}, {"b.eml", "b"}}));
}

// Entry names as archivers write them, each listed under a name that opens
// its own entry: names that differ in letter case (as archives made on
// Linux hold them) are two items; "./" before a name (as the entries of
// "." are written) stays inside the archive; a later entry of a name taken
// gets a name that no entry of the archive holds, and every entry of a name
// of its own keeps it.
TEST_F(ArchiveItemsTest, EveryEntryIsListedUnderANameThatOpensIt)
{
    const struct
    {
        const char *Name;
        QList<TZipTestEntry> Entries;
        QMap<QString, QByteArray> Listed;
        QString Note;
    } cases[] = {
        {"case.zip",
         {{"report.eml", OwnMail("Lower")}, {"Report.eml", OwnMail("Upper")}, {"dup.eml", "d"}, {"DUP.eml", "D"}},
         {{"report.eml", OwnMail("Lower")}, {"Report.eml", OwnMail("Upper")}, {"dup.eml", "d"}, {"DUP.eml", "D"}},
         QString()},
        {"dots.zip",
         {{"./", {}}, {"./dot.eml", "dot"}, {"././twice.eml", "twice"}, {"./sub/", {}}, {"./sub/in.eml", "in"},
          {"../up.eml", "up"}, {"/abs.eml", "abs"}},
         {{"dot.eml", "dot"}, {"twice.eml", "twice"}, {"sub/in.eml", "in"}},
         QStringLiteral("2 entries not listed: their names lead out of the archive")},
        {"numbered.zip",
         {{"x.eml", "A"}, {"x.eml", "B"}, {"x.eml", "C"}, {"x (1).eml", "R1"}, {"x (2).eml", "R2"}},
         {{"x.eml", "A"}, {"x (1).eml", "R1"}, {"x (2).eml", "R2"}, {"x (3).eml", "B"}, {"x (4).eml", "C"}},
         QString()},
        {"numbered-first.zip",
         {{"x (1).eml", "R1"}, {"x (1).eml", "D1"}, {"x (2).eml", "R2"}, {"x.eml", "A"}, {"./x.eml", "B"}},
         {{"x (1).eml", "R1"}, {"x (2).eml", "R2"}, {"x (3).eml", "D1"}, {"x.eml", "A"}, {"x (4).eml", "B"}},
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteTestZip(Root + c.Name, c.Entries));
        EXPECT_EQ(ListedContents(Root + c.Name), c.Listed);
        EXPECT_EQ(ArchiveListingNote(Root + c.Name), c.Note);
    }
}

namespace {

// The archive as a download cut off at Size bytes leaves it.
QString CutCopy(const QString &Whole, qint64 Size, const QString &Cut)
{
    const QByteArray bytes = ReadTestFile(Whole);
    return WriteTestFile(Cut, bytes.left(Size));
}

// Where an archive's central directory starts, by its end record (no comment).
qint64 DirectoryAt(const QByteArray &Zip)
{
    const QByteArray end = Zip.right(22);
    return qint64(quint8(end[16])) | qint64(quint8(end[17])) << 8 | qint64(quint8(end[18])) << 16
           | qint64(quint8(end[19])) << 24;
}

} // namespace

// A download cut off before the central directory, of archives as
// archivers write them: members deflated or stored with their sizes after
// the data (as streaming writers do), and stored with their sizes in the
// header alone (as writers that seek back do). Every whole entry is listed
// and reads its own mail; the entry the cut falls into is listed and says
// what is wrong with it; a cut inside a header leaves that entry out and
// the listing says the archive is cut.
TEST_F(ArchiveItemsTest, AnArchiveCutShortListsItsWholeEntriesAndTellsTheCutOne)
{
    for (const QString &kind : {QStringLiteral("deflated"), QStringLiteral("stored"), QStringLiteral("sized")}) {
        SCOPED_TRACE(kind.toStdString());
        QList<TZipTestEntry> entries;
        QList<TRawZipEntry> raw;
        QMap<QString, QByteArray> all;
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("m%1.eml").arg(i);
            entries.append({name, LargeTestMail("mail " + QByteArray::number(i), 1000 + 300 * i)});
            raw.append({name.toUtf8(), entries.last().Data});
            all.insert(name, entries.last().Data);
        }
        const QString whole = Root + kind + ".zip";
        ASSERT_TRUE(kind == "sized" ? WriteRawZip(whole, raw) : WriteTestZip(whole, entries, kind == "deflated"));
        const QByteArray bytes = ReadTestFile(whole);
        const qint64 directory = DirectoryAt(bytes);
        const qint64 lastHeader = bytes.lastIndexOf("PK\x03\x04", directory);
        ASSERT_GT(lastHeader, 0);
        QMap<QString, QByteArray> before = all;
        before.remove(QStringLiteral("m4.eml"));

        // Cut right before the directory: every entry is whole.
        const QString atDirectory = Root + kind + "-dir.zip";
        ASSERT_FALSE(CutCopy(whole, directory, atDirectory).isEmpty());
        EXPECT_EQ(ListedContents(atDirectory), all);
        EXPECT_TRUE(ArchiveItemFault(atDirectory + "/m4.eml").isEmpty());

        // Cut in the last member's data.
        const QString inData = Root + kind + "-data.zip";
        ASSERT_FALSE(CutCopy(whole, (lastHeader + directory) / 2, inData).isEmpty());
        QStringList names;
        for (TArchiveWalk walk(inData); walk.Next();)
            names << walk.Name();
        EXPECT_EQ(names, QStringList(all.keys()));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QByteArray data;
            QString error;
            EXPECT_TRUE(ReadArchiveItem(inData + u'/' + it.key(), 1 << 20, data, error)) << error.toStdString();
            EXPECT_EQ(data, it.value());
            EXPECT_TRUE(ArchiveItemFault(inData + u'/' + it.key()).isEmpty());
        }
        const QString told = QStringLiteral("The archive is cut short: this entry is incomplete.");
        EXPECT_EQ(ArchiveItemFault(inData + "/m4.eml"), told);
        QByteArray data;
        QString error;
        EXPECT_FALSE(ReadArchiveItem(inData + "/m4.eml", 1 << 20, data, error));
        EXPECT_EQ(error, u'"' + inData + QStringLiteral("/m4.eml\" cannot be read. ") + told);
        const QString cutNote = QStringLiteral("the archive is cut short: any entries after the last one listed are missing");
        EXPECT_EQ(ArchiveListingNote(inData), cutNote);

        // Cut inside the last member's header.
        const QString inHeader = Root + kind + "-head.zip";
        ASSERT_FALSE(CutCopy(whole, lastHeader + 20, inHeader).isEmpty());
        EXPECT_EQ(ListedContents(inHeader), before);
        EXPECT_EQ(ArchiveListingNote(inHeader), cutNote);
    }
}

// A DOS time is the local time of the machine that wrote it: read in a
// zone with summer time, before and after its change.
TEST(ArchiveItems, DosTimesAreReadAsLocalTimes)
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    const auto dos = [](int Year, int Month, int Day, int Hour, int Minute) {
        TZipArchive::TEntry entry;
        entry.DosDateTime = quint32((Year - 1980) << 9 | Month << 5 | Day) << 16 | quint32(Hour << 11 | Minute << 5);
        return entry;
    };
    qint64 winter = 0, summer = 0;
    // A thread of its own: a thread keeps the zone offsets it has met.
    std::thread([&] {
        winter = TZipArchive::ModifiedSecs(dos(2025, 11, 1, 12, 0));
        summer = TZipArchive::ModifiedSecs(dos(2025, 7, 1, 12, 30));
    }).join();
    qputenv("TZ", zone);
    tzset();
    EXPECT_EQ(winter, QDateTime(QDate(2025, 11, 1), QTime(11, 0), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(summer, QDateTime(QDate(2025, 7, 1), QTime(10, 30), Qt::UTC).toSecsSinceEpoch());
}
