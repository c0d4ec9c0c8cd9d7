/*
 * Drives the finish page of the wizard and the dialog for processed files through their real
 * widgets, then checks the option objects and the files on disk. The fixture holds a temporary
 * folder, a project with command keys and one set of options that the page edits directly. Its Run
 * helper shows the page in a one-page wizard, hands it to a script and closes the wizard again.
 * Saved command files are executed with /bin/sh against a fake program, so quoting is judged by
 * the arguments that arrive. The dialog tests need no wizard: they fill a dialog from options,
 * change its widgets and then store or accept it.
 */
#include "wizards/frWizardFinish.h"

#include "CmdTestScheme.h"
#include "ConvCmdGen.h"
#include "FileList.h"
#include "GuiTestSupport.h"
#include "ProjectFixture.h"
#include "TestSupport.h"
#include "WizardTestSupport.h"
#include "wizards/cmWizard.h"
#include "dmProject.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Besides its members the fixture sets the global CommandLineRunsJobs, which decides whether the
// page offers a command file. TearDown drops the command keys while the scheme that made them is
// still alive, since members are destroyed only after it.
class FinishPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Symbolic links in the temporary path are resolved once here, because the tests compare
        // whole path strings and a second spelling of the same folder would fail them.
        FRoot = QDir(FDir.path()).canonicalPath();
        FProject.Data()->CommandKeys = FScheme.MakeKeys();
        // The space has to survive the shell as part of one argument, and the trailing slash is
        // part of the value the tests expect back.
        FProps.SetDestination(Path("out dir/"));
        // A marker text: neither the summary nor a saved command file may contain it.
        FProps.PDF()->SetPassword(QStringLiteral("TopSecret"));
        // Holds an apostrophe, double quotes, a dollar sign and backticks, so a title left
        // unquoted in a shell script, or with its quotes unescaped in the summary, would come out
        // changed.
        FProps.PDF()->SetTitle(QStringLiteral("It's \"$HOME\" `id`"));
        CommandLineRunsJobs = true;
    }
    void TearDown() override
    {
        FProject.Data()->CommandKeys.reset();
        CommandLineRunsJobs = false;
    }
    QString Path(const QString &Relative) const { return FRoot + u'/' + Relative; }
    // Runs a wizard whose only page is "finish" over the options.
    void Run(const std::function<void(TCustomWizard &, TFinishWizardFrame &)> &Script)
    {
        const auto definition = PageDefinition({QStringLiteral("finish")});
        TCustomWizard wizard;
        wizard.Build(definition.get(), nullptr);
        // The driver must exist before Execute, because the script runs while Execute is under
        // way. An ASSERT that fails inside Script returns from Script alone, so control still
        // reaches the reject below and the wizard closes.
        TWizardDriver driver([&](TCustomWizard &w) {
            auto *page = qobject_cast<TFinishWizardFrame *>(w.CurrentFrame());
            if (!page) {
                // Records the failure without returning; an ASSERT here would leave the lambda
                // before the wizard is rejected.
                ADD_FAILURE() << "no finish page";
            } else {
                Script(w, *page);
            }
            // The wizard is cancelled whatever the script did. Changes the tests expect afterwards
            // in FProps are therefore those the page wrote at once, not on closing.
            w.reject();
        });
        wizard.Execute(&FProps);
        // Without this check a wizard that never reached the script would pass with none of its
        // expectations evaluated.
        EXPECT_TRUE(driver.Ran());
    }
    // The arguments a command file hands to the program, as the program gets them.
    QStringList RunScript(const QString &Script)
    {
        const QString out = Path(QStringLiteral("args.bin"));
        // A result left by an earlier run must not be taken for the output of this one.
        QFile::remove(out);
        QProcess sh;
        // The system environment is kept and ARGS_OUT added to it; the fake program inherits both
        // through the shell.
        sh.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ARGS_OUT"), out);
            return env;
        }());
        // The script is given to sh as an argument, so it runs whether or not the file has its
        // executable bit.
        sh.start(QStringLiteral("/bin/sh"), {Script});
        EXPECT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        // Each argument ends in a zero byte, so splitting leaves one empty string too many:
        // "a\0b\0" gives "a", "b" and "", and the last is removed. Empty arguments in between are
        // kept.
        QStringList args = QString::fromUtf8(ReadTestFile(out)).split(QChar(0));
        if (!args.isEmpty())
            args.removeLast();
        return args;
    }
    // The program's own path contains a space and an apostrophe, so the command file must quote
    // the program as carefully as its arguments.
    QString FakeProgram()
    {
        // Writes its arguments, each ended by a zero byte, where ARGS_OUT says.
        const QString path = Path(QStringLiteral("bin/fake prog's"));
        // The doubled backslash leaves \0 in the script for printf to turn into a zero byte, and
        // "$@" passes each argument on undivided.
        WriteTestFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$ARGS_OUT\"\n");
        // The command file starts the program by its path, which needs the executable bit.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // Declared first and so destroyed last: the folder is still there while the other members go.
    QTemporaryDir FDir;
    QString FRoot;
    TCmdTestScheme FScheme;
    TTestProject FProject{"<converters/>", "<columns><column name=\"FileName\"/></columns>"};
    TCmdTestProperties FProps;
};

