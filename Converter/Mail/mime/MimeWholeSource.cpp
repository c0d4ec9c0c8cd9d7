#include "mime/MimeWholeSource.h"

#include "text/BodyCharset.h"
#include "model/MailFileState.h"
#include "model/MailSource.h"
#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"

// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace MimeWholeSource {

namespace {

// The end of a file that may hold the property list of an EMLX file: a last
// piece holds at least this much when the file does.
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

} // namespace

TPieces::TPieces(std::shared_ptr<TMailFileState> file) : FFile(std::move(file)) {}

bool TPieces::Fail(const QString &why)
{
    if (FError.isEmpty()) {
        const QString change = FFile ? FFile->Change() : QString();
        FError = !change.isEmpty() ? change : why;
    }
    return false;
}

QString TPieces::Error() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FError;
}

char16_t TPieces::Unit(const QByteArray &buf, qsizetype at) const
{
    const auto lo = static_cast<unsigned char>(buf[at + (FUtf16 == 2 ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(buf[at + (FUtf16 == 2 ? 0 : 1)]);
    return char16_t(hi << 8 | lo);
}

qsizetype TPieces::Utf16FieldBoundary(const QByteArray &buf) const
{
    for (qsizetype at = (buf.size() & ~qsizetype(1)) - 4; at >= 0; at -= 2) {
        if (Unit(buf, at) != u'\n')
            continue;
        const char16_t next = Unit(buf, at + 2);
        if (next != u' ' && next != u'\t')
            return at + 2;
    }
    return 0;
}

QByteArray TPieces::MakeUtf16(const QByteArray &bytes, qsizetype size, bool last, bool first) const
{
    // Each piece begins at a code unit and ends after a whole one, never
    // between the halves of a pair or between a CR and its LF, so a piece
    // decodes alone to what the whole text decodes to there.
    QStringDecoder decoder(FUtf16 == 2 ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
    QString text = decoder.decode(QByteArrayView(bytes.constData(), size));
    if (first && !text.isEmpty() && text[0] == QChar(0xFEFF))
        text.remove(0, 1);
    QByteArray made = text.toUtf8();
    qsizetype n = 0;
    for (qsizetype i = 0; i < made.size(); ++i) {
        if (made[i] == '\r' && i + 1 < made.size() && made[i + 1] == '\n')
            continue;
        made[n++] = made[i];
    }
    made.resize(n);
    if (last) {
        // A CR that ends the text is its last line's end, its LF cut off;
        // every line is ended, and no text is one empty line.
        if (made.endsWith('\r'))
            made.back() = '\n';
        else if (!made.endsWith('\n'))
            made.append('\n');
    }
    return made;
}

qsizetype TPieces::Make(QByteArray &bytes, qsizetype size, bool last, bool first)
{
    QByteArray made;
    if (FUtf16 > 0) {
        made = MakeUtf16(bytes, size, last, first);
    } else {
        made = QByteArray(size + 1, Qt::Uninitialized);
        qsizetype n = TMailSource::NormaliseLineEnds(bytes.constData(), size, made.data());
        // Only the file's last line gets an LF that it lacks (its CR made
        // one); a piece of a longer line does not.
        if (!last && size > 0 && bytes[size - 1] != '\n') {
            if (bytes[size - 1] == '\r')
                made[n - 1] = '\r';
            else
                --n;
        }
        made.resize(n);
    }
    qsizetype from = 0;
    if (first) {
        from = MimeSourceStart(made.constData(), made.size());
        FStart = from;
    }
    // The guards a source gets before the parser reads it, on whole fields.
    MailAddress::BoundHeaderFieldsInPlace(made.data() + from, made.size() - from);
    MailCharset::GuardEncodedWordsInPlace(made.data() + from, made.size() - from);
    bytes = std::move(made);
    return bytes.size();
}

bool TPieces::Extend()
{
    if (FAtEnd || !FError.isEmpty())
        return false;
    const qint64 fileSize = FFile ? FFile->Size() : 0;
    if (FUtf16 < 0) {
        // A UTF-16 file is read as the line reader reads it.
        char head[3] = {};
        const qsizetype got = FFile ? FFile->ReadAt(head, qMin<qint64>(3, fileSize), 0) : 0;
        if (got < 0)
            return Fail(QStringLiteral("The mail file cannot be read"));
        FUtf16 = !TMailSource::IsUtf16(head, qMin<qint64>(got, fileSize)) ? 0
                 : head[0] == '\xFE' && head[1] == '\xFF'                ? 2
                                                                           : 1;
    }
    const qint64 left = fileSize - FRawEnd;
    // A last piece holds the whole window in which an EMLX trailer is
    // looked for, so the trailer is cut within one piece.
    qint64 want = left - PieceBytes < TrailerWindow ? left : PieceBytes;
    QByteArray raw;
    qsizetype take = 0;
    for (;;) {
        const qsizetype had = raw.size();
        raw.resize(had + qsizetype(want));
        const qsizetype got = FFile ? FFile->ReadAt(raw.data() + had, want, FRawEnd + had) : -1;
        if (got < 0)
            return Fail(QStringLiteral("The mail file cannot be read"));
        if (got < want)
            return Fail(QStringLiteral("The mail file is shorter than when it was read"));
        const bool atEnd = FRawEnd + raw.size() >= fileSize;
        if (atEnd) {
            take = raw.size();
            break;
        }
        take = FUtf16 > 0 ? Utf16FieldBoundary(raw) : FieldBoundary(raw);
        if (take > 0)
            break;
        if (raw.size() < 4 * PieceBytes) {
            // A longer field: read on.
            want = qMin<qint64>(PieceBytes, fileSize - FRawEnd - raw.size());
            continue;
        }
        if (FUtf16 > 0) {
            take = raw.size() & ~qsizetype(1);
            for (qsizetype at = take - 2; at >= 0; at -= 2) {
                if (Unit(raw, at) == u'\n') {
                    take = at + 2;
                    break;
                }
            }
            // One huge line: cut it after a whole character, never between
            // a CR and its LF.
            while (take >= 2 && (Unit(raw, take - 2) == u'\r' || QChar::isHighSurrogate(Unit(raw, take - 2))))
                take -= 2;
            if (take == 0)
                take = raw.size() & ~qsizetype(1);
            break;
        }
        take = raw.lastIndexOf('\n') + 1;
        if (take == 0) // one huge line: cut it, never between a CR and its LF
            take = raw.endsWith('\r') ? raw.size() - 1 : raw.size();
        break;
    }
    // Hashed as it is read: the read that lists the parts proves the file.
    if (FFile)
        FFile->ProveRead(FRawEnd, raw.constData(), take);
    const bool last = FRawEnd + take >= fileSize;
    TPiece piece;
    piece.Raw = FRawEnd;
    piece.RawSize = take;
    piece.Made = FMadeEnd;
    qsizetype made = Make(raw, take, last, FPieces.empty());
    if (last) {
        // An EMLX file's property list after the message is no part of it.
        made = TMailSource::AppleTrailerCut(raw.constData(), made);
        raw.resize(made);
        FAtEnd = true;
    }
    piece.MadeSize = made;
    // A part's size is counted from the pieces it spans, none read again.
    piece.Base64.Count(raw.constData(), made);
    FPieces.push_back(piece);
    FRawEnd += take;
    FMadeEnd += made;
    FCache = std::move(raw);
    FCached = FPieces.size() - 1;
    return true;
}

bool TPieces::Load(size_t index)
{
    if (FCached == index)
        return true;
    const TPiece &piece = FPieces[index];
    QByteArray raw(qsizetype(piece.RawSize), Qt::Uninitialized);
    const qsizetype got = FFile->ReadAt(raw.data(), raw.size(), piece.Raw);
    if (got < 0)
        return Fail(QStringLiteral("The mail file cannot be read"));
    if (got < raw.size())
        return Fail(QStringLiteral("The mail file is shorter than when it was read"));
    const bool last = index + 1 == FPieces.size() && FAtEnd;
    const qsizetype made = Make(raw, raw.size(), last, index == 0);
    if (made < piece.MadeSize || (!last && made != piece.MadeSize))
        return Fail(QStringLiteral("The mail file changed while it was read"));
    raw.resize(qsizetype(piece.MadeSize));
    FCache = std::move(raw);
    FCached = index;
    return true;
}

qsizetype TPieces::Read(qint64 pos, char *to, qsizetype n)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FError.isEmpty())
        return -1;
    while (pos >= FMadeEnd && !FAtEnd) {
        if (!Extend())
            return -1;
    }
    if (pos >= FMadeEnd || n <= 0)
        return 0;
    // The piece that holds pos: the last whose start is not past it.
    const auto it = std::upper_bound(FPieces.begin(), FPieces.end(), pos,
                                     [](qint64 at, const TPiece &p) { return at < p.Made; });
    const size_t index = size_t(it - FPieces.begin()) - 1;
    if (!Load(index))
        return -1;
    const TPiece &piece = FPieces[index];
    const qsizetype off = qsizetype(pos - piece.Made);
    const qsizetype count = qMin<qsizetype>(n, qsizetype(piece.MadeSize) - off);
    std::memcpy(to, FCache.constData() + off, size_t(count));
    return count;
}

qint64 TPieces::Base64Decoded(qint64 start, qint64 end)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FError.isEmpty())
        return -1;
    while ((end < 0 || end > FMadeEnd) && !FAtEnd) {
        if (!Extend())
            return -1;
    }
    end = end < 0 ? FMadeEnd : qMin(end, FMadeEnd);
    TBase64Count count;
    if (start >= end)
        return 0;
    const auto it = std::upper_bound(FPieces.begin(), FPieces.end(), start,
                                     [](qint64 at, const TPiece &p) { return at < p.Made; });
    for (size_t index = size_t(it - FPieces.begin()) - 1; index < FPieces.size(); ++index) {
        const TPiece &piece = FPieces[index];
        if (piece.Made >= end)
            break;
        const qint64 from = qMax(start, piece.Made), to = qMin(end, piece.Made + piece.MadeSize);
        if (from == piece.Made && to == piece.Made + piece.MadeSize) {
            count.Append(piece.Base64);
            continue;
        }
        if (!Load(index))
            return -1;
        count.Count(FCache.constData() + (from - piece.Made), qsizetype(to - from));
    }
    return count.Decoded();
}

