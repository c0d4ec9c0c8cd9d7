#include "ReportTask.h"
#include "ReportTestTable.h"
#include "FileSizeLimit.h"
#include "FileList.h"
#include "pmReportSource.h"
#include "xShell.h"
#include "xSQLite.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include "xFileUtil.h"
#include "cmTaskController.h"
#include <gtest/gtest.h>

namespace {

// What the source of a test does.
struct TSourceScript
{
    bool CancelAt50 = false;
    // Cancel once the writer is at work: the first subject it asks for
    // takes a while, and the user cancels meanwhile.
    bool CancelWhileWriting = false;
    int MoreRows = 0;
    bool AsSQLite = false;
    int Made = 0;
    QList<int> Progress;
    QString Source;
};
TSourceScript Script;
QStringList Opened;
// The writer's side (its thread) and the progress window's side of a cancel.
std::atomic<bool> Writing{false};
std::atomic<bool> Cancelled{false};
std::atomic<int> TextsAfterCancel{0};
QElapsedTimer CancelledAt;

bool RecordOpen(const QUrl &Url)
{
    Opened << Url.toLocalFile();
    return true;
}

// Rows of the writer tests, or a table of the working database.
class TTestSource : public TReportSource
{
public:
    TTestSource(TPMReportProperties *Properties, const QString &Source) : TReportSource(Properties, Source)
    {
        ++Script.Made;
        Script.Source = Source;
        FTable.Data.FieldByName(QStringLiteral("Subject"))->OnGetText = [](const TMemField &Sender, QString &Text, bool) {
            Text = u'[' + Sender.AsString() + u']';
            if (!Script.CancelWhileWriting)
                return;
            if (Cancelled)
                ++TextsAfterCancel;
            if (!Writing.exchange(true))
                QThread::msleep(200);
        };
        for (int i = 0; i < Script.MoreRows; ++i)
            FTable.Add({{"is_folder", 0},
                        {"name", QStringLiteral("m%1.eml").arg(i)},
                        {"FileName", QStringLiteral("/mail/m%1.eml").arg(i)},
                        {"Subject", QStringLiteral("Message %1").arg(i)},
                        {"Date", 45413.5 + i}});
    }
    TMemData *Data() override
    {
        for (int percent : {0, 50, 100}) {
            bool cancel = false;
            DoProgress(percent, cancel);
            Script.Progress << percent;
            if (cancel)
                return nullptr;
        }
        if (Script.AsSQLite) {
            SQLiteDatabase()->Execute(QStringLiteral("create table \"my rows\" (FileName text, Subject text, Date date)"));
            SQLiteDatabase()->Execute(QStringLiteral("insert into \"my rows\" values (:f, :s, 0)"),
                                      QStringLiteral("s:f=/a.eml") + QChar(5) + QStringLiteral("s:s=") + HostileSubject);
            FSQLite.FTableName = QStringLiteral("my rows");
            return nullptr;
        }
        return &FTable.Data;
    }
    const TSQLiteTable *SQLiteTable() override { return FSQLite.FTableName.isEmpty() ? nullptr : &FSQLite; }

private:
    TReportTestTable FTable;
    TSQLiteTable FSQLite;
};

class ReportTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Script = TSourceScript();
        Opened.clear();
        SetOpenUrlHook(&RecordOpen);
        FFixture = std::make_unique<TWriterFixture>(
            QStringList{QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Date")});
        ReportSourceManager().SetSource(0, [](TPMReportProperties *P, const QString &S) {
            return std::unique_ptr<TReportSource>(std::make_unique<TTestSource>(P, S));
        });
        Folder = FDir.path() + QStringLiteral("/mail");
        QDir().mkpath(Folder);
    }
    void TearDown() override
    {
        ReportSourceManager().SetSource(0, {});
        SetOpenUrlHook(nullptr);
        FFixture.reset();
    }
    TPMReportProperties &Report() { return *FFixture->Report; }
    QString Dest(const QString &Ext) const { return FDir.path() + QStringLiteral("/out/Report.") + Ext; }
    // A task over the options, run once and freed.
    TConvertResult Run(const QString &Dest, QString *DBFile = nullptr)
    {
        TReportTask task(&Report());
        if (DBFile)
            *DBFile = SQLiteDatabase()->FileName();
        task.OnProgress = [](QObject *, int, bool &Cancel) {
            Cancel = (Script.CancelAt50 && Script.Progress.size() == 1) || (Script.CancelWhileWriting && Writing);
            if (Cancel && !Cancelled.exchange(true))
                CancelledAt.start();
        };
        const TConvertResult result = task.DoConvert(Folder, Dest, nullptr);
        if (task.WorkingTable())
            WorkingTableFields.clear();
        if (TMemData *table = task.WorkingTable())
            for (int i = 1; i < table->FieldCount(); ++i)
                WorkingTableFields << table->Fields(i)->FieldName();
        return result;
    }

    QTemporaryDir FDir;
    QString Folder;
    QStringList WorkingTableFields;
    std::unique_ptr<TWriterFixture> FFixture;
};

TEST_F(ReportTaskTest, EveryTypeWritesItsFileAndOpensIt)
{
    QDir().mkpath(FDir.path() + QStringLiteral("/out"));
    for (int type = 100; type <= 104; ++type) {
        Report().SetConvertType(type);
        const QString dest = Dest(TPMReportProperties::ReportTypeExt(type));
        // The overwrite mode replaces an existing destination.
        Report().SetCheckFileMode(cfmOverwrite);
        WriteTestFile(dest, "old");
        QString dbFile;
        EXPECT_EQ(Run(dest, &dbFile), crOK) << type;
        EXPECT_GT(QFileInfo(dest).size(), 3) << type;
        EXPECT_EQ(Opened.value(type - 100), dest);
        EXPECT_EQ(Script.Source, Folder);
        // The working database went with its task.
        EXPECT_TRUE(dbFile.endsWith(QLatin1String(".sqb")));
        EXPECT_FALSE(QFileInfo::exists(dbFile)) << type;
        EXPECT_EQ(SQLiteDatabase(), nullptr);
    }
    EXPECT_EQ(Script.Made, 5);
    // The report's "[folder]" is the reported folder.
    EXPECT_EQ(Report().Vars().RootFolder, Folder);
    // The working table leads with its own fields, then the source's.
    EXPECT_EQ(WorkingTableFields.mid(0, 10),
              (QStringList{"id", "name", "path", "owner_id", "order_str", "line", "level", "is_folder", "FileName",
                           "FileIcon"}));
    // Nothing but the reports was left in the folder: no temporary files.
    EXPECT_EQ(QDir(FDir.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden).size(), 5);
    // The text handler of a source field is kept.
    EXPECT_TRUE(ReadTestFile(Dest(QStringLiteral("csv"))).contains("[Quarterly figures]"));

    // "Ask" with nobody to answer never replaces: the report goes beside.
    Report().SetCheckFileMode(cfmAsk);
    Report().SetConvertType(100);
    const QString dest = Dest(TPMReportProperties::ReportTypeExt(100));
    WriteTestFile(dest, "old");
    const QString beside = NextNumberedName(dest);
    EXPECT_EQ(Run(dest), crOK);
    EXPECT_EQ(ReadTestFile(dest), "old");
    EXPECT_GT(QFileInfo(beside).size(), 3) << beside.toStdString();
}

TEST_F(ReportTaskTest, CancelWritesNothing)
{
    Script.CancelAt50 = true;
    Report().SetConvertType(TPMReportProperties::ctCSV);
    QString dbFile;
    EXPECT_EQ(Run(Dest(QStringLiteral("csv")), &dbFile), crCancel);
    EXPECT_FALSE(QFileInfo::exists(Dest(QStringLiteral("csv"))));
    EXPECT_FALSE(QFileInfo::exists(dbFile));
    EXPECT_TRUE(Opened.isEmpty());
}

// Cancel while the report is written (every row read, nothing reported any
// more): each writer stops within its next row, the job answers that it was
// cancelled, nothing is left under the report's name or beside it, and an
// earlier report of that name stays as it was.
TEST_F(ReportTaskTest, CancelWhileWritingStopsEveryWriterAndKeepsTheOldReport)
{
    const QString out = FDir.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    for (int type = 100; type <= 104; ++type) {
        SCOPED_TRACE(type);
        Script.CancelWhileWriting = true;
        Script.MoreRows = 3000;
        Writing = false;
        Cancelled = false;
        TextsAfterCancel = 0;
        Report().SetConvertType(type);
        Report().SetCheckFileMode(cfmOverwrite);
        const QString dest = Dest(TPMReportProperties::ReportTypeExt(type));
        WriteTestFile(dest, "old");
        EXPECT_EQ(Run(dest), crCancel);
        ASSERT_TRUE(Cancelled);
        EXPECT_LT(CancelledAt.elapsed(), 500);
        EXPECT_LT(TextsAfterCancel.load(), 10);
        EXPECT_EQ(ReadTestFile(dest), QByteArray("old"));
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), type - 99);
        EXPECT_TRUE(Opened.isEmpty());
    }
}

