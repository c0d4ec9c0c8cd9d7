// Writes a report of a generated folder of short .eml files in every report
// type, once per size given (default 10,000 and 100,000 rows). The mail
// store is filled first (its detail workers read every mail); what is timed
// is the report from the filled store to the written file: the working
// table copied from the store and the writer of each type. For each type it
// prints the time (and the processor time, apart from waiting on a busy
// machine), the file size and the peak memory of the process (VmHWM;
// it only grows, so CSV runs first and sizes from small to large).
//
//   bench_report_write [--keep DIR] [--only TYPE] [N ...]
//
// With --keep the reports stay in DIR (reportN.csv, ...), to compare the
// output of two builds. With --only just the writer of that type runs
// (csv, text, excel, html or pdf), for a profile of one writer; each
// writer's line then ends with its start and end on the monotonic clock,
// for `perf record -k mono` and `perf report --time START,END`.
#include "DataStore.h"
#include "list/EMLFileStore.h"
#include "FileEnum.h"
#include "xFileUtil.h"
#include "MemData.h"
#include "MessageBus.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "ReportTask.h"
#include "dmProject.h"
#include "pmReportProp.h"
#include "xXML.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double PeakMemoryMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool Generate(const QString &folder, int count)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/make_mails.py");
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"), {script, QStringLiteral("--short"), folder, QString::number(count)});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

const QByteArray Catalogue = "<columns>"
                             "<column name=\"FileName\" type=\"uvarchar\" caption=\"File name\"/>"
                             "<column name=\"Sender\" type=\"uvarchar\" caption=\"From\"/>"
                             "<column name=\"Subject\" type=\"uvarchar\" caption=\"Subject\"/>"
                             "<column name=\"Date\" type=\"datetime\" caption=\"Date\" format=\"dateformat\"/>"
                             "<column name=\"Attachments\" type=\"boolean\" caption=\"Attachments\"/>"
                             "</columns>";

QString KeepFolder;
QString OnlyType;

bool Run(QApplication &app, int count, const QString &out)
{
    // Named as before whatever the program file is called: the file names
    // are a column of the report, and their width decides its wrapping.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_report_write-XXXXXX"));
    if (!dir.isValid() || !Generate(dir.path(), count)) {
        std::fprintf(stderr, "make_mails.py failed\n");
        return false;
    }
    // The program's file store, filled as the window fills it.
    TDataStore *store = DataStoreManager().RequestStore(QStringLiteral("bench%1").arg(count),
                                                        DataStoreClassOf<TEMLFileStore>());
    auto *mails = dynamic_cast<TEMLFileStore *>(store);
    store->BeginUpdate();
    {
        TFileEnum listing(mails->AsEnumClient());
        listing.EnumFiles(IncludeTrailingSlash(dir.path()));
        mails->EnumComplete();
    }
    store->EndUpdate(true);
    while (store->IsUpdating())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%7d rows, store filled; peak memory %.1f MB\n", count, PeakMemoryMB());

    TPMReportProperties report;
    bool ok = true;
    for (int type : {TPMReportProperties::ctCSV, TPMReportProperties::ctText, TPMReportProperties::ctExcel,
                     TPMReportProperties::ctHTML, TPMReportProperties::ctPDF}) {
        if (!OnlyType.isEmpty() && TPMReportProperties::ReportTypeName(type) != OnlyType)
            continue;
        report.SetConvertType(type);
        const QString dest = out + QStringLiteral("/report%1.").arg(count) + TPMReportProperties::ReportTypeExt(type);
        const double started = MonotonicSeconds();
        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpu = std::clock();
        try {
            const std::unique_ptr<TMemData> table = MakeReportWorkingTable(*store->Data());
            const qint64 copied = clock.elapsed();
            const std::unique_ptr<TReportOutput> writer = CreateReportOutput(type);
            QFile file(dest);
            if (!file.open(QIODevice::WriteOnly))
                throw Exception(file.errorString());
            TReportStyle style(QStringLiteral("Third.fs3"));
            writer->Process(file, report, *table, &style);
            file.close();
            const double ended = MonotonicSeconds();
            std::printf("  %-5s %8lld ms  (CPU %lld ms, working table %lld ms)  %8.1f MB file  peak %.1f MB",
                        qPrintable(TPMReportProperties::ReportTypeName(type)), static_cast<long long>(clock.elapsed()),
                        static_cast<long long>((std::clock() - cpu) * 1000 / CLOCKS_PER_SEC),
                        static_cast<long long>(copied), QFileInfo(dest).size() / 1048576.0, PeakMemoryMB());
            if (!OnlyType.isEmpty())
                std::printf("  [%.6f,%.6f]", started, ended);
            std::printf("\n");
        } catch (const std::exception &e) {
            std::printf("  %-5s failed: %s\n", qPrintable(TPMReportProperties::ReportTypeName(type)), e.what());
            ok = false;
        }
        std::fflush(stdout);
        if (!KeepFolder.isEmpty()) {
            const QString kept = KeepFolder + u'/' + QFileInfo(dest).fileName();
            QFile::remove(kept);
            QFile::rename(dest, kept);
        }
        QFile::remove(dest);
    }
    DataStoreManager().ReleaseStore(store);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // The writers measure text and draw pages: a GUI application without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            KeepFolder = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
            QDir().mkpath(KeepFolder);
            continue;
        }
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            OnlyType = QString::fromLocal8Bit(argv[++i]).toLower();
            continue;
        }
        sizes << std::atoi(argv[i]);
    }
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    QTemporaryDir home;
    XMLFolderOverride = home.path() + QStringLiteral("/XML");
    QDir().mkpath(XMLFolderOverride);
    QFile scheme(XMLFolderOverride + QStringLiteral("/Quillmont.xml"));
    if (!scheme.open(QIODevice::WriteOnly) || scheme.write("<converters/>") < 0)
        return 1;
    scheme.close();
    RegisterProjectData();
    RegisterReportModules();
    ProductName = QStringLiteral("Quillmont");
    SchemeName = QStringLiteral("Quillmont");
    SchemeCheckHook = [](TxmlNode *) {};
    ReportColumnsBuilder = [](int) {
        TxmlParser parser;
        parser.LoadFromBytes(Catalogue);
        return parser.TakeRoot();
    };
    auto project = TProjectData::Create<TProjectData>();
    project->PrepareReport();
    std::printf("peak memory at start  %.1f MB\n", PeakMemoryMB());
    bool ok = true;
    for (int count : sizes)
        ok = Run(app, count, home.path()) && ok;
    FinalizeDataStoreManager();
    project.reset();
    return ok ? 0 : 1;
}
