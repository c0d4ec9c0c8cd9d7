// Lists a ZIP archive of short mails into the program's file store as the
// main window lists an archive (the folder enumeration over the archive,
// then the store's detail workers reading every row from it), with one
// loading thread, several times; paired in the same run with `unzip -l` of
// the same archive (the floor: a listing of its entries that reads no
// member). Prints each run's time until every row has its details, unzip's
// time, and the medians and their ratio. The archive's directory is read
// once per process and kept (as in the program): the first run includes
// reading it, later runs do not.
//
// Without --archive, N short mails (default 5,000) are made by
// make_mails.py --short and packed by zip into a temporary folder.
//
// With --cut, the program lists a copy of the archive cut off inside its
// last member, before its central directory (a download cut off): its
// entries are found by their local headers, and its last row has no
// details. The floor is still `unzip -l` of the whole archive (unzip lists
// no archive without its directory).
//
//   bench_archive_list [--repeat R] [--threads T] [--cut] [--archive FILE.zip] [N]
#include "BenchTools.h"
#include "DataStore.h"
#include "FileEnum.h"
#include "MessageBus.h"
#include "dmProject.h"
#include "list/EMLFileStore.h"
#include "xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using BenchTools::Median;

bool Run(const QString &Command, const QStringList &Arguments, const QString &Folder = QString())
{
    QProcess child;
    child.setWorkingDirectory(Folder);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(Command, Arguments);
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// N short mails packed by zip into Archive.
bool MakeArchive(const QString &Folder, int Count, const QString &Archive)
{
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/make_mails.py");
    return Run(QStringLiteral("python3"), {script, QStringLiteral("--short"), Folder, QString::number(Count)})
           && Run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), Archive, QStringLiteral(".")}, Folder);
}

// One listing of the archive into a store; the time until every row has
// its details, in ms; Rows and Loaded get the rows and those with details.
double ListOnce(QCoreApplication &App, const QString &Archive, int Threads, int Run, int &Rows, int &Loaded)
{
    TDataStore *store = DataStoreManager().RequestStore(QStringLiteral("archive%1").arg(Run),
                                                        DataStoreClassOf<TEMLFileStore>());
    auto *files = dynamic_cast<TEMLFileStore *>(store);
    files->SetInfoThreads(Threads);
    QElapsedTimer clock;
    clock.start();
    store->BeginUpdate();
    {
        TFileEnum listing(files->AsEnumClient());
        listing.EnumFiles(IncludeTrailingSlash(Archive));
        files->EnumComplete();
    }
    store->EndUpdate(true);
    while (store->IsUpdating())
        App.processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = clock.nsecsElapsed() / 1e6;
    TMemData *data = store->Data();
    const int loadedField = store->fieldIsLoaded()->Index();
    const int subject = files->fieldSubject()->Index();
    Rows = data->RecordCount();
    Loaded = 0;
    for (int r = 1; r <= Rows; ++r)
        Loaded += data->Cell(r, loadedField).toBool() && !data->Cell(r, subject).toString().isEmpty();
    DataStoreManager().ReleaseStore(store);
    return ms;
}

// A copy of Archive cut off a few bytes before its central directory (in
// its last member), as Cut; false when it has no end record to find it by.
bool CutCopy(const QString &Archive, const QString &Cut)
{
    QFile in(Archive);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > bytes.size())
        return false;
    const auto le32 = [&](qsizetype At) {
        return qint64(quint8(bytes[At])) | qint64(quint8(bytes[At + 1])) << 8 | qint64(quint8(bytes[At + 2])) << 16
               | qint64(quint8(bytes[At + 3])) << 24;
    };
    const qint64 directory = le32(end + 16);
    QFile out(Cut);
    return directory > 16 && out.open(QIODevice::WriteOnly) && out.write(bytes.constData(), directory - 16) == directory - 16;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int repeat = 5, threads = 1, count = 5000;
    bool cut = false;
    QString archive;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--cut"))
            cut = true;
        else if (!std::strcmp(argv[i], "--archive") && i + 1 < argc)
            archive = QString::fromLocal8Bit(argv[++i]);
        else
            count = qMax(1, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    if (archive.isEmpty()) {
        archive = dir.path() + QStringLiteral("/mails.zip");
        if (!dir.isValid() || !QDir().mkpath(dir.path() + QStringLiteral("/mails"))
            || !MakeArchive(dir.path() + QStringLiteral("/mails"), count, archive)) {
            std::fprintf(stderr, "could not make the archive (make_mails.py, zip)\n");
            return 1;
        }
    }
    QString listed = archive;
    if (cut) {
        listed = dir.path() + QStringLiteral("/cut.zip");
        if (!CutCopy(archive, listed)) {
            std::fprintf(stderr, "could not cut the archive\n");
            return 1;
        }
    }
    MessageBus = std::make_shared<TMessageBus>();
    RegisterEMLFileStore();
    std::printf("%s%s, %d loading thread(s)\n", qPrintable(listed), cut ? " (cut before its directory)" : "", threads);
    std::vector<double> lists, floors;
    bool ok = true;
    for (int r = 0; r < repeat; ++r) {
        int rows = 0, loaded = 0;
        const double list = ListOnce(app, listed, threads, r, rows, loaded);
        BenchTools::TChildRun unzip;
        ok = BenchTools::RunChild({QStringLiteral("unzip"), QStringLiteral("-l"), archive}, {}, unzip, false, false, 600000)
             && ok;
        // A cut archive's last member is incomplete: its row has no details.
        ok = ok && rows > 0 && loaded == rows - (cut ? 1 : 0);
        lists.push_back(list);
        floors.push_back(unzip.WallMs);
        std::printf("  run %d: rows %d, with details %d, listed in %.0f ms; unzip -l %.1f ms\n", r, rows, loaded, list,
                    unzip.WallMs);
        std::fflush(stdout);
    }
    const double list = Median(lists), floor = Median(floors);
    std::printf("  median of %d: listed in %.0f ms, unzip -l %.1f ms, ratio %.1f\n", repeat, list, floor,
                list / qMax(floor, 0.001));
    FinalizeDataStoreManager();
    MessageBus.reset();
    return ok ? 0 : 1;
}
