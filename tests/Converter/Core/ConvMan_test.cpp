/*
 * Runs conversions over real files in temporary folders and checks the files left behind, the log
 * lines and the returned result. An options object holds the sources and settings; the converter
 * adds the options' origin to the convert type to find a task, and the test task writes a
 * predictable output or follows the action set for that file name. Two benches share this pattern:
 * a fixture for single scenarios and a table-driven one that compares whole folder trees. The task
 * registry, the action and call lists, the notifier list and the dialog hook are process-wide, so
 * tests set them before a run.
 */
#include "ConvMan.h"
#include "FileList.h"
#include "GUITaskController.h"
#include "PIDLAPI.h"
#include "cmProp.h"
#include "dmProject.h"
#include "uAdvHttp.h"
#include "xFileUtil.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Job options with a convert type of their own.
class TJobProps : public TCustomProperties
{
    Q_OBJECT
public:
    // The order counts, because the ordinal is added to the origin: with origin 500, jtText gives
    // 500 and jtPDF gives 501. Combine routines go by the name without its prefix, as in "PDF" and
    // "Text".
    enum TJobType { jtText, jtPDF };
    Q_ENUM(TJobType)

private:
    // ConvertType() overrides nothing in the base class, so this property is how code that holds a
    // TCustomProperties can reach the type by name. It needs the meta-object code that is included
    // at the end of the source.
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)

public:
    // Goes through the setter so that DefaultExt is set as well; the initial value of FType alone
    // would leave the extension as the base class has it.
    TJobProps() { SetConvertType(jtPDF); }
    TJobType ConvertType() const { return FType; }
    // Keeps type and extension in step: jtPDF turns a.eml into a.pdf, anything else gives "txt".
    // Setting FType alone would break the output names the tests expect.
    void SetConvertType(TJobType v)
    {
        FType = v;
        DefaultExt = v == jtPDF ? QStringLiteral("pdf") : QStringLiteral("txt");
    }
    // The base of the task key. 500 plus jtPDF (1) is 501, the key the fixture registers;
    // TRunBench moves the origin to 700 or 710 to reach other tasks.
    int ConvertTypeOrigin() const override { return Origin; }
    // Combining always defers the deletes, since the sources have to stay until the combined file
    // is done. Delay asks for the same without combining.
    bool DelayDeleteFiles() const override { return Delay || CombineFiles(); }
    bool Delay = false;
    int Origin = 500;

private:
    TJobType FType = jtPDF;
};

// What the test task does with a source, by its file name.
enum TAct { actOK, actSkip, actCancel, actPartialSkip, actIOError, actOther };
// Keyed by bare file name, so sources of the same name in two folders share an action. A name that
// is not listed converts normally.
QMap<QString, TAct> Acts;
// File names in the order in which the task was called, including files it then skipped or failed
// on. An empty list proves that a run was refused before the task was reached.
QStringList Calls;

class TTestTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    // The output is "out:" plus the content of the source. Sources hold their own name in
    // capitals, so a.eml yields "out:A.EML" and a mixed-up source or destination shows in the
    // content.
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *) override
    {
        const QString name = QFileInfo(Source).fileName();
        Calls << name;
        const QByteArray output = "out:" + ReadTestFile(Source);
        switch (Acts.value(name, actOK)) {
        case actOK: WriteTestFile(Dest, output); return crOK;
        case actSkip: return crSkip;
        case actCancel: return crCancel;
        // Leaves a half-written output although the file counts as skipped, so the converter has
        // to remove it and bring back whatever was there before.
        case actPartialSkip: WriteTestFile(Dest, "partial"); return crSkip;
        // An EInOutError is expected to end as a failed file, with Execute() returning false. The
        // plain Exception of the next case is expected to leave Execute() instead.
        case actIOError: WriteTestFile(Dest, "partial"); throw EInOutError(QStringLiteral("disk full"));
        case actOther: WriteTestFile(Dest, "partial"); throw Exception(QStringLiteral("broken task"));
        }
        return crOK;
    }
};

class TTestConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    // Counts the calls and does not call the base method, so a test can check that the limit was
    // reported exactly once.
    void LimitReached() override { ++Limits; }
    int Limits = 0;
};

// A controller that records the overwrite questions and answers by a rule.
class TRecordingController : public TCustomTaskController
{
public:
    using TCustomTaskController::TCustomTaskController;
    // The name is noted before the base class answers, because FileName is passed by reference and
    // a rename answer may change it.
    void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override
    {
        Asked << QFileInfo(FileName).fileName();
        TCustomTaskController::AskOverwrite(Sender, FileName, CheckResult);
    }
    void CustomEvent(QObject *Sender, int32_t Type, TConvertResult &CheckResult, void *Data) override
    {
        // Data is untyped, and its real type depends on the event number. The cast to
        // TGUIMessageData is valid for type 1, so the check has to come first.
        if (Type == 1)
            Messages << static_cast<TGUIMessageData *>(Data)->Message;
        TCustomTaskController::CustomEvent(Sender, Type, CheckResult, Data);
    }
    QStringList Asked;
    QStringList Messages;
};

class ConvRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both lists are globals and would otherwise carry entries over from the test before.
        Acts.clear();
        Calls.clear();
        // Key 501 is origin 500 plus jtPDF. Key 500, for jtText, is left without a task on purpose
        // of the test that expects such a run to do nothing.
        ConverterManager().SetTask(501, MakeTaskClass<TTestTask>(QStringLiteral("TTestTask")));
        in = dir.path() + QStringLiteral("/in/");
        // The trailing slash makes the destination a folder that takes one output per source. The
        // combine test sets a file name instead.
        out = dir.path() + QStringLiteral("/out/");
        props.SetDestination(out);
        props.OnLog = [this](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
            // Debug lines are dropped so that tests can compare the remaining lines exactly.
            if (info != liDebug) {
                // Level, bare file name and message, as in "3|a.eml|skipped" if the level were 3.
                // The last two values go in with one call, so a percent sign in the file name is
                // not taken for a placeholder.
                log << QStringLiteral("%1|%2|%3").arg(int(info)).arg(QFileInfo(file).fileName(), msg);
                // Keeps the file text uncut, for entries whose file field holds several lines with
                // source and destination.
                rawLog << file + QLatin1Char('|') + msg;
            }
        };
        controller = std::make_shared<TRecordingController>(&props);
    }
    // Writes each source with its own name in capitals as content, then lists it. Tests can call
    // it once with all their names.
    void AddSources(const QStringList &names)
    {
        for (const QString &n : names) {
            WriteTestFile(in + n, n.toUtf8().toUpper());
            props.List()->Add(in + n);
        }
        // Comes after the loop because a base path common to the sources can be worked out only
        // when the list is complete.
        props.List()->FindBasePath();
    }
    // Makes a new converter for each run, while options, list and log carry on from the last one.
    // The new converter is constructed before the assignment destroys the old, so for a moment two
    // exist on the same options.
    bool Run()
    {
        converter = std::make_unique<TTestConverter>(&props);
        converter->SetController(controller);
        // Asks for a stop when the progress index equals cancelAt. The flag is assigned rather
        // than added to, so a value set earlier is overwritten; the default of -1 matches no file
        // index, as these start at 0.
        converter->OnProgress = [this](TCustomConverter *, int index, bool &cancel, int) { cancel = index == cancelAt; };
        return converter->Execute();
    }
    // Compares the whole line, so the message must be complete. Tests that know just a part of it
    // search the log themselves.
    bool Logged(int info, const QString &file, const char *msg) const
    {
        return log.contains(QStringLiteral("%1|%2|%3").arg(info).arg(file, QLatin1String(msg)));
    }

    QTemporaryDir dir;
    QString in, out;
    // Declared before the controller and the converter, which are built with its address, so that
    // it is destroyed after both.
    TJobProps props;
    std::shared_ptr<TRecordingController> controller;
    std::unique_ptr<TTestConverter> converter;
    QStringList log, rawLog;
    int cancelAt = -1;
};

} // namespace

