// The folder list as the user meets it: a generated folder of small mail
// files is chosen in the list browse frame (offscreen, the program's skin),
// once per size given (default 10,000 and 100,000 files). For each size it
// prints the time from choosing the folder to the first painted rows and to
// the complete name listing, the time until every detail column is filled,
// the longest time the GUI thread was blocked (while listing, while details
// arrive, by one batch of details, by one sort), sorts by date and by name,
// one search keystroke to filtered rows, and the peak memory of the process
// (VmHWM; it only grows, so sizes run from small to large).
//
// The details are read as the mail list reads them: sender, subject, date
// and attachments of each file through the mail file request. The mails are
// written by make_mails.py --short into a temporary folder that is removed
// afterwards; a folder given instead of a size is listed as it is. Build
// with the release preset and run:
//
//   build/release/bench/bench_list_browse [N | FOLDER ...]
#include "ProgramHeap.h"
#include "DataStore.h"
#include "message/FileMailMsg.h"
#include "list/FileStore.h"
#include "framework/GuiSkin.h"
#include "main/GuiStartUp.h"
#include "model/MailMsgIntf.h"
#include "MessageBus.h"
#include "Timers.h"
#include "dmProject.h"
#include "list/frListBrowse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

struct TMailInfo : TInfoObject
{
    QString Sender;
    QString Subject;
    TDateTime Date = 0;
    bool Attachments = false;
};

// A mail list store: the file store with sender, subject, date and the
// attachment flag.
class TBenchMailStore : public TFileStore
{
public:
    explicit TBenchMailStore(const QString &AName) : TFileStore(AName) { InitializeMailModules(); }

    void PostInfoObject(TInfoObject *Info, int) override
    {
        const auto *info = static_cast<const TMailInfo *>(Info);
        FSender->SetAsString(info->Sender);
        FSubject->SetAsString(info->Subject);
        if (info->Date != 0)
            FDate->SetAsFloat(info->Date);
        FAttachments->SetAsBoolean(info->Attachments);
    }

protected:
    void CreateFields() override
    {
        TFileStore::CreateFields();
        FSubject = AddField(QStringLiteral("Subject"), TFieldType::ftWideString, true, 255);
        FSender = AddField(QStringLiteral("Sender"), TFieldType::ftWideString, true, 255);
        FDate = AddField(QStringLiteral("Date"), TFieldType::ftDateTime, true);
        FAttachments = AddField(QStringLiteral("Attachments"), TFieldType::ftBoolean, true);
    }

