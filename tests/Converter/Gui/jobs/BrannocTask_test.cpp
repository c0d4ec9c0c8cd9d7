#include "jobs/BrannocTask.h"
#include "framework/xTaskDialog.h"
#include "list/TestBrowseFrame.h"

#include "ConvOptions.h"
#include "FileList.h"
#include "xFileUtil.h"
#include "FileOperation.h"
#include "GuiTestSupport.h"
#include "framework/FileFailureTestSupport.h"
#include "MessageBus.h"
#include "ProjectFixture.h"
#include "main/SubMain.h"
#include "TestSupport.h"
#include "WizardTestSupport.h"
#include "framework/cmFrame.h"
#include "wizards/cmWizard.h"
#include "wizards/frBrannocWizardFolder.h"
#include "wizards/WizardPathEdit.h"
#include "xXML.h"
#include "XMLIni.h"
#include "FileNameBytes.h"
#include "RawNameFiles.h"
#include "ZipTestWriter.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QApplication>
#include "jobs/FileOperationDlg.h"
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The program's own scheme part for these actions.
const QByteArray SchemeBrannocTask = "<converters wizard=\"Quillmont\">"
                          "<convert name=\"Copy\" value=\"copy\" image=\"copy\"/>"
                          "<convert name=\"Move\" value=\"move\" image=\"move\"/>"
                          "<convert name=\"Delete\" value=\"delete\" image=\"delete\"/>"
                          "</converters>"
                          "<wizard><page class=\"ViewerSelectFolder\" caption=\"Destination\" if=\"wizardShowFolder=True\"/></wizard>";

class TViewerForm : public TSubMainForm
{
public:
    TViewerForm()
    {
        Frame = new TTestBrowseFrame;
        pgMain()->addTab(Frame, QStringLiteral("Files"));
        FormCreate();
    }
    void GoToFavorite(const IXMLNodePtr &) override {}
    void ReportSource(QString &Source) override { Source.clear(); }
    TBrowseFrame *BrowseFrame() override { return Frame; }
    TInfoFrame *InfoFrame() override { return nullptr; }
    bool CanPrint() override { return false; }
    TTestBrowseFrame *Frame;
};

// Answers the file operation's questions as a test says.
class TScriptedQuestions : public IFileOpQuestions
{
public:
    explicit TScriptedQuestions(QList<TFileOpConflict> *Answers) : FAnswers(Answers) {}
    TFileOpConflict AskConflict(const QString &, const QString &, bool &) override
    {
        return FAnswers->isEmpty() ? TFileOpConflict::Skip : FAnswers->takeFirst();
    }
    bool AskDeletePermanently(const QString &, const QString &) override { return false; }

private:
    QList<TFileOpConflict> *FAnswers;
};

class TRefreshSpy : public QObject
{
public:
    int Count = 0;
    void OnRefresh(IMessageBusEx *, const QString &, const QVariant &) { ++Count; }
};

class BrannocTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Src = Dir.path() + QStringLiteral("/src/");
        Dest = Dir.path() + QStringLiteral("/dest/");
        Logs = Dir.path() + QStringLiteral("/logs/");
        QDir().mkpath(Src);
        QDir().mkpath(Dest);
        QDir().mkpath(Logs);
        Project = std::make_unique<TTestProject>(SchemeBrannocTask, QByteArray("<columns/>"));
        CurrentProjectData->GlobalOptions()->SetLogPathCmd(Logs);
        Saved = FileOpQuestionsClass;
        FileOpQuestionsClass = [this](TFileOpKind) { return std::unique_ptr<IFileOpQuestions>(std::make_unique<TScriptedQuestions>(&Answers)); };
        Services.Bus().Subscribe(QStringLiteral("browse.refresh"), TMessageBusClientEvent(&Refresh, &TRefreshSpy::OnRefresh));
    }
    void TearDown() override
    {
        FileOpQuestionsClass = Saved;
        Project.reset();
        DefaultFolder.clear();
        LastDestinationFolder.clear();
    }
    QString Make(const QString &Name, const QByteArray &Text)
    {
        WriteTestFile(Src + Name, Text);
        return Src + Name;
    }
    TxmlNode *Converter(const char *Value) const
    {
        return CurrentProjectData->SchemeXML()
            ->FindNode(QStringLiteral("converters"))
            ->FindNodeByAttr(QStringLiteral("convert"), QStringLiteral("value"), QString::fromLatin1(Value));
    }
    // Runs a job from the window; the wizard (when one shows) goes to Folder
    // and starts, or is cancelled when Folder is empty.
    bool Run(TViewerForm &Form, const char *Value, const QString &Folder, bool *WizardShown = nullptr,
             std::function<void(QWidget &)> Other = {})
    {
        TWizardDriver driver([&](TCustomWizard &w) {
            auto *page = qobject_cast<TBrannocWizardFolderFrame *>(w.CurrentFrame());
            if (!page) {
                ADD_FAILURE() << "no destination page";
                w.reject();
                return;
            }
            EXPECT_FALSE(page->cbCopyDateStamps()->isVisible());
            EXPECT_FALSE(page->cbKeepStructure()->isVisible());
            if (Folder.isEmpty()) {
                w.reject();
                return;
            }
            page->edFolder()->setText(Folder);
            Snapshot(&w, QStringLiteral("destination"));
            w.Button(wbStart)->click();
        }, Other);
        const bool result = Form.RunConverter(Converter(Value));
        if (WizardShown)
            *WizardShown = driver.Ran();
        return result;
    }
    QString Log() const
    {
        const QStringList logs = QDir(Logs).entryList(QDir::Files);
        return logs.size() == 1 ? QString::fromUtf8(ReadTestFile(Logs + logs.first())) : QString();
    }

    QTemporaryDir Dir;
    QString Src, Dest, Logs;
    TGuiTestServices Services;
    std::unique_ptr<TTestProject> Project;
    QList<TFileOpConflict> Answers;
    TFileOpQuestionsClass Saved;
    TRefreshSpy Refresh;
};

TEST(BrannocProperties, ActionsAndTheirDestinationPage)
{
    const struct
    {
        const char *Value;
        TBrannocProperties::TBrannocConvertType Type;
        bool Page;
    } rows[] = {{"copy", TBrannocProperties::vctCopy, true},
                {"MOVE", TBrannocProperties::vctMove, true},
                {"delete", TBrannocProperties::vctDelete, false},
                {"send", TBrannocProperties::vctSend, false}};
    for (const auto &row : rows) {
        TBrannocProperties props;
        props.SetConvertTypeStr(QString::fromLatin1(row.Value));
        EXPECT_EQ(props.ConvertType(), row.Type) << row.Value;
        EXPECT_EQ(props.WizardShowFolder(), row.Page) << row.Value;
    }
    TBrannocProperties props;
    EXPECT_THROW(props.SetConvertTypeStr(QStringLiteral("print")), Exception);
    // One file: the proposal is a folder, never the file's name.
    QTemporaryDir dir;
    DefaultFolder = dir.path() + u'/';
    props.List()->Add(dir.path() + QStringLiteral("/a.eml"));
    EXPECT_TRUE(props.InitDestination());
    EXPECT_EQ(props.Destination().toStdString(), (dir.path() + u'/').toStdString());
    DefaultFolder.clear();
}

TEST_F(BrannocTaskTest, CopyRunsThroughTheWizardAndLogsEachRealResult)
{
    const QString a = Make(QStringLiteral("a.eml"), "From: a\r\n\r\nA");
    const QString b = Make(QStringLiteral("b.msg"), "B");
    WriteTestFile(Dest + QStringLiteral("a.eml"), "older");
    Answers = {TFileOpConflict::KeepBoth};
    TViewerForm form;
    form.Frame->Files = {a, b};
    bool shown = false;
    EXPECT_TRUE(Run(form, "copy", Dest, &shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("a.eml")), "older");
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("a (1).eml")), "From: a\r\n\r\nA");
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("b.msg")), "B");
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(Refresh.Count, 1);
    // The log of a configured folder stays, with one success per file.
    EXPECT_EQ(Log().count(QStringLiteral("operation completed successfully")), 2);
}