TEST_F(FinishPageTest, SummaryFollowsTheBoxes)
{
    FProps.List()->Add(WriteTestFile(Path(QStringLiteral("in/a.eml")), "x"));
    Run([&](TCustomWizard &w, TFinishWizardFrame &page) {
        EXPECT_TRUE(page.cbDeleteOriginals()->isVisible());
        EXPECT_TRUE(page.lbOptions()->text().contains(QStringLiteral("Delete originals: No")));
        // The title appears as HTML, so its double quotes must be escaped. The apostrophe may be
        // escaped or plain; both spellings are accepted.
        EXPECT_TRUE(page.lbOptions()->text().contains(QStringLiteral("It&#x27;s &quot;$HOME&quot; `id`")) ||
                    page.lbOptions()->text().contains(QStringLiteral("It's &quot;$HOME&quot; `id`")));
        EXPECT_FALSE(page.lbOptions()->text().contains(QStringLiteral("TopSecret")));
        // Aims 6 pixels from the left edge, at the box itself. A check box can be wider than its
        // text, and a click on the empty part would not toggle it.
        QTest::mouseClick(page.cbDeleteOriginals(), Qt::LeftButton, {}, QPoint(6, page.cbDeleteOriginals()->height() / 2));
        EXPECT_TRUE(FProps.ProcessedFiles()->DeleteOriginals());
        EXPECT_TRUE(page.lbOptions()->text().contains(QStringLiteral("Delete originals: Yes")));
        // The option is on to begin with, so a single click has to turn it off.
        QTest::mouseClick(page.cbOpenDestination(), Qt::LeftButton, {}, QPoint(6, page.cbOpenDestination()->height() / 2));
        EXPECT_FALSE(FProps.OpenDestination());
        Snapshot(&w, QStringLiteral("finish"));
    });
}

