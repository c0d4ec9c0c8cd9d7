// Start-up as the user feels it: starts the program RUNS times (default 10)
// and measures the time from starting the process to its main window's
// first paint (the program says when, asked by TARROWIND_STARTUP_PROBE).
// The runs share one fresh per-user folder, so the first run is a new
// user's and the others a returning user's. Prints each run, then the
// median, the fastest and the slowest.
//
//   bench_startup [RUNS] [PROGRAM]
//
// PROGRAM defaults to the program built beside the benchmarks. Without a
// display the program runs on the offscreen platform.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../Converter/quillmont");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(program));
        return 1;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), home.path() + u'/' + QString::fromLatin1(name));
    // The program ends 1.5 s after its first paint, once the work after it ran.
    env.insert(QStringLiteral("TARROWIND_STARTUP_PROBE"), QStringLiteral("1500"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    const QRegularExpression line(QStringLiteral("first paint (\\d+) ms"));
    std::vector<double> wall, inside;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(program);
        QElapsedTimer clock;
        clock.start();
        process.start();
        QByteArray err;
        double painted = -1;
        double own = -1;
        while (painted < 0 && clock.elapsed() < 60000) {
            if (!process.waitForReadyRead(50) && process.state() == QProcess::NotRunning)
                break;
            err += process.readAllStandardError();
            const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(err));
            if (m.hasMatch()) {
                painted = clock.nsecsElapsed() / 1e6;
                own = m.captured(1).toDouble();
            }
        }
        process.setReadChannel(QProcess::StandardError);
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(5000);
        if (painted < 0) {
            std::fprintf(stderr, "run %d: no first paint reported\n%s\n", run + 1, (err + process.readAllStandardError()).constData());
            return 1;
        }
        wall.push_back(painted);
        inside.push_back(own);
        std::printf("run %2d  first window painted %7.0f ms after start (%5.0f ms after main)\n", run + 1, painted, own);
        std::fflush(stdout);
    }
    std::printf("runs %d  median %.0f ms  fastest %.0f ms  slowest %.0f ms  (median after main %.0f ms)\n", runs,
                Median(wall), *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                Median(inside));
    return 0;
}