TEST_F(BrannocTaskTest, MoveAndDeleteActOnTheFiles)
{
    const QString a = Make(QStringLiteral("a.eml"), "A");
    const QString b = Make(QStringLiteral("b.eml"), "B");
    TViewerForm form;
    form.Frame->Files = {a};
    EXPECT_TRUE(Run(form, "move", Dest));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("a.eml")), "A");

    // Delete asks for no folder: the file goes to the trash of the test's
    // own home.
    form.Frame->Files = {b};
    bool shown = true;
    EXPECT_TRUE(Run(form, "delete", QString(), &shown));
    EXPECT_FALSE(shown);
    EXPECT_FALSE(QFile::exists(b));
    const QString trash = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files/b.eml");
    EXPECT_EQ(ReadTestFile(trash), "B");
    EXPECT_EQ(Refresh.Count, 2);
}

TEST_F(BrannocTaskTest, CancelInTheWizardOrMidJob)
{
    const QString a = Make(QStringLiteral("a.eml"), "A");
    const QString b = Make(QStringLiteral("b.eml"), "B");
    const QString c = Make(QStringLiteral("c.eml"), "C");
    TViewerForm form;
    form.Frame->Files = {a, b, c};
    // A cancelled wizard runs nothing and saves nothing.
    EXPECT_FALSE(Run(form, "move", QString()));
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(b) && QFile::exists(c));
    EXPECT_FALSE(CurrentProjectData->DesktopIni()->OpenKey(QStringLiteral("Desktop\\Properties"), false));
    EXPECT_EQ(Refresh.Count, 0);

    // Cancelled at the second file's clash: the first stays moved, the
    // rest stays where it was.
    WriteTestFile(Dest + QStringLiteral("b.eml"), "other");
    Answers = {TFileOpConflict::Cancel};
    EXPECT_TRUE(Run(form, "move", Dest));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("a.eml")), "A");
    EXPECT_EQ(ReadTestFile(b), "B");
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("b.eml")), "other");
    EXPECT_EQ(ReadTestFile(c), "C");
    EXPECT_FALSE(QFile::exists(Dest + QStringLiteral("c.eml")));
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("operation completed successfully")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("operation cancelled")));
}

// A large copy runs beside the window's thread: the thread keeps serving
// its events, the progress window shows the file's bytes, and its Cancel
// stops the copy in the middle of the file: nothing is left in the
// destination, not even a part, and the source is whole.
TEST_F(BrannocTaskTest, ALargeCopyShowsItsBytesAndStopsMidFile)
{
    TClockSpeed speed(1000);
    const QByteArray big(48 * 1024 * 1024, 'm');
    const QString a = Make(QStringLiteral("big.eml"), big);
    TViewerForm form;
    form.Frame->Files = {a};
    // Each block of the copy takes a while, as on a slow disk.
    std::atomic<int> blocks{0};
    TFileOperation::SetWriteFaultHook([&](qint64) {
        ++blocks;
        QThread::msleep(15);
        return false;
    });
    const auto restore = qScopeGuard([] { TFileOperation::SetWriteFaultHook({}); });
    // A timer of the window's thread looks at the progress window while the
    // file is copied and presses Cancel once the bytes show.
    QString bytesShown;
    int blocksAtCancel = -1;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<TFileOperationProgressDialog *>(w);
            if (!progress || !progress->isVisible() || blocksAtCancel >= 0)
                continue;
            auto *label = progress->findChild<QLabel *>(QStringLiteral("lblBytes"));
            if (!label || !label->isVisible() || label->text().isEmpty() || blocks < 5)
                continue;
            bytesShown = label->text();
            Snapshot(progress, QStringLiteral("large-copy"));
            blocksAtCancel = blocks;
            QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        }
    });
    probe.start();
    // The progress window is modal: the probe answers it, not the driver.
    EXPECT_TRUE(Run(form, "copy", Dest, nullptr, [](QWidget &) {}));
    probe.stop();
    ASSERT_GE(blocksAtCancel, 5) << "the window's thread never saw the copy's progress";
    EXPECT_TRUE(bytesShown.endsWith(QLatin1String(" / 48.0 MB"))) << bytesShown.toStdString();
    EXPECT_LT(blocks, 48) << "the copy went on to the end";
    EXPECT_TRUE(QDir(Dest).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << QDir(Dest).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).join(u',').toStdString();
    EXPECT_EQ(ReadTestFile(a), big);
    EXPECT_TRUE(Log().contains(QStringLiteral("operation cancelled"))) << Log().toStdString();
}

