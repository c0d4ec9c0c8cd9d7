/*
 * Runs complete command lines through the key set made by TCmdTestScheme and checks what they
 * leave behind: the list of source files, the destination and the job options. Each test builds a
 * temporary folder, puts its path into a line, calls ProcessCommandLine and then reads the
 * properties or the error text. Several tests process more than one line with the same key object,
 * so later checks see the state after the latest call. Option files and the date and time macros
 * of the destination are covered as well.
 */
#include "ConvCmdKeys.h"
#include "CmdTestScheme.h"
#include "FileList.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A folder with In/a.eml, In/b.eml, Out/c.eml and an empty Empty/.
struct TCmdFolder
{
    // Removes the folder tree when the struct goes. As a member it is ready before the constructor
    // body calls Path.
    QTemporaryDir Dir;
    TCmdFolder()
    {
        for (const char *f : {"In/a.eml", "In/b.eml", "Out/c.eml"})
            WriteTestFile(Path(f), "x");
        QDir().mkpath(Path("Empty"));
    }
    QString Path(const char *Rel) const { return Dir.path() + QLatin1Char('/') + QLatin1String(Rel); }
};

// Cuts each path to its last two parts, so the random name of the test folder drops out:
// "/tmp/abc/In/a.eml" becomes "In/a.eml".
QStringList Names(const TFileList &List)
{
    QStringList out;
    for (int i = 0; i < List.Count(); ++i)
        out << QDir(QDir::tempPath()).relativeFilePath(List.GetPath(i)).section(QLatin1Char('/'), -2);
    return out;
}

struct TRoleCase
{
    const char *Name;
    const char *Args; // "%" stands for the test folder
    // Compared only when the line is accepted; rows that expect an error leave it empty.
    QStringList Files;
    const char *Destination; // relative to the folder; "" for none from the line
    const char *Error;
};

class ConverterKeyRoles : public ::testing::TestWithParam<TRoleCase>
{
};

TEST_P(ConverterKeyRoles, FreeItemsBecomeSourcesAndDestination)
{
    const TRoleCase &c = GetParam();
    TCmdTestScheme scheme;
    TCmdFolder folder;
    WriteTestFile(folder.Path("files.txt"), (folder.Path("In/a.eml") + QLatin1Char('\n')).toUtf8());
    auto keys = scheme.MakeKeys();
    QString cmd = QString::fromUtf8(c.Args);
    // Replaces every "%", in the expected error text below too, so a row cannot contain a literal
    // percent sign.
    cmd.replace(QLatin1Char('%'), folder.Dir.path());
    try {
        keys->ProcessCommandLine(QStringLiteral("prog ") + cmd);
        // Reached only when nothing was thrown, so a row that expects an error fails here.
        EXPECT_STREQ(c.Error, "") << c.Name;
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.Error).replace(QLatin1Char('%'), folder.Dir.path())) << c.Name;
        return;
    }
    EXPECT_EQ(Names(*keys->List()), c.Files) << c.Name;
    if (*c.Destination) {
        EXPECT_EQ(keys->Properties()->Destination().toStdString(), (folder.Dir.path() + QLatin1Char('/') + QLatin1String(c.Destination)).toStdString())
            << c.Name;
    }
}

