// The mail list as a user gets it: starts the program on a folder, with its
// folder tree and list shown, and times until the list holds every row's
// details (the program says when, asked by TARROWIND_LIST_PROBE), paired,
// run for run and alternately, with a floor command given the same files.
// The program is also started on a folder of three mails: the list's own
// time is the time to "list complete" less the median of those starts, as
// a user would time it from outside. Prints each pair, then the medians and
// the median ratios; and the program's own figures (from the rows listed to
// every row's details, the GUI thread's longest stall and the most
// processor time it spent in one stall, and the GUI thread's processor time
// from the first paint to the complete list).
//
//   bench_list_program [--runs N] --floor PROGRAM [FLOOR ARGUMENT...] -- FOLDER [SMALL FOLDER]
//
// The floor is started with the folder's file names on its standard input,
// one a line (gmime_floor --head2000 of the floors reads them so). The
// program is the one built beside the benchmarks; it runs on the X server of
// DISPLAY (an Xvfb of its own when there is none), with a fresh per-user
// folder whose settings show the folder tree and the list.
#include "BenchTools.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using BenchTools::ChildrenCpuMs;
using BenchTools::Median;

struct TRun
{
    double Wall = -1;    // from the start of the process to "list complete", as seen here
    double Cpu = -1;     // user and system time of the whole process (and its children)
    double AfterRows = -1, Stall = -1, StallCpu = -1;
    double GuiCpu = -1; // the GUI thread's processor time from the first paint to the complete list
    int Rows = 0, Details = 0;
};

bool RunProgram(const QString &Program, const QString &Folder, const QProcessEnvironment &Env, TRun &Run)
{
    static const QRegularExpression done(QStringLiteral(
        "list complete (\\d+) ms, (\\d+) ms after the rows were listed; rows (\\d+), with details (\\d+); "
        "longest stall (\\d+) ms at \\d+ ms \\(most processor time in one stall (\\d+) ms\\)"));
    const double cpuBefore = ChildrenCpuMs();
    QProcess process;
    process.setProcessEnvironment(Env);
    process.setProgram(Program);
    process.setArguments({Folder});
    QElapsedTimer clock;
    clock.start();
    process.start();
    QByteArray err;
    QRegularExpressionMatch m;
    while (!m.hasMatch() && clock.elapsed() < 300000) {
        if (!process.waitForReadyRead(20) && process.state() == QProcess::NotRunning)
            break;
        err += process.readAllStandardError();
        m = done.match(QString::fromLocal8Bit(err));
    }
    if (m.hasMatch())
        Run.Wall = clock.nsecsElapsed() / 1e6;
    if (!process.waitForFinished(60000))
        process.kill();
    process.waitForFinished(5000);
    Run.Cpu = ChildrenCpuMs() - cpuBefore;
    if (!m.hasMatch()) {
        std::fprintf(stderr, "%s: no complete list reported\n%s\n", qPrintable(Program), err.constData());
        return false;
    }
    Run.AfterRows = m.captured(2).toDouble();
    Run.Rows = m.captured(3).toInt();
    Run.Details = m.captured(4).toInt();
    Run.Stall = m.captured(5).toDouble();
    Run.StallCpu = m.captured(6).toDouble();
    static const QRegularExpression gui(QStringLiteral("GUI thread processor time (\\d+) ms"));
    const QRegularExpressionMatch g = gui.match(QString::fromLocal8Bit(err));
    Run.GuiCpu = g.hasMatch() ? g.captured(1).toDouble() : -1;
    return true;
}

bool RunFloor(const QStringList &Command, const QByteArray &Names, TRun &Run)
{
    BenchTools::TChildRun child;
    const bool done = BenchTools::RunChild(Command, Names, child, false, false, 300000);
    Run.Wall = child.WallMs;
    Run.Cpu = child.CpuMs;
    return done;
}

