// The report the program makes with the wizard's defaults (every column of
// the mail catalogue, Body included) of a folder of realistic mails, in
// every format, along the program's own path: the modules and data modules
// of the program's start-up, the report options as the Report button makes
// them, and the job converter running the report task, whose report source
// lists the folder into the store "Report" of the program's file store and
// reads every mail. What is timed is the whole job, from the converter's
// start to the written file: processor time of every thread of the process
// (user + system, the system part in brackets) and wall time.
//
//   bench_report_default [--keep DIR] [--only TYPE] [--folder DIR] [--no-floor]
//                        [--writers REPEAT] [N ...]
//   bench_report_default --pair RUNS [--only TYPE] --folder DIR --floor PROGRAM [ARGUMENT...] --
//
// N (default 10,000) realistic mails are made by make_mails.py, once per N,
// unless --folder names a folder of mail files. Before the reports, a
// floor: every file of the folder read once, whole, with plain file reads
// (the least any report of the folder must do; --no-floor leaves it out, for
// a profile of the report alone). --only runs one type (text, excel, csv,
// pdf or html); --keep leaves the reports in DIR.
//
// --writers REPEAT times the writers alone: one CSV report is run along the
// program's path as above, and when its working table is filled (every mail
// read, the rows copied from the store "Report"), each writer (of --only's
// type, or all five) writes that same table REPEAT times into a plain file
// of the temporary folder; each writing is timed from the writer's start to
// its last byte (processor time of the process: the reading threads are done
// by then). The file is written without the output routine's temporary name
// and commit, and the CSV report of the run is not timed.
//
// --pair RUNS times each type's report as a user's first report of a
// started program, paired run for run with a floor command in the same
// run: RUNS times, alternately, the floor is started with the folder's file
// names on its standard input, one a line (gmime_floor of the floors reads
// them so), and this benchmark is started again to make that one report of
// the folder (--only TYPE --no-floor). Prints each pair (the report job's
// processor time as the child prints it, the child's whole processor time
// with its start-up, the floor's processor time), then the medians and the
// median ratio of the job's processor time to the floor's.
#include "ProgramHeap.h"
#include "BenchTools.h"
#include "CSVOutput.h"
#include "ConvMan.h"
#include "ExcelOutput.h"
#include "HTMLOutput.h"
#include "PDFOutput.h"
#include "ReportTask.h"
#include "TextOutput.h"
#include "DataStore.h"
#include "GUITaskController.h"
#include "main/GuiStartUp.h"
#include "PDFFileOperations.h"
#include "ReportLayout.h"
#include "ReportStartUp.h"
#include "tasks/StartUp.h"
#include "dmProject.h"
#include "pmReportProp.h"
#include "xShell.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace {

using BenchTools::Median;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SystemSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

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

// For `perf record -k mono` and `perf report --time START,END`.
double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray Load()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
}

bool Generate(const QString &folder, int count)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/make_mails.py");
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"), {script, folder, QString::number(count)});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Every file of the folder read whole once.
void Floor(const QString &folder)
{
    const double cpu = CpuSeconds(), system = SystemSeconds();
    QElapsedTimer wall;
    wall.start();
    qint64 bytes = 0;
    int files = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++files;
        for (qint64 n; (n = file.read(block.data(), block.size())) > 0;)
            bytes += n;
    }
    std::printf("  floor: %d files, %.1f MB read whole: %.0f ms CPU (system %.0f), %lld ms wall\n", files,
                bytes / 1048576.0, (CpuSeconds() - cpu) * 1000, (SystemSeconds() - system) * 1000,
                static_cast<long long>(wall.elapsed()));
}

// The task's progress goes to a handler, as the program's progress window
// gets it; nothing cancels.
class TBenchConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;

protected:
    void InitTask(TCustomTask &Task) override
    {
        Task.OnProgress = [](QObject *, int, bool &) {};
    }
};

QString KeepFolder;

// A written report goes to --keep's folder when given, else away.
void KeepOrRemove(const QString &Dest)
{
    if (!KeepFolder.isEmpty()) {
        const QString kept = KeepFolder + u'/' + QFileInfo(Dest).fileName();
        QFile::remove(kept);
        QFile::rename(Dest, kept);
    }
    QFile::remove(Dest);
}

QString OnlyType;
bool NoFloor = false;
int WriterRepeat = 0;

std::unique_ptr<TReportOutput> NewWriter(int type)
{
    switch (type) {
    case TPMReportProperties::ctCSV:
        return std::make_unique<TCSVOutput>();
    case TPMReportProperties::ctText:
        return std::make_unique<TTextOutput>();
    case TPMReportProperties::ctExcel:
        return std::make_unique<TExcelOutput>();
    case TPMReportProperties::ctHTML:
        return std::make_unique<THTMLOutput>();
    default:
        return std::make_unique<TPDFOutput>();
    }
}