TEST_F(FinishPageTest, CommandFileRepeatsTheJobThroughTheShell)
{
    // The same awkward characters as in the title, this time in a file name that really exists on
    // disk.
    const QString one = WriteTestFile(Path(QStringLiteral("in/it's $x `y` \"z\".eml")), "x");
    FProps.List()->Add(one);
    TConverterCommandKeys *keys = static_cast<TConverterCommandKeys *>(FProject.Data()->CommandKeys.get());
    // Kept to compare by address at the end: saving a command file must leave the keys with the
    // same options object, not with the page's.
    TCustomProperties *own = keys->Properties();
    Run([&](TCustomWizard &, TFinishWizardFrame &page) {
        // Set before saving, since the command file names the program it starts.
        page.ProgramPath = FakeProgram();
        // The file is named itself: no folder is searched, so no "-r".
        EXPECT_TRUE(page.GetExtraParams().isEmpty());
        // The name is given without an extension and comes back with ".sh" added.
        const QString script = page.SaveCommandFile(Path(QStringLiteral("Convert")));
        EXPECT_TRUE(script.endsWith(QStringLiteral("Convert.sh")));
        const QByteArray text = ReadTestFile(script);
        EXPECT_TRUE(text.startsWith("#!/bin/sh\n"));
        EXPECT_FALSE(text.contains("TopSecret"));
        EXPECT_FALSE(text.contains("chcp"));
        const QStringList args = RunScript(script);
        // Guards the indexing below. The source file comes first and the destination second, ahead
        // of the options.
        ASSERT_GE(args.size(), 3);
        EXPECT_EQ(args[0], one);
        EXPECT_EQ(args[1], Path(QStringLiteral("out dir/")));
        EXPECT_TRUE(args.contains(QStringLiteral("It's \"$HOME\" `id`")));
        EXPECT_FALSE(args.contains(QStringLiteral("-r")));
        // One file needs no list file.
        EXPECT_FALSE(QFile::exists(TFinishWizardFrame::ListFileName(script)));
    });
    // The keys keep their own options.
    EXPECT_EQ(keys->Properties(), own);
}

TEST_F(FinishPageTest, CommandFileNamesOnlyTheChosenFiles)
{
    // Six mails in a folder and its subfolder; the user chose two of them
    // and ticked "Delete originals".
    QStringList all;
    for (const char *name : {"in/a 1.eml", "in/b.eml", "in/c.eml", "in/sub/d 2.eml", "in/sub/e.eml", "in/sub/f.eml"})
        all << WriteTestFile(Path(QString::fromUtf8(name)), "x");
    // One file from each folder, and the second, "in/sub/d 2.eml", has a space in its name.
    const QStringList chosen{all[1], all[3]};
    for (const QString &file : chosen)
        FProps.List()->Add(file);
    FProps.List()->FindBasePath();
    // The title from SetUp contains double quotes, which the simple requoting of the command line
    // further down could not carry.
    FProps.PDF()->SetTitle(QString());
    QString script;
    Run([&](TCustomWizard &, TFinishWizardFrame &page) {
        EXPECT_TRUE(page.btnSaveBat()->isVisibleTo(&page));
        page.ProgramPath = FakeProgram();
        QTest::mouseClick(page.cbDeleteOriginals(), Qt::LeftButton, {}, QPoint(6, page.cbDeleteOriginals()->height() / 2));
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("cmd dir"))));
        EXPECT_NO_THROW(script = page.SaveCommandFile(Path(QStringLiteral("cmd dir/Convert"))));
    });
    ASSERT_TRUE(FProps.ProcessedFiles()->DeleteOriginals());
    const QByteArray text = ReadTestFile(script);
    // Naming the folder or a mask would take in the four mails that were not chosen, and with
    // "Delete originals" ticked those would be deleted as well.
    EXPECT_FALSE(text.contains(ShellQuote(Path(QStringLiteral("in/"))).toUtf8()));
    EXPECT_FALSE(text.contains("*.*"));
    EXPECT_FALSE(text.contains(" -r"));
    const QString listFile = Path(QStringLiteral("cmd dir/Convert.lst"));
    // The list file starts with the UTF-8 byte order mark, then has one quoted path to a line,
    // each ended by a line feed, in the order of choice.
    EXPECT_EQ(ReadTestFile(listFile), "\xEF\xBB\xBF\"" + chosen[0].toUtf8() + "\"\n\"" + chosen[1].toUtf8() + "\"\n");

    // The program gets these arguments; its command keys turn them into
    // exactly the chosen files, to be deleted after the conversion.
    QString line = QStringLiteral("prog");
    // Joins the received arguments into one line again, putting quotes round those with a space,
    // such as the path of "cmd dir/Convert.lst".
    for (const QString &arg : RunScript(script))
        line += QLatin1Char(' ') + (arg.contains(QLatin1Char(' ')) ? QLatin1Char('"') + arg + QLatin1Char('"') : arg);
    // Fresh keys start from their own options, so whatever job holds afterwards came from the
    // command line and not from FProps.
    auto keys = FScheme.MakeKeys();
    keys->ProcessCommandLine(line);
    TCmdTestProperties *job = FScheme.Props(*keys);
    QStringList listed;
    for (int i = 0; i < job->List()->Count(); ++i)
        listed << job->List()->GetPath(i);
    EXPECT_EQ(listed, chosen) << line.toStdString();
    EXPECT_TRUE(job->ProcessedFiles()->DeleteOriginals());
    EXPECT_EQ(job->Destination(), Path(QStringLiteral("out dir/")));
}

