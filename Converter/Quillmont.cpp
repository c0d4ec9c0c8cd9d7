// Program entry: module registrations, the data modules with their checks,
// the main window, the message loop, and shut-down in reverse.
#include "ProgramHeap.h"
#include "main/BrannocMain.h"
#include "FileNameBytes.h"
#include "ConvMan.h"
#include "DataStore.h"
#include "main/GuiStartUp.h"
#include "PDFFileOperations.h"
#include "ReportStartUp.h"
#include "tasks/StartUp.h"
#include "framework/GuiUtils.h"
#include "preview/MailWebView.h"
#include "preview/WebViewDrawing.h"
#include "MessageBusIntf.h"
#include "QuitSignals.h"
#include "RunFolders.h"
#include "tasks/xWordUtils.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThreadPool>
#include <QOpenGLWidget>
#include <QTimer>
#include <QWindow>
#include <QEvent>
#include <QString>
#include <cstdio>
#include <ctime>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Says on standard error when the main window was first painted (posted
// after its first exposure, which paints it) and ends the program
// TARROWIND_STARTUP_PROBE milliseconds later.
class TStartupProbe : public QObject
{
public:
    explicit TStartupProbe(const QElapsedTimer &Started) : FStarted(Started) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        auto *window = qobject_cast<QWindow *>(Watched);
        if (FDone || !window || Event->type() != QEvent::Expose || !window->isExposed())
            return false;
        FDone = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::fprintf(stderr, "first paint %lld ms\n", static_cast<long long>(FStarted.elapsed()));
                std::fflush(stderr);
                QTimer::singleShot(qEnvironmentVariableIntValue("TARROWIND_STARTUP_PROBE"), qApp, &QCoreApplication::quit);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    const QElapsedTimer &FStarted;
    bool FDone = false;
};

// The list benchmark: with TARROWIND_LIST_PROBE set, says on standard error
// when the main list holds every row's details ("list complete"), with the
// time since the process started, since the rows were listed, the rows and
// the GUI thread's longest stall since the first paint, and ends the program
// TARROWIND_LIST_PROBE milliseconds later. The stalls are the gaps between
// the ticks of a 4 ms timer, beyond those 4 ms.
class TListProbe : public QObject
{
public:
    explicit TListProbe(const QElapsedTimer &Started) : FStarted(Started)
    {
        if (MessageBus) {
            MessageBus->Subscribe(QStringLiteral("files.file.add"),
                                  TMessageBusClientEvent(this, &TListProbe::Listed));
            MessageBus->Subscribe(QStringLiteral("files.file.update.finish"),
                                  TMessageBusClientEvent(this, &TListProbe::Finished));
        }
        FTick.setTimerType(Qt::PreciseTimer);
        FTick.setInterval(Tick);
        connect(&FTick, &QTimer::timeout, this, [this] {
            const qint64 now = FStarted.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (FLastTick > 0) {
                const qint64 stall = (now - FLastTick) / 1000000 - Tick;
                // The GUI thread's own processor time in the stall: a stall
                // with little of it was a wait for a processor.
                const qint64 busy = (cpu - FLastCpu) / 1000000;
                if (stall > FLongest) {
                    FLongest = stall;
                    FLongestAt = FLastTick / 1000000;
                }
                if (busy > FLongestBusy)
                    FLongestBusy = busy;
                if (stall > 50) {
                    ++FStalls;
                    FStallList += QStringLiteral(" %1@%2(cpu %3)").arg(stall).arg(FLastTick / 1000000).arg(busy);
                }
            }
            FLastTick = now;
            FLastCpu = cpu;
        });
    }
    ~TListProbe() override
    {
        if (MessageBus)
            MessageBus->Unsubscribe(this);
    }
    // From the first paint on.
    void Watch()
    {
        std::fprintf(stderr, "first paint %lld ms\n", static_cast<long long>(FStarted.elapsed()));
        FWatchCpu = ThreadCpuNs();
        // The first gap is counted from here: the work right after the first
        // paint (the browser views made) keeps the window from answering too.
        FLastTick = FStarted.nsecsElapsed();
        FLastCpu = FWatchCpu;
        FTick.start();
    }

private:
    static constexpr int Tick = 4;
    static qint64 ThreadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    qint64 FLastCpu = 0;
    qint64 FWatchCpu = 0; // the GUI thread's processor time at the first paint
    qint64 FLongestBusy = 0; // the most processor time of the GUI thread in one stall
    const QElapsedTimer &FStarted;
    QTimer FTick;
    qint64 FLastTick = 0;
    qint64 FLongest = 0, FLongestAt = 0;
    int FStalls = 0;
    QString FStallList; // each stall over 50 ms: its length @ its start
    qint64 FListedAt = -1;
    bool FDone = false;

    void Listed(IMessageBusEx *, const QString &, const QVariant &)
    {
        if (FListedAt < 0) {
            FListedAt = FStarted.elapsed();
            std::fprintf(stderr, "rows listed %lld ms\n", static_cast<long long>(FListedAt));
        }
    }

