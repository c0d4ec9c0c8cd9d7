#pragma once
// A snapshot of the running processes keyed by process id (read from
// /proc), and the service-process test.
#include "xHash.h"

#include <QString>

#include <memory>
#include <vector>

// One process as the snapshot saw it.
struct TProcessEntry
{
    quint32 Size = sizeof(TProcessEntry);
    quint32 ProcessID = 0;
    quint32 ParentProcessID = 0;
    quint32 Threads = 0;
    qint32 PriClassBase = 0; // the nice value
    QString ExeFile;         // the executable's file name, at most 260 characters
};

class TProcessList
{
public:
    TProcessList() = default;
    TProcessList(const TProcessList &) = delete;
    TProcessList &operator=(const TProcessList &) = delete;

    // Adds a copy of every running process's entry under its id (an id
    // already stored keeps its entry). A snapshot the system refuses adds
    // nothing.
    void CreateSnapshot();
    // The stored entry of a process id, or null.
    const TProcessEntry *FindProcess(quint32 processId) const;

    TIntegerPointerHash ProcessIdHashTable; // id -> entry (owned by FEntries)

    // Reads one process's entry from a /proc-style folder; false when it
    // cannot be read.
    static bool ReadEntry(const QString &procFolder, quint32 processId, TProcessEntry &entry);

private:
    std::vector<std::unique_ptr<TProcessEntry>> FEntries;
};

// Whether the program runs as a service. Linux has no service host of the
// Windows kind that keeps a process from the Office converters, so the test
// answers false.
bool IsServiceProcess();