// A file that fails is logged, the log is kept (private, in the user's
// own state folder), and the user is told at the end: how many failed,
// why, and the way to the log.
TEST_F(BrannocTaskTest, AFailedFileIsLoggedToldAndTheLogKept)
{
    const QString a = Make(QStringLiteral("a.eml"), "A");
    const QString gone = Src + QStringLiteral("gone.eml");
    TViewerForm form;
    form.Frame->Files = {gone, a};
    CurrentProjectData->GlobalOptions()->SetLogPathCmd(QString()); // the default folder
    const QString folder = DefaultJobLogFolder();
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_STATE_HOME").isEmpty()
                                      ? QDir::homePath() + QStringLiteral("/.local/state/")
                                      : qEnvironmentVariable("XDG_STATE_HOME") + u'/'))
        << folder.toStdString();
    const QStringList before = QDir(folder).entryList({QStringLiteral("Quillmont *.log")}, QDir::Files);
    QStringList told;
    QStringList buttons;
    EXPECT_TRUE(Run(form, "copy", Dest, nullptr, [&](QWidget &Message) {
        for (TTaskDialogText *text : Message.findChildren<TTaskDialogText *>())
            told << text->Text();
        for (QPushButton *b : Message.findChildren<QPushButton *>())
            buttons << b->text();
        Snapshot(&Message, QStringLiteral("failed"));
        for (QPushButton *b : Message.findChildren<QPushButton *>())
            if (b->text() == QLatin1String("OK"))
                b->click();
    }));
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("a.eml")), "A");
    const QStringList after = QDir(folder).entryList({QStringLiteral("Quillmont *.log")}, QDir::Files);
    ASSERT_EQ(after.size(), before.size() + 1);
    QString logFile;
    for (const QString &f : after)
        if (!before.contains(f))
            logFile = IncludeTrailingSlash(folder) + f;
    const QString log = QString::fromUtf8(ReadTestFile(logFile));
    EXPECT_TRUE(log.contains(QStringLiteral("gone.eml")));
    EXPECT_TRUE(log.startsWith(QStringLiteral("error")) || log.contains(QStringLiteral("\nerror")));
    EXPECT_EQ(QFileInfo(logFile).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
    const QString all = told.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("1 of 2 files could not be copied."))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("gone.eml\" does not exist"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QDir::toNativeSeparators(logFile))) << all.toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Open log"))) << buttons.join(u',').toStdString();
}

// A copy onto a disk with less room than the file: told in the one form of
// failed writes (what failed, which file, why, the error icon, OK and the
// log), nothing left on the disk, the source as it was.
TEST_F(BrannocTaskTest, ACopyOntoAFullDiskIsToldInTheOneFormOfFailedWrites)
{
    WITH_PRIVATE_MOUNTS();
    TSmallDisk disk(64 * 1024);
    ASSERT_TRUE(disk.Mounted()) << disk.Error().toStdString();
    const QByteArray text(1024 * 1024, 'a');
    const QString a = Make(QStringLiteral("a.eml"), text);
    TViewerForm form;
    form.Frame->Files = {a};
    QList<TToldFailure> told;
    EXPECT_TRUE(Run(form, "copy", disk.Path(), nullptr, [&](QWidget &Message) {
        told << ReadToldFailure(&Message);
        AnswerOK(&Message);
    }));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].Title, QStringLiteral("Copy"));
    ExpectFailureForm(told[0], QStringLiteral("The file could not be copied"), disk.Path() + QStringLiteral("a.eml"),
                      ENOSPC, true);
    EXPECT_TRUE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    EXPECT_EQ(ReadTestFile(a), text);
}

