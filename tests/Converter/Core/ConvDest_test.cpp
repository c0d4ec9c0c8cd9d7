/*
 * Covers what happens around a conversion: the output name for each source, the handling of
 * originals afterwards, the unpacking of source archives and the packing of outputs into a ZIP.
 * Name tests fill a TCustomProperties and its list and ask GetDestination by index, without
 * needing the sources to exist. The other tests work on real files in a temporary folder and
 * compare both the results and what was left untouched. Many of them force a failure, by a plain
 * file where a folder is needed or by a limit on file size, and check that the user's files
 * survive.
 */
#include "ConvDest.h"
#include "FileList.h"
#include "cmProp.h"
#include "xFileUtil.h"
#include "TestSupport.h"
#include "FileSizeLimit.h"
#include "ZipTestWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Writes an archive of the given entries (name -> content) in a libarchive
// format, optionally through a compression filter.
void WriteArchiveConvDest(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &entries,
                  int (*format)(struct archive *) = archive_write_set_format_zip,
                  int (*filter)(struct archive *) = nullptr)
{
    struct archive *a = archive_write_new();
    format(a);
    if (filter)
        filter(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const auto &[name, data] : entries) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // Set before the header is written, since the header carries the size and bounds the data
        // that follows.
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Reads an archive into a map from entry name to content. A file that cannot be opened gives an
// empty map, so the comparison in the test fails instead of crashing. The map sorts by name, so
// the order of entries in the archive is not checked.
QMap<QString, QByteArray> ReadZip(const QString &path)
{
    QMap<QString, QByteArray> out;
    struct archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 16384) == ARCHIVE_OK) {
        struct archive_entry *e;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            QByteArray data(int(archive_entry_size(e)), '\0');
            archive_read_data(a, data.data(), size_t(data.size()));
            out.insert(QString::fromUtf8(archive_entry_pathname(e)), data);
        }
    }
    archive_read_free(a);
    return out;
}

struct DestCase
{
    const char *what;
    QStringList sources;
    const char *destination;
    bool keepStructure;
    int keepLevel;
    // One name for each source, at the same index.
    QStringList expected;
};

} // namespace

