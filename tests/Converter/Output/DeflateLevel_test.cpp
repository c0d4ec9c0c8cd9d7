#include "DeflateLevel.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <thread>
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
            const TDeflateLevelScope inner(PdfReportDeflateLevel);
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