TEST_F(ReportTaskTest, AFailedWriterLeavesTheOldFileAndOpensNothing)
{
    QDir().mkpath(FDir.path() + QStringLiteral("/out"));
    const QString dest = Dest(QStringLiteral("pdf"));
    WriteTestFile(dest, "old");
    Report().SetConvertType(TPMReportProperties::ctPDF);
    // A layout column the rows do not have.
    ReportLayoutOf(Report())->Add(QStringLiteral("Flagged"));
    ReportLayoutOf(Report())->Add(QStringLiteral("Thumbnail"));
    RegisterReportOutput(TPMReportProperties::ctPDF, [] {
        struct TFailing : TReportOutput
        {
            void Process(QIODevice &Stream, TReportProperties &, TMemData &, TReportStyle *) override
            {
                Stream.write("partial");
                throw Exception(QStringLiteral("disk full"));
            }
        };
        return std::make_unique<TFailing>();
    });
    QString dbFile;
    EXPECT_THROW(Run(dest, &dbFile), Exception);
    RegisterReportTask();
    EXPECT_EQ(ReadTestFile(dest), QByteArray("old"));
    EXPECT_EQ(QDir(FDir.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dbFile));
    // A destination folder that does not exist fails as an input/output error.
    EXPECT_THROW(Run(FDir.path() + QStringLiteral("/none/Report.pdf")), EInOutError);
}