TEST(ConvDest, DestinationNames)
{
    // Below a destination folder a source keeps the part of its path that follows the common
    // folder: with /d/in shared, /d/in/x/a.eml goes to /out/x/a.pdf. Switching the structure off
    // drops x, and level 2 gives /out/d for both files. For a web page the "?" becomes "_" and the
    // new extension is added after the old name, giving page.php_id=3.pdf.
    const QList<DestCase> cases = {
        {"two sources into a folder", {"/d/in/a.eml", "/d/in/b.eml"}, "/out", true, 0, {"/out/a.pdf", "/out/b.pdf"}},
        {"one source, no destination", {"/d/in/a.eml"}, "", true, 0, {"/d/in/a.pdf"}},
        {"one source into a folder", {"/d/in/a.eml"}, "/out/", true, 0, {"/out/a.pdf"}},
        {"one source to a file", {"/d/in/a.eml"}, "/out/x.pdf", true, 0, {"/out/x.pdf"}},
        {"mask", {"/d/in/a.eml", "/d/in/b.eml"}, "/out/*.pdf", true, 0, {"/out/a.pdf", "/out/b.pdf"}},
        {"no destination, several", {"/d/in/a.eml", "/d/in/b.eml"}, "", true, 0, {"/d/in/a.pdf", "/d/in/b.pdf"}},
        {"no destination, sub-folders", {"/d/in/x/a.eml", "/d/in/y/b.eml"}, "", true, 0,
         {"/d/in/x/a.pdf", "/d/in/y/b.pdf"}},
        {"sub-folders kept", {"/d/in/x/a.eml", "/d/in/y/b.eml"}, "/out", true, 0, {"/out/x/a.pdf", "/out/y/b.pdf"}},
        {"sub-folders dropped", {"/d/in/x/a.eml", "/d/in/y/b.eml"}, "/out", false, 0, {"/out/a.pdf", "/out/b.pdf"}},
        {"two folder levels", {"/d/in/x/a.eml", "/d/in/y/b.eml"}, "/out", true, 2, {"/out/d/a.pdf", "/out/d/b.pdf"}},
        {"web page", {"https://example.org/x/page.php?id=3", "/d/in/b.eml"}, "/out", true, 0,
         {"/out/page.php_id=3.pdf", "/out/b.pdf"}},
    };
    for (const DestCase &c : cases) {
        SCOPED_TRACE(c.what);
        TCustomProperties props;
        props.DefaultExt = QStringLiteral("pdf");
        props.SetDestination(QString::fromUtf8(c.destination));
        props.SetKeepFolderStructure(c.keepStructure);
        props.SetKeepFolderLevel(c.keepLevel);
        for (const QString &s : c.sources)
            props.List()->Add(s);
        // Has to follow the last Add, because the common folder is worked out from the entries,
        // and the sub-folders kept in the output depend on it.
        props.List()->FindBasePath();
        for (int i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(GetDestination(props, i), c.expected[i]);
    }
}

TEST(ConvDest, NamesFromOutsideStayInsideTheDestination)
{
    TCustomProperties props;
    props.DefaultExt = QStringLiteral("pdf");
    props.SetDestination(QStringLiteral("/out"));
    props.List()->Add(QStringLiteral("/d/in/a.eml"));
    props.List()->Add(QStringLiteral("/d/in/b.eml"));
    props.List()->FindBasePath();
    RegisterFileList();
    // The ".." parts are dropped and the rest is kept as folders, so the output lands in
    // /out/etc/x.
    props.List()->SetInfo(0, QString::fromUtf16(kVirtualPathInfoName), NewInfoText(QStringLiteral("../../etc/x")));
    EXPECT_EQ(GetDestination(props, 0), QStringLiteral("/out/etc/x/a.pdf"));

    // A one-entry list whose name is a relative path with "..".
    TCustomProperties one;
    one.DefaultExt = QStringLiteral("pdf");
    one.SetDestination(QStringLiteral("/out/"));
    // Set by hand here, as the single entry is a relative path. Joined to it unchecked,
    // "../../secret.eml" would climb out of the folder; only the file name may be used.
    one.List()->SetBasePath(QStringLiteral("/d/in/"));
    one.List()->Add(QStringLiteral("../../secret.eml"));
    EXPECT_EQ(GetDestination(one, 0), QStringLiteral("/out/secret.pdf"));
}

TEST(ConvDest, CombineAndFolderTemplates)
{
    QTemporaryDir dir;
    TCustomProperties props;
    props.DefaultExt = QStringLiteral("pdf");
    props.SetDestination(dir.path() + QStringLiteral("/all.pdf"));
    props.List()->Add(QStringLiteral("/d/in/a.eml"));
    props.List()->Add(QStringLiteral("/d/in/b.eml"));
    props.WriteCombineFiles(true);
    EXPECT_EQ(GetDestination(props, 1), dir.path() + QStringLiteral("/all.pdf")); // the task combines itself
    // With this option bit cleared, the task no longer combines by itself. Each source then gets
    // its own temporary file, whose name carries the index: entry 1 starts with "combine1".
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    const QString temp = GetDestination(props, 1);
    EXPECT_TRUE(temp.startsWith(GetRunTempDir() + QStringLiteral("combine1"))) << temp.toStdString();
    EXPECT_TRUE(temp.endsWith(QStringLiteral(".pdf")));

    // A single source whose output name is taken by a folder gets a numbered name.
    QDir().mkpath(dir.path() + QStringLiteral("/a.pdf"));
    TCustomProperties one;
    one.DefaultExt = QStringLiteral("pdf");
    one.List()->Add(dir.path() + QStringLiteral("/a.eml"));
    EXPECT_EQ(GetDestination(one, 0), dir.path() + QStringLiteral("/a (1).pdf"));
}

TEST(ConvDest, AutoRenameCountsPastTakenNames)
{
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/out.pdf");
    // The first result is already numbered although out.pdf does not exist: the function looks for
    // a free numbered name and does not test the name it was given.
    EXPECT_EQ(AutoRenameName(name), dir.path() + QStringLiteral("/out (1).pdf"));
    WriteTestFile(dir.path() + QStringLiteral("/out (1).pdf"), "x");
    EXPECT_EQ(AutoRenameName(name), dir.path() + QStringLiteral("/out (2).pdf"));

    // Question marks in folder or file names are parts of those names.
    const QString odd = dir.path() + QStringLiteral("/wh?t/");
    ASSERT_TRUE(QDir().mkpath(odd));
    EXPECT_EQ(AutoRenameName(odd + QStringLiteral("a?.pdf")), odd + QStringLiteral("a? (1).pdf"));
}

TEST(ConvDest, DateStampsFollowTheOption)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/a.eml"), dst = dir.path() + QStringLiteral("/a.pdf");
    WriteTestFile(src, "s");
    WriteTestFile(dst, "d");
    const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800); // 2000-01-01
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    TCustomProperties props;
    // With the option left at its default, the output keeps its own time.
    ApplyDateStamps(props, src, dst);
    EXPECT_NE(QFileInfo(dst).lastModified(), old);
    props.SetCopyDateStamps(true);
    ApplyDateStamps(props, src, dst);
    EXPECT_EQ(QFileInfo(dst).lastModified(), old);
    // Setting the time must not touch the content.
    EXPECT_EQ(ReadTestFile(dst), "d");
}

