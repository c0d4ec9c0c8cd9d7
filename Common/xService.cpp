/*
 * Builds a process table from the numeric folders of /proc. CreateSnapshot lets ReadEntry parse
 * each one, then puts a raw pointer in the hash and the entry itself in FEntries, so pointers from
 * FindProcess last as long as the list. A second snapshot adds new ids but neither refreshes nor
 * removes old entries.
 */
#include "xService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool TProcessList::ReadEntry(const QString &procFolder, quint32 processId, TProcessEntry &entry)
{
    const QString dir = procFolder + QLatin1Char('/') + QString::number(processId);
    QFile stat(dir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ..."; the name may hold blanks and ")", so the
    // fields are counted from its last ")".
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skipping two characters passes ")" and the blank after it, which makes the state field 0. A
    // line cut short gives too few fields and is refused below.
    const QList<QByteArray> fields = line.mid(close + 2).simplified().split(' ');
    // After the name: state(0) ppid(1) ... nice(16) num_threads(17).
    if (fields.size() < 18)
        return false;
    bool ok = false;
    entry.ProcessID = processId;
    entry.ParentProcessID = fields[1].toUInt(&ok);
    if (!ok)
        return false;
    entry.PriClassBase = fields[16].toInt();
    entry.Threads = fields[17].toUInt();
    const QString exe = QFile::symLinkTarget(dir + QStringLiteral("/exe"));
    // The exe link cannot be read for kernel threads or, without the rights, for other users'
    // processes; the name in parentheses, which the kernel may have shortened, then stands in.
    entry.ExeFile = exe.isEmpty() ? QString::fromUtf8(line.mid(open + 1, close - open - 1))
                                  : QFileInfo(exe).fileName();
    entry.ExeFile.truncate(260);
    return true;
}

void TProcessList::CreateSnapshot()
{
    const QString proc = QStringLiteral("/proc");
    const QStringList names = QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numeric = false;
        const quint32 id = name.toUInt(&numeric);
        // Names such as "self" or "sys" are no numbers and drop out here.
        if (!numeric || ProcessIdHashTable.Exists(THashInt(id)))
            continue;
        auto entry = std::make_unique<TProcessEntry>();
        // A process that ended since the folder was listed is skipped.
        if (!ReadEntry(proc, id, *entry))
            continue;
        // The hash keeps the address of the heap object, which stays the same when the unique_ptr
        // moves into FEntries and when that vector grows.
        ProcessIdHashTable.Add(THashInt(id), entry.get());
        FEntries.push_back(std::move(entry));
    }
}

const TProcessEntry *TProcessList::FindProcess(quint32 processId) const
{
    return static_cast<const TProcessEntry *>(ProcessIdHashTable.Get(THashInt(processId)));
}

bool IsServiceProcess()
{
    return false;
}
