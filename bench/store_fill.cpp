// Fills the program's file store (TEMLFileStore, as the main window's list
// and the report's store use it) with a folder, listed by the folder
// enumeration as the window lists it, and lets the store's detail workers
// load every row (one thread per core, as in the program), several times
// per folder. Each run prints the time to list the folder into the store,
// the time to the first batch of details, the total time, the loaders' own
// time (from the first row a loader began to the last row loaded: what
// the loaders' scaling shows, free of the listing and the batches), the
// time the GUI
// thread spent applying batches, and the store's peak memory: the peak of the
// process while the store fills, less what the process held before. Then the
// medians. This is the store's own path in the process; the list of the
// program as a user starts it is timed by bench_list_program.
//
// Without --folder, folders of short generated mails are written by
// make_mails.py --short into a temporary folder (default 10,000 and 100,000
// rows) and removed afterwards.
//
// With --threads T the store's workers use T loading threads instead of one
// per core.
//
//   bench_store_fill [--repeat R] [--threads T] [--folder DIR ...] [N ...]
#include "BenchTools.h"
#include "DataStore.h"
#include "list/EMLFileStore.h"
#include "FileEnum.h"
#include "MessageBus.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

int Threads = 0;

namespace {

using BenchTools::Median;

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The span the loaders of the store being filled worked in: from the start
// of the first row loaded to the end of the last.
std::atomic<qint64> FirstStart{0}, LastEnd{0};

// The program's store, timing its loaders.
class TTimedStore : public TEMLFileStore
{
public:
    using TEMLFileStore::TEMLFileStore;

protected:
    std::unique_ptr<TInfoObject> GetInfoObject(const QString &FileName, int Level) override
    {
        qint64 expected = 0;
        FirstStart.compare_exchange_strong(expected, NowNs());
        auto info = TEMLFileStore::GetInfoObject(FileName, Level);
        const qint64 end = NowNs();
        for (qint64 last = LastEnd; end > last && !LastEnd.compare_exchange_weak(last, end);) {
        }
        return info;
    }
};

// Measures the time the GUI thread spends in the events sent to one object
// (the store's batch receiver).
class TBenchApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    QObject *Watched = nullptr;
    QElapsedTimer Clock; // since the rows were handed to the workers
    qint64 FirstBatchAt = -1;
    qint64 BusyNs = 0;
    int Events = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!Watched || receiver != Watched)
            return QCoreApplication::notify(receiver, event);
        if (FirstBatchAt < 0)
            FirstBatchAt = Clock.elapsed();
        QElapsedTimer busy;
        busy.start();
        const bool result = QCoreApplication::notify(receiver, event);
        BusyNs += busy.nsecsElapsed();
        ++Events;
        return result;
    }
};

// A figure of /proc/self/status in MB (VmHWM: the peak, VmRSS: now).
double StatusMB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts a new peak at the present memory (Linux: "5" to clear_refs).
bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

bool Generate(const QString &folder, int count)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/make_mails.py");
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"), {script, QStringLiteral("--short"), folder, QString::number(count)});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

struct TFigures
{
    double Append = 0, FirstBatch = 0, Total = 0, Loading = 0, Applying = 0, StoreMB = 0, Batches = 0;
};