TEST(ConvDest, ProcessedFilesMoveWithoutOverwriting)
{
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/"), ok = dir.path() + QStringLiteral("/ok"),
                  bad = dir.path() + QStringLiteral("/bad");
    WriteTestFile(in + QStringLiteral("a.eml"), "new a");
    WriteTestFile(in + QStringLiteral("b.eml"), "b");
    // Creates the error folder with a file of the same name in it, so the move further down meets
    // a taken name. The success folder does not exist yet.
    WriteTestFile(bad + QStringLiteral("/a.eml"), "earlier a");
    TCustomProperties props;
    props.ProcessedFiles()->SetSuccessFolder(ok);
    props.ProcessedFiles()->SetErrorFolder(bad);
    TConvertedFiles files(&props);
    ASSERT_TRUE(QFileInfo(ok).isDir()); // made for the run
    // Without combining, the move takes place at once and no Commit is needed.
    files.DoError(in + QStringLiteral("a.eml"));
    files.DoSuccess(in + QStringLiteral("b.eml"));
    // The earlier file keeps its name and bytes, and the newcomer becomes "a (1).eml".
    EXPECT_EQ(ReadTestFile(bad + QStringLiteral("/a.eml")), "earlier a");
    EXPECT_EQ(ReadTestFile(bad + QStringLiteral("/a (1).eml")), "new a");
    EXPECT_EQ(ReadTestFile(ok + QStringLiteral("/b.eml")), "b");
    EXPECT_FALSE(QFile::exists(in + QStringLiteral("b.eml")));
}

TEST(ConvDest, DeferredMovesAndDeletesWaitForCommit)
{
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/in/"), ok = dir.path() + QStringLiteral("/ok/");
    WriteTestFile(in + QStringLiteral("a.eml"), "a");
    WriteTestFile(in + QStringLiteral("b.eml"), "b");
    TCustomProperties props;
    // Combining defers the work: the originals are still needed until the joint output is
    // finished, so DoSuccess just notes them and Commit moves or deletes them.
    props.WriteCombineFiles(true);
    props.ProcessedFiles()->SetSuccessFolder(ok);
    TConvertedFiles moves(&props);
    moves.DoSuccess(in + QStringLiteral("a.eml"));
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("a.eml")));
    moves.Commit();
    EXPECT_TRUE(QFile::exists(ok + QStringLiteral("a.eml")));

    // Cleared so that the second half tests deletion and not another move.
    props.ProcessedFiles()->SetSuccessFolder(QString());
    props.ProcessedFiles()->SetDeleteOriginals(true);
    // A new object is made after the options change, because TConvertedFiles holds folder names of
    // its own.
    TConvertedFiles deletes(&props);
    deletes.DoSuccess(in + QStringLiteral("b.eml"));
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("b.eml")));
    deletes.Commit();
    EXPECT_FALSE(QFile::exists(in + QStringLiteral("b.eml")));
}

