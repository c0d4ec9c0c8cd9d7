#include "model/MailSource.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARROWIND_AVX2_LINE_ENDS 1
#endif

#include <QBuffer>
#include <QFile>
#include "FileNameBytes.h"
#include "FileReadStop.h"
#include "model/MailFileState.h"
#include <algorithm>
#include <cstring>
#include <glib.h>

namespace {

// Bytes read per call while looking for the end of a line.
constexpr qint64 ChunkSize = 64 * 1024;
// Bytes asked for past the size a file had when it was opened: almost always
// none come, so the buffer is not grown by a whole chunk for every file.
constexpr qint64 ProbeSize = 4 * 1024;

// The LF bytes in [p, end), eight at a time.
qsizetype CountLineEnds(const char *p, const char *end)
{
    constexpr quint64 ones = 0x0101010101010101ULL, lf = ones * '\n', low7 = ones * 0x7F;
    qsizetype count = 0;
    for (; end - p >= 8; p += 8) {
        quint64 x;
        std::memcpy(&x, p, 8);
        x ^= lf; // an LF byte is now 0
        // The high bit of every byte that is not 0, without carries between bytes.
        const quint64 nonZero = ((x & low7) + low7) | x;
        // Each LF leaves a 1 in its byte; the multiplication adds the bytes up
        // in the highest one.
        count += qsizetype((((~nonZero & (ones << 7)) >> 7) * ones) >> 56);
    }
    for (; p < end; ++p)
        count += *p == '\n';
    return count;
}

bool StartsWithCI(const char *p, const char *end, const char *prefix)
{
    const qsizetype n = qsizetype(std::strlen(prefix));
    return end - p >= n && g_ascii_strncasecmp(p, prefix, size_t(n)) == 0;
}

} // namespace

// Allocated from the start, so that Data() is never null.
TMailSource::TMailSource() : FArray(g_byte_array_sized_new(16)) {}

TMailSource::~TMailSource()
{
    g_byte_array_unref(FArray);
}

const char *TMailSource::Data() const
{
    return reinterpret_cast<const char *>(FArray->data);
}

char *TMailSource::MutableData()
{
    return reinterpret_cast<char *>(FArray->data);
}

qsizetype TMailSource::Size() const
{
    return qsizetype(FArray->len);
}

QByteArray TMailSource::Bytes() const
{
    return QByteArray::fromRawData(Data(), Size());
}

std::shared_ptr<TMailSource> TMailSource::FromBytes(const QByteArray &bytes)
{
    std::shared_ptr<TMailSource> source(new TMailSource());
    g_byte_array_append(source->FArray, reinterpret_cast<const guint8 *>(bytes.constData()), guint(bytes.size()));
    return source;
}

void TMailSource::Reserve(qint64 n)
{
    if (n <= qint64(FArray->len))
        return;
    const guint len = FArray->len;
    g_byte_array_set_size(FArray, guint(qMin(n, MaxBytes + ProbeSize)));
    g_byte_array_set_size(FArray, len);
}

qint64 TMailSource::ReadMore(qint64 n)
{
    const qint64 room = qMin<qint64>(n, MaxBytes - Size());
    if (!FFile || room <= 0)
        return 0;
    if (FileReadsStopped())
        throw EFileReadError(QStringLiteral("Reading stopped"));
    const guint old = FArray->len;
    g_byte_array_set_size(FArray, old + guint(room));
    const qint64 at = FFile->pos();
    const qint64 got = FFile->read(reinterpret_cast<char *>(FArray->data) + old, room);
    if (got < 0) {
        g_byte_array_set_size(FArray, old);
        throw EFileReadError(QStringLiteral("Cannot read stream"));
    }
    // The file shown is proven by this read, its bytes hashed while they
    // are at hand (before their line ends are changed in place).
    if (FFileState)
        FFileState->ProveRead(at, reinterpret_cast<const char *>(FArray->data) + old, got);
    g_byte_array_set_size(FArray, old + guint(got));
    return got;
}

bool TMailSource::ReadOnToLineEnd()
{
    const qsizetype n = Size();
    if (n == 0)
        return true;
    // The last line: a boundary line is short, so only its last bytes tell.
    const qsizetype from = qMax<qsizetype>(0, n - qsizetype(LineEndLookBack));
    const char *data = Data();
    qsizetype lineStart = n;
    while (lineStart > from && data[lineStart - 1] != '\n')
        --lineStart;
    const bool boundaryLike = (lineStart > from || from == 0) && n - lineStart >= 2 && data[lineStart] == '-'
                              && data[lineStart + 1] == '-';
    if (data[n - 1] != '\r' && !boundaryLike)
        return true;
    // Byte by byte up to its line end (an LF; a CR with something else
    // after it ends no line), and no further than a boundary line can go.
    for (qint64 extra = 0; extra < LineEndLookBack; ++extra) {
        const char last = Data()[Size() - 1];
        if (last == '\n')
            return true;
        // A line that is no boundary line needs only the byte after its CR.
        if (!boundaryLike && extra > 0)
            return true;
        if (ReadMore(1) <= 0)
            return !FFile->atEnd();
    }
    return true;
}

