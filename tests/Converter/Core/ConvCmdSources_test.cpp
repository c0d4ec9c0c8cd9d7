/*
 * Checks how source arguments turn into the ordered file list of a job. The first tests take the
 * mask filter and the compare functions alone; the fixture then builds a folder tree and sends
 * whole command lines through the key object, so that masks, list files, sorting, recursion and
 * archives are tested together. Results are compared as names below the test folder, in list order
 * unless a test says otherwise. Limits and flags set on the key object stay in force for the later
 * calls of the same test.
 */
#include "ConvCmdSources.h"
#include "CmdTestScheme.h"
#include "FileList.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

struct TArchiveEntry
{
    QByteArray Name;
    QByteArray Data;
    bool Link = false; // a symbolic link to Data
};

// ASSERT_EQ needs a function that returns void, and on failure it leaves just this helper; the
// calling test goes on.
void WriteArchive(const QString &Path, const QList<TArchiveEntry> &Entries,
                  int (*Format)(struct archive *) = archive_write_set_format_zip)
{
    struct archive *a = archive_write_new();
    Format(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(Path).constData()), ARCHIVE_OK);
    for (const TArchiveEntry &entry : Entries) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, entry.Name.constData());
        if (entry.Link) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, entry.Data.constData());
            // A link has no data of its own: its target travels in the header, so the size is 0
            // and no data is written below.
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            // The size has to be known before the header is written, because libarchive accepts no
            // more data than the header announces.
            archive_entry_set_size(e, entry.Data.size());
        }
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        if (!entry.Link)
            archive_write_data(a, entry.Data.constData(), size_t(entry.Data.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the archive, which for ZIP includes the central directory.
    archive_write_close(a);
    archive_write_free(a);
}

// The names of the listed files below Root (or their bare names when they
// are elsewhere, as unpacked archive entries are).
QStringList Listed(const TFileList &List, const QString &Root)
{
    QStringList out;
    for (int i = 0; i < List.Count(); ++i) {
        const QString path = List.GetPath(i);
        // Root comes without a trailing slash, hence the one extra character skipped: with Root
        // "/tmp/x", "/tmp/x/In/a.eml" becomes "In/a.eml".
        out << (path.startsWith(Root) ? path.mid(Root.size() + 1) : ExtractNameAnySlash(path));
    }
    return out;
}

TEST(RegExFileFilter, MasksMatchWholeNames)
{
    // Case is ignored, a bare "eml" means the extension, and ";" or "," separates masks.
    // Characters special to regular expressions stand for themselves: read as a pattern, "(1)+"
    // would accept "11", which the row "11[x].eml" rules out. "*.*" also takes a name without a
    // dot, and a star reaches across a line break.
    struct TCase
    {
        const char *Mask;
        const char *Name;
        bool Match;
    } cases[] = {
        {"*.eml", "A.EML", true},   {"*.eml", "a.eml.bak", false}, {"eml", "x.eml", true},
        {"eml;msg", "x.msg", true}, {"*.eml,*.msg", "x.txt", false}, {"a?c.*", "abc.d", true},
        {"a?c.*", "ac.d", false},   {"(1)+[x].eml", "(1)+[x].eml", true}, {"(1)+[x].eml", "11[x].eml", false},
        {"*", "anything", true},    {"*.*", "no-dot", true},       {"", "x", true},
        {"a****b.txt", "a-b.txt", true}, {"$^.eml", "$^.eml", true}, {"*.eml", "line\nbreak.eml", true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TRegExFileFilter(QString::fromUtf8(c.Mask)).Matches(QString::fromUtf8(c.Name)), c.Match)
            << c.Mask << " " << c.Name;
    // This mask has 19 separate stars and is refused when the filter is built, whereas the four
    // adjacent stars in the table are accepted.
    EXPECT_THROW(TRegExFileFilter(QStringLiteral("*a*b*c*d*e*f*g*h*i*j*k*l*m*n*o*p*q*r*")), EFileNotFound);
}

TEST(SourceOrder, NaturalNumbersAndNameNumbers)
{
    // Runs of digits compare by value, so 2 sorts before 10 and 007 equals 7. The twenty-digit row
    // does not fit a 64-bit integer and must still compare correctly.
    struct TCase
    {
        const char *A;
        const char *B;
        int Sign;
    } cases[] = {
        {"a2", "a10", -1}, {"a10", "a2", 1}, {"A1", "a1", 0}, {"x007", "x7", 0},
        {"n99999999999999999999", "n100000000000000000000", -1}, {"b", "a9", 1}, {"a", "a1", -1},
    };
    for (const TCase &c : cases) {
        const int r = NaturalCompare(QString::fromUtf8(c.A), QString::fromUtf8(c.B));
        // Reduces the result to -1, 0 or 1, as only its sign matters.
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " " << c.B;
    }
    // The digits of the whole name are joined, 12 and 3 giving 123. A number too large for an int,
    // like the 14-digit one below, gives 0.
    EXPECT_EQ(NameNumber(QStringLiteral("scan-12_b3.eml")), 123);
    EXPECT_EQ(NameNumber(QStringLiteral("none.eml")), 0);
    EXPECT_EQ(NameNumber(QStringLiteral("20240131235959.eml")), 0);
}

class SourceCollection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Includes names that must stay out of the results: a text file, the "~$" lock file
        // although it ends in .eml, and a folder without any mail.
        for (const char *f : {"In/m10.eml", "In/m2.eml", "In/note.txt", "In/~$lock.eml", "In/b.msg", "In/Sub/s1.eml",
                              "In/Sub/Deep/d1.eml", "Other/o.eml", "Odd/a 'b' $c `d`.eml", "NoMail/x.txt"})
            WriteTestFile(Path(f), "x");
        Keys = Scheme.MakeKeys();
    }
    QString Path(const char *Rel) const { return Dir.path() + QLatin1Char('/') + QString::fromUtf8(Rel); }
    // Runs the full parse and returns the resulting list; errors pass through to the test.
    QStringList Collect(const QString &Line)
    {
        Keys->ProcessCommandLine(QStringLiteral("prog ") + Line);
        return Listed(*Keys->List(), Dir.path());
    }

    // Members are destroyed in reverse order: the keys go before the scheme that made them, and
    // the folder goes last.
    QTemporaryDir Dir;
    TCmdTestScheme Scheme;
    std::unique_ptr<TXMLCommandKeys> Keys;
};