TEST(ConvDest, DeletedOriginalsNeverLandInTheWorkingFolder)
{
    // A data folder below a plain file: no trash can be made there.
    QTemporaryDir dir;
    // Starts out empty, so anything found in it at the end was put there by the deletion.
    const QString cwd = dir.path() + QStringLiteral("/cwd");
    ASSERT_TRUE(QDir().mkpath(cwd));
    WriteTestFile(dir.path() + QStringLiteral("/plain"), "x");
    WriteTestFile(dir.path() + QStringLiteral("/a.eml"), "a");
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    // The path runs through a plain file, so no folder can be created under it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/plain/data")));
    const bool deleted = DeleteFileToTrash(dir.path() + QStringLiteral("/a.eml"));
    // The variable and the working folder belong to the whole process, so both are put back before
    // the checks.
    qputenv("XDG_DATA_HOME", savedHome);
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/a.eml")));
    // Hidden entries count too, or a stray dot folder would go unnoticed.
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(ConvDest, FolderThatCannotBeMadeIsLoggedAndDropped)
{
    QTemporaryDir dir;
    WriteTestFile(dir.path() + QStringLiteral("/plain"), "x");
    WriteTestFile(dir.path() + QStringLiteral("/a.eml"), "a");
    TCustomProperties props;
    props.ProcessedFiles()->SetErrorFolder(dir.path() + QStringLiteral("/plain/sub"));
    QStringList logged;
    // Attached before TConvertedFiles is built, because the constructor is what reports the
    // failure.
    props.OnLog = [&](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
        if (info == liError)
            logged << file + QLatin1Char('|') + msg;
    };
    TConvertedFiles files(&props);
    EXPECT_EQ(logged, QStringList{dir.path() + QStringLiteral("/plain/sub|cannot create folder")});
    EXPECT_TRUE(files.ErrorFolder().isEmpty());
    // With the error folder dropped, a failed source stays where it is.
    files.DoError(dir.path() + QStringLiteral("/a.eml"));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/a.eml")));
    EXPECT_EQ(props.ProcessedFiles()->ErrorFolder(), dir.path() + QStringLiteral("/plain/sub")); // options untouched
}

TEST(ConvDest, UnpackArchivesReplacesThemByTheirTopLevelFiles)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/mail.zip");
    WriteArchiveConvDest(zip, {{"a.eml", "A"}, {"sub/b.eml", "B"}, {"../../evil.eml", "E"}});
    const QString gz = dir.path() + QStringLiteral("/c.eml.gz");
    // The raw format holds the bytes of a single entry and no name, so the expected c.eml matches
    // the archive's own name without ".gz".
    WriteArchiveConvDest(gz, {{"c.eml", "C"}}, archive_write_set_format_raw, archive_write_add_filter_gzip);
    const QString tgz = dir.path() + QStringLiteral("/d.tar.gz");
    WriteArchiveConvDest(tgz, {{"d.eml", "D"}}, archive_write_set_format_pax_restricted, archive_write_add_filter_gzip);
    const QString plain = dir.path() + QStringLiteral("/plain.eml");
    WriteTestFile(plain, "P");

    // Declared outside the block, so the folders can be checked after the list is gone.
    QStringList unpackedFolders;
    {
        // The block ends the list's life: the unpacked files exist as long as the list does and
        // are removed with it.
        TFileList list;
        for (const QString &f : {zip, plain, gz, tgz})
            list.Add(f);
        UnpackArchives(list);
        QMap<QString, QByteArray> got;
        for (int i = 0; i < list.Count(); ++i) {
            const QString path = list.GetPath(i);
            got.insert(QFileInfo(path).fileName(), ReadTestFile(path));
            // plain.eml is no archive and must keep its original path; everything else has to lie
            // in the temporary folder.
            if (path != plain) {
                EXPECT_TRUE(IsInsideTempFolder(path)) << path.toStdString();
                unpackedFolders << QFileInfo(path).path();
            }
        }
        // sub/b.eml is missing because it is not at the top level, while "../../evil.eml" is
        // reduced to its file name and kept.
        const QMap<QString, QByteArray> expected = {
            {"plain.eml", "P"}, {"a.eml", "A"}, {"evil.eml", "E"}, {"c.eml", "C"}, {"d.eml", "D"}};
        EXPECT_EQ(got, expected);
    }
    for (const QString &folder : unpackedFolders)
        EXPECT_FALSE(QFileInfo::exists(folder)) << "removed with the list";
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/evil.eml")));
}

