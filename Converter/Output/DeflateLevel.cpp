#include "DeflateLevel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <libdeflate.h>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <zlib.h>

namespace {

// 0: the caller's own level.
thread_local int ScopeLevel = 0;
// 0: no stream is compressed whole.
thread_local int ScopeWholeLevel = 0;
// Where the innermost scope keeps what it knows of the streams compressed
// whole in it.
thread_local QList<TCompressedPart> *ScopeParts = nullptr;
// Which scope that is, unique in the process: a scope begun where an ended
// one was, or on another thread, has another.
thread_local quint64 ScopeSerial = 0;
std::atomic<quint64> ScopesBegun{0};

int LevelFor(int Asked)
{
    // A stream that asks to store only keeps doing so.
    return ScopeLevel != 0 && Asked != Z_NO_COMPRESSION ? ScopeLevel : Asked;
}

// zlib's own entry, the next one after ours. Never the default lookup: it
// would find ours again and call itself.
template <typename TFunction>
TFunction *ZlibEntry(const char *Name)
{
    return reinterpret_cast<TFunction *>(dlsym(RTLD_NEXT, Name));
}

using TDeflateInit2 = int(z_streamp, int, int, int, int, int, const char *, int);
using TDeflate = int(z_streamp, int);
using TDeflateEnd = int(z_streamp);

TDeflateInit2 *ZlibDeflateInit2()
{
    static TDeflateInit2 *const zlib = ZlibEntry<TDeflateInit2>("deflateInit2_");
    return zlib;
}

TDeflate *ZlibDeflate()
{
    static TDeflate *const zlib = ZlibEntry<TDeflate>("deflate");
    return zlib;
}

TDeflateEnd *ZlibDeflateEnd()
{
    static TDeflateEnd *const zlib = ZlibEntry<TDeflateEnd>("deflateEnd");
    return zlib;
}

// zlib's order of flushes, by which a call that brings no input and no
// stronger flush than the last one is refused.
int FlushRank(int Flush)
{
    return Flush * 2 - (Flush > 4 ? 9 : 0);
}

int Fail(z_streamp Stream, int Error)
{
    Stream->msg = const_cast<char *>(zError(Error));
    return Error;
}

// The processor's large page.
constexpr size_t LargePage = size_t(2) << 20;

// Asks that Size bytes from Address be given in the processor's large pages
// where the system gives them: a part of tens of megabytes touched a page at
// a time faults thousands of times, and in a virtual machine those faults
// cost more than compressing the part. Only for what holds a large page or
// more: each large page is cleared whole when first touched, which for a
// part of a few hundred bytes (a workbook has several) costs more than its
// compression.
void AskLargePages(unsigned char *Address, size_t Size)
{
    madvise(Address, Size, MADV_HUGEPAGE);
}

// Memory for a whole stream's input and output, mapped for the stream. Only
// the pages touched take memory.
unsigned char *MapBuffer(size_t Size)
{
    void *address = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    return static_cast<unsigned char *>(address);
}

void UnmapBuffer(unsigned char *Address, size_t Size)
{
    if (Address)
        munmap(Address, Size);
}

// The mappings of finished streams a thread keeps for its next ones, one
// for input and one for output, while no more than a large page of them was
// touched: a PDF report compresses a stream of tens of KB for every page,
// and a fresh mapping faults on every page it touches and is cleared and
// unmapped again each time.
constexpr size_t KeptOutRoom = LargePage;
struct TKeptMappings
{
    unsigned char *In = nullptr;
    unsigned char *Out = nullptr;
    ~TKeptMappings()
    {
        UnmapBuffer(In, WholeDeflateMaxInput);
        UnmapBuffer(Out, KeptOutRoom);
    }
};
thread_local TKeptMappings KeptMappings;

// WholeDeflateMaxInput bytes for a stream's input.
unsigned char *TakeIn()
{
    return KeptMappings.In ? std::exchange(KeptMappings.In, nullptr) : MapBuffer(WholeDeflateMaxInput);
}

void GiveBackIn(unsigned char *In, size_t Touched, bool Large)
{
    if (In && !Large && Touched <= LargePage && !KeptMappings.In)
        KeptMappings.In = In;
    else
        UnmapBuffer(In, WholeDeflateMaxInput);
}

// At least Size bytes for a stream's output; Room says how many.
unsigned char *TakeOut(size_t Size, size_t &Room)
{
    if (Size > KeptOutRoom) {
        Room = Size;
        return MapBuffer(Size);
    }
    Room = KeptOutRoom;
    return KeptMappings.Out ? std::exchange(KeptMappings.Out, nullptr) : MapBuffer(KeptOutRoom);
}

void GiveBackOut(unsigned char *Out, size_t Room)
{
    if (Out && Room == KeptOutRoom && !KeptMappings.Out)
        KeptMappings.Out = Out;
    else
        UnmapBuffer(Out, Room);
}

// A compressor is several hundred KB of tables that are cleared as it is
// made: a thread keeps the last one given back, for the next stream of that
// level (a PDF report begins a stream for every page and font).
struct TKeptCompressor
{
    libdeflate_compressor *Compressor = nullptr;
    int Level = 0;
    ~TKeptCompressor()
    {
        if (Compressor)
            libdeflate_free_compressor(Compressor);
    }
};
thread_local TKeptCompressor KeptCompressor;

libdeflate_compressor *TakeCompressor(int Level)
{
    if (KeptCompressor.Compressor && KeptCompressor.Level == Level)
        return std::exchange(KeptCompressor.Compressor, nullptr);
    return libdeflate_alloc_compressor(Level);
}

void GiveBackCompressor(libdeflate_compressor *&Compressor, int Level)
{
    if (!Compressor)
        return;
    if (KeptCompressor.Compressor)
        libdeflate_free_compressor(KeptCompressor.Compressor);
    KeptCompressor.Compressor = std::exchange(Compressor, nullptr);
    KeptCompressor.Level = Level;
}

// Its address marks the state of a stream compressed whole. A zlib state
// begins with its stream's address, which is never this one.
const char WholeTag = 0;

// A stream compressed whole: its input kept, then its compressed bytes
// handed out; or, once moved, zlib's stream fed with the input kept first.
struct TWholeStream
{
    const void *const Tag = &WholeTag; // first, where zlib's state has its stream
    libdeflate_compressor *Compressor = nullptr;
    int CompressorLevel = 0;
    bool Wrapped = false; // in zlib's wrapper (header and Adler-32), else raw
    // What zlib is begun with if the stream moves there.
    int ZlibLevel = 0, MemLevel = 0;
    unsigned char *In = nullptr; // WholeDeflateMaxInput bytes mapped
    size_t InSize = 0;
    bool InLarge = false; // In asked for large pages
    unsigned char *Out = nullptr;
    size_t OutRoom = 0, OutSize = 0, OutAt = 0;
    int LastFlush = -2; // zlib's start: any first call has something to do
    bool Started = false, Finished = false;
    bool OnZlib = false;
    size_t InTaken = 0; // of In, by zlib
    z_stream Zlib{};
    // What is learnt of the input as it is kept, for the scope it was begun
    // in.
    QList<TCompressedPart> *Parts = nullptr;
    quint64 PartsSerial = 0;
    uint32_t InCrc = 0;
    TXmlPartCheck InCheck;

