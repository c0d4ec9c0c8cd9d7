// Fills a mail-details record store from a generated folder of short .eml
// files and lets its detail worker load every row, once per size given
// (default 10,000 and 100,000 rows). For each size it prints the time to
// append the rows, the time to the first batch of details, the total time,
// the time the GUI thread spent applying batches, and the peak memory of the
// process (VmHWM; it only grows, so sizes run from small to large).
//
// The mails are written by make_mails.py --short into a temporary folder that
// is removed afterwards.
//
//   bench_store_fill [N ...]
#include "DataStore.h"
#include "MailDetailsStore.h"
#include "MessageBus.h"
#include "dmProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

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

bool Generate(const QString &folder, int count)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/make_mails.py");
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"), {script, QStringLiteral("--short"), folder, QString::number(count)});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

bool Run(TBenchApp &app, int count)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!Generate(dir.path(), count)) {
        std::fprintf(stderr, "make_mails.py failed\n");
        return false;
    }
    const qint64 generated = clock.restart();
    QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (QString &file : files)
        file = dir.filePath(file);
    const qint64 listed = clock.restart();

    const QString name = QStringLiteral("bench%1").arg(count);
    TDataStore *store = DataStoreManager().RequestStore(name, DataStoreClassOf<TMailDetailsStore>());
    auto *mails = dynamic_cast<TMailDetailsStore *>(store);
    app.Watched = store->InfoTaskDispatch();
    app.FirstBatchAt = -1;
    app.BusyNs = 0;
    app.Events = 0;

    app.Clock.start();
    store->BeginUpdate();
    for (const QString &file : files)
        mails->AddFile(file);
    store->EndUpdate(true);
    const qint64 filled = app.Clock.elapsed();
    while (store->IsUpdating())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 total = app.Clock.elapsed();

    TMemData *data = store->Data();
    const int loadedField = store->fieldIsLoaded()->Index();
    const int failedField = data->FieldByName(QStringLiteral("Failed"))->Index();
    int loaded = 0, failed = 0;
    for (int r = 1; r <= data->RecordCount(); ++r) {
        loaded += data->Cell(r, loadedField).toBool();
        failed += data->Cell(r, failedField).toBool();
    }
    const double peak = PeakMemoryMB();
    app.Watched = nullptr;
    DataStoreManager().ReleaseStore(store);

    std::printf("%7d rows  (generated in %.1f s, listed in %lld ms)\n", count, generated / 1000.0,
                static_cast<long long>(listed));
    std::printf("  append rows          %8lld ms\n", static_cast<long long>(filled));
    std::printf("  first batch          %8lld ms\n", static_cast<long long>(app.FirstBatchAt));
    std::printf("  total                %8lld ms  (%.0f rows/s)\n", static_cast<long long>(total),
                count * 1000.0 / qMax<qint64>(total, 1));
    std::printf("  GUI thread applying  %8.0f ms  in %d batches\n", app.BusyNs / 1e6, app.Events - 1);
    std::printf("  rows loaded %d, failed %d\n", loaded, failed);
    std::printf("  peak memory (VmHWM)  %8.1f MB\n", peak);
    std::fflush(stdout);
    return loaded == count;
}

} // namespace

int main(int argc, char **argv)
{
    TBenchApp app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::atoi(argv[i]);
    if (sizes.isEmpty())
        sizes = {10000, 100000};
    // The store publishes on the bus as it does in the program.
    MessageBus = std::make_shared<TMessageBus>();
    std::printf("peak memory at start  %.1f MB\n", PeakMemoryMB());
    bool ok = true;
    for (int count : sizes)
        ok = Run(app, count) && ok;
    FinalizeDataStoreManager();
    MessageBus.reset();
    return ok ? 0 : 1;
}
