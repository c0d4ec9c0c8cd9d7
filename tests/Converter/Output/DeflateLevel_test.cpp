#include "DeflateLevel.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iterator>
#include <libdeflate.h>
#include <random>
#include <string_view>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

// The level field of the zlib header of a stream begun at Asked: 0 for
// levels 0 and 1, 1 for 2 to 5, 2 for 6 (the default), 3 for 7 to 9.
int HeaderLevel(int Asked)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Asked), Z_OK);
    const QByteArray input(4096, 'a');
    QByteArray output(8192, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    deflateEnd(&stream);
    return (uchar(output[1]) >> 6) & 3;
}

} // namespace

TEST(DeflateLevel, StreamsBegunInTheScopeTakeItsLevelOnThatThreadOnly)
{
    EXPECT_EQ(HeaderLevel(Z_DEFAULT_COMPRESSION), 2);
    {
        const TDeflateLevelScope scope(1);
        EXPECT_EQ(HeaderLevel(Z_DEFAULT_COMPRESSION), 0);
        EXPECT_EQ(HeaderLevel(9), 0);
        {
            const TDeflateLevelScope inner(3);
            EXPECT_EQ(HeaderLevel(Z_DEFAULT_COMPRESSION), 1);
        }
        // The outer scope again.
        EXPECT_EQ(HeaderLevel(6), 0);
        // Another thread keeps the level it asks for.
        int other = -1;
        std::thread([&other] { other = HeaderLevel(Z_DEFAULT_COMPRESSION); }).join();
        EXPECT_EQ(other, 2);
        // A stream that only stores keeps storing.
        z_stream stream{};
        ASSERT_EQ(deflateInit(&stream, Z_NO_COMPRESSION), Z_OK);
        deflateEnd(&stream);
    }
    EXPECT_EQ(HeaderLevel(Z_DEFAULT_COMPRESSION), 2);
    EXPECT_EQ(HeaderLevel(9), 3);
}

namespace {

// Text shaped as a workbook's shared strings: words in markup, numbers,
// dates; no two stretches the same.
QByteArray SharedStringsText(qsizetype Size, unsigned Seed)
{
    static const char *const words[] = {"quarterly", "figures", "of", "the", "branch", "offices", "Re:", "invoice",
                                        "&amp;", "meeting", "\xc3\xa9t\xc3\xa9", "_x000D_", "report", "mail"};
    std::mt19937 random(Seed);
    QByteArray text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst count=\"1\">");
    while (text.size() < Size) {
        text += "<si><t>";
        for (int n = int(random() % 12); n >= 0; --n)
            text += QByteArray(words[random() % std::size(words)]) + ' ' + QByteArray::number(random() % 100000) + ' ';
        text += "</t></si>";
    }
    text.truncate(Size);
    return text;
}

QByteArray InflatedRaw(const QByteArray &Deflated)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    QByteArray out;
    QByteArray block(1 << 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Deflated.constData()));
    stream.avail_in = uInt(Deflated.size());
    int status;
    do {
        stream.next_out = reinterpret_cast<Bytef *>(block.data());
        stream.avail_out = uInt(block.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(block.constData(), block.size() - qsizetype(stream.avail_out));
    } while (status == Z_OK);
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

// libdeflate's compression of Input, raw or in zlib's wrapper.
QByteArray LibdeflateWhole(const QByteArray &Input, int Level, bool Wrapped = false)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(Level);
    const size_t n = size_t(Input.size());
    QByteArray out(qsizetype(Wrapped ? libdeflate_zlib_compress_bound(compressor, n)
                                     : libdeflate_deflate_compress_bound(compressor, n)),
                   Qt::Uninitialized);
    out.truncate(qsizetype(Wrapped ? libdeflate_zlib_compress(compressor, Input.constData(), n, out.data(), size_t(out.size()))
                                   : libdeflate_deflate_compress(compressor, Input.constData(), n, out.data(), size_t(out.size()))));
    libdeflate_free_compressor(compressor);
    return out;
}