// The save window asks about the command file only: a file beside it under
// the list file's name is not the user's answer to replace, so it stays and
// the list takes a free name. The list a command file names is its own and
// is replaced with it.
TEST_F(FinishPageTest, TheListFileNeverReplacesAFileBesideTheCommand)
{
    const QStringList chosen{WriteTestFile(Path(QStringLiteral("in/a.eml")), "x"),
                             WriteTestFile(Path(QStringLiteral("in/b.eml")), "x")};
    for (const QString &file : chosen)
        FProps.List()->Add(file);
    const QString mine = WriteTestFile(Path(QStringLiteral("cmd/Convert.lst")), "the user's own list");
    const QString expected = "\xEF\xBB\xBF\"" + chosen[0] + "\"\n\"" + chosen[1] + "\"\n";
    Run([&](TCustomWizard &, TFinishWizardFrame &page) {
        page.ProgramPath = FakeProgram();
        const QString script = page.SaveCommandFile(Path(QStringLiteral("cmd/Convert")));
        const QString list = Path(QStringLiteral("cmd/Convert (1).lst"));
        EXPECT_EQ(ReadTestFile(mine), "the user's own list");
        EXPECT_EQ(QString::fromUtf8(ReadTestFile(list)), expected);
        EXPECT_TRUE(ReadTestFile(script).contains(("-list " + ShellQuote(list)).toUtf8()));

        // Saved again over the same command file: its own list is replaced,
        // no third list appears.
        WriteTestFile(list, "stale");
        EXPECT_EQ(page.SaveCommandFile(Path(QStringLiteral("cmd/Convert"))), script);
        EXPECT_EQ(QString::fromUtf8(ReadTestFile(list)), expected);
        EXPECT_EQ(ReadTestFile(mine), "the user's own list");
        // Hidden files are listed too, so a leftover with a leading dot would show up. The names
        // come sorted, and the space in "Convert (1).lst" puts it before the dot in "Convert.lst".
        EXPECT_EQ(QDir(Path(QStringLiteral("cmd"))).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("Convert (1).lst"), QStringLiteral("Convert.lst"),
                               QStringLiteral("Convert.sh")}));
    });
}

TEST_F(FinishPageTest, NoCommandFileWhereTheCommandLineRunsNoJob)
{
    // The viewer opens what its command line names and runs no job: a
    // command file would only open the viewer, so none is offered.
    CommandLineRunsJobs = false;
    FProps.List()->Add(WriteTestFile(Path(QStringLiteral("in/a.eml")), "x"));
    Run([&](TCustomWizard &w, TFinishWizardFrame &page) {
        EXPECT_TRUE(page.cbDeleteOriginals()->isVisibleTo(&page));
        EXPECT_FALSE(page.btnSaveBat()->isVisibleTo(&page));
        Snapshot(&w, QStringLiteral("no-command-file"));
        // Hiding the button is not the only barrier: a direct call is refused by an exception, and
        // the check after Run shows that no script was written.
        EXPECT_THROW(page.SaveCommandFile(Path(QStringLiteral("Convert"))), Exception);
    });
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Convert.sh"))));
}