// Settings of a user who shows the folder tree and the list beside the preview.
bool WriteSettings(const QString &DataHome)
{
    const QString folder = DataHome + QStringLiteral("/Halvenport/Quillmont");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/desktop.xml"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n"
               "  <Desktop ShowInterview=\"False\" ShowQuest=\"False\">\n"
               "    <MainForm Maximize=\"False\" Rect=\"[0,0,1280,800]\" />\n"
               "    <View FolderTree=\"True\" Preview=\"True\" />\n  </Desktop>\n</Settings>\n");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    QStringList floorCommand;
    QStringList folders;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--floor")) {
            for (++i; i < args.size() && args[i] != QLatin1String("--"); ++i)
                floorCommand << args[i];
        } else {
            folders << args[i];
        }
    }
    if (floorCommand.isEmpty() || folders.isEmpty()) {
        std::fprintf(stderr, "usage: bench_list_program [--runs N] --floor PROGRAM [ARGUMENT...] -- FOLDER [SMALL FOLDER]\n");
        return 2;
    }
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../Converter/quillmont");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(program));
        return 1;
    }
    const QString folder = QFileInfo(folders[0]).absoluteFilePath();
    QTemporaryDir home, small;
    QString smallFolder = folders.value(1);
    if (smallFolder.isEmpty()) {
        // Three mails of the folder.
        smallFolder = small.path();
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        for (int i = 0; i < 3 && i < names.size(); ++i)
            QFile::copy(QDir(folder).filePath(names[i]), QDir(smallFolder).filePath(names[i]));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(name), home.path() + u'/' + QString::fromLatin1(name));
    if (!WriteSettings(home.path() + QStringLiteral("/XDG_DATA_HOME")))
        return 1;
    // The program ends 300 ms after its list is complete.
    env.insert(QStringLiteral("TARROWIND_LIST_PROBE"), QStringLiteral("300"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    std::unique_ptr<QProcess> xvfb;
    if (!env.contains(QStringLiteral("DISPLAY"))) {
        xvfb = std::make_unique<QProcess>();
        xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral(":97"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1600x1000x24")});
        if (!xvfb->waitForStarted(10000)) {
            std::fprintf(stderr, "no DISPLAY and no Xvfb\n");
            return 1;
        }
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        QThread::msleep(1000);
    }
    const QByteArray names = BenchTools::FolderFileNames(folder);
    std::printf("%s: %lld files; floor: %s\n", qPrintable(folder), static_cast<long long>(names.count('\n')),
                qPrintable(floorCommand.join(u' ')));
    // A first start of each, not counted: the files and libraries in memory.
    TRun warm;
    RunProgram(program, folder, env, warm);
    RunFloor(floorCommand, names, warm);

    std::vector<double> smallWall, ourWall, ourCpu, floorWall, floorCpu, afterRows, stalls, stallCpus, guiCpus;
    std::vector<TRun> ours;
    for (int run = 0; run < runs; ++run) {
        TRun a, s, f;
        if (!RunProgram(program, smallFolder, env, s) || !RunProgram(program, folder, env, a)
            || !RunFloor(floorCommand, names, f))
            return 1;
        smallWall.push_back(s.Wall);
        ourWall.push_back(a.Wall);
        ourCpu.push_back(a.Cpu);
        floorWall.push_back(f.Wall);
        floorCpu.push_back(f.Cpu);
        afterRows.push_back(a.AfterRows);
        stalls.push_back(a.Stall);
        stallCpus.push_back(a.StallCpu);
        guiCpus.push_back(a.GuiCpu);
        ours.push_back(a);
        std::printf("run %d: program %.0f ms to a complete list (%.0f ms cpu; %d rows, %d with details; %.0f ms after "
                    "its rows were listed; longest stall %.0f ms, %.0f ms cpu; GUI thread %.0f ms cpu since the first paint), 3 "
                    "mails %.0f ms; floor %.0f ms (%.0f ms cpu)\n",
                    run + 1, a.Wall, a.Cpu, a.Rows, a.Details, a.AfterRows, a.Stall, a.StallCpu, a.GuiCpu, s.Wall,
                    f.Wall, f.Cpu);
        std::fflush(stdout);
    }
    const double start = Median(smallWall);
    std::vector<double> listRatios, cpuRatios;
    for (size_t i = 0; i < ourWall.size(); ++i) {
        listRatios.push_back((ourWall[i] - start) / floorWall[i]);
        cpuRatios.push_back(ourCpu[i] / floorCpu[i]);
    }
    std::printf("medians of %d: program %.0f ms (cpu %.0f ms), on 3 mails %.0f ms, so the list %.0f ms; from the rows "
                "listed %.0f ms; floor %.0f ms (cpu %.0f ms)\n",
                runs, Median(ourWall), Median(ourCpu), start, Median(ourWall) - start, Median(afterRows),
                Median(floorWall), Median(floorCpu));
    std::printf("median ratios: list (less the start on 3 mails) / floor wall %.2f; whole process cpu / floor cpu %.2f; "
                "longest GUI-thread stall median %.0f ms (most cpu in one stall %.0f ms); GUI thread's cpu from the "
                "first paint to the complete list %.0f ms\n",
                Median(listRatios), Median(cpuRatios), Median(stalls), Median(stallCpus), Median(guiCpus));
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    return 0;
}