// Runs a raw stream as a ZIP writer does: the input in pieces of Piece bytes
// with no flush, each call given Room bytes of output again whenever it
// filled them, then the finish. Every call must add exactly what it took
// and gave to total_in and total_out (which the writer clears between
// calls, here every few calls) and answer Z_OK, then Z_STREAM_END.
QByteArray DeflatedInPieces(z_stream &Stream, const QByteArray &Input, qsizetype Piece, qsizetype Room)
{
    QByteArray out;
    QByteArray room(Room, Qt::Uninitialized);
    Stream.next_out = reinterpret_cast<Bytef *>(room.data());
    Stream.avail_out = uInt(Room);
    int calls = 0;
    const auto step = [&](int Flush) {
        if (Stream.avail_out == 0) {
            out.append(room);
            Stream.next_out = reinterpret_cast<Bytef *>(room.data());
            Stream.avail_out = uInt(Room);
        }
        if (++calls % 3 == 0)
            Stream.total_in = calls % 2 == 0 ? 0 : 5;
        if (calls % 5 == 0)
            Stream.total_out = 0;
        const uLong totalIn = Stream.total_in, totalOut = Stream.total_out;
        const uInt availIn = Stream.avail_in, availOut = Stream.avail_out;
        const int status = deflate(&Stream, Flush);
        EXPECT_EQ(Stream.total_in - totalIn, availIn - Stream.avail_in);
        EXPECT_EQ(Stream.total_out - totalOut, availOut - Stream.avail_out);
        return status;
    };
    for (qsizetype at = 0; at < Input.size(); at += Piece) {
        Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Input.constData() + at));
        Stream.avail_in = uInt(std::min(Piece, Input.size() - at));
        while (Stream.avail_in > 0)
            EXPECT_EQ(step(Z_NO_FLUSH), Z_OK);
    }
    int status;
    while ((status = step(Z_FINISH)) == Z_OK) {
    }
    EXPECT_EQ(status, Z_STREAM_END);
    out.append(room.constData(), Room - qsizetype(Stream.avail_out));
    return out;
}

} // namespace