qint64 TPieces::MessageStart()
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (FPieces.empty() && !FAtEnd && !Extend())
        return FError.isEmpty() ? 0 : -1;
    return qMax<qint64>(0, FStart);
}

qint64 TPieces::Length()
{
    std::lock_guard<std::mutex> lock(FMutex);
    while (!FAtEnd) {
        if (!Extend())
            return -1;
    }
    return FMadeEnd;
}

} // namespace MimeWholeSource

// ---------------------------------------------------------------- stream

// The GMime stream over the pieces: positions are those of the made bytes;
// every read goes to the pieces, which are safe to share between threads.
extern "C" {
typedef struct _TarrowindPieceStream
{
    GMimeStream parent_object;
    std::shared_ptr<MimeWholeSource::TPieces> *pieces;
} TarrowindPieceStream;

typedef struct _TarrowindPieceStreamClass
{
    GMimeStreamClass parent_class;
} TarrowindPieceStreamClass;
}

G_DEFINE_TYPE(TarrowindPieceStream, tarrowind_piece_stream, GMIME_TYPE_STREAM)

namespace {

TarrowindPieceStream *PieceStream(GMimeStream *stream)
{
    return reinterpret_cast<TarrowindPieceStream *>(stream);
}

GMimeStream *NewPieceStream(const std::shared_ptr<MimeWholeSource::TPieces> &pieces, gint64 start, gint64 end)
{
    auto *stream = static_cast<TarrowindPieceStream *>(g_object_new(tarrowind_piece_stream_get_type(), nullptr));
    stream->pieces = new std::shared_ptr<MimeWholeSource::TPieces>(pieces);
    g_mime_stream_construct(GMIME_STREAM(stream), start, end);
    return GMIME_STREAM(stream);
}

ssize_t PieceRead(GMimeStream *stream, char *buf, size_t len)
{
    if (stream->bound_end != -1 && stream->position >= stream->bound_end)
        return 0;
    if (stream->bound_end != -1)
        len = size_t(qMin<gint64>(gint64(len), stream->bound_end - stream->position));
    const qsizetype n = (*PieceStream(stream)->pieces)->Read(stream->position, buf, qsizetype(len));
    if (n < 0) {
        errno = EIO;
        return -1;
    }
    stream->position += n;
    return ssize_t(n);
}

ssize_t PieceWrite(GMimeStream *, const char *, size_t)
{
    errno = EBADF;
    return -1;
}

int PieceFlush(GMimeStream *)
{
    return 0;
}

int PieceClose(GMimeStream *)
{
    return 0;
}

gint64 PieceEnd(GMimeStream *stream)
{
    return stream->bound_end != -1 ? stream->bound_end : (*PieceStream(stream)->pieces)->Length();
}

gboolean PieceEos(GMimeStream *stream)
{
    const gint64 end = PieceEnd(stream);
    return end < 0 || stream->position >= end;
}

int PieceReset(GMimeStream *stream)
{
    stream->position = stream->bound_start;
    return 0;
}

gint64 PieceSeek(GMimeStream *stream, gint64 offset, GMimeSeekWhence whence)
{
    gint64 real = offset;
    if (whence == GMIME_STREAM_SEEK_CUR) {
        real = stream->position + offset;
    } else if (whence == GMIME_STREAM_SEEK_END) {
        const gint64 end = PieceEnd(stream);
        if (end < 0)
            return -1;
        real = end + offset;
    }
    if (real < stream->bound_start || (stream->bound_end != -1 && real > stream->bound_end)) {
        errno = EINVAL;
        return -1;
    }
    stream->position = real;
    return real;
}

gint64 PieceTell(GMimeStream *stream)
{
    return stream->position;
}

gint64 PieceLength(GMimeStream *stream)
{
    const gint64 end = PieceEnd(stream);
    return end < 0 ? -1 : end - stream->bound_start;
}

GMimeStream *PieceSubstream(GMimeStream *stream, gint64 start, gint64 end)
{
    return NewPieceStream(*PieceStream(stream)->pieces, start, end);
}

void PieceFinalize(GObject *object)
{
    auto *stream = reinterpret_cast<TarrowindPieceStream *>(object);
    delete stream->pieces;
    stream->pieces = nullptr;
    G_OBJECT_CLASS(tarrowind_piece_stream_parent_class)->finalize(object);
}

} // namespace