    std::unique_ptr<TInfoObject> GetInfoObject(const QString &FileName, int) override
    {
        try {
            auto msg = TFileMailMsgRequest::Create(FileName, false)->OpenMessage();
            if (!msg)
                return nullptr;
            auto info = std::make_unique<TMailInfo>();
            if (auto sender = msg->Sender())
                info->Sender = sender->Name().isEmpty() ? sender->EMail() : sender->Name();
            info->Subject = msg->Subject();
            info->Date = msg->Date(mdClientSubmit);
            if (auto attaches = msg->Attaches())
                info->Attachments = attaches->Count() > 0;
            return info;
        } catch (...) {
            return nullptr;
        }
    }

private:
    TMemField *FSubject = nullptr;
    TMemField *FSender = nullptr;
    TMemField *FDate = nullptr;
    TMemField *FAttachments = nullptr;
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

// make_mails.py beside this source: __FILE__ is relative to the build
// folder, which is the parent of the program's folder.
QString GeneratorScript()
{
    const QString source = QStringLiteral(__FILE__);
    for (const QString &base : {QString(), QCoreApplication::applicationDirPath() + QStringLiteral("/../")}) {
        const QFileInfo script(QFileInfo(base + source).absolutePath() + QStringLiteral("/make_mails.py"));
        if (script.exists())
            return script.absoluteFilePath();
    }
    return QStringLiteral("bench/make_mails.py");
}

bool Generate(const QString &folder, int count)
{
    const QString script = GeneratorScript();
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"), {script, QStringLiteral("--short"), folder, QString::number(count)});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Measures, on the GUI thread: the longest gap between two turns of the
// event loop (a heartbeat timer), the longest single batch of details (the
// events sent to the store's batch receiver) and the first paint of rows.
class TBenchApp : public QApplication
{
public:
    using QApplication::QApplication;

    QObject *Batches = nullptr;
    QWidget *Viewport = nullptr;
    std::function<int()> Rows; // the rows a paint shows
    QElapsedTimer Clock;
    qint64 FirstPaint = -1;
    int FirstPaintRows = 0;
    qint64 LongestBatchNs = 0;
    int BatchCount = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (receiver == Viewport && event->type() == QEvent::Paint && FirstPaint < 0 && Rows && Rows() > 0) {
            const bool result = QApplication::notify(receiver, event);
            FirstPaint = Clock.elapsed();
            FirstPaintRows = Rows();
            return result;
        }
        if (!Batches || receiver != Batches)
            return QApplication::notify(receiver, event);
        QElapsedTimer busy;
        busy.start();
        const bool result = QApplication::notify(receiver, event);
        LongestBatchNs = qMax(LongestBatchNs, busy.nsecsElapsed());
        ++BatchCount;
        return result;
    }
};

// The longest gap between two ticks of a 1 ms timer while it runs.
class TStallMeter
{
public:
    TStallMeter()
    {
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.elapsed();
            FLongest = qMax(FLongest, now - FLast);
            FLast = now;
        });
    }
    void Start()
    {
        FClock.start();
        FLast = 0;
        FLongest = 0;
        FTimer.start();
    }
    qint64 Stop()
    {
        FTimer.stop();
        return FLongest;
    }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// Lists a folder made for the run (count files), or an existing one.