    ~TWholeStream()
    {
        GiveBackCompressor(Compressor, CompressorLevel);
        GiveBackIn(In, InSize, InLarge);
        GiveBackOut(Out, OutRoom);
    }
    void DropIn()
    {
        GiveBackIn(In, InSize, InLarge);
        In = nullptr;
        InSize = InTaken = 0;
        InLarge = false;
    }
};

TWholeStream *WholeStreamOf(z_streamp Stream)
{
    if (!Stream || !Stream->state)
        return nullptr;
    auto *whole = reinterpret_cast<TWholeStream *>(Stream->state);
    return whole->Tag == &WholeTag ? whole : nullptr;
}

// A stream begun in a whole scope that libdeflate's raw or zlib-wrapped
// output serves exactly; everything else (other windows, the gzip wrapper,
// strategies, the caller's own allocator, a call zlib would refuse) is
// zlib's.
bool CompressedWhole(z_streamp Stream, int Level, int Method, int WindowBits, int MemLevel, int Strategy,
                     const char *Version, int StreamSize)
{
    return ScopeWholeLevel != 0 && Stream && Version && Version[0] == ZLIB_VERSION[0]
           && StreamSize == int(sizeof(z_stream)) && !Stream->zalloc && !Stream->zfree && Method == Z_DEFLATED
           && (WindowBits == -MAX_WBITS || WindowBits == MAX_WBITS) && MemLevel >= 1 && MemLevel <= MAX_MEM_LEVEL
           && Strategy == Z_DEFAULT_STRATEGY && Level != Z_NO_COMPRESSION && Level >= Z_DEFAULT_COMPRESSION
           && Level <= Z_BEST_COMPRESSION;
}

int BeginWhole(z_streamp Stream, int ZlibLevel, int MemLevel, bool Wrapped)
{
    auto *whole = new (std::nothrow) TWholeStream;
    if (!whole)
        return Z_MEM_ERROR;
    whole->Compressor = TakeCompressor(ScopeWholeLevel);
    whole->CompressorLevel = ScopeWholeLevel;
    if (!whole->Compressor) {
        delete whole;
        return Z_MEM_ERROR;
    }
    whole->ZlibLevel = ZlibLevel;
    whole->MemLevel = MemLevel;
    whole->Wrapped = Wrapped;
    // Only raw streams are parts of a package.
    whole->Parts = Wrapped ? nullptr : ScopeParts;
    whole->PartsSerial = ScopeSerial;
    Stream->state = reinterpret_cast<internal_state *>(whole);
    // As zlib begins a stream (its data type stays unknown here).
    Stream->msg = Z_NULL;
    Stream->total_in = Stream->total_out = 0;
    Stream->data_type = Z_UNKNOWN;
    Stream->adler = adler32(0, Z_NULL, 0);
    return Z_OK;
}

// Takes all of the caller's input into the kept input; false (nothing
// taken) when it would pass the most kept or no memory is left for it.
bool Keep(z_streamp Stream, TWholeStream &Whole)
{
    const size_t n = Stream->avail_in;
    if (n == 0)
        return true;
    if (n > WholeDeflateMaxInput - Whole.InSize)
        return false;
    if (!Whole.In && !(Whole.In = TakeIn()))
        return false;
    if (!Whole.InLarge && Whole.InSize + n > LargePage) {
        AskLargePages(Whole.In, WholeDeflateMaxInput);
        Whole.InLarge = true;
    }
    std::memcpy(Whole.In + Whole.InSize, Stream->next_in, n);
    // Looked at while the piece is at hand.
    Whole.InCrc = libdeflate_crc32(Whole.InCrc, Stream->next_in, n);
    Whole.InCheck.Add(reinterpret_cast<const char *>(Stream->next_in), qint64(n));
    Whole.InSize += n;
    Stream->next_in += n;
    Stream->avail_in = 0;
    Stream->total_in += n;
    return true;
}

void HandOut(z_streamp Stream, TWholeStream &Whole)
{
    const size_t n = std::min(size_t(Stream->avail_out), Whole.OutSize - Whole.OutAt);
    std::memcpy(Stream->next_out, Whole.Out + Whole.OutAt, n);
    Whole.OutAt += n;
    Stream->next_out += n;
    Stream->avail_out -= uInt(n);
    Stream->total_out += n;
}

// Compresses N bytes at In whole, in the stream's wrapper, into Room bytes
// at Out; 0 when they do not fit.
size_t Compress(TWholeStream &Whole, const unsigned char *In, size_t N, unsigned char *Out, size_t Room)
{
    return Whole.Wrapped ? libdeflate_zlib_compress(Whole.Compressor, In, N, Out, Room)
                         : libdeflate_deflate_compress(Whole.Compressor, In, N, Out, Room);
}

// Compresses N bytes at In whole into output memory of the stream's own,
// handed out from its start; false (none kept) when no memory is left.
bool CompressToOut(TWholeStream &Whole, const unsigned char *In, size_t N)
{
    const size_t bound = Whole.Wrapped ? libdeflate_zlib_compress_bound(Whole.Compressor, N)
                                       : libdeflate_deflate_compress_bound(Whole.Compressor, N);
    Whole.Out = TakeOut(bound, Whole.OutRoom);
    if (!Whole.Out)
        return false;
    if (bound > LargePage)
        AskLargePages(Whole.Out, bound);
    Whole.OutSize = Compress(Whole, In, N, Whole.Out, bound);
    Whole.OutAt = 0;
    if (Whole.OutSize == 0) { // the bound is never too small; should it be, the caller goes on without
        GiveBackOut(Whole.Out, Whole.OutRoom);
        Whole.Out = nullptr;
        Whole.OutRoom = 0;
        return false;
    }
    return true;
}

const unsigned char NoInput = 0;

// Compresses the kept input whole; false (the input still kept, zlib to
// take over) when no memory is left for the output.
bool CompressKept(z_streamp Stream, TWholeStream &Whole)
{
    const unsigned char *in = Whole.In ? Whole.In : &NoInput;
    if (!CompressToOut(Whole, in, Whole.InSize))
        return false;
    // Known to the scope it was begun in, while that scope lives here.
    if (Whole.Parts && Whole.PartsSerial == ScopeSerial) {
        TCompressedPart part;
        part.Size = Whole.InSize;
        part.Crc = Whole.InCrc;
        part.WholeXml = Whole.InCheck.Finish();
        part.PackedSize = Whole.OutSize;
        part.PackedCrc = libdeflate_crc32(0, Whole.Out, Whole.OutSize);
        Whole.Parts->append(part);
    }
    if (Whole.Wrapped)
        Stream->adler = libdeflate_adler32(1, in, Whole.InSize);
    Whole.DropIn();
    GiveBackCompressor(Whole.Compressor, Whole.CompressorLevel);
    return true;
}

// A wrapped stream given all of its input in its first call (as a one-call
// compression gives it) is compressed from the caller's input, into the
// caller's output when that has room for any result: nothing is kept.
// False (nothing taken) when no memory is left for the output.
bool CompressGiven(z_streamp Stream, TWholeStream &Whole)
{
    const size_t n = Stream->avail_in;
    const unsigned char *in = n ? Stream->next_in : &NoInput;
    // Into the caller's output when it has zlib's room for any result
    // (libdeflate's own bound is larger, but its output fits there but for
    // data that does not compress); else, or when it does not fit, into
    // memory of its own, handed out from there.
    size_t size = 0;
    const bool direct = Stream->avail_out >= compressBound(uLong(n))
                        && (size = Compress(Whole, in, n, Stream->next_out, Stream->avail_out)) != 0;
    if (!direct && !CompressToOut(Whole, in, n))
        return false;
    Stream->adler = libdeflate_adler32(1, in, n);
    Stream->next_in += n;
    Stream->avail_in = 0;
    Stream->total_in += n;
    GiveBackCompressor(Whole.Compressor, Whole.CompressorLevel);
    if (direct) {
        Stream->next_out += size;
        Stream->avail_out -= uInt(size);
        Stream->total_out += size;
    } else {
        HandOut(Stream, Whole);
    }
    return true;
}

// zlib's step on a moved stream: the kept input first, unflushed, then the
// caller's input with the caller's flush. zlib's own checks answer the call.
int DeflateOnZlib(z_streamp Stream, TWholeStream &Whole, int Flush)
{
    TDeflate *const zlib = ZlibDeflate();
    z_stream &z = Whole.Zlib;
    bool moved = false;
    while (Whole.InTaken < Whole.InSize && Stream->next_out && Stream->avail_out != 0 && Flush >= 0
           && Flush <= Z_BLOCK) {
        const size_t left = Whole.InSize - Whole.InTaken;
        z.next_in = Whole.In + Whole.InTaken;
        z.avail_in = uInt(std::min(left, size_t(UINT_MAX)));
        z.next_out = Stream->next_out;
        z.avail_out = Stream->avail_out;
        const int status = zlib(&z, Z_NO_FLUSH);
        Whole.InTaken += size_t(z.next_in - (Whole.In + Whole.InTaken));
        Stream->total_out += Stream->avail_out - z.avail_out;
        Stream->next_out = z.next_out;
        Stream->avail_out = z.avail_out;
        moved = true;
        if (status != Z_OK)
            return Fail(Stream, status);
    }
    if (Whole.InTaken < Whole.InSize) {
        // No room for output, or a call zlib refuses before taking input.
        if (moved)
            return Z_OK;
        if (Flush < 0 || Flush > Z_BLOCK)
            return Z_STREAM_ERROR;
        return Fail(Stream, Stream->next_out ? Z_BUF_ERROR : Z_STREAM_ERROR);
    }
    if (Whole.In)
        Whole.DropIn();
    z.next_in = Stream->next_in;
    z.avail_in = Stream->avail_in;
    z.next_out = Stream->next_out;
    z.avail_out = Stream->avail_out;
    z.msg = Stream->msg; // zlib sets it only on an error
    int status = zlib(&z, Flush);
    Stream->total_in += Stream->avail_in - z.avail_in;
    Stream->total_out += Stream->avail_out - z.avail_out;
    Stream->next_in = z.next_in;
    Stream->avail_in = z.avail_in;
    Stream->next_out = z.next_out;
    Stream->avail_out = z.avail_out;
    Stream->msg = z.msg;
    Stream->data_type = z.data_type;
    // The kept input made progress in this call, whatever zlib found left.
    if (status == Z_BUF_ERROR && moved) {
        status = Z_OK;
        Stream->msg = Z_NULL;
    }
    return status;
}

int MoveOntoZlib(z_streamp Stream, TWholeStream &Whole, int Flush)
{
    TDeflateInit2 *const init = ZlibDeflateInit2();
    if (!init)
        return Z_STREAM_ERROR;
    const int status = init(&Whole.Zlib, Whole.ZlibLevel, Z_DEFLATED, Whole.Wrapped ? MAX_WBITS : -MAX_WBITS,
                            Whole.MemLevel, Z_DEFAULT_STRATEGY, ZLIB_VERSION, int(sizeof(z_stream)));
    if (status != Z_OK)
        return Fail(Stream, status);
    Whole.OnZlib = true;
    Whole.InTaken = 0;
    GiveBackCompressor(Whole.Compressor, Whole.CompressorLevel);
    return DeflateOnZlib(Stream, Whole, Flush);
}

// zlib's deflate() for a stream compressed whole: the same checks in the
// same order, the same answers.
int DeflateWhole(z_streamp Stream, TWholeStream &Whole, int Flush)
{
    if (Whole.OnZlib)
        return DeflateOnZlib(Stream, Whole, Flush);
    if (Flush > Z_BLOCK || Flush < 0)
        return Z_STREAM_ERROR;
    if (!Stream->next_out || (Stream->avail_in != 0 && !Stream->next_in) || (Whole.Finished && Flush != Z_FINISH))
        return Fail(Stream, Z_STREAM_ERROR);
    if (Stream->avail_out == 0)
        return Fail(Stream, Z_BUF_ERROR);
    const int lastFlush = Whole.LastFlush;
    Whole.LastFlush = Flush;
    if (Whole.OutAt < Whole.OutSize) {
        HandOut(Stream, Whole);
        if (Stream->avail_out == 0) {
            // More to hand out: the next call is not one without work.
            Whole.LastFlush = -1;
            return Z_OK;
        }
    } else if (Stream->avail_in == 0 && FlushRank(Flush) <= FlushRank(lastFlush) && Flush != Z_FINISH) {
        return Fail(Stream, Z_BUF_ERROR);
    }
    if (Whole.Finished)
        return Stream->avail_in != 0 ? Fail(Stream, Z_BUF_ERROR) : Z_STREAM_END;
    Whole.Started = true;
    // A flush within the stream needs the blocks so far written out now.
    if (Flush != Z_NO_FLUSH && Flush != Z_FINISH)
        return MoveOntoZlib(Stream, Whole, Flush);
    if (Whole.Wrapped && Flush == Z_FINISH && Whole.InSize == 0 && CompressGiven(Stream, Whole)) {
        Whole.Finished = true;
        if (Whole.OutAt < Whole.OutSize) {
            Whole.LastFlush = -1;
            return Z_OK;
        }
        return Z_STREAM_END;
    }
    if (!Keep(Stream, Whole))
        return MoveOntoZlib(Stream, Whole, Flush);
    if (Flush == Z_NO_FLUSH)
        return Z_OK;
    if (!CompressKept(Stream, Whole))
        return MoveOntoZlib(Stream, Whole, Flush);
    Whole.Finished = true;
    HandOut(Stream, Whole);
    if (Whole.OutAt < Whole.OutSize) {
        Whole.LastFlush = -1;
        return Z_OK;
    }
    return Z_STREAM_END;
}

} // namespace

