#include "outlook/MailByteSource.h"

#include "FileNameBytes.h"
#include "model/MailFileState.h"
#include "outlook/ExtSMMSG.h"
#include "xFileUtil.h"

#include <cstring>
#include <mutex>

namespace {

// Bytes a reader passes over that are read for the proof of the file: as
// many as a value the item readers read into memory (larger ones they leave
// where they lie).
constexpr qint64 PassedOverBytes = TMapiProperty::LazyValueBytes;

class TFileByteSource : public TMailByteSource
{
public:
    explicit TFileByteSource(std::shared_ptr<TMailFileState> state) : FState(std::move(state)) {}
    qint64 Size() const override { return FState->Size(); }
    qsizetype ReadAt(char *To, qsizetype N, qint64 At) const override
    {
        // The read that shows the file proves it as it goes (ProveRead)
        // when it passes every byte in order, as a TNEF stream is read.
        // What it passes over on the way, no larger than a value it reads
        // itself (a checksum, padding, an attribute of no use to it), is
        // read here for the proof. A larger value left where it lies (an
        // attachment's data), or a read further ahead (a compound file's
        // blocks, read out of order), leaves the proof to a read of its own
        // (KeepProof).
        const qint64 from = FState->ProvenUpTo();
        if (from >= 0 && At > from && At - from <= PassedOverBytes) {
            QByteArray passed(qsizetype(At - from), Qt::Uninitialized);
            if (FState->ReadAt(passed.data(), passed.size(), from) == passed.size())
                FState->ProveRead(from, passed.constData(), passed.size());
        }
        const qsizetype got = FState->ReadAt(To, N, At);
        if (got > 0)
            FState->ProveRead(At, To, got);
        return got;
    }
    QString FailureReason() const override
    {
        const QString change = FState->Change();
        return !change.isEmpty() ? change
                                 : QStringLiteral("The mail file \"%1\" cannot be read").arg(DisplayFileName(FState->Path()));
    }

private:
    std::shared_ptr<TMailFileState> FState;
};

class TMemoryByteSource : public TMailByteSource
{
public:
    TMemoryByteSource(const QByteArray &bytes, std::shared_ptr<const void> owner)
        : FOwner(std::move(owner)), FBytes(bytes)
    {
    }
    qint64 Size() const override { return FBytes.size(); }
    qsizetype ReadAt(char *To, qsizetype N, qint64 At) const override
    {
        if (At < 0 || N < 0)
            return -1;
        const qsizetype n = qsizetype(qBound<qint64>(0, FBytes.size() - At, N));
        if (n > 0)
            std::memcpy(To, FBytes.constData() + At, size_t(n));
        return n;
    }

private:
    std::shared_ptr<const void> FOwner;
    const QByteArray FBytes;
};

class TDeviceByteSource : public TMailByteSource
{
public:
    explicit TDeviceByteSource(std::shared_ptr<QIODevice> device) : FDevice(std::move(device))
    {
        FBase = FDevice->isSequential() ? 0 : FDevice->pos();
    }
    qint64 Size() const override { return qMax<qint64>(0, FDevice->size() - FBase); }
    qsizetype ReadAt(char *To, qsizetype N, qint64 At) const override
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (At < 0 || N < 0 || !FDevice->seek(FBase + At))
            return -1;
        qsizetype got = 0;
        while (got < N) {
            const qint64 r = FDevice->read(To + got, N - got);
            if (r < 0)
                return got > 0 ? got : -1;
            if (r == 0)
                break;
            got += qsizetype(r);
        }
        return got;
    }
    QString FailureReason() const override
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FDevice->errorString();
    }

private:
    std::shared_ptr<QIODevice> FDevice;
    qint64 FBase = 0;
    mutable std::mutex FLock;
};

// Reads a range of a source as a device; the device's position is its own.
class TByteRangeDevice : public QIODevice
{
public:
    TByteRangeDevice(std::shared_ptr<const TMailByteSource> source, qint64 at, qint64 length)
        : FSource(std::move(source)), FAt(at), FLength(length)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FLength; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, FLength - pos());
        if (n <= 0)
            return 0;
        const qsizetype got = FSource->ReadAt(data, qsizetype(n), FAt + pos());
        if (got != n) {
            // The bytes the structure gives are not there (any more).
            setErrorString(FSource->FailureReason());
            return -1;
        }
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<const TMailByteSource> FSource;
    qint64 FAt;
    qint64 FLength;
};

} // namespace

QString TMailByteSource::FailureReason() const
{
    return QStringLiteral("The data cannot be read");
}

std::shared_ptr<TMailByteSource> TMailByteSource::OfFile(std::shared_ptr<TMailFileState> state)
{
    return std::make_shared<TFileByteSource>(std::move(state));
}

std::shared_ptr<TMailByteSource> TMailByteSource::OfBytes(const QByteArray &bytes, std::shared_ptr<const void> owner)
{
    return std::make_shared<TMemoryByteSource>(bytes, std::move(owner));
}

std::shared_ptr<TMailByteSource> TMailByteSource::OfDevice(std::shared_ptr<QIODevice> device)
{
    return std::make_shared<TDeviceByteSource>(std::move(device));
}

bool ReadExactly(const TMailByteSource &Source, char *To, qsizetype N, qint64 At)
{
    return Source.ReadAt(To, N, At) == N;
}

std::unique_ptr<QIODevice> OpenByteRange(std::shared_ptr<const TMailByteSource> Source, qint64 At, qint64 Length)
{
    return std::make_unique<TByteRangeDevice>(std::move(Source), At, Length);
}

QByteArray ReadWholeContent(IPartContent &Content, qint64 MaxBytes)
{
    const qint64 size = Content.Size();
    if (size > MaxBytes)
        throw EFileError(QStringLiteral("The data holds %1 bytes, more than %2 that are read into memory")
                             .arg(size)
                             .arg(MaxBytes));
    const std::unique_ptr<QIODevice> in = Content.Open();
    QByteArray data;
    if (size > 0)
        data.reserve(qsizetype(size));
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in->read(piece.data(), piece.size());
        if (n < 0)
            throw EFileError(in->errorString());
        if (n == 0)
            break;
        if (data.size() + n > MaxBytes)
            throw EFileError(QStringLiteral("The data holds more than %1 bytes that are read into memory").arg(MaxBytes));
        data.append(piece.constData(), qsizetype(n));
    }
    if (size >= 0 && data.size() != size)
        throw EFileError(QStringLiteral("Only %1 of its %2 bytes could be read").arg(data.size()).arg(size));
    return data;
}