// A raw stream begun in a whole scope keeps its input, however it comes,
// and hands out libdeflate's compression of all of it, however little
// output room each call has: empty input, single bytes, a ZIP writer's
// pieces and output buffer, a text larger than any of them and than the
// compressor's blocks, all at once.
TEST(DeflateLevel, RawStreamsOfAWholeScopeAreCompressedWhole)
{
    struct TCase
    {
        qsizetype Size, Piece, Room;
    };
    const TCase cases[] = {{0, 1, 1},         {1, 1, 1},           {100000, 1, 1},           {100000, 7, 3},
                           {100000, 16384, 1}, {3000000, 16384, 65536}, {3000000, 65537, 5}, {3000000, 3000000, 1 << 22}};
    for (const TCase &c : cases) {
        const QByteArray input = SharedStringsText(c.Size, unsigned(c.Size + c.Piece));
        QByteArray out;
        z_stream stream{};
        {
            const TDeflateLevelScope scope(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
            ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
            out = DeflatedInPieces(stream, input, c.Piece, c.Room);
        }
        EXPECT_EQ(out, LibdeflateWhole(input, WorkbookWholeDeflateLevel)) << c.Size << " " << c.Piece << " " << c.Room;
        EXPECT_EQ(InflatedRaw(out), input);
        // Asked again to finish, it has finished; other asks are refused.
        uchar more[8];
        stream.next_out = more;
        stream.avail_out = sizeof more;
        EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(deflate(&stream, Z_NO_FLUSH), Z_STREAM_ERROR);
        EXPECT_EQ(stream.avail_out, sizeof more);
        EXPECT_EQ(deflateEnd(&stream), Z_OK);
        EXPECT_EQ(stream.state, nullptr);
    }
}

// A whole stream answers every call as zlib's own raw stream does: the
// same return codes, input taken and ends, for calls without room, without
// an output buffer, with an unknown flush, without work, after the finish,
// and for a stream ended before it finished.
TEST(DeflateLevel, AWholeStreamAnswersAsZlibDoes)
{
    struct TStep
    {
        int In, Room, Flush;
    };
    constexpr int NoBuffer = -1;
    struct TCase
    {
        const char *What;
        std::vector<TStep> Steps;
    };
    const TCase cases[] = {
        {"no room", {{100, 0, Z_NO_FLUSH}}},
        {"no output buffer", {{100, NoBuffer, Z_NO_FLUSH}}},
        {"unknown flushes", {{100, 100, Z_TREES}, {100, 100, -1}}},
        {"nothing to do twice", {{0, 100, Z_NO_FLUSH}, {0, 100, Z_NO_FLUSH}}},
        {"input, then nothing", {{1000, 100, Z_NO_FLUSH}, {0, 100, Z_NO_FLUSH}}},
        {"input, ended unfinished", {{1000, 100, Z_NO_FLUSH}}},
        {"finished at once", {{1000, 1 << 16, Z_FINISH}, {0, 100, Z_FINISH}}},
        {"finished empty", {{0, 100, Z_FINISH}}},
        {"after the finish",
         {{1000, 100, Z_NO_FLUSH}, {0, 1 << 16, Z_FINISH}, {0, 100, Z_NO_FLUSH}, {10, 100, Z_FINISH}, {0, 100, Z_FINISH}}},
        {"flushed twice", {{1000, 1 << 16, Z_SYNC_FLUSH}, {0, 1 << 16, Z_SYNC_FLUSH}, {0, 1 << 16, Z_FINISH}}},
        {"no room after a flush", {{1000, 1 << 16, Z_FULL_FLUSH}, {10, 0, Z_FINISH}, {0, 1 << 16, Z_FINISH}}},
    };
    const QByteArray input = SharedStringsText(4000, 7);
    for (const TCase &c : cases) {
        std::vector<int> answers[2];
        std::vector<uLong> taken[2];
        for (const bool whole : {false, true}) {
            const TDeflateLevelScope scope(WorkbookDeflateLevel, whole ? WorkbookWholeDeflateLevel : 0);
            z_stream stream{};
            ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
            QByteArray out(1 << 16, Qt::Uninitialized);
            qsizetype at = 0;
            for (const TStep &step : c.Steps) {
                stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData() + at));
                stream.avail_in = uInt(step.In);
                stream.next_out = step.Room == NoBuffer ? nullptr : reinterpret_cast<Bytef *>(out.data());
                stream.avail_out = uInt(std::max(step.Room, 0));
                stream.msg = nullptr;
                answers[whole].push_back(deflate(&stream, step.Flush));
                answers[whole].push_back(stream.msg ? 1 : 0);
                at += step.In - qsizetype(stream.avail_in);
                taken[whole].push_back(stream.total_in);
            }
            answers[whole].push_back(deflateEnd(&stream));
        }
        EXPECT_EQ(answers[1], answers[0]) << c.What;
        EXPECT_EQ(taken[1], taken[0]) << c.What;
    }
}

