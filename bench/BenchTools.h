#pragma once
// What several benchmarks share: the median of their runs, the processor
// time of the child processes they ran, a folder's files as a floor reads
// them, and a child (a floor, the program) run to its end.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace BenchTools {

inline double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n == 0 ? 0 : n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

// Processor time (user and system) of the children reaped so far, in ms.
inline double ChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The paths of a folder's files, one a line, in name order (the floors of
// /work/shared/floors read them so on their standard input).
inline QByteArray FolderFileNames(const QString &Folder)
{
    QByteArray names;
    const QDir dir(Folder);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        names += QFile::encodeName(dir.filePath(name)) + '\n';
    return names;
}

// What RunChild saw of a child.
struct TChildRun
{
    double CpuMs = 0;  // its processor time (user and system)
    double WallMs = 0; // from its start to its end
    QByteArray Output; // its standard output, where kept
};

// Runs Command (the program, then its arguments) to its end with Input on
// its standard input. Its standard output is kept when KeepOutput, else
// dropped; its standard error is dropped when QuietErrors, else it goes
// where ours does. False when it did not end, with exit code 0, within
// LimitMs.
inline bool RunChild(const QStringList &Command, const QByteArray &Input, TChildRun &Run, bool KeepOutput,
                     bool QuietErrors, int LimitMs)
{
    const double cpuBefore = ChildrenCpuMs();
    QProcess child;
    child.setProgram(Command.value(0));
    child.setArguments(Command.mid(1));
    if (!KeepOutput)
        child.setStandardOutputFile(QProcess::nullDevice());
    if (QuietErrors)
        child.setStandardErrorFile(QProcess::nullDevice());
    else
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start();
    if (!Input.isEmpty())
        child.write(Input);
    child.closeWriteChannel();
    if (!child.waitForFinished(LimitMs))
        return false;
    Run.WallMs = clock.nsecsElapsed() / 1e6;
    Run.CpuMs = ChildrenCpuMs() - cpuBefore;
    if (KeepOutput)
        Run.Output = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace BenchTools