TEST(ConvMan, EveryConverterHasItsOwnRunSerial)
{
    TJobProps props;
    QSet<quint64> serials;
    // Made one after the other, a converter often takes the memory of the
    // last; its serial still differs.
    for (int i = 0; i < 3; ++i) {
        auto converter = std::make_unique<TTestConverter>(&props);
        EXPECT_GT(converter->RunSerial(), 0u);
        serials.insert(converter->RunSerial());
    }
    // A set drops duplicates, so three entries mean three different serials.
    EXPECT_EQ(serials.size(), 3);
}

TEST(ConvMan, RegistryByConvertTypeAndOrigin)
{
    // A manager of its own keeps these registrations, and the Clear() below, away from the shared
    // one that the other tests use.
    TConverterManager manager;
    const TTaskClass task = MakeTaskClass<TTestTask>(QStringLiteral("TTestTask"));
    // Each member is added to the origin: 3 and 1 become 503 and 501. The 300 would become 800 but
    // is dropped.
    manager.RegisterTask({3, 1, 300}, 500, task);
    EXPECT_TRUE(manager.GetTask(501));
    EXPECT_TRUE(manager.GetTask(503));
    EXPECT_FALSE(manager.GetTask(502));
    EXPECT_FALSE(manager.GetTask(800)); // members above 255 are no members
    // Takes its keys as they stand, without an origin, so 7 stays 7.
    manager.RegisterTaskForce({7}, task);
    EXPECT_TRUE(manager.GetTask(7));
    manager.Clear();
    EXPECT_FALSE(manager.GetTask(501));

    // The first registration under a name is accepted. A second one under the same name raises an
    // error instead of replacing the first.
    manager.RegisterCombine(QStringLiteral("PDF"), [](TCustomTask &, const QString &) { return crOK; });
    EXPECT_THROW(manager.RegisterCombine(QStringLiteral("PDF"), [](TCustomTask &, const QString &) { return crOK; }),
                 EConverterError);
}

TEST_F(ConvRun, ConvertsEveryFileAndLogsTheOutcome)
{
    AddSources({QStringLiteral("a.eml"), QStringLiteral("b.eml")});
    props.WriteXMLLogFileName(dir.path() + QStringLiteral("/log.xml"));
    EXPECT_TRUE(Run());
    EXPECT_EQ(converter->ConvertedCount(), 2);
    EXPECT_EQ(ReadTestFile(out + QStringLiteral("a.pdf")), "out:A.EML");
    EXPECT_EQ(ReadTestFile(out + QStringLiteral("b.pdf")), "out:B.EML");
    EXPECT_TRUE(Logged(liSuccess, QStringLiteral("b.eml"), "operation completed successfully"));
    const TxmlNode *files = props.XMLLog()->Log()->Find(QStringLiteral("files"));
    // Stops the test here when the log is incomplete, because the lines below use files and its
    // second node without a further check. The nodes follow the order of the sources, so index 1
    // is b.eml.
    ASSERT_TRUE(files && files->Count() == 2);
    EXPECT_EQ(files->Nodes(1)->Values(QStringLiteral("path")), in + QStringLiteral("b.eml"));
    EXPECT_EQ(files->Nodes(1)->Values(QStringLiteral("destination")), out + QStringLiteral("b.pdf"));
    EXPECT_EQ(files->Nodes(1)->Values(QStringLiteral("result")), QStringLiteral("success"));

    // No task for the convert type: nothing runs.
    props.SetConvertType(TJobProps::jtText);
    // Calls still holds the two names from the first run and would hide whether the second one
    // reached the task.
    Calls.clear();
    // The key is now 500 + 0 = 500, which has no task.
    EXPECT_FALSE(Run());
    EXPECT_TRUE(Calls.isEmpty());
}

TEST_F(ConvRun, AnXMLLogThatCannotBeWrittenFailsTheRun)
{
    AddSources({QStringLiteral("a.eml")});
    // The folder "missing" does not exist, and the log is not expected to create it, so writing
    // fails.
    const QString logFile = dir.path() + QStringLiteral("/missing/log.xml");
    props.WriteXMLLogFileName(logFile);
    // The run fails although its only file was converted: the result covers the log as well as the
    // conversions.
    EXPECT_FALSE(Run());
    EXPECT_EQ(ReadTestFile(out + QStringLiteral("a.pdf")), "out:A.EML"); // the file itself was converted
    ASSERT_EQ(controller->Messages.size(), 1);
    EXPECT_TRUE(controller->Messages[0].contains(logFile)) << controller->Messages[0].toStdString();
    // Compares the level and the file name but leaves the wording of the message open.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("%1|log.xml|").arg(int(liError)));
    })) << log.join(u'\n').toStdString();

    // Written at the end of the run, not only when the options go.
    QDir().mkpath(dir.path() + QStringLiteral("/missing"));
    // Without the old output the second run has no overwrite question to settle, so the log file
    // is the one thing that differs from the first run.
    QFile::remove(out + QStringLiteral("a.pdf"));
    controller->Messages.clear();
    EXPECT_TRUE(Run());
    EXPECT_TRUE(ReadTestFile(logFile).contains("a.eml"));
    EXPECT_TRUE(controller->Messages.isEmpty());
}

