// The least any windowed program of ours pays to start: a Qt Widgets
// application with one empty main window (a menu bar, a toolbar, a status
// bar), no other library. It answers TARROWIND_STARTUP_PROBE as the program
// does ("first paint N ms" on standard error once the window was painted,
// then it ends that many milliseconds later), so bench_startup can run it
// beside the program as the floor of the start-up figures.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cstdio>

namespace {

// Posts the report after the window's first exposure has been painted.
class TExposeWatch : public QObject
{
public:
    TExposeWatch(QElapsedTimer &Started) : FStarted(Started) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        auto *window = qobject_cast<QWindow *>(Watched);
        if (!FDone && window && Event->type() == QEvent::Expose && window->isExposed()) {
            FDone = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::fprintf(stderr, "first paint %lld ms\n", static_cast<long long>(FStarted.elapsed()));
                    std::fflush(stderr);
                    QTimer::singleShot(qEnvironmentVariableIntValue("TARROWIND_STARTUP_PROBE"), qApp,
                                       &QCoreApplication::quit);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QElapsedTimer &FStarted;
    bool FDone = false;
};

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"), &app, &QCoreApplication::quit);
    window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Open"));
    window.setCentralWidget(new QLabel(QStringLiteral("Nothing to show"), &window));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(1024, 700);
    TExposeWatch watch(started);
    window.winId();
    window.windowHandle()->installEventFilter(&watch);
    window.show();
    return app.exec();
}
