// Reading a report's mail files through a mapping, against the reads the
// report makes (MailReportRow's ReadWhole): every file of a folder whose size
// lies in (MIN, MAX] is read whole and made LF into one buffer by
// TLineEndsWriter,
//
//   pread     in pieces of 256 KB into a buffer kept from file to file, each
//             piece made LF while it is in the processor's cache, the last
//             piece asking for one byte more (the report's way);
//   map       mapped read-only (MAP_PRIVATE), made LF from the mapping,
//             unmapped: the kernel's copy left out;
//   populate  the same with MAP_POPULATE (the page tables made at once);
//   sequential the same with madvise(MADV_SEQUENTIAL).
//
//   bench_read_mapped FOLDER [--min BYTES] [--max BYTES] [--rounds N]
//                            [--threads K]
//
// The variants run in turn, ROUNDS times (default 3), on one thread; what is
// printed is that thread's processor time per round (user and system,
// getrusage(RUSAGE_THREAD)) and the bytes read. --threads K keeps K more
// threads of the process busy meanwhile (as the report's other threads may
// be), which the unmapping must tell. Every variant must write the same
// bytes (a checksum per round); the program fails when one does not.
#include "FileNameBytes.h"
#include "model/MailSource.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype Piece = 256 * 1024;

enum class TWay { Pread, Map, Populate, Sequential };
const char *const WayNames[] = {"pread", "map", "populate", "sequential"};

void ThreadTimes(double &user, double &system)
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

quint64 Mix(quint64 sum, const char *data, qsizetype size)
{
    // FNV-1a over every 61st byte and the size: enough to tell a lost piece.
    for (qsizetype i = 0; i < size; i += 61)
        sum = (sum ^ quint8(data[i])) * 0x100000001b3ULL;
    return (sum ^ quint64(size)) * 0x100000001b3ULL;
}

struct TFile
{
    QString Path;
    qint64 Size;
};

// One file made LF into work (room for its size and one byte more); false
// when it cannot be read.
bool ReadOne(const TFile &f, TWay way, QByteArray &raw, QByteArray &work, quint64 &sum)
{
    const TFileReadHandle file(f.Path);
    if (!file.IsOpen())
        return false;
    const qsizetype want = qsizetype(file.Size());
    if (work.size() < want + 1)
        work = QByteArray(want + want / 2 + 1, Qt::Uninitialized);
    TLineEndsWriter lines(work.data());
    if (way == TWay::Pread) {
        if (raw.size() < want + 1)
            raw = QByteArray(want + want / 2 + 1, Qt::Uninitialized);
        qsizetype size = 0;
        while (size < want) {
            const qsizetype left = want - size;
            const qsizetype got = file.ReadSome(raw.data() + size, left <= Piece ? left + 1 : Piece, size);
            if (got <= 0 || got > left)
                return false;
            lines.Append(raw.constData() + size, got);
            size += got;
        }
    } else if (want > 0) {
        const int fd = ::open(EncodeFileName(f.Path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        void *map = ::mmap(nullptr, size_t(want), PROT_READ, MAP_PRIVATE | (way == TWay::Populate ? MAP_POPULATE : 0),
                           fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return false;
        if (way == TWay::Sequential)
            ::madvise(map, size_t(want), MADV_SEQUENTIAL);
        // The pass in the report's pieces, as the pread way makes them.
        for (qsizetype at = 0; at < want; at += Piece)
            lines.Append(static_cast<const char *>(map) + at, qMin(Piece, want - at));
        ::munmap(map, size_t(want));
    }
    sum = Mix(sum, work.constData(), lines.Finish());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--min BYTES] [--max BYTES] [--rounds N] [--threads K]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    qint64 min = Piece, max = qint64(1) << 40;
    int rounds = 3, threads = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const QByteArray key = argv[i], value = argv[i + 1];
        if (key == "--min")
            min = value.toLongLong();
        else if (key == "--max")
            max = value.toLongLong();
        else if (key == "--rounds")
            rounds = value.toInt();
        else if (key == "--threads")
            threads = value.toInt();
    }
    std::vector<TFile> files;
    qint64 bytes = 0;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList names;
    {
        TFolderReader reader(folder);
        QString name;
        while (reader.Next(name))
            names << name;
    }
    names.sort();
    for (const QString &name : names) {
        const TFileStatus status = FileStatusOf(prefix + name);
        if (status.IsFile && status.Size > min && status.Size <= max) {
            files.push_back({prefix + name, status.Size});
            bytes += status.Size;
        }
    }
    std::printf("%s: %zu files of (%lld, %lld] bytes, %.1f MB; %d rounds, %d busy threads\n",
                qPrintable(folder), files.size(), static_cast<long long>(min), static_cast<long long>(max),
                double(bytes) / 1e6, rounds, threads);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < threads; ++i)
        busy.emplace_back([&stop] {
            volatile quint64 n = 0;
            while (!stop.load(std::memory_order_relaxed))
                n = n + 1;
        });
    QByteArray raw, work;
    bool same = true;
    for (int round = 1; round <= rounds; ++round) {
        quint64 first = 0;
        for (int way = 0; way < 4; ++way) {
            double user0, system0, user1, system1;
            ThreadTimes(user0, system0);
            quint64 sum = 0xcbf29ce484222325ULL;
            int failed = 0;
            for (const TFile &f : files)
                failed += !ReadOne(f, TWay(way), raw, work, sum);
            ThreadTimes(user1, system1);
            if (way == 0)
                first = sum;
            same = same && sum == first;
            std::printf("  round %d  %-10s  user %7.1f ms  system %7.1f ms  total %7.1f ms%s%s\n", round,
                        WayNames[way], (user1 - user0) * 1e3, (system1 - system0) * 1e3,
                        (user1 - user0 + system1 - system0) * 1e3, sum == first ? "" : "  OTHER BYTES",
                        failed ? "  (files not read)" : "");
        }
    }
    stop = true;
    for (std::thread &t : busy)
        t.join();
    return same ? 0 : 1;
}