TEST(ProcessedFilesDialog, FillsAndStoresTheChoice)
{
    TCmdTestProperties props;
    props.ProcessedFiles()->SetSuccessFolder(QStringLiteral("/done"));
    // Both a folder and deletion are set. The folder decides what the dialog shows, so "move" is
    // the checked choice.
    props.ProcessedFiles()->SetDeleteOriginals(true);
    props.ProcessedFiles()->SetErrorFolder(QStringLiteral("/failed"));
    TProcessedFilesDialog dialog;
    dialog.Fill(&props);
    dialog.show();
    EXPECT_TRUE(dialog.rbSuccessMove()->isChecked());
    EXPECT_EQ(dialog.edSuccess()->text(), QStringLiteral("/done"));
    Snapshot(&dialog, QStringLiteral("move"));
    dialog.rbSuccessDoNothing()->setChecked(true);
    // Store trims the blanks round a folder name. The success edit still reads "/done" at this
    // point, yet with "do nothing" checked an empty folder is stored and deletion is switched off.
    dialog.edError()->setText(QStringLiteral("  /bad  "));
    dialog.Store(&props);
    EXPECT_TRUE(props.ProcessedFiles()->SuccessFolder().isEmpty());
    EXPECT_FALSE(props.ProcessedFiles()->DeleteOriginals());
    EXPECT_EQ(props.ProcessedFiles()->ErrorFolder(), QStringLiteral("/bad"));
    // Typing a folder chooses "Move to folder:".
    dialog.edSuccess()->clear();
    dialog.edSuccess()->setFocus();
    QTest::keyClicks(dialog.edSuccess(), QStringLiteral("/x"));
    EXPECT_TRUE(dialog.rbSuccessMove()->isChecked());
    dialog.Store(&props);
    EXPECT_EQ(props.ProcessedFiles()->SuccessFolder(), QStringLiteral("/x"));
}

TEST(ProcessedFilesDialog, RefusesRelativeFolders)
{
    // Success and Error are typed into the two edits, and Accepted says whether OK may close the
    // dialog. The error folder is checked whichever button is chosen, while the success folder
    // counts only when Move is set. " ./done " shows that surrounding blanks do not hide a
    // relative path.
    struct TCase
    {
        bool Move;
        const char *Success;
        const char *Error;
        bool Accepted;
    } cases[] = {
        {true, "rel-success", "", false},
        {true, " ./done ", "/bad", false},
        {false, "rel-success", "", true}, // not moved: the edit is not used
        {false, "", "failed", false},
        {true, "/done", "/failed", true},
        {false, "", "", true},
    };
    QStringList shown;
    // Collects the messages in shown instead of opening a window that would wait for an answer.
    ShowMessageProc = [&](const QString &Text, int) { shown << Text; };
    for (const TCase &c : cases) {
        shown.clear();
        TCmdTestProperties props;
        TProcessedFilesDialog dialog;
        dialog.Fill(&props);
        dialog.show();
        (c.Move ? dialog.rbSuccessMove() : dialog.rbSuccessDoNothing())->setChecked(true);
        dialog.edSuccess()->setText(QString::fromUtf8(c.Success));
        dialog.edError()->setText(QString::fromUtf8(c.Error));
        dialog.btnOk()->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.Accepted) << c.Success << " " << c.Error;
        // A refused dialog stays open so that the user can correct the folder; an accepted one
        // closes.
        EXPECT_EQ(dialog.isVisible(), !c.Accepted);
        if (!c.Accepted) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Folder name must be fully qualified")));
            Snapshot(&dialog, QStringLiteral("relative"));
        } else {
            EXPECT_TRUE(shown.isEmpty());
        }
    }
    ShowMessageProc = {};
}

} // namespace