// Files inside a ZIP archive: a copy writes each out under its entry's
// name (the proposal is the archive's folder, never the archive); a move
// or a delete is refused, told at the end, and the archive stays whole.
TEST_F(BrannocTaskTest, ArchiveMembersAreCopiedOutMovesAndDeletesRefused)
{
    RegisterFileList();
    const QString zip = Src + QStringLiteral("box.zip");
    const QByteArray big = LargeTestMail("big", 5 * 1024 * 1024);
    ASSERT_TRUE(WriteTestZip(zip, {{"inbox/big.eml", big}, {"inbox/small.eml", "S"}}));
    const QByteArray archive = ReadTestFile(zip);
    TViewerForm form;
    form.Frame->Files = {zip + "/inbox/big.eml", zip + "/inbox/small.eml"};
    EXPECT_TRUE(Run(form, "copy", Dest));
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("big.eml")), big);
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("small.eml")), "S");
    EXPECT_EQ(QDir(Dest).entryList(QDir::Files | QDir::Hidden).size(), 2);

    LastDestinationFolder.clear();
    TBrannocProperties props;
    props.List()->Add(zip + "/inbox/small.eml");
    props.List()->SetBasePath(Src); // as the list of an archive sets it
    props.InitDestination();
    EXPECT_EQ(props.Destination(), Src);

    for (const char *action : {"move", "delete"}) {
        SCOPED_TRACE(action);
        QStringList told;
        form.Frame->Files = {zip + "/inbox/small.eml"};
        EXPECT_TRUE(Run(form, action, Dest, nullptr, [&](QWidget &Message) {
            for (TTaskDialogText *text : Message.findChildren<TTaskDialogText *>())
                told << text->Text();
            for (QPushButton *b : Message.findChildren<QPushButton *>())
                if (b->text() == QLatin1String("OK"))
                    b->click();
        }));
        const QString all = told.join(u'\n');
        EXPECT_TRUE(all.contains(QStringLiteral("lies inside the archive"))) << all.toStdString();
        EXPECT_EQ(ReadTestFile(zip), archive);
    }
}

} // namespace

// The Copy and Move wizard proposes the last copy or move destination (the
// options' saved one), never the folder of another job's output (a report
// made meanwhile) nor a path inside an archive, where nothing can be
// written; without one, the sources' folder (an archive's own folder).
TEST_F(BrannocTaskTest, TheProposedDestinationIsTheLastCopyOrMoveFolder)
{
    const QString zip = Src + QStringLiteral("box.zip");
    ASSERT_TRUE(WriteTestZip(zip, {{"a.eml", "A"}, {"b.eml", "B"}}));
    const QString reports = Dir.path() + QStringLiteral("/reports/");
    ASSERT_TRUE(QDir().mkpath(reports));
    const struct
    {
        const char *What;
        QString Saved; // the destination of the last copy or move, as loaded
        QStringList Files;
        QString Base;
        QString Proposed;
    } cases[] = {
        {"one file, last destination", Dest, {Src + "a.eml"}, Src, Dest},
        {"two archive items, last destination", Dest, {zip + "/a.eml", zip + "/b.eml"}, Src, Dest},
        {"one archive item, last destination", Dest, {zip + "/a.eml"}, Src, Dest},
        {"archive items, none before", "", {zip + "/a.eml", zip + "/b.eml"}, Src, Src},
        {"one archive item, none before", "", {zip + "/a.eml"}, "", Src},
        {"saved inside an archive", zip + "/", {zip + "/a.eml"}, Src, Src},
        {"saved folder gone", Dir.path() + "/gone/", {Src + "a.eml"}, Src, Src},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // A report made just before names its own folder as last output.
        TBrannocProperties report;
        report.SetDestination(reports + QStringLiteral("report.pdf"));
        // The options as the window loads them: a saved destination, or none.
        TBrannocProperties props;
        if (!c.Saved.isEmpty())
            props.SetDestination(c.Saved);
        for (const QString &file : c.Files)
            props.List()->Add(file);
        props.List()->SetBasePath(c.Base);
        EXPECT_TRUE(props.InitDestination());
        EXPECT_EQ(props.Destination().toStdString(), c.Proposed.toStdString());
    }
}