TEST_F(ReportTaskTest, RowsFromATableOfTheWorkingDatabase)
{
    Script.AsSQLite = true;
    Report().SetConvertType(TPMReportProperties::ctCSV);
    QDir().mkpath(FDir.path() + QStringLiteral("/out"));
    EXPECT_EQ(Run(Dest(QStringLiteral("csv"))), crOK);
    EXPECT_EQ(WorkingTableFields.mid(0, 10),
              (QStringList{"id", "name", "path", "owner_id", "order_str", "line", "level", "is_folder", "FileName",
                           "Subject"}));
    const QByteArray csv = ReadTestFile(Dest(QStringLiteral("csv")));
    EXPECT_TRUE(csv.contains("/a.eml,'=cmd|' /C calc'!A0,")) << csv.constData();
}

TEST_F(ReportTaskTest, ConverterRunsTheTaskForTheFolder)
{
    Report().SetConvertType(TPMReportProperties::ctHTML);
    ReportLayoutOf(Report())->Add(QStringLiteral("FileIcon"));
    QDir().mkpath(FDir.path() + QStringLiteral("/out"));
    Report().SetDestination(Dest(QStringLiteral("html")));
    Report().List()->Add(Folder);
    TCustomConverter converter(&Report());
    EXPECT_TRUE(converter.Execute());
    EXPECT_TRUE(QFileInfo::exists(Dest(QStringLiteral("html"))));
    EXPECT_EQ(Script.Source, Folder);
    // Pictures go beside the report, named after it, not after a temporary file.
    EXPECT_TRUE(QFileInfo(FDir.path() + QStringLiteral("/out/Report_Images")).isDir());
}

TEST_F(ReportTaskTest, OptionsOfAnotherClassAreRefused)
{
    TReportProperties other;
    TReportTask task(&other);
    EXPECT_THROW(task.DoConvert(Folder, Dest(QStringLiteral("pdf")), nullptr), Exception);
    EXPECT_EQ(Script.Made, 0);
}

} // namespace

TEST_F(ReportTaskTest, AFullDiskFailsTheReportWithTheSystemsReasonAndKeepsTheOldOne)
{
    QDir().mkpath(FDir.path() + QStringLiteral("/out"));
    for (int type = 100; type <= 104; ++type) {
        SCOPED_TRACE(type);
        Report().SetConvertType(type);
        const QString dest = Dest(TPMReportProperties::ReportTypeExt(type));
        WriteTestFile(dest, "complete earlier report");
        // The real writer of the type, on a disk that is full while it
        // writes (the working database was made before).
        const std::shared_ptr<TReportOutput> inner = CreateReportOutput(type);
        RegisterReportOutput(type, [inner] {
            struct TFullDisk : TReportOutput
            {
                std::shared_ptr<TReportOutput> Inner;
                void Process(QIODevice &Stream, TReportProperties &R, TMemData &Qr, TReportStyle *Style) override
                {
                    TFileSizeLimit full(16);
                    Inner->SetDestination(Destination());
                    Inner->Process(Stream, R, Qr, Style);
                }
            };
            auto output = std::make_unique<TFullDisk>();
            output->Inner = inner;
            return output;
        });
        try {
            Run(dest);
            ADD_FAILURE() << "written on a full disk";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(GetLastErrorText(EFBIG))) << e.Message().toStdString();
        }
        RegisterReportTask();
        EXPECT_EQ(ReadTestFile(dest), QByteArray("complete earlier report"));
        EXPECT_TRUE(Opened.isEmpty());
    }
    // No half-written report and no temporary file stayed.
    EXPECT_EQ(QDir(FDir.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden).size(), 5);
}