TEST(ConvDest, UnpackArchivesEnforcesLimits)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/big.zip");
    WriteArchiveConvDest(zip, {{"a.eml", QByteArray(5000, 'a')}, {"b.eml", "b"}});
    const QString broken = dir.path() + QStringLiteral("/broken.zip");
    // Begins with the signature of a ZIP entry, so it is taken for an archive and then fails while
    // being read.
    WriteTestFile(broken, "PK\x03\x04 this is not a zip archive");
    struct Case
    {
        const char *what;
        QString archive;
        TArchiveLimits limits;
    };
    // The first limit counts entries, and two exceed one. The second counts bytes, and the 5000 of
    // a.eml exceed 1000. The broken file fails with the default limits.
    const QList<Case> cases = {{"entries", zip, {1, 1 << 20, 4}}, {"size", zip, {100, 1000, 4}}, {"broken", broken, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TFileList list;
        list.Add(c.archive);
        EXPECT_THROW(UnpackArchives(list, c.limits), EArchiveError);
        // After the exception the list still holds the archive itself, with no half-unpacked files
        // added.
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetPath(0), c.archive);

        // Told instead, the failing archive leaves the list alone and the
        // others are unpacked.
        const QString good = dir.path() + QStringLiteral("/good.zip");
        WriteArchiveConvDest(good, {{"g.eml", "G"}});
        list.Add(good);
        QStringList failed;
        // With a callback the failure is reported instead of thrown, and the loop goes on to the
        // next archive.
        UnpackArchives(list, c.limits, [&](const QString &archive, const QString &) { failed << archive; });
        EXPECT_EQ(failed, QStringList{c.archive});
        // The remaining entry is g.eml in place of good.zip; the failed archive is no longer
        // listed.
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(ReadTestFile(list.GetPath(0)), "G");
    }
}

TEST(ConvDest, PackDestinationsStoresRelativeNamesAndRemovesOutputs)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    WriteTestFile(out + QStringLiteral("a.pdf"), "A");
    WriteTestFile(out + QStringLiteral("x/b.pdf"), "B");
    WriteTestFile(dir.path() + QStringLiteral("/elsewhere/c.pdf"), "C");
    // No archive name is set, so it comes from the first output, a.pdf. That name is taken here,
    // which leads to "a (1).zip".
    WriteTestFile(out + QStringLiteral("a.zip"), "an older archive");
    const QString cwd = QDir::currentPath();

    TCustomProperties props;
    props.SetDestination(out);
    QStringList list = {out + QStringLiteral("a.pdf"), out + QStringLiteral("x/b.pdf"),
                        dir.path() + QStringLiteral("/elsewhere/c.pdf")};
    // The archive's name is taken by an older one, which stays.
    EXPECT_EQ(PackDestinations(list, props, QStringLiteral("best")), out + QStringLiteral("a (1).zip"));
    // The list is changed in place: once packed, the outputs are deleted and their paths removed
    // from it.
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(QDir::currentPath(), cwd);
    // Names are relative to the destination folder, so x/b.pdf keeps its sub-folder. A file from
    // elsewhere is stored under its bare name.
    const QMap<QString, QByteArray> expected = {{"a.pdf", "A"}, {"x/b.pdf", "B"}, {"c.pdf", "C"}};
    EXPECT_EQ(ReadZip(out + QStringLiteral("a (1).zip")), expected);
    EXPECT_EQ(ReadTestFile(out + QStringLiteral("a.zip")), "an older archive");
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("a.pdf")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("x/b.pdf")));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{QStringLiteral("a (1).zip"), QStringLiteral("a.zip")}))
        << "no temporary left";

    // A relative archive name is resolved against the outputs' folder.
    WriteTestFile(out + QStringLiteral("d.pdf"), "D");
    // Seen from out/, this is packed/all.zip beside it, a folder that packing has to create first.
    props.SetPackFileName(QStringLiteral("../packed/all.zip"));
    // Filled again, as the first packing emptied it.
    list = {out + QStringLiteral("d.pdf")};
    PackDestinations(list, props, QStringLiteral("best"));
    EXPECT_EQ(ReadZip(dir.path() + QStringLiteral("/packed/all.zip")).keys(), QStringList{QStringLiteral("d.pdf")});
}

