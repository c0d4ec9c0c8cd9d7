// Program entry: module registrations, the data modules with their checks,
// the main window, the message loop, and shut-down in reverse.
#include "BrannocMain.h"
#include "FileNameBytes.h"
#include "ConvMan.h"
#include "DataStore.h"
#include "GuiStartUp.h"
#include "PDFFileOperations.h"
#include "ReportStartUp.h"
#include "StartUp.h"
#include "GuiUtils.h"
#include "MailWebView.h"
#include "QuitSignals.h"
#include "RunFolders.h"
#include "xWordUtils.h"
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

} // namespace

int main(int argc, char *argv[])
{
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
    // The first parameter that is no command key names a folder to open or
    // a mail file to preview.
    QString parameter;
    // From the bytes of argv (Qt has taken its own options out): a name that
    // is no UTF-8 keeps its bytes.
    for (const QString &argument : DecodeArguments(argc, argv))
        if (!argument.startsWith(u'-')) {
            parameter = argument;
            break;
        }
    // The window is made and painted before the browser engine starts: the
    // preview's HTML views are made after the first paint, and a file named
    // on the command line is shown then.
    HoldWebViews();
    std::unique_ptr<TBrannocMainForm> window;
    try {
        window = std::make_unique<TBrannocMainForm>(parameter);
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(e.what()), 1);
        FreeDataModules(modules, {});
        return 1;
    }
    // A window that gets its first browser view after it is shown is
    // rebuilt by Qt for drawing through OpenGL, and vanishes from the screen
    // meanwhile. A zero-sized OpenGL child made before the first show has
    // the window drawn that way from the start.
    auto *drawsThroughOpenGL = new QOpenGLWidget(window.get());
    drawsThroughOpenGL->setGeometry(0, 0, 0, 0);
    drawsThroughOpenGL->setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool probe = qEnvironmentVariableIsSet("TARROWIND_STARTUP_PROBE");
    RunAfterFirstPaint(window.get(), [probe, &started] {
        ReleaseWebViews();
        if (probe) {
            std::fprintf(stderr, "views made %lld ms\n", static_cast<long long>(started.elapsed()));
            std::fflush(stderr);
        }
    });
    // Asked to end by the system or a user (SIGTERM, SIGINT, SIGHUP): the
    // program quits as File > Exit does, so its settings are saved and its
    // temporary files removed.
    InstallQuitSignals([&window](int) {
        if (window)
            window->close();
        QCoreApplication::quit();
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
    RemoveQuitSignals();

    FreeDataModules(modules, [&window] { window.reset(); });
    // The registries go last: windows and modules released what they held.
    FinalizeDataStoreManager();
    return rc;
}
