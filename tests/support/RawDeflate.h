#pragma once
// Text compressed by zlib as a raw deflate stream (no header), at Level:
// what a ZIP writer stores for a deflated member.
#include <QByteArray>
#include <gtest/gtest.h>
#include <zlib.h>

inline QByteArray RawDeflated(const QByteArray &Text, int Level)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(Text.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Text.constData()));
    stream.avail_in = uInt(Text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}