    void Finished(IMessageBusEx *, const QString &, const QVariant &)
    {
        TDataStore *store = DataStoreManager().RequestStore(QStringLiteral("files"), FileStoreClass);
        const TMemData *data = store ? store->Data() : nullptr;
        const int rows = data ? data->RecordCount() : 0;
        int details = 0;
        for (int r = 1; data && store->fieldIsLoaded() && r <= rows; ++r)
            details += data->Cell(r, store->fieldIsLoaded()->Index()).toBool();
        DataStoreManager().ReleaseStore(store);
        // The listing of the folder the program was started on.
        if (FDone || rows == 0)
            return;
        FDone = true;
        std::fprintf(stderr,
                     "list complete %lld ms, %lld ms after the rows were listed; rows %d, with details %d; "
                     "longest stall %lld ms at %lld ms (most processor time in one stall %lld ms), "
                     "%d stalls over 50 ms:%s; GUI thread processor time %lld ms since the first paint\n",
                     static_cast<long long>(FStarted.elapsed()), static_cast<long long>(FStarted.elapsed() - FListedAt),
                     rows, details, static_cast<long long>(FLongest), static_cast<long long>(FLongestAt),
                     static_cast<long long>(FLongestBusy), FStalls, qPrintable(FStallList),
                     static_cast<long long>((ThreadCpuNs() - FWatchCpu) / 1000000));
        std::fflush(stderr);
        QTimer::singleShot(qEnvironmentVariableIntValue("TARROWIND_LIST_PROBE"), qApp, &QCoreApplication::quit);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    SetProgramHeap();
    QElapsedTimer started;
    started.start();
    // Registrations run before anything else exists; the product name is
    // still empty then.
    RegisterModules();
    RegisterOutputModules();
    RegisterReportModules();
    RegisterGuiModules();
    ProductName = QStringLiteral("Quillmont");

#ifdef Q_OS_UNIX
    // The HTML engine refuses to start its sandbox for the root user and
    // ends the whole program instead; the preview shows only our own pages
    // with scripts off, so root runs it without that sandbox.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fputs("Running as root: the HTML preview runs without its sandbox.\n", stderr);
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    // The HTML views share one GL context set up before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarrowind"));

    ShowMessageProc = &ShowProgramMessage;
    const bool viewsDrawThroughOpenGL = ChooseWebViewDrawing();
    TDataModules modules;
    try {
        CreateDataModules(modules);
    } catch (const EAbort &) {
        // A check that stopped the start-up has told the user why.
        FreeDataModules(modules, {});
        return 1;
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(e.what()), 1);
        FreeDataModules(modules, {});
        return 1;
    }

    // Folders of runs that died (killed, or ended with the system) go, in
    // the background: a live run's are never touched.
    QThreadPool::globalInstance()->start([] {
        RemoveDeadRunTempDirs();
        RemoveDeadOfficeFolders();
    });

    // The look of every window: the project's skin.
    ApplyProjectSkin(app);
    // The first parameter names a folder to open or a mail file to preview,
    // also one whose name begins with "-". From the bytes of argv (Qt has
    // taken its own options out): a name that is no UTF-8 keeps its bytes.
    const QString parameter = TBrannocMainForm::ParameterOfArguments(DecodeArguments(argc, argv));
    // The browser engine starts before the window is shown: its start (a
    // quarter of a second and more of the window's thread) would freeze the
    // window just painted. The preview's HTML views themselves are made
    // after the first paint, and a file named on the command line is shown
    // then.
    MailWebProfile();
    HoldWebViews();
    std::unique_ptr<TBrannocMainForm> window;
    try {
        window = std::make_unique<TBrannocMainForm>(parameter);
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(e.what()), 1);
        FreeDataModules(modules, {});
        return 1;
    }
    // When the views draw through OpenGL, a window that gets its first
    // browser view after it is shown is rebuilt by Qt for drawing through
    // OpenGL, and vanishes from the screen meanwhile. A zero-sized OpenGL
    // child made before the first show has the window drawn that way from
    // the start.
    if (viewsDrawThroughOpenGL) {
        auto *drawsThroughOpenGL = new QOpenGLWidget(window.get());
        drawsThroughOpenGL->setGeometry(0, 0, 0, 0);
        drawsThroughOpenGL->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const bool probe = qEnvironmentVariableIsSet("TARROWIND_STARTUP_PROBE");
    std::unique_ptr<TListProbe> listProbe;
    if (qEnvironmentVariableIsSet("TARROWIND_LIST_PROBE"))
        listProbe = std::make_unique<TListProbe>(started);
    RunAfterFirstPaint(window.get(), [probe, &started, &listProbe] {
        if (listProbe)
            listProbe->Watch();
        ReleaseWebViews();
        if (listProbe)
            std::fprintf(stderr, "views made %lld ms\n", static_cast<long long>(started.elapsed()));
        if (probe) {
            std::fprintf(stderr, "views made %lld ms\n", static_cast<long long>(started.elapsed()));
            std::fflush(stderr);
        }
    });
    // Asked to end by the system or a user (SIGTERM, SIGINT, SIGHUP): the
    // program quits as File > Exit does, so its settings are saved and its
    // temporary files removed. A job under way is stopped as its Cancel
    // stops it, without a question (nobody may be there to answer it, as
    // when the session ends), and the program ends once it has.
    InstallQuitSignals([&window](int) {
        if (!window) {
            QCoreApplication::quit();
            return;
        }
        window->QuitProgram(false, [] { QCoreApplication::quit(); });
    });
    window->show();
    // The start-up benchmark: the time to the main window's first paint on
    // standard error, then the program ends once the work after it ran. The
    // probe's own watch of the window's first exposure is installed last so
    // that it is asked first: the works that wait for the first paint (the
    // views, the listing) run after its report.
    std::unique_ptr<TStartupProbe> probeWatch;
    if (probe && window->windowHandle()) {
        probeWatch = std::make_unique<TStartupProbe>(started);
        window->windowHandle()->installEventFilter(probeWatch.get());
    }
    const int rc = app.exec();
    listProbe.reset();
    RemoveQuitSignals();

    FreeDataModules(modules, [&window] { window.reset(); });
    // The registries go last: windows and modules released what they held.
    FinalizeDataStoreManager();
    return rc;
}