bool Run(TBenchApp &app, int count, QString folder = QString())
{
    QTemporaryDir dir;
    if (folder.isEmpty()) {
        if (!dir.isValid())
            return false;
        folder = dir.path();
        QElapsedTimer clock;
        clock.start();
        if (!Generate(folder, count)) {
            std::fprintf(stderr, "make_mails.py failed\n");
            return false;
        }
        std::printf("%7d files (generated in %.1f s)\n", count, clock.elapsed() / 1000.0);
    } else {
        std::printf("%s\n", qPrintable(folder));
    }

    auto *frame = new TListBrowseFrame();
    frame->Init(nullptr);
    frame->resize(1000, 700);
    frame->show();
    frame->ActiveChanged(true);
    app.processEvents();
    TFileViewTree *view = frame->View();
    app.Viewport = view->viewport();
    app.Rows = [view] { return view->Model()->rowCount(); };
    app.Batches = frame->Store()->InfoTaskDispatch();
    app.FirstPaint = -1;
    app.LongestBatchNs = 0;
    app.BatchCount = 0;

    // Choosing the folder lists it at once; the rows are painted when the
    // event loop turns again.
    TStallMeter stalls;
    stalls.Start();
    app.Clock.start();
    frame->FolderChanged(PathToPIDL(folder));
    const qint64 listed = app.Clock.elapsed();
    const qint64 listingStall = stalls.Stop();
    const int rows = view->Model()->rowCount();
    stalls.Start();
    while (app.FirstPaint < 0 && app.Clock.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 firstPaint = app.FirstPaint;

    while (!frame->UpdateFinished() && app.Clock.elapsed() < 600000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 details = app.Clock.elapsed();
    const qint64 detailStall = stalls.Stop();
    int loaded = 0;
    TMemData *data = frame->Store()->Data();
    for (int r = 1; r <= data->RecordCount(); ++r)
        loaded += data->Cell(r, frame->Store()->fieldIsLoaded()->Index()).toBool();

    // Sorts as a header click makes them: by date (twice: ascending, then
    // descending) and by name.
    auto timeSort = [&](const QString &field, Qt::SortOrder order) {
        QElapsedTimer t;
        t.start();
        view->SetSortColumn(view->ColByName(field), order);
        return t.nsecsElapsed() / 1e6;
    };
    const double byDate = timeSort(QStringLiteral("Date"), Qt::AscendingOrder);
    const double byDateDesc = timeSort(QStringLiteral("Date"), Qt::DescendingOrder);
    const double byName = timeSort(QStringLiteral("FileName"), Qt::AscendingOrder);
    const double bySubject = timeSort(QStringLiteral("Subject"), Qt::AscendingOrder);
    app.processEvents();

    // One keystroke in the search box: the search itself runs when its
    // timer fires; here from the search to the repainted rows.
    frame->SearchEdit()->setText(QStringLiteral("7"));
    app.FirstPaint = -1;
    app.Clock.start();
    frame->SearchHelper()->Search();
    const int found = view->Model()->rowCount();
    view->viewport()->repaint();
    const qint64 search = app.Clock.elapsed();
    frame->SearchEdit()->setText(QString());
    app.Clock.start();
    frame->SearchHelper()->Search();
    const qint64 searchClear = app.Clock.elapsed();

    const double peak = PeakMemoryMB();
    app.Batches = nullptr;
    app.Viewport = nullptr;
    app.Rows = nullptr;
    delete frame;
    app.processEvents();

    std::printf("  names listed (choose -> rows in the view)  %7lld ms  (%d rows)\n", static_cast<long long>(listed), rows);
    std::printf("  first painted rows                          %7lld ms  (%d rows then)\n", static_cast<long long>(firstPaint),
                app.FirstPaintRows);
    std::printf("  every detail filled                         %7lld ms  (%d rows loaded)\n",
                static_cast<long long>(details), loaded);
    std::printf("  longest GUI block while listing             %7lld ms\n", static_cast<long long>(listingStall));
    std::printf("  longest GUI block while details arrive      %7lld ms\n", static_cast<long long>(detailStall));
    std::printf("  longest single batch of details             %7.1f ms  (%d batches)\n", app.LongestBatchNs / 1e6,
                app.BatchCount);
    std::printf("  sort by date asc / desc                     %7.1f / %.1f ms\n", byDate, byDateDesc);
    std::printf("  sort by name / by subject                   %7.1f / %.1f ms\n", byName, bySubject);
    std::printf("  search keystroke -> filtered, painted       %7lld ms  (%d rows found)\n", static_cast<long long>(search),
                found);
    std::printf("  search cleared                              %7lld ms\n", static_cast<long long>(searchClear));
    std::printf("  peak memory (VmHWM)                         %7.1f MB\n", peak);
    std::fflush(stdout);
    return loaded > 0;
}

} // namespace

int main(int argc, char **argv)
{
    SetProgramHeap(); // as the program starts
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    RegisterGuiModules();
    TBenchApp app(argc, argv);
    ApplyGuiSkin(app, DefaultGuiSkinName());
    QList<int> sizes;
    QStringList folders;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir())
            folders << arg;
        else
            sizes << arg.toInt();
    }
    if (sizes.isEmpty() && folders.isEmpty())
        sizes = {10000, 100000};
    // The bus and the timers of the program, as the frames use them.
    auto bus = std::make_shared<TMessageBus>();
    auto timers = std::make_shared<TTimers>();
    MessageBus = bus;
    Timers = timers;
    FileStoreClass = DataStoreClassOf<TBenchMailStore>();
    std::printf("peak memory at start  %.1f MB\n", PeakMemoryMB());
    bool ok = true;
    for (int count : sizes)
        ok = Run(app, count) && ok;
    for (const QString &folder : folders)
        ok = Run(app, 0, folder) && ok;
    FinalizeDataStoreManager();
    Timers.reset();
    MessageBus.reset();
    return ok ? 0 : 1;
}