TEST_F(ConvRun, ExistingDestinationsFollowTheOverwriteMode)
{
    // One row per mode. The force value is the answer the controller gives in place of a user;
    // with ffoNone the base controller lets the file be overwritten.
    struct Case
    {
        const char *what;
        TCheckFileMode mode;
        TForceFileOpearation force;
        bool result;
        // True just for the cfmAsk rows; the other modes settle the matter without the controller.
        bool asked;
        QByteArray kept;      // a.pdf after the run
        const char *renamed;  // another output, when one is expected
    };
    const QList<Case> cases = {
        {"ask, overwrite", cfmAsk, ffoNone, true, true, "out:A.EML", nullptr},
        {"ask, skip", cfmAsk, ffoSkip, false, true, "old", nullptr},
        {"ask, rename", cfmAsk, ffoRename, true, true, "old", "a(1).pdf"},
        {"skip", cfmSkip, ffoNone, false, false, "old", nullptr},
        {"cancel", cfmCancel, ffoNone, false, false, "old", nullptr},
        {"overwrite", cfmOverwrite, ffoNone, true, false, "out:A.EML", nullptr},
    };
    AddSources({QStringLiteral("a.eml")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from the same state, since an a(1).pdf left by the rename row would
        // change the next free name.
        QDir(out).removeRecursively();
        WriteTestFile(out + QStringLiteral("a.pdf"), "old");
        props.SetCheckFileMode(c.mode);
        controller->SetForce(c.force);
        controller->Asked.clear();
        log.clear();
        // With a single source, a skipped or cancelled file makes the whole run return false.
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(!controller->Asked.isEmpty(), c.asked);
        EXPECT_EQ(ReadTestFile(out + QStringLiteral("a.pdf")), c.kept);
        if (c.renamed) {
            EXPECT_EQ(ReadTestFile(out + QLatin1String(c.renamed)), "out:A.EML");
        }
        if (c.mode == cfmCancel) {
            EXPECT_TRUE(Logged(liWarning, QStringLiteral("a.eml"), "operation cancelled"));
        }
        if (c.mode == cfmSkip) {
            EXPECT_TRUE(Logged(liWarning, QStringLiteral("a.eml"), "skipped"));
        }
        // An old output may be set aside under a name with ".old" while a conversion runs. None
        // may remain, whether it was replaced or restored; hidden files are listed too, so a
        // hidden leftover is found.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".old")), QStringList());
    }
}

// Nobody can answer the question of the "ask" mode without a controller:
// the old file stays and the output takes a free name, with a warning.
TEST_F(ConvRun, AskWithoutAControllerNeverReplaces)
{
    AddSources({QStringLiteral("a.eml")});
    WriteTestFile(out + QStringLiteral("a.pdf"), "old");
    props.SetCheckFileMode(cfmAsk);
    // Run() then hands a null controller to the converter.
    controller.reset();
    EXPECT_TRUE(Run());
    EXPECT_EQ(ReadTestFile(out + QStringLiteral("a.pdf")), "old");
    EXPECT_EQ(ReadTestFile(out + QStringLiteral("a(1).pdf")), "out:A.EML");
    // The warning is filed under the destination a.pdf, not under the source, and names the file
    // that was written instead.
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("%1|a.pdf|").arg(int(liWarning))) && l.contains(QStringLiteral("a(1).pdf"));
    })) << log.join(QLatin1Char('\n')).toStdString();
}

// Outside a conversion nothing restores a file set aside, so an existing
// destination must stay until its new content is complete: the output
// routine replaces it then.
TEST(ConvMan, CheckDestinationOutsideAConversionKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString dest = dir.path() + QStringLiteral("/a.pdf");
    WriteTestFile(dest, "old");
    TCustomProperties props;
    props.SetCheckFileMode(cfmOverwrite);
    // The task is built without a converter around it, which is the situation this check is about.
    TTestTask task(&props);
    QString name = dest;
    // The name goes in by reference because other modes may pick a different one. Overwrite mode
    // accepts it unchanged.
    EXPECT_EQ(task.CheckDestination(name, true), crOK);
    EXPECT_EQ(name, dest);
    EXPECT_EQ(ReadTestFile(dest), "old");
    // The folder holds nothing but the old file, so no copy set aside and no temporary file was
    // made.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.pdf")});
}

TEST_F(ConvRun, FailedConversionKeepsTheOldOutputAndTheSources)
{
    AddSources({QStringLiteral("a.eml"), QStringLiteral("b.eml"), QStringLiteral("c.eml")});
    props.SetCheckFileMode(cfmOverwrite);
    // Gives a success a visible effect: its source moves to "done", while a failed source must
    // stay where it is.
    props.ProcessedFiles()->SetSuccessFolder(dir.path() + QStringLiteral("/done"));
    struct Case
    {
        const char *what;
        TAct act;
        // Tells whether the error leaves Execute(). An input/output error is logged and turned
        // into a false result; any other error is passed on.
        bool raises;
    };
    for (const Case &c : QList<Case>{{"skip after writing", actPartialSkip, false},
                                     {"input/output error", actIOError, false},
                                     {"unexpected error", actOther, true}}) {
        SCOPED_TRACE(c.what);
        QDir(out).removeRecursively();
        // Only c.eml meets an existing output, and it is the file that fails, so the row shows
        // whether "old c" comes back in place of "partial".
        WriteTestFile(out + QStringLiteral("c.pdf"), "old c");
        Acts = {{QStringLiteral("c.eml"), c.act}};
        // Removed before each run so that its presence afterwards can come from this run alone.
        QFile::remove(UserDataFolder() + QStringLiteral("/Properties.xml"));
        if (c.raises)
            EXPECT_THROW(Run(), Exception);
        else
            EXPECT_FALSE(Run());
        EXPECT_EQ(ReadTestFile(out + QStringLiteral("c.pdf")), "old c");
        EXPECT_TRUE(QFile::exists(in + QStringLiteral("c.eml")));
        // The exact list rules out files set aside as well as stray partial outputs.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
        // The options are saved to this file just when an unexpected error ends the run, not for a
        // skip or an input/output error.
        EXPECT_EQ(QFile::exists(UserDataFolder() + QStringLiteral("/Properties.xml")), c.raises);
        // The earlier successes were moved; put them back for the next case.
        for (const QString &n : {QStringLiteral("a.eml"), QStringLiteral("b.eml")}) {
            // The check on the rename also proves that both successes had been moved to "done".
            EXPECT_TRUE(QFile::rename(dir.path() + QStringLiteral("/done/") + n, in + n));
        }
    }
    // The test error of the options takes the unexpected-error path before any file.
    props.SetDoAccessViolation(true);
    // The cases above filled the list, and it must be empty to show that no file was started.
    Calls.clear();
    QFile::remove(UserDataFolder() + QStringLiteral("/Properties.xml"));
    EXPECT_THROW(Run(), EAccessViolation);
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_TRUE(QFile::exists(UserDataFolder() + QStringLiteral("/Properties.xml")));
    // The entry comes from the "disk full" case, as rawLog is not cleared between the cases. For
    // such an error the file field holds a text with the full source and destination paths,
    // followed by the bar and the message.
    EXPECT_TRUE(rawLog.contains(QStringLiteral("\r\n\tSource=") + in + QStringLiteral("c.eml\r\n\r\n\tDestination=") + out
                                + QStringLiteral("c.pdf|disk full")));
}