TEST_F(SourceCollection, MasksFoldersListsAndRecursion)
{
    const QString d = Dir.path();
    // The scheme's primary extensions are eml and msg.
    EXPECT_EQ(Collect(d + QStringLiteral("/In")), (QStringList{"In/b.msg", "In/m2.eml", "In/m10.eml"}));
    // The mask is applied in every subfolder too. A folder's own files come before those of deeper
    // folders, and within a folder m2 precedes m10.
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/In/*.eml\" -r")),
              (QStringList{"In/m2.eml", "In/m10.eml", "In/Sub/s1.eml", "In/Sub/Deep/d1.eml"}));
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/In/m2.eml;") + d + QStringLiteral("/Other/o.eml\"")),
              (QStringList{"In/m2.eml", "Other/o.eml"}));
    // Several masks in one folder each search it; a file two masks match is listed once.
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/In/m*.eml;") + d + QStringLiteral("/In/b*.msg\"")),
              (QStringList{"In/b.msg", "In/m2.eml", "In/m10.eml"}));
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/In/*.eml;") + d + QStringLiteral("/In/m2.*\" -r")),
              (QStringList{"In/m2.eml", "In/m10.eml", "In/Sub/s1.eml", "In/Sub/Deep/d1.eml"}));
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/Odd\"")), (QStringList{"Odd/a 'b' $c `d`.eml"}));
    // The mask needs a 2 right before the dot, so m10.eml is left out.
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/In/*2.*\"")), (QStringList{"In/m2.eml"}));
    try {
        Collect(d + QStringLiteral("/NoMail"));
        ADD_FAILURE();
    } catch (const EFileNotFound &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No files found in the folder\r\n") + d + QStringLiteral("/NoMail"));
    }
    try {
        Collect(d + QStringLiteral("/In/*.zzz"));
        ADD_FAILURE();
    } catch (const EFileNotFound &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No files found in the folder\r\n") + d +
                                   QStringLiteral("/In/*.zzz\rmatching mask\r\n*.zzz"));
    }
    // With this set, the missing gone.eml is skipped and the remaining source is still listed.
    Keys->IgnoreInvalidSource = true;
    EXPECT_EQ(Collect(QLatin1Char('"') + d + QStringLiteral("/In/m2.eml;") + d + QStringLiteral("/In/gone.eml\"")),
              (QStringList{"In/m2.eml"}));
}

TEST_F(SourceCollection, ListFileAndSortOrders)
{
    const QString d = Dir.path();
    // The empty line and the leading blanks are ignored, and the folder line expands to its mail
    // files. The order of the lines is kept.
    WriteTestFile(Path("list.txt"), (d + QStringLiteral("/In/m10.eml\n\n  ") + d + QStringLiteral("/Other\n")).toUtf8());
    EXPECT_EQ(Collect(QStringLiteral("-list ") + d + QStringLiteral("/list.txt ") + d + QStringLiteral("/Out")),
              (QStringList{"In/m10.eml", "Other/o.eml"}));
    // Quoted lines, CR LF line ends, and lists in UTF-16 and UTF-8 with a byte-order mark.
    WriteTestFile(Path("Uni/\xC3\xA4 \xE2\x82\xAC.eml"), "x");
    const QString lines = QLatin1Char('"') + d + QStringLiteral("/Uni/\u00E4 \u20AC.eml\"\r\n \"") + d +
                          QStringLiteral("/Other\"\r\n");
    for (const QStringConverter::Encoding encoding :
         {QStringConverter::Utf16LE, QStringConverter::Utf16BE, QStringConverter::Utf8}) {
        QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
        WriteTestFile(Path("quoted.txt"), encoder.encode(lines));
        EXPECT_EQ(Collect(QStringLiteral("-list ") + d + QStringLiteral("/quoted.txt ") + d + QStringLiteral("/Out")),
                  (QStringList{QStringLiteral("Uni/\u00E4 \u20AC.eml"), QStringLiteral("Other/o.eml")}))
            << int(encoding);
    }
    for (const char *name : {"n3.eml", "n20.eml", "n100.eml"})
        WriteTestFile(Path("Sort/") + QLatin1String(name), "x");
    // "-sort n" compares character by character, so n100 comes before n20 and n3. The other two
    // orders below put 3 before 20 before 100.
    EXPECT_EQ(Collect(d + QStringLiteral("/Sort -sort n")), (QStringList{"Sort/n100.eml", "Sort/n20.eml", "Sort/n3.eml"}));
    EXPECT_EQ(Collect(d + QStringLiteral("/Sort -sort s")), (QStringList{"Sort/n3.eml", "Sort/n20.eml", "Sort/n100.eml"}));
    EXPECT_EQ(Collect(d + QStringLiteral("/Sort -sort unknown")),
              (QStringList{"Sort/n3.eml", "Sort/n20.eml", "Sort/n100.eml"}));
    // Whole days: the older file first, files of one day in any order.
    QFile old(Path("Sort/n3.eml"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // Three days ahead makes n3.eml the newest file, so it must come last. The other two share a
    // day, and their order is left open.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(3), QFileDevice::FileModificationTime));
    old.close();
    const QStringList byDate = Collect(d + QStringLiteral("/Sort -sort date"));
    ASSERT_EQ(byDate.size(), 3);
    EXPECT_EQ(byDate.last(), QStringLiteral("Sort/n3.eml"));
}

TEST_F(SourceCollection, FolderLinksAndDepthAreBounded)
{
    const QString d = Dir.path();
    // A link back up would make the walk endless.
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/In"), d + QStringLiteral("/In/Sub/Back")));
    // The five are b.msg, m2, m10, s1 and d1, each found once although Sub/Back leads to In again.
    EXPECT_EQ(Collect(d + QStringLiteral("/In -r")).size(), 5);
    // One level allows Sub but not Sub/Deep, so d1.eml drops out.
    Keys->MaxRecursionDepth = 1;
    EXPECT_EQ(Collect(d + QStringLiteral("/In -r")), (QStringList{"In/b.msg", "In/m2.eml", "In/m10.eml", "In/Sub/s1.eml"}));
}

TEST_F(SourceCollection, ArchivesUnpackSafely)
{
    const QString d = Dir.path();
    QByteArray tar;
    {
        // The inner archive is written to disk first and read back, because WriteArchive produces
        // files, while the outer archive needs its bytes as entry data.
        const QString tarPath = Path("inner.tar");
        WriteArchive(tarPath, {{"t1.eml", "t"}}, archive_write_set_format_pax_restricted);
        QFile f(tarPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        tar = f.readAll();
    }
    WriteArchive(Path("mail.zip"), {{"../../evil.eml", "e"},
                                     {"/abs.eml", "a"},
                                     {"link.eml", "/etc/passwd", true},
                                     {"top.eml", "1"},
                                     {"skip.txt", "2"},
                                     {"folder/inside.msg", "3"},
                                     {"inner.tar", tar}});
    const QStringList files = Collect(d + QStringLiteral("/mail.zip"));
    // The unpacked files lie outside the test folder, so Listed returns bare names. Paths such as
    // "../../" are cut to the file name, the link and the text file are left out, and t1.eml comes
    // from the tar inside the ZIP.
    EXPECT_EQ(files, (QStringList{"abs.eml", "evil.eml", "inside.msg", "t1.eml", "top.eml"}));
    for (int i = 0; i < Keys->List()->Count(); ++i) {
        const QString path = Keys->List()->GetPath(i);
        EXPECT_TRUE(IsInsideTempFolder(path)) << path.toStdString();
        EXPECT_FALSE(QFileInfo(path).isSymLink());
    }
    EXPECT_FALSE(QFileInfo::exists(d + QStringLiteral("/evil.eml")));
    // One entry in a ZIP of another name is still an archive.
    WriteArchive(Path("single.dat"), {{"only.eml", "1"}});
    EXPECT_TRUE(Keys->IsArchive(Path("single.dat")));
    EXPECT_FALSE(Keys->IsArchive(Path("In/m2.eml")));
    EXPECT_FALSE(Keys->IsArchive(d + QLatin1Char('/')));
    // An archive over the limits adds nothing and says why.
    QList<TArchiveEntry> many;
    for (int i = 0; i < 20; ++i)
        many.append({QByteArray("m") + QByteArray::number(i) + ".eml", "x"});
    WriteArchive(Path("many.zip"), many);
    // Twenty entries against a limit of ten.
    Keys->ArchiveLimits.MaxEntries = 10;
    EXPECT_THROW(Collect(d + QStringLiteral("/many.zip")), EArchiveError);
}

} // namespace