// A flush before the finish, and input beyond what is kept, move a whole
// stream onto zlib at the scope's level: its output is then what zlib's own
// stream gives for the same calls, and whole.
TEST(DeflateLevel, AFlushOrTooMuchInputMovesAWholeStreamOntoZlib)
{
    const QByteArray input = SharedStringsText(200000, 11);
    for (const int flush : {Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK}) {
        QByteArray outs[2];
        for (const bool whole : {false, true}) {
            const TDeflateLevelScope scope(WorkbookDeflateLevel, whole ? WorkbookWholeDeflateLevel : 0);
            z_stream stream{};
            ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
            QByteArray room(1 << 20, Qt::Uninitialized);
            stream.next_out = reinterpret_cast<Bytef *>(room.data());
            stream.avail_out = uInt(room.size());
            for (qsizetype at = 0; at < input.size(); at += 16384) {
                stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData() + at));
                stream.avail_in = uInt(std::min<qsizetype>(16384, input.size() - at));
                EXPECT_EQ(deflate(&stream, at == 98304 ? flush : Z_NO_FLUSH), Z_OK);
                if (at == 98304 && flush == Z_SYNC_FLUSH) { // all given so far can be read
                    EXPECT_EQ(InflatedRaw(room.left(qsizetype(stream.total_out)) + QByteArray("\x03\x00", 2)),
                              input.left(at + 16384));
                }
            }
            EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
            EXPECT_EQ(stream.total_in, uLong(input.size()));
            outs[whole] = room.left(qsizetype(stream.total_out));
            EXPECT_EQ(deflateEnd(&stream), Z_OK);
        }
        EXPECT_EQ(outs[1], outs[0]) << flush;
        EXPECT_EQ(InflatedRaw(outs[1]), input);
    }

    // Beyond the input kept, from a ZIP writer's pieces into its buffer.
    const QByteArray piece = SharedStringsText((1 << 20) + 13, 3);
    const QByteArray large = piece.repeated(qsizetype(WholeDeflateMaxInput / size_t(piece.size())) + 2);
    ASSERT_GT(size_t(large.size()), WholeDeflateMaxInput);
    QByteArray out;
    {
        const TDeflateLevelScope scope(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
        z_stream stream{};
        ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        out = DeflatedInPieces(stream, large, 16384, 65536);
        EXPECT_EQ(deflateEnd(&stream), Z_OK);
    }
    EXPECT_TRUE(InflatedRaw(out) == large);
}