TEST_F(ConvRun, CancelLimitAndSkip)
{
    AddSources({QStringLiteral("a.eml"), QStringLiteral("b.eml"), QStringLiteral("c.eml"), QStringLiteral("d.eml"),
                QStringLiteral("e.eml")});
    props.ProcessedFiles()->SetDeleteOriginals(true);

    cancelAt = 0; // before the first file
    EXPECT_FALSE(Run());
    EXPECT_TRUE(Calls.isEmpty());

    cancelAt = -1;
    // Five sources with a limit of 2: a.eml is converted, b.eml is skipped, and the run stops. The
    // skipped file counts toward the limit too.
    props.SetLimitCount(2);
    Acts = {{QStringLiteral("b.eml"), actSkip}};
    EXPECT_FALSE(Run()); // the last file it converted was skipped
    EXPECT_EQ(Calls, (QStringList{"a.eml", "b.eml"}));
    EXPECT_EQ(converter->Limits, 1);
    EXPECT_TRUE(Logged(liWarning, QStringLiteral("b.eml"), "skipped"));
    EXPECT_FALSE(QFile::exists(in + QStringLiteral("a.eml"))); // succeeded: deleted
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("b.eml")));

    // Deferred deletes wait for a run that ends well: a skipped last file
    // keeps every source.
    props.Delay = true;
    // A limit of 0 means no limit, so this run goes on to the last source.
    props.SetLimitCount(0);
    Acts = {{QStringLiteral("e.eml"), actSkip}};
    // False because the last file was skipped; c.eml and d.eml succeeded, yet their deletes were
    // still waiting and are dropped.
    EXPECT_FALSE(Run());
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("c.eml")));
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("d.eml")));
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("e.eml")));
    // With no action set, the same list converts to the end, and the waiting deletes are carried
    // out.
    Acts.clear();
    EXPECT_TRUE(Run());
    EXPECT_FALSE(QFile::exists(in + QStringLiteral("c.eml")));
    EXPECT_FALSE(QFile::exists(in + QStringLiteral("e.eml")));
}

TEST_F(ConvRun, ConvertToItself)
{
    WriteTestFile(in + QStringLiteral("a.pdf"), "source");
    props.List()->Add(in + QStringLiteral("a.pdf"));
    // Without a destination the output goes beside its source, so a.pdf would be written onto
    // itself.
    props.SetDestination(QString());
    EXPECT_FALSE(Run());
    // The refusal comes before the task is called, so the source is never opened for writing.
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString &l) {
        return l.contains(QStringLiteral("Cannot convert file to itself"));
    }));
    // With this option the converter picks a free name instead of refusing. The number has three
    // digits and starts at zero: "a (000).pdf", unlike the "a(1).pdf" of the rename mode.
    props.SetPropertyOptions(props.PropertyOptions() | potAutoRenameIfExists);
    EXPECT_TRUE(Run());
    EXPECT_EQ(ReadTestFile(in + QStringLiteral("a (000).pdf")), "out:source");
    EXPECT_EQ(ReadTestFile(in + QStringLiteral("a.pdf")), "source");

    // An output that would replace another source of the job is refused too.
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potAutoRenameIfExists));
    // Overwrite mode would allow an ordinary existing file to be replaced; a source of the same
    // job is protected even so.
    props.SetCheckFileMode(cfmOverwrite);
    WriteTestFile(in + QStringLiteral("a.eml"), "mail");
    props.List()->Add(in + QStringLiteral("a.eml"));
    // Puts a.eml first. Its output would be in/a.pdf, the second source, which would be lost
    // before its own turn came.
    props.List()->Move(1, 0);
    log.clear();
    // Both files are refused: a.eml would replace a source, and a.pdf would again be converted to
    // itself.
    EXPECT_FALSE(Run());
    EXPECT_EQ(ReadTestFile(in + QStringLiteral("a.pdf")), "source");
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString &l) {
        return l.contains(QStringLiteral("Please, select a new destination folder"));
    }));
}

TEST_F(ConvRun, CombinesPartsInFileOrder)
{
    QStringList names;
    QByteArray expected;
    // Twelve sources, ma.eml to ml.eml, take the number of parts past one digit, where an order by
    // text would put 10 before 2.
    for (int i = 0; i < 12; ++i) {
        names << QStringLiteral("m%1.eml").arg(QChar(u'a' + i));
        expected += "out:" + names.last().toUtf8().toUpper();
    }
    AddSources(names);
    Acts = {{QStringLiteral("mc.eml"), actSkip}};
    props.WriteCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    // A file name instead of a folder, since the parts end up in a single output.
    props.SetDestination(out + QStringLiteral("all.pdf"));
    props.ProcessedFiles()->SetSuccessFolder(dir.path() + QStringLiteral("/done"));
    // The skipped mc.eml contributes no part, so its piece is cut out of the expected content.
    expected.replace("out:MC.EML", "");

    TConvertResult answer = crOK;
    QStringList parts;
    // Found by the name of the convert type. The task passes pairs of part file and source; the
    // routine joins the parts in the order given and notes their paths, so that the test can check
    // later that they are gone.
    ConverterManager().RegisterCombine(QStringLiteral("PDF"), [&](TCustomTask &task, const QString &dest) {
        QByteArray all;
        for (const auto &[file, source] : task.CombineFiles()) {
            all += ReadTestFile(file);
            parts << file;
        }
        WriteTestFile(dest, all);
        // Read through the reference at each call, so the loop can change the answer. Registering
        // again under "PDF" would raise an error.
        return answer;
    });
    // The skip has to come first: the successful run moves the sources away, and nothing would be
    // left to combine after it.
    for (TConvertResult r : {crSkip, crOK}) {
        SCOPED_TRACE(int(r));
        answer = r;
        parts.clear();
        log.clear();
        EXPECT_EQ(Run(), r == crOK);
        // Expected for the skip as well, because the routine writes the file before it answers and
        // the file is kept.
        EXPECT_EQ(ReadTestFile(out + QStringLiteral("all.pdf")), expected);
        for (const QString &part : parts)
            EXPECT_FALSE(QFile::exists(part)) << "temporary part left";
        // The sources that succeeded move only when the combined file is done.
        EXPECT_EQ(QFile::exists(dir.path() + QStringLiteral("/done/ma.eml")), r == crOK);
        // Checks the last source beside the first, so a move of just some of them would be
        // noticed.
        EXPECT_EQ(QFile::exists(dir.path() + QStringLiteral("/done/ml.eml")), r == crOK);
        EXPECT_TRUE(Logged(r == crOK ? liSuccess : liWarning, QStringLiteral("all.pdf"),
                           r == crOK ? "combine complete" : "combine skipped"));
    }
    // A skipped part does not fail the run, but its source is not moved with the others.
    EXPECT_TRUE(QFile::exists(in + QStringLiteral("mc.eml")));
}

