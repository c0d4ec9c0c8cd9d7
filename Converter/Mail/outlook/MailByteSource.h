#pragma once
// The bytes an Outlook item or a TNEF stream is read from, read where they
// lie: the mail file as it was shown (through its state's own descriptor),
// bytes held in memory, or a device (an attachment's content).
//
// The readers of those formats take only their structure and small values
// into memory; an attachment's data stays in the source, and its content
// (TByteRangeContent, or a compound file's stream) reads it in pieces each
// time it is handed out. So a source lives as long as any content read from
// it: it is held by shared_ptr, never by the reader that made it (one per
// thread, reused for the next file).
//
// Thread-safe: every member may be called from any thread.
#include "mime/MimeMessage.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class TMailFileState;

class TMailByteSource
{
public:
    virtual ~TMailByteSource() = default;
    // Bytes of the source (of the file when its state was taken).
    virtual qint64 Size() const = 0;
    // Up to N bytes from offset At, fewer only at the end; -1 when they
    // cannot be read.
    virtual qsizetype ReadAt(char *To, qsizetype N, qint64 At) const = 0;
    // Why a read failed or came short: what happened to the mail file since
    // it was read (deleted, cut short, replaced), else a reason of its own.
    virtual QString FailureReason() const;

    // The mail file as its state was taken.
    static std::shared_ptr<TMailByteSource> OfFile(std::shared_ptr<TMailFileState> state);
    // Bytes held in memory (shared, not copied); Owner, when given, is kept
    // as long as the source (the bytes may be a view of what it holds).
    static std::shared_ptr<TMailByteSource> OfBytes(const QByteArray &bytes, std::shared_ptr<const void> owner = {});
    // A device's bytes from its position when given on; the device is held,
    // and read (seek, read) under a lock of the source's own.
    static std::shared_ptr<TMailByteSource> OfDevice(std::shared_ptr<QIODevice> device);
};

// Exactly N bytes at At; false when fewer could be read.
bool ReadExactly(const TMailByteSource &Source, char *To, qsizetype N, qint64 At);

// A device that reads Length bytes at At of a source (read-only, open,
// random access), in the pieces it is asked for. A read that fails or ends
// early fails with the source's reason.
std::unique_ptr<QIODevice> OpenByteRange(std::shared_ptr<const TMailByteSource> Source, qint64 At, qint64 Length);

// The content of Length bytes at At of a source: a value left where it lies.
class TByteRangeContent : public IPartContent
{
public:
    TByteRangeContent(std::shared_ptr<const TMailByteSource> source, qint64 at, qint64 length)
        : FSource(std::move(source)), FAt(at), FLength(length)
    {
    }
    qint64 Size() override { return FLength; }
    std::unique_ptr<QIODevice> Open() override { return OpenByteRange(FSource, FAt, FLength); }

private:
    std::shared_ptr<const TMailByteSource> FSource;
    qint64 FAt;
    qint64 FLength;
};

// The whole of a content read into memory; EFileError with the reason when
// it cannot be read whole, or holds more than MaxBytes.
QByteArray ReadWholeContent(IPartContent &Content, qint64 MaxBytes);