// Only raw and zlib-wrapped streams begun on the scope's thread while a
// whole scope lives are compressed whole; a stream so begun stays whole
// after the scope ends. Other streams keep zlib and its answers: other
// windows, the gzip wrapper, a strategy, the caller's allocator, storing
// only, an inner scope without whole streams, another thread, no scope.
// The libraries bind to the program's entry points.
TEST(DeflateLevel, OnlyRawAndZlibStreamsOfAWholeScopeAreCompressedWhole)
{
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "deflate"), reinterpret_cast<void *>(&deflate));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "deflateEnd"), reinterpret_cast<void *>(&deflateEnd));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "deflateInit2_"), reinterpret_cast<void *>(&deflateInit2_));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "deflateInit_"), reinterpret_cast<void *>(&deflateInit_));
    const QByteArray input = SharedStringsText(300000, 5);
    struct TKind
    {
        const char *What;
        int Level, WindowBits, Strategy;
        bool OwnAllocator;
    };
    const TKind kinds[] = {
        {"raw", Z_DEFAULT_COMPRESSION, -MAX_WBITS, Z_DEFAULT_STRATEGY, false},
        {"raw at level 9", 9, -MAX_WBITS, Z_DEFAULT_STRATEGY, false},
        {"zlib wrapper", Z_DEFAULT_COMPRESSION, MAX_WBITS, Z_DEFAULT_STRATEGY, false},
        {"gzip wrapper", Z_DEFAULT_COMPRESSION, MAX_WBITS + 16, Z_DEFAULT_STRATEGY, false},
        {"small window", Z_DEFAULT_COMPRESSION, -10, Z_DEFAULT_STRATEGY, false},
        {"filtered", Z_DEFAULT_COMPRESSION, -MAX_WBITS, Z_FILTERED, false},
        {"own allocator", Z_DEFAULT_COMPRESSION, -MAX_WBITS, Z_DEFAULT_STRATEGY, true},
        {"stored", Z_NO_COMPRESSION, -MAX_WBITS, Z_DEFAULT_STRATEGY, false},
    };
    const auto begin = [](z_stream &Stream, const TKind &Kind) {
        Stream = z_stream{};
        if (Kind.OwnAllocator) {
            Stream.zalloc = [](voidpf, uInt Items, uInt Size) -> voidpf { return calloc(Items, Size); };
            Stream.zfree = [](voidpf, voidpf Address) { free(Address); };
        }
        return deflateInit2(&Stream, Kind.Level, Z_DEFLATED, Kind.WindowBits, 8, Kind.Strategy);
    };
    const auto deflated = [&](const TKind &Kind) {
        z_stream stream;
        EXPECT_EQ(begin(stream, Kind), Z_OK);
        const QByteArray out = DeflatedInPieces(stream, input, 16384, 65536);
        EXPECT_EQ(deflateEnd(&stream), Z_OK);
        return out;
    };
    const QByteArray whole = LibdeflateWhole(input, WorkbookWholeDeflateLevel);
    const QByteArray wrappedWhole = LibdeflateWhole(input, WorkbookWholeDeflateLevel, true);
    for (const TKind &kind : kinds) {
        // zlib's stream at the level the scope gives it.
        TKind atScope = kind;
        if (kind.Level != Z_NO_COMPRESSION)
            atScope.Level = WorkbookDeflateLevel;
        const QByteArray zlib = deflated(atScope);
        // And at its own level.
        const QByteArray own = deflated(kind);
        const bool raw = std::string_view(kind.What).starts_with("raw");
        const QByteArray inScope = raw ? whole : std::string_view(kind.What) == "zlib wrapper" ? wrappedWhole : zlib;
        {
            const TDeflateLevelScope scope(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
            EXPECT_EQ(deflated(kind), inScope) << kind.What;
            {
                const TDeflateLevelScope inner(WorkbookDeflateLevel);
                EXPECT_EQ(deflated(kind), zlib) << kind.What << ", inner scope";
            }
            EXPECT_EQ(deflated(kind), inScope) << kind.What << ", after the inner scope";
            QByteArray other;
            std::thread([&] { other = deflated(kind); }).join();
            EXPECT_EQ(other, own) << kind.What << ", another thread";
        }
        EXPECT_EQ(deflated(kind), own) << kind.What << ", no scope";
    }
    // Begun in the scope, finished after it.
    z_stream stream{};
    {
        const TDeflateLevelScope scope(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
        ASSERT_EQ(begin(stream, kinds[0]), Z_OK);
    }
    EXPECT_EQ(DeflatedInPieces(stream, input, 16384, 65536), whole);
    EXPECT_EQ(deflateEnd(&stream), Z_OK);
}

// A zlib-wrapped stream of a whole scope as a one-call compression runs it
// (Qt's, for the PDF writer's streams): all the input and the finish in the
// first call, with room for any result or with little room and more calls.
// It answers as zlib does (the end at once or after the rest is handed out,
// the totals, the input's Adler-32), and its bytes are libdeflate's, which
// zlib and Qt's own reading take back.
TEST(DeflateLevel, AZlibStreamGivenAllAtOnceIsCompressedFromTheCallersInput)
{
    const QByteArray input = SharedStringsText(300000, 7);
    const int level = PdfReportDeflateLevel;
    const TDeflateLevelScope scope(level, level);
    for (const QByteArray &text : {input, input.left(1000), QByteArray()}) {
        const QByteArray expected = LibdeflateWhole(text, level, true);
        for (const qsizetype room : {qsizetype(compressBound(uLong(text.size()))) + 64, qsizetype(4096), qsizetype(1)}) {
            SCOPED_TRACE(std::to_string(text.size()) + " bytes, room " + std::to_string(room));
            z_stream stream{};
            ASSERT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
            stream.avail_in = uInt(text.size());
            QByteArray out, block(room, Qt::Uninitialized);
            int status, calls = 0;
            do {
                stream.next_out = reinterpret_cast<Bytef *>(block.data());
                stream.avail_out = uInt(room);
                status = deflate(&stream, Z_FINISH);
                out.append(block.constData(), room - qsizetype(stream.avail_out));
                ++calls;
            } while (status == Z_OK);
            EXPECT_EQ(status, Z_STREAM_END);
            EXPECT_EQ(calls, (expected.size() + room - 1) / room + (expected.size() % room == 0 ? 1 : 0));
            EXPECT_EQ(out, expected);
            EXPECT_EQ(stream.total_in, uLong(text.size()));
            EXPECT_EQ(stream.total_out, uLong(out.size()));
            EXPECT_EQ(stream.adler, adler32(1, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size())));
            EXPECT_EQ(deflateEnd(&stream), Z_OK);
            QByteArray back(text.size() + 1, Qt::Uninitialized);
            uLongf backSize = uLongf(back.size());
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &backSize,
                                 reinterpret_cast<const Bytef *>(out.constData()), uLong(out.size())),
                      Z_OK);
            EXPECT_EQ(back.left(qsizetype(backSize)), text);
        }
        // Qt's own compression (of some bytes: none it stores as a size
        // alone), read back by Qt.
        if (!text.isEmpty()) {
            const QByteArray packed = qCompress(text);
            EXPECT_EQ(packed.mid(4), expected);
            EXPECT_EQ(qUncompress(packed), text);
        }
        // Given in pieces, the input is kept and compressed the same.
        z_stream stream{};
        ASSERT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
        EXPECT_EQ(DeflatedInPieces(stream, text, 16384, 65536), expected);
        EXPECT_EQ(stream.adler, adler32(1, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size())));
        EXPECT_EQ(deflateEnd(&stream), Z_OK);
    }
}