// Stands in for the CSV writer of the run: times every writer on the
// working table it is given, then writes the CSV report as the run expects.
class TWriterTimer : public TReportOutput
{
public:
    explicit TWriterTimer(QString folder) : FFolder(std::move(folder)) {}
    void Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style) override
    {
        std::printf("  working table: %d rows, %d fields; load average %s\n", Qr.RecordCount(), Qr.FieldCount(),
                    Load().constData());
        auto *props = dynamic_cast<TPMReportProperties *>(&Report);
        for (int type : {TPMReportProperties::ctCSV, TPMReportProperties::ctText, TPMReportProperties::ctExcel,
                         TPMReportProperties::ctHTML, TPMReportProperties::ctPDF}) {
            if (!OnlyType.isEmpty() && TPMReportProperties::ReportTypeName(type) != OnlyType)
                continue;
            const QString dest = FFolder + QStringLiteral("/Writer.") + TPMReportProperties::ReportTypeExt(type);
            for (int i = 0; i < WriterRepeat; ++i) {
                if (props)
                    props->SetConvertType(type);
                QFile file(dest);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    std::printf("  cannot write %s\n", qPrintable(dest));
                    return;
                }
                const std::unique_ptr<TReportOutput> writer = NewWriter(type);
                writer->SetDestination(dest);
                const double start = MonotonicSeconds();
                const double cpu = CpuSeconds();
                QElapsedTimer wall;
                wall.start();
                Qr.First();
                writer->Process(file, Report, Qr, Style);
                file.close();
                const double used = CpuSeconds() - cpu;
                std::printf("  writer %-5s %8.0f ms CPU  %8lld ms wall  %8.1f MB file  peak %.0f MB  (load %s)"
                            "  mono %.3f,%.3f\n",
                            qPrintable(TPMReportProperties::ReportTypeName(type)), used * 1000,
                            static_cast<long long>(wall.elapsed()), QFileInfo(dest).size() / 1048576.0,
                            PeakMemoryMB(), Load().constData(), start, MonotonicSeconds());
                std::fflush(stdout);
            }
            KeepOrRemove(dest);
        }
        if (props)
            props->SetConvertType(TPMReportProperties::ctCSV);
        Qr.First();
        TCSVOutput().Process(Stream, Report, Qr, Style);
    }

private:
    QString FFolder;
};

bool Report(const QString &folder, const QString &out, int type)
{
    // The options as the Report button makes them, the wizard's defaults:
    // every column, and the type page's and destination page's choices.
    TPMReportProperties report;
    report.List()->Add(folder);
    report.List()->FindBasePath();
    report.SetDestination(QStringLiteral("Report"));
    report.SetConvertType(type);
    const QString dest = out + QStringLiteral("/Report.") + TPMReportProperties::ReportTypeExt(type);
    QFile::remove(dest);
    report.SetDestination(dest);
    const double cpu = CpuSeconds(), system = SystemSeconds();
    QElapsedTimer wall;
    wall.start();
    TBenchConverter converter(&report);
    converter.SetController(std::make_shared<TGUITaskController>(&report));
    const bool done = converter.Execute() && converter.ConvertedCount() == 1 && QFileInfo::exists(dest);
    const double used = CpuSeconds() - cpu, usedSystem = SystemSeconds() - system;
    std::printf("  %-5s %2d columns  %8.0f ms CPU (system %4.0f)  %8lld ms wall  %8.1f MB file  peak %.0f MB%s\n",
                qPrintable(TPMReportProperties::ReportTypeName(type)), report.Layout()->Count(), used * 1000,
                usedSystem * 1000,
                static_cast<long long>(wall.elapsed()), QFileInfo(dest).size() / 1048576.0, PeakMemoryMB(),
                done ? "" : "  FAILED");
    std::fflush(stdout);
    KeepOrRemove(dest);
    return done;
}


// Longest a floor or a report child of --pair may take.
constexpr int FloorLimitMs = 1800000;