// Without an earlier copy or move, Copy proposes the folder in view, never
// a folder the user has only deleted from; after one, its destination,
// which a delete elsewhere leaves as it was.
TEST_F(BrannocTaskTest, ADeleteLeavesTheProposedDestinationAsItWas)
{
    const QString viewed = Dir.path() + QStringLiteral("/viewed/");
    ASSERT_TRUE(QDir().mkpath(viewed));
    const QString shown = viewed + QStringLiteral("shown.eml");
    WriteTestFile(shown, "S");
    TViewerForm form;
    const auto proposed = [&] {
        QString text = QStringLiteral("<no destination page>");
        TWizardDriver driver([&](TCustomWizard &w) {
            if (auto *page = qobject_cast<TBrannocWizardFolderFrame *>(w.CurrentFrame()))
                text = page->edFolder()->text();
            w.reject();
        });
        form.RunConverter(Converter("copy"));
        return text.toStdString();
    };

    form.Frame->Files = {Make(QStringLiteral("first.eml"), "1")};
    ASSERT_TRUE(Run(form, "delete", QString()));
    form.Frame->Files = {shown};
    EXPECT_EQ(proposed(), viewed.toStdString());

    ASSERT_TRUE(Run(form, "copy", Dest));
    form.Frame->Files = {Make(QStringLiteral("second.eml"), "2")};
    ASSERT_TRUE(Run(form, "delete", QString()));
    form.Frame->Files = {shown};
    EXPECT_EQ(proposed(), Dest.toStdString());
    EXPECT_EQ(ReadTestFile(Dest + QStringLiteral("shown.eml")), "S");
}

// A Copy into a folder whose name is no UTF-8, typed as the list shows it
// ("\xE9"): the files land in that folder, the settings keep its bytes
// over a restart, and the next Copy proposes it, shown the same way. A
// kept folder that is gone is not stood in for by one named "dossier-?".
TEST_F(BrannocTaskTest, ADestinationThatIsNoUtf8IsKeptByItsBytes)
{
    const QByteArray raw = RawPath(Dir.path(), "dossier-\xe9");
    const QString folder = DecodeFileName(raw) + u'/';
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(RawPath(Dir.path(), "dossier-?").constData(), 0700), 0);
    const std::shared_ptr<void> cleanUp(nullptr, [&](void *) { RemoveRawTree(raw); });
    TViewerForm form;
    form.Frame->Files = {Make(QStringLiteral("a.eml"), "A")};
    ASSERT_TRUE(Run(form, "copy", DisplayFileName(folder)));
    EXPECT_EQ(ReadRawFile(raw + "/a.eml"), "A");
    EXPECT_EQ(RawFolderNames(RawPath(Dir.path(), "dossier-?")), QList<QByteArray>());

    // What the window saved, through a settings file and back.
    const QString settings = Dir.path() + QStringLiteral("/settings.xml");
    {
        TBrannocProperties saved;
        saved.SetDestination(folder);
        TXMLIni ini(settings);
        ASSERT_TRUE(ini.OpenKey(QStringLiteral("Copy"), true));
        saved.SaveToIni(static_cast<IXMLIni &>(ini));
        ASSERT_TRUE(ini.Flush());
    }
    const auto proposed = [&] {
        TXMLIni ini(settings);
        TBrannocProperties props;
        if (ini.OpenKey(QStringLiteral("Copy"), false))
            props.LoadFromIni(static_cast<IXMLIni &>(ini));
        props.List()->Add(Src + QStringLiteral("a.eml"));
        props.List()->SetBasePath(Src);
        EXPECT_TRUE(props.InitDestination());
        return props.Destination();
    };
    EXPECT_EQ(EncodeFileName(proposed()), EncodeFileName(folder));
    // The wizard shows it as the list does, and goes there again.
    QString shown;
    TWizardDriver driver([&](TCustomWizard &w) {
        if (auto *page = qobject_cast<TBrannocWizardFolderFrame *>(w.CurrentFrame()))
            shown = page->edFolder()->text();
        w.reject();
    });
    form.RunConverter(Converter("copy"));
    EXPECT_EQ(shown, DisplayFileName(folder));
    EXPECT_FALSE(shown.contains(QChar(0xFFFD)));

    // The kept folder gone: the sources' folder, never "dossier-?".
    RemoveRawTree(raw);
    EXPECT_EQ(proposed(), Src);
}