// zlib's CRC-32 as the program gives it answers as zlib's own for every
// length around the vector steps, every alignment, a value carried from
// call to call and one with bits above the 32 set, a text larger than any
// block, and no buffer. The libraries bind to it.
TEST(DeflateLevel, TheChecksumAnswersAsZlibsOwn)
{
    using TCrc32 = uLong(uLong, const Bytef *, uInt);
    using TCrc32z = uLong(uLong, const Bytef *, z_size_t);
    auto *const own = reinterpret_cast<TCrc32 *>(dlsym(RTLD_NEXT, "crc32"));
    auto *const ownZ = reinterpret_cast<TCrc32z *>(dlsym(RTLD_NEXT, "crc32_z"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(ownZ, nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "crc32"), reinterpret_cast<void *>(&crc32));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "crc32_z"), reinterpret_cast<void *>(&crc32_z));

    const QByteArray text = SharedStringsText(3 << 20, 17);
    const auto *bytes = reinterpret_cast<const Bytef *>(text.constData());
    std::mt19937 random(5);
    for (uInt length = 0; length < 600; ++length)
        for (const int offset : {0, 1, 3, 7, 8, 15}) {
            const uLong start = length % 3 == 0 ? 0 : random();
            EXPECT_EQ(crc32(start, bytes + offset, length), own(start, bytes + offset, length)) << length << " " << offset;
            EXPECT_EQ(crc32_z(start, bytes + offset, length), ownZ(start, bytes + offset, length));
        }
    // Carried over many calls, and over the whole text at once.
    uLong carried = crc32(0, Z_NULL, 0), ownCarried = own(0, Z_NULL, 0);
    for (qsizetype at = 0; at < text.size(); at += 16381) {
        const uInt n = uInt(std::min<qsizetype>(16381, text.size() - at));
        carried = crc32(carried, bytes + at, n);
        ownCarried = own(ownCarried, bytes + at, n);
    }
    EXPECT_EQ(carried, ownCarried);
    EXPECT_EQ(crc32_z(0, bytes, z_size_t(text.size())), ownZ(0, bytes, z_size_t(text.size())));
    EXPECT_EQ(carried, crc32_z(0, bytes, z_size_t(text.size())));
    const uLong high = 0xABCD000012345678ULL;
    EXPECT_EQ(crc32(high, bytes, 100), own(high, bytes, 100));
    EXPECT_EQ(crc32(12345, Z_NULL, 10), own(12345, Z_NULL, 10));
    EXPECT_EQ(crc32_z(12345, Z_NULL, 0), ownZ(12345, Z_NULL, 0));
}

