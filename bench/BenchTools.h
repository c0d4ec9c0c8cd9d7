#pragma once
// What several benchmarks share: the median of their runs, the processor
// time of the child processes they ran, and a folder's files as a floor
// reads them.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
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

} // namespace BenchTools
