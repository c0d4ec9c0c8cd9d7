// Start-up as the user feels it: starts the program RUNS times (default 10)
// and measures the time from starting the process to its main window's
// first paint (the program says when, asked by TARROWIND_STARTUP_PROBE),
// and to the preview's HTML views made after it. The runs share one fresh
// per-user folder, so the first run is a new user's and the others a
// returning user's. Prints each run, then the median, the fastest and the
// slowest.
//
//   bench_startup [--floor] [RUNS] [PROGRAM [ARGUMENT]]
//
// PROGRAM defaults to the program built beside the benchmarks; ARGUMENT is
// handed to it (a mail file to preview, a folder). With --floor each run of
// the program is paired with a run of bench_startup_floor (a bare Qt window,
// built beside this benchmark), started alternately, and the median ratio
// of the pairs is printed. Without a display the programs run on the
// offscreen platform.
#include "BenchTools.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using BenchTools::Median;

struct TRun
{
    double Painted = -1; // from the start of the process, as seen here
    double Own = -1;     // from main(), as the program says
    double Views = -1;   // the preview's views made, from main()
};

bool RunOnce(const QString &Program, const QStringList &Arguments, const QProcessEnvironment &Env, TRun &Run)
{
    static const QRegularExpression paint(QStringLiteral("first paint (\\d+) ms"));
    static const QRegularExpression views(QStringLiteral("views made (\\d+) ms"));
    QProcess process;
    process.setProcessEnvironment(Env);
    process.setProgram(Program);
    process.setArguments(Arguments);
    QElapsedTimer clock;
    clock.start();
    process.start();
    QByteArray err;
    while (Run.Painted < 0 && clock.elapsed() < 60000) {
        if (!process.waitForReadyRead(50) && process.state() == QProcess::NotRunning)
            break;
        err += process.readAllStandardError();
        const QRegularExpressionMatch m = paint.match(QString::fromLocal8Bit(err));
        if (m.hasMatch()) {
            Run.Painted = clock.nsecsElapsed() / 1e6;
            Run.Own = m.captured(1).toDouble();
        }
    }
    process.setReadChannel(QProcess::StandardError);
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(5000);
    err += process.readAllStandardError();
    const QRegularExpressionMatch v = views.match(QString::fromLocal8Bit(err));
    if (v.hasMatch())
        Run.Views = v.captured(1).toDouble();
    if (Run.Painted < 0) {
        std::fprintf(stderr, "%s: no first paint reported\n%s\n", qPrintable(Program), err.constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool floor = args.removeAll(QStringLiteral("--floor")) > 0;
    const int runs = !args.isEmpty() ? std::max(1, args.takeFirst().toInt()) : 10;
    const QString program = !args.isEmpty() ? args.takeFirst()
                                            : QCoreApplication::applicationDirPath() + QStringLiteral("/../Converter/quillmont");
    const QString floorProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_floor");
    for (const QString &p : floor ? QStringList{program, floorProgram} : QStringList{program})
        if (!QFileInfo(p).isExecutable()) {
            std::fprintf(stderr, "no program at %s\n", qPrintable(p));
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
    std::vector<double> wall, inside, views, floors, ratios;
    for (int run = 0; run < runs; ++run) {
        TRun ours;
        if (!RunOnce(program, args, env, ours))
            return 1;
        wall.push_back(ours.Painted);
        inside.push_back(ours.Own);
        if (ours.Views >= 0)
            views.push_back(ours.Views);
        std::printf("run %2d  first window painted %7.0f ms after start (%5.0f ms after main), views made %5.0f ms after main",
                    run + 1, ours.Painted, ours.Own, ours.Views);
        if (floor) {
            TRun bare;
            if (!RunOnce(floorProgram, {}, env, bare))
                return 1;
            floors.push_back(bare.Painted);
            ratios.push_back(ours.Painted / bare.Painted);
            std::printf("; floor %5.0f ms, ratio %.2f", bare.Painted, ratios.back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("runs %d  median %.0f ms  fastest %.0f ms  slowest %.0f ms  (median after main %.0f ms, views made %.0f ms after main)\n",
                runs, Median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), Median(inside), Median(views));
    if (floor)
        std::printf("floor (bare Qt window) median %.0f ms  median ratio %.2f\n", Median(floors), Median(ratios));
    return 0;
}