TDeflateLevelScope::TDeflateLevelScope(int Level, int WholeLevel)
    : FPrevious(ScopeLevel), FPreviousWhole(ScopeWholeLevel), FPreviousParts(ScopeParts),
      FPreviousSerial(ScopeSerial)
{
    ScopeLevel = Level < 1 ? 1 : Level > 9 ? 9 : Level;
    ScopeWholeLevel = WholeLevel < 1 ? 0 : WholeLevel > 12 ? 12 : WholeLevel;
    ScopeParts = &FParts;
    ScopeSerial = ++ScopesBegun;
}

TDeflateLevelScope::~TDeflateLevelScope()
{
    ScopeLevel = FPrevious;
    ScopeWholeLevel = FPreviousWhole;
    ScopeParts = FPreviousParts;
    ScopeSerial = FPreviousSerial;
}

// zlib's own entry points with the scope's level. zlib's deflateInit_ is
// deflateInit2_ with the default window, memory level and strategy.
extern "C" int deflateInit_(z_streamp strm, int level, const char *version, int stream_size)
{
    return deflateInit2_(strm, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version, stream_size);
}

extern "C" int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                             const char *version, int stream_size)
{
    if (CompressedWhole(strm, level, method, windowBits, memLevel, strategy, version, stream_size))
        return BeginWhole(strm, LevelFor(level), memLevel, windowBits > 0);
    TDeflateInit2 *const zlib = ZlibDeflateInit2();
    if (!zlib)
        return Z_VERSION_ERROR;
    return zlib(strm, LevelFor(level), method, windowBits, memLevel, strategy, version, stream_size);
}

