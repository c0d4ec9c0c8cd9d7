#include "MimeWholeSource.h"

#include "BodyCharset.h"
#include "FileReadStop.h"
#include "MailSource.h"
#include "MimeMessage.h"
#include "MimeParts.h"
#include "xFileUtil.h"

#include <QIODevice>
#include <QTemporaryFile>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace MimeWholeSource {

namespace {

// Bytes read at a time; a field of a header is never split between two
// pieces unless a line alone is longer.
constexpr qint64 PieceBytes = qint64(4) << 20;
// The end of the file that may hold the property list of an EMLX file.
constexpr qint64 TrailerWindow = qint64(1) << 20;

// Where the bytes of buf may be cut so that every header field stays in one
// piece: after a line end that no continuation line follows. 0 when there
// is no such place.
qsizetype FieldBoundary(const QByteArray &buf)
{
    for (qsizetype lf = buf.lastIndexOf('\n'); lf >= 0; lf = lf > 0 ? buf.lastIndexOf('\n', lf - 1) : -1) {
        if (lf + 1 < buf.size() && buf[lf + 1] != ' ' && buf[lf + 1] != '\t')
            return lf + 1;
    }
    return 0;
}

bool WriteAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

_GMimeStream *Open(QIODevice &device, QString &error)
{
    InitializeMimeLibrary();
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) {
        error = device.errorString();
        return nullptr;
    }
    device.seek(0);
    // The copy lives in the run's private folder and leaves its name at once:
    // the stream's descriptor keeps it until the message goes.
    int fd = -1;
    {
        QTemporaryFile file(GetRunTempDir() + QStringLiteral("whole_XXXXXX.eml"));
        if (!file.open()) {
            error = file.errorString();
            return nullptr;
        }
        fd = ::dup(file.handle());
        if (fd < 0) {
            error = QString::fromLocal8Bit(strerror(errno));
            return nullptr;
        }
    }
    const auto fail = [&](const QString &why) -> _GMimeStream * {
        error = why;
        ::close(fd);
        return nullptr;
    };
    const auto systemError = [] { return QString::fromLocal8Bit(strerror(errno)); };

    QByteArray pending; // read, not yet written: the start of a field or a line
    QByteArray out;
    qint64 start = -1;  // where the message's first header line begins in the copy
    qint64 written = 0;
    for (bool atEnd = false; !atEnd;) {
        if (FileReadsStopped())
            return fail(QStringLiteral("Reading stopped"));
        const QByteArray chunk = device.read(PieceBytes);
        if (chunk.isEmpty()) {
            if (!device.isSequential() && device.pos() < device.size())
                return fail(device.errorString());
            atEnd = true;
        }
        pending += chunk;
        qsizetype take = pending.size();
        if (!atEnd) {
            take = FieldBoundary(pending);
            if (take == 0 && pending.size() < 4 * PieceBytes)
                continue; // a longer field: read on
            if (take == 0)
                take = pending.lastIndexOf('\n') + 1;
            if (take == 0) // one huge line: cut it, never between a CR and its LF
                take = pending.endsWith('\r') ? pending.size() - 1 : pending.size();
        }
        if (take == 0)
            continue;
        // Line ends as a source gets them. Only the file's last line gets
        // an LF that it lacks; a piece of one huge line does not.
        out.resize(take + 1);
        qsizetype size = TMailSource::NormaliseLineEnds(pending.constData(), take, out.data());
        if (!atEnd && pending[take - 1] != '\n')
            --size;
        pending.remove(0, take);
        char *data = out.data();
        qsizetype from = 0;
        if (start < 0) {
            from = MimeSourceStart(data, size);
            start = written + from;
        }
        // The guards a source gets before the parser reads it, on whole fields.
        MailAddress::BoundHeaderFieldsInPlace(data + from, size - from);
        MailCharset::GuardEncodedWordsInPlace(data + from, size - from);
        if (!WriteAll(fd, data, size))
            return fail(systemError());
        written += size;
    }
    // An EMLX file's property list after the message is no part of it.
    if (written > 0) {
        const qint64 window = qMin(written, TrailerWindow);
        QByteArray tail(window, Qt::Uninitialized);
        if (::pread(fd, tail.data(), size_t(window), off_t(written - window)) != window)
            return fail(systemError());
        const qsizetype keep = TMailSource::AppleTrailerCut(tail.constData(), tail.size());
        if (keep < tail.size()) {
            written -= tail.size() - keep;
            if (::ftruncate(fd, off_t(written)) != 0)
                return fail(systemError());
        }
    }
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return fail(systemError());
    GMimeStream *file = g_mime_stream_fs_new(fd); // owns the descriptor now
    GMimeStream *stream = g_mime_stream_substream(file, qMax<qint64>(0, start), written);
    g_object_unref(file);
    return stream;
}

} // namespace MimeWholeSource