bool Run(TBenchApp &app, const QString &folder, int run, TFigures &f, qsizetype &rows)
{
    const QString name = QStringLiteral("bench%1").arg(run);
    const double before = StatusMB("VmRSS:");
    const bool peakReset = ResetPeak();
    TDataStore *store = DataStoreManager().RequestStore(name, DataStoreClassOf<TTimedStore>());
    auto *files = dynamic_cast<TTimedStore *>(store);
    files->SetInfoThreads(Threads);
    FirstStart = 0;
    LastEnd = 0;
    app.Watched = store->InfoTaskDispatch();
    app.FirstBatchAt = -1;
    app.BusyNs = 0;
    app.Events = 0;

    // As the window lists a folder: the enumeration feeds the store inside
    // an update, and the end of the update hands the rows to the workers.
    app.Clock.start();
    store->BeginUpdate();
    {
        TFileEnum listing(files->AsEnumClient());
        listing.EnumFiles(IncludeTrailingSlash(folder));
        files->EnumComplete();
    }
    store->EndUpdate(true);
    const qint64 filled = app.Clock.elapsed();
    while (store->IsUpdating())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 total = app.Clock.elapsed();

    TMemData *data = store->Data();
    const int loadedField = store->fieldIsLoaded()->Index();
    rows = data->RecordCount();
    int loaded = 0;
    for (int r = 1; r <= data->RecordCount(); ++r)
        loaded += data->Cell(r, loadedField).toBool();
    const double peak = StatusMB(peakReset ? "VmHWM:" : "VmRSS:");
    const double loading = FirstStart ? (LastEnd - FirstStart) / 1e6 : 0;
    app.Watched = nullptr;
    DataStoreManager().ReleaseStore(store);

    f = TFigures{double(filled), double(app.FirstBatchAt), double(total), loading, app.BusyNs / 1e6, peak - before,
                 double(app.Events - 1)};
    std::printf("  run %d: list %lld ms, first batch %lld ms, total %lld ms (%.0f rows/s), loaders %.0f ms (%.0f "
                "rows/s), GUI thread %.0f ms in %d batches, store %.1f MB, rows %lld, with details %d\n",
                run, static_cast<long long>(filled), static_cast<long long>(app.FirstBatchAt),
                static_cast<long long>(total), rows * 1000.0 / qMax<qint64>(total, 1), loading,
                rows * 1000.0 / qMax(loading, 1.0), f.Applying, app.Events - 1, f.StoreMB,
                static_cast<long long>(rows), loaded);
    std::fflush(stdout);
    return rows > 0;
}

bool Measure(TBenchApp &app, const QString &label, const QString &folder, int repeat)
{
    std::printf("%s (%d loading threads)\n", qPrintable(label), Threads > 0 ? Threads : QThread::idealThreadCount());
    std::vector<TFigures> runs;
    bool ok = true;
    qsizetype rows = 0;
    for (int r = 0; r < repeat; ++r) {
        TFigures f;
        ok = Run(app, folder, r, f, rows) && ok;
        runs.push_back(f);
    }
    auto median = [&runs](double TFigures::*field) {
        std::vector<double> v;
        for (const TFigures &f : runs)
            v.push_back(f.*field);
        return Median(v);
    };
    const double total = median(&TFigures::Total);
    const double loading = median(&TFigures::Loading);
    std::printf("  median of %d: list %.0f ms, first batch %.0f ms, total %.0f ms (%.0f rows/s, %.1f us/row), "
                "loaders %.0f ms (%.0f rows/s), GUI thread %.0f ms, store %.1f MB\n",
                repeat, median(&TFigures::Append), median(&TFigures::FirstBatch), total,
                rows * 1000.0 / qMax(total, 1.0), total * 1000.0 / qMax<qsizetype>(rows, 1), loading,
                rows * 1000.0 / qMax(loading, 1.0), median(&TFigures::Applying), median(&TFigures::StoreMB));
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    TBenchApp app(argc, argv);
    QList<int> sizes;
    QStringList folders;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            Threads = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            folders << QString::fromLocal8Bit(argv[++i]);
        else
            sizes << std::atoi(argv[i]);
    }
    if (sizes.isEmpty() && folders.isEmpty())
        sizes = {10000, 100000};
    // The store publishes on the bus as it does in the program.
    MessageBus = std::make_shared<TMessageBus>();
    RegisterEMLFileStore();
    bool ok = true;
    for (const QString &folder : folders)
        ok = Measure(app, folder, folder, repeat) && ok;
    for (int count : sizes) {
        QTemporaryDir dir;
        if (!dir.isValid() || !Generate(dir.path(), count)) {
            std::fprintf(stderr, "make_mails.py failed\n");
            ok = false;
            continue;
        }
        ok = Measure(app, QStringLiteral("%1 generated short mails").arg(count), dir.path(), repeat) && ok;
    }
    FinalizeDataStoreManager();
    MessageBus.reset();
    return ok ? 0 : 1;
}