TEST(ConvDest, PackDestinationsKeepsOutputsWhenTheArchiveFails)
{
    QTemporaryDir dir;
    WriteTestFile(dir.path() + QStringLiteral("/a.pdf"), "A");
    WriteTestFile(dir.path() + QStringLiteral("/blocker"), "not a folder");
    TCustomProperties props;
    props.SetDestination(dir.path());
    props.SetPackFileName(dir.path() + QStringLiteral("/blocker/all.zip"));
    QStringList list = {dir.path() + QStringLiteral("/a.pdf")};
    // The outputs may be deleted only after the archive is complete, so a failure must leave both
    // the files and the list as they were.
    EXPECT_THROW(PackDestinations(list, props, QStringLiteral("best")), EArchiveError);
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/a.pdf")));
    EXPECT_EQ(list.size(), 1);
}

namespace {

// Bytes that deflate cannot shrink, as in photographs or archives.
QByteArray Incompressible(qsizetype Size, quint32 Seed)
{
    QByteArray data(Size, Qt::Uninitialized);
    // A fixed seed draws the same sequence of numbers on each run.
    QRandomGenerator random(Seed);
    random.fillRange(reinterpret_cast<quint32 *>(data.data()), Size / 4);
    return data;
}

// Returns the permission bits without the file type, or 0 when the file cannot be examined, which
// matches none of the expected modes.
mode_t FileMode(const QString &File)
{
    struct stat st {};
    return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Archives of several MB (far past the 64 KB copy buffer and the writer's
// blocks) come out whole, with the mode the user's umask gives new files.
TEST(ConvDest, LargeArchivesAreCompleteAndGetTheUsersMode)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    // Serves as the source of the files and as the expected content. The text entry is 13 bytes
    // repeated 400000 times, about 5.2 MB that compress well, beside two entries that do not.
    const QMap<QString, QByteArray> expected = {
        {"photo.pdf", Incompressible(3 * 1024 * 1024 + 17, 1)},
        {"text.pdf", QByteArray("line of text\n").repeated(400000)},
        {"sub/scan.pdf", Incompressible(2 * 1024 * 1024 + 3, 2)},
    };
    QList<std::pair<QString, QString>> files;
    // The second part of the pair stays empty, and the entries come out named relative to the out
    // folder, as in "sub/scan.pdf".
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        files.append({WriteTestFile(out + it.key(), it.value()), QString()});
    // The umask belongs to the process, so the old value is put back right after the call. With
    // 022, the usual 0666 for new files becomes 0644, whatever the machine's own setting.
    const mode_t mask = ::umask(022);
    WriteZipArchive(files, dir.path() + QStringLiteral("/all.zip"), out, TOutputReplace::NewOnly);
    ::umask(mask);
    EXPECT_EQ(ReadZip(dir.path() + QStringLiteral("/all.zip")), expected);
    EXPECT_EQ(FileMode(dir.path() + QStringLiteral("/all.zip")), mode_t(0644));

    // NewOnly never takes the place of a file; Replace does, keeping its mode.
    EXPECT_THROW(WriteZipArchive(files.mid(0, 1), dir.path() + QStringLiteral("/all.zip"), out,
                                 TOutputReplace::NewOnly),
                 EArchiveError);
    EXPECT_EQ(ReadZip(dir.path() + QStringLiteral("/all.zip")), expected);
    ::chmod(QFile::encodeName(dir.path() + QStringLiteral("/all.zip")).constData(), 0640);
    // The map is sorted by name, so the first file is photo.pdf, and it must be the sole entry of
    // the replaced archive.
    WriteZipArchive(files.mid(0, 1), dir.path() + QStringLiteral("/all.zip"), out, TOutputReplace::Replace);
    EXPECT_EQ(ReadZip(dir.path() + QStringLiteral("/all.zip")).keys(), QStringList{QStringLiteral("photo.pdf")});
    // The mode comes from the file that was replaced; a newly created one would have 0644.
    EXPECT_EQ(FileMode(dir.path() + QStringLiteral("/all.zip")), mode_t(0640));
    // Hidden files are listed as well, so a leftover temporary would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("all.zip")});
}

// On a full disk the archive fails with the system's reason; nothing is left
// under its name or beside it, an older archive keeps its bytes and the
// outputs to be packed stay.
TEST(ConvDest, AFullDiskFailsTheArchiveAndKeepsEverything)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    // Four MB that do not shrink are sure to pass the limit of 1 MB, even with compression.
    const QString a = WriteTestFile(out + QStringLiteral("a.pdf"), Incompressible(4 * 1024 * 1024, 3));
    const QString b = WriteTestFile(out + QStringLiteral("b.pdf"), Incompressible(512 * 1024, 4));
    const QString old = WriteTestFile(out + QStringLiteral("old.zip"), "an older archive");
    // Stands for the full disk: the limit makes a write fail with this "file too large" error,
    // whose text must reach the user.
    const QString reason = GetLastErrorText(EFBIG);

    try {
        // Lives inside the try block, so it is destroyed before the handler and the later checks
        // run.
        TFileSizeLimit full(1024 * 1024);
        WriteZipArchive({{a, QString()}, {b, QString()}}, old, out, TOutputReplace::Replace);
        ADD_FAILURE() << "the archive was written";
    } catch (const EArchiveError &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(": ") + reason)) << e.Message().toStdString();
    }
    EXPECT_EQ(ReadTestFile(old), "an older archive");

    TCustomProperties props;
    props.SetDestination(out);
    props.SetPackFileName(QStringLiteral("pack.zip"));
    QStringList list = {a, b};
    try {
        TFileSizeLimit full(1024 * 1024);
        PackDestinations(list, props, QStringLiteral("store"));
        ADD_FAILURE() << "the archive was written";
    } catch (const EArchiveError &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(": ") + reason)) << e.Message().toStdString();
    }
    // The list is emptied only on success, so both paths must still be there.
    EXPECT_EQ(list, (QStringList{a, b}));
    // Neither pack.zip nor a hidden temporary may remain.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("old.zip")}));
    EXPECT_EQ(ReadTestFile(a).size(), 4 * 1024 * 1024);
}