TEST_F(ConvRun, NotifiersFollowARunWithAnIndexFile)
{
    struct TRecorder : TConverterNotify
    {
        // Set by the factory after construction. The notifier belongs to the converter, while the
        // list it writes to belongs to the test.
        QStringList *Seen = nullptr;
        void ConvertComplete(TCustomConverter *, TCustomTask *Task) override { *Seen << "complete " + Task->Destination(); }
        void LogMessage(TCustomProperties *, TLogInfo Info, const QString &, const QString &Msg) override
        {
            if (Info != liDebug)
                *Seen << Msg;
        }
    };
    QStringList seen;
    // Registers a factory, not an object, and does so before Run() creates the converter that is
    // to use it.
    TCustomConverter::RegisterNotify([&] {
        auto n = std::make_unique<TRecorder>();
        n->Seen = &seen;
        return n;
    });
    props.IndexFile()->SetFileName(dir.path() + QStringLiteral("/index.txt"));
    AddSources({QStringLiteral("a.eml")});
    EXPECT_TRUE(Run());
    // The factory list is static. Cleared here, it cannot give later converters a recorder that
    // points to this test's list.
    TCustomConverter::ClearNotifyClasses();
    // The completion call comes before the success message, and writing the index file adds no
    // message of its own above debug level.
    EXPECT_EQ(seen, (QStringList{"complete " + out + "a.pdf", "operation completed successfully"}));
    converter.reset();
    EXPECT_FALSE(props.OnLog); // the converter unhooks itself
}

TEST_F(ConvRun, PacksTheOutputs)
{
    AddSources({QStringLiteral("a.eml"), QStringLiteral("b.eml")});
    // A bare name puts the archive into the output folder. Setting it is also what turns packing
    // on, as the next check shows.
    props.SetPackFileName(QStringLiteral("pack.zip"));
    ASSERT_TRUE(props.PackAfterConvert());
    EXPECT_TRUE(Run());
    // The converted files are gone from the folder; after packing they exist just inside the
    // archive.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("pack.zip")});
    QStringList names;
    struct archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    ASSERT_EQ(archive_read_open_filename(a, QFile::encodeName(out + QStringLiteral("pack.zip")).constData(), 16384),
              ARCHIVE_OK);
    struct archive_entry *e;
    // Stops at the end of the archive and also at an error, as both give something other than
    // ARCHIVE_OK. A damaged archive would then show as missing names.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
        names << QString::fromUtf8(archive_entry_pathname(e));
    archive_read_free(a);
    // Entries carry bare names without a folder, in the order of the sources.
    EXPECT_EQ(names, (QStringList{"a.pdf", "b.pdf"}));
}

namespace {

// A task that only notes its work and does it when it is destroyed, as the
// copy, move and delete task does: the sources must still be readable then.
class TDeferredTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    // Runs before FWork is destroyed, so the noted pairs are still there. Sources, and temporary
    // copies made for them, must outlive the task.
    ~TDeferredTask() override
    {
        for (const auto &[source, dest] : std::as_const(FWork))
            WriteTestFile(dest, "out:" + ReadTestFile(source));
    }
    // Reports success before any output exists. A caller that deletes the source on this result
    // would leave the destructor nothing to read.
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *) override
    {
        FWork.append({Source, Dest});
        return crOK;
    }

private:
    QList<std::pair<QString, QString>> FWork;
};

// Answers every message as a window whose OK button was pressed.
class TOKController : public TCustomTaskController
{
public:
    using TCustomTaskController::TCustomTaskController;
    void CustomEvent(QObject *Sender, int32_t Type, TConvertResult &CheckResult, void *Data) override
    {
        // The base class runs first; whatever it answers is then replaced by crOK.
        TCustomTaskController::CustomEvent(Sender, Type, CheckResult, Data);
        CheckResult = crOK;
    }
};

// One converter run over a folder of its own: sources under "in/", outputs
// under "out/".
struct TRunBench
{
    // The registered keys are 700 for jtText and 701 for jtPDF.
    static constexpr int Origin = 700;        // TTestTask for both convert types
    // Registered for jtPDF alone, as 711.
    static constexpr int DeferredOrigin = 710; // TDeferredTask

    QTemporaryDir Dir;
    // Initialised from Dir, so it has to be declared after it. The slash at the end lets mid()
    // turn full paths into relative ones.
    QString Root = Dir.path() + QLatin1Char('/');
    TJobProps Props;
    std::shared_ptr<TCustomTaskController> Controller = std::make_shared<TCustomTaskController>(&Props);
    QStringList Log;
    // Stays empty when nothing was raised, which tells a failed run from one ended by an
    // exception.
    std::string Error; // what the run raised

    TRunBench()
    {
        Props.Origin = Origin;
        Props.SetDestination(Root + QStringLiteral("out/"));
        // Paths are cut to the part below Root, so a case can look for text such as
        // "in/a.eml|skipped".
        Props.OnLog = [this](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
            if (info != liDebug)
                Log << QStringLiteral("%1|%2|%3").arg(int(info)).arg(file.mid(Root.size()), msg);
        };
    }
    // A source "in/<name>" whose content is its name in capitals.
    void Source(const QString &Name)
    {
        WriteTestFile(Root + QStringLiteral("in/") + Name, Name.toUtf8().toUpper());
        Props.List()->Add(Root + QStringLiteral("in/") + Name);
    }
    // Writes a file without listing it as a source. The name is relative to Root, so it needs its
    // own "in/" or "out/".
    void Existing(const QString &Name, const QByteArray &Content) { WriteTestFile(Root + Name, Content); }
    // The converter is local and gone when Run() returns, so work that a task puts off until its
    // destruction is on disk before Files() looks. An Exception is kept in Error and gives false.
    bool Run()
    {
        Props.List()->FindBasePath();
        TCustomConverter converter(&Props);
        converter.SetController(Controller);
        try {
            return converter.Execute();
        } catch (const Exception &e) {
            Error = e.Message().toStdString();
        }
        return false;
    }
    // Every file below the folder by its relative name, with its content.
    QMap<QString, QByteArray> Files() const
    {
        QMap<QString, QByteArray> files;
        // Hidden files are included so that leftovers show up. Folders are not listed, so an empty
        // one makes no difference to the comparison.
        QDirIterator it(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(file.mid(Root.size()), ReadTestFile(file));
        }
        return files;
    }
};

// One line per file, "name: content", for readable failures.
std::string Describe(const QMap<QString, QByteArray> &Files)
{
    QStringList lines;
    // The map is sorted by name, so equal trees give equal texts. At most 40 bytes of content per
    // file take part, so test contents must differ within them.
    for (auto it = Files.cbegin(); it != Files.cend(); ++it)
        lines << it.key() + QStringLiteral(": ") + QString::fromUtf8(it.value().left(40));
    return lines.join(QLatin1Char('\n')).toStdString();
}

struct TRunCase
{
    const char *what;
    // Runs before the folder is recorded, so the files it writes count as existing ones.
    std::function<void(TRunBench &)> setup;
    bool result;
    // A null value, written as {}, asks just for the file to exist; this suits archives, whose
    // bytes are not compared.
    QMap<QString, QByteArray> made; // files the run writes (or replaces)
    QStringList gone;               // files the options asked to move or delete
    const char *logged = nullptr;   // part of a log line that must be there
};

} // namespace

