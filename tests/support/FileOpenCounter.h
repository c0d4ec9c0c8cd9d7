#pragma once
// Counts how often a file is opened while the counter lives, through the
// kernel's file events (Linux inotify). Where those are not available the
// counter says so and tests skip the count. Closes are watched as well:
// the kernel merges identical events that follow each other unread, and a
// close between two opens keeps them apart.
#include <QFile>
#include <QString>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

class TFileOpenCounter
{
public:
    // FileName must exist.
    explicit TFileOpenCounter(const QString &FileName)
    {
#ifdef __linux__
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd >= 0 && inotify_add_watch(FFd, QFile::encodeName(FileName).constData(), IN_OPEN | IN_CLOSE) < 0) {
            close(FFd);
            FFd = -1;
        }
#else
        (void)FileName;
#endif
    }
    ~TFileOpenCounter()
    {
#ifdef __linux__
        if (FFd >= 0)
            close(FFd);
#endif
    }
    TFileOpenCounter(const TFileOpenCounter &) = delete;
    TFileOpenCounter &operator=(const TFileOpenCounter &) = delete;

    bool Available() const { return FFd >= 0; }
    // The opens since the counter was made (or -1 when not available).
    int Opens()
    {
#ifdef __linux__
        if (FFd < 0)
            return -1;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(FFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++FOpens;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return FOpens;
#else
        return -1;
#endif
    }

private:
    int FFd = -1;
    int FOpens = 0;
};