std::shared_ptr<TMailSource> TMailSource::ReadFile(const QString &fileName, int maxLines, qint64 maxBytes,
                                                   bool keepState, bool proveRead)
{
    std::shared_ptr<TMailSource> source(new TMailSource());
    source->FFileName = fileName;
    // Read straight into the buffer, without the device's own buffer; the
    // name goes to the system by its own bytes.
    QString error;
    std::unique_ptr<QFile> file = OpenFileForReading(fileName, &error, QIODevice::Unbuffered);
    if (!file)
        throw EFileReadError(QStringLiteral("Cannot open file \"%1\". %2").arg(DisplayFileName(fileName), error));
    // Taken of the descriptor that reads the bytes: the file shown is the
    // file whose state is kept.
    if (keepState)
        source->FFileState = TMailFileState::Take(fileName, file->handle());
    if (source->FFileState && proveRead)
        source->FFileState->ProveAsItIsRead();
    source->FFile = std::move(file);
    source->Read(maxLines, maxBytes);
    return source;
}

std::shared_ptr<TMailFileState> TMailSource::TakeFileState()
{
    if (!FFileState) {
        if (auto *file = dynamic_cast<QFile *>(FFile.get()))
            FFileState = TMailFileState::Take(FFileName, file->handle());
    }
    return FFileState;
}

std::shared_ptr<TMailSource> TMailSource::ReadBytes(const QByteArray &bytes, int maxLines, qint64 maxBytes)
{
    std::shared_ptr<TMailSource> source(new TMailSource());
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    source->FFile = std::move(buffer);
    source->Read(maxLines, maxBytes);
    return source;
}

std::shared_ptr<TMailSource> TMailSource::Again(int maxLines, qint64 maxBytes)
{
    if (FComplete || !FFile)
        return FromBytes(Bytes());
    std::shared_ptr<TMailSource> again(new TMailSource());
    again->FFileName = FFileName;
    again->FFileState = FFileState;
    again->FFile = std::move(FFile);
    if (!again->FFile->seek(0))
        throw EFileReadError(QStringLiteral("Cannot read stream"));
    again->Read(maxLines, maxBytes);
    return again;
}

void TMailSource::Read(int maxLines, qint64 maxBytes)
{
    TMailSource *source = this;
    const qint64 limit = qMin(maxBytes, MaxBytes);
    const qint64 fileSize = source->FFile->size();
    // The buffer gets the room of what is read first at once (a small file
    // in one read), not grown piece by piece.
    source->Reserve(qMin(fileSize, maxLines < 1 ? limit : qMin(limit, ChunkSize)) + ProbeSize);
    // What to ask for next: what the file held when it was opened, in
    // pieces of `piece`, then a probe for bytes written since.
    auto next = [&](qint64 piece) {
        const qint64 left = fileSize - source->Size();
        return qMin(left > 0 ? qMin(piece, left) : ProbeSize, limit - source->Size());
    };
    source->FComplete = false;
    if (maxLines < 1) {
        // One read of the whole file (a file that grows meanwhile is read on).
        qint64 got = source->ReadMore(next(limit));
        while (source->Size() < limit && got > 0)
            got = source->ReadMore(next(limit));
        // A read that stopped at a smaller limit than the whole-source cap
        // (a format probe) leaves the rest for ReadRest; at the cap the
        // source is cut there, as the line reader cuts it.
        source->FComplete = got <= 0 || source->Size() >= MaxBytes || source->FFile->atEnd();
        if (!source->FComplete)
            source->FComplete = !source->ReadOnToLineEnd();
    } else {
        // Up to the end of line maxLines: read in chunks and count line ends.
        int lines = 0;
        qsizetype scanned = 0;
        for (;;) {
            const qint64 got = source->ReadMore(next(ChunkSize));
            const char *data = source->Data();
            const qsizetype n = source->Size();
            // Counted in one sweep; only the chunk that holds the last line
            // end is walked line by line.
            const qsizetype ends = ::CountLineEnds(data + scanned, data + n);
            if (lines + ends < maxLines) {
                lines += int(ends);
                scanned = n;
            }
            while (scanned < n) {
                const void *lf = std::memchr(data + scanned, '\n', size_t(n - scanned));
                if (!lf) {
                    scanned = n;
                    break;
                }
                scanned = static_cast<const char *>(lf) - data + 1;
                if (++lines >= maxLines)
                    break;
            }
            if (lines >= maxLines) {
                // Whether anything follows the cut decides whether the file was read whole.
                const bool more = scanned < n || !source->FFile->atEnd();
                g_byte_array_set_size(source->FArray, guint(scanned));
                source->FComplete = !more;
                break;
            }
            if (got <= 0 || source->Size() >= limit) {
                source->FComplete = got <= 0;
                break;
            }
        }
    }
    if (source->FComplete)
        source->FFile.reset();
}