static void tarrowind_piece_stream_class_init(TarrowindPieceStreamClass *klass)
{
    GObjectClass *object = G_OBJECT_CLASS(klass);
    GMimeStreamClass *stream = GMIME_STREAM_CLASS(klass);
    object->finalize = PieceFinalize;
    stream->read = PieceRead;
    stream->write = PieceWrite;
    stream->flush = PieceFlush;
    stream->close = PieceClose;
    stream->eos = PieceEos;
    stream->reset = PieceReset;
    stream->seek = PieceSeek;
    stream->tell = PieceTell;
    stream->length = PieceLength;
    stream->substream = PieceSubstream;
}

static void tarrowind_piece_stream_init(TarrowindPieceStream *stream)
{
    stream->pieces = nullptr;
}

namespace MimeWholeSource {

_GMimeStream *Open(const std::shared_ptr<TPieces> &pieces, QString &error)
{
    InitializeMimeLibrary();
    const qint64 start = pieces->MessageStart();
    if (start < 0) {
        error = pieces->Error();
        return nullptr;
    }
    return NewPieceStream(pieces, start, -1);
}

bool PiecesOf(_GMimeStream *stream, std::shared_ptr<TPieces> &pieces, qint64 &start, qint64 &end)
{
    if (!stream || !G_TYPE_CHECK_INSTANCE_TYPE(stream, tarrowind_piece_stream_get_type()))
        return false;
    pieces = *PieceStream(stream)->pieces;
    start = stream->bound_start;
    end = stream->bound_end;
    return true;
}

} // namespace MimeWholeSource
