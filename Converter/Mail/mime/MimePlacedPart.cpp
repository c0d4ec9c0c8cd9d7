/*
 * Gives out the decoded content of a MIME part piece by piece, so that neither its encoded nor its
 * decoded form is held whole. A content object knows a byte range and its encoding, and makes a
 * new read-only device for each opening; the device pulls encoded pieces, decodes them and hands
 * them out on demand. The decoded size is kept once known and is otherwise counted in the cheapest
 * way the encoding allows. Two further functions do the same decoding for a library stream,
 * pushing each decoded piece to a callback.
 */
#include "mime/MimePlacedPart.h"

#include "model/MailFileState.h"
#include "text/MimeBase64.h"
#include "text/MimeQuotedPrintable.h"
#include "xFileUtil.h"

#include <QIODevice>

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <cstring>

namespace {

// Encoded bytes decoded at a time.
constexpr qsizetype ChunkBytes = qsizetype(1) << 20;

// The decoded content of placed bytes, made as it is read.
class TPlacedDevice : public QIODevice
{
public:
    // An end of -1 means that the range runs to wherever the bytes end. Unbuffered mode makes
    // QIODevice pass reads straight to readData, so FPos keeps step with the device's own
    // position.
    TPlacedDevice(std::shared_ptr<TMimePlacedContent> content, std::shared_ptr<IEncodedBytes> pieces,
                  qint64 start, qint64 end, int encoding)
        : FContent(std::move(content)), FPieces(std::move(pieces)), FStart(start), FEnd(end),
          FEncoding(GMimeContentEncoding(encoding))
    {
        Restart();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~TPlacedDevice() override
    {
        if (FFilter)
            g_object_unref(FFilter);
    }

    bool isSequential() const override { return false; }
    // Counted from the encoded bytes when first asked (not decoded).
    qint64 size() const override { return FContent->Size(); }

    // Encoded text has no direct way from a decoded offset to an encoded one, so the bytes in
    // between are decoded and thrown away. A step back therefore costs a decoding from the part's
    // start. A position past the decoded end answers false.
    bool seek(qint64 pos) override
    {
        if (pos < 0)
            return false;
        // Backwards, the decoding starts again; forwards, it reads on.
        if (pos < FPos)
            Restart();
        char skip[64 * 1024];
        // Each request is capped by the distance left, so the loop stops exactly at pos: from 10
        // to 70000 it skips 65536 bytes, then 4454.
        while (FPos < pos) {
            const qint64 n = Produce(skip, qMin<qint64>(sizeof skip, pos - FPos));
            if (n <= 0)
                return false;
        }
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override { return Produce(data, maxSize); }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Also sets up the first pass, called by the constructor. The decoders are replaced, not just
    // rewound, because they may hold a group or escape cut by the last piece.
    void Restart()
    {
        FRead = FStart;
        FPos = 0;
        FOut.clear();
        FOutAt = 0;
        FDone = false;
        FFailed = false;
        FBase64 = TBase64Decoder();
        FQuoted = TQuotedPrintableDecoder();
        if (FFilter)
            g_object_unref(FFilter);
        FFilter = nullptr;
        if (FEncoding == GMIME_CONTENT_ENCODING_UUENCODE)
            FFilter = g_mime_filter_basic_new(FEncoding, FALSE);
    }

    // Decodes the next piece of encoded bytes into FOut; false at the end
    // or on a failure (errorString says which).
    bool Fill()
    {
        if (FDone || FFailed)
            return false;
        const qint64 end = FEnd;
        // A small part takes no more room than it needs.
        QByteArray in(end < 0 ? ChunkBytes : qMin<qint64>(ChunkBytes, end - FRead), Qt::Uninitialized);
        qsizetype got = 0;
        // A read may return fewer bytes than asked, for example at the border of two pieces of a
        // file, so only 0 is taken as the end.
        while (got < in.size() && (end < 0 || FRead + got < end)) {
            const qsizetype want = end < 0 ? in.size() - got : qsizetype(qMin<qint64>(in.size() - got, end - FRead - got));
            const qsizetype n = FPieces->Read(FRead + got, in.data() + got, want);
            if (n < 0) {
                setErrorString(FPieces->Error());
                FFailed = true;
                return false;
            }
            if (n == 0)
                break;
            got += n;
        }
        // With an end, the piece that reaches it is the last: for 1.5 MiB the first fill takes 1
        // MiB and the second, of 512 KiB, is last. Without one, only a short fill tells; if the
        // bytes stop exactly at a full chunk, the next fill gets 0 and is the last.
        const bool last = got < in.size() || (end >= 0 && FRead + got >= end);
        if (end >= 0 && FRead + got < end && got < in.size()) {
            // The made bytes end before the part does.
            setErrorString(QStringLiteral("The mail file is shorter than when it was read"));
            FFailed = true;
            return false;
        }
        FRead += got;
        FOutAt = 0;
        if (FEncoding == GMIME_CONTENT_ENCODING_BASE64) {
            // A group cut by the piece's end is held to the next piece.
            FOut.resize(TBase64Decoder::MaxDecoded(got));
            qsizetype n = FBase64.Decode(in.constData(), got, FOut.data());
            if (last)
                n += FBase64.Finish(FOut.data() + n);
            FOut.resize(n);
        } else if (FEncoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
            FOut.resize(FQuoted.MaxDecoded(got));
            FOut.resize(FQuoted.Decode(in.constData(), got, FOut.data()));
            if (last)
                FQuoted.Finish();
        } else if (FFilter) {
            char *out = nullptr;
            size_t outLen = 0, outPre = 0;
            if (last)
                g_mime_filter_complete(FFilter, in.data(), size_t(got), 0, &out, &outLen, &outPre);
            else
                g_mime_filter_filter(FFilter, in.data(), size_t(got), 0, &out, &outLen, &outPre);
            // Copied, since the filter's output lies in memory that is not the caller's and is
            // valid only until the filter's next use.
            FOut = QByteArray(out, qsizetype(outLen));
        } else {
            FOut = in.left(got);
        }
        if (last)
            FDone = true;
        return true;
    }

    // Fills the request across as many pieces as it needs, so a short count means the end or a
    // failure. Bytes decoded before a failure are still handed out; FFailed stays set, so the next
    // call answers -1.
    qint64 Produce(char *data, qint64 maxSize)
    {
        qint64 written = 0;
        while (written < maxSize) {
            if (FOutAt >= FOut.size()) {
                FOut.clear();
                FOutAt = 0;
                if (!Fill()) {
                    if (FFailed && written == 0)
                        return -1;
                    break;
                }
                // A piece may decode to nothing, such as one of line ends alone, so FOut is looked
                // at again before any copy.
                continue;
            }
            const qint64 n = qMin<qint64>(maxSize - written, FOut.size() - FOutAt);
            std::memcpy(data + written, FOut.constData() + FOutAt, size_t(n));
            FOutAt += qsizetype(n);
            written += n;
        }
        FPos += written;
        return written;
    }

    std::shared_ptr<TMimePlacedContent> FContent;
    std::shared_ptr<IEncodedBytes> FPieces;
    qint64 FStart, FEnd;
    GMimeContentEncoding FEncoding;
    qint64 FRead = 0;  // the next encoded byte
    qint64 FPos = 0;   // decoded bytes handed out
    QByteArray FOut;   // decoded, not handed out yet from FOutAt
    qsizetype FOutAt = 0;
    bool FDone = false;
    bool FFailed = false;
    TBase64Decoder FBase64;
    TQuotedPrintableDecoder FQuoted;
    GMimeFilter *FFilter = nullptr;
};

} // namespace

// Encodings that leave the bytes as they are have their size at once when the end is known: a
// range from 100 to 350 holds 250 bytes.
TMimePlacedContent::TMimePlacedContent(std::shared_ptr<IEncodedBytes> bytes, qint64 start, qint64 end,
                                       int encoding)
    : FPieces(std::move(bytes)), FStart(start), FEnd(end < 0 ? -1 : end), FEncoding(encoding)
{
    if (FEncoding != GMIME_CONTENT_ENCODING_BASE64 && FEncoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
        && FEncoding != GMIME_CONTENT_ENCODING_UUENCODE && FEnd >= 0)
        FSize = FEnd - FStart;
}

qsizetype TMemoryEncodedBytes::Read(qint64 pos, char *to, qsizetype n)
{
    if (pos < 0 || pos >= FSize || n <= 0)
        return 0;
    const qsizetype count = qsizetype(qMin<qint64>(n, FSize - pos));
    std::memcpy(to, FData + pos, size_t(count));
    return count;
}

// Never reads a file: for file bytes not counted yet it answers -1. It takes no lock, so it does
// not wait for a count running in another thread.
qint64 TMimePlacedContent::KnownSize()
{
    if (const qint64 known = FSize.load(); known >= 0 || !FPieces->InMemory())
        return known;
    return Size();
}

// Looks at FSize again under the lock, so that threads asking together count once. A failed count
// is not stored, and a later call tries again.
qint64 TMimePlacedContent::Size()
{
    if (const qint64 known = FSize.load(); known >= 0)
        return known;
    std::lock_guard<std::mutex> lock(FCounting);
    if (const qint64 known = FSize.load(); known >= 0)
        return known;
    // Counted, where the bytes know it, as they were read for the parse:
    // the part is not read again for its size.
    qint64 size = FEncoding == GMIME_CONTENT_ENCODING_BASE64 ? FPieces->Base64Decoded(FStart, FEnd) : -1;
    if (size >= 0) {
        // Known already.
    } else if (FEncoding == GMIME_CONTENT_ENCODING_BASE64) {
        // The encoded bytes are read, not decoded.
        TBase64Count count;
        QByteArray in(FEnd < 0 ? ChunkBytes : qMin<qint64>(ChunkBytes, FEnd - FStart), Qt::Uninitialized);
        for (qint64 at = FStart; FEnd < 0 || at < FEnd;) {
            const qsizetype want = FEnd < 0 ? in.size() : qsizetype(qMin<qint64>(in.size(), FEnd - at));
            const qsizetype n = FPieces->Read(at, in.data(), want);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            count.Count(in.constData(), n);
            at += n;
        }
        size = count.Decoded();
    } else {
        // Quoted-printable and uuencoding tell their size only decoded.
        size = 0;
        const std::unique_ptr<QIODevice> in = Open();
        QByteArray buf(ChunkBytes, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in->read(buf.data(), buf.size());
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            size += n;
        }
    }
    FSize.store(size);
    return size;
}

// Refuses with an exception when the bytes have already failed or their file has changed. The
// object must be owned by a shared_ptr, as shared_from_this needs one; the device then keeps it
// and the bytes alive.
std::unique_ptr<QIODevice> TMimePlacedContent::Open()
{
    QString error = FPieces->Error();
    if (error.isEmpty() && FPieces->File())
        error = FPieces->File()->Change();
    if (!error.isEmpty())
        throw EInOutError(QStringLiteral("The attachment cannot be read"), QString(), error);
    return std::make_unique<TPlacedDevice>(shared_from_this(), FPieces, FStart, FEnd, FEncoding);
}

bool DecodeQuotedPrintableStream(GMimeStream *Encoded, const std::function<bool(const char *, qsizetype)> &Sink)
{
    if (!Encoded)
        return true;
    TQuotedPrintableDecoder decoder;
    QByteArray in(64 * 1024, Qt::Uninitialized);
    QByteArray out(decoder.MaxDecoded(in.size()) + 64, Qt::Uninitialized);
    // Reads from the stream's start wherever it stood before; its position is not put back
    // afterwards.
    g_mime_stream_reset(Encoded);
    for (;;) {
        const ssize_t n = g_mime_stream_read(Encoded, in.data(), size_t(in.size()));
        if (n < 0)
            return false;
        if (n == 0) {
            decoder.Finish();
            return true;
        }
        if (out.size() < decoder.MaxDecoded(qsizetype(n)))
            out.resize(decoder.MaxDecoded(qsizetype(n)));
        const qsizetype made = decoder.Decode(in.constData(), qsizetype(n), out.data());
        if (made > 0 && !Sink(out.constData(), made))
            return false;
    }
}

// No stream counts as empty content: true, with Sink never called.
bool DecodeBase64Stream(GMimeStream *Encoded, const std::function<bool(const char *, qsizetype)> &Sink)
{
    if (!Encoded)
        return true;
    TBase64Decoder decoder;
    QByteArray in(64 * 1024, Qt::Uninitialized);
    QByteArray out(TBase64Decoder::MaxDecoded(in.size()), Qt::Uninitialized);
    g_mime_stream_reset(Encoded);
    for (;;) {
        const ssize_t n = g_mime_stream_read(Encoded, in.data(), size_t(in.size()));
        if (n < 0)
            return false;
        // At the end of the stream, Finish may still give bytes from a group held back, so they go
        // to Sink before the function returns.
        qsizetype made = n > 0 ? decoder.Decode(in.constData(), qsizetype(n), out.data()) : decoder.Finish(out.data());
        if (made > 0 && !Sink(out.constData(), made))
            return false;
        if (n == 0)
            return true;
    }
}