void TMailSource::CutAt(qsizetype size)
{
    if (size < Size())
        g_byte_array_set_size(FArray, guint(size));
    FComplete = true;
    FFile.reset();
}

void TMailSource::ReadRest(qint64 maxBytes)
{
    if (FComplete || !FFile)
        return;
    // Bytes cut after the last counted line were read already: read from
    // where the held bytes end.
    FFile->seek(Size());
    const qint64 size = qMin(FFile->size(), maxBytes);
    if (size > Size())
        ReadMore(size - Size());
    while (Size() < maxBytes && ReadMore(qMin(ProbeSize, maxBytes - Size())) > 0) {
    }
    // Cut below the cap with more to come: the rest stays unread.
    if (maxBytes < MaxBytes && Size() >= maxBytes && !FFile->atEnd() && ReadOnToLineEnd())
        return;
    FComplete = true;
    FFile.reset();
}

void TMailSource::NormaliseLineEnds()
{
    const qsizetype n = Size();
    if (n == 0 || Data()[n - 1] != '\n') // room for the line end of the last line
        g_byte_array_set_size(FArray, guint(n + 1));
    g_byte_array_set_size(FArray, guint(NormaliseLineEnds(MutableData(), n)));
}

qsizetype TMailSource::NormaliseLineEnds(char *buf, qsizetype n)
{
    return NormaliseLineEnds(buf, n, buf);
}

namespace {

// One step past the CR At bytes after Read: the bytes before it are written;
// the CR stays unless LF follows.
inline void StepPastCr(const char *In, qsizetype N, qsizetype At, qsizetype &Read, qsizetype &Write)
{
    const bool dropped = Read + At + 1 < N && In[Read + At + 1] == '\n';
    Write += At + (dropped ? 0 : 1);
    Read += At + 1;
}

#ifdef TARROWIND_AVX2_LINE_ENDS
// The CRs of 64 bytes, one bit each.
__attribute__((target("avx2"), always_inline)) inline quint64 CrMask(__m256i low, __m256i high, __m256i cr)
{
    return quint64(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr))))
           | quint64(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)))) << 32;
}

// The stretch of NormaliseLineEndsApart that 64 bytes at a time can do, on
// processors with AVX2: the bytes are copied whole and looked at for a CR,
// one step more for each CR found. A line of base64 data (78 bytes with its
// CR LF) takes two steps instead of six. Answers through read and write as
// the loop below goes on from them.
__attribute__((target("avx2"))) void LineEndsApartWide(const char *in, qsizetype n, char *buf, qsizetype &read,
                                                       qsizetype &write)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    qsizetype r = read, w = write;
    // Writes never pass the read position, so the last store ends by n.
    while (r + 64 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + r));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + r + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(buf + w), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(buf + w + 32), b);
        const quint64 mask = CrMask(a, b, cr);
        if (mask == 0) {
            r += 64;
            w += 64;
            continue;
        }
        StepPastCr(in, n, qsizetype(__builtin_ctzll(mask)), r, w);
    }
    _mm256_zeroupper();
    read = r;
    write = w;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The same into a buffer apart from the bytes, without the line end a last
// line without one gets: sixteen bytes (64 with AVX2) are looked at and
// copied at once, one step more for each CR in them (every line of most
// mails ends with CR LF). Answers the bytes written.
qsizetype LineEndsApart(const char *in, qsizetype n, char *buf)
{
    qsizetype read = 0, write = 0;
#ifdef TARROWIND_AVX2_LINE_ENDS
    if (HasAvx2())
        LineEndsApartWide(in, n, buf, read, write);
#endif
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    // Writes never pass the read position, so the last store ends by n.
    while (read + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + read));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + write), v);
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (mask == 0) {
            read += 16;
            write += 16;
            continue;
        }
        StepPastCr(in, n, qsizetype(__builtin_ctz(mask)), read, write);
    }
#endif
    for (; read < n; ++read) {
        if (in[read] == '\r' && read + 1 < n && in[read + 1] == '\n')
            continue;
        buf[write++] = in[read];
    }
    return write;
}