extern "C" int deflate(z_streamp strm, int flush)
{
    if (TWholeStream *whole = WholeStreamOf(strm))
        return DeflateWhole(strm, *whole, flush);
    TDeflate *const zlib = ZlibDeflate();
    return zlib ? zlib(strm, flush) : Z_STREAM_ERROR;
}

extern "C" int deflateEnd(z_streamp strm)
{
    if (TWholeStream *whole = WholeStreamOf(strm)) {
        // zlib's answer for a stream ended after work began and before it
        // finished: some input or output was dropped.
        int status = whole->Started && !whole->Finished ? Z_DATA_ERROR : Z_OK;
        if (whole->OnZlib) {
            TDeflateEnd *const zlib = ZlibDeflateEnd();
            status = zlib ? zlib(&whole->Zlib) : Z_STREAM_ERROR;
        }
        delete whole;
        strm->state = Z_NULL;
        return status;
    }
    TDeflateEnd *const zlib = ZlibDeflateEnd();
    return zlib ? zlib(strm) : Z_STREAM_ERROR;
}

// zlib's CRC-32, answered by libdeflate's: the same value, computed with the
// processor's carry-less multiply at several times zlib's speed. The
// workbook's writer takes it of every part's text, the package check again
// of every part it inflates.
extern "C" uLong crc32_z(uLong crc, const Bytef *buf, z_size_t len)
{
    // zlib's answer without a buffer: the initial value.
    if (!buf)
        return 0;
    return libdeflate_crc32(uint32_t(crc), buf, len);
}

extern "C" uLong crc32(uLong crc, const Bytef *buf, uInt len)
{
    return crc32_z(crc, buf, len);
}
