#pragma once
// The content of a MIME part where it lies in a mail file (MimeWholeSource):
// decoded as it is read, in pieces, never held whole; its size counted from
// the encoded bytes (a base64 part's from its alphabet characters and
// padding, as TBase64Decoder reads them), never by decoding it.
#include "text/MimeBase64.h"
#include "mime/MimeMessage.h"

#include <atomic>
#include <functional>
#include <mutex>

struct _GMimeStream;

// Bytes a part's encoded content is read from: the pieces of a mail file
// (MimeWholeSource) or a parsed source held in memory.
class IEncodedBytes
{
public:
    virtual ~IEncodedBytes() = default;
    // Up to n bytes from pos; 0 at the end, -1 when they cannot be read.
    virtual qsizetype Read(qint64 pos, char *to, qsizetype n) = 0;
    // Why they could not be read.
    virtual QString Error() const = 0;
    // The mail file they come from, as it was read; none for bytes of no
    // file.
    virtual std::shared_ptr<TMailFileState> File() const = 0;
    // Whether they are held in memory (a part's size is then counted where
    // it is asked for: the bytes need no reading).
    virtual bool InMemory() const = 0;
    // The bytes base64 text [start, end) (end -1: to the end) decodes to,
    // when it is known without reading the bytes again; -1 when not.
    virtual qint64 Base64Decoded(qint64 start, qint64 end)
    {
        Q_UNUSED(start);
        Q_UNUSED(end);
        return -1;
    }
};

// The bytes of a parsed part held in memory (the library's own copy of a
// part's content), kept alive by Keep.
class TMemoryEncodedBytes : public IEncodedBytes
{
public:
    TMemoryEncodedBytes(std::shared_ptr<void> keep, const char *data, qint64 size)
        : FKeep(std::move(keep)), FData(data), FSize(size)
    {
    }
    qsizetype Read(qint64 pos, char *to, qsizetype n) override;
    QString Error() const override { return QString(); }
    std::shared_ptr<TMailFileState> File() const override { return nullptr; }
    bool InMemory() const override { return true; }

private:
    std::shared_ptr<void> FKeep;
    const char *FData;
    qint64 FSize;
};

class TMimePlacedContent : public IPartContent, public std::enable_shared_from_this<TMimePlacedContent>
{
public:
    // The encoded bytes [start, end) of the source (end -1: to its end), in
    // the transfer encoding of the MIME library's kind (GMime's
    // GMimeContentEncoding value).
    TMimePlacedContent(std::shared_ptr<IEncodedBytes> bytes, qint64 start, qint64 end, int encoding);

    // Counted on the first call (long for a large part of a file: never on
    // the window's thread), then kept; -1 when the file cannot be read.
    qint64 Size() override;
    // Counted now for bytes held in memory (a pass over them, no decoding).
    qint64 KnownSize() override;
    std::unique_ptr<QIODevice> Open() override;

    // Bytes of the encoded content.
    qint64 EncodedSize() const { return FEnd - FStart; }

private:
    std::shared_ptr<IEncodedBytes> FPieces;
    qint64 FStart, FEnd;
    int FEncoding;
    std::mutex FCounting;
    std::atomic<qint64> FSize{-1};
};

// Base64 text read from a stream of the MIME library (a part's encoded
// content, from its start to its end) decoded in pieces by TBase64Decoder,
// each handed to Sink; false when the stream cannot be read or Sink answers
// false.
bool DecodeBase64Stream(_GMimeStream *Encoded, const std::function<bool(const char *, qsizetype)> &Sink);
// The same for quoted-printable text, by TQuotedPrintableDecoder.
bool DecodeQuotedPrintableStream(_GMimeStream *Encoded, const std::function<bool(const char *, qsizetype)> &Sink);