// Whatever a run decides, every source and every file that was there before
// it keeps its place and content unless the options asked otherwise.
TEST(ConvRunSafety, SourcesAndExistingFilesSurviveEveryRun)
{
    ConverterManager().SetTask(TRunBench::Origin, MakeTaskClass<TTestTask>(QStringLiteral("TTestTask")));
    ConverterManager().SetTask(TRunBench::Origin + 1, MakeTaskClass<TTestTask>(QStringLiteral("TTestTask")));
    // Key 711: the default type of TJobProps is jtPDF, so the shell item case needs no other.
    ConverterManager().SetTask(TRunBench::DeferredOrigin + 1,
                               MakeTaskClass<TDeferredTask>(QStringLiteral("TDeferredTask")));
    RegisterFileList();
    const QByteArray old = "old output";
    const QList<TRunCase> cases = {
        {"deleting the sources was asked for",
         [](TRunBench &b) {
             // The one source is deleted, but only because the options ask for it; the row names
             // it as gone.
             b.Source("a.eml");
             b.Props.ProcessedFiles()->SetDeleteOriginals(true);
         },
         true, {{"out/a.pdf", "out:A.EML"}}, {"in/a.eml"}},
        {"rename mode writes beside an existing output",
         [&](TRunBench &b) {
             b.Source("a.eml");
             b.Existing("out/a.pdf", old);
             b.Props.SetCheckFileMode(cfmRename);
         },
         true, {{"out/a(1).pdf", "out:A.EML"}}, {}},
        {"an overwrite question closed without an answer",
         [&](TRunBench &b) {
             b.Source("a.eml");
             b.Existing("out/a.pdf", old);
             b.Controller = std::make_shared<TGUITaskController>(&b.Props);
             // mrNone stands for a dialog closed without a button. It counts as a cancel, not as
             // consent to replace the file.
             SetTaskMessageDialogHook(
                 [](TMsgDlgType, const QString &, const std::vector<TMsgDlgButton> &) { return mrNone; });
         },
         false, {}, {}, "operation cancelled"},
        {"an overwrite question with no window to ask it",
         [&](TRunBench &b) {
             b.Source("a.eml");
             b.Source("b.eml");
             b.Existing("out/a.pdf", old);
             // No dialog hook is set, so the question cannot be put. The file is skipped and the
             // run goes on to b.eml, unlike the closed dialog, which cancels.
             b.Controller = std::make_shared<TGUITaskController>(&b.Props);
         },
         true, {{"out/b.pdf", "out:B.EML"}}, {}, "in/a.eml|skipped"},
        {"combining with no combine routine for the output",
         [](TRunBench &b) {
             b.Source("a.eml");
             b.Source("b.eml");
             // Key 700 has a task, so the parts can be made, but no routine is registered for
             // "Text". The run fails, and the sources stay although deleting them was asked for.
             b.Props.SetConvertType(TJobProps::jtText);
             b.Props.WriteCombineFiles(true);
             b.Props.SetPropertyOptions(b.Props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
             b.Props.SetDestination(b.Root + QStringLiteral("out/all.txt"));
             b.Props.ProcessedFiles()->SetDeleteOriginals(true);
         },
         false, {}, {}, "no combine routine for Text"},
        {"packing beside an unrelated archive of the same name",
         [](TRunBench &b) {
             b.Source("a.eml");
             // Not made by the run, so it must not be replaced or added to; the new archive
             // becomes "pack (1).zip".
             b.Existing("out/pack.zip", "someone's archive");
             b.Props.SetPackFileName(QStringLiteral("pack.zip"));
         },
         true, {{"out/pack (1).zip", {}}}, {}},
        {"refused, cancelled and failed files",
         [&](TRunBench &b) {
             // c.eml comes last because its cancel ends the run; placed earlier, it would keep the
             // files after it from being handled.
             for (const char *n : {"a.eml", "b.eml", "d.eml", "c.eml"})
                 b.Source(QLatin1String(n));
             b.Existing("out/a.pdf", old);
             b.Controller->SetForce(ffoSkip); // "No" to the overwrite question
             Acts = {{QStringLiteral("d.eml"), actSkip}, {QStringLiteral("c.eml"), actCancel}};
             // Only d.eml, which the task itself skipped, moves there. a.eml was refused at the
             // overwrite question and c.eml was cancelled, so both stay in "in".
             b.Props.ProcessedFiles()->SetErrorFolder(b.Root + QStringLiteral("bad"));
         },
         false, {{"out/b.pdf", "out:B.EML"}, {"bad/d.eml", "D.EML"}}, {"in/d.eml"}},
        {"skip mode with an existing output and an error folder",
         [&](TRunBench &b) {
             b.Source("a.eml");
             b.Existing("out/a.pdf", old);
             // A file passed over because its output exists is no error, so it does not go to the
             // error folder.
             b.Props.SetCheckFileMode(cfmSkip);
             b.Props.ProcessedFiles()->SetErrorFolder(b.Root + QStringLiteral("bad"));
         },
         false, {}, {}, "in/a.eml|skipped"},
        {"deferred deletes after a skipped last file",
         [](TRunBench &b) {
             for (const char *n : {"a.eml", "b.eml", "c.eml"})
                 b.Source(QLatin1String(n));
             b.Props.Delay = true;
             b.Props.ProcessedFiles()->SetDeleteOriginals(true);
             // The last file fails the run, so the deletes noted for a.eml and b.eml are not
             // carried out.
             Acts = {{QStringLiteral("c.eml"), actSkip}};
         },
         false, {{"out/a.pdf", "out:A.EML"}, {"out/b.pdf", "out:B.EML"}}, {}},
        {"a corrupt archive among the sources",
         [](TRunBench &b) {
             b.Source("a.eml");
             // Starts with the signature of a ZIP entry but holds nothing valid after it. The bad
             // file is logged, and its neighbours are converted all the same.
             b.Existing("in/bad.zip", "PK\x03\x04 not an archive");
             b.Props.List()->Add(b.Root + QStringLiteral("in/bad.zip"));
             b.Source("b.eml");
         },
         true, {{"out/a.pdf", "out:A.EML"}, {"out/b.pdf", "out:B.EML"}}, {}, "in/bad.zip|"},
        {"a shell item read through its temporary copy",
         [](TRunBench &b) {
             // Selects TDeferredTask, which reads its source only on destruction. The temporary
             // copy must therefore last longer than the task.
             b.Props.Origin = TRunBench::DeferredOrigin;
             b.Existing("in/item.eml", "ITEM");
             // The listed name is no path on disk; the content is reached through the item
             // information attached below.
             b.Props.List()->Add(QStringLiteral("::{virtual}/item.eml"));
             b.Props.List()->SetInfo(0, QString::fromUtf16(kVirtualInfoName),
                                     AllocVirtualInfo(PathToPIDL(b.Root + QStringLiteral("in/item.eml"))));
             b.Props.SetDestination(b.Root + QStringLiteral("out/item.pdf"));
         },
         true, {{"out/item.pdf", "out:ITEM"}}, {}},
        {"a question mark in the source folder",
         [](TRunBench &b) {
             b.Source("wh?t/a.eml");
             // The file "taken" makes a.pdf a folder, so the output name is in use although no
             // such file exists. The output becomes a0.pdf.
             b.Existing("in/wh?t/a.pdf/taken", "a folder of the output's name");
             b.Props.SetDestination(QString());
         },
         true, {{"in/wh?t/a0.pdf", "out:WH?T/A.EML"}}, {}},
        {"sources in sub-folders without a destination",
         [](TRunBench &b) {
             b.Source("x/a.eml");
             b.Source("y/b.eml");
             // Each output lands in its own source's folder; the two are not gathered in a common
             // one.
             b.Props.SetDestination(QString());
         },
         true, {{"in/x/a.pdf", "out:X/A.EML"}, {"in/y/b.pdf", "out:Y/B.EML"}}, {}},
        {"converting to itself with nobody to answer the message",
         [](TRunBench &b) {
             b.Source("a.pdf");
             b.Source("b.eml");
             b.Props.SetDestination(QString());
             // With no window the message goes unanswered. a.pdf is left alone and b.eml is still
             // converted, so the run succeeds.
             b.Controller = std::make_shared<TGUITaskController>(&b.Props);
         },
         true, {{"in/b.pdf", "out:B.EML"}}, {}, "Cannot convert file to itself"},
        {"converting to itself, the message answered OK",
         [](TRunBench &b) {
             b.Source("a.pdf");
             b.Source("b.eml");
             b.Props.SetDestination(QString());
             // a.pdf was refused, not converted, so it must survive although deleting originals is
             // on. Only b.eml goes.
             b.Props.ProcessedFiles()->SetDeleteOriginals(true);
             b.Controller = std::make_shared<TOKController>(&b.Props);
         },
         true, {{"in/b.pdf", "out:B.EML"}}, {"in/b.eml"}},
    };
    for (const TRunCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the setup, which may fill the list.
        Acts.clear();
        TRunBench bench;
        c.setup(bench);
        // Taken after the setup and before the run: the state that must survive.
        const QMap<QString, QByteArray> before = bench.Files();
        EXPECT_EQ(bench.Run(), c.result);
        // The hook is global; left in place, it would answer the questions of the next rows.
        SetTaskMessageDialogHook(nullptr);
        EXPECT_EQ(bench.Error, "");
        // The expected tree is the earlier one, less the files asked to go, plus those the run
        // makes. Anything else that is lost, added or changed makes the texts differ.
        QMap<QString, QByteArray> expected = before;
        for (const QString &gone : c.gone)
            expected.remove(gone);
        QMap<QString, QByteArray> after = bench.Files();
        for (auto it = c.made.cbegin(); it != c.made.cend(); ++it) {
            // The file is taken out of the result after the check; otherwise it would count as an
            // unexpected extra below.
            if (it.value().isNull()) { // made, content not compared
                EXPECT_TRUE(after.contains(it.key())) << it.key().toStdString();
                after.remove(it.key());
            } else {
                expected.insert(it.key(), it.value());
            }
        }
        EXPECT_EQ(Describe(after), Describe(expected));
        if (c.logged) {
            EXPECT_TRUE(std::any_of(bench.Log.cbegin(), bench.Log.cend(),
                                    [&](const QString &l) { return l.contains(QLatin1String(c.logged)); }))
                << bench.Log.join(QLatin1Char('\n')).toStdString();
        }
    }
}

namespace {

// Answers GUI events as a window would.
class TEventController : public TCustomTaskController
{
public:
    using TCustomTaskController::TCustomTaskController;
    // Each event number has its own data type, so the casts depend on the checks of Type. The base
    // class is not called, and the answers come from here alone.
    void CustomEvent(QObject *, int32_t Type, TConvertResult &CheckResult, void *Data) override
    {
        Events << Type;
        if (Type == 10)
            static_cast<TGUITaskDialogData *>(Data)->Button = Button;
        if (Type == 9)
            CheckResult = static_cast<TGUIWrongProduct *>(Data)->FileName.endsWith(QLatin1String(".x")) ? crCancel : crSkip;
    }
    QList<int> Events;
    int Button = idTaskDialogOK;
};

} // namespace

TEST(ConvMan, TaskQuestionsAndHelpers)
{
    TCustomProperties props;
    QStringList errors;
    props.OnLog = [&](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
        if (info == liError)
            errors << file + QLatin1Char('|') + msg;
    };
    TTestTask task(&props);
    EXPECT_EQ(task.ShowMessage(QByteArray("id"), QStringLiteral("stop?"), 1), crSkip); // no controller
    auto controller = std::make_shared<TEventController>(&props);
    task.SetController(controller);
    // OK on the message gives the same crSkip as having no controller; only the Cancel button
    // turns it into crCancel.
    EXPECT_EQ(task.ShowMessage(QByteArray("id"), QStringLiteral("stop?"), 1), crSkip);
    controller->Button = idTaskDialogCancel;
    EXPECT_EQ(task.ShowMessage(QByteArray("id"), QStringLiteral("stop?"), 1), crCancel);
    EXPECT_EQ(task.ShowWrongProduct(QStringLiteral("/in/a.x")), crCancel);
    EXPECT_EQ(task.ShowWrongProduct(QStringLiteral("/in/a.y")), crSkip);
    // The first question is missing here because it was asked before the controller was set.
    EXPECT_EQ(controller->Events, (QList<int>{10, 10, 9, 9}));
    // A wrong format is logged as an error in addition to the question put to the controller.
    EXPECT_EQ(errors.first(), QStringLiteral("/in/a.x|File format not supported"));

    // A child task asks the same controller.
    auto child = TCustomTask::CreateChild<TTestTask>(task);
    EXPECT_EQ(child->Controller(), task.Controller());
    EXPECT_EQ(child->Properties(), &props);

    // Names already handed out, whether or not such files exist. Case is ignored: "A (1).pdf"
    // blocks "a (1).pdf", so the next free name for a.pdf is "a (2).pdf".
    task.Destinations() << QStringLiteral("/o/a.pdf") << QStringLiteral("/o/A (1).pdf");
    EXPECT_EQ(task.GetUniDestination(QStringLiteral("/o/b.pdf")), QStringLiteral("/o/b.pdf"));
    EXPECT_EQ(task.GetUniDestination(QStringLiteral("/o/a.pdf")), QStringLiteral("/o/a (2).pdf"));

    // Overall progress of step 2 of 4 at 50 %: 37 %.
    int percent = -1;
    task.OnProgress = [&](QObject *, int p, bool &cancel) {
        percent = p;
        cancel = p > 90;
    };
    task.SetProgressSteps(4);
    // Steps count from 1, so one step is complete: (1 + 0.5) / 4 = 37.5 %, cut to 37.
    task.SetProgressStep(2);
    bool cancel = false;
    task.DoProgress(50, cancel);
    EXPECT_EQ(percent, 37);
    EXPECT_FALSE(task.IsCanceled());
    // One past the last step: (4 + 1) / 4 would be 125 %, so the value is held at 100. As that is
    // over 90, the callback asks to cancel and the task remembers it.
    task.SetProgressStep(5);
    task.DoProgress(100, cancel);
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(task.IsCanceled());
}

TEST(ConvMan, ProgressPropertiesFromTheScheme)
{
    QTemporaryDir dir;
    RegisterProjectData();
    XMLFolderOverride = dir.path();
    ProductName = SchemeName = QStringLiteral("Quillmont");
    SchemeCheckHook = [](TxmlNode *) {};
    // The outer element holds the defaults. PDF sets its own name and style and takes over just
    // the caption; TXT sets nothing and gets both texts from outside and the double style.
    WriteTestFile(dir.path() + QStringLiteral("/Quillmont.xml"),
              "<converters progress=\"Working\" progressname=\"all\">"
              "<convert value=\"PDF\" progresstype=\"SINGLE\" progressname=\"pdf\"/><convert value=\"TXT\"/></converters>");
    {
        // Not named again, but it has to live while the progress properties are loaded, and it
        // goes at the end of this block, before the overrides are cleared.
        auto pd = TProjectData::Create<TProjectData>();
        struct Case
        {
            const char *type;
            const char *caption, *name;
            TProgressStyle style;
        };
        for (const Case &c : {Case{"PDF", "Working", "pdf", psSingle}, Case{"TXT", "Working", "all", psDouble}}) {
            TProgressProperties progress;
            progress.Load(QLatin1String(c.type));
            EXPECT_EQ(progress.Caption, QLatin1String(c.caption)) << c.type;
            EXPECT_EQ(progress.Name, QLatin1String(c.name)) << c.type;
            EXPECT_EQ(progress.Style, c.style) << c.type;
        }
    }
    // These settings are global, so they are emptied for the tests that follow.
    XMLFolderOverride.clear();
    SchemeName.clear();
    SchemeCheckHook = {};
}

namespace {

// Answers every connection on 127.0.0.1 with one fixed response; an empty
// response keeps the connection open without a word.
class TOneAnswerServer
{
public:
    // The port stays 0 in the address, so the system picks a free one; getsockname() then reads it
    // back for Url(). The thread starts last, when the socket is already listening, so a client
    // may connect at once.
    explicit TOneAnswerServer(QByteArray answer) : FAnswer(std::move(answer))
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(FListen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd p{FListen, POLLIN, 0};
                // Waits at most 20 milliseconds at a time, so FStop is noticed soon. A blocking
                // accept() would keep the destructor waiting for a client.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int fd = ::accept(FListen, nullptr, nullptr);
                // Counts accepted connections, before anything is read from them.
                ++Requests;
                char buf[4096];
                if (::read(fd, buf, sizeof buf) < 0) {
                }
                // An empty answer holds the thread here until the server stops, so no further
                // connection is accepted meanwhile. Otherwise the answer is sent with
                // MSG_NOSIGNAL, as a client that has already closed would raise SIGPIPE.
                if (FAnswer.isEmpty())
                    while (!FStop)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                else
                    ::send(fd, FAnswer.constData(), size_t(FAnswer.size()), MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    ~TOneAnswerServer()
    {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // socket closed, so the thread does not poll a closed descriptor.
        FStop = true;
        FThread.join();
        ::close(FListen);
    }
    QString Url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(path)); }
    std::atomic<int> Requests{0};

private:
    QByteArray FAnswer;
    int FListen = -1;
    int FPort = 0;
    // Written by the test thread and read by the server thread, hence atomic.
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class TWebTask : public TTestTask
{
public:
    // A short limit keeps the test with the silent server quick.
    explicit TWebTask(TCustomProperties *p) : TTestTask(p) { HTTP().TotalTimeout = 300; }
};

} // namespace

TEST(ConvMan, LoadFileOrURLFetchesOnlyWebAddresses)
{
    QTemporaryDir dir;
    TCustomProperties props;
    TWebTask task(&props);
    WriteTestFile(dir.path() + QStringLiteral("/local.txt"), "local");
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    task.LoadFileOrURL(dir.path() + QStringLiteral("/local.txt"), stream);
    // Nothing seeks back first, so the load must leave the stream at its beginning.
    EXPECT_EQ(stream.readAll(), "local");

    TOneAnswerServer web("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nweb");
    QBuffer missing;
    missing.open(QIODevice::ReadWrite);
    // A local path that merely contains an address must not be taken for one. This and the FTP
    // address leave the stream empty without raising an error.
    task.LoadFileOrURL(dir.path() + QStringLiteral("/127.0.0.1/missing"), missing);
    task.LoadFileOrURL(QStringLiteral("ftp://127.0.0.1/x"), missing);
    EXPECT_TRUE(missing.data().isEmpty());
    EXPECT_EQ(web.Requests.load(), 0);

    QBuffer fetched;
    fetched.open(QIODevice::ReadWrite);
    task.LoadFileOrURL(web.Url("/page"), fetched);
    EXPECT_EQ(fetched.readAll(), "web");

    // A host that timed out fails at once afterwards.
    TOneAnswerServer stalled{QByteArray()};
    QBuffer none;
    none.open(QIODevice::ReadWrite);
    // The first request waits for the full timeout, and the host is remembered as stalled.
    EXPECT_THROW(task.LoadFileOrURL(stalled.Url("/slow"), none), EInetError);
    QElapsedTimer timer;
    timer.start();
    try {
        // Another path on the same server, so the memory must go by host and not by the whole
        // address.
        task.LoadFileOrURL(stalled.Url("/other"), none);
        ADD_FAILURE() << "the timed-out host was asked again";
    } catch (const EInetError &e) {
        EXPECT_EQ(e.ErrorCode(), INET_ERROR_TIMEOUT);
    }
    // The bound is below the TotalTimeout of 300, so a second wait for the silent server would
    // overrun it.
    EXPECT_LT(timer.elapsed(), 250);
    EXPECT_EQ(stalled.Requests.load(), 1);
}

TEST(ConvMan, DownloadKeepsOnlyLettersAndDigitsOfTheExtension)
{
    // What follows the last dot of the sent name is "p/d$f"; without the slash and the dollar sign
    // it is "pdf". The "../../" in front must not affect where the file goes.
    TOneAnswerServer web("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../../x.p/d$f\"\r\n"
                         "Content-Length: 4\r\nConnection: close\r\n\r\nbody");
    TCustomProperties props;
    // Declared outside the block so that the path can still be checked after the task is gone.
    QString file;
    {
        TWebTask task(&props);
        QString headers;
        // "bin" is passed as the extension, but the name sent by the server takes precedence over
        // it.
        task.DownloadToTempFile(web.Url("/get"), QStringLiteral("bin"), file, headers);
        EXPECT_TRUE(file.endsWith(QStringLiteral(".pdf"))) << file.toStdString();
        EXPECT_TRUE(IsInsideTempFolder(file));
        EXPECT_EQ(ReadTestFile(file), "body");
        EXPECT_TRUE(headers.contains(QStringLiteral("Content-Disposition")));
    }
    EXPECT_FALSE(QFile::exists(file)) << "deleted with the task";
}

#include "ConvMan_test.moc"