// The last free item is the destination and those before it are sources: in "%/In %/Out %/Other"
// the folder Out is searched and c.eml joins the list. After a key, an existing file still counts
// as one more source. When the list file yields one source, the destination is completed to a file
// name, "Out/a.pdf", while two sources leave it as "Out/".
INSTANTIATE_TEST_SUITE_P(
    Table, ConverterKeyRoles,
    ::testing::Values(
        TRoleCase{"one source", "%/In/a.eml", {"In/a.eml"}, "", ""},
        TRoleCase{"folder to folder", "%/In %/Out", {"In/a.eml", "In/b.eml"}, "Out/", ""},
        TRoleCase{"two sources", "%/In %/Out %/Other", {"In/a.eml", "In/b.eml", "Out/c.eml"}, "Other/", ""},
        TRoleCase{"list file", "-list %/files.txt %/Out", {"In/a.eml"}, "Out/a.pdf", ""},
        TRoleCase{"file after a key", "%/In %/Out -r %/Out/c.eml", {"In/a.eml", "In/b.eml", "Out/c.eml"}, "Out/", ""},
        TRoleCase{"missing file after a key", "%/In %/Out -r %/nothing.eml", {}, "", "Unknown param \"%/nothing.eml\""},
        TRoleCase{"keys before the free items", "-r %/In %/Out", {}, "", "Unknown param \"%/Out\""},
        TRoleCase{"empty folder", "%/Empty %/Out", {}, "", "No files found in the folder\r\n%/Empty"},
        TRoleCase{"relative log", "%/In -log x.log", {}, "", "Log file name must be fully qualified (with full path name)"},
        TRoleCase{"unknown key", "%/In -nokey", {}, "", "Unknown param nokey"}));

TEST(ConverterCommandKeys, KeysSetTheJobOptions)
{
    TCmdTestScheme scheme;
    TCmdFolder folder;
    auto keys = scheme.MakeKeys();
    int about = 0;
    // The hook is global and captures a local counter by reference, so it has to be cleared before
    // the test returns.
    ShowAboutProc = [&] { ++about; };
    // Some values are chosen to be mistaken for something else: the title "about" must not open
    // the about box, ".text" loses its dot, and "1,5" is read as 1.5 despite the decimal comma.
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In") + QLatin1Char(' ') + folder.Path("Out") +
                             QStringLiteral(" -fo -kfs:off -kfl 2 -limit 3 -do -msuccess /ok -combine -title about "
                                            "-fit w -c TXT -ext .text -verbosity detail -quality 40 -zoom 1,5"));
    TCmdTestProperties *p = scheme.Props(*keys);
    EXPECT_EQ(p->CheckFileMode(), cfmOverwrite);
    EXPECT_FALSE(p->KeepFolderStructure());
    EXPECT_EQ(p->KeepFolderLevel(), 2);
    EXPECT_EQ(p->LimitCount(), 3);
    EXPECT_TRUE(p->ProcessedFiles()->DeleteOriginals());
    EXPECT_EQ(p->ProcessedFiles()->SuccessFolder(), QStringLiteral("/ok"));
    EXPECT_TRUE(p->CombineFiles());
    EXPECT_EQ(p->PDF()->Title(), QStringLiteral("about"));
    EXPECT_EQ(p->PDF()->Fit(), TCmdTestBlock::fitWidth);
    EXPECT_EQ(p->PDF()->Quality(), 40);
    EXPECT_DOUBLE_EQ(p->PDF()->Zoom(), 1.5);
    EXPECT_EQ(p->ConvertType(), TCmdTestProperties::cctTXT);
    EXPECT_EQ(p->DefaultExt, QStringLiteral("text"));
    EXPECT_EQ(about, 0);
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QStringLiteral(" -rename -about"));
    EXPECT_EQ(p->CheckFileMode(), cfmRename);
    EXPECT_EQ(about, 1);
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QStringLiteral(" -rename:off"));
    // Switching renaming off gives the asking mode, not the overwrite mode that the first line had
    // set.
    EXPECT_EQ(p->CheckFileMode(), cfmAsk);
    ShowAboutProc = {};
}

TEST(ConverterCommandKeys, FormatKeysWaitForTheConvertType)
{
    TCmdTestScheme scheme;
    TCmdFolder folder;
    auto keys = scheme.MakeKeys();
    TCmdTestProperties *p = scheme.Props(*keys);
    // Starts from the wrong type on purpose. The "*.pdf" destination has to switch the job to PDF
    // before "-fq" is applied, or 55 would not reach the PDF block.
    p->SetConvertType(TCmdTestProperties::cctTXT);
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QLatin1Char(' ') +
                             folder.Path("Out/*.pdf") + QStringLiteral(" -fq 55"));
    EXPECT_EQ(p->ConvertType(), TCmdTestProperties::cctPDF);
    EXPECT_EQ(p->PDF()->Quality(), 55);
}