// A ZIP archive whose end record counts fewer entries than it holds and
// whose comment holds the end record's signature: every file is unpacked
// under its own name with its own data (also the one whose flagged name is
// no UTF-8), from a file and from memory.
TEST(ConvDest, UnpackedZipEntriesKeepTheirOwnNames)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/odd.zip");
    // The end record claims one entry although three are stored, and the comment repeats the
    // signature PK 05 06, which a search from the end of the file meets first. The second entry is
    // flagged as UTF-8, but the byte E9 before a dot is not valid there.
    ASSERT_TRUE(WriteRawZip(zip, {{"anna.eml", "Anna's"}, {"bert-\xe9.eml", "Bert's", true}, {"carl.eml", "Carl's"}},
                            {1, "PK\x05\x06 is no end record here"}));
    // Byte E9 is the Greek capital theta in code page 437, the traditional encoding of ZIP names,
    // so that is the expected fallback.
    const QMap<QString, QByteArray> expected{
        {"anna.eml", "Anna's"}, {QStringLiteral("bert-\u0398.eml"), "Bert's"}, {"carl.eml", "Carl's"}};

    TFileList list;
    list.Add(zip);
    UnpackArchives(list);
    // Keyed by name: if two entries were given the same name, one would overwrite the other and
    // the comparison would fail.
    QMap<QString, QByteArray> unpacked;
    for (int i = 0; i < list.Count(); ++i)
        unpacked.insert(QFileInfo(list.GetPath(i)).fileName(), ReadTestFile(list.GetPath(i)));
    EXPECT_EQ(unpacked, expected);

    QMap<QString, QByteArray> inMemory;
    // The same bytes unpacked without touching the disk must give the same names and data as the
    // list above.
    for (const auto &entry : UnpackArchiveData(ReadTestFile(zip)))
        inMemory.insert(entry.Name, entry.Data);
    EXPECT_EQ(inMemory, expected);
}