// A whole scope knows each stream begun in it and compressed whole: the
// text's size and CRC-32, whether it is XML whole to its end, and the size
// and CRC-32 of the bytes handed out, in the order the streams finished;
// texts of every size from none to several megabytes in a ZIP writer's
// pieces, a cut one and one that is no XML. A stream moved onto zlib, one
// finished after its scope ended and one finished while an inner scope
// lives are known to none.
TEST(DeflateLevel, AWholeScopeKnowsTheStreamsItCompressedWhole)
{
    const QByteArray sheet = SharedStringsText(3 << 20, 5) + "</t></si></sst>";
    const struct
    {
        QByteArray Text;
        bool WholeXml;
    } cases[] = {
        {"<a/>", true},
        {QByteArray(), false},
        {"<Types><Default Extension=\"xml\"/></Types>\n", true},
        {sheet, true},
        {sheet.left(sheet.size() - 3), false},
        {QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(70000, '\x01'), false},
    };
    const auto begin = [](z_stream &Stream) {
        Stream = z_stream{};
        return deflateInit2(&Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    };
    z_stream late{}, inner{};
    {
        const TDeflateLevelScope scope(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
        QList<QByteArray> outs;
        for (const auto &c : cases) {
            z_stream stream;
            ASSERT_EQ(begin(stream), Z_OK);
            outs << DeflatedInPieces(stream, c.Text, 16384, 65536);
            EXPECT_EQ(deflateEnd(&stream), Z_OK);
        }
        // Moved onto zlib by a flush.
        z_stream flushed;
        ASSERT_EQ(begin(flushed), Z_OK);
        QByteArray room(1 << 16, Qt::Uninitialized);
        flushed.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(cases[2].Text.constData()));
        flushed.avail_in = uInt(cases[2].Text.size());
        flushed.next_out = reinterpret_cast<Bytef *>(room.data());
        flushed.avail_out = uInt(room.size());
        EXPECT_EQ(deflate(&flushed, Z_SYNC_FLUSH), Z_OK);
        EXPECT_EQ(deflate(&flushed, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(deflateEnd(&flushed), Z_OK);
        ASSERT_EQ(begin(late), Z_OK);
        ASSERT_EQ(begin(inner), Z_OK);
        {
            const TDeflateLevelScope nested(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
            DeflatedInPieces(inner, cases[0].Text, 16384, 65536);
            EXPECT_TRUE(nested.CompressedParts().isEmpty());
        }

        const QList<TCompressedPart> &known = scope.CompressedParts();
        ASSERT_EQ(known.size(), qsizetype(std::size(cases)));
        for (qsizetype i = 0; i < known.size(); ++i) {
            const QByteArray &text = cases[i].Text;
            const TCompressedPart &part = known[i];
            EXPECT_EQ(part.Size, quint64(text.size())) << i;
            EXPECT_EQ(part.Crc, crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size()))) << i;
            EXPECT_EQ(part.WholeXml, cases[i].WholeXml) << i;
            EXPECT_EQ(part.PackedSize, quint64(outs[i].size())) << i;
            EXPECT_EQ(part.PackedCrc, crc32(0, reinterpret_cast<const Bytef *>(outs[i].constData()), uInt(outs[i].size())))
                << i;
        }
    }
    const TDeflateLevelScope after(WorkbookDeflateLevel, WorkbookWholeDeflateLevel);
    DeflatedInPieces(late, cases[2].Text, 16384, 65536);
    EXPECT_EQ(deflateEnd(&late), Z_OK);
    EXPECT_EQ(deflateEnd(&inner), Z_OK);
    EXPECT_TRUE(after.CompressedParts().isEmpty());
}