// The line end of a last line without one. A CR that ends the bytes is
// the line end whose LF a cut took (a download cut off, a bound placed
// between them): it is that line's end, as a CR LF is. Kept as a CR, the
// parser would take the last line for one that ends in CR LF and cut the
// last part's text by one byte more.
qsizetype EndLastLine(char *buf, qsizetype write)
{
    if (write > 0 && buf[write - 1] == '\r')
        buf[write - 1] = '\n';
    else if (write == 0 || buf[write - 1] != '\n')
        buf[write++] = '\n';
    return write;
}

qsizetype NormaliseLineEndsApart(const char *in, qsizetype n, char *buf)
{
    return EndLastLine(buf, LineEndsApart(in, n, buf));
}

} // namespace

void TLineEndsWriter::Append(const char *from, qsizetype size)
{
    if (size == 0)
        return;
    if (FPendingCr) {
        // A CR that ended the piece before stays unless this one begins with LF.
        if (from[0] != '\n')
            FTo[FWritten++] = '\r';
        FPendingCr = false;
    }
    if (from[size - 1] == '\r') {
        FPendingCr = true;
        --size;
    }
    FWritten += LineEndsApart(from, size, FTo + FWritten);
}

qsizetype TLineEndsWriter::Finish()
{
    // A CR that ends the bytes ends their last line (EndLastLine).
    if (FPendingCr)
        FTo[FWritten++] = '\n';
    FPendingCr = false;
    FWritten = EndLastLine(FTo, FWritten);
    return FWritten;
}

qsizetype TMailSource::NormaliseLineEnds(const char *in, qsizetype n, char *buf)
{
    if (n == 0) {
        buf[0] = '\n';
        return 1;
    }
    if (in + n <= buf || buf + n + 1 <= in)
        return NormaliseLineEndsApart(in, n, buf);
    const bool hasCr = std::memchr(in, '\r', size_t(n)) != nullptr;
    const bool endsWithLf = in[n - 1] == '\n';
    if (!hasCr && endsWithLf) {
        if (in != buf)
            std::memcpy(buf, in, size_t(n));
        return n;
    }
    // Written never ahead of what is read, so in and buf may be one buffer.
    qsizetype read = 0, write = 0;
    while (read < n) {
        const void *found = std::memchr(in + read, '\n', size_t(n - read));
        const qsizetype lf = found ? static_cast<const char *>(found) - in : n;
        // A CR that ends the bytes ends their last line (EndLastLine).
        qsizetype end = lf;
        if (end > read && in[end - 1] == '\r')
            --end;
        if (buf + write != in + read)
            std::memmove(buf + write, in + read, size_t(end - read));
        write += end - read;
        buf[write++] = '\n';
        read = lf + 1;
    }
    return write;
}

void TMailSource::RemoveAppleTrailer()
{
    g_byte_array_set_size(FArray, guint(AppleTrailerCut(Data(), Size())));
}

qsizetype TMailSource::AppleTrailerCut(const char *data, qsizetype n)
{
    // Line starts, from the end: the last line that is not blank.
    auto lineStart = [data](qsizetype pos) {
        while (pos > 0 && data[pos - 1] != '\n')
            --pos;
        return pos;
    };
    auto isBlank = [data](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (!std::strchr(" \t\n\v\f\r", data[i]) || data[i] == 0)
                return false;
        return true;
    };
    qsizetype end = n;
    if (end > 0 && data[end - 1] == '\n')
        --end;
    qsizetype start = lineStart(end);
    while (start > 0 && isBlank(start, end)) {
        end = start - 1;
        start = lineStart(end);
    }
    if (isBlank(start, end) || !StartsWithCI(data + start, data + end, "</plist>"))
        return n;
    // Backwards to the line that opens the list; two lines before it go too.
    for (qsizetype p = start;;) {
        const qsizetype lineEnd = [&] {
            const void *lf = std::memchr(data + p, '\n', size_t(n - p));
            return lf ? static_cast<const char *>(lf) - data : n;
        }();
        if (StartsWithCI(data + p, data + lineEnd, "<plist ")) {
            qsizetype cut = p;
            int before = 0;
            while (before < 2 && cut > 0) {
                cut = lineStart(cut - 1);
                ++before;
            }
            return before == 2 ? cut : n;
        }
        if (p == 0)
            return n;
        p = lineStart(p - 1);
    }
}

qsizetype TMailSource::CountLineEnds(const char *data, qsizetype size)
{
    return ::CountLineEnds(data, data + size);
}

bool TMailSource::IsUtf16() const
{
    return IsUtf16(Data(), Size());
}

bool TMailSource::IsUtf16(const char *data, qsizetype n)
{
    if (n <= 2)
        return false;
    const unsigned char b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
    return b1 == 0 || (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE);
}