int Pair(const QString &Self, const QString &Folder, int Runs, const QStringList &FloorCommand)
{
    const QByteArray names = BenchTools::FolderFileNames(Folder);
    std::printf("%s: %lld files; floor: %s; load average %s\n", qPrintable(Folder),
                static_cast<long long>(names.count('\n')), qPrintable(FloorCommand.join(u' ')), Load().constData());
    BenchTools::TChildRun warm;
    // A first floor warms the page cache for both.
    if (!BenchTools::RunChild(FloorCommand, names, warm, false, true, FloorLimitMs)) {
        std::fprintf(stderr, "the floor failed\n");
        return 1;
    }
    static const QRegularExpression job(QStringLiteral("^\\s*(\\w+)\\s+\\d+ columns\\s+(\\d+) ms CPU"),
                                        QRegularExpression::MultilineOption);
    bool ok = true;
    for (int type : {TPMReportProperties::ctCSV, TPMReportProperties::ctText, TPMReportProperties::ctExcel,
                     TPMReportProperties::ctHTML, TPMReportProperties::ctPDF}) {
        const QString name = TPMReportProperties::ReportTypeName(type);
        if (!OnlyType.isEmpty() && name != OnlyType)
            continue;
        std::vector<double> jobs, processes, floors, ratios;
        for (int run = 0; run < Runs; ++run) {
            BenchTools::TChildRun floor, report;
            const bool floorDone = BenchTools::RunChild(FloorCommand, names, floor, false, true, FloorLimitMs);
            const bool reportDone = BenchTools::RunChild(
                {Self, QStringLiteral("--only"), name, QStringLiteral("--no-floor"), QStringLiteral("--folder"), Folder},
                {}, report, true, true, FloorLimitMs);
            const QByteArray &output = report.Output;
            const double floorCpu = floor.CpuMs, processCpu = report.CpuMs;
            const QRegularExpressionMatch m = job.match(QString::fromLocal8Bit(output));
            if (!floorDone || !reportDone || !m.hasMatch() || output.contains("FAILED")) {
                std::printf("  %-5s run %d FAILED\n", qPrintable(name), run + 1);
                ok = false;
                continue;
            }
            const double jobCpu = m.captured(2).toDouble();
            jobs.push_back(jobCpu);
            processes.push_back(processCpu);
            floors.push_back(floorCpu);
            ratios.push_back(jobCpu / floorCpu);
            std::printf("  %-5s run %d: report job %6.0f ms CPU (process %6.0f); floor %6.0f ms CPU; load %s\n",
                        qPrintable(name), run + 1, jobCpu, processCpu, floorCpu, Load().constData());
            std::fflush(stdout);
        }
        std::printf("  %-5s medians: report job %.0f ms CPU (process %.0f); floor %.0f ms CPU; "
                    "median ratio job / floor %.2f\n",
                    qPrintable(name), Median(jobs), Median(processes), Median(floors), Median(ratios));
        std::fflush(stdout);
    }
    std::printf("load average at the end: %s\n", Load().constData());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    SetProgramHeap(); // as the program starts
    // The writers measure text and draw pages: a GUI application without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QList<int> sizes;
    QString given;
    int pairRuns = 0;
    QStringList floorCommand;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pair") == 0 && i + 1 < argc) {
            pairRuns = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--floor") == 0) {
            while (++i < argc && std::strcmp(argv[i], "--") != 0)
                floorCommand << QString::fromLocal8Bit(argv[i]);
            continue;
        }
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            KeepFolder = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
            QDir().mkpath(KeepFolder);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            OnlyType = QString::fromLocal8Bit(argv[++i]).toLower();
        } else if (std::strcmp(argv[i], "--writers") == 0 && i + 1 < argc) {
            WriterRepeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-floor") == 0) {
            NoFloor = true;
        } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
            given = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
        } else {
            sizes << std::atoi(argv[i]);
        }
    }
    if (pairRuns > 0) {
        if (given.isEmpty() || floorCommand.isEmpty()) {
            std::fprintf(stderr, "usage: bench_report_default --pair RUNS [--only TYPE] --folder DIR "
                                 "--floor PROGRAM [ARGUMENT...] --\n");
            return 2;
        }
        QCoreApplication app(argc, argv);
        return Pair(QCoreApplication::applicationFilePath(), given, pairRuns, floorCommand);
    }
    if (sizes.isEmpty())
        sizes = {10000};
    if (!given.isEmpty())
        sizes = {0};

    // The program's start-up, without its window.
    RegisterModules();
    RegisterOutputModules();
    RegisterReportModules();
    RegisterGuiModules();
    ProductName = QStringLiteral("Quillmont");
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    // The written report is not opened.
    SetOpenUrlHook([](const QUrl &) { return true; });
    TDataModules modules;
    CreateDataModules(modules);
    std::printf("load average at start: %s\n", Load().constData());

    QTemporaryDir home;
    bool ok = true;
    if (WriterRepeat > 0) {
        const QString folder = home.path();
        RegisterReportOutput(TPMReportProperties::ctCSV, [folder] { return std::make_unique<TWriterTimer>(folder); });
    }
    for (int count : sizes) {
        QTemporaryDir mails(QDir::tempPath() + QStringLiteral("/bench_report_default-XXXXXX"));
        QString folder = given;
        if (folder.isEmpty()) {
            folder = mails.path();
            if (!Generate(folder, count)) {
                std::fprintf(stderr, "make_mails.py failed\n");
                return 1;
            }
        }
        std::printf("%s (%lld files); load average %s\n", qPrintable(folder),
                    static_cast<long long>(QDir(folder).entryList(QDir::Files).size()), Load().constData());
        if (!NoFloor)
            Floor(folder);
        for (int type : {TPMReportProperties::ctCSV, TPMReportProperties::ctText, TPMReportProperties::ctExcel,
                         TPMReportProperties::ctHTML, TPMReportProperties::ctPDF}) {
            if (WriterRepeat > 0) {
                if (type == TPMReportProperties::ctCSV)
                    ok = Report(folder, home.path(), type) && ok;
                continue;
            }
            if (!OnlyType.isEmpty() && TPMReportProperties::ReportTypeName(type) != OnlyType)
                continue;
            ok = Report(folder, home.path(), type) && ok;
        }
    }
    std::printf("load average at the end: %s\n", Load().constData());
    SetOpenUrlHook(nullptr);
    FreeDataModules(modules, {});
    FinalizeDataStoreManager();
    return ok ? 0 : 1;
}