TEST(ConverterCommandKeys, OptionFileAddsWhatTheLineLacks)
{
    TCmdTestScheme scheme;
    TCmdFolder folder;
    // UTF-16 with a byte-order mark; the title is Greek.
    const QString text = QStringLiteral("; comment\r\n\r\nlimit=9\r\nquality=20\r\ntitle=\u0391\u03B2\r\n-do\r\nzoom=\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    // Low byte first, to match the mark FF FE: U+0391 is written as 91 03.
    for (QChar ch : text)
        utf16.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    WriteTestFile(folder.Path("opts.txt"), utf16);
    // An 8-bit file that is no UTF-8 is read in the legacy code page.
    WriteTestFile(folder.Path("ansi.txt"), "title=caf\xE9\n");
    // The blank before "=" stays part of the name, so the key looked up is "limit " and the error
    // text ends in that blank.
    WriteTestFile(folder.Path("blank.txt"), "limit = 4\n");
    auto keys = scheme.MakeKeys();
    TCmdTestProperties *p = scheme.Props(*keys);
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QStringLiteral(" -quality 70 -optionfile ") +
                             folder.Path("opts.txt"));
    EXPECT_EQ(p->LimitCount(), 9);
    // The file says 20, but a key given on the line wins.
    EXPECT_EQ(p->PDF()->Quality(), 70);
    EXPECT_EQ(p->PDF()->Title(), QStringLiteral("\u0391\u03B2"));
    EXPECT_TRUE(p->ProcessedFiles()->DeleteOriginals());
    // "zoom=" has no value and leaves the zoom at 1 instead of failing.
    EXPECT_DOUBLE_EQ(p->PDF()->Zoom(), 1);
    EXPECT_FALSE(keys->KeyExists(QStringLiteral("optionfile")));
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QStringLiteral(" -optionfile ") +
                             folder.Path("ansi.txt"));
    EXPECT_EQ(p->PDF()->Title(), QStringLiteral("caf\u00E9"));
    try {
        keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QStringLiteral(" -optionfile ") +
                                 folder.Path("blank.txt"));
        ADD_FAILURE();
    } catch (const EInvalidCommandKey &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid command key name limit "));
    }
}

TEST(ConverterCommandKeys, DestinationMacrosAtAFixedTime)
{
    TCmdTestScheme scheme;
    auto keys = scheme.MakeKeys();
    // A fixed clock makes the results exact, and the single-digit month, day, minute and second
    // show the zero padding.
    keys->Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    // Macro names ignore case, "nn" stands for minutes, and an unknown macro vanishes. A slash in
    // a format becomes "_", so "yyyy/mm" gives "2024_03" and adds no folder level.
    const std::pair<const char *, const char *> cases[] = {
        {"/out/<DATE>_<TIME:hhnn>", "/out/20240305_1407"},
        {"/out/<date>-<time>", "/out/20240305-140709"},
        {"/out/<DATE:yyyy/mm>x", "/out/2024_03x"},
        {"/out/<OTHER>name", "/out/name"},
        {"/out/plain", "/out/plain"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(keys->ProcessDestinationMacro(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // Only the destination is expanded; a value elsewhere keeps its brackets.
    TCmdFolder folder;
    keys->ProcessCommandLine(QStringLiteral("prog ") + folder.Path("In/a.eml") + QLatin1Char(' ') + folder.Path("Out") +
                             QStringLiteral("/<DATE>.pdf -title \"<DATE>\""));
    EXPECT_EQ(keys->Properties()->Destination(), folder.Path("Out") + QStringLiteral("/20240305.pdf"));
    EXPECT_EQ(scheme.Props(*keys)->PDF()->Title(), QStringLiteral("<DATE>"));
}

} // namespace
